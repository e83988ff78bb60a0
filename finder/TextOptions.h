#pragma once

#include "search/text/TextTable.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varnis::finder {

enum class DumpFormat { Json, Cartographer, Atlas };

// The options that start from text rather than offsets, all off by default.
struct TextOptions {
    std::string tableFile;          // --tbl
    bool ascii = false;             // --ascii
    std::vector<std::string> texts; // --text, in order
    // For each text, how many offsets stood before it on the command line, so
    // texts and offsets keep the order the user gave them.
    std::vector<std::size_t> textSlots;
    bool rank = false;                   // --rank
    std::optional<DumpFormat> dump;      // --dump
    std::optional<std::uint32_t> dumpAt; // --dump-at
    std::string saveTable;               // --save-tbl
    std::optional<TextTable> table;      // read from tableFile

    [[nodiscard]] bool active() const {
        return !tableFile.empty() || ascii || !texts.empty() || rank || dump || dumpAt ||
               !saveTable.empty();
    }
};

// Takes argv[i], and its value from argv[i + 1], when it is one of the text
// options: returns true and moves i past what it took. A bad value sets
// error to the reason.
[[nodiscard]] bool TakeTextOption(int argc, const char* const* argv, int& i,
                                  std::size_t offsetsSoFar, TextOptions& options,
                                  std::string& error);

// A --text as typed, "\\n" standing for a line break and "\\\\" for a
// backslash.
[[nodiscard]] std::string TypedText(std::string_view typed);

// Checks the options together and reads the table file; the reason when bad.
[[nodiscard]] std::optional<std::string> FinishTextOptions(TextOptions& options);

// The help lines of the text options.
extern const std::string_view TextUsage;

} // namespace varnis::finder
