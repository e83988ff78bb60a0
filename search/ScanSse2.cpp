/*
 * Instantiates the shared block loops over VectorOps<16>; positions left after the last whole
 * block are tested one by one, so end need not be block-aligned.
 */
#include "search/ScanKernelBody.h"
#include "search/VectorOps.h"

namespace varnis::detail {

void LengthMasksSse2(const std::uint8_t* image, std::size_t begin, std::size_t end,
                     LengthStep step, std::uint32_t* masks) {
    LengthMasksWith<VectorOps<16>>(image, begin, end, step, masks);
}

void SetOffMasksSse2(const std::uint8_t* image, std::size_t begin, std::size_t end,
                     SetOffBytes bytes, std::uint32_t* masks) {
    SetOffMasksWith<VectorOps<16>>(image, begin, end, bytes, masks);
}

} // namespace varnis::detail
