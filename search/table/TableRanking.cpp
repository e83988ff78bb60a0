#include "search/table/TableRanking.h"

#include "search/rom/HexText.h"
#include "search/rom/RomImage.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace varnis {
namespace {

constexpr int CleanEndPoints = 35;
constexpr int AfterEndPoints = 20;
constexpr int FurtherEntryPoints = 5;
constexpr int MaxFurtherPoints = 15;
constexpr int BankMappingPoints = 10;
constexpr int SameBankPoints = 5;
constexpr int BothSearchesPoints = 10;
constexpr int AscendingPoints = 5;
// The scan's own signal, which ordinary lists never hold: strings that lie
// together take the points "found by both" never has in a scan.
constexpr int TogetherPoints = 10;

// A PRG byte's bank: of the size the user named, else of the 16 KB the
// iNES header counts in.
[[nodiscard]] std::uint32_t BankOf(const TableView& view, std::uint32_t fileOffset) {
    const std::uint32_t bankSize =
        view.bankSize != 0 ? view.bankSize : static_cast<std::uint32_t>(PrgBankSize);
    return (fileOffset - view.prgStart) / bankSize;
}

[[nodiscard]] std::string Fraction(std::size_t part, std::size_t whole) {
    return std::to_string(part) + "/" + std::to_string(whole);
}

enum class Signal {
    LeadsToTables,
    Clean,
    AfterEnd,
    GoesOn,
    ManyStrings,
    MapsLikeABank,
    CountsFromItself,
    SameBank,
    FoundByBoth,
    Together,
    Ascending
};

// Each signal that holds and its points, in the score line's order.
template <class Visit> void VisitReasons(const CandidateScore& score, Visit visit) {
    if (score.tablesLed > 0)
        visit(score.tablesPoints, Signal::LeadsToTables);
    if (score.clean > 0)
        visit(static_cast<int>(CleanEndPoints * score.clean / score.given), Signal::Clean);
    if (score.afterEnd > 0)
        visit(static_cast<int>(AfterEndPoints * score.afterEnd / score.given), Signal::AfterEnd);
    if (const std::size_t further = score.extent.count - score.given; further > 0 && !score.scanned)
        visit(std::min(MaxFurtherPoints, static_cast<int>(further) * FurtherEntryPoints),
              Signal::GoesOn);
    // A scanned table leads to MinScanEntries strings at least; each one
    // more weighs as an entry beyond the given ones.
    if (score.strings > MinScanEntries)
        visit(std::min(MaxFurtherPoints,
                       static_cast<int>(score.strings - MinScanEntries) * FurtherEntryPoints),
              Signal::ManyStrings);
    if (score.mapsLikeABank)
        visit(BankMappingPoints, Signal::MapsLikeABank);
    if (score.countsFromItself)
        visit(BankMappingPoints, Signal::CountsFromItself);
    if (score.sameBank)
        visit(SameBankPoints, Signal::SameBank);
    if (score.foundByBoth)
        visit(BothSearchesPoints, Signal::FoundByBoth);
    if (score.together > 0)
        visit(static_cast<int>(TogetherPoints * score.together / score.strings), Signal::Together);
    if (score.ascending)
        visit(AscendingPoints, Signal::Ascending);
}

// What the ranking asks of a string: whether it ends at an end token within
// RankBytes, with no unknown byte, and holds text.
struct Judged {
    bool endsCleanly = false;
    bool plausible = false;
};

[[nodiscard]] Judged Judge(std::span<const std::uint8_t> image, const TextTable& table,
                           std::uint32_t target, const StringIndex* strings) {
    if (strings != nullptr) {
        const StringIndex::StringAt string = strings->At(target, RankBytes);
        const bool clean = string.ended && string.unknownBytes == 0;
        return {clean, clean && !string.empty};
    }
    const DecodedText decoded = DecodeText(table, image.subspan(target), RankBytes);
    const bool clean = decoded.ended && decoded.unknownBytes == 0;
    return {clean, clean && !decoded.text.empty()};
}

} // namespace

bool IsPlausibleEntry(const TableView& view, std::span<const std::uint8_t> image,
                      const TextTable& table, std::int64_t index, const StringIndex* strings,
                      bool romAddressesOnly) {
    if (romAddressesOnly && view.cpuAddresses) {
        const auto at = EntryPosition(view, image, index);
        if (!at || (PointerValue(view, image, *at) & 0x8000) == 0)
            return false;
    }
    const auto target = EntryTarget(view, image, index);
    return target && Judge(image, table, *target, strings).plausible;
}

TableExtent ExtendTable(const TableView& view, std::span<const std::uint8_t> image,
                        const TextTable& table, const StringIndex* strings, bool romAddressesOnly) {
    TableExtent extent{0, view.givenCount};
    const auto extra = static_cast<std::int64_t>(MaxExtraEntries);
    while (extent.firstIndex > -extra &&
           IsPlausibleEntry(view, image, table, extent.firstIndex - 1, strings, romAddressesOnly)) {
        --extent.firstIndex;
        ++extent.count;
    }
    const std::int64_t given = view.givenCount;
    std::int64_t next = given;
    while (next < given + extra &&
           IsPlausibleEntry(view, image, table, next, strings, romAddressesOnly)) {
        ++next;
        ++extent.count;
    }
    return extent;
}

