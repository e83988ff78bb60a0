#include "search/layout/Layout.h"

#include "search/rom/RomError.h"
#include "search/layout/WorkerThreads.h"

#include "search/kernels/DifferenceKernels.h"
#include "search/kernels/LayoutKernelBody.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <climits>
#include <cstdint>
#include <exception>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <thread>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace varnis {

namespace {

// The split distance runs up to this: 6502 code reaches a high-byte table
// with an 8-bit index from the low one.
constexpr std::size_t MaxSplitDistance = 256;

// Records longer than this are rare enough that --all-layouts leaves them to
// --stride.
constexpr std::size_t LongestRecord = 8;

// Where stored byte b of entry j lies, counted from the table's start.
std::size_t ByteOffset(const Layout& layout, std::size_t entry, std::size_t byte,
                       std::size_t splitDistance) {
    return entry * layout.stride + byte * (layout.split ? splitDistance : 1);
}

// The stored index of the byte worth 256^weight.
std::size_t StoredIndex(const Layout& layout, std::size_t weight) {
    return layout.bigEndian ? layout.width - 1 - weight : weight;
}

// Bytes from the table's first byte to one past its last.
std::size_t Extent(const Layout& layout, std::size_t entries, std::size_t splitDistance) {
    return ByteOffset(layout, entries - 1, layout.width - 1, splitDistance) + 1;
}

std::size_t SmallestSplitDistance(const Layout& layout, std::size_t entries) {
    return (entries - 1) * layout.stride + 1;
}

// Alike split tables (LayoutHit::alikeTables). One step on moves a 16-bit
// split table's high bytes one byte on and keeps its low bytes where they
// are: little-endian, a distance further; big-endian, where the high bytes
// come first, a position on and a distance back.
struct SplitTable {
    std::size_t position;
    std::size_t distance;
};

bool CollapsesAlike(const Layout& layout) {
    return layout.split && layout.width == 2;
}

SplitTable StepOn(const Layout& layout, SplitTable table) {
    return layout.bigEndian ? SplitTable{table.position + 1, table.distance - 1}
                            : SplitTable{table.position, table.distance + 1};
}

SplitTable StepBack(const Layout& layout, SplitTable table) {
    return layout.bigEndian ? SplitTable{table.position - 1, table.distance + 1}
                            : SplitTable{table.position, table.distance - 1};
}

// For a table the search tries: whether it also tries the table a step on,
// and the one a step back.
bool StepOnSearched(const Layout& layout, std::size_t entries, std::size_t imageSize,
                    SplitTable table) {
    if (layout.bigEndian)
        return table.distance > SmallestSplitDistance(layout, entries);
    return table.distance < MaxSplitDistance &&
           table.position + Extent(layout, entries, table.distance + 1) <= imageSize;
}

bool StepBackSearched(const Layout& layout, std::size_t entries, SplitTable table) {
    if (layout.bigEndian)
        return table.position > layout.headerSize && table.distance < MaxSplitDistance;
    return table.distance > SmallestSplitDistance(layout, entries);
}

// Whether every high byte of this table and of the table a step on is one
// byte value, so that both hold the same entries. The step on must be
// searched.
bool AlikeStepOn(const Layout& layout, std::span<const std::uint8_t> image, std::size_t entries,
                 SplitTable table) {
    const std::size_t high = table.position + (layout.bigEndian ? 0 : table.distance);
    const std::uint8_t value = image[high];
    for (std::size_t j = 0; j < entries; ++j) {
        const std::size_t at = high + j * layout.stride;
        if (image[at] != value || image[at + 1] != value)
            return false;
    }
    return true;
}

// AlikeAfter past its first test, out of line: most tables end before it.
// A plain number comes back whole in a register, where an optional one is
// put together in memory and read back slowly: StoodFor stands for nothing.
constexpr std::uint32_t StoodFor = UINT32_MAX;

[[gnu::noinline]] std::uint32_t AlikeRunAfter(const Layout& layout,
                                              std::span<const std::uint8_t> image,
                                              std::size_t entries, SplitTable table) {
    if (StepBackSearched(layout, entries, table) &&
        AlikeStepOn(layout, image, entries, StepBack(layout, table)))
        return StoodFor;
    std::uint32_t alike = 0;
    for (; StepOnSearched(layout, entries, image.size(), table) &&
           AlikeStepOn(layout, image, entries, table);
         table = StepOn(layout, table))
        ++alike;
    return alike;
}

// How many tables on from this one are alike, or nothing when the table a
// step back is alike and so stands for this one. Inline, so that the answer
// of most tables stays in registers.
[[gnu::always_inline]] inline std::optional<std::uint32_t>
AlikeAfter(const Layout& layout, std::span<const std::uint8_t> image, std::size_t entries,
           SplitTable table) {
    if (!CollapsesAlike(layout))
        return 0;
    // A table a step on or back is alike only where its high bytes and
    // these are one value: the first high byte's, which the byte after it
    // and the one after the last entry's must hold (a step on), or the byte
    // before it and the last entry's (a step back). Most tables end here,
    // even those whose entries' high bytes are alike, as strings of one
    // page give.
    const std::size_t high = table.position + (layout.bigEndian ? 0 : table.distance);
    const std::size_t last = high + (entries - 1) * layout.stride;
    const std::uint8_t value = image[high];
    if (!(last + 1 < image.size() && image[high + 1] == value && image[last + 1] == value) &&
        !(high > 0 && image[high - 1] == value && image[last] == value))
        return 0;
    const std::uint32_t alike = AlikeRunAfter(layout, image, entries, table);
    if (alike == StoodFor)
        return std::nullopt;
    return alike;
}

// The raw value of an entry (EntryValue), here where the exact test, run on
// every candidate, can have it inline.
std::uint64_t RawValue(const Layout& layout, std::span<const std::uint8_t> image,
                       std::size_t position, std::size_t splitDistance, std::size_t entry) {
    std::uint64_t value = 0;
    for (std::size_t weight = layout.width; weight-- > 0;)
        value =
            value << 8 |
            image[position + ByteOffset(layout, entry, StoredIndex(layout, weight), splitDistance)];
    return value;
}

// The value an entry is compared by: its bytes for a CPU address or any base,
// its signed distance plus its own position for a self-relative one.
std::int64_t ComparedValue(const Layout& layout, std::span<const std::uint8_t> image,
                           std::size_t position, std::size_t splitDistance, std::size_t entry) {
    const std::uint64_t raw = RawValue(layout, image, position, splitDistance, entry);
    if (layout.origin != Origin::Self)
        return static_cast<std::int64_t>(raw);
    const unsigned bits = static_cast<unsigned>(8 * layout.width);
    const std::uint64_t sign = std::uint64_t{1} << (bits - 1);
    const auto distance = static_cast<std::int64_t>(raw ^ sign) - static_cast<std::int64_t>(sign);
    return distance + static_cast<std::int64_t>(position + entry * layout.stride);
}

// Bits 8-15 of the first entry: today's rule that a table points into
// $8000-$FFFF.
bool FirstEntryInCpuRange(const Layout& layout, std::span<const std::uint8_t> image,
                          std::size_t position, std::size_t splitDistance) {
    return layout.origin != Origin::Cpu ||
           image[position + ByteOffset(layout, 0, StoredIndex(layout, 1), splitDistance)] >= 0x80;
}

std::vector<std::size_t> KnownEntries(const LayoutQuery& query) {
    std::vector<std::size_t> known;
    known.reserve(query.addresses.size());
    for (std::size_t i = 0; i < query.addresses.size(); ++i)
        if (query.addresses[i])
            known.push_back(i);
    return known;
}

bool Searchable(const Layout& layout, const LayoutQuery& query) {
    return !LayoutProblem(layout) && !QueryProblem(query);
}

// The first stage of the fast search, a test on two entries' bytes that
// every table whose two entries both lead to their offsets passes. Without
// split it is their low 16 bits' difference; split, the first stored byte's
// difference, which the bytes below it can lower by one borrow.
using detail::LayoutPairTest;

// The difference of entry b's raw value and entry a's in a table that leads
// to both offsets, modulo 2^64.
std::uint64_t WantedDifference(const Layout& layout, const LayoutQuery& query, std::size_t a,
                               std::size_t b) {
    std::int64_t wanted = *query.addresses[b] - *query.addresses[a];
    if (layout.origin == Origin::Self)
        wanted -= static_cast<std::int64_t>(b * layout.stride) -
                  static_cast<std::int64_t>(a * layout.stride);
    return static_cast<std::uint64_t>(wanted);
}

LayoutPairTest PairTestOf(const Layout& layout, const LayoutQuery& query, std::size_t a,
                          std::size_t b) {
    const std::uint64_t wantedBits = WantedDifference(layout, query, a, b);
    const auto at = [&](std::size_t entry, std::size_t weight) {
        return static_cast<std::uint32_t>(
            ByteOffset(layout, entry, StoredIndex(layout, weight), 0));
    };
    LayoutPairTest test;
    if (!layout.split) {
        test.wide = true;
        test.firstLow = at(a, 0);
        test.firstHigh = at(a, 1);
        test.secondLow = at(b, 0);
        test.secondHigh = at(b, 1);
        test.low = static_cast<std::uint8_t>(wantedBits);
        test.high = static_cast<std::uint8_t>(wantedBits >> 8);
        return test;
    }
    // Stored byte 0 lies at the same place whatever the distance.
    const std::size_t weight = layout.bigEndian ? layout.width - 1 : 0;
    test.wide = false;
    test.firstLow = test.firstHigh = static_cast<std::uint32_t>(ByteOffset(layout, a, 0, 0));
    test.secondLow = test.secondHigh = static_cast<std::uint32_t>(ByteOffset(layout, b, 0, 0));
    test.low = static_cast<std::uint8_t>(wantedBits >> (8 * weight));
    test.high = weight == 0 ? test.low : static_cast<std::uint8_t>(test.low + 1);
    return test;
}

// The second stage for 16-bit split tables at one position: the pair's
// whole 16-bit difference, sixteen distances at a time. The byte of each
// entry that lies a distance away is one load for sixteen distances.
struct SplitPairTest {
    std::size_t firstAt, secondAt; // entries' first stored bytes from the position
    std::uint8_t low, high;        // the wanted difference's two bytes
};

SplitPairTest SplitPairTestOf(const Layout& layout, const LayoutQuery& query, std::size_t a,
                              std::size_t b) {
    const std::uint64_t wanted = WantedDifference(layout, query, a, b);
    return {a * layout.stride, b * layout.stride, static_cast<std::uint8_t>(wanted),
            static_cast<std::uint8_t>(wanted >> 8)};
}

// The known entries in the order the first stage pairs them: each entry
// next to a later one whose offset differs where there is one, so that a
// pair's wanted difference is not zero and runs of one byte value (padding,
// cleared memory) do not pass everywhere.
std::vector<std::size_t> PairingOrder(const LayoutQuery& query, std::vector<std::size_t> known) {
    std::vector<std::size_t> order;
    order.reserve(known.size());
    while (!known.empty()) {
        const std::size_t first = known.front();
        known.erase(known.begin());
        order.push_back(first);
        if (known.empty())
            break;
        auto partner = std::find_if(known.begin(), known.end(), [&](std::size_t j) {
            return *query.addresses[j] != *query.addresses[first];
        });
        if (partner == known.end())
            partner = known.begin();
        order.push_back(*partner);
        known.erase(partner);
    }
    return order;
}

// The pairs whose tests between them every hit passes. With no tolerance one
// pair, or two for split tables, whose single-byte test lets more through.
// With tolerance K: of K + 1 disjoint pairs at most K hold a differing entry;
// with only 2K + 1 known entries, the last one paired with both of the first
// pair covers the case where every disjoint pair holds one.
struct Prefilter {
    detail::LayoutFilter first;
    // The entries each test compares, for split tables' second stage.
    std::vector<SplitPairTest> splitTests;
};

Prefilter PrefilterOf(const Layout& layout, const LayoutQuery& query,
                      const std::vector<std::size_t>& order) {
    Prefilter filter;
    const auto add = [&](std::size_t a, std::size_t b) {
        filter.first.tests.push_back(PairTestOf(layout, query, a, b));
        // The earlier entry first: SplitWindow marks each pair's far bytes
        // from the earlier one's on. A pair's whole difference is the same
        // test either way round.
        filter.splitTests.push_back(SplitPairTestOf(layout, query, std::min(a, b), std::max(a, b)));
    };
    const std::size_t k = query.tolerance;
    // Built once for each layout of a search: one allocation each.
    filter.first.tests.reserve(k + 2);
    filter.splitTests.reserve(k + 2);
    filter.first.cpuByte = layout.origin == Origin::Cpu && !layout.split;
    filter.first.cpuAt =
        static_cast<std::uint32_t>(ByteOffset(layout, 0, StoredIndex(layout, 1), 0));
    if (k == 0) {
        filter.first.all = true;
        add(order[0], order[1]);
        if (layout.split && order.size() >= 3)
            add(order[1], order[2]);
        return filter;
    }
    filter.first.all = false;
    const std::size_t disjoint = order.size() >= 2 * k + 2 ? k + 1 : k;
    for (std::size_t i = 0; i < disjoint; ++i)
        add(order[2 * i], order[2 * i + 1]);
    if (disjoint == k) {
        add(order[0], order[2 * k]);
        add(order[1], order[2 * k]);
    }
    return filter;
}

// Sixteen positions at a time with the kernels' portable vectors: SSE2 on
// x86-64, NEON elsewhere, plain code where there is neither.
using Vector16 = detail::LayoutLanes<16>;
using Bytes = Vector16::Bytes;
constexpr std::size_t Lanes = sizeof(Bytes);

// Of the sixteen split distances from `from` at the position at, those whose
// 16-bit pair differences pass the filter: one bit per distance, lowest
// first. Only where the bytes at 0 and at the distance are an entry's low
// 16 bits: 16-bit entries and wider little-endian ones.
std::uint32_t SplitDistanceBits(const Layout& layout, const Prefilter& filter,
                                const std::uint8_t* at, std::size_t from) {
    const bool all = filter.first.all;
    Bytes pass = all ? ~Bytes{} : Bytes{};
    for (const SplitPairTest& test : filter.splitTests) {
        Bytes ok{};
        const std::uint8_t first = at[test.firstAt];
        const std::uint8_t second = at[test.secondAt];
        const Bytes firstFar = Vector16::Load(at + test.firstAt + from);
        const Bytes secondFar = Vector16::Load(at + test.secondAt + from);
        if (!layout.bigEndian) {
            // Low bytes here, high bytes far: the low bytes' borrow is known.
            if (static_cast<std::uint8_t>(second - first) == test.low)
                ok = (Bytes)(secondFar - firstFar == Vector16::Splat(static_cast<std::uint8_t>(
                                                         test.high + (second < first))));
        } else {
            // High bytes here, low bytes far; a borrow lane is 0xFF, adding -1.
            const Bytes borrow = (Bytes)(secondFar < firstFar);
            ok = (Bytes)(secondFar - firstFar == Vector16::Splat(test.low)) &
                 (Bytes)(Vector16::Splat(static_cast<std::uint8_t>(second - first)) + borrow ==
                         Vector16::Splat(test.high));
        }
        pass = all ? pass & ok : pass | ok;
    }
    if (layout.origin == Origin::Cpu && !layout.bigEndian)
        pass &= (Bytes)(Vector16::Load(at + from) >= Vector16::Splat(0x80));
    return static_cast<std::uint32_t>(Vector16::TopBits(pass));
}

// Whether tests 0 to count - 1 pass: every one, or any one when not all
// must (a tolerance). The first test that decides ends it.
template <class Passes> bool TestsPass(bool all, std::size_t count, Passes passes) {
    for (std::size_t t = 0; t < count; ++t)
        if (passes(t) != all)
            return !all;
    return all;
}

// A split pair test's difference kernel tests (see LayoutPlan::SearchOwnPass):
// near on the high bytes and far on the low ones, or the other way round.
detail::SplitDifferences SplitDifferencesOf(const Layout& layout, const SplitPairTest& test,
                                            bool highBytesNear) {
    const auto high = test.high;
    const auto highAfterBorrow = static_cast<std::uint8_t>(test.high + 1);
    detail::SplitDifferences differences;
    differences.bigEndian = highBytesNear;
    differences.wanted = highBytesNear ? std::array{high, highAfterBorrow, test.low, test.low}
                                       : std::array{test.low, test.low, high, highAfterBorrow};
    // Entry 0's high byte, for CPU addresses, is the first entry's high
    // byte here when entry 0 is that entry.
    differences.highByte = layout.origin == Origin::Cpu && test.firstAt == 0;
    return differences;
}

// The hits a search may still keep (MaxLayoutHits), shared by its layouts
// and by the threads that search its parts.
class HitBudget final {
public:
    explicit HitBudget(std::size_t most) : most_(most) {}

