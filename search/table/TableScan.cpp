#include "search/table/TableScan.h"

#include "search/table/ScanEntries.h"

#include "search/layout/LayoutGeometry.h"
#include "search/layout/WorkerThreads.h"
#include "search/rom/RomError.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace varnis {
namespace {

using detail::EntryReader;
using detail::MaxAnyGap;
using detail::MaxSplitDistance;
using detail::SmallBank;

// Past these the scan stops: so many tables say the table does not fit the
// image's bytes.
constexpr std::size_t MaxScannedTables = 200'000;
// How far back an any-base run is followed to its first entry.
constexpr std::size_t MaxWalkBack = 4096;
// The positions of one part of the work, and the most threads sharing it.
constexpr std::size_t ScanPartPositions = 262144;
constexpr std::size_t MaxScanThreads = 16;
// A split table of any base is looked for where its first four entries
// lead to four strings that follow one another: at one of 254 distances,
// chance fits three strings' steps in a few places of every 64 KB of code.
constexpr std::size_t MinSplitAnyEntries = MinScanEntries + 1;

// The value of the entry at `at` of Width bytes, Step bytes from one
// stored byte to the next: the inner loop's reading, unrolled.
template <std::size_t Width, bool BigEndian>
[[nodiscard]] inline std::uint32_t ValueAt(const std::uint8_t* at, std::size_t step) {
    std::uint32_t value = 0;
    for (std::size_t b = 0; b < Width; ++b)
        value = value << 8 | at[(BigEndian ? b : Width - 1 - b) * step];
    return value;
}

// The scan of one layout at one split distance (0 for unsplit layouts) over
// the positions [from, to) of its first entries.
class LayoutScan final {
public:
    LayoutScan(std::size_t layoutIndex, const Layout& layout, std::span<const std::uint8_t> image,
               const ScanTargets& targets, std::size_t split, std::vector<ScannedTable>& tables)
        : index_(layoutIndex), layout_(layout), image_(image), targets_(targets),
          split_(static_cast<std::uint32_t>(split)), reader_(layout, image, split),
          stride_(static_cast<std::int64_t>(layout.stride)), tables_(tables) {}

    // The last position an entry may start at, or nothing.
    [[nodiscard]] std::optional<std::size_t> LastPosition() const {
        if (image_.size() < layout_.headerSize + reader_.span())
            return std::nullopt;
        return image_.size() - reader_.span();
    }

    void Run(std::size_t from, std::size_t to) {
        switch (layout_.width * 2 + (layout_.bigEndian ? 1 : 0)) {
        case 4:
            return RunWith<2, false>(from, to);
        case 5:
            return RunWith<2, true>(from, to);
        case 6:
            return RunWith<3, false>(from, to);
        case 7:
            return RunWith<3, true>(from, to);
        case 8:
            return RunWith<4, false>(from, to);
        default:
            return RunWith<4, true>(from, to);
        }
    }

    // A 16-bit split table of CPU addresses through the entry at `at`, its
    // bytes already known to lead to a string of some bank.
    void TrySplitCpu(std::size_t at) { TryCpu(at, static_cast<std::uint32_t>(reader_.Value(at))); }
    // A 16-bit split self-relative table through the entry at `at` with
    // this base, its bytes already known to lead to strings.
    void TrySplitSelf(std::size_t at, std::int64_t base) { TryBase(at, base, false); }
    // A 16-bit split table of any base through the entry at `at`.
    void TrySplitAny(std::size_t at) { TryAny(at, MinSplitAnyEntries); }

private:
    template <std::size_t Width, bool BigEndian> void RunWith(std::size_t from, std::size_t to) {
        const std::uint8_t* bytes = image_.data();
        const std::size_t step = layout_.split ? split_ : 1;
        constexpr unsigned bits = 8 * Width;
        constexpr std::int64_t sign = std::int64_t{1} << (bits - 1);
        switch (layout_.origin) {
        case Origin::Cpu:
            for (std::size_t at = from; at < to; ++at) {
                const std::uint32_t value = ValueAt<Width, BigEndian>(bytes + at, step);
                // Most positions end here: no string lies at this offset of
                // any 8 KB bank.
                if ((value & 0x8000) != 0 && targets_.AnyBankAt(value & (SmallBank - 1)))
                    TryCpu(at, value);
            }
            break;
        case Origin::Self:
            for (std::size_t at = from; at < to; ++at) {
                const std::uint32_t value = ValueAt<Width, BigEndian>(bytes + at, step);
                const std::int64_t compared = (static_cast<std::int64_t>(value) ^ sign) - sign +
                                              static_cast<std::int64_t>(at);
                for (std::int64_t base = 0; base <= static_cast<std::int64_t>(Width); ++base)
                    if (targets_.Marked(compared - base))
                        TryBase(at, base, false);
            }
            break;
        case Origin::Any:
            for (std::size_t at = from; at < to; ++at)
                TryAny(at, MinScanEntries);
            break;
        }
    }

