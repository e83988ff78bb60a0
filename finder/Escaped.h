#pragma once

#include <string>
#include <string_view>

namespace varnis::finder {

// An argument as it can be echoed to a terminal: control characters (C0,
// DEL, C1) and bytes of no UTF-8 character as \xNN, a backslash doubled,
// everything else as given.
[[nodiscard]] std::string Escaped(std::string_view argument);

} // namespace varnis::finder
