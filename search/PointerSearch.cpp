#include "search/PointerSearch.h"

#include "search/RomImage.h"
#include "search/ScanKernels.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif
#include <cstdlib>

namespace varnis {

namespace {

using detail::Kernel;

// Positions below 16 would be header bytes; the last position scanned leaves
// eight bytes of image after it.
constexpr std::size_t FirstPosition = HeaderSize;
constexpr std::size_t EndMargin = 7;

// One past the last position scanned, or FirstPosition when there is none.
std::size_t ScanEnd(std::size_t imageSize) {
    // The size is tested before the subtraction because it is unsigned and would wrap on a tiny
    // image. With a 16-byte header, 24 bytes give 17, so only position 16 is scanned; 23 bytes
    // give an empty range.
    return imageSize >= FirstPosition + EndMargin + 1 ? imageSize - EndMargin : FirstPosition;
}

PointerHit HitAt(std::span<const std::uint8_t> image, std::size_t p) {
    return {static_cast<std::uint32_t>(p), image[p], image[p + 1]};
}

// Signed, so that the difference of two words can be negative when addresses descend.
std::int32_t WordAt(std::span<const std::uint8_t> image, std::size_t p) {
    return static_cast<std::int32_t>(detail::Word(image.data(), p));
}

// The differences of successive addresses; a difference no two words can
// have means no hit anywhere.
struct Steps {
    std::vector<std::int64_t> differences;
    bool reachable = true;
};

Steps StepsOf(std::span<const std::int32_t> addresses) {
    Steps steps;
    for (std::size_t i = 0; i + 1 < addresses.size(); ++i) {
        const auto d = std::int64_t{addresses[i + 1]} - addresses[i];
        steps.differences.push_back(d);
        // Two words lie in 0 to 0xFFFF, so their difference cannot leave this range. The check
        // also makes the later narrowing of the first difference to 32 bits lossless.
        if (d > 0xFFFF || d < -0xFFFF)
            steps.reachable = false;
    }
    return steps;
}

// Every word of the run at p lies in the image and every later difference
// holds; the first difference and the high byte are the kernel's.
bool RestHolds(std::span<const std::uint8_t> image, std::size_t p, const Steps& steps) {
    // With d differences the run has d + 1 words, and the last one's high byte is at p + 2d + 1.
    // This must come before the loop, which reads that far without checking.
    if (p + 2 * steps.differences.size() + 1 >= image.size())
        return false;
    for (std::size_t i = 1; i < steps.differences.size(); ++i)
        if (WordAt(image, p + 2 * i + 2) - WordAt(image, p + 2 * i) != steps.differences[i])
            return false;
    return true;
}

// What the set-off search compares: the required low byte, the start of the high-byte series and
// its smallest member above 0x80. The bytes are meaningful only when anyCandidate is true.
struct SetOffRule {
    detail::SetOffBytes bytes;
    bool anyCandidate;
};

SetOffRule SetOffRuleOf(std::int32_t firstAddress) {
    // The remainder of a negative address is negative in C++; the window is
    // taken of the address's 32-bit pattern, as the unsigned value it stands for.
    const std::int32_t off = static_cast<std::int32_t>(static_cast<std::uint32_t>(firstAddress) % 65536) -
                             static_cast<std::int32_t>(HeaderSize);
    const auto low = static_cast<std::uint8_t>(off & 0xFF);
    const std::int32_t start = off / 256;  // truncates toward zero: -11 gives 0
    // Candidates run start, start + 0x20, ... below 0xFF; those above 0x80 count.
    std::int32_t minimum = start;
    while (minimum <= 0x80)
        minimum += 0x20;
    return {{low, static_cast<std::uint8_t>(start), static_cast<std::uint8_t>(minimum)}, minimum < 0xFF};
}

Kernel Detect() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2"))
        return Kernel::Avx2;
    return Kernel::Sse2;
#else
    return Kernel::Scalar;
#endif
}

// A non-zero word of the hit bitmap: bit b stands for position
// FirstPosition + 32 * index + b.
struct MaskWord {
    std::uint32_t index;
    std::uint32_t bits;
};

// Runs a kernel over the scan range a chunk at a time into a small buffer
// and keeps only the words that have hits, after refine has cleared the bits
// it rejects. A search without hits allocates nothing.
template <class Kernel, class Refine>
std::vector<MaskWord> HitWords(std::size_t end, Kernel kernel, Refine refine) {
    constexpr std::size_t chunkWords = 512;
    constexpr std::size_t chunkPositions = 32 * chunkWords;
    std::vector<MaskWord> words;
    std::array<std::uint32_t, chunkWords> masks{};
    for (std::size_t chunk = FirstPosition; chunk < end; chunk += chunkPositions) {
        masks.fill(0);
        if (!kernel(chunk, std::min(end, chunk + chunkPositions), masks.data()))
            continue;
        for (std::size_t w = 0; w < chunkWords; ++w) {
            if (masks[w] == 0)
                continue;
            const std::size_t first = chunk + 32 * w;
            const std::uint32_t bits = refine(first, masks[w]);
            if (bits != 0)
                words.push_back({static_cast<std::uint32_t>((first - FirstPosition) / 32), bits});
        }
    }
    return words;
}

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
    const std::uint64_t packed = detail::PackedHit(p, low, high);
    std::memcpy(static_cast<void*>(at), &packed, sizeof packed);
}

