// The scan's scores. A table of strings is scored as ranking scores a
// candidate with every entry given, and with what only the scan weighs: how
// many strings its entries lead to (a run of one repeated word leads to
// one, however long), whether they follow one another, as a table's strings
// do and strings that chance reads seldom do, and for a self-relative
// reading that it reaches its strings from where it stands, as a CPU
// reading maps them. A table of tables is as good as the tables it leads
// to: its score is theirs.
#include "search/table/ScanEntries.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace varnis::detail {
namespace {

// How many strings a walk from one of a table's strings to the next takes at
// most: one string of another table may lie between, as names alternate
// with their descriptions. Chance readings into a block of strings land
// further apart.
constexpr std::size_t MaxWalkedStrings = 2;

// Whether the string at `to` is reached from the one at `from` through
// marked strings, each starting where the one before it ends.
[[nodiscard]] bool FollowsOn(const StringIndex& strings, const ScanTargets& starts,
                             std::uint32_t from, std::uint32_t to) {
    std::uint64_t at = from;
    for (std::size_t k = 0; k < MaxWalkedStrings; ++k) {
        at += strings.At(static_cast<std::size_t>(at), ScanStringBytes).length;
        if (at == to)
            return true;
        if (at > to || !starts.Marked(static_cast<std::int64_t>(at)))
            return false;
    }
    return false;
}

} // namespace

CandidateScore ScoreScannedTable(const TableView& view, std::span<const std::uint8_t> image,
                                 const TextTable& table, const StringIndex& strings,
                                 const ScanTargets& starts) {
    // Scored by the entries the scan found; the entries that go on past
    // them make the table's extent alone.
    CandidateScore score = ScoreCandidate(view, image, table, false, &strings, false);
    score.extent = ExtendTable(view, image, table, &strings, true);
    // A split table's low bytes end where its high bytes begin: the entries
    // past that are the high bytes read again, those after it cut first.
    if (view.splitDistance != 0) {
        const std::int64_t most = view.splitDistance / view.stride;
        std::int64_t before = -score.extent.firstIndex;
        std::int64_t after =
            static_cast<std::int64_t>(score.extent.count) - view.givenCount - before;
        std::int64_t excess = before + view.givenCount + after - most;
        const std::int64_t cut = std::clamp<std::int64_t>(excess, 0, after);
        after -= cut;
        excess -= cut;
        before -= std::clamp<std::int64_t>(excess, 0, before);
        score.extent = {-before, static_cast<std::size_t>(before + view.givenCount + after)};
    }
    score.tableStart = static_cast<std::uint32_t>(std::int64_t{view.position} +
                                                  score.extent.firstIndex * view.stride);
    std::vector<std::uint32_t> targets;
    for (std::int64_t index = 0; index < view.givenCount; ++index)
        if (const auto target = EntryTarget(view, image, index))
            targets.push_back(*target);
    std::sort(targets.begin(), targets.end());
    targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
    std::vector<bool> linked(targets.size(), false); // to the next
    for (std::size_t i = 0; i + 1 < targets.size(); ++i)
        linked[i] = FollowsOn(strings, starts, targets[i], targets[i + 1]);
    score.strings = static_cast<std::uint32_t>(targets.size());
    for (std::size_t i = 0; i < targets.size(); ++i)
        score.together += linked[i] || (i > 0 && linked[i - 1]) ? 1 : 0;
    score.countsFromItself = view.selfRelative;
    score.scanned = true;
    score.points = PointsOf(score);
    return score;
}

CandidateScore ScoreTableOfTables(const TableView& view, std::span<const std::uint8_t> image,
                                  std::span<const ScoredStart> tables) {
    CandidateScore score;
    score.extent = {0, view.givenCount};
    score.tableStart = view.position;
    score.given = view.givenCount;
    int sum = 0;
    for (std::int64_t index = 0; index < view.givenCount; ++index) {
        const auto target = EntryTarget(view, image, index);
        if (!target)
            continue;
        const auto found = std::lower_bound(
            tables.begin(), tables.end(), *target,
            [](const ScoredStart& start, std::uint32_t at) { return start.position < at; });
        if (found == tables.end() || found->position != *target)
            continue;
        ++score.tablesLed;
        sum += found->points;
    }
    score.tablesPoints = score.tablesLed == 0 ? 0 : sum / static_cast<int>(score.tablesLed);
    score.points = PointsOf(score);
    return score;
}

} // namespace varnis::detail