CandidateScore ScoreCandidate(const TableView& view, std::span<const std::uint8_t> image,
                              const TextTable& table, bool foundByBoth, const StringIndex* strings,
                              bool extend) {
    CandidateScore score;
    score.extent =
        extend ? ExtendTable(view, image, table, strings) : TableExtent{0, view.givenCount};
    score.tableStart = static_cast<std::uint32_t>(std::int64_t{view.position} +
                                                  score.extent.firstIndex * view.stride);
    // Equal pointers to one string (padding, a speaker's name three times)
    // make a table only where the entries around them lead to other
    // strings: otherwise the run of them is no table beyond the given.
    if (view.givenCount >= 2) {
        const auto first = EntryTarget(view, image, 0);
        bool allSame = first.has_value();
        for (std::int64_t index = 1; index < view.givenCount && allSame; ++index)
            allSame = EntryTarget(view, image, index) == first;
        bool elsewhere = false;
        for (std::int64_t index = score.extent.firstIndex;
             allSame && !elsewhere &&
             index < score.extent.firstIndex + static_cast<std::int64_t>(score.extent.count);
             ++index)
            elsewhere = EntryTarget(view, image, index) != first;
        if (allSame && !elsewhere) {
            score.extent = {0, view.givenCount};
            score.tableStart = view.position;
        }
    }
    // The lowest string of the table may follow anything when it is text: it
    // starts a block.
    std::uint32_t lowestTarget = std::numeric_limits<std::uint32_t>::max();
    for (std::int64_t index = score.extent.firstIndex;
         index < score.extent.firstIndex + static_cast<std::int64_t>(score.extent.count); ++index) {
        if (const auto target = EntryTarget(view, image, index))
            lowestTarget = std::min(lowestTarget, *target);
    }

    std::size_t clean = 0;
    std::size_t afterEnd = 0;
    bool sameBank = true;
    bool ascending = view.givenCount >= 2;
    // Only a reading of CPU addresses maps like a bank: the same entries read
    // as any base are the less specific reading, and rank below.
    bool mapsLikeABank = view.cpuAddresses;
    std::optional<std::uint32_t> previousTarget;
    for (std::int64_t index = 0; index < view.givenCount; ++index) {
        const auto at = EntryPosition(view, image, index);
        const auto target = EntryTarget(view, image, index);
        if (!at || !target) {
            sameBank = ascending = mapsLikeABank = false;
            continue;
        }
        const bool endsCleanly = Judge(image, table, *target, strings).endsCleanly;
        clean += endsCleanly ? 1 : 0;
        afterEnd +=
            EndTokenEndsAt(table, image, *target) || (*target == lowestTarget && endsCleanly) ? 1
                                                                                              : 0;
        sameBank = sameBank && BankOf(view, *target) == BankOf(view, view.position);
        mapsLikeABank =
            mapsLikeABank && MapsLikeABank(view, image, PointerValue(view, image, *at), *target);
        // One bias for every entry: ascending targets are ascending pointers.
        ascending = ascending && (!previousTarget || *target > *previousTarget);
        previousTarget = *target;
    }

    score.given = view.givenCount;
    score.clean = static_cast<std::uint32_t>(clean);
    score.afterEnd = static_cast<std::uint32_t>(afterEnd);
    score.mapsLikeABank = mapsLikeABank;
    score.sameBank = sameBank;
    score.foundByBoth = foundByBoth;
    score.ascending = ascending;
    score.points = PointsOf(score);
    return score;
}

int PointsOf(const CandidateScore& score) {
    int points = 0;
    VisitReasons(score, [&points](int signalPoints, Signal) { points += signalPoints; });
    return points;
}

std::vector<ScoreReason> ReasonsOf(const CandidateScore& score) {
    std::vector<ScoreReason> reasons;
    VisitReasons(score, [&](int points, Signal signal) {
        std::string text;
        switch (signal) {
        case Signal::LeadsToTables:
            text = "leads to " + std::to_string(score.tablesLed) + " tables scoring " +
                   std::to_string(score.tablesPoints);
            break;
        case Signal::Clean:
            text = "ends cleanly " + Fraction(score.clean, score.given);
            break;
        case Signal::AfterEnd:
            text = "after an end token " + Fraction(score.afterEnd, score.given);
            break;
        case Signal::GoesOn: {
            const std::size_t further = score.extent.count - score.given;
            text = "goes on " + std::to_string(further) + (further == 1 ? " entry" : " entries");
            break;
        }
        case Signal::MapsLikeABank:
            text = "maps like a bank";
            break;
        case Signal::CountsFromItself:
            text = "counts from its place";
            break;
        case Signal::SameBank:
            text = "same bank";
            break;
        case Signal::FoundByBoth:
            text = "found by both";
            break;
        case Signal::ManyStrings:
            text = "leads to " + std::to_string(score.strings) + " strings";
            break;
        case Signal::Together:
            text = "strings together " + Fraction(score.together, score.strings);
            break;
        case Signal::Ascending:
            text = "ascending";
            break;
        }
        reasons.push_back({points, std::move(text)});
    });
    return reasons;
}

std::string ScoreText(const CandidateScore& score, std::size_t width) {
    std::string text = "score " + std::to_string(score.points) + ": table 0x" +
                       Hex2(score.tableStart) + ", " + std::to_string(score.extent.count) +
                       (score.extent.count == 1 ? " entry" : " entries");
    // The reasons below, two columns in, as many to a line as fit.
    std::string line;
    for (const ScoreReason& reason : ReasonsOf(score)) {
        const std::string piece = reason.text + " (+" + std::to_string(reason.points) + ")";
        // Room for the comma that may follow the piece, too.
        if (!line.empty() && 2 + line.size() + 2 + piece.size() + 1 > width) {
            text += "\n  " + line + ",";
            line.clear();
        }
        line += (line.empty() ? "" : ", ") + piece;
    }
    if (!line.empty())
        text += "\n  " + line;
    return text;
}

} // namespace varnis
