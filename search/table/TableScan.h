#pragma once

// Every text table of an image with nothing typed. The scan marks where
// strings start (after an end token, or at the start of a block of text, and
// decodable through the table up to the next end token), then reads each
// position of the image once per layout: a table is a run of at least
// MinScanEntries entries whose targets, under one base, are all marked. The
// cost is the image's length times the layouts, however many strings there
// are. The readings of the same entries (any base beside CPU addresses, a
// stride or width that reads a part of them, alike split tables) are folded
// into the one that reads them all, most specific first, and a second pass
// with the tables' first entries marked finds the tables of tables.

#include "search/layout/Layout.h"
#include "search/table/TableRanking.h"
#include "search/table/TableView.h"
#include "search/text/StringIndex.h"
#include "search/text/TextTable.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

namespace varnis {

// The fewest bytes of text a string holds when no end token comes before it:
// after an end token one character is enough, the token says a string ends
// there.
inline constexpr std::size_t MinBlockStringBytes = 1;
// How far a string is read for its end token.
inline constexpr std::size_t ScanStringBytes = RankBytes;

// Places an entry may lead to, marked in a bitmap, with the indexes the
// scan's origins look them up by.
class ScanTargets final {
public:
    // With strings, the places are string starts, and the place after one
    // is the first past its string.
    ScanTargets(std::vector<std::uint32_t> positions, std::size_t imageSize, std::size_t prgStart,
                const StringIndex* strings = nullptr);

    [[nodiscard]] bool Marked(std::int64_t at) const {
        return at >= 0 && static_cast<std::uint64_t>(at) < size_ &&
               ((bits_[static_cast<std::size_t>(at) >> 6] >> (at & 63)) & 1) != 0;
    }
    [[nodiscard]] const std::vector<std::uint32_t>& positions() const { return positions_; }
    // Whether the byte lies in the string of a marked place (with strings).
    [[nodiscard]] bool InString(std::int64_t at) const {
        return !inString_.empty() && at >= 0 && static_cast<std::uint64_t>(at) < size_ &&
               ((inString_[static_cast<std::size_t>(at) >> 6] >> (at & 63)) & 1) != 0;
    }
    // The 8 KB banks (counted from the PRG start) in which offset `within`
    // of the bank is marked.
    [[nodiscard]] std::span<const std::uint32_t> BanksAt(std::uint32_t within) const;
    // Whether any bank has offset `within` (below 8 KB) marked.
    [[nodiscard]] bool AnyBankAt(std::uint32_t within) const {
        return ((anyBank_[within >> 6] >> (within & 63)) & 1) != 0;
    }
    // The marked places s whose next two places are s + first and s + first
    // + second: an any-base table's first entries lead to three strings
    // that follow one another.
    [[nodiscard]] std::span<const std::uint32_t> FirstOfThree(std::int64_t first,
                                                              std::int64_t second) const;
    // Whether some run of three strings has steps whose low bytes (or high
    // bytes, borrowed from or not) are these: the bytes of a split table's
    // first entries rule out most places.
    [[nodiscard]] bool StepsOfThree(bool high, std::uint8_t first, std::uint8_t second) const {
        return (high ? highSteps_ : lowSteps_).Has(first, second);
    }

private:
    std::vector<std::uint32_t> positions_;
    std::vector<std::uint64_t> bits_;
    std::vector<std::uint64_t> inString_; // the marked strings' bytes
    std::uint64_t size_ = 0;
    std::vector<std::uint32_t> bankStarts_; // into bankList_, 8193 of them
    std::vector<std::uint32_t> bankList_;
    std::array<std::uint64_t, 8192 / 64> anyBank_{};
    std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> threes_;
    // Pairs of bytes, as a bitmap of 65,536.
    class BytePairs final {
    public:
        void Add(std::uint8_t first, std::uint8_t second) {
            bits_[Key(first, second) >> 6] |= std::uint64_t{1} << (Key(first, second) & 63);
        }
        [[nodiscard]] bool Has(std::uint8_t first, std::uint8_t second) const {
            return ((bits_[Key(first, second) >> 6] >> (Key(first, second) & 63)) & 1) != 0;
        }

