// Built for AVX-512 (foundation and byte and word instructions) and only
// called after a run-time check for them: one 64-byte vector a block, for
// the shared pass of many layouts.
#include "search/kernels/LayoutKernelBody.h"

namespace varnis::detail {

void LayoutUnionMasksAvx512(const std::uint8_t* image, std::size_t begin, std::size_t blocks,
                            std::span<const LayoutFilter> filters, std::uint64_t* masks) {
    LayoutLanes<64>::UnionMasks(image, begin, blocks, filters, masks);
}

void LayoutSpanMasksAvx512(const std::uint8_t* image, std::size_t begin, std::size_t blocks,
                           std::span<const LayoutSpanTests> spans,
                           std::span<const LayoutFilter> oneByteFilters, std::uint64_t* masks) {
    LayoutLanes<64>::SpanMasks(image, begin, blocks, spans, oneByteFilters, masks);
}

} // namespace varnis::detail