    void Spend(std::size_t hits) {
        if (spent_.fetch_add(hits, std::memory_order_relaxed) + hits > most_)
            throw RomError(TooManyTablesText(most_));
    }

    [[nodiscard]] std::size_t left() const {
        const std::size_t spent = spent_.load(std::memory_order_relaxed);
        return spent >= most_ ? 0 : most_ - spent;
    }

private:
    const std::size_t most_;
    std::atomic<std::size_t> spent_{0};
};

// One thread's hits, spent from the shared budget a batch at a time: an
// atomic add for each hit, on a line every thread writes, cost more than a
// split table's exact test. A search still fails exactly when its hits pass
// the bound, only up to a batch a thread later; each part's end spends the
// rest (Settle), so a search that ends has spent every hit.
class HitTally final {
public:
    explicit HitTally(HitBudget& budget) : budget_(budget) {}
    HitTally(const HitTally&) = delete;
    HitTally& operator=(const HitTally&) = delete;

    void Spend() {
        if (++unspent_ == Batch)
            Settle();
    }
    void Spend(std::size_t hits) {
        unspent_ += hits;
        if (unspent_ >= Batch)
            Settle();
    }
    void Settle() { budget_.Spend(std::exchange(unspent_, 0)); }

    [[nodiscard]] std::size_t left() const {
        const std::size_t left = budget_.left();
        return left > unspent_ ? left - unspent_ : 0;
    }

private:
    static constexpr std::size_t Batch = 1024;
    HitBudget& budget_;
    std::size_t unspent_ = 0;
};

// What every layout's plan reads of the query, worked out once for a pass
// of many layouts (made on each thread, as it wakes): the known entries,
// the order the first stage pairs them in, and the room for their bases
// that one thread's exact tests share, one after another.
struct QueryEntries {
    explicit QueryEntries(const LayoutQuery& query)
        : known(KnownEntries(query)), pairing(PairingOrder(query, known)), bases(known.size()),
          counts(known.size()) {}

    std::vector<std::size_t> known;
    std::vector<std::size_t> pairing;
    std::vector<std::int64_t> bases;
    std::vector<std::uint32_t> counts;
};

// Everything after the first stage: the exact test of one position.
class PositionTest final {
public:
    PositionTest(const Layout& layout, const LayoutQuery& query, QueryEntries& entries,
                 std::span<const std::uint8_t> image, HitTally& tally)
        : layout_(layout), query_(query), image_(image), tally_(tally), known_(entries.known),
          bases_(entries.bases), counts_(entries.counts) {
        if (layout.width == 2 && known_.size() == 2 && query.tolerance == 0)
            pair16_ = Pair16{layout,
                             known_[0],
                             known_[1],
                             *query.addresses[known_[0]],
                             *query.addresses[known_[1]],
                             query.addresses.size()};
    }

    // How many more hits the search may keep, the one past them failing.
    [[nodiscard]] std::size_t hitsLeft() const { return tally_.left(); }

    void Try(std::size_t position, std::size_t splitDistance, LayoutHitList& hits) {
        if (pair16_)
            return TryPair16(*pair16_, image_, tally_, position, splitDistance, hits);
        if (!FirstEntryInCpuRange(layout_, image_, position, splitDistance))
            return;
        const std::optional<std::int64_t> base = query_.tolerance == 0
                                                     ? CommonBase(position, splitDistance)
                                                     : AgreedBase(position, splitDistance);
        if (!base)
            return;
        // A run of alike split tables is one hit, its first table's: on
        // uniform bytes every distance of every position matches, and each
        // kept would take memory without bound.
        const auto alike =
            AlikeAfter(layout_, image_, query_.addresses.size(), {position, splitDistance});
        if (!alike)
            return;
        tally_.Spend();
        hits.push_back({static_cast<std::uint32_t>(position),
                        static_cast<std::uint32_t>(splitDistance), *base, *alike});
    }

    // The base every known entry has (value less offset), or nothing at the
    // first that differs.
    [[nodiscard]] std::optional<std::int64_t> CommonBase(std::size_t position,
                                                         std::size_t splitDistance) const {
        std::int64_t base = 0;
        for (std::size_t i = 0; i < known_.size(); ++i) {
            const std::int64_t value =
                ComparedValue(layout_, image_, position, splitDistance, known_[i]) -
                *query_.addresses[known_[i]];
            if (i == 0)
                base = value;
            else if (value != base)
                return std::nullopt;
        }
        return base;
    }

    // The base all but at most the tolerance of the known entries have. With
    // more than twice the tolerance known it is their majority, unique: the
    // commonest base so far, counted base by base, ends the test as soon as
    // more than the tolerance differ from it. On bytes that repeat, most
    // positions pass the first stage, and each then costs a few entries
    // past the tolerance rather than every entry against every candidate.
    [[nodiscard]] std::optional<std::int64_t> AgreedBase(std::size_t position,
                                                         std::size_t splitDistance) {
        const std::size_t tolerance = query_.tolerance;
        std::size_t distinct = 0; // bases_[0 .. distinct) with counts_
        std::size_t most = 0;
        std::int64_t commonest = 0;
        for (std::size_t i = 0; i < known_.size(); ++i) {
            const std::int64_t value =
                ComparedValue(layout_, image_, position, splitDistance, known_[i]) -
                *query_.addresses[known_[i]];
            std::size_t d = 0;
            while (d < distinct && bases_[d] != value)
                ++d;
            if (d == distinct) {
                bases_[distinct] = value;
                counts_[distinct++] = 0;
            }
            if (++counts_[d] > most) {
                most = counts_[d];
                commonest = value;
            }
            if (i + 1 - most > tolerance)
                return std::nullopt;
        }
        return commonest;
    }

    // The commonest search of many hits: two known entries of 16 bits and
    // no tolerance, where the general test's loops and optional hit cost
    // more than the test. What its test reads, as values: a copy held where
    // it runs on thousands of candidates stays in registers, where members
    // read through references would be read again after each hit written.
    struct Pair16 {
        Layout layout;
        std::size_t first, second; // the known entries
        std::int64_t firstOffset, secondOffset;
        std::size_t entries; // the query's
    };
    [[nodiscard]] const std::optional<Pair16>& pair16() const { return pair16_; }
    [[nodiscard]] HitTally& tally() const { return tally_; }

    // Try for a Pair16 search: the same rules on the two values. Inline.
    [[gnu::always_inline]] static void TryPair16(const Pair16& pair,
                                                 std::span<const std::uint8_t> image,
                                                 HitTally& tally, std::size_t position,
                                                 std::size_t splitDistance, LayoutHitList& hits) {
        const Layout& layout = pair.layout;
        const std::size_t spread = layout.split ? splitDistance : 1;
        const std::size_t low = layout.bigEndian ? spread : 0;
        const std::size_t high = layout.bigEndian ? 0 : spread;
        const std::uint8_t* const table = image.data() + position;
        if (layout.origin == Origin::Cpu && table[high] < 0x80)
            return;
        const auto baseOf = [&](std::size_t entry, std::int64_t offset) {
            const std::size_t at = entry * layout.stride;
            std::int64_t value = table[at + high] << 8 | table[at + low];
            if (layout.origin == Origin::Self)
                value = static_cast<std::int16_t>(value) + static_cast<std::int64_t>(position + at);
            return value - offset;
        };
        const std::int64_t base = baseOf(pair.first, pair.firstOffset);
        if (baseOf(pair.second, pair.secondOffset) != base)
            return;
        const auto alike = AlikeAfter(layout, image, pair.entries, {position, splitDistance});
        if (!alike)
            return;
        tally.Spend();
        hits.push_back({static_cast<std::uint32_t>(position),
                        static_cast<std::uint32_t>(splitDistance), base, *alike});
    }

private:
    const Layout& layout_;
    const LayoutQuery& query_;
    std::span<const std::uint8_t> image_;
    HitTally& tally_;
    const std::vector<std::size_t>& known_;
    std::vector<std::int64_t>& bases_;
    std::vector<std::uint32_t>& counts_; // how many entries have each of bases_
    std::optional<Pair16> pair16_;
};

// The two-entry split pass (LayoutPlan::SearchOwnPass) joins, for each
// position whose near bytes pass, the far places in its window of
// distances. A table it keeps: its whole values are compared after.
struct SplitCandidate {
    std::uint32_t position, distance;
};

// The candidates kept, in storage left unwritten until they are: each near
// place asks room for the most its window can give, far more than it gives,
// and pages of room never written cost nothing.
class SplitCandidates final {
public:
    [[nodiscard]] std::size_t size() const { return size_; }
    [[nodiscard]] const SplitCandidate& operator[](std::size_t i) const { return data_[i]; }
    SplitCandidate* data() { return data_.get(); }
    void clear() { size_ = 0; }

