// The scan's tables read once each: readings of the same bytes folded into
// the most specific, tables of tables named, and the whole scan of an image.
#include "search/table/TableScan.h"

#include "search/table/ScanEntries.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <numeric>
#include <optional>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

namespace varnis {
namespace {

using detail::EntryReader;
using detail::SmallBank;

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

// The bytes a table's entries are read from, ascending.
[[nodiscard]] std::vector<std::int64_t> EntryBytes(const Layout& layout,
                                                   const ScannedTable& table) {
    const std::int64_t step = layout.split ? table.hit.splitDistance : 1;
    std::vector<std::int64_t> bytes;
    for (std::uint32_t j = 0; j < table.entries; ++j)
        for (std::size_t b = 0; b < layout.width; ++b)
            bytes.push_back(std::int64_t{table.hit.position} +
                            std::int64_t{j} * static_cast<std::int64_t>(layout.stride) +
                            static_cast<std::int64_t>(b) * step);
    std::sort(bytes.begin(), bytes.end());
    return bytes;
}

// Whether two tables' entries share a byte: two tables never do, so two
// readings that do read one table's bytes. Records may hold two tables'
// entries side by side, their byte ranges crossing, their bytes apart.
[[nodiscard]] bool ShareAByte(const std::vector<std::int64_t>& a,
                              const std::vector<std::int64_t>& b) {
    for (auto i = a.begin(), j = b.begin(); i != a.end() && j != b.end();) {
        if (*i == *j)
            return true;
        *i < *j ? ++i : ++j;
    }
    return false;
}

// Whether a split table's high bytes, where they are all one byte, are a
// run of their own: a table's high bytes are stored for it, where bytes
// that only happen to repeat (padding, blank tiles) run on past it.
[[nodiscard]] bool HighBytesApart(const Layout& layout, std::span<const std::uint8_t> image,
                                  const ScannedTable& table) {
    if (!layout.split || layout.width != 2 || table.entries == 0)
        return true;
    const auto stride = static_cast<std::int64_t>(layout.stride);
    const std::int64_t first =
        std::int64_t{table.hit.position} + (layout.bigEndian ? 0 : table.hit.splitDistance);
    const std::int64_t last = first + std::int64_t{table.entries - 1} * stride;
    const std::uint8_t high = image[static_cast<std::size_t>(first)];
    for (std::int64_t at = first; at <= last; at += stride)
        if (image[static_cast<std::size_t>(at)] != high)
            return true;
    const auto differs = [&](std::int64_t at) {
        return at < 0 || at >= static_cast<std::int64_t>(image.size()) ||
               image[static_cast<std::size_t>(at)] != high;
    };
    return differs(first - stride) && differs(last + stride);
}

} // namespace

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
                  std::vector<ScannedTable>& tables, std::vector<CandidateScore>& scores) {
    // The readings that may stand for others first: the most entries, then
    // the widest whose bytes above the address read as a bank number (they
    // explain more of the entries' bytes), then one whose layout fixes its
    // base, then a split one whose high bytes are a run of their own, then
    // the best scoring (of one table's bytes read a place off, the reading
    // whose strings follow one another), then the most specific layout.
    const std::size_t banks = image.size() / SmallBank + 1;
    const auto order = [&](std::size_t i) {
        const ScannedTable& t = tables[i];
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
        return std::make_tuple(t.entries, width, layout.origin != Origin::Any,
                               HighBytesApart(layout, image, t),
                               scores.empty() ? 0 : scores[i].points, SIZE_MAX - t.layout);
    };
    std::vector<decltype(order(0))> orders;
    orders.reserve(tables.size());
    for (std::size_t i = 0; i < tables.size(); ++i)
        orders.push_back(order(i));
    std::vector<std::size_t> byOrder(tables.size());
    std::iota(byOrder.begin(), byOrder.end(), 0);
    std::stable_sort(byOrder.begin(), byOrder.end(),
                     [&](std::size_t a, std::size_t b) { return orders[b] < orders[a]; });
    struct Kept {
        std::size_t index;
        std::vector<std::int64_t> entryBytes; // sorted
        std::vector<std::int64_t> targets;    // sorted
    };
    // Kept readings by their first byte, so that those a reading overlaps
    // are found among few.
    std::multimap<std::int64_t, Kept> kept;
    std::int64_t longest = 0;
    std::vector<ScannedTable> out;
    std::vector<CandidateScore> outScores;
    for (const std::size_t i : byOrder) {
        const ScannedTable& table = tables[i];
        std::vector<std::int64_t> entryBytes = EntryBytes(layouts[table.layout], table);
        const std::int64_t firstByte = entryBytes.front();
        const std::int64_t lastByte = entryBytes.back();
        std::vector<std::int64_t> targets = ScannedTargets(layouts, image, table);
        std::sort(targets.begin(), targets.end());
        targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
        Kept* into = nullptr;
        for (auto it = kept.lower_bound(firstByte - longest);
             it != kept.end() && it->first <= lastByte && into == nullptr; ++it) {
            Kept& other = it->second;
            if (other.entryBytes.back() < firstByte)
                continue;
            if (std::includes(other.targets.begin(), other.targets.end(), targets.begin(),
                              targets.end()) ||
                SameEntries(layouts, table, out[other.index]) ||
                ShareAByte(entryBytes, other.entryBytes))
                into = &other;
        }
        if (into != nullptr) {
            ++out[into->index].folded;
            continue;
        }
        longest = std::max(longest, lastByte - firstByte);
        kept.emplace(firstByte, Kept{out.size(), std::move(entryBytes), std::move(targets)});
        out.push_back(table);
        if (!scores.empty())
            outScores.push_back(scores[i]);
    }
    tables = std::move(out);
    scores = std::move(outScores);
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
    // Every reading scored: the folding weighs the scores of readings
    // otherwise alike.
    std::vector<CandidateScore> scores;
    scores.reserve(tables.size());
    for (const ScannedTable& found : tables)
        scores.push_back(detail::ScoreScannedTable(ViewOfScanned(layouts, image, found, bankSize),
                                                   image, table, strings, starts));
    FoldReadings(layouts, image, tables, scores);

    // The tables' first entries are the targets of the tables of tables:
    // the first the scan found, and the first of the table's extent when
    // plausible entries before it (strings that follow no end token) lead
    // it further back.
    std::vector<std::uint32_t> firsts;
    std::vector<detail::ScoredStart> scored;
    for (std::size_t i = 0; i < tables.size(); ++i) {
        firsts.push_back(tables[i].hit.position);
        firsts.push_back(scores[i].tableStart);
        scored.push_back({tables[i].hit.position, scores[i].points});
        scored.push_back({scores[i].tableStart, scores[i].points});
    }
    // The best table at each place.
    std::sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) {
        return std::tie(a.position, b.points) < std::tie(b.position, a.points);
    });
    scored.erase(std::unique(scored.begin(), scored.end(),
                             [](const auto& a, const auto& b) { return a.position == b.position; }),
                 scored.end());
    const ScanTargets tableStarts(firsts, image.size(), prgStart);
    std::vector<ScannedTable> ofTables;
    ScanLayouts(layouts, image, tableStarts, ofTables);
    std::vector<CandidateScore> unscored;
    FoldReadings(layouts, image, ofTables, unscored);
    for (ScannedTable& found : ofTables) {
        found.ofTables = true;
        tables.push_back(found);
        scores.push_back(detail::ScoreTableOfTables(ViewOfScanned(layouts, image, found, bankSize),
                                                    image, scored));
    }

    std::vector<std::size_t> order(tables.size());
    std::iota(order.begin(), order.end(), 0);
    // At one score, a reading whose base its layout fixes comes before one
    // that takes any base: chance finds a base that fits far more often than
    // it matches a fixed one.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const auto key = [&](std::size_t i) {
            return std::make_tuple(-scores[i].points,
                                   layouts[tables[i].layout].origin == Origin::Any,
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

} // namespace varnis
