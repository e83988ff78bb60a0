#include "search/table/TableDump.h"

#include "search/rom/RomError.h"

#include "MenuRom.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace varnis {
namespace {

// The dump must be the file in tests/search/expected byte for byte. With
// VARNIS_UPDATE_EXPECTED=1 the file is written instead, for a change of
// format to be reviewed in the diff.
void ExpectFile(const std::string& actual, const std::string& name) {
    const std::string path = std::string(VARNIS_EXPECTED_DIR) + "/" + name;
    if (std::getenv("VARNIS_UPDATE_EXPECTED") != nullptr) {
        std::ofstream(path, std::ios::binary) << actual;
        return;
    }
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << name;
    EXPECT_EQ(actual, std::string(std::istreambuf_iterator<char>(in), {})) << name;
}

// The menu's table given by its middle two strings: each writer dumps all
// four entries.
class TableDumpTest : public ::testing::Test {
protected:
    const std::vector<std::uint8_t> image_ = testing::MenuRom();
    const TextTable table_ = testing::MenuTable();
    const TableView view_ = ViewOfHit({0x812, 0x09, 0x90}, 0x1019, 2);
    const TableDump dump_ = MakeTableDump(view_, image_, table_);
};

TEST_F(TableDumpTest, Json) {
    ExpectFile(DumpJson(dump_), "menu-dump.json");
}

TEST_F(TableDumpTest, CartographerBlock) {
    ExpectFile(DumpCartographer(dump_, "menu.nes", "menu.tbl"), "menu-cartographer.txt");
}

TEST_F(TableDumpTest, AtlasScript) {
    ExpectFile(DumpAtlas(dump_, table_, "menu.tbl"), "menu-atlas.txt");
}

TEST(ScriptNumber, WritesHexWithItsSign) {
    EXPECT_EQ(ScriptNumber(0x810), "$810");
    EXPECT_EQ(ScriptNumber(2), "$02");
    // The menu view's bias: target 0x1019 less pointer 0x9009.
    EXPECT_EQ(ScriptNumber(-0x7FF0), "$-7FF0");
}

} // namespace
} // namespace varnis

namespace varnis {
namespace {

[[nodiscard]] testing::MenuLayout MenuLayoutNamed(std::string_view name) {
    for (const testing::MenuLayout& planted : testing::MenuLayouts())
        if (planted.name == name)
            return planted;
    ADD_FAILURE() << name;
    return {};
}

enum class Format { Json, Cartographer, Atlas };

[[nodiscard]] std::string Dump(std::string_view layoutName, Format format) {
    const testing::MenuLayout planted = MenuLayoutNamed(layoutName);
    const auto image = testing::MenuRomWith(planted);
    const TextTable table = testing::MenuTable();
    const auto hit = testing::MenuLayoutHit(planted, image);
    EXPECT_TRUE(hit);
    const TableView view = ViewOfLayoutHit(planted.layout, *hit, image, std::nullopt, 2, 0);
    const TableDump dump = MakeTableDump(view, image, table);
    switch (format) {
    case Format::Json:
        return DumpJson(dump);
    case Format::Cartographer:
        return DumpCartographer(dump, "menu.nes", "menu.tbl");
    case Format::Atlas:
        return DumpAtlas(dump, table, "menu.tbl");
    }
    return {};
}

// Each format writes what it can say of each layout in its own commands:
// Cartographer's endian and pointer space, Atlas's #W24, its byte writes for
// split tables, a header per pointer counted from its own position.
TEST(TableDumpLayouts, WriteEachLayoutInTheFormatsOwnCommands) {
    const struct {
        const char* layout;
        Format format;
        const char* expected;
    } cases[] = {
        {"24-bit", Format::Atlas, "menu-24bit-atlas.txt"},
        {"big-endian", Format::Atlas, "menu-big-endian-atlas.txt"},
        {"big-endian", Format::Cartographer, "menu-big-endian-cartographer.txt"},
        {"records", Format::Cartographer, "menu-records-cartographer.txt"},
        {"split", Format::Atlas, "menu-split-atlas.txt"},
        {"split", Format::Json, "menu-split-dump.json"},
        {"self-relative", Format::Atlas, "menu-self-atlas.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        ExpectFile(Dump(c.layout, c.format), c.expected);
    }
}

TEST(TableDumpLayouts, CartographerRefusesWhatItCannotRead) {
    const struct {
        const char* layout;
        const char* message;
    } cases[] = {
        {"split", "A Cartographer block cannot read a split table: dump it as atlas or json"},
        {"self-relative", "Cartographer's method for pointers counted from their own position "
                          "(relative PC) is reported broken: dump them as atlas or json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layout);
        try {
            (void)Dump(c.layout, Format::Cartographer);
            ADD_FAILURE() << "no refusal";
        } catch (const RomError& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
}

} // namespace
} // namespace varnis
