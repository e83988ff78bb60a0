// Runs the real varnis-find binary on ROMs written by the tests and checks what
// a user or a script sees: stdout, stderr and the exit status.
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

TEST_F(FinderTest, FindsTheTableOfThreeStrings) {
    auto rom = BlankRom(1);
    Put(rom, 0x2000, {0x10, 0x80, 0x18, 0x80, 0x20, 0x80}); // $8010 $8018 $8020
    ExpectResults(Run({WriteRom(rom), "10", "18", "20"}), "By String Lengths\n"
                                                          "  Pointer: $1080  /  Bias: 0x2000\n"
                                                          "   Possible results: 1\n"
                                                          "By SetOff X000\n"
                                                          "   Possible results: 0\n"
                                                          "Found by both\n");
}

TEST_F(FinderTest, OneOffsetRunsOnlyTheSetOffSearch) {
    auto rom = BlankRom(1);
    Put(rom, 0x100, {0x00, 0xA0}); // $A000: 0x4010 less the header, high byte stepped up
    Put(rom, 0x200, {0x00, 0x80}); // $8000: the high byte 0x80 is refused
    ExpectResults(Run({WriteRom(rom), "4010"}), "By String Lengths\n"
                                                "Need more addresses\n"
                                                "By SetOff X000\n"
                                                "  Pointer: $00A0  /  Bias: 0x100\n"
                                                "   Possible results: 1\n"
                                                "Found by both\n");
}

TEST_F(FinderTest, NoHitGivesZeroCounts) {
    ExpectResults(Run({WriteRom(BlankRom(1)), "10", "18"}), "By String Lengths\n"
                                                            "   Possible results: 0\n"
                                                            "By SetOff X000\n"
                                                            "   Possible results: 0\n"
                                                            "Found by both\n");
}

// Offsets 1A10 and 1A18: difference 8, set-off low byte 00 with the high bytes
// 9A, BA, DA and FA.
[[nodiscard]] std::vector<std::uint8_t> MixedRom() {
    auto rom = BlankRom(1);
    Put(rom, 0x100, {0x00, 0x9A, 0x08, 0x9A}); // both: $9A00 $9A08
    Put(rom, 0x200, {0x00, 0xDA});             // set-off only: a lone $DA00
    Put(rom, 0x300, {0x00, 0x85, 0x08, 0x85}); // lengths only: 0x85 is no set-off step
    Put(rom, 0x400, {0x00, 0xBA, 0x08, 0xBA}); // both: $BA00 $BA08
    return rom;
}

TEST_F(FinderTest, ListsTablesFoundByBothOnceInAscendingPosition) {
    // Either case is taken, as in the window.
    ExpectResults(Run({WriteRom(MixedRom()), "1A10", "1a18"}),
                  "By String Lengths\n"
                  "  Pointer: $009A  /  Bias: 0x100\n"
                  "  Pointer: $0085  /  Bias: 0x300\n"
                  "  Pointer: $00BA  /  Bias: 0x400\n"
                  "   Possible results: 3\n"
                  "By SetOff X000\n"
                  "  Pointer: $009A  /  Bias: 0x100\n"
                  "  Pointer: $00DA  /  Bias: 0x200\n"
                  "  Pointer: $00BA  /  Bias: 0x400\n"
                  "   Possible results: 3\n"
                  "Found by both\n"
                  "  Pointer: $009A  /  Bias: 0x100\n"
                  "  Pointer: $00BA  /  Bias: 0x400\n");
}

// True when braces and brackets outside strings pair up: enough to catch an
// unclosed or stray bracket without a JSON library.
[[nodiscard]] bool Balanced(const std::string& json) {
    std::string open;
    bool inString = false;
    for (std::size_t i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (inString) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            open += c;
        } else if (c == '}' || c == ']') {
            if (open.empty() || open.back() != (c == '}' ? '{' : '[')) {
                return false;
            }
            open.pop_back();
        }
    }
    return open.empty() && !inString;
}

