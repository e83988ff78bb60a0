#include "search/TableRanking.h"

#include "search/TablePreview.h"
#include "search/TableView.h"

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
    EXPECT_EQ(ScoreText(real), "score 95: ends cleanly 2/2 +35, after an end token 2/2 +20, "
                               "goes on 2 entries +10, maps like a bank +10, same bank +5, "
                               "found by both +10, ascending +5; table 0x810, 4 entries");
    EXPECT_EQ(real.tableStart, 0x810U);

    const CandidateScore decoy =
        ScoreCandidate(ViewOfHit({0x900, 0x0A, 0x90}, 0x101A, 2), image, table, false);
    EXPECT_EQ(ScoreText(decoy), "score 65: ends cleanly 2/2 +35, after an end token 1/2 +10, "
                                "maps like a bank +10, same bank +5, ascending +5; table 0x900, "
                                "2 entries");

    // Targets that do not decode, in another bank, found by one search, in
    // descending order: nothing to add.
    PutBytes(image, 0x2000, {0x00, 0x80, 0x00, 0x70});
    const CandidateScore none =
        ScoreCandidate(ViewOfHit({0x2000, 0x00, 0x80}, 0x10, 2), image, table, false);
    EXPECT_EQ(ScoreText(none), "score 0: table 0x2000, 2 entries");
}

} // namespace
} // namespace varnis
