#pragma once

// One layout's fast search, ready to run: the positions it searches, its
// prefilter, its verifier, and for split tables the distances each
// candidate position verifies, from the split marks where a run of uniform
// bytes passes the prefilter everywhere, or by its split pair pass.

#include "search/layout/Layout.h"
#include "search/layout/LayoutGeometry.h"
#include "search/layout/LayoutQuery.h"
#include "search/layout/LayoutStages.h"
#include "search/layout/MajorityLanes.h"
#include "search/layout/Prefilter.h"
#include "search/layout/SplitMarks.h"
#include "search/layout/SplitPairPass.h"
#include "search/layout/Verifier.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace varnis::detail {

class LayoutPlan final {
public:
    // The query must have no problem (QueryProblem), asked once for all the
    // layouts of a search.
    [[nodiscard]] static std::optional<LayoutPlan>
    Of(const KernelTable& kernels, HitTally& tally, QueryEntries& queryEntries,
       const Layout& layout, const LayoutQuery& query, std::span<const std::uint8_t> image,
       const FastPaths& paths);

    // One past the last position whose nearest table fits, where the
    // layout can be searched and some position is left after the header.
    // The prefilter reads only bytes of the nearest table, all inside the
    // image for every position before it.
    [[nodiscard]] static std::optional<std::size_t>
    EndOf(const Layout& layout, const LayoutQuery& query, std::size_t imageSize);

    // The positions searched: from the header's end to the last whose
    // nearest table fits, or the part of them Narrow left.
    [[nodiscard]] std::size_t begin() const { return begin_; }
    [[nodiscard]] std::size_t end() const { return end_; }
    [[nodiscard]] bool empty() const { return begin_ >= end_; }

    // Searches only the positions from `from` to `to` (not included) from
    // now on. The prefilter and verifier still read what they need beyond
    // them.
    void Narrow(std::size_t from, std::size_t to) {
        begin_ = std::max(from, layout_.headerSize);
        end_ = std::min(to, lastEnd_);
    }
    [[nodiscard]] const LayoutFilter& kernelFilter() const { return filter_.kernelFilter; }

    // Verifies a position that passed the prefilter, at each split distance
    // whose pair tests pass.
    void Verify(std::size_t p, LayoutHitList& hits) {
        if (screens_)
            VerifyAt<true>(p, hits);
        else
            VerifyAt<false>(p, hits);
    }

    // Verifies positions first + i, for each bit i, that passed the
    // prefilter. Uniform bytes pass a split table's near test at every
    // position where the offsets' high bytes are alike, as strings of one
    // bank read big-endian are, and text often. A block where four or more
    // passed, or one the split marks cover, reads its distances from the
    // marks (marking costs about what testing four positions' far places
    // does) and ends at once where they mark none, as uniform bytes leave
    // them.
    void VerifyBlock(std::size_t first, std::uint64_t bits, LayoutHitList& hits) {
        if (screens_ && !layout_.split)
            bits = ScreenedPositions(first, bits);
        const bool covered = marks_.Covers(first) && marks_.Covers(first + 63);
        if (!layout_.split || !splitMarks_ || (!covered && std::popcount(bits) < MarkedBlock)) {
            if (screens_)
                VerifyEach<true>(first, bits, hits);
            else
                VerifyEach<false>(first, bits, hits);
            return;
        }
        if (!covered)
            marks_.Make(kernels_, image_, filter_.splitTests, first);
        if (!marks_.MayPassInBlock(filter_, first, nearest_))
            return;
        for (; bits != 0; bits &= bits - 1)
            VerifyMarked(first + static_cast<std::size_t>(std::countr_zero(bits)), hits);
    }

    // Whether the layout is searched by its split pair pass rather than by
    // its prefilter and Verify.
    [[nodiscard]] bool searchesSplitPairs() const { return pairPass_.has_value(); }