TEST_F(FinderTest, JsonListsEveryHitOnceWithItsLists) {
    const RunResult result = Run({"--json", WriteRom(MixedRom()), "1A10", "1a18"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(Balanced(result.out)) << result.out;
    EXPECT_EQ(result.out.rfind("{\n", 0), 0U) << result.out;

    const std::array<std::string, 8> fragments = {
        R"("format": 1)",
        R"("offsets": [6672, 6680])",
        R"("byStringLengths": {"searched": true, "count": 3})",
        R"("bySetOff": {"count": 3})",
        R"("foundByBoth": 2)",
        R"({"position": 256, "low": 0, "high": 154, "pointer": 39424, )"
        R"("line": "Pointer: $009A  /  Bias: 0x100", "byStringLengths": true, "bySetOff": true})",
        R"({"position": 512, "low": 0, "high": 218, "pointer": 55808, )"
        R"("line": "Pointer: $00DA  /  Bias: 0x200", "byStringLengths": false, "bySetOff": true})",
        R"({"position": 768, "low": 0, "high": 133, "pointer": 34048, )"
        R"("line": "Pointer: $0085  /  Bias: 0x300", "byStringLengths": true, "bySetOff": false})",
    };
    std::size_t from = 0;
    for (const std::string& fragment : fragments) {
        const std::size_t at = result.out.find(fragment, from);
        ASSERT_NE(at, std::string::npos) << "missing or out of order: " << fragment << "\n"
                                         << result.out;
        from = at + fragment.size();
    }
    // The common hit at 0x400 appears once, not once per list.
    const std::string last = R"("position": 1024)";
    const std::size_t first = result.out.find(last);
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(result.out.find(last, first + 1), std::string::npos);
    EXPECT_EQ(result.out.find("By String Lengths"), std::string::npos);
}

TEST_F(FinderTest, JsonOfOneOffsetWithNoHit) {
    const RunResult result = Run({"--json", WriteRom(BlankRom(1)), "10"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(Balanced(result.out)) << result.out;
    EXPECT_NE(result.out.find(R"("byStringLengths": {"searched": false, "count": 0, )"
                              R"("notSearched": "Need more addresses"})"),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find(R"("hits": [])"), std::string::npos) << result.out;
}

TEST_F(FinderTest, HelpAndVersionGoToStdout) {
    const RunResult help = Run({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.out.rfind("usage: varnis-find [--json] ROM OFFSET...\n", 0), 0U) << help.out;

    ExpectResults(Run({"--version"}), "varnis-find " VARNIS_VERSION "\n");
}

// Every bad command line is refused before the ROM is touched: the ROM named
// here does not exist, and yet the reason is the argument, not the file.
TEST_F(FinderTest, BadArgumentsGiveReasonAndUsage) {
    const std::string usage = "Try 'varnis-find --help'.\n"; // after the reason, for the rest
    const std::string missing = (dir_ / "missing.nes").string();
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{}, "no ROM given"},
        {{"--json"}, "no ROM given"},
        {{missing}, "no offset given"},
        {{missing, "10", "1234567"}, "'1234567' is not an offset of 1 to 6 hex digits"},
        {{missing, "1G"}, "'1G' is not an offset of 1 to 6 hex digits"},
        {{missing, ""}, "'' is not an offset of 1 to 6 hex digits"},
        {{missing, "0x"}, "'0x' is not an offset of 1 to 6 hex digits"},
        {{missing, "10", "--frobnicate"}, "unknown option '--frobnicate'"},
        {{"--version", "extra"}, "--version takes no other argument"},
        {{"--help", missing, "10"}, "--help takes no other argument"},
        {{"--json", "--version"}, "--version takes no other argument"},
        // Control characters reach the terminal escaped, never raw.
        {{missing, "1\x1b[2J"}, "'1\\x1b[2J' is not an offset of 1 to 6 hex digits"},
        {{"--\a\r\x7f\u009b\\"}, "unknown option '--\\x07\\x0d\\x7f\\x9b\\\\'"},
    };
    for (const auto& [arguments, reason] : cases) {
        SCOPED_TRACE(reason);
        const RunResult result = Run(arguments);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "varnis-find: " + reason + "\n" + usage);
    }
}

// A file's failure names the program and the file before its text.
TEST_F(FinderTest, CoreFailurePrintsItsTextAndExitsOne) {
    const std::string missing = (dir_ / "missing.nes").string();
    const RunResult result = Run({missing, "10", "18"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "varnis-find: " + missing + ": File not found\n");
}

// A FIFO would block the open until a writer came; it is refused at once.
TEST_F(FinderTest, RefusesWhatIsNotARegularFileAtOnce) {
    const std::string fifo = (dir_ / "fifo.nes").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& rom : {fifo, std::string("/dev/zero")}) {
        const RunResult result = Run({rom, "10", "18"});
        EXPECT_EQ(result.exitCode, 1) << rom;
        EXPECT_EQ(result.out, "") << rom;
        EXPECT_EQ(result.err, "varnis-find: " + rom + ": Not a regular file\n") << rom;
    }
}

// prlimit would limit the address space of Wine itself, not of the program.
FINDER_TEST_NOT_UNDER_WINE(LowMemoryPrintsItsTextAndExitsOne, PrlimitWouldLimitWineItself) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer needs more address space than the limit leaves";
#else
    // 255 banks in which every word is $8080 and every difference 0: four
    // million hits, more than 30 MB of address space holds.
    auto rom = BlankRom(255);
    std::fill(rom.begin() + 16, rom.end(), 0x80);
    const RunResult result = Run({WriteRom(rom), "21B0", "21B0"}, {"prlimit", "--as=30000000"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out.size(), 0U); // not the text: it could be 150 MB
    EXPECT_EQ(result.err, "varnis-find: Out of memory\n");
#endif
}

// A bank of bytes rising one by one: four million split tables lead to two
// offsets 0x101 apart. The search stops at its bound with a reason, rather
// than filling memory with tables that say nothing.
TEST_F(FinderTest, MillionsOfTablesStopTheSearchWithItsReason) {
    auto rom = BlankRom(1);
    for (std::size_t i = 16; i < rom.size(); ++i)
        rom[i] = static_cast<std::uint8_t>(i);
    const RunResult result = Run({"--split", "--origin", "any", WriteRom(rom), "10", "111"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              "varnis-find: More than 2,000,000 tables match these offsets: give more of them\n");
}

// The file layer's failures, each with its own text; on Windows from the
// system's error codes rather than errno.
TEST_F(FinderTest, FileFailuresPrintTheirText) {
    const auto twoBanks = BlankRom(2);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {(dir_ / "no folder" / "test.nes").string(), "Invalid filename"},
        {dir_.string(), "Is a directory"},
        {WriteRomAt(dir_ / "short.nes", {'N', 'E', 'S', 0x1A}), "Read beyond end of file"},
        {WriteRomAt(dir_ / "cut.nes", {twoBanks.begin(), twoBanks.end() - 1}),
         "Read beyond end of file"},
        // A file of no iNES header that could not be read as one.
        {WriteRomAt(dir_ / "game.bin", {0x4C, 0x00, 0x80, 0x60, 0x20}),
         "Read beyond end of file (not an iNES image: --header 0 reads the whole file)"},
    };
    for (const auto& [rom, text] : cases) {
        SCOPED_TRACE(rom);
        const RunResult result = Run({rom, "10", "18"});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "varnis-find: " + rom + ": " + text + "\n");
    }
}

// A ROM is found by its name as given, whatever the script, and however long
// the path: past the 260 characters of a classic Windows path too.
TEST_F(FinderTest, FindsRomsOfAnyNameAndPathLength) {
    auto rom = BlankRom(1);
    Put(rom, 0x2000, {0x10, 0x80, 0x18, 0x80}); // $8010 $8018
    fs::path deep = dir_;
    for (const char part : {'a', 'b', 'c'}) {
        deep /= std::string(100, part);
    }
    fs::create_directories(deep);
    const std::vector<fs::path> paths = {
        dir_ / "\u0440\u043E\u043C \u2013 \u30B2\u30FC\u30E0 \U0001F3AE \u00FC.nes",
        deep / "test.nes",
    };
    for (const fs::path& path : paths) {
        SCOPED_TRACE(path.string());
        ExpectResults(Run({WriteRomAt(path, rom), "10", "18"}),
                      "By String Lengths\n"
                      "  Pointer: $1080  /  Bias: 0x2000\n"
                      "   Possible results: 1\n"
                      "By SetOff X000\n"
                      "   Possible results: 0\n"
                      "Found by both\n");
    }
}

// The demo ROM the build writes: the layout its header describes, and the
// results the README's walk-through shows.
TEST_F(FinderTest, DemoRomHoldsItsStrings) {
    const std::string rom = ReadText(VARNIS_DEMO_ROM);
    ASSERT_EQ(rom.size(), varnis::demo::FileSize);
    EXPECT_EQ(rom.substr(0, 6), std::string("NES\x1A\x02\x01", 6));
    // The demo's own encoding, not ASCII: capitals from $80, the space $C0,
    // each string ended by $FF.
    const auto encoded = [](std::string_view text) {
        std::string bytes;
        for (const char c : text) {
            bytes += static_cast<char>(c == ' ' ? 0xC0 : 0x80 + (c - 'A'));
        }
        return bytes + '\xFF';
    };
    for (const auto& string : varnis::demo::MenuStrings) {
        EXPECT_EQ(rom.substr(string.offset, string.text.size() + 1), encoded(string.text));
    }
    EXPECT_EQ(rom.substr(varnis::demo::Title.offset, varnis::demo::Title.text.size() + 1),
              encoded(varnis::demo::Title.text));
}

// The demo's menu table at 0x810, found by both searches.
constexpr const char* DemoMenuFoundByBoth = "By String Lengths\n"
                                            "  Pointer: $0090  /  Bias: 0x810\n"
                                            "   Possible results: 1\n"
                                            "By SetOff X000\n"
                                            "  Pointer: $0090  /  Bias: 0x810\n"
                                            "   Possible results: 1\n"
                                            "Found by both\n"
                                            "  Pointer: $0090  /  Bias: 0x810\n";

TEST_F(FinderTest, DemoRomMenuTableIsFoundByBoth) {
    ExpectResults(Run({VARNIS_DEMO_ROM, "1010", "1019", "1022", "102A"}), DemoMenuFoundByBoth);
}

TEST_F(FinderTest, DemoRomTitlePointerIsFoundBySetOffOnly) {
    ExpectResults(Run({VARNIS_DEMO_ROM, "4020"}), "By String Lengths\n"
                                                  "Need more addresses\n"
                                                  "By SetOff X000\n"
                                                  "  Pointer: $10C0  /  Bias: 0x800\n"
                                                  "   Possible results: 1\n"
                                                  "Found by both\n");
}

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
    std::size_t from = 0;
    for (const std::string& fragment : fragments) {
        const std::size_t at = result.out.find(fragment, from);
        ASSERT_NE(at, std::string::npos) << "missing or out of order: " << fragment << "\n"
                                         << result.out;
        from = at + fragment.size();
    }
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

// Bad table files and text options are bad arguments: the reason, the usage,
// exit 2, and the ROM (missing here) is never read.
TEST_F(FinderTest, BadTextOptionsGiveReasonAndUsage) {
    const std::string usage = "Try 'varnis-find --help'.\n"; // after the reason, for the rest
    const std::string missing = (dir_ / "missing.nes").string();
    const std::string duplicate = WriteText("twice.tbl", "# font\n41=A\n\n41=B\n");
    const std::string good = WriteText("good.tbl", "41=A\n/00\n");
    const std::string noTable = (dir_ / "none.tbl").string();
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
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
    for (const auto& [arguments, reason] : cases) {
        SCOPED_TRACE(reason);
        const RunResult result = Run(arguments);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "varnis-find: " + reason + "\n" + usage);
    }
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

// The lines of the length list: between its title and its count line.
[[nodiscard]] std::vector<std::string> LengthLines(const std::string& out) {
    std::vector<std::string> lines;
    std::size_t at = out.find('\n') + 1;
    while (at < out.size()) {
        const std::size_t end = out.find('\n', at);
        std::string line = out.substr(at, end - at);
        if (line.rfind("   Possible results:", 0) == 0 || line == "Need more addresses")
            break;
        lines.push_back(std::move(line));
        at = end + 1;
    }
    return lines;
}

struct LayoutCase {
    const char* name;
    std::vector<std::string> arguments; // options, then offsets after the ROM
    std::vector<std::uint8_t> table;    // written at 0x100 of a one-bank ROM
    std::vector<std::string> expected;  // the length list's lines
};

TEST_F(FinderTest, FindsTablesOfEachLayout) {
    const std::vector<LayoutCase> cases = {
        {"24-bit",
         {"--width", "3", "10", "18", "20"},
         {0x10, 0x80, 0x02, 0x18, 0x80, 0x02, 0x20, 0x80, 0x02}, // $028010 $028018 $028020
         {"  Pointer: $108002  /  Bias: 0x100"}},
        {"big-endian",
         {"--big-endian", "10", "18", "20"},
         {0x80, 0x10, 0x80, 0x18, 0x80, 0x20}, // $8010 $8018 $8020
         {"  Pointer: $8010  /  Bias: 0x100"}},
        {"records",
         {"--stride=3", "10", "18", "20"},
         {0x10, 0x80, 0xAA, 0x18, 0x80, 0xBB, 0x20, 0x80}, // $8010, a byte, $8018, a byte, $8020
         {"  Pointer: $1080  /  Bias: 0x100"}},
        {"split",
         {"--split", "10", "18", "20"},
         {0x10, 0x18, 0x20, 0x00, 0x00, 0x80, 0x80, 0x80}, // low bytes, two others, high bytes
         {"  Pointer: $1080  /  Bias: 0x100  /  Split: 0x05"}},
        // High bytes all $80 read the same from the next distance too: one
        // candidate, listed with the distances (big-endian: positions) it spans.
        {"split, alike distances",
         {"--split", "10", "18", "20"},
         {0x10, 0x18, 0x20, 0x00, 0x00, 0x80, 0x80, 0x80, 0x80},
         {"  Pointer: $1080  /  Bias: 0x100  /  Split: 0x05-0x06"}},
        {"split big-endian, alike positions",
         {"--split", "--big-endian", "10", "18", "20"},
         {0x80, 0x80, 0x80, 0x80, 0x00, 0x00, 0x00, 0x00, 0x10, 0x18, 0x20},
         {"  Pointer: $8010  /  Bias: 0x100-0x101  /  Split: 0x08-0x07"}},
        {"any base",
         {"--origin", "any", "10", "18", "20"},
         {0x10, 0x00, 0x18, 0x00, 0x20, 0x00}, // 0010 0018 0020
         {"  Pointer: $1000  /  Bias: 0x100"}},
        {"self-relative",
         {"--origin", "self", "10", "18", "20"},
         {0x10, 0xFF, 0x16, 0xFF, 0x1C,
          0xFF}, // -0xF0 from 0x100, -0xEA from 0x102, -0xE4 from 0x104
         {"  Pointer: $10FF  /  Bias: 0x100"}},
        {"unknown entry",
         {"10", "?", "0x20"},
         {0x10, 0x80, 0x34, 0x92, 0x20, 0x80}, // $8010 $9234 $8020
         {"  Pointer: $1080  /  Bias: 0x100  /  Unknown: 2 -> 0x1234"}},

        {"tolerance",
         {"--tolerance", "1", "10", "18", "$20", "28"},
         {0x10, 0x80, 0x18, 0x80, 0x77, 0x77, 0x28, 0x80}, // $8010 $8018 $7777 $8028
         {"  Pointer: $1080  /  Bias: 0x100  /  Differs: 3 -> -0x889"}},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto rom = BlankRom(1);
        std::copy(c.table.begin(), c.table.end(), rom.begin() + 0x100);
        std::vector<std::string> arguments = {WriteRom(rom)};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const RunResult result = Run(arguments);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(LengthLines(result.out), c.expected) << result.out;
    }
}

// The set-off search finds the pointer to the first known string: a table
// whose first entry is unknown is found by both all the same.
TEST_F(FinderTest, ATableWithAnUnknownFirstEntryIsFoundByBoth) {
    auto rom = BlankRom(1);
    Put(rom, 0x810, {0x34, 0x92, 0x09, 0x90, 0x12, 0x90}); // $9234 $9009 $9012
    ExpectResults(Run({WriteRom(rom), "?", "1019", "1022"}),
                  "By String Lengths\n"
                  "  Pointer: $3492  /  Bias: 0x810  /  Unknown: 1 -> 0x1244\n"
                  "   Possible results: 1\n"
                  "By SetOff X000\n"
                  "  Pointer: $0990  /  Bias: 0x812\n"
                  "   Possible results: 1\n"
                  "Found by both\n"
                  "  Pointer: $3492  /  Bias: 0x810  /  Unknown: 1 -> 0x1244\n");
}

// Offsets stay file offsets whatever the header: a headerless file's table
// at offset 0, and a trainer's 512 bytes skipped before the PRG data.
TEST_F(FinderTest, HeaderOptionSetsWhereThePrgDataStarts) {
    std::vector<std::uint8_t> headerless(64, 0);
    Put(headerless, 0, {0x10, 0x80, 0x18, 0x80}); // $8010 $8018
    ExpectResults(Run({"--header", "0", WriteRom(headerless), "10", "18"}),
                  "By String Lengths\n"
                  "  Pointer: $1080  /  Bias: 0x00\n"
                  "   Possible results: 1\n"
                  "By SetOff X000\n"
                  "   Possible results: 0\n"
                  "Found by both\n");

    auto rom = BlankRom(1);
    rom[6] = 0x04; // a trainer follows the header
    rom.insert(rom.begin() + 16, 512, 0);
    Put(rom, 0x20, {0x10, 0x80, 0x18, 0x80});  // inside the trainer: not PRG data
    Put(rom, 0x230, {0x10, 0x80, 0x18, 0x80}); // in the PRG data
    const RunResult result = Run({"--header=auto", WriteRom(rom), "10", "18"});
    EXPECT_EQ(LengthLines(result.out), std::vector<std::string>{"  Pointer: $1080  /  Bias: 0x230"})
        << result.out;
}

// A string in 16 KB bank 3 of 8 is seen at $8000 up; stepping upward inside
// its 64 KB window, the set-off search cannot reach that.
TEST_F(FinderTest, BanksGiveCpuAddressesAndEveryWindowOfTheString) {
    auto rom = BlankRom(8);
    Put(rom, 0x200, {0x23, 0x81}); // $8123, the string at 16 + 3 * 0x4000 + 0x123
    const std::string path = WriteRom(rom);
    EXPECT_NE(Run({path, "C133"}).out.find("   Possible results: 0\nFound"), std::string::npos);
    ExpectResults(Run({"--banks", "16K", path, "C133"}),
                  "By String Lengths\n"
                  "Need more addresses\n"
                  "By SetOff X000\n"
                  "  Pointer: $2381  /  Bias: 0x200  /  Bank: 0  CPU: $81F0\n"
                  "   Possible results: 1\n"
                  "Found by both\n");
}

TEST_F(FinderTest, AllLayoutsNameTheirLayoutMostSpecificFirst) {
    auto rom = BlankRom(1);
    Put(rom, 0x100, {0x80, 0x10, 0x80, 0x18, 0x80, 0x20}); // $8010 $8018 $8020, big-endian
    const RunResult result = Run({"--all-layouts", WriteRom(rom), "10", "18", "20"});
    EXPECT_EQ(result.exitCode, 0);
    const std::vector<std::string> lines = LengthLines(result.out);
    ASSERT_GE(lines.size(), 2U) << result.out;
    EXPECT_EQ(lines[0], "  Pointer: $8010  /  Bias: 0x100  /  Layout: 16-bit BE, CPU");
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "  Pointer: $8010  /  Bias: 0x100  /  Layout: 16-bit BE, any base"),
              lines.end())
        << result.out;
}

