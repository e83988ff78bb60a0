#pragma once

// The vector kernels a test or fuzzer runs: every kernel this machine has.
// A run says which it ran and which it skipped, and VARNIS_EXPECT_KERNELS
// (names separated by commas, such as "sse2,avx2,avx512") makes a skipped
// kernel a failure, so that a machine or build without one cannot pass
// looking the same as one with it.

#include "search/kernels/Kernel.h"

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace varnis::test {

struct KernelRun {
    std::vector<detail::Kernel> kernels; // those this machine runs
    std::string report;                  // "kernels run: scalar sse2 avx2; skipped: avx512"
    std::string problem;                 // empty, or why the run must fail
};

inline KernelRun KernelsToRun() {
    KernelRun run;
    run.report = "kernels run:";
    std::string skipped;
    for (const detail::Kernel kernel : detail::AllKernels) {
        if (detail::KernelAvailable(kernel)) {
            run.kernels.push_back(kernel);
            run.report += std::string(" ") + detail::KernelName(kernel);
        } else {
            skipped += std::string(" ") + detail::KernelName(kernel);
        }
    }
    if (!skipped.empty())
        run.report += "; skipped (not on this machine):" + skipped;

    const char* expected = std::getenv("VARNIS_EXPECT_KERNELS");
    std::string_view names = expected != nullptr ? expected : "";
    while (!names.empty()) {
        const std::size_t comma = names.find(',');
        const std::string_view name = names.substr(0, comma);
        names = comma == std::string_view::npos ? std::string_view() : names.substr(comma + 1);
        if (name.empty())
            continue;
        bool known = false;
        for (const detail::Kernel kernel : detail::AllKernels) {
            if (name != detail::KernelName(kernel))
                continue;
            known = true;
            if (!detail::KernelAvailable(kernel) && run.problem.empty())
                run.problem = "VARNIS_EXPECT_KERNELS names " + std::string(name) +
                              ", which this run skipped";
        }
        if (!known && run.problem.empty())
            run.problem = "VARNIS_EXPECT_KERNELS names no kernel: '" + std::string(name) + "'";
    }
    return run;
}

} // namespace varnis::test
