#include "search/RomImage.h"

#include "search/FileAccess.h"

#include <array>

namespace varnis {

RomImage LoadRomImage(const std::string& fileName) {
    FileIdentity ignored;
    return LoadRomImage(fileName, ignored);
}

RomImage LoadRomImage(const std::string& fileName, FileIdentity& identity) {
    auto file = detail::OpenExisting(fileName, /*forWriting=*/false);
    identity = detail::IdentityOf(file);
    std::uint8_t prgBanks = 0;
    detail::ReadExactly(file, &prgBanks, 1, PrgBanksOffset);

    // Uninitialised would be faster still, but one zeroing pass over at most
    // 4 MB is small next to the read itself.
    RomImage image(ImageLength(prgBanks));
    detail::ReadExactly(file, image.data(), image.size(), 0);
    file.close();
    return image;
}

bool IsAddressText(std::string_view text) {
    if (text.empty() || text.size() > MaxAddressDigits)
        return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')))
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
        std::uint32_t digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<std::uint32_t>(c - '0');
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<std::uint32_t>(c - 'A' + 10);
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<std::uint32_t>(c - 'a' + 10);
        } else {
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
