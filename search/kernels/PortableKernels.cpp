// The kernels every machine runs: the default search's position tests one
// by one, and the layout search's on the baseline's 16-byte vectors (SSE2
// on x86-64, the compiler's vectors elsewhere).
#include "search/kernels/BaselineLanes.h"
#include "search/kernels/DifferenceKernelBody.h"
#include "search/kernels/KernelTable.h"
#include "search/kernels/LayoutKernelBody.h"
#include "search/kernels/LayoutSpanKernel.h"
#include "search/kernels/ScanKernels.h"

namespace varnis::detail {

namespace {

bool LengthMasksOneByOne(const std::uint8_t* image, std::size_t begin, std::size_t end,
                         LengthStep step, std::uint32_t* masks) {
    return ScalarMasks(begin, begin, end, masks,
                       [&](std::size_t p) { return LengthStepHolds(image, p, step); });
}

bool SetOffMasksOneByOne(const std::uint8_t* image, std::size_t begin, std::size_t end,
                         SetOffBytes bytes, std::uint32_t* masks) {
    return ScalarMasks(begin, begin, end, masks,
                       [&](std::size_t p) { return SetOffHolds(image, p, bytes); });
}

// Plain stores, which need no fence.
void NoFence() {}

} // namespace

constinit const KernelTable PortableKernels = {
    .name = KernelName(Kernel::Scalar),
    .lengthMasks = LengthMasksOneByOne,
    .setOffMasks = SetOffMasksOneByOne,
    .packRun = PackRunWith,
    .finishPackedRuns = NoFence,
    .layoutMasks = LayoutKernel<BaselineLanes>::Masks,
    .layoutUnionMasks = LayoutKernel<BaselineLanes>::UnionMasks,
    .layoutSpanMasks = LayoutSpanKernel<BaselineLanes>::SpanMasks,
    .differenceMasks = DifferenceKernel<BaselineLanes>::Masks,
};

} // namespace varnis::detail