// Emits the hits in ascending position. The list grows exactly once, so it
// holds no slack however many hits there are, and is then filled through a
// plain pointer: with millions of hits, push_back or a zeroing resize costs
// more than the scan.
void EmitHits(Kernel kernel, std::span<const std::uint8_t> image,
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
        const std::size_t first = FirstPosition + 32 * std::size_t{word.index};
        if (word.bits == 0xFFFFFFFFu) {
            detail::PackRun(kernel, image.data(), first, reinterpret_cast<unsigned char*>(out));
            out += 32;
            continue;
        }
        for (auto bits = word.bits; bits != 0; bits &= bits - 1) {
            const std::size_t p = first + static_cast<std::size_t>(std::countr_zero(bits));
            StoreHit(out++, p, image[p], image[p + 1]);
        }
    }
    detail::FinishPackedRuns(kernel);
}

} // namespace

namespace detail {

Kernel BestKernel() {
    static const Kernel best = Detect();
    return best;
}

bool KernelAvailable(Kernel kernel) {
    switch (kernel) {
    case Kernel::Scalar:
        return true;
    case Kernel::Sse2:
        return BestKernel() != Kernel::Scalar;
    case Kernel::Avx2:
        return BestKernel() == Kernel::Avx2;
    }
    return false;
}

bool LengthMasks(Kernel kernel, const std::uint8_t* image, std::size_t begin, std::size_t end,
                 LengthStep step, std::uint32_t* masks) {
    switch (kernel) {
#if defined(__x86_64__) || defined(__i386__)
    case Kernel::Avx2:
        return LengthMasksAvx2(image, begin, end, step, masks);
    case Kernel::Sse2:
        return LengthMasksSse2(image, begin, end, step, masks);
#endif
    default:
        return ScalarMasks(begin, begin, end, masks, [&](std::size_t p) { return LengthStepHolds(image, p, step); });
    }
}

bool SetOffMasks(Kernel kernel, const std::uint8_t* image, std::size_t begin, std::size_t end,
                 SetOffBytes bytes, std::uint32_t* masks) {
    switch (kernel) {
#if defined(__x86_64__) || defined(__i386__)
    case Kernel::Avx2:
        return SetOffMasksAvx2(image, begin, end, bytes, masks);
    case Kernel::Sse2:
        return SetOffMasksSse2(image, begin, end, bytes, masks);
#endif
    default:
        return ScalarMasks(begin, begin, end, masks, [&](std::size_t p) { return SetOffHolds(image, p, bytes); });
    }
}

void SearchByLengthsWith(Kernel kernel, std::span<const std::int32_t> addresses,
                         std::span<const std::uint8_t> image, HitList& hits) {
    const Steps steps = StepsOf(addresses);
    const std::size_t end = ScanEnd(image.size());
    if (steps.differences.empty() || !steps.reachable)
        return;
    const LengthStep first{static_cast<std::int32_t>(steps.differences[0])};
    const auto words = HitWords(
        end,
        [&](std::size_t from, std::size_t to, std::uint32_t* masks) {
            return LengthMasks(kernel, image.data(), from, to, first, masks);
        },
        [&](std::size_t position, std::uint32_t bits) {
            if (steps.differences.size() == 1)
                return bits;
            for (auto left = bits; left != 0; left &= left - 1) {
                const auto bit = static_cast<unsigned>(std::countr_zero(left));
                if (!RestHolds(image, position + bit, steps))
                    bits &= ~(std::uint32_t{1} << bit);
            }
            return bits;
        });
    EmitHits(kernel, image, words, hits);
}

void PackRun(Kernel kernel, const std::uint8_t* image, std::size_t first, unsigned char* out) {
    switch (kernel) {
#if defined(__x86_64__) || defined(__i386__)
    case Kernel::Avx2:
        return PackRunAvx2(image, first, out);
    case Kernel::Sse2:
        return PackRunSse2(image, first, out);
#endif
    default:
        return PackRunWith(image, first, out);
    }
}

void FinishPackedRuns(Kernel kernel) {
#if defined(__x86_64__) || defined(__i386__)
    // The vector kernels' runs are streaming stores: make them visible
    // before the list is used.
    if (kernel != Kernel::Scalar)
        _mm_sfence();
#else
    static_cast<void>(kernel);
#endif
}

void SearchBySetOffWith(Kernel kernel, std::int32_t firstAddress,
                        std::span<const std::uint8_t> image, HitList& hits) {
    const SetOffRule rule = SetOffRuleOf(firstAddress);
    if (!rule.anyCandidate)
        return;
    const auto words = HitWords(
        ScanEnd(image.size()),
        [&](std::size_t from, std::size_t to, std::uint32_t* masks) {
            return SetOffMasks(kernel, image.data(), from, to, rule.bytes, masks);
        },
        [](std::size_t, std::uint32_t bits) { return bits; });
    EmitHits(kernel, image, words, hits);
}

} // namespace detail

