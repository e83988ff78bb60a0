// The kernels of SSE2, which every x86-64 has: the default search's on
// 16-byte vectors, and the layout search's as the portable kernels have
// them, built here for the same instructions.
#include "search/kernels/DifferenceKernelBody.h"
#include "search/kernels/KernelTable.h"
#include "search/kernels/LayoutKernelBody.h"
#include "search/kernels/LayoutSpanKernel.h"
#include "search/kernels/ScanKernelBody.h"
#include "search/kernels/sse2/PackRunStreamed.h"
#include "search/kernels/sse2/Sse2Lanes.h"

namespace varnis::detail {

constinit const KernelTable Sse2Kernels = {
    .name = KernelName(Kernel::Sse2),
    .lengthMasks = ScanKernel<Sse2Lanes>::LengthMasks,
    .setOffMasks = ScanKernel<Sse2Lanes>::SetOffMasks,
    .packRun = PackRunFast,
    .finishPackedRuns = FenceStreamedRuns,
    .layoutMasks = LayoutKernel<Sse2Lanes>::Masks,
    .layoutUnionMasks = LayoutKernel<Sse2Lanes>::UnionMasks,
    .layoutSpanMasks = LayoutSpanKernel<Sse2Lanes>::SpanMasks,
    .differenceMasks = DifferenceKernel<Sse2Lanes>::Masks,
};

} // namespace varnis::detail
