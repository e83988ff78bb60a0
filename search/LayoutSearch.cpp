#include "search/Layout.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <initializer_list>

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

// The value an entry is compared by: its bytes for a CPU address or any base,
// its signed distance plus its own position for a self-relative one.
std::int64_t ComparedValue(const Layout& layout, std::span<const std::uint8_t> image,
                           std::size_t position, std::size_t splitDistance, std::size_t entry) {
    const std::uint64_t raw = EntryValue(layout, image, position, splitDistance, entry);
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
    for (std::size_t i = 0; i < query.addresses.size(); ++i)
        if (query.addresses[i])
            known.push_back(i);
    return known;
}

bool Searchable(const Layout& layout, const LayoutQuery& query) {
    return !LayoutProblem(layout) && !QueryProblem(query);
}

// The hit for a position whose tested entries have these bases (value less
// offset), when no more than the tolerance of them differ from one base.
// With more than twice the tolerance known, that base is unique and is the
// base of one of the first tolerance + 1 entries.
std::optional<LayoutHit> HitFromBases(const LayoutQuery& query,
                                      const std::vector<std::size_t>& known,
                                      std::span<const std::int64_t> bases, std::size_t position,
                                      std::size_t splitDistance) {
    const std::size_t allowed = query.tolerance;
    for (std::size_t c = 0; c <= allowed && c < bases.size(); ++c) {
        std::size_t differing = 0;
        for (std::size_t i = 0; i < bases.size() && differing <= allowed; ++i)
            differing += bases[i] != bases[c];
        if (differing > allowed)
            continue;
        LayoutHit hit;
        hit.position = static_cast<std::uint32_t>(position);
        hit.splitDistance = static_cast<std::uint32_t>(splitDistance);
        hit.base = bases[c];
        for (std::size_t i = 0; i < query.addresses.size(); ++i)
            if (!query.addresses[i])
                hit.unknown.push_back(static_cast<std::uint32_t>(i));
        for (std::size_t i = 0; i < bases.size(); ++i)
            if (bases[i] != bases[c])
                hit.mismatched.push_back(static_cast<std::uint32_t>(known[i]));
        return hit;
    }
    return std::nullopt;
}

// The first stage of the fast search: a test on two entries' bytes that every
// table whose two entries both lead to their offsets passes. Without split it
// is their low 16 bits' difference, exact modulo 65536; split, the first
// stored byte's difference, which the bytes below it can lower by one borrow.
struct PairTest {
    std::size_t firstLow, firstHigh, secondLow, secondHigh;
    std::uint8_t low, high;
    bool wide; // false: one byte, equal to low or (with a borrow below) high
};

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

