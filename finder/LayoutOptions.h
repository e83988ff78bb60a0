#pragma once

// The finder's layout options: the PRG area, CPU banks, and the layout of the
// pointer tables it looks for, with unknown offsets and a tolerance.

#include "search/layout/Layout.h"
#include "search/layout/LayoutRun.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace varnis::finder {

struct LayoutOptions {
    // Set by any of the options below: the search then takes them into
    // account, and its lines say what the layout adds.
    bool any = false;
    bool headerGiven = false;
    std::optional<std::size_t> headerSize; // nothing: read from the header
    std::size_t bankSize = 0;              // 0: no --banks
    std::size_t width = 2;
    bool widthGiven = false;
    bool bigEndian = false;
    std::optional<std::size_t> stride;
    bool split = false;
    Origin origin = Origin::Cpu;
    bool originGiven = false;
    std::size_t tolerance = 0;
    bool allLayouts = false;
};

// The help lines of the layout options.
extern const std::string_view LayoutUsage;

// Takes the layout option argument, with its value in the same argument
// after '=' or in next: how many arguments it used (0 when it is no layout
// option), or the reason it is wrong.
[[nodiscard]] std::variant<int, std::string>
TakeLayoutOption(std::string_view argument, const char* next, LayoutOptions& options);

// An offset: 1 to 6 hex digits, optionally after "0x" or "$", or "?" for a
// string whose offset is not known.
[[nodiscard]] bool IsOffsetText(std::string_view text);
inline constexpr std::string_view OffsetRule = "an offset of 1 to 6 hex digits";
[[nodiscard]] std::optional<std::int64_t> OffsetValue(std::string_view text);
// The values of offsets that are all known, for the window's search.
[[nodiscard]] std::vector<std::int32_t> KnownOffsetValues(std::span<const std::string> texts);

// True when the run needs the layout search: a layout option or an unknown
// offset.
[[nodiscard]] bool UsesLayouts(const LayoutOptions& options, std::span<const std::string> offsets);

// Why the options and offsets cannot be searched together, or nothing. Each
// of the texts stands for a known offset.
[[nodiscard]] std::optional<std::string> LayoutArgumentProblem(const LayoutOptions& options,
                                                               std::span<const std::string> offsets,
                                                               std::size_t texts = 0);

// The layout the options describe, for a PRG area starting at headerSize.
[[nodiscard]] Layout LayoutOf(const LayoutOptions& options, std::size_t headerSize);

// The core's layout run for the options; the load settles the header size.
[[nodiscard]] LayoutRunOptions RunOptionsOf(const LayoutOptions& options);

} // namespace varnis::finder
