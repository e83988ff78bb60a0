#include "search/table/TableRanking.h"

#include "search/table/TablePreview.h"
#include "search/table/TableView.h"

#include "MenuRom.h"

#include <gtest/gtest.h>

namespace varnis {
namespace {

using testing::MenuRom;
using testing::MenuTable;
using testing::PutBytes;

TEST(ViewOfHit, MapsEveryPointerOfEitherSearchToItsString) {
    const auto image = MenuRom();
    // The length search on the middle two strings, and the set-off search on
    // the first: both views lead each entry to its string.
    const TableView lengths = ViewOfHit({0x812, 0x09, 0x90}, 0x1019, 2);
    const TableView setOff = ViewOfHit({0x810, 0x00, 0x90}, 0x1010, 1);
    EXPECT_EQ(lengths.bias, -0x7FF0);
    EXPECT_EQ(setOff.bias, -0x7FF0);
    const std::uint32_t strings[] = {0x1010, 0x1019, 0x1022, 0x102A};
    for (std::int64_t index = -1; index < 3; ++index) {
        EXPECT_EQ(EntryTarget(lengths, image, index), strings[index + 1]);
        EXPECT_EQ(EntryTarget(setOff, image, index + 1), strings[index + 1]);
    }
    // Before the header, past the image, or leading outside it: nothing.
    EXPECT_EQ(EntryPosition(lengths, image, -0x402), std::nullopt);
    EXPECT_EQ(EntryPosition(lengths, image, 0x2000), std::nullopt);
    EXPECT_EQ(EntryTarget(lengths, image, -2), std::nullopt); // $0000 leads to -0x7FF0
}

TEST(PreviewEntries, ShowsTheStartOfEachString) {
    const auto image = MenuRom();
    const TableView view = ViewOfHit({0x810, 0x00, 0x90}, 0x1010, 4);
    const auto previews = PreviewEntries(view, image, MenuTable(), 0, 4, 5);
    ASSERT_EQ(previews.size(), 4U);
    EXPECT_EQ(previews[0].entryAt, 0x810U);
    EXPECT_EQ(previews[0].pointer, 0x9000U);
    EXPECT_EQ(previews[0].target, 0x1010U);
    EXPECT_EQ(previews[0].decoded.text, "NEW G"); // cut at five bytes
    EXPECT_FALSE(previews[0].decoded.ended);
    EXPECT_EQ(PreviewEntries(view, image, MenuTable(), 2, 1)[0].decoded.text, "OPTIONS");
    EXPECT_EQ(QuotedText("a\"b\\c\nd\x01"), R"("a\"b\\c\nd\u0001")");
    // C1 controls escaped like C0; bytes of no UTF-8 character replaced, so
    // that the quoted text is valid JSON whatever it was given.
    EXPECT_EQ(QuotedText("\xC2\x85\xC2\xA0\x7F"), "\"\\u0085\xC2\xA0\\u007f\"");
    EXPECT_EQ(QuotedText("NEW\xFFGAME\xC0\x80\xED\xA0\x80"),
              R"("NEW\ufffdGAME\ufffd\ufffd\ufffd\ufffd\ufffd")");
}

TEST(ExtendTable, FindsTheWholeTableAroundTheGivenEntries) {
    const auto image = MenuRom();
    const TextTable table = MenuTable();
    const struct {
        TableView view;
        std::int64_t firstIndex;
        std::size_t count;
    } cases[] = {
        {ViewOfHit({0x812, 0x09, 0x90}, 0x1019, 2), -1, 4}, // the middle two
        {ViewOfHit({0x810, 0x00, 0x90}, 0x1010, 1), 0, 4},  // the first alone
        {ViewOfHit({0x816, 0x1A, 0x90}, 0x102A, 1), -3, 4}, // the last alone
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.view.position);
        const TableExtent extent = ExtendTable(c.view, image, table);
        EXPECT_EQ(extent.firstIndex, c.firstIndex);
        EXPECT_EQ(extent.count, c.count);
    }
}

TEST(ScoreCandidate, RanksTheRealTableAboveADecoy) {
    auto image = MenuRom();
    // A decoy with the same spacing one byte off: each pointer leads into the
    // middle of a string.
    PutBytes(image, 0x900, {0x0A, 0x90, 0x13, 0x90});
    const TextTable table = MenuTable();

    const CandidateScore real =
        ScoreCandidate(ViewOfHit({0x812, 0x09, 0x90}, 0x1019, 2), image, table, true);
    EXPECT_EQ(ScoreText(real), "score 95: table 0x810, 4 entries\n"
                               "  ends cleanly 2/2 (+35), after an end token 2/2 (+20),\n"
                               "  goes on 2 entries (+10), maps like a bank (+10), same bank (+5),\n"
                               "  found by both (+10), ascending (+5)");
    EXPECT_EQ(real.tableStart, 0x810U);

    const CandidateScore decoy =
        ScoreCandidate(ViewOfHit({0x900, 0x0A, 0x90}, 0x101A, 2), image, table, false);
    EXPECT_EQ(ScoreText(decoy), "score 65: table 0x900, 2 entries\n"
                                "  ends cleanly 2/2 (+35), after an end token 1/2 (+10),\n"
                                "  maps like a bank (+10), same bank (+5), ascending (+5)");

    // Targets that do not decode, in another bank, found by one search, in
    // descending order: nothing to add.
    PutBytes(image, 0x2000, {0x00, 0x80, 0x00, 0x70});
    const CandidateScore none =
        ScoreCandidate(ViewOfHit({0x2000, 0x00, 0x80}, 0x10, 2), image, table, false);
    EXPECT_EQ(ScoreText(none), "score 0: table 0x2000, 2 entries");
}

} // namespace
} // namespace varnis

