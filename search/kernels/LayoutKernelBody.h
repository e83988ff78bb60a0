#pragma once

// The layout first stage on compiler vectors of Width bytes, one position
// per lane. Included by each kernel's translation unit; the anonymous
// namespace keeps each unit's instantiation, built for its own instruction
// set, to itself.

#include "search/kernels/LayoutKernels.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace varnis::detail {
namespace {

template <std::size_t Width> struct LayoutLanes {
    // typedef, not using: GCC drops a dependent vector_size on an alias.
    typedef std::uint8_t Bytes __attribute__((vector_size(Width)));
    typedef signed char Signed __attribute__((vector_size(Width)));

    static Bytes Load(const std::uint8_t* at) {
        Bytes bytes;
        std::memcpy(&bytes, at, sizeof bytes);
        return bytes;
    }

    static Bytes Splat(std::uint8_t value) { return Bytes{} + value; }

    // One bit per lane from the lane's top bit, lane 0 lowest.
    static std::uint64_t TopBits(Bytes lanes) {
#if defined(__AVX2__)
        if constexpr (Width == 32)
            return static_cast<std::uint32_t>(_mm256_movemask_epi8((__m256i)lanes));
#endif
#if defined(__SSE2__)
        if constexpr (Width == 16)
            return static_cast<std::uint32_t>(_mm_movemask_epi8((__m128i)lanes));
#endif
        std::uint8_t raw[Width];
        std::memcpy(raw, &lanes, Width);
        std::uint64_t bits = 0;
        for (std::size_t lane = 0; lane < Width; ++lane)
            bits |= std::uint64_t{static_cast<std::uint8_t>(raw[lane] >> 7)} << lane;
        return bits;
    }

    // All ones in the lanes that pass.
    template <bool Wide> static Bytes PassesOf(const LayoutPairTest& test, const std::uint8_t* at) {
        const Bytes lowDifference = Load(at + test.secondLow) - Load(at + test.firstLow);
        if constexpr (!Wide) {
            return (Bytes)(lowDifference == Splat(test.low)) |
                   (Bytes)(lowDifference == Splat(test.high));
        } else {
            // The high bytes differ by high plus a borrow from the low bytes:
            // accepting high and high + 1 spares the borrow's unsigned compare.
            const Bytes highDifference =
                Load(at + test.secondHigh) - Load(at + test.firstHigh) - Splat(test.high);
            return (Bytes)(((lowDifference ^ Splat(test.low)) | (highDifference & Splat(0xFE))) ==
                           Splat(0));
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
        return filter.cpuByte ? pass & Load(at + filter.cpuAt) : pass;
    }

    template <class Pass> static std::uint64_t BlockBits(const std::uint8_t* at, Pass pass) {
        std::uint64_t bits = 0;
        for (std::size_t lane = 0; lane < 64; lane += Width)
            bits |= TopBits(pass(at + lane)) << lane;
        return bits;
    }

    // One test, its kind fixed at compile time, so that the loop has no
    // branch and the test's constants stay in registers.
    template <bool Wide, bool CpuByte>
    static void OneTestMasks(const std::uint8_t* at, std::size_t blocks, LayoutPairTest test,
                             std::uint32_t cpuAt, std::uint64_t* masks) {
        for (std::size_t b = 0; b < blocks; ++b, at += 64)
            masks[b] = BlockBits(at, [&](const std::uint8_t* lanes) {
                const Bytes pass = PassesOf<Wide>(test, lanes);
                if constexpr (CpuByte)
                    return pass & Load(lanes + cpuAt);
                else
                    return pass;
            });
    }

    static void Masks(const std::uint8_t* image, std::size_t begin, std::size_t blocks,
                      const LayoutFilter& filter, std::uint64_t* masks) {
        const std::uint8_t* at = image + begin;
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
        if (WordPlan plan; PlanWords(filter, plan))
            return WordMasks(at, blocks, plan, filter, masks);
        if (filter.tests.size() <= 4)
            return filter.tests[0].wide ? SeveralTestMasks<true>(at, blocks, filter, masks)
                                        : SeveralTestMasks<false>(at, blocks, filter, masks);
        for (std::size_t b = 0; b < blocks; ++b, at += 64)
            masks[b] = BlockBits(
                at, [&](const std::uint8_t* lanes) { return FilterPasses(filter, lanes); });
    }

    // Wide tests whose entries' low 16 bits are little-endian words, high
    // byte just above the low one. A 16-bit lane loaded at an entry's low
    // byte holds its whole word for the even positions, loaded one byte on
    // for the odd ones, so one subtraction and one compare test two words'
    // exact difference, without the byte tests' borrow slack. Each entry is
    // loaded once however many tests read it. Two shapes of tests come from
    // the search: disjoint pairs (0, 1), (2, 3), ..., and every pair of a
    // few entries, in order (0, 1), (0, 2), ..., (1, 2), ...
    static constexpr std::size_t MaxWordEntries = 8;
    static constexpr std::size_t MaxEveryPairEntries = 4;

    enum class CpuTest { None, Sign, Load };

    struct WordPlan {
        std::size_t entries = 0;
        bool everyPair = false;
        std::uint32_t at[MaxWordEntries] = {};
        // An entry's word less its constant is the same for every entry of
        // a table that leads to the offsets: the entries' base.
        std::uint16_t constant[MaxWordEntries] = {};
        // The CPU byte is entry 0's high byte (CpuTest::Sign), another byte
        // (Load), or not tested.
        CpuTest cpu = CpuTest::None;
    };

    static std::uint16_t WantedWord(const LayoutPairTest& test) {
        return static_cast<std::uint16_t>(test.low | test.high << 8);
    }

    static bool IsWordTest(const LayoutPairTest& test) {
        return test.wide && test.firstHigh == test.firstLow + 1 &&
               test.secondHigh == test.secondLow + 1;
    }

    // Where each test's entries lie in the plan, if the tests have one of
    // the two shapes and their wanted differences agree with one constant
    // an entry.
    static bool PlanWords(const LayoutFilter& filter, WordPlan& plan) {
        if constexpr (std::endian::native != std::endian::little)
            return false;
        const std::vector<LayoutPairTest>& tests = filter.tests;
        if (tests.empty() || !std::all_of(tests.begin(), tests.end(), IsWordTest))
            return false;
        if (2 * tests.size() <= MaxWordEntries && (filter.all || tests.size() > 1)) {
            // Disjoint pairs; a lone test is one too.
            bool disjoint = true;
            for (std::size_t t = 0; t < tests.size(); ++t) {
                plan.at[2 * t] = tests[t].firstLow;
                plan.at[2 * t + 1] = tests[t].secondLow;
                plan.constant[2 * t] = 0;
                plan.constant[2 * t + 1] = WantedWord(tests[t]);
                for (std::size_t u = 0; u < 2 * t; ++u)
                    disjoint = disjoint && plan.at[u] != tests[t].firstLow &&
                               plan.at[u] != tests[t].secondLow;
            }
            if (disjoint) {
                plan.entries = 2 * tests.size();
                plan.everyPair = false;
                return PlanCpuTest(filter, plan);
            }
        }
        if (filter.all)
            return false;
        for (std::size_t entries = 3; entries <= MaxEveryPairEntries; ++entries) {
            if (tests.size() != entries * (entries - 1) / 2)
                continue;
            plan.entries = entries;
            plan.everyPair = true;
            plan.at[0] = tests[0].firstLow;
            plan.constant[0] = 0;
            for (std::size_t e = 1; e < entries; ++e) {
                plan.at[e] = tests[e - 1].secondLow;
                plan.constant[e] = WantedWord(tests[e - 1]);
            }
            std::size_t t = 0;
            for (std::size_t i = 0; i < entries; ++i)
                for (std::size_t j = i + 1; j < entries; ++j, ++t)
                    if (tests[t].firstLow != plan.at[i] || tests[t].secondLow != plan.at[j] ||
                        WantedWord(tests[t]) !=
                            static_cast<std::uint16_t>(plan.constant[j] - plan.constant[i]))
                        return false;
            return PlanCpuTest(filter, plan);
        }
        return false;
    }

    // When the CPU byte is an entry's high byte, that entry's word's sign
    // bit: the entry goes first (its pair first, when disjoint) so that
    // the kernel finds it there.
    static bool PlanCpuTest(const LayoutFilter& filter, WordPlan& plan) {
        plan.cpu = filter.cpuByte ? CpuTest::Load : CpuTest::None;
        if (!filter.cpuByte)
            return true;
        for (std::size_t e = 0; e < plan.entries; ++e) {
            if (plan.at[e] + 1 != filter.cpuAt)
                continue;
            const auto swap = [&](std::size_t i, std::size_t j) {
                std::swap(plan.at[i], plan.at[j]);
                std::swap(plan.constant[i], plan.constant[j]);
            };
            if (!plan.everyPair) {
                swap(e - e % 2, 0);
                swap(e - e % 2 + 1, 1);
                if (e % 2 == 1)
                    swap(0, 1);
            } else {
                swap(e, 0);
            }
            plan.cpu = CpuTest::Sign;
            return true;
        }
        return true;
    }

    typedef std::uint16_t Words __attribute__((vector_size(Width)));
    typedef std::int16_t SignedWords __attribute__((vector_size(Width)));

    static Words LoadWords(const std::uint8_t* at) {
        Words words;
        std::memcpy(&words, at, sizeof words);
        return words;
    }

    // All ones in the 16-bit lanes, each the position of the word loaded
    // at it, where the plan's test passes.
    template <std::size_t Entries, bool EveryPair, bool All, CpuTest Cpu>
    static Words WordPasses(const WordPlan& plan, const Words* wanted, const std::uint8_t* at) {
        Words words[Entries];
        for (std::size_t e = 0; e < Entries; ++e)
            words[e] = LoadWords(at + plan.at[e]);
        Words pass;
        if constexpr (!EveryPair) {
            pass = (Words)(words[1] - words[0] == wanted[1]);
            for (std::size_t e = 2; e < Entries; e += 2) {
                const Words pairPass = (Words)(words[e + 1] - words[e] == wanted[e + 1]);
                pass = All ? pass & pairPass : pass | pairPass;
            }
        } else {
            for (std::size_t e = 1; e < Entries; ++e)
                words[e] -= wanted[e];
            pass = Words{};
            for (std::size_t i = 0; i < Entries; ++i)
                for (std::size_t j = i + 1; j < Entries; ++j)
                    pass |= (Words)(words[i] == words[j]);
        }
        // A CPU address's bits 8-15 are 0x80 or more: the word's sign bit.
        if constexpr (Cpu == CpuTest::Sign)
            pass &= (Words)((SignedWords)words[0] < 0);
        return pass;
    }

    template <std::size_t Entries, bool EveryPair, bool All, CpuTest Cpu>
    static void WordMasksOf(const std::uint8_t* at, std::size_t blocks, const WordPlan& plan,
                            std::uint32_t cpuAt, std::uint64_t* masks) {
        // Disjoint, wanted[e + 1] is the pair's difference; every pair, it
        // is entry e's constant less entry 0's.
        Words wanted[Entries];
        for (std::size_t e = 0; e < Entries; ++e)
            wanted[e] = Words{} + static_cast<std::uint16_t>(
                                      plan.constant[e] - plan.constant[EveryPair ? 0 : e - e % 2]);
        // Each lane's low byte from the even positions' result, its high
        // byte from the odd ones': one byte a position, in order.
        std::uint8_t evenLanes[Width] = {};
        for (std::size_t lane = 0; lane < Width; lane += 2)
            evenLanes[lane] = 0xFF;
        const Bytes evenBytes = Load(evenLanes);
        for (std::size_t b = 0; b < blocks; ++b, at += 64)
            masks[b] = BlockBits(at, [&](const std::uint8_t* lanes) {
                const Words even = WordPasses<Entries, EveryPair, All, Cpu>(plan, wanted, lanes);
                const Words odd = WordPasses<Entries, EveryPair, All, Cpu>(plan, wanted, lanes + 1);
                const Bytes pass = ((Bytes)even & evenBytes) | ((Bytes)odd & ~evenBytes);
                if constexpr (Cpu == CpuTest::Load)
                    return pass & Load(lanes + cpuAt);
                else
                    return pass;
            });
    }

    template <std::size_t Entries, bool EveryPair, bool All>
    static void WordMasksOf(const std::uint8_t* at, std::size_t blocks, const WordPlan& plan,
                            std::uint32_t cpuAt, std::uint64_t* masks) {
        switch (plan.cpu) {
        case CpuTest::None:
            return WordMasksOf<Entries, EveryPair, All, CpuTest::None>(at, blocks, plan, cpuAt,
                                                                       masks);
        case CpuTest::Sign:
            return WordMasksOf<Entries, EveryPair, All, CpuTest::Sign>(at, blocks, plan, cpuAt,
                                                                       masks);
        case CpuTest::Load:
            return WordMasksOf<Entries, EveryPair, All, CpuTest::Load>(at, blocks, plan, cpuAt,
                                                                       masks);
        }
    }

    template <std::size_t Entries>
    static void DisjointWordMasks(const std::uint8_t* at, std::size_t blocks, const WordPlan& plan,
                                  bool all, std::uint32_t cpuAt, std::uint64_t* masks) {
        if (all)
            WordMasksOf<Entries, false, true>(at, blocks, plan, cpuAt, masks);
        else
            WordMasksOf<Entries, false, false>(at, blocks, plan, cpuAt, masks);
    }

    static void WordMasks(const std::uint8_t* at, std::size_t blocks, const WordPlan& plan,
                          const LayoutFilter& filter, std::uint64_t* masks) {
        const std::uint32_t cpuAt = filter.cpuAt;
        if (plan.everyPair) {
            if (plan.entries == 3)
                return WordMasksOf<3, true, false>(at, blocks, plan, cpuAt, masks);
            return WordMasksOf<4, true, false>(at, blocks, plan, cpuAt, masks);
        }
        switch (plan.entries) {
        case 2:
            return DisjointWordMasks<2>(at, blocks, plan, filter.all, cpuAt, masks);
        case 4:
            return DisjointWordMasks<4>(at, blocks, plan, filter.all, cpuAt, masks);
        case 6:
            return DisjointWordMasks<6>(at, blocks, plan, filter.all, cpuAt, masks);
        default:
            return DisjointWordMasks<8>(at, blocks, plan, filter.all, cpuAt, masks);
        }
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
            masks[b] = BlockBits(at, [&](const std::uint8_t* lanes) {
                Bytes pass = PassesOf<Wide>(tests[0], lanes);
                for (std::size_t t = 1; t < Count; ++t)
                    pass = All ? pass & PassesOf<Wide>(tests[t], lanes)
                               : pass | PassesOf<Wide>(tests[t], lanes);
                if constexpr (CpuByte)
                    return pass & Load(lanes + cpuAt);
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
                           std::span<const LayoutFilter> filters, std::uint64_t* masks) {
        if (filters.size() == 1)
            return Masks(image, begin, blocks, filters[0], masks);
        const std::uint8_t* at = image + begin;
        // The usual case, one wide test per filter, without a branch per test.
        std::vector<LayoutPairTest> single;
        for (const LayoutFilter& filter : filters)
            if (filter.tests.size() == 1 && filter.tests[0].wide && !filter.cpuByte)
                single.push_back(filter.tests[0]);
        if (single.size() == filters.size()) {
            for (std::size_t b = 0; b < blocks; ++b, at += 64)
                masks[b] = BlockBits(at, [&](const std::uint8_t* lanes) {
                    Bytes any{};
                    for (const LayoutPairTest& test : single)
                        any |= PassesOf<true>(test, lanes);
                    return any;
                });
            return;
        }
        for (std::size_t b = 0; b < blocks; ++b, at += 64)
            masks[b] = BlockBits(at, [&](const std::uint8_t* lanes) {
                Bytes any{};
                for (const LayoutFilter& filter : filters)
                    any |= FilterPasses(filter, lanes);
                return any;
            });
    }
};

} // namespace
} // namespace varnis::detail
