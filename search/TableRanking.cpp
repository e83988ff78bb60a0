/*
 * Scores a candidate pointer table by how well its entries lead to text, and finds how far the
 * table runs beyond the entries given. ScoreCandidate first settles the extent, through
 * ExtendTable when asked, then tallies the given entries alone and turns the tallies into points,
 * each with its reason. ScoreText renders that result as one line. Strings are judged through a
 * StringIndex when one is passed and by decoding the image on the spot when it is null.
 */
#include "search/TableRanking.h"

#include "search/HexText.h"
#include "search/PrgArea.h"
#include "search/RomImage.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace varnis {
namespace {

// Full marks add up to 100. The first two are scaled by the share of given entries that pass,
// further entries earn 5 each up to 15, and the rest are all or nothing.
constexpr int CleanEndPoints = 35;
constexpr int AfterEndPoints = 20;
constexpr int FurtherEntryPoints = 5;
constexpr int MaxFurtherPoints = 15;
constexpr int BankMappingPoints = 10;
constexpr int SameBankPoints = 5;
constexpr int BothSearchesPoints = 10;
constexpr int AscendingPoints = 5;

// A PRG byte's bank: of the size the user named, else of the 16 KB the
// iNES header counts in.
[[nodiscard]] std::uint32_t BankOf(const TableView& view, std::uint32_t fileOffset) {
    const std::uint32_t bankSize =
        view.bankSize != 0 ? view.bankSize : static_cast<std::uint32_t>(PrgBankSize);
    // With prgStart 16 and 16 KB banks, offset 0x8010 gives 0x8000 / 0x4000 = bank 2. The
    // subtraction is unsigned, so an offset before prgStart would wrap to a huge bank number.
    return (fileOffset - view.prgStart) / bankSize;
}

[[nodiscard]] std::string Fraction(std::size_t part, std::size_t whole) {
    return std::to_string(part) + "/" + std::to_string(whole);
}

} // namespace

namespace {

// What the ranking asks of a string: whether it ends at an end token within
// RankBytes, with no unknown byte, and holds text.
struct Judged {
    bool endsCleanly = false;
    // Stricter than endsCleanly: a bare end token ends cleanly but holds no text, so it can earn
    // points yet stops ExtendTable.
    bool plausible = false;
};

[[nodiscard]] Judged Judge(std::span<const std::uint8_t> image, const TextTable& table,
                           std::uint32_t target, const StringIndex* strings) {
    if (strings != nullptr) {
        const StringIndex::StringAt string = strings->At(target, RankBytes);
        const bool clean = string.ended && string.unknownBytes == 0;
        return {clean, clean && !string.empty};
    }
    // subspan needs a target within the image; both callers pass only what EntryTarget returned.
    const DecodedText decoded = DecodeText(table, image.subspan(target), RankBytes);
    const bool clean = decoded.ended && decoded.unknownBytes == 0;
    return {clean, clean && !decoded.text.empty()};
}

} // namespace

bool IsPlausibleEntry(const TableView& view, std::span<const std::uint8_t> image,
                      const TextTable& table, std::int64_t index, const StringIndex* strings) {
    const auto target = EntryTarget(view, image, index);
    return target && Judge(image, table, *target, strings).plausible;
}

// Grows the extent backwards, then forwards, stopping on each side at the first implausible entry
// or after MaxExtraEntries. With 3 given entries, two plausible ones before and one after,
// firstIndex is -2 and count is 6. The count never drops below givenCount, which ScoreCandidate
// relies on when it subtracts.
TableExtent ExtendTable(const TableView& view, std::span<const std::uint8_t> image,
                        const TextTable& table, const StringIndex* strings) {
    TableExtent extent{0, view.givenCount};
    // Signed, because the backward limit is its negative and would wrap as an unsigned value.
    const auto extra = static_cast<std::int64_t>(MaxExtraEntries);
    while (extent.firstIndex > -extra &&
           IsPlausibleEntry(view, image, table, extent.firstIndex - 1, strings)) {
        --extent.firstIndex;
        ++extent.count;
    }
    const std::int64_t given = view.givenCount;
    std::int64_t next = given;
    while (next < given + extra && IsPlausibleEntry(view, image, table, next, strings)) {
        ++next;
        ++extent.count;
    }
    return extent;
}

