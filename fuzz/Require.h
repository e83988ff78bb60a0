#pragma once

#include <cstdio>
#include <cstdlib>

namespace varnis::fuzz {

// A broken expectation: says which, then aborts so that libFuzzer keeps the
// input as a reproducer.
inline void Require(bool holds, const char* expectation) {
    if (holds)
        return;
    std::fprintf(stderr, "fuzz check failed: %s\n", expectation);
    std::abort();
}

} // namespace varnis::fuzz
