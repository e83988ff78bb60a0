/*
 * Checks the JSON, Cartographer and Atlas dumps of one pointer table against expected files, byte
 * for byte. The fixture builds a view from a hit, widens it with ExtendTable and hands the
 * resulting entries to each writer.
 */
#include "search/TableDump.h"

#include "MenuRom.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace varnis {
namespace {

[[nodiscard]] std::string Expected(const std::string& name) {
    std::ifstream in(std::string(VARNIS_EXPECTED_DIR) + "/" + name, std::ios::binary);
    // Doesn't stop the test: a file that fails to open reads as an empty string, so the caller's
    // comparison still runs.
    EXPECT_TRUE(in) << name;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The menu's table given by its middle two strings: each writer dumps all
// four entries.
class TableDumpTest : public ::testing::Test {
protected:
    const std::vector<std::uint8_t> image_ = testing::MenuRom();
    const TextTable table_ = testing::MenuTable();
    const TableView view_ = ViewOfHit({0x812, 0x09, 0x90}, 0x1019, 2);
    // Must stay last: members are initialised in declaration order, and this one reads the three
    // above.
    const std::vector<EntryPreview> entries_ =
        DumpEntries(view_, image_, table_, ExtendTable(view_, image_, table_));
};

TEST_F(TableDumpTest, Json) {
    EXPECT_EQ(DumpJson(view_, entries_), Expected("menu-dump.json"));
}

TEST_F(TableDumpTest, CartographerBlock) {
    EXPECT_EQ(DumpCartographer(view_, entries_, "menu.nes", "menu.tbl"),
              Expected("menu-cartographer.txt"));
}

TEST_F(TableDumpTest, AtlasScript) {
    EXPECT_EQ(DumpAtlas(view_, entries_, "menu.tbl"), Expected("menu-atlas.txt"));
}

TEST(ScriptNumber, WritesHexWithItsSign) {
    EXPECT_EQ(ScriptNumber(0x810), "$810");
    EXPECT_EQ(ScriptNumber(2), "$02");
    // The menu view's bias: target 0x1019 less pointer 0x9009.
    EXPECT_EQ(ScriptNumber(-0x7FF0), "$-7FF0");
}

} // namespace
} // namespace varnis
