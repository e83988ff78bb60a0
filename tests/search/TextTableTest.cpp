/*
 * Checks text tables from reading to use: table text is parsed into entries, which then decode
 * bytes to text, encode text to bytes and are written out again as a table. Most tests parse a
 * small table from a literal and compare exact results, down to line numbers and error messages.
 * The decoding, encoding and end token tests share one table, in which two keys begin with the
 * same byte. The index of strings is checked against direct decoding, so its large comparison
 * means something only while the decoding tests hold.
 */
#include "search/text/TextTable.h"

#include "search/rom/RomImage.h"
#include "search/text/StringIndex.h"
#include "search/table/TableRanking.h"

#include "RomFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>

#include <string>
#include <vector>

namespace varnis {
namespace {

// Turns the outcome into one string, so a table that is wrongly accepted shows up as "parsed"
// against the expected message. Another exception type is not caught and fails the test by itself.
std::string ParseError(std::string_view content) {
    try {
        static_cast<void>(ParseTextTable(content, "menu.tbl"));
    } catch (const RomError& error) {
        return error.what();
    }
    return "parsed";
}

TEST(ParseTextTable, ReadsEachKindOfLine) {
    const TextTable table = ParseTextTable("# menu font\n"
                                           "\n"
                                           "80=A\r\n"
                                           "C0= \n"
                                           "0400=Cecil\n"
                                           "3D==\n"
                                           "/FF=<end>\n"
                                           "/FD\n"
                                           "*FE\n"
                                           "*FC=<br>\n"
                                           "90=é\n",
                                           "menu.tbl");
    const struct {
        std::vector<std::uint8_t> key;
        std::string text;
        TokenKind kind;
        std::size_t line;
    } expected[] = {
        {{0x80}, "A", TokenKind::Text, 3},           {{0xC0}, " ", TokenKind::Text, 4},
        {{0x04, 0x00}, "Cecil", TokenKind::Text, 5}, {{0x3D}, "=", TokenKind::Text, 6},
        {{0xFF}, "<end>", TokenKind::End, 7},        {{0xFD}, "", TokenKind::End, 8},
        {{0xFE}, "", TokenKind::LineBreak, 9},       {{0xFC}, "<br>", TokenKind::LineBreak, 10},
        {{0x90}, "é", TokenKind::Text, 11},
    };
    // Must stop the test on a mismatch, because the loop uses the entry's index to read the
    // expected array.
    ASSERT_EQ(table.entries.size(), std::size(expected));
    for (std::size_t i = 0; i < table.entries.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(table.entries[i].key, expected[i].key);
        EXPECT_EQ(table.entries[i].text, expected[i].text);
        EXPECT_EQ(table.entries[i].kind, expected[i].kind);
        EXPECT_EQ(table.entries[i].line, expected[i].line);
    }
    EXPECT_TRUE(table.hasEndToken);
}

TEST(ParseTextTable, NamesFileLineAndReason) {
    const struct {
        std::string content;
        std::string error;
    } cases[] = {
        {"80\n", "menu.tbl:1: expected HEX=text"},
        {"80=\n", "menu.tbl:1: no text after '='"},
        {"=A\n", "menu.tbl:1: no key before '='"},
        {"8G=A\n", "menu.tbl:1: '8G' is not a key of hex digits"},
        {" 80=A\n", "menu.tbl:1: ' 80' is not a key of hex digits"},
        {"800=A\n", "menu.tbl:1: key '800' has an odd number of digits"},
        {std::string(66, '1') + "=A\n",
         "menu.tbl:1: key '" + std::string(66, '1') + "' is longer than 32 bytes"},
        {"$02=<pause>\n", "menu.tbl:1: expected $HEX=text,N with N the parameters' bytes"},
        {"$02=<pause>,x\n", "menu.tbl:1: expected $HEX=text,N with N the parameters' bytes"},
        {"/=x\n", "menu.tbl:1: no key before '='"},
        {"/\n", "menu.tbl:1: no key after '/'"},
        {"*\n", "menu.tbl:1: no key after '*'"},
        {"80=A\n81=\xC3\n", "menu.tbl:2: not UTF-8 text"},
        {"80=\xC0\x80\n", "menu.tbl:1: not UTF-8 text"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseError(c.content), c.error) << c.content;
    }
}

TEST(LoadTextTable, ReadsTheFileOrNamesItWithTheFileError) {
    testing::TempFolder folder;
    const std::string path = folder.file("font.tbl");
    // The byte order mark must not become part of the first key. The literal is split because a
    // hex escape takes every hex digit after it, so \xBF would swallow the 41. The last line has
    // no newline and must still give an entry.
    const std::string content = "\xEF\xBB\xBF"
                                "41=A\n/00";
    testing::WriteFile(path, {content.begin(), content.end()});
    const TextTable table = LoadTextTable(path);
    ASSERT_EQ(table.entries.size(), 2U);
    EXPECT_EQ(table.entries[0].key, std::vector<std::uint8_t>{0x41});

    const std::string missing = folder.file("missing.tbl");
    try {
        static_cast<void>(LoadTextTable(missing));
        ADD_FAILURE() << "loaded a missing file";
    } catch (const RomError& error) {
        EXPECT_EQ(std::string(error.what()), missing + ": File not found");
    }
}

// A table with a two-byte key that shares its first byte with a one-byte
// key, so longest-match decoding shows.
[[nodiscard]] TextTable MenuTable() {
    // 81 alone is B, but 81 80 is one key, BA!, and not B followed by A.
    return ParseTextTable("80=A\n81=B\n8180=BA!\nC0= \n/FF=<end>\n*FE\n*FC=<br>\n", "menu.tbl");
}

TEST(DecodeText, TakesTheLongestKeyAndStopsAtTheEnd) {
    const TextTable table = MenuTable();
    // The length includes the end token: 80 C0 81 FF gives 4, and the 80 after it is not read. An
    // unknown byte is written as <$12>, counted, and passed over. A line break adds a newline
    // after its own text, so FC gives <br> and then the newline. Running out of data or reaching
    // maxBytes leaves ended false.
    const struct {
        std::vector<std::uint8_t> bytes;
        std::size_t maxBytes;
        std::string text;
        std::string endText;
        std::size_t length;
        std::size_t unknown;
        bool ended;
    } cases[] = {
        {{0x80, 0xC0, 0x81, 0xFF, 0x80}, 99, "A B", "<end>", 4, 0, true},
        {{0x81, 0x80, 0x81, 0xFF}, 99, "BA!B", "<end>", 4, 0, true},
        {{0x80, 0x12, 0xFE, 0x81, 0xFC}, 99, "A<$12>\nB<br>\n", "", 5, 1, false},
        {{0x80, 0x80, 0x80, 0x80}, 2, "AA", "", 2, 0, false},
        {{0x81}, 99, "B", "", 1, 0, false}, // the data ends inside a two-byte key
        {{}, 99, "", "", 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const DecodedText decoded = DecodeText(table, c.bytes, c.maxBytes);
        EXPECT_EQ(decoded.text, c.text);
        EXPECT_EQ(decoded.endText, c.endText);
        EXPECT_EQ(decoded.length, c.length);
        EXPECT_EQ(decoded.unknownBytes, c.unknown);
        EXPECT_EQ(decoded.ended, c.ended);
    }
    // An end token without text of its own is written as the default.
    const std::vector<std::uint8_t> zero = {0x41, 0x00};
    EXPECT_EQ(DecodeText(AsciiTable(), zero, 99).endText, "<END>");
}

TEST(EncodeText, TakesTheLongestTextAndNamesWhatIsMissing) {
    const TextTable table = MenuTable();
    // After A and the space, BA! is taken whole as 81 80. Taking B and A separately would leave
    // '!', which has no key.
    EXPECT_EQ(EncodeText(table, "A BA!"), (std::vector<std::uint8_t>{0x80, 0xC0, 0x81, 0x80}));
    EXPECT_EQ(EncodeText(AsciiTable(), "NEW GAME"),
              (std::vector<std::uint8_t>{'N', 'E', 'W', ' ', 'G', 'A', 'M', 'E'}));
    try {
        // A, B and the space can all be written, so the failure comes at the last character. It is
        // two bytes in UTF-8, and the message has to name it whole.
        static_cast<void>(EncodeText(table, "AB é"));
        ADD_FAILURE() << "encoded a letter the table lacks";
    } catch (const RomError& error) {
        EXPECT_STREQ(error.what(),
                     "'AB é' cannot be written with the table: nothing stands for 'é'");
    }
}

TEST(EndTokenEndsAt, LooksAtTheBytesJustBefore) {
    const TextTable table = MenuTable();
    // The position is where a string would start, so the byte before it decides: nothing before 0,
    // FF before 1, 80 before 2 and FE before 3.
    const std::vector<std::uint8_t> bytes = {0xFF, 0x80, 0xFE, 0x81};
    EXPECT_FALSE(EndTokenEndsAt(table, bytes, 0));
    EXPECT_TRUE(EndTokenEndsAt(table, bytes, 1));
    EXPECT_FALSE(EndTokenEndsAt(table, bytes, 2));
    EXPECT_FALSE(EndTokenEndsAt(table, bytes, 3)); // a line break is no end
}

} // namespace
} // namespace varnis

namespace varnis {
namespace {

// What --save-tbl writes: every entry in its order, no comment or blank
// line (which Atlas refuses), read back as the same table; the skipped
// lines are kept for the note that names them.
TEST(TableFileText, WritesTheEntriesForAnotherReading) {
    // The skipped lines are 1, 4 and 7; the last holds two spaces and still counts as blank.
    const TextTable table =
        ParseTextTable("# font\n/FF=<END>\n/FE\n\n*FD\n*FC=<BR>\n  \n8000=AB\nC0= \n", "font.tbl");
    EXPECT_EQ(TableFileText(table), "/FF=<END>\n/FE\n*FD\n*FC=<BR>\n8000=AB\nC0= \n");
    const TextTable again = ParseTextTable(TableFileText(table), "saved.tbl");
    ASSERT_EQ(again.entries.size(), table.entries.size());
    for (std::size_t i = 0; i < table.entries.size(); ++i) {
        EXPECT_EQ(again.entries[i].key, table.entries[i].key);
        EXPECT_EQ(again.entries[i].text, table.entries[i].text);
        EXPECT_EQ(again.entries[i].kind, table.entries[i].kind);
    }
    EXPECT_TRUE(again.skipped.empty());
    ASSERT_EQ(table.skipped.size(), 3U);
    EXPECT_EQ(table.skipped[0].kind, SkippedLine::Kind::Comment);
    EXPECT_EQ(table.skipped[1].line, 4U);
    EXPECT_EQ(table.skipped[2].kind, SkippedLine::Kind::Blank);
}

} // namespace
} // namespace varnis

namespace varnis {
namespace {

// The index says of every start what decoding from it says, through keys of
// one and two bytes, unknown bytes, line breaks and two end tokens, at every
// bound a ranking or a dump reads to.
TEST(StringIndex, SaysWhatDecodingSaysFromEveryByte) {
    const TextTable table =
        ParseTextTable("/FF=<END>\n/FE\n*FD\n41=A\n42=B\n4142=AB\nF001=<X>\n", "font.tbl");
    // The fixed seed gives the same bytes on every run, so a reported position can be looked up
    // again.
    std::mt19937 random(3);
    constexpr std::uint8_t alphabet[] = {0x41, 0x42, 0xFF, 0xFE, 0xFD, 0xF0, 0x01, 0x99};
    std::vector<std::uint8_t> image(6000);
    for (std::uint8_t& byte : image)
        byte = random() % 9 == 0 ? 0xFF : alphabet[random() % std::size(alphabet)];
    // Bytes 100 to 4399 hold no end token, so the string from 100 ends only within a bound above
    // 4300 bytes.
    std::fill(image.begin() + 100, image.begin() + 4400, 0x41); // a string longer than a dump reads
    const StringIndex strings(table, image);
    // The small bounds cut through strings and keys: from 41 42 FF, a bound of 3 just reaches the
    // end token, while a bound of 1 stops inside the key 4142.
    for (const std::size_t maxBytes : {std::size_t{1}, std::size_t{3}, RankBytes, MaxIndexedBytes}) {
        for (std::size_t at = 0; at < image.size(); ++at) {
            const DecodedText decoded = DecodeText(table, std::span(image).subspan(at), maxBytes);
            const StringIndex::StringAt string = strings.At(at, maxBytes);
            ASSERT_EQ(string.ended, decoded.ended) << at << " within " << maxBytes;
            // Without an end token only the flag has to agree; the index's other fields are not
            // compared.
            if (!decoded.ended)
                continue;
            ASSERT_EQ(string.length, decoded.length) << at;
            ASSERT_EQ(string.unknownBytes, decoded.unknownBytes) << at;
            ASSERT_EQ(string.empty, decoded.text.empty()) << at;
        }
    }
}

} // namespace
} // namespace varnis

namespace varnis {
namespace {

// The lines of Atlas, Cartographer and Thingy tables: linked control codes
// read with their parameters, bookmarks, dakuten lines and an end of no
// bytes skipped, an end token of empty text, keys of five bytes, and a key
// given twice kept as first given, with a warning that names both lines.
TEST(ParseTextTable, ReadsTheTablesPeopleHave) {
    const TextTable table = ParseTextTable("(8000h)Text1\n"
                                           "[8000h-8450h]Block 1\n"
                                           "!80=\xE3\x82\x9B\n"
                                           "@81=\xE3\x82\x9C\n"
                                           "/<END>\n"
                                           "/FF=\n"
                                           "$02=<pause>,1\n"
                                           "$03=wait,2\n"
                                           "41=A\n"
                                           "0102030405=<five>\n"
                                           "41=B\n",
                                           "game.tbl");
    ASSERT_EQ(table.entries.size(), 5U);
    ASSERT_EQ(table.skipped.size(), 6U);
    EXPECT_EQ(table.skipped[0].kind, SkippedLine::Kind::Bookmark);
    EXPECT_EQ(table.skipped[2].kind, SkippedLine::Kind::Dakuten);
    EXPECT_EQ(table.skipped[4].kind, SkippedLine::Kind::EndWithoutBytes);
    EXPECT_EQ(table.skipped[5].kind, SkippedLine::Kind::DuplicateKey);
    EXPECT_EQ(table.warnings,
              std::vector<std::string>{"game.tbl:11: duplicate key 41, first on line 9: the first is kept"});
    // Parameters are consumed before the next key is sought: 03 takes 01 02, and only the
    // following 01 starts the five-byte key. The value goes inside the closing bracket of <pause>,
    // but after wait, which has none.
    const std::vector<std::uint8_t> bytes = {0x41, 0x02, 0x0F, 0x03, 0x01, 0x02, 0x01, 0x02,
                                             0x03, 0x04, 0x05, 0x41, 0xFF};
    const DecodedText decoded = DecodeText(table, bytes, 99);
    EXPECT_EQ(decoded.text, "A<pause $0F>wait $01 $02<five>A");
    EXPECT_EQ(decoded.unknownBytes, 0U);
    EXPECT_TRUE(decoded.ended);
    EXPECT_EQ(decoded.endText, "<END>");
    // Written back as the table file --tbl reads.
    EXPECT_EQ(TableFileText(table), "/FF\n$02=<pause>,1\n$03=wait,2\n41=A\n0102030405=<five>\n");
    // The index and the dump's text writer take the parameters with the code.
    const StringIndex strings(table, bytes);
    // All 13 bytes count: two letters, codes of 2 and 3 bytes with their parameters, the five-byte
    // key and the end token.
    EXPECT_EQ(strings.At(0, 99).length, bytes.size());
    EXPECT_EQ(strings.At(0, 99).unknownBytes, 0U);
}

} // namespace
} // namespace varnis
