#include "finder/TextReport.h"

#include "finder/LayoutOptions.h"
#include "finder/LayoutReport.h"

#include "search/rom/FileName.h"
#include "search/rom/HexText.h"
#include "search/rom/RomError.h"
#include "search/rom/RomImage.h"
#include "search/rom/WholeFile.h"
#include "search/table/TableDump.h"
#include "search/table/TablePreview.h"
#include "search/table/TableRanking.h"
#include "search/table/TableView.h"
#include "search/text/StringIndex.h"
#include "search/text/TextSearch.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <numeric>
#include <span>

namespace varnis::finder {
namespace {

constexpr int ExitFailure = 1;
constexpr int ExitBadArgument = 2;

// A candidate's score as a list keeps it, half the size of the score: a
// list may hold millions.
class PackedScore final {
public:
    explicit PackedScore(const CandidateScore& score)
        : count_(static_cast<std::uint32_t>(score.extent.count)), tableStart_(score.tableStart),
          given_(score.given), clean_(score.clean), afterEnd_(score.afterEnd),
          firstIndex_(static_cast<std::int16_t>(score.extent.firstIndex)),
          points_(static_cast<std::uint8_t>(score.points)),
          flags_(static_cast<std::uint8_t>(score.mapsLikeABank | score.sameBank << 1 |
                                           score.foundByBoth << 2 | score.ascending << 3)) {}