    // The split pair pass over the positions searched.
    void SearchSplitPairs(LayoutHitList& hits) { pairPass_->Search(verifier_, begin_, end_, hits); }

    // Whether this plan's split pair pass and other's read the same masks
    // (SplitPairPass::SharesMasks).
    [[nodiscard]] bool SharesSplitPairMasks(const LayoutPlan& other) const {
        return searchesSplitPairs() && other.searchesSplitPairs() &&
               pairPass_->SharesMasks(*other.pairPass_);
    }

    // The split pair passes of two plans that share their masks.
    static void SearchSplitPairsTogether(LayoutPlan& first, LayoutPlan& second,
                                         LayoutHitList& firstHits, LayoutHitList& secondHits) {
        SplitPairPass::SearchTogether(*first.pairPass_, first.verifier_, *second.pairPass_,
                                      second.verifier_, first.begin_, first.end_, firstHits,
                                      secondHits);
    }

private:
    LayoutPlan(const KernelTable& kernels, HitTally& tally, QueryEntries& queryEntries,
               const Layout& layout, const LayoutQuery& query, std::span<const std::uint8_t> image,
               std::size_t nearest, std::size_t end, const FastPaths& paths);

    // The farthest split distance whose table at p fits; the nearest does.
    // (A division only where it divides: this runs at every position of a
    // run of uniform bytes.)
    [[nodiscard]] std::size_t FarthestDistance(std::size_t p) const {
        const std::size_t room = image_.size() - p - 1 - (entries_ - 1) * layout_.stride;
        return std::min(MaxSplitDistance, layout_.width == 2 ? room : room / (layout_.width - 1));
    }

    // Whether the lowest bytes of each pair test's entries, a wide
    // big-endian table's last ones, differ as wanted at this distance:
    // every test, or any with a tolerance.
    [[nodiscard]] bool LowestBytesPass(std::size_t p, std::size_t distance) const {
        const std::uint8_t* at = image_.data() + p + (layout_.width - 1) * distance;
        const std::vector<SplitPairTest>& tests = filter_.splitTests;
        return TestsPass(filter_.kernelFilter.all, tests.size(), [&](std::size_t t) {
            return static_cast<std::uint8_t>(at[tests[t].secondAt] - at[tests[t].firstAt]) ==
                   tests[t].low;
        });
    }

    // Verify for a split table's position p that the marks cover.
    [[gnu::always_inline]] void VerifyMarked(std::size_t p, LayoutHitList& hits) {
        const std::span<std::uint8_t> masks(farMasks_.data(), filter_.splitTests.size());
        if (!marks_.FarMasksOf(filter_, image_.data() + p, masks))
            return;
        if (screens_ && !majority_.NearBytesAgree(image_.data() + p))
            return;
        const std::size_t farthest = FarthestDistance(p);
        if (!marks_.MayPass(filter_, masks, p, nearest_, farthest))
            return;
        if (marks_.step() != 1) {
            for (std::size_t distance = nearest_; distance <= farthest; ++distance)
                if (marks_.DistancePasses(filter_, masks, p, distance))
                    verifier_.Verify(p, distance, hits);
            return;
        }
        for (std::size_t distance = nearest_; distance <= farthest; distance += 64) {
            std::uint64_t bits = marks_.DistanceBits(filter_, masks, p, distance);
            if (farthest - distance < 63)
                bits &= (std::uint64_t{1} << (farthest - distance + 1)) - 1;
            if (screens_)
                bits = ScreenedDistanceBlock(p, distance, bits, farthest);
            for (; bits != 0; bits &= bits - 1)
                verifier_.Verify(p, distance + static_cast<std::size_t>(std::countr_zero(bits)),
                                 hits);
        }
    }

