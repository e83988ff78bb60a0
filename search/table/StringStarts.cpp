// Where strings start, as the scan marks them.
#include "search/table/TableScan.h"

#include <array>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace varnis {

namespace {

// Whether a decoded string reads as text: at least one letter or digit (or
// a character beyond ASCII, such as kana), and at least twice as many of
// them as other signs. Spaces count for neither.
[[nodiscard]] bool ReadsAsText(std::string_view text) {
    std::size_t letters = 0;
    std::size_t signs = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80) {
            letters += (byte & 0xC0) != 0x80 ? 1 : 0; // one a character
        } else if (std::isalnum(byte) != 0) {
            ++letters;
        } else if (byte != ' ' && byte != '\n') {
            ++signs;
        }
    }
    return letters > 0 && letters >= 2 * signs;
}

} // namespace

std::vector<std::uint32_t> FindStringStarts(const TextTable& table,
                                            std::span<const std::uint8_t> image,
                                            std::size_t prgStart, const StringIndex& strings) {
    // The last bytes of the end tokens: only after one of them can a token
    // end, so the others need no look at the table.
    std::array<bool, 256> endsToken{};
    for (const TableEntry& entry : table.entries)
        if (entry.kind == TokenKind::End && !entry.key.empty())
            endsToken[entry.key.back()] = true;
    std::vector<std::uint32_t> candidates;
    // Where the run of clean places that `at` is in began, and whether an
    // end token came just before it. Every place of a string is a clean
    // start of the rest of it; a block's first string may follow bytes that
    // happen to decode, so the first few places of a run that follows no
    // end token are each taken for its start.
    std::size_t runStart = prgStart;
    bool runAfterEnd = true;
    bool previousClean = false;
    for (std::size_t at = prgStart; at < image.size(); ++at) {
        const StringIndex::StringAt string = strings.At(at, ScanStringBytes);
        const bool clean = string.ended && string.unknownBytes == 0 && !string.empty;
        if (clean && !previousClean) {
            runStart = at;
            runAfterEnd =
                at == prgStart || (endsToken[image[at - 1]] && EndTokenEndsAt(table, image, at));
        }
        previousClean = clean;
        if (!clean)
            continue;
        if (runAfterEnd ? at == runStart
                        : at - runStart < BlockStartPlaces && string.length > MinBlockStringBytes)
            candidates.push_back(static_cast<std::uint32_t>(at));
    }
    // Strings come in blocks: a start is kept when the string before it, or
    // the one after it, is a string too, and it reads as text.
    std::vector<std::uint32_t> ends(candidates.size());
    std::vector<bool> isCandidate(image.size() + 1, false);
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        ends[i] = candidates[i] +
                  static_cast<std::uint32_t>(strings.At(candidates[i], ScanStringBytes).length);
        isCandidate[candidates[i]] = true;
    }
    std::vector<bool> endsString(image.size() + 1, false);
    for (const std::uint32_t end : ends)
        endsString[end] = true;
    std::vector<std::uint32_t> starts;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (!isCandidate[ends[i]] && !endsString[candidates[i]])
            continue;
        if (ReadsAsText(DecodeText(table, image.subspan(candidates[i]), ScanStringBytes).text))
            starts.push_back(candidates[i]);
    }
    return starts;
}

} // namespace varnis
