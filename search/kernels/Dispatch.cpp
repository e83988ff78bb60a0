// Chooses, once, the kernel this machine runs best, and gives each kernel's
// table.
#include "search/kernels/Kernel.h"
#include "search/kernels/KernelTable.h"

namespace varnis::detail {

namespace {

Kernel Detect() {
#if defined(__x86_64__) || defined(__i386__)
    // The feature tests below need this when they run before constructors, as in a static
    // initialiser.
    __builtin_cpu_init();
#if defined(VARNIS_AVX512_KERNELS)
    // The widest set is tried first, since a machine with it passes the AVX2 test too.
    if (__builtin_cpu_supports("avx512bw"))
        return Kernel::Avx512;
#endif
    if (__builtin_cpu_supports("avx2"))
        return Kernel::Avx2;
    return Kernel::Sse2;
#else
    return Kernel::Scalar;
#endif
}

} // namespace

Kernel BestKernel() {
    // A function's static is initialised once even when several threads arrive together, so the
    // answer never changes during a run.
    static const Kernel best = Detect();
    return best;
}

bool KernelAvailable(Kernel kernel) {
    switch (kernel) {
    case Kernel::Scalar:
        return true;
    case Kernel::Sse2:
        return BestKernel() != Kernel::Scalar;
    case Kernel::Avx2:
        return BestKernel() == Kernel::Avx2 || BestKernel() == Kernel::Avx512;
    case Kernel::Avx512:
        return BestKernel() == Kernel::Avx512;
    }
    // Reached only by a value outside the enumerators.
    return false;
}

const KernelTable& KernelsOf(Kernel kernel) {
    switch (kernel) {
#if defined(__x86_64__) || defined(__i386__)
    case Kernel::Sse2:
        return Sse2Kernels;
    case Kernel::Avx2:
        return Avx2Kernels;
#if defined(VARNIS_AVX512_KERNELS)
    case Kernel::Avx512:
        return Avx512Kernels;
#endif
#endif
    default:
        // Scalar ends here, as does a kernel this build has no case for.
        return PortableKernels;
    }
}

} // namespace varnis::detail
