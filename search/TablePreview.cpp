/*
 * Reads table entries into EntryPreview records and quotes their strings for one-line output.
 * Positions, values and targets come from the TableView functions, and text is decoded only where
 * a target exists.
 */
#include "search/TablePreview.h"

#include "search/RomImage.h"

namespace varnis {

std::vector<EntryPreview> PreviewEntries(const TableView& view, std::span<const std::uint8_t> image,
                                         const TextTable& table, std::int64_t firstIndex,
                                         std::size_t count, std::size_t maxBytes) {
    std::vector<EntryPreview> previews;
    for (std::int64_t index = firstIndex; index < firstIndex + static_cast<std::int64_t>(count);
         ++index) {
        const auto at = EntryPosition(view, image, index);
        // Such an index is skipped, so a caller must go by preview.index and not by the place in
        // the result. An entry that fits but leads nowhere is kept without a target.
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
    std::string quoted = "\"";
    for (const char c : text) {
        // Where char is signed, a UTF-8 byte from 0x80 up would be negative and pass for a control
        // character below 0x20.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (c == '\n') {
            quoted += "\\n";
        } else if (c == '\t') {
            quoted += "\\t";
        } else if (c == '\r') {
            quoted += "\\r";
        } else if (byte < 0x20 || byte == 0x7F) {
            static constexpr char digits[] = "0123456789abcdef";
            quoted += "\\u00";
            quoted += digits[byte >> 4];
            quoted += digits[byte & 0xF];
        } else {
            quoted += c;
        }
    }
    quoted += '"';
    return quoted;
}

} // namespace varnis
