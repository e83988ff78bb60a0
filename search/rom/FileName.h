#pragma once

#include <string_view>

namespace varnis {

// The last part of a path, after its folders: "b.nes" of "roms/b.nes". It
// works on the UTF-8 text itself, so a name shows as given on Windows too,
// where std::filesystem would take it through the ANSI code page. Windows
// also ends a folder with '\' and a drive with ':'.
[[nodiscard]] constexpr std::string_view FileNameOf(std::string_view path) {
#ifdef _WIN32
    constexpr std::string_view separators = "/\\:";
#else
    constexpr std::string_view separators = "/";
#endif
    const auto last = path.find_last_of(separators);
    return last == std::string_view::npos ? path : path.substr(last + 1);
}

} // namespace varnis
