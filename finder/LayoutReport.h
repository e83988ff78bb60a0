#pragma once

// The finder's run with layout options (the core's layout run, LayoutRun.h)
// and both lists written with what each hit's layout adds to its line.

#include "finder/Arguments.h"
#include "finder/Report.h"

#include "search/layout/LayoutRun.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace varnis::finder {

// The ROM loaded for the layout options, with no search run yet; throws
// RomError with the ROM's name.
[[nodiscard]] LayoutResults LoadLayoutRun(const Arguments& arguments);

// Loads the ROM and runs both searches for the offsets; throws RomError.
[[nodiscard]] LayoutResults RunLayoutSearch(const Arguments& arguments);

// The lists as text and as JSON; notes order the lists and add to each hit
// as they do for the plain search.
void WriteLayoutText(const LayoutResults& results, OutputBuffer& out,
                     const HitNotes* notes = nullptr, std::size_t limit = SIZE_MAX);
void WriteLayoutJson(const Arguments& arguments, const LayoutResults& results, OutputBuffer& out,
                     const HitNotes* notes = nullptr);

} // namespace varnis::finder
