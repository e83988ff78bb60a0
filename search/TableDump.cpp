/*
 * Writes a pointer table and its strings as text in three formats: JSON, a Cartographer command
 * block and an Atlas script. DumpEntries reads the entries from the image once, and the three
 * writers then work from that vector and the view alone. They expect the entries in ascending
 * index order, as DumpEntries yields them, because the JSON and Cartographer headers take the
 * table's start from the first one. Entries are numbered by their place in the vector, not by
 * EntryPreview::index, which can be negative.
 */
#include "search/TableDump.h"

#include "search/HexText.h"
#include "search/RomError.h"
#include "search/RomImage.h"

#include <algorithm>
#include <limits>

namespace varnis {
namespace {

// The string as a dump writes it: its text and the end token's.
[[nodiscard]] std::string WholeString(const EntryPreview& entry) {
    return entry.decoded.text + entry.decoded.endText;
}

// Cartographer's own header line for one pointer and its string.
[[nodiscard]] std::string PointerComment(const EntryPreview& entry, std::size_t number) {
    // One number serves both the pointer and its string, so two pointers to the same text show as
    // two numbered strings at one offset.
    return "//POINTER #" + std::to_string(number) + " @ " + ScriptNumber(entry.entryAt) +
           " - STRING #" + std::to_string(number) + " @ " +
           (entry.target ? ScriptNumber(*entry.target) : std::string("none"));
}

} // namespace

std::vector<EntryPreview> DumpEntries(const TableView& view, std::span<const std::uint8_t> image,
                                      const TextTable& table, const TableExtent& extent) {
    // The first index may be negative, which starts the dump before the first given entry.
    // PreviewEntries leaves out entries that do not fit in the image, so the result can be shorter
    // than extent.count.
    return PreviewEntries(view, image, table, extent.firstIndex, extent.count, DumpBytes);
}

std::string ScriptNumber(std::int64_t value) {
    std::string text = value < 0 ? "$-" : "$";
    // The sign is written apart because Hex2 gets an unsigned magnitude: -32752 becomes "$-" and
    // 7FF0. The magnitude has to fit in 32 bits.
    return text.append(Hex2(static_cast<std::uint32_t>(value < 0 ? -value : value)));
}

std::string DumpJson(const TableView& view, std::span<const EntryPreview> entries) {
    std::string json = "{\n  \"table\": {\"start\": ";
    // The first listed entry can stand before view.position when the extent reaches back; the
    // view's own position serves only when nothing is listed.
    json += std::to_string(entries.empty() ? view.position : entries.front().entryAt);
    json += ", \"entries\": " + std::to_string(entries.size());
    json += ", \"stride\": " + std::to_string(view.stride);
    json += ", \"width\": " + std::to_string(view.width);
    // The bias stays signed and decimal: a pointer of 32768 with a bias of -32752 leads to file
    // offset 16.
    json += ", \"bias\": " + std::to_string(view.bias);
    // What the plain 16-bit little-endian table does not have.
    if (view.bigEndian)
        json += ", \"bigEndian\": true";
    if (view.splitDistance != 0)
        json += ", \"splitDistance\": " + std::to_string(view.splitDistance);
    if (view.selfRelative)
        json += ", \"selfRelative\": true";
    json += "},\n  \"entries\": [";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const EntryPreview& entry = entries[i];
        json += i == 0 ? "\n" : ",\n";
        // This index counts from the first listed entry, while "given" is judged by entry.index,
        // which counts from the first given one. With an extent starting at -2 and three given
        // entries, the objects numbered 2, 3 and 4 are the given ones.
        json += "    {\"index\": " + std::to_string(i);
        json += ", \"given\": ";
        json += entry.index >= 0 && entry.index < view.givenCount ? "true" : "false";
        json += ", \"position\": " + std::to_string(entry.entryAt);
        if (view.splitDistance != 0) {
            json += ", \"bytes\": [";
            // Each byte of a split pointer lies splitDistance after the one before: an entry at
            // 256 with width 2 and distance 16 lists 256 and 272.
            for (std::uint32_t b = 0; b < view.width; ++b)
                json +=
                    (b == 0 ? "" : ", ") + std::to_string(entry.entryAt + b * view.splitDistance);
            json += "]";
        }
        json += ", \"pointer\": " + std::to_string(entry.pointer);
        json += ", \"target\": " + (entry.target ? std::to_string(*entry.target) : "null");
        json += ", \"text\": " + QuotedText(entry.decoded.text);
        // The null marks a string whose decoding met no end token, and also an entry without a
        // target, whose decoded text is the empty default.
        json += ", \"end\": " + (entry.decoded.ended ? QuotedText(entry.decoded.endText) : "null");
        json += "}";
    }
    json += entries.empty() ? "]\n}\n" : "\n  ]\n}\n";
    return json;
}

