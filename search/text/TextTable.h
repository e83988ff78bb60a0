#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace varnis {

// What a table entry stands for: a piece of text, the end of a string, or a
// line break inside one.
enum class TokenKind : std::uint8_t { Text, End, LineBreak };

struct TableEntry {
    std::vector<std::uint8_t> key; // the bytes in the ROM, first byte first
    std::string text;              // UTF-8; a line break's text comes before the "\n"
    TokenKind kind = TokenKind::Text;
    std::size_t line = 0; // where the entry stands in its file, for messages
    // A linked entry ($HEX=text,N): a control code whose key is followed by
    // N bytes of parameters, which belong to it.
    std::size_t linkedBytes = 0;
};

// The bytes an entry takes in the ROM: its key and its parameters.
[[nodiscard]] inline std::size_t TokenLength(const TableEntry& entry) {
    return entry.key.size() + entry.linkedBytes;
}

// A line of a table file that stands for no entry.
struct SkippedLine {
    enum class Kind : std::uint8_t {
        Comment,         // starts with '#'
        Blank,           // empty or only spaces
        Bookmark,        // (8000h)Name or [8000h-8450h]Name, for a dumper
        Dakuten,         // !80=... or @81=..., marks for Japanese kana
        EndWithoutBytes, // /<END>: an end that no byte stands for
        DuplicateKey,    // a key an earlier line has: the first is kept
    };
    std::size_t line = 0;
    Kind kind = Kind::Comment;
};

// A text table: which byte sequences stand for which text. Keys are 1 to
// MaxKeyBytes long and unique.
struct TextTable {
    std::vector<TableEntry> entries;
    // Indexes into entries by a key's first byte, longest key first, so
    // decoding takes the longest match by trying them in order.
    std::array<std::vector<std::uint32_t>, 256> byFirstByte;
    // Whether any end token exists: without one, no string can end cleanly.
    bool hasEndToken = false;
    // Lines that stand for no entry: comments and blank lines, which some
    // inserters refuse in a table file, and lines only dumpers use.
    std::vector<SkippedLine> skipped;
    // What a user should know of the file: "NAME:LINE: duplicate key ...".
    std::vector<std::string> warnings;
};

inline constexpr std::size_t MaxKeyBytes = 32;
// What an end token without text of its own is written as in dumps.
inline constexpr std::string_view DefaultEndText = "<END>";

// Reads a table in the usual ROM-hacking form, one entry a line of UTF-8:
//   HEX=text     bytes and the text they stand for (keys of 1 to 32 bytes)
//   /HEX=text    an end token (the text is optional)
//   *HEX=text    a line break (the text is optional)
//   $HEX=text,N  a control code followed by N bytes of parameters
// Blank lines, lines starting with '#', bookmarks ("(8000h)Name",
// "[8000h-8450h]Name"), dakuten and handakuten lines ("!80=", "@81=") and
// an end token of no bytes ("/<END>") are skipped and listed in skipped;
// a key given again is skipped with a warning, the first kept. A bad line
// throws "NAME:LINE: reason", with sourceName standing for the file.
[[nodiscard]] TextTable ParseTextTable(std::string_view content, std::string_view sourceName);

// Reads and parses a table file. A file that cannot be read, or is larger
// than MaxTableFileBytes, throws "NAME: reason" with the file error's text.
inline constexpr std::size_t MaxTableFileBytes = 16 * 1024 * 1024;
[[nodiscard]] TextTable LoadTextTable(const std::string& fileName);

// The table in the file form ParseTextTable reads, entries in their order,
// with no comment or blank line.
[[nodiscard]] std::string TableFileText(const TextTable& table);

// Printable ASCII (0x20-0x7E) as itself and 0x00 as the end token: the table
// of the commonest encoding, for ROMs that use no table at all.
[[nodiscard]] TextTable AsciiTable();

// The decoded start of a string.
struct DecodedText {
    std::string text;       // unknown bytes as "<$XX>", line breaks as their text and "\n"
    std::string endText;    // the end token's text when the string ended at one
    std::size_t length = 0; // bytes read, the end token's included
    std::size_t unknownBytes = 0;
    bool ended = false; // stopped at an end token, not at the cap or the data's end
};

// The table entry whose key the bytes at `at` start with, the longest one,
// or nullptr when none does. A key, and a linked entry's parameters, never
// reach past the end of bytes.
[[nodiscard]] const TableEntry* KeyAt(const TextTable& table, std::span<const std::uint8_t> bytes,
                                      std::size_t at);

// A linked entry's text with its parameters' values: "<pause $0F>".
[[nodiscard]] std::string LinkedText(const TableEntry& entry,
                                     std::span<const std::uint8_t> parameters);

// Decodes from the first byte, left to right, the longest matching key
// first, until an end token, maxBytes bytes or the end of bytes.
[[nodiscard]] DecodedText DecodeText(const TextTable& table, std::span<const std::uint8_t> bytes,
                                     std::size_t maxBytes);

// The bytes that stand for text, taking the longest matching entry text at
// each step (end tokens and line breaks are not used). Throws
// "'TEXT' cannot be written with the table: nothing stands for 'C'".
[[nodiscard]] std::vector<std::uint8_t> EncodeText(const TextTable& table, std::string_view text);

// Whether one of the table's end tokens ends just before data[at]: the mark
// that a string starts at `at` right after another one.
[[nodiscard]] bool EndTokenEndsAt(const TextTable& table, std::span<const std::uint8_t> data,
                                  std::size_t at);

} // namespace varnis
