#pragma once

// The searches' first-stage kernels, one table of them per instruction set,
// each built in that instruction set's own unit (PortableKernels.cpp,
// sse2/, avx2/, avx512/) from the generic bodies (*KernelBody.h and the
// kernels they include) and the algorithms only that instruction set runs.
// A search takes the table of its kernel once, at its start.

#include "search/kernels/DifferenceKernels.h"
#include "search/kernels/Kernel.h"
#include "search/kernels/LayoutKernels.h"
#include "search/kernels/ScanKernels.h"

namespace varnis::detail {

struct KernelTable {
    const char* name; // as KernelName gives it
    LengthMasksKernel* lengthMasks;
    SetOffMasksKernel* setOffMasks;
    PackRunKernel* packRun;
    FinishPackedRunsKernel* finishPackedRuns;
    LayoutMasksKernel* layoutMasks;
    LayoutUnionMasksKernel* layoutUnionMasks;
    LayoutSpanMasksKernel* layoutSpanMasks;
    DifferenceMasksKernel* differenceMasks;
};

// The table of a kernel this machine runs (KernelAvailable).
[[nodiscard]] const KernelTable& KernelsOf(Kernel kernel);

// Plain code, and the layout search's on the baseline's 16-byte vectors:
// every machine runs it.
extern const KernelTable PortableKernels;
// x86-64 only, each chosen only where the processor has its instructions.
extern const KernelTable Sse2Kernels;
extern const KernelTable Avx2Kernels;
extern const KernelTable Avx512Kernels;

} // namespace varnis::detail
