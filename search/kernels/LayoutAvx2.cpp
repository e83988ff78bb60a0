// Built with -mavx2 and only called after a run-time check for AVX2.
#include "search/kernels/LayoutKernelBody.h"

namespace varnis::detail {

// A 64-position block takes two 32-byte vectors. LayoutMasks sends Kernel::Avx512 here as well, so
// this must stay correct for both kernels.
void LayoutMasksAvx2(const std::uint8_t* image, std::size_t begin, std::size_t blocks,
                     const LayoutFilter& filter, std::uint64_t* masks) {
    LayoutLanes<32>::Masks(image, begin, blocks, filter, masks);
}

// A position's bit is set when at least one filter passes there, so the masks don't tell which one
// did.
void LayoutUnionMasksAvx2(const std::uint8_t* image, std::size_t begin, std::size_t blocks,
                          std::span<const LayoutFilter> filters, std::uint64_t* masks) {
    LayoutLanes<32>::UnionMasks(image, begin, blocks, filters, masks);
}

// Kernel::Avx512 never comes here: LayoutSpanMasks gives it the 64-byte kernel or, in a build
// without that, the 16-byte one.
void LayoutSpanMasksAvx2(const std::uint8_t* image, std::size_t begin, std::size_t blocks,
                         std::span<const LayoutSpanTests> spans,
                         std::span<const LayoutFilter> oneByteFilters, std::uint64_t* masks) {
    LayoutLanes<32>::SpanMasks(image, begin, blocks, spans, oneByteFilters, masks);
}

} // namespace varnis::detail
