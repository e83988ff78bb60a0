#pragma once

#include "search/rom/FileIdentity.h"
#include "search/rom/RomError.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace varnis {

// One element per file byte, starting at file offset 0: the 16-byte iNES
// header followed by every PRG ROM bank. Every address in the program is an
// index into this, header included.
using RomImage = std::vector<std::uint8_t>;

inline constexpr std::size_t HeaderSize = 16;
inline constexpr std::size_t PrgBankSize = 16384;
// Header byte 4 counts the 16 KB PRG ROM banks.
inline constexpr std::size_t PrgBanksOffset = 4;

// The number of image elements a header announcing this many PRG banks gives.
[[nodiscard]] constexpr std::size_t ImageLength(std::uint8_t prgBanks) {
    return PrgBankSize * prgBanks + HeaderSize;
}

// Reads header byte 4 (PrgBanks) and then the first 16 + 16384 * PrgBanks
// bytes of the file; CHR ROM and anything after it are not read. The file is
// opened read-only, so a write-protected ROM can still be searched.
[[nodiscard]] RomImage LoadRomImage(const std::string& fileName);
// The same, and which file was read, for a later swap to check against.
[[nodiscard]] RomImage LoadRomImage(const std::string& fileName, FileIdentity& identity);

} // namespace varnis
