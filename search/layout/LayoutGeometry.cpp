/*
 * Lists the table layouts that a search over all of them tries, names and checks a layout, and
 * reads entries back out of an image. The entry readers take their byte places and values from the
 * inline helpers in detail, so they agree with what the fast search compares. They index the image
 * without a bounds check, so position, split distance and entry must describe a table that fits
 * inside it.
 */
#include "search/layout/LayoutGeometry.h"

#include <algorithm>
#include <string>
#include <vector>

namespace varnis {

namespace {

// Records longer than this are rare enough that --all-layouts leaves them to
// --stride.
constexpr std::size_t LongestRecord = 8;

} // namespace

using detail::ByteOffset;

std::vector<Layout> AllLayouts(std::size_t headerSize) {
    std::vector<Layout> layouts;
    for (const Origin origin : {Origin::Cpu, Origin::Self, Origin::Any}) {
        const auto add = [&](std::size_t width, bool bigEndian, std::size_t stride, bool split) {
            layouts.push_back({width, bigEndian, stride, split, origin, headerSize});
        };
        // The width stops at the stride so that entries never overlap: stride 2 takes width 2,
        // stride 3 takes 2 and 3, strides 4 to 8 take 2 to 4. That is 18 pairs, 36 layouts with
        // both byte orders.
        for (std::size_t stride = 2; stride <= LongestRecord; ++stride)
            for (std::size_t width = 2; width <= std::min<std::size_t>(4, stride); ++width)
                for (const bool bigEndian : {false, true})
                    add(width, bigEndian, stride, false);
        // Split tables of wider pointers are rare, and their first stored
        // byte says little: left to --split --width.
        for (const bool bigEndian : {false, true})
            add(2, bigEndian, 1, true);
    }
    return layouts;
}

std::string LayoutName(const Layout& layout) {
    std::string name =
        std::to_string(8 * layout.width) + "-bit " + (layout.bigEndian ? "BE" : "LE");
    if (layout.split)
        name += " split";
    // Only a stride that leaves gaps is named. Packed entries have stride 1 in a split table and
    // the width otherwise, so width 3 little-endian with stride 4 reads "24-bit LE, stride 4,
    // CPU", and with stride 3 just "24-bit LE, CPU".
    if (layout.stride != (layout.split ? 1 : layout.width))
        name += ", stride " + std::to_string(layout.stride);
    switch (layout.origin) {
    case Origin::Cpu:
        name += ", CPU";
        break;
    case Origin::Any:
        name += ", any base";
        break;
    case Origin::Self:
        name += ", self-relative";
        break;
    }
    return name;
}

std::optional<std::string> LayoutProblem(const Layout& layout) {
    if (layout.width < 2 || layout.width > 4)
        return "a width of " + std::to_string(layout.width) + " is not 2, 3 or 4";
    if (layout.stride > 65536)
        return "a stride of " + std::to_string(layout.stride) + " is more than 65536";
    // A split table keeps one byte of an entry in each part, so its entries may lie 1 apart
    // whatever the width; whole entries need the full width.
    if (layout.split ? layout.stride < 1 : layout.stride < layout.width)
        return "a stride of " + std::to_string(layout.stride) + " is less than the width " +
               std::to_string(layout.split ? 1 : layout.width);
    return std::nullopt;
}

std::uint64_t EntryValue(const Layout& layout, std::span<const std::uint8_t> image,
                         std::size_t position, std::size_t splitDistance, std::size_t entry) {
    return detail::RawValue(layout, image, position, splitDistance, entry);
}

std::int64_t EntryTarget(const Layout& layout, std::span<const std::uint8_t> image,
                         const LayoutHit& hit, std::size_t entry) {
    // The base is what the compared values exceed the query's offsets by: a CPU entry of $8010
    // with base $8000 leads to $0010. For a self-relative entry the compared value already
    // includes the entry's own position.
    return detail::ComparedValue(layout, image, hit.position, hit.splitDistance, entry) - hit.base;
}

std::vector<std::uint8_t> FirstEntryBytes(const Layout& layout, std::span<const std::uint8_t> image,
                                          const LayoutHit& hit) {
    std::vector<std::uint8_t> bytes;
    // Bytes come in stored order, not by weight, so a big-endian entry starts with its high byte.
    // In a split table each further byte lies splitDistance beyond the last.
    for (std::size_t b = 0; b < layout.width; ++b)
        bytes.push_back(image[hit.position + ByteOffset(layout, 0, b, hit.splitDistance)]);
    return bytes;
}

} // namespace varnis
