#pragma once

#include "search/table/TableView.h"
#include "search/text/TextTable.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace varnis {

// How far a preview reads into a string when no end token comes first.
inline constexpr std::size_t PreviewBytes = 32;

// One table entry and the start of the string it leads to.
struct EntryPreview {
    std::int64_t index = 0;              // 0 is the first given entry
    std::uint32_t entryAt = 0;           // file offset of the pointer
    std::uint32_t pointer = 0;           // its value
    std::optional<std::uint32_t> target; // nothing when it leads outside the image
    DecodedText decoded;                 // empty when there is no target
};

// Entries firstIndex .. firstIndex + count - 1 that lie inside the image, each
// decoded up to an end token or maxBytes.
[[nodiscard]] std::vector<EntryPreview>
PreviewEntries(const TableView& view, std::span<const std::uint8_t> image, const TextTable& table,
               std::int64_t firstIndex, std::size_t count, std::size_t maxBytes = PreviewBytes);

// A string text a user reads on one line: quoted, with '"', '\' and control
// characters (C0, DEL and C1) escaped as in C and JSON ("\n", "\u0001"), and
// each byte that is no UTF-8 character as "\ufffd". Always valid JSON.
[[nodiscard]] std::string QuotedText(std::string_view text);

} // namespace varnis
