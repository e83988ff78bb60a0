#pragma once

// Generated ROM images for tests and benchmarks: seeded random bytes with an
// iNES, NES 2.0, trainer or no header, text blocks, and pointer tables of
// given layouts planted among them, each labelled with where it lies, what
// it holds and the offsets a user would type to find it.

#include "search/layout/Layout.h"
#include "search/rom/PrgArea.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace varnis::testroms {

enum class HeaderKind {
    Ines,    // 16 bytes
    Nes2,    // 16 bytes, NES 2.0 identification, PRG size in the exponent form
    Trainer, // 16 bytes and a 512-byte trainer
    None,    // PRG data from the file's first byte
};

inline constexpr HeaderKind HeaderKinds[] = {HeaderKind::Ines, HeaderKind::Nes2,
                                             HeaderKind::Trainer, HeaderKind::None};

[[nodiscard]] std::string_view HeaderName(HeaderKind kind);

// What a planted table's query holds besides known offsets.
struct QueryRecipe {
    // Entries of the table the query names, one after another.
    std::size_t entries = 3;
    // Of those, entries whose string the user does not know ("?").
    std::size_t unknown = 0;
    // Entries holding $0000 or $FF00, no string's pointer. The query marks
    // them "?" or, with guessSpecials, gives an offset a few bytes into the
    // next string for them and a tolerance of as many.
    std::size_t special = 0;
    bool guessSpecials = false;
};

struct RomRecipe {
    std::size_t prgBanks = 16; // 16 KB each
    HeaderKind header = HeaderKind::Ines;
    // One table of each; their headerSize is set to the image's PRG start.
    std::vector<Layout> layouts;
    QueryRecipe query;
};

struct PlantedTable {
    Layout layout;
    // Where the table's first entry lies, and where the query's first
    // entry lies: the hit the query should give.
    std::uint32_t tableStart = 0;
    std::uint32_t position = 0;
    std::uint32_t splitDistance = 0;
    // Every entry's value less its string's offset (self-relative: counted
    // from the entry's position).
    std::int64_t base = 0;
    // The string offset of each of the query's entries, nothing for a special
    // entry.
    std::vector<std::optional<std::int64_t>> targets;
    LayoutQuery query;
    // Query entries the hit should report as unknown and as differing.
    std::vector<std::uint32_t> unknown;
    std::vector<std::uint32_t> mismatched;
};

struct LabelledRom {
    std::vector<std::uint8_t> bytes;
    PrgArea prg;
    std::vector<PlantedTable> tables;
};

// Tables and their text blocks never overlap one another; every other byte
// is random, except runs of 0xFF that pad some banks' ends as assemblers
// leave them. CPU tables lead into one 8 KB bank seen at $8000, $A000 or
// $C000 (24- and 32-bit ones carry the bank number above); self-relative
// ones lie within 16 KB of their strings. Throws std::invalid_argument when
// the tables cannot be placed.
[[nodiscard]] LabelledRom MakeLabelledRom(std::uint32_t seed, const RomRecipe& recipe);

// A table whose strings hold what an exact dump must get right, encoded as
// TrapTableText() says and planted in random bytes of one layout: an empty
// string, one over 256 bytes, strings starting with '#' and "//", a bare
// line break, the two end tokens without text, a byte whose text another
// key has too, text pairs spelled letter by letter, a string two entries
// share and one an entry leads into the middle of, strings of no entry
// between the table's, and the strings in another order than the entries.
// The entries just before and after the table are none a dump may take: a
// pointer below $8000, into the table itself, or a split table's bytes
// that would overlap.
struct TrapRom {
    std::vector<std::uint8_t> bytes;
    PrgArea prg;
    PlantedTable table;      // the query names three entries in its middle
    std::size_t entries = 0; // in the whole table, from table.tableStart
    // [begin, end) of each string the table leads to, end tokens included.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> strings;
};
[[nodiscard]] TrapRom MakeTrapRom(std::uint32_t seed, const Layout& layout,
                                  HeaderKind header = HeaderKind::Ines, std::size_t prgBanks = 2);

// The table file of the trap strings' encoding.
[[nodiscard]] std::string_view TrapTableText();

// The low-level steps, shared with other generators.

// An image of prgBanks * 16 KB random PRG bytes behind the given header.
[[nodiscard]] std::vector<std::uint8_t> RandomImage(std::mt19937& random, std::size_t prgBanks,
                                                    HeaderKind header);

// Writes value as entry j of a table of this layout at position, low bits
// of the value first or last as the layout says.
void PutEntry(std::span<std::uint8_t> image, const Layout& layout, std::size_t position,
              std::size_t splitDistance, std::size_t entry, std::uint64_t value);

} // namespace varnis::testroms
