// Built with -mavx2 and only called after a run-time check for AVX2.
#include "search/kernels/ScanKernelBody.h"
#include "search/kernels/VectorOps.h"

namespace varnis::detail {

bool LengthMasksAvx2(const std::uint8_t* image, std::size_t begin, std::size_t end, LengthStep step,
                     std::uint32_t* masks) {
    return LengthMasksWith<VectorOps<32>>(image, begin, end, step, masks);
}

bool SetOffMasksAvx2(const std::uint8_t* image, std::size_t begin, std::size_t end,
                     SetOffBytes bytes, std::uint32_t* masks) {
    return SetOffMasksWith<VectorOps<32>>(image, begin, end, bytes, masks);
}

void PackRunAvx2(const std::uint8_t* image, std::size_t first, unsigned char* out) {
    PackRunFast(image, first, out);
}

} // namespace varnis::detail