    // Room for `more` after the first `kept`, which stay; the pointer is to
    // the first. Keep then says how many were written.
    SplitCandidate* Room(std::size_t kept, std::size_t more) {
        size_ = kept;
        if (size_ + more > capacity_) [[unlikely]] {
            const std::size_t capacity = std::max(2 * capacity_, size_ + more);
            std::unique_ptr<SplitCandidate[]> data(new SplitCandidate[capacity]);
            std::copy_n(data_.get(), size_, data.get());
            data_ = std::move(data);
            capacity_ = capacity;
        }
        return data_.get();
    }
    void Keep(std::size_t count) { size_ = count; }

private:
    std::unique_ptr<SplitCandidate[]> data_;
    std::size_t capacity_ = 0;
    std::size_t size_ = 0;
};

// What the join of one chunk reads beside the masks. Bit i of the chunk's
// masks stands for the near byte of position chunk + i and a far byte of
// earlier positions; each block of 64 places has the difference kernel's
// masks: the near one, then the far one each near test pairs with.
struct SplitJoin {
    std::size_t size;
    std::size_t nearest;      // the smallest split distance
    std::size_t rest;         // from the table's start to its last entry's
    const std::uint8_t* near; // the near byte of the chunk's first position
    std::size_t apart;        // from a near byte to the one it is tested with
    const detail::SplitDifferences& tests;
};

constexpr std::size_t SplitMasks = detail::SplitDifferenceMasks;
// The positions of one chunk of the join.
constexpr std::size_t SplitJoinPositions = 16384;
// The most candidates a split join writes before they are tried: 2 MB.
constexpr std::size_t MaxJoinedCandidates = 262144;

// The difference kernel's masks (detail::DifferenceMasks) for places
// [first, first + places), whose far bytes, apart on, lie inside the image:
// the last places from a copy with room for the kernel's reads.
void DifferenceMasksOfPlaces(detail::Kernel kernel, std::span<const std::uint8_t> image,
                             std::size_t first, std::size_t places, std::size_t apart,
                             const detail::SplitDifferences& differences, std::uint64_t* masks) {
    const std::size_t blocks = places / 64;
    detail::DifferenceMasks(kernel, image.data(), first, blocks, apart, differences, masks);
    if (places % 64 == 0)
        return;
    std::array<std::uint8_t, 64 + MaxSplitDistance> tail{};
    const std::size_t from = first + blocks * 64;
    std::copy(image.begin() + static_cast<std::ptrdiff_t>(from),
              image.begin() +
                  static_cast<std::ptrdiff_t>(std::min(image.size(), from + tail.size())),
              tail.data());
    std::uint64_t* last = masks + blocks * SplitMasks;
    detail::DifferenceMasks(kernel, tail.data(), 0, 1, apart, differences, last);
    for (std::size_t k = 0; k < SplitMasks; ++k)
        last[k] &= (std::uint64_t{1} << (places % 64)) - 1;
}

// The far side of a split table's pair tests, marked once for a window of
// positions. Uniform bytes pass the near test at every position when the
// wanted difference's top byte is $00 or $FF (big-endian: strings in one
// bank) or its low byte $00 (little-endian): such a run of positions reads
// its distances from these marks instead of testing each position's 256 far
// places.
//
// The far byte marked is the one of bits 8-15 little-endian, at the
// distance, and of bits 0-7 big-endian, at (width - 1) times the distance:
// the step. Of a 16-bit table's big-endian pair it is the low byte, whose
// borrow the near high bytes say; of a wider one it is the lowest byte,
// whose difference is the wanted one whatever the bytes above it hold.
class SplitWindow final {
public:
    static constexpr std::size_t Positions = 4096;

    explicit SplitWindow(const Layout& layout)
        : layout_(layout), step_(layout.bigEndian ? layout.width - 1 : 1),
          bigEndian16_(layout.bigEndian && layout.width == 2) {}

    [[nodiscard]] std::size_t step() const { return step_; }

    [[nodiscard]] bool Covers(std::size_t p) const {
        return made_ && p >= first_ && p - first_ < Positions;
    }

    void Make(detail::Kernel kernel, std::span<const std::uint8_t> image,
              std::span<const SplitPairTest> tests, std::size_t p) {
        made_ = true;
        first_ = p;
        marks_.assign(tests.size() * TestWords, 0);
        for (std::size_t t = 0; t < tests.size(); ++t) {
            const std::size_t from = p + tests[t].firstAt;
            const std::size_t apart = tests[t].secondAt - tests[t].firstAt;
            // The far places of this window's distances, up to the last
            // whose byte apart on lies inside the image.
            const std::size_t to =
                std::min(from + Positions + step_ * MaxSplitDistance, image.size() - apart);
            std::uint64_t* marks = marks_.data() + t * TestWords;
            if (from < to)
                DifferenceMasksOfPlaces(kernel, image, from, to - from, apart,
                                        SplitDifferencesOf(layout_, tests[t], layout_.bigEndian),
                                        marks);
            // The lowest byte has no borrow to tell: either mask will do.
            if (step_ > 1)
                for (std::size_t block = 0; block < Blocks; ++block)
                    marks[block * SplitMasks + 1] |= marks[block * SplitMasks + 2];
        }
        marked_.assign(tests.size() * 2, {});
        for (std::size_t t = 0; t < tests.size(); ++t)
            for (std::size_t mask = 1; mask <= 2; ++mask)
                for (std::size_t block = 0; block < Blocks; ++block)
                    if (marks_[t * TestWords + block * SplitMasks + mask] != 0)
                        marked_[t * 2 + mask - 1][block / 64] |= std::uint64_t{1} << (block % 64);
    }

    // Whether a position of the block of 64 from first (covered) may pass
    // at some distance from nearest on: a test every table must pass, or
    // with a tolerance every test, marks no far place there.
    [[nodiscard]] bool MayPassInBlock(const Prefilter& filter, std::size_t first,
                                      std::size_t nearest) const {
        const std::size_t from = (first - first_ + step_ * nearest) / 64;
        const std::size_t to = (first - first_ + 63 + step_ * MaxSplitDistance) / 64;
        return TestsPass(filter.first.all, filter.splitTests.size(), [&](std::size_t t) {
            return AnyBlockMarked(marked_[t * 2], from, to) ||
                   AnyBlockMarked(marked_[t * 2 + 1], from, to);
        });
    }

    // Whether any of the distances from..to at position p (covered) can
    // pass the tests in the masks FarMasksOf chose: a run of uniform bytes
    // marks no far place, and its positions end here.
    [[nodiscard]] bool MayPass(const Prefilter& filter, std::span<const std::uint8_t> masks,
                               std::size_t p, std::size_t from, std::size_t to) const {
        const std::size_t first = (p - first_ + step_ * from) / 64;
        const std::size_t last = (p - first_ + step_ * to) / 64;
        return TestsPass(filter.first.all, masks.size(), [&](std::size_t t) {
            return masks[t] != 0 && AnyBlockMarked(marked_[t * 2 + masks[t] - 1], first, last);
        });
    }

    // For each test, the far mask that p's near bytes, at `at`, ask for:
    // 1 after no borrow of the low bytes, 2 after one, 0 for none.
    // Little-endian the near bytes' own borrow says which; 16-bit
    // big-endian their difference says which the far low bytes must give;
    // wider big-endian every test takes its one mask, whatever its top
    // bytes (more than pass, which the exact test sorts out). False when no
    // distance can pass: a test every table must pass wants none.
    [[nodiscard]] bool FarMasksOf(const Prefilter& filter, const std::uint8_t* at,
                                  std::span<std::uint8_t> masks) const {
        bool any = false;
        for (std::size_t t = 0; t < filter.splitTests.size(); ++t) {
            const SplitPairTest& test = filter.splitTests[t];
            const std::uint8_t first = at[test.firstAt];
            const std::uint8_t second = at[test.secondAt];
            const auto near = static_cast<std::uint8_t>(second - first);
            std::uint8_t mask = 0;
            if (step_ > 1)
                mask = 1;
            else if (!bigEndian16_ && near == test.low)
                mask = second < first ? 2 : 1;
            else if (bigEndian16_ && near == test.high)
                mask = 1;
            else if (bigEndian16_ && near == static_cast<std::uint8_t>(test.high + 1))
                mask = 2;
            if (mask == 0 && filter.first.all)
                return false;
            masks[t] = mask;
            any = any || mask != 0;
        }
        return any;
    }

    // Of the 64 distances from `from` at position p (covered), those whose
    // far places pass the tests in the masks FarMasksOf chose: every test,
    // or any with a tolerance. Only for a step of 1, whose far places lie
    // side by side.
    [[nodiscard]] std::uint64_t DistanceBits(const Prefilter& filter,
                                             std::span<const std::uint8_t> masks, std::size_t p,
                                             std::size_t from) const {
        const bool all = filter.first.all;
        std::uint64_t pass = all ? ~std::uint64_t{0} : 0;
        for (std::size_t t = 0; t < masks.size(); ++t) {
            const std::uint64_t bits = masks[t] == 0 ? 0 : Marks(t, masks[t], p - first_ + from);
            pass = all ? pass & bits : pass | bits;
        }
        return pass;
    }

    // Whether the distance at position p (covered) passes, for any step.
    [[nodiscard]] bool DistancePasses(const Prefilter& filter, std::span<const std::uint8_t> masks,
                                      std::size_t p, std::size_t distance) const {
        return TestsPass(filter.first.all, masks.size(), [&](std::size_t t) {
            return masks[t] != 0 && (Marks(t, masks[t], p - first_ + step_ * distance) & 1) != 0;
        });
    }

private:
    static constexpr std::size_t LargestStep = 3;
    static constexpr std::size_t Blocks = (Positions + LargestStep * MaxSplitDistance) / 64 + 2;
    static constexpr std::size_t TestWords = Blocks * SplitMasks;
    using BlockSet = std::array<std::uint64_t, (Blocks + 63) / 64>;

    // 64 marks of one mask from bit `index` of the window.
    [[nodiscard]] std::uint64_t Marks(std::size_t test, std::size_t mask, std::size_t index) const {
        const std::uint64_t* words = marks_.data() + test * TestWords + mask;
        const std::size_t word = index / 64;
        const std::size_t shift = index % 64;
        std::uint64_t bits = words[word * SplitMasks] >> shift;
        if (shift != 0)
            bits |= words[(word + 1) * SplitMasks] << (64 - shift);
        return bits;
    }

    // Whether a block from first to last, both included, holds a mark.
    static bool AnyBlockMarked(const BlockSet& marked, std::size_t first, std::size_t last) {
        for (std::size_t word = first / 64; word <= last / 64; ++word) {
            std::uint64_t bits = marked[word];
            if (word == first / 64)
                bits &= ~std::uint64_t{0} << (first % 64);
            if (word == last / 64 && last % 64 != 63)
                bits &= (std::uint64_t{1} << (last % 64 + 1)) - 1;
            if (bits != 0)
                return true;
        }
        return false;
    }