CandidateScore ScoreCandidate(const TableView& view, std::span<const std::uint8_t> image,
                              const TextTable& table, bool foundByBoth,
                              const StringIndex* strings, bool extend) {
    CandidateScore score;
    score.extent = extend ? ExtendTable(view, image, table, strings)
                          : TableExtent{0, view.givenCount};
    // firstIndex is zero or negative, so the sum is done in 64 signed bits: position 0x110, stride
    // 2 and firstIndex -2 give 0x10C.
    score.tableStart = static_cast<std::uint32_t>(std::int64_t{view.position} +
                                                  score.extent.firstIndex * view.stride);
    const auto add = [&score](int points, std::string text) {
        score.points += points;
        score.reasons.push_back({points, std::move(text)});
    };

    // The lowest string of the table may follow anything when it is text: it
    // starts a block.
    std::uint32_t lowestTarget = std::numeric_limits<std::uint32_t>::max();
    // This pass covers the whole extent, so a string reached only by an added entry can be the
    // lowest. It must finish before the tally below, which compares every target with the result.
    for (std::int64_t index = score.extent.firstIndex;
         index < score.extent.firstIndex + static_cast<std::int64_t>(score.extent.count); ++index) {
        if (const auto target = EntryTarget(view, image, index))
            lowestTarget = std::min(lowestTarget, *target);
    }

    std::size_t clean = 0;
    std::size_t afterEnd = 0;
    bool sameBank = true;
    bool ascending = view.givenCount >= 2;
    bool mapsLikeABank = true;
    std::optional<std::uint32_t> previousTarget;
    for (std::int64_t index = 0; index < view.givenCount; ++index) {
        const auto at = EntryPosition(view, image, index);
        const auto target = EntryTarget(view, image, index);
        if (!at || !target) {
            // An entry that leads nowhere forfeits all three flags, and still counts in the
            // divisor of both fractions.
            sameBank = ascending = mapsLikeABank = false;
            continue;
        }
        const bool endsCleanly = Judge(image, table, *target, strings).endsCleanly;
        clean += endsCleanly ? 1 : 0;
        // The conditional binds more loosely than || and &&, so the whole test chooses between 1
        // and 0.
        afterEnd +=
            EndTokenEndsAt(table, image, *target) || (*target == lowestTarget && endsCleanly) ? 1
                                                                                              : 0;
        sameBank = sameBank && BankOf(view, *target) == BankOf(view, view.position);
        mapsLikeABank =
            mapsLikeABank && MapsLikeABank(view, image, PointerValue(view, image, *at), *target);
        // One bias for every entry: ascending targets are ascending pointers.
        ascending = ascending && (!previousTarget || *target > *previousTarget);
        // The comparison above is strict, so two entries sharing a target lose the ascending
        // points.
        previousTarget = *target;
    }

    const std::size_t given = view.givenCount;
    // A tally above zero also means given is not zero, so the division is defined. It rounds down:
    // 2 clean entries of 3 give 70 / 3 = 23 points.
    if (clean > 0)
        add(static_cast<int>(CleanEndPoints * clean / given),
            "ends cleanly " + Fraction(clean, given));
    if (afterEnd > 0)
        add(static_cast<int>(AfterEndPoints * afterEnd / given),
            "after an end token " + Fraction(afterEnd, given));
    if (const std::size_t further = score.extent.count - given; further > 0)
        add(std::min(MaxFurtherPoints, static_cast<int>(further) * FurtherEntryPoints),
            "goes on " + std::to_string(further) + (further == 1 ? " entry" : " entries"));
    if (mapsLikeABank)
        add(BankMappingPoints, "maps like a bank");
    if (sameBank)
        add(SameBankPoints, "same bank");
    if (foundByBoth)
        add(BothSearchesPoints, "found by both");
    if (ascending)
        add(AscendingPoints, "ascending");
    return score;
}

// Gives, for example, "score 15: maps like a bank +10, same bank +5; table 0x10C, 1 entry".
// Without reasons the table part follows the colon directly.
std::string ScoreText(const CandidateScore& score) {
    std::string text = "score " + std::to_string(score.points) + ":";
    for (std::size_t i = 0; i < score.reasons.size(); ++i) {
        text += (i == 0 ? " " : ", ") + score.reasons[i].text + " +" +
                std::to_string(score.reasons[i].points);
    }
    text += std::string(score.reasons.empty() ? " " : "; ") + "table 0x" + Hex2(score.tableStart) +
            ", " + std::to_string(score.extent.count) +
            (score.extent.count == 1 ? " entry" : " entries");
    return text;
}

} // namespace varnis
