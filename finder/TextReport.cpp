#include "finder/TextReport.h"

#include "finder/LayoutOptions.h"

#include "search/FileName.h"
#include "search/HexText.h"
#include "search/RomImage.h"
#include "search/TableDump.h"
#include "search/TablePreview.h"
#include "search/TableRanking.h"
#include "search/TableView.h"
#include "search/TextSearch.h"

#include <algorithm>
#include <cstdio>
#include <numeric>

namespace varnis::finder {
namespace {

constexpr int ExitFailure = 1;

// Everything the report needs about one list's hits.
struct ListNotes {
    std::vector<TableView> views;
    std::vector<CandidateScore> scores; // empty unless ranked
};

struct TextRun {
    RomImage image;
    std::vector<TextPlaces> places;
    CombinedSearch combined;
    const TextTable* table = nullptr; // for previews and scores
    TextTable ascii;
    bool previews = false;
    bool ranked = false;
    ListNotes lengths;
    ListNotes setOffs;
};

[[nodiscard]] std::string PlacesText(const std::vector<std::uint32_t>& offsets) {
    std::string text;
    for (const std::uint32_t offset : offsets)
        text.append(" ").append(Hex2(offset));
    return text;
}

[[nodiscard]] std::string RelativeText(const RelativeMatch& match) {
    std::string text;
    if (match.upperA)
        text += "A=$" + Hex2(*match.upperA);
    if (match.lowerA)
        text += std::string(text.empty() ? "" : " ") + "a=$" + Hex2(*match.lowerA);
    return text;
}

// One line per text: where it was found and how.
void WriteTextPlaces(const TextRun& run, OutputBuffer& out) {
    for (const TextPlaces& places : run.places) {
        std::string line = "Text " + QuotedText(places.text) + ":";
        if (places.offsets.empty()) {
            line += " not found, left out";
        } else if (places.method == TextPlaces::Method::Relative) {
            line += " relative search";
            for (const RelativeMatch& match : places.relative)
                line.append(" ")
                    .append(Hex2(match.offset))
                    .append(" (")
                    .append(RelativeText(match))
                    .append(")");
        } else {
            line += PlacesText(places.offsets);
        }
        out.appendLine(line);
    }
    const CombinedSearch& combined = run.combined;
    if (combined.combinationsTotal > 1) {
        out.appendLine("Tried " + std::to_string(combined.combinationsTried) + " of " +
                       std::to_string(combined.combinationsTotal) +
                       " combinations of the texts' places");
    }
}

void WritePreviewLines(const TextRun& run, const TableView& view, OutputBuffer& out) {
    for (const EntryPreview& entry :
         PreviewEntries(view, run.image, *run.table, 0, view.givenCount)) {
        std::string line = "    0x" + Hex2(entry.entryAt) + ": $" + Hex2(entry.pointer) + " -> ";
        if (!entry.target) {
            line += "outside the image";
        } else {
            line += "0x" + Hex2(*entry.target) + " " + QuotedText(entry.decoded.text);
            if (!entry.decoded.ended)
                line += "...";
        }
        out.appendLine(line);
    }
}

void WritePreviewJson(const TextRun& run, const TableView& view, OutputBuffer& out) {
    out.append(", \"preview\": [");
    bool first = true;
    for (const EntryPreview& entry :
         PreviewEntries(view, run.image, *run.table, 0, view.givenCount)) {
        out.append(first ? "{\"position\": " : ", {\"position\": ");
        first = false;
        out.append(std::to_string(entry.entryAt));
        out.append(", \"pointer\": " + std::to_string(entry.pointer));
        out.append(", \"target\": " + (entry.target ? std::to_string(*entry.target) : "null"));
        out.append(", \"text\": " + QuotedText(entry.decoded.text));
        out.append(std::string(", \"ended\": ") + (entry.decoded.ended ? "true" : "false") + "}");
    }
    out.append("]");
}

void WriteScoreJson(const CandidateScore& score, OutputBuffer& out) {
    out.append(", \"score\": " + std::to_string(score.points) + ", \"reasons\": [");
    for (std::size_t i = 0; i < score.reasons.size(); ++i) {
        out.append((i == 0 ? "" : ", ") + QuotedText(score.reasons[i].text));
    }
    out.append("], \"table\": {\"start\": " + std::to_string(score.tableStart) +
               ", \"entries\": " + std::to_string(score.extent.count) + "}");
}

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
    out.append("\"combinations\": {\"tried\": " + std::to_string(run.combined.combinationsTried) +
               ", \"total\": " + std::to_string(run.combined.combinationsTotal) + "},\n  ");
}

[[nodiscard]] std::vector<std::size_t> RankOrder(const std::vector<CandidateScore>& scores,
                                                 const HitList& hits) {
    std::vector<std::size_t> order(hits.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&scores](std::size_t a, std::size_t b) {
        return scores[a].points > scores[b].points;
    });
    return order;
}

void FillNotes(TextRun& run, const HitList& hits, const std::vector<std::int32_t>& firstAddresses,
               const std::vector<bool>& marks, std::size_t givenCount, ListNotes& notes) {
    for (std::size_t i = 0; i < hits.size(); ++i) {
        notes.views.push_back(ViewOfHit(hits[i], firstAddresses[i], givenCount));
        if (run.ranked)
            notes.scores.push_back(
                ScoreCandidate(notes.views.back(), run.image, *run.table, marks[i]));
    }
}