TEST_F(FinderTest, JsonNamesTheLayoutAndWhatDiffers) {
    auto rom = BlankRom(1);
    // Split: low bytes 10 18 20 99, one other byte, high bytes 80 80 80 00.
    // The fourth entry, $0099, is not the $8028 of offset 28.
    Put(rom, 0x100, {0x10, 0x18, 0x20, 0x99, 0x00, 0x80, 0x80, 0x80});
    const RunResult result =
        Run({"--json", "--split", "--tolerance=1", WriteRom(rom), "10", "18", "20", "28"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(Balanced(result.out)) << result.out;
    for (
        const std::string fragment : {
            R"("layout": {"header": null, "prgStart": 16, "prgSize": 16384, "banks": null, )"
            R"("width": 2, "bigEndian": false, "stride": 1, "split": true, "origin": "cpu", )"
            R"("tolerance": 1, "allLayouts": false})",
            R"("bySetOff": {"searched": false, "count": 0, )"
            R"("notSearched": "Not searched for split tables"})",
            R"({"position": 256, "bytes": [16, 128], "pointer": 32784, )",
            R"("layout": "16-bit LE split, CPU", "splitDistance": 5, "unknown": [], )"
            R"("mismatched": [{"entry": 4, "target": -32615}])",
        }) {
        EXPECT_NE(result.out.find(fragment), std::string::npos) << fragment << "\n" << result.out;
    }

    // High bytes all $80 from 0x105 to 0x108: the distance 6 reads the same
    // entries, counted on the one hit.
    Put(rom, 0x100, {0x10, 0x18, 0x20, 0x00, 0x00, 0x80, 0x80, 0x80, 0x80});
    const RunResult alike = Run({"--json", "--split", WriteRom(rom), "10", "18", "20"});
    EXPECT_NE(alike.out.find(R"("splitDistance": 5, "alikeTables": 1, )"), std::string::npos)
        << alike.out;
    EXPECT_NE(alike.out.find(R"("byStringLengths": {"searched": true, "count": 1})"),
              std::string::npos)
        << alike.out;
}

TEST_F(FinderTest, OffsetsTakePrefixesAndSixDigits) {
    auto rom = BlankRom(1);
    Put(rom, 0x2000, {0x10, 0x80, 0x18, 0x80, 0x20, 0x80}); // $8010 $8018 $8020
    const std::string path = WriteRom(rom);
    const std::string expected = Run({path, "10", "18", "20"}).out;
    EXPECT_EQ(Run({path, "0x10", "$18", "000020"}).out, expected);
}

TEST_F(FinderTest, BadLayoutArgumentsGiveReasonAndUsage) {
    const std::string usage = "Try 'varnis-find --help'.\n"; // after the reason, for the rest
    const std::string missing = (dir_ / "missing.nes").string();
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--width", "5", missing, "10"}, "'5' is not a value of --width (2, 3 or 4)"},
        {{"--banks=4K", missing, "10"}, "'4K' is not a value of --banks (8K, 16K or 32K)"},
        {{"--origin", "rom", missing, "10"}, "'rom' is not a value of --origin (cpu, any or self)"},
        {{"--header", "x", missing, "10"},
         "'x' is not a value of --header (auto or a number of bytes)"},
        {{missing, "10", "--stride"}, "option '--stride' needs a value"},
        {{"--split=yes", missing, "10"}, "option '--split' takes no value"},
        {{"--width", "3", "--stride", "2", missing, "10"},
         "a stride of 2 is less than the width 3"},
        {{"--tolerance", "2", missing, "10", "18", "20", "28"},
         "a tolerance of 2 needs more than 4 known offsets"},
        {{missing, "?", "?"}, "at least one offset must be known"},
        {{"--all-layouts", "--split", missing, "10"},
         "--all-layouts tries every stride and split itself"},
        // One offset for all: every run of padding would be a table.
        {{"--all-layouts", missing, "10", "?", "$10"},
         "the known offsets are all the same, and any table whose pointers all lead to one "
         "place would match"},
        {{"--tolerance", "1", missing, "10", "10", "18"},
         "2 of the 3 known offsets are the same, and with a tolerance of 1 any table whose "
         "pointers all lead to one place would match"},
    };
    for (const auto& [arguments, reason] : cases) {
        SCOPED_TRACE(reason);
        const RunResult result = Run(arguments);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "varnis-find: " + reason + "\n" + usage);
    }
}

} // namespace

