/*
 * Loads a ROM for the layout options, searches it for pointer tables and writes the hits as text
 * or JSON. The load comes first, because the query takes its tolerance from the loaded run, and
 * the search then fills the same LayoutResults in place. Both writers only read those results, and
 * both turn a hit into its line through Line. A length hit holds the index of its layout and of
 * its query, while the set-off hits share one layout. The marks run parallel to the hit lists and
 * tell which hits the other search found too.
 */
#include "finder/LayoutReport.h"

#include "search/pointer/ResultText.h"
#include "search/rom/HexText.h"
#include "search/rom/RomImage.h"
#include "search/table/TablePreview.h"

#include <algorithm>

namespace varnis::finder {

namespace {

// "0x1A2B" or "-0x10", every digit of the 64-bit value, at least two.
std::string SignedHex(std::int64_t value) {
    static constexpr char digits[] = "0123456789ABCDEF";
    // Negating in unsigned arithmetic stays defined for the lowest 64-bit value, where negating
    // the signed one would overflow.
    std::uint64_t magnitude =
        value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    std::string text;
    // Digits come out lowest first, so each is put in at the front. The size test pads short
    // values: 5 gives 0x05, 0 gives 0x00, and -16 gives -0x10.
    do {
        text.insert(text.begin(), digits[magnitude % 16]);
        magnitude /= 16;
    } while (magnitude != 0 || text.size() < 2);
    return (value < 0 ? "-0x" : "0x") + text;
}

// The CPU address entry j leads to: its own value for CPU addresses, else
// where its target is usually seen.
std::optional<std::uint16_t> TargetCpu(const LayoutResults& results, const Layout& layout,
                                       const LayoutHit& hit, std::size_t entry) {
    // With CPU origin the entry's value already is the address, so it needs no bank lookup and is
    // cut to 16 bits.
    if (layout.origin == Origin::Cpu)
        return static_cast<std::uint16_t>(
            EntryValue(layout, results.image, hit.position, hit.splitDistance, entry));
    const auto place = CpuPlaceOf(EntryTarget(layout, results.image, hit, entry), results.prg,
                                  results.options.bankSize);
    // A target with no CPU place gives nothing, which the text shows as "none" and the JSON as
    // null.
    if (!place)
        return std::nullopt;
    return place->addresses.front();
}

// The query a length hit was found for.
const LayoutQuery& QueryOf(const LayoutResults& results, const LayoutFinding& finding) {
    // An index past the end of the list stands for the run's single query, so with an empty list
    // every finding uses that one.
    return finding.query < results.queries.size() ? results.queries[finding.query] : results.query;
}

// The CPU address a table is seen at: in a bank that a mapping shows in
// several windows, the window its own first pointer uses when its first
// string lies in the table's bank (the program maps that bank there to read
// both), else the usual one.
std::uint16_t TableCpu(const LayoutResults& results, const Layout& layout, const LayoutHit& hit,
                       const CpuPlace& place) {
    // Here and in TargetCpu, front() relies on a place holding at least one address.
    const std::uint16_t usual = place.addresses.front();
    // Values of another origin are not CPU addresses and cannot point out a window, and with fewer
    // than two windows there is nothing to choose.
    if (layout.origin != Origin::Cpu || place.addresses.size() < 2)
        return usual;
    const std::size_t bankSize = results.options.bankSize;
    const auto target =
        CpuPlaceOf(EntryTarget(layout, results.image, hit, 0), results.prg, bankSize);
    // A first string in another bank, or with no place at all, does not tell which window the
    // table's own bank is seen in.
    if (!target || target->bank != place.bank)
        return usual;
    const auto pointer = static_cast<std::uint32_t>(
        EntryValue(layout, results.image, hit.position, hit.splitDistance, 0));
    return CpuAddressInWindowOf(place, pointer, bankSize);
}

// The entry counts from 0 here and is raised by 1 only when written. The target is signed, so one
// below zero prints with a minus sign.
struct EntryNote {
    std::size_t entry;
    std::int64_t target;
};

// Pairs each listed entry with the target it has in this hit, in the order given. The text and
// JSON forms both start from this, so they show the same targets.
std::vector<EntryNote> Notes(const LayoutResults& results, const Layout& layout,
                             const LayoutHit& hit, const std::vector<std::uint32_t>& entries) {
    std::vector<EntryNote> notes;
    for (const std::uint32_t entry : entries)
        notes.push_back({entry, EntryTarget(layout, results.image, hit, entry)});
    return notes;
}

// An empty list adds nothing, not even its title. Entry 2 with target 0x1A2B under the title
// "Unknown:" adds "  /  Unknown: 3 -> 0x1A2B".
void AppendNotes(std::string& line, const char* title, const std::vector<EntryNote>& notes) {
    if (notes.empty())
        return;
    line += "  /  ";
    line += title;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        line += i == 0 ? " " : ", ";
        // Entries are counted from 1, as the offsets were given.
        line += std::to_string(notes[i].entry + 1) + " -> " + SignedHex(notes[i].target);
    }
}

// The result line: the window's line, with the first entry's bytes in file
// order, and after it only what this hit's layout adds.
std::string Line(const LayoutResults& results, const Layout& layout, const LayoutHit& hit,
                 const LayoutQuery& query, bool lengthHit) {
    std::string line = "  Pointer: $";
    static constexpr char digits[] = "0123456789ABCDEF";
    for (const std::uint8_t byte : FirstEntryBytes(layout, results.image, hit)) {
        // The high half goes first, so the byte 0x2B prints as 2B.
        line += digits[byte >> 4];
        line += digits[byte & 0xF];
    }
    // A run of alike split tables shows the positions or distances it spans.
    const std::uint32_t alike = hit.alikeTables;
    line += "  /  Bias: 0x" + Hex2(hit.position);
    // In a big-endian split run the position rises as the distance falls, so their sum stays the
    // same; in a little-endian one only the distance rises. With position 0x100, distance 0x40 and
    // 3 alike tables, the first shows 0x100-0x103 and 0x40-0x3D, the second 0x100 alone and
    // 0x40-0x43.
    if (layout.split && layout.bigEndian && alike != 0)
        line += "-0x" + Hex2(hit.position + alike);
    if (layout.split) {
        line += "  /  Split: 0x" + Hex2(hit.splitDistance);
        if (alike != 0)
            line += "-0x" +
                    Hex2(layout.bigEndian ? hit.splitDistance - alike : hit.splitDistance + alike);
    }
    // The set-off search tests one entry: none is unknown or differs.
    if (lengthHit) {
        AppendNotes(line, "Unknown:", Notes(results, layout, hit, UnknownEntries(query)));
        AppendNotes(
            line, "Differs:",
            Notes(results, layout, hit, MismatchedEntries(layout, query, results.image, hit)));
    }
    if (results.options.bankSize != 0) {
        // A table with no CPU place prints "none" for both bank and address, yet the targets of a
        // length hit still follow, since each is looked up by itself.
        const auto place = CpuPlaceOf(hit.position, results.prg, results.options.bankSize);
        line += "  /  Bank: " + (place ? std::to_string(place->bank) + "  CPU: $" +
                                             Hex4(TableCpu(results, layout, hit, *place))
                                       : std::string("none"));
        if (lengthHit) {
            line += "  Targets:";
            // One target is written for each address of the query, unknown ones included, so the
            // third target belongs to the third offset given.
            for (std::size_t j = 0; j < query.addresses.size(); ++j) {
                const auto cpu = TargetCpu(results, layout, hit, j);
                line += cpu ? " $" + Hex4(*cpu) : std::string(" none");
            }
        }
    }
    // Set-off hits go without the name, as they all have the one setOffLayout.
    if (results.options.allLayouts && lengthHit)
        line += "  /  Layout: " + LayoutName(layout);
    return line;
}

// The JSON form of the notes: entries count from 1 as in the text, but targets are signed decimal
// numbers, so entry 2 with target 0x1A2B gives entry 3 and target 6699. No notes give an empty
// array.
std::string JsonNotes(const std::vector<EntryNote>& notes) {
    std::string text = "[";
    for (std::size_t i = 0; i < notes.size(); ++i)
        text += (i == 0 ? "{\"entry\": " : ", {\"entry\": ") + std::to_string(notes[i].entry + 1) +
                ", \"target\": " + std::to_string(notes[i].target) + "}";
    return text + "]";
}

// lengthHit tells which list index points into and whether the entry notes and targets are
// written; inLengths and inSetOff only set the two flags near the end. first decides whether a
// comma goes before the object, so the caller has to clear it after each hit written.
void WriteJsonHit(const LayoutResults& results, const Layout& layout, const LayoutHit& hit,
                  const LayoutQuery& query, bool lengthHit, bool inLengths, bool inSetOff,
                  bool first, const HitNotes* notes, std::size_t index, OutputBuffer& out) {
    out.append(first ? "\n    {\"position\": " : ",\n    {\"position\": ");
    out.append(std::to_string(hit.position));
    out.append(", \"bytes\": [");
    const auto bytes = FirstEntryBytes(layout, results.image, hit);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        out.append((i == 0 ? "" : ", ") + std::to_string(bytes[i]));
    out.append("], \"pointer\": ");
    out.append(
        std::to_string(EntryValue(layout, results.image, hit.position, hit.splitDistance, 0)));
    out.append(", \"line\": ");
    out.append(QuotedText(JsonLine(Line(results, layout, hit, query, lengthHit))));
    out.append(", \"layout\": ");
    out.append(QuotedText(LayoutName(layout)));
    if (layout.split)
        out.append(", \"splitDistance\": " + std::to_string(hit.splitDistance));
    if (hit.alikeTables != 0)
        out.append(", \"alikeTables\": " + std::to_string(hit.alikeTables));
    if (lengthHit) {
        out.append(", \"unknown\": " +
                   JsonNotes(Notes(results, layout, hit, UnknownEntries(query))));
        out.append(", \"mismatched\": " +
                   JsonNotes(Notes(results, layout, hit,
                                   MismatchedEntries(layout, query, results.image, hit))));
    }
    if (results.options.bankSize != 0) {
        // A table with no place leaves out bank, cpu and cpuWindows, while a target with no place
        // stays in its array as null, which keeps one element per offset.
        if (const auto place = CpuPlaceOf(hit.position, results.prg, results.options.bankSize)) {
            out.append(", \"bank\": " + std::to_string(place->bank));
            out.append(", \"cpu\": " + std::to_string(TableCpu(results, layout, hit, *place)));
            // Every window the mapping shows the bank in.
            out.append(", \"cpuWindows\": [");
            for (std::size_t w = 0; w < place->addresses.size(); ++w)
                out.append((w == 0 ? "" : ", ") + std::to_string(place->addresses[w]));
            out.append("]");
        }
        if (lengthHit) {
            out.append(", \"targets\": [");
            for (std::size_t j = 0; j < query.addresses.size(); ++j) {
                const auto cpu = TargetCpu(results, layout, hit, j);
                out.append((j == 0 ? "" : ", ") +
                           (cpu ? std::to_string(*cpu) : std::string("null")));
            }
            out.append("]");
        }
    }
    out.append(", \"byStringLengths\": ");
    out.append(JsonBool(inLengths));
    out.append(", \"bySetOff\": ");
    out.append(JsonBool(inSetOff));
    // These fields land right after a value inside the open object, so whatever the notes write
    // has to bring its own leading comma.
    if (notes != nullptr)
        notes->writeFields(lengthHit, index, out);
    out.append("}");
}

} // namespace

