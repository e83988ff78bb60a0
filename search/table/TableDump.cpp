#include "search/table/TableDump.h"

#include "search/table/AtlasText.h"
#include "search/rom/HexText.h"
#include "search/rom/RomError.h"
#include "search/table/TablePreview.h"

#include <algorithm>
#include <map>

namespace varnis {
namespace {

// The string as the comment lines show it: its text and the end token's.
[[nodiscard]] std::string WholeString(const DumpedEntry& entry) {
    return entry.decoded.text + entry.decoded.endText;
}

// Cartographer's own header line for one pointer and its string; entries
// are numbered from the extent's first.
[[nodiscard]] std::string PointerComment(const DumpedEntry& entry, std::size_t number) {
    return "//POINTER #" + std::to_string(number) + " @ " + ScriptNumber(entry.entryAt) +
           " - STRING #" + std::to_string(number) + " @ " +
           (entry.target ? ScriptNumber(*entry.target) : std::string("none"));
}

[[nodiscard]] std::string StopText(const ExtentStop& stop, std::string_view side) {
    std::string text(side);
    if (stop.position)
        text += " 0x" + Hex2(static_cast<std::uint32_t>(*stop.position));
    return text + ": " + stop.reason;
}

[[nodiscard]] std::string StopJson(const ExtentStop& stop) {
    return "{\"position\": " + (stop.position ? std::to_string(*stop.position) : "null") +
           ", \"reason\": " + QuotedText(stop.reason) + "}";
}

// Every distinct target's string as one range of bytes, and the runs those
// ranges make where they overlap or meet.
void MakeRuns(TableDump& dump, std::span<const std::uint8_t> image, const TextTable& table) {
    std::map<std::uint32_t, std::vector<std::size_t>> entriesOf; // target -> entries
    for (std::size_t i = 0; i < dump.entries.size(); ++i)
        if (dump.entries[i].target)
            entriesOf[*dump.entries[i].target].push_back(i);
    for (const auto& [target, entries] : entriesOf) {
        const DecodedText own = DecodeText(table, image.subspan(target), DumpBytes);
        if (!own.ended)
            dump.notes.push_back("The string at 0x" + Hex2(target) + " reaches no end token " +
                                 (own.length == DumpBytes ? "within " + std::to_string(DumpBytes) +
                                                                " bytes: that many are dumped"
                                                          : "before the data ends"));
        const auto end = target + static_cast<std::uint32_t>(std::max<std::size_t>(own.length, 1));
        if (dump.runs.empty() || target > dump.runs.back().last + 1) {
            dump.runs.push_back({target, end - 1, {}});
        } else {
            dump.runs.back().last = std::max(dump.runs.back().last, end - 1);
        }
        dump.runs.back().segments.push_back({target, 0, entries, {}});
    }
    for (DumpRun& run : dump.runs) {
        for (std::size_t s = 0; s < run.segments.size(); ++s)
            run.segments[s].end =
                s + 1 < run.segments.size() ? run.segments[s + 1].start : run.last + 1;
        // Each entry's string reads up to the next target at most.
        for (DumpSegment& segment : run.segments) {
            segment.bytes.assign(image.begin() + segment.start, image.begin() + segment.end);
            for (const std::size_t i : segment.entries)
                dump.entries[i].decoded = DecodeText(
                    table, image.subspan(segment.start, segment.end - segment.start), DumpBytes);
        }
    }
}

} // namespace

TableDump MakeTableDump(const TableView& view, std::span<const std::uint8_t> image,
                        const TextTable& table, const StringIndex* strings) {
    TableDump dump;
    dump.view = view;
    dump.extent = FindDumpExtent(view, image, table, strings);
    const TableExtent& extent = dump.extent.entries;
    for (std::int64_t index = extent.firstIndex;
         index < extent.firstIndex + static_cast<std::int64_t>(extent.count); ++index) {
        const auto at = EntryPosition(view, image, index);
        if (!at)
            continue;
        DumpedEntry entry;
        entry.index = index;
        entry.entryAt = *at;
        entry.pointer = PointerValue(view, image, *at);
        entry.target = EntryTarget(view, image, index);
        entry.given = index >= 0 && index < view.givenCount;
        dump.entries.push_back(std::move(entry));
    }
    dump.notes.push_back(ExtentNote(dump));
    MakeRuns(dump, image, table);
    return dump;
}

TableDump DumpOfAlikeTables(std::span<const TableView> views, std::span<const std::uint8_t> image,
                            const TextTable& table, const StringIndex* strings) {
    // How well a reading holds together: the strings its entries lead to
    // that start after an end token (or start its lowest string), then its
    // entries in all. A reading that pairs each low byte with another
    // entry's high byte leads into the middle of strings, or twice to one.
    const auto consistency = [&](const TableDump& dump) {
        std::size_t starts = 0;
        for (const DumpRun& run : dump.runs)
            for (const DumpSegment& segment : run.segments)
                if (&segment == &dump.runs.front().segments.front() ||
                    segment.start == dump.view.prgStart ||
                    EndTokenEndsAt(table, image, segment.start))
                    ++starts;
        return std::pair(starts, dump.entries.size());
    };
    std::vector<TableDump> dumps;
    std::vector<std::pair<std::size_t, std::size_t>> held;
    std::size_t best = 0;
    for (const TableView& view : views) {
        dumps.push_back(MakeTableDump(view, image, table, strings));
        held.push_back(consistency(dumps.back()));
        if (held.back() > held[best])
            best = dumps.size() - 1;
    }
    // A reading one string start and one entry short at most may be the
    // true one all the same: a string an entry leads into the middle of
    // counts as no start, and a chance byte beside the table may read as
    // one more entry leading to one.
    std::vector<std::uint32_t> asGood;
    for (std::size_t i = 0; i < dumps.size(); ++i)
        if (i != best && held[i].first + 1 >= held[best].first &&
            held[i].second + 1 >= held[best].second)
            asGood.push_back(dumps[i].view.splitDistance);
    TableDump chosen = std::move(dumps[best]);
    if (!asGood.empty()) {
        std::string note =
            "Split distance " + std::to_string(chosen.view.splitDistance) + " was taken; distance";
        note += asGood.size() == 1 ? " " : "s ";
        for (std::size_t i = 0; i < asGood.size(); ++i)
            note += (i == 0 ? "" : ", ") + std::to_string(asGood[i]);
        note += " read tables nearly as well, which the bytes cannot tell apart";
        chosen.notes.push_back(note);
    }
    return chosen;
}

std::string ExtentNote(const TableDump& dump) {
    const std::size_t count = dump.entries.size();
    std::string note = "Table 0x" +
                       Hex2(count == 0 ? dump.view.position : dump.entries.front().entryAt) + ": " +
                       std::to_string(count) + (count == 1 ? " entry" : " entries");
    note += "; " + StopText(dump.extent.before, "stops before");
    note += "; " + StopText(dump.extent.after, "stops at");
    return note;
}

std::string ScriptNumber(std::int64_t value) {
    std::string text = value < 0 ? "$-" : "$";
    return text.append(Hex2(static_cast<std::uint32_t>(value < 0 ? -value : value)));
}

std::string DumpJson(const TableDump& dump) {
    const TableView& view = dump.view;
    const auto& entries = dump.entries;
    std::string json = "{\n  \"format\": 1,\n  \"table\": {\"start\": ";
    json += std::to_string(entries.empty() ? view.position : entries.front().entryAt);
    json += ", \"entries\": " + std::to_string(entries.size());
    json += ", \"stride\": " + std::to_string(view.stride);
    json += ", \"width\": " + std::to_string(view.width);
    json += ", \"bias\": " + std::to_string(view.bias);
    // What the plain 16-bit little-endian table does not have.
    if (view.bigEndian)
        json += ", \"bigEndian\": true";
    if (view.splitDistance != 0)
        json += ", \"splitDistance\": " + std::to_string(view.splitDistance);
    if (view.selfRelative)
        json += ", \"selfRelative\": true";
    json += "},\n  \"stops\": {\"before\": " + StopJson(dump.extent.before) +
            ", \"after\": " + StopJson(dump.extent.after) + "},\n  \"entries\": [";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const DumpedEntry& entry = entries[i];
        json += i == 0 ? "\n" : ",\n";
        json += "    {\"index\": " + std::to_string(i);
        json += std::string(", \"given\": ") + (entry.given ? "true" : "false");
        json += ", \"position\": " + std::to_string(entry.entryAt);
        if (view.splitDistance != 0) {
            json += ", \"bytes\": [";
            for (std::uint32_t b = 0; b < view.width; ++b)
                json +=
                    (b == 0 ? "" : ", ") + std::to_string(entry.entryAt + b * view.splitDistance);
            json += "]";
        }
        json += ", \"pointer\": " + std::to_string(entry.pointer);
        json += ", \"target\": " + (entry.target ? std::to_string(*entry.target) : "null");
        json += ", \"text\": " + QuotedText(entry.decoded.text);
        json += ", \"end\": " + (entry.decoded.ended ? QuotedText(entry.decoded.endText) : "null");
        json += "}";
    }
    json += entries.empty() ? "],\n  \"runs\": [" : "\n  ],\n  \"runs\": [";
    for (std::size_t r = 0; r < dump.runs.size(); ++r) {
        const DumpRun& run = dump.runs[r];
        json += (r == 0 ? "\n    {\"start\": " : ",\n    {\"start\": ") +
                std::to_string(run.start) + ", \"last\": " + std::to_string(run.last) +
                ", \"segments\": [";
        for (std::size_t s = 0; s < run.segments.size(); ++s) {
            const DumpSegment& segment = run.segments[s];
            json += (s == 0 ? "{\"start\": " : ", {\"start\": ") + std::to_string(segment.start) +
                    ", \"end\": " + std::to_string(segment.end) + ", \"entries\": [";
            for (std::size_t k = 0; k < segment.entries.size(); ++k)
                json += (k == 0 ? "" : ", ") + std::to_string(segment.entries[k]);
            json += "]}";
        }
        json += "]}";
    }
    json += dump.runs.empty() ? "]\n}\n" : "\n  ]\n}\n";
    return json;
}

