// Built for AVX-512 (foundation and byte and word instructions); its table
// is chosen only after a run-time check for them. The multi-layout
// prefilter takes one 64-byte vector a block and the difference kernel
// AVX-512's own (DifferenceMasks512.h). The default search, bound by
// memory, and one layout's prefilter, whose AVX2 word tests run faster than
// the generic ones on 64-byte vectors, run their AVX2 kernels.
#include "search/kernels/KernelTable.h"
#include "search/kernels/LayoutKernelBody.h"
#include "search/kernels/LayoutSpanKernel.h"
#include "search/kernels/avx2/Avx2Kernels.h"
#include "search/kernels/avx512/Avx512Lanes.h"
#include "search/kernels/avx512/DifferenceMasks512.h"
#include "search/kernels/sse2/PackRunStreamed.h"

namespace varnis::detail {

constinit const KernelTable Avx512Kernels = {
    .name = KernelName(Kernel::Avx512),
    .lengthMasks = avx2::LengthMasks,
    .setOffMasks = avx2::SetOffMasks,
    .packRun = avx2::PackRun,
    .finishPackedRuns = FenceStreamedRuns,
    .layoutMasks = avx2::LayoutMasks,
    .layoutUnionMasks = LayoutKernel<Avx512Lanes>::UnionMasks,
    .layoutSpanMasks = LayoutSpanKernel<Avx512Lanes>::SpanMasks,
    .differenceMasks = DifferenceMasks512,
};

} // namespace varnis::detail