    [[nodiscard]] CandidateScore Unpacked() const {
        CandidateScore score;
        score.points = points_;
        score.extent = {firstIndex_, count_};
        score.tableStart = tableStart_;
        score.given = given_;
        score.clean = clean_;
        score.afterEnd = afterEnd_;
        score.mapsLikeABank = (flags_ & 1) != 0;
        score.sameBank = (flags_ & 2) != 0;
        score.foundByBoth = (flags_ & 4) != 0;
        score.ascending = (flags_ & 8) != 0;
        return score;
    }
    [[nodiscard]] int points() const { return points_; }
    [[nodiscard]] std::size_t entries() const { return count_; }

private:
    std::uint32_t count_, tableStart_, given_, clean_, afterEnd_;
    std::int16_t firstIndex_;
    std::uint8_t points_;
    std::uint8_t flags_;
};
// A table's extent reaches at most MaxExtraEntries before the given entries.
static_assert(MaxExtraEntries <= 32767);

// Everything the report needs about one list's hits.
struct ListNotes {
    std::size_t count = 0;
    // Each hit's view, worked out when asked: a view is several times the
    // size of the hit it is made from.
    std::function<TableView(std::size_t)> viewOf;
    std::vector<const TextTable*> tables; // what each hit's strings are read through
    std::vector<PackedScore> scores;      // empty unless ranked
    // For a hit that stands for a run of alike split tables, every table of
    // it in distance order, the hit's own first; empty for other hits, and
    // null when no hit is such a run. Worked out when asked: a run may hold
    // hundreds of tables, and a list hundreds of thousands of runs.
    std::function<std::vector<TableView>(std::size_t)> alikeOf;
    // The table each run is read as, when its best scored is not its first.
    std::map<std::size_t, TableView> alikeBest;
    // How many candidates were scored with their whole tables, when not all.
    std::optional<std::size_t> scoredWhole;
    std::size_t alikeUnscored = 0; // alike tables left unscored past the budget
};

// The most candidates of a list scored with their whole tables, each looking
// up to 2 * MaxExtraEntries entries further, and the most alike split tables
// scored in all: past them ranking would grow with the hits without bound.
// The rest are scored by their given entries alone, the best of those first.
constexpr std::size_t MaxWholeTables = 2'000;
constexpr std::size_t MaxAlikeScored = 100'000;

[[nodiscard]] TableView ViewOf(const ListNotes& notes, std::size_t i) {
    if (const auto best = notes.alikeBest.find(i); best != notes.alikeBest.end())
        return best->second;
    return notes.viewOf(i);
}

// A relative text at one of its places.
struct TextPlace {
    // An index into the run's places, which hold one element per text in the order of the --text
    // options.
    std::size_t textIndex = 0;
    std::uint32_t offset = 0;
};

// The table relative matches imply, kept for the hits that read through it.
struct ImpliedTable {
    std::vector<TextPlace> sources; // the texts that made it, the first giving its letters
    std::string text;               // in table file form
    // Held by pointer so that the table stays put when the list of implied tables grows; hits
    // already point at it.
    std::unique_ptr<TextTable> table;
};

struct TextRun {
    // The layout search's image, or the run's own without layout options.
    std::span<const std::uint8_t> image;
    std::vector<std::uint8_t> ownImage;
    std::vector<TextPlaces> places;
    std::vector<AddressSlot> slots;
    CombinationPlan plan;
    std::size_t combinationsTried = 0;
    const TextTable* table = nullptr; // the user's or ASCII, for hits no relative match found
    TextTable ascii;
    std::vector<ImpliedTable> implied; // in the order hits first used them
    bool previews = false;
    bool ranked = false;
    ListNotes lengths;
    ListNotes setOffs;
    // The image's strings through each table the hits read, indexed once.
    std::map<const TextTable*, std::unique_ptr<StringIndex>> strings;
};

// Indexing the image costs about as much as judging a few hundred
// candidates' tables by decoding: fewer are judged without it.
constexpr std::size_t IndexFrom = 256;

// The image's index through the table when `judged` candidates are to be
// judged, nullptr when decoding costs less.
[[nodiscard]] const StringIndex* StringsFor(TextRun& run, const TextTable& table,
                                            std::size_t judged) {
    if (judged < IndexFrom)
        return nullptr;
    std::unique_ptr<StringIndex>& strings = run.strings[&table];
    if (!strings)
        strings = std::make_unique<StringIndex>(table, run.image);
    return strings.get();
}

// The table that a hit found by combination k reads through: the one the
// relative texts' places in it imply (the first's, with the characters of
// every other of its alphabet), else the run's own. Each distinct table is
// kept once, with the places of the combination that first made it.
[[nodiscard]] const TextTable* TableOfCombination(TextRun& run, std::size_t k) {
    // Only previews and scores read strings.
    if (!(run.previews || run.ranked) || run.places.empty() || k >= run.plan.tried.size())
        return run.table;
    // Filled in step: the first names the places for the report, the second carries the matches
    // that the table text is built from.
    std::vector<TextPlace> sources;
    std::vector<MatchedText> matched;
    // The plan's addresses stand for the slots that have any, in order.
    std::size_t choice = 0;
    // Walks slots and addresses side by side. With slots "text not found, typed 0x100, text B",
    // the combination holds two addresses: the first slot is passed over without using one, 0x100
    // is address 0 and B's place is address 1.
    for (const AddressSlot& slot : run.slots) {
        const bool text = !slot.unknown && !slot.typed;
        if (text && run.places[slot.textIndex].offsets.empty())
            continue;
        // The step to the next address must come before the checks below, or a typed or unknown
        // slot would shift the addresses of all later texts.
        const auto address = run.plan.tried[k][choice++];
        if (!text || run.places[slot.textIndex].method != TextPlaces::Method::Relative || !address)
            continue;
        const auto offset = static_cast<std::uint32_t>(*address);
        const TextPlaces& places = run.places[slot.textIndex];
        // The plan carries only the offset, so the match is looked up again to learn which letter
        // values it implies.
        const auto match =
            std::find_if(places.relative.begin(), places.relative.end(),
                         [offset](const RelativeMatch& m) { return m.offset == offset; });
        if (match == places.relative.end())
            continue;
        // After the first, a text of letters alone, or one given twice at
        // one place, adds nothing.
        const bool again = std::any_of(matched.begin(), matched.end(), [&](const MatchedText& m) {
            // Both offset and text are compared, as two different texts may match at one place and
            // each can add characters.
            return m.match.offset == offset && m.text == places.text;
        });
        // The first match is taken whatever its characters, because its letters set the alphabet
        // that later ones are held against.
        if (!matched.empty() && (again || !GivesImpliedCharacters(places.text) ||
                                 !SameAlphabet(matched.front().match, *match)))
            continue;
        sources.push_back({slot.textIndex, offset});
        matched.push_back({*match, places.text});
    }
    // No relative match took part in this combination, so nothing is implied.
    if (matched.empty())
        return run.table;
    std::string text = ImpliedTableText(run.image, matched);
    // Tables are compared by their text, so combinations that differ only in places giving the
    // same table share one object and the report prints it once.
    for (const ImpliedTable& implied : run.implied)
        if (implied.text == text)
            return implied.table.get();
    ImpliedTable implied;
    implied.sources = std::move(sources);
    // From here on the text lives in the struct; the parse below has to read it there, as the
    // local string has been moved from.
    implied.text = std::move(text);
    implied.table = std::make_unique<TextTable>(ParseTextTable(implied.text, "implied"));
    run.implied.push_back(std::move(implied));
    // The address belongs to the table on the heap, not to the list element, and so survives later
    // additions.
    return run.implied.back().table.get();
}

// A match may fix the capitals, the small letters or both. With 0x80 and 0x90 the result is "A=$80
// a=$90"; with only the second it is "a=$90", without a leading space.
[[nodiscard]] std::string RelativeText(const RelativeMatch& match) {
    std::string text;
    if (match.upperA)
        text += "A=$" + Hex2(*match.upperA);
    if (match.lowerA)
        text += std::string(text.empty() ? "" : " ") + "a=$" + Hex2(*match.lowerA);
    return text;
}

// How many of a text's places its line shows; --json gives them all.
constexpr std::size_t PlacesShown = 16;

// One line per text: where it was found and how, the first PlacesShown
// places and how many there are in all.
void WriteTextPlaces(const TextRun& run, OutputBuffer& out) {
    for (const TextPlaces& places : run.places) {
        std::string line = "Text " + QuotedText(places.text) + ":";
        const std::size_t shown = std::min(places.offsets.size(), PlacesShown);
        // The method before its places: table, ascii, or relative search
        // with each place's alphabet.
        const bool relative = places.method == TextPlaces::Method::Relative;
        if (shown > 0)
            line += relative                                     ? " relative search"
                    : places.method == TextPlaces::Method::Table ? " table"
                                                                 : " ascii";
        for (std::size_t i = 0; i < shown; ++i) {
            line.append(" ").append(Hex2(places.offsets[i]));
            // A relative search's places are its matches', one for one.
            if (relative && i < places.relative.size())
                line.append(" (").append(RelativeText(places.relative[i])).append(")");
        }
        if (places.offsets.empty())
            line += " not found, left out";
        if (shown < places.offsets.size())
            line += " ... " + std::to_string(places.offsets.size()) +
                    " places in all, every one in --json";
        out.appendLine(line);
    }
    if (run.plan.total > 1) {
        // The count saturates: past it the total is only known to be larger.
        const bool saturated = run.plan.total == std::numeric_limits<std::size_t>::max();
        std::string line = "Tried " + std::to_string(run.combinationsTried) + " of " +
                           (saturated ? "more than " : "") + std::to_string(run.plan.total) +
                           " combinations of the texts' places";
        // Past the cap, say which places were taken.
        if (run.plan.preferred)
            line +=
                run.plan.endsKnown ? ", places between end tokens first" : ", places in file order";
        out.appendLine(line);
    }
    // Where ranking stopped short of its whole work.
    for (const auto& [notes, title] :
         {std::pair{&run.lengths, "length"}, std::pair{&run.setOffs, "set-off"}}) {
        if (notes->scoredWhole)
            out.appendLine("Scored the best " + std::to_string(*notes->scoredWhole) + " of " +
                           std::to_string(notes->count) + " " + title +
                           " hits with their whole tables, the rest by their given entries");
        if (notes->alikeUnscored > 0)
            out.appendLine("Left " + std::to_string(notes->alikeUnscored) +
                           " alike split tables unscored: their runs are scored by the tables "
                           "before them");
    }
    for (const ImpliedTable& implied : run.implied) {
        std::string line = "Table implied by";
        for (std::size_t i = 0; i < implied.sources.size(); ++i) {
            const TextPlace& source = implied.sources[i];
            line += i == 0 ? " " : i + 1 < implied.sources.size() ? ", " : " and ";
            line += QuotedText(run.places[source.textIndex].text) + " at " + Hex2(source.offset);
        }
        // In the form --tbl reads, so that it can be saved as it stands.
        out.appendLine(line + ":");
        out.append(implied.text);
    }
}

// A pointer's value in as many hex digits as its bytes take.
[[nodiscard]] std::string PointerHex(std::uint32_t value, std::uint32_t width) {
    std::string digits = Hex2(value);
    // The test also guards the unsigned subtraction. A value of 0x8000 with a width of 3 bytes has
    // four digits, so two zeros go in front: "008000". A longer number is left whole.
    if (digits.size() < 2 * width)
        digits.insert(0, 2 * width - digits.size(), '0');
    return digits;
}

} // namespace

void WritePreviewLines(std::span<const std::uint8_t> image, const TableView& view,
                       const TextTable& table, std::size_t count, OutputBuffer& out) {
    for (const EntryPreview& entry : PreviewEntries(view, image, table, 0, count)) {
        std::string line =
            "    0x" + Hex2(entry.entryAt) + ": $" + PointerHex(entry.pointer, view.width) + " -> ";
        if (!entry.target) {
            const auto leadsTo = EntryLeadsTo(view, image, entry.index);
            line += leadsTo && *leadsTo >= 0 && *leadsTo < std::int64_t{view.prgStart}
                        ? "0x" + Hex2(static_cast<std::uint32_t>(*leadsTo)) + ", inside the header"
                        : std::string("outside the image");
        } else {
            line += "0x" + Hex2(*entry.target) + " " + QuotedText(entry.decoded.text);
            if (!entry.decoded.ended)
                line += "...";
        }
        out.appendLine(line);
    }
}

void WritePreviewJson(std::span<const std::uint8_t> image, const TableView& view,
                      const TextTable& table, std::size_t count, OutputBuffer& out) {
    out.append(", \"preview\": [");
    bool first = true;
    for (const EntryPreview& entry : PreviewEntries(view, image, table, 0, count)) {
        out.append(first ? "{\"position\": " : ", {\"position\": ");
        first = false;
        out.append(std::to_string(entry.entryAt));
        out.append(", \"pointer\": " + std::to_string(entry.pointer));
        out.append(", \"target\": " + (entry.target ? std::to_string(*entry.target) : "null"));
        out.append(", \"text\": " + QuotedText(entry.decoded.text));
        out.append(std::string(", \"ended\": ") + JsonBool(entry.decoded.ended) + "}");
    }
    out.append("]");
}

void WriteScoreJson(const CandidateScore& score, OutputBuffer& out) {
    out.append(", \"score\": " + std::to_string(score.points) + ", \"reasons\": [");
    const std::vector<ScoreReason> reasons = ReasonsOf(score);
    for (std::size_t i = 0; i < reasons.size(); ++i) {
        out.append(std::string(i == 0 ? "" : ", ")
                       .append("{\"text\": ")
                       .append(QuotedText(reasons[i].text))
                       .append(", \"points\": ")
                       .append(std::to_string(reasons[i].points))
                       .append("}"));
    }
    out.append("], \"table\": {\"start\": " + std::to_string(score.tableStart) +
               ", \"entries\": " + std::to_string(score.extent.count) + "}");
}

namespace {

void WriteMembersJson(const TextRun& run, OutputBuffer& out) {
    out.append("\"texts\": [");
    for (std::size_t i = 0; i < run.places.size(); ++i) {
        const TextPlaces& places = run.places[i];
        static constexpr const char* methods[] = {"table", "ascii", "relative"};
        out.append(i == 0 ? "\n    " : ",\n    ");
        out.append("{\"text\": " + QuotedText(places.text) + ", \"method\": \"" +
                   methods[static_cast<int>(places.method)] + "\", \"offsets\": [");
        for (std::size_t k = 0; k < places.offsets.size(); ++k) {
            out.append((k == 0 ? "" : ", ") + std::to_string(places.offsets[k]));
        }
        out.append("]");
        if (places.method == TextPlaces::Method::Relative) {
            out.append(", \"implied\": [");
            for (std::size_t k = 0; k < places.relative.size(); ++k) {
                out.append((k == 0 ? "" : ", ") + QuotedText(RelativeText(places.relative[k])));
            }
            out.append("]");
        }
        out.append("}");
    }
    out.append(run.places.empty() ? "],\n  " : "\n  ],\n  ");
    out.append("\"combinations\": {\"tried\": " + std::to_string(run.combinationsTried) +
               ", \"total\": " + std::to_string(run.plan.total));
    if (run.plan.preferred)
        out.append(std::string(", \"placesChosen\": \"") +
                   (run.plan.endsKnown ? "between end tokens first" : "in file order") + "\"");
    out.append("},\n  ");
    if (run.lengths.scoredWhole || run.setOffs.scoredWhole || run.lengths.alikeUnscored > 0) {
        const auto bound = [](const ListNotes& notes) {
            return "{\"candidates\": " + std::to_string(notes.count) +
                   ", \"scoredWhole\": " + std::to_string(notes.scoredWhole.value_or(notes.count)) +
                   ", \"alikeUnscored\": " + std::to_string(notes.alikeUnscored) + "}";
        };
        out.append("\"ranking\": {\"lengths\": " + bound(run.lengths) +
                   ", \"setOffs\": " + bound(run.setOffs) + "},\n  ");
    }
    if (!run.implied.empty()) {
        out.append("\"impliedTables\": [");
        for (std::size_t i = 0; i < run.implied.size(); ++i) {
            const ImpliedTable& implied = run.implied[i];
            const auto place = [&run](const TextPlace& source) {
                return "\"text\": " + QuotedText(run.places[source.textIndex].text) +
                       ", \"offset\": " + std::to_string(source.offset);
            };
            // The first text gave the letters; the others their characters.
            out.append((i == 0 ? "\n    {" : ",\n    {") + place(implied.sources.front()) +
                       ", \"alsoFrom\": [");
            for (std::size_t k = 1; k < implied.sources.size(); ++k)
                out.append((k == 1 ? "{" : ", {") + place(implied.sources[k]) + "}");
            out.append("], \"table\": " + QuotedText(implied.text) + "}");
        }
        out.append("\n  ],\n  ");
    }
}

[[nodiscard]] std::vector<std::size_t> RankOrder(const std::vector<PackedScore>& scores) {
    std::vector<std::size_t> order(scores.size());
    std::iota(order.begin(), order.end(), 0);
    // Equal scores: the longer table first, a longer consistent table being
    // the likelier one.
    std::stable_sort(order.begin(), order.end(), [&scores](std::size_t a, std::size_t b) {
        if (scores[a].points() != scores[b].points())
            return scores[a].points() > scores[b].points();
        return scores[a].entries() > scores[b].entries();
    });
    return order;
}

// Scores each view when the run is ranked.
void ScoreNotes(TextRun& run, const std::vector<bool>& marks, ListNotes& notes) {
    if (!run.ranked)
        return;
    const std::size_t count = notes.count;
    const bool whole = count <= MaxWholeTables;
    // Reserved whole: millions of candidates are possible, and a vector
    // grown by doubling holds up to twice what it keeps.
    notes.scores.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        notes.scores.emplace_back(ScoreCandidate(notes.viewOf(i), run.image, *notes.tables[i],
                                                 marks[i], StringsFor(run, *notes.tables[i], count),
                                                 whole));
    if (whole)
        return;
    // The best by their given entries are scored again with their tables.
    std::vector<std::size_t> order(count);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&notes](std::size_t a, std::size_t b) {
        return notes.scores[a].points() > notes.scores[b].points();
    });
    for (const std::size_t i : std::span(order).first(MaxWholeTables))
        notes.scores[i] =
            PackedScore(ScoreCandidate(notes.viewOf(i), run.image, *notes.tables[i], marks[i],
                                       StringsFor(run, *notes.tables[i], count)));
    notes.scoredWhole = MaxWholeTables;
}

