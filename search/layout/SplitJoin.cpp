#include "search/layout/SplitJoin.h"

#include <array>
#include <bit>

namespace varnis::detail {

namespace {

// Keeps the optimiser from knowing where a value came from, so that it does
// not turn code written without a branch back into one that jumps on what it
// could infer.
inline void HideFromOptimiser(std::uint64_t& value) {
#if defined(__GNUC__)
    asm("" : "+r"(value));
#endif
}

// The near places from place `from` to `to` (not included) of a chunk's
// masks, in order, into near; returns how many. In random bytes one block of
// 64 places in four has one: each block's first is written whether or not
// there is one and counted only if there is, so that only a block's rare
// second takes a branch the processor cannot foresee.
[[gnu::always_inline]] inline std::size_t
ListNearPlaces(const std::uint64_t* masks, std::size_t from, std::size_t to, std::uint16_t* near) {
    std::size_t nears = 0;
    // The first block's places before `from` are not listed.
    std::uint64_t cut = ~std::uint64_t{0} << (from % 64);
    for (std::size_t block = from / 64; block * 64 < to; ++block, cut = ~std::uint64_t{0}) {
        std::uint64_t bits = masks[block * SplitMasks] & cut;
        if (to - block * 64 < 64)
            bits &= (std::uint64_t{1} << (to - block * 64)) - 1;
        near[nears] = static_cast<std::uint16_t>(block * 64 + std::countr_zero(bits | 1ULL << 63));
        nears += bits != 0;
        bits &= bits - 1;
        HideFromOptimiser(bits);
        for (; bits != 0; bits &= bits - 1)
            [[unlikely]] near[nears++] =
                static_cast<std::uint16_t>(block * 64 + std::countr_zero(bits));
    }
    return nears;
}

// A near place's reach: the 256 bits of its far mask from bit `from` on,
// shifted down out of the five words they lie across, each word and-ed
// with its kept word. The fifth word stays empty.
using DistanceReach = std::array<std::uint64_t, 5>;

DistanceReach ReachOf(const std::uint64_t* far, std::size_t from,
                      const std::array<std::uint64_t, 4>& kept) {
    const std::size_t word = from / 64;
    const std::size_t shift = from % 64;
    DistanceReach reach{};
    for (std::size_t j = 0; j < 4; ++j)
        reach[j] = (far[(word + j) * SplitMasks] >> shift | far[(word + j + 1) * SplitMasks]
                                                                << 1 << (63 - shift)) &
                   kept[j];
    return reach;
}

// Writes the tables of a reach's bits, which it uses up, to out from count
// on and returns the count after them; tableOf(j, bits) is the table of the
// lowest bit of word j. In random bytes a reach holds about one table: the
// first is written whether or not there is one, and only a reach's rare
// second takes a branch the processor cannot foresee. Inline, with the
// reach and the table's values in registers: a copy of the reach and
// values read through references had cost the join a fifth of its time.
template <class TableOf>
[[gnu::always_inline]] inline std::size_t WriteReach(DistanceReach& reach, SplitCandidate* out,
                                                     std::size_t count, TableOf tableOf) {
    const unsigned any = (reach[0] != 0) | (reach[1] != 0) << 1 | (reach[2] != 0) << 2 |
                         (reach[3] != 0) << 3 | 1U << 4;
    const auto j = static_cast<std::size_t>(std::countr_zero(any));
    const std::uint64_t bits = reach[j];
    out[count] = tableOf(j, bits);
    count += j < 4;
    reach[j] = bits & (bits - 1);
    if ((reach[0] | reach[1] | reach[2] | reach[3]) != 0) [[unlikely]]
        for (std::size_t k = j; k < 4; ++k)
            for (std::uint64_t rest = reach[k]; rest != 0; rest &= rest - 1)
                out[count++] = tableOf(k, rest);
    return count;
}

// Bits first to last of a reach's four words, counted over them.
[[gnu::always_inline]] inline std::array<std::uint64_t, 4> ReachBits(std::size_t first,
                                                                     std::size_t last) {
    std::array<std::uint64_t, 4> bits{};
    for (std::size_t j = 0; j < 4; ++j) {
        const std::size_t low = 64 * j;
        if (last < low || first > low + 63)
            continue;
        const std::size_t lowBit = first > low ? first - low : 0;
        const std::size_t highBit = std::min<std::size_t>(last - low, 63);
        const std::uint64_t upTo =
            highBit == 63 ? ~std::uint64_t{0} : (std::uint64_t{1} << (highBit + 1)) - 1;
        bits[j] = upTo & (~std::uint64_t{0} << lowBit);
    }
    return bits;
}

// Clears the bits of a backward reach of near place i whose tables start
// outside positions from .. to - 1: bit b of word j is the distance
// 256 - 64 j - b, the table at i less that distance.
inline void KeepPositions(DistanceReach& reach, std::size_t i, std::size_t from, std::size_t to) {
    const std::size_t nearest = i >= to ? i - to + 1 : 1;
    const std::size_t farthest = std::min(MaxSplitDistance, i - from);
    if (nearest > farthest) {
        reach = {};
        return;
    }
    const std::array<std::uint64_t, 4> kept =
        ReachBits(MaxSplitDistance - farthest, MaxSplitDistance - nearest);
    for (std::size_t j = 0; j < 4; ++j)
        reach[j] &= kept[j];
}

} // namespace

// Each near place that passed, in order, and its reach of far places in the
// far mask it pairs with: every bit there is a table whose two entries' 16
// bits differ as wanted. The near places are listed and each reach's first
// table written before either is tested (ListNearPlaces, WriteReach).
bool JoinSplitChunk(const SplitJoin& join, const std::uint64_t* masks, std::size_t chunk,
                    std::size_t from, std::size_t to, SplitCandidates& candidates,
                    std::size_t most) {
    std::array<std::uint16_t, SplitJoinPositions> near;
    const std::size_t nears = ListNearPlaces(masks, from, to, near.data());
    // The distances a reach keeps: from the nearest on. Bit b of word j
    // stands for distance 64 j + b + 1.
    const std::array<std::uint64_t, 4> kept =
        ReachBits(join.nearest > 0 ? join.nearest - 1 : 0, MaxSplitDistance - 1);
    std::size_t count = candidates.size();
    for (std::size_t n = 0; n < nears; ++n) {
        if (count >= most) [[unlikely]] {
            candidates.Keep(count);
            return false;
        }
        const std::size_t i = near[n];
        const std::size_t p = chunk + i;
        const std::uint64_t* far =
            masks + 1 + SplitNearIndex(join.tests, join.near[i], join.near[i + join.apart]);
        // The 256 far places from place i + 1 on.
        DistanceReach reach = ReachOf(far, i + 1, kept);
        // Only near the image's end does a table not fit at every distance.
        const std::size_t room = join.size - p - 1 - join.rest;
        if (room < MaxSplitDistance) [[unlikely]] {
            const std::array<std::uint64_t, 4> fits =
                room == 0 ? std::array<std::uint64_t, 4>{} : ReachBits(0, room - 1);
            for (std::size_t j = 0; j < 4; ++j)
                reach[j] &= fits[j];
        }
        count = WriteReach(reach, candidates.Room(count, MaxSplitDistance), count,
                           [p](std::size_t j, std::uint64_t bits) {
                               return SplitCandidate{static_cast<std::uint32_t>(p),
                                                     static_cast<std::uint32_t>(
                                                         64 * j + 1 + std::countr_zero(bits) % 64)};
                           });
    }
    candidates.Keep(count);
    return true;
}

// The join the other way round, where the near bytes are stored second:
// bit i of the chunk's masks stands for the far byte of position chunk + i
// and a near byte of earlier positions, and each near place looks back at
// the far places of the 256 distances before it. The masks hold BackBlocks
// blocks of zeros before them and no far mark from place `positions` on.
// Candidates come in the order of their near places, and so do the hits
// they give: those are put in order of position after (InPositionOrder).
bool JoinSplitChunkBack(const SplitJoin& join, const std::uint64_t* masks, std::size_t chunk,
                        std::size_t from, std::size_t to, SplitCandidates& candidates,
                        std::size_t most) {
    // Near places from the nearest distance past the first position to the
    // farthest past the last, while that table fits in the image.
    std::array<std::uint16_t, SplitJoinPositions + MaxSplitDistance> near;
    const std::size_t nears = ListNearPlaces(
        masks, from + join.nearest,
        std::min(to - 1 + MaxSplitDistance + 1, join.size - join.rest - chunk), near.data());
    // A reach's bit b of word j stands for the far place 256 - 64 j - b
    // back: that distance. It keeps those from the nearest on.
    const std::array<std::uint64_t, 4> kept = ReachBits(0, MaxSplitDistance - join.nearest);
    // Place i of the masks is bit i + 256 of these.
    const std::uint64_t* const padded = masks - BackBlocks * SplitMasks;
    std::size_t count = candidates.size();
    for (std::size_t n = 0; n < nears; ++n) {
        if (count >= most) [[unlikely]] {
            candidates.Keep(count);
            return false;
        }
        const std::size_t i = near[n];
        const std::uint64_t* far =
            padded + 1 + SplitNearIndex(join.tests, join.near[i], join.near[i + join.apart]);
        // The 256 far places before place i, from i - 256 on; near the
        // positions' ends only those of positions from `from` to `to`.
        DistanceReach reach = ReachOf(far, i, kept);
        if ((from > 0 && i < from + MaxSplitDistance) || i >= to) [[unlikely]]
            KeepPositions(reach, i, from, to);
        count =
            WriteReach(reach, candidates.Room(count, MaxSplitDistance), count,
                       [chunk, i](std::size_t j, std::uint64_t bits) {
                           const std::size_t distance =
                               MaxSplitDistance - 64 * j -
                               static_cast<std::size_t>(std::countr_zero(bits) % 64);
                           return SplitCandidate{static_cast<std::uint32_t>(chunk + i - distance),
                                                 static_cast<std::uint32_t>(distance)};
                       });
    }
    candidates.Keep(count);
    return true;
}

} // namespace varnis::detail
