#pragma once

#include "search/rom/RomImage.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// The layout of demo.nes, a small NROM image of our own for trying Varnis
// without a ROM at hand. Every offset here is a file offset, header included,
// as the program shows and takes them.
namespace varnis::demo {

inline constexpr std::uint8_t PrgBanks = 2;
inline constexpr std::uint8_t ChrBanks = 1;
inline constexpr std::size_t ChrBankSize = 8192;
inline constexpr std::size_t FileSize = ImageLength(PrgBanks) + ChrBankSize * ChrBanks;

// With two PRG banks on mapper 0 the whole 32 KB is mapped at $8000-$FFFF,
// so a CPU address is the file offset less the header, plus $8000.
[[nodiscard]] constexpr std::uint16_t CpuAddress(std::uint32_t fileOffset) {
    return static_cast<std::uint16_t>(fileOffset - HeaderSize + 0x8000);
}

struct DemoString {
    std::uint32_t offset;
    std::string_view text;
};

// The demo's own text encoding, the one demo.tbl describes: not ASCII, so a
// string cannot be found by its letters without the table or a relative
// search. Capitals from $80, digits from $A0, the space $C0, the end $FF.
inline constexpr std::uint8_t EndOfString = 0xFF;
[[nodiscard]] constexpr std::uint8_t EncodeCharacter(char c) {
    if (c >= 'A' && c <= 'Z')
        return static_cast<std::uint8_t>(0x80 + (c - 'A'));
    if (c >= '0' && c <= '9')
        return static_cast<std::uint8_t>(0xA0 + (c - '0'));
    return 0xC0; // the space, the only other character the demo uses
}

// The main menu: four strings one after another, each ended by one byte, so
// their offsets differ by the string lengths plus one (9, 9, 8).
inline constexpr std::array<DemoString, 4> MenuStrings = {{
    {0x1010, "NEW GAME"},
    {0x1019, "CONTINUE"},
    {0x1022, "OPTIONS"},
    {0x102A, "CREDITS"},
}};
// The menu's pointer table: one little-endian word per string, in menu order.
inline constexpr std::uint32_t MenuTable = 0x0810;

// A title string in the second bank with one lone pointer to it: a single
// pointer has no neighbours to compare, so only the set-off search finds it.
inline constexpr DemoString Title = {0x4020, "VARNIS DEMO"};
inline constexpr std::uint32_t TitlePointer = 0x0800;

// A do-nothing program, so that an emulator that loads the image idles instead
// of running into zeros: reset disables interrupts and loops on itself, NMI and
// IRQ return at once.
inline constexpr std::uint32_t ResetCode = 0x0010;
inline constexpr std::array<std::uint8_t, 6> IdleProgram = {
    0x78,             // $8000 SEI
    0xD8,             // $8001 CLD
    0x4C, 0x02, 0x80, // $8002 JMP $8002
    0x40,             // $8005 RTI
};
inline constexpr std::uint16_t ResetEntry = 0x8000;
inline constexpr std::uint16_t InterruptEntry = 0x8005;
// The NMI, reset and IRQ vectors at $FFFA-$FFFF, the last six PRG bytes.
inline constexpr std::uint32_t Vectors = ImageLength(PrgBanks) - 6;

[[nodiscard]] inline std::vector<std::uint8_t> BuildDemoRom() {
    std::vector<std::uint8_t> rom(FileSize, 0);

    // iNES header: signature, bank counts, mapper 0 with horizontal mirroring.
    rom[0] = 'N';
    rom[1] = 'E';
    rom[2] = 'S';
    rom[3] = 0x1A;
    rom[PrgBanksOffset] = PrgBanks;
    rom[5] = ChrBanks;

    const auto putWord = [&rom](std::uint32_t at, std::uint16_t word) {
        rom[at] = static_cast<std::uint8_t>(word & 0xFF);
        rom[at + 1] = static_cast<std::uint8_t>(word >> 8);
    };
    const auto putText = [&rom](const DemoString& string) {
        std::uint32_t at = string.offset;
        for (const char c : string.text) {
            rom[at++] = EncodeCharacter(c);
        }
        rom[at] = EndOfString;
    };

    for (std::size_t i = 0; i < IdleProgram.size(); ++i) {
        rom[ResetCode + i] = IdleProgram[i];
    }
    putWord(Vectors, InterruptEntry);
    putWord(Vectors + 2, ResetEntry);
    putWord(Vectors + 4, InterruptEntry);

    for (std::size_t i = 0; i < MenuStrings.size(); ++i) {
        putText(MenuStrings[i]);
        putWord(static_cast<std::uint32_t>(MenuTable + 2 * i), CpuAddress(MenuStrings[i].offset));
    }
    putText(Title);
    putWord(TitlePointer, CpuAddress(Title.offset));

    // The CHR bank stays all zeros: the demo draws nothing.
    return rom;
}

} // namespace varnis::demo
