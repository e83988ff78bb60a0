#pragma once

#include "finder/Arguments.h"

#include "search/SearchRun.h"

#include <cstdio>
#include <string>
#include <string_view>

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

// Both lists with their titles and count lines, then the lines found by both.
void WriteText(const SearchResults& results, OutputBuffer& out);

// One document: the offsets, each list's count and label, and every hit once,
// in ascending position, with the lists it stands in.
void WriteJson(const Arguments& arguments, const SearchResults& results, OutputBuffer& out);

} // namespace varnis::finder