namespace varnis {
namespace {

// Every layout's table of the menu, found from its middle two strings, reads
// as the same four-entry table: each entry leads to its string, the preview
// decodes it, and ranking extends the table to all four.
TEST(ViewOfLayoutHit, ReadsTheMenuInEveryLayout) {
    const TextTable table = MenuTable();
    const std::uint32_t strings[] = {0x1010, 0x1019, 0x1022, 0x102A};
    for (const testing::MenuLayout& planted : testing::MenuLayouts()) {
        SCOPED_TRACE(planted.name);
        const auto image = testing::MenuRomWith(planted);
        const auto hit = testing::MenuLayoutHit(planted, image);
        ASSERT_TRUE(hit);
        const TableView view = ViewOfLayoutHit(planted.layout, *hit, image, std::nullopt, 2, 0);
        for (std::int64_t index = -1; index < 3; ++index)
            EXPECT_EQ(EntryTarget(view, image, index), strings[index + 1]) << index;
        const auto previews = PreviewEntries(view, image, table, -1, 1);
        ASSERT_EQ(previews.size(), 1U);
        EXPECT_EQ(previews[0].entryAt, 0x900U);
        EXPECT_EQ(previews[0].decoded.text, "NEW GAME");
        const TableExtent extent = ExtendTable(view, image, table);
        EXPECT_EQ(extent.firstIndex, -1);
        EXPECT_EQ(extent.count, 4U);

        // The set-off search's hit on the first string gives the same view
        // (it reads no split tables).
        if (planted.layout.split)
            continue;
        LayoutHit setOff;
        setOff.position = 0x900;
        const TableView first = ViewOfLayoutHit(planted.layout, setOff, image, 0x1010, 1, 0);
        EXPECT_EQ(EntryTarget(first, image, 3), 0x102AU);
    }
}

TEST(ViewOfLayoutHit, SplitTablesReadTheirHighBytesAtTheirDistance) {
    const testing::MenuLayout planted = testing::MenuLayouts()[3];
    const auto image = testing::MenuRomWith(planted);
    const TableView view = ViewOfLayoutHit(planted.layout, *testing::MenuLayoutHit(planted, image),
                                           image, std::nullopt, 2, 0);
    EXPECT_EQ(view.splitDistance, 4U);
    EXPECT_EQ(BytePosition(view, 0x901, 0), 0x901U);
    EXPECT_EQ(BytePosition(view, 0x901, 1), 0x905U);
    EXPECT_EQ(PointerValue(view, image, 0x901), 0x9009U);
    // The last entry's high byte must lie inside the image too.
    EXPECT_EQ(EntryPosition(view, image, static_cast<std::int64_t>(image.size()) - 0x903),
              std::nullopt);
}

// "maps like a bank" follows the bank size named: pointers $B009 $B012 lead
// to the menu's strings through the $A000 window, which 8 KB banks have and
// a 16 KB bank at $8000 or $C000 has not.
TEST(ScoreCandidate, MapsLikeABankUnderTheNamedBankSize) {
    auto image = MenuRom();
    PutBytes(image, 0x900, {0x09, 0xB0, 0x12, 0xB0});
    const TextTable table = MenuTable();
    const struct {
        std::uint32_t bankSize;
        bool maps;
    } cases[] = {{0, true}, {8192, true}, {16384, false}, {32768, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bankSize);
        TableView view = ViewOfHit({0x900, 0x09, 0xB0}, 0x1019, 2);
        view.bankSize = c.bankSize;
        const std::string text = ScoreText(ScoreCandidate(view, image, table, false));
        EXPECT_EQ(text.find("maps like a bank") != std::string::npos, c.maps) << text;
    }
    // Self-relative values are no CPU addresses.
    TableView self = ViewOfHit({0x900, 0x09, 0xB0}, 0x1019, 2);
    self.selfRelative = true;
    self.bias = 0x1019 - (0x900 + static_cast<std::int64_t>(0xB009 - 0x10000));
    EXPECT_EQ(EntryTarget(self, image, 0), 0x1019U);
    EXPECT_EQ(ScoreText(ScoreCandidate(self, image, table, false)).find("maps like a bank"),
              std::string::npos);
}

} // namespace
} // namespace varnis

