#pragma once

// Where a byte and the one a fixed distance on differ by one of a few wanted
// values, 64 places a block, one kernel per instruction set. One pass gives
// a split table's both tests: its near bytes' difference and its far bytes'.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace varnis::detail {

// The tests of a 16-bit split table's pass. One side holds the low bytes;
// of its two tests the first wants the byte apart on no lower than the byte
// here (no borrow), the second lower (a borrow), and the other side's test
// of the same index wants the high bytes' difference that borrow gives.
// wanted holds the near side's two values, then the far side's. The low
// bytes' difference is one value whatever the borrow, so the low side's two
// are the same; the high side's second is its first plus one.
struct SplitDifferences {
    std::array<std::uint8_t, 4> wanted{};
    bool bigEndian = false; // the near bytes are the high ones, the far the low
    bool highByte = false;  // the high side's byte here must be 0x80 or more

    friend bool operator==(const SplitDifferences&, const SplitDifferences&) = default;
};

// The masks of a place, in order: the near test (either of its two), then
// the far test of each. Which of the two near tests a near place passes,
// its bytes tell (SplitNearIndex): one compare for each near place costs
// less than a mask for every place.
constexpr std::size_t SplitDifferenceMasks = 3;

// Of the two near tests that the near place with these bytes (here, and
// the byte apart on) passes, the index.
[[nodiscard]] inline std::size_t SplitNearIndex(const SplitDifferences& tests, std::uint8_t here,
                                                std::uint8_t on) {
    return tests.bigEndian ? static_cast<std::uint8_t>(on - here) == tests.wanted[1] : on < here;
}

// Calls body.template operator()<BigEndian, HighByte>() with the tests' two
// flags as constants, so that each kernel is built once for each form.
template <class Body> void WithDifferenceForm(const SplitDifferences& tests, Body body) {
    if (tests.bigEndian)
        return tests.highByte ? body.template operator()<true, true>()
                              : body.template operator()<true, false>();
    return tests.highByte ? body.template operator()<false, true>()
                          : body.template operator()<false, false>();
}

// For blocks of 64 places from begin: bit i of masks[3 * b + k] is set when
// place q = begin + 64 * b + i passes mask k's test, each test on
// image[q + apart] - image[q], modulo 256, and the bytes' other condition.
// Every byte the blocks read must lie inside the image.
using DifferenceMasksKernel = void(const std::uint8_t* image, std::size_t begin, std::size_t blocks,
                                   std::size_t apart, const SplitDifferences& tests,
                                   std::uint64_t* masks);

} // namespace varnis::detail