// A one-bank ROM with a four-string menu in MenuTable's encoding at 0x1010,
// 0x1019, 0x1022 and 0x102A, and its table in some layout at 0x900.
[[nodiscard]] std::vector<std::uint8_t> MenuRom(const std::vector<std::uint8_t>& table) {
    auto rom = BlankRom(1);
    Put(rom, 0x1010, {0x8D, 0x84, 0x96, 0xC0, 0x86, 0x80, 0x8C, 0x84, 0xFF}); // NEW GAME
    Put(rom, 0x1019, {0x82, 0x8E, 0x8D, 0x93, 0x88, 0x8D, 0x94, 0x84, 0xFF}); // CONTINUE
    Put(rom, 0x1022, {0x8E, 0x8F, 0x93, 0x88, 0x8E, 0x8D, 0x92, 0xFF});       // OPTIONS
    Put(rom, 0x102A, {0x82, 0x91, 0x84, 0x83, 0x88, 0x93, 0x92, 0xFF});       // CREDITS
    std::copy(table.begin(), table.end(), rom.begin() + 0x900);
    return rom;
}

constexpr const char* MenuTableText = "/FF=<end>\nC0= \n"
                                      "80=A\n81=B\n82=C\n83=D\n84=E\n85=F\n86=G\n87=H\n88=I\n"
                                      "89=J\n8A=K\n8B=L\n8C=M\n8D=N\n8E=O\n8F=P\n90=Q\n91=R\n"
                                      "92=S\n93=T\n94=U\n95=V\n96=W\n97=X\n98=Y\n99=Z\n";