void FillNotes(TextRun& run, const HitList& hits, const std::vector<std::int32_t>& firstAddresses,
               const std::vector<std::size_t>& combinations, const std::vector<bool>& marks,
               std::size_t givenCount, ListNotes& notes) {
    notes.count = hits.size();
    notes.viewOf = [&hits, &firstAddresses, givenCount](std::size_t i) {
        return ViewOfHit(hits[i], firstAddresses[i], givenCount);
    };
    notes.tables.reserve(hits.size());
    for (std::size_t i = 0; i < hits.size(); ++i)
        notes.tables.push_back(TableOfCombination(run, combinations[i]));
    ScoreNotes(run, marks, notes);
}

// Whether a listed table holds the position: one of its entries' bytes, as
// the score line gives the table, or the hit's own position.
[[nodiscard]] bool HoldsPosition(const TableView& view, const CandidateScore& score,
                                 std::uint32_t at) {
    if (at == view.position)
        return true;
    const std::int64_t first = score.tableStart;
    const std::int64_t last =
        first + static_cast<std::int64_t>(score.extent.count - 1) * view.stride +
        std::int64_t{view.width - 1} * (view.splitDistance != 0 ? view.splitDistance : 1);
    return score.extent.count > 0 && at >= first && at <= last;
}

// The candidate to dump: of those whose table holds the asked position (or
// of all), the best scored of the length list, whose tables account for
// every given entry, else of the set-off list; a tie goes to the longer
// table, then to the first listed.
[[nodiscard]] const ListNotes* DumpChoice(const TextRun& run, std::optional<std::uint32_t> at,
                                          std::size_t& index) {
    for (const ListNotes* notes : {&run.lengths, &run.setOffs}) {
        const ListNotes* best = nullptr;
        for (std::size_t i = 0; i < notes->count; ++i) {
            const PackedScore& score = notes->scores[i];
            if (at && !HoldsPosition(ViewOf(*notes, i), score.Unpacked(), *at))
                continue;
            const bool better = best == nullptr || score.points() > best->scores[index].points() ||
                                (score.points() == best->scores[index].points() &&
                                 score.entries() > best->scores[index].entries());
            if (better) {
                best = notes;
                index = i;
            }
        }
        if (best != nullptr)
            return best;
    }
    return nullptr;
}

