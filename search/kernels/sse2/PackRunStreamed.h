#pragma once

// PackRun in 16-byte steps with streaming stores: a long run of hits is
// written once and not read back soon, so it bypasses the cache instead of
// first reading every line it overwrites. SSE2, which every x86-64 has and
// the AVX2 and AVX-512 units include.

#include "search/kernels/ScanKernels.h"

#include <cstddef>
#include <cstdint>

#include <immintrin.h>

namespace varnis::detail {
namespace {

// out must be 16-byte aligned; FenceStreamedRuns follows the last run.
inline void PackRunStreamed(const std::uint8_t* image, std::size_t first, unsigned char* out) {
    const __m128i zero = _mm_setzero_si128();
    for (std::size_t k = 0; k < 32; k += 16) {
        const std::uint8_t* at = image + first + k;
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 1));
        // Byte i beside byte i + 1: the little-endian word at every position.
        const __m128i words[2] = {_mm_unpacklo_epi8(bytes, next), _mm_unpackhi_epi8(bytes, next)};
        auto position = static_cast<int>(first + k);
        auto* target = reinterpret_cast<__m128i*>(out + 8 * k);
        for (const __m128i& eight : words) {
            const __m128i quads[2] = {_mm_unpacklo_epi16(eight, zero),
                                      _mm_unpackhi_epi16(eight, zero)};
            for (const __m128i& four : quads) {
                const __m128i positions =
                    _mm_add_epi32(_mm_set1_epi32(position), _mm_setr_epi32(0, 1, 2, 3));
                _mm_stream_si128(target++, _mm_unpacklo_epi32(positions, four));
                _mm_stream_si128(target++, _mm_unpackhi_epi32(positions, four));
                position += 4;
            }
        }
    }
}

// The vector kernels' PackRun: streamed where out is aligned for it.
inline void PackRunFast(const std::uint8_t* image, std::size_t first, unsigned char* out) {
    if (reinterpret_cast<std::uintptr_t>(out) % 16 == 0)
        PackRunStreamed(image, first, out);
    else
        PackRunWith(image, first, out);
}

// Makes the streaming stores visible before the list is used.
inline void FenceStreamedRuns() {
    _mm_sfence();
}

} // namespace
} // namespace varnis::detail
