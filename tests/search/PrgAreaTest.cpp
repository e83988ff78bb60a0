/*
 * Checks how the PRG area of a ROM file is found and how places inside it map to CPU addresses.
 * The first tests take the area from header bytes or from an offset given by the caller, and load
 * files accordingly. The later ones turn a file offset into a bank and the addresses at which that
 * bank can be seen, choose one address by a pointer's value, and list the 16-bit values the
 * set-off search looks for.
 */
#include "search/rom/PrgArea.h"

#include "RomFiles.h"
#include "search/layout/Layout.h"
#include "search/pointer/PointerSearch.h"
#include "search/rom/RomError.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace varnis {
namespace {

struct HeaderCase {
    const char* name;
    std::array<std::uint8_t, 4> flags; // header bytes 4, 6, 7 and 9
    // Offset of the area in the file, then its length in bytes.
    PrgArea expected;
};

TEST(PrgAreaTest, HeadersAnnounceTheirPrgArea) {
    // A trainer adds 512 bytes, so the area starts at 16 + 512 = 528. In NES 2.0 the low half of
    // byte 9 extends the bank count: 1 and 0x02 give 0x102 banks. If that half is 0xF, byte 4
    // holds an exponent and a multiplier instead: 0x29 is 10 and 1, so 2^10 * (1 * 2 + 1) = 3072,
    // and 0x40 is 16 and 0, so 2^16 * 1 = 65536.
    const HeaderCase cases[] = {
        {"iNES, 2 banks", {0x02, 0x00, 0x00, 0x00}, {16, 0x8000}},
        {"iNES with trainer", {0x02, 0x04, 0x00, 0x00}, {528, 0x8000}},
        {"iNES ignores byte 9", {0x02, 0x00, 0x00, 0x01}, {16, 0x8000}},
        {"NES 2.0 high bits", {0x02, 0x00, 0x08, 0x01}, {16, 0x102 * 16384}},
        {"NES 2.0 exponent: 2^10 * 3", {0x29, 0x00, 0x08, 0x0F}, {16, 3072}},
        {"NES 2.0 exponent with trainer", {0x40, 0x04, 0x08, 0x0F}, {528, 65536}},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::array<std::uint8_t, 16> header = {'N', 'E', 'S', 0x1A};
        header[4] = c.flags[0];
        header[6] = c.flags[1];
        header[7] = c.flags[2];
        header[9] = c.flags[3];
        EXPECT_EQ(PrgAreaFromHeader(header), c.expected);
    }
}

TEST(PrgAreaTest, LoadsTheAreaOrTheRestOfTheFile) {
    testing::TempFolder folder;
    auto rom = testing::MakeRom(1);
    rom[6] = 0x04; // a trainer: the file is 512 bytes short of its area
    const std::string path = folder.file("trainer.nes");
    testing::WriteFile(path, rom);
    EXPECT_THROW(
        {
            try {
                // The inner catch checks the text and rethrows, so that EXPECT_THROW can still
                // check the type.
                static_cast<void>(LoadRomFile(path, std::nullopt));
            } catch (const RomError& error) {
                EXPECT_STREQ(error.what(), "Read beyond end of file");
                throw;
            }
        },
        RomError);
    // The file now has 16400 + 612 = 17012 bytes. Going by the header, loading stops at 528 +
    // 16384 = 16912 and drops the last 100; with an explicit offset of 0 it keeps everything.
    rom.resize(rom.size() + 512 + 100, 0x11); // the trainer, then 100 bytes of CHR
    testing::WriteFile(path, rom);
    const RomFile withHeader = LoadRomFile(path, std::nullopt);
    EXPECT_EQ(withHeader.prg, (PrgArea{528, 16384}));
    EXPECT_EQ(withHeader.bytes.size(), 528U + 16384U);
    const RomFile headerless = LoadRomFile(path, 0);
    EXPECT_EQ(headerless.prg, (PrgArea{0, rom.size()}));
    EXPECT_EQ(headerless.bytes, rom);
    // A file that is no iNES file has no header to read its area from.
    rom[3] = 0x00;
    testing::WriteFile(path, rom);
    try {
        static_cast<void>(LoadRomFile(path, std::nullopt));
        ADD_FAILURE() << "loaded";
    } catch (const RomError& error) {
        EXPECT_STREQ(error.what(), "Not an iNES file: it does not start with NES<1A>");
    }
    // An explicit offset replaces the header, so the broken signature does not matter and the area
    // runs from there to the end of the file.
    EXPECT_EQ(LoadRomFile(path, 16).prg, (PrgArea{16, rom.size() - 16}));
}

struct PlaceCase {
    std::size_t bankSize;
    std::int64_t offset;
    std::size_t bank;
    std::vector<std::uint16_t> addresses;
};

TEST(PrgAreaTest, BanksAreSeenInTheirMappersWindows) {
    const PrgArea fourBanks{16, 4 * 16384};
    // The bank is the offset less 16, divided by the bank size. For 16 + 0x2010 and 8 KB banks
    // this gives bank 1 with 0x10 left over, seen at that distance into each window it can be
    // switched to.
    const PlaceCase cases[] = {
        {16384, 16 + 0x10, 0, {0x8010}},
        {16384, 16 + 2 * 16384 + 5, 2, {0x8005}},
        {16384, 16 + 3 * 16384 + 5, 3, {0xC005}}, // the last bank is fixed
        {8192, 16 + 0x2010, 1, {0xA010 - 0x2000, 0xA010, 0xC010}},
        {8192, 16 + 7 * 8192, 7, {0xE000}},
        {32768, 16 + 32768 + 0x1234, 1, {0x9234}},
    };
    for (const PlaceCase& c : cases) {
        SCOPED_TRACE(c.offset);
        const auto place = CpuPlaceOf(c.offset, fourBanks, c.bankSize);
        ASSERT_TRUE(place);
        EXPECT_EQ(place->bank, c.bank);
        EXPECT_EQ(place->addresses, c.addresses);
    }
    // A single 16 KB bank is the first and the last at once, so it appears in both windows.
    EXPECT_EQ(CpuPlaceOf(16 + 5, {16, 16384}, 16384)->addresses,
              (std::vector<std::uint16_t>{0x8005, 0xC005}));
    // Offset 15 is the last byte before the area and 16 + 4 * 16384 the first one after it.
    EXPECT_FALSE(CpuPlaceOf(15, fourBanks, 16384));
    EXPECT_FALSE(CpuPlaceOf(16 + 4 * 16384, fourBanks, 16384));
}

// A bank seen in several windows is read where a pointer names it, or at its
// first window when no pointer does; 24-bit pointers by their low 16 bits.
TEST(PrgAreaTest, APlaceIsSeenInTheWindowItsPointerNames) {
    const CpuPlace single{0, {0x8005, 0xC005}};           // one 16 KB bank
    const CpuPlace switched{1, {0x8010, 0xA010, 0xC010}}; // an 8 KB bank
    EXPECT_EQ(CpuAddressInWindowOf(single, 0xC123, 16384), 0xC005);
    EXPECT_EQ(CpuAddressInWindowOf(single, 0x9FFF, 16384), 0x8005);
    EXPECT_EQ(CpuAddressInWindowOf(single, 0x4000, 16384), 0x8005);
    // The low 16 bits of 0x3BFFF are 0xBFFF, which lies in the window from 0xA000 to 0xBFFF.
    EXPECT_EQ(CpuAddressInWindowOf(switched, 0x3BFFF, 8192), 0xA010);
    EXPECT_EQ(CpuAddressInWindowOf(switched, 0xE000, 8192), 0x8010);
}

// With a 16-byte header the values are exactly the window's set-off rule.
TEST(PrgAreaTest, SetOffValuesFollowTheWindowsRule) {
    for (const std::int32_t address :
         {0x10, 0x4010, 0x1010, 0x1F10, 0x1001F, 0x10005, 0x8010, 0xFF10, 0x3FFFF, 0x12345}) {
        SCOPED_TRACE(address);
        const std::vector<bool> highs = SetOffHighBytes(address);
        std::vector<std::uint16_t> expected;
        // The subtraction may go below zero and then wraps within the byte: 0x10005 leaves 5, and
        // 5 - 16 = -11 becomes 0xF5. Counting the high bytes upwards also makes the expected list
        // ascending.
        const auto low = static_cast<std::uint16_t>((address % 65536 - 16) & 0xFF);
        for (unsigned high = 0; high < 256; ++high)
            if (highs[high])
                expected.push_back(static_cast<std::uint16_t>(high << 8 | low));
        EXPECT_EQ(SetOffValues(address, 16), expected);
    }
}

} // namespace
} // namespace varnis
