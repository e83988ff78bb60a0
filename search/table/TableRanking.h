#pragma once

#include "search/text/StringIndex.h"
#include "search/table/TableView.h"
#include "search/text/TextTable.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace varnis {

// The entries a table likely has, counted from its first given entry.
struct TableExtent {
    std::int64_t firstIndex = 0; // 0 or negative: entries before the given ones
    std::size_t count = 0;
};

// How far the search for more entries goes each way.
inline constexpr std::size_t MaxExtraEntries = 256;
// The fewest entries a scanned table has, and the fewest strings its
// entries lead to.
inline constexpr std::size_t MinScanEntries = 3;
// How far a target is read for ranking before it counts as not ending.
inline constexpr std::size_t RankBytes = 256;

// An entry that looks like one of a string table's: it leads inside the
// image to a non-empty string that decodes with no unknown byte and ends at
// an end token. With strings, the image's index through the table, each
// string costs one look instead of a decode. With romAddressesOnly, an entry
// of CPU addresses must hold one of PRG ROM ($8000 up): padding of zeros
// before a table leads somewhere clean through any bias.
[[nodiscard]] bool IsPlausibleEntry(const TableView& view, std::span<const std::uint8_t> image,
                                    const TextTable& table, std::int64_t index,
                                    const StringIndex* strings = nullptr,
                                    bool romAddressesOnly = false);

// The given entries and the plausible ones that continue them before and
// after, up to MaxExtraEntries each way: the strings a user knows are often
// in the middle of a table.
[[nodiscard]] TableExtent ExtendTable(const TableView& view, std::span<const std::uint8_t> image,
                                      const TextTable& table, const StringIndex* strings = nullptr,
                                      bool romAddressesOnly = false);

struct ScoreReason {
    int points = 0;
    std::string text;
};

// A candidate's score and the signals it is made of, small enough to keep
// for millions of candidates; ReasonsOf gives them as text.
struct CandidateScore {
    int points = 0; // 0 to 100
    TableExtent extent;
    std::uint32_t tableStart = 0; // file offset of the extent's first entry
    std::uint32_t given = 0;      // the given entries
    std::uint32_t clean = 0;      // of those, ending cleanly
    std::uint32_t afterEnd = 0;   // following an end token, or the lowest string
    bool mapsLikeABank = false;
    bool sameBank = false;
    bool foundByBoth = false;
    bool ascending = false;
    // Signals only the scan weighs; ordinary lists leave them 0. A scan
    // gives every entry it found, and weighs the strings they lead to where
    // a list weighs the entries that go on past the given ones.
    bool scanned = false;
    std::uint32_t strings = 0;     // the distinct strings the given entries lead to
    std::uint32_t together = 0;    // of those, each in one run of strings with another
    bool countsFromItself = false; // a self-relative reading, reaching its strings as it stands
    std::uint32_t tablesLed = 0;   // a table of tables: the tables its entries lead to
    int tablesPoints = 0;          // and their mean score
};

// Each signal of the score that holds, with its points, in the order the
// score line gives them: "ends cleanly 2/2" +35, ...
[[nodiscard]] std::vector<ScoreReason> ReasonsOf(const CandidateScore& score);

// Weighs what makes a candidate a real string table. Each signal that holds
// adds its points: the given targets end cleanly at an end token (35), each
// follows an end token or is the table's lowest string and ends cleanly (20),
// the table goes on beyond the given entries (5 a further entry, up to 15),
// the pointers map their strings as NES banks do (10, for a reading of CPU
// addresses only: with the view's bank size, one of the CPU addresses the
// string has under that mapping; without, an address at $8000-$FFFF
// agreeing with the string within an 8 KB bank), the targets lie in the table's bank
// (5: of the view's bank size, else 16 KB), both searches found it (10), the
// targets ascend (5). Without extend the table is taken to be the given
// entries alone, a first score that costs a few looks.
[[nodiscard]] CandidateScore ScoreCandidate(const TableView& view,
                                            std::span<const std::uint8_t> image,
                                            const TextTable& table, bool foundByBoth,
                                            const StringIndex* strings = nullptr,
                                            bool extend = true);

// The sum of the points of the signals that hold.
[[nodiscard]] int PointsOf(const CandidateScore& score);

// "score 95: table 0x810, 4 entries", then the reasons with their points on
// lines of their own two columns in ("  ends cleanly 2/2 (+35), ..."), each
// line within width columns.
[[nodiscard]] std::string ScoreText(const CandidateScore& score, std::size_t width = 76);

} // namespace varnis
