#pragma once

// One to four wide tests whose entries' low 16 bits are little-endian
// words, high byte just above the low one. A 16-bit lane loaded at an
// entry's low byte holds its whole word for the even positions, loaded one
// byte on for the odd ones, so one subtraction and one compare test two
// words' exact difference, without the byte tests' borrow slack. The plan
// of those tests, which the word kernels of every instruction set read.

#include "search/kernels/LayoutKernels.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace varnis::detail {
namespace {

inline constexpr std::size_t MaxWordTests = 4;
// A few blocks, as the multi-layout prefilter's look at one block is, do
// not repay the word tests' planning.
inline constexpr std::size_t MinWordBlocks = 8;

enum class CpuTest { None, HighByte, Load };

struct WordPlan {
    std::size_t tests = 0;
    // Test t's entries' low bytes, from the position: at[2t], at[2t + 1].
    std::uint32_t at[2 * MaxWordTests] = {};
    std::uint16_t difference[MaxWordTests] = {};
    // The CPU byte is test 0's first entry's high byte (HighByte), another
    // byte (Load), or not tested.
    CpuTest cpu = CpuTest::None;
};

inline bool IsWordTest(const LayoutPairTest& test) {
    return test.wide && test.firstHigh == test.firstLow + 1 &&
           test.secondHigh == test.secondLow + 1;
}

// Whether the filter's tests are word tests, and if so their plan.
inline bool PlanWords(const LayoutFilter& filter, WordPlan& plan) {
    if constexpr (std::endian::native != std::endian::little)
        return false;
    const std::size_t count = filter.tests.size();
    if (count == 0 || count > MaxWordTests)
        return false;
    for (std::size_t t = 0; t < count; ++t)
        if (!IsWordTest(filter.tests[t]))
            return false;
    plan.tests = count;
    for (std::size_t t = 0; t < count; ++t) {
        const LayoutPairTest& test = filter.tests[t];
        plan.at[2 * t] = test.firstLow;
        plan.at[2 * t + 1] = test.secondLow;
        plan.difference[t] = static_cast<std::uint16_t>(test.low | test.high << 8);
    }
    plan.cpu = filter.cpuByte ? CpuTest::Load : CpuTest::None;
    // The tests may come in any order and each the other way round (then
    // wanting the opposite difference), so the entry whose high byte is the
    // CPU byte, when one is, goes first.
    for (std::size_t e = 0; filter.cpuByte && e < 2 * plan.tests; ++e) {
        if (plan.at[e] + 1 != filter.cpuAt)
            continue;
        const std::size_t t = e / 2;
        std::swap(plan.at[0], plan.at[2 * t]);
        std::swap(plan.at[1], plan.at[2 * t + 1]);
        std::swap(plan.difference[0], plan.difference[t]);
        if (e % 2 == 1) {
            std::swap(plan.at[0], plan.at[1]);
            plan.difference[0] = static_cast<std::uint16_t>(-plan.difference[0]);
        }
        plan.cpu = CpuTest::HighByte;
        break;
    }
    return true;
}

} // namespace
} // namespace varnis::detail
