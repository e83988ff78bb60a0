#pragma once

#include "search/kernels/PointerHit.h"

#include <cstddef>
#include <string>

namespace varnis {

// The result line: "  Pointer: $" low high "  /  Bias: 0x" position, each in
// Hex2. The pointer is shown in file byte order, low byte first.
[[nodiscard]] std::string FormatHit(const PointerHit& hit);

// Appends FormatHit(hit) to text without a temporary string: for copying or
// printing millions of lines.
void AppendHit(std::string& text, const PointerHit& hit);

// The titles of the two result lists.
inline constexpr const char* LengthListTitle = "By String Lengths";
inline constexpr const char* SetOffListTitle = "By SetOff X000";

// The longest result line: "  Pointer: $LLHH  /  Bias: 0x" and a 32-bit
// position in at most eight digits.
inline constexpr std::size_t LongestHitLine = 37;

// The count line shown above a result list: "   Possible results: N".
[[nodiscard]] std::string CountLine(std::size_t count);
// What the length list shows instead of a count for fewer than two addresses.
inline constexpr const char* NeedMoreAddresses = "Need more addresses";

// The decimal text of the hit's position, as the offset lists hold it.
[[nodiscard]] std::string OffsetText(const PointerHit& hit);

} // namespace varnis
