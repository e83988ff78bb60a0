#pragma once

// AVX-512's own difference kernel (DifferenceMasksKernel). The tests are
// compares into mask registers, each masked by its other condition, so no
// lane of ones is built and turned back into bits as the generic body does.

#include "search/kernels/DifferenceKernels.h"

#include <cstddef>
#include <cstdint>

#include <immintrin.h>

namespace varnis::detail {
namespace {

template <bool BigEndian, bool HighByte>
void DifferenceMasksOn512(const std::uint8_t* image, std::size_t begin, std::size_t blocks,
                          std::size_t apart, const SplitDifferences& tests, std::uint64_t* masks) {
    constexpr std::size_t Count = SplitDifferenceMasks;
    const __m512i nearFirst = _mm512_set1_epi8(static_cast<char>(tests.wanted[0]));
    const __m512i one = _mm512_set1_epi8(1);
    const __m512i farNoBorrow = _mm512_set1_epi8(static_cast<char>(tests.wanted[2]));
    const __m512i farBorrow = _mm512_set1_epi8(static_cast<char>(tests.wanted[3]));
    const std::uint8_t* at = image + begin;
    for (std::size_t b = 0; b < blocks; ++b, at += 64, masks += Count) {
        const __m512i here = _mm512_loadu_si512(at);
        const __m512i on = _mm512_loadu_si512(at + apart);
        const __m512i difference = _mm512_sub_epi8(on, here);
        // Only the top bits count: here's top bit is the 0x80 test.
        const __mmask64 high = HighByte ? _mm512_movepi8_mask(here) : ~__mmask64{0};
        if constexpr (BigEndian) {
            // Near high bytes differ by the first value or one more.
            masks[0] = _mm512_mask_cmple_epu8_mask(high, _mm512_sub_epi8(difference, nearFirst),
                                                   one);
            const __mmask64 borrow = _mm512_cmplt_epu8_mask(on, here);
            masks[1] = _mm512_mask_cmpeq_epi8_mask(~borrow, difference, farNoBorrow);
            masks[2] = _mm512_mask_cmpeq_epi8_mask(borrow, difference, farBorrow);
        } else {
            masks[0] = _mm512_cmpeq_epi8_mask(difference, nearFirst);
            masks[1] = _mm512_mask_cmpeq_epi8_mask(high, difference, farNoBorrow);
            masks[2] = _mm512_mask_cmpeq_epi8_mask(high, difference, farBorrow);
        }
    }
}

inline void DifferenceMasks512(const std::uint8_t* image, std::size_t begin, std::size_t blocks,
                               std::size_t apart, const SplitDifferences& tests,
                               std::uint64_t* masks) {
    WithDifferenceForm(tests, [&]<bool BigEndian, bool HighByte> {
        DifferenceMasksOn512<BigEndian, HighByte>(image, begin, blocks, apart, tests, masks);
    });
}

} // namespace
} // namespace varnis::detail
