#pragma once

// AVX2's own word tests for the usual table's first known entries:
// consecutive entries two bytes apart, the pairs (0, 1), (2, 3), ... from
// the position. They run faster than the generic word tests on 32-byte
// lanes, and than those on 64-byte ones.

#include "search/kernels/LayoutWordPlan.h"

#include <cstddef>
#include <cstdint>
#include <utility>

#include <immintrin.h>

namespace varnis::detail {
namespace {

struct AdjacentWords {
    static bool Adjacent(const WordPlan& plan) {
        for (std::size_t e = 0; e < 2 * plan.tests; ++e)
            if (plan.at[e] != 2 * e)
                return false;
        return true;
    }

    // The 32 bytes from C on of a place, as a load there, or (Shifted) as
    // a byte shift across two loads 16 bytes apart: 16 of 32 positions' loads
    // at C from 1 to 15 cross a cache line, the shifts' two loads at most
    // one.
    template <bool Shifted> struct Bytes {
        const std::uint8_t* place;
        __m256i low, high;

        explicit Bytes(const std::uint8_t* at) : place(at) {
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
    [[gnu::always_inline]] static __m256i Passes(const Bytes<Shifted>& bytes, const __m256i* wanted,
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
    [[gnu::always_inline]] static std::uint64_t Bits(const std::uint8_t* lanes,
                                                     const __m256i* wanted, std::uint32_t cpuAt) {
        const Bytes<Shifted> bytes(lanes);
        const __m256i even = Passes<All, 0>(bytes, wanted, std::make_index_sequence<Tests>{});
        const __m256i odd = Passes<All, 1>(bytes, wanted, std::make_index_sequence<Tests>{});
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
    static void StreamMasks(const std::uint8_t* at, std::size_t blocks, const WordPlan& plan,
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
    static void ShiftedMasks(const std::uint8_t* at, std::size_t blocks, const WordPlan& plan,
                             std::uint32_t cpuAt, std::uint64_t* masks) {
        __m256i wanted[Tests];
        for (std::size_t t = 0; t < Tests; ++t)
            wanted[t] = _mm256_set1_epi16(static_cast<short>(plan.difference[t]));
        for (std::size_t b = 0; b < blocks; ++b, at += 64)
            masks[b] = Bits<Tests, All, Cpu, FirstShifted>(at, wanted, cpuAt) |
                       Bits<Tests, All, Cpu, SecondShifted>(at + 32, wanted, cpuAt) << 32;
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
    static void ShiftedMasks(const std::uint8_t* at, std::size_t blocks, const WordPlan& plan,
                             std::uint32_t cpuAt, std::uint64_t* masks) {
        const bool first = ShiftedBetter(at, Tests), second = ShiftedBetter(at + 32, Tests);
        if (first && second)
            ShiftedMasks<Tests, All, Cpu, true, true>(at, blocks, plan, cpuAt, masks);
        else if (first)
            ShiftedMasks<Tests, All, Cpu, true, false>(at, blocks, plan, cpuAt, masks);
        else if (second)
            ShiftedMasks<Tests, All, Cpu, false, true>(at, blocks, plan, cpuAt, masks);
        else
            ShiftedMasks<Tests, All, Cpu, false, false>(at, blocks, plan, cpuAt, masks);
    }

    // The masks of the blocks, which must not include the last, when the
    // plan's entries are adjacent (Adjacent).
    template <std::size_t Tests, bool All, CpuTest Cpu>
    static void Masks(const std::uint8_t* at, std::size_t blocks, const WordPlan& plan,
                      std::uint32_t cpuAt, std::uint64_t* masks) {
        // From three pairs on, sharing the differences saves more than their
        // shifts cost; for one or two it does not.
        if constexpr (Tests >= 3)
            StreamMasks<Tests, All, Cpu>(at, blocks, plan, cpuAt, masks);
        else
            ShiftedMasks<Tests, All, Cpu>(at, blocks, plan, cpuAt, masks);
    }
};

} // namespace
} // namespace varnis::detail
