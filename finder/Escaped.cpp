#include "finder/Escaped.h"

#include "search/rom/Utf8Text.h"

#include <cstdint>

namespace varnis::finder {

std::string Escaped(std::string_view argument) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    const auto escape = [&text](unsigned code) {
        text += "\\x";
        text += digits[code >> 4];
        text += digits[code & 0xF];
    };
    for (std::size_t i = 0; i < argument.size();) {
        const auto character = Utf8CharacterAt(argument, i);
        // Bytes of no UTF-8 character, C0 controls, DEL and the C1 controls
        // (U+0080 to U+009F) would be acted on or mangled by a terminal.
        if (!character) {
            escape(static_cast<unsigned char>(argument[i++]));
            continue;
        }
        const std::uint32_t point = character->point;
        if (point < 0x20 || (point >= 0x7F && point <= 0x9F))
            escape(point);
        else if (point == '\\')
            text += "\\\\";
        else
            text.append(argument.substr(i, character->length));
        i += character->length;
    }
    return text;
}

} // namespace varnis::finder
