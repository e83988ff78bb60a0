/*
 * Runs a whole search from address values to labelled result lists: RunSearch fills the two hit
 * lists, then CrossMatch derives marks and labels from them, so it must come last.
 */
#include "search/pointer/SearchRun.h"

#include "search/rom/HexText.h"
#include "search/pointer/PointerSearch.h"
#include "search/pointer/ResultText.h"

namespace varnis {

std::vector<std::int32_t> AddressValues(std::span<const std::string> texts) {
    std::vector<std::int32_t> values;
    values.reserve(texts.size());
    for (const std::string& text : texts)
        values.push_back(HexToInt(text));
    return values;
}

SearchResults RunSearch(std::span<const std::int32_t> addresses,
                        std::span<const std::uint8_t> image, const SearchOptions& options) {
    SearchResults results;
    // Returns before addresses.front() is read; marks and labels stay empty because CrossMatch is
    // skipped.
    if (addresses.empty())
        return results;
    results.lengthSearched = addresses.size() >= options.lengthSearchMinimum;
    if (results.lengthSearched)
        SearchByLengths(addresses, image, results.lengthHits);
    SearchBySetOff(addresses.front(), image, results.setOffHits);
    CrossMatch(results);
    return results;
}

void CrossMatch(SearchResults& results) {
    MarkCommonHits(results.lengthHits, results.setOffHits, results.lengthMarks,
                   results.setOffMarks);
    // A searched list without hits shows a count of 0, while a list that was not searched asks for
    // more addresses.
    results.lengthLabel =
        results.lengthSearched ? CountLine(results.lengthHits.size()) : NeedMoreAddresses;
    results.setOffLabel = CountLine(results.setOffHits.size());
}

} // namespace varnis
