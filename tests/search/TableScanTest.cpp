#include "search/table/TableScan.h"

#include "search/layout/Layout.h"
#include "search/text/StringIndex.h"
#include "search/text/TextTable.h"
#include "testroms/GameRom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace {

std::vector<std::uint8_t> Bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

void Put(std::vector<std::uint8_t>& image, std::size_t at,
         std::initializer_list<std::uint8_t> bytes) {
    std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
}

void PutText(std::vector<std::uint8_t>& image, std::size_t at, std::string_view text) {
    std::copy(text.begin(), text.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
}

// Where strings start: after an end token, or at the first places of a
// block that follows other bytes; a string alone, or one of signs only, is
// none.
TEST(TableScanTest, StringStartsAreStringsInBlocksOfText) {
    struct Case {
        std::string_view name;
        std::string_view bytes;
        std::vector<std::uint32_t> starts;
    };
    using namespace std::string_view_literals;
    const Case cases[] = {
        // The block's first string may have begun at any of its first
        // places; the next follows its end token.
        {"block", "\xFF\xFFHELLO\0WORLD\0\xFF"sv, {2, 3, 4, 5, 6, 8}},
        {"after an end token", "\0ONE\0TWO\0\xFF"sv, {1, 5}},
        {"a string alone",
         "\xFF\xFF"
         "ALONE\0\xFF\xFF"sv,
         {}},
        {"signs", "\0<$>\0#%\0\xFF"sv, {}},
    };
    const varnis::TextTable ascii = varnis::AsciiTable();
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> image = Bytes(c.bytes);
        const varnis::StringIndex strings(ascii, image);
        EXPECT_EQ(varnis::FindStringStarts(ascii, image, 0, strings), c.starts) << c.name;
    }
}

// 16 KB of zeros with four strings in the second 8 KB bank ($A000 up) and
// tables of them in several layouts, a run of one pointer repeated, a split
// table whose low bytes would run on into its high bytes, records that hold
// two tables, split self-relative and any-base tables in both byte orders,
// a split table that reads, a place off, as another as long, and one whose
// low bytes also read with other high bytes as a table of any base.
TEST(TableScanTest, ScanListsEachTableOnceInItsLayout) {
    std::vector<std::uint8_t> image(0x4000, 0);
    const std::string strings("ALPHA\0BETA\0GAMMA\0DELTA\0", 23); // 0x2100 0x2106 0x210B 0x2111
    std::copy(strings.begin(), strings.end(), image.begin() + 0x2100);
    Put(image, 0x100, {0x00, 0xA1, 0x06, 0xA1, 0x0B, 0xA1, 0x11, 0xA1});       // 16-bit LE
    Put(image, 0x1FF, {0xFF, 0x11, 0x0B, 0x06});                               // split: low bytes,
    Put(image, 0x240, {0xA1, 0xA1, 0xA1});                                     // high bytes
    Put(image, 0x300, {0x00, 0xA1, 0x00, 0xA1, 0x00, 0xA1, 0x00, 0xA1});       // $A100 four times
    Put(image, 0x400, {0x06, 0xA1, 0x01, 0x0B, 0xA1, 0x01, 0x11, 0xA1, 0x01}); // bank byte 1
    // Split at distance 3 after a byte that leads nowhere: its high bytes,
    // then one more that would make a fourth entry of the first high byte
    // and itself.
    Put(image, 0x5FF, {0xFF, 0x00, 0x06, 0x0B, 0xA1, 0xA1, 0xA1, 0xA1});
    const std::string more("SIGMA\0TAU\0", 10); // 0x21A1, where $A1A1 leads
    std::copy(more.begin(), more.end(), image.begin() + 0x21A1);
    // Records of two pointers and two other bytes: two tables side by side.
    Put(image, 0xB00,
        {0x00, 0xA1, 0x11, 0xA1, 0xFF, 0xFF,         // ALPHA, DELTA
         0x06, 0xA1, 0x80, 0xA1, 0xFF, 0xFF,         // BETA, EPSILON
         0x0B, 0xA1, 0x88, 0xA1, 0xFF, 0xFF});       // GAMMA, ETA
    const std::string records("EPSILON\0ETA\0", 12); // 0x2180 0x2188
    std::copy(records.begin(), records.end(), image.begin() + 0x2180);
    // Split self-relative, counted from each low byte's place: ALPHA, BETA,
    // GAMMA at distance 5 little-endian; from each high byte's place plus
    // 2, DELTA, GAMMA, BETA at distance 4 big-endian.
    Put(image, 0x1000, {0x00, 0x05, 0x09, 0x00, 0x00, 0x11, 0x11, 0x11}); // $1100 $1105 $1109
    Put(image, 0x3000, {0xF1, 0xF1, 0xF1, 0x00, 0x13, 0x0C, 0x06});       // $F113 $F10C $F106
    // Split, of any base: ALPHA to DELTA little-endian from $01FC, a page
    // on after the first, the high bytes 16 on; big-endian from $0205, the
    // high bytes first and the low ones 32 on, where the same low bytes
    // read little-endian with the zeros past them as high bytes are a
    // chance reading.
    Put(image, 0x700, {0xFF, 0xFC, 0x02, 0x07, 0x0D});
    Put(image, 0x710, {0x01, 0x02, 0x02, 0x02});
    Put(image, 0x800, {0x02, 0x02, 0x02, 0x02});
    Put(image, 0x820, {0x05, 0x0B, 0x10, 0x16});
    // Split: BETA, GAMMA, DELTA, their high bytes 64 on, after a byte that
    // reads with them, a place off, as SIGMA, BETA, GAMMA: a reading as long
    // whose strings do not follow one another.
    Put(image, 0x900, {0xA1, 0x06, 0x0B, 0x11});
    Put(image, 0x941, {0xA1, 0xA1, 0xA1});
    // Split, of CPU addresses: ALPHA to DELTA, their high bytes 64 on and
    // running on past them; the same low bytes read with bytes 32 on that
    // stand apart are a reading of any base, which the one of a fixed base
    // outweighs.
    Put(image, 0x1800, {0xFF, 0x00, 0x06, 0x0B, 0x11, 0xFF});
    Put(image, 0x1821, {0x05, 0x05, 0x05, 0x05});
    Put(image, 0x1841, {0xA1, 0xA1, 0xA1, 0xA1, 0xA1});
    const std::vector<varnis::Layout> layouts = varnis::AllLayouts(0);
    const varnis::ScanResult result = varnis::ScanImage(layouts, varnis::AsciiTable(), image, 0, 0);

    // Each with the entries its line gives, its extent's.
    std::vector<std::string> listed;
    for (std::size_t k = 0; k < result.tables.size(); ++k) {
        const varnis::ScannedTable& table = result.tables[k];
        listed.push_back(std::to_string(table.hit.position) + " " +
                         varnis::LayoutName(layouts[table.layout]) + " " +
                         std::to_string(result.scores[k].extent.count) +
                         (table.ofTables ? " of tables" : ""));
    }
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed,
              (std::vector<std::string>{
                  "1024 24-bit LE, CPU 3", "12288 16-bit BE split, self-relative 3",
                  "1536 16-bit LE split, CPU 3", "1793 16-bit LE split, any base 4",
                  "2048 16-bit BE split, any base 4", "2305 16-bit LE split, CPU 3",
                  "256 16-bit LE, CPU 4", "2816 16-bit LE, stride 6, CPU 3",
                  "2818 16-bit LE, stride 6, CPU 3", "4096 16-bit LE split, self-relative 3",
                  "512 16-bit LE split, CPU 3", "6145 16-bit LE split, CPU 4"}));
    // The 16-bit table's other readings (any base, a byte on as big-endian)
    // are folded into it.
    const auto first = std::find_if(result.tables.begin(), result.tables.end(),
                                    [](const auto& table) { return table.hit.position == 0x100; });
    ASSERT_NE(first, result.tables.end());
    EXPECT_GT(first->folded, 0U);
    EXPECT_EQ(varnis::ScannedTargets(layouts, image, *first),
              (std::vector<std::int64_t>{0x2100, 0x2106, 0x210B, 0x2111}));
}