    [[nodiscard]] bool Leads(std::int64_t at, std::int64_t base) const {
        return reader_.Inside(at) &&
               targets_.Marked(reader_.Compared(static_cast<std::size_t>(at)) - base);
    }

    void TryCpu(std::size_t at, std::uint32_t value) {
        const std::uint32_t within = value & (SmallBank - 1);
        for (const std::uint32_t bank : targets_.BanksAt(within)) {
            const std::int64_t target =
                static_cast<std::int64_t>(layout_.headerSize + bank * SmallBank + within);
            TryBase(at, std::int64_t{value} - target, false);
        }
    }

    // An any-base table whose entries from `at` on lead to `following`
    // strings (three or more) that follow one another.
    void TryAny(std::size_t at, std::size_t following) {
        std::array<std::int64_t, MinSplitAnyEntries - 1> gaps{};
        const std::int64_t v0 = reader_.Compared(at);
        std::int64_t previous = v0;
        for (std::size_t k = 0; k + 1 < following; ++k) {
            const auto entry =
                static_cast<std::int64_t>(at) + static_cast<std::int64_t>(k + 1) * stride_;
            if (!reader_.Inside(entry))
                return;
            const std::int64_t value = reader_.Compared(static_cast<std::size_t>(entry));
            gaps[k] = value - previous;
            if (gaps[k] <= 0 || gaps[k] > MaxAnyGap)
                return;
            previous = value;
        }
        for (const std::uint32_t start : targets_.FirstOfThree(gaps[0], gaps[1])) {
            // Each further string follows the two before it.
            std::int64_t place = start;
            bool follows = true;
            for (std::size_t k = 2; k + 1 < following && follows; ++k) {
                place += gaps[k - 2];
                const auto then = targets_.FirstOfThree(gaps[k - 1], gaps[k]);
                follows = std::find(then.begin(), then.end(), place) != then.end();
            }
            if (follows)
                TryBase(at, v0 - start, true);
        }
    }

    // The table through the entry at `at` with this base, kept when it has
    // enough entries and starts here; a table found from the middle (any
    // base) is followed back to its first entry.
    void TryBase(std::size_t at, std::int64_t base, bool walkBack) {
        auto first = static_cast<std::int64_t>(at);
        if (!Leads(first + stride_, base) || !Leads(first + 2 * stride_, base))
            return;
        if (Leads(first - stride_, base)) {
            if (!walkBack)
                return; // found at its first entry
            for (std::size_t k = 0; k < MaxWalkBack && Leads(first - stride_, base); ++k)
                first -= stride_;
        }
        // A table's bytes are no string's: entries whose first byte (or a
        // split table's first far byte) lies in a marked string are text
        // read as pointers.
        if (targets_.InString(first) || (layout_.split && targets_.InString(first + split_)))
            return;
        std::uint32_t entries = 0;
        // A table leads to MinScanEntries strings or more: entries that lead
        // to one or two (repeated bytes, padding, a tile's rows read as
        // words) are runs of equal words, no table.
        std::array<std::int64_t, MinScanEntries> distinct{};
        std::size_t strings = 0;
        // A split table's low bytes end where its high bytes begin.
        const std::int64_t end =
            layout_.split ? first + split_ : std::numeric_limits<std::int64_t>::max();
        for (std::int64_t entry = first; entry < end && Leads(entry, base); entry += stride_) {
            ++entries;
            const std::int64_t target = reader_.Compared(static_cast<std::size_t>(entry)) - base;
            if (strings < distinct.size() &&
                std::find(distinct.begin(), distinct.begin() + static_cast<std::ptrdiff_t>(strings),
                          target) == distinct.begin() + static_cast<std::ptrdiff_t>(strings))
                distinct[strings++] = target;
        }
        if (strings < MinScanEntries)
            return;
        if (tables_.size() == MaxScannedTables)
            throw RomError("More than " + std::to_string(MaxScannedTables) +
                           " tables lead to strings: the table file does not fit this image");
        ScannedTable table;
        table.layout = index_;
        table.hit.position = static_cast<std::uint32_t>(first);
        table.hit.splitDistance = split_;
        table.hit.base = base;
        table.entries = entries;
        tables_.push_back(table);
    }