    // Verify, with the majority screen or without: chosen once for a block,
    // since the loop over distances runs for every candidate position.
    template <bool Screened> void VerifyAt(std::size_t p, LayoutHitList& hits) {
        if (!layout_.split) {
            verifier_.Verify(p, 0, hits);
            return;
        }
        if constexpr (Screened)
            if (!majority_.NearBytesAgree(image_.data() + p))
                return;
        const std::size_t farthest = FarthestDistance(p);
        std::size_t distance = nearest_;
        // Sixteen distances at a time where the far bytes lie side by side.
        if (marks_.step() == 1) {
            for (; distance + Lanes - 1 <= farthest; distance += Lanes) {
                std::uint32_t bits =
                    SplitDistanceBits(layout_, filter_, image_.data() + p, distance);
                if constexpr (Screened)
                    if (Screens(bits))
                        bits &= majority_.DistanceBits(image_.data() + p, distance);
                for (; bits != 0; bits &= bits - 1)
                    verifier_.Verify(p, distance + static_cast<std::size_t>(std::countr_zero(bits)),
                                     hits);
            }
        }
        for (; distance <= farthest; ++distance)
            if (marks_.step() == 1 || LowestBytesPass(p, distance))
                verifier_.Verify(p, distance, hits);
    }

    // VerifyAt for position first + i, for each bit i.
    template <bool Screened>
    void VerifyEach(std::size_t first, std::uint64_t bits, LayoutHitList& hits) {
        for (; bits != 0; bits &= bits - 1)
            VerifyAt<Screened>(first + static_cast<std::size_t>(std::countr_zero(bits)), hits);
    }

    // Whether sixteen candidates are worth the majority screen: two or more,
    // or one with a tolerance whose test entry by entry costs more than the
    // screen (its bases compared with each other, near K * K).
    [[nodiscard]] bool Screens(std::uint32_t group) const {
        return group != 0 && (std::popcount(group) >= 2 || majority_.tolerance() >= 16);
    }

    // Of 64 split distances from `from` at p, those the majority screen
    // leaves, sixteen at a time up to the farthest.
    [[nodiscard]] std::uint64_t ScreenedDistanceBlock(std::size_t p, std::size_t from,
                                                      std::uint64_t bits,
                                                      std::size_t farthest) const {
        for (std::size_t lane = 0;
             lane < 64 && (bits >> lane) != 0 && from + lane + Lanes - 1 <= farthest;
             lane += Lanes) {
            const auto group = static_cast<std::uint32_t>(bits >> lane) & 0xFFFF;
            if (Screens(group))
                bits &=
                    ~(std::uint64_t{group & ~majority_.DistanceBits(image_.data() + p, from + lane)}
                      << lane);
        }
        return bits;
    }

    // Of a block's positions, those the majority screen leaves, sixteen at a
    // time where the sixteen tables fit.
    [[nodiscard]] std::uint64_t ScreenedPositions(std::size_t first, std::uint64_t bits) const {
        for (std::size_t lane = 0;
             lane < 64 && (bits >> lane) != 0 && first + lane + Lanes <= lastEnd_; lane += Lanes) {
            const auto group = static_cast<std::uint32_t>(bits >> lane) & 0xFFFF;
            if (Screens(group))
                bits &=
                    ~(std::uint64_t{group & ~majority_.PositionBits(image_.data() + first + lane)}
                      << lane);
        }
        return bits;
    }

    // The passing positions of a block from which it reads the split marks.
    static constexpr int MarkedBlock = 4;

    const KernelTable& kernels_;
    const Layout& layout_;
    std::span<const std::uint8_t> image_;
    std::size_t entries_;
    std::size_t nearest_;
    std::size_t lastEnd_;
    std::size_t begin_;
    std::size_t end_;
    Verifier verifier_;
    Prefilter filter_;
    bool splitMarks_;      // FastPaths::splitMarks
    bool screens_ = false; // FastPaths::majorityLanes, where majority_ serves
    SplitMarks marks_;
    std::vector<std::uint8_t> farMasks_; // SplitMarks::FarMasksOf's, one per test
    std::optional<SplitPairPass> pairPass_;
    MajorityLanes majority_;
};

} // namespace varnis::detail
