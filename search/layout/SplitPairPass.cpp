#include "search/layout/SplitPairPass.h"

#include <algorithm>
#include <climits>
#include <limits>

namespace varnis::detail {

SplitPairPass::Progress SplitPairPass::Start(std::size_t begin, std::size_t end) {
    candidates_.clear();
    Progress progress{begin, end};
    progress.done = begin;
    return progress;
}

void SplitPairPass::Search(Verifier& verifier, std::size_t begin, std::size_t end,
                           LayoutHitList& hits) {
    Progress progress = Start(begin, end);
    Masks masks{};
    for (std::size_t chunk = begin; chunk < end; chunk += ChunkPositions) {
        MakeMasks(chunk, progress, masks);
        JoinChunk(chunk, masks, verifier, progress, hits);
    }
}

void SplitPairPass::SearchTogether(SplitPairPass& first, Verifier& firstVerifier,
                                   SplitPairPass& second, Verifier& secondVerifier,
                                   std::size_t begin, std::size_t end, LayoutHitList& firstHits,
                                   LayoutHitList& secondHits) {
    const bool swap = first.looksBack();
    SplitPairPass& forward = swap ? second : first;
    SplitPairPass& back = swap ? first : second;
    Verifier& forwardVerifier = swap ? secondVerifier : firstVerifier;
    Verifier& backVerifier = swap ? firstVerifier : secondVerifier;
    LayoutHitList& forwardHits = swap ? secondHits : firstHits;
    LayoutHitList& backHits = swap ? firstHits : secondHits;
    Progress forwardProgress = forward.Start(begin, end);
    Progress backProgress = back.Start(begin, end);
    Masks masks{};
    for (std::size_t chunk = begin; chunk < end; chunk += ChunkPositions) {
        forward.MakeMasks(chunk, forwardProgress, masks);
        forward.JoinChunk(chunk, masks, forwardVerifier, forwardProgress, forwardHits);
        back.JoinChunk(chunk, masks, backVerifier, backProgress, backHits);
    }
}

// The positions of the chunk from `chunk`, and its places: bit i of the
// masks stands for place chunk + firstAt + i, position chunk + i's first
// stored bytes, and the other bytes of earlier positions. Far places never
// reach past the second entry's far byte, apart on from the first's, inside
// the table.
std::size_t SplitPairPass::ChunkPositionsFrom(std::size_t chunk, const Progress& progress) const {
    return std::min(ChunkPositions, progress.end - chunk);
}

std::size_t SplitPairPass::PlacesFrom(std::size_t chunk, const Progress& progress) const {
    const std::size_t first = chunk + test_.firstAt;
    const std::size_t placesEnd = image_.size() - (test_.secondAt - test_.firstAt);
    return std::min(first + ChunkPositionsFrom(chunk, progress) - 1 + MaxSplitDistance + 1,
                    placesEnd) -
           first;
}

void SplitPairPass::MakeMasks(std::size_t chunk, const Progress& progress, Masks& padded) const {
    const std::span masks(padded.begin() + BackBlocks * SplitMasks, padded.end());
    const std::size_t places = PlacesFrom(chunk, progress);
    DifferenceMasksOfPlaces(kernels_, image_, chunk + test_.firstAt, places,
                            test_.secondAt - test_.firstAt, Differences(), masks.data());
    // The blocks past the places read as no table.
    std::fill(masks.begin() + static_cast<std::ptrdiff_t>((places + 63) / 64 * SplitMasks),
              masks.end(), 0);
}

// Joins the chunk's masks, then verifies the candidates.
void SplitPairPass::JoinChunk(std::size_t chunk, Masks& padded, Verifier& verifier,
                              Progress& progress, LayoutHitList& hits) {
    const std::span masks(padded.begin() + BackBlocks * SplitMasks, padded.end());
    const std::size_t positions = ChunkPositionsFrom(chunk, progress);
    const std::size_t places = PlacesFrom(chunk, progress);
    const SplitDifferences differences = Differences();
    // From the table's start to its last entry's: the farthest distance
    // leaves room for that entry's far byte.
    const std::size_t rest = (entries_ - 1) * layout_.stride;
    const SplitJoin join{image_.size(),
                         nearest_,
                         rest,
                         image_.data() + chunk + test_.firstAt,
                         test_.secondAt - test_.firstAt,
                         differences};
    const bool back = looksBack();
    if (back) {
        // Far places past the chunk's positions are later chunks'.
        for (std::size_t place = positions; place < places; place += 64 - place % 64)
            for (std::size_t mask = 1; mask < SplitMasks; ++mask)
                masks[place / 64 * SplitMasks + mask] &= (std::uint64_t{1} << (place % 64)) - 1;
    }
    // The chunk is joined whole; one that gives more than
    // MaxJoinedCandidates (only uniform bytes give hundreds a position) is
    // joined again and verified a few positions at a time, so that the
    // candidates' room stays small on every thread.
    const auto joinPart = [&](std::size_t from, std::size_t to, std::size_t most) {
        return back ? JoinSplitChunkBack(join, masks.data(), chunk, from, to, candidates_, most)
                    : JoinSplitChunk(join, masks.data(), chunk, from, to, candidates_, most);
    };
    if (joinPart(0, positions, MaxJoinedCandidates)) {
        progress.done = chunk + positions;
        VerifyCandidates(verifier, progress, hits);
        return;
    }
    candidates_.clear();
    constexpr std::size_t step = MaxJoinedCandidates / MaxSplitDistance;
    for (std::size_t from = 0; from < positions; from += step) {
        const std::size_t to = std::min(positions, from + step);
        static_cast<void>(joinPart(from, to, std::numeric_limits<std::size_t>::max()));
        progress.done = chunk + to;
        VerifyCandidates(verifier, progress, hits);
    }
}

// Verifies each candidate kept: their 16-bit difference matched, but values
// counted from their own position, offsets further apart than 16 bits
// reach, or entry 0's high byte elsewhere may still fail.
void SplitPairPass::VerifyCandidates(Verifier& verifier, Progress& progress, LayoutHitList& hits) {
    const bool back = looksBack();
    // Room for no more than the search may keep.
    const std::size_t most = hits.size() + verifier.hitsLeft() + 1;
    const std::size_t kept = candidates_.size();
    progress.verified += kept;
    const std::size_t start = hits.size();
    // As many again as the positions left give at the rate of hits so far,
    // and an eighth more, so that the list grows about once. From hits, not
    // candidates: uniform bytes give hundreds of candidates a position and
    // one hit for a run of them.
    if (progress.found > 0 && hits.capacity() - hits.size() < kept) {
        const std::size_t projected = hits.size() + progress.found *
                                                        (progress.end - progress.done) /
                                                        (progress.done - progress.begin) * 9 / 8;
        if (projected > hits.capacity())
            hits.reserve(std::min(projected, most));
    }
    // Little-endian a run of alike tables is one position's next distances,
    // its candidates next in order: they add no hit. Looking back, the
    // candidates are put in order first, unless uniform bytes gave many
    // (InPositionOrder).
    if (back && kept > MovedOneByOne) {
        VerifyInNearOrder(verifier, hits);
        candidates_.clear();
        progress.found += hits.size() - start;
        return;
    }
    if (back)
        InPositionOrder(std::span(candidates_.data(), kept));
    // Two known entries of 16 bits, as every split pair pass has.
    const Verifier::Pair16 pair = *verifier.pair16();
    const std::span<const std::uint8_t> image = image_;
    HitTally& tally = verifier.tally();
    SplitCandidate runEnd{UINT32_MAX, 0};
    for (std::size_t c = 0; c < kept; ++c) {
        const SplitCandidate candidate = candidates_[c];
        if (candidate.position == runEnd.position && candidate.distance <= runEnd.distance)
            continue;
        const std::size_t before = hits.size();
        Verifier::VerifyPair16(pair, image, tally, candidate.position, candidate.distance, hits);
        if (!pair.layout.bigEndian && hits.size() != before)
            runEnd = {candidate.position, candidate.distance + hits.back().alikeTables};
    }
    candidates_.clear();
    progress.found += hits.size() - start;
}

// The candidates of a chunk that JoinSplitChunkBack found, in its order,
// where uniform bytes gave many: a near place beside a run of them looks
// back at a run of alike tables, big-endian its next positions, next in
// this order, and those add no hit past the first. Their hits are then put
// in order of position.
void SplitPairPass::VerifyInNearOrder(Verifier& verifier, LayoutHitList& hits) {
    const std::size_t first = hits.size();
    SplitCandidate runEnd{UINT32_MAX, 0}; // the last table alike to the last hit
    for (std::size_t c = 0; c < candidates_.size(); ++c) {
        const SplitCandidate candidate = candidates_[c];
        if (layout_.bigEndian &&
            candidate.position + candidate.distance == runEnd.position + runEnd.distance &&
            candidate.position <= runEnd.position)
            continue;
        const std::size_t before = hits.size();
        verifier.Verify(candidate.position, candidate.distance, hits);
        if (layout_.bigEndian && hits.size() != before) {
            const std::uint32_t alike = hits.back().alikeTables;
            runEnd = {candidate.position + alike, candidate.distance - alike};
        }
    }
    InPositionOrder(std::span(hits).subspan(first));
}

} // namespace varnis::detail
