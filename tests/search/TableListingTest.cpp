/*
 * Checks a table listing against rows worked out by hand, then the reading of a whole ROM file
 * from disk. Each listing test builds an image in memory, makes a view from one hit (a pointer's
 * place and the string it leads to) and hands both to ListTable, which extends the table beyond
 * the entries given. The rows tie pointer, target and text together, so a wrong base or byte order
 * shows in several fields at once. The last test writes real files and covers both a full read and
 * two refusals.
 */
#include "search/table/TableListing.h"

#include "search/rom/RomError.h"
#include "search/rom/WholeRom.h"

#include "MenuRom.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace varnis {
namespace {

// One row of a listing. The index counts from the first given entry, so it is negative for entries
// found before it. The length counts bytes in the image with the end token, not characters of the
// text: "NEW GAME<end>" is 9, and 0x1010 + 9 is 0x1019, the next string.
struct Expected {
    std::int64_t index;
    std::uint32_t entryAt;
    std::vector<std::uint8_t> bytes;
    std::uint32_t pointer;
    std::uint32_t target;
    const char* text;
    std::size_t length;
    bool given;
};

void ExpectEntries(const TableListing& listing, const std::vector<Expected>& expected) {
    // Stops here on a different size, since the loop indexes both lists by the same number; the
    // return leaves only this helper, and the calling test goes on.
    ASSERT_EQ(listing.entries.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const ListedEntry& entry = listing.entries[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(entry.number, i);
        EXPECT_EQ(entry.index, expected[i].index);
        EXPECT_EQ(entry.entryAt, expected[i].entryAt);
        EXPECT_EQ(entry.bytes, expected[i].bytes);
        EXPECT_EQ(entry.pointer, expected[i].pointer);
        EXPECT_EQ(entry.target, expected[i].target);
        EXPECT_EQ(entry.text, expected[i].text);
        EXPECT_EQ(entry.length, expected[i].length);
        EXPECT_EQ(entry.given, expected[i].given);
    }
}

// The menu's table given by its middle two strings: the listing goes one
// entry back and one on, as the dump does, and marks the two given.
TEST(TableListing, ExtendsBothWaysAsTheDumpAndMarksTheGivenEntries) {
    const auto image = testing::MenuRom();
    const TextTable table = testing::MenuTable();
    // $9009 leading to 0x1019 fixes the distance at -0x7FF0, by which $9000 one entry back leads
    // to 0x1010.
    const TableView view = ViewOfHit({0x812, 0x09, 0x90}, 0x1019, 2);
    const TableListing listing = ListTable(view, image, &table);

    EXPECT_FALSE(listing.ascii);
    ExpectEntries(listing, {
                               {-1, 0x810, {0x00, 0x90}, 0x9000, 0x1010, "NEW GAME<end>", 9, false},
                               {0, 0x812, {0x09, 0x90}, 0x9009, 0x1019, "CONTINUE<end>", 9, true},
                               {1, 0x814, {0x12, 0x90}, 0x9012, 0x1022, "OPTIONS<end>", 8, true},
                               {2, 0x816, {0x1A, 0x90}, 0x901A, 0x102A, "CREDITS<end>", 8, false},
                           });
    // The same dump a script is written from.
    ASSERT_EQ(listing.dump.entries.size(), listing.entries.size());
    EXPECT_EQ(DumpJson(listing.dump), DumpJson(MakeTableDump(view, image, table)));
}

// Without a table file the strings read as ASCII ending at 00.
TEST(TableListing, ReadsAsciiEndingAtZeroWithoutATableFile) {
    auto image = testing::MakeRom(1, 0x00);
    const char* strings[] = {"Hello", "World!"};
    // The sizes 6 and 7 take in the terminating zero, so the second string starts at 0x1010 + 6 =
    // 0x1016, where $9006 leads.
    std::memcpy(&image[0x1010], strings[0], 6); // with its 00
    std::memcpy(&image[0x1016], strings[1], 7);
    testing::PutBytes(image, 0x810, {0x00, 0x90, 0x06, 0x90});
    // A pointer $0000 beside these two would lead to -0x7FF0, before the image, so zeros around
    // the table do not lengthen it.
    const TableListing listing =
        ListTable(ViewOfHit({0x810, 0x00, 0x90}, 0x1010, 2), image, nullptr);

    EXPECT_TRUE(listing.ascii);
    ExpectEntries(listing, {
                               {0, 0x810, {0x00, 0x90}, 0x9000, 0x1010, "Hello<END>", 6, true},
                               {1, 0x812, {0x06, 0x90}, 0x9006, 0x1016, "World!<END>", 7, true},
                           });
}

// The pointer bytes come as stored and from where they are stored, for
// the layouts whose bytes are not a little-endian pair.
TEST(TableListing, GivesEachPointerByteWhereItIsStored) {
    // All three first pointers lead to NEW GAME. The split table keeps its four low bytes
    // together, so the first high byte lies 4 on, at 0x904.
    const struct {
        const char* layout;
        std::vector<std::uint8_t> firstBytes;
        std::vector<std::uint32_t> firstPositions;
    } cases[] = {
        {"big-endian", {0x90, 0x00}, {0x900, 0x901}},
        {"split", {0x00, 0x90}, {0x900, 0x904}},
        {"24-bit", {0x00, 0x90, 0x02}, {0x900, 0x901, 0x902}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layout);
        testing::MenuLayout planted;
        for (const testing::MenuLayout& layout : testing::MenuLayouts())
            if (std::string(layout.name) == c.layout)
                planted = layout;
        const auto image = testing::MenuRomWith(planted);
        const auto hit = testing::MenuLayoutHit(planted, image);
        // Must hold before the hit is dereferenced below.
        ASSERT_TRUE(hit);
        const TextTable table = testing::MenuTable();
        const TableListing listing = ListTable(
            ViewOfLayoutHit(planted.layout, *hit, image, std::nullopt, 2, 0), image, &table);
        // The hit is on the middle two strings, so entry 0 at 0x900 is there only if the table was
        // extended backwards.
        ASSERT_EQ(listing.entries.size(), 4u);
        EXPECT_EQ(listing.entries[0].bytes, c.firstBytes);
        EXPECT_EQ(listing.entries[0].bytePositions, c.firstPositions);
        EXPECT_EQ(listing.entries[0].text, "NEW GAME<end>");
        EXPECT_EQ(listing.entries[3].text, "CREDITS<end>");
    }
}

// The view reads the whole file, CHR ROM included, and fails where a search
// would.
TEST(ReadWholeRom, HoldsEveryByteAndKnowsWhereTheImageEnds) {
    testing::TempFolder folder;
    auto rom = testing::MakeRom(1, 0x11);
    // The 8192 bytes added lie past the image: the file has 24592 bytes, the image still ends at
    // 16400.
    rom.resize(rom.size() + 8192, 0xCC);
    testing::WriteFile(folder.file("game.nes"), rom);
    const WholeRom file = ReadWholeRom(folder.file("game.nes"));
    EXPECT_EQ(file.bytes, rom);
    EXPECT_EQ(file.imageLength, 16u + 16384u);
    EXPECT_EQ(file.Image().size(), 16u + 16384u);

    // Cuts from the end, so the header stays as it was while only 100 of its 16384 bytes follow.
    rom.resize(16 + 100);
    testing::WriteFile(folder.file("short.nes"), rom);
    const auto errorOf = [](const std::string& path) -> std::string {
        try {
            static_cast<void>(ReadWholeRom(path));
        } catch (const RomError& error) {
            return error.what();
        }
        // Returned when nothing was thrown, so a read that wrongly succeeds fails the comparison
        // with the message.
        return "read";
    };
    EXPECT_EQ(errorOf(folder.file("short.nes")), "Read beyond end of file");
    EXPECT_EQ(errorOf(folder.file("missing.nes")), "File not found");
}

} // namespace
} // namespace varnis
