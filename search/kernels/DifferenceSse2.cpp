/*
 * Runs the shared difference kernel on 16-byte vectors, so a block of 64 places takes four of
 * them.
 */
#include "search/kernels/DifferenceKernelBody.h"

namespace varnis::detail {

void DifferenceMasksSse2(const std::uint8_t* image, std::size_t begin, std::size_t blocks,
                         std::size_t apart, const SplitDifferences& tests, std::uint64_t* masks) {
    DifferenceMasksIn<16>(image, begin, blocks, apart, tests, masks);
}

} // namespace varnis::detail
