#include "search/kernels/LayoutSpanPlan.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace varnis::detail {

namespace {

// An order's distinct low bytes, in the order they come, and the ranges of
// its high bytes, each from one of them to one past the last of a run of
// them that meet. A range stops short of all 256 bytes, whose extent a byte
// cannot hold.
struct OrderBytes {
    std::size_t lows = 0, ranges = 0;
    std::array<std::uint8_t, 256> low;
    std::array<std::pair<std::uint8_t, std::uint8_t>, 256> range; // first, extent
};

void BytesOf(const std::vector<std::uint16_t>& values, OrderBytes& bytes) {
    std::array<std::uint8_t, 256> highs;
    std::size_t count = 0;
    bytes.lows = 0;
    for (const std::uint16_t value : values) {
        const auto low = static_cast<std::uint8_t>(value);
        if (std::find(bytes.low.begin(), bytes.low.begin() + bytes.lows, low) ==
            bytes.low.begin() + bytes.lows)
            bytes.low[bytes.lows++] = low;
        const auto high = static_cast<std::uint8_t>(value >> 8);
        // In order, each once.
        std::size_t at = 0;
        while (at < count && highs[at] < high)
            ++at;
        if (at == count || highs[at] != high) {
            std::copy_backward(highs.begin() + at, highs.begin() + count,
                               highs.begin() + count + 1);
            highs[at] = high;
            ++count;
        }
    }
    bytes.ranges = 0;
    for (std::size_t h = 0; h < count; ++h) {
        const auto meets = [&](const std::pair<std::uint8_t, std::uint8_t>& last) {
            return highs[h] - last.first - last.second <= 1 && highs[h] + 1 - last.first < 255;
        };
        if (bytes.ranges != 0 && meets(bytes.range[bytes.ranges - 1]))
            bytes.range[bytes.ranges - 1].second =
                static_cast<std::uint8_t>(highs[h] + 1 - bytes.range[bytes.ranges - 1].first);
        else
            bytes.range[bytes.ranges++] = {highs[h], 1};
    }
}

LaneSpread SpreadByte(std::uint8_t value) {
    LaneSpread spread;
    std::fill(std::begin(spread.bytes), std::end(spread.bytes), value);
    return spread;
}

// In the machine's byte order, as the kernels load words.
LaneSpread SpreadWord(std::uint16_t value) {
    LaneSpread spread;
    for (std::size_t at = 0; at < sizeof spread.bytes; at += sizeof value)
        std::memcpy(spread.bytes + at, &value, sizeof value);
    return spread;
}

} // namespace

LayoutSpanPlan::LayoutSpanPlan(std::span<const LayoutSpanTests> spans,
                               std::span<const LayoutFilter> oneByteFilters) {
    // --all-layouts gives each span the same two values in each byte order
    // (CPU or any base, and self-relative), of two low bytes, or one, and
    // one range of high ones: where every span has so, each is given two
    // low bytes (one twice where it has one), so that the usual case runs
    // unrolled.
    OrderBytes bytes;
    for (const LayoutSpanTests& span : spans) {
        BytesOf(span.littleEndian, bytes);
        paired_ = paired_ && span.littleEndian == span.bigEndian && bytes.lows - 1 < 2 &&
                  bytes.ranges == 1;
    }
    spans_.reserve(spans.size());
    spanValues_.reserve(spans.size() * 8);
    const auto spread = [&](const std::vector<std::uint16_t>& values) {
        BytesOf(values, bytes);
        SpanBytes tests{bytes.lows, bytes.ranges, spanValues_.size()};
        spanValues_.insert(spanValues_.end(), bytes.low.begin(), bytes.low.begin() + bytes.lows);
        if (paired_ && tests.lows == 1) {
            spanValues_.push_back(bytes.low[0]);
            ++tests.lows;
        }
        for (std::size_t r = 0; r < bytes.ranges; ++r) {
            spanValues_.push_back(bytes.range[r].first);
            spanValues_.push_back(bytes.range[r].second);
        }
        return tests;
    };
    for (const LayoutSpanTests& span : spans) {
        const bool same = span.littleEndian == span.bigEndian;
        const SpanBytes little = spread(span.littleEndian);
        spans_.push_back({span.span, little, same ? little : spread(span.bigEndian), same});
    }
    for (const LayoutFilter& filter : oneByteFilters) {
        if (filter.tests.size() == 2) {
            const LayoutPairTest& near = filter.tests[0];
            const LayoutPairTest& far = filter.tests[1];
            const bool consecutive = near.firstLow == 0 && near.secondLow == 1 &&
                                     far.firstLow == 1 && far.secondLow == 2;
            const auto both = static_cast<std::uint16_t>(near.low | far.low << 8);
            if (consecutive && near.high == near.low && far.high == far.low) {
                consecutiveExact_.push_back(SpreadWord(both));
                continue;
            }
            if (consecutive && near.high == static_cast<std::uint8_t>(near.low + 1) &&
                far.high == static_cast<std::uint8_t>(far.low + 1)) {
                consecutiveOrOneMore_.push_back(SpreadWord(both));
                continue;
            }
        }
        for (std::size_t t = 0; t < filter.tests.size(); ++t) {
            const LayoutPairTest& test = filter.tests[t];
            const bool two = test.high != test.low;
            oneByte_.push_back({test.firstLow, test.secondLow, oneByteValues_.size(), two,
                                t + 1 == filter.tests.size()});
            oneByteValues_.push_back(SpreadByte(test.low));
            if (two)
                oneByteValues_.push_back(SpreadByte(test.high));
        }
    }
}

} // namespace varnis::detail
