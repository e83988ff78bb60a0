// Both searches on any image and any list of up to 16 (or 64) addresses: every
// kernel this machine has must give exactly the reference loops' hits, in
// strictly ascending position, and MarkCommonHits must mark exactly the lines
// that appear in both lists.
//
// Input: byte 0 packs the address count (bits 0-4: 28 and up give 64, the
// rest taken modulo 17), the
// address width (bit 5: four bytes, any 32-bit value; else three bytes, the
// range of typed entries and positions) and whether the image is stretched
// (bits 6-7). A stretched image takes its length from the next two bytes and
// repeats the bytes after the addresses to fill it: with bit 6 alone, up to
// 32767 bytes, two kernel chunks; with bit 7 too, 65280 to 66303 bytes, so
// that positions cross $FFFF; and length FF FF with bit 7 gives the largest
// image, 255 banks. The bounds keep most inputs fast while short
// inputs still reach both. The addresses follow, little-endian; the
// remaining bytes are the image, or the pattern that fills it.

#include "fuzz/Kernels.h"
#include "fuzz/Require.h"
#include "search/pointer/LengthMatcher.h"
#include "search/pointer/PointerSearch.h"
#include "search/pointer/ResultText.h"
#include "search/rom/RomImage.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

using varnis::HitList;
using varnis::PointerHit;
using varnis::detail::Kernel;
using varnis::fuzz::Require;

constexpr std::size_t MaxAddresses = 16;
constexpr std::size_t MaxLongAddresses = 64;
// The largest image, 255 banks: asked for by length bytes FF FF with bit 7.
constexpr std::size_t LargestImage = 16 + 16384 * 255;

// Beyond this many hits in a list, marks are checked without result lines.
constexpr std::size_t MaxLinesCompared = 256;

// A hit no search can produce, placed first to see that the searches append.
constexpr PointerHit Sentinel = {0xFFFFFFFFu, 0x5A, 0xA5};

// The hits are those of image positions 16 .. size - 8, strictly ascending,
// and carry the bytes found there.
void RequireWellFormed(const HitList& hits, std::span<const std::uint8_t> image) {
    for (std::size_t i = 0; i < hits.size(); ++i) {
        const PointerHit& hit = hits[i];
        Require(hit.position >= varnis::HeaderSize && std::size_t{hit.position} + 8 <= image.size(),
                "hits lie in the scan range");
        Require(hit.low == image[hit.position] && hit.high == image[hit.position + 1],
                "hits carry the image's bytes");
        Require(i == 0 || hits[i - 1].position < hit.position, "hits ascend strictly");
    }
}

// A search result after the sentinel equals the reference result.
void RequireSame(const HitList& got, const HitList& expected, const char* what) {
    Require(!got.empty() && got.front() == Sentinel, what);
    Require(got.size() == expected.size() + 1 &&
                std::equal(expected.begin(), expected.end(), got.begin() + 1),
            what);
}

std::uint64_t KeyOf(const PointerHit& hit) {
    return hit.position | (std::uint64_t{hit.low} << 32) | (std::uint64_t{hit.high} << 40);
}

