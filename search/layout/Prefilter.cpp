/*
 * Turns pairs of known entries into byte tests that rule out positions before their entries are
 * read in full. Comparing two entries cancels the unknown base, so a test needs only the
 * difference of their raw values. PrefilterOf picks the pairs from the pairing order and writes
 * each one twice, at the same index of two lists: one for the kernels' pass over positions, one
 * for the split distances after it. DifferenceMasksOfPlaces is separate: it runs the difference
 * kernel over a range that need not be whole blocks of 64.
 */
#include "search/layout/Prefilter.h"

#include "search/kernels/KernelTable.h"

namespace varnis::detail {

namespace {

// The difference of entry b's raw value and entry a's in a table that leads
// to both offsets, modulo 2^64.
std::uint64_t WantedDifference(const Layout& layout, const LayoutQuery& query, std::size_t a,
                               std::size_t b) {
    // Both entries must be known: their addresses are read unchecked.
    std::int64_t wanted = *query.addresses[b] - *query.addresses[a];
    // A self-relative entry counts from its own place, so the gap between the two places comes
    // off: addresses 0x100 apart in entries 2 apart leave 0xFE.
    if (layout.origin == Origin::Self)
        wanted -= static_cast<std::int64_t>(b * layout.stride) -
                  static_cast<std::int64_t>(a * layout.stride);
    return static_cast<std::uint64_t>(wanted);
}

LayoutPairTest PairTestOf(const Layout& layout, const LayoutQuery& query, std::size_t a,
                          std::size_t b) {
    const std::uint64_t wantedBits = WantedDifference(layout, query, a, b);
    const auto at = [&](std::size_t entry, std::size_t weight) {
        return static_cast<std::uint32_t>(
            ByteOffset(layout, entry, StoredIndex(layout, weight), 0));
    };
    LayoutPairTest test;
    if (!layout.split) {
        test.wide = true;
        test.firstLow = at(a, 0);
        test.firstHigh = at(a, 1);
        test.secondLow = at(b, 0);
        test.secondHigh = at(b, 1);
        test.low = static_cast<std::uint8_t>(wantedBits);
        // The high bytes may differ by this or by one more, for the low bytes' borrow. From 0x01F0
        // to 0x0210 the wanted 0x0020 gives 0x20 and 0x00, yet the high bytes differ by 1.
        test.high = static_cast<std::uint8_t>(wantedBits >> 8);
        return test;
    }
    // Stored byte 0 lies at the same place whatever the distance.
    const std::size_t weight = layout.bigEndian ? layout.width - 1 : 0;
    test.wide = false;
    test.firstLow = test.firstHigh = static_cast<std::uint32_t>(ByteOffset(layout, a, 0, 0));
    test.secondLow = test.secondHigh = static_cast<std::uint32_t>(ByteOffset(layout, b, 0, 0));
    test.low = static_cast<std::uint8_t>(wantedBits >> (8 * weight));
    // The lowest byte has none below it to borrow from, so both accepted values are the same.
    test.high = weight == 0 ? test.low : static_cast<std::uint8_t>(test.low + 1);
    return test;
}

SplitPairTest SplitPairTestOf(const Layout& layout, const LayoutQuery& query, std::size_t a,
                              std::size_t b) {
    const std::uint64_t wanted = WantedDifference(layout, query, a, b);
    return {a * layout.stride, b * layout.stride, static_cast<std::uint8_t>(wanted),
            static_cast<std::uint8_t>(wanted >> 8)};
}

} // namespace

Prefilter PrefilterOf(const Layout& layout, const LayoutQuery& query,
                      const std::vector<std::size_t>& order) {
    Prefilter filter;
    const auto add = [&](std::size_t a, std::size_t b) {
        filter.kernelFilter.tests.push_back(PairTestOf(layout, query, a, b));
        // The earlier entry first: SplitMarks marks each pair's far bytes
        // from the earlier one's on. A pair's whole difference is the same
        // test either way round.
        filter.splitTests.push_back(SplitPairTestOf(layout, query, std::min(a, b), std::max(a, b)));
    };
    const std::size_t k = query.tolerance;
    // Built once for each layout of a search: one allocation each.
    filter.kernelFilter.tests.reserve(k + 2);
    filter.splitTests.reserve(k + 2);
    // Split layouts leave this test to SplitDistanceBits, since the byte's place can depend on the
    // distance.
    filter.kernelFilter.cpuByte = layout.origin == Origin::Cpu && !layout.split;
    filter.kernelFilter.cpuAt =
        static_cast<std::uint32_t>(ByteOffset(layout, 0, StoredIndex(layout, 1), 0));
    // The order must hold at least two entries here, and 2K + 1 with a tolerance.
    if (k == 0) {
        filter.kernelFilter.all = true;
        add(order[0], order[1]);
        if (layout.split && order.size() >= 3)
            add(order[1], order[2]);
        return filter;
    }
    filter.kernelFilter.all = false;
    // With K = 1, four entries give pairs 0-1 and 2-3; three give 0-1, then 0-2 and 1-2 below.
    const std::size_t disjoint = order.size() >= 2 * k + 2 ? k + 1 : k;
    for (std::size_t i = 0; i < disjoint; ++i)
        add(order[2 * i], order[2 * i + 1]);
    if (disjoint == k) {
        add(order[0], order[2 * k]);
        add(order[1], order[2 * k]);
    }
    return filter;
}

void DifferenceMasksOfPlaces(const KernelTable& kernels, std::span<const std::uint8_t> image,
                             std::size_t first, std::size_t places, std::size_t apart,
                             const SplitDifferences& differences, std::uint64_t* masks) {
    const std::size_t blocks = places / 64;
    DifferenceMasksKernel* const differenceMasks = kernels.differenceMasks;
    differenceMasks(image.data(), first, blocks, apart, differences, masks);
    if (places % 64 == 0)
        return;
    // Room for the last block's 64 places and for far bytes up to MaxSplitDistance on; what lies
    // past the image stays zero.
    std::array<std::uint8_t, 64 + MaxSplitDistance> tail{};
    const std::size_t from = first + blocks * 64;
    std::copy(image.begin() + static_cast<std::ptrdiff_t>(from),
              image.begin() +
                  static_cast<std::ptrdiff_t>(std::min(image.size(), from + tail.size())),
              tail.data());
    std::uint64_t* last = masks + blocks * SplitMasks;
    differenceMasks(tail.data(), 0, 1, apart, differences, last);
    // Clears the marks of places past the range: for 130 places, two whole blocks, then only bits
    // 0 and 1 of the third.
    for (std::size_t k = 0; k < SplitMasks; ++k)
        last[k] &= (std::uint64_t{1} << (places % 64)) - 1;
}

} // namespace varnis::detail
