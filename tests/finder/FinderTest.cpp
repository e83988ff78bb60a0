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
    ASSERT_TRUE(HoldsInOrder(result.out, fragments));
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
    const std::string missing = (dir_ / "missing.nes").string();
    const BadArguments cases = {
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
    ExpectRefused(cases);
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

} // namespace
