#pragma once

#include "search/FileIdentity.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace varnis {

// A failure whose what() is the exact text the user reads, such as
// "File not found" or "'G' is not a valid integer value".
class RomError final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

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

// A typed address: 1 to 5 hexadecimal digits in either case, no prefix. The
// window's entry field and the command-line finder both hold input to it.
inline constexpr std::size_t MaxAddressDigits = 5;
[[nodiscard]] bool IsAddressText(std::string_view text);

// Hexadecimal text to a value, last character first; either case. An empty
// text is 0. Any character that is not a hex digit throws
// "'c' is not a valid integer value" naming that character.
[[nodiscard]] std::int32_t HexToInt(std::string_view text);

// Upper-case hexadecimal, zero-padded to at least two digits: 5 -> "05",
// 0x10000 -> "10000".
[[nodiscard]] std::string Hex2(std::uint32_t value);

} // namespace varnis
