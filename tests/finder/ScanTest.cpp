// --scan as a user runs it: the demo's menu found with nothing typed, and a
// small image of tables that share a string, lead into another bank, and a
// table of tables over them; the list cut by --limit, one of it dumped, its
// JSON, and the command lines --scan refuses.
#include "FinderFixture.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>
#include <vector>

using namespace varnis::finder::test;

namespace {

// Whether text is one JSON value and nothing else: a strict reading of the
// grammar (objects, arrays, strings with their escapes, numbers, literals).
class JsonReader final {
public:
    explicit JsonReader(std::string_view text) : text_(text) {}

    [[nodiscard]] bool Valid() {
        Space();
        if (!Value())
            return false;
        Space();
        return at_ == text_.size();
    }

private:
    void Space() {
        while (at_ < text_.size() &&
               std::string_view(" \t\r\n").find(text_[at_]) != std::string_view::npos)
            ++at_;
    }
    bool Take(char c) {
        Space();
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    bool String() {
        if (!Take('"'))
            return false;
        while (at_ < text_.size() && text_[at_] != '"') {
            const auto c = static_cast<unsigned char>(text_[at_++]);
            if (c < 0x20)
                return false;
            if (c == '\\') {
                if (at_ >= text_.size())
                    return false;
                const char escape = text_[at_++];
                if (escape == 'u') {
                    for (int k = 0; k < 4; ++k)
                        if (at_ >= text_.size() ||
                            std::isxdigit(static_cast<unsigned char>(text_[at_++])) == 0)
                            return false;
                } else if (std::string_view("\"\\/bfnrt").find(escape) == std::string_view::npos) {
                    return false;
                }
            }
        }
        return Take('"');
    }
    bool Number() {
        const std::size_t start = at_;
        if (at_ < text_.size() && text_[at_] == '-')
            ++at_;
        while (at_ < text_.size() &&
               (std::isdigit(static_cast<unsigned char>(text_[at_])) != 0 ||
                std::string_view(".eE+-").find(text_[at_]) != std::string_view::npos))
            ++at_;
        return at_ > start && std::isdigit(static_cast<unsigned char>(text_[at_ - 1])) != 0;
    }
    bool Value() {
        Space();
        if (at_ >= text_.size())
            return false;
        const char c = text_[at_];
        if (c == '{') {
            ++at_;
            if (Take('}'))
                return true;
            do {
                if (!String() || !Take(':') || !Value())
                    return false;
            } while (Take(','));
            return Take('}');
        }
        if (c == '[') {
            ++at_;
            if (Take(']'))
                return true;
            do {
                if (!Value())
                    return false;
            } while (Take(','));
            return Take(']');
        }
        if (c == '"')
            return String();
        for (const std::string_view literal : {"true", "false", "null"}) {
            if (text_.substr(at_, literal.size()) == literal) {
                at_ += literal.size();
                return true;
            }
        }
        return Number();
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

// 32 KB of PRG, zeros but for ASCII strings in the second 16 KB bank
// ($D000 up) and, in the first, three tables of 16-bit CPU addresses that
// lead there and a table of tables that leads to them.
std::vector<std::uint8_t> TablesRom() {
    std::vector<std::uint8_t> rom = BlankRom(2);
    const std::string strings = std::string("HELLO\0WORLD\0SHARED TEXT\0MORE\0LAST ONE\0", 39);
    std::copy(strings.begin(), strings.end(), rom.begin() + 0x5010);
    Put(rom, 0x0810,
        {0x00, 0xD0,   // $D000 HELLO
         0x06, 0xD0,   // $D006 WORLD
         0x0C, 0xD0}); // $D00C SHARED TEXT
    Put(rom, 0x0910,
        {0x0C, 0xD0,   // $D00C SHARED TEXT, again
         0x18, 0xD0,   // $D018 MORE
         0x1D, 0xD0}); // $D01D LAST ONE
    Put(rom, 0x0A10,
        {0x1D, 0xD0,   // $D01D LAST ONE
         0x00, 0xD0,   // $D000 HELLO
         0x18, 0xD0}); // $D018 MORE
    Put(rom, 0x0B10,
        {0x00, 0x88,   // $8800, the first table
         0x00, 0x89,   // $8900
         0x00, 0x8A}); // $8A00
    return rom;
}

[[nodiscard]] std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

} // namespace

// The README's first run: the demo's menu, and nothing else, through the
// shipped table with nothing typed.
TEST_F(FinderTest, ScanListsTheDemoMenuFirst) {
    ExpectResults(
        Run({"--scan", "--tbl", VARNIS_DEMO_TABLE, VARNIS_DEMO_ROM}),
        "Scanned 114 layouts for tables leading to 11 string starts\n"
        "Tables\n"
        "  Table 0x810-0x817: 4 entries  /  Layout: 16-bit LE, CPU  /  Bank: 0  CPU: $8800\n"
        "    score 90: table 0x810, 4 entries\n"
        "      ends cleanly 4/4 (+35), after an end token 4/4 (+20),\n"
        "      leads to 4 strings (+5), maps like a bank (+10), same bank (+5),\n"
        "      strings together 4/4 (+10), ascending (+5)\n"
        "    0x810: $9000 -> 0x1010 \"NEW GAME\"\n"
        "    0x812: $9009 -> 0x1019 \"CONTINUE\"\n"
        "    0x814: $9012 -> 0x1022 \"OPTIONS\"\n"
        "1 table\n");
}

// Tables that share a string and lead into another bank are each listed
// once, whatever else reads their bytes; the one leading to the others is
// named a table of tables.
TEST_F(FinderTest, ScanFindsSharedStringsOtherBanksAndTablesOfTables) {
    const RunResult result = Run({"--scan", "--ascii", WriteRom(TablesRom())});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    for (const char* line :
         {"  Table 0x810-0x815: 3 entries  /  Layout: 16-bit LE, CPU  /  Bank: 0  CPU: $8800\n",
          "  Table 0x910-0x915: 3 entries  /  Layout: 16-bit LE, CPU  /  Bank: 0  CPU: $8900\n",
          "  Table 0xA10-0xA15: 3 entries  /  Layout: 16-bit LE, CPU  /  Bank: 0  CPU: $8A00\n",
          "  Table 0xB10-0xB15: 3 entries  /  Layout: 16-bit LE, CPU  /  Bank: 0  CPU: $8B00  /  "
          "Table of tables\n",
          "    0x814: $D00C -> 0x501C \"SHARED TEXT\"\n",
          "    0x910: $D00C -> 0x501C \"SHARED TEXT\"\n", "    0xB10: $8800 -> table 0x810\n",
          "\n4 tables\n"})
        EXPECT_EQ(Count(result.out, line), 1U) << line << result.out;
    EXPECT_EQ(Count(result.out, "\n  Table "), 4U) << result.out;
}

// --limit keeps the best of the list; --dump-at dumps the listed table
// holding the position, --dump alone the first.
TEST_F(FinderTest, ScanListWorksWithLimitAndDumpAt) {
    const std::string rom = WriteRom(TablesRom());
    const RunResult limited = Run({"--scan", "--ascii", "--limit", "1", rom});
    ASSERT_EQ(limited.exitCode, 0) << limited.err;
    EXPECT_EQ(Count(limited.out, "\n  Table "), 1U) << limited.out;
    EXPECT_NE(limited.out.find("   ... 3 more left out by --limit\n4 tables\n"), std::string::npos)
        << limited.out;

    const RunResult dumped =
        Run({"--scan", "--ascii", "--dump", "json", "--dump-at", "0x914", rom});
    ASSERT_EQ(dumped.exitCode, 0) << dumped.err;
    EXPECT_NE(dumped.out.find(R"("table": {"start": 2320, "entries": 3,)"), std::string::npos)
        << dumped.out;
    const RunResult missing =
        Run({"--scan", "--ascii", "--dump", "json", "--dump-at", "2000", rom});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.err, "varnis-find: No table at 0x2000\n");
    EXPECT_EQ(missing.out, "");
}

TEST_F(FinderTest, ScanJsonIsValidWithEveryField) {
    const RunResult result =
        Run({"--scan", "--ascii", "--json", "--limit", "3", WriteRom(TablesRom())});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(JsonReader(result.out).Valid()) << result.out;
    for (
        const char* field :
        {R"("format": 1)",
         R"("scan": {"prgStart": 16, "prgSize": 32768, "banks": null, )"
         R"("layouts": 114, )",
         R"("tables": 4})", R"("leftOut": 1)",
         R"({"rank": 1, "position": 2064, "entries": 3, "line": "Table 0x810-0x815: 3 entries  /  )"
         R"(Layout: 16-bit LE, CPU  /  Bank: 0  CPU: $8800", "layout": "16-bit LE, CPU", )"
         R"("width": 2, "bigEndian": false, "stride": 2, "split": false, "origin": "cpu", )"
         R"("base": 32752, "bank": 0, "cpu": 34816, "ofTables": false, "foldedReadings": )",
         R"("score": 80, "reasons": [{"text": "ends cleanly 3/3", "points": 35}, )"
         R"({"text": "after an end token 3/3", "points": 20}, )"
         R"({"text": "maps like a bank", "points": 10}, )"
         R"({"text": "strings together 3/3", "points": 10}, {"text": "ascending", "points": 5}], )",
         // The table of tables scores as the tables it leads to: 80, 80, and
         // 71 for the third, whose first two strings lie apart.
         R"("ofTables": true, "foldedReadings": 3, "score": 77, )"
         R"("reasons": [{"text": "leads to 3 tables scoring 77", "points": 77}])",
         R"("preview": [{"position": 2064, "pointer": 53248, "target": 20496, "text": "HELLO", )"
         R"("ended": true})"})
        EXPECT_NE(result.out.find(field), std::string::npos) << field << "\n" << result.out;
}

// The scan needs the strings' encoding and chooses the layouts itself.
TEST_F(FinderTest, ScanRefusesWhatItCannotRun) {
    const std::string rom = WriteRom(TablesRom());
    struct Case {
        std::vector<std::string> arguments;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {{"--scan", rom}, "--scan needs the strings' encoding: --tbl FILE, or --ascii"},
        {{"--scan", "--ascii", rom, "1010"}, "--scan takes a ROM and no offset"},
        {{"--scan", "--ascii", "--text", "HELLO", rom}, "--scan finds the tables without --text"},
        {{"--scan", "--ascii", "--width", "3", rom},
         "--scan tries every layout itself: of the layout options it takes --header and --banks"},
    };
    for (const Case& c : cases) {
        const RunResult result = Run(c.arguments);
        EXPECT_EQ(result.exitCode, 2) << c.reason;
        EXPECT_EQ(result.err, "varnis-find: " + c.reason + "\nTry 'varnis-find --help'.\n");
        EXPECT_EQ(result.out, "");
    }
}
