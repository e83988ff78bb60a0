#pragma once

// The block loop every vector kernel shares, over a small set of operations
// that each instruction set provides (Ops). Included only by the kernel
// translation units, each with its own Ops in an anonymous namespace, so the
// instantiations never meet at link time.

#include "search/ScanKernels.h"

namespace varnis::detail {

static inline void SetBit(std::uint32_t* masks, std::size_t index) {
    masks[index / 32] |= std::uint32_t{1} << (index % 32);
}

// Ops::Width positions per call; Width is 16 or 32 and divides 32, so blocks
// never straddle a mask word.
template <class Ops>
void LengthMasksWith(const std::uint8_t* image, std::size_t begin, std::size_t end,
                     LengthStep step, std::uint32_t* masks) {
    constexpr std::size_t width = Ops::Width;
    const auto lowStep = static_cast<std::uint8_t>(step.difference & 0xFF);
    const typename Ops::LengthConstants constants = Ops::MakeLengthConstants(step);
    std::size_t p = begin;
    // A block reads up to 3 bytes past its last position; end + 3 <= size.
    for (; p + width <= end; p += width) {
        // Cheap byte test first: the low bytes must differ by the low byte of
        // the difference, and the first high byte must have its top bit set.
        const std::uint32_t maybe = Ops::LowByteCandidates(image + p, lowStep);
        if (maybe == 0)
            continue;
        const std::uint32_t exact = maybe & Ops::ExactLengthStep(image + p, constants);
        if (exact != 0)
            masks[(p - begin) / 32] |= exact << ((p - begin) % 32);
    }
    for (; p < end; ++p)
        if (LengthStepHolds(image, p, step))
            SetBit(masks, p - begin);
}

template <class Ops>
void SetOffMasksWith(const std::uint8_t* image, std::size_t begin, std::size_t end,
                     SetOffBytes bytes, std::uint32_t* masks) {
    constexpr std::size_t width = Ops::Width;
    const typename Ops::SetOffConstants constants = Ops::MakeSetOffConstants(bytes);
    std::size_t p = begin;
    for (; p + width <= end; p += width) {
        const std::uint32_t exact = Ops::SetOffHits(image + p, constants);
        if (exact != 0)
            masks[(p - begin) / 32] |= exact << ((p - begin) % 32);
    }
    for (; p < end; ++p)
        if (SetOffHolds(image, p, bytes))
            SetBit(masks, p - begin);
}

} // namespace varnis::detail
