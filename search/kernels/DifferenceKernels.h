#pragma once

// Where a byte and the one a fixed distance on differ by one of a few wanted
// values, 64 places a block, one kernel per instruction set. One pass gives
// a split table's both tests: its near bytes' difference and its far bytes'.

#include "search/kernels/Kernel.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace varnis::detail {

// The four tests of a 16-bit split table's pass, in mask order: two on the
// near bytes, then two on the far ones. One side holds the low bytes; of
// its two tests the first wants the byte apart on no lower than the byte
// here (no borrow), the second lower (a borrow), and the other side's test
// of the same index wants the high bytes' difference that borrow gives.
struct SplitDifferences {
    std::array<std::uint8_t, 4> wanted{};
    bool bigEndian = false; // the near bytes are the high ones, the far the low
    bool highByte = false;  // the high side's byte here must be 0x80 or more
};

constexpr std::size_t SplitDifferenceMasks = 4;

// Calls body.template operator()<BigEndian, HighByte>() with the tests' two
// flags as constants, so that each kernel is built once for each form.
template <class Body> void WithDifferenceForm(const SplitDifferences& tests, Body body) {
    if (tests.bigEndian)
        return tests.highByte ? body.template operator()<true, true>()
                              : body.template operator()<true, false>();
    return tests.highByte ? body.template operator()<false, true>()
                          : body.template operator()<false, false>();
}

// For blocks of 64 places from begin: bit i of masks[4 * b + k] is set when
// image[q + apart] - image[q], modulo 256, is tests.wanted[k] and the bytes
// pass test k's other condition, for q = begin + 64 * b + i. Every byte the
// blocks read must lie inside the image.
void DifferenceMasks(Kernel kernel, const std::uint8_t* image, std::size_t begin,
                     std::size_t blocks, std::size_t apart, const SplitDifferences& tests,
                     std::uint64_t* masks);

void DifferenceMasksAvx2(const std::uint8_t* image, std::size_t begin, std::size_t blocks,
                         std::size_t apart, const SplitDifferences& tests, std::uint64_t* masks);
void DifferenceMasksAvx512(const std::uint8_t* image, std::size_t begin, std::size_t blocks,
                           std::size_t apart, const SplitDifferences& tests, std::uint64_t* masks);

} // namespace varnis::detail
