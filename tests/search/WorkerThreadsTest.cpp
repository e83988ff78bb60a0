#include "search/WorkerThreads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

namespace varnis {
namespace {

// Each index runs once per Run, the first on the caller, and Run returns
// only when all have: round after round, with more threads asked than
// before and fewer, and from two callers at once.
TEST(WorkerThreadsTest, EachRunRunsEveryIndexOnceBeforeItReturns) {
    WorkerThreads threads;
    const auto runRounds = [&](std::size_t first) {
        for (std::size_t round = 0; round < 40; ++round) {
            const std::size_t asked = 1 + (first + round * 3) % 6;
            std::vector<std::atomic<int>> runs(asked);
            std::atomic<bool> callerRanZero{false};
            const std::thread::id caller = std::this_thread::get_id();
            threads.Run(asked, [&](std::size_t index) {
                if (index == 0)
                    callerRanZero = std::this_thread::get_id() == caller;
                ++runs[index];
            });
            EXPECT_TRUE(callerRanZero);
            for (std::size_t index = 0; index < asked; ++index)
                EXPECT_EQ(runs[index].load(), 1) << "index " << index << " of " << asked;
        }
    };
    std::thread other(runRounds, 1);
    runRounds(0);
    other.join();
}

} // namespace
} // namespace varnis
