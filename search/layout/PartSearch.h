#pragma once

// One thread's search of a part of the image for many layouts: each
// layout's plan, the multi-layout prefilter over those that share one, split
// pair passes that share their masks run together, and layouts of CPU
// addresses derived from their twins of any base.

#include "search/layout/Layout.h"
#include "search/layout/HitBudget.h"
#include "search/layout/LayoutPlan.h"
#include "search/layout/LayoutQuery.h"
#include "search/layout/LayoutStages.h"
#include "search/layout/MultiLayoutPrefilter.h"

#include "search/kernels/KernelTable.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace varnis::detail {

class PartSearch final {
public:
    PartSearch(const KernelTable& kernels, HitBudget& budget, std::span<const Layout> layouts,
               const LayoutQuery& query, std::span<const std::uint8_t> image,
               const FastPaths& paths);
    PartSearch(const PartSearch&) = delete;
    PartSearch& operator=(const PartSearch&) = delete;

    // The positions any of the layouts searches, (SIZE_MAX, 0) for none,
    // without making a search: a search of many layouts wakes its threads
    // before it makes one.
    [[nodiscard]] static std::pair<std::size_t, std::size_t>
    PositionsOf(std::span<const Layout> layouts, const LayoutQuery& query, std::size_t imageSize);

    // Appends to lists[l] the tables of layout l at positions from `from`
    // to `to` (not included).
    void Search(std::size_t from, std::size_t to, std::span<LayoutHitList> lists);

private:
    // A layout of CPU addresses whose tables its twin of any base gives.
    struct Twin {
        std::size_t cpu;
        std::size_t any;
        Layout layout;          // the one of CPU addresses
        std::size_t before = 0; // the twin's hits before this part's
    };

    const KernelTable& kernels_;
    std::span<const std::uint8_t> image_;
    HitTally tally_; // the plans' tests spend their hits here
    QueryEntries entries_;
    std::vector<std::optional<LayoutPlan>> plans_;
    std::vector<std::size_t> alone_;
    std::vector<std::pair<std::size_t, std::size_t>> pairedPasses_;
    std::vector<Twin> twins_;
    MultiLayoutPrefilter shared_;
};

} // namespace varnis::detail
