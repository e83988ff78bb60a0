/*
 * Finds where 16-bit pointers to given addresses may sit in a ROM image, by two separate searches.
 * The length search turns the addresses into successive differences and looks for words spaced the
 * same way; the set-off search turns the first address into one low byte and a ladder of high
 * bytes. In both, a kernel yields bit masks of candidate positions, which pass through HitWords to
 * EmitHits; only the length search filters them further. Long address lists bypass the kernels,
 * and the reference loops apply both rules without them.
 */
#include "search/pointer/PointerSearch.h"

#include "search/pointer/CrossMatch.h"
#include "search/pointer/LengthMatcher.h"

#include "search/kernels/HitBitmap.h"
#include "search/kernels/KernelTable.h"
#include "search/kernels/ScanKernels.h"
#include "search/rom/RomImage.h"

#include <bit>
#include <cstddef>

namespace varnis {

namespace {

using detail::Kernel;

// Positions below 16 would be header bytes; the last position scanned leaves
// eight bytes of image after it.
constexpr std::size_t FirstPosition = HeaderSize;
constexpr std::size_t EndMargin = 7;

// One past the last position scanned, or FirstPosition when there is none.
std::size_t ScanEnd(std::size_t imageSize) {
    // A 24-byte image gives 17, so position 16 alone is scanned; anything shorter gives an empty
    // range. Testing the size first also keeps the unsigned subtraction from wrapping on tiny
    // images.
    return imageSize >= FirstPosition + EndMargin + 1 ? imageSize - EndMargin : FirstPosition;
}

PointerHit HitAt(std::span<const std::uint8_t> image, std::size_t p) {
    return {static_cast<std::uint32_t>(p), image[p], image[p + 1]};
}

std::int32_t WordAt(std::span<const std::uint8_t> image, std::size_t p) {
    // Signed, so that subtracting a larger word from a smaller one gives a negative difference
    // instead of wrapping.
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
        // Widened before subtracting: two 32-bit addresses can lie further apart than an int32_t
        // holds.
        const auto d = std::int64_t{addresses[i + 1]} - addresses[i];
        steps.differences.push_back(d);
        // Two 16-bit words differ by at most 0xFFFF either way, so one larger step rules out the
        // whole run.
        if (d > 0xFFFF || d < -0xFFFF)
            steps.reachable = false;
    }
    return steps;
}

// Every word of the run at p lies in the image and every later difference
// holds; the first difference and the high byte are the kernel's.
bool RestHolds(std::span<const std::uint8_t> image, std::size_t p, const Steps& steps) {
    // N differences span N + 1 words, whose last byte is at p + 2N + 1. The scan's end margin
    // covers p + 7, enough for four words, so this can fail only from five addresses on.
    if (p + 2 * steps.differences.size() + 1 >= image.size())
        return false;
    for (std::size_t i = 1; i < steps.differences.size(); ++i)
        if (WordAt(image, p + 2 * i + 2) - WordAt(image, p + 2 * i) != steps.differences[i])
            return false;
    return true;
}

struct SetOffRule {
    detail::SetOffBytes bytes;
    bool anyCandidate;
};

// For 0x12345 the window value is 0x2345, and less 16 it is 0x2335: low is 0x35, start is 0x23,
// and minimum climbs through 0x43 and 0x63 to 0x83. A start of 0xFF is the one case with no
// candidate.
SetOffRule SetOffRuleOf(std::int32_t firstAddress) {
    // The remainder of a negative address is negative in C++; the window is
    // taken of the address's 32-bit pattern, as the unsigned value it stands for.
    const std::int32_t off =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(firstAddress) % 65536) -
        static_cast<std::int32_t>(HeaderSize);
    // Masking a negative value keeps its two's complement low byte: address 5 gives -11 and low
    // 0xF5.
    const auto low = static_cast<std::uint8_t>(off & 0xFF);
    const std::int32_t start = off / 256; // truncates toward zero: -11 gives 0
    // Candidates run start, start + 0x20, ... below 0xFF; those above 0x80 count.
    std::int32_t minimum = start;
    while (minimum <= 0x80)
        minimum += 0x20;
    return {{low, static_cast<std::uint8_t>(start), static_cast<std::uint8_t>(minimum)},
            minimum < 0xFF};
}

} // namespace

