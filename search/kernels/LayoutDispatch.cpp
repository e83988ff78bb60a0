// Sends each layout first-stage call to the kernel chosen for it. SSE2, and
// machines without a vector unit, take the code on plain 16-byte compiler
// vectors, which x86-64 builds for SSE2.
#include "search/kernels/LayoutKernelBody.h"

namespace varnis::detail {

void LayoutMasks(Kernel kernel, const std::uint8_t* image, std::size_t begin, std::size_t blocks,
                 const LayoutFilter& filter, std::uint64_t* masks) {
    switch (kernel) {
#if defined(__x86_64__) || defined(__i386__)
    // One layout's first stage has word kernels of its own for AVX2 that
    // run faster than the generic code on 64-byte vectors.
    case Kernel::Avx512:
    case Kernel::Avx2:
        return LayoutMasksAvx2(image, begin, blocks, filter, masks);
#endif
    default:
        return LayoutLanes<16>::Masks(image, begin, blocks, filter, masks);
    }
}

void LayoutUnionMasks(Kernel kernel, const std::uint8_t* image, std::size_t begin,
                      std::size_t blocks, std::span<const LayoutFilter> filters,
                      std::uint64_t* masks) {
    switch (kernel) {
#if defined(__x86_64__) || defined(__i386__)
#if defined(VARNIS_AVX512_KERNELS)
    case Kernel::Avx512:
        return LayoutUnionMasksAvx512(image, begin, blocks, filters, masks);
#endif
    case Kernel::Avx2:
        return LayoutUnionMasksAvx2(image, begin, blocks, filters, masks);
#endif
    default:
        return LayoutLanes<16>::UnionMasks(image, begin, blocks, filters, masks);
    }
}

void LayoutSpanMasks(Kernel kernel, const std::uint8_t* image, std::size_t begin,
                     std::size_t blocks, std::span<const LayoutSpanTests> spans,
                     std::span<const LayoutFilter> oneByteFilters, std::uint64_t* masks) {
    switch (kernel) {
#if defined(__x86_64__) || defined(__i386__)
#if defined(VARNIS_AVX512_KERNELS)
    case Kernel::Avx512:
        return LayoutSpanMasksAvx512(image, begin, blocks, spans, oneByteFilters, masks);
#endif
    case Kernel::Avx2:
        return LayoutSpanMasksAvx2(image, begin, blocks, spans, oneByteFilters, masks);
#endif
    default:
        return LayoutLanes<16>::SpanMasks(image, begin, blocks, spans, oneByteFilters, masks);
    }
}

} // namespace varnis::detail
