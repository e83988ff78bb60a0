/*
 * Runs the length search and the set-off search together on a small image built in memory, and
 * checks their hits, marks and labels. The marks run parallel to the hits: a mark is true where
 * the other search found the same position. A last test covers turning the typed hexadecimal
 * addresses into the numbers such a search takes.
 */
#include "search/pointer/SearchRun.h"

#include "search/rom/RomError.h"
#include "search/rom/RomImage.h"
#include "tests/search/HitPositions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace varnis {
namespace {

using testing::Positions;

// One bank of zeros with the demo's menu table at 0x810 and a lone set-off
// pointer at 0x900 that the length pattern does not reach.
std::vector<std::uint8_t> MenuImage() {
    std::vector<std::uint8_t> image(ImageLength(1), 0x00);
    const std::vector<std::uint8_t> table = {
        0x00, 0x90, // $9000 -> 0x1010
        0x09, 0x90, // $9009 -> 0x1019
        0x12, 0x90, // $9012 -> 0x1022
    };
    std::copy(table.begin(), table.end(), image.begin() + 0x810);
    image[0x900] = 0x00; // $B000: the set-off search's next window
    image[0x901] = 0xB0;
    return image;
}

TEST(RunSearch, RunsBothSearchesAndMarksWhatBothFound) {
    // The gaps between the addresses, 9 and 9, equal those between $9000, $9009 and $9012, so the
    // length search hits at 0x810. The table's words at 0x812 and 0x814 are no set-off hits.
    const SearchResults results =
        RunSearch(std::vector<std::int32_t>{0x1010, 0x1019, 0x1022}, MenuImage());
    EXPECT_TRUE(results.lengthSearched);
    EXPECT_EQ(Positions(results.lengthHits), (std::vector<std::uint32_t>{0x810}));
    EXPECT_EQ(Positions(results.setOffHits), (std::vector<std::uint32_t>{0x810, 0x900}));
    EXPECT_EQ(results.lengthMarks, (std::vector<bool>{true}));
    EXPECT_EQ(results.setOffMarks, (std::vector<bool>{true, false}));
    EXPECT_EQ(results.lengthLabel, "   Possible results: 1");
    EXPECT_EQ(results.setOffLabel, "   Possible results: 2");
}

// A single address has no gap to compare, so the label asks for more addresses and no set-off hit
// can be marked.
TEST(RunSearch, OneAddressSkipsTheLengthSearch) {
    const SearchResults results = RunSearch(std::vector<std::int32_t>{0x1010}, MenuImage());
    EXPECT_FALSE(results.lengthSearched);
    EXPECT_TRUE(results.lengthHits.empty());
    EXPECT_EQ(results.lengthLabel, "Need more addresses");
    EXPECT_EQ(Positions(results.setOffHits), (std::vector<std::uint32_t>{0x810, 0x900}));
    EXPECT_EQ(results.setOffMarks, (std::vector<bool>{false, false}));
}

TEST(AddressValues, ConvertsInOrderOrNamesTheBadCharacter) {
    const std::vector<std::string> texts = {"1010", "c010", ""};
    EXPECT_EQ(AddressValues(texts), (std::vector<std::int32_t>{0x1010, 0xC010, 0}));
    // The first text is valid; the error names the offending character of the second one, not the
    // whole text.
    const std::vector<std::string> bad = {"10", "1G0"};
    try {
        static_cast<void>(AddressValues(bad));
        FAIL() << "no error";
    } catch (const RomError& error) {
        EXPECT_STREQ(error.what(), "'G' is not a valid integer value");
    }
}

} // namespace
} // namespace varnis
