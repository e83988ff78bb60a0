/*
 * Supplies the 32-lane operations that the kernel templates are instantiated with: lanes are
 * reduced to a bit mask here, while adjacent-word tests are passed on to AdjacentWords.
 */
#pragma once

// Thirty-two lanes in AVX2's registers, with AVX2's own word tests for one
// layout's prefilter.

#include "search/kernels/VectorLanes.h"
#include "search/kernels/avx2/AdjacentWords.h"

#include <immintrin.h>

namespace varnis::detail {
namespace {

struct Avx2Lanes : VectorLanes<32, Avx2Lanes> {
    [[nodiscard]] static std::uint64_t TopBits(Bytes lanes) {
        // The intrinsic returns a signed int, negative when lane 31's top bit is set; without the
        // unsigned cast, widening would also set bits 32 to 63.
        return static_cast<std::uint32_t>(_mm256_movemask_epi8((__m256i)lanes));
    }

    static constexpr bool HasAdjacentWordMasks = true;

    static bool WordsAdjacent(const WordPlan& plan) { return AdjacentWords::Adjacent(plan); }

    template <std::size_t Tests, bool All, CpuTest Cpu>
    static void AdjacentWordMasks(const std::uint8_t* at, std::size_t blocks, const WordPlan& plan,
                                  std::uint32_t cpuAt, std::uint64_t* masks) {
        AdjacentWords::Masks<Tests, All, Cpu>(at, blocks, plan, cpuAt, masks);
    }
};

} // namespace
} // namespace varnis::detail
