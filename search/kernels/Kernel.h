#pragma once

#include <array>
#include <cstddef>

namespace varnis::detail {

// The instruction sets the searches' first stage is built for. AVX-512
// (with its byte and word instructions) serves the layout search; the
// default search, bound by memory, runs its AVX2 kernels there.
enum class Kernel { Scalar, Sse2, Avx2, Avx512 };

inline constexpr std::array<Kernel, 4> AllKernels = {Kernel::Scalar, Kernel::Sse2, Kernel::Avx2,
                                                     Kernel::Avx512};

// What this machine can run, fastest first.
[[nodiscard]] Kernel BestKernel();
[[nodiscard]] bool KernelAvailable(Kernel kernel);

// The kernel's name as tests and benchmarks print it.
[[nodiscard]] constexpr const char* KernelName(Kernel kernel) {
    constexpr std::array<const char*, 4> names = {"scalar", "sse2", "avx2", "avx512"};
    return names[static_cast<std::size_t>(kernel)];
}

} // namespace varnis::detail