LayoutResults LoadLayoutRun(const Arguments& arguments) {
    const LayoutRunOptions options = RunOptionsOf(arguments.layout);
    // The lambda holds a reference to the local options, so it has to run before this function
    // returns.
    return LoadingRom(arguments.rom, [&] { return LoadForLayouts(arguments.rom, options); });
}

LayoutResults RunLayoutSearch(const Arguments& arguments) {
    LayoutResults results = LoadLayoutRun(arguments);
    LayoutQuery query;
    // An offset without a value still takes its place as an empty element. Entry numbers in the
    // results therefore match the positions of the offsets in the arguments.
    for (const std::string& offset : arguments.offsets)
        query.addresses.push_back(OffsetValue(offset));
    query.tolerance = results.options.tolerance;
    RunLayoutQuery(results, query);
    return results;
}

void WriteLayoutText(const LayoutResults& results, OutputBuffer& out, const HitNotes* notes,
                     std::size_t limit) {
    // Without notes the order is null and ListOrder has only the size to go by.
    const ListOrder lengthOrder(notes ? &notes->lengthOrder : nullptr, results.lengthHits.size());
    // Serves both the length list and the common list, so a hit reads the same in both. It takes
    // the hit's index in lengthHits, not its rank, because the notes are asked by that index.
    const auto writeLength = [&](std::size_t i) {
        const LayoutFinding& finding = results.lengthHits[i];
        out.appendLine(Line(results, results.layouts[finding.layout], finding.hit,
                            QueryOf(results, finding), true));
        if (notes != nullptr)
            notes->writeLines(true, i, out);
    };
    out.appendLine(LengthListTitle);
    for (const std::size_t i : lengthOrder.FirstOf(limit))
        writeLength(i);
    if (lengthOrder.size() > limit)
        out.appendLine(LeftOutLine(lengthOrder.size() - limit));
    out.appendLine(results.lengthLabel);
    out.appendLine(SetOffListTitle);
    const ListOrder setOffOrder(notes ? &notes->setOffOrder : nullptr, results.setOffHits.size());
    for (const std::size_t i : setOffOrder.FirstOf(limit)) {
        // With lengthHit false the line makes no use of the query, which is passed only to fill
        // the parameter.
        out.appendLine(
            Line(results, results.setOffLayout, results.setOffHits[i], results.query, false));
        if (notes != nullptr)
            notes->writeLines(false, i, out);
    }
    if (setOffOrder.size() > limit)
        out.appendLine(LeftOutLine(setOffOrder.size() - limit));
    out.appendLine(results.setOffLabel);
    out.appendLine("Found by both");
    std::size_t common = 0;
    // The count goes up for each marked hit, even once the limit is reached, so after the loop it
    // is the full total. With 5 marked hits and a limit of 2, two are written and the line below
    // reports 3 left out.
    for (const std::size_t i : lengthOrder)
        if (results.lengthMarks[i] && common++ < limit)
            writeLength(i);
    if (common > limit)
        out.appendLine(LeftOutLine(common - limit));
}