// Previews and scores read each layout's pointers: the menu's table, found
// from its middle two strings, ranks first with both previews decoded.
TEST_F(FinderTest, TextOptionsReadEveryLayout) {
    const std::string table = WriteText("menu.tbl", MenuTableText);
    const std::vector<LayoutCase> cases = {
        {"24-bit",
         {"--width", "3"},
         {0x00, 0x90, 0x02, 0x09, 0x90, 0x02, 0x12, 0x90, 0x02, 0x1A, 0x90, 0x02},
         {"  Pointer: $099002  /  Bias: 0x903", "score 95",
          "    0x903: $029009 -> 0x1019 \"CONTINUE\"", "    0x906: $029012 -> 0x1022 \"OPTIONS\""}},
        {"big-endian",
         {"--big-endian"},
         {0x90, 0x00, 0x90, 0x09, 0x90, 0x12, 0x90, 0x1A},
         {"  Pointer: $9009  /  Bias: 0x902", "score 95", "    0x902: $9009 -> 0x1019 \"CONTINUE\"",
          "    0x904: $9012 -> 0x1022 \"OPTIONS\""}},
        {"records",
         {"--stride", "3"},
         {0x00, 0x90, 0xAA, 0x09, 0x90, 0xBB, 0x12, 0x90, 0xCC, 0x1A, 0x90, 0xDD},
         {"  Pointer: $0990  /  Bias: 0x903", "score 95", "    0x903: $9009 -> 0x1019 \"CONTINUE\"",
          "    0x906: $9012 -> 0x1022 \"OPTIONS\""}},
        // No set-off search for split tables: "found by both" cannot hold.
        // The high bytes are all one value: the run of alike tables is
        // scored as its best one reads, distance 4, which reaches NEW GAME.
        {"split",
         {"--split"},
         {0x00, 0x09, 0x12, 0x1A, 0x90, 0x90, 0x90, 0x90},
         {"  Pointer: $0990  /  Bias: 0x901  /  Split: 0x03-0x05", "score 85",
          "    0x901: $9009 -> 0x1019 \"CONTINUE\"", "    0x902: $9012 -> 0x1022 \"OPTIONS\""}},
        // Neither any base nor self-relative values are CPU addresses.
        {"any base",
         {"--origin", "any"},
         {0x10, 0x00, 0x19, 0x00, 0x22, 0x00, 0x2A, 0x00},
         {"  Pointer: $1900  /  Bias: 0x902", "score 75", "    0x902: $0019 -> 0x1019 \"CONTINUE\"",
          "    0x904: $0022 -> 0x1022 \"OPTIONS\""}},
        {"self-relative",
         {"--origin", "self"},
         {0x10, 0x07, 0x17, 0x07, 0x1E, 0x07, 0x24, 0x07},
         {"  Pointer: $1707  /  Bias: 0x902", "score 75", "    0x902: $0717 -> 0x1019 \"CONTINUE\"",
          "    0x904: $071E -> 0x1022 \"OPTIONS\""}},
        {"banks",
         {"--banks", "16K", "--width", "3"},
         {0x00, 0x90, 0x02, 0x09, 0x90, 0x02, 0x12, 0x90, 0x02, 0x1A, 0x90, 0x02},
         {"  Pointer: $099002  /  Bias: 0x903  /  Bank: 0  CPU: $88F3  Targets: $9009 $9012",
          "score 95", "    0x903: $029009 -> 0x1019 \"CONTINUE\"",
          "    0x906: $029012 -> 0x1022 \"OPTIONS\""}},
        {"all layouts",
         {"--all-layouts"},
         {0x10, 0x07, 0x17, 0x07, 0x1E, 0x07, 0x24, 0x07},
         {"  Pointer: $1707  /  Bias: 0x902  /  Layout: 16-bit LE, self-relative", "score 75",
          "    0x902: $0717 -> 0x1019 \"CONTINUE\"", "    0x904: $071E -> 0x1022 \"OPTIONS\""}},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments = {"--tbl",  table,     "--text", "CONTINUE",
                                              "--text", "OPTIONS", "--rank"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        arguments.push_back(WriteRom(MenuRom(c.table)));
        const RunResult result = Run(arguments);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.err, "");
        // The best hit: its line, its score's start, its two previews.
        std::vector<std::string> best = LengthLines(result.out.substr(result.out.find("By ")));
        // The score's reasons stand on lines of their own, six columns in.
        std::erase_if(best, [](const std::string& line) { return line.starts_with("      "); });
        ASSERT_GE(best.size(), 4U) << result.out;
        best.resize(4);
        best[1] = best[1].substr(4, 8);
        EXPECT_EQ(best, c.expected) << result.out;
    }
}

