#pragma once

// The prefilter: tests on two entries' bytes that every table whose two
// entries both lead to their offsets passes, run by the kernels on every
// position, and the split tables' tests of their distances that follow it.

#include "search/layout/Layout.h"
#include "search/layout/LayoutGeometry.h"

#include "search/kernels/BaselineLanes.h"
#include "search/kernels/DifferenceKernels.h"
#include "search/kernels/KernelTable.h"
#include "search/kernels/LayoutKernels.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace varnis::detail {

// The prefilter's pair test (LayoutPairTest, which the kernels run) is a
// test on two entries' bytes that every table whose two entries both lead to
// their offsets passes. Without split it is their low 16 bits' difference;
// split, the first stored byte's difference, which the bytes below it can
// lower by one borrow.

// The split distances' test for 16-bit split tables at one position: the
// pair's whole 16-bit difference, sixteen distances at a time. The byte of
// each entry that lies a distance away is one load for sixteen distances.
struct SplitPairTest {
    std::size_t firstAt, secondAt; // entries' first stored bytes from the position
    std::uint8_t low, high;        // the wanted difference's two bytes
};

// The pairs whose tests between them every hit passes. With no tolerance one
// pair, or two for split tables, whose single-byte test lets more through.
// With tolerance K: of K + 1 disjoint pairs at most K hold a differing entry;
// with only 2K + 1 known entries, the last one paired with both of the first
// pair covers the case where every disjoint pair holds one.
struct Prefilter {
    LayoutFilter kernelFilter;
    // The entries each test compares, for split tables' distances.
    std::vector<SplitPairTest> splitTests;
};

// The pair tests of a layout's prefilter for the query's known entries in
// their pairing order (PairingOrder).
[[nodiscard]] Prefilter PrefilterOf(const Layout& layout, const LayoutQuery& query,
                                    const std::vector<std::size_t>& order);

// Sixteen positions at a time with the kernels' baseline vectors: SSE2 on
// x86-64, NEON elsewhere, plain code where there is neither.
using Vector16 = BaselineLanes;
using Bytes = Vector16::Bytes;
inline constexpr std::size_t Lanes = sizeof(Bytes);

// Of the sixteen split distances from `from` at the position at, those whose
// 16-bit pair differences pass the filter: one bit per distance, lowest
// first. Only where the bytes at 0 and at the distance are an entry's low
// 16 bits: 16-bit entries and wider little-endian ones.
inline std::uint32_t SplitDistanceBits(const Layout& layout, const Prefilter& filter,
                                       const std::uint8_t* at, std::size_t from) {
    const bool all = filter.kernelFilter.all;
    Bytes pass = all ? ~Bytes{} : Bytes{};
    for (const SplitPairTest& test : filter.splitTests) {
        Bytes ok{};
        const std::uint8_t first = at[test.firstAt];
        const std::uint8_t second = at[test.secondAt];
        const Bytes firstFar = Vector16::Load(at + test.firstAt + from);
        const Bytes secondFar = Vector16::Load(at + test.secondAt + from);
        if (!layout.bigEndian) {
            // Low bytes here, high bytes far: the low bytes' borrow is known.
            if (static_cast<std::uint8_t>(second - first) == test.low)
                ok = (Bytes)(secondFar - firstFar == Vector16::Splat(static_cast<std::uint8_t>(
                                                         test.high + (second < first))));
        } else {
            // High bytes here, low bytes far; a borrow lane is 0xFF, adding -1.
            const Bytes borrow = (Bytes)(secondFar < firstFar);
            ok = (Bytes)(secondFar - firstFar == Vector16::Splat(test.low)) &
                 (Bytes)(Vector16::Splat(static_cast<std::uint8_t>(second - first)) + borrow ==
                         Vector16::Splat(test.high));
        }
        pass = all ? pass & ok : pass | ok;
    }
    if (layout.origin == Origin::Cpu && !layout.bigEndian)
        pass &= (Bytes)(Vector16::Load(at + from) >= Vector16::Splat(0x80));
    return static_cast<std::uint32_t>(Vector16::TopBits(pass));
}

// Whether tests 0 to count - 1 pass: every one, or any one when not all
// must (a tolerance). The first test that decides ends it.
template <class Passes> bool TestsPass(bool all, std::size_t count, Passes passes) {
    for (std::size_t t = 0; t < count; ++t)
        if (passes(t) != all)
            return !all;
    return all;
}

// A split pair test's difference kernel tests (see SplitPairPass):
// near on the high bytes and far on the low ones, or the other way round.
inline SplitDifferences SplitDifferencesOf(const Layout& layout, const SplitPairTest& test,
                                           bool highBytesNear) {
    const auto high = test.high;
    const auto highAfterBorrow = static_cast<std::uint8_t>(test.high + 1);
    SplitDifferences differences;
    differences.bigEndian = highBytesNear;
    differences.wanted = highBytesNear ? std::array{high, highAfterBorrow, test.low, test.low}
                                       : std::array{test.low, test.low, high, highAfterBorrow};
    // Entry 0's high byte, for CPU addresses, is the first entry's high
    // byte here when entry 0 is that entry.
    differences.highByte = layout.origin == Origin::Cpu && test.firstAt == 0;
    return differences;
}

// Whether one position, at, passes the filter: the kernels' test on one lane.
inline bool PairTestPasses(const LayoutPairTest& test, const std::uint8_t* at) {
    const auto low = static_cast<std::uint8_t>(at[test.secondLow] - at[test.firstLow]);
    if (!test.wide)
        return low == test.low || low == test.high;
    const auto high =
        static_cast<std::uint8_t>(at[test.secondHigh] - at[test.firstHigh] - test.high);
    return low == test.low && high <= 1;
}

inline bool FilterPasses(const LayoutFilter& filter, const std::uint8_t* at) {
    return TestsPass(filter.all, filter.tests.size(),
                     [&](std::size_t t) { return PairTestPasses(filter.tests[t], at); }) &&
           (!filter.cpuByte || at[filter.cpuAt] >= 0x80);
}

inline constexpr std::size_t SplitMasks = SplitDifferenceMasks;

// The difference kernel's masks (DifferenceMasks) for places
// [first, first + places), whose far bytes, apart on, lie inside the image:
// the last places from a copy with room for the kernel's reads.
void DifferenceMasksOfPlaces(const KernelTable& kernels, std::span<const std::uint8_t> image,
                             std::size_t first, std::size_t places, std::size_t apart,
                             const SplitDifferences& differences, std::uint64_t* masks);

// Positions go to the prefilter in chunks whose masks stay in the first
// level cache: 16,384 positions, 2 KB of bits.
inline constexpr std::size_t ChunkBlocks = 256;
inline constexpr std::size_t BlockPositions = 64;

// Each block that holds a bit: its first position and its bits.
template <class Visit>
[[gnu::always_inline]] inline void ForEachBlock(const std::uint64_t* masks, std::size_t blocks,
                                                std::size_t first, Visit visit) {
    // Most blocks hold no bit. A loop of their own, free of calls, passes
    // over them with its place in a register, rather than in memory across
    // the calls.
    const std::uint64_t* const end = masks + blocks;
    for (const std::uint64_t* mask = masks;; ++mask) {
        mask = std::find_if(mask, end, [](std::uint64_t bits) { return bits != 0; });
        if (mask == end)
            return;
        visit(first + static_cast<std::size_t>(mask - masks) * BlockPositions, *mask);
    }
}

} // namespace varnis::detail
