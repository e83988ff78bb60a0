#pragma once

#include "search/table/DumpExtent.h"
#include "search/table/TableView.h"
#include "search/text/TextTable.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace varnis {

// One entry of a dumped table and the string it leads to, read up to its
// end token or to the next string another entry leads to.
struct DumpedEntry {
    std::int64_t index = 0;              // 0 is the first given entry
    std::uint32_t entryAt = 0;           // file offset of the pointer
    std::uint32_t pointer = 0;           // its value
    std::optional<std::uint32_t> target; // nothing when it leads outside the PRG data
    bool given = false;                  // one of the entries the user's strings gave
    DecodedText decoded;                 // empty when there is no target
};

// The bytes from one target up to the next target or the end of its run,
// and the entries (indexes into TableDump::entries) that lead to its start.
struct DumpSegment {
    std::uint32_t start = 0;
    std::uint32_t end = 0; // one past the last byte
    std::vector<std::size_t> entries;
    std::vector<std::uint8_t> bytes; // the file's bytes start .. end - 1
};

// Strings that follow one another or overlap, from the first byte of the
// first to the last byte of the last: written back as one block.
struct DumpRun {
    std::uint32_t start = 0;
    std::uint32_t last = 0; // inclusive
    std::vector<DumpSegment> segments;
};

// A table as the dump writes it: its entries in table order, and every byte
// of their strings once, in runs in file order. Each distinct target starts
// a segment, so a string shared by two entries, or one that another entry
// leads into, is written once with every pointer to it in place.
struct TableDump {
    TableView view;
    DumpExtent extent;
    std::vector<DumpedEntry> entries;
    std::vector<DumpRun> runs;
    // What a user should know of the dump (written to stderr by the finder).
    std::vector<std::string> notes;
};

// strings, when given, is the image's index through the table.
[[nodiscard]] TableDump MakeTableDump(const TableView& view, std::span<const std::uint8_t> image,
                                      const TextTable& table,
                                      const StringIndex* strings = nullptr);

// Of the tables a run of alike split tables stands for, the dump of the one
// that holds together best: the most entries leading to a string's start
// (after an end token, or shared), then the most entries in all. The first
// of those as good, with a note naming the others. views is not empty.
[[nodiscard]] TableDump DumpOfAlikeTables(std::span<const TableView> views,
                                          std::span<const std::uint8_t> image,
                                          const TextTable& table,
                                          const StringIndex* strings = nullptr);

// "Table 0x810: 4 entries; stops before 0x80E: ...; stops at 0x818: ...".
[[nodiscard]] std::string ExtentNote(const TableDump& dump);

// One JSON document: the table's start, length, stride, width and bias (and
// bigEndian, splitDistance, selfRelative when they hold), then every entry's
// place in the table, whether the user's strings gave it, its position (and
// each byte's for a split table), pointer, target and string; where and why
// the table stops each way; and the runs of strings with the entries each
// segment's first byte is the target of.
[[nodiscard]] std::string DumpJson(const TableDump& dump);

// A command block a Cartographer-style dumper reads to dump this table,
// followed by every entry as a comment line. The block cannot describe a
// split or self-relative table: those throw RomError with the reason.
[[nodiscard]] std::string DumpCartographer(const TableDump& dump, std::string_view gameName,
                                           std::string_view tableFile);

// An Atlas script that inserts the table back exactly as it is: the table
// file, the pointer header, then for each run of strings a #JMP bound to its
// last byte and each of its segments after the pointer lines of the entries
// that lead to it (#W16, #W24 or #W32; #WLB, #WHB, #WBB and #WUB byte by
// byte for a split table). Big-endian pointers are swapped with
// #ENDIANSWAP; a self-relative pointer gets a #HDR of its own. Each line of
// text is written so that Atlas's reading (newlines ignored, "<$XX>" a raw
// byte, the longest table text first) gives back its bytes.
[[nodiscard]] std::string DumpAtlas(const TableDump& dump, const TextTable& table,
                                    std::string_view tableFile);

// "$1A2B", or "$-7FF0" for a negative value, as both script formats write
// numbers.
[[nodiscard]] std::string ScriptNumber(std::int64_t value);

} // namespace varnis