// Marks computed the plain way: a hit is marked when the other list shows
// the same line, compared pairwise. Lists of thousands of hits, which
// repeated patterns give, are compared by the hits themselves instead: their
// lines would take most of the fuzzing time, and equal hits are what make
// equal lines.
std::vector<bool> FoundIn(const HitList& hits, const HitList& others) {
    std::vector<bool> marks(hits.size(), false);
    if (hits.size() <= MaxLinesCompared && others.size() <= MaxLinesCompared) {
        std::vector<std::string> otherLines;
        for (const auto& other : others)
            otherLines.push_back(varnis::FormatHit(other));
        for (std::size_t i = 0; i < hits.size(); ++i) {
            const std::string line = varnis::FormatHit(hits[i]);
            for (const auto& otherLine : otherLines)
                if (line == otherLine)
                    marks[i] = true;
        }
        return marks;
    }
    std::unordered_set<std::uint64_t> keys;
    for (const auto& other : others)
        keys.insert(KeyOf(other));
    for (std::size_t i = 0; i < hits.size(); ++i)
        marks[i] = keys.contains(KeyOf(hits[i]));
    return marks;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static_cast<void>(varnis::fuzz::FuzzedKernels());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::uint8_t control = data[0];
    // Counts 28 to 31 ask for 64 addresses, enough for SearchByLengths to
    // choose the linear matcher.
    const std::size_t wanted =
        (control & 0x1F) >= 28 ? MaxLongAddresses : (control & 0x1F) % (MaxAddresses + 1);
    const std::size_t width = (control & 0x20) != 0 ? 4 : 3;
    const bool stretched = (control & 0x40) != 0;

    std::size_t at = 1;
    std::size_t imageSize = 0;
    if (stretched) {
        if (size < 3)
            return 0;
        const std::size_t length = data[1] | (std::size_t{data[2]} << 8);
        imageSize = (control & 0x80) != 0 ? 0xFF00 + (length & 0x3FF) : length & 0x7FFF;
        // The reference loop's cost grows with the addresses: the largest
        // image comes with up to three, to stay within the time budget.
        if ((control & 0x80) != 0 && length == 0xFFFF && wanted <= 3)
            imageSize = LargestImage;
        at = 3;
    }
    std::vector<std::int32_t> addresses;
    while (addresses.size() < wanted && at + width <= size) {
        std::uint32_t value = 0;
        for (std::size_t k = 0; k < width; ++k)
            value |= std::uint32_t{data[at + k]} << (8 * k);
        addresses.push_back(static_cast<std::int32_t>(value));
        at += width;
    }

    // An exact-size heap block, so AddressSanitizer reports any read past
    // the image's last byte.
    const std::size_t unit = size - at;
    if (!stretched)
        imageSize = unit;
    const auto block = std::make_unique<std::uint8_t[]>(imageSize);
    for (std::size_t filled = 0; unit != 0 && filled < imageSize; filled += unit)
        std::memcpy(block.get() + filled, data + at, std::min(unit, imageSize - filled));
    const std::span<const std::uint8_t> image(block.get(), imageSize);

    HitList lengthHits;
    varnis::reference::SearchByLengths(addresses, image, lengthHits);
    RequireWellFormed(lengthHits, image);
    Require(addresses.size() >= 2 || lengthHits.empty(), "one address finds no table");

    const std::int32_t firstAddress = addresses.empty() ? 0 : addresses.front();
    HitList setOffHits;
    varnis::reference::SearchBySetOff(firstAddress, image, setOffHits);
    RequireWellFormed(setOffHits, image);
    const std::vector<bool> accepted = varnis::SetOffHighBytes(firstAddress);
    for (const auto& hit : setOffHits)
        Require(accepted[hit.high], "set-off hits have an accepted high byte");

    for (const Kernel kernel : varnis::fuzz::FuzzedKernels()) {
        HitList hits{Sentinel};
        varnis::detail::SearchByLengthsWith(kernel, addresses, image, hits);
        RequireSame(hits, lengthHits, "the length search's kernel agrees with the reference loop");
        hits.assign(1, Sentinel);
        varnis::detail::SearchBySetOffWith(kernel, firstAddress, image, hits);
        RequireSame(hits, setOffHits, "the set-off search's kernel agrees with the reference loop");
    }
    HitList hits{Sentinel};
    varnis::detail::MatchLengths(addresses, image, hits);
    RequireSame(hits, lengthHits, "the linear matcher agrees with the reference loop");
    hits.assign(1, Sentinel);
    varnis::SearchByLengths(addresses, image, hits);
    RequireSame(hits, lengthHits, "SearchByLengths agrees with the reference loop");
    hits.assign(1, Sentinel);
    varnis::SearchBySetOff(firstAddress, image, hits);
    RequireSame(hits, setOffHits, "SearchBySetOff agrees with the reference loop");

    // Stale marks of a wrong size, which MarkCommonHits must replace.
    std::vector<bool> lengthMarks{true};
    std::vector<bool> setOffMarks{true, false};
    varnis::MarkCommonHits(lengthHits, setOffHits, lengthMarks, setOffMarks);
    Require(lengthMarks == FoundIn(lengthHits, setOffHits),
            "MarkCommonHits marks the length lines the set-off list shows");
    Require(setOffMarks == FoundIn(setOffHits, lengthHits),
            "MarkCommonHits marks the set-off lines the length list shows");
    return 0;
}
