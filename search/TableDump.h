#pragma once

#include "search/TablePreview.h"
#include "search/TableRanking.h"
#include "search/TableView.h"

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace varnis {

// How far a dump reads a string that has no end token sooner.
inline constexpr std::size_t DumpBytes = 4096;

// Every entry of the extent with its whole string.
[[nodiscard]] std::vector<EntryPreview> DumpEntries(const TableView& view,
                                                    std::span<const std::uint8_t> image,
                                                    const TextTable& table,
                                                    const TableExtent& extent);

// One JSON document: the table's start, length, stride, width and bias, then
// every entry's place in the table, whether the user's strings gave it, its
// position, pointer, target and string.
[[nodiscard]] std::string DumpJson(const TableView& view, std::span<const EntryPreview> entries);

// A command block a Cartographer-style dumper reads to dump this table,
// followed by every entry as a comment line.
[[nodiscard]] std::string DumpCartographer(const TableView& view,
                                           std::span<const EntryPreview> entries,
                                           std::string_view gameName, std::string_view tableFile);

// An Atlas script: the table and the insertion range, then for every entry
// its pointer line (#W16) and its string, ready for re-insertion.
[[nodiscard]] std::string DumpAtlas(const TableView& view, std::span<const EntryPreview> entries,
                                    std::string_view tableFile);

// "$1A2B", or "$-7FF0" for a negative value, as both script formats write
// numbers.
[[nodiscard]] std::string ScriptNumber(std::int64_t value);

} // namespace varnis
