#pragma once

// The layout prefilter on compiler vectors of Width bytes, one position
// per lane. Included by each kernel's translation unit, and by the layout
// search for its 16-byte helpers; the anonymous namespace keeps each unit's
// instantiation, built for its own instruction set, to itself.

#include "search/kernels/LayoutKernels.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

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
#if defined(__AVX512BW__)
        if constexpr (Width == 64)
            return _mm512_movepi8_mask((__m512i)lanes);
#endif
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
        // A few blocks, as the multi-layout prefilter's look at one block is, do not
        // repay the word tests' planning.
        if (WordPlan plan; blocks >= MinWordBlocks && PlanWords(filter, plan))
            return WordMasks(at, blocks, plan, filter, masks);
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
            masks[b] = BlockBits(
                at, [&](const std::uint8_t* lanes) { return FilterPasses(filter, lanes); });
    }

    // One to four wide tests whose entries' low 16 bits are little-endian
    // words, high byte just above the low one. A 16-bit lane loaded at an
    // entry's low byte holds its whole word for the even positions, loaded
    // one byte on for the odd ones, so one subtraction and one compare test
    // two words' exact difference, without the byte tests' borrow slack.
    static constexpr std::size_t MaxWordTests = 4;
    static constexpr std::size_t MinWordBlocks = 8;

    enum class CpuTest { None, HighByte, Load };

    struct WordPlan {
        std::size_t tests = 0;
        // Test t's entries' low bytes, from the position: at[2t], at[2t + 1].
        std::uint32_t at[2 * MaxWordTests] = {};
        std::uint16_t difference[MaxWordTests] = {};
        // The CPU byte is test 0's first entry's high byte (HighByte),
        // another byte (Load), or not tested.
        CpuTest cpu = CpuTest::None;
    };

    static bool IsWordTest(const LayoutPairTest& test) {
        return test.wide && test.firstHigh == test.firstLow + 1 &&
               test.secondHigh == test.secondLow + 1;
    }

    static bool PlanWords(const LayoutFilter& filter, WordPlan& plan) {
        if constexpr (std::endian::native != std::endian::little)
            return false;
        const std::vector<LayoutPairTest>& tests = filter.tests;
        if (tests.empty() || tests.size() > MaxWordTests ||
            !std::all_of(tests.begin(), tests.end(), IsWordTest))
            return false;
        plan.tests = tests.size();
        for (std::size_t t = 0; t < tests.size(); ++t) {
            plan.at[2 * t] = tests[t].firstLow;
            plan.at[2 * t + 1] = tests[t].secondLow;
            plan.difference[t] = static_cast<std::uint16_t>(tests[t].low | tests[t].high << 8);
        }
        plan.cpu = filter.cpuByte ? CpuTest::Load : CpuTest::None;
        // The tests may come in any order and each the other way round
        // (then wanting the opposite difference), so the entry whose high
        // byte is the CPU byte, when one is, goes first.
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

    typedef std::uint16_t Words __attribute__((vector_size(Width)));

    static Words LoadWords(const std::uint8_t* at) {
        Words words;
        std::memcpy(&words, at, sizeof words);
        return words;
    }

    // All ones in the 16-bit lanes, each standing for the position of the
    // word loaded at it, where the tests pass; first, test 0's first word.
    template <std::size_t Tests, bool All>
    static Words WordPasses(const WordPlan& plan, const Words* wanted, const std::uint8_t* at,
                            Words& first) {
        first = LoadWords(at + plan.at[0]);
        Words pass = (Words)(LoadWords(at + plan.at[1]) - first == wanted[0]);
        for (std::size_t t = 1; t < Tests; ++t) {
            const Words testPass =
                (Words)(LoadWords(at + plan.at[2 * t + 1]) - LoadWords(at + plan.at[2 * t]) ==
                        wanted[t]);
            pass = All ? pass & testPass : pass | testPass;
        }
        return pass;
    }

#if defined(__AVX2__)
    // Consecutive entries two bytes apart, the pairs (0, 1), (2, 3), ...
    // from the position, as the usual table's first known entries are.
    static bool AdjacentWords(const WordPlan& plan) {
        for (std::size_t e = 0; e < 2 * plan.tests; ++e)
            if (plan.at[e] != 2 * e)
                return false;
        return true;
    }

    // The 32 bytes from C on of a place, as a load there, or (Shifted) as
    // a byte shift across two loads 16 bytes apart: 16 of 32 positions' loads
    // at C from 1 to 15 cross a cache line, the shifts' two loads at most
    // one.
    template <bool Shifted> struct AdjacentBytes {
        const std::uint8_t* place;
        __m256i low, high;

        explicit AdjacentBytes(const std::uint8_t* at) : place(at) {
            if constexpr (Shifted) {
                low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
                high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 16));
            }
        }

        template <int C> [[gnu::always_inline]] __m256i At() const {
            if constexpr (!Shifted)
                return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(place + C));
            else if constexpr (C == 0)
                return low;
            else
                return _mm256_alignr_epi8(high, low, C);
        }
    };

    // Odd: the odd positions' words, one byte on.
    template <bool All, int Odd, bool Shifted, std::size_t... T>
    [[gnu::always_inline]] static __m256i AdjacentPasses(const AdjacentBytes<Shifted>& bytes,
                                                         const __m256i* wanted,
                                                         std::index_sequence<T...>) {
        const __m256i passes[] = {
            _mm256_cmpeq_epi16(_mm256_sub_epi16(bytes.template At<int(4 * T) + 2 + Odd>(),
                                                bytes.template At<int(4 * T) + Odd>()),
                               wanted[T])...};
        __m256i pass = passes[0];
        for (std::size_t t = 1; t < sizeof...(T); ++t)
            pass = All ? _mm256_and_si256(pass, passes[t]) : _mm256_or_si256(pass, passes[t]);
        return pass;
    }

    template <std::size_t Tests, bool All, CpuTest Cpu, bool Shifted>
    [[gnu::always_inline]] static std::uint64_t
    AdjacentBits(const std::uint8_t* lanes, const __m256i* wanted, std::uint32_t cpuAt) {
        const AdjacentBytes<Shifted> bytes(lanes);
        const __m256i even =
            AdjacentPasses<All, 0>(bytes, wanted, std::make_index_sequence<Tests>{});
        const __m256i odd =
            AdjacentPasses<All, 1>(bytes, wanted, std::make_index_sequence<Tests>{});
        __m256i pass = _mm256_blendv_epi8(odd, even, _mm256_set1_epi16(0x00FF));
        if constexpr (Cpu == CpuTest::HighByte)
            pass = _mm256_and_si256(pass, bytes.template At<1>());
        else if constexpr (Cpu == CpuTest::Load)
            pass = _mm256_and_si256(
                pass, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lanes + cpuAt)));
        return static_cast<std::uint32_t>(_mm256_movemask_epi8(pass));
    }

    // The pairs (0, 1), (2, 3), ... of adjacent entries compare the same
    // difference of words two bytes apart, D(x) = W(x + 2) - W(x): pair t
    // at position q tests D(q + 4t). D for 16 places two bytes apart is
    // worked out once, and each pair takes it shifted across two such
    // vectors; the vector 32 places on is the next step's own.
    template <int C> [[gnu::always_inline]] static __m256i Across(__m256i low, __m256i high) {
        if constexpr (C == 0)
            return low;
        else
            return _mm256_alignr_epi8(high, low, C);
    }

    [[gnu::always_inline]] static __m256i LoadVector(const std::uint8_t* at) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    }

    // near: D from x on, far: from x + 32 on.
    template <bool All, std::size_t... T>
    [[gnu::always_inline]] static __m256i
    StreamPasses(__m256i near, __m256i far, const __m256i* wanted, std::index_sequence<T...>) {
        const __m256i middle = _mm256_permute2x128_si256(near, far, 0x21);
        const __m256i passes[] = {
            _mm256_cmpeq_epi16(Across<int(4 * T)>(near, middle), wanted[T])...};
        __m256i pass = passes[0];
        for (std::size_t t = 1; t < sizeof...(T); ++t)
            pass = All ? _mm256_and_si256(pass, passes[t]) : _mm256_or_si256(pass, passes[t]);
        return pass;
    }

    // Every block but the last, whose far differences would read past the
    // bytes its positions' tests need.
    template <std::size_t Tests, bool All, CpuTest Cpu>
    static void StreamWordMasks(const std::uint8_t* at, std::size_t blocks, const WordPlan& plan,
                                std::uint32_t cpuAt, std::uint64_t* masks) {
        __m256i wanted[Tests];
        for (std::size_t t = 0; t < Tests; ++t)
            wanted[t] = _mm256_set1_epi16(static_cast<short>(plan.difference[t]));
        const __m256i evenBytes = _mm256_set1_epi16(0x00FF);
        // The bytes from one on are, lane by lane, each position's entry 0
        // high byte: the CPU byte when HighByte.
        __m256i oddFirst = LoadVector(at + 1);
        __m256i even = _mm256_sub_epi16(LoadVector(at + 2), LoadVector(at));
        __m256i odd = _mm256_sub_epi16(LoadVector(at + 3), oddFirst);
        const auto step = [&](const std::uint8_t* x) {
            const __m256i nextOddFirst = LoadVector(x + 33);
            const __m256i nextEven = _mm256_sub_epi16(LoadVector(x + 34), LoadVector(x + 32));
            const __m256i nextOdd = _mm256_sub_epi16(LoadVector(x + 35), nextOddFirst);
            const auto tests = std::make_index_sequence<Tests>{};
            __m256i pass =
                _mm256_blendv_epi8(StreamPasses<All>(odd, nextOdd, wanted, tests),
                                   StreamPasses<All>(even, nextEven, wanted, tests), evenBytes);
            if constexpr (Cpu == CpuTest::HighByte)
                pass = _mm256_and_si256(pass, oddFirst);
            else if constexpr (Cpu == CpuTest::Load)
                pass = _mm256_and_si256(pass, LoadVector(x + cpuAt));
            oddFirst = nextOddFirst;
            even = nextEven;
            odd = nextOdd;
            return static_cast<std::uint64_t>(
                static_cast<std::uint32_t>(_mm256_movemask_epi8(pass)));
        };
        for (std::size_t b = 0; b < blocks; ++b, at += 64) {
            const std::uint64_t first = step(at);
            masks[b] = first | step(at + 32) << 32;
        }
    }

    template <std::size_t Tests, bool All, CpuTest Cpu, bool FirstShifted, bool SecondShifted>
    static void AdjacentWordMasks(const std::uint8_t* at, std::size_t blocks, const WordPlan& plan,
                                  std::uint32_t cpuAt, std::uint64_t* masks) {
        __m256i wanted[Tests];
        for (std::size_t t = 0; t < Tests; ++t)
            wanted[t] = _mm256_set1_epi16(static_cast<short>(plan.difference[t]));
        for (std::size_t b = 0; b < blocks; ++b, at += 64)
            masks[b] = AdjacentBits<Tests, All, Cpu, FirstShifted>(at, wanted, cpuAt) |
                       AdjacentBits<Tests, All, Cpu, SecondShifted>(at + 32, wanted, cpuAt) << 32;
    }

    // Whether the 32 positions from at read their words better by shifts:
    // when more than half their loads would cross a cache line. Shifts for
    // every load are slower than loads, so only the half of a block whose
    // loads cross takes them.
    static bool ShiftedBetter(const std::uint8_t* at, std::size_t tests) {
        const std::size_t line = reinterpret_cast<std::uintptr_t>(at) % 64;
        std::size_t crossing = 0;
        for (std::size_t c = 0; c < 4 * tests; ++c)
            crossing += (line + c) % 64 > 32;
        return 2 * crossing > 4 * tests;
    }

    // Every block but the last, whose shifts' second loads may read past
    // the bytes its positions' tests need.
    template <std::size_t Tests, bool All, CpuTest Cpu>
    static void AdjacentWordMasks(const std::uint8_t* at, std::size_t blocks, const WordPlan& plan,
                                  std::uint32_t cpuAt, std::uint64_t* masks) {
        const bool first = ShiftedBetter(at, Tests), second = ShiftedBetter(at + 32, Tests);
        if (first && second)
            AdjacentWordMasks<Tests, All, Cpu, true, true>(at, blocks, plan, cpuAt, masks);
        else if (first)
            AdjacentWordMasks<Tests, All, Cpu, true, false>(at, blocks, plan, cpuAt, masks);
        else if (second)
            AdjacentWordMasks<Tests, All, Cpu, false, true>(at, blocks, plan, cpuAt, masks);
        else
            AdjacentWordMasks<Tests, All, Cpu, false, false>(at, blocks, plan, cpuAt, masks);
    }
