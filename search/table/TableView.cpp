/*
 * Turns hits of the searches into a TableView and reads pointer tables back through it. Each
 * reader rebuilds a Layout from the view, so byte order, splitting and origin follow the same
 * geometry as the search. An index becomes an entry's position, then its raw target, then a target
 * checked against the PRG data, each step building on the one before. BytePosition and
 * PointerValue start from a position instead and check no bounds, so theirs must come from
 * EntryPosition or a hit.
 */
#include "search/table/TableView.h"

#include "search/rom/PrgArea.h"
#include "search/rom/RomImage.h"
#include "search/layout/LayoutGeometry.h"

#include <algorithm>

namespace varnis {

namespace {

// The layout the view's entries are stored in: where their bytes lie and
// what their values are come from the layout search's own geometry.
[[nodiscard]] Layout LayoutOf(const TableView& view) {
    Layout layout;
    layout.width = view.width;
    layout.bigEndian = view.bigEndian;
    layout.stride = view.stride;
    layout.split = view.splitDistance != 0;
    // Self-relative is tested first because cpuAddresses is true by default in a view.
    layout.origin = view.selfRelative   ? Origin::Self
                    : view.cpuAddresses ? Origin::Cpu
                                        : Origin::Any;
    layout.headerSize = view.prgStart;
    return layout;
}

// The file offset an entry's value leads to, before any check of the image.
[[nodiscard]] std::int64_t RawTarget(const TableView& view, std::span<const std::uint8_t> image,
                                     std::uint32_t entryAt) {
    return detail::ComparedValue(LayoutOf(view), image, entryAt, view.splitDistance, 0) + view.bias;
}

} // namespace

TableView ViewOfHit(const PointerHit& hit, std::int32_t firstAddress, std::size_t givenCount) {
    TableView view;
    view.position = hit.position;
    // With low 0x34, high 0x82 and a first address of 0x244, the bias is 0x244 - 0x8234, so a
    // later value 0x8240 leads to 0x250. The fields not set here keep the defaults of a two-byte
    // little-endian CPU table.
    view.bias = std::int64_t{firstAddress} - (hit.low + 256 * hit.high);
    view.givenCount = static_cast<std::uint32_t>(givenCount);
    return view;
}

TableView ViewOfLayoutHit(const Layout& layout, const LayoutHit& hit,
                          std::span<const std::uint8_t> image,
                          std::optional<std::int64_t> firstAddress, std::size_t givenCount,
                          std::size_t bankSize) {
    TableView view;
    view.position = hit.position;
    view.stride = static_cast<std::uint32_t>(layout.stride);
    view.width = static_cast<std::uint32_t>(layout.width);
    view.bigEndian = layout.bigEndian;
    view.splitDistance = layout.split ? hit.splitDistance : 0;
    view.selfRelative = layout.origin == Origin::Self;
    view.cpuAddresses = layout.origin == Origin::Cpu;
    view.givenCount = static_cast<std::uint32_t>(givenCount);
    view.prgStart = static_cast<std::uint32_t>(layout.headerSize);
    view.bankSize = static_cast<std::uint32_t>(bankSize);
    // This must come last: RawTarget reads the fields set above, and the bias is still 0, so it
    // yields the first entry's target without one. A base is what values exceed their targets by,
    // hence the minus sign.
    view.bias = firstAddress ? *firstAddress - RawTarget(view, image, hit.position) : -hit.base;
    return view;
}

std::optional<std::uint32_t>
EntryPosition(const TableView& view, std::span<const std::uint8_t> image, std::int64_t index) {
    const Layout layout = LayoutOf(view);
    const std::int64_t at = std::int64_t{view.position} + index * std::int64_t{view.stride};
    // Stored bytes lie at rising offsets, so checking the first against the PRG start and the last
    // against the image's end covers those between. A split two-byte entry with distance 0x40 has
    // its last byte at + 0x40. Signed 64-bit sums let a negative index fail here instead of
    // wrapping.
    const auto last = at + static_cast<std::int64_t>(
                               detail::ByteOffset(layout, 0, layout.width - 1, view.splitDistance));
    if (at < std::int64_t{view.prgStart} || last >= static_cast<std::int64_t>(image.size()))
        return std::nullopt;
    return static_cast<std::uint32_t>(at);
}

std::uint32_t BytePosition(const TableView& view, std::uint32_t entryAt, std::size_t weight) {
    const Layout layout = LayoutOf(view);
    return entryAt + static_cast<std::uint32_t>(detail::ByteOffset(
                         layout, 0, detail::StoredIndex(layout, weight), view.splitDistance));
}

std::uint32_t PointerValue(const TableView& view, std::span<const std::uint8_t> image,
                           std::uint32_t entryAt) {
    return static_cast<std::uint32_t>(
        detail::RawValue(LayoutOf(view), image, entryAt, view.splitDistance, 0));
}

bool MapsLikeABank(const TableView& view, std::span<const std::uint8_t> image,
                   std::uint32_t pointer, std::uint32_t target) {
    if (view.selfRelative)
        return false;
    const std::uint32_t cpu = pointer & 0xFFFF;
    if (view.bankSize != 0) {
        const PrgArea prg{view.prgStart, image.size() - view.prgStart};
        const auto place = CpuPlaceOf(target, prg, view.bankSize);
        return place && std::find(place->addresses.begin(), place->addresses.end(), cpu) !=
                            place->addresses.end();
    }
    // With prgStart 16, target 0x4244 is PRG offset 0x4234: address 0x8234 differs by 0x4000 and
    // fits, 0x8235 does not. When the offset exceeds the address the unsigned difference wraps,
    // which is harmless as 0x2000 divides 2^32.
    return cpu >= 0x8000 && (cpu - (target - view.prgStart)) % 0x2000 == 0;
}

std::optional<std::int64_t>
EntryLeadsTo(const TableView& view, std::span<const std::uint8_t> image, std::int64_t index) {
    const auto at = EntryPosition(view, image, index);
    if (!at)
        return std::nullopt;
    return RawTarget(view, image, *at);
}

std::optional<std::uint32_t> EntryTarget(const TableView& view, std::span<const std::uint8_t> image,
                                         std::int64_t index) {
    const auto target = EntryLeadsTo(view, image, index);
    // Compared while still signed and 64 bits wide, since narrowing first could turn a negative
    // target into a plausible offset.
    if (!target || *target < std::int64_t{view.prgStart} ||
        *target >= static_cast<std::int64_t>(image.size()))
        return std::nullopt;
    return static_cast<std::uint32_t>(*target);
}

} // namespace varnis
