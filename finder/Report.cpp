/*
 * Buffers output and writes the plain search's two hit lists as text or JSON, with helpers the
 * layout report uses too. The writers hand pieces to OutputBuffer, which passes them to the stream
 * in blocks and remembers a failed write, so the caller learns of it from finish(). The text
 * follows the order of the notes, while the JSON merges both lists by position unless the notes
 * are ranked. Marks, keep flags and notes all go by a hit's index in its own list, never by its
 * rank.
 */
#include "finder/Report.h"

#include "search/pointer/ResultText.h"
#include "search/table/TablePreview.h"

#include <algorithm>

namespace varnis::finder {

OutputBuffer::OutputBuffer(std::FILE* stream) : stream_(stream) {
    text_.reserve(BlockSize);
}

void OutputBuffer::append(std::string_view text) {
    text_.append(text);
    // The size is tested after the whole piece is added, so one write can be longer than
    // BlockSize.
    if (text_.size() >= BlockSize) {
        writeOut();
    }
}

void OutputBuffer::appendLine(std::string_view text) {
    append(text);
    append("\n");
}

// Has to come after the last append, as it writes the rest that never filled a block. An earlier
// failed write makes it return false without flushing.
bool OutputBuffer::finish() {
    writeOut();
    return !failed_ && std::fflush(stream_) == 0;
}

void OutputBuffer::writeOut() {
    // After one failure nothing more is written, so the output stops there instead of going on
    // with a gap. The text is dropped all the same, which keeps the buffer from growing.
    if (!failed_ && !text_.empty() &&
        std::fwrite(text_.data(), 1, text_.size(), stream_) != text_.size()) {
        failed_ = true;
    }
    text_.clear();
}

namespace {

// index counts in the length list when inLengths is true, else in the set-off list. A common hit
// comes from the length list, with both flags true.
void WriteJsonHit(const PointerHit& hit, bool inLengths, bool inSetOff, std::size_t index,
                  bool first, const HitNotes* notes, OutputBuffer& out) {
    out.append(first ? "\n    {\"position\": " : ",\n    {\"position\": ");
    out.append(std::to_string(hit.position));
    out.append(", \"low\": ");
    out.append(std::to_string(hit.low));
    out.append(", \"high\": ");
    out.append(std::to_string(hit.high));
    out.append(", \"pointer\": ");
    // The low byte comes first in value: low 0x34 and high 0x12 give 52 + 256 * 18 = 4660, which
    // is 0x1234.
    out.append(std::to_string(hit.low + 256 * hit.high));
    out.append(", \"line\": ");
    out.append(QuotedText(JsonLine(FormatHit(hit))));
    out.append(", \"byStringLengths\": ");
    out.append(JsonBool(inLengths));
    out.append(", \"bySetOff\": ");
    out.append(JsonBool(inSetOff));
    if (notes != nullptr) {
        notes->writeFields(inLengths, index, out);
    }
    out.append("}");
}

void WriteList(const HitList& hits, bool inLengths, const HitNotes* notes, std::size_t limit,
               OutputBuffer& out) {
    // The same flag picks the order here and the list the notes look in, so it has to match the
    // hits passed in.
    const ListOrder order(notes ? (inLengths ? &notes->lengthOrder : &notes->setOffOrder) : nullptr,
                          hits.size());
    for (const std::size_t i : order.FirstOf(limit)) {
        out.appendLine(FormatHit(hits[i]));
        if (notes != nullptr) {
            notes->writeLines(inLengths, i, out);
        }
    }
    if (order.size() > limit) {
        out.appendLine(LeftOutLine(order.size() - limit));
    }
}

} // namespace

const char* JsonBool(bool value) {
    return value ? "true" : "false";
}

std::string Hex4(std::uint16_t value) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    // Takes the highest four bits first and keeps leading zeros, so 0x1F gives 001F.
    for (int shift = 12; shift >= 0; shift -= 4)
        text += digits[(value >> shift) & 0xF];
    return text;
}

const char* OriginName(Origin origin) {
    switch (origin) {
    case Origin::Cpu:
        return "cpu";
    case Origin::Any:
        return "any";
    case Origin::Self:
        return "self";
    }
    // Reached only by a value that is none of the enumerators above.
    return "cpu";
}

std::string JsonStart(const Arguments& arguments) {
    std::string start = "{\n  \"format\": 1,\n  \"offsets\": [";
    for (std::size_t i = 0; i < arguments.offsets.size(); ++i) {
        const auto value = OffsetValue(arguments.offsets[i]);
        // An offset without a value is written as null, so the array keeps one element per
        // argument.
        start += (i == 0 ? "" : ", ") + (value ? std::to_string(*value) : std::string("null"));
    }
    // The object stays open and ends in a comma, so the caller has to write at least one more
    // member and the closing brace.
    return start + "],\n  ";
}

std::string JsonLine(std::string_view line) {
    const std::size_t text = line.find_first_not_of(' ');
    // A line of spaces only, or an empty one, gives an empty string.
    return std::string(text == std::string_view::npos ? line.substr(line.size())
                                                      : line.substr(text));
}

std::vector<bool> KeptHits(const std::vector<std::size_t>* order, std::size_t size,
                           std::size_t limit) {
    std::vector<bool> keep(size, false);
    // The order holds list indexes: with the order 2, 0, 1 and a limit of 2, hits 2 and 0 are kept
    // and hit 1 is not.
    for (const std::size_t k : ListOrder(order, size).FirstOf(limit)) {
        keep[k] = true;
    }
    return keep;
}

