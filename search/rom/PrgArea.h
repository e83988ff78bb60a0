#pragma once

// Where a file's PRG ROM lies, read from its iNES or NES 2.0 header or given
// by the user, and the CPU addresses a PRG byte can have under the usual
// mappers. Offsets stay file offsets throughout.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace varnis {

struct PrgArea {
    std::size_t start = 16;
    std::size_t size = 0;

    friend bool operator==(const PrgArea&, const PrgArea&) = default;
};

// The PRG area an iNES or NES 2.0 header announces: after the 16 header bytes
// and the 512-byte trainer when flag 6 bit 2 says there is one; 16 KB units
// from byte 4, and for NES 2.0 the high bits from byte 9 or, when they are
// 0xF, byte 4 as 2^E * (2M + 1) bytes. Needs 16 header bytes.
[[nodiscard]] PrgArea PrgAreaFromHeader(std::span<const std::uint8_t> header);

// The file's first bytes up to the end of its PRG area, and that area.
struct RomFile {
    std::vector<std::uint8_t> bytes;
    PrgArea prg;
};

// The most a file is read up to its PRG area's end: more than any NES image
// holds (NES 2.0's largest count of 16 KB banks is under 64 MB), and within
// the 32-bit positions the searches report.
inline constexpr std::uint64_t MaxRomBytes = 64 * 1024 * 1024;
inline constexpr const char* TooLargeRomText =
    "More than 64 MB up to the PRG data's end: larger than any NES image, and more than is "
    "searched";

// Reads the file with the PRG area its header announces (no headerSize), or
// with headerSize bytes of header followed by PRG data to the file's end. A
// file shorter than its area fails with "Read beyond end of file", an area
// ending past MaxRomBytes with TooLargeRomText, before anything is read.
[[nodiscard]] RomFile LoadRomFile(const std::string& fileName,
                                  std::optional<std::size_t> headerSize);

// The PRG bank sizes mappers switch: 8 KB (MMC3 and its kin), 16 KB (UxROM,
// MMC1, NROM), 32 KB (AxROM, BNROM, GxROM).
inline constexpr std::size_t BankSizes[] = {8192, 16384, 32768};

// A PRG byte's bank and every CPU address it can be seen at, the usual one
// first. 8 KB: the last bank is fixed at $E000, any other can be switched to
// $8000, $A000 or $C000. 16 KB: the last bank is fixed at $C000 and the others
// are switched to $8000; a single bank is seen at both. 32 KB: $8000. Nothing
// for an offset outside the PRG area.
struct CpuPlace {
    std::size_t bank = 0;
    std::vector<std::uint16_t> addresses;
};
[[nodiscard]] std::optional<CpuPlace> CpuPlaceOf(std::int64_t fileOffset, const PrgArea& prg,
                                                 std::size_t bankSize);

// Of a place's CPU addresses, the one in the window a pointer names: where a
// table whose pointers lead into its own bank is seen by them (a bank seen at
// $8000 and $C000 is read at $C000 when its pointers say so). The usual, first
// address when none is in that window.
[[nodiscard]] std::uint16_t CpuAddressInWindowOf(const CpuPlace& place, std::uint32_t pointer,
                                                 std::size_t bankSize);

} // namespace varnis