    const Layout& layout_;
    std::size_t step_;
    bool bigEndian16_; // near high bytes, far low ones
    bool made_ = false;
    std::size_t first_ = 0;
    std::vector<std::uint64_t> marks_;
    // Per test, for far masks 1 and 2: the blocks that hold a mark.
    std::vector<BlockSet> marked_;
};

// Keeps the optimiser from knowing where a value came from, so that it does
// not turn code written without a branch back into one that jumps on what it
// could infer.
inline void HideFromOptimiser(std::uint64_t& value) {
#if defined(__GNUC__)
    asm("" : "+r"(value));
#endif
}

// The near places from place `from` to `to` (not included) of a chunk's
// masks, in order, into near; returns how many. In random bytes one block of
// 64 places in four has one: each block's first is written whether or not
// there is one and counted only if there is, so that only a block's rare
// second takes a branch the processor cannot foresee.
[[gnu::always_inline]] inline std::size_t
ListNearPlaces(const std::uint64_t* masks, std::size_t from, std::size_t to, std::uint16_t* near) {
    std::size_t nears = 0;
    // The first block's places before `from` are not listed.
    std::uint64_t cut = ~std::uint64_t{0} << (from % 64);
    for (std::size_t block = from / 64; block * 64 < to; ++block, cut = ~std::uint64_t{0}) {
        std::uint64_t bits = masks[block * SplitMasks] & cut;
        if (to - block * 64 < 64)
            bits &= (std::uint64_t{1} << (to - block * 64)) - 1;
        near[nears] = static_cast<std::uint16_t>(block * 64 + std::countr_zero(bits | 1ULL << 63));
        nears += bits != 0;
        bits &= bits - 1;
        HideFromOptimiser(bits);
        for (; bits != 0; bits &= bits - 1)
            [[unlikely]] near[nears++] =
                static_cast<std::uint16_t>(block * 64 + std::countr_zero(bits));
    }
    return nears;
}

// A near place's window: the 256 bits of its far mask from bit `from` on,
// shifted down out of the five words they lie across, each word and-ed
// with its kept word. The fifth word stays empty.
using SplitWindowBits = std::array<std::uint64_t, 5>;

SplitWindowBits WindowOf(const std::uint64_t* far, std::size_t from,
                         const std::array<std::uint64_t, 4>& kept) {
    const std::size_t word = from / 64;
    const std::size_t shift = from % 64;
    SplitWindowBits window{};
    for (std::size_t j = 0; j < 4; ++j)
        window[j] = (far[(word + j) * SplitMasks] >> shift | far[(word + j + 1) * SplitMasks]
                                                                 << 1 << (63 - shift)) &
                    kept[j];
    return window;
}

// Writes the tables of a window's bits, which it uses up, to out from count
// on and returns the count after them; tableOf(j, bits) is the table of the
// lowest bit of word j. In random bytes a window holds about one table: the
// first is written whether or not there is one, and only a window's rare
// second takes a branch the processor cannot foresee. Inline, with the
// window and the table's values in registers: a copy of the window and
// values read through references had cost the join a fifth of its time.
template <class TableOf>
[[gnu::always_inline]] inline std::size_t WriteWindow(SplitWindowBits& window, SplitCandidate* out,
                                                      std::size_t count, TableOf tableOf) {
    const unsigned any = (window[0] != 0) | (window[1] != 0) << 1 | (window[2] != 0) << 2 |
                         (window[3] != 0) << 3 | 1U << 4;
    const auto j = static_cast<std::size_t>(std::countr_zero(any));
    const std::uint64_t bits = window[j];
    out[count] = tableOf(j, bits);
    count += j < 4;
    window[j] = bits & (bits - 1);
    if ((window[0] | window[1] | window[2] | window[3]) != 0) [[unlikely]]
        for (std::size_t k = j; k < 4; ++k)
            for (std::uint64_t rest = window[k]; rest != 0; rest &= rest - 1)
                out[count++] = tableOf(k, rest);
    return count;
}

// Each near place that passed, in order, and its window of far places in the
// far mask it pairs with: every bit there is a table whose two entries' 16
// bits differ as wanted. The near places are listed and each window's first
// table written before either is tested (ListNearPlaces, WriteWindow).
bool JoinSplitChunk(const SplitJoin& join, const std::uint64_t* masks, std::size_t chunk,
                    std::size_t from, std::size_t to, SplitCandidates& candidates,
                    std::size_t most) {
    std::array<std::uint16_t, SplitJoinPositions> near;
    const std::size_t nears = ListNearPlaces(masks, from, to, near.data());
    // The distances a window keeps: from the nearest on. Bit b of word j
    // stands for distance 64 j + b + 1.
    std::array<std::uint64_t, 4> kept{};
    for (std::size_t j = 0; j < kept.size(); ++j) {
        const std::size_t lowest = 64 * j + 1;
        kept[j] = join.nearest <= lowest       ? ~std::uint64_t{0}
                  : join.nearest < lowest + 64 ? ~std::uint64_t{0} << (join.nearest - lowest)
                                               : 0;
    }
    std::size_t count = candidates.size();
    for (std::size_t n = 0; n < nears; ++n) {
        if (count >= most) [[unlikely]] {
            candidates.Keep(count);
            return false;
        }
        const std::size_t i = near[n];
        const std::size_t p = chunk + i;
        const std::uint64_t* far =
            masks + 1 + detail::SplitNearIndex(join.tests, join.near[i], join.near[i + join.apart]);
        // The 256 far places from place i + 1 on.
        SplitWindowBits window = WindowOf(far, i + 1, kept);
        // Only near the image's end does a table not fit at every distance.
        const std::size_t room = join.size - p - 1 - join.rest;
        if (room < MaxSplitDistance) [[unlikely]]
            for (std::size_t j = 0; j < 4; ++j)
                window[j] &= room <= 64 * j        ? 0
                             : room >= 64 * j + 64 ? ~std::uint64_t{0}
                                                   : (std::uint64_t{1} << (room - 64 * j)) - 1;
        count =
            WriteWindow(window, candidates.Room(count, MaxSplitDistance), count,
                        [p](std::size_t j, std::uint64_t bits) {
                            return SplitCandidate{static_cast<std::uint32_t>(p),
                                                  static_cast<std::uint32_t>(
                                                      64 * j + 1 + std::countr_zero(bits) % 64)};
                        });
    }
    candidates.Keep(count);
    return true;
}

// The far places' blocks of zeros before a chunk's masks, for
// JoinSplitChunkBack's windows of the first near places.
constexpr std::size_t BackBlocks = MaxSplitDistance / 64;

// Clears the bits of a backward window of near place i whose tables start
// outside positions from .. to - 1: bit b of word j is the distance
// 256 - 64 j - b, the table at i less that distance.
inline void KeepPositions(SplitWindowBits& window, std::size_t i, std::size_t from,
                          std::size_t to) {
    const std::size_t nearest = i >= to ? i - to + 1 : 1;
    const std::size_t farthest = std::min(MaxSplitDistance, i - from);
    if (nearest > farthest) {
        window = {};
        return;
    }
    // The bits kept, first and last, counted over the four words.
    const std::size_t first = MaxSplitDistance - farthest;
    const std::size_t last = MaxSplitDistance - nearest;
    for (std::size_t j = 0; j < 4; ++j) {
        const std::size_t low = 64 * j;
        if (last < low || first > low + 63) {
            window[j] = 0;
            continue;
        }
        const std::size_t lowBit = first > low ? first - low : 0;
        const std::size_t highBit = std::min<std::size_t>(last - low, 63);
        const std::uint64_t upTo =
            highBit == 63 ? ~std::uint64_t{0} : (std::uint64_t{1} << (highBit + 1)) - 1;
        window[j] &= upTo & (~std::uint64_t{0} << lowBit);
    }
}

// The join the other way round, where the near bytes are stored second:
// bit i of the chunk's masks stands for the far byte of position chunk + i
// and a near byte of earlier positions, and each near place looks back at
// the far places of the 256 distances before it. The masks hold BackBlocks
// blocks of zeros before them and no far mark from place `positions` on.
// Candidates come in the order of their near places, and so do the hits
// they give: those are put in order of position after (InPositionOrder).
bool JoinSplitChunkBack(const SplitJoin& join, const std::uint64_t* masks, std::size_t chunk,
                        std::size_t from, std::size_t to, SplitCandidates& candidates,
                        std::size_t most) {
    // Near places from the nearest distance past the first position to the
    // farthest past the last, while that table fits in the image.
    std::array<std::uint16_t, SplitJoinPositions + MaxSplitDistance> near;
    const std::size_t nears = ListNearPlaces(
        masks, from + join.nearest,
        std::min(to - 1 + MaxSplitDistance + 1, join.size - join.rest - chunk), near.data());
    // A window's bit b of word j stands for the far place 256 - 64 j - b
    // back: that distance. It keeps those from the nearest on.
    std::array<std::uint64_t, 4> kept{};
    for (std::size_t j = 0; j < kept.size(); ++j) {
        const std::size_t last = MaxSplitDistance - join.nearest; // the last bit kept
        kept[j] = last >= 64 * j + 63 ? ~std::uint64_t{0}
                  : last >= 64 * j    ? (std::uint64_t{2} << (last - 64 * j)) - 1
                                      : 0;
    }
    // Place i of the masks is bit i + 256 of these.
    const std::uint64_t* const padded = masks - BackBlocks * SplitMasks;
    std::size_t count = candidates.size();
    for (std::size_t n = 0; n < nears; ++n) {
        if (count >= most) [[unlikely]] {
            candidates.Keep(count);
            return false;
        }
        const std::size_t i = near[n];
        const std::uint64_t* far =
            padded + 1 +
            detail::SplitNearIndex(join.tests, join.near[i], join.near[i + join.apart]);
        // The 256 far places before place i, from i - 256 on; near the
        // positions' ends only those of positions from `from` to `to`.
        SplitWindowBits window = WindowOf(far, i, kept);
        if ((from > 0 && i < from + MaxSplitDistance) || i >= to) [[unlikely]]
            KeepPositions(window, i, from, to);
        count =
            WriteWindow(window, candidates.Room(count, MaxSplitDistance), count,
                        [chunk, i](std::size_t j, std::uint64_t bits) {
                            const std::size_t distance =
                                MaxSplitDistance - 64 * j -
                                static_cast<std::size_t>(std::countr_zero(bits) % 64);
                            return SplitCandidate{static_cast<std::uint32_t>(chunk + i - distance),
                                                  static_cast<std::uint32_t>(distance)};
                        });
    }
    candidates.Keep(count);
    return true;
}

// Candidates that JoinSplitChunkBack found, or their hits, in order of
// position. One position's come in the order of their distance already, and
// in random bytes the rest are seldom more than a place or two out of order,
// where moving each back costs less than a sort. Only uniform bytes give
// more than a few hundred in a chunk; they are sorted.
constexpr std::size_t MovedOneByOne = 256;

template <class Table> void InPositionOrder(std::span<Table> tables) {
    const auto before = [](const Table& a, const Table& b) { return a.position < b.position; };
    if (tables.size() > MovedOneByOne) {
        std::stable_sort(tables.begin(), tables.end(), before);
        return;
    }
    for (std::size_t t = 1; t < tables.size(); ++t) {
        const Table moved = tables[t];
        std::size_t at = t;
        for (; at > 0 && before(moved, tables[at - 1]); --at)
            tables[at] = tables[at - 1];
        tables[at] = moved;
    }
}

// The blocks of a chunk of the own pass's places, for this many
// positions, and one after them for the join's last windows to read.
constexpr std::size_t WindowBlocksOf(std::size_t positions) {
    return (positions + MaxSplitDistance) / 64 + 2;
}

// One layout's fast search: its positions, its first stage and its exact
// test, ready to run.
class LayoutPlan final {
public:
    // The query must have no problem (QueryProblem), asked once for all the
    // layouts of a search.
    static std::optional<LayoutPlan> Of(detail::Kernel kernel, HitTally& tally,
                                        QueryEntries& queryEntries, const Layout& layout,
                                        const LayoutQuery& query,
                                        std::span<const std::uint8_t> image) {
        const std::optional<std::size_t> end = EndOf(layout, query, image.size());
        if (!end)
            return std::nullopt;
        const std::size_t entries = query.addresses.size();
        const std::size_t nearest = layout.split ? SmallestSplitDistance(layout, entries) : 0;
        return LayoutPlan(kernel, tally, queryEntries, layout, query, image, nearest, *end);
    }

    // One past the last position whose nearest table fits, where the
    // layout can be searched and some position is left after the header.
    // The first stage reads only bytes of the nearest table, all inside the
    // image for every position before it.
    static std::optional<std::size_t> EndOf(const Layout& layout, const LayoutQuery& query,
                                            std::size_t imageSize) {
        if (LayoutProblem(layout))
            return std::nullopt;
        const std::size_t entries = query.addresses.size();
        const std::size_t nearest = layout.split ? SmallestSplitDistance(layout, entries) : 0;
        if (nearest > MaxSplitDistance || Extent(layout, entries, nearest) > imageSize)
            return std::nullopt;
        const std::size_t end = imageSize - Extent(layout, entries, nearest) + 1;
        if (layout.headerSize >= end)
            return std::nullopt;
        return end;
    }

    // The positions searched: from the header's end to the last whose
    // nearest table fits, or the part of them Narrow left.
    [[nodiscard]] std::size_t begin() const { return begin_; }
    [[nodiscard]] std::size_t end() const { return end_; }
    [[nodiscard]] bool empty() const { return begin_ >= end_; }

    // Searches only the positions from `from` to `to` (not included) from
    // now on. The first stage and exact test still read what they need
    // beyond them.
    void Narrow(std::size_t from, std::size_t to) {
        begin_ = std::max(from, layout_.headerSize);
        end_ = std::min(to, lastEnd_);
    }
    [[nodiscard]] const detail::LayoutFilter& firstStage() const { return filter_.first; }

    // The exact test of a position that passed the first stage.
    void Try(std::size_t p, LayoutHitList& hits) {
        if (!layout_.split) {
            test_.Try(p, 0, hits);
            return;
        }
        const std::size_t farthest = FarthestDistance(p);
        std::size_t distance = nearest_;
        // Sixteen distances at a time where the far bytes lie side by side.
        if (window_.step() == 1) {
            for (; distance + Lanes - 1 <= farthest; distance += Lanes)
                for (std::uint32_t bits =
                         SplitDistanceBits(layout_, filter_, image_.data() + p, distance);
                     bits != 0; bits &= bits - 1)
                    test_.Try(p, distance + static_cast<std::size_t>(std::countr_zero(bits)), hits);
        }
        for (; distance <= farthest; ++distance)
            if (window_.step() == 1 || LowestBytesPass(p, distance))
                test_.Try(p, distance, hits);
    }

    // The exact tests of positions first + i, for each bit i, that passed
    // the first stage. Uniform bytes pass a split table's near test at
    // every position where the offsets' high bytes are alike, as strings of
    // one bank read big-endian are, and text often. A block where
    // four or more passed, or one inside the window, reads its distances
    // from the window's far marks (a window costs about what testing four
    // positions' far places does) and ends at once where the window marks
    // none, as uniform bytes leave it.
    void TryBlock(std::size_t first, std::uint64_t bits, LayoutHitList& hits) {
        const bool covered = window_.Covers(first) && window_.Covers(first + 63);
        if (!layout_.split || (!covered && std::popcount(bits) < WindowedBlock)) {
            for (; bits != 0; bits &= bits - 1)
                Try(first + static_cast<std::size_t>(std::countr_zero(bits)), hits);
            return;
        }
        if (!covered)
            window_.Make(kernel_, image_, filter_.splitTests, first);
        if (!window_.MayPassInBlock(filter_, first, nearest_))
            return;
        for (; bits != 0; bits &= bits - 1)
            TryInWindow(first + static_cast<std::size_t>(std::countr_zero(bits)), hits);
    }

    // A 16-bit split table with two known entries searched in one pass of
    // its own: the one-byte first stage alone lets 1 position in 128
    // through, each with up to 256 distances.
    [[nodiscard]] bool searchesOwnPass() const {
        return layout_.split && layout_.width == 2 && filter_.splitTests.size() == 1;
    }

    // Both entries' near bytes and their far bytes, a distance away, differ
    // as the wanted difference says, and both differences are of the same
    // two bytes `apart` from each other: one pass marks the places where
    // those differ by each value that matters. A near place that passes then
    // tries only the distances its far places give, about one.
    // The near bytes are the low bytes, differing by low whatever their
    // borrow, and the far ones the high bytes, differing by high, or
    // high + 1 after the low bytes' borrow: the high bytes' test, which
    // must allow the borrow, lets twice as many places through. But where
    // low is 0 and neither high nor high + 1 is, runs of uniform bytes pass
    // the low bytes' test at every place and the high bytes' nowhere: then
    // the high bytes are near, differing by high less the far low bytes'
    // borrow. Where the near bytes are stored second, a distance after the
    // far ones, the join looks back from them (JoinSplitChunkBack).
    [[gnu::noinline]] void SearchOwnPass(LayoutHitList& hits) {
        OwnPass pass = StartOwnPass();
        OwnMasks masks{};
        for (std::size_t chunk = begin_; chunk < end_; chunk += OwnPassPositions) {
            MakeOwnMasks(chunk, masks);
            JoinOwnChunk(chunk, masks, pass, hits);
        }
    }

