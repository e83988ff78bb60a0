/*
 * Compares each byte with the one a fixed distance on and packs the outcomes into three 64-bit
 * masks a block. Masks settles the byte order and the 0x80 test once, outside the loops, and
 * MasksOf then walks the blocks L::Width lanes at a time, writing the near mask and the two far
 * masks side by side.
 */
#pragma once

// The difference kernel (DifferenceMasksKernel) on the lanes of an
// instruction set, L, one place per lane, each wanted value kept in a
// register. AVX-512 has mask registers and its own kernel
// (avx512/DifferenceMasks512.h).

#include "search/kernels/DifferenceKernels.h"

#include <cstddef>
#include <cstdint>

namespace varnis::detail {
namespace {

template <class L> struct DifferenceKernel {
    typedef typename L::Bytes Bytes;

    template <bool BigEndian, bool HighByte>
    static void MasksOf(const std::uint8_t* image, std::size_t begin, std::size_t blocks,
                        std::size_t apart, const SplitDifferences& tests, std::uint64_t* masks) {
        constexpr std::size_t Count = SplitDifferenceMasks;
        Bytes wantedLanes[4];
        for (std::size_t k = 0; k < 4; ++k)
            wantedLanes[k] = L::Splat(tests.wanted[k]);
        const std::uint8_t* at = image + begin;
        for (std::size_t b = 0; b < blocks; ++b, at += 64, masks += Count) {
            std::uint64_t bits[Count] = {};
            for (std::size_t lane = 0; lane < 64; lane += L::Width) {
                const Bytes here = L::Load(at + lane);
                const Bytes on = L::Load(at + lane + apart);
                const Bytes difference = on - here;
                const Bytes borrow = (Bytes)(on < here);
                // Only the top bits count: here's top bit is the 0x80 test.
                const Bytes high = HighByte ? here : ~Bytes{};
                Bytes lanes[Count];
                if constexpr (BigEndian) {
                    // The near bytes are the high ones, whose wanted values differ by the borrow,
                    // so either passes: with wanted[0] at 0x12, a difference of 0x12 or 0x13.
                    lanes[0] =
                        (Bytes)((difference == wantedLanes[0]) | (difference == wantedLanes[1])) &
                        high;
                    lanes[1] = (Bytes)(difference == wantedLanes[2]) & ~borrow;
                    lanes[2] = (Bytes)(difference == wantedLanes[3]) & borrow;
                } else {
                    // The near bytes are the low ones, whose two wanted values are equal, so one
                    // compare serves both and the borrow is left to SplitNearIndex.
                    lanes[0] = (Bytes)(difference == wantedLanes[0]);
                    lanes[1] = (Bytes)(difference == wantedLanes[2]) & high;
                    lanes[2] = (Bytes)(difference == wantedLanes[3]) & high;
                }
                // With 16 lanes, the four rounds of a block fill its bits from 0, 16, 32 and 48.
                for (std::size_t k = 0; k < Count; ++k)
                    bits[k] |= L::TopBits(lanes[k]) << lane;
            }
            // Assigned, not ORed in, so the caller need not clear masks.
            for (std::size_t k = 0; k < Count; ++k)
                masks[k] = bits[k];
        }
    }

    static void Masks(const std::uint8_t* image, std::size_t begin, std::size_t blocks,
                      std::size_t apart, const SplitDifferences& tests, std::uint64_t* masks) {
        WithDifferenceForm(tests, [&]<bool BigEndian, bool HighByte> {
            MasksOf<BigEndian, HighByte>(image, begin, blocks, apart, tests, masks);
        });
    }
};

} // namespace
} // namespace varnis::detail
