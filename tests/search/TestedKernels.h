#pragma once

#include "tests/KernelsUnderTest.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

namespace varnis::test {

// The kernels a test compares with the plain loops; prints them once a
// process, and fails the test when VARNIS_EXPECT_KERNELS names one this
// machine skips.
inline const std::vector<detail::Kernel>& TestedKernels() {
    static const KernelRun run = [] {
        KernelRun found = KernelsToRun();
        std::printf("[ kernels  ] %s\n", found.report.c_str());
        return found;
    }();
    if (!run.problem.empty())
        ADD_FAILURE() << run.problem;
    return run.kernels;
}

} // namespace varnis::test
