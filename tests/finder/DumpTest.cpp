// The dump as a translator uses it: varnis-find writes the script, an
// inserter puts it back, and the ROM must come back as it was.
#include "FinderFixture.h"

#include "testroms/TextRom.h"
#include "tests/search/AtlasInserter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

using namespace varnis::finder::test;
namespace fs = std::filesystem;

namespace {

[[nodiscard]] std::vector<std::uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

[[nodiscard]] std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// The README's workflow: the demo's menu dumped through the shipped
// demo.tbl, inserted again into a copy with the table and the strings
// zeroed, gives the demo back byte for byte; and nothing in demo.tbl is a
// line Atlas refuses.
TEST_F(FinderTest, TheDemoMenuDumpedGoesBackByteForByte) {
    const RunResult dump = Run({"--tbl", VARNIS_DEMO_TABLE, "--text", "CONTINUE", "--text",
                                "OPTIONS", "--dump", "atlas", VARNIS_DEMO_ROM});
    ASSERT_EQ(dump.exitCode, 0) << dump.err;
    EXPECT_EQ(dump.err, "Table 0x810: 4 entries; stops before 0x80E: its pointer $0000 is no CPU "
                        "address of PRG ROM ($8000-$FFFF); stops at 0x818: its pointer $0000 is "
                        "no CPU address of PRG ROM ($8000-$FFFF)\n");
    const std::vector<std::uint8_t> demo = ReadBytes(VARNIS_DEMO_ROM);
    std::vector<std::uint8_t> copy = demo;
    std::fill(copy.begin() + 0x810, copy.begin() + 0x818, 0);
    std::fill(copy.begin() + 0x1010, copy.begin() + 0x1032, 0);
    std::ifstream tableFile(VARNIS_DEMO_TABLE, std::ios::binary);
    const std::string table{std::istreambuf_iterator<char>(tableFile), {}};
    varnis::testing::AtlasInserter inserter(table);
    const auto error = inserter.Insert(dump.out, copy);
    ASSERT_FALSE(error) << *error;
    EXPECT_EQ(inserter.tableFile, VARNIS_DEMO_TABLE);
    EXPECT_TRUE(copy == demo) << dump.out;
}

// Offsets and no table: the strings read as ASCII, each up to the next
// string another entry leads to, so every given pointer is written; the
// script's table file is named, and said to be missing until --save-tbl
// writes it in the form --tbl reads.
TEST_F(FinderTest, EveryGivenEntryIsDumpedAndTheTableFileIsThere) {
    const std::vector<std::string> offsets = {"1010", "1019", "1022", "102A"};
    std::vector<std::string> arguments = {"--dump", "atlas", VARNIS_DEMO_ROM};
    arguments.insert(arguments.end(), offsets.begin(), offsets.end());
    const RunResult plain = Run(arguments);
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    for (const char* pointer : {"#W16($810)", "#W16($812)", "#W16($814)", "#W16($816)"})
        EXPECT_EQ(Count(plain.out, pointer), 1U) << pointer << "\n" << plain.out;
    EXPECT_NE(plain.out.find("#ADDTBL(\"ascii.tbl\", Table_0)"), std::string::npos);
    EXPECT_NE(plain.err.find("The script names ascii.tbl, which this run did not write: add "
                             "--save-tbl ascii.tbl to write it\n"),
              std::string::npos)
        << plain.err;

    const std::string saved = (dir_ / "ascii.tbl").string();
    arguments.insert(arguments.begin(), {"--save-tbl", saved});
    const RunResult saving = Run(arguments);
    ASSERT_EQ(saving.exitCode, 0) << saving.err;
    EXPECT_NE(saving.out.find("#ADDTBL(\"" + saved + "\", Table_0)"), std::string::npos);
    EXPECT_NE(saving.err.find("Wrote the table file " + saved + "\n"), std::string::npos);
    EXPECT_EQ(saving.err.find("did not write"), std::string::npos) << saving.err;
    // What was saved is a table --tbl reads, and the same script comes of it.
    const RunResult again =
        Run({"--tbl", saved, "--dump", "atlas", VARNIS_DEMO_ROM, "1010", "1019", "1022", "102A"});
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(again.out, saving.out);
}

// A position anywhere in a listed table dumps it; what Atlas cannot take is
// said: a table file's comment lines, the lines it skipped, a comma in its
// name, and pointers of three bytes in a Cartographer block.
TEST_F(FinderTest, DumpsSayWhatTheInserterCannotTake) {
    const RunResult inside = Run({"--tbl", VARNIS_DEMO_TABLE, "--text", "OPTIONS", "--dump", "json",
                                  "--dump-at", "817", VARNIS_DEMO_ROM});
    ASSERT_EQ(inside.exitCode, 0) << inside.err;
    EXPECT_EQ(
        inside.out.rfind("{\n  \"format\": 1,\n  \"table\": {\"start\": 2064, \"entries\": 4, ", 0),
        0U)
        << inside.out;
    EXPECT_NE(inside.out.find("\"stops\": {\"before\": {\"position\": 2062, \"reason\": \"its "
                              "pointer $0000 is no CPU address of PRG ROM ($8000-$FFFF)\"}"),
              std::string::npos)
        << inside.out;

    std::ifstream demoTable(VARNIS_DEMO_TABLE, std::ios::binary);
    // A bookmark first and a kana mark last: skipped, and said to be.
    const std::string commented = WriteText(
        "a,b.tbl", "# the demo's font\n(8000h)Menu\n" +
                       std::string(std::istreambuf_iterator<char>(demoTable), {}) + "!80=X\n");
    const RunResult notes =
        Run({"--tbl", commented, "--text", "OPTIONS", "--dump", "atlas", VARNIS_DEMO_ROM});
    ASSERT_EQ(notes.exitCode, 0) << notes.err;
    EXPECT_NE(notes.err.find(commented + " has 1 comment line, which Atlas refuses in a table "
                                         "file: --save-tbl FILE writes a copy without them\n"),
              std::string::npos)
        << notes.err;
    EXPECT_NE(notes.err.find(commented + ": skipped lines 2, "), std::string::npos) << notes.err;
    EXPECT_NE(notes.err.find(" (bookmarks, dakuten marks) as inserters do; the strings are read "
                             "without them\n"),
              std::string::npos)
        << notes.err;
    EXPECT_NE(notes.err.find("The table file's name " + commented +
                             " holds a comma, where Atlas splits #ADDTBL's parameters"),
              std::string::npos)
        << notes.err;

    auto rom = BlankRom(1);
    Put(rom, 0x1010, {0x8D, 0x84, 0x96, 0xFF, 0x82, 0x8E, 0x8D, 0xFF}); // NEW, CON
    Put(rom, 0x900, {0x00, 0x90, 0x02, 0x04, 0x90, 0x02});
    const RunResult wide = Run({"--tbl", VARNIS_DEMO_TABLE, "--width", "3", "--dump",
                                "cartographer", WriteRom(rom), "1010", "1014"});
    ASSERT_EQ(wide.exitCode, 0) << wide.err;
    EXPECT_NE(wide.out.find("#POINTER SIZE:\t\t$03\n"), std::string::npos) << wide.out;
    EXPECT_NE(wide.err.find("Cartographer is reported to crash on #POINTER SIZE $03\n"),
              std::string::npos)
        << wide.err;
}

// Through the table two relative texts imply, a string holding a byte
// neither text had is still the table's: the byte is written raw and the
// table goes on.
TEST_F(FinderTest, ARelativeMatchsDumpTakesStringsWithBytesTheTextsLack) {
    auto rom = BlankRom(1);
    // A=$01, space $5F, each string ending at $40; $60 stands for nothing.
    Put(rom, 0x2010, {0x08, 0x05, 0x0C, 0x0C, 0x0F, 0x40});       // HELLO
    Put(rom, 0x2016, {0x17, 0x0F, 0x12, 0x0C, 0x04, 0x40});       // WORLD
    Put(rom, 0x201C, {0x0E, 0x05, 0x17, 0x60, 0x09, 0x14, 0x40}); // NEW?IT
    Put(rom, 0x3010, {0x00, 0xA0, 0x06, 0xA0, 0x0C, 0xA0});       // $A000 $A006 $A00C
    const RunResult dump =
        Run({"--dump", "json", "--text", "HELLO", "--text", "WORLD", WriteRom(rom)});
    ASSERT_EQ(dump.exitCode, 0) << dump.err;
    EXPECT_EQ(
        dump.out.rfind("{\n  \"format\": 1,\n  \"table\": {\"start\": 12304, \"entries\": 3, ", 0),
        0U)
        << dump.out;
    EXPECT_NE(dump.out.find("\"text\": \"NEW<$60>IT\""), std::string::npos) << dump.out;
}

// A ranked hit: its own position (its first given entry's) and its table
// as the score line gives it.
struct RankedHit {
    long long position = -1;
    long long start = -1;
    long long entries = -1;
};

[[nodiscard]] long long NumberAfter(std::string_view line, std::string_view name) {
    const std::size_t at = line.find(name);
    return at == std::string_view::npos ? -1 : std::atoll(line.data() + at + name.size());
}

[[nodiscard]] std::string HexOf(long long value) {
    char text[24];
    std::snprintf(text, sizeof text, "%llX", value);
    return text;
}

// The length list of a ranked --json run, in the order it is printed.
[[nodiscard]] std::vector<RankedHit> RankedLengthHits(const std::string& json) {
    std::vector<RankedHit> hits;
    std::istringstream lines(json);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("    {\"position\": ", 0) == 0 &&
            line.find("\"byStringLengths\": true") != std::string::npos)
            hits.push_back({NumberAfter(line, "{\"position\": "),
                            NumberAfter(line, "\"table\": {\"start\": "),
                            NumberAfter(line, "\"entries\": ")});
    }
    return hits;
}

