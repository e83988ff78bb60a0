#pragma once

namespace varnis::detail {

// The instruction sets the searches' first stage is built for. AVX-512
// (with its byte and word instructions) serves the layout search; the
// default search, bound by memory, runs its AVX2 kernels there.
enum class Kernel { Scalar, Sse2, Avx2, Avx512 };

// What this machine can run, fastest first.
[[nodiscard]] Kernel BestKernel();
[[nodiscard]] bool KernelAvailable(Kernel kernel);

} // namespace varnis::detail
