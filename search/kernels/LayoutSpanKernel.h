#pragma once

// The multi-layout prefilter's span kernel (LayoutSpanMasksKernel) on the
// lanes of an instruction set, L, reading a plan worked out before the pass
// (LayoutSpanPlan.h).

#include "search/kernels/LayoutSpanPlan.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace varnis::detail {
namespace {

template <class L> struct LayoutSpanKernel {
    static constexpr std::size_t Width = L::Width;
    typedef typename L::Bytes Bytes;
    typedef typename L::Words Words;

    // Word lane k of a load at 0 stands for position 2k, of a load at 1 for
    // position 2k + 1: the even lanes' bits from the first, the odd from the
    // second.
    static std::uint64_t InterleavedBits(Words evenPasses, Words oddPasses) {
        return (L::TopBits((Bytes)evenPasses) & 0x5555555555555555) |
               (L::TopBits((Bytes)oddPasses) & 0xAAAAAAAAAAAAAAAA);
    }

    // Top bits of the lanes where a one-byte filter of the general kind
    // passes.
    static Bytes OneBytePasses(const SpanPlanArrays& plan, const std::uint8_t* lanes) {
        Bytes any{};
        Bytes all = ~Bytes{};
        for (const OneBytePlan& test : plan.oneByte) {
            const Bytes difference = L::Load(lanes + test.second) - L::Load(lanes + test.first);
            const LaneSpread* values = plan.oneByteValues.data() + test.value;
            Bytes pass = (Bytes)(difference == L::Load(values[0].bytes));
            if (test.two)
                pass |= (Bytes)(difference == L::Load(values[1].bytes));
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
    static void ConsecutivePasses(const SpanPlanArrays& plan, const std::uint8_t* lanes,
                                  Words& evenPasses, Words& oddPasses) {
        const Bytes middle = L::Load(lanes + 1);
        const Words even = (Words)(middle - L::Load(lanes));
        const Words odd = (Words)(L::Load(lanes + 2) - middle);
        for (const LaneSpread& spread : plan.consecutiveExact) {
            const Words wanted = L::LoadWords(spread.bytes);
            evenPasses |= (Words)(even == wanted);
            oddPasses |= (Words)(odd == wanted);
        }
        const Bytes notOne = L::Splat(0xFE);
        for (const LaneSpread& spread : plan.consecutiveOrOneMore) {
            const Bytes wanted = L::Load(spread.bytes);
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
        SpanTest(const SpanPlanArrays& plan, const SpanBytes& tests, std::uint32_t span)
            : span(span), lows(Fixed ? 2 : tests.lows), ranges(Fixed ? 1 : tests.ranges),
              values(plan.spanValues.data() + tests.values) {
            for (std::size_t k = 0; k < std::min<std::size_t>(lows, 2); ++k)
                lowLanes[k] = L::Splat(values[k]);
            if (ranges >= 1) {
                fromLanes = L::Splat(values[lows]);
                extentLanes = L::Splat(values[lows + 1]);
            }
        }

        struct Bits {
            std::uint64_t low = 0, high = 0;
        };

        Bits BitsAt(const std::uint8_t* at) const {
            Bits bits;
            for (std::size_t lane = 0; lane < 64; lane += Width) {
                const Bytes difference = L::Load(at + lane + span) - L::Load(at + lane);
                std::uint64_t low = 0, high = 0;
                for (std::size_t k = 0; k < lows; ++k)
                    low |= L::EqualBits(difference, k < 2 ? lowLanes[k] : L::Splat(values[k]));
                for (std::size_t k = 0; k < ranges; ++k)
                    high |= k == 0 ? L::InRangeBits(difference, fromLanes, extentLanes)
                                   : L::InRangeBits(difference, L::Splat(values[lows + 2 * k]),
                                                    L::Splat(values[lows + 2 * k + 1]));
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

    // Fixed: the plan is paired.
    template <bool Fixed>
    static void PlanMasks(const std::uint8_t* at, std::size_t blocks, const SpanPlanArrays& plan,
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
                    laneBits |= L::TopBits(OneBytePasses(plan, lanes));
                masks[b] |= laneBits << lane;
            }
    }

    static void SpanMasks(const std::uint8_t* image, std::size_t begin, std::size_t blocks,
                          const SpanPlanArrays& plan, std::uint64_t* masks) {
        if (plan.paired)
            PlanMasks<true>(image + begin, blocks, plan, masks);
        else
            PlanMasks<false>(image + begin, blocks, plan, masks);
    }
};

} // namespace
} // namespace varnis::detail
