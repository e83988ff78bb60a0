#pragma once

// From the kernels' bitmaps to a hit list: the scan a chunk at a time, and
// the output of the hits it kept.

#include "search/kernels/PointerHit.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace varnis::detail {

struct KernelTable;

// A non-zero word of the hit bitmap: bit b stands for position first + b.
struct MaskWord {
    std::uint32_t first;
    std::uint32_t bits;
};

// Runs a kernel over positions begin .. end - 1 a chunk at a time into a
// small buffer and keeps only the words that have hits, after refine has
// cleared the bits it rejects. A search without hits allocates nothing.
// kernel(from, to, masks) fills the zeroed masks for from .. to - 1;
// refine(first, bits) returns the bits that stay.
template <class ChunkKernel, class Refine>
std::vector<MaskWord> HitWords(std::size_t begin, std::size_t end, ChunkKernel kernel,
                               Refine refine) {
    constexpr std::size_t chunkWords = 512;
    constexpr std::size_t chunkPositions = 32 * chunkWords;
    std::vector<MaskWord> words;
    std::array<std::uint32_t, chunkWords> masks{};
    for (std::size_t chunk = begin; chunk < end; chunk += chunkPositions) {
        masks.fill(0);
        if (!kernel(chunk, std::min(end, chunk + chunkPositions), masks.data()))
            continue;
        for (std::size_t w = 0; w < chunkWords; ++w) {
            if (masks[w] == 0)
                continue;
            const std::size_t first = chunk + 32 * w;
            const std::uint32_t bits = refine(first, masks[w]);
            if (bits != 0)
                words.push_back({static_cast<std::uint32_t>(first), bits});
        }
    }
    return words;
}

// Appends the hits of the words, in ascending position, each with the two
// image bytes at its position. The list grows exactly once.
void EmitHits(const KernelTable& kernels, std::span<const std::uint8_t> image,
              const std::vector<MaskWord>& words, HitList& hits);

} // namespace varnis::detail