// The candidate to dump: the one at the asked position, or the best scored.
[[nodiscard]] const ListNotes* DumpChoice(const TextRun& run, std::optional<std::uint32_t> at,
                                          std::size_t& index) {
    const ListNotes* best = nullptr;
    for (const ListNotes* notes : {&run.lengths, &run.setOffs}) {
        for (std::size_t i = 0; i < notes->views.size(); ++i) {
            const bool better =
                at ? notes->views[i].position == *at && best == nullptr
                   : best == nullptr || notes->scores[i].points > best->scores[index].points;
            if (better) {
                best = notes;
                index = i;
            }
        }
    }
    return best;
}

[[nodiscard]] int WriteDump(const Arguments& arguments, const TextRun& run, OutputBuffer& out) {
    std::size_t index = 0;
    const ListNotes* notes = DumpChoice(run, arguments.text.dumpAt, index);
    if (notes == nullptr) {
        std::fprintf(stderr, "%s\n",
                     arguments.text.dumpAt
                         ? ("No candidate at 0x" + Hex2(*arguments.text.dumpAt)).c_str()
                         : "No candidate to dump");
        return ExitFailure;
    }
    const TableView& view = notes->views[index];
    const std::vector<EntryPreview> entries =
        DumpEntries(view, run.image, *run.table, notes->scores[index].extent);
    const std::string tableFile =
        arguments.text.tableFile.empty() ? std::string("ascii.tbl") : arguments.text.tableFile;
    switch (*arguments.text.dump) {
    case DumpFormat::Json:
        out.append(DumpJson(view, entries));
        break;
    case DumpFormat::Cartographer:
        out.append(DumpCartographer(view, entries, std::string(varnis::FileNameOf(arguments.rom)),
                                    tableFile));
        break;
    case DumpFormat::Atlas:
        out.append(DumpAtlas(view, entries, tableFile));
        break;
    }
    return 0;
}

} // namespace

int RunWithTextOptions(const Arguments& arguments, OutputBuffer& out) {
    const TextOptions& options = arguments.text;
    TextRun run;
    try {
        run.image = LoadRomImage(arguments.rom);
        const TextTable* table = options.table ? &*options.table : nullptr;
        for (const std::string& text : options.texts)
            run.places.push_back(FindText(run.image, text, table));

        const std::vector<std::int32_t> typed = KnownOffsetValues(arguments.offsets);
        std::vector<AddressSlot> slots;
        std::size_t nextText = 0;
        for (std::size_t k = 0; k <= typed.size(); ++k) {
            while (nextText < options.texts.size() && options.textSlots[nextText] == k)
                slots.push_back({std::nullopt, nextText++});
            if (k < typed.size())
                slots.push_back({typed[k], 0});
        }
        run.combined = RunCombinedSearch(slots, run.places, run.image);
    } catch (const RomError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return ExitFailure;
    }

    // Scores need a table: the user's, or ASCII.
    run.ascii = AsciiTable();
    run.table = options.table ? &*options.table : &run.ascii;
    run.previews = options.table || options.ascii;
    run.ranked = options.rank || options.dump;
    const SearchResults& results = run.combined.results;
    FillNotes(run, results.lengthHits, run.combined.lengthFirstAddress, results.lengthMarks,
              run.combined.addressCount, run.lengths);
    FillNotes(run, results.setOffHits, run.combined.setOffFirstAddress, results.setOffMarks, 1,
              run.setOffs);
    if (options.dump)
        return WriteDump(arguments, run, out);

    HitNotes notes;
    if (run.ranked) {
        notes.lengthOrder = RankOrder(run.lengths.scores, results.lengthHits);
        notes.setOffOrder = RankOrder(run.setOffs.scores, results.setOffHits);
    } else {
        notes.lengthOrder.resize(results.lengthHits.size());
        std::iota(notes.lengthOrder.begin(), notes.lengthOrder.end(), 0);
        notes.setOffOrder.resize(results.setOffHits.size());
        std::iota(notes.setOffOrder.begin(), notes.setOffOrder.end(), 0);
    }
    notes.writeLines = [&run](bool inLengths, std::size_t index, OutputBuffer& to) {
        const ListNotes& list = inLengths ? run.lengths : run.setOffs;
        if (run.ranked)
            to.appendLine("    " + ScoreText(list.scores[index]));
        if (run.previews)
            WritePreviewLines(run, list.views[index], to);
    };
    notes.writeFields = [&run](bool inLengths, std::size_t index, OutputBuffer& to) {
        const ListNotes& list = inLengths ? run.lengths : run.setOffs;
        if (run.ranked)
            WriteScoreJson(list.scores[index], to);
        if (run.previews)
            WritePreviewJson(run, list.views[index], to);
    };
    notes.writeMembers = [&run](OutputBuffer& to) { WriteMembersJson(run, to); };

    if (arguments.json) {
        WriteJson(arguments, results, out, &notes);
    } else {
        WriteTextPlaces(run, out);
        WriteText(results, out, &notes);
    }
    return 0;
}

} // namespace varnis::finder
