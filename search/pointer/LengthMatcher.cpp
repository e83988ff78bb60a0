#include "search/pointer/LengthMatcher.h"

#include "search/rom/RomImage.h"

#include <algorithm>
#include <vector>

namespace varnis::detail {

namespace {

// Positions below 16 are header bytes; the last one scanned leaves eight
// bytes of image after it, as in the other searches.
constexpr std::size_t FirstPosition = HeaderSize;
constexpr std::size_t EndMargin = 7;

std::int64_t WordAt(std::span<const std::uint8_t> image, std::size_t p) {
    return std::int64_t{image[p]} | std::int64_t{image[p + 1]} << 8;
}

// failure[i]: the length of the longest proper prefix of pattern[0..i] that
// is also its suffix.
std::vector<std::size_t> FailureTable(const std::vector<std::int64_t>& pattern) {
    std::vector<std::size_t> failure(pattern.size(), 0);
    std::size_t k = 0;
    for (std::size_t i = 1; i < pattern.size(); ++i) {
        while (k > 0 && pattern[i] != pattern[k])
            k = failure[k - 1];
        if (pattern[i] == pattern[k])
            ++k;
        failure[i] = k;
    }
    return failure;
}

} // namespace

void MatchLengths(std::span<const std::int32_t> addresses, std::span<const std::uint8_t> image,
                  HitList& hits) {
    const std::size_t n = addresses.size();
    if (n < 2 || image.size() < FirstPosition + EndMargin + 1)
        return;
    std::vector<std::int64_t> pattern;
    pattern.reserve(n - 1);
    for (std::size_t i = 0; i + 1 < n; ++i)
        pattern.push_back(std::int64_t{addresses[i + 1]} - addresses[i]);
    const std::vector<std::size_t> failure = FailureTable(pattern);
    const std::size_t m = pattern.size();

    // A run starting at p reads the words at p, p + 2, ... p + 2m: it needs
    // p + 2n <= size, and p below the scan end.
    const std::size_t scanEnd = image.size() - EndMargin;
    if (image.size() < 2 * n)
        return;
    const std::size_t lastStart = std::min(scanEnd - 1, image.size() - 2 * n);
    if (lastStart < FirstPosition)
        return;

    // Each alignment gives its hits in ascending order; the two lists are
    // merged at the end.
    HitList aligned[2];
    for (std::size_t alignment = 0; alignment < 2; ++alignment) {
        const std::size_t first = FirstPosition + alignment;
        if (first > lastStart)
            continue;
        // Text element k is the difference of the words at first + 2k + 2
        // and first + 2k; a match ending at element k starts at element
        // k - m + 1.
        const std::size_t lastElement = (lastStart - first) / 2 + m - 1;
        std::size_t matched = 0;
        for (std::size_t k = 0; k <= lastElement; ++k) {
            const std::size_t at = first + 2 * k;
            const std::int64_t difference = WordAt(image, at + 2) - WordAt(image, at);
            while (matched > 0 && difference != pattern[matched])
                matched = failure[matched - 1];
            if (difference == pattern[matched])
                ++matched;
            if (matched == m) {
                const std::size_t p = at - 2 * (m - 1);
                if (image[p + 1] >= 0x80)
                    aligned[alignment].push_back(
                        {static_cast<std::uint32_t>(p), image[p], image[p + 1]});
                matched = failure[m - 1];
            }
        }
    }
    const std::size_t before = hits.size();
    hits.resize(before + aligned[0].size() + aligned[1].size());
    std::merge(aligned[0].begin(), aligned[0].end(), aligned[1].begin(), aligned[1].end(),
               hits.begin() + static_cast<std::ptrdiff_t>(before),
               [](const PointerHit& a, const PointerHit& b) { return a.position < b.position; });
}

} // namespace varnis::detail
