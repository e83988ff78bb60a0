#pragma once

#include <stdexcept>

namespace varnis {

// A failure whose what() is the exact text the user reads, such as
// "File not found" or "'G' is not a valid integer value".
class RomError final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What both front ends report when memory runs out (std::bad_alloc).
inline constexpr const char* OutOfMemoryText = "Out of memory";

} // namespace varnis
