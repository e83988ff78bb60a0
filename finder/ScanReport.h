#pragma once

// The finder's --scan: every text table of the ROM with nothing typed,
// ranked, each with its extent, layout, bank and CPU address and its first
// strings; or the dump of one of them.

#include "finder/Arguments.h"
#include "finder/Report.h"

namespace varnis::finder {

// Loads the ROM, scans it through the table (--tbl, or ASCII) and writes
// the list, or with --dump the first table's dump (--dump-at: the first
// that holds the position). Returns the exit status; a core failure prints
// its text on stderr and gives 1.
[[nodiscard]] int RunScan(const Arguments& arguments, OutputBuffer& out);

} // namespace varnis::finder