    // Whether this plan's own pass and other's read the same masks, the
    // same places marked for the same differences, one joining them
    // forward and the other back, as a split table's pass does in both byte
    // orders: the masks made once serve both.
    [[nodiscard]] bool SharesOwnMasks(const LayoutPlan& other) const {
        if (!searchesOwnPass() || !other.searchesOwnPass())
            return false;
        // The differences hold the pair test's two bytes.
        const SplitPairTest& test = filter_.splitTests[0];
        const SplitPairTest& its = other.filter_.splitTests[0];
        return ownPassLooksBack() != other.ownPassLooksBack() && test.firstAt == its.firstAt &&
               test.secondAt == its.secondAt && OwnDifferences() == other.OwnDifferences() &&
               layout_.headerSize == other.layout_.headerSize && lastEnd_ == other.lastEnd_;
    }

    [[nodiscard]] bool ownPassLooksBack() const {
        return layout_.bigEndian != HighBytesNear(filter_.splitTests[0]);
    }

    // The own passes of two plans that share their masks (SharesOwnMasks),
    // chunk by chunk: the one that joins forward first, as the one that
    // looks back clears far marks past the chunk's positions.
    static void SearchOwnPasses(LayoutPlan& first, LayoutPlan& second, LayoutHitList& firstHits,
                                LayoutHitList& secondHits) {
        const bool swap = first.ownPassLooksBack();
        LayoutPlan& forward = swap ? second : first;
        LayoutPlan& back = swap ? first : second;
        LayoutHitList& forwardHits = swap ? secondHits : firstHits;
        LayoutHitList& backHits = swap ? firstHits : secondHits;
        OwnPass forwardPass = forward.StartOwnPass();
        OwnPass backPass = back.StartOwnPass();
        OwnMasks masks{};
        for (std::size_t chunk = forward.begin_; chunk < forward.end_; chunk += OwnPassPositions) {
            forward.MakeOwnMasks(chunk, masks);
            forward.JoinOwnChunk(chunk, masks, forwardPass, forwardHits);
            back.JoinOwnChunk(chunk, masks, backPass, backHits);
        }
    }

private:
    // Where the own pass stands: tables whose two entries' 16 bits differ
    // as wanted, tried in order after each chunk while its bytes are in the
    // cache, how many it has tried, and where the positions joined so far
    // end. Uniform bytes give one at every distance of every position, and
    // alike ones leave no hit. In random bytes they are thousands, nearly
    // all hits: the hit list grows by the rate so far, about once, rather
    // than by steps into fresh memory. The candidates' room is the plan's,
    // kept from part to part.
    struct OwnPass {
        SplitCandidates& candidates;
        std::size_t tried;
        std::size_t done;
        std::size_t found = 0; // hits the pass has added
    };

    [[nodiscard]] OwnPass StartOwnPass() {
        ownCandidates_.clear();
        return {ownCandidates_, 0, begin_};
    }

    // A chunk's masks, from BackBlocks blocks of no far place on: looking
    // back, those come first.
    using OwnMasks =
        std::array<std::uint64_t, (BackBlocks + WindowBlocksOf(SplitJoinPositions)) * SplitMasks>;

    static bool HighBytesNear(const SplitPairTest& test) {
        return test.low == 0 && test.high != 0 && test.high != 0xFF;
    }

    [[nodiscard]] detail::SplitDifferences OwnDifferences() const {
        const SplitPairTest& test = filter_.splitTests[0];
        return SplitDifferencesOf(layout_, test, HighBytesNear(test));
    }

    // The positions of the chunk from `chunk`, and its places: bit i of the
    // masks stands for place chunk + firstAt + i, position chunk + i's
    // first stored bytes, and the other bytes of earlier positions. Far
    // places never reach past the second entry's far byte, apart on from
    // the first's, inside the table.
    [[nodiscard]] std::size_t OwnPositions(std::size_t chunk) const {
        return std::min(OwnPassPositions, end_ - chunk);
    }
    [[nodiscard]] std::size_t OwnPlaces(std::size_t chunk) const {
        const SplitPairTest& test = filter_.splitTests[0];
        const std::size_t first = chunk + test.firstAt;
        const std::size_t placesEnd = image_.size() - (test.secondAt - test.firstAt);
        return std::min(first + OwnPositions(chunk) - 1 + MaxSplitDistance + 1, placesEnd) - first;
    }

    void MakeOwnMasks(std::size_t chunk, OwnMasks& padded) const {
        const SplitPairTest& test = filter_.splitTests[0];
        const std::span masks(padded.begin() + BackBlocks * SplitMasks, padded.end());
        const std::size_t places = OwnPlaces(chunk);
        DifferenceMasksOfPlaces(kernel_, image_, chunk + test.firstAt, places,
                                test.secondAt - test.firstAt, OwnDifferences(), masks.data());
        // The blocks past the places read as no table.
        std::fill(masks.begin() + static_cast<std::ptrdiff_t>((places + 63) / 64 * SplitMasks),
                  masks.end(), 0);
    }

    // Joins the chunk's masks, then tries the candidates.
    void JoinOwnChunk(std::size_t chunk, OwnMasks& padded, OwnPass& pass, LayoutHitList& hits) {
        const SplitPairTest& test = filter_.splitTests[0];
        const std::span masks(padded.begin() + BackBlocks * SplitMasks, padded.end());
        const std::size_t positions = OwnPositions(chunk);
        const std::size_t places = OwnPlaces(chunk);
        const detail::SplitDifferences differences = OwnDifferences();
        // From the table's start to its last entry's: the farthest distance
        // leaves room for that entry's far byte.
        const std::size_t rest = (entries_ - 1) * layout_.stride;
        const SplitJoin join{image_.size(),
                             nearest_,
                             rest,
                             image_.data() + chunk + test.firstAt,
                             test.secondAt - test.firstAt,
                             differences};
        const bool back = ownPassLooksBack();
        if (back) {
            // Far places past the chunk's positions are later chunks'.
            for (std::size_t place = positions; place < places; place += 64 - place % 64)
                for (std::size_t mask = 1; mask < SplitMasks; ++mask)
                    masks[place / 64 * SplitMasks + mask] &= (std::uint64_t{1} << (place % 64)) - 1;
        }
        // The chunk is joined whole; one that gives more than
        // MaxJoinedCandidates (only uniform bytes give hundreds a position)
        // is joined again and tried a few positions at a time, so that the
        // candidates' room stays small on every thread.
        const auto joinPart = [&](std::size_t from, std::size_t to, std::size_t most) {
            return back
                       ? JoinSplitChunkBack(join, masks.data(), chunk, from, to, pass.candidates,
                                            most)
                       : JoinSplitChunk(join, masks.data(), chunk, from, to, pass.candidates, most);
        };
        if (joinPart(0, positions, MaxJoinedCandidates)) {
            pass.done = chunk + positions;
            TryKept(pass, hits);
            return;
        }
        pass.candidates.clear();
        constexpr std::size_t step = MaxJoinedCandidates / MaxSplitDistance;
        for (std::size_t from = 0; from < positions; from += step) {
            const std::size_t to = std::min(positions, from + step);
            static_cast<void>(joinPart(from, to, std::numeric_limits<std::size_t>::max()));
            pass.done = chunk + to;
            TryKept(pass, hits);
        }
    }

    // The exact test of each candidate kept: their 16-bit difference
    // matched, but values counted from their own position, offsets further
    // apart than 16 bits reach, or entry 0's high byte elsewhere may still
    // fail.
    void TryKept(OwnPass& pass, LayoutHitList& hits) {
        SplitCandidates& candidates = pass.candidates;
        const bool back = ownPassLooksBack();
        // Room for no more than the search may keep.
        const std::size_t most = hits.size() + test_.hitsLeft() + 1;
        const std::size_t kept = candidates.size();
        pass.tried += kept;
        const std::size_t start = hits.size();
        // As many again as the positions left give at the rate of hits so
        // far, and an eighth more, so that the list grows about once. From
        // hits, not candidates: uniform bytes give hundreds of candidates a
        // position and one hit for a run of them.
        if (pass.found > 0 && hits.capacity() - hits.size() < kept) {
            const std::size_t projected =
                hits.size() + pass.found * (end_ - pass.done) / (pass.done - begin_) * 9 / 8;
            if (projected > hits.capacity())
                hits.reserve(std::min(projected, most));
        }
        // Little-endian a run of alike tables is one position's next
        // distances, its candidates next in order: they add no hit. Looking
        // back, the candidates are put in order first, unless uniform bytes
        // gave many (InPositionOrder).
        if (back && kept > MovedOneByOne) {
            TryInNearOrder(candidates, hits);
            candidates.clear();
            pass.found += hits.size() - start;
            return;
        }
        if (back)
            InPositionOrder(std::span(candidates.data(), kept));
        // Two known entries of 16 bits, as every own pass has.
        const PositionTest::Pair16 pair = *test_.pair16();
        const std::span<const std::uint8_t> image = image_;
        HitTally& tally = test_.tally();
        SplitCandidate runEnd{UINT32_MAX, 0};
        for (std::size_t c = 0; c < kept; ++c) {
            const SplitCandidate candidate = candidates[c];
            if (candidate.position == runEnd.position && candidate.distance <= runEnd.distance)
                continue;
            const std::size_t before = hits.size();
            PositionTest::TryPair16(pair, image, tally, candidate.position, candidate.distance,
                                    hits);
            if (!pair.layout.bigEndian && hits.size() != before)
                runEnd = {candidate.position, candidate.distance + hits.back().alikeTables};
        }
        candidates.clear();
        pass.found += hits.size() - start;
    }

    LayoutPlan(detail::Kernel kernel, HitTally& tally, QueryEntries& queryEntries,
               const Layout& layout, const LayoutQuery& query, std::span<const std::uint8_t> image,
               std::size_t nearest, std::size_t end)
        : kernel_(kernel), layout_(layout), image_(image), entries_(query.addresses.size()),
          nearest_(nearest), lastEnd_(end), begin_(layout.headerSize), end_(end),
          test_(layout, query, queryEntries, image, tally),
          filter_(PrefilterOf(layout, query, queryEntries.pairing)), window_(layout),
          farMasks_(filter_.splitTests.size()) {}

    // The candidates of a chunk that JoinSplitChunkBack found, in its order,
    // where uniform bytes gave many: a near place beside a run of them
    // looks back at a run of alike tables, big-endian its next positions,
    // next in this order, and those add no hit past the first. Their hits
    // are then put in order of position.
    void TryInNearOrder(const SplitCandidates& candidates, LayoutHitList& hits) {
        const std::size_t first = hits.size();
        SplitCandidate runEnd{UINT32_MAX, 0}; // the last table alike to the last hit
        for (std::size_t c = 0; c < candidates.size(); ++c) {
            const SplitCandidate candidate = candidates[c];
            if (layout_.bigEndian &&
                candidate.position + candidate.distance == runEnd.position + runEnd.distance &&
                candidate.position <= runEnd.position)
                continue;
            const std::size_t before = hits.size();
            test_.Try(candidate.position, candidate.distance, hits);
            if (layout_.bigEndian && hits.size() != before) {
                const std::uint32_t alike = hits.back().alikeTables;
                runEnd = {candidate.position + alike, candidate.distance - alike};
            }
        }
        InPositionOrder(std::span(hits).subspan(first));
    }

    // The farthest split distance whose table at p fits; the nearest does.
    // (A division only where it divides: this runs at every position of a
    // run of uniform bytes.)
    [[nodiscard]] std::size_t FarthestDistance(std::size_t p) const {
        const std::size_t room = image_.size() - p - 1 - (entries_ - 1) * layout_.stride;
        return std::min(MaxSplitDistance, layout_.width == 2 ? room : room / (layout_.width - 1));
    }

    // Whether the lowest bytes of each pair test's entries, a wide
    // big-endian table's last ones, differ as wanted at this distance:
    // every test, or any with a tolerance.
    [[nodiscard]] bool LowestBytesPass(std::size_t p, std::size_t distance) const {
        const std::uint8_t* at = image_.data() + p + (layout_.width - 1) * distance;
        const std::vector<SplitPairTest>& tests = filter_.splitTests;
        return TestsPass(filter_.first.all, tests.size(), [&](std::size_t t) {
            return static_cast<std::uint8_t>(at[tests[t].secondAt] - at[tests[t].firstAt]) ==
                   tests[t].low;
        });
    }

    // Try for a split table's position p inside the window.
    void TryInWindow(std::size_t p, LayoutHitList& hits) {
        const std::span<std::uint8_t> masks(farMasks_.data(), filter_.splitTests.size());
        if (!window_.FarMasksOf(filter_, image_.data() + p, masks))
            return;
        const std::size_t farthest = FarthestDistance(p);
        if (!window_.MayPass(filter_, masks, p, nearest_, farthest))
            return;
        if (window_.step() != 1) {
            for (std::size_t distance = nearest_; distance <= farthest; ++distance)
                if (window_.DistancePasses(filter_, masks, p, distance))
                    test_.Try(p, distance, hits);
            return;
        }
        for (std::size_t distance = nearest_; distance <= farthest; distance += 64) {
            std::uint64_t bits = window_.DistanceBits(filter_, masks, p, distance);
            if (farthest - distance < 63)
                bits &= (std::uint64_t{1} << (farthest - distance + 1)) - 1;
            for (; bits != 0; bits &= bits - 1)
                test_.Try(p, distance + static_cast<std::size_t>(std::countr_zero(bits)), hits);
        }
    }

