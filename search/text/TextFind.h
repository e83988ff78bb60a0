#pragma once

#include "search/rom/RomImage.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace varnis {

// Every file offset in the PRG data (from prgStart on) where pattern occurs,
// in ascending order, overlapping places included.
[[nodiscard]] std::vector<std::uint32_t> FindBytes(std::span<const std::uint8_t> image,
                                                   std::span<const std::uint8_t> pattern,
                                                   std::size_t prgStart = HeaderSize);

// A text found by its letters' spacing rather than their values: the way to
// find text whose encoding is unknown.
struct RelativeMatch {
    std::uint32_t offset = 0;
    std::optional<std::uint8_t> upperA; // the byte this place implies for 'A'
    std::optional<std::uint8_t> lowerA; // and for 'a'
    friend bool operator==(const RelativeMatch&, const RelativeMatch&) = default;
};

// Places where the letters of text stand as runs of an alphabet in order:
// each capital at the implied 'A' plus its place in the alphabet, each small
// letter likewise from the implied 'a', every A-Z and a-z range inside a
// byte and the two apart. Any other character is one byte; equal ones must be
// equal bytes, and none may be a byte that stands for a letter; a '*' is
// one byte of any value, a character the user does not know. Searched from
// prgStart on. Needs at least two letters: throws "'TEXT' needs two letters
// for a relative search"; and at most MaxRelativeCharacters characters.
inline constexpr std::size_t MaxRelativeCharacters = 100;
[[nodiscard]] std::vector<RelativeMatch> FindRelative(std::span<const std::uint8_t> image,
                                                      std::string_view text,
                                                      std::size_t prgStart = HeaderSize);

} // namespace varnis
