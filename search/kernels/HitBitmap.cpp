#include "search/kernels/HitBitmap.h"

#include "search/kernels/KernelTable.h"
#include "search/kernels/ScanKernels.h"

#include <bit>
#include <cstring>

namespace varnis::detail {

namespace {

// Set bits of a word. Written out because a plain x86-64 build has no
// popcount instruction and std::popcount becomes a library call per word.
unsigned BitCount(std::uint32_t bits) {
    bits = bits - ((bits >> 1) & 0x55555555u);
    bits = (bits & 0x33333333u) + ((bits >> 2) & 0x33333333u);
    bits = (bits + (bits >> 4)) & 0x0F0F0F0Fu;
    return (bits * 0x01010101u) >> 24;
}

// One 8-byte store per hit rather than one per field, so the output goes
// out at memory speed.
void StoreHit(PointerHit* at, std::size_t p, std::uint8_t low, std::uint8_t high) {
    const std::uint64_t packed = PackedHit(p, low, high);
    std::memcpy(static_cast<void*>(at), &packed, sizeof packed);
}

} // namespace

// The list is filled through a plain pointer: with millions of hits,
// push_back or a zeroing resize costs more than the scan.
void EmitHits(const KernelTable& kernels, std::span<const std::uint8_t> image,
              const std::vector<MaskWord>& words, HitList& hits) {
    std::size_t count = 0;
    for (const auto& word : words)
        count += BitCount(word.bits);
    if (count == 0)
        return;
    const std::size_t before = hits.size();
    hits.resize(before + count);
    PointerHit* out = hits.data() + before;
    for (const auto& word : words) {
        const std::size_t first = word.first;
        if (word.bits == 0xFFFFFFFFu) {
            kernels.packRun(image.data(), first, reinterpret_cast<unsigned char*>(out));
            out += 32;
            continue;
        }
        for (auto bits = word.bits; bits != 0; bits &= bits - 1) {
            const std::size_t p = first + static_cast<std::size_t>(std::countr_zero(bits));
            StoreHit(out++, p, image[p], image[p + 1]);
        }
    }
    kernels.finishPackedRuns();
}

} // namespace varnis::detail