// The lines of a table file that the reading skipped, as inserters skip
// them, and that a dump's strings are read without: bookmarks, kana marks
// and ends of no bytes. Empty when there are none.
[[nodiscard]] std::string SkippedLinesNote(const std::string& file, const TextTable& table) {
    constexpr std::size_t MaxLinesNamed = 8;
    std::vector<std::size_t> lines;
    bool kinds[3] = {false, false, false};
    for (const SkippedLine& skipped : table.skipped) {
        const int kind = skipped.kind == SkippedLine::Kind::Bookmark          ? 0
                         : skipped.kind == SkippedLine::Kind::Dakuten         ? 1
                         : skipped.kind == SkippedLine::Kind::EndWithoutBytes ? 2
                                                                              : -1;
        if (kind < 0)
            continue;
        kinds[kind] = true;
        lines.push_back(skipped.line);
    }
    if (lines.empty())
        return {};
    std::string named;
    for (std::size_t i = 0; i < std::min(lines.size(), MaxLinesNamed); ++i)
        named += (i == 0 ? "" : ", ") + std::to_string(lines[i]);
    if (lines.size() > MaxLinesNamed)
        named += " and " + std::to_string(lines.size() - MaxLinesNamed) + " more";
    static const char* const KindNames[3] = {"bookmarks", "dakuten marks", "ends of no bytes"};
    std::string what;
    for (int kind = 0; kind < 3; ++kind)
        if (kinds[kind])
            what += std::string(what.empty() ? "" : ", ").append(KindNames[kind]);
    const bool one = lines.size() == 1;
    return std::string(file)
        .append(one ? ": skipped line " : ": skipped lines ")
        .append(named)
        .append(" (")
        .append(what)
        .append(") as inserters do; the strings are read without ")
        .append(one ? "it" : "them");
}

