#pragma once

// The finder's run with layout options: the layout search in place of the
// length search, the set-off search in the layout's byte order, and both
// lists written with what each hit's layout adds to its line.

#include "finder/Arguments.h"
#include "finder/Report.h"

#include "search/Layout.h"
#include "search/PrgArea.h"

#include <cstddef>
#include <string>
#include <vector>

namespace varnis::finder {

// A length hit with the layout it was found in.
struct LayoutFinding {
    std::size_t layout;
    LayoutHit hit;
};

struct LayoutResults {
    std::vector<std::uint8_t> image;
    PrgArea prg;
    LayoutOptions options;
    std::vector<Layout> layouts;
    LayoutQuery query;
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

void WriteLayoutText(const LayoutResults& results, OutputBuffer& out);
void WriteLayoutJson(const Arguments& arguments, const LayoutResults& results, OutputBuffer& out);

} // namespace varnis::finder
