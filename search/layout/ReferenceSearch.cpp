// The reference search: every position and split distance read in turn,
// every known entry's bytes read and compared, with loops of its own. It
// shares no helper with the fast search it checks, so that a fault in one of
// those cannot hide itself in both.

#include "search/layout/Layout.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace varnis::reference {

namespace {

// A split table's high bytes lie up to this far from its low ones.
constexpr std::size_t FarthestSplit = 256;

// One table the search reads: where it starts and, split, how far its high
// bytes lie from its low ones.
struct Table {
    std::size_t position;
    std::size_t distance;
};

// The file offset of stored byte `byte` of an entry of the table.
std::size_t PlaceOf(const Layout& layout, Table table, std::size_t entry, std::size_t byte) {
    return table.position + entry * layout.stride + byte * (layout.split ? table.distance : 1);
}

// Whether every byte of the table's entries lies inside the image.
bool Fits(const Layout& layout, std::span<const std::uint8_t> image, std::size_t entries,
          Table table) {
    // An entry's stored bytes lie in ascending order: its last is farthest.
    for (std::size_t entry = 0; entry < entries; ++entry)
        if (PlaceOf(layout, table, entry, layout.width - 1) >= image.size())
            return false;
    return true;
}

// The split distances searched: those that put every high byte past the last
// entry's low byte; without split, only 0.
std::vector<std::size_t> DistancesOf(const Layout& layout, std::size_t entries) {
    if (!layout.split)
        return {0};
    std::vector<std::size_t> distances;
    for (std::size_t distance = 1; distance <= FarthestSplit; ++distance)
        if (distance > (entries - 1) * layout.stride)
            distances.push_back(distance);
    return distances;
}

// Whether the search reads this table: past the header, at one of its
// distances, wholly inside the image.
bool Searched(const Layout& layout, std::span<const std::uint8_t> image, std::size_t entries,
              std::span<const std::size_t> distances, Table table) {
    return table.position >= layout.headerSize &&
           std::find(distances.begin(), distances.end(), table.distance) != distances.end() &&
           Fits(layout, image, entries, table);
}

// The entry's bytes as one unsigned number, most significant first.
std::uint64_t RawOf(const Layout& layout, std::span<const std::uint8_t> image, Table table,
                    std::size_t entry) {
    std::uint64_t raw = 0;
    for (std::size_t byte = 0; byte < layout.width; ++byte) {
        const std::size_t weight = layout.bigEndian ? layout.width - 1 - byte : byte;
        raw |= std::uint64_t{image[PlaceOf(layout, table, entry, byte)]} << (8 * weight);
    }
    return raw;
}

// The value an entry is compared by: its number, or for a self-relative
// table the signed distance it holds plus its own first byte's offset.
std::int64_t ValueOf(const Layout& layout, std::span<const std::uint8_t> image, Table table,
                     std::size_t entry) {
    const std::uint64_t raw = RawOf(layout, image, table, entry);
    if (layout.origin != Origin::Self)
        return static_cast<std::int64_t>(raw);
    const std::uint64_t values = std::uint64_t{1} << (8 * layout.width);
    const std::int64_t distance =
        raw >= values / 2 ? static_cast<std::int64_t>(raw) - static_cast<std::int64_t>(values)
                          : static_cast<std::int64_t>(raw);
    return distance + static_cast<std::int64_t>(table.position + entry * layout.stride);
}

// The table a step on from this one: its high bytes one byte further on,
// its low bytes where they are. Little-endian the low bytes come first, and
// the distance grows; big-endian the high bytes do, and the table starts a
// byte later at a distance one less.
Table StepOnFrom(const Layout& layout, Table table) {
    return layout.bigEndian ? Table{table.position + 1, table.distance - 1}
                            : Table{table.position, table.distance + 1};
}

// Whether a table and the one a step on read the same entries: every high
// byte of both is one value.
bool AlikeAsStepped(const Layout& layout, std::span<const std::uint8_t> image, std::size_t entries,
                    Table table) {
    const Table next = StepOnFrom(layout, table);
    const std::size_t highByte = layout.bigEndian ? 0 : 1;
    const std::uint8_t value = image[PlaceOf(layout, table, 0, highByte)];
    for (std::size_t entry = 0; entry < entries; ++entry)
        if (image[PlaceOf(layout, table, entry, highByte)] != value ||
            image[PlaceOf(layout, next, entry, highByte)] != value)
            return false;
    return true;
}

} // namespace

void SearchLayout(const Layout& layout, const LayoutQuery& query,
                  std::span<const std::uint8_t> image, LayoutHitList& hits) {
    if (LayoutProblem(layout) || QueryProblem(query))
        return;
    const std::size_t entries = query.addresses.size();
    const std::vector<std::size_t> distances = DistancesOf(layout, entries);
    std::vector<LayoutHit> found;
    for (std::size_t p = layout.headerSize; p < image.size(); ++p) {
        for (const std::size_t distance : distances) {
            const Table table{p, distance};
            if (!Fits(layout, image, entries, table))
                continue;
            // A CPU address's bits 8-15 are $80 or more in the first entry.
            if (layout.origin == Origin::Cpu && (RawOf(layout, image, table, 0) >> 8 & 0xFF) < 0x80)
                continue;
            // Take the base of every known entry and keep the one most agree on.
            std::vector<std::int64_t> bases;
            for (std::size_t j = 0; j < entries; ++j)
                if (query.addresses[j])
                    bases.push_back(ValueOf(layout, image, table, j) - *query.addresses[j]);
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
            found.push_back(hit);
        }
    }
    // Of each run of alike 16-bit split tables, the first, counting the
    // rest: a table whose step back is searched and alike is that table's.
    const bool collapses = layout.split && layout.width == 2;
    for (LayoutHit hit : found) {
        if (collapses) {
            const Table table{hit.position, hit.splitDistance};
            const Table back = layout.bigEndian ? Table{table.position - 1, table.distance + 1}
                                                : Table{table.position, table.distance - 1};
            const bool backSearched = (!layout.bigEndian || table.position > 0) &&
                                      Searched(layout, image, entries, distances, back);
            if (backSearched && AlikeAsStepped(layout, image, entries, back))
                continue;
            for (Table at = table;
                 Searched(layout, image, entries, distances, StepOnFrom(layout, at)) &&
                 AlikeAsStepped(layout, image, entries, at);
                 at = StepOnFrom(layout, at))
                ++hit.alikeTables;
        }
        hits.push_back(hit);
    }
}

} // namespace varnis::reference
