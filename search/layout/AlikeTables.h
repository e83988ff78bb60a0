#pragma once

// Alike split tables (LayoutHit::alikeTables): a run of 16-bit split tables
// that read the same bytes is one candidate, kept as its first table's hit.

#include "search/layout/LayoutGeometry.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace varnis::detail {

// Alike split tables (LayoutHit::alikeTables). One step on moves a 16-bit
// split table's high bytes one byte on and keeps its low bytes where they
// are: little-endian, a distance further; big-endian, where the high bytes
// come first, a position on and a distance back.
struct SplitTable {
    std::size_t position;
    std::size_t distance;
};

inline bool CollapsesAlike(const Layout& layout) {
    return layout.split && layout.width == 2;
}

inline SplitTable StepOn(const Layout& layout, SplitTable table) {
    return layout.bigEndian ? SplitTable{table.position + 1, table.distance - 1}
                            : SplitTable{table.position, table.distance + 1};
}

inline SplitTable StepBack(const Layout& layout, SplitTable table) {
    return layout.bigEndian ? SplitTable{table.position - 1, table.distance + 1}
                            : SplitTable{table.position, table.distance - 1};
}

// For a table the search tries: whether it also tries the table a step on,
// and the one a step back.
inline bool StepOnSearched(const Layout& layout, std::size_t entries, std::size_t imageSize,
                           SplitTable table) {
    if (layout.bigEndian)
        return table.distance > SmallestSplitDistance(layout, entries);
    return table.distance < MaxSplitDistance &&
           table.position + Extent(layout, entries, table.distance + 1) <= imageSize;
}

inline bool StepBackSearched(const Layout& layout, std::size_t entries, SplitTable table) {
    if (layout.bigEndian)
        return table.position > layout.headerSize && table.distance < MaxSplitDistance;
    return table.distance > SmallestSplitDistance(layout, entries);
}

// Whether every high byte of this table and of the table a step on is one
// byte value, so that both hold the same entries. The step on must be
// searched.
inline bool AlikeStepOn(const Layout& layout, std::span<const std::uint8_t> image,
                        std::size_t entries, SplitTable table) {
    const std::size_t high = table.position + (layout.bigEndian ? 0 : table.distance);
    const std::uint8_t value = image[high];
    for (std::size_t j = 0; j < entries; ++j) {
        const std::size_t at = high + j * layout.stride;
        if (image[at] != value || image[at + 1] != value)
            return false;
    }
    return true;
}

// AlikeAfter past its first test, out of line: most tables end before it.
// A plain number comes back whole in a register, where an optional one is
// put together in memory and read back slowly: StoodFor stands for nothing.
inline constexpr std::uint32_t StoodFor = UINT32_MAX;

[[gnu::noinline]] inline std::uint32_t AlikeRunAfter(const Layout& layout,
                                                     std::span<const std::uint8_t> image,
                                                     std::size_t entries, SplitTable table) {
    if (StepBackSearched(layout, entries, table) &&
        AlikeStepOn(layout, image, entries, StepBack(layout, table)))
        return StoodFor;
    std::uint32_t alike = 0;
    for (; StepOnSearched(layout, entries, image.size(), table) &&
           AlikeStepOn(layout, image, entries, table);
         table = StepOn(layout, table))
        ++alike;
    return alike;
}

// How many tables on from this one are alike, or nothing when the table a
// step back is alike and so stands for this one. Inline, so that the answer
// of most tables stays in registers.
[[gnu::always_inline]] inline std::optional<std::uint32_t>
AlikeAfter(const Layout& layout, std::span<const std::uint8_t> image, std::size_t entries,
           SplitTable table) {
    if (!CollapsesAlike(layout))
        return 0;
    // A table a step on or back is alike only where its high bytes and
    // these are one value: the first high byte's, which the byte after it
    // and the one after the last entry's must hold (a step on), or the byte
    // before it and the last entry's (a step back). Most tables end here,
    // even those whose entries' high bytes are alike, as strings of one
    // page give.
    const std::size_t high = table.position + (layout.bigEndian ? 0 : table.distance);
    const std::size_t last = high + (entries - 1) * layout.stride;
    const std::uint8_t value = image[high];
    if (!(last + 1 < image.size() && image[high + 1] == value && image[last + 1] == value) &&
        !(high > 0 && image[high - 1] == value && image[last] == value))
        return 0;
    const std::uint32_t alike = AlikeRunAfter(layout, image, entries, table);
    if (alike == StoodFor)
        return std::nullopt;
    return alike;
}

} // namespace varnis::detail
