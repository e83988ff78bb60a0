#pragma once

#include "finder/Arguments.h"

#include "search/layout/Layout.h"
#include "search/pointer/SearchRun.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace varnis::finder {

// Collects output and hands it to stdio in large blocks: a search can give
// millions of lines, and one write call per line would dominate the run.
class OutputBuffer final {
public:
    explicit OutputBuffer(std::FILE* stream);
    OutputBuffer(const OutputBuffer&) = delete;
    OutputBuffer& operator=(const OutputBuffer&) = delete;

    void append(std::string_view text);
    void appendLine(std::string_view text);

    // Writes what is left and flushes the stream; false when any write failed.
    [[nodiscard]] bool finish();

private:
    static constexpr std::size_t BlockSize = 1 << 20;

    void writeOut();

    std::FILE* stream_;
    std::string text_;
    bool failed_ = false;
};

// What the text options add to a report: an order for each list (indexes
// into it) and more about each hit. Without notes the lists are in ascending
// position and each hit is its line alone.
struct HitNotes {
    std::vector<std::size_t> lengthOrder;
    std::vector<std::size_t> setOffOrder;
    // Lines under a hit's result line; inLengths tells which list index is in.
    std::function<void(bool inLengths, std::size_t index, OutputBuffer&)> writeLines;
    // Fields of the hit's JSON object, each starting with ", ".
    std::function<void(bool inLengths, std::size_t index, OutputBuffer&)> writeFields;
    // Members of the JSON document after the offsets, each ending with ",\n".
    std::function<void(OutputBuffer&)> writeMembers;
    // The orders are ranks: the JSON lists the hits in them.
    bool ranked = false;
};

// The JSON document's start: "{", the format's number and the offsets as
// numbers (null for "?").
[[nodiscard]] std::string JsonStart(const Arguments& arguments);

// "true" or "false".
[[nodiscard]] const char* JsonBool(bool value);

// A 16-bit value in four upper-case hex digits: "9000".
[[nodiscard]] std::string Hex4(std::uint16_t value);

// A pointer origin as the options and JSON name it: "cpu", "any", "self".
[[nodiscard]] const char* OriginName(Origin origin);

// A result line without the spaces that indent it in the text output.
[[nodiscard]] std::string JsonLine(std::string_view line);

// A list's indexes in the order the notes give, or ascending when order is
// null. It reads the order where it is: a list may hold millions of hits.
class ListOrder final {
public:
    ListOrder(const std::vector<std::size_t>* order, std::size_t size)
        : order_(order), size_(order != nullptr ? order->size() : size) {}

    [[nodiscard]] std::size_t size() const { return size_; }
    [[nodiscard]] std::size_t operator[](std::size_t k) const {
        return order_ != nullptr ? (*order_)[k] : k;
    }
    // The first `limit` of the list, all when there are fewer.
    [[nodiscard]] ListOrder FirstOf(std::size_t limit) const {
        ListOrder first = *this;
        first.size_ = std::min(size_, limit);
        return first;
    }

    class Iterator final {
    public:
        Iterator(const ListOrder& list, std::size_t k) : list_(&list), k_(k) {}
        [[nodiscard]] std::size_t operator*() const { return (*list_)[k_]; }
        Iterator& operator++() {
            ++k_;
            return *this;
        }
        [[nodiscard]] bool operator!=(const Iterator& other) const { return k_ != other.k_; }

    private:
        const ListOrder* list_;
        std::size_t k_;
    };
    [[nodiscard]] Iterator begin() const { return {*this, 0}; }
    [[nodiscard]] Iterator end() const { return {*this, size_}; }

private:
    const std::vector<std::size_t>* order_;
    std::size_t size_;
};

// Which of a list's `size` hits the output keeps: the first `limit` of its
// order (ascending when order is null).
[[nodiscard]] std::vector<bool> KeptHits(const std::vector<std::size_t>* order, std::size_t size,
                                         std::size_t limit);

// The JSON member that says how many hits of each list --limit left out,
// ",\n  \"leftOut\": {...}", or nothing when it left none out.
[[nodiscard]] std::string LeftOutJson(std::size_t lengthHits, std::size_t setOffHits,
                                      std::size_t limit);

// The line after a list that --limit cut: "   ... 24 more left out by --limit".
[[nodiscard]] std::string LeftOutLine(std::size_t leftOut);

// Both lists with their titles and count lines, then the lines found by both;
// at most `limit` hits of each.
void WriteText(const SearchResults& results, OutputBuffer& out, const HitNotes* notes = nullptr,
               std::size_t limit = SIZE_MAX);

// One document: the offsets, each list's count and label, and every hit once
// (of the first arguments.limit of each list), in ascending position, with
// the lists it stands in.
void WriteJson(const Arguments& arguments, const SearchResults& results, OutputBuffer& out,
               const HitNotes* notes = nullptr);

} // namespace varnis::finder
