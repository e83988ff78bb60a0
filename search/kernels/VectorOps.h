#pragma once

// The per-block tests of both searches on compiler vectors of Bytes bytes
// (16 for SSE2, 32 for AVX2), one position per byte lane. Included only by
// the kernel translation units; the anonymous namespace keeps each unit's
// instantiation, compiled for its own instruction set, to itself.

#include "search/kernels/ScanKernels.h"

#include <cstring>

#include <immintrin.h>

namespace varnis::detail {
namespace {

template <std::size_t Bytes> struct VectorOps {
    static constexpr std::size_t Width = Bytes;

    // typedef, not using: GCC drops a dependent vector_size on an alias.
    typedef std::uint8_t Bytes8 __attribute__((vector_size(Bytes)));
    typedef std::uint16_t Words16 __attribute__((vector_size(Bytes)));

    // What comparisons give: all ones or zero per lane.
    typedef signed char Mask8 __attribute__((vector_size(Bytes)));
    typedef short Mask16 __attribute__((vector_size(Bytes)));

    // Overloads, not a template: a vector type loses its vector attribute
    // when passed as a template argument.
    [[nodiscard]] static Bytes8 LoadBytes(const std::uint8_t* at) {
        Bytes8 v;
        std::memcpy(&v, at, sizeof v);
        return v;
    }

    [[nodiscard]] static Words16 LoadWords(const std::uint8_t* at) {
        Words16 v;
        std::memcpy(&v, at, sizeof v);
        return v;
    }

    // One bit per byte lane, from each lane's top bit. Same-size vector
    // casts reinterpret the bits, as the intrinsics want.
    [[nodiscard]] static std::uint32_t LaneBits(Mask8 lanes) {
        if constexpr (Bytes == 16)
            return static_cast<std::uint32_t>(_mm_movemask_epi8((__m128i)lanes));
        else
            return static_cast<std::uint32_t>(_mm256_movemask_epi8((__m256i)lanes));
    }

    [[nodiscard]] static std::uint32_t LaneBits(Mask16 lanes) { return LaneBits((Mask8)lanes); }

    struct LengthConstants {
        Words16 difference; // the wanted difference modulo 0x10000
        Words16 floor;      // the no-wrap bound: |difference|
        bool boundOnNext;   // a rising step bounds W(p + 2), a falling one W(p)
        Bytes8 lowStep;     // the step's low byte
        Bytes8 highStep;    // the step's high byte, before any borrow
    };

    [[nodiscard]] static LengthConstants MakeLengthConstants(LengthStep step) {
        const auto magnitude =
            static_cast<std::uint16_t>(step.difference < 0 ? -step.difference : step.difference);
        LengthConstants c{};
        c.difference = Words16{} + static_cast<std::uint16_t>(step.difference & 0xFFFF);
        c.floor = Words16{} + magnitude;
        c.boundOnNext = step.difference >= 0;
        c.lowStep = Bytes8{} + static_cast<std::uint8_t>(step.difference & 0xFF);
        c.highStep = Bytes8{} + static_cast<std::uint8_t>((step.difference >> 8) & 0xFF);
        return c;
    }

    // Positions whose low bytes differ by the low byte of the step, whose
    // high bytes differ by its high byte or one more (a borrow from the low
    // bytes), and whose first high byte is 0x80 or more, in each lane's top
    // bit: a superset of the exact test, in few instructions.
    [[nodiscard]] static Mask8 LengthCandidates(const std::uint8_t* at, const LengthConstants& c) {
        // Explicit vector types throughout: auto drops the vector attribute
        // inside a template.
        const Bytes8 firstLow = LoadBytes(at);
        const Bytes8 firstHigh = LoadBytes(at + 1);
        const Bytes8 nextLow = LoadBytes(at + 2);
        const Bytes8 nextHigh = LoadBytes(at + 3);
        const Mask8 lowMatches = (nextLow - firstLow) == c.lowStep;
        const Mask8 highMatches = ((nextHigh - firstHigh - c.highStep) & 0xFE) == 0;
        return lowMatches & highMatches & (Mask8)firstHigh;
    }

    // W(p + 2) - W(p) equals the step as plain integers, with W(p) >= 0x8000.
    // Even positions come from words loaded at at, odd ones from at + 1;
    // each word lane covers two mask bits, of which the even or odd one is
    // the position's.
    [[nodiscard]] static std::uint32_t ExactLengthStep(const std::uint8_t* at,
                                                       const LengthConstants& c) {
        const auto holds = [&c](Words16 first, Words16 next) -> Mask16 {
            // Equal modulo 0x10000 and no wrap past 0 or 0xFFFF on the way.
            const Words16 bounded = c.boundOnNext ? next : first;
            const Mask16 equal = (next - first) == c.difference;
            const Mask16 noWrap = bounded >= c.floor;
            const Mask16 pointsToRom = first >= 0x8000;
            return equal & noWrap & pointsToRom;
        };
        const std::uint32_t even = LaneBits(holds(LoadWords(at), LoadWords(at + 2)));
        const std::uint32_t odd = LaneBits(holds(LoadWords(at + 1), LoadWords(at + 3)));
        return (even & 0x55555555u) | (odd & 0xAAAAAAAAu);
    }

    struct SetOffConstants {
        Bytes8 low;
        Bytes8 start;
        Bytes8 minimum;
    };

    [[nodiscard]] static SetOffConstants MakeSetOffConstants(SetOffBytes bytes) {
        SetOffConstants c{};
        c.low = Bytes8{} + bytes.low;
        c.start = Bytes8{} + bytes.start;
        c.minimum = Bytes8{} + bytes.minimum;
        return c;
    }

    // The wanted low byte before a high byte of 0x80 or more on the 0x20
    // steps, in each lane's top bit: a superset of the exact test.
    [[nodiscard]] static Mask8 SetOffCandidates(const std::uint8_t* at, const SetOffConstants& c) {
        const Bytes8 high = LoadBytes(at + 1);
        const Mask8 lowMatches = LoadBytes(at) == c.low;
        const Mask8 onStep = ((high - c.start) & 0x1F) == 0;
        return lowMatches & onStep & (Mask8)high;
    }

    [[nodiscard]] static std::uint32_t SetOffHits(const std::uint8_t* at,
                                                  const SetOffConstants& c) {
        const Bytes8 low = LoadBytes(at);
        const Bytes8 high = LoadBytes(at + 1);
        const Mask8 lowMatches = low == c.low;
        const Mask8 highAccepted = (high >= c.minimum) & (high != 0xFF);
        const Mask8 onStep = ((high - c.start) & 0x1F) == 0;
        return LaneBits(Mask8(lowMatches & highAccepted & onStep));
    }
};

// PackRunWith in 16-byte steps with streaming stores: a long run of hits is
// written once and not read back soon, so it bypasses the cache instead of
// first reading every line it overwrites. out must be 16-byte aligned; the
// caller fences once after the last run.
inline void PackRunStreamed(const std::uint8_t* image, std::size_t first, unsigned char* out) {
    const __m128i zero = _mm_setzero_si128();
    for (std::size_t k = 0; k < 32; k += 16) {
        const std::uint8_t* at = image + first + k;
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 1));
        // Byte i beside byte i + 1: the little-endian word at every position.
        const __m128i words[2] = {_mm_unpacklo_epi8(bytes, next), _mm_unpackhi_epi8(bytes, next)};
        auto position = static_cast<int>(first + k);
        auto* target = reinterpret_cast<__m128i*>(out + 8 * k);
        for (const __m128i& eight : words) {
            const __m128i quads[2] = {_mm_unpacklo_epi16(eight, zero),
                                      _mm_unpackhi_epi16(eight, zero)};
            for (const __m128i& four : quads) {
                const __m128i positions =
                    _mm_add_epi32(_mm_set1_epi32(position), _mm_setr_epi32(0, 1, 2, 3));
                _mm_stream_si128(target++, _mm_unpacklo_epi32(positions, four));
                _mm_stream_si128(target++, _mm_unpackhi_epi32(positions, four));
                position += 4;
            }
        }
    }
}

inline void PackRunFast(const std::uint8_t* image, std::size_t first, unsigned char* out) {
    if (reinterpret_cast<std::uintptr_t>(out) % 16 == 0)
        PackRunStreamed(image, first, out);
    else
        PackRunWith(image, first, out);
}

} // namespace
} // namespace varnis::detail
