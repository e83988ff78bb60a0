/*
 * Reads the options that describe how pointers are laid out, checks them together with the
 * offsets, and converts them into the settings of a search. TakeLayoutOption handles one argument
 * at a time, storing into a LayoutOptions the caller keeps, and judges only that argument's value.
 * LayoutArgumentProblem needs the finished options, because it looks for conflicts between them.
 * Offset texts should pass IsOffsetText before the functions that turn them into numbers.
 */
#include "finder/LayoutOptions.h"

#include "finder/Escaped.h"

#include "search/rom/HexText.h"
#include "search/rom/RomImage.h"

#include <algorithm>
#include <charconv>
#include <initializer_list>

namespace varnis::finder {

namespace {

// Takes decimal digits only: from_chars accepts no sign or leading space for an unsigned type, and
// the end check refuses leftovers as in "3x". A number too large gives nothing rather than a
// wrapped value.
std::optional<std::size_t> Number(std::string_view text) {
    std::size_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

// Removes one prefix at most: "0x" alone becomes empty and "0x$12" becomes "$12", and IsOffsetText
// refuses both.
std::string_view WithoutPrefix(std::string_view text) {
    if (text.starts_with("0x") || text.starts_with("0X"))
        return text.substr(2);
    if (text.starts_with("$"))
        return text.substr(1);
    return text;
}

// Appending rather than adding to a literal: GCC 12 warns wrongly about
// overlapping copies in "'" + std::string(...).
std::string Text(std::initializer_list<std::string_view> parts) {
    std::string text;
    for (const std::string_view part : parts)
        text.append(part);
    return text;
}

} // namespace

const std::string_view LayoutUsage =
    "Layouts (any of these prints each hit's layout details):\n"
    "  --header auto|N     PRG data after the iNES/NES 2.0 header and trainer\n"
    "                      (auto), or after N bytes to the file's end (0: none)\n"
    "  --banks 8K|16K|32K  name each hit's bank and CPU addresses; set-off\n"
    "                      tries every CPU address of the first string\n"
    "  --width 2|3|4       bytes per pointer\n"
    "  --big-endian        high byte first\n"
    "  --stride S          pointers S bytes apart (records)\n"
    "  --split             low bytes, then high bytes a distance later\n"
    "  --origin cpu|any|self  CPU addresses ($8000 up), any base, or each\n"
    "                      pointer counted from its own position\n"
    "  --tolerance K       up to K known offsets may point elsewhere\n"
    "  --all-layouts       try every layout, most specific first\n"
    "OFFSET may also be 6 hex digits, start with 0x or $, or be ? (unknown).\n";

// Returns how many arguments were used: 0 if this is no layout option, 1 for a flag or
// --name=value, 2 if the value was the next argument. A string is an error message, and options
// may then be partly changed already.
std::variant<int, std::string> TakeLayoutOption(std::string_view argument, const char* next,
                                                LayoutOptions& options) {
    std::string_view name = argument;
    std::optional<std::string_view> value;
    if (const auto equals = argument.find('='); equals != std::string_view::npos) {
        name = argument.substr(0, equals);
        value = argument.substr(equals + 1);
    }
    // Every name in these two lists needs its own branch below. The last else of each chain takes
    // what is left, so a new option without a branch would be stored as --tolerance, a new flag as
    // --all-layouts.
    static constexpr std::string_view withValue[] = {"--header", "--banks",  "--width",
                                                     "--stride", "--origin", "--tolerance"};
    static constexpr std::string_view flags[] = {"--big-endian", "--split", "--all-layouts"};
    const bool takesValue =
        std::find(std::begin(withValue), std::end(withValue), name) != std::end(withValue);
    const bool isFlag = std::find(std::begin(flags), std::end(flags), name) != std::end(flags);
    if (!takesValue && !isFlag)
        return 0;
    // Set even when the option repeats a default, as UsesLayouts goes by this and not by the
    // values.
    options.any = true;
    if (isFlag) {
        // "--split=" is refused too: its value is empty but present.
        if (value)
            return Text({"option '", Escaped(name), "' takes no value"});
        if (name == "--big-endian")
            options.bigEndian = true;
        else if (name == "--split")
            options.split = true;
        else
            options.allLayouts = true;
        return 1;
    }
    int used = 1;
    if (!value) {
        if (next == nullptr)
            return Text({"option '", Escaped(name), "' needs a value"});
        value = next;
        used = 2;
    }
    // Built ahead so that each branch can append the values it allows. The name needs no escaping,
    // as it equals one of withValue.
    const std::string wrong = Text({"'", Escaped(*value), "' is not a value of ", name});
    const auto number = Number(*value);
    if (name == "--header") {
        options.headerGiven = true;
        // The last --header wins: auto after a number clears it, while headerGiven stays true.
        if (*value == "auto")
            options.headerSize.reset();
        else if (number)
            options.headerSize = *number;
        else
            return wrong + " (auto or a number of bytes)";
    } else if (name == "--banks") {
        if (*value == "8K")
            options.bankSize = 8192;
        else if (*value == "16K")
            options.bankSize = 16384;
        else if (*value == "32K")
            options.bankSize = 32768;
        else
            return wrong + " (8K, 16K or 32K)";
    } else if (name == "--width") {
        if (!number || *number < 2 || *number > 4)
            return wrong + " (2, 3 or 4)";
        options.width = *number;
        options.widthGiven = true;
    } else if (name == "--stride") {
        if (!number || *number < 1 || *number > 65536)
            return wrong + " (1 to 65536)";
        options.stride = *number;
    } else if (name == "--origin") {
        if (*value == "cpu")
            options.origin = Origin::Cpu;
        else if (*value == "any")
            options.origin = Origin::Any;
        else if (*value == "self")
            options.origin = Origin::Self;
        else
            return wrong + " (cpu, any or self)";
        options.originGiven = true;
    } else {
        if (!number || *number > 255)
            return wrong + " (0 to 255)";
        options.tolerance = *number;
    }
    return used;
}

// Six digits reach at most FFFFFF, 16777215, which fits the 32-bit values of KnownOffsetValues.
bool IsOffsetText(std::string_view text) {
    if (text == "?")
        return true;
    const std::string_view digits = WithoutPrefix(text);
    return !digits.empty() && digits.size() <= 6 &&
           std::all_of(digits.begin(), digits.end(), [](char c) { return IsHexDigit(c); });
}

// A "?" becomes an empty entry rather than being dropped, so the offsets after it keep their
// positions in the query.
std::optional<std::int64_t> OffsetValue(std::string_view text) {
    if (text == "?")
        return std::nullopt;
    return HexToInt(WithoutPrefix(text));
}

// There is no case for "?" here, so the texts must all be known offsets.
std::vector<std::int32_t> KnownOffsetValues(std::span<const std::string> texts) {
    std::vector<std::int32_t> values;
    for (const std::string& text : texts)
        values.push_back(HexToInt(WithoutPrefix(text)));
    return values;
}

bool UsesLayouts(const LayoutOptions& options, std::span<const std::string> offsets) {
    return options.any || std::find(offsets.begin(), offsets.end(), "?") != offsets.end();
}

std::optional<std::string> LayoutArgumentProblem(const LayoutOptions& options,
                                                 std::span<const std::string> offsets,
                                                 std::size_t texts) {
    // all_of is also true of an empty list, so no offsets and no texts ends here too.
    if (texts == 0 &&
        std::all_of(offsets.begin(), offsets.end(), [](const std::string& o) { return o == "?"; }))
        return std::string("at least one offset must be known");
    if (options.allLayouts && (options.stride || options.split))
        return std::string("--all-layouts tries every stride and split itself");
    // The set-off search would take them and the layout search not, and
    // "Found by both" would empty for no reason the user could see.
    if (options.allLayouts && (options.widthGiven || options.bigEndian || options.originGiven))
        return std::string("--all-layouts tries every width, byte order and origin itself");
    LayoutQuery query;
    for (const std::string& offset : offsets)
        query.addresses.push_back(OffsetValue(offset));
    // A text's places are not known yet: each counts as an offset of its
    // own, unlike any typed one (none is negative).
    for (std::size_t text = 0; text < texts; ++text)
        query.addresses.emplace_back(-1 - static_cast<std::int64_t>(text));
    query.tolerance = options.tolerance;
    // Fewer than two known offsets is the usual "Need more addresses".
    const auto known = std::count_if(query.addresses.begin(), query.addresses.end(),
                                     [](const auto& address) { return address.has_value(); });
    // Texts count as known: "8010 ?" with one text has two known entries and is checked, but
    // without the text it has one and is checked only if a tolerance is given.
    if (options.tolerance > 0 || known >= 2)
        if (auto problem = QueryProblem(query))
            return problem;
    // Checked with a 16-byte header whatever --header says, since options.headerSize holds no
    // number for auto.
    if (auto problem = LayoutProblem(LayoutOf(options, 16)))
        return problem;
    return std::nullopt;
}

Layout LayoutOf(const LayoutOptions& options, std::size_t headerSize) {
    Layout layout;
    layout.width = options.width;
    layout.bigEndian = options.bigEndian;
    layout.split = options.split;
    // Unless --stride is given, pointers follow one another directly: width 3 gives stride 3.
    // Split gives 1 at any width, as neighbouring low bytes are then one byte apart.
    layout.stride = options.stride.value_or(options.split ? 1 : options.width);
    layout.origin = options.origin;
    layout.headerSize = headerSize;
    return layout;
}

LayoutRunOptions RunOptionsOf(const LayoutOptions& options) {
    LayoutRunOptions run;
    // Both header fields are needed to tell three cases apart: no --header, auto (given, but no
    // size) and a number. The layout below gets the iNES header size in each case, so a typed
    // number travels only in run.headerSize.
    run.headerGiven = options.headerGiven;
    run.headerSize = options.headerSize;
    run.bankSize = options.bankSize;
    run.layout = LayoutOf(options, HeaderSize);
    run.tolerance = options.tolerance;
    run.allLayouts = options.allLayouts;
    return run;
}

} // namespace varnis::finder
