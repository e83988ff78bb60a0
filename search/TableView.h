#pragma once

#include "search/PointerHit.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace varnis {

// A candidate pointer table seen from outside: where its entries stand, how
// wide each pointer is, and how a pointer's value leads to a file offset.
// Previews, ranking and dumps work on this alone, so they hold for any way
// of laying out pointers that fits it.
struct TableView {
    std::uint32_t position = 0;   // file offset of the first given entry
    std::uint32_t stride = 2;     // bytes from one entry to the next
    std::uint32_t width = 2;      // bytes in each pointer, little-endian
    std::int64_t bias = 0;        // file offset of a target = pointer value + bias
    std::uint32_t givenCount = 1; // entries the user's strings account for
};

// A hit of either search read as a table: the bias is the one that takes
// the first pointer to the first address, which for the length search takes
// every pointer to its address, and for the set-off search undoes the 0x2000
// steps.
[[nodiscard]] TableView ViewOfHit(const PointerHit& hit, std::int32_t firstAddress,
                                  std::size_t givenCount);

// The file offset of entry `index` (negative: before the first given one),
// or nothing when the entry would not lie wholly inside the image.
[[nodiscard]] std::optional<std::uint32_t>
EntryPosition(const TableView& view, std::span<const std::uint8_t> image, std::int64_t index);

// The pointer value stored at a file offset the view's entries start at.
[[nodiscard]] std::uint32_t PointerValue(const TableView& view, std::span<const std::uint8_t> image,
                                         std::uint32_t entryAt);

// Where entry `index` leads, or nothing when the entry or its target lies
// outside the image's PRG data.
[[nodiscard]] std::optional<std::uint32_t>
EntryTarget(const TableView& view, std::span<const std::uint8_t> image, std::int64_t index);

} // namespace varnis
