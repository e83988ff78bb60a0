/*
 * Runs the shared scan loop on 16-byte vectors, four blocks to a group of 64 positions; masks must
 * arrive zeroed because the loop only ors bits in.
 */
#include "search/kernels/ScanKernelBody.h"
#include "search/kernels/VectorOps.h"

namespace varnis::detail {

bool LengthMasksSse2(const std::uint8_t* image, std::size_t begin, std::size_t end, LengthStep step,
                     std::uint32_t* masks) {
    return LengthMasksWith<VectorOps<16>>(image, begin, end, step, masks);
}

bool SetOffMasksSse2(const std::uint8_t* image, std::size_t begin, std::size_t end,
                     SetOffBytes bytes, std::uint32_t* masks) {
    return SetOffMasksWith<VectorOps<16>>(image, begin, end, bytes, masks);
}

// An out off a 16-byte boundary takes plain 8-byte copies instead of streaming stores, giving the
// same records.
void PackRunSse2(const std::uint8_t* image, std::size_t first, unsigned char* out) {
    PackRunFast(image, first, out);
}

} // namespace varnis::detail
