// Built for AVX-512 and only called after a run-time check for it.
#include "search/kernels/DifferenceKernelBody.h"

namespace varnis::detail {

void DifferenceMasksAvx512(const std::uint8_t* image, std::size_t begin, std::size_t blocks,
                           std::size_t apart, const SplitDifferences& tests, std::uint64_t* masks) {
    DifferenceMasksIn<64>(image, begin, blocks, apart, tests, masks);
}

} // namespace varnis::detail
