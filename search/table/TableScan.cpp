#include "search/table/TableScan.h"

#include "search/rom/RomError.h"
#include "search/layout/WorkerThreads.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <map>
#include <numeric>
#include <optional>
#include <set>
#include <string_view>
#include <thread>
#include <tuple>
#include <utility>

namespace varnis {
namespace {

constexpr std::size_t SmallBank = 8192;
// The largest step between the strings of an any-base table's first three
// entries: longer strings than this are rare in a game's text.
constexpr std::int64_t MaxAnyGap = 4096;
// Past these the scan stops: so many tables say the table does not fit the
// image's bytes.
constexpr std::size_t MaxScannedTables = 200'000;
// How far back an any-base run is followed to its first entry.
constexpr std::size_t MaxWalkBack = 4096;
// The positions of one part of the work, and the most threads sharing it.
constexpr std::size_t ScanPartPositions = 262144;
constexpr std::size_t MaxScanThreads = 16;

[[nodiscard]] std::uint64_t ThreeKey(std::int64_t first, std::int64_t second) {
    return static_cast<std::uint64_t>(first) << 32 | static_cast<std::uint64_t>(second);
}

// Reads a layout's entries as the layout search does, with the bounds the
// scan needs.
class EntryReader final {
public:
    EntryReader(const Layout& layout, std::span<const std::uint8_t> image, std::size_t split)
        : layout_(layout), image_(image), step_(layout.split ? split : 1),
          span_((layout.width - 1) * step_ + 1) {}

    // Whether the entry at `at` lies wholly in the PRG data.
    [[nodiscard]] bool Inside(std::int64_t at) const {
        return at >= static_cast<std::int64_t>(layout_.headerSize) &&
               at + static_cast<std::int64_t>(span_) <= static_cast<std::int64_t>(image_.size());
    }
    [[nodiscard]] std::uint64_t Value(std::size_t at) const {
        std::uint64_t value = 0;
        for (std::size_t b = 0; b < layout_.width; ++b) {
            const std::size_t stored = layout_.bigEndian ? b : layout_.width - 1 - b;
            value = value << 8 | image_[at + stored * step_];
        }
        return value;
    }
    // What the entry's value is compared by: itself, or for a self-relative
    // entry its signed distance counted from its own first byte.
    [[nodiscard]] std::int64_t Compared(std::size_t at) const {
        const std::uint64_t value = Value(at);
        if (layout_.origin != Origin::Self)
            return static_cast<std::int64_t>(value);
        const unsigned bits = static_cast<unsigned>(8 * layout_.width);
        const std::int64_t sign = std::int64_t{1} << (bits - 1);
        return (static_cast<std::int64_t>(value) ^ sign) - sign + static_cast<std::int64_t>(at);
    }
    [[nodiscard]] std::size_t span() const { return span_; }

private:
    const Layout& layout_;
    std::span<const std::uint8_t> image_;
    std::size_t step_;
    std::size_t span_;
};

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
                TryAny(at);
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

