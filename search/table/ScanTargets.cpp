// The places a scanned entry may lead to, and the indexes the scan's
// origins look them up by: the bitmap, the banks by offset within a bank,
// the strings' bytes, and the runs of three strings any-base tables start at.
#include "search/table/TableScan.h"

#include "search/table/ScanEntries.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <span>
#include <utility>
#include <vector>

namespace varnis {
namespace {

using detail::MaxAnyGap;
using detail::SmallBank;

[[nodiscard]] std::uint64_t ThreeKey(std::int64_t first, std::int64_t second) {
    return static_cast<std::uint64_t>(first) << 32 | static_cast<std::uint64_t>(second);
}

} // namespace

ScanTargets::ScanTargets(std::vector<std::uint32_t> positions, std::size_t imageSize,
                         std::size_t prgStart, const StringIndex* strings)
    : positions_(std::move(positions)), bits_((imageSize + 63) / 64), size_(imageSize) {
    std::sort(positions_.begin(), positions_.end());
    positions_.erase(std::unique(positions_.begin(), positions_.end()), positions_.end());
    std::vector<std::uint32_t> counts(SmallBank + 1, 0);
    for (const std::uint32_t at : positions_) {
        bits_[at >> 6] |= std::uint64_t{1} << (at & 63);
        if (at >= prgStart)
            ++counts[(at - prgStart) % SmallBank + 1];
    }
    for (std::size_t within = 0; within < SmallBank; ++within)
        if (counts[within + 1] != 0)
            anyBank_[within >> 6] |= std::uint64_t{1} << (within & 63);
    std::partial_sum(counts.begin(), counts.end(), counts.begin());
    bankStarts_ = counts;
    bankList_.resize(counts.back());
    for (const std::uint32_t at : positions_)
        if (at >= prgStart)
            bankList_[counts[(at - prgStart) % SmallBank]++] =
                static_cast<std::uint32_t>((at - prgStart) / SmallBank);
    if (strings != nullptr) {
        inString_.assign(bits_.size(), 0);
        for (const std::uint32_t at : positions_) {
            const std::size_t end =
                std::min<std::size_t>(imageSize, at + strings->At(at, ScanStringBytes).length);
            for (std::size_t byte = at; byte < end; ++byte)
                inString_[byte >> 6] |= std::uint64_t{1} << (byte & 63);
        }
    }
    // The place that follows each: the first marked one past its string
    // (a block's first string may be marked at a few of its places).
    const auto next = [&](std::size_t i) {
        const std::uint32_t end =
            strings != nullptr
                ? positions_[i] +
                      static_cast<std::uint32_t>(strings->At(positions_[i], ScanStringBytes).length)
                : positions_[i] + 1;
        return static_cast<std::size_t>(
            std::lower_bound(positions_.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                             positions_.end(), end) -
            positions_.begin());
    };
    for (std::size_t i = 0; i < positions_.size(); ++i) {
        const std::size_t second = next(i);
        if (second >= positions_.size())
            continue;
        const std::size_t third = next(second);
        if (third >= positions_.size())
            continue;
        const std::int64_t firstGap = std::int64_t{positions_[second]} - positions_[i];
        const std::int64_t secondGap = std::int64_t{positions_[third]} - positions_[second];
        if (firstGap <= MaxAnyGap && secondGap <= MaxAnyGap) {
            threes_[ThreeKey(firstGap, secondGap)].push_back(positions_[i]);
            // Split entries' bytes step by the gaps' low bytes, and their
            // high bytes by the gaps' high bytes, or one more where the low
            // bytes step down.
            lowSteps_.Add(static_cast<std::uint8_t>(firstGap),
                          static_cast<std::uint8_t>(secondGap));
            for (std::int64_t firstBorrow = 0; firstBorrow < 2; ++firstBorrow)
                for (std::int64_t secondBorrow = 0; secondBorrow < 2; ++secondBorrow)
                    highSteps_.Add(static_cast<std::uint8_t>((firstGap >> 8) + firstBorrow),
                                   static_cast<std::uint8_t>((secondGap >> 8) + secondBorrow));
        }
    }
}

std::span<const std::uint32_t> ScanTargets::BanksAt(std::uint32_t within) const {
    return std::span(bankList_).subspan(bankStarts_[within],
                                        bankStarts_[within + 1] - bankStarts_[within]);
}

std::span<const std::uint32_t> ScanTargets::FirstOfThree(std::int64_t first,
                                                         std::int64_t second) const {
    const auto found = threes_.find(ThreeKey(first, second));
    if (found == threes_.end())
        return {};
    return found->second;
}

} // namespace varnis