    std::size_t index_;
    const Layout& layout_;
    std::span<const std::uint8_t> image_;
    const ScanTargets& targets_;
    std::uint32_t split_;
    EntryReader reader_;
    std::int64_t stride_;
    std::vector<ScannedTable>& tables_;
};

// The 16-bit split tables of CPU addresses whose first entries lie at
// [from, to), at every split distance. An entry's fixed byte (the low byte
// little-endian, the high byte big-endian) must be one that some string's
// CPU address has, for each of the first three entries, before the
// distances are tried; each distance then tests the other bytes.
void ScanSplitPart(std::size_t layoutIndex, const Layout& layout,
                   std::span<const std::uint8_t> image, const ScanTargets& targets,
                   std::size_t from, std::size_t to, std::vector<ScannedTable>& tables) {
    // Which first stored bytes some string's address has.
    std::array<bool, 256> fixedFits{};
    for (std::uint32_t within = 0; within < SmallBank; ++within) {
        if (!targets.AnyBankAt(within))
            continue;
        if (layout.bigEndian)
            for (std::uint32_t high = 0x80 | within >> 8; high < 0x100; high += 0x20)
                fixedFits[high] = true;
        else
            fixedFits[within & 0xFF] = true;
    }
    const std::size_t stride = layout.stride;
    const std::uint8_t* bytes = image.data();
    const auto fits = [&](std::uint32_t fixed, std::uint32_t other) {
        const std::uint32_t low = layout.bigEndian ? other : fixed;
        const std::uint32_t high = layout.bigEndian ? fixed : other;
        return (high & 0x80) != 0 && targets.AnyBankAt((high & 0x1F) << 8 | low);
    };
    for (std::size_t at = from; at < to; ++at) {
        if (at + 2 * stride >= image.size() || !fixedFits[bytes[at]] ||
            !fixedFits[bytes[at + stride]] || !fixedFits[bytes[at + 2 * stride]])
            continue;
        for (std::size_t split = detail::SmallestSplitDistance(layout, MinScanEntries);
             split <= MaxSplitDistance && at + 2 * stride + split < image.size(); ++split) {
            if (!fits(bytes[at], bytes[at + split]) ||
                !fits(bytes[at + stride], bytes[at + stride + split]) ||
                !fits(bytes[at + 2 * stride], bytes[at + 2 * stride + split]))
                continue;
            LayoutScan(layoutIndex, layout, image, targets, split, tables).TrySplitCpu(at);
        }
    }
}

// The 16-bit split tables of any base whose first entries lie at [from,
// to), at every split distance. The steps between the first four entries'
// near bytes (the low bytes little-endian, the high ones big-endian) must be
// ones that four strings that follow one another can have, once a
// position; at each distance the far bytes' steps too, before the whole
// values are tried.
void ScanSplitAnyPart(std::size_t layoutIndex, const Layout& layout,
                      std::span<const std::uint8_t> image, const ScanTargets& targets,
                      std::size_t from, std::size_t to, std::vector<ScannedTable>& tables) {
    const std::size_t stride = layout.stride;
    const std::uint8_t* bytes = image.data();
    const auto stepsFit = [&](std::size_t at, bool high) {
        const auto step = [&](std::size_t e) {
            return static_cast<std::uint8_t>(bytes[at + (e + 1) * stride] - bytes[at + e * stride]);
        };
        return targets.StepsOfThree(high, step(0), step(1)) &&
               targets.StepsOfThree(high, step(1), step(2));
    };
    const std::size_t span = (MinSplitAnyEntries - 1) * stride;
    const std::size_t shortest = detail::SmallestSplitDistance(layout, MinSplitAnyEntries);
    for (std::size_t at = from; at < to && at + span + shortest < image.size(); ++at) {
        if (!stepsFit(at, layout.bigEndian))
            continue;
        for (std::size_t split = shortest;
             split <= MaxSplitDistance && at + span + split < image.size(); ++split)
            if (stepsFit(at + split, !layout.bigEndian))
                LayoutScan(layoutIndex, layout, image, targets, split, tables).TrySplitAny(at);
    }
}

using Bits256 = std::array<std::uint64_t, 4>;

[[nodiscard]] bool Has(const Bits256& set, std::uint8_t byte) {
    return ((set[byte >> 6] >> (byte & 63)) & 1) != 0;
}

[[nodiscard]] bool Empty(const Bits256& set) {
    return (set[0] | set[1] | set[2] | set[3]) == 0;
}

// The 64 bits of `bits` from bit `from` on, those outside it clear.
[[nodiscard]] std::uint64_t Word64(std::span<const std::uint64_t> bits, std::int64_t from) {
    const std::int64_t word = from >> 6; // rounds down below 0 too
    const auto shift = static_cast<unsigned>(from & 63);
    const auto at = [&](std::int64_t w) {
        return w >= 0 && w < static_cast<std::int64_t>(bits.size())
                   ? bits[static_cast<std::size_t>(w)]
                   : std::uint64_t{0};
    };
    const std::uint64_t low = at(word);
    return shift == 0 ? low : low >> shift | at(word + 1) << (64 - shift);
}

[[nodiscard]] Bits256 Window(std::span<const std::uint64_t> bits, std::int64_t from) {
    return {Word64(bits, from), Word64(bits, from + 64), Word64(bits, from + 128),
            Word64(bits, from + 192)};
}

// The marked places as split self-relative entries look them up: a bitmap,
// and 256 rows by the place's low byte (row r, bit j: place r + 256 j).
class SelfSplitIndex final {
public:
    SelfSplitIndex(const ScanTargets& targets, std::size_t imageSize)
        : flat_((imageSize + 63) / 64), rowWords_(((imageSize + 255) / 256 + 63) / 64),
          rows_(256 * rowWords_) {
        for (const std::uint32_t at : targets.positions()) {
            flat_[at >> 6] |= std::uint64_t{1} << (at & 63);
            const std::size_t j = at >> 8;
            rows_[(at & 0xFF) * rowWords_ + (j >> 6)] |= std::uint64_t{1} << (j & 63);
        }
    }