    void TryAny(std::size_t at) {
        const auto second = static_cast<std::int64_t>(at) + stride_;
        if (!reader_.Inside(second + stride_))
            return;
        const std::int64_t v0 = reader_.Compared(at);
        const std::int64_t first = reader_.Compared(static_cast<std::size_t>(second)) - v0;
        if (first <= 0 || first > MaxAnyGap)
            return;
        const std::int64_t next =
            reader_.Compared(static_cast<std::size_t>(second + stride_)) - v0 - first;
        if (next <= 0 || next > MaxAnyGap)
            return;
        for (const std::uint32_t start : targets_.FirstOfThree(first, next))
            TryBase(at, v0 - start, true);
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
        // A table's bytes are no string's: entries whose first byte lies
        // in a marked string are text read as pointers.
        if (targets_.InString(first))
            return;
        std::uint32_t entries = 0;
        // A table leads to MinScanEntries strings or more: entries that lead
        // to one or two (repeated bytes, padding, a tile's rows read as
        // words) are runs of equal words, no table.
        std::array<std::int64_t, MinScanEntries> distinct{};
        std::size_t strings = 0;
        for (std::int64_t entry = first; Leads(entry, base); entry += stride_) {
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
        for (std::size_t split = (MinScanEntries - 1) * stride + 1;
             split <= 256 && at + 2 * stride + split < image.size(); ++split) {
            if (!fits(bytes[at], bytes[at + split]) ||
                !fits(bytes[at + stride], bytes[at + stride + split]) ||
                !fits(bytes[at + 2 * stride], bytes[at + 2 * stride + split]))
                continue;
            LayoutScan(layoutIndex, layout, image, targets, split, tables).TrySplitCpu(at);
        }
    }
}

// The bytes a table's entries take, first to last.
[[nodiscard]] std::pair<std::int64_t, std::int64_t> ByteRange(const Layout& layout,
                                                              const ScannedTable& table) {
    const std::int64_t first = table.hit.position;
    const std::int64_t step = layout.split ? table.hit.splitDistance : 1;
    const std::int64_t last =
        first + std::int64_t{table.entries - 1} * static_cast<std::int64_t>(layout.stride) +
        static_cast<std::int64_t>(layout.width - 1) * step;
    return {first, last};
}

// Whether every entry of the table is an entry of the other, read through
// the same bytes in the same order (another origin or base, or every
// second entry of it).
[[nodiscard]] bool SameEntries(std::span<const Layout> layouts, const ScannedTable& table,
                               const ScannedTable& other) {
    const Layout& a = layouts[table.layout];
    const Layout& b = layouts[other.layout];
    if (a.width != b.width || a.bigEndian != b.bigEndian || a.split != b.split ||
        table.hit.splitDistance != other.hit.splitDistance || a.stride % b.stride != 0)
        return false;
    const std::int64_t offset = std::int64_t{table.hit.position} - other.hit.position;
    const auto stride = static_cast<std::int64_t>(b.stride);
    const std::int64_t last =
        offset + std::int64_t{table.entries - 1} * static_cast<std::int64_t>(a.stride);
    return offset >= 0 && offset % stride == 0 &&
           last / stride < static_cast<std::int64_t>(other.entries);
}

// Whether two byte ranges share a byte: two tables never do, so two
// readings that do read one table's bytes.
[[nodiscard]] bool Overlap(std::pair<std::int64_t, std::int64_t> a,
                           std::pair<std::int64_t, std::int64_t> b) {
    return a.first <= b.second && b.first <= a.second;
}

// A table of tables scored as ranking scores tables of strings: each entry
// leading to a table's first entry counts as ending cleanly after an end.
[[nodiscard]] CandidateScore ScoreTableOfTables(const TableView& view,
                                                std::span<const std::uint8_t> image) {
    CandidateScore score;
    score.extent = {0, view.givenCount};
    score.tableStart = view.position;
    score.given = score.clean = score.afterEnd = view.givenCount;
    score.mapsLikeABank = view.cpuAddresses;
    score.sameBank = true;
    score.ascending = true;
    std::optional<std::uint32_t> previous;
    for (std::int64_t index = 0; index < view.givenCount; ++index) {
        const auto at = EntryPosition(view, image, index);
        const auto target = EntryTarget(view, image, index);
        if (!at || !target)
            continue;
        score.mapsLikeABank = score.mapsLikeABank &&
                              MapsLikeABank(view, image, PointerValue(view, image, *at), *target);
        score.sameBank = score.sameBank && (*target - view.prgStart) / 16384 ==
                                               (view.position - view.prgStart) / 16384;
        score.ascending = score.ascending && (!previous || *target > *previous);
        previous = target;
    }
    for (const ScoreReason& reason : ReasonsOf(score))
        score.points += reason.points;
    return score;
}

} // namespace

ScanTargets::ScanTargets(std::vector<std::uint32_t> positions, std::size_t imageSize,
                         std::size_t prgStart, const StringIndex* strings)
    : positions_(std::move(positions)), bits_((imageSize + 63) / 64), size_(imageSize),
      prgStart_(prgStart) {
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
        if (firstGap <= MaxAnyGap && secondGap <= MaxAnyGap)
            threes_[ThreeKey(firstGap, secondGap)].push_back(positions_[i]);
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

namespace {

// Whether a decoded string reads as text: at least one letter or digit (or
// a character beyond ASCII, such as kana), and at least twice as many of
// them as other signs. Spaces count for neither.
[[nodiscard]] bool ReadsAsText(std::string_view text) {
    std::size_t letters = 0;
    std::size_t signs = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80) {
            letters += (byte & 0xC0) != 0x80 ? 1 : 0; // one a character
        } else if (std::isalnum(byte) != 0) {
            ++letters;
        } else if (byte != ' ' && byte != '\n') {
            ++signs;
        }
    }
    return letters > 0 && letters >= 2 * signs;
}

} // namespace

