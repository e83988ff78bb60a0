// Chooses the kernel this machine runs best and sends each call to the
// translation unit built for that instruction set.
#include "search/kernels/Kernel.h"
#include "search/kernels/ScanKernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace varnis::detail {

namespace {

Kernel Detect() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
#if defined(VARNIS_AVX512_KERNELS)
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
    return false;
}

const char* KernelName(Kernel kernel) {
    switch (kernel) {
    case Kernel::Scalar:
        return "scalar";
    case Kernel::Sse2:
        return "sse2";
    case Kernel::Avx2:
        return "avx2";
    case Kernel::Avx512:
        return "avx512";
    }
    return "?";
}

bool LengthMasks(Kernel kernel, const std::uint8_t* image, std::size_t begin, std::size_t end,
                 LengthStep step, std::uint32_t* masks) {
    switch (kernel) {
#if defined(__x86_64__) || defined(__i386__)
    case Kernel::Avx512:
    case Kernel::Avx2:
        return LengthMasksAvx2(image, begin, end, step, masks);
    case Kernel::Sse2:
        return LengthMasksSse2(image, begin, end, step, masks);
#endif
    default:
        return ScalarMasks(begin, begin, end, masks,
                           [&](std::size_t p) { return LengthStepHolds(image, p, step); });
    }
}

bool SetOffMasks(Kernel kernel, const std::uint8_t* image, std::size_t begin, std::size_t end,
                 SetOffBytes bytes, std::uint32_t* masks) {
    switch (kernel) {
#if defined(__x86_64__) || defined(__i386__)
    case Kernel::Avx512:
    case Kernel::Avx2:
        return SetOffMasksAvx2(image, begin, end, bytes, masks);
    case Kernel::Sse2:
        return SetOffMasksSse2(image, begin, end, bytes, masks);
#endif
    default:
        return ScalarMasks(begin, begin, end, masks,
                           [&](std::size_t p) { return SetOffHolds(image, p, bytes); });
    }
}

void PackRun(Kernel kernel, const std::uint8_t* image, std::size_t first, unsigned char* out) {
    switch (kernel) {
#if defined(__x86_64__) || defined(__i386__)
    case Kernel::Avx512:
    case Kernel::Avx2:
        return PackRunAvx2(image, first, out);
    case Kernel::Sse2:
        return PackRunSse2(image, first, out);
#endif
    default:
        return PackRunWith(image, first, out);
    }
}

void FinishPackedRuns(Kernel kernel) {
#if defined(__x86_64__) || defined(__i386__)
    // The vector kernels' runs are streaming stores: make them visible
    // before the list is used.
    if (kernel != Kernel::Scalar)
        _mm_sfence();
#else
    static_cast<void>(kernel);
#endif
}

} // namespace varnis::detail
