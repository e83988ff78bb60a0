#pragma once

namespace varnis::detail {

// The instruction sets the searches' first stage is built for.
enum class Kernel { Scalar, Sse2, Avx2 };

// What this machine can run, fastest first.
[[nodiscard]] Kernel BestKernel();
[[nodiscard]] bool KernelAvailable(Kernel kernel);

} // namespace varnis::detail
