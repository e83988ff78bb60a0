#pragma once

// The block loop every vector kernel shares, over a small set of operations
// that each instruction set provides (Ops). Included only by the kernel
// translation units, each with its own Ops in an anonymous namespace, so the
// instantiations never meet at link time.

#include "search/kernels/ScanKernels.h"

namespace varnis::detail {

// Positions go in groups of 64: the cheap candidate test of every block in
// the group is or-ed together, and only a group with a candidate gets the
// exact test, block by block. Ops::Width (16 or 32) divides 32, so a block
// never straddles a mask word. A block reads up to 3 bytes past its last
// position, and the callers guarantee end + 3 <= size.
template <class Ops, class Cheap, class Exact, class Tail>
std::uint32_t ScanGroups(std::size_t begin, std::size_t end, std::uint32_t* masks, Cheap cheap,
                         Exact exact, Tail tail) {
    constexpr std::size_t width = Ops::Width;
    constexpr std::size_t group = 64;
    std::uint32_t found = 0;
    std::size_t p = begin;
    for (; p + group <= end; p += group) {
        auto any = cheap(p);
        for (std::size_t block = width; block < group; block += width)
            any |= cheap(p + block);
        if (Ops::LaneBits(any) == 0)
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

template <class Ops>
bool LengthMasksWith(const std::uint8_t* image, std::size_t begin, std::size_t end, LengthStep step,
                     std::uint32_t* masks) {
    const typename Ops::LengthConstants constants = Ops::MakeLengthConstants(step);
    return ScanGroups<Ops>(
        begin, end, masks,
        [&](std::size_t p) { return Ops::LengthCandidates(image + p, constants); },
        [&](std::size_t p) { return Ops::ExactLengthStep(image + p, constants); },
        [&](std::size_t p) { return LengthStepHolds(image, p, step); });
}

template <class Ops>
bool SetOffMasksWith(const std::uint8_t* image, std::size_t begin, std::size_t end,
                     SetOffBytes bytes, std::uint32_t* masks) {
    const typename Ops::SetOffConstants constants = Ops::MakeSetOffConstants(bytes);
    return ScanGroups<Ops>(
        begin, end, masks,
        [&](std::size_t p) { return Ops::SetOffCandidates(image + p, constants); },
        [&](std::size_t p) { return Ops::SetOffHits(image + p, constants); },
        [&](std::size_t p) { return SetOffHolds(image, p, bytes); });
}

} // namespace varnis::detail
