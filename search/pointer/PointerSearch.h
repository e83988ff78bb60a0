#pragma once

#include "search/kernels/PointerHit.h"
#include "search/kernels/Kernel.h"

#include <cstdint>
#include <span>
#include <vector>

namespace varnis {

// Appends, in ascending position, every run of consecutive little-endian
// words whose successive differences equal those of the addresses, and whose
// first word's high byte is 0x80 or more. Positions 16 .. size - 8 are
// scanned; a table that would reach past the image never matches. Needs at
// least two addresses to find anything.
void SearchByLengths(std::span<const std::int32_t> addresses, std::span<const std::uint8_t> image,
                     HitList& hits);

// Appends, in ascending position, every word whose low byte is that of the
// address less the header (within its 64 KB window) and whose high byte is
// that value's high byte stepped up by multiples of 0x20, above 0x80 and
// below 0xFF.
void SearchBySetOff(std::int32_t firstAddress, std::span<const std::uint8_t> image, HitList& hits);

// The high bytes the set-off search accepts for this address, one flag per
// byte value.
[[nodiscard]] std::vector<bool> SetOffHighBytes(std::int32_t firstAddress);

// Marks the hits that both searches found. Both lists are in ascending
// position, and equal lines mean equal positions, so one merge pass gives the
// same marks as comparing every line with every other. The marks are resized
// to their list's size.
void MarkCommonHits(const HitList& lengthHits, const HitList& setOffHits,
                    std::vector<bool>& lengthMarks, std::vector<bool>& setOffMarks);

namespace detail {
// Both searches on a chosen kernel, so that tests can hold each kernel the
// machine has against the reference loops.
void SearchByLengthsWith(Kernel kernel, std::span<const std::int32_t> addresses,
                         std::span<const std::uint8_t> image, HitList& hits);
void SearchBySetOffWith(Kernel kernel, std::int32_t firstAddress,
                        std::span<const std::uint8_t> image, HitList& hits);
} // namespace detail

namespace reference {
// Position-by-position loops, the plain reading of both searches. The fast
// searches above must agree with these on every image.
void SearchByLengths(std::span<const std::int32_t> addresses, std::span<const std::uint8_t> image,
                     HitList& hits);
void SearchBySetOff(std::int32_t firstAddress, std::span<const std::uint8_t> image, HitList& hits);
} // namespace reference

} // namespace varnis