// What the scan weighs beyond the ranking: strings that follow one another,
// the strings a table leads to, a self-relative reading as a CPU one, a
// table of tables by the tables it leads to; and no run of zeros before a
// table of CPU addresses is taken for more of its entries.
TEST(TableScanTest, ScanScoresTablesByTheirStrings) {
    std::vector<std::uint8_t> image(0x10000, 0);
    using namespace std::string_view_literals;
    PutText(image, 0xA100, "ALPHA\0BETA\0GAMMA\0DELTA\0"sv); // 0xA100 0xA106 0xA10B 0xA111
    PutText(image, 0xA400, "ONE\0TWO\0"sv);                  // 0xA400 0xA404
    PutText(image, 0xA800, "SIX\0TEN\0"sv);                  // 0xA800 0xA804
    PutText(image, 0x2000, "ZERO\0"sv); // where $0000 leads under the tables' bias
    Put(image, 0x100, {0x00, 0x81, 0x06, 0x81, 0x0B, 0x81, 0x11, 0x81}); // one block
    Put(image, 0x200, {0x00, 0x84, 0x00, 0x88, 0x04, 0x88});             // ONE, SIX, TEN
    Put(image, 0x500, {0x04, 0x84, 0x00, 0x88, 0x04, 0x88});             // TWO, SIX, TEN
    Put(image, 0x600, {0x00, 0x81, 0x00, 0x82, 0x00, 0x85});             // the three tables
    Put(image, 0x9000, {0x00, 0x14, 0x02, 0x14, 0x00, 0x18}); // self-relative ONE, TWO, TEN
    const std::vector<varnis::Layout> layouts = varnis::AllLayouts(0);
    const varnis::ScanResult result = varnis::ScanImage(layouts, varnis::AsciiTable(), image, 0, 0);

    std::vector<std::string> scores;
    for (const varnis::CandidateScore& score : result.scores)
        scores.push_back(varnis::ScoreText(score, 200));
    EXPECT_EQ(scores,
              (std::vector<std::string>{
                  "score 85: table 0x100, 4 entries\n  ends cleanly 4/4 (+35), after an end token "
                  "4/4 (+20), leads to 4 strings (+5), maps like a bank (+10), strings together "
                  "4/4 (+10), ascending (+5)",
                  "score 81: table 0x9000, 3 entries\n  ends cleanly 3/3 (+35), after an end "
                  "token 3/3 (+20), counts from its place (+10), same bank (+5), strings "
                  "together 2/3 (+6), ascending (+5)",
                  "score 79: table 0x600, 3 entries\n  leads to 3 tables scoring 79 (+79)",
                  "score 76: table 0x200, 3 entries\n  ends cleanly 3/3 (+35), after an end token "
                  "3/3 (+20), maps like a bank (+10), strings together 2/3 (+6), ascending (+5)",
                  "score 76: table 0x500, 3 entries\n  ends cleanly 3/3 (+35), after an end token "
                  "3/3 (+20), maps like a bank (+10), strings together 2/3 (+6), ascending (+5)",
              }));
}