namespace varnis {
namespace {

// The menu's table read as CPU addresses ranks above the same entries read
// as any base, the less specific reading.
TEST(ScoreCandidate, TheSpecificReadingRanksAboveTheGeneral) {
    const auto image = testing::MenuRom();
    const TextTable table = testing::MenuTable();
    const LayoutHit hit{0x812, 0, 0x9009 - 0x1019, 0};
    Layout cpu;
    Layout any = cpu;
    any.origin = Origin::Any;
    const int specific =
        ScoreCandidate(ViewOfLayoutHit(cpu, hit, image, std::nullopt, 2, 0), image, table, false)
            .points;
    const int general =
        ScoreCandidate(ViewOfLayoutHit(any, hit, image, std::nullopt, 2, 0), image, table, false)
            .points;
    EXPECT_GT(specific, general);
}

// Three given entries that all lead to one string: a run of equal pointers
// (padding) is no longer table for it, while the real table, whose
// neighbours lead to other strings, goes on.
TEST(ScoreCandidate, EqualPointersGoOnOnlyWithOtherStringsAround) {
    auto image = testing::MenuRom();
    // 0x900: $9019 five times; 0x812 is the menu's CONTINUE entry.
    for (std::size_t at = 0x900; at < 0x90A; at += 2)
        PutBytes(image, at, {0x09, 0x90});
    PutBytes(image, 0x812, {0x09, 0x90, 0x09, 0x90, 0x09, 0x90, 0x1A, 0x90});
    const TextTable table = testing::MenuTable();
    const CandidateScore padding =
        ScoreCandidate(ViewOfHit({0x902, 0x09, 0x90}, 0x1019, 3), image, table, false);
    const CandidateScore real =
        ScoreCandidate(ViewOfHit({0x812, 0x09, 0x90}, 0x1019, 3), image, table, false);
    EXPECT_EQ(padding.extent.count, 3U);
    EXPECT_GT(real.extent.count, 3U);
    EXPECT_GT(real.points, padding.points);
}

} // namespace
} // namespace varnis
