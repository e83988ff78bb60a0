/*
 * Builds a layout's search plan, or none where no position can be searched. The range is worked
 * out first, and the constructor relies on it having been accepted. The query must already have
 * passed QueryProblem, which guarantees at least two entries; with none, the entry count less one
 * would wrap around.
 */
#include "search/layout/LayoutPlan.h"

namespace varnis::detail {

std::optional<LayoutPlan> LayoutPlan::Of(const KernelTable& kernels, HitTally& tally,
                                         QueryEntries& queryEntries, const Layout& layout,
                                         const LayoutQuery& query,
                                         std::span<const std::uint8_t> image,
                                         const FastPaths& paths) {
    const std::optional<std::size_t> end = EndOf(layout, query, image.size());
    if (!end)
        return std::nullopt;
    const std::size_t entries = query.addresses.size();
    const std::size_t nearest = layout.split ? SmallestSplitDistance(layout, entries) : 0;
    return LayoutPlan(kernels, tally, queryEntries, layout, query, image, nearest, *end, paths);
}

// The layout is checked first because the extent is meaningless for a bad width or stride. With 4
// unsplit entries of width 2 and stride 2 the extent is 3 * 2 + 1 + 1 = 8, so a 100-byte image
// gives an end of 93, and the table at 92 takes the last byte.
std::optional<std::size_t> LayoutPlan::EndOf(const Layout& layout, const LayoutQuery& query,
                                             std::size_t imageSize) {
    if (LayoutProblem(layout))
        return std::nullopt;
    const std::size_t entries = query.addresses.size();
    const std::size_t nearest = layout.split ? SmallestSplitDistance(layout, entries) : 0;
    // A split table of stride 1 can have 256 entries at most, since 257 put the nearest distance
    // at 257. The extent test must precede the subtraction below, which is unsigned.
    if (nearest > MaxSplitDistance || Extent(layout, entries, nearest) > imageSize)
        return std::nullopt;
    const std::size_t end = imageSize - Extent(layout, entries, nearest) + 1;
    if (layout.headerSize >= end)
        return std::nullopt;
    return end;
}

// The plan keeps references to the kernels and the layout and a view of the image, so all three
// must outlive it. The size of farMasks_ comes from filter_, so filter_ must stay declared before
// it.
LayoutPlan::LayoutPlan(const KernelTable& kernels, HitTally& tally, QueryEntries& queryEntries,
                       const Layout& layout, const LayoutQuery& query,
                       std::span<const std::uint8_t> image, std::size_t nearest, std::size_t end,
                       const FastPaths& paths)
    : kernels_(kernels), layout_(layout), image_(image), entries_(query.addresses.size()),
      nearest_(nearest), lastEnd_(end), begin_(layout.headerSize), end_(end),
      verifier_(layout, query, queryEntries, image, tally),
      filter_(PrefilterOf(layout, query, queryEntries.pairing)), splitMarks_(paths.splitMarks),
      marks_(layout), farMasks_(filter_.splitTests.size()),
      majority_(layout, query, queryEntries.known) {
    screens_ = paths.majorityLanes && majority_.serves();
    if (paths.splitPairPass && SplitPairPass::Serves(layout, filter_))
        pairPass_.emplace(kernels, layout, image, filter_.splitTests[0], entries_, nearest, end);
}

} // namespace varnis::detail
