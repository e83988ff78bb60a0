/*
 * Expands a hit that stands for a run of alike tables into one hit per table, or tells whether a
 * given table is in that run. Both walk from the hit's own table with StepOn.
 */
#include "search/layout/AlikeTables.h"

namespace varnis {

using detail::ComparedValue;
using detail::SplitTable;
using detail::StepOn;

LayoutHitList AlikeHits(const Layout& layout, std::span<const std::uint8_t> image,
                        const LayoutHit& hit) {
    LayoutHitList tables;
    SplitTable table{hit.position, hit.splitDistance};
    // Gives alikeTables + 1 hits: big-endian, position 100 and distance 40 with 2 alike give (100,
    // 40), (101, 39) and (102, 38).
    for (std::uint32_t k = 0; k <= hit.alikeTables; ++k, table = StepOn(layout, table)) {
        LayoutHit alike = hit;
        alike.position = static_cast<std::uint32_t>(table.position);
        alike.splitDistance = static_cast<std::uint32_t>(table.distance);
        alike.alikeTables = 0;
        // The same bytes read from elsewhere: only a value counted from its
        // own position moves, by as much for every entry.
        alike.base += ComparedValue(layout, image, table.position, table.distance, 0) -
                      ComparedValue(layout, image, hit.position, hit.splitDistance, 0);
        tables.push_back(alike);
    }
    return tables;
}

bool HitCovers(const Layout& layout, const LayoutHit& hit, std::size_t position,
               std::size_t splitDistance) {
    SplitTable table{hit.position, hit.splitDistance};
    for (std::uint32_t k = 0;; ++k) {
        if (table.position == position && table.distance == splitDistance)
            return true;
        // Tested after the compare, so that the run's last table counts too; with alikeTables 0
        // only the hit's own table is compared.
        if (k == hit.alikeTables)
            return false;
        table = StepOn(layout, table);
    }
}

} // namespace varnis
