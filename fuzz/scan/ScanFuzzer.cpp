// The scan on any table file and image: it ends in its list or in a reason;
// the fast scan finds what the reference loops find; every table of strings
// leads only to marked string starts, three or more of them, a split one's
// low bytes ending before its high bytes; every score is the sum of its
// reasons, 0 to 100; the list runs from the best score down.
//
// Input: a table file up to two NUL bytes (none: ASCII), then the image,
// its PRG data from the first byte.

#include "fuzz/Require.h"
#include "search/layout/Layout.h"
#include "search/rom/RomError.h"
#include "search/table/TableRanking.h"
#include "search/table/TableScan.h"
#include "search/text/StringIndex.h"
#include "search/text/TextTable.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <sched.h>

namespace {

using varnis::fuzz::Require;

} // namespace

// The scan reads every position of the image on every core, and the
// coverage counters its threads share make that ten times slower on many
// cores than on one: the target keeps to the first core it may use.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof(allowed), &allowed) != 0)
        return 0;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(cpu, &one);
            static_cast<void>(sched_setaffinity(0, sizeof(one), &one));
            break;
        }
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t end = input.find(std::string_view("\0\0", 2));
    if (end == std::string_view::npos)
        return 0;
    const std::span<const std::uint8_t> image(data + end + 2, size - end - 2);
    std::optional<varnis::TextTable> table;
    try {
        table = end == 0 ? varnis::AsciiTable()
                         : varnis::ParseTextTable(std::string(input.substr(0, end)), "fuzz.tbl");
    } catch (const varnis::RomError&) {
        return 0; // a table file the finder refuses with its reason
    }
    const std::vector<varnis::Layout> layouts = varnis::AllLayouts(0);
    std::optional<varnis::ScanResult> result;
    try {
        result = varnis::ScanImage(layouts, *table, image, 0, 0);
    } catch (const varnis::RomError&) {
        return 0; // too many tables: the reason the finder prints
    }

    const varnis::StringIndex strings(*table, image);
    std::vector<varnis::ScannedTable> fast;
    varnis::ScanLayouts(layouts, image,
                        varnis::ScanTargets(result->stringStarts, image.size(), 0, &strings), fast);
    std::vector<varnis::ScannedTable> plain;
    varnis::reference::ScanLayouts(layouts, image, result->stringStarts, &strings, plain);
    const auto key = [](const varnis::ScannedTable& t) {
        return std::make_tuple(t.layout, t.hit.position, t.hit.splitDistance, t.hit.base,
                               t.entries);
    };
    const auto keys = [&](const std::vector<varnis::ScannedTable>& tables) {
        std::vector<decltype(key(tables.front()))> found;
        for (const auto& t : tables)
            found.push_back(key(t));
        std::sort(found.begin(), found.end());
        return found;
    };
    Require(keys(fast) == keys(plain), "the scan finds what the reference finds");

    Require(result->tables.size() == result->scores.size(), "a score for each table");
    for (std::size_t k = 0; k < result->tables.size(); ++k) {
        const varnis::ScannedTable& found = result->tables[k];
        const varnis::CandidateScore& score = result->scores[k];
        int sum = 0;
        for (const varnis::ScoreReason& reason : varnis::ReasonsOf(score))
            sum += reason.points;
        Require(score.points == sum && sum >= 0 && sum <= 100,
                "a score is its reasons' sum, 0 to 100");
        Require(k == 0 || result->scores[k - 1].points >= score.points,
                "the list runs from the best score down");
        Require(found.entries >= varnis::MinScanEntries, "a table has three entries or more");
        const varnis::Layout& layout = layouts[found.layout];
        Require(!layout.split || found.entries * layout.stride <= found.hit.splitDistance,
                "a split table's low bytes end before its high bytes");
        if (found.ofTables)
            continue;
        std::vector<std::int64_t> targets = varnis::ScannedTargets(layouts, image, found);
        for (const std::int64_t target : targets)
            Require(std::binary_search(result->stringStarts.begin(), result->stringStarts.end(),
                                       target),
                    "a table leads to marked string starts");
        std::sort(targets.begin(), targets.end());
        Require(std::unique(targets.begin(), targets.end()) - targets.begin() >=
                    static_cast<std::ptrdiff_t>(varnis::MinScanEntries),
                "a table leads to three strings or more");
    }
    return 0;
}
