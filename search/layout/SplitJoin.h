#pragma once

// The split pair pass's join: for each near place of a chunk that passed,
// the far places of its reach that passed with it, each a candidate table
// whose two entries' 16 bits differ as wanted.

#include "search/layout/LayoutGeometry.h"
#include "search/layout/Prefilter.h"

#include "search/kernels/DifferenceKernels.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace varnis::detail {

// The split pair pass (SplitPairPass) joins, for each position whose near
// bytes pass, the far places in its reach of distances. A table it keeps:
// its whole values are verified after.
struct SplitCandidate {
    std::uint32_t position, distance;
};

// The candidates kept, in storage left unwritten until they are: each near
// place asks room for the most its reach can give, far more than it gives,
// and pages of room never written cost nothing.
class SplitCandidates final {
public:
    [[nodiscard]] std::size_t size() const { return size_; }
    [[nodiscard]] const SplitCandidate& operator[](std::size_t i) const { return data_[i]; }
    SplitCandidate* data() { return data_.get(); }
    void clear() { size_ = 0; }

    // Room for `more` after the first `kept`, which stay; the pointer is to
    // the first. Keep then says how many were written.
    SplitCandidate* Room(std::size_t kept, std::size_t more) {
        size_ = kept;
        if (size_ + more > capacity_) [[unlikely]] {
            const std::size_t capacity = std::max(2 * capacity_, size_ + more);
            std::unique_ptr<SplitCandidate[]> data(new SplitCandidate[capacity]);
            std::copy_n(data_.get(), size_, data.get());
            data_ = std::move(data);
            capacity_ = capacity;
        }
        return data_.get();
    }
    void Keep(std::size_t count) { size_ = count; }

private:
    std::unique_ptr<SplitCandidate[]> data_;
    std::size_t capacity_ = 0;
    std::size_t size_ = 0;
};

// What the join of one chunk reads beside the masks. Bit i of the chunk's
// masks stands for the near byte of position chunk + i and a far byte of
// earlier positions; each block of 64 places has the difference kernel's
// masks: the near one, then the far one each near test pairs with.
struct SplitJoin {
    std::size_t size;
    std::size_t nearest;      // the smallest split distance
    std::size_t rest;         // from the table's start to its last entry's
    const std::uint8_t* near; // the near byte of the chunk's first position
    std::size_t apart;        // from a near byte to the one it is tested with
    const SplitDifferences& tests;
};

// The positions of one chunk of the join.
inline constexpr std::size_t SplitJoinPositions = 16384;
// The most candidates a split join writes before they are verified: 2 MB.
inline constexpr std::size_t MaxJoinedCandidates = 262144;

// The far places' blocks of zeros before a chunk's masks, for
// JoinSplitChunkBack's reaches of the first near places.
inline constexpr std::size_t BackBlocks = MaxSplitDistance / 64;

// Appends the candidates of the chunk's positions from + chunk to
// to + chunk (not included), joining forward: bit i of the masks stands for
// the near byte of position chunk + i. False when `most` candidates are
// kept before the last, which are then left out.
bool JoinSplitChunk(const SplitJoin& join, const std::uint64_t* masks, std::size_t chunk,
                    std::size_t from, std::size_t to, SplitCandidates& candidates,
                    std::size_t most);

// The same looking back, where the near bytes are stored second.
bool JoinSplitChunkBack(const SplitJoin& join, const std::uint64_t* masks, std::size_t chunk,
                        std::size_t from, std::size_t to, SplitCandidates& candidates,
                        std::size_t most);

// Candidates that JoinSplitChunkBack found, or their hits, in order of
// position. One position's come in the order of their distance already, and
// in random bytes the rest are seldom more than a place or two out of order,
// where moving each back costs less than a sort. Only uniform bytes give
// more than a few hundred in a chunk; they are sorted.
inline constexpr std::size_t MovedOneByOne = 256;

template <class Table> void InPositionOrder(std::span<Table> tables) {
    const auto before = [](const Table& a, const Table& b) { return a.position < b.position; };
    if (tables.size() > MovedOneByOne) {
        std::stable_sort(tables.begin(), tables.end(), before);
        return;
    }
    for (std::size_t t = 1; t < tables.size(); ++t) {
        const Table moved = tables[t];
        std::size_t at = t;
        for (; at > 0 && before(moved, tables[at - 1]); --at)
            tables[at] = tables[at - 1];
        tables[at] = moved;
    }
}

// The blocks of a chunk of the split pair pass's places, for this many
// positions, and one after them for the join's last reaches to read.
inline constexpr std::size_t ChunkBlocksOf(std::size_t positions) {
    return (positions + MaxSplitDistance) / 64 + 2;
}

} // namespace varnis::detail
