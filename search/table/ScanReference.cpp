// The scan as plain loops over every position and base, which the tests
// hold the fast scan to. It shares no helper with the fast paths.
#include "search/table/TableScan.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <tuple>
#include <vector>

namespace varnis {

namespace reference {

// Tries each byte position past a layout's header as a table entry, for one layout and one split
// distance at a time. It derives the bases that would send that entry to a marked place, keeps
// those under which the next two entries also lead to marked places, and walks back to the run's
// first entry. The (first entry, base) pairs collect in a set, so a run met from several of its
// entries is reported once. A second pass drops those starting inside marked strings, counts
// entries forward and appends the survivors to `tables`, leaving what it already holds.
void ScanLayouts(std::span<const Layout> layouts, std::span<const std::uint8_t> image,
                 std::span<const std::uint32_t> marked, const StringIndex* strings,
                 std::vector<ScannedTable>& tables) {
    // The lookups below are binary searches, so the places must be sorted whatever order the
    // caller gives.
    std::vector<std::uint32_t> places(marked.begin(), marked.end());
    std::sort(places.begin(), places.end());
    places.erase(std::unique(places.begin(), places.end()), places.end());
    const auto isMarked = [&](std::int64_t at) {
        return at >= 0 && std::binary_search(places.begin(), places.end(), at);
    };
    // The place after a marked one: the first past its string.
    const auto next = [&](std::uint32_t at) -> std::optional<std::uint32_t> {
        // With strings, marked places inside the string at `at` are skipped: a string of 10 bytes
        // at 100 makes the search start at 110. Without strings it is simply the next marked
        // place.
        const std::uint32_t end =
            at + (strings != nullptr
                      ? static_cast<std::uint32_t>(strings->At(at, ScanStringBytes).length)
                      : 1);
        const auto found = std::lower_bound(places.begin(), places.end(), end);
        if (found == places.end())
            return std::nullopt;
        return *found;
    };
    // Each marked place by the steps to the next two, and to the next
    // three, each as far from the one before as any-base tables are looked
    // for.
    std::map<std::vector<std::int64_t>, std::vector<std::int64_t>> threes;
    // With places 100, 110, 125 and 150, each string ending where the next begins, 100 is filed
    // under {10, 15} here in `threes` and under {10, 15, 25} in `fours`.
    std::map<std::vector<std::int64_t>, std::vector<std::int64_t>> fours;
    for (const std::uint32_t place : places) {
        std::vector<std::int64_t> steps;
        std::int64_t at = place;
        while (steps.size() < 3) {
            const auto after = next(static_cast<std::uint32_t>(at));
            // A gap of exactly 4096 still counts; a larger one ends the run, so the place may be
            // filed in `threes` alone or in neither map.
            if (!after || *after - at > 4096)
                break;
            steps.push_back(*after - at);
            at = *after;
        }
        if (steps.size() >= 2)
            threes[{steps[0], steps[1]}].push_back(place);
        if (steps.size() == 3)
            fours[steps].push_back(place);
    }
    // The marked places of the PRG data by their offset in an 8 KB bank.
    const std::size_t prgStart = layouts.empty() ? 0 : layouts.front().headerSize;
    // With a header of 16 bytes, place 8213 is filed under 5, since (8213 - 16) % 8192 = 5. Places
    // inside the header are left out, as the unsigned subtraction would wrap for them.
    std::map<std::uint32_t, std::vector<std::uint32_t>> byWithin;
    for (const std::uint32_t place : places)
        if (place >= prgStart)
            byWithin[static_cast<std::uint32_t>((place - prgStart) % 8192)].push_back(place);
    for (std::size_t l = 0; l < layouts.size(); ++l) {
        const Layout& layout = layouts[l];
        if (layout.split && layout.width != 2)
            continue;
        // A split table of any base needs four strings that follow one
        // another, its four first entries before its high bytes.
        const bool splitAny = layout.split && layout.origin == Origin::Any;
        const auto& runs = splitAny ? fours : threes;
        const std::int64_t length = splitAny ? 4 : 3;
        // An unsplit layout gets a single pass, with distance 0 recorded in its tables.
        std::vector<std::size_t> splits = {0};
        if (layout.split) {
            splits.clear();
            // The smallest distance puts the far bytes just past the last of the `length` near
            // ones: with stride 2 and three entries, the near bytes are at 0, 2 and 4, so it
            // starts at 5.
            for (auto split = static_cast<std::size_t>(length - 1) * layout.stride + 1;
                 split <= 256; ++split)
                splits.push_back(split);
        }
        for (const std::size_t split : splits) {
            const std::size_t step = layout.split ? split : 1;
            const auto stride = static_cast<std::int64_t>(layout.stride);
            // Both the near and the furthest byte of an entry must lie in the image. `compared`
            // reads without checking, so this has to hold before it is called.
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
                // Sign-extends from the layout's width: the two-byte value 0xFFFE gives 0x7FFE -
                // 0x8000 = -2, a place two bytes before the entry.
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
                    // Only the low 16 bits are matched against a bank offset, but the base comes
                    // from the full value. Value 0x8005 has offset 5, so with a 16-byte header
                    // place 8213 is one match, with base 32773 - 8213 = 24560.
                    const std::int64_t cpu = value & 0xFFFF;
                    if (const auto same = byWithin.find(static_cast<std::uint32_t>(cpu % 8192));
                        cpu >= 0x8000 && same != byWithin.end())
                        for (const std::uint32_t place : same->second)
                            bases.push_back(value - place);
                } else if (layout.origin == Origin::Self) {
                    // The base is subtracted from the target, so base 2 counts the distance from
                    // two bytes before the entry.
                    for (std::int64_t base = 0; base <= static_cast<std::int64_t>(layout.width);
                         ++base)
                        bases.push_back(base);
                } else if (inside(at + (length - 1) * stride)) {
                    // The unknown base cancels out in the differences between entries. Values 500,
                    // 510 and 525 give {10, 15}, which finds place 100 above and so base 400.
                    std::vector<std::int64_t> steps;
                    for (std::int64_t k = 1; k < length; ++k)
                        steps.push_back(compared(at + k * stride) -
                                        compared(at + (k - 1) * stride));
                    if (const auto same = runs.find(steps); same != runs.end())
                        for (const std::int64_t place : same->second)
                            bases.push_back(value - place);
                }
                for (const std::int64_t base : bases) {
                    if (!leads(at, base) || !leads(at + stride, base) ||
                        !leads(at + 2 * stride, base))
                        continue;
                    // Entries before `at` may have failed to propose this base themselves, for
                    // instance where their steps match no run, yet still lead to marked places
                    // under it.
                    std::int64_t first = at;
                    while (leads(first - stride, base))
                        first -= stride;
                    found.emplace(first, base);
                }
            }
            // Inside a marked string: the last marked place at or before
            // the byte, when its string reaches it.
            const auto inString = [&](std::int64_t byte) {
                // The end is exclusive: with a 10-byte string at 100, byte 109 is inside and byte
                // 110 is not. Without strings nothing counts as inside.
                const auto before = std::upper_bound(places.begin(), places.end(), byte);
                return strings != nullptr && before != places.begin() &&
                       byte < *std::prev(before) +
                                  static_cast<std::int64_t>(
                                      strings->At(*std::prev(before), ScanStringBytes).length);
            };
            for (const auto& [first, base] : found) {
                // A split table's first far byte neither.
                if (inString(first) ||
                    (layout.split && inString(first + static_cast<std::int64_t>(split))))
                    continue;
                // The minimum is held against distinct targets, while `entries` counts repeats
                // too: ten entries alternating between two places make ten entries but two texts.
                std::set<std::int64_t> texts;
                std::uint32_t entries = 0;
                // The low bytes stop before the first high byte.
                for (std::int64_t entry = first;
                     (!layout.split || entry < first + static_cast<std::int64_t>(split)) &&
                     leads(entry, base);
                     entry += stride) {
                    ++entries;
                    texts.insert(compared(entry) - base);
                }
                if (texts.size() < MinScanEntries)
                    continue;
                ScannedTable table;
                // The layout is kept as an index, so the table can be read only against the same
                // `layouts` in the same order.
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
