// varnis-find with text: table files, texts found through them, ASCII
// and relative matches, their scores, previews and dumps.
#include "FinderFixture.h"

#include "demo/DemoRom.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace varnis::finder::test;
namespace fs = std::filesystem;

namespace {

// The demo's menu from its texts through demo.tbl: each text's place, the
// table's previews and scores, ordered by score.
TEST_F(FinderTest, DemoMenuFromItsTextsThroughTheTable) {
    ExpectResults(
        Run({"--tbl", VARNIS_DEMO_TABLE, "--text", "CONTINUE", "--text", "OPTIONS", "--rank",
             VARNIS_DEMO_ROM}),
        "Text \"CONTINUE\": table 1019\n"
        "Text \"OPTIONS\": table 1022\n"
        "By String Lengths\n"
        "  Pointer: $0990  /  Bias: 0x812\n"
        "    score 95: table 0x810, 4 entries\n"
        "      ends cleanly 2/2 (+35), after an end token 2/2 (+20),\n"
        "      goes on 2 entries (+10), maps like a bank (+10), same bank (+5),\n"
        "      found by both (+10), ascending (+5)\n"
        "    0x812: $9009 -> 0x1019 \"CONTINUE\"\n"
        "    0x814: $9012 -> 0x1022 \"OPTIONS\"\n"
        // The same table read one entry early also has the spacing (9, 9):
        // it maps unlike a bank, the set-off search misses it, it goes on less.
        "  Pointer: $0090  /  Bias: 0x810\n"
        "    score 70: table 0x810, 3 entries\n"
        "      ends cleanly 2/2 (+35), after an end token 2/2 (+20),\n"
        "      goes on 1 entry (+5), same bank (+5), ascending (+5)\n"
        "    0x810: $9000 -> 0x1019 \"CONTINUE\"\n"
        "    0x812: $9009 -> 0x1022 \"OPTIONS\"\n"
        "   Possible results: 2\n"
        "By SetOff X000\n"
        "  Pointer: $0990  /  Bias: 0x812\n"
        "    score 95: table 0x810, 4 entries\n"
        "      ends cleanly 1/1 (+35), after an end token 1/1 (+20),\n"
        "      goes on 3 entries (+15), maps like a bank (+10), same bank (+5),\n"
        "      found by both (+10)\n"
        "    0x812: $9009 -> 0x1019 \"CONTINUE\"\n"
        "   Possible results: 1\n"
        "Found by both\n"
        "  Pointer: $0990  /  Bias: 0x812\n"
        "    score 95: table 0x810, 4 entries\n"
        "      ends cleanly 2/2 (+35), after an end token 2/2 (+20),\n"
        "      goes on 2 entries (+10), maps like a bank (+10), same bank (+5),\n"
        "      found by both (+10), ascending (+5)\n"
        "    0x812: $9009 -> 0x1019 \"CONTINUE\"\n"
        "    0x814: $9012 -> 0x1022 \"OPTIONS\"\n");

    // The JSON lists the hits in the same order: best first.
    const RunResult json = Run({"--json", "--tbl", VARNIS_DEMO_TABLE, "--text", "CONTINUE",
                                "--text", "OPTIONS", "--rank", VARNIS_DEMO_ROM});
    const std::size_t best = json.out.find(R"({"position": 2066, )");
    const std::size_t next = json.out.find(R"({"position": 2064, )");
    ASSERT_NE(next, std::string::npos) << json.out;
    EXPECT_LT(best, next) << json.out;
}

// Without a table the demo's text is not ASCII, so the relative search finds
// it and names the byte it implies for 'A'. Texts and offsets mix in order.
TEST_F(FinderTest, RelativeSearchWithoutATableAndMixedOffsets) {
    ExpectResults(Run({VARNIS_DEMO_ROM, "1010", "--text", "CONTINUE", "1022"}),
                  std::string("Text \"CONTINUE\": relative search 1019 (A=$80)\n") +
                      DemoMenuFoundByBoth);
}

// A text ASCII cannot write goes to the relative search, whose other
// characters are one byte each; a text found nowhere leaves lists that
// still say what was searched, with layout options too.
TEST_F(FinderTest, TextsBeyondAsciiAndTextsFoundNowhere) {
    auto rom = BlankRom(1);
    Put(rom, 0x1010, {0x03, 0x01, 0x06, 0x60, 0x5F, 0x0E, 0x00}); // C A F é ␣ N, A at $01
    Put(rom, 0x1020, {0x14, 0x08, 0x60, 0x61, 0x16, 0x00});       // T H é tab V
    Put(rom, 0x810, {0x00, 0x90, 0x10, 0x90});                    // $9000 $9010
    const std::string file = WriteRom(rom);
    const RunResult beyond = Run({"--text", "CAFé N", "--text", "THé\tV", file});
    EXPECT_EQ(beyond.exitCode, 0) << beyond.err;
    EXPECT_EQ(beyond.out.rfind("Text \"CAFé N\": relative search 1010 (A=$01)\n"
                               "Text \"THé\\tV\": relative search 1020 (A=$01)\n"
                               "By String Lengths\n"
                               "  Pointer: $0090  /  Bias: 0x810\n",
                               0),
              0U)
        << beyond.out;

    const std::string nowhere = "Text \"ZZZ\": not found, left out\n"
                                "By String Lengths\n"
                                "Need more addresses\n"
                                "By SetOff X000\n";
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{}, std::vector<std::string>{"--width", "2"}}) {
        std::vector<std::string> arguments = options;
        arguments.insert(arguments.end(), {"--text", "ZZZ", file});
        const RunResult result = Run(arguments);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.out, nowhere + "   Possible results: 0\nFound by both\n");
    }
    EXPECT_EQ(Run({"--split", "--text", "ZZZ", file}).out,
              nowhere + "Not searched for split tables\nFound by both\n");
}

