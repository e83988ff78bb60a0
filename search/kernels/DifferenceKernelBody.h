#pragma once

// The difference kernel on compiler vectors of Width bytes, one place per
// lane, each wanted value kept in a register. Included by the AVX2 kernel's
// translation unit and the dispatch's, each built for its own instruction
// set; the AVX-512 kernel has mask registers and its own code.

#include "search/kernels/DifferenceKernels.h"
#include "search/kernels/LayoutKernelBody.h"

namespace varnis::detail {
namespace {

template <std::size_t Width, bool BigEndian, bool HighByte>
void DifferenceMasksOf(const std::uint8_t* image, std::size_t begin, std::size_t blocks,
                       std::size_t apart, const SplitDifferences& tests, std::uint64_t* masks) {
    using Lanes = LayoutLanes<Width>;
    using Bytes = typename Lanes::Bytes;
    constexpr std::size_t Count = SplitDifferenceMasks;
    Bytes wantedLanes[4];
    for (std::size_t k = 0; k < 4; ++k)
        wantedLanes[k] = Lanes::Splat(tests.wanted[k]);
    const std::uint8_t* at = image + begin;
    for (std::size_t b = 0; b < blocks; ++b, at += 64, masks += Count) {
        std::uint64_t bits[Count] = {};
        for (std::size_t lane = 0; lane < 64; lane += Width) {
            const Bytes here = Lanes::Load(at + lane);
            const Bytes on = Lanes::Load(at + lane + apart);
            const Bytes difference = on - here;
            const Bytes borrow = (Bytes)(on < here);
            // Only the top bits count: here's top bit is the 0x80 test.
            const Bytes high = HighByte ? here : ~Bytes{};
            Bytes lanes[Count];
            if constexpr (BigEndian) {
                lanes[0] = (Bytes)((difference == wantedLanes[0]) | (difference == wantedLanes[1])) &
                           high;
                lanes[1] = (Bytes)(difference == wantedLanes[2]) & ~borrow;
                lanes[2] = (Bytes)(difference == wantedLanes[3]) & borrow;
            } else {
                lanes[0] = (Bytes)(difference == wantedLanes[0]);
                lanes[1] = (Bytes)(difference == wantedLanes[2]) & high;
                lanes[2] = (Bytes)(difference == wantedLanes[3]) & high;
            }
            for (std::size_t k = 0; k < Count; ++k)
                bits[k] |= Lanes::TopBits(lanes[k]) << lane;
        }
        for (std::size_t k = 0; k < Count; ++k)
            masks[k] = bits[k];
    }
}

template <std::size_t Width>
void DifferenceMasksIn(const std::uint8_t* image, std::size_t begin, std::size_t blocks,
                       std::size_t apart, const SplitDifferences& tests, std::uint64_t* masks) {
    WithDifferenceForm(tests, [&]<bool BigEndian, bool HighByte> {
        DifferenceMasksOf<Width, BigEndian, HighByte>(image, begin, blocks, apart, tests, masks);
    });
}

} // namespace
} // namespace varnis::detail
