#pragma once

// The default search's kernels (LengthMasksKernel, SetOffMasksKernel) on
// the lanes of an instruction set, L, one position per byte lane. Included
// by each instruction set's kernel unit.

#include "search/kernels/ScanKernels.h"

#include <cstddef>
#include <cstdint>

namespace varnis::detail {
namespace {

template <class L> struct ScanKernel {
    typedef typename L::Bytes Bytes;
    typedef typename L::Words Words;
    // What comparisons give: all ones or zero per lane.
    typedef signed char Mask8 __attribute__((vector_size(L::Width)));
    typedef short Mask16 __attribute__((vector_size(L::Width)));

    static std::uint32_t LaneBits(Mask8 lanes) {
        return static_cast<std::uint32_t>(L::TopBits((Bytes)lanes));
    }
    static std::uint32_t LaneBits(Mask16 lanes) { return LaneBits((Mask8)lanes); }

    // Positions go in groups of 64: the cheap candidate test of every block
    // in the group is or-ed together, and only a group with a candidate gets
    // the exact test, block by block. L::Width (16 or 32) divides 32, so a
    // block never straddles a mask word. A block reads up to 3 bytes past
    // its last position, and the callers guarantee end + 3 <= size.
    template <class Cheap, class Exact, class Tail>
    static std::uint32_t ScanGroups(std::size_t begin, std::size_t end, std::uint32_t* masks,
                                    Cheap cheap, Exact exact, Tail tail) {
        constexpr std::size_t width = L::Width;
        constexpr std::size_t group = 64;
        std::uint32_t found = 0;
        std::size_t p = begin;
        for (; p + group <= end; p += group) {
            Mask8 any = cheap(p);
            for (std::size_t block = width; block < group; block += width)
                any |= cheap(p + block);
            if (LaneBits(any) == 0)
                continue;
            for (std::size_t block = 0; block < group; block += width) {
                const std::size_t at = p + block - begin;
                const std::uint32_t bits = exact(p + block);
                masks[at / 32] |= bits << (at % 32);
                found |= bits;
            }
        }
        if (ScalarMasks(begin, p, end, masks, tail))
            found = 1;
        return found;
    }

    struct LengthConstants {
        Words difference; // the wanted difference modulo 0x10000
        Words floor;      // the no-wrap bound: |difference|
        bool boundOnNext; // a rising step bounds W(p + 2), a falling one W(p)
        Bytes lowStep;    // the step's low byte
        Bytes highStep;   // the step's high byte, before any borrow
    };

    static LengthConstants MakeLengthConstants(LengthStep step) {
        const auto magnitude =
            static_cast<std::uint16_t>(step.difference < 0 ? -step.difference : step.difference);
        LengthConstants c{};
        c.difference = Words{} + static_cast<std::uint16_t>(step.difference & 0xFFFF);
        c.floor = Words{} + magnitude;
        c.boundOnNext = step.difference >= 0;
        c.lowStep = L::Splat(static_cast<std::uint8_t>(step.difference & 0xFF));
        c.highStep = L::Splat(static_cast<std::uint8_t>((step.difference >> 8) & 0xFF));
        return c;
    }

    // Positions whose low bytes differ by the low byte of the step, whose
    // high bytes differ by its high byte or one more (a borrow from the low
    // bytes), and whose first high byte is 0x80 or more, in each lane's top
    // bit: a superset of the exact test, in few instructions.
    static Mask8 LengthCandidates(const std::uint8_t* at, const LengthConstants& c) {
        // Explicit vector types throughout: auto drops the vector attribute
        // inside a template.
        const Bytes firstLow = L::Load(at);
        const Bytes firstHigh = L::Load(at + 1);
        const Bytes nextLow = L::Load(at + 2);
        const Bytes nextHigh = L::Load(at + 3);
        const Mask8 lowMatches = (nextLow - firstLow) == c.lowStep;
        const Mask8 highMatches = ((nextHigh - firstHigh - c.highStep) & 0xFE) == 0;
        return lowMatches & highMatches & (Mask8)firstHigh;
    }

    // W(p + 2) - W(p) equals the step as plain integers, with W(p) >= 0x8000.
    // Even positions come from words loaded at at, odd ones from at + 1;
    // each word lane covers two mask bits, of which the even or odd one is
    // the position's.
    static std::uint32_t ExactLengthStep(const std::uint8_t* at, const LengthConstants& c) {
        const auto holds = [&c](Words first, Words next) -> Mask16 {
            // Equal modulo 0x10000 and no wrap past 0 or 0xFFFF on the way.
            const Words bounded = c.boundOnNext ? next : first;
            const Mask16 equal = (next - first) == c.difference;
            const Mask16 noWrap = bounded >= c.floor;
            const Mask16 pointsToRom = first >= 0x8000;
            return equal & noWrap & pointsToRom;
        };
        const std::uint32_t even = LaneBits(holds(L::LoadWords(at), L::LoadWords(at + 2)));
        const std::uint32_t odd = LaneBits(holds(L::LoadWords(at + 1), L::LoadWords(at + 3)));
        return (even & 0x55555555u) | (odd & 0xAAAAAAAAu);
    }

    struct SetOffConstants {
        Bytes low;
        Bytes start;
        Bytes minimum;
    };

    static SetOffConstants MakeSetOffConstants(SetOffBytes bytes) {
        SetOffConstants c{};
        c.low = L::Splat(bytes.low);
        c.start = L::Splat(bytes.start);
        c.minimum = L::Splat(bytes.minimum);
        return c;
    }

    // The wanted low byte before a high byte of 0x80 or more on the 0x20
    // steps, in each lane's top bit: a superset of the exact test.
    static Mask8 SetOffCandidates(const std::uint8_t* at, const SetOffConstants& c) {
        const Bytes high = L::Load(at + 1);
        const Mask8 lowMatches = L::Load(at) == c.low;
        const Mask8 onStep = ((high - c.start) & 0x1F) == 0;
        return lowMatches & onStep & (Mask8)high;
    }

    static std::uint32_t SetOffHits(const std::uint8_t* at, const SetOffConstants& c) {
        const Bytes low = L::Load(at);
        const Bytes high = L::Load(at + 1);
        const Mask8 lowMatches = low == c.low;
        const Mask8 highAccepted = (high >= c.minimum) & (high != 0xFF);
        const Mask8 onStep = ((high - c.start) & 0x1F) == 0;
        return LaneBits(Mask8(lowMatches & highAccepted & onStep));
    }

    static bool LengthMasks(const std::uint8_t* image, std::size_t begin, std::size_t end,
                            LengthStep step, std::uint32_t* masks) {
        const LengthConstants constants = MakeLengthConstants(step);
        return ScanGroups(
            begin, end, masks,
            [&](std::size_t p) { return LengthCandidates(image + p, constants); },
            [&](std::size_t p) { return ExactLengthStep(image + p, constants); },
            [&](std::size_t p) { return LengthStepHolds(image, p, step); });
    }

    static bool SetOffMasks(const std::uint8_t* image, std::size_t begin, std::size_t end,
                            SetOffBytes bytes, std::uint32_t* masks) {
        const SetOffConstants constants = MakeSetOffConstants(bytes);
        return ScanGroups(
            begin, end, masks,
            [&](std::size_t p) { return SetOffCandidates(image + p, constants); },
            [&](std::size_t p) { return SetOffHits(image + p, constants); },
            [&](std::size_t p) { return SetOffHolds(image, p, bytes); });
    }
};

} // namespace
} // namespace varnis::detail
