#include "search/layout/WorkerThreads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

namespace varnis {
namespace {

// Each index runs at most once per Run, the first on the caller, and Run
// returns only when every one begun has: round after round, with more
// threads asked than before and fewer, and from two callers at once. While
// the caller's share waits for the others, every thread asked runs.
TEST(WorkerThreadsTest, EachRunRunsEveryIndexAtMostOnceBeforeItReturns) {
    WorkerThreads threads;
    const auto runRounds = [&](std::size_t first) {
        for (std::size_t round = 0; round < 40; ++round) {
            const std::size_t asked = 1 + (first + round * 3) % 6;
            const bool callerWaits = round % 2 == 0;
            std::vector<std::atomic<int>> runs(asked);
            std::vector<std::atomic<bool>> returned(asked);
            std::atomic<std::size_t> started{0};
            std::atomic<bool> callerRanZero{false};
            const std::thread::id caller = std::this_thread::get_id();
            threads.Run(asked, [&](std::size_t index) {
                ++started;
                if (index == 0) {
                    callerRanZero = std::this_thread::get_id() == caller;
                    while (callerWaits && started.load() < asked)
                        std::this_thread::yield();
                }
                ++runs[index];
                returned[index] = true;
            });
            EXPECT_TRUE(callerRanZero);
            for (std::size_t index = 0; index < asked; ++index) {
                EXPECT_LE(runs[index].load(), 1) << "index " << index << " of " << asked;
                EXPECT_EQ(runs[index].load() == 1, returned[index].load());
                if (callerWaits || index == 0) {
                    EXPECT_EQ(runs[index].load(), 1) << "index " << index << " of " << asked;
                }
            }
            // Any index begun had returned: none runs after Run.
            EXPECT_EQ(started.load(), static_cast<std::size_t>(std::count_if(
                                          returned.begin(), returned.end(),
                                          [](const std::atomic<bool>& r) { return r.load(); })));
        }
    };
    std::thread other(runRounds, 1);
    runRounds(0);
    other.join();
}

} // namespace
} // namespace varnis