namespace detail {

void SearchByLengthsWith(Kernel kernel, std::span<const std::int32_t> addresses,
                         std::span<const std::uint8_t> image, HitList& hits) {
    const Steps steps = StepsOf(addresses);
    const std::size_t end = ScanEnd(image.size());
    // Must come before differences[0] is read and narrowed: it guarantees that the element exists
    // and fits an int32_t.
    if (steps.differences.empty() || !steps.reachable)
        return;
    const LengthStep first{static_cast<std::int32_t>(steps.differences[0])};
    const KernelTable& kernels = KernelsOf(kernel);
    const auto words = detail::HitWords(
        FirstPosition, end,
        [&](std::size_t from, std::size_t to, std::uint32_t* masks) {
            return kernels.lengthMasks(image.data(), from, to, first, masks);
        },
        [&](std::size_t position, std::uint32_t bits) {
            // Two addresses have one difference, which the kernel has already tested, and both
            // words end by p + 3, inside the margin.
            if (steps.differences.size() == 1)
                return bits;
            // Walks a copy of the mask from its lowest set bit, which left &= left - 1 then drops,
            // and clears rejected positions in bits. Bit k stands for position + k.
            for (auto left = bits; left != 0; left &= left - 1) {
                const auto bit = static_cast<unsigned>(std::countr_zero(left));
                if (!RestHolds(image, position + bit, steps))
                    bits &= ~(std::uint32_t{1} << bit);
            }
            return bits;
        });
    EmitHits(kernels, image, words, hits);
}

void SearchBySetOffWith(Kernel kernel, std::int32_t firstAddress,
                        std::span<const std::uint8_t> image, HitList& hits) {
    const SetOffRule rule = SetOffRuleOf(firstAddress);
    if (!rule.anyCandidate)
        return;
    const KernelTable& kernels = KernelsOf(kernel);
    const auto words = detail::HitWords(
        FirstPosition, ScanEnd(image.size()),
        [&](std::size_t from, std::size_t to, std::uint32_t* masks) {
            // The kernel decides both bytes of the word, so the filter below passes the bits
            // through unchanged.
            return kernels.setOffMasks(image.data(), from, to, rule.bytes, masks);
        },
        [](std::size_t, std::uint32_t bits) { return bits; });
    EmitHits(kernels, image, words, hits);
}

} // namespace detail

void SearchByLengths(std::span<const std::int32_t> addresses, std::span<const std::uint8_t> image,
                     HitList& hits) {
    if (addresses.size() >= detail::LinearMatchMinimum)
        return detail::MatchLengths(addresses, image, hits);
    detail::SearchByLengthsWith(detail::BestKernel(), addresses, image, hits);
}

void SearchBySetOff(std::int32_t firstAddress, std::span<const std::uint8_t> image, HitList& hits) {
    detail::SearchBySetOffWith(detail::BestKernel(), firstAddress, image, hits);
}

std::vector<bool> SetOffHighBytes(std::int32_t firstAddress) {
    const SetOffRule rule = SetOffRuleOf(firstAddress);
    std::vector<bool> accepted(256, false);
    if (!rule.anyCandidate)
        return accepted;
    // An int counter lets c pass 0xFF and end the loop; a byte would wrap from 0xE0 to 0. A start
    // of 0x23 flags 0x83, 0xA3, 0xC3 and 0xE3.
    for (int c = rule.bytes.start; c < 0xFF; c += 0x20)
        if (c > 0x80)
            accepted[static_cast<std::size_t>(c)] = true;
    return accepted;
}

void MarkCommonHits(const HitList& lengthHits, const HitList& setOffHits,
                    std::vector<bool>& lengthMarks, std::vector<bool>& setOffMarks) {
    MarkCommonPositions(
        lengthHits.size(), [&lengthHits](std::size_t i) { return lengthHits[i].position; },
        setOffHits.size(), [&setOffHits](std::size_t j) { return setOffHits[j].position; },
        lengthMarks, setOffMarks);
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
        for (std::size_t i = 0; i + 1 < n; ++i)
            if (WordAt(image, p + 2 * i + 2) - WordAt(image, p + 2 * i) == differences[i])
                ++matching;
        if (matching == n - 1 && image[p + 1] >= 0x80)
            hits.push_back(HitAt(image, p));
    }
}

void SearchBySetOff(std::int32_t firstAddress, std::span<const std::uint8_t> image, HitList& hits) {
    const std::int32_t off =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(firstAddress) % 65536) - 16;
    const std::int32_t low = off & 0xFF;
    const std::int32_t start = off / 256;
    for (std::size_t p = FirstPosition; p < ScanEnd(image.size()); ++p) {
        if (image[p] != low)
            continue;
        // The values of c are distinct, so a position is appended at most once.
        for (std::int32_t c = start; c < 255; c += 32)
            if (c > 128 && image[p + 1] == c)
                hits.push_back(HitAt(image, p));
    }
}

} // namespace reference

} // namespace varnis
