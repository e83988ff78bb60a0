#pragma once

// The layout first stage on compiler vectors of Width bytes, one position
// per lane. Included by each kernel's translation unit; the anonymous
// namespace keeps each unit's instantiation, built for its own instruction
// set, to itself.

#include "search/kernels/LayoutKernels.h"

#include <algorithm>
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
        if (filter.tests.size() <= 4)
            return filter.tests[0].wide ? SeveralTestMasks<true>(at, blocks, filter, masks)
                                        : SeveralTestMasks<false>(at, blocks, filter, masks);
        for (std::size_t b = 0; b < blocks; ++b, at += 64)
            masks[b] = BlockBits(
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

    typedef std::uint16_t Words __attribute__((vector_size(Width)));

    static Words LoadWords(const std::uint8_t* at) {
        Words words;
        std::memcpy(&words, at, sizeof words);
        return words;
    }

    template <std::size_t... Lane>
    static Words SwapBytes(Words words, std::index_sequence<Lane...>) {
        const Bytes bytes = (Bytes)words;
        return (Words)__builtin_shufflevector(bytes, bytes, (Lane ^ 1)...);
    }

    // Each word read big-endian.
    static Words SwapBytes(Words words) {
        return SwapBytes(words, std::make_index_sequence<Width>{});
    }

    // Word lane k of a load at 0 stands for position 2k, of a load at 1 for
    // position 2k + 1: the even lanes' bits from the first, the odd from the
    // second.
    static std::uint64_t InterleavedBits(Words evenPasses, Words oddPasses) {
        return (TopBits((Bytes)evenPasses) & 0x5555555555555555) |
               (TopBits((Bytes)oddPasses) & 0xAAAAAAAAAAAAAAAA);
    }

    // One span's tests in one byte order, or-ed into the passes. Count fixed
    // at compile time unrolls them; 0 takes count from the plan.
    template <std::size_t Fixed>
    static void SpanTestsPass(Words evenDifference, Words oddDifference, std::size_t count,
                              const std::uint16_t*& value, Words& evenPasses, Words& oddPasses) {
        if constexpr (Fixed != 0)
            count = Fixed;
        Words evenAny{}, oddAny{};
        for (std::size_t t = 0; t < count; ++t, value += Width / 2) {
            const Words test = LoadWords(reinterpret_cast<const std::uint8_t*>(value));
            evenAny |= (Words)(evenDifference == test);
            oddAny |= (Words)(oddDifference == test);
        }
        evenPasses |= evenAny;
        oddPasses |= oddAny;
    }

    struct SpanPlan {
        std::uint32_t at;
        std::size_t littleEndian, bigEndian;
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
        // Each wanted value spread over a vector's words, so that a compare
        // reads it as it is.
        std::vector<std::uint16_t> wanted;
        bool anyBigEndian = false;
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

    // Fixed: every span's count in each byte order, or 0 for the plan's.
    template <std::size_t Fixed>
    static void SharedPlanMasks(const std::uint8_t* at, std::size_t blocks, const SharedPlan& plan,
                                std::uint64_t* masks) {
        const bool anyBigEndian = Fixed != 0 || plan.anyBigEndian;
        const bool anyOneByte = !plan.oneByte.empty();
        const bool anyConsecutive =
            !plan.consecutiveExact.empty() || !plan.consecutiveOrOneMore.empty();
        for (std::size_t b = 0; b < blocks; ++b, at += 64) {
            std::uint64_t bits = 0;
            for (std::size_t lane = 0; lane < 64; lane += Width) {
                const std::uint8_t* lanes = at + lane;
                const Words even = LoadWords(lanes), odd = LoadWords(lanes + 1);
                const Words evenBig = anyBigEndian ? SwapBytes(even) : Words{};
                const Words oddBig = anyBigEndian ? SwapBytes(odd) : Words{};
                Words evenPasses{}, oddPasses{};
                const std::uint16_t* value = plan.wanted.data();
                for (const SpanPlan& span : plan.spans) {
                    const Words evenFar = LoadWords(lanes + span.at);
                    const Words oddFar = LoadWords(lanes + span.at + 1);
                    if (Fixed != 0 || span.littleEndian != 0)
                        SpanTestsPass<Fixed>(evenFar - even, oddFar - odd, span.littleEndian, value,
                                             evenPasses, oddPasses);
                    if (Fixed != 0 || span.bigEndian != 0)
                        SpanTestsPass<Fixed>(SwapBytes(evenFar) - evenBig,
                                             SwapBytes(oddFar) - oddBig, span.bigEndian, value,
                                             evenPasses, oddPasses);
                }
                if (anyConsecutive)
                    ConsecutivePasses(plan, lanes, evenPasses, oddPasses);
                std::uint64_t laneBits = InterleavedBits(evenPasses, oddPasses);
                if (anyOneByte)
                    laneBits |= TopBits(OneBytePasses(plan, lanes));
                bits |= laneBits << lane;
            }
            masks[b] = bits;
        }
    }

    static void SpanMasks(const std::uint8_t* image, std::size_t begin, std::size_t blocks,
                          std::span<const LayoutSpanTests> spans,
                          std::span<const LayoutFilter> oneByteFilters, std::uint64_t* masks) {
        // --all-layouts gives each span two values in each byte order (CPU
        // or any base, and self-relative): a span with one is given it twice,
        // so that the usual case runs unrolled.
        bool paired = true;
        for (const LayoutSpanTests& span : spans)
            paired = paired && span.littleEndian.size() - 1 < 2 && span.bigEndian.size() - 1 < 2;
        SharedPlan plan;
        const auto spread = [&](const std::vector<std::uint16_t>& values) {
            for (std::size_t t = 0; t < (paired ? 2 : values.size()); ++t)
                plan.wanted.insert(plan.wanted.end(), Width / 2,
                                   values[std::min(t, values.size() - 1)]);
        };
        for (const LayoutSpanTests& span : spans) {
            plan.spans.push_back({span.span, span.littleEndian.size(), span.bigEndian.size()});
            spread(span.littleEndian);
            spread(span.bigEndian);
            plan.anyBigEndian = plan.anyBigEndian || !span.bigEndian.empty();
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
            SharedPlanMasks<2>(image + begin, blocks, plan, masks);
        else
            SharedPlanMasks<0>(image + begin, blocks, plan, masks);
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
