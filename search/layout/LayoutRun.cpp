#include "search/layout/LayoutRun.h"

#include "search/pointer/CrossMatch.h"
#include "search/pointer/ResultText.h"
#include "search/rom/RomImage.h"

#include <algorithm>
#include <map>
#include <numeric>

namespace varnis {

namespace {

// The indices of the positions in ascending order, equal ones in list order.
std::vector<std::size_t> AscendingOrder(const std::vector<std::uint64_t>& positions) {
    std::vector<std::size_t> order(positions.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&positions](std::size_t a, std::size_t b) {
        return positions[a] < positions[b];
    });
    return order;
}

} // namespace

LayoutResults LoadForLayouts(const std::string& fileName, const LayoutRunOptions& options) {
    LayoutResults results;
    results.options = options;
    // Without a header size given, the window's reading: 16 bytes, then
    // byte 4's banks.
    if (options.headerGiven) {
        RomFile rom = LoadRomFile(fileName, options.headerSize);
        results.image = std::move(rom.bytes);
        results.prg = rom.prg;
    } else {
        results.image = LoadRomImage(fileName);
        results.prg = {HeaderSize, results.image.size() - HeaderSize};
    }
    const std::size_t header = results.prg.start;
    results.options.layout.headerSize = header;
    results.layouts = options.allLayouts ? AllLayouts(header) : std::vector{results.options.layout};
    // The set-off search reads whole entries in the layout's byte order.
    Layout setOff = results.options.layout;
    setOff.split = false;
    setOff.stride = setOff.width;
    results.setOffLayout = setOff;
    return results;
}

std::size_t FirstKnownEntry(const LayoutQuery& query) {
    const auto& addresses = query.addresses;
    return static_cast<std::size_t>(std::find_if(addresses.begin(), addresses.end(),
                                                 [](const auto& a) { return a.has_value(); }) -
                                    addresses.begin());
}

LayoutSearched AppendLayoutHits(const LayoutResults& loaded, const LayoutQuery& query,
                                std::vector<LayoutFinding>& lengthHits, LayoutHitList& setOffHits) {
    const LayoutRunOptions& options = loaded.options;
    LayoutSearched searched;
    searched.length = !QueryProblem(query);
    if (searched.length) {
        // One pass over the image for every layout searched.
        std::vector<LayoutHitList> hits;
        SearchLayouts(loaded.layouts, query, loaded.image, hits);
        for (std::size_t l = 0; l < hits.size(); ++l)
            for (LayoutHit& hit : hits[l])
                lengthHits.push_back({l, std::move(hit)});
    }

    // The first known offset stands for the first string.
    searched.setOff = !options.layout.split;
    const std::size_t first = FirstKnownEntry(query);
    if (searched.setOff && first < query.addresses.size()) {
        const std::int64_t firstAddress = *query.addresses[first];
        std::vector<std::uint16_t> values;
        if (options.bankSize != 0) {
            if (const auto place = CpuPlaceOf(firstAddress, loaded.prg, options.bankSize))
                values = place->addresses;
        } else {
            values = SetOffValues(firstAddress, loaded.prg.start);
        }
        SearchSetOffLayout(loaded.setOffLayout, values, loaded.image, setOffHits);
    }
    return searched;
}

void CrossMatchLayouts(LayoutResults& results) {
    results.lengthLabel =
        results.lengthSearched ? CountLine(results.lengthHits.size()) : NeedMoreAddresses;
    results.setOffLabel =
        results.setOffSearched ? CountLine(results.setOffHits.size()) : NotSearchedSplit;
    // The set-off search finds the pointer to the first known string: in a
    // table whose first entries are unknown, that entry lies further on.
    // The length hits come layout by layout (or in their combinations'
    // order), so they are walked in ascending order of that entry; the
    // set-off hits are already in strictly ascending position.
    const std::size_t firstKnown = FirstKnownEntry(results.query);
    std::vector<std::uint64_t> knownAt;
    knownAt.reserve(results.lengthHits.size());
    for (const LayoutFinding& finding : results.lengthHits)
        knownAt.push_back(finding.hit.position +
                          std::uint64_t{firstKnown} * results.layouts[finding.layout].stride);
    const std::vector<std::size_t> order = AscendingOrder(knownAt);
    const LayoutHitList& setOffHits = results.setOffHits;
    results.lengthMarks.assign(knownAt.size(), false);
    results.setOffMarks.assign(setOffHits.size(), false);
    ForEachCommonPosition(
        order.size(), [&](std::size_t i) { return knownAt[order[i]]; }, setOffHits.size(),
        [&](std::size_t j) { return std::uint64_t{setOffHits[j].position}; },
        [&](std::size_t i) { results.lengthMarks[order[i]] = true; },
        [&](std::size_t j) { results.setOffMarks[j] = true; });
}

void RunLayoutQuery(LayoutResults& results, const LayoutQuery& query) {
    results.query = query;
    const LayoutSearched searched =
        AppendLayoutHits(results, results.query, results.lengthHits, results.setOffHits);
    results.lengthSearched = searched.length;
    results.setOffSearched = searched.setOff;
    CrossMatchLayouts(results);
}

LayoutCombinations
RunLayoutCombinations(LayoutResults& results,
                      std::span<const std::vector<std::optional<std::int64_t>>> tried) {
    struct LengthKey {
        std::size_t layout;
        std::uint32_t position;
        std::uint32_t split;
        auto operator<=>(const LengthKey&) const = default;
    };
    std::map<LengthKey, std::pair<LayoutFinding, std::size_t>> lengths;
    // Each set-off hit with its combination and the address it was found for.
    struct SetOffFound {
        LayoutHit hit;
        std::size_t combination;
        std::int64_t firstAddress;
    };
    std::map<std::uint32_t, SetOffFound> setOffs;
    // With no combination to try (no text found, no offset given) the lists
    // still say what was searched.
    results.setOffSearched = !results.options.layout.split;
    for (std::size_t k = 0; k < tried.size(); ++k) {
        LayoutQuery query;
        query.addresses = tried[k];
        query.tolerance = results.options.tolerance;
        if (k == 0)
            results.query = query;
        results.queries.push_back(query);
        std::vector<LayoutFinding> lengthHits;
        LayoutHitList setOffHits;
        const LayoutSearched searched = AppendLayoutHits(results, query, lengthHits, setOffHits);
        results.lengthSearched = results.lengthSearched || searched.length;
        for (LayoutFinding& finding : lengthHits) {
            finding.query = k;
            const LengthKey key{finding.layout, finding.hit.position, finding.hit.splitDistance};
            lengths.try_emplace(key, std::move(finding), k);
        }
        // Set-off hits come only from a combination with a known offset.
        const std::size_t first = FirstKnownEntry(query);
        for (const LayoutHit& hit : setOffHits)
            setOffs.try_emplace(hit.position, SetOffFound{hit, k, *query.addresses[first]});
    }
    LayoutCombinations found;
    for (auto& [key, hit] : lengths) {
        results.lengthHits.push_back(std::move(hit.first));
        found.lengthCombination.push_back(hit.second);
    }
    for (const auto& [position, hit] : setOffs) {
        results.setOffHits.push_back(hit.hit);
        found.setOffCombination.push_back(hit.combination);
        found.setOffFirstAddress.push_back(hit.firstAddress);
    }
    CrossMatchLayouts(results);
    return found;
}

} // namespace varnis
