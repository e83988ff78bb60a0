#include "search/layout/LayoutRun.h"

#include "tests/search/MenuRom.h"
#include "tests/search/RomFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varnis {
namespace {

using testing::MenuLayouts;
using testing::MenuRom;
using testing::MenuRomWith;
using testing::TempFolder;
using testing::WriteFile;

LayoutResults Loaded(const TempFolder& folder, const std::vector<std::uint8_t>& image,
                     const LayoutRunOptions& options = {}) {
    const std::string rom = folder.file("menu.nes");
    WriteFile(rom, image);
    return LoadForLayouts(rom, options);
}

LayoutQuery Query(std::vector<std::optional<std::int64_t>> addresses) {
    return {std::move(addresses), 0};
}

std::vector<std::uint32_t> SetOffPositions(const LayoutResults& results) {
    std::vector<std::uint32_t> positions;
    for (const LayoutHit& hit : results.setOffHits)
        positions.push_back(hit.position);
    return positions;
}

// The menu's table at 0x810 with its first string unknown: the set-off
// search finds the pointer to the second string, 0x812, and the table and
// that pointer are one find.
TEST(LayoutRun, MarksTheTableWhoseFirstKnownEntryTheSetOffSearchFound) {
    TempFolder folder;
    LayoutResults results = Loaded(folder, MenuRom());
    EXPECT_EQ(results.prg.start, 16u);
    RunLayoutQuery(results, Query({std::nullopt, 0x1019, 0x1022}));
    ASSERT_EQ(results.lengthHits.size(), 1u);
    EXPECT_EQ(results.lengthHits[0].hit.position, 0x810u);
    EXPECT_EQ(SetOffPositions(results), (std::vector<std::uint32_t>{0x812}));
    EXPECT_EQ(results.lengthMarks, (std::vector<bool>{true}));
    EXPECT_EQ(results.setOffMarks, (std::vector<bool>{true}));
    EXPECT_EQ(results.lengthLabel, "   Possible results: 1");
    EXPECT_EQ(results.setOffLabel, "   Possible results: 1");
}

// Every layout at once, with the big-endian copy of the table planted at
// 0x900. The length hits come layout by layout (16-bit LE at 0x810 and, read
// one byte into the copy, 0x901; 16-bit BE at 0x900; then the same for any
// base), so their positions fall back between layouts. The set-off search
// reads little-endian entries: $9000 at 0x810, 0x8FF and 0x901. Only the
// little-endian hits share their places with set-off hits.
TEST(LayoutRun, MarksAcrossEveryLayoutsHits) {
    TempFolder folder;
    const auto planted = MenuLayouts()[1];
    ASSERT_STREQ(planted.name, "big-endian");
    LayoutRunOptions options;
    options.allLayouts = true;
    LayoutResults results = Loaded(folder, MenuRomWith(planted), options);
    RunLayoutQuery(results, Query({0x1010, 0x1019, 0x1022}));
    std::vector<std::uint32_t> marked;
    std::vector<std::uint32_t> bigEndian;
    for (std::size_t i = 0; i < results.lengthHits.size(); ++i) {
        const LayoutFinding& finding = results.lengthHits[i];
        if (results.lengthMarks[i])
            marked.push_back(finding.hit.position);
        if (results.layouts[finding.layout].bigEndian)
            bigEndian.push_back(finding.hit.position);
    }
    EXPECT_EQ(marked, (std::vector<std::uint32_t>{0x810, 0x901, 0x810, 0x901}));
    EXPECT_EQ(bigEndian, (std::vector<std::uint32_t>{0x900, 0x900}));
    EXPECT_EQ(SetOffPositions(results), (std::vector<std::uint32_t>{0x810, 0x8FF, 0x901}));
    EXPECT_EQ(results.setOffMarks, (std::vector<bool>{true, false, true}));
}

// The set-off search bank by bank: with 16 KB banks the last bank is seen at
// $C000 only and the others at $8000; without banks every window the
// window's rule gives.
TEST(LayoutRun, SearchesTheSetOffPointersOfTheStringsBank) {
    struct Case {
        std::int64_t string;
        std::size_t bankSize;
        std::vector<std::uint32_t> setOff;
    };
    const Case cases[] = {
        {0x4110, 0, {0x200, 0x300}},
        {0x4110, 16384, {0x200}},
        {0x0110, 0, {0x200, 0x300}},
        {0x0110, 16384, {0x300}},
    };
    auto image = testing::MakeRom(2, 0x00);
    testing::PutBytes(image, 0x200, {0x00, 0xC1}); // $C100
    testing::PutBytes(image, 0x300, {0x00, 0x81}); // $8100
    TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.string);
        SCOPED_TRACE(c.bankSize);
        LayoutRunOptions options;
        options.bankSize = c.bankSize;
        LayoutResults results = Loaded(folder, image, options);
        RunLayoutQuery(results, Query({c.string}));
        EXPECT_FALSE(results.lengthSearched);
        EXPECT_EQ(results.lengthLabel, "Need more addresses");
        EXPECT_EQ(SetOffPositions(results), c.setOff);
    }
}

// Combinations merged: a table found by two combinations is listed once, as
// the first saw it, and a set-off hit keeps the address it was found for.
TEST(LayoutRun, MergesTheCombinationsHitsOnce) {
    TempFolder folder;
    LayoutResults results = Loaded(folder, MenuRom());
    const std::vector<std::vector<std::optional<std::int64_t>>> tried = {
        {0x1010, 0x1019, 0x1022},
        {0x1010, 0x1019, 0x102A}, // no table
        {0x1019, 0x1022, 0x102A},
        {0x1010, 0x1019, 0x1022}, // the first again
    };
    const LayoutCombinations found = RunLayoutCombinations(results, tried);
    EXPECT_EQ(results.queries.size(), 4u);
    ASSERT_EQ(results.lengthHits.size(), 2u);
    EXPECT_EQ(results.lengthHits[0].hit.position, 0x810u);
    EXPECT_EQ(results.lengthHits[1].hit.position, 0x812u);
    EXPECT_EQ(results.lengthHits[1].query, 2u);
    EXPECT_EQ(found.lengthCombination, (std::vector<std::size_t>{0, 2}));
    EXPECT_EQ(SetOffPositions(results), (std::vector<std::uint32_t>{0x810, 0x812}));
    EXPECT_EQ(found.setOffCombination, (std::vector<std::size_t>{0, 2}));
    EXPECT_EQ(found.setOffFirstAddress, (std::vector<std::int64_t>{0x1010, 0x1019}));
    EXPECT_EQ(results.lengthMarks, (std::vector<bool>{true, true}));
    EXPECT_EQ(results.setOffMarks, (std::vector<bool>{true, true}));
}

TEST(LayoutRun, SplitLayoutsSkipTheSetOffSearch) {
    TempFolder folder;
    LayoutRunOptions options;
    options.layout = MenuLayouts()[3].layout;
    LayoutResults results = Loaded(folder, MenuRomWith(MenuLayouts()[3]), options);
    RunLayoutQuery(results, Query({0x1010, 0x1019, 0x1022}));
    EXPECT_FALSE(results.setOffSearched);
    EXPECT_TRUE(results.setOffHits.empty());
    EXPECT_EQ(results.setOffLabel, NotSearchedSplit);
}

} // namespace
} // namespace varnis
