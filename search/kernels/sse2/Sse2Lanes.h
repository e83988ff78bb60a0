#pragma once

// Sixteen lanes in SSE2's registers, which every x86-64 has.

#include "search/kernels/VectorLanes.h"

#include <immintrin.h>

namespace varnis::detail {
namespace {

struct Sse2Lanes : VectorLanes<16, Sse2Lanes> {
    // Same-size vector casts reinterpret the bits, as the intrinsics want.
    [[nodiscard]] static std::uint64_t TopBits(Bytes lanes) {
        return static_cast<std::uint32_t>(_mm_movemask_epi8((__m128i)lanes));
    }
};

} // namespace
} // namespace varnis::detail
