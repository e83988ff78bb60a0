/*
 * Fills one Entry per byte offset, each derived from the entry its first key leads to, and answers
 * At from that entry alone. Two one-byte characters before a one-byte end token get endStart 2, 1
 * and 0, so At gives length 3 for the first.
 */
#include "search/text/StringIndex.h"

#include <algorithm>

namespace varnis {

StringIndex::StringIndex(const TextTable& table, std::span<const std::uint8_t> image)
    : entries_(image.size()) {
    // Runs backwards because entries_[at + step] must be final before it is read.
    for (std::size_t at = image.size(); at-- > 0;) {
        Entry& entry = entries_[at];
        const TableEntry* key = KeyAt(table, image, at);
        if (key != nullptr && key->kind == TokenKind::End) {
            entry = {0, static_cast<std::uint16_t>(key->key.size()), 0, false};
            continue;
        }
        const std::size_t step = key != nullptr ? TokenLength(*key) : 1;
        const bool text = key == nullptr || !key->text.empty() || key->kind == TokenKind::LineBreak;
        if (at + step >= image.size())
            continue; // the data ends before any end token
        const Entry& next = entries_[at + step];
        // An entry skipped here keeps NoEnd, which lies above MaxIndexedBytes and so cannot clash
        // with a stored distance.
        if (next.endStart == NoEnd || next.endStart + step > MaxIndexedBytes)
            continue;
        entry.endStart = static_cast<std::uint16_t>(next.endStart + step);
        entry.endLength = next.endLength;
        entry.unknown = static_cast<std::uint16_t>(
            std::min<std::size_t>(next.unknown + (key == nullptr ? 1 : 0), 0x7FFF));
        entry.text = text || next.text;
    }
}

StringIndex::StringAt StringIndex::At(std::size_t at, std::size_t maxBytes) const {
    StringAt string;
    if (at >= entries_.size())
        return string;
    const Entry& entry = entries_[at];
    // The end token has to start before maxBytes, though its own bytes may run past it.
    if (entry.endStart == NoEnd || entry.endStart >= std::min(maxBytes, MaxIndexedBytes))
        return string;
    string.ended = true;
    string.length = std::size_t{entry.endStart} + entry.endLength;
    string.unknownBytes = entry.unknown;
    string.empty = !entry.text;
    return string;
}

} // namespace varnis
