#include "search/rom/HexText.h"

#include "search/rom/RomError.h"

#include <array>

namespace varnis {

bool IsAddressText(std::string_view text) {
    if (text.empty() || text.size() > MaxAddressDigits)
        return false;
    for (const char c : text)
        if (!IsHexDigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

std::int32_t HexToInt(std::string_view text) {
    // Unsigned arithmetic: a text longer than eight digits wraps instead of
    // overflowing; no caller passes more than six.
    std::uint32_t result = 0;
    std::uint32_t weight = 1;
    for (std::size_t i = text.size(); i-- > 0;) {
        const char c = text[i];
        if (!IsHexDigit(static_cast<unsigned char>(c))) {
            // Name the whole character, even when it takes several UTF-8
            // bytes; a stray continuation byte is named alone.
            std::size_t start = i;
            while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
                --start;
            if (start != i && static_cast<unsigned char>(text[start]) < 0xC0)
                start = i;
            std::size_t end = i + 1;
            while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
                ++end;
            throw RomError("'" + std::string(text.substr(start, end - start)) +
                           "' is not a valid integer value");
        }
        const std::uint32_t digit = c <= '9'   ? static_cast<std::uint32_t>(c - '0')
                                    : c <= 'F' ? static_cast<std::uint32_t>(c - 'A' + 10)
                                               : static_cast<std::uint32_t>(c - 'a' + 10);
        result += digit * weight;
        weight <<= 4;
    }
    return static_cast<std::int32_t>(result);
}

std::string Hex2(std::uint32_t value) {
    static constexpr std::array<char, 16> digits = {'0', '1', '2', '3', '4', '5', '6', '7',
                                                    '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};
    std::string text;
    do {
        text.insert(text.begin(), digits[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    if (text.size() < 2)
        text.insert(text.begin(), '0');
    return text;
}

} // namespace varnis
