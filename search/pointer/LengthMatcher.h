#pragma once

#include "search/kernels/PointerHit.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace varnis::detail {

// From this many addresses on, the length search runs in LengthMatcher:
// checking each candidate's whole run costs up to the number of addresses
// per position, which a long list of equal offsets makes the rule.
inline constexpr std::size_t LinearMatchMinimum = 64;

// The length search with a cost linear in the image size whatever the
// number of addresses: on each byte alignment the word differences of the
// image are one text, the address differences the pattern, and a
// Knuth-Morris-Pratt scan finds every run. Appends exactly the hits
// reference::SearchByLengths gives, in ascending position.
void MatchLengths(std::span<const std::int32_t> addresses, std::span<const std::uint8_t> image,
                  HitList& hits);

} // namespace varnis::detail
