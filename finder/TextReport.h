#pragma once

#include "finder/Arguments.h"
#include "finder/Report.h"

#include "search/table/TableDump.h"
#include "search/table/TableRanking.h"
#include "search/table/TableView.h"
#include "search/text/TextTable.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace varnis::finder {

// The run with any of the text options: finds the texts, searches every
// combination of their places with the typed offsets, and prints the lists
// with previews and scores, or the chosen table's dump. Returns the exit
// status; a core failure prints its text on stderr and gives 1.
[[nodiscard]] int RunWithTextOptions(const Arguments& arguments, OutputBuffer& out);

// The lines under a hit that preview its first count entries and their
// strings, and the same as a JSON member (", \"preview\": [...]").
void WritePreviewLines(std::span<const std::uint8_t> image, const TableView& view,
                       const TextTable& table, std::size_t count, OutputBuffer& out);
void WritePreviewJson(std::span<const std::uint8_t> image, const TableView& view,
                      const TextTable& table, std::size_t count, OutputBuffer& out);

// A score's JSON fields: ", \"score\": N, \"reasons\": [...], \"table\": {...}".
void WriteScoreJson(const CandidateScore& score, OutputBuffer& out);

// Writes the dump in the format --dump names, its notes on stderr; the
// script names the user's table file, or ascii.tbl when the strings are
// read as ASCII. Returns the exit status.
[[nodiscard]] int WriteTableDump(const Arguments& arguments, TableDump& dump,
                                 const TextTable& table, bool ascii, OutputBuffer& out);

} // namespace varnis::finder
