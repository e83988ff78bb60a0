#pragma once

// For tests and fuzzers only: replaces the calls the swap writes through.

#include "search/rom/FileAccess.h"

namespace varnis::detail {

[[nodiscard]] FileCalls RealFileCalls();
// Every later swap uses these until the next call; pass RealFileCalls() to
// go back.
void SetFileCallsForTesting(const FileCalls& calls);

} // namespace varnis::detail