// The file the script names for the table the strings are read through, and
// what the user must know of it: written with --save-tbl, the user's own,
// or, for ASCII and an implied table, a name that nothing wrote.
[[nodiscard]] std::string ScriptTableFile(const Arguments& arguments, const TextTable& table,
                                          bool ascii, std::vector<std::string>& notes) {
    const TextOptions& options = arguments.text;
    std::string file;
    if (!options.saveTable.empty()) {
        WriteWholeFile(options.saveTable, TableFileText(table));
        file = options.saveTable;
        notes.push_back("Wrote the table file " + file);
    } else if (options.table && &table == &*options.table) {
        file = options.tableFile;
        std::size_t comments = 0;
        std::size_t blanks = 0;
        for (const SkippedLine& skipped : table.skipped)
            if (skipped.kind == SkippedLine::Kind::Comment)
                ++comments;
            else if (skipped.kind == SkippedLine::Kind::Blank)
                ++blanks;
        const auto lines = [](std::size_t count, const char* kind) {
            return std::to_string(count) + " " + kind + (count == 1 ? " line" : " lines");
        };
        if (const std::string skipped = SkippedLinesNote(file, table); !skipped.empty())
            notes.push_back(skipped);
        if (comments + blanks > 0)
            notes.push_back(file + " has " +
                            (comments > 0 && blanks > 0
                                 ? lines(comments, "comment") + " and " + lines(blanks, "blank")
                             : comments > 0 ? lines(comments, "comment")
                                            : lines(blanks, "blank")) +
                            ", which Atlas refuses in a table file: --save-tbl FILE writes a "
                            "copy without them");
    } else {
        file = ascii ? "ascii.tbl" : "implied.tbl";
        notes.push_back("The script names " + file +
                        ", which this run did not write: add "
                        "--save-tbl " +
                        file + " to write it");
    }
    if (file.find(',') != std::string::npos)
        notes.push_back("The table file's name " + file +
                        " holds a comma, where Atlas splits "
                        "#ADDTBL's parameters: rename it before inserting");
    return file;
}

