#pragma once

// The layout run, the layout search's counterpart of the window's run
// (SearchRun): load the PRG area, search every layout for a query (or for
// each combination of a text search), search the set-off pointers bank by
// bank in the layout's byte order, and cross-match the two lists.

#include "search/layout/Layout.h"
#include "search/rom/PrgArea.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace varnis {

// What a layout run reads and searches. layout's headerSize is settled by
// the load, from the PRG area's start.
struct LayoutRunOptions {
    bool headerGiven = false;              // false: the window's 16-byte header
    std::optional<std::size_t> headerSize; // nothing: read from the header
    std::size_t bankSize = 0;              // 0: no CPU banks
    Layout layout;
    std::size_t tolerance = 0;
    bool allLayouts = false; // every layout AllLayouts gives in place of layout
};

// A length hit with the layout it was found in, and the query (an index
// into LayoutResults::queries) it was found for.
struct LayoutFinding {
    std::size_t layout;
    LayoutHit hit;
    std::size_t query = 0;
};

struct LayoutResults {
    std::vector<std::uint8_t> image;
    PrgArea prg;
    LayoutRunOptions options;
    std::vector<Layout> layouts;
    LayoutQuery query; // the first of queries, or the only one
    // Every query searched: one for each combination of the texts' places.
    std::vector<LayoutQuery> queries;
    bool lengthSearched = false;
    std::vector<LayoutFinding> lengthHits;
    bool setOffSearched = false;
    Layout setOffLayout;
    LayoutHitList setOffHits;
    std::vector<bool> lengthMarks;
    std::vector<bool> setOffMarks;
    std::string lengthLabel;
    std::string setOffLabel;
};

// The set-off list's line when the layout is split.
inline constexpr const char* NotSearchedSplit = "Not searched for split tables";

// Loads the ROM and settles the layouts to search, with no search run yet;
// throws RomError.
[[nodiscard]] LayoutResults LoadForLayouts(const std::string& fileName,
                                           const LayoutRunOptions& options);

// The index of the query's first known offset, the set-off search's first
// string; the number of offsets when none is known.
[[nodiscard]] std::size_t FirstKnownEntry(const LayoutQuery& query);

// Both searches for one query on the loaded image: appends the length hits
// of every layout and the set-off hits, and says whether each search ran.
struct LayoutSearched {
    bool length = false;
    bool setOff = false;
};
LayoutSearched AppendLayoutHits(const LayoutResults& loaded, const LayoutQuery& query,
                                std::vector<LayoutFinding>& lengthHits, LayoutHitList& setOffHits);

// Marks the hits both searches found and writes both lists' labels. A
// length hit is found by both when the set-off list holds its first known
// entry, which results.query names.
void CrossMatchLayouts(LayoutResults& results);

// Both searches for the query on the loaded image, and the cross-match.
void RunLayoutQuery(LayoutResults& results, const LayoutQuery& query);

// What each merged hit of a combination run came from: the combination (an
// index into the tried list) and, for a set-off hit, the first known address
// it was searched for.
struct LayoutCombinations {
    std::vector<std::size_t> lengthCombination;
    std::vector<std::size_t> setOffCombination;
    std::vector<std::int64_t> setOffFirstAddress;
};

// Both searches for every combination of addresses, the hits merged: each
// table once, as the first combination that found it saw it; then the
// cross-match.
[[nodiscard]] LayoutCombinations
RunLayoutCombinations(LayoutResults& results,
                      std::span<const std::vector<std::optional<std::int64_t>>> tried);

} // namespace varnis
