#pragma once

// The AVX2 kernels that the AVX-512 table takes as they are.

#include "search/kernels/LayoutKernels.h"
#include "search/kernels/ScanKernels.h"

namespace varnis::detail::avx2 {

LengthMasksKernel LengthMasks;
SetOffMasksKernel SetOffMasks;
PackRunKernel PackRun;
LayoutMasksKernel LayoutMasks;

} // namespace varnis::detail::avx2