[[nodiscard]] int WriteDump(const Arguments& arguments, TextRun& run, OutputBuffer& out) {
    std::size_t index = 0;
    const ListNotes* notes = DumpChoice(run, arguments.text.dumpAt, index);
    if (notes == nullptr) {
        std::fprintf(stderr, "varnis-find: %s\n",
                     arguments.text.dumpAt
                         ? ("No candidate at 0x" + Hex2(*arguments.text.dumpAt)).c_str()
                         : "No candidate to dump");
        return ExitFailure;
    }
    const TextTable& table = *notes->tables[index];
    const std::vector<TableView> alike =
        notes->alikeOf ? notes->alikeOf(index) : std::vector<TableView>();
    // A dump's table reads about as many strings as a few dozen
    // candidates' scores.
    const StringIndex* strings =
        StringsFor(run, table, 16 * std::max<std::size_t>(alike.size(), 1));
    TableDump dump = !alike.empty()
                         ? DumpOfAlikeTables(alike, run.image, table, strings)
                         : MakeTableDump(ViewOf(*notes, index), run.image, table, strings);
    return WriteTableDump(arguments, dump, table, &table == &run.ascii, out);
}

} // namespace

int WriteTableDump(const Arguments& arguments, TableDump& dump, const TextTable& table, bool ascii,
                   OutputBuffer& out) {
    try {
        const std::string tableFile = ScriptTableFile(arguments, table, ascii, dump.notes);
        switch (*arguments.text.dump) {
        case DumpFormat::Json:
            out.append(DumpJson(dump));
            break;
        case DumpFormat::Cartographer:
            out.append(DumpCartographer(dump, varnis::FileNameOf(arguments.rom), tableFile));
            if (dump.view.width == 3)
                dump.notes.push_back("Cartographer is reported to crash on #POINTER SIZE $03");
            break;
        case DumpFormat::Atlas:
            out.append(DumpAtlas(dump, table, tableFile));
            break;
        }
    } catch (const RomError& error) {
        std::fprintf(stderr, "varnis-find: %s\n", Escaped(error.what()).c_str());
        return ExitFailure;
    }
    for (const std::string& note : dump.notes)
        std::fprintf(stderr, "%s\n", Escaped(note).c_str());
    return 0;
}

