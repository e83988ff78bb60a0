#pragma once

#include "search/kernels/PointerHit.h"

#include <cstdint>
#include <vector>

namespace varnis::testing {

// The positions of a hit list, in its order: what most search tests compare.
[[nodiscard]] inline std::vector<std::uint32_t> Positions(const HitList& hits) {
    std::vector<std::uint32_t> positions;
    positions.reserve(hits.size());
    for (const auto& hit : hits)
        positions.push_back(hit.position);
    return positions;
}

} // namespace varnis::testing
