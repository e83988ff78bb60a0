// Input a user mistypes or a file that means harm: every run ends in its
// output or in a reason with exit 1 or 2, and never prints what a terminal
// would act on or what is no UTF-8.
#include "FinderFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace varnis::finder::test;
namespace fs = std::filesystem;

namespace {

TEST_F(FinderTest, HostileArgumentsEndInAReason) {
    const std::string usage = "Try 'varnis-find --help'.\n"; // after the reason, for the rest
    const std::string table = WriteText("font.tbl", "41=A\n/00\n");
    const std::string rom = WriteRom(BlankRom(1));
    const std::string longText(150, 'A');
    const struct {
        std::vector<std::string> arguments;
        int exitCode;
        std::string firstLine; // of stderr
    } cases[] = {
        {{"--tbl", "", rom, "10"}, 2, "varnis-find: --tbl needs a file name"},
        {{"--save-tbl", "out.tbl", rom, "10"}, 2, "varnis-find: --save-tbl needs --dump"},
        // The set-off search would take them and the layout search not.
        {{"--all-layouts", "--width", "3", rom, "10", "20"},
         2,
         "varnis-find: --all-layouts tries every width, byte order and origin itself"},
        {{"--all-layouts", "--big-endian", rom, "10", "20"},
         2,
         "varnis-find: --all-layouts tries every width, byte order and origin itself"},
        // A relative search costs a step a character at every place.
        {{"--text", longText, rom},
         2,
         std::string("varnis-find: '")
             .append(40, 'A')
             .append("...' is longer than 100 characters, the most a relative search takes: give a "
                     "table with --tbl")},
        {{"--tbl", table, "--text", "AAA", rom, "10"}, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.firstLine);
        const RunResult result = Run(c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        EXPECT_EQ(result.err.substr(0, result.err.find('\n')), c.firstLine);
        if (c.exitCode == 2 && c.arguments.front() != "--text") {
            EXPECT_EQ(result.err, c.firstLine + "\n" + usage);
        }
    }
}

// Texts are UTF-8, and a byte of none is echoed as its code. (Under Wine
// the arguments reach the program as UTF-16, made of these bytes by Wine.)
FINDER_TEST_NOT_UNDER_WINE(TextsThatAreNoUtf8AreBadArguments, WineConvertsTheArguments) {
    const std::string usage = "Try 'varnis-find --help'.\n"; // after the reason, for the rest
    for (const auto& [text, shown] :
         {std::pair<std::string, std::string>{"NEW\xFFGAME", "NEW\\xffGAME"},
          {"A\xED\xA0\x80Z", "A\\xed\\xa0\\x80Z"}}) {
        const RunResult result = Run({"--rank", "--dump", "json", "--text", text, VARNIS_DEMO_ROM});
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.err, "varnis-find: '" + shown + "' is not UTF-8 text\n" + usage);
    }
}

// Previews say where a pointer into the header leads; a string's C1
// control characters are escaped as C0 ones are.
TEST_F(FinderTest, PreviewsNameTheHeaderAndEscapeC1Controls) {
    auto rom = BlankRom(1);
    Put(rom, 0x1010, {0x41, 0x85, 0x00, 0x42, 0x43, 0x00}); // "A" U+0085 ... "BC"
    Put(rom, 0x900, {0x00, 0x90, 0x03, 0x90, 0xF8, 0x7F});  // $9000 $9003 $7FF8
    const std::string table = WriteText("c1.tbl", "41=A\n42=B\n43=C\n85=\xC2\x85\n/00\n");
    const RunResult result = Run({"--tbl", table, WriteRom(rom), "1010", "1013", "?"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("    0x900: $9000 -> 0x1010 \"A\\u0085\"\n"), std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("    0x904: $7FF8 -> 0x08, inside the header\n"), std::string::npos)
        << result.out;
}

// A text found at thousands of places is counted, not listed whole.
TEST_F(FinderTest, ATextFoundEverywhereIsFolded) {
    auto rom = BlankRom(1);
    for (std::size_t at = 16; at < rom.size(); ++at)
        rom[at] = 'A';
    const RunResult result = Run({"--ascii", "--text", "AA", WriteRom(rom), "10"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::string first = result.out.substr(0, result.out.find('\n'));
    EXPECT_EQ(first, "Text \"AA\": ascii 10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F ... 16383 "
                     "places in all, every one in --json");
}

// Thousands of candidates whose tables go on for hundreds of entries: the
// best 2000 are scored with their whole tables, the rest by their given
// entries, and the report says so.
TEST_F(FinderTest, RankingIsBoundedAndSaysSo) {
    auto rom = BlankRom(1);
    for (std::size_t at = 16; at + 1 < rom.size(); at += 2)
        Put(rom, at, {0x00, 0x90}); // $9000 everywhere: every entry leads to 0x1010
    std::fill(rom.begin() + 0x1010, rom.begin() + 0x1010 + 250, 'A');
    rom[0x1010 + 250] = 0x00;
    const RunResult result = Run({"--rank", WriteRom(rom), "1010", "1010"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out.rfind("Scored the best 2000 of ", 0), 0U) << result.out.substr(0, 300);
    EXPECT_NE(result.out.find(" length hits with their whole tables, the rest by their given "
                              "entries\n"),
              std::string::npos);
}

// Ranking keeps no more than a few times what the plain search keeps: on
// 32 KB of $80 every position is a run of alike split self-relative
// tables, hundreds each, and keeping every run's tables took 46 times the
// plain search's memory.
FINDER_TEST_NOT_UNDER_WINE(RankingRunsOfAlikeTablesKeepsMemoryNearThePlainSearchs,
                           WineHoldsMemoryOfItsOwn) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer holds freed memory back, so sizes say nothing";
#else
    auto rom = BlankRom(2);
    std::fill(rom.begin() + 16, rom.end(), 0x80);
    const std::string file = WriteRom(rom);
    const RunResult plain = Run({"--split", "--origin", "self", file, "1010", "1011"});
    const RunResult ranked = Run({"--rank", "--split", "--origin", "self", file, "1010", "1011"});
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    ASSERT_EQ(ranked.exitCode, 0) << ranked.err;
    EXPECT_NE(ranked.out.find(" alike split tables unscored"), std::string::npos);
    EXPECT_LT(ranked.peakKilobytes, 4 * plain.peakKilobytes)
        << "plain " << plain.peakKilobytes << " KB";
#endif
}

// A Differs note names the target of the hit's own combination of the
// texts' places, every digit of it past 4 GiB too.
TEST_F(FinderTest, DiffersNotesAreEachHitsOwn) {
    const RunResult texts = Run({"--tbl", VARNIS_DEMO_TABLE, "--width", "2", VARNIS_DEMO_ROM,
                                 "1010", "1019", "--text", "O"});
    ASSERT_EQ(texts.exitCode, 0) << texts.err;
    EXPECT_EQ(texts.out.find("Differs"), std::string::npos) << texts.out;

    auto rom = BlankRom(1);
    Put(rom, 0x900,
        {0x00, 0x00, 0x00, 0x00,   // 0x1010
         0x09, 0x00, 0x00, 0x00,   // 0x1019
         0xEF, 0xFF, 0xFF, 0xFF,   // 0x100000FFF: not 0x1022
         0x1A, 0x00, 0x00, 0x00}); // 0x102A
    const RunResult wide = Run({"--width", "4", "--origin", "any", "--tolerance", "1",
                                WriteRom(rom), "1010", "1019", "1022", "102A"});
    ASSERT_EQ(wide.exitCode, 0) << wide.err;
    EXPECT_NE(wide.out.find("  /  Differs: 3 -> 0x100000FFF\n"), std::string::npos) << wide.out;
}

// A file read with --header N is bounded like an iNES image: past 64 MB up
// to its PRG data's end it is refused before anything is read.
TEST_F(FinderTest, HugeFilesAreRefusedBeforeTheyAreRead) {
    const fs::path huge = dir_ / "huge.bin";
    { std::ofstream(huge, std::ios::binary) << "x"; }
    fs::resize_file(huge, std::uintmax_t{65} * 1024 * 1024); // sparse: no disk taken
    const RunResult result = Run({"--header", "16", huge.string(), "10", "20"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "varnis-find: " + huge.string() +
                              ": More than 64 MB up to the PRG data's end: larger than any NES "
                              "image, and more than is searched\n");
}

// Five texts found at thousands of places each: their combinations pass
// what a count holds, and the line says so rather than print the largest.
TEST_F(FinderTest, ACombinationCountPastItsLargestSaysMoreThan) {
    auto rom = BlankRom(1);
    for (std::size_t at = 16; at < rom.size(); ++at)
        rom[at] = 'A';
    std::vector<std::string> arguments = {"--ascii"};
    for (int text = 0; text < 5; ++text)
        arguments.insert(arguments.end(), {"--text", "A"});
    arguments.push_back(WriteRom(rom));
    const RunResult result = Run(arguments);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("Tried 64 of more than 18446744073709551615 combinations"),
              std::string::npos)
        << result.out.substr(0, 2000);
}

// "\n" in a typed text stands for the table's line break.
TEST_F(FinderTest, ATypedLineBreakIsTheTablesLineBreak) {
    auto rom = BlankRom(1);
    Put(rom, 0x1010, {0x8D, 0x84, 0x92, 0xFE, 0x82, 0x8E, 0xFF}); // NES, a new line, CO
    const std::string table = WriteText("font.tbl", "/FF\n*FE\n82=C\n84=E\n8D=N\n8E=O\n92=S\n");
    const RunResult result = Run({"--tbl", table, "--text", "NES\\nCO", WriteRom(rom)});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out.rfind("Text \"NES\\nCO\": table 1010\n", 0), 0U) << result.out;
}

// A table in a bank that the mapping shows twice is named at the window its
// own pointers use: a 16 KB image at $8000 and at $C000, linked at $C000.
TEST_F(FinderTest, TablesAreNamedAtTheWindowTheirPointersUse) {
    auto rom = BlankRom(1);
    Put(rom, 0x2658, {0x00, 0xD0, 0x08, 0xD0, 0x10, 0xD0}); // $D000 $D008 $D010
    const RunResult result = Run({"--banks", "16K", WriteRom(rom), "1010", "1018", "1020"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("Bias: 0x2658  /  Bank: 0  CPU: $E648  Targets: $D000 $D008 $D010"),
              std::string::npos)
        << result.out;
    const RunResult json = Run({"--json", "--banks", "16K", WriteRom(rom), "1010", "1018", "1020"});
    EXPECT_NE(json.out.find("\"cpu\": 58952, \"cpuWindows\": [42568, 58952]"), std::string::npos)
        << json.out;
}

// -o writes the output to a file, whole or not at all; --limit prints the
// first hits of each list and says how many it left out.
TEST_F(FinderTest, OutputToAFileAndALimitOnTheLists) {
    auto rom = BlankRom(1);
    for (std::size_t at = 0x100; at < 0x10A; at += 2)
        Put(rom, at, {0x00, 0xA0}); // $A000 five times: a set-off of 4010
    const std::string path = WriteRom(rom);
    const fs::path written = dir_ / "hits.txt";
    const RunResult toFile = Run({"-o", written.string(), "--limit", "2", path, "4010"});
    ASSERT_EQ(toFile.exitCode, 0) << toFile.err;
    EXPECT_EQ(toFile.out, "");
    EXPECT_EQ(ReadText(written), "By String Lengths\n"
                                 "Need more addresses\n"
                                 "By SetOff X000\n"
                                 "  Pointer: $00A0  /  Bias: 0x100\n"
                                 "  Pointer: $00A0  /  Bias: 0x102\n"
                                 "   ... 3 more left out by --limit\n"
                                 "   Possible results: 5\n"
                                 "Found by both\n");
    const RunResult json = Run({"--json", "--limit", "1", path, "4010"});
    EXPECT_NE(json.out.find("\"leftOut\": {\"byStringLengths\": 0, \"bySetOff\": 4}"),
              std::string::npos)
        << json.out;
    EXPECT_EQ(json.out.find("\"position\": 258"), std::string::npos) << json.out;

    // A run that fails leaves no file, nor a part of one.
    const fs::path failed = dir_ / "failed.txt";
    const RunResult missing =
        Run({"-o", failed.string(), (dir_ / "none.nes").string(), "10", "20"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_FALSE(fs::exists(failed));
    EXPECT_FALSE(fs::exists(dir_ / "failed.txt.part"));
    EXPECT_EQ(Run({"--limit", "0", path, "4010"}).err,
              "varnis-find: '0' is not a --limit of 1 or more hits\nTry 'varnis-find --help'.\n");
}

} // namespace
