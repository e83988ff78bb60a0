#pragma once

#include <array>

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
// The kernel's name as tests and benchmarks print it: "scalar", "sse2",
// "avx2" or "avx512".
[[nodiscard]] const char* KernelName(Kernel kernel);

} // namespace varnis::detail
