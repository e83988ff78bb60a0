#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace varnis {

// 0-9, A-F or a-f.
[[nodiscard]] constexpr bool IsHexDigit(char32_t c) {
    return (c >= U'0' && c <= U'9') || (c >= U'A' && c <= U'F') || (c >= U'a' && c <= U'f');
}

// The value of a hex digit, or -1 for any other character.
[[nodiscard]] constexpr int HexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The byte two hex digits at text[at] give, or -1 where there are none.
[[nodiscard]] constexpr int HexPairValue(std::string_view text, std::size_t at) {
    if (at + 2 > text.size())
        return -1;
    const int high = HexDigitValue(text[at]);
    const int low = HexDigitValue(text[at + 1]);
    return high < 0 || low < 0 ? -1 : high * 16 + low;
}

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
