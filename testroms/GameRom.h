#pragma once

// Whole games' worth of text tables for the scan: images whose 8 KB banks
// hold code-like bytes (6502 instructions with their addresses), tiles of
// graphics, padding or random bytes, with several text tables planted among
// them in several layouts, each labelled. Some tables share strings, lead
// to them out of order, or lie in another bank than their strings; a table
// of tables leads to three tables of one bank.

#include "search/layout/Layout.h"
#include "search/rom/PrgArea.h"
#include "testroms/LabelledRom.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace varnis::testroms {

struct GameTable {
    Layout layout;
    std::uint32_t position = 0; // the first entry
    std::uint32_t splitDistance = 0;
    std::int64_t base = 0; // as a layout hit's: each entry's value less its target
    std::size_t entries = 0;
    // The file offset each entry leads to, in table order.
    std::vector<std::uint32_t> targets;
    bool ofTables = false;
    bool shared = false;     // two or more entries lead to one string
    bool outOfOrder = false; // the strings do not follow the entries' order
    bool otherBank = false;  // the strings lie in another 8 KB bank
};

struct GameRom {
    std::vector<std::uint8_t> bytes;
    PrgArea prg;
    std::string tableText; // the strings' encoding as a table file
    bool ascii = false;    // the encoding is ASCII ended by 00
    std::vector<GameTable> tables;
};

// The layouts tables are planted in: CPU addresses in every width, byte
// order and a few record strides, split tables of CPU addresses,
// self-relative ones and any-base ones, and self-relative and any-base
// tables.
[[nodiscard]] std::span<const Layout> GameLayouts();

// An image of prgBanks * 16 KB with tables tables (a table of tables among
// them when there are four or more), the strings in an encoding of its own
// or, with ascii, in ASCII.
[[nodiscard]] GameRom MakeGameRom(std::uint32_t seed, std::size_t prgBanks, std::size_t tables,
                                  bool ascii);

} // namespace varnis::testroms
