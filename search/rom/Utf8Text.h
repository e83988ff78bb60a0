#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace varnis {

// A character of strict UTF-8: no overlong form, no surrogate, nothing past
// U+10FFFF.
struct Utf8Character {
    std::size_t length = 1; // its bytes
    std::uint32_t point = 0;
};

// The character that starts at text[at], or nothing where the bytes there
// are none.
[[nodiscard]] std::optional<Utf8Character> Utf8CharacterAt(std::string_view text, std::size_t at);

// Whether the whole text is strict UTF-8.
[[nodiscard]] bool IsUtf8(std::string_view text);

} // namespace varnis