namespace {

// The slots in the order the user gave texts and offsets.
[[nodiscard]] std::vector<AddressSlot> SlotsOf(const Arguments& arguments) {
    const TextOptions& options = arguments.text;
    std::vector<AddressSlot> slots;
    // One forward pass over the texts is enough, as their slots were recorded from a count of the
    // offsets before them and follow the command line.
    std::size_t nextText = 0;
    // Runs one step past the last offset so that texts typed after it are placed too. With one
    // offset, a text and a second offset, the text has slot 1 and is added at k = 1, ahead of the
    // second offset.
    for (std::size_t k = 0; k <= arguments.offsets.size(); ++k) {
        // A loop rather than a test, because several texts may stand between the same two offsets.
        while (nextText < options.texts.size() && options.textSlots[nextText] == k)
            slots.push_back({std::nullopt, nextText++, false});
        if (k == arguments.offsets.size())
            break;
        // An offset argument without a value becomes an unknown slot: it keeps its place in the
        // sequence but names no address.
        if (const auto value = OffsetValue(arguments.offsets[k]))
            slots.push_back({static_cast<std::int32_t>(*value), 0, false});
        else
            slots.push_back({std::nullopt, 0, true});
    }
    return slots;
}

// A run of alike split tables is one hit. The query cannot tell its tables
// apart but the entries past it can: the run is scored, previewed and
// dumped as its best scored table reads.
void ScoreAlikeRunsByTheirBest(TextRun& run, const LayoutResults& results, std::size_t bankSize,
                               ListNotes& notes) {
    if (!run.ranked)
        return;
    notes.alikeOf = [&run, &results, &notes, bankSize](std::size_t i) {
        std::vector<TableView> views;
        const LayoutFinding& finding = results.lengthHits[i];
        if (finding.hit.alikeTables == 0)
            return views;
        const Layout& layout = results.layouts[finding.layout];
        const LayoutHitList tables = AlikeHits(layout, run.image, finding.hit);
        views.reserve(tables.size());
        // The first is the hit's own table.
        views.push_back(notes.viewOf(i));
        for (const LayoutHit& alike : std::span(tables).subspan(1))
            views.push_back(ViewOfLayoutHit(layout, alike, run.image, std::nullopt,
                                            results.query.addresses.size(), bankSize));
        return views;
    };
    std::size_t scored = 0;
    for (std::size_t i = 0; i < results.lengthHits.size(); ++i) {
        const std::uint32_t alikeTables = results.lengthHits[i].hit.alikeTables;
        if (alikeTables == 0)
            continue;
        if (scored == MaxAlikeScored) {
            notes.alikeUnscored += alikeTables;
            continue;
        }
        const std::vector<TableView> tables = notes.alikeOf(i);
        // The first is the hit's own table, scored already.
        for (const TableView& view : std::span(tables).subspan(1)) {
            if (scored == MaxAlikeScored) {
                ++notes.alikeUnscored;
                continue;
            }
            ++scored;
            CandidateScore score =
                ScoreCandidate(view, run.image, *notes.tables[i], results.lengthMarks[i],
                               StringsFor(run, *notes.tables[i], tables.size()));
            if (score.points > notes.scores[i].points()) {
                notes.alikeBest.insert_or_assign(i, view);
                notes.scores[i] = PackedScore(score);
            }
        }
    }
}

// The text lines under each hit and the JSON fields of each, the lists in
// score order when ranked.
[[nodiscard]] HitNotes NotesOf(const TextRun& run) {
    HitNotes notes;
    notes.ranked = run.ranked;
    if (run.ranked) {
        notes.lengthOrder = RankOrder(run.lengths.scores);
        notes.setOffOrder = RankOrder(run.setOffs.scores);
    } else {
        notes.lengthOrder.resize(run.lengths.count);
        std::iota(notes.lengthOrder.begin(), notes.lengthOrder.end(), 0);
        notes.setOffOrder.resize(run.setOffs.count);
        std::iota(notes.setOffOrder.begin(), notes.setOffOrder.end(), 0);
    }
    notes.writeLines = [&run](bool inLengths, std::size_t index, OutputBuffer& to) {
        const ListNotes& list = inLengths ? run.lengths : run.setOffs;
        if (run.ranked) {
            // Four columns in, within 80.
            const std::string text = ScoreText(list.scores[index].Unpacked());
            for (std::size_t from = 0; from <= text.size();) {
                const std::size_t end = std::min(text.find('\n', from), text.size());
                to.appendLine("    " + text.substr(from, end - from));
                from = end + 1;
            }
        }
        if (run.previews)
            WritePreviewLines(run.image, ViewOf(list, index), *list.tables[index],
                              ViewOf(list, index).givenCount, to);
    };
    notes.writeFields = [&run](bool inLengths, std::size_t index, OutputBuffer& to) {
        const ListNotes& list = inLengths ? run.lengths : run.setOffs;
        if (run.ranked)
            WriteScoreJson(list.scores[index].Unpacked(), to);
        if (run.previews)
            WritePreviewJson(run.image, ViewOf(list, index), *list.tables[index],
                             ViewOf(list, index).givenCount, to);
    };
    notes.writeMembers = [&run](OutputBuffer& to) { WriteMembersJson(run, to); };
    return notes;
}

} // namespace