std::string DumpCartographer(const TableDump& dump, std::string_view gameName,
                             std::string_view tableFile) {
    const TableView& view = dump.view;
    // The block reads pointers whose bytes lie together and count from one
    // base: split and self-relative tables are beyond it.
    if (view.splitDistance != 0)
        throw RomError("A Cartographer block cannot read a split table: dump it as atlas or json");
    if (view.selfRelative)
        throw RomError("Cartographer's method for pointers counted from their own position "
                       "(relative PC) is reported broken: dump them as atlas or json");
    const auto& entries = dump.entries;
    const std::uint32_t start = entries.empty() ? view.position : entries.front().entryAt;
    const std::uint32_t stop = start + static_cast<std::uint32_t>(entries.size()) * view.stride;
    std::string block;
    block += "#GAME NAME:\t\t" + std::string(gameName) + "\n\n";
    block += "#BLOCK NAME:\t\tTable at " + ScriptNumber(start) + "\n";
    block += "#TYPE:\t\t\tNORMAL\n";
    block += "#METHOD:\t\tPOINTER_RELATIVE\n";
    block += std::string("#POINTER ENDIAN:\t") + (view.bigEndian ? "BIG" : "LITTLE") + "\n";
    block += "#POINTER TABLE START:\t" + ScriptNumber(start) + "\n";
    block += "#POINTER TABLE STOP:\t" + ScriptNumber(stop) + "\n";
    block += "#POINTER SIZE:\t\t" + ScriptNumber(view.width) + "\n";
    block += "#POINTER SPACE:\t\t" + ScriptNumber(view.stride - view.width) + "\n";
    block += "#ATLAS PTRS:\t\tYes\n";
    block += "#BASE POINTER:\t\t" + ScriptNumber(view.bias) + "\n";
    block += "#TABLE:\t\t\t" + std::string(tableFile) + "\n";
    block += "#COMMENTS:\t\tNo\n";
    block += "#END BLOCK\n\n";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        block += PointerComment(entries[i], i) + ": " + QuotedText(WholeString(entries[i])) + "\n";
    }
    return block;
}

