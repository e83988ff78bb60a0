/*
 * Reads a range of pointer table entries with the start of each one's string, and separately turns
 * text into a quoted literal, which the dumps put in JSON and comment lines. An entry's position
 * is found first, since its pointer is read from there, and its string is decoded from the target.
 * The two functions share no state.
 */
#include "search/table/TablePreview.h"

#include "search/rom/RomImage.h"
#include "search/rom/Utf8Text.h"

namespace varnis {

std::vector<EntryPreview> PreviewEntries(const TableView& view, std::span<const std::uint8_t> image,
                                         const TextTable& table, std::int64_t firstIndex,
                                         std::size_t count, std::size_t maxBytes) {
    std::vector<EntryPreview> previews;
    for (std::int64_t index = firstIndex; index < firstIndex + static_cast<std::int64_t>(count);
         ++index) {
        const auto at = EntryPosition(view, image, index);
        // An index with no position is skipped, so the result can hold fewer than count previews:
        // go by a preview's index, not its place in the vector.
        if (!at)
            continue;
        EntryPreview preview;
        preview.index = index;
        preview.entryAt = *at;
        preview.pointer = PointerValue(view, image, *at);
        preview.target = EntryTarget(view, image, index);
        if (preview.target)
            preview.decoded = DecodeText(table, image.subspan(*preview.target), maxBytes);
        previews.push_back(std::move(preview));
    }
    return previews;
}

std::string QuotedText(std::string_view text) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string quoted = "\"";
    for (std::size_t at = 0; at < text.size();) {
        const auto character = Utf8CharacterAt(text, at);
        // Bytes that are no UTF-8 character stand as the replacement
        // character: the quoted text is always valid UTF-8 and JSON.
        if (!character) {
            quoted += "\\ufffd";
            // Only one byte is passed over, so a valid character right after a bad byte is still
            // found.
            ++at;
            continue;
        }
        const std::uint32_t point = character->point;
        if (point == '"' || point == '\\') {
            quoted += '\\';
            quoted += static_cast<char>(point);
        } else if (point == '\n') {
            quoted += "\\n";
        } else if (point == '\t') {
            quoted += "\\t";
        } else if (point == '\r') {
            quoted += "\\r";
        } else if (point < 0x20 || (point >= 0x7F && point <= 0x9F)) {
            // C0 and C1 controls and DEL, which a terminal would act on.
            quoted += "\\u00";
            quoted += digits[point >> 4];
            quoted += digits[point & 0xF];
        } else {
            quoted.append(text.substr(at, character->length));
        }
        at += character->length;
    }
    quoted += '"';
    return quoted;
}

} // namespace varnis
