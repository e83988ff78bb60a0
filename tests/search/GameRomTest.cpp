// The generated games the scan is measured on: their labels are the truth.
#include "testroms/GameRom.h"

#include "search/layout/Layout.h"
#include "search/text/TextTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace varnis {
namespace {

// The games the scan is measured on say the truth: every planted table's
// entries lead to its labelled targets, each a string that decodes cleanly
// through the game's table (a table of tables: the first entries of the
// tables it names), and no two tables share a byte.
TEST(GameRom, TablesLeadWhereTheirLabelsSay) {
    for (std::uint32_t seed = 0; seed < 24; ++seed) {
        const bool ascii = seed % 4 == 3;
        const testroms::GameRom rom = testroms::MakeGameRom(seed, 2 + seed % 6, 6, ascii);
        const TextTable table = ascii ? AsciiTable() : ParseTextTable(rom.tableText, "game");
        std::vector<std::pair<std::size_t, std::size_t>> spans;
        for (const testroms::GameTable& planted : rom.tables) {
            const LayoutHit hit{planted.position, planted.splitDistance, planted.base, 0};
            ASSERT_EQ(planted.targets.size(), planted.entries);
            for (std::size_t j = 0; j < planted.entries; ++j) {
                const std::uint32_t target = planted.targets[j];
                EXPECT_EQ(EntryTarget(planted.layout, rom.bytes, hit, j), target)
                    << "seed " << seed << " table " << planted.position << " entry " << j;
                if (planted.ofTables) {
                    EXPECT_TRUE(std::any_of(rom.tables.begin(), rom.tables.end(),
                                            [&](const auto& t) { return t.position == target; }));
                    continue;
                }
                const DecodedText text =
                    DecodeText(table, std::span(rom.bytes).subspan(target), 256);
                EXPECT_TRUE(text.ended && text.unknownBytes == 0 && !text.text.empty())
                    << "seed " << seed << " target " << target;
            }
            const Layout& layout = planted.layout;
            const std::size_t last =
                planted.position + (planted.entries - 1) * layout.stride +
                (layout.width - 1) * (layout.split ? planted.splitDistance : 1);
            for (const auto& [begin, end] : spans)
                EXPECT_TRUE(last < begin || planted.position > end) << "seed " << seed;
            spans.emplace_back(planted.position, last);
        }
    }
}

} // namespace
} // namespace varnis
