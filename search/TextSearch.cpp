/*
 * Finds where the user's strings stand in the image, then searches for pointers to them when a
 * string may stand in several places. FindText gives the offsets of one string; RunCombinedSearch
 * takes one offset or typed address per slot, runs the pointer search on each combination up to a
 * limit, and merges the hits into one result.
 */
#include "search/TextSearch.h"

#include "search/PointerSearch.h"
#include "search/ResultText.h"

#include <algorithm>
#include <limits>
#include <map>

namespace varnis {

TextPlaces FindText(std::span<const std::uint8_t> image, const std::string& text,
                    const TextTable* table) {
    TextPlaces places;
    places.text = text;
    if (table != nullptr) {
        places.method = TextPlaces::Method::Table;
        // With a table there is no fallback: text not found this way leaves offsets empty.
        places.offsets = FindBytes(image, EncodeText(*table, text));
        return places;
    }
    places.offsets = FindBytes(image, EncodeText(AsciiTable(), text));
    if (!places.offsets.empty())
        return places;
    places.method = TextPlaces::Method::Relative;
    places.relative = FindRelative(image, text);
    // Offsets are filled for this method too, in the order of relative, so callers can read them
    // whatever the method.
    for (const RelativeMatch& match : places.relative)
        places.offsets.push_back(match.offset);
    return places;
}

CombinedSearch RunCombinedSearch(std::span<const AddressSlot> slots,
                                 std::span<const TextPlaces> places,
                                 std::span<const std::uint8_t> image) {
    // The choices for each slot that has any.
    std::vector<std::vector<std::int32_t>> choices;
    for (const AddressSlot& slot : slots) {
        // A typed address is the slot's single choice. A string found nowhere is left out, since
        // an empty choice list would leave no combination to try.
        if (slot.typed) {
            choices.push_back({*slot.typed});
        } else if (!places[slot.textIndex].offsets.empty()) {
            const auto& offsets = places[slot.textIndex].offsets;
            choices.emplace_back(offsets.begin(), offsets.end());
        }
    }
    CombinedSearch combined;
    combined.addressCount = choices.size();
    if (choices.empty())
        return combined;
    combined.combinationsTotal = 1;
    for (const auto& choice : choices) {
        // Sticks at the largest value instead of wrapping. No choice list is empty, so the
        // division is defined.
        combined.combinationsTotal =
            combined.combinationsTotal > std::numeric_limits<std::size_t>::max() / choice.size()
                ? std::numeric_limits<std::size_t>::max()
                : combined.combinationsTotal * choice.size();
    }

    // Keyed by position, which drops duplicates between combinations and yields the ascending
    // order MarkCommonHits needs.
    std::map<std::uint32_t, std::pair<PointerHit, std::int32_t>> lengths;
    std::map<std::uint32_t, std::pair<PointerHit, std::int32_t>> setOffs;
    std::vector<std::size_t> pick(choices.size(), 0);
    std::vector<std::int32_t> addresses(choices.size());
    bool lengthSearched = false;
    while (combined.combinationsTried < MaxCombinations) {
        for (std::size_t i = 0; i < choices.size(); ++i)
            addresses[i] = choices[i][pick[i]];
        const SearchResults results = RunSearch(addresses, image);
        lengthSearched = results.lengthSearched;
        // try_emplace keeps the first combination to reach a position, so a hit stays paired with
        // the first address that found it.
        for (const PointerHit& hit : results.lengthHits)
            lengths.try_emplace(hit.position, hit, addresses.front());
        for (const PointerHit& hit : results.setOffHits)
            setOffs.try_emplace(hit.position, hit, addresses.front());
        ++combined.combinationsTried;

        // The next combination, the last slot varying fastest.
        std::size_t slot = choices.size();
        // Counts like an odometer: with 2 and 3 choices the picks run 00, 01, 02, 10, 11, 12.
        // After 12 both wheels return to 0 and slot reaches 0, which ends the search.
        while (slot > 0 && ++pick[slot - 1] == choices[slot - 1].size())
            pick[--slot] = 0;
        if (slot == 0)
            break;
    }

    SearchResults& results = combined.results;
    results.lengthSearched = lengthSearched;
    for (const auto& [position, found] : lengths) {
        results.lengthHits.push_back(found.first);
        // Pushed in step with the hit, so the same index finds both.
        combined.lengthFirstAddress.push_back(found.second);
    }
    for (const auto& [position, found] : setOffs) {
        results.setOffHits.push_back(found.first);
        combined.setOffFirstAddress.push_back(found.second);
    }
    MarkCommonHits(results.lengthHits, results.setOffHits, results.lengthMarks,
                   results.setOffMarks);
    results.lengthLabel =
        results.lengthSearched ? CountLine(results.lengthHits.size()) : NeedMoreAddresses;
    results.setOffLabel = CountLine(results.setOffHits.size());
    return combined;
}

} // namespace varnis