// An unknown entry is previewed and scored like the others, and dumps of
// split and self-relative tables use the formats' own commands or refuse.
TEST_F(FinderTest, TextOptionsWithUnknownEntriesAndDumpsOfEachLayout) {
    const std::string table = WriteText("menu.tbl", MenuTableText);
    const std::string bigEndian =
        WriteRom(MenuRom({0x90, 0x00, 0x90, 0x09, 0x90, 0x12, 0x90, 0x1A}));
    const RunResult unknown = Run(
        {"--tbl", table, "--big-endian", "--rank", bigEndian, "1010", "?", "--text", "OPTIONS"});
    EXPECT_EQ(unknown.exitCode, 0);
    EXPECT_NE(unknown.out.find("  Pointer: $9000  /  Bias: 0x900  /  Unknown: 2 -> 0x1019\n"
                               "    score 90: table 0x900, 4 entries\n"
                               "      ends cleanly 3/3 (+35), after an end token 3/3 (+20),\n"
                               "      goes on 1 entry (+5), maps like a bank (+10), same bank (+5),\n"
                               "      found by both (+10), ascending (+5)\n"
                               "    0x900: $9000 -> 0x1010 \"NEW GAME\"\n"
                               "    0x902: $9009 -> 0x1019 \"CONTINUE\"\n"
                               "    0x904: $9012 -> 0x1022 \"OPTIONS\"\n"),
              std::string::npos)
        << unknown.out;

    const std::vector<std::string> texts = {"--tbl",    table,    "--text",
                                            "CONTINUE", "--text", "OPTIONS"};
    const auto dump = [&](std::vector<std::string> options, const std::vector<std::uint8_t>& at) {
        options.insert(options.begin(), texts.begin(), texts.end());
        options.push_back(WriteRom(MenuRom(at)));
        return Run(options);
    };
    // Each run of alike split tables is listed once, as with offsets.
    const std::vector<std::uint8_t> splitTable = {0x00, 0x09, 0x12, 0x1A, 0x90, 0x90, 0x90, 0x90};
    const RunResult ranked = dump({"--split", "--rank"}, splitTable);
    EXPECT_EQ(ranked.exitCode, 0);
    EXPECT_NE(ranked.out.find("  Pointer: $0090  /  Bias: 0x900  /  Split: 0x04-0x06\n"),
              std::string::npos)
        << ranked.out;
    EXPECT_NE(ranked.out.find("   Possible results: 2\n"), std::string::npos) << ranked.out;
    const RunResult split = dump({"--split", "--dump", "atlas"}, splitTable);
    EXPECT_EQ(split.exitCode, 0);
    EXPECT_NE(split.out.find("#HDR($-7FF0)\n\n#JMP($1010, $1031)\n\n"
                             "//POINTER #0 @ $900 - STRING #0 @ $1010\n"
                             "#WLB($900)\n#WHB($904)\nNEW GAME<end>\n"),
              std::string::npos)
        << split.out;
    const RunResult self = dump({"--origin", "self", "--dump", "cartographer"},
                                {0x10, 0x07, 0x17, 0x07, 0x1E, 0x07, 0x24, 0x07});
    EXPECT_EQ(self.exitCode, 1);
    EXPECT_EQ(self.out, "");
    EXPECT_EQ(self.err, "varnis-find: Cartographer's method for pointers counted from their own position "
                        "(relative PC) is reported broken: dump them as atlas or json\n");
}

