#pragma once

// The layout prefilter's kernels (LayoutMasksKernel, LayoutUnionMasksKernel)
// on the lanes of an instruction set, L, one position per lane. Included by
// each instruction set's kernel unit.

#include "search/kernels/LayoutKernels.h"
#include "search/kernels/LayoutWordKernel.h"
#include "search/kernels/LayoutWordPlan.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace varnis::detail {
namespace {

template <class L> struct LayoutKernel {
    typedef typename L::Bytes Bytes;

    // All ones in the lanes that pass.
    template <bool Wide> static Bytes PassesOf(const LayoutPairTest& test, const std::uint8_t* at) {
        const Bytes lowDifference = L::Load(at + test.secondLow) - L::Load(at + test.firstLow);
        if constexpr (!Wide) {
            return (Bytes)(lowDifference == L::Splat(test.low)) |
                   (Bytes)(lowDifference == L::Splat(test.high));
        } else {
            // The high bytes differ by high plus a borrow from the low bytes:
            // accepting high and high + 1 spares the borrow's unsigned compare.
            const Bytes highDifference =
                L::Load(at + test.secondHigh) - L::Load(at + test.firstHigh) - L::Splat(test.high);
            return (Bytes)(((lowDifference ^ L::Splat(test.low)) |
                            (highDifference & L::Splat(0xFE))) == L::Splat(0));
        }
    }

    static Bytes Passes(const LayoutPairTest& test, const std::uint8_t* at) {
        return test.wide ? PassesOf<true>(test, at) : PassesOf<false>(test, at);
    }

    // The top bit of every lane that passes the filter.
    static Bytes FilterPasses(const LayoutFilter& filter, const std::uint8_t* at) {
        Bytes pass = Passes(filter.tests[0], at);
        for (std::size_t t = 1; t < filter.tests.size(); ++t)
            pass = filter.all ? pass & Passes(filter.tests[t], at)
                              : pass | Passes(filter.tests[t], at);
        // A CPU address's bits 8-15 are 0x80 or more: that byte's top bit.
        return filter.cpuByte ? pass & L::Load(at + filter.cpuAt) : pass;
    }

    // One test, its kind fixed at compile time, so that the loop has no
    // branch and the test's constants stay in registers.
    template <bool Wide, bool CpuByte>
    static void OneTestMasks(const std::uint8_t* at, std::size_t blocks, LayoutPairTest test,
                             std::uint32_t cpuAt, std::uint64_t* masks) {
        for (std::size_t b = 0; b < blocks; ++b, at += 64)
            masks[b] = L::BlockBits(at, [&](const std::uint8_t* lanes) {
                const Bytes pass = PassesOf<Wide>(test, lanes);
                if constexpr (CpuByte)
                    return pass & L::Load(lanes + cpuAt);
                else
                    return pass;
            });
    }

    static void Masks(const std::uint8_t* image, std::size_t begin, std::size_t blocks,
                      const LayoutFilter& filter, std::uint64_t* masks) {
        const std::uint8_t* at = image + begin;
        if (WordPlan plan; blocks >= MinWordBlocks && PlanWords(filter, plan))
            return LayoutWordKernel<L>::WordMasks(at, blocks, plan, filter, masks);
        if (filter.tests.size() == 1) {
            const LayoutPairTest& only = filter.tests[0];
            if (only.wide && filter.cpuByte)
                OneTestMasks<true, true>(at, blocks, only, filter.cpuAt, masks);
            else if (only.wide)
                OneTestMasks<true, false>(at, blocks, only, filter.cpuAt, masks);
            else if (filter.cpuByte)
                OneTestMasks<false, true>(at, blocks, only, filter.cpuAt, masks);
            else
                OneTestMasks<false, false>(at, blocks, only, filter.cpuAt, masks);
            return;
        }
        if (filter.tests.size() <= 4)
            return filter.tests[0].wide ? SeveralTestMasks<true>(at, blocks, filter, masks)
                                        : SeveralTestMasks<false>(at, blocks, filter, masks);
        for (std::size_t b = 0; b < blocks; ++b, at += 64)
            masks[b] = L::BlockBits(
                at, [&](const std::uint8_t* lanes) { return FilterPasses(filter, lanes); });
    }

    // A few tests of one kind (tolerance's wide ones, split tables' one-byte
    // ones), each kept in registers.
    template <bool Wide, std::size_t Count, bool All, bool CpuByte>
    static void SeveralKeptTestMasks(const std::uint8_t* at, std::size_t blocks,
                                     const LayoutFilter& filter, std::uint64_t* masks) {
        LayoutPairTest tests[Count];
        for (std::size_t t = 0; t < Count; ++t)
            tests[t] = filter.tests[t];
        const std::uint32_t cpuAt = filter.cpuAt;
        for (std::size_t b = 0; b < blocks; ++b, at += 64)
            masks[b] = L::BlockBits(at, [&](const std::uint8_t* lanes) {
                Bytes pass = PassesOf<Wide>(tests[0], lanes);
                for (std::size_t t = 1; t < Count; ++t)
                    pass = All ? pass & PassesOf<Wide>(tests[t], lanes)
                               : pass | PassesOf<Wide>(tests[t], lanes);
                if constexpr (CpuByte)
                    return pass & L::Load(lanes + cpuAt);
                else
                    return pass;
            });
    }

    template <bool Wide, std::size_t Count, bool All>
    static void SeveralTestMasksOf(const std::uint8_t* at, std::size_t blocks,
                                   const LayoutFilter& filter, std::uint64_t* masks) {
        if (filter.cpuByte)
            SeveralKeptTestMasks<Wide, Count, All, true>(at, blocks, filter, masks);
        else
            SeveralKeptTestMasks<Wide, Count, All, false>(at, blocks, filter, masks);
    }

    template <bool Wide, std::size_t Count>
    static void SeveralTestMasksOf(const std::uint8_t* at, std::size_t blocks,
                                   const LayoutFilter& filter, std::uint64_t* masks) {
        if (filter.all)
            SeveralTestMasksOf<Wide, Count, true>(at, blocks, filter, masks);
        else
            SeveralTestMasksOf<Wide, Count, false>(at, blocks, filter, masks);
    }

    // Two to four tests, all of a kind, as those of one filter are.
    template <bool Wide>
    static void SeveralTestMasks(const std::uint8_t* at, std::size_t blocks,
                                 const LayoutFilter& filter, std::uint64_t* masks) {
        switch (filter.tests.size()) {
        case 2:
            return SeveralTestMasksOf<Wide, 2>(at, blocks, filter, masks);
        case 3:
            return SeveralTestMasksOf<Wide, 3>(at, blocks, filter, masks);
        default:
            return SeveralTestMasksOf<Wide, 4>(at, blocks, filter, masks);
        }
    }

    static void UnionMasks(const std::uint8_t* image, std::size_t begin, std::size_t blocks,
                           std::span<const LayoutFilter> filters,
                           std::span<const LayoutPairTest> wideTests, std::uint64_t* masks) {
        if (filters.size() == 1)
            return Masks(image, begin, blocks, filters[0], masks);
        const std::uint8_t* at = image + begin;
        // The usual case, one wide test per filter, without a branch per test.
        if (!wideTests.empty()) {
            for (std::size_t b = 0; b < blocks; ++b, at += 64)
                masks[b] = L::BlockBits(at, [&](const std::uint8_t* lanes) {
                    Bytes any{};
                    for (const LayoutPairTest& test : wideTests)
                        any |= PassesOf<true>(test, lanes);
                    return any;
                });
            return;
        }
        for (std::size_t b = 0; b < blocks; ++b, at += 64)
            masks[b] = L::BlockBits(at, [&](const std::uint8_t* lanes) {
                Bytes any{};
                for (const LayoutFilter& filter : filters)
                    any |= FilterPasses(filter, lanes);
                return any;
            });
    }
};

} // namespace
} // namespace varnis::detail
