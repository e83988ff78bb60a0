#pragma once

#include "search/text/TextTable.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace varnis {

// A text in the image: where it starts and the bytes it takes.
struct SpelledPlace {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
};

// Every place from prgStart on where some sequence of the table's keys
// spells the text, in ascending order: games compress text with byte pairs
// or dictionaries of their own tools, which do not spell it the greedy way.
// A key spells its text; a line break spells "\n" and its own text (then a
// "\n" may follow); a linked code spells its text with its parameters'
// values ("<pause $0F>"). Each place is tried by following every key that
// fits at each step, so the cost for a given text and table is linear in
// the image. length is that of the first spelling found, longest keys
// first. Throws what EncodeText throws when no sequence of keys spells the
// text at all.
[[nodiscard]] std::vector<SpelledPlace> FindSpellings(std::span<const std::uint8_t> image,
                                                      const TextTable& table, std::string_view text,
                                                      std::size_t prgStart);

} // namespace varnis
