#pragma once

#include "search/layout/Layout.h"
#include "search/kernels/PointerHit.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace varnis {

// A candidate pointer table seen from outside: where its entries stand, how
// each pointer's bytes are stored, and how its value leads to a file offset.
// Previews, ranking and dumps work on this alone, so they hold for every
// layout the searches know.
struct TableView {
    std::uint32_t position = 0; // file offset of the first given entry's first byte
    std::uint32_t stride = 2;   // bytes from one entry to the next
    std::uint32_t width = 2;    // bytes in each pointer
    bool bigEndian = false;     // the most significant byte stored first
    // 0: an entry's bytes lie one after another. Otherwise stored byte b of
    // an entry lies b * splitDistance after its first (low bytes, then high).
    std::uint32_t splitDistance = 0;
    // The value is a signed distance from the entry's first byte.
    bool selfRelative = false;
    // The values are CPU addresses: their low 16 bits a PRG ROM address at
    // $8000-$FFFF, any bytes above them a bank number.
    bool cpuAddresses = true;
    // File offset of a target = value + bias (+ the entry's position when
    // self-relative).
    std::int64_t bias = 0;
    std::uint32_t givenCount = 1; // entries the user's strings account for
    // Where the PRG data starts: entries and targets lie from here on.
    std::uint32_t prgStart = 16;
    // The bank size the user named with --banks, 0 when none.
    std::uint32_t bankSize = 0;
};

// A hit of either search read as a table: the bias is the one that takes
// the first pointer to the first address, which for the length search takes
// every pointer to its address, and for the set-off search undoes the 0x2000
// steps.
[[nodiscard]] TableView ViewOfHit(const PointerHit& hit, std::int32_t firstAddress,
                                  std::size_t givenCount);

// A table of any layout found by the layout search: its base gives the bias.
// A set-off hit has none; firstAddress, the string its first entry stands
// for, gives it instead.
[[nodiscard]] TableView ViewOfLayoutHit(const Layout& layout, const LayoutHit& hit,
                                        std::span<const std::uint8_t> image,
                                        std::optional<std::int64_t> firstAddress,
                                        std::size_t givenCount, std::size_t bankSize);

// The file offset of entry `index` (negative: before the first given one),
// or nothing when one of its bytes would lie outside the PRG data.
[[nodiscard]] std::optional<std::uint32_t>
EntryPosition(const TableView& view, std::span<const std::uint8_t> image, std::int64_t index);

// The file offset of the byte worth 256^weight of the entry starting at
// entryAt.
[[nodiscard]] std::uint32_t BytePosition(const TableView& view, std::uint32_t entryAt,
                                         std::size_t weight);

// The pointer value stored at a file offset the view's entries start at.
[[nodiscard]] std::uint32_t PointerValue(const TableView& view, std::span<const std::uint8_t> image,
                                         std::uint32_t entryAt);

// Whether a pointer's low 16 bits are a CPU address its target can be seen
// at. Under a named bank size, one of the addresses that mapping gives it;
// otherwise any address at $8000-$FFFF that agrees with the target's offset
// within an 8 KB bank, the smallest unit NES mappers switch. Never for
// self-relative pointers.
[[nodiscard]] bool MapsLikeABank(const TableView& view, std::span<const std::uint8_t> image,
                                 std::uint32_t pointer, std::uint32_t target);

// The file offset entry `index`'s value leads to, inside the PRG data or
// not; nothing when the entry itself lies outside it.
[[nodiscard]] std::optional<std::int64_t>
EntryLeadsTo(const TableView& view, std::span<const std::uint8_t> image, std::int64_t index);

// Where entry `index` leads, or nothing when the entry or its target lies
// outside the image's PRG data.
[[nodiscard]] std::optional<std::uint32_t>
EntryTarget(const TableView& view, std::span<const std::uint8_t> image, std::int64_t index);

} // namespace varnis
