#pragma once

// The finder's run with layout options: the layout search in place of the
// length search, the set-off search in the layout's byte order, and both
// lists written with what each hit's layout adds to its line.

#include "finder/Arguments.h"
#include "finder/Report.h"

#include "search/layout/Layout.h"
#include "search/rom/PrgArea.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace varnis::finder {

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
    LayoutOptions options;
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

// Loads the ROM and runs both searches; throws RomError.
[[nodiscard]] LayoutResults RunLayoutSearch(const Arguments& arguments);

// Loads the ROM and settles the layouts to search, with no search run yet;
// throws RomError.
[[nodiscard]] LayoutResults LoadForLayouts(const Arguments& arguments);

// Both searches for one query on the loaded image: appends the length hits
// of every layout and the set-off hits, and says whether each search ran.
struct LayoutSearched {
    bool length = false;
    bool setOff = false;
};

// The index of the query's first known offset, the set-off search's first
// string; the number of offsets when none is known.
[[nodiscard]] std::size_t FirstKnownEntry(const LayoutQuery& query);

LayoutSearched AppendLayoutHits(const LayoutResults& loaded, const LayoutQuery& query,
                                std::vector<LayoutFinding>& lengthHits, LayoutHitList& setOffHits);

// The marks of the hits both searches found and the count lines.
void FinishLayoutResults(LayoutResults& results);

// The lists as text and as JSON; notes order the lists and add to each hit
// as they do for the plain search.
void WriteLayoutText(const LayoutResults& results, OutputBuffer& out,
                     const HitNotes* notes = nullptr, std::size_t limit = SIZE_MAX);
void WriteLayoutJson(const Arguments& arguments, const LayoutResults& results, OutputBuffer& out,
                     const HitNotes* notes = nullptr);

} // namespace varnis::finder
