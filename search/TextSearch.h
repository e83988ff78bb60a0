#pragma once

#include "search/SearchRun.h"
#include "search/TextFind.h"
#include "search/TextTable.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace varnis {

// Where one of the user's texts was found, and how.
struct TextPlaces {
    enum class Method : std::uint8_t { Table, Ascii, Relative };
    std::string text;
    Method method = Method::Ascii;
    std::vector<std::uint32_t> offsets;  // ascending
    std::vector<RelativeMatch> relative; // for Relative: one per offset
};

// With a table the text is encoded through it and searched for; without one
// it is searched for as ASCII, and when that finds nothing, by a relative
// search.
[[nodiscard]] TextPlaces FindText(std::span<const std::uint8_t> image, const std::string& text,
                                  const TextTable* table);

// One address of a search as the user gave it: typed, or the places of a text.
struct AddressSlot {
    std::optional<std::int32_t> typed;
    std::size_t textIndex = 0; // into the places, when not typed
};

// How many combinations of the texts' places are searched at most.
inline constexpr std::size_t MaxCombinations = 64;

// The merged results of searching each combination of places, with what a
// view of each hit needs: the first address of the combination that found
// it (the lists hold each position once, the first finding kept).
struct CombinedSearch {
    SearchResults results;
    std::vector<std::int32_t> lengthFirstAddress; // one per length hit
    std::vector<std::int32_t> setOffFirstAddress; // one per set-off hit
    std::size_t addressCount = 0;                 // addresses in each combination
    std::size_t combinationsTried = 0;
    std::size_t combinationsTotal = 0; // saturates at the largest size_t
};

// Runs the search for every combination of the slots' addresses, the first
// slot's places varying slowest, up to MaxCombinations; a slot of a text not
// found is left out. Nothing is searched when no slot has an address.
[[nodiscard]] CombinedSearch RunCombinedSearch(std::span<const AddressSlot> slots,
                                               std::span<const TextPlaces> places,
                                               std::span<const std::uint8_t> image);

} // namespace varnis
