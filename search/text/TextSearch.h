#pragma once

#include "search/pointer/SearchRun.h"
#include "search/text/TextFind.h"
#include "search/text/TextTable.h"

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
    std::vector<RelativeMatch> relative; // for Relative: one per offset of the relative search
    std::size_t length = 0;              // bytes the text takes in the image
    // Through a table, the bytes at each offset: spellings differ in length.
    std::vector<std::uint32_t> lengths;
    // Indexes into offsets, the places most likely to start a string first:
    // those after an end token (or at the start of an 8 KB bank) and before
    // one come first, then those with one of the two, then the rest, each
    // group in file order. File order when nothing tells an end.
    std::vector<std::uint32_t> preferred;
    bool endsKnown = false; // whether an end token ordered preferred
};

// With a table every spelling of the text through it is searched for
// (FindSpellings); without one it is searched for as ASCII, and by a
// relative search when ASCII finds nothing or only places that do not look
// like strings (no end token before or after, no bank start): a short text
// is found in random bytes by chance. Only the PRG data, from prgStart on, is searched: a header or
// trainer lies before it, and its 8 KB banks start from there.
[[nodiscard]] TextPlaces FindText(std::span<const std::uint8_t> image, const std::string& text,
                                  const TextTable* table, std::size_t prgStart = HeaderSize);

// One relative text at the place a match found it.
struct MatchedText {
    RelativeMatch match;
    std::string_view text;
};

// Whether two relative matches read one alphabet: they have an 'A' or an 'a'
// in common, and the same byte for each that both have.
[[nodiscard]] bool SameAlphabet(const RelativeMatch& first, const RelativeMatch& second);

// Whether an implied table takes any of the text's characters besides its
// letters: a text of letters alone adds nothing to the first text's table.
[[nodiscard]] bool GivesImpliedCharacters(std::string_view text);

// The table relative matches imply, in table file form: the capitals from
// the first's 'A', the small letters from its 'a', the digits shifted from
// ASCII as the letters are (unless their bytes are taken), every other
// character of each text at the byte its match holds for it (the first
// text's before the others', none on a byte of the first's letters), and
// the byte after the first match as the end token when nothing else stands
// for it. A text whose match is not of the first's alphabet is left out.
[[nodiscard]] std::string ImpliedTableText(std::span<const std::uint8_t> image,
                                           std::span<const MatchedText> matchedTexts);

// One address of a search as the user gave it: typed, unknown ("?"), or the
// places of a text.
struct AddressSlot {
    std::optional<std::int32_t> typed;
    std::size_t textIndex = 0; // into the places, when not typed
    bool unknown = false;      // an entry whose string's offset is not known
};

// How many combinations of the texts' places are searched at most.
inline constexpr std::size_t MaxCombinations = 64;

// The combinations of the slots' addresses that are searched, each in slot
// order (an unknown slot's address is nothing), the first slot's places
// varying slowest, up to MaxCombinations; a slot of a text not found is left
// out. When there are more, each text's places are taken in preferred order,
// so the places most likely to start a string are searched first.
struct CombinationPlan {
    std::vector<std::vector<std::optional<std::int64_t>>> tried;
    std::size_t total = 0;  // saturates at the largest size_t
    bool preferred = false; // the cap was hit and the places were ordered
    bool endsKnown = false; // some text's places were ordered by end tokens
};
[[nodiscard]] CombinationPlan PlanCombinations(std::span<const AddressSlot> slots,
                                               std::span<const TextPlaces> places);

// The merged results of searching each combination of places, with what a
// view of each hit needs: the first address of the combination that found
// it (the lists hold each position once, the first finding kept).
struct CombinedSearch {
    SearchResults results;
    std::vector<std::int32_t> lengthFirstAddress; // one per length hit
    std::vector<std::int32_t> setOffFirstAddress; // one per set-off hit
    // The combination that found each hit: an index into plan.tried.
    std::vector<std::size_t> lengthCombination;
    std::vector<std::size_t> setOffCombination;
    std::size_t addressCount = 0; // addresses in each combination
    std::size_t combinationsTried = 0;
    std::size_t combinationsTotal = 0; // saturates at the largest size_t
    CombinationPlan plan;
};

// Runs the search for every combination PlanCombinations gives. Nothing is
// searched when no slot has an address; unknown slots are for the layout
// search and are left out here.
[[nodiscard]] CombinedSearch RunCombinedSearch(std::span<const AddressSlot> slots,
                                               std::span<const TextPlaces> places,
                                               std::span<const std::uint8_t> image);

} // namespace varnis
