#include "finder/Report.h"

#include "search/ResultText.h"
#include "search/TablePreview.h"

#include <algorithm>

namespace varnis::finder {

OutputBuffer::OutputBuffer(std::FILE* stream) : stream_(stream) {
    text_.reserve(BlockSize);
}

void OutputBuffer::append(std::string_view text) {
    text_.append(text);
    if (text_.size() >= BlockSize) {
        writeOut();
    }
}

void OutputBuffer::appendLine(std::string_view text) {
    append(text);
    append("\n");
}

bool OutputBuffer::finish() {
    writeOut();
    return !failed_ && std::fflush(stream_) == 0;
}

void OutputBuffer::writeOut() {
    if (!failed_ && !text_.empty() &&
        std::fwrite(text_.data(), 1, text_.size(), stream_) != text_.size()) {
        failed_ = true;
    }
    text_.clear();
}

namespace {

[[nodiscard]] std::string_view JsonBool(bool value) {
    return value ? "true" : "false";
}

void WriteJsonHit(const PointerHit& hit, bool inLengths, bool inSetOff, std::size_t index,
                  bool first, const HitNotes* notes, OutputBuffer& out) {
    out.append(first ? "\n    {\"position\": " : ",\n    {\"position\": ");
    out.append(std::to_string(hit.position));
    out.append(", \"low\": ");
    out.append(std::to_string(hit.low));
    out.append(", \"high\": ");
    out.append(std::to_string(hit.high));
    out.append(", \"line\": ");
    out.append(QuotedText(FormatHit(hit)));
    out.append(", \"byStringLengths\": ");
    out.append(JsonBool(inLengths));
    out.append(", \"bySetOff\": ");
    out.append(JsonBool(inSetOff));
    if (notes != nullptr) {
        notes->writeFields(inLengths, index, out);
    }
    out.append("}");
}

// The list's indexes in the order the notes give, or ascending.
[[nodiscard]] std::vector<std::size_t> Order(const std::vector<std::size_t>* order,
                                             std::size_t size) {
    if (order != nullptr) {
        return *order;
    }
    std::vector<std::size_t> ascending(size);
    for (std::size_t i = 0; i < size; ++i) {
        ascending[i] = i;
    }
    return ascending;
}

void WriteList(const HitList& hits, bool inLengths, const HitNotes* notes, OutputBuffer& out) {
    for (const std::size_t i :
         Order(notes ? (inLengths ? &notes->lengthOrder : &notes->setOffOrder) : nullptr,
               hits.size())) {
        out.appendLine(FormatHit(hits[i]));
        if (notes != nullptr) {
            notes->writeLines(inLengths, i, out);
        }
    }
}

} // namespace

void WriteText(const SearchResults& results, OutputBuffer& out, const HitNotes* notes) {
    out.appendLine(LengthListTitle);
    WriteList(results.lengthHits, true, notes, out);
    out.appendLine(results.lengthLabel);
    out.appendLine(SetOffListTitle);
    WriteList(results.setOffHits, false, notes, out);
    out.appendLine(results.setOffLabel);
    // The length list holds each position once, so its marked rows are the
    // common lines once each, in the list's order.
    out.appendLine("Found by both");
    for (const std::size_t i :
         Order(notes ? &notes->lengthOrder : nullptr, results.lengthHits.size())) {
        if (results.lengthMarks[i]) {
            out.appendLine(FormatHit(results.lengthHits[i]));
            if (notes != nullptr) {
                notes->writeLines(true, i, out);
            }
        }
    }
}

void WriteJson(const Arguments& arguments, const SearchResults& results, OutputBuffer& out,
               const HitNotes* notes) {
    out.append("{\n  \"offsets\": [");
    for (std::size_t i = 0; i < arguments.offsets.size(); ++i) {
        out.append(i == 0 ? "" : ", ");
        out.append(QuotedText(arguments.offsets[i]));
    }
    out.append("],\n  ");
    if (notes != nullptr) {
        notes->writeMembers(out);
    }
    out.append("\"byStringLengths\": {\"searched\": ");
    out.append(JsonBool(results.lengthSearched));
    out.append(", \"count\": ");
    out.append(std::to_string(results.lengthHits.size()));
    out.append(", \"label\": ");
    out.append(QuotedText(results.lengthLabel));
    out.append("},\n  \"bySetOff\": {\"count\": ");
    out.append(std::to_string(results.setOffHits.size()));
    out.append(", \"label\": ");
    out.append(QuotedText(results.setOffLabel));
    out.append("},\n  \"foundByBoth\": ");
    out.append(
        std::to_string(std::count(results.lengthMarks.begin(), results.lengthMarks.end(), true)));
    out.append(",\n  \"hits\": [");

    // Merge the two ascending lists. A common hit is written once, from the
    // length list; its marked twin in the set-off list is skipped.
    const HitList& lengths = results.lengthHits;
    const HitList& setOffs = results.setOffHits;
    std::size_t i = 0;
    std::size_t j = 0;
    bool first = true;
    while (i < lengths.size() || j < setOffs.size()) {
        if (j == setOffs.size() ||
            (i < lengths.size() && lengths[i].position <= setOffs[j].position)) {
            WriteJsonHit(lengths[i], true, results.lengthMarks[i], i, first, notes, out);
            first = false;
            ++i;
        } else {
            if (!results.setOffMarks[j]) {
                WriteJsonHit(setOffs[j], false, true, j, first, notes, out);
                first = false;
            }
            ++j;
        }
    }
    out.append(first ? "]\n}\n" : "\n  ]\n}\n");
}

} // namespace varnis::finder
