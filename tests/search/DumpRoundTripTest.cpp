// A dumped table goes back into the ROM exactly: the Atlas script of every
// layout's table, inserted into a copy whose pointers and strings are
// zeroed, gives the ROM back byte for byte, and the dump holds the whole
// table, no entry more.
#include "search/table/TableDump.h"

#include "search/rom/HexText.h"
#include "testroms/LabelledRom.h"

#include "AtlasInserter.h"
#include "MenuRom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace varnis {
namespace {

[[nodiscard]] std::string FirstDifference(const std::vector<std::uint8_t>& got,
                                          const std::vector<std::uint8_t>& expected) {
    for (std::size_t i = 0; i < std::min(got.size(), expected.size()); ++i)
        if (got[i] != expected[i])
            return "first difference at 0x" + Hex2(static_cast<std::uint32_t>(i)) + ": " +
                   Hex2(got[i]) + " instead of " + Hex2(expected[i]);
    return got.size() == expected.size() ? "" : "the sizes differ";
}

// The dump of the planted table as the layout search finds it from the
// query, of the longest of its alike tables when it is a run of them.
[[nodiscard]] std::optional<TableDump> DumpOfPlanted(const testroms::PlantedTable& planted,
                                                     std::span<const std::uint8_t> image,
                                                     const TextTable& table) {
    LayoutHitList hits;
    SearchLayout(planted.layout, planted.query, image, hits);
    for (const LayoutHit& hit : hits) {
        if (!HitCovers(planted.layout, hit, planted.position, planted.splitDistance))
            continue;
        std::vector<TableView> views;
        for (const LayoutHit& alike : AlikeHits(planted.layout, image, hit))
            views.push_back(ViewOfLayoutHit(planted.layout, alike, image, std::nullopt,
                                            planted.query.addresses.size(), 0));
        return DumpOfAlikeTables(views, image, table);
    }
    return std::nullopt;
}

TEST(DumpRoundTrip, EveryLayoutsTableGoesBackByteForByte) {
    const TextTable table = ParseTextTable(testroms::TrapTableText(), "trap.tbl");
    std::size_t cases = 0;
    for (const testroms::HeaderKind header : testroms::HeaderKinds) {
        for (const Layout& layout : AllLayouts(16)) {
            for (std::uint32_t seed = 1; seed <= 3; ++seed) {
                const testroms::TrapRom rom = testroms::MakeTrapRom(seed, layout, header);
                const testroms::PlantedTable& planted = rom.table;
                SCOPED_TRACE(LayoutName(layout) + ", header " +
                             std::string(testroms::HeaderName(header)) + ", seed " +
                             std::to_string(seed) + ", table at 0x" + Hex2(planted.tableStart));
                const auto dump = DumpOfPlanted(planted, rom.bytes, table);
                ASSERT_TRUE(dump) << "the search does not find the table";
                ASSERT_FALSE(dump->entries.empty());
                // Now and then a split table's bytes read as well at another
                // distance; the dump says so, and what it took must still go
                // back exactly.
                const bool ambiguous =
                    std::any_of(dump->notes.begin(), dump->notes.end(), [](const std::string& n) {
                        return n.starts_with("Split distance");
                    });
                if (!ambiguous) {
                    EXPECT_EQ(dump->entries.front().entryAt, planted.tableStart)
                        << ExtentNote(*dump);
                    EXPECT_EQ(dump->entries.size(), rom.entries) << ExtentNote(*dump);
                }

                std::vector<std::uint8_t> copy = rom.bytes;
                for (std::size_t e = 0; e < dump->entries.size(); ++e)
                    for (std::size_t weight = 0; weight < layout.width; ++weight)
                        copy[BytePosition(dump->view, dump->entries[e].entryAt, weight)] = 0;
                for (const auto& [begin, end] : rom.strings)
                    if (!ambiguous)
                        std::fill(copy.begin() + begin, copy.begin() + end, 0);
                for (const DumpRun& run : dump->runs)
                    if (ambiguous)
                        std::fill(copy.begin() + run.start, copy.begin() + run.last + 1, 0);
                const std::string script = DumpAtlas(*dump, table, "trap.tbl");
                testing::AtlasInserter inserter(testroms::TrapTableText());
                const auto error = inserter.Insert(script, copy);
                ASSERT_FALSE(error) << *error << "\n" << script;
                EXPECT_EQ(inserter.tableFile, "trap.tbl");
                ASSERT_EQ(FirstDifference(copy, rom.bytes), "") << script;

                ++cases;
                if (ambiguous)
                    continue;
                // The other formats name the same table.
                const std::string json = DumpJson(*dump);
                EXPECT_NE(json.find("\"table\": {\"start\": " + std::to_string(planted.tableStart) +
                                    ", \"entries\": " + std::to_string(rom.entries) + ","),
                          std::string::npos)
                    << json;
                if (!layout.split && layout.origin != Origin::Self) {
                    const std::string block = DumpCartographer(*dump, "trap.nes", "trap.tbl");
                    EXPECT_NE(
                        block.find("#POINTER TABLE START:\t" + ScriptNumber(planted.tableStart) +
                                   "\n" + "#POINTER TABLE STOP:\t" +
                                   ScriptNumber(planted.tableStart + rom.entries * layout.stride)),
                        std::string::npos)
                        << block;
                }
            }
        }
    }
    std::printf("[ round    ] %zu tables dumped and inserted back\n", cases);
}

} // namespace
} // namespace varnis
