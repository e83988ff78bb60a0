// varnis-find's pointer layouts: each option, the offsets they take, and
// the text options reading every layout.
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
    const std::string missing = (dir_ / "missing.nes").string();
    const BadArguments cases = {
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
    ExpectRefused(cases);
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
