#pragma once

// Sixty-four lanes in AVX-512's registers, with its byte and word
// instructions. Compares go into a mask register, where the vector of the
// lanes would cost a second instruction to make and a third to read back.

#include "search/kernels/VectorLanes.h"

#include <immintrin.h>

namespace varnis::detail {
namespace {

struct Avx512Lanes : VectorLanes<64, Avx512Lanes> {
    [[nodiscard]] static std::uint64_t TopBits(Bytes lanes) {
        return _mm512_movepi8_mask((__m512i)lanes);
    }

    [[nodiscard]] static std::uint64_t EqualBits(Bytes a, Bytes b) {
        return _mm512_cmpeq_epi8_mask((__m512i)a, (__m512i)b);
    }

    [[nodiscard]] static std::uint64_t InRangeBits(Bytes a, Bytes from, Bytes extent) {
        return _mm512_cmple_epu8_mask(_mm512_sub_epi8((__m512i)a, (__m512i)from), (__m512i)extent);
    }
};

} // namespace
} // namespace varnis::detail