    // The far bytes that, with the near byte at `at` and this base, make
    // an entry lead to a marked place. Little-endian the near byte is the
    // low one, and with the entry's place it fixes the target's low byte:
    // the high bytes that reach a place of that residue within 32 KB are
    // one 256-bit window of its row. Big-endian the near high byte fixes
    // the target's 256-byte page, whose marks are the low bytes that fit.
    [[nodiscard]] Bits256 FarBytes(bool bigEndian, std::size_t at, std::uint8_t nearByte,
                                   std::int64_t base) const {
        const std::int64_t from = static_cast<std::int64_t>(at) - base;
        if (bigEndian)
            return Window(flat_, from + 256 * static_cast<std::int8_t>(nearByte));
        const std::int64_t low = from + nearByte; // the target less 256 times the signed high
        const std::span<const std::uint64_t> row =
            std::span(rows_).subspan(static_cast<std::size_t>(low & 0xFF) * rowWords_, rowWords_);
        // Bit i of the window is a high byte of i - 128 as signed: swap the
        // halves to index it by the byte.
        const Bits256 window = Window(row, (low >> 8) - 128);
        return {window[2], window[3], window[0], window[1]};
    }

private:
    std::vector<std::uint64_t> flat_;
    std::size_t rowWords_;
    std::vector<std::uint64_t> rows_;
};

// The 16-bit split self-relative tables whose first entries lie at
// [from, to), at every split distance. For each base, each of the first
// three entries' near byte gives the set of far bytes that can lead to a
// string; a position where no base leaves all three sets filled ends
// there, and a distance is tried only where the three far bytes are in
// their sets.
void ScanSelfSplitPart(std::size_t layoutIndex, const Layout& layout,
                       std::span<const std::uint8_t> image, const ScanTargets& targets,
                       const SelfSplitIndex& index, std::size_t from, std::size_t to,
                       std::vector<ScannedTable>& tables) {
    const std::size_t stride = layout.stride;
    const std::uint8_t* bytes = image.data();
    const std::size_t shortest = detail::SmallestSplitDistance(layout, MinScanEntries);
    const auto maxBase = static_cast<std::int64_t>(layout.width);
    for (std::size_t at = from; at < to && at + 2 * stride + shortest < image.size(); ++at) {
        std::array<Bits256, 3> fits{};
        bool any = false;
        for (std::int64_t base = 0; base <= maxBase; ++base) {
            std::array<Bits256, 3> sets{};
            bool filled = true;
            for (std::size_t e = 0; e < 3 && filled; ++e) {
                const std::size_t entry = at + e * stride;
                sets[e] = index.FarBytes(layout.bigEndian, entry, bytes[entry], base);
                filled = !Empty(sets[e]);
            }
            if (!filled)
                continue;
            any = true;
            for (std::size_t e = 0; e < 3; ++e)
                for (std::size_t w = 0; w < 4; ++w)
                    fits[e][w] |= sets[e][w];
        }
        if (!any)
            continue;
        for (std::size_t split = shortest;
             split <= MaxSplitDistance && at + 2 * stride + split < image.size(); ++split) {
            if (!Has(fits[0], bytes[at + split]) || !Has(fits[1], bytes[at + stride + split]) ||
                !Has(fits[2], bytes[at + 2 * stride + split]))
                continue;
            LayoutScan scan(layoutIndex, layout, image, targets, split, tables);
            for (std::int64_t base = 0; base <= maxBase; ++base)
                scan.TrySplitSelf(at, base);
        }
    }
}

} // namespace

