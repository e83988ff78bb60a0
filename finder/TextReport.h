#pragma once

#include "finder/Arguments.h"
#include "finder/Report.h"

namespace varnis::finder {

// The run with any of the text options: finds the texts, searches every
// combination of their places with the typed offsets, and prints the lists
// with previews and scores, or the chosen table's dump. Returns the exit
// status; a core failure prints its text on stderr and gives 1.
[[nodiscard]] int RunWithTextOptions(const Arguments& arguments, OutputBuffer& out);

} // namespace varnis::finder
