#pragma once

// The majority screen: tolerant candidates, sixteen at a time, before the
// verifier. With a tolerance K, all but at most K of a table's N known
// entries share one base, more than half of them; their values' low 16 bits
// less their offsets' then agree too. A lane where no 16-bit value is held
// by N - K entries holds no table.
//
// One pass votes: each lane keeps a value and a count, the count up for an
// entry that holds the value and down for one that does not, the value
// replaced where the count is 0; a value more than half the entries hold is
// the one left. A second pass counts the entries that hold it, and ends once
// every lane has more than K that do not. Each pass is one load or two an
// entry for sixteen candidates, where the verifier tests one candidate entry
// by entry: bytes that repeat pass the prefilter almost everywhere.
//
// The lanes are sixteen positions of an unsplit layout, or sixteen split
// distances at one position where an entry's low 16 bits are the byte there
// and the byte a distance on (16-bit entries and wider little-endian ones).

#include "search/layout/Layout.h"
#include "search/layout/LayoutGeometry.h"
#include "search/layout/Prefilter.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace varnis::detail {

class MajorityLanes final {
public:
    MajorityLanes(const Layout& layout, const LayoutQuery& query,
                  const std::vector<std::size_t>& known)
        : tolerance_(query.tolerance),
          needed_(static_cast<std::uint16_t>(known.size() - query.tolerance)) {
        serves_ = query.tolerance > 0 && (!layout.split || layout.width == 2 || !layout.bigEndian);
        if (!serves_)
            return;
        // A split entry's stored byte 1 lies the distance on; bigEndian, it
        // is the low byte of a 16-bit entry.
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

    // Whether the layout and query are screened: a tolerance, and lanes whose
    // bytes lie side by side.
    [[nodiscard]] bool serves() const { return serves_; }
    [[nodiscard]] std::size_t tolerance() const { return tolerance_; }

    // Of the sixteen unsplit tables at at and the fifteen positions after it,
    // those that may be tables: one bit each, lowest first.
    [[nodiscard]] std::uint32_t PositionBits(const std::uint8_t* at) const {
        return Screen([&](const Entry& entry) {
            return WordsOf(Vector16::Load(at + entry.lowAt), Vector16::Load(at + entry.highAt),
                           entry);
        });
    }

    // Of the split tables at at, at the sixteen distances from `from`, those
    // that may be tables.
    [[nodiscard]] std::uint32_t DistanceBits(const std::uint8_t* at, std::size_t from) const {
        if (lowFar_)
            return Screen([&](const Entry& entry) {
                return WordsOf(Vector16::Load(at + entry.lowAt + from),
                               Vector16::Splat(at[entry.highAt]), entry);
            });
        return Screen([&](const Entry& entry) {
            return WordsOf(Vector16::Splat(at[entry.lowAt]),
                           Vector16::Load(at + entry.highAt + from), entry);
        });
    }

private:
    // Eight lanes of 16 bits: sixteen candidates are two of them, lanes 0-7
    // and 8-15, in vectors of the portable width (SSE2, NEON).
    // typedef, not using: GCC drops vector_size on an alias.
    typedef std::uint16_t Words __attribute__((vector_size(Lanes)));
    typedef std::uint8_t HalfBytes __attribute__((vector_size(Lanes / 2)));
    struct Halves {
        Words low, high;
    };

    struct Entry {
        std::uint32_t lowAt, highAt; // its bits 0-7 and 8-15, from the table's start
        std::uint16_t offset;        // less its offset (plus its place, self-relative)
    };

    static Words Widened(HalfBytes bytes) { return __builtin_convertvector(bytes, Words); }

    static Halves WordsOf(Bytes low, Bytes high, const Entry& entry) {
        const auto words = [&](HalfBytes lowHalf, HalfBytes highHalf) {
            return (Widened(highHalf) << 8 | Widened(lowHalf)) + entry.offset;
        };
        return {words(__builtin_shufflevector(low, low, 0, 1, 2, 3, 4, 5, 6, 7),
                      __builtin_shufflevector(high, high, 0, 1, 2, 3, 4, 5, 6, 7)),
                words(__builtin_shufflevector(low, low, 8, 9, 10, 11, 12, 13, 14, 15),
                      __builtin_shufflevector(high, high, 8, 9, 10, 11, 12, 13, 14, 15))};
    }

    // One bit per lane of sixteen whose 16 bits are all ones.
    static std::uint32_t BitsOf(Halves lanes) {
        const HalfBytes low = __builtin_convertvector(lanes.low, HalfBytes);
        const HalfBytes high = __builtin_convertvector(lanes.high, HalfBytes);
        return static_cast<std::uint32_t>(Vector16::TopBits(__builtin_shufflevector(
            low, high, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15)));
    }

    // Each half's vote, as the opening says.
    static void Vote(Words words, Words& value, Words& count) {
        const auto empty = (Words)(count == 0);
        value = (words & empty) | (value & ~empty);
        // An agreeing lane is all ones, -1: the count goes up by one.
        count -= (Words)(words == value) | 1;
    }

    template <class WordsOfEntry> std::uint32_t Screen(WordsOfEntry wordsOf) const {
        Halves value{};
        Halves count{};
        for (const Entry& entry : entries_) {
            const Halves words = wordsOf(entry);
            Vote(words.low, value.low, count.low);
            Vote(words.high, value.high, count.high);
        }
        // Agreeing entries counted (a compare's -1 taken off) against those
        // seen, until every lane has more than the tolerance differing.
        Halves agreeing{};
        std::uint16_t seen = 0;
        const auto mostDiffering = static_cast<std::uint16_t>(tolerance_);
        for (const Entry& entry : entries_) {
            const Halves words = wordsOf(entry);
            agreeing.low -= (Words)(words.low == value.low);
            agreeing.high -= (Words)(words.high == value.high);
            if (++seen % 8 == 0 && BitsOf({(Words)(agreeing.low + mostDiffering >= seen),
                                           (Words)(agreeing.high + mostDiffering >= seen)}) == 0)
                return 0;
        }
        return BitsOf({(Words)(agreeing.low >= needed_), (Words)(agreeing.high >= needed_)});
    }

    std::size_t tolerance_;
    std::uint16_t needed_; // known entries less the tolerance
    bool serves_ = false;
    bool lowFar_ = false;
    std::vector<Entry> entries_;
};

} // namespace varnis::detail
