#include "search/layout/MajorityLanes.h"

#include "search/layout/LayoutGeometry.h"
#include "search/layout/Prefilter.h"

namespace varnis::detail {

namespace {

// Eight lanes of 16 bits: sixteen candidates are two of them, lanes 0-7 and
// 8-15, in vectors of the portable width (SSE2, NEON).
using Words = Vector16::Words;
// typedef, not using: GCC drops vector_size on an alias.
typedef std::uint8_t HalfBytes __attribute__((vector_size(Lanes / 2)));
struct Halves {
    Words low, high;
};
using Entry = MajorityLanes::Entry;

Words Widened(HalfBytes bytes) {
    return __builtin_convertvector(bytes, Words);
}

Halves WordsOf(Bytes low, Bytes high, const Entry& entry) {
    const auto words = [&](HalfBytes lowHalf, HalfBytes highHalf) {
        return (Widened(highHalf) << 8 | Widened(lowHalf)) + entry.offset;
    };
    return {words(__builtin_shufflevector(low, low, 0, 1, 2, 3, 4, 5, 6, 7),
                  __builtin_shufflevector(high, high, 0, 1, 2, 3, 4, 5, 6, 7)),
            words(__builtin_shufflevector(low, low, 8, 9, 10, 11, 12, 13, 14, 15),
                  __builtin_shufflevector(high, high, 8, 9, 10, 11, 12, 13, 14, 15))};
}

// One bit per lane of sixteen whose 16 bits are all ones.
std::uint32_t BitsOf(Halves lanes) {
    const HalfBytes low = __builtin_convertvector(lanes.low, HalfBytes);
    const HalfBytes high = __builtin_convertvector(lanes.high, HalfBytes);
    return static_cast<std::uint32_t>(Vector16::TopBits(
        __builtin_shufflevector(low, high, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15)));
}

// Each half's vote, as the header's opening says.
void Vote(Words words, Words& value, Words& count) {
    const auto empty = (Words)(count == 0);
    value = (words & empty) | (value & ~empty);
    // An agreeing lane is all ones, -1: the count goes up by one.
    count -= (Words)(words == value) | 1;
}

template <class WordsOfEntry>
std::uint32_t Screen(const std::vector<Entry>& entries, std::size_t tolerance, std::uint16_t needed,
                     WordsOfEntry wordsOf) {
    Halves value{};
    Halves count{};
    for (const Entry& entry : entries) {
        const Halves words = wordsOf(entry);
        Vote(words.low, value.low, count.low);
        Vote(words.high, value.high, count.high);
    }
    // Agreeing entries counted (a compare's -1 taken off) against those
    // seen, until every lane has more than the tolerance differing.
    Halves agreeing{};
    std::uint16_t seen = 0;
    const auto mostDiffering = static_cast<std::uint16_t>(tolerance);
    for (const Entry& entry : entries) {
        const Halves words = wordsOf(entry);
        agreeing.low -= (Words)(words.low == value.low);
        agreeing.high -= (Words)(words.high == value.high);
        if (++seen % 8 == 0 && BitsOf({(Words)(agreeing.low + mostDiffering >= seen),
                                       (Words)(agreeing.high + mostDiffering >= seen)}) == 0)
            return 0;
    }
    return BitsOf({(Words)(agreeing.low >= needed), (Words)(agreeing.high >= needed)});
}

} // namespace

MajorityLanes::MajorityLanes(const Layout& layout, const LayoutQuery& query,
                             const std::vector<std::size_t>& known)
    : tolerance_(query.tolerance),
      needed_(static_cast<std::uint16_t>(known.size() - query.tolerance)) {
    // The counts are 16-bit lanes, and the count of agreeing entries plus the
    // tolerance stays below 2^16 for up to 2^15 of them.
    serves_ = query.tolerance >= LeastTolerance && known.size() <= 0x8000 &&
              (!layout.split || layout.width == 2 || !layout.bigEndian);
    if (!serves_)
        return;
    // A split entry's stored byte 1 lies the distance on; big-endian, it is
    // the low byte of a 16-bit entry.
    lowFar_ = layout.split && layout.bigEndian;
    entries_.reserve(known.size());
    for (const std::size_t entry : known) {
        std::int64_t offset = -*query.addresses[entry];
        if (layout.origin == Origin::Self)
            offset += static_cast<std::int64_t>(entry * layout.stride);
        entries_.push_back(
            {static_cast<std::uint32_t>(ByteOffset(layout, entry, StoredIndex(layout, 0), 0)),
             static_cast<std::uint32_t>(ByteOffset(layout, entry, StoredIndex(layout, 1), 0)),
             static_cast<std::uint16_t>(offset)});
    }
}

std::uint32_t MajorityLanes::PositionBits(const std::uint8_t* at) const {
    return Screen(entries_, tolerance_, needed_, [&](const Entry& entry) {
        return WordsOf(Vector16::Load(at + entry.lowAt), Vector16::Load(at + entry.highAt), entry);
    });
}

std::uint32_t MajorityLanes::DistanceBits(const std::uint8_t* at, std::size_t from) const {
    if (lowFar_)
        return Screen(entries_, tolerance_, needed_, [&](const Entry& entry) {
            return WordsOf(Vector16::Load(at + entry.lowAt + from),
                           Vector16::Splat(at[entry.highAt]), entry);
        });
    return Screen(entries_, tolerance_, needed_, [&](const Entry& entry) {
        return WordsOf(Vector16::Splat(at[entry.lowAt]), Vector16::Load(at + entry.highAt + from),
                       entry);
    });
}

bool MajorityLanes::NearBytesAgree(const std::uint8_t* at) const {
    if (lowFar_)
        return true;
    const auto low = [&](const Entry& entry) {
        return static_cast<std::uint8_t>(at[entry.lowAt] + entry.offset);
    };
    std::uint8_t value = 0;
    std::size_t count = 0;
    for (const Entry& entry : entries_) {
        if (count == 0)
            value = low(entry);
        count = low(entry) == value ? count + 1 : count - 1;
    }
    std::size_t differing = 0;
    for (const Entry& entry : entries_)
        if (low(entry) != value && ++differing > tolerance_)
            return false;
    return true;
}

} // namespace varnis::detail
