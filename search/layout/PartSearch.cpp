#include "search/layout/PartSearch.h"

#include "search/layout/LayoutGeometry.h"
#include "search/layout/Prefilter.h"

#include "search/kernels/KernelTable.h"

#include <algorithm>
#include <array>
#include <climits>

namespace varnis::detail {

namespace {

// A layout searched alone: its split pair pass, or its own prefilter over
// the part and the verifier on each candidate.
void SearchPlanned(const KernelTable& kernels, LayoutPlan& plan,
                   std::span<const std::uint8_t> image, LayoutHitList& hits) {
    if (plan.searchesSplitPairs())
        return plan.SearchSplitPairs(hits);
    std::array<std::uint64_t, ChunkBlocks> masks;
    std::size_t p = plan.begin();
    while (p + BlockPositions <= plan.end()) {
        const std::size_t blocks = std::min(ChunkBlocks, (plan.end() - p) / BlockPositions);
        kernels.layoutMasks(image.data(), p, blocks, plan.kernelFilter(), masks.data());
        ForEachBlock(masks.data(), blocks, p, [&](std::size_t block, std::uint64_t bits) {
            plan.VerifyBlock(block, bits, hits);
        });
        p += blocks * BlockPositions;
    }
    for (; p < plan.end(); ++p)
        plan.Verify(p, hits);
}

} // namespace

PartSearch::PartSearch(const KernelTable& kernels, HitBudget& budget,
                       std::span<const Layout> layouts, const LayoutQuery& query,
                       std::span<const std::uint8_t> image, const FastPaths& paths)
    : kernels_(kernels), image_(image), tally_(budget), entries_(query) {
    // The multi-layout prefilter holds plans by address; they never move.
    plans_.reserve(layouts.size());
    std::vector<std::size_t> shared;
    for (std::size_t l = 0; l < layouts.size(); ++l) {
        plans_.push_back(
            LayoutPlan::Of(kernels, tally_, entries_, layouts[l], query, image, paths));
        if (!plans_.back())
            continue;
        // A split table's prefilter with two known entries, one one-byte
        // test, passes too often to share.
        const LayoutFilter& filter = plans_.back()->kernelFilter();
        if (!paths.multiLayoutPrefilter ||
            (layouts[l].split && !(filter.all && filter.tests.size() >= 2)))
            alone_.push_back(l);
        else
            shared.push_back(l);
    }
    // One layout alone gains nothing from the multi-layout prefilter, and
    // keeps the CPU byte in its own.
    if (shared.size() == 1)
        alone_.push_back(shared[0]);
    else
        for (const std::size_t l : shared)
            shared_.Add(*plans_[l], l);
    shared_.Prepare();
    // A split layout of CPU addresses searched alone beside its twin of any
    // base: its tables are the twin's whose first entry's bits 8-15 are $80
    // or more, the one rule where the two origins differ.
    for (auto cpu = alone_.begin(); paths.derivedCpuLayouts && cpu != alone_.end();) {
        Layout twin = layouts[*cpu];
        twin.origin = Origin::Any;
        const auto any = std::find_if(alone_.begin(), alone_.end(),
                                      [&](std::size_t l) { return layouts[l] == twin; });
        if (layouts[*cpu].origin != Origin::Cpu || any == alone_.end()) {
            ++cpu;
            continue;
        }
        twins_.push_back({*cpu, *any, layouts[*cpu], 0});
        cpu = alone_.erase(cpu);
    }
    // Split layouts whose split pair passes read the same masks, in both
    // byte orders, are searched together.
    std::vector<std::size_t> unpaired;
    for (const std::size_t l : alone_) {
        const auto partner = std::find_if(unpaired.begin(), unpaired.end(), [&](std::size_t u) {
            return plans_[u]->SharesSplitPairMasks(*plans_[l]);
        });
        if (partner == unpaired.end()) {
            unpaired.push_back(l);
            continue;
        }
        pairedPasses_.emplace_back(*partner, l);
        unpaired.erase(partner);
    }
    alone_ = std::move(unpaired);
}

std::pair<std::size_t, std::size_t> PartSearch::PositionsOf(std::span<const Layout> layouts,
                                                            const LayoutQuery& query,
                                                            std::size_t imageSize) {
    std::pair<std::size_t, std::size_t> positions{SIZE_MAX, 0};
    for (const Layout& layout : layouts)
        if (const std::optional<std::size_t> end = LayoutPlan::EndOf(layout, query, imageSize)) {
            positions.first = std::min(positions.first, layout.headerSize);
            positions.second = std::max(positions.second, *end);
        }
    return positions;
}

void PartSearch::Search(std::size_t from, std::size_t to, std::span<LayoutHitList> lists) {
    for (std::optional<LayoutPlan>& plan : plans_)
        if (plan)
            plan->Narrow(from, to);
    for (Twin& twin : twins_)
        twin.before = lists[twin.any].size();
    for (const std::size_t l : alone_)
        SearchPlanned(kernels_, *plans_[l], image_, lists[l]);
    for (const auto& [first, second] : pairedPasses_)
        LayoutPlan::SearchSplitPairsTogether(*plans_[first], *plans_[second], lists[first],
                                             lists[second]);
    // Each twin hit is written and kept or not by its byte, without a
    // branch: half of random bytes pass, and a branch on each missed half
    // the time.
    for (const Twin& twin : twins_) {
        const LayoutHitList& any = lists[twin.any];
        LayoutHitList& cpu = lists[twin.cpu];
        const std::size_t start = cpu.size();
        cpu.resize(start + any.size() - twin.before);
        std::size_t kept = start;
        for (std::size_t h = twin.before; h < any.size(); ++h) {
            cpu[kept] = any[h];
            kept +=
                FirstEntryInCpuRange(twin.layout, image_, any[h].position, any[h].splitDistance);
        }
        cpu.resize(kept);
        tally_.Spend(kept - start);
    }
    shared_.Run(kernels_, image_, lists);
    tally_.Settle();
}

} // namespace varnis::detail
