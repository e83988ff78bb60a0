#pragma once

// The split pair pass: a 16-bit split layout with two known entries searched
// in one pass of its own, as its one-byte prefilter alone lets 1 position in
// 128 through, each with up to 256 distances.
//
// Both entries' near bytes and their far bytes, a distance away, differ as
// the wanted difference says, and both differences are of the same two
// bytes `apart` from each other: one kernel pass marks the places where
// those differ by each value that matters. A near place that passes then
// verifies only the distances its far places give, about one (SplitJoin).
// The near bytes are the low bytes, differing by low whatever their borrow,
// and the far ones the high bytes, differing by high, or high + 1 after the
// low bytes' borrow: the high bytes' test, which must allow the borrow, lets
// twice as many places through. But where low is 0 and neither high nor
// high + 1 is, runs of uniform bytes pass the low bytes' test at every place
// and the high bytes' nowhere: then the high bytes are near, differing by
// high less the far low bytes' borrow. Where the near bytes are stored
// second, a distance after the far ones, the join looks back from them
// (JoinSplitChunkBack).

#include "search/layout/Layout.h"
#include "search/layout/Prefilter.h"
#include "search/layout/SplitJoin.h"
#include "search/layout/Verifier.h"

#include "search/kernels/DifferenceKernels.h"
#include "search/kernels/KernelTable.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace varnis::detail {

class SplitPairPass final {
public:
    // For a layout whose positions end at lastEnd and whose nearest split
    // distance is nearest; test is its prefilter's one split pair test.
    SplitPairPass(const KernelTable& kernels, const Layout& layout,
                  std::span<const std::uint8_t> image, const SplitPairTest& test,
                  std::size_t entries, std::size_t nearest, std::size_t lastEnd)
        : kernels_(kernels), layout_(layout), image_(image), test_(test), entries_(entries),
          nearest_(nearest), lastEnd_(lastEnd) {}

    // Whether a layout with this prefilter is searched by a pass of its own.
    [[nodiscard]] static bool Serves(const Layout& layout, const Prefilter& filter) {
        return layout.split && layout.width == 2 && filter.splitTests.size() == 1;
    }

    // Appends the hits of the positions from begin to end (not included).
    void Search(Verifier& verifier, std::size_t begin, std::size_t end, LayoutHitList& hits);

    // Whether this pass and other read the same masks, the same places
    // marked for the same differences, one joining them forward and the
    // other back, as a split table's pass does in both byte orders: the
    // masks made once serve both.
    [[nodiscard]] bool SharesMasks(const SplitPairPass& other) const {
        return looksBack() != other.looksBack() && test_.firstAt == other.test_.firstAt &&
               test_.secondAt == other.test_.secondAt && Differences() == other.Differences() &&
               layout_.headerSize == other.layout_.headerSize && lastEnd_ == other.lastEnd_;
    }

    // The passes of two layouts that share their masks (SharesMasks), chunk
    // by chunk: the one that joins forward first, as the one that looks back
    // clears far marks past the chunk's positions.
    static void SearchTogether(SplitPairPass& first, Verifier& firstVerifier, SplitPairPass& second,
                               Verifier& secondVerifier, std::size_t begin, std::size_t end,
                               LayoutHitList& firstHits, LayoutHitList& secondHits);

private:
    // Where the pass stands: tables whose two entries' 16 bits differ as
    // wanted, verified in order after each chunk while its bytes are in the
    // cache, how many it has verified, and where the positions joined so
    // far end. Uniform bytes give one at every distance of every position,
    // and alike ones leave no hit. In random bytes they are thousands,
    // nearly all hits: the hit list grows by the rate so far, about once,
    // rather than by steps into fresh memory. The candidates' room is the
    // pass's, kept from part to part.
    struct Progress {
        std::size_t begin, end; // the positions searched
        std::size_t verified = 0;
        std::size_t done = 0;
        std::size_t found = 0; // hits the pass has added
    };

    // The positions of one chunk.
    static constexpr std::size_t ChunkPositions = SplitJoinPositions;

    // A chunk's masks, from BackBlocks blocks of no far place on: looking
    // back, those come first.
    using Masks =
        std::array<std::uint64_t, (BackBlocks + ChunkBlocksOf(SplitJoinPositions)) * SplitMasks>;

    [[nodiscard]] Progress Start(std::size_t begin, std::size_t end);

    [[nodiscard]] bool looksBack() const { return layout_.bigEndian != HighBytesNear(test_); }

    static bool HighBytesNear(const SplitPairTest& test) {
        return test.low == 0 && test.high != 0 && test.high != 0xFF;
    }

    [[nodiscard]] SplitDifferences Differences() const {
        return SplitDifferencesOf(layout_, test_, HighBytesNear(test_));
    }

    [[nodiscard]] std::size_t ChunkPositionsFrom(std::size_t chunk, const Progress& progress) const;
    [[nodiscard]] std::size_t PlacesFrom(std::size_t chunk, const Progress& progress) const;
    void MakeMasks(std::size_t chunk, const Progress& progress, Masks& padded) const;
    void JoinChunk(std::size_t chunk, Masks& padded, Verifier& verifier, Progress& progress,
                   LayoutHitList& hits);
    void VerifyCandidates(Verifier& verifier, Progress& progress, LayoutHitList& hits);
    void VerifyInNearOrder(Verifier& verifier, LayoutHitList& hits);

    const KernelTable& kernels_;
    const Layout& layout_;
    std::span<const std::uint8_t> image_;
    SplitPairTest test_;
    std::size_t entries_;
    std::size_t nearest_;
    std::size_t lastEnd_;
    SplitCandidates candidates_;
};

} // namespace varnis::detail
