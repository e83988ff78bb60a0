#pragma once

// The layout search's prefilter: a cheap test on two entries' bytes that
// every table leading to both offsets passes, over 64 positions a block, one
// kernel per instruction set. Bit i of mask word w stands for position
// begin + 64 * w + i. The callers guarantee that every byte a test reads at
// those positions lies inside the image.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace varnis::detail {

// Two entries' bytes, counted from the table's start. Wide: the low bytes
// differ by low and the high bytes by high or, after a borrow, high + 1 (a
// cheap superset of their 16-bit difference being low | high << 8). Not
// wide: one byte's difference is low or high.
struct LayoutPairTest {
    std::uint32_t firstLow = 0, firstHigh = 0, secondLow = 0, secondHigh = 0;
    std::uint8_t low = 0, high = 0;
    bool wide = true;

    friend bool operator==(const LayoutPairTest&, const LayoutPairTest&) = default;
};

struct LayoutFilter {
    std::vector<LayoutPairTest> tests;
    bool all = true; // every test must pass, rather than one
    // The byte whose top bit a CPU address's table needs, when cpuByte.
    bool cpuByte = false;
    std::uint32_t cpuAt = 0;

    friend bool operator==(const LayoutFilter&, const LayoutFilter&) = default;
};

// Wide tests whose entries' low 16 bits lie span bytes apart: the word at
// span less the word at 0, both read little-endian or both big-endian, is one
// of the wanted values.
struct LayoutSpanTests {
    std::uint32_t span = 0;
    std::vector<std::uint16_t> littleEndian, bigEndian;
};

// The kernels' forms, one of each in every instruction set's table
// (KernelTable.h).

// The filter's bits for blocks of 64 positions from begin.
using LayoutMasksKernel = void(const std::uint8_t* image, std::size_t begin, std::size_t blocks,
                               const LayoutFilter& filter, std::uint64_t* masks);

// The bits of every filter or-ed together, each filter read at the same
// position: one pass that tells where any of them may find something.
// wideTests: when every filter is one wide test without a CPU byte, those
// tests, which the kernel then runs without a branch for each; else empty.
using LayoutUnionMasksKernel = void(const std::uint8_t* image, std::size_t begin,
                                    std::size_t blocks, std::span<const LayoutFilter> filters,
                                    std::span<const LayoutPairTest> wideTests,
                                    std::uint64_t* masks);

// A bit where any span's tests may find a wanted difference, or where
// every test of one of the one-byte filters (not wide, all, no CPU byte)
// passes, as the plan (LayoutSpanPlan.h) holds them. A span's tests are
// tested a byte at a time, as the wide tests are: the low bytes' difference
// is a wanted value's low byte and the high bytes' a wanted high byte or one
// more, in either byte order, each byte's difference worked out once for
// both. That passes every position where a span's words differ as wanted,
// and a few times as many more.
struct SpanPlanArrays;
using LayoutSpanMasksKernel = void(const std::uint8_t* image, std::size_t begin, std::size_t blocks,
                                   const SpanPlanArrays& plan, std::uint64_t* masks);

} // namespace varnis::detail