std::string LeftOutJson(std::size_t lengthHits, std::size_t setOffHits, std::size_t limit) {
    // When both lists fit the limit there is no member at all. Otherwise both numbers are given: 5
    // and 2 hits with a limit of 3 leave out 2 and 0. The text starts with a comma because it
    // follows a finished member.
    if (limit >= lengthHits && limit >= setOffHits) {
        return {};
    }
    const auto over = [limit](std::size_t size) {
        return std::to_string(size > limit ? size - limit : 0);
    };
    return ",\n  \"leftOut\": {\"byStringLengths\": " + over(lengthHits) +
           ", \"bySetOff\": " + over(setOffHits) + "}";
}

std::string LeftOutLine(std::size_t leftOut) {
    return "   ... " + std::to_string(leftOut) + " more left out by --limit";
}

void WriteText(const SearchResults& results, OutputBuffer& out, const HitNotes* notes,
               std::size_t limit) {
    out.appendLine(LengthListTitle);
    WriteList(results.lengthHits, true, notes, limit, out);
    out.appendLine(results.lengthLabel);
    out.appendLine(SetOffListTitle);
    WriteList(results.setOffHits, false, notes, limit, out);
    out.appendLine(results.setOffLabel);
    // The length list holds each position once, so its marked rows are the
    // common lines once each, in the list's order.
    out.appendLine("Found by both");
    std::size_t listed = 0;
    std::size_t common = 0;
    for (const std::size_t i :
         ListOrder(notes ? &notes->lengthOrder : nullptr, results.lengthHits.size())) {
        if (!results.lengthMarks[i]) {
            continue;
        }
        // Counted before the limit is tested, so common ends as the total and the difference from
        // listed is what was left out.
        ++common;
        if (listed == limit) {
            continue;
        }
        ++listed;
        out.appendLine(FormatHit(results.lengthHits[i]));
        if (notes != nullptr) {
            notes->writeLines(true, i, out);
        }
    }
    if (common > listed) {
        out.appendLine(LeftOutLine(common - listed));
    }
}

void WriteJson(const Arguments& arguments, const SearchResults& results, OutputBuffer& out,
               const HitNotes* notes) {
    out.append(JsonStart(arguments));
    if (notes != nullptr) {
        notes->writeMembers(out);
    }
    out.append("\"byStringLengths\": {\"searched\": ");
    out.append(JsonBool(results.lengthSearched));
    out.append(", \"count\": ");
    out.append(std::to_string(results.lengthHits.size()));
    if (!results.lengthSearched) {
        out.append(", \"notSearched\": " + QuotedText(results.lengthLabel));
    }
    out.append("},\n  \"bySetOff\": {\"count\": ");
    out.append(std::to_string(results.setOffHits.size()));
    out.append("},\n  \"foundByBoth\": ");
    out.append(
        std::to_string(std::count(results.lengthMarks.begin(), results.lengthMarks.end(), true)));
    out.append(LeftOutJson(results.lengthHits.size(), results.setOffHits.size(), arguments.limit));
    out.append(",\n  \"hits\": [");

    // Merge the two ascending lists. A common hit is written once, from the
    // length list; its marked twin in the set-off list is skipped. With
    // --limit only each list's first (or best) hits are written.
    const HitList& lengths = results.lengthHits;
    const HitList& setOffs = results.setOffHits;
    const std::vector<bool> keepLength =
        KeptHits(notes ? &notes->lengthOrder : nullptr, lengths.size(), arguments.limit);
    const std::vector<bool> keepSetOff =
        KeptHits(notes ? &notes->setOffOrder : nullptr, setOffs.size(), arguments.limit);
    // Ranked: each list in its order, the set-off hits no length hit shares.
    if (notes != nullptr && notes->ranked) {
        // One flag serves both loops, so the first set-off hit gets a comma only if a length hit
        // was written before it.
        bool first = true;
        for (const std::size_t k : notes->lengthOrder) {
            if (keepLength[k]) {
                WriteJsonHit(lengths[k], true, results.lengthMarks[k], k, first, notes, out);
                first = false;
            }
        }
        for (const std::size_t k : notes->setOffOrder) {
            if (!results.setOffMarks[k] && keepSetOff[k]) {
                WriteJsonHit(setOffs[k], false, true, k, first, notes, out);
                first = false;
            }
        }
        out.append(first ? "]\n}\n" : "\n  ]\n}\n");
        return;
    }
    std::size_t i = 0;
    std::size_t j = 0;
    bool first = true;
    while (i < lengths.size() || j < setOffs.size()) {
        // The end of the set-off list is tested first, so setOffs[j] is never read past its end,
        // and the loop condition then ensures a length hit is left. On equal positions the length
        // hit goes first: lengths at 10 and 20 with set-offs at 20 and 30 give 10, 20 and 30, the
        // 20 with both flags.
        if (j == setOffs.size() ||
            (i < lengths.size() && lengths[i].position <= setOffs[j].position)) {
            if (keepLength[i]) {
                WriteJsonHit(lengths[i], true, results.lengthMarks[i], i, first, notes, out);
                first = false;
            }
            // The index moves on even when the hit was not kept; otherwise the merge would never
            // end.
            ++i;
        } else {
            if (!results.setOffMarks[j] && keepSetOff[j]) {
                WriteJsonHit(setOffs[j], false, true, j, first, notes, out);
                first = false;
            }
            ++j;
        }
    }
    out.append(first ? "]\n}\n" : "\n  ]\n}\n");
}

} // namespace varnis::finder
