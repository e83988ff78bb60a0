#pragma once

// The multi-layout prefilter: one pass over a part's positions for many
// layouts. Their prefilters, each moved to start at its first byte read, are
// or-ed together 64 positions at a time; only a position where one passes is
// looked at group by group. Layouts whose prefilters read the same bytes the
// same way (widths of one stride and byte order, CPU addresses and any base)
// share one test, a group.

#include "search/layout/Layout.h"
#include "search/layout/LayoutPlan.h"
#include "search/layout/Prefilter.h"

#include "search/kernels/KernelTable.h"
#include "search/kernels/LayoutKernels.h"
#include "search/kernels/LayoutSpanPlan.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace varnis::detail {

class MultiLayoutPrefilter final {
public:
    // The plan's hits go to lists[list] of each Run.
    void Add(LayoutPlan& plan, std::size_t list);

    // After the last Add, before the first Run: the kernels' plans, made
    // once for every part.
    void Prepare() {
        spans_ = filters_.size() > 1 ? SpanStageOf(filters_) : std::nullopt;
        if (spans_)
            spanPlan_.emplace(spans_->spans, spans_->oneByte);
        wideTests_ = WideTestsOf(filters_);
    }

    // Each plan's positions, as far as it is narrowed now.
    void Run(const KernelTable& kernels, std::span<const std::uint8_t> image,
             std::span<LayoutHitList> lists) {
        // Positions q of the multi-layout prefilter stand for position q - shift of
        // each layout. Every q from begin to end reads inside the image for
        // every filter, and begin is no later than any layout's first
        // position moved.
        std::size_t begin = SIZE_MAX;
        std::size_t end = SIZE_MAX;
        for (const Member& member : members_)
            if (!member.plan->empty()) {
                begin = std::min(begin, member.plan->begin() + member.shift);
                end = std::min(end, member.plan->end() + member.shift);
            }
        if (begin == SIZE_MAX)
            return;
        const SpanPlanArrays spanPlan = spanPlan_ ? spanPlan_->arrays() : SpanPlanArrays{};
        std::array<std::uint64_t, ChunkBlocks> masks;
        std::size_t q = begin;
        while (q < end && q + BlockPositions <= end) {
            const std::size_t blocks = std::min(ChunkBlocks, (end - q) / BlockPositions);
            if (spans_)
                kernels.layoutSpanMasks(image.data(), q, blocks, spanPlan, masks.data());
            else
                kernels.layoutUnionMasks(image.data(), q, blocks, filters_, wideTests_,
                                         masks.data());
            ForEachBlock(
                masks.data(), blocks,
                q, [&](std::size_t block, std::uint64_t bits) __attribute__((always_inline)) {
                    RefineBlock(kernels, image, block, bits, lists);
                });
            q += blocks * BlockPositions;
        }
        // The rest of each layout's positions, one by one.
        for (const Member& member : members_)
            for (std::size_t p =
                     std::max(member.plan->begin(), q - std::min<std::size_t>(q, member.shift));
                 p < member.plan->end(); ++p)
                member.plan->Verify(p, lists[member.list]);
    }

private:
    struct Member {
        LayoutPlan* plan;
        std::size_t list;
        std::uint32_t shift;
    };

    // The multi-layout prefilter as 16-bit differences a span apart, when each
    // group's test is one wide test that, moved to start at its first byte,
    // reads the words at 0 and at the span, as every unsplit layout's is;
    // beside them the split tables' filters of one-byte tests.
    struct SpanStage {
        std::vector<LayoutSpanTests> spans;
        std::vector<LayoutFilter> oneByte;
        // The groups whose test each span's tests hold, and the others.
        std::vector<std::vector<std::size_t>> groupsOf;
        std::vector<std::size_t> oneByteGroups;
    };

    static std::optional<SpanStage> SpanStageOf(std::span<const LayoutFilter> filters);

    // The filters' tests when each is one wide test without a CPU byte,
    // which the union kernel runs without a branch for each; else none.
    static std::vector<LayoutPairTest> WideTestsOf(std::span<const LayoutFilter> filters);

