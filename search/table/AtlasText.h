#pragma once

#include "search/text/TextTable.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace varnis {

// How an Atlas inserter reads a script's text through a table: newlines are
// ignored, "<$XX>" is the raw byte XX, and anything else is the longest
// table text the text goes on with, taken as that entry's key.
class AtlasReading final {
public:
    explicit AtlasReading(const TextTable& table);

    // The bytes the text at `at` stands for, and the characters they take;
    // nothing where no table text fits, or where the text that fits is one
    // that two keys share (which of them comes back is the inserter's
    // choice). Newlines must already be left out of text.
    struct Piece {
        std::vector<std::uint8_t> bytes;
        std::size_t characters = 0;
    };
    [[nodiscard]] std::optional<Piece> Read(std::string_view text, std::size_t at) const;

private:
    struct Text {
        std::string_view text;
        const TableEntry* entry = nullptr;
        bool shared = false;
    };
    // By the text's first byte, longest first.
    std::unordered_map<unsigned char, std::vector<Text>> byFirst_;
};

// Bytes as script text that the reading gives back exactly: each key as its
// table text where that holds, otherwise as "<$XX>" for each of its bytes.
// A text without characters (a bare line break, an end token of no text), a
// line's first text starting with '#' or '/' (a command or a comment to the
// inserter), and a text the reading would take with the text after it as
// another key, are written as raw bytes. Line breaks end their line.
[[nodiscard]] std::string AtlasText(const AtlasReading& reading, const TextTable& table,
                                    std::span<const std::uint8_t> bytes);

} // namespace varnis
