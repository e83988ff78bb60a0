/*
 * Turns a command line into an Arguments value or the first reason to refuse it, and rewords
 * errors of reading the ROM. ParseArguments walks argv once, filling in options as they come and
 * gathering the rest as positional arguments; layout and text options go to their own parsers.
 * Only then does it judge combinations, since an option may follow the ROM and offsets it affects.
 * Arguments quoted here in messages pass through Escaped first.
 */
#include "finder/Arguments.h"

#include "search/rom/Utf8Text.h"
#include "search/rom/WholeFile.h"

#include <filesystem>
#include <fstream>
#include <optional>

namespace varnis::finder {

const std::string_view Usage =
    "usage: varnis-find [--json] ROM OFFSET...\n"
    "       varnis-find --scan --tbl FILE | --ascii [--json] ROM\n"
    "       varnis-find --help | --version\n"
    "Searches an iNES ROM for the 16-bit pointers to the strings at\n"
    "the given file offsets (header included), by string lengths and\n"
    "by set-off. OFFSET is 1 to 6 hex digits, in either case; give\n"
    "the offsets in the order the table holds the strings.\n"
    "  --scan     list every text table of the ROM, no offset needed: tables\n"
    "             of 3 or more entries in every layout --all-layouts tries,\n"
    "             each leading to strings the table decodes, ranked as --rank\n"
    "             ranks; --limit, --dump and --dump-at work on the list\n"
    "  --json     print the results as one JSON document\n"
    "  -o, --output FILE  write the output to FILE, whole or not at all\n"
    "  --limit N  print the first N hits of each list (the best N when\n"
    "             ranked) and how many were left out\n"
    "  --help     print this help and exit\n"
    "  --version  print the version and exit\n";

// Compares the text with two exact messages, so rewording either where it is thrown would silently
// drop the extra help. Other texts pass unchanged behind the escaped file name.
std::string RomErrorText(const std::string& rom, std::string_view text) {
    std::string reason(text);
    std::error_code error;
    const std::filesystem::path path = PathOf(rom);
    if (reason == "File access denied" && std::filesystem::is_directory(path, error))
        reason = "Is a directory";
    if (reason == "Read beyond end of file") {
        std::ifstream in(path, std::ios::binary);
        char magic[4] = {};
        in.read(magic, sizeof magic);
        // A file shorter than four bytes fails the read and gets the hint too. One that has the
        // signature but ends early keeps the bare message.
        if (!in || std::string_view(magic, 4) != std::string_view("NES\x1A", 4))
            reason += " (not an iNES image: --header 0 reads the whole file)";
    }
    return Escaped(rom).append(": ").append(reason);
}

namespace {

// before 'argument' after, the argument escaped. Appended piece by piece:
// GCC 12 warns falsely on "literal" + std::string temporaries.
std::string Quoted(std::string_view before, std::string_view argument, std::string_view after) {
    std::string text(before);
    text += '\'';
    text += Escaped(argument);
    text += '\'';
    text += after;
    return text;
}

// Why a --scan command line cannot be run, or nothing.
std::optional<std::string> ScanArgumentProblem(const Arguments& arguments, std::size_t positional) {
    const LayoutOptions& layout = arguments.layout;
    // The count includes the ROM, so 1 is right; the caller has already refused 0.
    if (positional > 1)
        return std::string("--scan takes a ROM and no offset");
    if (!arguments.text.texts.empty())
        return std::string("--scan finds the tables without --text");
    // Width and origin hold a value even when not typed, so their given flags are tested instead.
    // A tolerance of 0 passes, as it asks for nothing.
    if (layout.widthGiven || layout.bigEndian || layout.stride || layout.split ||
        layout.originGiven || layout.tolerance > 0)
        return std::string("--scan tries every layout itself: of the layout options it takes "
                           "--header and --banks");
    if (arguments.text.tableFile.empty() && !arguments.text.ascii)
        return std::string("--scan needs the strings' encoding: --tbl FILE, or --ascii");
    return std::nullopt;
}

} // namespace

std::variant<Arguments, ArgumentError> ParseArguments(int argc, const char* const* argv) {
    Arguments arguments;
    bool help = false;
    bool version = false;
    bool optionsEnded = false;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        // A lone "-" or an empty argument counts as positional.
        if (!optionsEnded && argument.size() > 1 && argument.front() == '-') {
            if (argument == "--") {
                optionsEnded = true;
            } else if (argument == "--json") {
                arguments.json = true;
            } else if (argument == "--scan") {
                arguments.scan = true;
            } else if (argument == "-o" || argument == "--output" ||
                       argument.starts_with("--output=")) {
                const bool joined = argument.starts_with("--output=");
                if (!joined && i + 1 >= argc)
                    return ArgumentError{Quoted("option ", argument, " needs a file name")};
                // The next argument is taken whatever it looks like: "-o --json" names the file
                // --json. The 9 is the length of "--output=".
                arguments.output = joined ? std::string(argument.substr(9)) : argv[++i];
                if (arguments.output.empty())
                    return ArgumentError{"--output needs a file name"};
            } else if (argument == "--limit" || argument.starts_with("--limit=")) {
                const bool joined = argument.starts_with("--limit=");
                if (!joined && i + 1 >= argc)
                    return ArgumentError{"option '--limit' needs a value"};
                const std::string value = joined ? std::string(argument.substr(8)) : argv[++i];
                // The order keeps stoul from throwing: empty text and non-digits, a minus sign
                // included, are refused before it runs, and nine digits, at most 999999999, fit
                // even a 32-bit unsigned long. "000" falls to the last test.
                if (value.empty() || value.size() > 9 ||
                    value.find_first_not_of("0123456789") != std::string::npos ||
                    std::stoul(value) == 0)
                    return ArgumentError{Quoted("", value, " is not a --limit of 1 or more hits")};
                arguments.limit = std::stoul(value);
            } else if (argument == "--help" || argument == "-h") {
                help = true;
            } else if (argument == "--version") {
                version = true;
            } else if (const auto taken = TakeLayoutOption(
                           argument, i + 1 < argc ? argv[i + 1] : nullptr, arguments.layout);
                       std::holds_alternative<std::string>(taken)) {
                return ArgumentError{std::get<std::string>(taken)};
            } else if (const int used = std::get<int>(taken); used > 0) {
                // The loop's own ++i covers one argument: "--width 3" uses 2 and skips one more,
                // "--width=3" uses 1 and skips none.
                i += used - 1;
            } else if (std::string error;
                       TakeTextOption(argc, argv, i, positional.empty() ? 0 : positional.size() - 1,
                                      arguments.text, error)) {
                // The option was recognised, and a non-empty error means it was misused. The count
                // passed above is the offsets so far without the ROM; it is 0 when nothing
                // positional was seen, as size() - 1 would wrap around.
                if (!error.empty()) {
                    return ArgumentError{error};
                }
            } else {
                return ArgumentError{Quoted("unknown option ", argument, "")};
            }
        } else {
            positional.emplace_back(argument);
        }
    }
    // Runs after the whole line is read, so "--help --bogus" reports the unknown option.
    if (help || version) {
        // "--version extra" is a mistake, not a request for the version.
        if (argc != 2) {
            return ArgumentError{help ? "--help takes no other argument"
                                      : "--version takes no other argument"};
        }
        arguments.action = help ? Action::Help : Action::Version;
        return arguments;
    }
    // Must precede the front() and begin() + 1 below, which need at least one element.
    if (positional.empty()) {
        return ArgumentError{"no ROM given"};
    }
    if (arguments.scan) {
        if (const auto problem = ScanArgumentProblem(arguments, positional.size()))
            return ArgumentError{*problem};
    } else if (positional.size() == 1 && arguments.text.texts.empty()) {
        // With a --text given, the ROM may stand alone.
        return ArgumentError{"no offset given"};
    }
    arguments.rom = positional.front();
    arguments.offsets.assign(positional.begin() + 1, positional.end());
    for (const std::string& offset : arguments.offsets) {
        if (!IsOffsetText(offset)) {
            return ArgumentError{Quoted("", offset, " is not " + std::string(OffsetRule))};
        }
    }
    // A scan has no offsets and no texts, which LayoutArgumentProblem would refuse as "at least
    // one offset must be known" as soon as --header or --banks is given.
    if (!arguments.scan && UsesLayouts(arguments.layout, arguments.offsets)) {
        if (auto problem = LayoutArgumentProblem(arguments.layout, arguments.offsets,
                                                 arguments.text.texts.size())) {
            return ArgumentError{*problem};
        }
    }
    if (const auto error = FinishTextOptions(arguments.text)) {
        return ArgumentError{*error};
    }
    return arguments;
}

} // namespace varnis::finder
