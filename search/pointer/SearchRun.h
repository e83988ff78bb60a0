#pragma once

#include "search/kernels/PointerHit.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace varnis {

// How a search run treats its addresses. The defaults are the window's
// rules, which the command-line finder shares unless told otherwise.
struct SearchOptions {
    // With fewer addresses than this the length search is not run and its
    // list shows NeedMoreAddresses instead of a count.
    std::size_t lengthSearchMinimum = 2;
};

// Both result lists of one run, each in ascending position, with the marks
// of the hits that both searches found and the line shown above each list.
struct SearchResults {
    bool lengthSearched = false;
    HitList lengthHits;
    HitList setOffHits;
    std::vector<bool> lengthMarks;
    std::vector<bool> setOffMarks;
    std::string lengthLabel;
    std::string setOffLabel;
};

// The address texts as values, in their order; throws HexToInt's error for
// the first text that is not hexadecimal.
[[nodiscard]] std::vector<std::int32_t> AddressValues(std::span<const std::string> texts);

// Marks the hits that both lists hold and writes both lists' labels, from
// the lists and lengthSearched: the last step of every search run.
void CrossMatch(SearchResults& results);

// The length search (when there are enough addresses), the set-off search
// for the first address, and the cross-match. Needs at least one address.
[[nodiscard]] SearchResults RunSearch(std::span<const std::int32_t> addresses,
                                      std::span<const std::uint8_t> image,
                                      const SearchOptions& options = {});

} // namespace varnis
