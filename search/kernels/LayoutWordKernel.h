#pragma once

// The word tests of one layout's prefilter (LayoutWordPlan.h) on the lanes
// of an instruction set, L, whose own word kernels, where it has them, take
// every block but the last.

#include "search/kernels/LayoutWordPlan.h"

#include <cstddef>
#include <cstdint>

namespace varnis::detail {
namespace {

template <class L> struct LayoutWordKernel {
    static constexpr std::size_t Width = L::Width;
    typedef typename L::Bytes Bytes;
    typedef typename L::Words Words;

    // All ones in the 16-bit lanes, each standing for the position of the
    // word loaded at it, where the tests pass; first, test 0's first word.
    template <std::size_t Tests, bool All>
    static Words WordPasses(const WordPlan& plan, const Words* wanted, const std::uint8_t* at,
                            Words& first) {
        first = L::LoadWords(at + plan.at[0]);
        Words pass = (Words)(L::LoadWords(at + plan.at[1]) - first == wanted[0]);
        for (std::size_t t = 1; t < Tests; ++t) {
            const Words testPass =
                (Words)(L::LoadWords(at + plan.at[2 * t + 1]) - L::LoadWords(at + plan.at[2 * t]) ==
                        wanted[t]);
            pass = All ? pass & testPass : pass | testPass;
        }
        return pass;
    }

    template <std::size_t Tests, bool All, CpuTest Cpu>
    static void WordMasksOf(const std::uint8_t* at, std::size_t blocks, const WordPlan& plan,
                            std::uint32_t cpuAt, std::uint64_t* masks) {
        if constexpr (L::HasAdjacentWordMasks) {
            // Every block but the last, whose loads reach past its tests'.
            if (blocks > 1 && L::WordsAdjacent(plan)) {
                L::template AdjacentWordMasks<Tests, All, Cpu>(at, blocks - 1, plan, cpuAt, masks);
                at += 64 * (blocks - 1);
                masks += blocks - 1;
                blocks = 1;
            }
        }
        Words wanted[Tests];
        for (std::size_t t = 0; t < Tests; ++t)
            wanted[t] = Words{} + plan.difference[t];
        // Each lane's low byte from the even positions' result, its high
        // byte from the odd ones': one byte a position, in order.
        std::uint8_t evenLanes[Width] = {};
        for (std::size_t lane = 0; lane < Width; lane += 2)
            evenLanes[lane] = 0xFF;
        const Bytes evenBytes = L::Load(evenLanes);
        for (std::size_t b = 0; b < blocks; ++b, at += 64)
            masks[b] = L::BlockBits(at, [&](const std::uint8_t* lanes) {
                Words evenFirst, oddFirst;
                const Words even = WordPasses<Tests, All>(plan, wanted, lanes, evenFirst);
                const Words odd = WordPasses<Tests, All>(plan, wanted, lanes + 1, oddFirst);
                const Bytes pass = ((Bytes)even & evenBytes) | ((Bytes)odd & ~evenBytes);
                // The odd positions' first words, loaded one byte on, hold
                // every position's high byte of that entry in its lane.
                if constexpr (Cpu == CpuTest::HighByte)
                    return pass & (Bytes)oddFirst;
                else if constexpr (Cpu == CpuTest::Load)
                    return pass & L::Load(lanes + cpuAt);
                else
                    return pass;
            });
    }

    template <std::size_t Tests, bool All>
    static void WordMasksOf(const std::uint8_t* at, std::size_t blocks, const WordPlan& plan,
                            std::uint32_t cpuAt, std::uint64_t* masks) {
        switch (plan.cpu) {
        case CpuTest::None:
            return WordMasksOf<Tests, All, CpuTest::None>(at, blocks, plan, cpuAt, masks);
        case CpuTest::HighByte:
            return WordMasksOf<Tests, All, CpuTest::HighByte>(at, blocks, plan, cpuAt, masks);
        case CpuTest::Load:
            return WordMasksOf<Tests, All, CpuTest::Load>(at, blocks, plan, cpuAt, masks);
        }
    }

    template <std::size_t Tests>
    static void WordMasksOf(const std::uint8_t* at, std::size_t blocks, const WordPlan& plan,
                            const LayoutFilter& filter, std::uint64_t* masks) {
        if (filter.all)
            WordMasksOf<Tests, true>(at, blocks, plan, filter.cpuAt, masks);
        else
            WordMasksOf<Tests, false>(at, blocks, plan, filter.cpuAt, masks);
    }

    static void WordMasks(const std::uint8_t* at, std::size_t blocks, const WordPlan& plan,
                          const LayoutFilter& filter, std::uint64_t* masks) {
        switch (plan.tests) {
        case 1:
            return WordMasksOf<1>(at, blocks, plan, filter, masks);
        case 2:
            return WordMasksOf<2>(at, blocks, plan, filter, masks);
        case 3:
            return WordMasksOf<3>(at, blocks, plan, filter, masks);
        default:
            return WordMasksOf<4>(at, blocks, plan, filter, masks);
        }
    }
};

} // namespace
} // namespace varnis::detail
