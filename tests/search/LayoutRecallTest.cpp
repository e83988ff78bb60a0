// The layout search on labelled ROMs: every planted table of every layout
// is found, alone and in the one pass of many layouts.
#include "testroms/LabelledRom.h"

#include "search/layout/Layout.h"
#include "search/rom/PrgArea.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace varnis {
namespace {

using testroms::HeaderKind;
using testroms::QueryRecipe;

struct QueryCase {
    const char* name;
    QueryRecipe recipe;
};

constexpr QueryCase QueryCases[] = {
    {"three known", {3, 0, 0, false}},
    {"eight, two unknown", {8, 2, 0, false}},
    {"six, a special entry unknown", {6, 0, 1, false}},
    {"seven, a special entry guessed, tolerance 1", {7, 0, 1, true}},
    {"nine, two special entries guessed and one unknown, tolerance 2", {9, 1, 2, true}},
};

// Every layout --all-layouts tries, and some it leaves to the options.
std::vector<Layout> LayoutsToPlant() {
    std::vector<Layout> layouts = AllLayouts(0);
    layouts.push_back({3, false, 1, true, Origin::Cpu, 0});
    layouts.push_back({4, true, 1, true, Origin::Any, 0});
    layouts.push_back({2, false, 3, true, Origin::Self, 0});
    layouts.push_back({2, true, 12, false, Origin::Self, 0});
    return layouts;
}

TEST(LayoutRecall, EveryPlantedTableIsFoundInItsLayout) {
    const std::vector<Layout> layouts = LayoutsToPlant();
    // One seed per header kind; every query case under each.
    for (std::uint32_t seed = 1; seed <= 4; ++seed) {
        const HeaderKind header = testroms::HeaderKinds[seed - 1];
        for (const QueryCase& query : QueryCases) {
            SCOPED_TRACE(std::string(testroms::HeaderName(header)) + ", " + query.name + ", seed " +
                         std::to_string(seed));
            const testroms::LabelledRom rom =
                testroms::MakeLabelledRom(seed, {8, header, layouts, query.recipe});
            if (header != HeaderKind::None) {
                EXPECT_EQ(PrgAreaFromHeader(rom.bytes), rom.prg);
            }
            for (const testroms::PlantedTable& table : rom.tables) {
                SCOPED_TRACE(LayoutName(table.layout));
                LayoutHitList hits;
                SearchLayout(table.layout, table.query, rom.bytes, hits);
                const LayoutHit planted{table.position, table.splitDistance, table.base};
                EXPECT_EQ(UnknownEntries(table.query), table.unknown);
                EXPECT_EQ(MismatchedEntries(table.layout, table.query, rom.bytes, planted),
                          table.mismatched);
                // It, or the first of a run of alike tables it is one of.
                EXPECT_TRUE(std::any_of(hits.begin(), hits.end(),
                                        [&](const LayoutHit& hit) {
                                            const LayoutHitList alike =
                                                AlikeHits(table.layout, rom.bytes, hit);
                                            return std::find(alike.begin(), alike.end(), planted) !=
                                                   alike.end();
                                        }))
                    << "at 0x" << std::hex << table.position << ", " << std::dec << hits.size()
                    << " hits";
            }
        }
    }
}

// The one pass --all-layouts makes over every layout finds, for each
// planted table's query, what that table's layout finds searched alone: in
// random bytes, where few positions of a block pass the shared first stage
// and each is looked at span by span, as on a real ROM.
TEST(LayoutRecall, TheOnePassFindsWhatEachLayoutFindsAlone) {
    const std::vector<Layout> layouts = LayoutsToPlant();
    for (const QueryCase& query : {QueryCases[0], QueryCases[1]}) {
        SCOPED_TRACE(query.name);
        const testroms::LabelledRom rom =
            testroms::MakeLabelledRom(5, {8, HeaderKind::Ines, layouts, query.recipe});
        std::vector<Layout> planted;
        for (const testroms::PlantedTable& table : rom.tables)
            planted.push_back(table.layout);
        for (std::size_t t = 0; t < rom.tables.size(); ++t) {
            const testroms::PlantedTable& table = rom.tables[t];
            SCOPED_TRACE(LayoutName(table.layout));
            std::vector<LayoutHitList> together;
            SearchLayouts(planted, table.query, rom.bytes, together);
            LayoutHitList alone;
            SearchLayout(table.layout, table.query, rom.bytes, alone);
            EXPECT_FALSE(alone.empty());
            EXPECT_EQ(together[t], alone);
        }
    }
}

} // namespace
} // namespace varnis