    private:
        [[nodiscard]] static std::size_t Key(std::uint8_t first, std::uint8_t second) {
            return std::size_t{first} << 8 | second;
        }
        std::array<std::uint64_t, 65536 / 64> bits_{};
    };
    BytePairs lowSteps_;
    BytePairs highSteps_;
};

// How many places of a block's first string may be its start: the bytes
// before a block may decode through the table by chance.
inline constexpr std::size_t BlockStartPlaces = 8;

// Where strings start in the PRG data. A clean place decodes through the
// table without an unknown byte to an end token within ScanStringBytes and
// holds text. A start is a clean place that follows an end token or starts
// the PRG data, or one of the first BlockStartPlaces places of a run of
// clean places that follows no end token, holding more than
// MinBlockStringBytes bytes.
[[nodiscard]] std::vector<std::uint32_t> FindStringStarts(const TextTable& table,
                                                          std::span<const std::uint8_t> image,
                                                          std::size_t prgStart,
                                                          const StringIndex& strings);

// A table the scan found, as a hit of the layout search would give it.
struct ScannedTable {
    std::size_t layout = 0; // index into the layouts scanned
    LayoutHit hit;          // its first entry, split distance and base
    std::uint32_t entries = 0;
    bool ofTables = false; // its entries lead to other tables' first entries
    // Readings of the same entries folded into this one.
    std::uint32_t folded = 0;
};

// Every table of the layouts whose entries lead to marked places, each run
// from its first entry to its last; the same entries read in several
// layouts or bases are each listed, folding is FoldReadings' work.
void ScanLayouts(std::span<const Layout> layouts, std::span<const std::uint8_t> image,
                 const ScanTargets& targets, std::vector<ScannedTable>& tables);

// The file offset each entry of a scanned table leads to, in table order.
[[nodiscard]] std::vector<std::int64_t> ScannedTargets(std::span<const Layout> layouts,
                                                       std::span<const std::uint8_t> image,
                                                       const ScannedTable& table);

// Keeps one reading of each set of entries. Of the readings with the most
// entries, the widest (when its bytes above the address are a bank number),
// then one whose layout fixes its base, then a split one whose high bytes,
// where all one byte, run no further than its entries, then the best
// scoring, then the most specific layout (first in layouts) is kept, and
// folded into it is each other table that overlaps it and leads only to
// its strings, or reads only its entries (in another origin or base, or
// every second one), or shares a byte with them. Scores, one for each
// table or none, are kept with their tables.
void FoldReadings(std::span<const Layout> layouts, std::span<const std::uint8_t> image,
                  std::vector<ScannedTable>& tables, std::vector<CandidateScore>& scores);

// The view that ranking, previews and dumps read a scanned table through:
// all its entries given.
[[nodiscard]] TableView ViewOfScanned(std::span<const Layout> layouts,
                                      std::span<const std::uint8_t> image,
                                      const ScannedTable& table, std::size_t bankSize);

struct ScanResult {
    std::vector<std::uint32_t> stringStarts;
    std::vector<ScannedTable> tables; // in rank order
    std::vector<CandidateScore> scores;
};

// The whole scan: string starts, tables of strings and tables of tables in
// every layout, folded, scored as ranking scores candidates with every
// entry given and with what only the scan weighs (the strings the entries
// lead to and whether they follow one another; a table of tables by the
// tables it leads to), and ordered by score, then by entries, then by
// position.
[[nodiscard]] ScanResult ScanImage(std::span<const Layout> layouts, const TextTable& table,
                                   std::span<const std::uint8_t> image, std::size_t prgStart,
                                   std::size_t bankSize);

namespace reference {
// Every layout, split distance, position and base tried in turn, each
// entry's value read byte by byte: the plain reading that ScanLayouts must
// agree with, table for table, in its order (by layout, position, split
// distance, base). The bases: for CPU addresses each marked place at the
// offset the address has in some 8 KB bank, for self-relative entries 0
// to the width, for any base each marked place whose next two places
// (past its string, with strings) the next two entries lead to.
void ScanLayouts(std::span<const Layout> layouts, std::span<const std::uint8_t> image,
                 std::span<const std::uint32_t> marked, const StringIndex* strings,
                 std::vector<ScannedTable>& tables);
} // namespace reference

} // namespace varnis