void AppendHit(std::string& text, const PointerHit& hit) {
    static constexpr char digits[] = "0123456789ABCDEF";
    const auto byte = [&](std::uint8_t value) {
        text += digits[value >> 4];
        text += digits[value & 0xF];
    };
    text += "  Pointer: $";
    byte(hit.low);
    byte(hit.high);
    text += "  /  Bias: 0x";
    // Hex2 of the position: at least two digits, no leading zeros beyond.
    int shift = 28;
    while (shift > 4 && ((hit.position >> shift) & 0xF) == 0)
        shift -= 4;
    for (; shift >= 0; shift -= 4)
        text += digits[(hit.position >> shift) & 0xF];
}

std::string FormatHit(const PointerHit& hit) {
    std::string text;
    text.reserve(40);
    AppendHit(text, hit);
    return text;
}

std::string CountLine(std::size_t count) {
    return "   Possible results: " + std::to_string(count);
}

std::string OffsetText(const PointerHit& hit) {
    return std::to_string(hit.position);
}

void SearchByLengths(std::span<const std::int32_t> addresses, std::span<const std::uint8_t> image,
                     HitList& hits) {
    detail::SearchByLengthsWith(detail::BestKernel(), addresses, image, hits);
}

void SearchBySetOff(std::int32_t firstAddress, std::span<const std::uint8_t> image, HitList& hits) {
    detail::SearchBySetOffWith(detail::BestKernel(), firstAddress, image, hits);
}

// Table indexed by high byte, true for those the set-off search accepts. It follows the same
// series: above 0x80, below 0xFF, in steps of 0x20 from start.
std::vector<bool> SetOffHighBytes(std::int32_t firstAddress) {
    const SetOffRule rule = SetOffRuleOf(firstAddress);
    std::vector<bool> accepted(256, false);
    if (!rule.anyCandidate)
        return accepted;
    for (int c = rule.bytes.start; c < 0xFF; c += 0x20)
        if (c > 0x80)
            accepted[static_cast<std::size_t>(c)] = true;
    return accepted;
}

// Both lists must be in ascending position, since one forward pass walks them together. Old marks
// are discarded. Positions 16, 20, 30 against 20, 25, 30 mark the last two of the first list and
// the first and third of the second.
void MarkCommonHits(const HitList& lengthHits, const HitList& setOffHits,
                    std::vector<bool>& lengthMarks, std::vector<bool>& setOffMarks) {
    lengthMarks.assign(lengthHits.size(), false);
    setOffMarks.assign(setOffHits.size(), false);
    std::size_t j = 0;
    for (std::size_t i = 0; i < lengthHits.size(); ++i) {
        while (j < setOffHits.size() && setOffHits[j].position < lengthHits[i].position)
            ++j;
        if (j < setOffHits.size() && setOffHits[j].position == lengthHits[i].position) {
            lengthMarks[i] = true;
            setOffMarks[j] = true;
        }
    }
}

namespace reference {

void SearchByLengths(std::span<const std::int32_t> addresses, std::span<const std::uint8_t> image,
                     HitList& hits) {
    const std::size_t n = addresses.size();
    if (n < 2)
        return;
    std::vector<std::int64_t> differences;
    for (std::size_t i = 0; i + 1 < n; ++i)
        differences.push_back(std::int64_t{addresses[i + 1]} - addresses[i]);
    for (std::size_t p = FirstPosition; p < ScanEnd(image.size()); ++p) {
        // A run that would reach past the image cannot match.
        if (p + 2 * n > image.size())
            break;
        std::size_t matching = 0;
        // Counts every matching difference without stopping early; the run is a hit only if all n
        // - 1 match. Out-of-range differences need no special case, as no pair of words equals
        // them.
        for (std::size_t i = 0; i + 1 < n; ++i)
            if (WordAt(image, p + 2 * i + 2) - WordAt(image, p + 2 * i) == differences[i])
                ++matching;
        if (matching == n - 1 && image[p + 1] >= 0x80)
            hits.push_back(HitAt(image, p));
    }
}

void SearchBySetOff(std::int32_t firstAddress, std::span<const std::uint8_t> image, HitList& hits) {
    const std::int32_t off = static_cast<std::int32_t>(static_cast<std::uint32_t>(firstAddress) % 65536) - 16;
    const std::int32_t low = off & 0xFF;
    const std::int32_t start = off / 256;
    for (std::size_t p = FirstPosition; p < ScanEnd(image.size()); ++p) {
        if (image[p] != low)
            continue;
        for (std::int32_t c = start; c < 255; c += 32)
            if (c > 128 && image[p + 1] == c)
                hits.push_back(HitAt(image, p));
    }
}

} // namespace reference

} // namespace varnis