// Without a table, a relative match's implied table reads the hits' strings,
// and the report gives it as table file lines.
TEST_F(FinderTest, RelativeMatchesReadThroughTheTableTheyImply) {
    const RunResult result =
        Run({"--ascii", "--text", "CONTINUE", "--text", "OPTIONS", "--big-endian",
             WriteRom(MenuRom({0x90, 0x00, 0x90, 0x09, 0x90, 0x12, 0x90, 0x1A}))});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out.rfind("Text \"CONTINUE\": relative search 1019 (A=$80)\n"
                               "Text \"OPTIONS\": relative search 1022 (A=$80)\n"
                               "Table implied by \"CONTINUE\" at 1019:\n"
                               "80=A\n",
                               0),
              0U)
        << result.out;
    EXPECT_NE(result.out.find("78=9\n/FF\nBy String Lengths\n"
                              "  Pointer: $9000  /  Bias: 0x900\n"
                              "    0x900: $9000 -> 0x1019 \"CONTINUE\"\n"),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("    0x902: $9009 -> 0x1019 \"CONTINUE\"\n"
                              "    0x904: $9012 -> 0x1022 \"OPTIONS\"\n"),
              std::string::npos)
        << result.out;
}

// Two relative texts with their own punctuation: the table the combination
// reads through takes each text's characters at its place, so the second
// text previews as the user wrote it and the true table is the best scored.
TEST_F(FinderTest, RelativeTextsEachGiveTheirCharactersToTheImpliedTable) {
    auto rom = BlankRom(2);
    std::mt19937 random(7);
    for (std::size_t at = 16; at < rom.size(); ++at)
        rom[at] = static_cast<std::uint8_t>(random());
    // A=$01, space $5F, ',' $5C, '!' $5D, '?' $5E, each string ending at $40.
    Put(rom, 0x2010, {0x08, 0x09, 0x5C, 0x5F, 0x19, 0x0F, 0x15, 0x5D, 0x40}); // HI, YOU!
    Put(rom, 0x2019, {0x17, 0x08, 0x0F, 0x5E, 0x5F, 0x0D, 0x05, 0x5D, 0x40}); // WHO? ME!
    Put(rom, 0x2022, {0x02, 0x19, 0x05, 0x5D, 0x40});                         // BYE!
    Put(rom, 0x3010, {0x00, 0xA0, 0x09, 0xA0, 0x12, 0xA0});                   // $A000 $A009 $A012
    const std::string path = WriteRom(rom);
    const RunResult ranked =
        Run({"--ascii", "--rank", "--text", "HI, YOU!", "--text", "WHO? ME!", path});
    EXPECT_EQ(ranked.exitCode, 0);
    EXPECT_NE(ranked.out.find("Table implied by \"HI, YOU!\" at 2010 and \"WHO? ME!\" at 2019:\n"),
              std::string::npos)
        << ranked.out;
    EXPECT_NE(ranked.out.find("\n5E=?\n"), std::string::npos) << ranked.out;
    EXPECT_NE(ranked.out.find("By String Lengths\n  Pointer: $00A0  /  Bias: 0x3010\n"
                              "    score 90: table 0x3010, 3 entries\n"
                              "      ends cleanly 2/2 (+35), "),
              std::string::npos)
        << ranked.out;
    EXPECT_NE(ranked.out.find("    0x3012: $A009 -> 0x2019 \"WHO? ME!\"\n"), std::string::npos)
        << ranked.out;

    const RunResult json =
        Run({"--json", "--ascii", "--text", "HI, YOU!", "--text", "WHO? ME!", path});
    EXPECT_NE(json.out.find("{\"text\": \"HI, YOU!\", \"offset\": 8208, \"alsoFrom\": "
                            "[{\"text\": \"WHO? ME!\", \"offset\": 8217}], \"table\": "),
              std::string::npos)
        << json.out;

    // The dump takes the best scored table: all three entries.
    const RunResult dump =
        Run({"--dump", "json", "--text", "HI, YOU!", "--text", "WHO? ME!", path});
    EXPECT_EQ(dump.exitCode, 0);
    EXPECT_NE(dump.out.find("\"text\": \"BYE!\""), std::string::npos) << dump.out;
}

