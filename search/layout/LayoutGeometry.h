#pragma once

// Where a table's bytes lie and what its entries' values are: the geometry
// every stage of the fast search and the table view read, inline so that
// the stages run on every candidate read it without a call.

#include "search/layout/Layout.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace varnis::detail {

// The split distance runs up to this: 6502 code reaches a high-byte table
// with an 8-bit index from the low one.
inline constexpr std::size_t MaxSplitDistance = 256;

// Where stored byte b of entry j lies, counted from the table's start.
[[nodiscard]] inline std::size_t ByteOffset(const Layout& layout, std::size_t entry,
                                            std::size_t byte, std::size_t splitDistance) {
    return entry * layout.stride + byte * (layout.split ? splitDistance : 1);
}

// The stored index of the byte worth 256^weight.
[[nodiscard]] inline std::size_t StoredIndex(const Layout& layout, std::size_t weight) {
    return layout.bigEndian ? layout.width - 1 - weight : weight;
}

// Bytes from the table's first byte to one past its last.
[[nodiscard]] inline std::size_t Extent(const Layout& layout, std::size_t entries,
                                        std::size_t splitDistance) {
    return ByteOffset(layout, entries - 1, layout.width - 1, splitDistance) + 1;
}

// The nearest split distance: just past the low bytes.
[[nodiscard]] inline std::size_t SmallestSplitDistance(const Layout& layout, std::size_t entries) {
    return (entries - 1) * layout.stride + 1;
}

// The raw value of an entry (EntryValue), inline where the verifier, run on
// every candidate, reads it.
[[nodiscard]] inline std::uint64_t RawValue(const Layout& layout,
                                            std::span<const std::uint8_t> image,
                                            std::size_t position, std::size_t splitDistance,
                                            std::size_t entry) {
    std::uint64_t value = 0;
    for (std::size_t weight = layout.width; weight-- > 0;)
        value =
            value << 8 |
            image[position + ByteOffset(layout, entry, StoredIndex(layout, weight), splitDistance)];
    return value;
}

// The value an entry is compared by: its bytes for a CPU address or any base,
// its signed distance plus its own position for a self-relative one.
[[nodiscard]] inline std::int64_t ComparedValue(const Layout& layout,
                                                std::span<const std::uint8_t> image,
                                                std::size_t position, std::size_t splitDistance,
                                                std::size_t entry) {
    const std::uint64_t raw = RawValue(layout, image, position, splitDistance, entry);
    if (layout.origin != Origin::Self)
        return static_cast<std::int64_t>(raw);
    const unsigned bits = static_cast<unsigned>(8 * layout.width);
    const std::uint64_t sign = std::uint64_t{1} << (bits - 1);
    const auto distance = static_cast<std::int64_t>(raw ^ sign) - static_cast<std::int64_t>(sign);
    return distance + static_cast<std::int64_t>(position + entry * layout.stride);
}

// Bits 8-15 of the first entry: the rule that a table of CPU addresses
// points into $8000-$FFFF.
[[nodiscard]] inline bool FirstEntryInCpuRange(const Layout& layout,
                                               std::span<const std::uint8_t> image,
                                               std::size_t position, std::size_t splitDistance) {
    return layout.origin != Origin::Cpu ||
           image[position + ByteOffset(layout, 0, StoredIndex(layout, 1), splitDistance)] >= 0x80;
}

} // namespace varnis::detail
