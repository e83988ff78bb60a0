#pragma once

#include "search/text/StringIndex.h"
#include "search/table/TableRanking.h"
#include "search/table/TableView.h"
#include "search/text/TextTable.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace varnis {

// How far a dump reads a string that has no end token sooner.
inline constexpr std::size_t DumpBytes = MaxIndexedBytes;
// How far a dump looks for more entries each way.
inline constexpr std::size_t MaxDumpExtraEntries = 4096;

// Where a dumped table stops on one side: the first entry left out, and why.
struct ExtentStop {
    // The entry's first byte; nothing when it would lie outside the file.
    std::optional<std::int64_t> position;
    std::string reason; // "its pointer $0700 is no CPU address of PRG ROM ($8000-$FFFF)"
};

struct DumpExtent {
    TableExtent entries;
    ExtentStop before;
    ExtentStop after;
};

// The entries a dump writes: every given one, whatever it holds, and around
// them each entry that belongs to the same table. An entry belongs while its
// pointer is one the layout and mapping allow (inside the PRG data; a CPU
// address at $8000-$FFFF with the given entries' bank byte; under --banks,
// an address its target's bank is seen at; a split table's low bytes never
// reaching its high bytes) and its target is a plausible string start: not
// inside the table, ending at an end token within DumpBytes, at most half
// of its bytes unknown to the table, and following an end token, or another
// string of the table, or running into one. strings, the image's index
// through the table, makes each string one look instead of a decode.
[[nodiscard]] DumpExtent FindDumpExtent(const TableView& view, std::span<const std::uint8_t> image,
                                        const TextTable& table,
                                        const StringIndex* strings = nullptr);

} // namespace varnis
