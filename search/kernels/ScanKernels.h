#pragma once

// The data-parallel first stage of both searches. Each kernel looks at the
// positions begin .. end - 1 and sets bit (p - begin) of masks, a bitmap of
// 32-bit words that the caller has zeroed, for every position that passes,
// and tells whether it set any.
// The bits are exact: a set bit is a hit for the set-off search, and for the
// length search a hit on the first difference, which is all there is with two
// addresses.
//
// The callers guarantee that every position's word pair lies inside the
// image: end + 3 <= size.

#include "search/kernels/PointerHit.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace varnis::detail {

struct LengthStep {
    // The wanted difference W(p + 2) - W(p), in -65535 .. 65535.
    std::int32_t difference;
};

struct SetOffBytes {
    std::uint8_t low;     // the wanted low byte
    std::uint8_t start;   // the first candidate high byte; candidates step by 0x20
    std::uint8_t minimum; // the smallest accepted high byte, above 0x80
};

using LengthMasksKernel = bool(const std::uint8_t* image, std::size_t begin, std::size_t end,
                               LengthStep step, std::uint32_t* masks);
using SetOffMasksKernel = bool(const std::uint8_t* image, std::size_t begin, std::size_t end,
                               SetOffBytes bytes, std::uint32_t* masks);

// Writes the hits at positions first .. first + 31, all of them hits, as 32
// PointerHit records (position, low byte, high byte, two zero bytes of
// padding) to out. A run of hits is what padding gives; a loop the compiler
// vectorises writes it at memory speed. Call the kernel's FinishPackedRuns
// after the last.
using PackRunKernel = void(const std::uint8_t* image, std::size_t first, unsigned char* out);
using FinishPackedRunsKernel = void();

// The position tests themselves, shared by every kernel's tail and the
// scalar kernel. Static, because the kernel translation units are compiled
// for different instruction sets and must not share out-of-line copies.
[[nodiscard]] static inline unsigned Word(const std::uint8_t* image, std::size_t p) {
    return image[p] | (static_cast<unsigned>(image[p + 1]) << 8);
}

[[nodiscard]] static inline bool LengthStepHolds(const std::uint8_t* image, std::size_t p,
                                                 LengthStep step) {
    return image[p + 1] >= 0x80 && static_cast<std::int32_t>(Word(image, p + 2)) -
                                           static_cast<std::int32_t>(Word(image, p)) ==
                                       step.difference;
}

// A hit as the 8 bytes of PointerHit{p, low, high}, for one store per hit.
[[nodiscard]] static inline std::uint64_t PackedHit(std::size_t p, std::uint8_t low,
                                                    std::uint8_t high) {
    static_assert(sizeof(PointerHit) == 8 && offsetof(PointerHit, low) == 4 &&
                  offsetof(PointerHit, high) == 5 && std::endian::native == std::endian::little);
    return static_cast<std::uint32_t>(p) | (std::uint64_t{low} << 32) | (std::uint64_t{high} << 40);
}

static inline void PackRunWith(const std::uint8_t* image, std::size_t first, unsigned char* out) {
    for (std::size_t k = 0; k < 32; ++k) {
        const std::uint64_t packed = PackedHit(first + k, image[first + k], image[first + k + 1]);
        std::memcpy(out + 8 * k, &packed, sizeof packed);
    }
}

// The position tests one by one for positions from .. end - 1, setting bit
// (p - begin): the whole scan without vector units, and every vector
// kernel's tail. Tells whether it set any bit.
template <class Holds>
static inline bool ScalarMasks(std::size_t begin, std::size_t from, std::size_t end,
                               std::uint32_t* masks, Holds holds) {
    bool any = false;
    for (std::size_t p = from; p < end; ++p)
        if (holds(p)) {
            masks[(p - begin) / 32] |= std::uint32_t{1} << ((p - begin) % 32);
            any = true;
        }
    return any;
}

[[nodiscard]] static inline bool SetOffHolds(const std::uint8_t* image, std::size_t p,
                                             SetOffBytes bytes) {
    const unsigned high = image[p + 1];
    return image[p] == bytes.low && high >= bytes.minimum && high < 0xFF &&
           ((high - bytes.start) & 0x1F) == 0;
}

} // namespace varnis::detail