    // The passing positions of a block from which it reads the window.
    static constexpr int WindowedBlock = 4;
    // The own pass's window: a chunk's positions and the far places of the
    // last one.
    static constexpr std::size_t OwnPassPositions = SplitJoinPositions;

    detail::Kernel kernel_;
    const Layout& layout_;
    std::span<const std::uint8_t> image_;
    std::size_t entries_;
    std::size_t nearest_;
    std::size_t lastEnd_;
    std::size_t begin_;
    std::size_t end_;
    PositionTest test_;
    Prefilter filter_;
    SplitWindow window_;
    std::vector<std::uint8_t> farMasks_; // SplitWindow::FarMasksOf's, one per test
    SplitCandidates ownCandidates_;      // the own pass's (OwnPass)
};

// Positions go to the first stage in chunks whose masks stay in the first
// level cache: 16,384 positions, 2 KB of bits.
constexpr std::size_t ChunkBlocks = 256;
constexpr std::size_t BlockPositions = 64;

// Each block that holds a bit: its first position and its bits.
template <class TryBlock>
void ForEachBlock(const std::uint64_t* masks, std::size_t blocks, std::size_t first,
                  TryBlock tryBlock) {
    // Most blocks hold no bit. A loop of their own, free of calls, passes
    // over them with its place in a register, rather than in memory across
    // the calls.
    const std::uint64_t* const end = masks + blocks;
    for (const std::uint64_t* mask = masks;; ++mask) {
        mask = std::find_if(mask, end, [](std::uint64_t bits) { return bits != 0; });
        if (mask == end)
            return;
        tryBlock(first + static_cast<std::size_t>(mask - masks) * BlockPositions, *mask);
    }
}

void SearchPlanned(detail::Kernel kernel, LayoutPlan& plan, std::span<const std::uint8_t> image,
                   LayoutHitList& hits) {
    if (plan.searchesOwnPass())
        return plan.SearchOwnPass(hits);
    std::array<std::uint64_t, ChunkBlocks> masks;
    std::size_t p = plan.begin();
    while (p + BlockPositions <= plan.end()) {
        const std::size_t blocks = std::min(ChunkBlocks, (plan.end() - p) / BlockPositions);
        detail::LayoutMasks(kernel, image.data(), p, blocks, plan.firstStage(), masks.data());
        ForEachBlock(masks.data(), blocks, p, [&](std::size_t block, std::uint64_t bits) {
            plan.TryBlock(block, bits, hits);
        });
        p += blocks * BlockPositions;
    }
    for (; p < plan.end(); ++p)
        plan.Try(p, hits);
}

// Whether one position, at, passes the filter: the kernels' test on one lane.
bool PairTestPasses(const LayoutPairTest& test, const std::uint8_t* at) {
    const auto low = static_cast<std::uint8_t>(at[test.secondLow] - at[test.firstLow]);
    if (!test.wide)
        return low == test.low || low == test.high;
    const auto high =
        static_cast<std::uint8_t>(at[test.secondHigh] - at[test.firstHigh] - test.high);
    return low == test.low && high <= 1;
}

bool FilterPasses(const detail::LayoutFilter& filter, const std::uint8_t* at) {
    return TestsPass(filter.all, filter.tests.size(),
                     [&](std::size_t t) { return PairTestPasses(filter.tests[t], at); }) &&
           (!filter.cpuByte || at[filter.cpuAt] >= 0x80);
}

// One pass over the image for many layouts. Their first stages, each moved
// to start at its first byte read, are or-ed together 64 positions at a
// time; only a position where one passes is looked at group by group. Layouts
// whose first stages read the same bytes the same way (widths of one stride
// and byte order, CPU addresses and any base) share one test, a group.
class SharedPass final {
public:
    // The plan's hits go to lists[list] of each Run.
    void Add(LayoutPlan& plan, std::size_t list) {
        detail::LayoutFilter filter = plan.firstStage();
        std::uint32_t shift = UINT32_MAX;
        for (const LayoutPairTest& test : filter.tests)
            shift =
                std::min({shift, test.firstLow, test.firstHigh, test.secondLow, test.secondHigh});
        for (LayoutPairTest& test : filter.tests) {
            test.firstLow -= shift;
            test.firstHigh -= shift;
            test.secondLow -= shift;
            test.secondHigh -= shift;
        }
        // The exact test checks the CPU byte; the shared stage need not.
        filter.cpuByte = false;
        filter.cpuAt = 0;
        const auto same = std::find(filters_.begin(), filters_.end(), filter);
        const std::size_t group = static_cast<std::size_t>(same - filters_.begin());
        if (same == filters_.end()) {
            filters_.push_back(std::move(filter));
            groupMembers_.emplace_back();
        }
        groupMembers_[group].push_back(members_.size());
        members_.push_back({&plan, list, shift});
    }

    // After the last Add, before the first Run.
    void Prepare() { spans_ = filters_.size() > 1 ? SpanStageOf(filters_) : std::nullopt; }

    // Each plan's positions, as far as it is narrowed now.
    void Run(detail::Kernel kernel, std::span<const std::uint8_t> image,
             std::span<LayoutHitList> lists) {
        // Positions q of the shared stage stand for position q - shift of
        // each layout. Every q from begin to end reads inside the image for
        // every filter, and begin is no later than any layout's first
        // position moved.
        std::size_t begin = SIZE_MAX;
        std::size_t end = SIZE_MAX;
        for (const Member& member : members_)
            if (!member.plan->empty()) {
                begin = std::min(begin, member.plan->begin() + member.shift);
                end = std::min(end, member.plan->end() + member.shift);
            }
        if (begin == SIZE_MAX)
            return;
        std::array<std::uint64_t, ChunkBlocks> masks;
        std::size_t q = begin;
        while (q < end && q + BlockPositions <= end) {
            const std::size_t blocks = std::min(ChunkBlocks, (end - q) / BlockPositions);
            if (spans_)
                detail::LayoutSpanMasks(kernel, image.data(), q, blocks, spans_->spans,
                                        spans_->oneByte, masks.data());
            else
                detail::LayoutUnionMasks(kernel, image.data(), q, blocks, filters_, masks.data());
            ForEachBlock(masks.data(), blocks, q, [&](std::size_t block, std::uint64_t bits) {
                TryBlock(kernel, image, block, bits, lists);
            });
            q += blocks * BlockPositions;
        }
        // The rest of each layout's positions, one by one.
        for (const Member& member : members_)
            for (std::size_t p =
                     std::max(member.plan->begin(), q - std::min<std::size_t>(q, member.shift));
                 p < member.plan->end(); ++p)
                member.plan->Try(p, lists[member.list]);
    }

private:
    struct Member {
        LayoutPlan* plan;
        std::size_t list;
        std::uint32_t shift;
    };

    // The shared stage as 16-bit differences a span apart, when each
    // group's test is one wide test that, moved to start at its first byte,
    // reads the words at 0 and at the span, as every unsplit layout's is;
    // beside them the split tables' filters of one-byte tests.
    struct SpanStage {
        std::vector<detail::LayoutSpanTests> spans;
        std::vector<detail::LayoutFilter> oneByte;
        // The groups whose test each span's tests hold, and the others.
        std::vector<std::vector<std::size_t>> groupsOf;
        std::vector<std::size_t> oneByteGroups;
    };

    static std::optional<SpanStage> SpanStageOf(std::span<const detail::LayoutFilter> filters) {
        SpanStage stage;
        for (std::size_t group = 0; group < filters.size(); ++group) {
            const detail::LayoutFilter& filter = filters[group];
            if (filter.cpuByte)
                return std::nullopt;
            if (filter.all && std::none_of(filter.tests.begin(), filter.tests.end(),
                                           [](const LayoutPairTest& t) { return t.wide; })) {
                stage.oneByte.push_back(filter);
                stage.oneByteGroups.push_back(group);
                continue;
            }
            if (filter.tests.size() != 1)
                return std::nullopt;
            const LayoutPairTest& test = filter.tests[0];
            const bool littleEndian =
                test.firstLow == 0 && test.firstHigh == 1 && test.secondHigh == test.secondLow + 1;
            const bool bigEndian =
                test.firstHigh == 0 && test.firstLow == 1 && test.secondLow == test.secondHigh + 1;
            if (!test.wide || (!littleEndian && !bigEndian))
                return std::nullopt;
            const std::uint32_t span = littleEndian ? test.secondLow : test.secondHigh;
            auto same =
                std::find_if(stage.spans.begin(), stage.spans.end(),
                             [&](const detail::LayoutSpanTests& s) { return s.span == span; });
            if (same == stage.spans.end()) {
                same = stage.spans.insert(stage.spans.end(), detail::LayoutSpanTests{span, {}, {}});
                stage.groupsOf.emplace_back();
            }
            stage.groupsOf[static_cast<std::size_t>(same - stage.spans.begin())].push_back(group);
            std::vector<std::uint16_t>& wanted =
                littleEndian ? same->littleEndian : same->bigEndian;
            const auto value = static_cast<std::uint16_t>(test.low | test.high << 8);
            if (std::find(wanted.begin(), wanted.end(), value) == wanted.end())
                wanted.push_back(value);
        }
        return stage;
    }

    // Whether the words a span apart at `at` differ by one of the span's
    // values, read in either byte order: the span's whole test, of which
    // the shared stage tests a byte at a time.
    static bool SpanPasses(const detail::LayoutSpanTests& span, const std::uint8_t* at) {
        const auto differs = [&](const std::vector<std::uint16_t>& values, bool bigEndian) {
            const auto word = [&](std::size_t offset) {
                return bigEndian ? at[offset] << 8 | at[offset + 1]
                                 : at[offset] | at[offset + 1] << 8;
            };
            const auto difference = static_cast<std::uint16_t>(word(span.span) - word(0));
            return std::find(values.begin(), values.end(), difference) != values.end();
        };
        return differs(span.littleEndian, false) || differs(span.bigEndian, true);
    }

    // The positions of a block that the shared stage passed: each group
    // whose own test passes at one tries it in its layouts. A group of a
    // span is tested only where that span's whole test passes: the stage
    // lets through several times as many positions as pass it, and testing
    // each of dozens of groups at each cost more than the stage saved.
    // Where a quarter or more of the block passed (uniform bytes pass a
    // split table's near test everywhere), each group's kernel tests the 64
    // positions at once.
    void TryBlock(detail::Kernel kernel, std::span<const std::uint8_t> image, std::size_t block,
                  std::uint64_t bits, std::span<LayoutHitList> lists) {
        constexpr int GroupedBlock = 16; // a quarter of the block
        // The group's positions of those given whose own test passes.
        const auto tryGroup = [&](std::size_t group, std::uint64_t candidates) {
            std::uint64_t passed = 0;
            for (; candidates != 0; candidates &= candidates - 1) {
                const auto bit = std::countr_zero(candidates);
                if (FilterPasses(filters_[group], image.data() + block + bit))
                    passed |= std::uint64_t{1} << bit;
            }
            if (passed != 0)
                TryInGroup(group, block, passed, lists);
        };
        if (std::popcount(bits) >= GroupedBlock) {
            for (std::size_t group = 0; group < filters_.size(); ++group) {
                std::uint64_t passed = 0;
                detail::LayoutMasks(kernel, image.data(), block, 1, filters_[group], &passed);
                if ((passed & bits) != 0)
                    TryInGroup(group, block, passed & bits, lists);
            }
            return;
        }
        if (!spans_) {
            for (std::size_t group = 0; group < filters_.size(); ++group)
                tryGroup(group, bits);
            return;
        }
        for (std::size_t s = 0; s < spans_->spans.size(); ++s) {
            std::uint64_t passed = 0;
            for (std::uint64_t rest = bits; rest != 0; rest &= rest - 1) {
                const auto bit = std::countr_zero(rest);
                if (SpanPasses(spans_->spans[s], image.data() + block + bit))
                    passed |= std::uint64_t{1} << bit;
            }
            if (passed != 0)
                for (const std::size_t group : spans_->groupsOf[s])
                    tryGroup(group, passed);
        }
        for (const std::size_t group : spans_->oneByteGroups)
            tryGroup(group, bits);
    }

    // Each layout of the group tries the positions of the block it searches.
    void TryInGroup(std::size_t group, std::size_t block, std::uint64_t passed,
                    std::span<LayoutHitList> lists) {
        for (const std::size_t m : groupMembers_[group]) {
            const Member& member = members_[m];
            const std::size_t from = std::max(block, member.shift + member.plan->begin());
            const std::size_t to = std::min(block + 64, member.shift + member.plan->end());
            if (from >= to)
                continue;
            std::uint64_t own = passed >> (from - block);
            if (to - from < 64)
                own &= (std::uint64_t{1} << (to - from)) - 1;
            member.plan->TryBlock(from - member.shift, own, lists[member.list]);
        }
    }

