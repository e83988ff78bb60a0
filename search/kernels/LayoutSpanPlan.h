#pragma once

// The plan of the multi-layout prefilter's span kernel, worked out once
// before its pass from the spans' wanted values and the one-byte filters,
// in plain code: the kernels, each built for its instruction set, only read
// it, as plain arrays.

#include "search/kernels/LayoutKernels.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace varnis::detail {

// One span's tests of one byte order, a byte at a time: the difference of
// the bytes a span apart that hold the words' low bytes is one of the lows,
// and that of their high bytes in one of the ranges, each from a value's
// high byte to one more (a borrow from the low bytes), those that meet made
// one. The bytes are the lows, then each range's first byte and extent.
struct SpanBytes {
    std::size_t lows = 0, ranges = 0; // how many
    std::size_t values = 0;           // where the lows start
};

struct SpanPlan {
    std::uint32_t at;
    SpanBytes littleEndian, bigEndian;
    bool sameTests; // big-endian's tests are little-endian's
};

// A one-byte test: the bytes at second and first differ by one of the
// values spread at value (one, or two where they differ).
struct OneBytePlan {
    std::uint32_t first, second;
    std::size_t value;
    bool two;
    bool last; // of its filter's tests
};

// A byte or a 16-bit value repeated over the widest kernel's vector, of
// which each kernel loads its own width: a vector read where it is
// compared costs less than one spread there.
struct alignas(64) LaneSpread {
    std::uint8_t bytes[64];
};

struct SpanPlanArrays {
    std::span<const SpanPlan> spans;
    std::span<const std::uint8_t> spanValues;
    // Filters of two one-byte tests on three bytes one after another, as a
    // split table's three first entries: the differences of bytes 0, 1 and
    // of bytes 1, 2 make one word of the image's differences, which is
    // compared with both at once. Exactly, or with one more allowed in each
    // byte (a borrow from the far bytes).
    std::span<const LaneSpread> consecutiveExact, consecutiveOrOneMore;
    // The other one-byte filters' tests.
    std::span<const OneBytePlan> oneByte;
    std::span<const LaneSpread> oneByteValues;
    // Every span has the same tests in both byte orders, of two lows and
    // one range.
    bool paired = false;
};

class LayoutSpanPlan final {
public:
    LayoutSpanPlan(std::span<const LayoutSpanTests> spans,
                   std::span<const LayoutFilter> oneByteFilters);

    [[nodiscard]] SpanPlanArrays arrays() const {
        return {spans_,         spanValues_, consecutiveExact_, consecutiveOrOneMore_, oneByte_,
                oneByteValues_, paired_};
    }

private:
    std::vector<SpanPlan> spans_;
    std::vector<std::uint8_t> spanValues_;
    std::vector<LaneSpread> consecutiveExact_, consecutiveOrOneMore_;
    std::vector<OneBytePlan> oneByte_;
    std::vector<LaneSpread> oneByteValues_;
    bool paired_ = true;
};

} // namespace varnis::detail