int RunWithTextOptions(const Arguments& arguments, OutputBuffer& out) {
    const TextOptions& options = arguments.text;
    // A table file's duplicate keys, the first of each kept.
    if (options.table)
        for (const std::string& warning : options.table->warnings)
            std::fprintf(stderr, "%s\n", Escaped(warning).c_str());
    TextRun run;
    // Scores need a table: the user's, ASCII, or what a relative match
    // implies.
    run.ascii = AsciiTable();
    run.table = options.table ? &*options.table : &run.ascii;
    run.previews = options.table || options.ascii;
    run.ranked = options.rank || options.dump;
    run.slots = SlotsOf(arguments);
    const bool layouts = UsesLayouts(arguments.layout, arguments.offsets);

    LayoutResults layoutResults;
    CombinedSearch combined;
    try {
        if (layouts) {
            layoutResults = LoadLayoutRun(arguments);
            run.image = layoutResults.image;
        } else {
            run.ownImage = LoadingRom(arguments.rom, [&] { return LoadRomImage(arguments.rom); });
            run.image = run.ownImage;
        }
        const TextTable* table = options.table ? &*options.table : nullptr;
        const std::size_t prgStart = layouts ? layoutResults.prg.start : HeaderSize;
        // A text that cannot be searched for is bad input, as a bad offset is.
        for (const std::string& text : options.texts) {
            try {
                run.places.push_back(FindText(run.image, text, table, prgStart));
            } catch (const RomError& error) {
                std::fprintf(stderr, "varnis-find: %s\n", Escaped(error.what()).c_str());
                return ExitBadArgument;
            }
        }
        if (layouts) {
            run.plan = PlanCombinations(run.slots, run.places);
        } else {
            combined = RunCombinedSearch(run.slots, run.places, run.image);
            run.plan = combined.plan;
            run.combinationsTried = combined.combinationsTried;
        }
    } catch (const RomError& error) {
        // Echoed: nothing in a file's name may act on the terminal.
        std::fprintf(stderr, "varnis-find: %s\n", Escaped(error.what()).c_str());
        return ExitFailure;
    }

    // Without a table of the user's, the hits of relative matches read
    // through the tables those imply.
    const auto tableOf = [&run](std::size_t combination) {
        return TableOfCombination(run, combination);
    };
    // The set-off hits' first addresses, which their views are made from.
    std::vector<std::int64_t> setOffFirst;
    if (layouts) {
        LayoutCombinations found = RunLayoutCombinations(layoutResults, run.plan.tried);
        run.combinationsTried += run.plan.tried.size();
        setOffFirst = std::move(found.setOffFirstAddress);
        const std::size_t givenCount = layoutResults.query.addresses.size();
        const std::size_t bankSize = arguments.layout.bankSize;
        run.lengths.count = layoutResults.lengthHits.size();
        run.lengths.viewOf = [&layoutResults, &run, givenCount, bankSize](std::size_t i) {
            const LayoutFinding& finding = layoutResults.lengthHits[i];
            return ViewOfLayoutHit(layoutResults.layouts[finding.layout], finding.hit, run.image,
                                   std::nullopt, givenCount, bankSize);
        };
        run.setOffs.count = layoutResults.setOffHits.size();
        run.setOffs.viewOf = [&layoutResults, &run, &setOffFirst, bankSize](std::size_t i) {
            return ViewOfLayoutHit(layoutResults.setOffLayout, layoutResults.setOffHits[i],
                                   run.image, setOffFirst[i], 1, bankSize);
        };
        run.lengths.tables.reserve(run.lengths.count);
        for (const std::size_t combination : found.lengthCombination)
            run.lengths.tables.push_back(tableOf(combination));
        run.setOffs.tables.reserve(run.setOffs.count);
        for (const std::size_t combination : found.setOffCombination)
            run.setOffs.tables.push_back(tableOf(combination));
        ScoreNotes(run, layoutResults.lengthMarks, run.lengths);
        ScoreNotes(run, layoutResults.setOffMarks, run.setOffs);
        ScoreAlikeRunsByTheirBest(run, layoutResults, arguments.layout.bankSize, run.lengths);
    } else {
        const SearchResults& results = combined.results;
        FillNotes(run, results.lengthHits, combined.lengthFirstAddress, combined.lengthCombination,
                  results.lengthMarks, combined.addressCount, run.lengths);
        FillNotes(run, results.setOffHits, combined.setOffFirstAddress, combined.setOffCombination,
                  results.setOffMarks, 1, run.setOffs);
    }
    if (options.dump)
        return WriteDump(arguments, run, out);

    const HitNotes notes = NotesOf(run);
    if (arguments.json) {
        if (layouts)
            WriteLayoutJson(arguments, layoutResults, out, &notes);
        else
            WriteJson(arguments, combined.results, out, &notes);
    } else {
        WriteTextPlaces(run, out);
        if (layouts)
            WriteLayoutText(layoutResults, out, &notes, arguments.limit);
        else
            WriteText(combined.results, out, &notes, arguments.limit);
    }
    return 0;
}

} // namespace varnis::finder