std::string DumpCartographer(const TableView& view, std::span<const EntryPreview> entries,
                             std::string_view gameName, std::string_view tableFile) {
    // The block reads pointers whose bytes lie together and count from one
    // base: split and self-relative tables are beyond it.
    if (view.splitDistance != 0)
        throw RomError("A Cartographer block cannot read a split table: dump it as atlas or json");
    if (view.selfRelative)
        throw RomError("A Cartographer block cannot read pointers counted from their own "
                       "position: dump them as atlas or json");
    const std::uint32_t start = entries.empty() ? view.position : entries.front().entryAt;
    // The stop is the offset just past the last entry's stride: four entries of stride 2 from $810
    // stop at $818. Counting the listed entries works because positions rise with the index, so
    // any that were left out lie at the two ends and the rest are consecutive.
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
    // The gap between two pointers, 2 for a stride of 4 and a width of 2. The subtraction is
    // unsigned, so the stride must not be smaller than the width.
    block += "#POINTER SPACE:\t\t" + ScriptNumber(view.stride - view.width) + "\n";
    block += "#ATLAS PTRS:\t\tYes\n";
    block += "#BASE POINTER:\t\t" + ScriptNumber(view.bias) + "\n";
    block += "#TABLE:\t\t\t" + std::string(tableFile) + "\n";
    block += "#COMMENTS:\t\tNo\n";
    block += "#END BLOCK\n\n";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // An entry without a target keeps its line, with "none" as the string's place and an empty
        // pair of quotes.
        block += PointerComment(entries[i], i) + ": " + QuotedText(WholeString(entries[i])) + "\n";
    }
    return block;
}

std::string DumpAtlas(const TableView& view, std::span<const EntryPreview> entries,
                      std::string_view tableFile) {
    std::int64_t first = std::numeric_limits<std::int64_t>::max();
    // A last of -1 means that no entry has a target, and then no #JMP is written.
    std::int64_t last = -1;
    for (const EntryPreview& entry : entries) {
        if (entry.target) {
            first = std::min<std::int64_t>(first, *entry.target);
            // The range includes its last byte: strings at $2000 of 5 bytes and at $2010 of 3
            // bytes give $2000 to $2012.
            last = std::max<std::int64_t>(last, *entry.target + entry.decoded.length - 1);
        }
    }
    std::string script;
    script += "#VAR(Table_0, TABLE)\n";
    script += "#ADDTBL(\"" + std::string(tableFile) + "\", Table_0)\n";
    script += "#ACTIVETBL(Table_0)\n\n";
    if (last >= 0)
        script += "#JMP(" + ScriptNumber(first) + ", " + ScriptNumber(last) + ")\n";
    // The inserter writes each pointer as its string's offset less the
    // header, so the header is the bias itself; a pointer counted from its
    // own position has a header of its own, the bias plus that position.
    if (!view.selfRelative)
        script += "#HDR(" + ScriptNumber(view.bias) + ")\n";
    // Whole pointers are written low byte first unless swapped; a split
    // table's bytes are written one by one, which no swap touches.
    if (view.bigEndian && view.splitDistance == 0)
        script += "#ENDIANSWAP(\"TRUE\")\n";
    // The command carries the pointer's size in bits, so width 2 gives #W16 and width 3 gives
    // #W24.
    const std::string write = "#W" + std::to_string(8 * view.width) + "(";
    // The commands that write one byte of a pointer: low, high, bank, upper.
    static constexpr const char* byteWrites[] = {"#WLB(", "#WHB(", "#WBB(", "#WUB("};
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const EntryPreview& entry = entries[i];
        script.append("\n").append(PointerComment(entry, i)).append("\n");
        // The comment line above stays so that the numbering has no gap, but the script writes
        // neither pointer nor string for this entry.
        if (!entry.target)
            continue;
        // The header has to change before this entry's write command: with a bias of 0, a pointer
        // at $810 to a string at $900 is stored as $F0.
        if (view.selfRelative)
            script += "#HDR(" + ScriptNumber(view.bias + entry.entryAt) + ")\n";
        if (view.splitDistance == 0) {
            script += write + ScriptNumber(entry.entryAt) + ")\n";
        } else {
            // Weight 0 is the low byte. There are four byte commands, so a split table's width
            // must not exceed 4.
            for (std::size_t weight = 0; weight < view.width; ++weight)
                script += byteWrites[weight] +
                          ScriptNumber(BytePosition(view, entry.entryAt, weight)) + ")\n";
        }
        // The string follows its pointer command directly, because that command stores the offset
        // at which the inserter stands, which is where this string begins. The text goes out
        // unquoted, unlike in the other two formats.
        script += WholeString(entry) + "\n";
    }
    return script;
}

} // namespace varnis
