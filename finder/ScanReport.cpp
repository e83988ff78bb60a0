/*
 * Scans a ROM for text tables and writes them as a ranked list in text or JSON, or dumps one of
 * them. RunScan fills one ScanRun in a fixed order: the layouts and the image are loaded first,
 * then the text table and bank size are chosen, and the scan runs over all of these. The writers
 * and the dump choice only read that run, and reach a table, its score and its view through the
 * same index k. A view is rebuilt whenever it is needed instead of being stored beside its table.
 */
#include "finder/ScanReport.h"

#include "finder/LayoutReport.h"
#include "finder/TextReport.h"

#include "search/rom/HexText.h"
#include "search/rom/RomError.h"
#include "search/rom/RomImage.h"
#include "search/table/TableDump.h"
#include "search/table/TablePreview.h"
#include "search/table/TableScan.h"

#include <algorithm>
#include <cstdio>

namespace varnis::finder {
namespace {

constexpr int ExitFailure = 1;
// How many of a table's strings its preview shows; --dump gives them all.
constexpr std::size_t PreviewedEntries = 3;

// The table pointer may aim at this struct's own ascii member, so a copy or move made after
// RunScan has set it would still point into the old object.
struct ScanRun {
    LayoutResults loaded; // the image, its PRG area and the layouts
    TextTable ascii;
    const TextTable* table = nullptr;
    // The banks a table is named by: --banks, or the 16 KB the header
    // counts in. Scores take --banks alone, as --rank does.
    std::size_t bankSize = 0;
    // Its tables and scores run parallel, index k of one belonging to index k of the other, and
    // their order is the rank the output shows.
    ScanResult result;
};

[[nodiscard]] TableView ViewAt(const ScanRun& run, std::size_t k) {
    return ViewOfScanned(run.loaded.layouts, run.loaded.image, run.result.tables[k],
                         run.loaded.options.bankSize);
}

// The CPU address a table is seen at: of the windows its bank is seen in,
// the one its first pointer uses when its first string lies in its bank
// (the program maps that bank there to read both), else the usual one.
[[nodiscard]] std::optional<std::pair<std::size_t, std::uint16_t>> TablePlace(const ScanRun& run,
                                                                              std::size_t k) {
    const TableView view = ViewAt(run, k);
    // Named by its extent's first entry, as its line is.
    const auto place = CpuPlaceOf(run.result.scores[k].tableStart, run.loaded.prg, run.bankSize);
    // Without a place there is neither bank nor address, and both writers then leave the two out.
    if (!place)
        return std::nullopt;
    std::uint16_t cpu = place->addresses.front();
    // Entry 0 is the first given entry, read at view.position; the place above comes from the
    // extent's first entry, which may lie before it.
    const auto target = EntryTarget(view, run.loaded.image, 0);
    const auto targetPlace =
        target ? CpuPlaceOf(*target, run.loaded.prg, run.bankSize) : std::nullopt;
    // A string in another bank does not show which window the table's own bank is seen in, so the
    // usual address stands in that case.
    if (view.cpuAddresses && targetPlace && targetPlace->bank == place->bank)
        cpu = CpuAddressInWindowOf(*place, PointerValue(view, run.loaded.image, view.position),
                                   run.bankSize);
    return std::pair{place->bank, cpu};
}

// "  Table 0x810-0x817: 4 entries  /  Layout: 16-bit LE, CPU  /  Bank: 0
// CPU: $8800", with "  /  Table of tables" for one.
[[nodiscard]] std::string TableLine(const ScanRun& run, std::size_t k) {
    const ScannedTable& table = run.result.tables[k];
    const CandidateScore& score = run.result.scores[k];
    const TableView view = ViewAt(run, k);
    // The last byte the table covers: its last entry's start plus the way to that entry's last
    // byte. Four 2-byte entries from 0x810 with stride 2 end at 0x810 + 3 * 2 + 1 = 0x817. Split
    // at distance 0x100 with stride 1 they end at 0x810 + 3 + 0x100 = 0x913. The count must be at
    // least 1, or count - 1 wraps.
    const std::uint32_t last =
        score.tableStart + static_cast<std::uint32_t>(score.extent.count - 1) * view.stride +
        (view.width - 1) * (view.splitDistance != 0 ? view.splitDistance : 1);
    std::string line = "  Table 0x" + Hex2(score.tableStart) + "-0x" + Hex2(last) + ": " +
                       std::to_string(score.extent.count) +
                       " entries  /  Layout: " + LayoutName(run.loaded.layouts[table.layout]);
    if (view.splitDistance != 0)
        line += "  /  Split: 0x" + Hex2(view.splitDistance);
    if (const auto place = TablePlace(run, k))
        line += "  /  Bank: " + std::to_string(place->first) + "  CPU: $" + Hex4(place->second);
    if (table.ofTables)
        line += "  /  Table of tables";
    return line;
}

void WriteTableOfTablesLines(const ScanRun& run, const TableView& view, OutputBuffer& out) {
    for (std::int64_t j = 0; j < std::min<std::int64_t>(view.givenCount, PreviewedEntries); ++j) {
        const auto at = EntryPosition(view, run.loaded.image, j);
        const auto target = EntryTarget(view, run.loaded.image, j);
        // A skipped entry still uses up one of the previewed places, so fewer than
        // PreviewedEntries lines may come out.
        if (!at || !target)
            continue;
        out.appendLine("    0x" + Hex2(*at) + ": $" +
                       Hex4(static_cast<std::uint16_t>(PointerValue(view, run.loaded.image, *at))) +
                       " -> table 0x" + Hex2(*target));
    }
}

void WriteText(const Arguments& arguments, const ScanRun& run, OutputBuffer& out) {
    const ScanResult& result = run.result;
    out.appendLine("Scanned " + std::to_string(run.loaded.layouts.size()) +
                   " layouts for tables leading to " + std::to_string(result.stringStarts.size()) +
                   " string starts");
    out.appendLine("Tables");
    // The limit cuts the listing and not the result: the left-out line and the closing count still
    // work from all the tables found.
    const std::size_t shown = std::min(arguments.limit, result.tables.size());
    for (std::size_t k = 0; k < shown; ++k) {
        out.appendLine(TableLine(run, k));
        const std::string score = ScoreText(result.scores[k]);
        // Indents each line of the score text by itself. For "ab\ncd" from goes 0, 3, 6: the first
        // pass writes "ab", the second finds no line break, so min gives the text's end, and 6 > 5
        // stops the loop. Stepping past the end by one is what ends it.
        for (std::size_t from = 0; from <= score.size();) {
            const std::size_t end = std::min(score.find('\n', from), score.size());
            out.appendLine("    " + score.substr(from, end - from));
            from = end + 1;
        }
        const TableView view = ViewAt(run, k);
        if (result.tables[k].ofTables)
            WriteTableOfTablesLines(run, view, out);
        else
            WritePreviewLines(run.loaded.image, view, *run.table,
                              std::min<std::size_t>(view.givenCount, PreviewedEntries), out);
    }
    if (result.tables.size() > shown)
        out.appendLine(LeftOutLine(result.tables.size() - shown));
    out.appendLine(result.tables.size() == 1 ? std::string("1 table")
                                             : std::to_string(result.tables.size()) + " tables");
}

// After "scan", each top-level member brings its own leading comma and line break, so one that is
// left out, as "leftOut" may be, leaves no stray comma behind.
void WriteJson(const Arguments& arguments, const ScanRun& run, OutputBuffer& out) {
    const ScanResult& result = run.result;
    const LayoutRunOptions& options = run.loaded.options;
    out.append(JsonStart(arguments));
    out.append("\"scan\": {\"prgStart\": " + std::to_string(run.loaded.prg.start));
    out.append(", \"prgSize\": " + std::to_string(run.loaded.prg.size));
    // A bank size of 0 stands for none given and is written as null, even though "bank" below is
    // still worked out with the 16 KB default.
    out.append(", \"banks\": " +
               (options.bankSize != 0 ? std::to_string(options.bankSize) : std::string("null")));
    out.append(", \"layouts\": " + std::to_string(run.loaded.layouts.size()));
    out.append(", \"stringStarts\": " + std::to_string(result.stringStarts.size()));
    out.append(", \"tables\": " + std::to_string(result.tables.size()) + "}");
    const std::size_t shown = std::min(arguments.limit, result.tables.size());
    if (shown < result.tables.size())
        out.append(",\n  \"leftOut\": " + std::to_string(result.tables.size() - shown));
    out.append(",\n  \"tables\": [");
    for (std::size_t k = 0; k < shown; ++k) {
        const ScannedTable& table = result.tables[k];
        const Layout& layout = run.loaded.layouts[table.layout];
        const TableView view = ViewAt(run, k);
        out.append(k == 0 ? "\n    {\"rank\": " : ",\n    {\"rank\": ");
        out.append(std::to_string(k + 1));
        // Position and entry count as the scan holds them. The extent that was scored is written
        // apart by WriteScoreJson, as "table", and may differ from these.
        out.append(", \"position\": " + std::to_string(table.hit.position));
        out.append(", \"entries\": " + std::to_string(table.entries));
        out.append(", \"line\": " + QuotedText(JsonLine(TableLine(run, k))));
        out.append(", \"layout\": " + QuotedText(LayoutName(layout)));
        out.append(", \"width\": " + std::to_string(layout.width));
        out.append(std::string(", \"bigEndian\": ") + JsonBool(layout.bigEndian));
        out.append(", \"stride\": " + std::to_string(layout.stride));
        out.append(std::string(", \"split\": ") + JsonBool(layout.split));
        if (layout.split)
            out.append(", \"splitDistance\": " + std::to_string(table.hit.splitDistance));
        out.append(std::string(", \"origin\": \"") + OriginName(layout.origin) + "\"");
        out.append(", \"base\": " + std::to_string(table.hit.base));
        if (const auto place = TablePlace(run, k)) {
            out.append(", \"bank\": " + std::to_string(place->first));
            out.append(", \"cpu\": " + std::to_string(place->second));
        }
        out.append(std::string(", \"ofTables\": ") + JsonBool(table.ofTables));
        out.append(", \"foldedReadings\": " + std::to_string(table.folded));
        WriteScoreJson(result.scores[k], out);
        if (table.ofTables) {
            out.append(", \"tablesLedTo\": [");
            // Goes through all given entries, unlike the text output, and writes null for one
            // without a target, so that an element's index stays the entry's index.
            for (std::int64_t j = 0; j < view.givenCount; ++j) {
                const auto target = EntryTarget(view, run.loaded.image, j);
                out.append((j == 0 ? "" : ", ") +
                           (target ? std::to_string(*target) : std::string("null")));
            }
            out.append("]");
        } else {
            WritePreviewJson(run.loaded.image, view, *run.table,
                             std::min<std::size_t>(view.givenCount, PreviewedEntries), out);
        }
        out.append("}");
    }
    out.append(shown == 0 ? "]\n}\n" : "\n  ]\n}\n");
}

// The listed table to dump: the first, or the first whose entries' bytes
// hold the position; nothing when none does.
[[nodiscard]] std::optional<std::size_t> DumpChoice(const ScanRun& run,
                                                    std::optional<std::uint32_t> at) {
    for (std::size_t k = 0; k < run.result.tables.size(); ++k) {
        // A dump writes out strings, so a table of tables is passed over even when it holds the
        // asked position.
        if (run.result.tables[k].ofTables)
            continue;
        if (!at)
            return k;
        const TableView view = ViewAt(run, k);
        const CandidateScore& score = run.result.scores[k];
        // The same sum as in TableLine, in signed 64 bits so that a large extent or stride cannot
        // wrap before the comparison.
        const std::int64_t last =
            std::int64_t{score.tableStart} +
            static_cast<std::int64_t>(score.extent.count - 1) * view.stride +
            std::int64_t{view.width - 1} * (view.splitDistance != 0 ? view.splitDistance : 1);
        // Both ends belong to the range. With several tables holding the position, the best ranked
        // wins, as the loop goes in rank order.
        if (*at >= score.tableStart && *at <= last)
            return k;
    }
    return std::nullopt;
}

} // namespace

int RunScan(const Arguments& arguments, OutputBuffer& out) {
    ScanRun run;
    try {
        // The scan needs all layouts whatever the user chose. Setting that on a copy leaves the
        // caller's arguments as typed for the writers below.
        Arguments everyLayout = arguments;
        everyLayout.layout.allLayouts = true;
        run.loaded = LoadLayoutRun(everyLayout);
        run.ascii = AsciiTable();
        // Points into arguments or into run, both of which outlive each use of the pointer in this
        // function.
        run.table = arguments.text.table ? &*arguments.text.table : &run.ascii;
        run.bankSize = arguments.layout.bankSize != 0 ? arguments.layout.bankSize : PrgBankSize;
        // Takes the bank size as given, 0 included, and not the default set just above.
        run.result = ScanImage(run.loaded.layouts, *run.table, run.loaded.image,
                               run.loaded.prg.start, arguments.layout.bankSize);
    } catch (const RomError& error) {
        std::fprintf(stderr, "varnis-find: %s\n", Escaped(error.what()).c_str());
        return ExitFailure;
    }
    // The dump comes before the choice of output form, so --json has no effect with it, and
    // --limit does not narrow the tables it chooses from.
    if (arguments.text.dump) {
        const auto chosen = DumpChoice(run, arguments.text.dumpAt);
        if (!chosen) {
            std::fprintf(stderr, "varnis-find: %s\n",
                         arguments.text.dumpAt
                             ? ("No table at 0x" + Hex2(*arguments.text.dumpAt)).c_str()
                             : "No table to dump");
            return ExitFailure;
        }
        // Built only on this path, as the list does not use it, and declared before the dump so
        // that it outlives it.
        const StringIndex strings(*run.table, run.loaded.image);
        // Not const, because WriteTableDump adds its own notes to the dump before printing them.
        TableDump dump =
            MakeTableDump(ViewAt(run, *chosen), run.loaded.image, *run.table, &strings);
        // Comparing addresses tells whether the built-in ASCII table was used, which decides the
        // table file name a script gets when no file was given or saved.
        return WriteTableDump(arguments, dump, *run.table, run.table == &run.ascii, out);
    }
    if (arguments.json)
        WriteJson(arguments, run, out);
    else
        WriteText(arguments, run, out);
    return 0;
}

} // namespace varnis::finder