// One text given twice, found once: its only combination puts both strings
// at one place, which every run of padding matches in every layout. That
// combination is not searched for tables, so the lists stay short.
TEST_F(FinderTest, ATextGivenTwiceAtOnePlaceIsNotSearchedForTables) {
    auto rom = BlankRom(1);
    std::fill(rom.begin() + 16, rom.end(), 0xFF);
    const std::string text = "HELLO";
    std::copy(text.begin(), text.end(), rom.begin() + 0x1010);
    rom[0x1015] = 0x00;
    const RunResult result =
        Run({"--all-layouts", "--text", "HELLO", "--text", "HELLO", WriteRom(rom)});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out.rfind("Text \"HELLO\": ascii 1010\n"
                               "Text \"HELLO\": ascii 1010\n"
                               "By String Lengths\n"
                               "Need more addresses\n"
                               "By SetOff X000\n",
                               0),
              0U)
        << result.out.substr(0, 2000);
}

// A text at two places: both combinations are searched, the lists merged,
// and the line says so. ASCII previews show where each pointer leads.
TEST_F(FinderTest, TextAtSeveralPlacesTriesEachCombination) {
    auto rom = BlankRom(1);
    const auto putText = [&rom](std::size_t at, std::string_view text) {
        std::copy(text.begin(), text.end(), rom.begin() + static_cast<std::ptrdiff_t>(at));
    };
    putText(0x1010, "YES"); // ends at the zero after it
    putText(0x1014, "NO");
    putText(0x2010, "YES");
    Put(rom, 0x100, {0x00, 0x90, 0x04, 0x90}); // $9000 $9004: the first YES, then NO
    ExpectResults(Run({"--ascii", "--text", "YES", "--text", "NO", WriteRom(rom)}),
                  "Text \"YES\": ascii 1010 2010\n"
                  "Text \"NO\": ascii 1014\n"
                  "Tried 2 of 2 combinations of the texts' places\n"
                  "By String Lengths\n"
                  "  Pointer: $0090  /  Bias: 0x100\n"
                  "    0x100: $9000 -> 0x1010 \"YES\"\n"
                  "    0x102: $9004 -> 0x1014 \"NO\"\n"
                  "   Possible results: 1\n"
                  "By SetOff X000\n"
                  "  Pointer: $0090  /  Bias: 0x100\n"
                  "    0x100: $9000 -> 0x1010 \"YES\"\n"
                  "   Possible results: 1\n"
                  "Found by both\n"
                  "  Pointer: $0090  /  Bias: 0x100\n"
                  "    0x100: $9000 -> 0x1010 \"YES\"\n"
                  "    0x102: $9004 -> 0x1014 \"NO\"\n");
}

