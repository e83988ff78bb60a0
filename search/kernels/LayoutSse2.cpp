/*
 * Passes the layout search's filter, union and span tests straight to the 16-lane templates;
 * nothing here checks bounds, so the caller must keep every byte read inside the image.
 */
#include "search/kernels/LayoutKernelBody.h"

namespace varnis::detail {

void LayoutMasksSse2(const std::uint8_t* image, std::size_t begin, std::size_t blocks,
                     const LayoutFilter& filter, std::uint64_t* masks) {
    LayoutLanes<16>::Masks(image, begin, blocks, filter, masks);
}

// One mask word holds 64 positions, so blocks = 2 covers begin to begin + 127 and needs two words
// in masks.
void LayoutUnionMasksSse2(const std::uint8_t* image, std::size_t begin, std::size_t blocks,
                          std::span<const LayoutFilter> filters, std::uint64_t* masks) {
    LayoutLanes<16>::UnionMasks(image, begin, blocks, filters, masks);
}

void LayoutSpanMasksSse2(const std::uint8_t* image, std::size_t begin, std::size_t blocks,
                         std::span<const LayoutSpanTests> spans,
                         std::span<const LayoutFilter> oneByteFilters, std::uint64_t* masks) {
    LayoutLanes<16>::SpanMasks(image, begin, blocks, spans, oneByteFilters, masks);
}

} // namespace varnis::detail
