#pragma once

// The far side of a split table's pair tests, marked once for a run of
// positions. Uniform bytes pass the near test at every position when the
// wanted difference's top byte is $00 or $FF (big-endian: strings in one
// bank) or its low byte $00 (little-endian): such a run of positions reads
// its distances from these marks instead of testing each position's 256 far
// places.
//
// The far byte marked is the one of bits 8-15 little-endian, at the
// distance, and of bits 0-7 big-endian, at (width - 1) times the distance:
// the step. Of a 16-bit table's big-endian pair it is the low byte, whose
// borrow the near high bytes say; of a wider one it is the lowest byte,
// whose difference is the wanted one whatever the bytes above it hold.

#include "search/layout/Layout.h"
#include "search/layout/LayoutGeometry.h"
#include "search/layout/Prefilter.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace varnis::detail {

class SplitMarks final {
public:
    static constexpr std::size_t Positions = 4096;

    explicit SplitMarks(const Layout& layout)
        : layout_(layout), step_(layout.bigEndian ? layout.width - 1 : 1),
          bigEndian16_(layout.bigEndian && layout.width == 2) {}

    [[nodiscard]] std::size_t step() const { return step_; }

    [[nodiscard]] bool Covers(std::size_t p) const {
        return made_ && p >= first_ && p - first_ < Positions;
    }

    [[gnu::always_inline]] void Make(const KernelTable& kernels,
                                     std::span<const std::uint8_t> image,
                                     std::span<const SplitPairTest> tests, std::size_t p) {
        made_ = true;
        first_ = p;
        marks_.assign(tests.size() * TestWords, 0);
        for (std::size_t t = 0; t < tests.size(); ++t) {
            const std::size_t from = p + tests[t].firstAt;
            const std::size_t apart = tests[t].secondAt - tests[t].firstAt;
            // The far places of these positions' distances, up to the last
            // whose byte apart on lies inside the image.
            const std::size_t to =
                std::min(from + Positions + step_ * MaxSplitDistance, image.size() - apart);
            std::uint64_t* marks = marks_.data() + t * TestWords;
            if (from < to)
                DifferenceMasksOfPlaces(kernels, image, from, to - from, apart,
                                        SplitDifferencesOf(layout_, tests[t], layout_.bigEndian),
                                        marks);
            // The lowest byte has no borrow to tell: either mask will do.
            if (step_ > 1)
                for (std::size_t block = 0; block < Blocks; ++block)
                    marks[block * SplitMasks + 1] |= marks[block * SplitMasks + 2];
        }
        marked_.assign(tests.size() * 2, {});
        for (std::size_t t = 0; t < tests.size(); ++t)
            for (std::size_t mask = 1; mask <= 2; ++mask)
                for (std::size_t block = 0; block < Blocks; ++block)
                    if (marks_[t * TestWords + block * SplitMasks + mask] != 0)
                        marked_[t * 2 + mask - 1][block / 64] |= std::uint64_t{1} << (block % 64);
    }

    // Whether a position of the block of 64 from first (covered) may pass
    // at some distance from nearest on: a test every table must pass, or
    // with a tolerance every test, marks no far place there.
    [[nodiscard]] bool MayPassInBlock(const Prefilter& filter, std::size_t first,
                                      std::size_t nearest) const {
        const std::size_t from = (first - first_ + step_ * nearest) / 64;
        const std::size_t to = (first - first_ + 63 + step_ * MaxSplitDistance) / 64;
        return TestsPass(filter.kernelFilter.all, filter.splitTests.size(), [&](std::size_t t) {
            return AnyBlockMarked(marked_[t * 2], from, to) ||
                   AnyBlockMarked(marked_[t * 2 + 1], from, to);
        });
    }

    // Whether any of the distances from..to at position p (covered) can
    // pass the tests in the masks FarMasksOf chose: a run of uniform bytes
    // marks no far place, and its positions end here.
    [[nodiscard]] bool MayPass(const Prefilter& filter, std::span<const std::uint8_t> masks,
                               std::size_t p, std::size_t from, std::size_t to) const {
        const std::size_t first = (p - first_ + step_ * from) / 64;
        const std::size_t last = (p - first_ + step_ * to) / 64;
        return TestsPass(filter.kernelFilter.all, masks.size(), [&](std::size_t t) {
            return masks[t] != 0 && AnyBlockMarked(marked_[t * 2 + masks[t] - 1], first, last);
        });
    }