// Two tables with one score: the one whose base its layout fixes is listed
// first, though the one that takes any base stands first in the image.
TEST(TableScanTest, AtOneScoreAFixedBaseComesBeforeAnyBase) {
    std::vector<std::uint8_t> image(0x10000, 0);
    using namespace std::string_view_literals;
    PutText(image, 0xA400, "ONE\0TWO\0SIX\0"sv); // 0xA400 0xA404 0xA408
    PutText(image, 0xA800, "RED\0BOX\0"sv);
    PutText(image, 0xA900, "TAN\0CUP\0"sv);
    PutText(image, 0xAA00, "OAK\0PEN\0"sv);
    Put(image, 0x200, {0x10, 0x00, 0x14, 0x00, 0x18, 0x00});  // ONE, TWO, SIX from 0xA3F0
    Put(image, 0x8500, {0x00, 0x89, 0x00, 0x88, 0x00, 0x8A}); // TAN, RED, OAK
    const std::vector<varnis::Layout> layouts = varnis::AllLayouts(0);
    const varnis::ScanResult result = varnis::ScanImage(layouts, varnis::AsciiTable(), image, 0, 0);

    std::vector<std::string> listed;
    for (std::size_t k = 0; k < result.tables.size(); ++k)
        listed.push_back(std::to_string(result.scores[k].points) + " " +
                         std::to_string(result.tables[k].hit.position) + " " +
                         varnis::LayoutName(layouts[result.tables[k].layout]));
    EXPECT_EQ(listed,
              (std::vector<std::string>{"70 34048 16-bit LE, CPU", "70 512 16-bit LE, any base"}));
}

// The scan's fast paths (the bank index, the first stored bytes of split
// tables, the index of three strings for any base, the parts on threads)
// find what trying every position and base in turn finds, on generated
// games of code, tiles, padding and planted tables, in both encodings.
TEST(TableScanTest, ScanAgreesWithTheReference) {
    const auto key = [](const varnis::ScannedTable& t) {
        return std::make_tuple(t.layout, t.hit.position, t.hit.splitDistance, t.hit.base,
                               t.entries);
    };
    // Seeds whose games plant, among them, split tables in every origin and
    // byte order, self-relative, any-base and record tables.
    for (const std::uint32_t seed : {0, 6, 7, 11}) {
        const bool ascii = seed % 2 == 1;
        const varnis::testroms::GameRom rom = varnis::testroms::MakeGameRom(seed, 1, 8, ascii);
        const varnis::TextTable table =
            ascii ? varnis::AsciiTable() : varnis::ParseTextTable(rom.tableText, "game");
        const std::vector<varnis::Layout> layouts = varnis::AllLayouts(rom.prg.start);
        const varnis::StringIndex strings(table, rom.bytes);
        const std::vector<std::uint32_t> starts =
            varnis::FindStringStarts(table, rom.bytes, rom.prg.start, strings);
        std::vector<varnis::ScannedTable> fast;
        varnis::ScanLayouts(layouts, rom.bytes,
                            varnis::ScanTargets(starts, rom.bytes.size(), rom.prg.start, &strings),
                            fast);
        std::vector<varnis::ScannedTable> plain;
        varnis::reference::ScanLayouts(layouts, rom.bytes, starts, &strings, plain);
        std::vector<decltype(key(fast.front()))> fastKeys;
        std::vector<decltype(key(fast.front()))> plainKeys;
        for (const auto& t : fast)
            fastKeys.push_back(key(t));
        for (const auto& t : plain)
            plainKeys.push_back(key(t));
        std::sort(fastKeys.begin(), fastKeys.end());
        std::sort(plainKeys.begin(), plainKeys.end());
        EXPECT_FALSE(fastKeys.empty()) << "seed " << seed;
        EXPECT_EQ(fastKeys, plainKeys) << "seed " << seed;
    }
}

} // namespace