// On generated images of every text style, with the layout given and with
// --all-layouts: the dump takes the candidate the ranked list puts first,
// and --dump-at a position the first listed candidate whose table holds it.
// The images' tables are 16-bit with no gaps, so a listed table holds the
// bytes from its start to two past its last entry.
FINDER_TEST_NOT_UNDER_WINE(TheDumpTakesTheCandidateTheRankingListsFirst,
                           NoPlatformCodeAndTooManyRunsForWine) {
    using varnis::testroms::TextStyle;
    for (const TextStyle style :
         {TextStyle::Plain, TextStyle::Pairs, TextStyle::LineBreaks, TextStyle::Linked}) {
        for (const std::uint32_t seed : {1U, 2U, 3U, 4U, 5U, 6U}) {
            const auto rom = varnis::testroms::MakeTextRom(16, seed, 3, style);
            const std::string romFile =
                WriteRomAt(dir_ / "text.nes", {rom.image.begin(), rom.image.end()});
            std::vector<std::string> query = {"--tbl", WriteText("text.tbl", rom.tableText),
                                              romFile};
            for (const std::string& text : rom.known)
                query.insert(query.end(), {"--text", varnis::testroms::TypedText(text)});
            for (const bool allLayouts : {false, true}) {
                SCOPED_TRACE(::testing::Message()
                             << "style " << static_cast<int>(style) << ", seed " << seed
                             << (allLayouts ? ", all layouts" : ""));
                std::vector<std::string> arguments = query;
                if (allLayouts)
                    arguments.insert(arguments.begin(), "--all-layouts");
                const auto run = [&](std::vector<std::string> extra) {
                    extra.insert(extra.begin(), arguments.begin(), arguments.end());
                    return Run(extra);
                };
                const RunResult ranked = run({"--rank", "--json"});
                ASSERT_EQ(ranked.exitCode, 0) << ranked.err;
                const std::vector<RankedHit> hits = RankedLengthHits(ranked.out);
                ASSERT_FALSE(hits.empty()) << ranked.out;
                const auto dumped = [&](std::vector<std::string> extra) {
                    extra.insert(extra.begin(), {"--dump", "json"});
                    const RunResult dump = run(extra);
                    EXPECT_EQ(dump.exitCode, 0) << dump.err;
                    // The candidate dumped: its first given entry.
                    const std::size_t given = dump.out.find("\"given\": true");
                    return given == std::string::npos
                               ? -1
                               : NumberAfter(std::string_view(dump.out).substr(given),
                                             "\"position\": ");
                };
                EXPECT_EQ(dumped({}), hits.front().position);

                // The true table's first entry, a byte inside its second
                // entry, and the first few listed hits' own positions.
                std::vector<long long> positions = {rom.trueEntry, rom.trueEntry + 3};
                for (std::size_t i = 0; i < std::min<std::size_t>(hits.size(), 4); ++i)
                    positions.push_back(hits[i].position);
                for (const long long position : positions) {
                    // With --all-layouts the tables' byte spans are not all
                    // two bytes an entry: only the hit's own position is
                    // known to be held, so only the first hit is checked.
                    if (allLayouts && position != hits.front().position)
                        continue;
                    const auto holder =
                        std::find_if(hits.begin(), hits.end(), [position](const RankedHit& hit) {
                            return hit.position == position ||
                                   (position >= hit.start &&
                                    position < hit.start + 2 * hit.entries);
                        });
                    ASSERT_NE(holder, hits.end());
                    EXPECT_EQ(dumped({"--dump-at", HexOf(position)}), holder->position)
                        << "at 0x" << HexOf(position);
                }
            }
        }
    }
}

} // namespace
