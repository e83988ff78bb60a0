// Built with -mavx2; its table is chosen only after a run-time check for
// AVX2. Every kernel on 32-byte vectors, one layout's word tests with
// AVX2's own (AdjacentWords.h).
#include "search/kernels/avx2/Avx2Kernels.h"

#include "search/kernels/DifferenceKernelBody.h"
#include "search/kernels/KernelTable.h"
#include "search/kernels/LayoutKernelBody.h"
#include "search/kernels/LayoutSpanKernel.h"
#include "search/kernels/ScanKernelBody.h"
#include "search/kernels/avx2/Avx2Lanes.h"
#include "search/kernels/sse2/PackRunStreamed.h"

namespace varnis::detail {

namespace avx2 {

// Avx2Lanes sits in an unnamed namespace, so a kernel instantiated with it has internal linkage;
// this wrapper gives it a name that the AVX-512 table can link to.
bool LengthMasks(const std::uint8_t* image, std::size_t begin, std::size_t end, LengthStep step,
                 std::uint32_t* masks) {
    return ScanKernel<Avx2Lanes>::LengthMasks(image, begin, end, step, masks);
}

bool SetOffMasks(const std::uint8_t* image, std::size_t begin, std::size_t end, SetOffBytes bytes,
                 std::uint32_t* masks) {
    return ScanKernel<Avx2Lanes>::SetOffMasks(image, begin, end, bytes, masks);
}

void PackRun(const std::uint8_t* image, std::size_t first, unsigned char* out) {
    // An out at a multiple of 16 takes the streaming stores, 32 entries of 8 bytes each; one such
    // as 0x1008 takes PackRunWith, since a streaming store faults on a misaligned address.
    PackRunFast(image, first, out);
}

void LayoutMasks(const std::uint8_t* image, std::size_t begin, std::size_t blocks,
                 const LayoutFilter& filter, std::uint64_t* masks) {
    LayoutKernel<Avx2Lanes>::Masks(image, begin, blocks, filter, masks);
}

} // namespace avx2

// packRun and finishPackedRuns go together: streaming stores are weakly ordered, so the fence must
// follow the last run before another thread reads the list. Being constant-initialised, the table
// is filled before any dynamic initialiser runs.
constinit const KernelTable Avx2Kernels = {
    .name = KernelName(Kernel::Avx2),
    .lengthMasks = avx2::LengthMasks,
    .setOffMasks = avx2::SetOffMasks,
    .packRun = avx2::PackRun,
    .finishPackedRuns = FenceStreamedRuns,
    .layoutMasks = avx2::LayoutMasks,
    .layoutUnionMasks = LayoutKernel<Avx2Lanes>::UnionMasks,
    .layoutSpanMasks = LayoutSpanKernel<Avx2Lanes>::SpanMasks,
    .differenceMasks = DifferenceKernel<Avx2Lanes>::Masks,
};

} // namespace varnis::detail