    // For each test, the far mask that p's near bytes, at `at`, ask for:
    // 1 after no borrow of the low bytes, 2 after one, 0 for none.
    // Little-endian the near bytes' own borrow says which; 16-bit
    // big-endian their difference says which the far low bytes must give;
    // wider big-endian every test takes its one mask, whatever its top
    // bytes (more than pass, which the verifier sorts out). False when no
    // distance can pass: a test every table must pass wants none.
    [[nodiscard]] bool FarMasksOf(const Prefilter& filter, const std::uint8_t* at,
                                  std::span<std::uint8_t> masks) const {
        bool any = false;
        for (std::size_t t = 0; t < filter.splitTests.size(); ++t) {
            const SplitPairTest& test = filter.splitTests[t];
            const std::uint8_t first = at[test.firstAt];
            const std::uint8_t second = at[test.secondAt];
            const auto near = static_cast<std::uint8_t>(second - first);
            std::uint8_t mask = 0;
            if (step_ > 1)
                mask = 1;
            else if (!bigEndian16_ && near == test.low)
                mask = second < first ? 2 : 1;
            else if (bigEndian16_ && near == test.high)
                mask = 1;
            else if (bigEndian16_ && near == static_cast<std::uint8_t>(test.high + 1))
                mask = 2;
            if (mask == 0 && filter.kernelFilter.all)
                return false;
            masks[t] = mask;
            any = any || mask != 0;
        }
        return any;
    }

    // Of the 64 distances from `from` at position p (covered), those whose
    // far places pass the tests in the masks FarMasksOf chose: every test,
    // or any with a tolerance. Only for a step of 1, whose far places lie
    // side by side.
    [[nodiscard]] std::uint64_t DistanceBits(const Prefilter& filter,
                                             std::span<const std::uint8_t> masks, std::size_t p,
                                             std::size_t from) const {
        const bool all = filter.kernelFilter.all;
        std::uint64_t pass = all ? ~std::uint64_t{0} : 0;
        for (std::size_t t = 0; t < masks.size(); ++t) {
            const std::uint64_t bits = masks[t] == 0 ? 0 : Marks(t, masks[t], p - first_ + from);
            pass = all ? pass & bits : pass | bits;
        }
        return pass;
    }

    // Whether the distance at position p (covered) passes, for any step.
    [[nodiscard]] bool DistancePasses(const Prefilter& filter, std::span<const std::uint8_t> masks,
                                      std::size_t p, std::size_t distance) const {
        return TestsPass(filter.kernelFilter.all, masks.size(), [&](std::size_t t) {
            return masks[t] != 0 && (Marks(t, masks[t], p - first_ + step_ * distance) & 1) != 0;
        });
    }

private:
    static constexpr std::size_t LargestStep = 3;
    static constexpr std::size_t Blocks = (Positions + LargestStep * MaxSplitDistance) / 64 + 2;
    static constexpr std::size_t TestWords = Blocks * SplitMasks;
    using BlockSet = std::array<std::uint64_t, (Blocks + 63) / 64>;

    // 64 marks of one mask from bit `index` of the marks.
    [[nodiscard]] std::uint64_t Marks(std::size_t test, std::size_t mask, std::size_t index) const {
        const std::uint64_t* words = marks_.data() + test * TestWords + mask;
        const std::size_t word = index / 64;
        const std::size_t shift = index % 64;
        std::uint64_t bits = words[word * SplitMasks] >> shift;
        if (shift != 0)
            bits |= words[(word + 1) * SplitMasks] << (64 - shift);
        return bits;
    }

    // Whether a block from first to last, both included, holds a mark.
    static bool AnyBlockMarked(const BlockSet& marked, std::size_t first, std::size_t last) {
        for (std::size_t word = first / 64; word <= last / 64; ++word) {
            std::uint64_t bits = marked[word];
            if (word == first / 64)
                bits &= ~std::uint64_t{0} << (first % 64);
            if (word == last / 64 && last % 64 != 63)
                bits &= (std::uint64_t{1} << (last % 64 + 1)) - 1;
            if (bits != 0)
                return true;
        }
        return false;
    }

    const Layout& layout_;
    std::size_t step_;
    bool bigEndian16_; // near high bytes, far low ones
    bool made_ = false;
    std::size_t first_ = 0;
    std::vector<std::uint64_t> marks_;
    // Per test, for far masks 1 and 2: the blocks that hold a mark.
    std::vector<BlockSet> marked_;
};

} // namespace varnis::detail
