/*
 * Decodes strict UTF-8 one character at a time, the lead byte giving the length and top bits, and
 * checks a whole text by stepping through it.
 */
#include "search/rom/Utf8Text.h"

namespace varnis {

// The caller keeps at below text.size(), since the lead byte is read before any bounds check.
std::optional<Utf8Character> Utf8CharacterAt(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    Utf8Character character;
    if (lead < 0x80) {
        character.point = lead;
        return character;
    }
    // C0 and C1 could only begin overlong forms, and 80 to BF only continue a character.
    if (lead >= 0xC2 && lead <= 0xDF) {
        character = {2, lead & 0x1Fu};
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        character = {3, lead & 0x0Fu};
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        character = {4, lead & 0x07u};
    } else {
        return std::nullopt;
    }
    if (at + character.length > text.size())
        return std::nullopt;
    for (std::size_t k = 1; k < character.length; ++k) {
        const auto next = static_cast<unsigned char>(text[at + k]);
        if ((next & 0xC0) != 0x80)
            return std::nullopt;
        character.point = (character.point << 6) | (next & 0x3Fu);
    }
    // Lead and continuation bytes alone let these through: E0 80 80 gives 0, ED A0 80 gives D800,
    // F4 90 80 80 gives 110000.
    const std::uint32_t point = character.point;
    if ((character.length == 3 && point < 0x800) || (character.length == 4 && point < 0x10000) ||
        (point >= 0xD800 && point <= 0xDFFF) || point > 0x10FFFF)
        return std::nullopt;
    return character;
}

bool IsUtf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const auto character = Utf8CharacterAt(text, at);
        if (!character)
            return false;
        at += character->length;
    }
    return true;
}

} // namespace varnis
