#pragma once

#include "tests/KernelsUnderTest.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace varnis::fuzz {

// The kernels a fuzzer compares with the plain loops: every kernel this
// machine has. The first call says which, and stops the fuzzer when
// VARNIS_EXPECT_KERNELS names one it skips; a fuzzer's LLVMFuzzerInitialize
// makes that call before the first input.
inline const std::vector<detail::Kernel>& FuzzedKernels() {
    static const std::vector<detail::Kernel> kernels = [] {
        const test::KernelRun run = test::KernelsToRun();
        std::fprintf(stderr, "%s\n", run.report.c_str());
        if (!run.problem.empty()) {
            std::fprintf(stderr, "%s\n", run.problem.c_str());
            std::exit(1);
        }
        return run.kernels;
    }();
    return kernels;
}

} // namespace varnis::fuzz