    // Whether the words a span apart at `at` differ by one of the span's
    // values, read in either byte order: the span's whole test, of which
    // the multi-layout prefilter tests a byte at a time.
    static bool SpanPasses(const LayoutSpanTests& span, const std::uint8_t* at) {
        const auto differs = [&](const std::vector<std::uint16_t>& values, bool bigEndian) {
            const auto word = [&](std::size_t offset) {
                return bigEndian ? at[offset] << 8 | at[offset + 1]
                                 : at[offset] | at[offset + 1] << 8;
            };
            const auto difference = static_cast<std::uint16_t>(word(span.span) - word(0));
            return std::find(values.begin(), values.end(), difference) != values.end();
        };
        return differs(span.littleEndian, false) || differs(span.bigEndian, true);
    }

    // The positions of a block that the multi-layout prefilter passed: each
    // group whose own test passes at one verifies it in its layouts. A group
    // of a span is tested only where that span's whole test passes: the
    // prefilter lets through several times as many positions as pass it, and
    // testing each of dozens of groups at each cost more than the prefilter
    // saved. Where a quarter or more of the block passed (uniform bytes pass
    // a split table's near test everywhere), each group's kernel tests the 64
    // positions at once. Inline, as each call below is, into Run: the block
    // loop keeps its state in registers across them.
    [[gnu::always_inline]] void RefineBlock(const KernelTable& kernels,
                                            std::span<const std::uint8_t> image, std::size_t block,
                                            std::uint64_t bits, std::span<LayoutHitList> lists) {
        constexpr int GroupedBlock = 16; // a quarter of the block
        if (std::popcount(bits) >= GroupedBlock) {
            for (std::size_t group = 0; group < filters_.size(); ++group) {
                std::uint64_t passed = 0;
                kernels.layoutMasks(image.data(), block, 1, filters_[group], &passed);
                if ((passed & bits) != 0)
                    VerifyInGroup(group, block, passed & bits, lists);
            }
            return;
        }
        if (!spans_) {
            for (std::size_t group = 0; group < filters_.size(); ++group)
                RefineGroup(group, image, block, bits, lists);
            return;
        }
        for (std::size_t s = 0; s < spans_->spans.size(); ++s) {
            std::uint64_t passed = 0;
            for (std::uint64_t rest = bits; rest != 0; rest &= rest - 1) {
                const auto bit = std::countr_zero(rest);
                if (SpanPasses(spans_->spans[s], image.data() + block + bit))
                    passed |= std::uint64_t{1} << bit;
            }
            if (passed != 0)
                for (const std::size_t group : spans_->groupsOf[s])
                    RefineGroup(group, image, block, passed, lists);
        }
        for (const std::size_t group : spans_->oneByteGroups)
            RefineGroup(group, image, block, bits, lists);
    }

    // The group's positions of the candidates whose own test passes.
    [[gnu::always_inline]] void RefineGroup(std::size_t group, std::span<const std::uint8_t> image,
                                            std::size_t block, std::uint64_t candidates,
                                            std::span<LayoutHitList> lists) {
        std::uint64_t passed = 0;
        for (; candidates != 0; candidates &= candidates - 1) {
            const auto bit = std::countr_zero(candidates);
            if (FilterPasses(filters_[group], image.data() + block + bit))
                passed |= std::uint64_t{1} << bit;
        }
        if (passed != 0)
            VerifyInGroup(group, block, passed, lists);
    }

    // Each layout of the group verifies the positions of the block it
    // searches.
    [[gnu::always_inline]] void VerifyInGroup(std::size_t group, std::size_t block,
                                              std::uint64_t passed,
                                              std::span<LayoutHitList> lists) {
        for (const std::size_t m : groupMembers_[group]) {
            const Member& member = members_[m];
            const std::size_t from = std::max(block, member.shift + member.plan->begin());
            const std::size_t to = std::min(block + 64, member.shift + member.plan->end());
            if (from >= to)
                continue;
            std::uint64_t own = passed >> (from - block);
            if (to - from < 64)
                own &= (std::uint64_t{1} << (to - from)) - 1;
            member.plan->VerifyBlock(from - member.shift, own, lists[member.list]);
        }
    }

    std::vector<LayoutFilter> filters_;
    std::vector<Member> members_;
    std::vector<std::vector<std::size_t>> groupMembers_;
    // One group keeps its own kernel, whose test stays in registers.
    std::optional<SpanStage> spans_;
    std::optional<LayoutSpanPlan> spanPlan_;
    std::vector<LayoutPairTest> wideTests_;
};

} // namespace varnis::detail
