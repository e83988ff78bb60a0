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
// Where those near bytes are the entries' low bytes (little-endian), the same
// vote on them alone, once a position, passes or fails all its distances.

#include "search/layout/Layout.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace varnis::detail {

class MajorityLanes final {
public:
    MajorityLanes(const Layout& layout, const LayoutQuery& query,
                  const std::vector<std::size_t>& known);

    // Whether the layout and query are screened: a tolerance of at least
    // LeastTolerance, at most 2^15 known entries, and lanes whose bytes lie
    // side by side. Below that tolerance the verifier's test of a candidate
    // ends within a few entries, and sixteen such tests cost what the
    // screen does.
    [[nodiscard]] bool serves() const { return serves_; }
    [[nodiscard]] std::size_t tolerance() const { return tolerance_; }

    // Of the sixteen unsplit tables at at and the fifteen positions after it,
    // those that may be tables: one bit each, lowest first.
    [[nodiscard]] std::uint32_t PositionBits(const std::uint8_t* at) const;

    // Of the split tables at at, at the sixteen distances from `from`, those
    // that may be tables.
    [[nodiscard]] std::uint32_t DistanceBits(const std::uint8_t* at, std::size_t from) const;

    // Whether a split table at at may be one at any distance. Where the near
    // bytes are the entries' low bytes, every distance shares them: the same
    // vote on them alone, one byte an entry, passes or fails every distance.
    [[nodiscard]] bool NearBytesAgree(const std::uint8_t* at) const;

    struct Entry {
        std::uint32_t lowAt, highAt; // its bits 0-7 and 8-15, from the table's start
        std::uint16_t offset;        // less its offset (plus its place, self-relative)
    };

    static constexpr std::size_t LeastTolerance = 4;

private:
    std::size_t tolerance_;
    std::uint16_t needed_; // known entries less the tolerance
    bool serves_ = false;
    bool lowFar_ = false;
    std::vector<Entry> entries_;
};

} // namespace varnis::detail
