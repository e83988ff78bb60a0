// Built for AVX-512 and only called after a run-time check for it. The
// tests are compares into mask registers, each masked by its other
// condition, so no lane of ones is built and turned back into bits as the
// compiler-vector body does.
#include "search/kernels/DifferenceKernels.h"

#include <immintrin.h>

namespace varnis::detail {
namespace {

template <bool BigEndian, bool HighByte>
void DifferenceMasksOn512(const std::uint8_t* image, std::size_t begin, std::size_t blocks,
                          std::size_t apart, const SplitDifferences& tests, std::uint64_t* masks) {
    constexpr std::size_t Count = SplitDifferenceMasks;
    __m512i wanted[Count];
    for (std::size_t k = 0; k < Count; ++k)
        wanted[k] = _mm512_set1_epi8(static_cast<char>(tests.wanted[k]));
    const std::uint8_t* at = image + begin;
    for (std::size_t b = 0; b < blocks; ++b, at += 64, masks += Count) {
        const __m512i here = _mm512_loadu_si512(at);
        const __m512i on = _mm512_loadu_si512(at + apart);
        const __m512i difference = _mm512_sub_epi8(on, here);
        const __mmask64 borrow = _mm512_cmplt_epu8_mask(on, here);
        // Only the top bits count: here's top bit is the 0x80 test.
        const __mmask64 high = HighByte ? _mm512_movepi8_mask(here) : ~__mmask64{0};
        for (std::size_t k = 0; k < Count; ++k) {
            const bool lowSide = (k < 2) != BigEndian;
            const __mmask64 also = lowSide ? (k % 2 == 0 ? ~borrow : borrow) : high;
            masks[k] = _mm512_mask_cmpeq_epi8_mask(also, difference, wanted[k]);
        }
    }
}

} // namespace

void DifferenceMasksAvx512(const std::uint8_t* image, std::size_t begin, std::size_t blocks,
                           std::size_t apart, const SplitDifferences& tests, std::uint64_t* masks) {
    WithDifferenceForm(tests, [&]<bool BigEndian, bool HighByte> {
        DifferenceMasksOn512<BigEndian, HighByte>(image, begin, blocks, apart, tests, masks);
    });
}

} // namespace varnis::detail