void ScanLayouts(std::span<const Layout> layouts, std::span<const std::uint8_t> image,
                 const ScanTargets& targets, std::vector<ScannedTable>& tables) {
    // The work in parts of one layout and a range of positions, taken in
    // turn by the threads; a split layout's part tries every distance.
    struct Part {
        std::size_t layout;
        std::size_t from;
        std::size_t to;
    };
    std::vector<Part> parts;
    for (std::size_t l = 0; l < layouts.size(); ++l) {
        const Layout& layout = layouts[l];
        // Split tables are scanned as 16-bit entries, the only split width
        // the layouts of a scan hold: a few looks at their first entries'
        // bytes rule out most positions and distances.
        if (layout.split && layout.width != 2)
            continue;
        // A split table's part checks each distance's bounds itself.
        std::vector<ScannedTable> none;
        const auto last =
            layout.split
                ? (image.size() > layout.headerSize ? std::optional<std::size_t>(image.size() - 1)
                                                    : std::nullopt)
                : LayoutScan(l, layout, image, targets, 0, none).LastPosition();
        if (!last)
            continue;
        for (std::size_t from = layout.headerSize; from <= *last; from += ScanPartPositions)
            parts.push_back({l, from, std::min(*last + 1, from + ScanPartPositions)});
    }
    std::optional<SelfSplitIndex> selfIndex;
    if (std::any_of(parts.begin(), parts.end(), [&](const Part& part) {
            return layouts[part.layout].split && layouts[part.layout].origin == Origin::Self;
        }))
        selfIndex.emplace(targets, image.size());
    const std::size_t threads =
        std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, MaxScanThreads);
    std::vector<std::vector<ScannedTable>> found(threads);
    std::vector<std::string> failures(threads);
    std::atomic<std::size_t> next{0};
    WorkerThreads::Shared().Run(threads, [&](std::size_t thread) {
        try {
            for (std::size_t k = next++; k < parts.size(); k = next++) {
                const Part& part = parts[k];
                if (layouts[part.layout].split && layouts[part.layout].origin == Origin::Self)
                    ScanSelfSplitPart(part.layout, layouts[part.layout], image, targets, *selfIndex,
                                      part.from, part.to, found[thread]);
                else if (layouts[part.layout].split && layouts[part.layout].origin == Origin::Any)
                    ScanSplitAnyPart(part.layout, layouts[part.layout], image, targets, part.from,
                                     part.to, found[thread]);
                else if (layouts[part.layout].split)
                    ScanSplitPart(part.layout, layouts[part.layout], image, targets, part.from,
                                  part.to, found[thread]);
                else
                    LayoutScan(part.layout, layouts[part.layout], image, targets, 0, found[thread])
                        .Run(part.from, part.to);
            }
        } catch (const RomError& error) {
            failures[thread] = error.what();
            next = parts.size();
        }
    });
    for (const std::string& failure : failures)
        if (!failure.empty())
            throw RomError(failure);
    const std::size_t before = tables.size();
    for (const auto& list : found)
        tables.insert(tables.end(), list.begin(), list.end());
    // In one order whatever the threads did; an any-base table found from
    // two of its positions is one.
    const auto key = [](const ScannedTable& t) {
        return std::make_tuple(t.layout, t.hit.position, t.hit.splitDistance, t.hit.base);
    };
    std::sort(tables.begin() + static_cast<std::ptrdiff_t>(before), tables.end(),
              [&](const ScannedTable& a, const ScannedTable& b) { return key(a) < key(b); });
    tables.erase(
        std::unique(tables.begin() + static_cast<std::ptrdiff_t>(before), tables.end(),
                    [&](const ScannedTable& a, const ScannedTable& b) { return key(a) == key(b); }),
        tables.end());
    if (tables.size() > MaxScannedTables)
        throw RomError("More than " + std::to_string(MaxScannedTables) +
                       " tables lead to strings: the table file does not fit this image");
}

} // namespace varnis
