/*
 * Does the offset arithmetic for a pointer table: from an entry's index to its position, from
 * there to the stored value, and by adding the bias to the target. Bounds are checked on positions
 * and targets.
 */
#include "search/TableView.h"

#include "search/RomImage.h"

namespace varnis {

TableView ViewOfHit(const PointerHit& hit, std::int32_t firstAddress, std::size_t givenCount) {
    TableView view;
    view.position = hit.position;
    // Negative when the pointer exceeds the address: bytes 00 80 make 32768, and a first address
    // of 16 gives -32752.
    view.bias = std::int64_t{firstAddress} - (hit.low + 256 * hit.high);
    view.givenCount = static_cast<std::uint32_t>(givenCount);
    return view;
}

std::optional<std::uint32_t>
EntryPosition(const TableView& view, std::span<const std::uint8_t> image, std::int64_t index) {
    // Signed 64-bit, so an index far before the table gives a negative offset that the check
    // refuses.
    const std::int64_t at = std::int64_t{view.position} + index * std::int64_t{view.stride};
    if (at < std::int64_t{HeaderSize} ||
        at + std::int64_t{view.width} > static_cast<std::int64_t>(image.size()))
        return std::nullopt;
    return static_cast<std::uint32_t>(at);
}

std::uint32_t PointerValue(const TableView& view, std::span<const std::uint8_t> image,
                           std::uint32_t entryAt) {
    std::uint32_t value = 0;
    // Runs from the last byte to the first, so 34 12 reads as 0x1234. Nothing is checked here:
    // entryAt must come from EntryPosition.
    for (std::uint32_t k = view.width; k-- > 0;) {
        value = (value << 8) | image[entryAt + k];
    }
    return value;
}

std::optional<std::uint32_t> EntryTarget(const TableView& view, std::span<const std::uint8_t> image,
                                         std::int64_t index) {
    const auto at = EntryPosition(view, image, index);
    if (!at)
        return std::nullopt;
    const std::int64_t target = std::int64_t{PointerValue(view, image, *at)} + view.bias;
    if (target < std::int64_t{HeaderSize} || target >= static_cast<std::int64_t>(image.size()))
        return std::nullopt;
    return static_cast<std::uint32_t>(target);
}

} // namespace varnis
