#pragma once

#include "search/table/TableDump.h"
#include "search/table/TableView.h"
#include "search/text/TextTable.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace varnis {

// One entry of a listed table, with everything a view of it shows: where
// its bytes lie, what they hold and the string they lead to.
struct ListedEntry {
    std::size_t number = 0;    // from 0 at the first entry listed, as the dumps count
    std::int64_t index = 0;    // 0 is the first given entry
    std::uint32_t entryAt = 0; // file offset of the pointer
    // The pointer's bytes as stored, first stored first, and their file
    // offsets (apart for a split table).
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint32_t> bytePositions;
    std::uint32_t pointer = 0;           // its value
    std::optional<std::uint32_t> target; // nothing when it leads outside the PRG data
    // The string as the dump reads it: its text, line breaks as their text
    // and "\n", then the end token's text; empty when there is no target.
    std::string text;
    std::size_t length = 0; // bytes of the string from target, its end token's included
    bool given = false;     // one of the entries the user's strings gave
};

// A candidate's table as a view lists it: the entries the dump takes, each
// way as far as it would go, and the dump itself, for a script of the same
// table.
struct TableListing {
    TextTable table;    // the reading: the table file's, or AsciiTable()
    bool ascii = false; // read as ASCII, no table file given
    TableDump dump;
    std::vector<ListedEntry> entries;
};

// The listing of the table view through tableFile, or through ASCII ending
// at 00 when there is none.
[[nodiscard]] TableListing ListTable(const TableView& view, std::span<const std::uint8_t> image,
                                     const TextTable* tableFile);

} // namespace varnis
