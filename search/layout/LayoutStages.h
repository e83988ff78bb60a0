#pragma once

// The layout search in its stages. For each layout of a search (LayoutPlan):
//
//   plan      the query's known entries, paired so that each pair's wanted
//             difference is not zero (LayoutQuery), become the layout's
//             prefilter (Prefilter) and verifier (Verifier);
//   prefilter the kernels test every position of a part on the pairs'
//             bytes, one mask bit per position, for one layout or, or-ed
//             together, for many (MultiLayoutPrefilter);
//   verify    each position whose bit is set, at each split distance its
//             pair tests pass (Prefilter, or SplitMarks in runs of uniform
//             bytes), is verified on every known entry (Verifier); with a
//             tolerance, sixteen candidates at a time are first screened
//             for a majority of their entries (MajorityLanes);
//   collect   a hit is kept, one for a run of alike split tables
//             (AlikeTables), and spent from the search's bound (HitBudget).
//
// A 16-bit split layout with two known entries skips the prefilter: its split
// pair pass (SplitPairPass) marks where both its pair's bytes differ as
// wanted and joins them into candidates (SplitJoin). A layout of CPU
// addresses whose twin of any base is searched alone takes the twin's hits
// whose first entry is a CPU address (a derived layout, PartSearch). The
// image is searched in parts, on threads (ThreadedSearch); the hits are the
// same, in the same order, whatever the parts and threads.
//
// Words used with one meaning each:
//   position   where a table's first byte would lie; every one is searched.
//   candidate  a position (and split distance) the prefilter let through.
//   prefilter  the cheap test every table passes, run on every position.
//   verify     the exact test of a candidate on every known entry.
//   block      64 positions, one word of prefilter masks.
//   chunk      the positions of one kernel call: 16,384.
//   part       the positions one thread searches at a time (SearchParts).
//   pass       one sweep over a part's positions by one kernel, for one
//              layout or many (the split pair pass, the multi-layout
//              prefilter).
//   near, far  a split table's bytes at the position and a split distance on.
//   reach      the 256 split distances a near place's far places span.
//   split marks  the far places marked once for 4,096 positions, read by
//              every candidate among them (SplitMarks).
//   twin       the layout of any base that a layout of CPU addresses is
//              derived from.
//   window     only the program's window (its search is not SearchLayout).
//
// The reference search (ReferenceSearch.cpp) reads every position and
// distance with loops of its own; the tests hold the fast search to it with
// every fast path on and with each one off (FastPaths).

#include "search/layout/Layout.h"

#include "search/kernels/Kernel.h"

#include <cstddef>
#include <span>
#include <vector>

namespace varnis::detail {

// The fast paths a test can turn off one at a time, so that a wrong hit
// narrows to one path. Not for users: every search runs with all on.
struct FastPaths {
    // One prefilter pass for all the unsplit layouts of a search.
    bool multiLayoutPrefilter = true;
    // The split pair pass of a 16-bit split layout with two known entries.
    bool splitPairPass = true;
    // A split layout of CPU addresses derived from its twin of any base.
    bool derivedCpuLayouts = true;
    // Split distances read from marks made once for a run of positions.
    bool splitMarks = true;
    // Tolerant candidates screened sixteen at a time by a majority of their
    // entries' low 16 bits.
    bool majorityLanes = true;
};

// SearchLayoutWith and SearchLayoutsWith with the chosen fast paths.
void SearchLayoutWith(Kernel kernel, const Layout& layout, const LayoutQuery& query,
                      std::span<const std::uint8_t> image, LayoutHitList& hits, std::size_t maxHits,
                      SearchParts parts, FastPaths paths);
void SearchLayoutsWith(Kernel kernel, std::span<const Layout> layouts, const LayoutQuery& query,
                       std::span<const std::uint8_t> image, std::vector<LayoutHitList>& hits,
                       std::size_t maxHits, SearchParts parts, FastPaths paths);

} // namespace varnis::detail