#endif

    template <std::size_t Tests, bool All, CpuTest Cpu>
    static void WordMasksOf(const std::uint8_t* at, std::size_t blocks, const WordPlan& plan,
                            std::uint32_t cpuAt, std::uint64_t* masks) {
#if defined(__AVX2__)
        if constexpr (Width == 32) {
            if (blocks > 1 && AdjacentWords(plan)) {
                // From three pairs on, sharing the differences saves more
                // than their shifts cost; for one or two it does not.
                if constexpr (Tests >= 3)
                    StreamWordMasks<Tests, All, Cpu>(at, blocks - 1, plan, cpuAt, masks);
                else
                    AdjacentWordMasks<Tests, All, Cpu>(at, blocks - 1, plan, cpuAt, masks);
                at += 64 * (blocks - 1);
                masks += blocks - 1;
                blocks = 1;
            }
        }
#endif
        Words wanted[Tests];
        for (std::size_t t = 0; t < Tests; ++t)
            wanted[t] = Words{} + plan.difference[t];
        // Each lane's low byte from the even positions' result, its high
        // byte from the odd ones': one byte a position, in order.
        std::uint8_t evenLanes[Width] = {};
        for (std::size_t lane = 0; lane < Width; lane += 2)
            evenLanes[lane] = 0xFF;
        const Bytes evenBytes = Load(evenLanes);
        for (std::size_t b = 0; b < blocks; ++b, at += 64)
            masks[b] = BlockBits(at, [&](const std::uint8_t* lanes) {
                Words evenFirst, oddFirst;
                const Words even = WordPasses<Tests, All>(plan, wanted, lanes, evenFirst);
                const Words odd = WordPasses<Tests, All>(plan, wanted, lanes + 1, oddFirst);
                const Bytes pass = ((Bytes)even & evenBytes) | ((Bytes)odd & ~evenBytes);
                // The odd positions' first words, loaded one byte on, hold
                // every position's high byte of that entry in its lane.
                if constexpr (Cpu == CpuTest::HighByte)
                    return pass & (Bytes)oddFirst;
                else if constexpr (Cpu == CpuTest::Load)
                    return pass & Load(lanes + cpuAt);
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

    // Word lane k of a load at 0 stands for position 2k, of a load at 1 for
    // position 2k + 1: the even lanes' bits from the first, the odd from the
    // second.
    static std::uint64_t InterleavedBits(Words evenPasses, Words oddPasses) {
        return (TopBits((Bytes)evenPasses) & 0x5555555555555555) |
               (TopBits((Bytes)oddPasses) & 0xAAAAAAAAAAAAAAAA);
    }

    // One bit per lane, lane 0 lowest: where a and b are equal, and where
    // a is from or up to extent more, modulo 256. AVX-512 compares into a
    // mask register, where the vector of the lanes would cost a second
    // instruction to make and a third to read back.
    static std::uint64_t EqualBits(Bytes a, Bytes b) {
#if defined(__AVX512BW__)
        if constexpr (Width == 64)
            return _mm512_cmpeq_epi8_mask((__m512i)a, (__m512i)b);
#endif
        return TopBits((Bytes)(a == b));
    }
    static std::uint64_t InRangeBits(Bytes a, Bytes from, Bytes extent) {
#if defined(__AVX512BW__)
        if constexpr (Width == 64)
            return _mm512_cmple_epu8_mask(_mm512_sub_epi8((__m512i)a, (__m512i)from),
                                          (__m512i)extent);
#endif
        return TopBits((Bytes)((Bytes)(a - from) <= extent));
    }

    // One span's tests of one byte order, a byte at a time: the difference
    // of the bytes a span apart that hold the words' low bytes is one of the
    // lows, and that of their high bytes in one of the ranges, each from a
    // value's high byte to one more (a borrow from the low bytes), those
    // that meet made one. The bytes are the lows, then each range's first
    // byte and extent, each spread over a vector where it is compared: a
    // vector read from memory for each would cost more.
    struct SpanBytes {
        std::size_t lows = 0, ranges = 0; // how many
        std::size_t values = 0;           // where the lows start
    };

    struct SpanPlan {
        std::uint32_t at;
        SpanBytes littleEndian, bigEndian;
        bool sameTests; // big-endian's tests are little-endian's
    };

    // A one-byte test: the bytes at second and first differ by one of the
    // values spread at value (one, or two where they differ).
    struct OneBytePlan {
        std::uint32_t first, second;
        std::size_t value;
        bool two;
        bool last; // of its filter's tests
    };

    struct SharedPlan {
        std::vector<SpanPlan> spans;
        std::vector<std::uint8_t> spanValues;
        // Filters of two one-byte tests on three bytes one after another, as
        // a split table's three first entries: the differences of bytes 0, 1
        // and of bytes 1, 2 make one word of the image's differences, which
        // is compared with both at once. Exactly, or with one more allowed
        // in each byte (a borrow from the far bytes).
        std::vector<std::uint16_t> consecutiveExact, consecutiveOrOneMore;
        // The other one-byte filters' tests.
        std::vector<OneBytePlan> oneByte;
        std::vector<std::uint8_t> oneByteValues;
    };

    // Top bits of the lanes where a one-byte filter of the general kind
    // passes.
    static Bytes OneBytePasses(const SharedPlan& plan, const std::uint8_t* lanes) {
        Bytes any{};
        Bytes all = ~Bytes{};
        for (const OneBytePlan& test : plan.oneByte) {
            const Bytes difference = Load(lanes + test.second) - Load(lanes + test.first);
            const std::uint8_t* values = plan.oneByteValues.data() + test.value;
            Bytes pass = (Bytes)(difference == Load(values));
            if (test.two)
                pass |= (Bytes)(difference == Load(values + Width));
            all &= pass;
            if (test.last) {
                any |= all;
                all = ~Bytes{};
            }
        }
        return any;
    }

    // The consecutive filters, or-ed into the passes: word k of the
    // differences from 0 holds those of position 2k, from 1 of 2k + 1.
    static void ConsecutivePasses(const SharedPlan& plan, const std::uint8_t* lanes,
                                  Words& evenPasses, Words& oddPasses) {
        const Bytes middle = Load(lanes + 1);
        const Words even = (Words)(middle - Load(lanes));
        const Words odd = (Words)(Load(lanes + 2) - middle);
        const std::uint8_t* value =
            reinterpret_cast<const std::uint8_t*>(plan.consecutiveExact.data());
        for (std::size_t t = 0; t < plan.consecutiveExact.size(); t += Width / 2, value += Width) {
            const Words wanted = LoadWords(value);
            evenPasses |= (Words)(even == wanted);
            oddPasses |= (Words)(odd == wanted);
        }
        value = reinterpret_cast<const std::uint8_t*>(plan.consecutiveOrOneMore.data());
        const Bytes notOne = Splat(0xFE);
        for (std::size_t t = 0; t < plan.consecutiveOrOneMore.size();
             t += Width / 2, value += Width) {
            const Bytes wanted = Load(value);
            evenPasses |= (Words)((Words)(((Bytes)even - wanted) & notOne) == Words{});
            oddPasses |= (Words)((Words)(((Bytes)odd - wanted) & notOne) == Words{});
        }
    }

    // One span's test in one byte order, its bytes spread, for blocks of 64
    // places: bit i of low for place i of the block whose difference with
    // the byte a span on is one of the lows, of high where it lies in one of
    // the ranges. The usual two lows and one range are spread once here:
    // read from the plan's bytes, which the masks written may alias, they
    // would be read again for every block.
    template <bool Fixed> struct SpanTest {
        SpanTest(const SharedPlan& plan, const SpanBytes& tests, std::uint32_t span)
            : span(span), lows(Fixed ? 2 : tests.lows), ranges(Fixed ? 1 : tests.ranges),
              values(plan.spanValues.data() + tests.values) {
            for (std::size_t k = 0; k < std::min<std::size_t>(lows, 2); ++k)
                lowLanes[k] = Splat(values[k]);
            if (ranges >= 1) {
                fromLanes = Splat(values[lows]);
                extentLanes = Splat(values[lows + 1]);
            }
        }

        struct Bits {
            std::uint64_t low = 0, high = 0;
        };

        Bits BitsAt(const std::uint8_t* at) const {
            Bits bits;
            for (std::size_t lane = 0; lane < 64; lane += Width) {
                const Bytes difference = Load(at + lane + span) - Load(at + lane);
                std::uint64_t low = 0, high = 0;
                for (std::size_t k = 0; k < lows; ++k)
                    low |= EqualBits(difference, k < 2 ? lowLanes[k] : Splat(values[k]));
                for (std::size_t k = 0; k < ranges; ++k)
                    high |= k == 0 ? InRangeBits(difference, fromLanes, extentLanes)
                                   : InRangeBits(difference, Splat(values[lows + 2 * k]),
                                                 Splat(values[lows + 2 * k + 1]));
                bits.low |= low << lane;
                bits.high |= high << lane;
            }
            return bits;
        }

        // Bit 0 of each for the one place at `at`, read alone.
        Bits BitsOfPlace(const std::uint8_t* at) const {
            const auto difference = static_cast<std::uint8_t>(at[span] - at[0]);
            Bits bits;
            // Or-ed, not tested in turn: a branch on random bytes is a guess.
            for (std::size_t k = 0; k < lows; ++k)
                bits.low |= difference == values[k];
            for (std::size_t k = 0; k < ranges; ++k)
                bits.high |= static_cast<std::uint8_t>(difference - values[lows + 2 * k]) <=
                             values[lows + 2 * k + 1];
            return bits;
        }

        std::uint32_t span;
        std::size_t lows, ranges;
        const std::uint8_t* values;
        Bytes lowLanes[2]{}, fromLanes{}, extentLanes{};
    };

    // Or-s into masks the positions of a span's test in one byte order: whose
    // low bytes pass at their place and high bytes at the next, as
    // little-endian words have them, or the other way round for big-endian,
    // or both. A block's last position reads the next block's first place:
    // each block's bits are worked out once, and its positions finished
    // when the next one's are.
    template <bool Fixed>
    static void OrSpanMasks(const std::uint8_t* at, std::size_t blocks, const SpanTest<Fixed>& test,
                            bool littleEndian, bool bigEndian, std::uint64_t* masks) {
        using Bits = typename SpanTest<Fixed>::Bits;
        const auto finish = [&](std::uint64_t& mask, const Bits& block, const Bits& next) {
            if (littleEndian)
                mask |= block.low & (block.high >> 1 | next.high << 63);
            if (bigEndian)
                mask |= block.high & (block.low >> 1 | next.low << 63);
        };
        Bits block = test.BitsAt(at);
        for (std::size_t b = 0; b + 1 < blocks; ++b) {
            const Bits next = test.BitsAt(at + 64 * (b + 1));
            finish(masks[b], block, next);
            block = next;
        }
        finish(masks[blocks - 1], block, test.BitsOfPlace(at + 64 * blocks));
    }

    // Fixed: every span has the same tests in both byte orders, of two
    // lows and one range, or false for the plan's.
    template <bool Fixed>
    static void SharedPlanMasks(const std::uint8_t* at, std::size_t blocks, const SharedPlan& plan,
                                std::uint64_t* masks) {
        std::fill_n(masks, blocks, 0);
        if (blocks == 0)
            return;
        for (const SpanPlan& span : plan.spans) {
            const bool same = Fixed || span.sameTests;
            if (Fixed || span.littleEndian.lows != 0)
                OrSpanMasks(at, blocks, SpanTest<Fixed>(plan, span.littleEndian, span.at), true,
                            same, masks);
            if (!same && span.bigEndian.lows != 0)
                OrSpanMasks(at, blocks, SpanTest<false>(plan, span.bigEndian, span.at), false, true,
                            masks);
        }
        const bool anyOneByte = !plan.oneByte.empty();
        const bool anyConsecutive =
            !plan.consecutiveExact.empty() || !plan.consecutiveOrOneMore.empty();
        if (!anyConsecutive && !anyOneByte)
            return;
        for (std::size_t b = 0; b < blocks; ++b, at += 64)
            for (std::size_t lane = 0; lane < 64; lane += Width) {
                const std::uint8_t* lanes = at + lane;
                std::uint64_t laneBits = 0;
                if (anyConsecutive) {
                    Words evenPasses{}, oddPasses{};
                    ConsecutivePasses(plan, lanes, evenPasses, oddPasses);
                    laneBits = InterleavedBits(evenPasses, oddPasses);
                }
                if (anyOneByte)
                    laneBits |= TopBits(OneBytePasses(plan, lanes));
                masks[b] |= laneBits << lane;
            }
    }

    static void SpanMasks(const std::uint8_t* image, std::size_t begin, std::size_t blocks,
                          std::span<const LayoutSpanTests> spans,
                          std::span<const LayoutFilter> oneByteFilters, std::uint64_t* masks) {
        // An order's distinct low bytes, in the order they come, and the
        // ranges of its high bytes, each from one of them to one past the
        // last of a run of them that meet: worked out for every chunk of the
        // image, from a few values, without allocating. A range stops short
        // of all 256 bytes, whose extent a byte cannot hold.
        struct OrderBytes {
            std::size_t lows = 0, ranges = 0;
            std::array<std::uint8_t, 256> low;
            std::array<std::pair<std::uint8_t, std::uint8_t>, 256> range; // first, extent
        };
        const auto bytesOf = [](const std::vector<std::uint16_t>& values, OrderBytes& bytes) {
            std::array<std::uint8_t, 256> highs;
            std::size_t count = 0;
            bytes.lows = 0;
            for (const std::uint16_t value : values) {
                const auto low = static_cast<std::uint8_t>(value);
                if (std::find(bytes.low.begin(), bytes.low.begin() + bytes.lows, low) ==
                    bytes.low.begin() + bytes.lows)
                    bytes.low[bytes.lows++] = low;
                const auto high = static_cast<std::uint8_t>(value >> 8);
                // In order, each once.
                std::size_t at = 0;
                while (at < count && highs[at] < high)
                    ++at;
                if (at == count || highs[at] != high) {
                    std::copy_backward(highs.begin() + at, highs.begin() + count,
                                       highs.begin() + count + 1);
                    highs[at] = high;
                    ++count;
                }
            }
            bytes.ranges = 0;
            for (std::size_t h = 0; h < count; ++h) {
                const auto meets = [&](const std::pair<std::uint8_t, std::uint8_t>& last) {
                    return highs[h] - last.first - last.second <= 1 &&
                           highs[h] + 1 - last.first < 255;
                };
                if (bytes.ranges != 0 && meets(bytes.range[bytes.ranges - 1]))
                    bytes.range[bytes.ranges - 1].second = static_cast<std::uint8_t>(
                        highs[h] + 1 - bytes.range[bytes.ranges - 1].first);
                else
                    bytes.range[bytes.ranges++] = {highs[h], 1};
            }
        };
        // --all-layouts gives each span the same two values in each byte
        // order (CPU or any base, and self-relative), of two low bytes, or
        // one, and one range of high ones: where every span has so, each is
        // given two low bytes (one twice where it has one), so that the
        // usual case runs unrolled.
        OrderBytes bytes;
        bool paired = true;
        for (const LayoutSpanTests& span : spans) {
            bytesOf(span.littleEndian, bytes);
            paired = paired && span.littleEndian == span.bigEndian && bytes.lows - 1 < 2 &&
                     bytes.ranges == 1;
        }
        SharedPlan plan;
        plan.spans.reserve(spans.size());
        plan.spanValues.reserve(spans.size() * 8);
        const auto spread = [&](const std::vector<std::uint16_t>& values) {
            bytesOf(values, bytes);
            SpanBytes tests{bytes.lows, bytes.ranges, plan.spanValues.size()};
            plan.spanValues.insert(plan.spanValues.end(), bytes.low.begin(),
                                   bytes.low.begin() + bytes.lows);
            if (paired && tests.lows == 1) {
                plan.spanValues.push_back(bytes.low[0]);
                ++tests.lows;
            }
            for (std::size_t r = 0; r < bytes.ranges; ++r) {
                plan.spanValues.push_back(bytes.range[r].first);
                plan.spanValues.push_back(bytes.range[r].second);
            }
            return tests;
        };
        for (const LayoutSpanTests& span : spans) {
            const bool same = span.littleEndian == span.bigEndian;
            const SpanBytes little = spread(span.littleEndian);
            plan.spans.push_back({span.span, little, same ? little : spread(span.bigEndian), same});
        }
        for (const LayoutFilter& filter : oneByteFilters) {
            if (filter.tests.size() == 2) {
                const LayoutPairTest& near = filter.tests[0];
                const LayoutPairTest& far = filter.tests[1];
                const bool consecutive = near.firstLow == 0 && near.secondLow == 1 &&
                                         far.firstLow == 1 && far.secondLow == 2;
                const auto both = static_cast<std::uint16_t>(near.low | far.low << 8);
                if (consecutive && near.high == near.low && far.high == far.low) {
                    plan.consecutiveExact.insert(plan.consecutiveExact.end(), Width / 2, both);
                    continue;
                }
                if (consecutive && near.high == static_cast<std::uint8_t>(near.low + 1) &&
                    far.high == static_cast<std::uint8_t>(far.low + 1)) {
                    plan.consecutiveOrOneMore.insert(plan.consecutiveOrOneMore.end(), Width / 2,
                                                     both);
                    continue;
                }
            }
            for (std::size_t t = 0; t < filter.tests.size(); ++t) {
                const LayoutPairTest& test = filter.tests[t];
                const bool two = test.high != test.low;
                plan.oneByte.push_back({test.firstLow, test.secondLow, plan.oneByteValues.size(),
                                        two, t + 1 == filter.tests.size()});
                plan.oneByteValues.insert(plan.oneByteValues.end(), Width, test.low);
                if (two)
                    plan.oneByteValues.insert(plan.oneByteValues.end(), Width, test.high);
            }
        }
        if (paired)
            SharedPlanMasks<true>(image + begin, blocks, plan, masks);
        else
            SharedPlanMasks<false>(image + begin, blocks, plan, masks);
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
