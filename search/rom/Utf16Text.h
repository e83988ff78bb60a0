#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace varnis {

// File names and the finder's arguments are UTF-8 in the core on every
// platform. Windows hands them over, and takes file names back, as UTF-16,
// where a name may hold an unpaired surrogate; such a unit becomes its own
// three-byte sequence (as in WTF-8), so that any UTF-16 text survives the
// round trip unit for unit.
[[nodiscard]] std::string Utf8FromUtf16(std::u16string_view units);

// The inverse: nothing for bytes that no UTF-16 text encodes to (a stray or
// missing continuation byte, an overlong form, a value past U+10FFFF).
[[nodiscard]] std::optional<std::u16string> Utf16FromUtf8(std::string_view bytes);

} // namespace varnis