std::string DumpAtlas(const TableDump& dump, const TextTable& table, std::string_view tableFile) {
    const TableView& view = dump.view;
    std::string script;
    script += "#VAR(Table_0, TABLE)\n";
    script += "#ADDTBL(\"" + std::string(tableFile) + "\", Table_0)\n";
    script += "#ACTIVETBL(Table_0)\n";
    // The inserter writes each pointer as its string's offset less the
    // header, so the header is the bias itself; a pointer counted from its
    // own position has a header of its own, the bias plus that position.
    if (!view.selfRelative)
        script += "#HDR(" + ScriptNumber(view.bias) + ")\n";
    // Whole pointers are written low byte first unless swapped; a split
    // table's bytes are written one by one, which no swap touches.
    if (view.bigEndian && view.splitDistance == 0)
        script += "#ENDIANSWAP(\"TRUE\")\n";
    // Entries that lead nowhere in the data are listed, and left as they are.
    for (std::size_t i = 0; i < dump.entries.size(); ++i)
        if (!dump.entries[i].target)
            script.append("\n").append(PointerComment(dump.entries[i], i)).append("\n");

    const std::string write = "#W" + std::to_string(8 * view.width) + "(";
    // The commands that write one byte of a pointer: low, high, bank, upper.
    static constexpr const char* byteWrites[] = {"#WLB(", "#WHB(", "#WBB(", "#WUB("};
    const AtlasReading reading(table);
    for (const DumpRun& run : dump.runs) {
        // Atlas packs the text from the range's start and cuts what passes
        // its last byte: each run has a range of its own, bound exactly.
        script += "\n#JMP(" + ScriptNumber(run.start) + ", " + ScriptNumber(run.last) + ")\n";
        for (const DumpSegment& segment : run.segments) {
            script += '\n';
            for (const std::size_t i : segment.entries) {
                const DumpedEntry& entry = dump.entries[i];
                script.append(PointerComment(entry, i)).append("\n");
                if (view.selfRelative)
                    script += "#HDR(" + ScriptNumber(view.bias + entry.entryAt) + ")\n";
                if (view.splitDistance == 0) {
                    script += write + ScriptNumber(entry.entryAt) + ")\n";
                } else {
                    for (std::size_t weight = 0; weight < view.width; ++weight)
                        script += byteWrites[weight] +
                                  ScriptNumber(BytePosition(view, entry.entryAt, weight)) + ")\n";
                }
            }
            script += AtlasText(reading, table, segment.bytes);
            if (script.back() != '\n')
                script += '\n';
        }
    }
    return script;
}

} // namespace varnis
