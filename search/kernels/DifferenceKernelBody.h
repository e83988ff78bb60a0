#pragma once

// The difference kernel on compiler vectors of Width bytes, one place per
// lane, each wanted value kept in a register. Included by each kernel's
// translation unit, built for its own instruction set.

#include "search/kernels/DifferenceKernels.h"
#include "search/kernels/LayoutKernelBody.h"

namespace varnis::detail {
namespace {

template <std::size_t Width, std::size_t Count>
void DifferenceMasksOf(const std::uint8_t* image, std::size_t begin, std::size_t blocks,
                       std::size_t apart, std::span<const std::uint8_t> wanted,
                       std::uint64_t* masks) {
    using Lanes = LayoutLanes<Width>;
    using Bytes = typename Lanes::Bytes;
    Bytes wantedLanes[Count];
    for (std::size_t k = 0; k < Count; ++k)
        wantedLanes[k] = Lanes::Splat(wanted[k]);
    const std::uint8_t* at = image + begin;
    for (std::size_t b = 0; b < blocks; ++b, at += 64, masks += Count) {
        std::uint64_t bits[Count] = {};
        for (std::size_t lane = 0; lane < 64; lane += Width) {
            const Bytes difference = Lanes::Load(at + lane + apart) - Lanes::Load(at + lane);
            for (std::size_t k = 0; k < Count; ++k)
                bits[k] |= Lanes::TopBits((Bytes)(difference == wantedLanes[k])) << lane;
        }
        for (std::size_t k = 0; k < Count; ++k)
            masks[k] = bits[k];
    }
}

template <std::size_t Width>
void DifferenceMasksIn(const std::uint8_t* image, std::size_t begin, std::size_t blocks,
                       std::size_t apart, std::span<const std::uint8_t> wanted,
                       std::uint64_t* masks) {
    switch (wanted.size()) {
    case 1:
        return DifferenceMasksOf<Width, 1>(image, begin, blocks, apart, wanted, masks);
    case 2:
        return DifferenceMasksOf<Width, 2>(image, begin, blocks, apart, wanted, masks);
    default:
        return DifferenceMasksOf<Width, 3>(image, begin, blocks, apart, wanted, masks);
    }
}

} // namespace
} // namespace varnis::detail
