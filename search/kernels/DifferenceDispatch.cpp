// Sends each difference-kernel call to the kernel chosen for it. SSE2, and
// machines without a vector unit, take the code on plain 16-byte compiler
// vectors, which x86-64 builds for SSE2.
#include "search/kernels/DifferenceKernelBody.h"

namespace varnis::detail {

void DifferenceMasks(Kernel kernel, const std::uint8_t* image, std::size_t begin,
                     std::size_t blocks, std::size_t apart, const SplitDifferences& tests,
                     std::uint64_t* masks) {
    switch (kernel) {
#if defined(__x86_64__) || defined(__i386__)
#if defined(VARNIS_AVX512_KERNELS)
    case Kernel::Avx512:
        return DifferenceMasksAvx512(image, begin, blocks, apart, tests, masks);
#endif
    case Kernel::Avx2:
        return DifferenceMasksAvx2(image, begin, blocks, apart, tests, masks);
#endif
    default:
        return DifferenceMasksIn<16>(image, begin, blocks, apart, tests, masks);
    }
}

} // namespace varnis::detail
