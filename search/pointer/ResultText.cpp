/*
 * Builds the text shown for a hit, its position and a list's hit count; FormatHit wraps AppendHit,
 * so both give the same line.
 */
#include "search/pointer/ResultText.h"

namespace varnis {

void AppendHit(std::string& text, const PointerHit& hit) {
    static constexpr char digits[] = "0123456789ABCDEF";
    const auto byte = [&](std::uint8_t value) {
        text += digits[value >> 4];
        text += digits[value & 0xF];
    };
    text += "  Pointer: $";
    byte(hit.low);
    byte(hit.high);
    text += "  /  Bias: 0x";
    // Hex2 of the position: at least two digits, no leading zeros beyond.
    int shift = 28;
    // Stops at shift 4 so that two digits remain: position 5 prints 05 and 0x1A3 prints 1A3.
    while (shift > 4 && ((hit.position >> shift) & 0xF) == 0)
        shift -= 4;
    for (; shift >= 0; shift -= 4)
        text += digits[(hit.position >> shift) & 0xF];
}

std::string FormatHit(const PointerHit& hit) {
    std::string text;
    // Reserving the longest line avoids regrowth while appending.
    text.reserve(LongestHitLine);
    AppendHit(text, hit);
    return text;
}

std::string CountLine(std::size_t count) {
    return "   Possible results: " + std::to_string(count);
}

std::string OffsetText(const PointerHit& hit) {
    return std::to_string(hit.position);
}

} // namespace varnis
