#pragma once

#include <cstdint>
#include <string>

namespace varnis {

// Exchanges the word at position with the word at position + 2 in the file
// itself; a second call restores the file. All four bytes are read before any
// is written, they go out in one verified write and are flushed before the
// call returns. Any failure throws RomError with the user's text, and a
// failure before the write leaves the file untouched.
void SwapPointers(const std::string& fileName, std::int64_t position);

} // namespace varnis