    std::vector<detail::LayoutFilter> filters_;
    std::vector<Member> members_;
    std::vector<std::vector<std::size_t>> groupMembers_;
    // One group keeps its own kernel, whose test stays in registers.
    std::optional<SpanStage> spans_;
};

// One thread's search of many layouts: each layout's plan, and the shared
// pass over those that share one.
class LayoutsPass final {
public:
    LayoutsPass(detail::Kernel kernel, HitBudget& budget, std::span<const Layout> layouts,
                const LayoutQuery& query, std::span<const std::uint8_t> image)
        : kernel_(kernel), image_(image), tally_(budget), entries_(query) {
        // The shared pass holds plans by address; they never move.
        plans_.reserve(layouts.size());
        std::vector<std::size_t> shared;
        for (std::size_t l = 0; l < layouts.size(); ++l) {
            plans_.push_back(LayoutPlan::Of(kernel, tally_, entries_, layouts[l], query, image));
            if (!plans_.back())
                continue;
            // A split table's first stage with two known entries, one
            // one-byte test, passes too often to share.
            const detail::LayoutFilter& first = plans_.back()->firstStage();
            if (layouts[l].split && !(first.all && first.tests.size() >= 2))
                alone_.push_back(l);
            else
                shared.push_back(l);
        }
        // One layout alone gains nothing from the shared pass, and keeps the
        // CPU byte in its first stage.
        if (shared.size() == 1)
            alone_.push_back(shared[0]);
        else
            for (const std::size_t l : shared)
                shared_.Add(*plans_[l], l);
        shared_.Prepare();
        // A split layout of CPU addresses searched alone beside its twin of
        // any base: its tables are the twin's whose first entry's bits 8-15
        // are $80 or more, the one rule where the two origins differ.
        for (auto cpu = alone_.begin(); cpu != alone_.end();) {
            Layout twin = layouts[*cpu];
            twin.origin = Origin::Any;
            const auto any = std::find_if(alone_.begin(), alone_.end(),
                                          [&](std::size_t l) { return layouts[l] == twin; });
            if (layouts[*cpu].origin != Origin::Cpu || any == alone_.end()) {
                ++cpu;
                continue;
            }
            twins_.push_back({*cpu, *any, layouts[*cpu], 0});
            cpu = alone_.erase(cpu);
        }
        // Split layouts whose own passes read the same masks, in both byte
        // orders, are searched together.
        std::vector<std::size_t> unpaired;
        for (const std::size_t l : alone_) {
            const auto partner = std::find_if(unpaired.begin(), unpaired.end(), [&](std::size_t u) {
                return plans_[u]->SharesOwnMasks(*plans_[l]);
            });
            if (partner == unpaired.end()) {
                unpaired.push_back(l);
                continue;
            }
            ownPairs_.emplace_back(*partner, l);
            unpaired.erase(partner);
        }
        alone_ = std::move(unpaired);
    }
    LayoutsPass(const LayoutsPass&) = delete;
    LayoutsPass& operator=(const LayoutsPass&) = delete;

    // The positions any of the layouts searches, (SIZE_MAX, 0) for none,
    // without making a pass: a search of many layouts wakes its threads
    // before it makes one.
    static std::pair<std::size_t, std::size_t>
    PositionsOf(std::span<const Layout> layouts, const LayoutQuery& query, std::size_t imageSize) {
        std::pair<std::size_t, std::size_t> positions{SIZE_MAX, 0};
        for (const Layout& layout : layouts)
            if (const std::optional<std::size_t> end =
                    LayoutPlan::EndOf(layout, query, imageSize)) {
                positions.first = std::min(positions.first, layout.headerSize);
                positions.second = std::max(positions.second, *end);
            }
        return positions;
    }

    // Appends to lists[l] the tables of layout l at positions from `from`
    // to `to` (not included).
    void Search(std::size_t from, std::size_t to, std::span<LayoutHitList> lists) {
        for (std::optional<LayoutPlan>& plan : plans_)
            if (plan)
                plan->Narrow(from, to);
        for (Twin& twin : twins_)
            twin.before = lists[twin.any].size();
        for (const std::size_t l : alone_)
            SearchPlanned(kernel_, *plans_[l], image_, lists[l]);
        for (const auto& [first, second] : ownPairs_)
            LayoutPlan::SearchOwnPasses(*plans_[first], *plans_[second], lists[first],
                                        lists[second]);
        // Each twin hit is written and kept or not by its byte, without a
        // branch: half of random bytes pass, and a branch on each missed
        // half the time.
        for (const Twin& twin : twins_) {
            const LayoutHitList& any = lists[twin.any];
            LayoutHitList& cpu = lists[twin.cpu];
            const std::size_t start = cpu.size();
            cpu.resize(start + any.size() - twin.before);
            std::size_t kept = start;
            for (std::size_t h = twin.before; h < any.size(); ++h) {
                cpu[kept] = any[h];
                kept += FirstEntryInCpuRange(twin.layout, image_, any[h].position,
                                             any[h].splitDistance);
            }
            cpu.resize(kept);
            tally_.Spend(kept - start);
        }
        shared_.Run(kernel_, image_, lists);
        tally_.Settle();
    }

private:
    // A layout of CPU addresses whose tables its twin of any base gives.
    struct Twin {
        std::size_t cpu;
        std::size_t any;
        Layout layout;          // the one of CPU addresses
        std::size_t before = 0; // the twin's hits before this part's
    };

    detail::Kernel kernel_;
    std::span<const std::uint8_t> image_;
    HitTally tally_; // the plans' tests spend their hits here
    QueryEntries entries_;
    std::vector<std::optional<LayoutPlan>> plans_;
    std::vector<std::size_t> alone_;
    std::vector<std::pair<std::size_t, std::size_t>> ownPairs_;
    std::vector<Twin> twins_;
    SharedPass shared_;
};

// A search's positions, from begin to end, in parts of `positions`, but
// for the last `threads` parts' worth, in parts a quarter as long: the
// threads take their last parts at different times, and end together
// sooner with short ones. Parts are whole blocks but the last.
class ImageParts {
public:
    ImageParts(std::size_t begin, std::size_t end, std::size_t positions, std::size_t threads)
        : begin_(begin), end_(end), positions_(positions),
          shortPositions_(
              std::max(BlockPositions, positions / 4 / BlockPositions * BlockPositions)),
          longParts_(end - begin > threads * positions
                         ? (end - begin - threads * positions) / positions
                         : 0) {}

    [[nodiscard]] std::size_t count() const {
        return longParts_ + (end_ - shortFrom() + shortPositions_ - 1) / shortPositions_;
    }
    [[nodiscard]] std::size_t from(std::size_t part) const {
        return part < longParts_ ? begin_ + part * positions_
                                 : shortFrom() + (part - longParts_) * shortPositions_;
    }
    [[nodiscard]] std::size_t to(std::size_t part) const {
        return std::min(from(part) + (part < longParts_ ? positions_ : shortPositions_), end_);
    }
    [[nodiscard]] std::size_t end() const { return end_; }

private:
    [[nodiscard]] std::size_t shortFrom() const { return begin_ + longParts_ * positions_; }

    std::size_t begin_;
    std::size_t end_;
    std::size_t positions_;
    std::size_t shortPositions_;
    std::size_t longParts_;
};

// Maps now, in one call, the pages that lie wholly in [begin, begin + bytes)
// of memory this process holds, whose bytes do not change: written one by
// one, each page stops the writer at its first write, a few microseconds
// on a virtual machine. Where the system cannot, they are mapped as written.
void MapPagesNow(const void* begin, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    static const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto from = (reinterpret_cast<std::uintptr_t>(begin) + page - 1) / page * page;
    const std::uintptr_t to = (reinterpret_cast<std::uintptr_t>(begin) + bytes) / page * page;
    if (to > from)
        madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#else
    (void)begin;
    (void)bytes;
#endif
}

// The parts from `first` on, on this thread with `pass` and on others, each
// with a pass makePass made, each taking the next part left into lists of
// that part's own. Without a pass this thread makes one too, once the
// others are woken: making a pass of many layouts takes about as long as a
// wake. This thread appends the parts' hits to hits in order as they are
// done, between its own parts and while the others end theirs: a search of
// many hits writes them all a second time, into fresh memory, and that
// costs about as much as the search. So that it costs less, this thread
// first maps the room the hits to come will take at the pace so far, while
// the others wake (with no part before, after its first part, while they
// search), and each other thread frees its own parts' lists:
// a list freed here, into the memory of the thread that made it, waits for
// that thread, and freeing them all at the end took a third of a
// millisecond. An error on any thread stops them all and is thrown here.
template <class MakePass>
void SearchOnThreads(std::size_t threads, const ImageParts& parts, std::size_t first,
                     LayoutsPass* pass, std::vector<LayoutHitList>& hits, std::size_t maxHits,
                     MakePass makePass) {
    const std::size_t left = parts.count() - first;
    // Each part's lists are made by the thread that searches it.
    std::vector<std::vector<LayoutHitList>> partHits(left);
    std::vector<std::atomic<bool>> searched(left);
    // Room for the hits of the parts left at the pace of `sample`, the lists
    // of `sampled` positions, and half as much again (room never written
    // costs nothing, and growing a list writes it again); the room that
    // pace will write is mapped now, in one call.
    const std::size_t positionsLeft = parts.end() - parts.from(first);
    const auto reserveAtPace = [&](std::span<const LayoutHitList> sample, std::size_t sampled) {
        for (std::size_t l = 0; l < hits.size(); ++l) {
            // No more than the search may keep in all.
            const std::size_t expected =
                std::min(sample[l].size() * positionsLeft / sampled, maxHits);
            hits[l].reserve(hits[l].size() + expected * 3 / 2);
            MapPagesNow(hits[l].data() + hits[l].size(), expected * sizeof(LayoutHit));
        }
    };
    std::atomic<std::size_t> nextPart{first};
    std::atomic<bool> failed{false};
    std::vector<std::exception_ptr> errors(threads);
    // The parts appended to hits, all by this thread.
    std::atomic<std::size_t> appended{0};
    const auto appendSearched = [&] {
        for (std::size_t part = appended.load(std::memory_order_relaxed);
             part < left && searched[part].load(std::memory_order_acquire); ++part) {
            for (std::size_t l = 0; l < hits.size(); ++l)
                hits[l].insert(hits[l].end(), partHits[part][l].begin(), partHits[part][l].end());
            appended.store(part + 1, std::memory_order_release);
        }
    };
    // Another thread frees the lists of the parts it searched once they
    // are appended, into its own memory and beside the others.
    const auto freeAppended = [&](std::span<const std::size_t> searchedHere) {
        for (const std::size_t part : searchedHere) {
            while (appended.load(std::memory_order_acquire) <= part) {
                if (failed.load(std::memory_order_relaxed))
                    return;
                std::this_thread::yield();
            }
            std::vector<LayoutHitList>().swap(partHits[part]);
        }
    };
    WorkerThreads::Shared().Run(threads, [&](std::size_t thread) {
        try {
            // This thread reserves at the pace of the parts before, while
            // the others wake, or with none before after its first part.
            bool reserved = thread != 0;
            if (thread == 0 && first != 0) {
                reserveAtPace(hits, parts.from(first) - parts.from(0));
                reserved = true;
            }
            // A thread's own pass is made once it has a part: one woken
            // after the last is taken leaves at once.
            std::optional<LayoutsPass> own;
            LayoutsPass* searching = thread == 0 ? pass : nullptr;
            std::vector<std::size_t> searchedHere;
            // This thread's parts before searchedHere[kept] hold no lists
            // any more: those appended are taken back for the next part,
            // emptied, their room kept, rather than allocating lists for
            // every part (a quarter fewer allocations on 15 threads).
            std::size_t kept = 0;
            for (std::size_t part; !failed.load(std::memory_order_relaxed) &&
                                   (part = nextPart.fetch_add(1)) < parts.count();) {
                if (searching == nullptr) {
                    makePass(own);
                    searching = &*own;
                }
                std::vector<LayoutHitList>& lists = partHits[part - first];
                if (kept < searchedHere.size() &&
                    appended.load(std::memory_order_acquire) > searchedHere[kept]) {
                    lists = std::move(partHits[searchedHere[kept++]]);
                    for (LayoutHitList& list : lists)
                        list.clear();
                } else {
                    lists.resize(hits.size());
                }
                searching->Search(parts.from(part), parts.to(part), lists);
                searched[part - first].store(true, std::memory_order_release);
                if (!reserved) {
                    reserveAtPace(lists, parts.to(part) - parts.from(part));
                    reserved = true;
                }
                searchedHere.push_back(part - first);
                if (thread == 0)
                    appendSearched();
            }
            if (thread == 0)
                while (appended.load(std::memory_order_relaxed) < left &&
                       !failed.load(std::memory_order_relaxed)) {
                    appendSearched();
                    std::this_thread::yield();
                }
            else
                freeAppended(std::span(searchedHere).subspan(kept));
        } catch (...) {
            errors[thread] = std::current_exception();
            failed = true;
        }
    });
    for (const std::exception_ptr& error : errors)
        if (error)
            std::rethrow_exception(error);
}

// As many threads as the machine runs at once, up to MaxSearchThreads.
// Asked once: the system reads a file to tell.
std::size_t MachineThreads() {
    static const std::size_t threads =
        std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, detail::MaxSearchThreads);
    return threads;
}

} // namespace

std::vector<Layout> AllLayouts(std::size_t headerSize) {
    std::vector<Layout> layouts;
    for (const Origin origin : {Origin::Cpu, Origin::Self, Origin::Any}) {
        const auto add = [&](std::size_t width, bool bigEndian, std::size_t stride, bool split) {
            layouts.push_back({width, bigEndian, stride, split, origin, headerSize});
        };
        for (std::size_t stride = 2; stride <= LongestRecord; ++stride)
            for (std::size_t width = 2; width <= std::min<std::size_t>(4, stride); ++width)
                for (const bool bigEndian : {false, true})
                    add(width, bigEndian, stride, false);
        // Split tables of wider pointers are rare, and their first stored
        // byte says little: left to --split --width.
        for (const bool bigEndian : {false, true})
            add(2, bigEndian, 1, true);
    }
    return layouts;
}