PairTest PairTestOf(const Layout& layout, const LayoutQuery& query, std::size_t a, std::size_t b) {
    const std::uint64_t wantedBits = WantedDifference(layout, query, a, b);
    PairTest test{};
    if (!layout.split) {
        test.wide = true;
        test.firstLow = ByteOffset(layout, a, StoredIndex(layout, 0), 0);
        test.firstHigh = ByteOffset(layout, a, StoredIndex(layout, 1), 0);
        test.secondLow = ByteOffset(layout, b, StoredIndex(layout, 0), 0);
        test.secondHigh = ByteOffset(layout, b, StoredIndex(layout, 1), 0);
        test.low = static_cast<std::uint8_t>(wantedBits);
        test.high = static_cast<std::uint8_t>(wantedBits >> 8);
        return test;
    }
    // Stored byte 0 lies at the same place whatever the distance.
    const std::size_t weight = layout.bigEndian ? layout.width - 1 : 0;
    test.wide = false;
    test.firstLow = test.firstHigh = ByteOffset(layout, a, 0, 0);
    test.secondLow = test.secondHigh = ByteOffset(layout, b, 0, 0);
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

// The pairs whose tests between them every hit passes. With no tolerance one
// pair, or two for split tables, whose single-byte test lets more through.
// With tolerance K: of K + 1 disjoint pairs at most K hold a differing entry;
// with only 2K + 1 known entries, the last one paired with both of the first
// pair covers the case where every disjoint pair holds one.
struct Prefilter {
    std::vector<PairTest> tests;
    // The entries each test compares, for split tables' second stage.
    std::vector<SplitPairTest> splitTests;
    bool all; // every test must pass, rather than one
};

Prefilter PrefilterOf(const Layout& layout, const LayoutQuery& query,
                      const std::vector<std::size_t>& known) {
    Prefilter filter;
    const auto add = [&](std::size_t a, std::size_t b) {
        filter.tests.push_back(PairTestOf(layout, query, a, b));
        filter.splitTests.push_back(SplitPairTestOf(layout, query, a, b));
    };
    const std::size_t k = query.tolerance;
    if (k == 0) {
        filter.all = true;
        add(known[0], known[1]);
        if (layout.split && known.size() >= 3)
            add(known[1], known[2]);
        return filter;
    }
    filter.all = false;
    const std::size_t disjoint = known.size() >= 2 * k + 2 ? k + 1 : k;
    for (std::size_t i = 0; i < disjoint; ++i)
        add(known[2 * i], known[2 * i + 1]);
    if (disjoint == k) {
        add(known[0], known[2 * k]);
        add(known[1], known[2 * k]);
    }
    return filter;
}

// Sixteen positions at a time with the compiler's portable vectors: SSE2 on
// x86-64, NEON elsewhere, plain code where there is neither.
using Bytes = std::uint8_t __attribute__((vector_size(16)));
constexpr std::size_t Lanes = sizeof(Bytes);

Bytes Load(const std::uint8_t* at) {
    Bytes bytes;
    std::memcpy(&bytes, at, sizeof bytes);
    return bytes;
}

Bytes Splat(std::uint8_t value) {
    return Bytes{} + value;
}

Bytes Passes(const PairTest& test, const std::uint8_t* at) {
    const Bytes firstLow = Load(at + test.firstLow);
    const Bytes secondLow = Load(at + test.secondLow);
    const Bytes lowDifference = secondLow - firstLow;
    if (!test.wide)
        return (Bytes)(lowDifference == Splat(test.low)) |
               (Bytes)(lowDifference == Splat(test.high));
    // A borrow out of the low bytes is a lane of 0xFF, which adds -1.
    const Bytes borrow = (Bytes)(secondLow < firstLow);
    const Bytes highDifference = Load(at + test.secondHigh) - Load(at + test.firstHigh) + borrow;
    return (Bytes)(lowDifference == Splat(test.low)) & (Bytes)(highDifference == Splat(test.high));
}

bool AnyLane(Bytes lanes) {
    std::array<std::uint64_t, 2> halves;
    std::memcpy(halves.data(), &lanes, sizeof lanes);
    return (halves[0] | halves[1]) != 0;
}

// One bit per lane that passed, lane 0 lowest.
std::uint32_t LaneBits(Bytes lanes) {
#if defined(__SSE2__)
    using Signed = char __attribute__((vector_size(16)));
    return static_cast<std::uint32_t>(__builtin_ia32_pmovmskb128((Signed)lanes));
#else
    std::uint32_t bits = 0;
    for (std::size_t lane = 0; lane < Lanes; ++lane)
        bits |= std::uint32_t{lanes[lane] != 0} << lane;
    return bits;
#endif
}

// Of the sixteen split distances from `from` at the position at, those whose
// 16-bit pair differences pass the filter: one bit per distance, lowest
// first. Only for 16-bit entries, whose second byte lies at the distance.
std::uint32_t SplitDistanceBits(const Layout& layout, const Prefilter& filter,
                                const std::uint8_t* at, std::size_t from) {
    Bytes pass = filter.all ? ~Bytes{} : Bytes{};
    for (const SplitPairTest& test : filter.splitTests) {
        Bytes ok{};
        const std::uint8_t first = at[test.firstAt];
        const std::uint8_t second = at[test.secondAt];
        const Bytes firstFar = Load(at + test.firstAt + from);
        const Bytes secondFar = Load(at + test.secondAt + from);
        if (!layout.bigEndian) {
            // Low bytes here, high bytes far: the low bytes' borrow is known.
            if (static_cast<std::uint8_t>(second - first) == test.low)
                ok = (Bytes)(secondFar - firstFar ==
                             Splat(static_cast<std::uint8_t>(test.high + (second < first))));
        } else {
            // High bytes here, low bytes far; a borrow lane is 0xFF, adding -1.
            const Bytes borrow = (Bytes)(secondFar < firstFar);
            ok = (Bytes)(secondFar - firstFar == Splat(test.low)) &
                 (Bytes)(Splat(static_cast<std::uint8_t>(second - first)) + borrow ==
                         Splat(test.high));
        }
        pass = filter.all ? pass & ok : pass | ok;
    }
    if (layout.origin == Origin::Cpu && !layout.bigEndian)
        pass &= (Bytes)(Load(at + from) >= Splat(0x80));
    return LaneBits(pass);
}

// Runs the first stage over begin .. end, 64 positions a step, and hands
// every position that passes to tryPosition. Returns where it stopped: the
// last positions are left to the caller.
template <class TryPosition, class Pass>
std::size_t Scan(const std::uint8_t* image, std::size_t begin, std::size_t end,
                 TryPosition& tryPosition, Pass pass) {
    constexpr std::size_t step = 4 * Lanes;
    std::size_t p = begin;
    for (; p + step <= end; p += step) {
        const std::uint8_t* at = image + p;
        std::uint64_t bits = std::uint64_t{LaneBits(pass(at))} |
                             std::uint64_t{LaneBits(pass(at + Lanes))} << 16 |
                             std::uint64_t{LaneBits(pass(at + 2 * Lanes))} << 32 |
                             std::uint64_t{LaneBits(pass(at + 3 * Lanes))} << 48;
        for (; bits != 0; bits &= bits - 1)
            tryPosition(p + static_cast<std::size_t>(std::countr_zero(bits)));
    }
    return p;
}

// Everything after the first stage: the exact test of one position.
class PositionTest final {
public:
    PositionTest(const Layout& layout, const LayoutQuery& query,
                 std::span<const std::uint8_t> image)
        : layout_(layout), query_(query), image_(image), known_(KnownEntries(query)),
          bases_(known_.size()) {}

    [[nodiscard]] const std::vector<std::size_t>& known() const { return known_; }

    void Try(std::size_t position, std::size_t splitDistance, LayoutHitList& hits) {
        if (!FirstEntryInCpuRange(layout_, image_, position, splitDistance))
            return;
        for (std::size_t i = 0; i < known_.size(); ++i) {
            bases_[i] = ComparedValue(layout_, image_, position, splitDistance, known_[i]) -
                        *query_.addresses[known_[i]];
            if (query_.tolerance == 0 && bases_[i] != bases_[0])
                return;
        }
        if (auto hit = HitFromBases(query_, known_, bases_, position, splitDistance))
            hits.push_back(std::move(*hit));
    }

private:
    const Layout& layout_;
    const LayoutQuery& query_;
    std::span<const std::uint8_t> image_;
    std::vector<std::size_t> known_;
    std::vector<std::int64_t> bases_;
};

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

std::optional<std::string> QueryProblem(const LayoutQuery& query) {
    const std::size_t known = KnownEntries(query).size();
    if (known < 2)
        return std::string("at least two offsets must be known");
    if (known <= 2 * query.tolerance)
        return "a tolerance of " + std::to_string(query.tolerance) + " needs more than " +
               std::to_string(2 * query.tolerance) + " known offsets";
    return std::nullopt;
}

std::uint64_t EntryValue(const Layout& layout, std::span<const std::uint8_t> image,
                         std::size_t position, std::size_t splitDistance, std::size_t entry) {
    std::uint64_t value = 0;
    for (std::size_t weight = layout.width; weight-- > 0;)
        value =
            value << 8 |
            image[position + ByteOffset(layout, entry, StoredIndex(layout, weight), splitDistance)];
    return value;
}

std::int64_t EntryTarget(const Layout& layout, std::span<const std::uint8_t> image,
                         const LayoutHit& hit, std::size_t entry) {
    return ComparedValue(layout, image, hit.position, hit.splitDistance, entry) - hit.base;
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
    if (!Searchable(layout, query))
        return;
    const std::size_t entries = query.addresses.size();
    const std::size_t nearest = layout.split ? SmallestSplitDistance(layout, entries) : 0;
    if (nearest > MaxSplitDistance || Extent(layout, entries, nearest) > image.size())
        return;
    const std::size_t begin = layout.headerSize;
    // One past the last position whose nearest table fits.
    const std::size_t end = image.size() - Extent(layout, entries, nearest) + 1;
    if (begin >= end)
        return;

    PositionTest test(layout, query, image);
    const Prefilter filter = PrefilterOf(layout, query, test.known());
    const auto tryPosition = [&](std::size_t p) {
        if (!layout.split) {
            test.Try(p, 0, hits);
            return;
        }
        // The farthest distance whose table fits; the nearest one does.
        const std::size_t room = image.size() - p - 1 - (entries - 1) * layout.stride;
        const std::size_t farthest = std::min(MaxSplitDistance, room / (layout.width - 1));
        std::size_t distance = nearest;
        if (layout.width == 2) {
            for (; distance + Lanes - 1 <= farthest; distance += Lanes)
                for (std::uint32_t bits =
                         SplitDistanceBits(layout, filter, image.data() + p, distance);
                     bits != 0; bits &= bits - 1)
                    test.Try(p, distance + static_cast<std::size_t>(std::countr_zero(bits)), hits);
        }
        for (; distance <= farthest; ++distance)
            test.Try(p, distance, hits);
    };

    // The first stage reads only bytes of the nearest table, all inside the
    // image for every position before end.
    const bool cpuByte = layout.origin == Origin::Cpu && !layout.split;
    const std::size_t cpuAt = ByteOffset(layout, 0, StoredIndex(layout, 1), 0);
    const Bytes top = Splat(0x80);
    std::size_t p = begin;
    if (filter.tests.size() == 1) {
        // The usual case gets its own loop, so that the test's constants
        // stay in registers.
        const PairTest only = filter.tests[0];
        p = Scan(image.data(), begin, end, tryPosition, [=](const std::uint8_t* at) {
            const Bytes pass = Passes(only, at);
            return cpuByte ? pass & (Bytes)(Load(at + cpuAt) >= top) : pass;
        });
    } else {
        p = Scan(image.data(), begin, end, tryPosition, [&](const std::uint8_t* at) {
            Bytes pass = Passes(filter.tests[0], at);
            for (std::size_t t = 1; t < filter.tests.size(); ++t)
                pass = filter.all ? pass & Passes(filter.tests[t], at)
                                  : pass | Passes(filter.tests[t], at);
            return cpuByte ? pass & (Bytes)(Load(at + cpuAt) >= top) : pass;
        });
    }
    for (; p < end; ++p)
        tryPosition(p);
}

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
        const Bytes low = Splat(static_cast<std::uint8_t>(values[0]));
        for (; p + Lanes <= end; p += Lanes) {
            const Bytes pass = (Bytes)(Load(image.data() + p + lowAt) == low);
            if (!AnyLane(pass))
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
            for (std::size_t j = 0; j < entries; ++j) {
                const auto at = std::find(known.begin(), known.end(), j);
                if (at == known.end())
                    hit.unknown.push_back(static_cast<std::uint32_t>(j));
                else if (bases[static_cast<std::size_t>(at - known.begin())] != hit.base)
                    hit.mismatched.push_back(static_cast<std::uint32_t>(j));
            }
            hits.push_back(std::move(hit));
        }
    }
}

} // namespace reference

} // namespace varnis