void WriteLayoutJson(const Arguments& arguments, const LayoutResults& results, OutputBuffer& out,
                     const HitNotes* notes) {
    const LayoutRunOptions& options = results.options;
    // JsonStart ends with a comma inside the open object, so members added by the notes have to
    // end with one too before "layout" follows.
    out.append(JsonStart(arguments));
    if (notes != nullptr)
        notes->writeMembers(out);
    out.append("\"layout\": {\"header\": ");
    // Three cases: null when no header option was given, the number when it named a size, and
    // "auto" when it was given without one.
    out.append(!options.headerGiven ? std::string("null")
               : options.headerSize ? std::to_string(*options.headerSize)
                                    : QuotedText("auto"));
    out.append(", \"prgStart\": " + std::to_string(results.prg.start));
    out.append(", \"prgSize\": " + std::to_string(results.prg.size));
    out.append(", \"banks\": " +
               (options.bankSize != 0 ? std::to_string(options.bankSize) : std::string("null")));
    // These are the settings the run was given; each hit below names the layout it was found with.
    const Layout& base = options.layout;
    out.append(", \"width\": " + std::to_string(base.width));
    out.append(std::string(", \"bigEndian\": ") + JsonBool(base.bigEndian));
    out.append(", \"stride\": " + std::to_string(base.stride));
    out.append(std::string(", \"split\": ") + JsonBool(base.split));
    out.append(std::string(", \"origin\": \"") + OriginName(base.origin) + "\"");
    out.append(", \"tolerance\": " + std::to_string(options.tolerance));
    out.append(std::string(", \"allLayouts\": ") + JsonBool(options.allLayouts));
    out.append("},\n  \"byStringLengths\": {\"searched\": ");
    out.append(JsonBool(results.lengthSearched));
    out.append(", \"count\": " + std::to_string(results.lengthHits.size()));
    if (!results.lengthSearched)
        out.append(", \"notSearched\": " + QuotedText(results.lengthLabel));
    out.append("},\n  \"bySetOff\": {\"searched\": ");
    out.append(JsonBool(results.setOffSearched));
    out.append(", \"count\": " + std::to_string(results.setOffHits.size()));
    if (!results.setOffSearched)
        out.append(", \"notSearched\": " + QuotedText(results.setOffLabel));
    out.append("},\n  \"foundByBoth\": ");
    // Like both counts above, this covers the whole list whatever the limit is; only "leftOut" and
    // "hits" depend on it.
    out.append(
        std::to_string(std::count(results.lengthMarks.begin(), results.lengthMarks.end(), true)));
    // With --limit, only each list's first (or best) hits are written.
    const std::size_t limit = arguments.limit;
    // The flags are indexed by the hit's place in its own list, not by rank, so the loops below
    // can walk another order and still write the same selection.
    const std::vector<bool> keepLength =
        KeptHits(notes ? &notes->lengthOrder : nullptr, results.lengthHits.size(), limit);
    const std::vector<bool> keepSetOff =
        KeptHits(notes ? &notes->setOffOrder : nullptr, results.setOffHits.size(), limit);
    out.append(LeftOutJson(results.lengthHits.size(), results.setOffHits.size(), limit));
    // The length hits in their list's order (their rank when ranked), then
    // the set-off hits that no length hit shares a position with.
    out.append(",\n  \"hits\": [");
    bool first = true;
    // Notes that are not ranked still decide which hits are kept above, but the hits are then
    // written in their list's own order.
    const bool ranked = notes != nullptr && notes->ranked;
    for (const std::size_t i :
         ListOrder(ranked ? &notes->lengthOrder : nullptr, results.lengthHits.size())) {
        if (!keepLength[i])
            continue;
        WriteJsonHit(results, results.layouts[results.lengthHits[i].layout],
                     results.lengthHits[i].hit, QueryOf(results, results.lengthHits[i]), true, true,
                     results.lengthMarks[i], first, notes, i, out);
        first = false;
    }
    for (const std::size_t i :
         ListOrder(ranked ? &notes->setOffOrder : nullptr, results.setOffHits.size())) {
        // A marked set-off hit is passed over because the length hit at its position carries the
        // bySetOff flag for it.
        if (results.setOffMarks[i] || !keepSetOff[i])
            continue;
        WriteJsonHit(results, results.setOffLayout, results.setOffHits[i], results.query, false,
                     false, true, first, notes, i, out);
        first = false;
    }
    // first has gone through both loops, so it is still true only when neither wrote a hit, and
    // the array then closes as an empty pair of brackets.
    out.append(first ? "]\n}\n" : "\n  ]\n}\n");
}

} // namespace varnis::finder