TEST_F(FinderTest, JsonCarriesTextsScoresAndPreviews) {
    const RunResult result = Run({"--json", "--tbl", VARNIS_DEMO_TABLE, "--rank", "--text",
                                  "NEW GAME", VARNIS_DEMO_ROM, "1019"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(Balanced(result.out)) << result.out;
    const std::array<std::string, 4> fragments = {
        R"("texts": [)"
        "\n    "
        R"({"text": "NEW GAME", "method": "table", "offsets": [4112]})",
        R"("combinations": {"tried": 1, "total": 1})",
        R"("score": 95, "reasons": [{"text": "ends cleanly 2/2", "points": 35}, )"
        R"({"text": "after an end token 2/2", "points": 20}, )"
        R"({"text": "goes on 2 entries", "points": 10}, {"text": "maps like a bank", "points": 10}, )"
        R"({"text": "same bank", "points": 5}, {"text": "found by both", "points": 10}, )"
        R"({"text": "ascending", "points": 5}], )"
        R"("table": {"start": 2064, )"
        R"("entries": 4})",
        R"("preview": [{"position": 2064, "pointer": 36864, "target": 4112, "text": )"
        R"("NEW GAME", "ended": true}, {"position": 2066, "pointer": 36873, "target": 4121, )"
        R"("text": "CONTINUE", "ended": true}])",
    };
    ASSERT_TRUE(HoldsInOrder(result.out, fragments));
}

// The best candidate's whole table, found from one string in its middle.
TEST_F(FinderTest, DumpsTheBestTableWhole) {
    const std::string json =
        Run({"--tbl", VARNIS_DEMO_TABLE, "--text", "OPTIONS", "--dump", "json", VARNIS_DEMO_ROM})
            .out;
    EXPECT_EQ(json.rfind("{\n  \"format\": 1,\n  \"table\": {\"start\": 2064, \"entries\": 4, ", 0), 0U) << json;
    // A position is written as an offset is: bare, after "0x" or after "$".
    for (const char* position : {"814", "0x814", "$814"}) {
        SCOPED_TRACE(position);
        const RunResult cartographer =
            Run({"--tbl", VARNIS_DEMO_TABLE, "--text", "OPTIONS", "--dump", "cartographer",
                 "--dump-at", position, VARNIS_DEMO_ROM});
        EXPECT_EQ(cartographer.exitCode, 0);
        EXPECT_NE(
            cartographer.out.find("#POINTER TABLE START:\t$810\n#POINTER TABLE STOP:\t$818\n"),
            std::string::npos)
            << cartographer.out;
    }
    const RunResult missing = Run({"--tbl", VARNIS_DEMO_TABLE, "--text", "OPTIONS", "--dump",
                                   "atlas", "--dump-at", "900", VARNIS_DEMO_ROM});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err, "varnis-find: No candidate at 0x900\n");
}

// The dump names the game by the ROM's file name as given, whatever its
// script: on Windows too, where no code page may touch it.
TEST_F(FinderTest, DumpNamesTheGameByTheRomsFileName) {
    const fs::path folder = dir_ / "\u043F\u0435\u0440\u0435\u0432\u043E\u0434";
    fs::create_directory(folder);
    const fs::path rom = folder / "\u041C\u043E\u0439 \u30B2\u30FC\u30E0 \U0001F3AE.nes";
    fs::copy_file(VARNIS_DEMO_ROM, rom);
    const RunResult result = Run({"--tbl", VARNIS_DEMO_TABLE, "--text", "OPTIONS", "--dump",
                                  "cartographer", "--dump-at", "814", rom.string()});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out.rfind("#GAME NAME:\t\t" + rom.filename().string() + "\n", 0), 0U)
        << result.out;
}

// Bad table files and text options are bad arguments: the reason, the hint,
// exit 2, and the ROM (missing here) is never read.
TEST_F(FinderTest, BadTextOptionsGiveReasonAndUsage) {
    const std::string missing = (dir_ / "missing.nes").string();
    const std::string duplicate = WriteText("twice.tbl", "# font\n41=A\n\n41=B\n");
    const std::string good = WriteText("good.tbl", "41=A\n/00\n");
    const std::string noTable = (dir_ / "none.tbl").string();
    const BadArguments cases = {
        {{"--tbl", noTable, missing, "10"}, noTable + ": File not found"},
        {{"--tbl", good, "--ascii", missing, "10"}, "--tbl and --ascii cannot be used together"},
        {{"--text", "", missing}, "an empty text cannot be searched for"},
        {{missing, "--text"}, "option '--text' needs a value"},
        {{"--dump", "xml", missing, "10"},
         "'xml' is not a dump format (json, cartographer, atlas)"},
        {{"--dump-at", "810", missing, "10"}, "--dump-at needs --dump"},
        {{"--dump", "json", "--dump-at", "8G", missing, "10"},
         "'8G' is not a position of 1 to 6 hex digits"},
        {{"--dump", "json", "--dump-at", "?", missing, "10"},
         "'?' is not a position of 1 to 6 hex digits"},
        {{"--dump=xml", missing, "10"}, "'xml' is not a dump format (json, cartographer, atlas)"},
        {{"--rank=yes", missing, "10"}, "option '--rank' takes no value"},
    };
    ExpectRefused(cases);
    // A key given twice is kept as first given, with a warning.
    const RunResult twice = Run({"--tbl", duplicate, "--text", "A", WriteRom(BlankRom(1))});
    EXPECT_EQ(twice.exitCode, 0);
    EXPECT_EQ(twice.err, duplicate + ":4: duplicate key 41, first on line 2: the first is kept\n");
    // A text the table cannot write is bad input, as a bad offset is.
    const RunResult unwritable = Run({"--tbl", good, "--text", "AB", WriteRom(BlankRom(1))});
    EXPECT_EQ(unwritable.exitCode, 2);
    EXPECT_EQ(unwritable.err,
              "varnis-find: 'AB' cannot be written with the table: nothing stands for 'B'\n");
    // Echoed, it cannot act on the terminal.
    const RunResult control = Run({"--tbl=" + good, "--text=A\x1b]0;x\a", WriteRom(BlankRom(1))});
    EXPECT_EQ(control.exitCode, 2);
    EXPECT_EQ(control.err, "varnis-find: 'A\\x1b]0;x\\x07' cannot be written with the table: "
                           "nothing stands for '\\x1b'\n");
}

} // namespace