// A text at more places than the cap: the line says so and how the places
// searched were chosen.
TEST_F(FinderTest, CappedCombinationsSayHowPlacesWereChosen) {
    auto rom = BlankRom(1);
    std::fill(rom.begin() + 16, rom.end(), ' ');
    for (std::size_t k = 0; k < 70; ++k)
        Put(rom, 0x101 + 4 * k, {'H', 'I'});
    Put(rom, 0x3004, {0x00, 'H', 'I', 0x00});
    const RunResult result = Run({"--text", "HI", WriteRom(rom)});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_NE(result.out.find("\nTried 64 of 71 combinations of the texts' places, places "
                              "between end tokens first\n"),
              std::string::npos)
        << result.out;
}

// A text in a trainer is no string of the game: with the header's PRG area
// only the place inside it is searched.
// A headerless file's PRG data starts at 0: a text there is found, and the
// table leading to it with it.
TEST_F(FinderTest, TextsAreFoundFromTheStartOfAHeaderlessFile) {
    std::vector<std::uint8_t> headerless(16384);
    Put(headerless, 0x02, {'H', 'E', 'L', 'L', 'O', 0x00});
    Put(headerless, 0x100, {'W', 'O', 'R', 'L', 'D', 0x00});
    Put(headerless, 0x200, {0x02, 0x80, 0x00, 0x81}); // $8002 $8100
    const RunResult result = Run(
        {"--header", "0", "--ascii", "--text", "HELLO", "--text", "WORLD", WriteRom(headerless)});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out.rfind("Text \"HELLO\": ascii 02\nText \"WORLD\": ascii 100\nBy String Lengths\n"
                               "  Pointer: $0280  /  Bias: 0x200\n",
                               0),
              0U)
        << result.out;
}

TEST_F(FinderTest, TextPlacesOutsideThePrgAreaAreLeftOut) {
    const std::string table = WriteText("menu.tbl", MenuTableText);
    auto rom = MenuRom({0x00, 0x90, 0x09, 0x90, 0x12, 0x90, 0x1A, 0x90});
    rom[6] = 0x04; // a trainer: the PRG data starts at 528
    Put(rom, 0x20, {0x82, 0x8E, 0x8D, 0x93, 0x88, 0x8D, 0x94, 0x84, 0xFF}); // CONTINUE
    rom.resize(rom.size() + 512);
    const RunResult result = Run({"--tbl", table, "--text", "CONTINUE", "--text", "OPTIONS",
                                  "--header", "auto", WriteRom(rom)});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(
        result.out.rfind("Text \"CONTINUE\": table 1019\nText \"OPTIONS\": table 1022\nBy String Lengths\n", 0),
        0U)
        << result.out;
}