std::string LayoutName(const Layout& layout) {
    std::string name =
        std::to_string(8 * layout.width) + "-bit " + (layout.bigEndian ? "BE" : "LE");
    if (layout.split)
        name += " split";
    if (layout.stride != (layout.split ? 1 : layout.width))
        name += ", stride " + std::to_string(layout.stride);
    switch (layout.origin) {
    case Origin::Cpu:
        name += ", CPU";
        break;
    case Origin::Any:
        name += ", any base";
        break;
    case Origin::Self:
        name += ", self-relative";
        break;
    }
    return name;
}

std::optional<std::string> LayoutProblem(const Layout& layout) {
    if (layout.width < 2 || layout.width > 4)
        return "a width of " + std::to_string(layout.width) + " is not 2, 3 or 4";
    if (layout.stride > 65536)
        return "a stride of " + std::to_string(layout.stride) + " is more than 65536";
    if (layout.split ? layout.stride < 1 : layout.stride < layout.width)
        return "a stride of " + std::to_string(layout.stride) + " is less than the width " +
               std::to_string(layout.split ? 1 : layout.width);
    return std::nullopt;
}

std::string TooManyTablesText(std::size_t most) {
    const std::string digits = std::to_string(most);
    std::string grouped;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            grouped += ',';
        grouped += digits[i];
    }
    return "More than " + grouped + " tables match these offsets: give more of them";
}

std::optional<std::string> QueryProblem(const LayoutQuery& query) {
    const std::size_t known = KnownEntries(query).size();
    if (known < 2)
        return std::string("at least two offsets must be known");
    if (known <= 2 * query.tolerance)
        return "a tolerance of " + std::to_string(query.tolerance) + " needs more than " +
               std::to_string(2 * query.tolerance) + " known offsets";
    // Entries that may all lead to one place match any table whose entries
    // all do: every run of padding, millions of tables that say nothing.
    std::map<std::int64_t, std::size_t> same;
    std::size_t most = 0;
    for (const auto& address : query.addresses)
        if (address)
            most = std::max(most, ++same[*address]);
    if (most + query.tolerance >= known) {
        if (query.tolerance == 0)
            return std::string("the known offsets are all the same, and any table whose "
                               "pointers all lead to one place would match");
        return std::to_string(most) + " of the " + std::to_string(known) +
               " known offsets are the same, and with a tolerance of " +
               std::to_string(query.tolerance) +
               " any table whose pointers all lead to one place would match";
    }
    return std::nullopt;
}

std::vector<std::uint32_t> UnknownEntries(const LayoutQuery& query) {
    std::vector<std::uint32_t> unknown;
    for (std::size_t i = 0; i < query.addresses.size(); ++i)
        if (!query.addresses[i])
            unknown.push_back(static_cast<std::uint32_t>(i));
    return unknown;
}

std::uint64_t EntryValue(const Layout& layout, std::span<const std::uint8_t> image,
                         std::size_t position, std::size_t splitDistance, std::size_t entry) {
    return RawValue(layout, image, position, splitDistance, entry);
}

std::int64_t EntryTarget(const Layout& layout, std::span<const std::uint8_t> image,
                         const LayoutHit& hit, std::size_t entry) {
    return ComparedValue(layout, image, hit.position, hit.splitDistance, entry) - hit.base;
}

std::vector<std::uint32_t> MismatchedEntries(const Layout& layout, const LayoutQuery& query,
                                             std::span<const std::uint8_t> image,
                                             const LayoutHit& hit) {
    std::vector<std::uint32_t> mismatched;
    for (std::size_t j = 0; j < query.addresses.size(); ++j)
        if (query.addresses[j] && EntryTarget(layout, image, hit, j) != *query.addresses[j])
            mismatched.push_back(static_cast<std::uint32_t>(j));
    return mismatched;
}

LayoutHitList AlikeHits(const Layout& layout, std::span<const std::uint8_t> image,
                        const LayoutHit& hit) {
    LayoutHitList tables;
    SplitTable table{hit.position, hit.splitDistance};
    for (std::uint32_t k = 0; k <= hit.alikeTables; ++k, table = StepOn(layout, table)) {
        LayoutHit alike = hit;
        alike.position = static_cast<std::uint32_t>(table.position);
        alike.splitDistance = static_cast<std::uint32_t>(table.distance);
        alike.alikeTables = 0;
        // The same bytes read from elsewhere: only a value counted from its
        // own position moves, by as much for every entry.
        alike.base += ComparedValue(layout, image, table.position, table.distance, 0) -
                      ComparedValue(layout, image, hit.position, hit.splitDistance, 0);
        tables.push_back(alike);
    }
    return tables;
}

bool HitCovers(const Layout& layout, const LayoutHit& hit, std::size_t position,
               std::size_t splitDistance) {
    SplitTable table{hit.position, hit.splitDistance};
    for (std::uint32_t k = 0;; ++k) {
        if (table.position == position && table.distance == splitDistance)
            return true;
        if (k == hit.alikeTables)
            return false;
        table = StepOn(layout, table);
    }
}

std::vector<std::uint8_t> FirstEntryBytes(const Layout& layout, std::span<const std::uint8_t> image,
                                          const LayoutHit& hit) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t b = 0; b < layout.width; ++b)
        bytes.push_back(image[hit.position + ByteOffset(layout, 0, b, hit.splitDistance)]);
    return bytes;
}

void SearchLayout(const Layout& layout, const LayoutQuery& query,
                  std::span<const std::uint8_t> image, LayoutHitList& hits) {
    detail::SearchLayoutWith(detail::BestKernel(), layout, query, image, hits);
}

void SearchLayouts(std::span<const Layout> layouts, const LayoutQuery& query,
                   std::span<const std::uint8_t> image, std::vector<LayoutHitList>& hits) {
    detail::SearchLayoutsWith(detail::BestKernel(), layouts, query, image, hits);
}

namespace detail {

void SearchLayoutWith(Kernel kernel, const Layout& layout, const LayoutQuery& query,
                      std::span<const std::uint8_t> image, LayoutHitList& hits, std::size_t maxHits,
                      SearchParts parts) {
    std::vector<LayoutHitList> lists;
    SearchLayoutsWith(kernel, std::span(&layout, 1), query, image, lists, maxHits, parts);
    if (hits.empty())
        hits = std::move(lists[0]);
    else
        hits.insert(hits.end(), lists[0].begin(), lists[0].end());
}

void SearchLayoutsWith(Kernel kernel, std::span<const Layout> layouts, const LayoutQuery& query,
                       std::span<const std::uint8_t> image, std::vector<LayoutHitList>& hits,
                       std::size_t maxHits, SearchParts parts) {
    HitBudget budget(maxHits);
    hits.resize(layouts.size());
    if (QueryProblem(query))
        return;
    const auto [begin, end] = LayoutsPass::PositionsOf(layouts, query, image.size());
    if (begin >= end)
        return;
    // Parts of whole blocks, so that only the last one ends in positions
    // tried one by one.
    const std::size_t positions =
        std::max(BlockPositions, parts.positions / BlockPositions * BlockPositions);
    const std::size_t machineThreads = parts.threads != 0 ? parts.threads : MachineThreads();
    const ImageParts imageParts(begin, end, positions, machineThreads);
    const std::size_t count = imageParts.count();
    const bool plainlyLong =
        layouts.size() * ((end - begin + positions - 1) / positions) >= parts.threadsAtOnceFrom;
    const auto makePass = [&](std::optional<LayoutsPass>& pass) {
        pass.emplace(kernel, budget, layouts, query, image);
    };
    // Unless told how many threads, the parts one after another, for as
    // long as those left would take less than aloneUnder at the pace so far,
    // unless the search is plainly long: that one wakes the threads first.
    std::optional<LayoutsPass> pass;
    std::size_t first = 0;
    if (parts.threads == 0 && !plainlyLong) {
        makePass(pass);
        const auto start = std::chrono::steady_clock::now();
        while (first < count) {
            pass->Search(imageParts.from(first), imageParts.to(first), hits);
            ++first;
            const std::size_t done = imageParts.to(first - 1) - begin;
            const auto spent = std::chrono::steady_clock::now() - start;
            if (first < count && spent * (end - begin - done) / done > parts.aloneUnder)
                break;
        }
    }
    const std::size_t threads = std::min(count - first, machineThreads);
    if (threads > 1) {
        SearchOnThreads(threads, imageParts, first, pass ? &*pass : nullptr, hits, maxHits,
                        makePass);
    } else if (first < count) {
        if (!pass)
            makePass(pass);
        pass->Search(imageParts.from(first), end, hits);
    }
}

} // namespace detail

std::vector<std::uint16_t> SetOffValues(std::int64_t firstAddress, std::size_t headerSize) {
    const std::int64_t off =
        static_cast<std::int64_t>(static_cast<std::uint64_t>(firstAddress) % 65536) -
        static_cast<std::int64_t>(headerSize);
    const std::int64_t low = off & 0xFF;
    std::vector<std::uint16_t> values;
    // Division truncates toward zero, as the window's rule does: -11 gives 0.
    for (std::int64_t high = off / 256; high < 0xFF; high += 0x20)
        if (high > 0x80)
            values.push_back(static_cast<std::uint16_t>(high << 8 | low));
    return values;
}

void SearchSetOffLayout(const Layout& layout, std::span<const std::uint16_t> values,
                        std::span<const std::uint8_t> image, LayoutHitList& hits) {
    if (layout.split || LayoutProblem(layout) || values.empty() || image.size() < layout.width)
        return;
    std::array<bool, 65536> accepted{};
    bool oneLowByte = true;
    for (const std::uint16_t value : values) {
        accepted[value] = true;
        oneLowByte = oneLowByte && (value & 0xFF) == (values[0] & 0xFF);
    }
    const std::size_t lowAt = StoredIndex(layout, 0);
    const std::size_t highAt = StoredIndex(layout, 1);
    const auto tryPosition = [&](std::size_t p) {
        if (accepted[image[p + lowAt] | image[p + highAt] << 8]) {
            LayoutHit hit;
            hit.position = static_cast<std::uint32_t>(p);
            hits.push_back(hit);
        }
    };
    const std::size_t end = image.size() - layout.width + 1;
    std::size_t p = layout.headerSize;
    // Every value shares its low byte whenever they differ by bank windows
    // or 0x2000 steps: one byte compare finds the few places to look at.
    if (oneLowByte) {
        const Bytes low = Vector16::Splat(static_cast<std::uint8_t>(values[0]));
        for (; p + Lanes <= end; p += Lanes) {
            const Bytes pass = (Bytes)(Vector16::Load(image.data() + p + lowAt) == low);
            if (Vector16::TopBits(pass) == 0)
                continue;
            for (std::size_t lane = 0; lane < Lanes; ++lane)
                if (pass[lane] != 0)
                    tryPosition(p + lane);
        }
    }
    for (; p < end; ++p)
        tryPosition(p);
}

namespace reference {

void SearchLayout(const Layout& layout, const LayoutQuery& query,
                  std::span<const std::uint8_t> image, LayoutHitList& hits) {
    if (!Searchable(layout, query))
        return;
    const std::size_t first = hits.size();
    const std::size_t entries = query.addresses.size();
    const std::vector<std::size_t> known = KnownEntries(query);
    std::vector<std::size_t> distances = {0};
    if (layout.split) {
        distances.clear();
        for (std::size_t d = SmallestSplitDistance(layout, entries); d <= MaxSplitDistance; ++d)
            distances.push_back(d);
    }
    for (std::size_t p = layout.headerSize; p < image.size(); ++p) {
        for (const std::size_t distance : distances) {
            if (p + Extent(layout, entries, distance) > image.size())
                continue;
            if (!FirstEntryInCpuRange(layout, image, p, distance))
                continue;
            // Try the base of every tested entry and keep the one most agree on.
            std::vector<std::int64_t> bases;
            for (const std::size_t j : known)
                bases.push_back(ComparedValue(layout, image, p, distance, j) - *query.addresses[j]);
            std::size_t best = 0;
            std::size_t bestAgreeing = 0;
            for (std::size_t c = 0; c < bases.size(); ++c) {
                const auto agreeing =
                    static_cast<std::size_t>(std::count(bases.begin(), bases.end(), bases[c]));
                if (agreeing > bestAgreeing) {
                    best = c;
                    bestAgreeing = agreeing;
                }
            }
            if (bases.size() - bestAgreeing > query.tolerance)
                continue;
            LayoutHit hit;
            hit.position = static_cast<std::uint32_t>(p);
            hit.splitDistance = static_cast<std::uint32_t>(distance);
            hit.base = bases[best];
            hits.push_back(hit);
        }
    }
    // Of each run of alike tables, the first, counting the rest.
    const auto follower = [&](LayoutHit& hit) {
        if (!CollapsesAlike(layout))
            return false;
        const std::uint32_t alike =
            AlikeRunAfter(layout, image, entries, {hit.position, hit.splitDistance});
        hit.alikeTables = alike == StoodFor ? 0 : alike;
        return alike == StoodFor;
    };
    hits.erase(
        std::remove_if(hits.begin() + static_cast<std::ptrdiff_t>(first), hits.end(), follower),
        hits.end());
}

} // namespace reference

} // namespace varnis