std::vector<std::uint32_t> FindStringStarts(const TextTable& table,
                                            std::span<const std::uint8_t> image,
                                            std::size_t prgStart, const StringIndex& strings) {
    // The last bytes of the end tokens: only after one of them can a token
    // end, so the others need no look at the table.
    std::array<bool, 256> endsToken{};
    for (const TableEntry& entry : table.entries)
        if (entry.kind == TokenKind::End && !entry.key.empty())
            endsToken[entry.key.back()] = true;
    std::vector<std::uint32_t> candidates;
    // Where the run of clean places that `at` is in began, and whether an
    // end token came just before it. Every place of a string is a clean
    // start of the rest of it; a block's first string may follow bytes that
    // happen to decode, so the first few places of a run that follows no
    // end token are each taken for its start.
    std::size_t runStart = prgStart;
    bool runAfterEnd = true;
    bool previousClean = false;
    for (std::size_t at = prgStart; at < image.size(); ++at) {
        const StringIndex::StringAt string = strings.At(at, ScanStringBytes);
        const bool clean = string.ended && string.unknownBytes == 0 && !string.empty;
        if (clean && !previousClean) {
            runStart = at;
            runAfterEnd =
                at == prgStart || (endsToken[image[at - 1]] && EndTokenEndsAt(table, image, at));
        }
        previousClean = clean;
        if (!clean)
            continue;
        if (runAfterEnd ? at == runStart
                        : at - runStart < BlockStartPlaces && string.length > MinBlockStringBytes)
            candidates.push_back(static_cast<std::uint32_t>(at));
    }
    // Strings come in blocks: a start is kept when the string before it, or
    // the one after it, is a string too, and it reads as text.
    std::vector<std::uint32_t> ends(candidates.size());
    std::vector<bool> isCandidate(image.size() + 1, false);
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        ends[i] = candidates[i] +
                  static_cast<std::uint32_t>(strings.At(candidates[i], ScanStringBytes).length);
        isCandidate[candidates[i]] = true;
    }
    std::vector<bool> endsString(image.size() + 1, false);
    for (const std::uint32_t end : ends)
        endsString[end] = true;
    std::vector<std::uint32_t> starts;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (!isCandidate[ends[i]] && !endsString[candidates[i]])
            continue;
        if (ReadsAsText(DecodeText(table, image.subspan(candidates[i]), ScanStringBytes).text))
            starts.push_back(candidates[i]);
    }
    return starts;
}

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
        // Split tables of CPU addresses only: a few looks at the three first
        // entries' fixed bytes rule out most positions for every distance.
        // Self-relative and any-base split tables would cost the image's
        // length for each of 254 distances.
        if (layout.split && (layout.origin != Origin::Cpu || layout.width != 2))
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
    const std::size_t threads =
        std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, MaxScanThreads);
    std::vector<std::vector<ScannedTable>> found(threads);
    std::vector<std::string> failures(threads);
    std::atomic<std::size_t> next{0};
    WorkerThreads::Shared().Run(threads, [&](std::size_t thread) {
        try {
            for (std::size_t k = next++; k < parts.size(); k = next++) {
                const Part& part = parts[k];
                if (layouts[part.layout].split)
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

std::vector<std::int64_t> ScannedTargets(std::span<const Layout> layouts,
                                         std::span<const std::uint8_t> image,
                                         const ScannedTable& table) {
    const Layout& layout = layouts[table.layout];
    const EntryReader reader(layout, image, table.hit.splitDistance);
    std::vector<std::int64_t> targets;
    for (std::uint32_t j = 0; j < table.entries; ++j)
        targets.push_back(reader.Compared(table.hit.position + j * layout.stride) - table.hit.base);
    return targets;
}

void FoldReadings(std::span<const Layout> layouts, std::span<const std::uint8_t> image,
                  std::vector<ScannedTable>& tables) {
    // The readings that may stand for others first: the most entries, then
    // the widest whose bytes above the address read as a bank number (they
    // explain more of the entries' bytes), then the most specific layout.
    const std::size_t banks = image.size() / SmallBank + 1;
    const auto order = [&](const ScannedTable& t) {
        const Layout& layout = layouts[t.layout];
        std::size_t width = 2;
        if (layout.width > 2 && layout.origin == Origin::Cpu) {
            // A bank byte is a bank's number; $FF padding above a 16-bit
            // address explains nothing.
            const std::uint64_t upper =
                EntryReader(layout, image, t.hit.splitDistance).Value(t.hit.position) >> 16;
            const std::uint64_t allOnes = (std::uint64_t{1} << (8 * (layout.width - 2))) - 1;
            width = upper < banks && upper != allOnes ? layout.width : 2;
        }
        return std::make_tuple(t.entries, width, SIZE_MAX - t.layout);
    };
    std::stable_sort(
        tables.begin(), tables.end(),
        [&](const ScannedTable& a, const ScannedTable& b) { return order(b) < order(a); });
    struct Kept {
        std::size_t index;
        std::pair<std::int64_t, std::int64_t> bytes;
        std::vector<std::int64_t> targets; // sorted
    };
    // Kept readings by their first byte, so that those a reading overlaps
    // are found among few.
    std::multimap<std::int64_t, Kept> kept;
    std::int64_t longest = 0;
    std::vector<ScannedTable> out;
    for (std::size_t i = 0; i < tables.size(); ++i) {
        const ScannedTable& table = tables[i];
        const auto bytes = ByteRange(layouts[table.layout], table);
        std::vector<std::int64_t> targets = ScannedTargets(layouts, image, table);
        std::sort(targets.begin(), targets.end());
        targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
        Kept* into = nullptr;
        for (auto it = kept.lower_bound(bytes.first - longest);
             it != kept.end() && it->first <= bytes.second && into == nullptr; ++it) {
            Kept& other = it->second;
            if (other.bytes.second < bytes.first)
                continue;
            if (std::includes(other.targets.begin(), other.targets.end(), targets.begin(),
                              targets.end()) ||
                SameEntries(layouts, table, out[other.index]) || Overlap(bytes, other.bytes))
                into = &other;
        }
        if (into != nullptr) {
            ++out[into->index].folded;
            continue;
        }
        longest = std::max(longest, bytes.second - bytes.first);
        kept.emplace(bytes.first, Kept{out.size(), bytes, std::move(targets)});
        out.push_back(table);
    }
    tables = std::move(out);
}

TableView ViewOfScanned(std::span<const Layout> layouts, std::span<const std::uint8_t> image,
                        const ScannedTable& table, std::size_t bankSize) {
    return ViewOfLayoutHit(layouts[table.layout], table.hit, image, std::nullopt, table.entries,
                           bankSize);
}

ScanResult ScanImage(std::span<const Layout> layouts, const TextTable& table,
                     std::span<const std::uint8_t> image, std::size_t prgStart,
                     std::size_t bankSize) {
    ScanResult result;
    const StringIndex strings(table, image);
    result.stringStarts = FindStringStarts(table, image, prgStart, strings);
    const ScanTargets starts(result.stringStarts, image.size(), prgStart, &strings);
    std::vector<ScannedTable> tables;
    ScanLayouts(layouts, image, starts, tables);
    FoldReadings(layouts, image, tables);

    std::vector<CandidateScore> scores;
    scores.reserve(tables.size());
    for (const ScannedTable& found : tables)
        scores.push_back(ScoreCandidate(ViewOfScanned(layouts, image, found, bankSize), image,
                                        table, false, &strings, true));

    // The tables' first entries are the targets of the tables of tables:
    // the first the scan found, and the first of the table's extent when
    // plausible entries before it (strings that follow no end token) lead
    // it further back.
    std::vector<std::uint32_t> firsts;
    for (std::size_t i = 0; i < tables.size(); ++i) {
        firsts.push_back(tables[i].hit.position);
        firsts.push_back(scores[i].tableStart);
    }
    const ScanTargets tableStarts(firsts, image.size(), prgStart);
    std::vector<ScannedTable> ofTables;
    ScanLayouts(layouts, image, tableStarts, ofTables);
    FoldReadings(layouts, image, ofTables);
    for (ScannedTable& found : ofTables) {
        found.ofTables = true;
        tables.push_back(found);
        scores.push_back(ScoreTableOfTables(ViewOfScanned(layouts, image, found, bankSize), image));
    }

    std::vector<std::size_t> order(tables.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const auto key = [&](std::size_t i) {
            return std::make_tuple(-scores[i].points,
                                   -static_cast<std::int64_t>(scores[i].extent.count),
                                   tables[i].hit.position, tables[i].layout);
        };
        return key(a) < key(b);
    });
    for (const std::size_t i : order) {
        result.tables.push_back(tables[i]);
        result.scores.push_back(scores[i]);
    }
    return result;
}

namespace reference {

void ScanLayouts(std::span<const Layout> layouts, std::span<const std::uint8_t> image,
                 std::span<const std::uint32_t> marked, const StringIndex* strings,
                 std::vector<ScannedTable>& tables) {
    std::vector<std::uint32_t> places(marked.begin(), marked.end());
    std::sort(places.begin(), places.end());
    places.erase(std::unique(places.begin(), places.end()), places.end());
    const auto isMarked = [&](std::int64_t at) {
        return at >= 0 && std::binary_search(places.begin(), places.end(), at);
    };
    // The place after a marked one: the first past its string.
    const auto next = [&](std::uint32_t at) -> std::optional<std::uint32_t> {
        const std::uint32_t end =
            at + (strings != nullptr
                      ? static_cast<std::uint32_t>(strings->At(at, ScanStringBytes).length)
                      : 1);
        const auto found = std::lower_bound(places.begin(), places.end(), end);
        if (found == places.end())
            return std::nullopt;
        return *found;
    };
    // Each marked place with the next two, as far apart as any-base tables
    // are looked for.
    std::vector<std::tuple<std::int64_t, std::int64_t, std::int64_t>> threes;
    for (const std::uint32_t place : places) {
        const auto second = next(place);
        const auto third = second ? next(*second) : std::nullopt;
        if (third && *second - place <= 4096 && *third - *second <= 4096)
            threes.emplace_back(place, *second, *third);
    }
    // The marked places of the PRG data by their offset in an 8 KB bank.
    const std::size_t prgStart = layouts.empty() ? 0 : layouts.front().headerSize;
    std::map<std::uint32_t, std::vector<std::uint32_t>> byWithin;
    for (const std::uint32_t place : places)
        if (place >= prgStart)
            byWithin[static_cast<std::uint32_t>((place - prgStart) % 8192)].push_back(place);
    for (std::size_t l = 0; l < layouts.size(); ++l) {
        const Layout& layout = layouts[l];
        if (layout.split && (layout.origin != Origin::Cpu || layout.width != 2))
            continue;
        std::vector<std::size_t> splits = {0};
        if (layout.split) {
            splits.clear();
            for (std::size_t split = 2 * layout.stride + 1; split <= 256; ++split)
                splits.push_back(split);
        }
        for (const std::size_t split : splits) {
            const std::size_t step = layout.split ? split : 1;
            const auto stride = static_cast<std::int64_t>(layout.stride);
            const auto inside = [&](std::int64_t at) {
                return at >= static_cast<std::int64_t>(layout.headerSize) &&
                       at + static_cast<std::int64_t>((layout.width - 1) * step) <
                           static_cast<std::int64_t>(image.size());
            };
            // The value an entry is compared by, its bytes read one by one.
            const auto compared = [&](std::int64_t at) {
                std::uint64_t value = 0;
                for (std::size_t weight = 0; weight < layout.width; ++weight) {
                    const std::size_t stored =
                        layout.bigEndian ? layout.width - 1 - weight : weight;
                    value |= std::uint64_t{image[static_cast<std::size_t>(at) + stored * step]}
                             << (8 * weight);
                }
                if (layout.origin != Origin::Self)
                    return static_cast<std::int64_t>(value);
                const std::uint64_t sign = std::uint64_t{1} << (8 * layout.width - 1);
                const auto distance = static_cast<std::int64_t>(value & (sign - 1)) -
                                      ((value & sign) != 0 ? static_cast<std::int64_t>(sign) : 0);
                return distance + at;
            };
            const auto leads = [&](std::int64_t at, std::int64_t base) {
                return inside(at) && isMarked(compared(at) - base);
            };
            std::set<std::tuple<std::int64_t, std::int64_t>> found; // first entry, base
            for (auto at = static_cast<std::int64_t>(layout.headerSize); inside(at); ++at) {
                std::vector<std::int64_t> bases;
                const std::int64_t value = compared(at);
                if (layout.origin == Origin::Cpu) {
                    const std::int64_t cpu = value & 0xFFFF;
                    if (const auto same = byWithin.find(static_cast<std::uint32_t>(cpu % 8192));
                        cpu >= 0x8000 && same != byWithin.end())
                        for (const std::uint32_t place : same->second)
                            bases.push_back(value - place);
                } else if (layout.origin == Origin::Self) {
                    for (std::int64_t base = 0; base <= static_cast<std::int64_t>(layout.width);
                         ++base)
                        bases.push_back(base);
                } else if (inside(at + 2 * stride)) {
                    for (const auto& [place, second, third] : threes) {
                        const std::int64_t base = value - place;
                        if (compared(at + stride) - base == second &&
                            compared(at + 2 * stride) - base == third)
                            bases.push_back(base);
                    }
                }
                for (const std::int64_t base : bases) {
                    if (!leads(at, base) || !leads(at + stride, base) ||
                        !leads(at + 2 * stride, base))
                        continue;
                    std::int64_t first = at;
                    while (leads(first - stride, base))
                        first -= stride;
                    found.emplace(first, base);
                }
            }
            for (const auto& [first, base] : found) {
                // Inside a marked string: the last marked place at or
                // before the first byte, when its string reaches it.
                const auto before = std::upper_bound(places.begin(), places.end(), first);
                if (strings != nullptr && before != places.begin() &&
                    first < *std::prev(before) +
                                static_cast<std::int64_t>(
                                    strings->At(*std::prev(before), ScanStringBytes).length))
                    continue;
                std::set<std::int64_t> texts;
                std::uint32_t entries = 0;
                for (std::int64_t entry = first; leads(entry, base); entry += stride) {
                    ++entries;
                    texts.insert(compared(entry) - base);
                }
                if (texts.size() < MinScanEntries)
                    continue;
                ScannedTable table;
                table.layout = l;
                table.hit.position = static_cast<std::uint32_t>(first);
                table.hit.splitDistance = static_cast<std::uint32_t>(split);
                table.hit.base = base;
                table.entries = entries;
                tables.push_back(table);
            }
        }
    }
}

} // namespace reference

} // namespace varnis
