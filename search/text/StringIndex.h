#pragma once

#include "search/text/TextTable.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace varnis {

// The most bytes a StringIndex reads from any start.
inline constexpr std::size_t MaxIndexedBytes = 4096;

// What decoding from every byte of an image through a table gives, worked
// out once in one pass from the image's end: the string from a byte goes on
// from the byte its first key ends at. Ranking and dumps judge millions of
// possible string starts; each costs one look here instead of a decode.
class StringIndex final {
public:
    StringIndex(const TextTable& table, std::span<const std::uint8_t> image);

    struct StringAt {
        bool ended = false;      // an end token starts within maxBytes
        std::size_t length = 0;  // when ended: the bytes up to the end token's last
        std::size_t unknownBytes = 0;
        bool empty = true; // no text before the end token
    };
    // What DecodeText(table, image.subspan(at), maxBytes) says of the string
    // at `at`, for maxBytes up to MaxIndexedBytes.
    [[nodiscard]] StringAt At(std::size_t at, std::size_t maxBytes) const;

private:
    static constexpr std::uint16_t NoEnd = 0xFFFF;
    struct Entry {
        std::uint16_t endStart = NoEnd; // bytes before the end token
        std::uint16_t endLength = 0;    // the end token's key
        std::uint16_t unknown = 0;      // unknown bytes before it, at most 0x7FFF
        bool text = false;              // any text before it
    };
    std::vector<Entry> entries_;
};

} // namespace varnis
