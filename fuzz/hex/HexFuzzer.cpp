// HexToInt on any text: it never fails other than with the user's message,
// and agrees with a plain left-to-right fold of the digits.

#include "fuzz/Require.h"
#include "search/rom/HexText.h"
#include "search/rom/RomError.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace {

using varnis::fuzz::Require;

std::optional<std::uint32_t> DigitValue(char c) {
    if (c >= '0' && c <= '9')
        return static_cast<std::uint32_t>(c - '0');
    const char lower = static_cast<char>(c | 0x20);
    if (lower >= 'a' && lower <= 'f')
        return static_cast<std::uint32_t>(lower - 'a' + 10);
    return std::nullopt;
}

bool IsContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The character the error names: the byte at bad, and when that byte
// continues a UTF-8 sequence, the bytes back to and including the byte that
// leads it; a continuation byte with no lead byte before it stands alone.
// Everything after bad is a hex digit, so nothing follows.
std::string CharacterAt(std::string_view text, std::size_t bad) {
    std::size_t lead = bad;
    while (lead > 0 && IsContinuationByte(text[lead]))
        --lead;
    if (static_cast<unsigned char>(text[lead]) < 0xC0)
        lead = bad;
    return std::string(text.substr(lead, bad + 1 - lead));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    // The last character that is not a hex digit is the one reported, since
    // the conversion walks the text from its end.
    std::optional<std::size_t> bad;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!DigitValue(text[i]))
            bad = i;

    std::uint32_t expected = 0;
    if (!bad)
        for (const char c : text)
            expected = expected * 16 + *DigitValue(c); // wraps past eight digits

    try {
        const std::int32_t value = varnis::HexToInt(text);
        Require(!bad, "HexToInt accepts only hex digits");
        Require(static_cast<std::uint32_t>(value) == expected, "HexToInt value equals the fold");
    } catch (const varnis::RomError& error) {
        Require(bad.has_value(), "HexToInt accepts every text of hex digits");
        // what() is a C string: a NUL byte in the named character ends the
        // text there, so the message of "\0" reads "'". No text the window
        // passes holds a NUL.
        std::string message = "'" + CharacterAt(text, *bad) + "' is not a valid integer value";
        message.resize(std::min(message.size(), message.find('\0')));
        Require(std::string_view(error.what()) == message,
                "HexToInt names the last non-hex character");
    }
    return 0;
}
