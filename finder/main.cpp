// varnis-find: the command-line front end over the pointer search core. It runs
// both searches for the offsets given, prints both result lists with their
// counts and the candidates that both found, and exits.
#include "search/PointerSearch.h"
#include "search/RomImage.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace {

constexpr std::string_view Usage =
    "usage: varnis-find [--json] ROM OFFSET...\n"
    "       varnis-find --help | --version\n"
    "Searches an iNES ROM for the 16-bit pointers to the strings at\n"
    "the given file offsets (header included), by string lengths and\n"
    "by set-off. OFFSET is 1 to 5 hex digits, in either case.\n"
    "  --json     print the results as one JSON document\n"
    "  --help     print this help and exit\n"
    "  --version  print the version and exit\n";

constexpr int ExitFailure = 1;
constexpr int ExitBadArgument = 2;

enum class Action { Search, Help, Version };

struct Arguments {
    Action action = Action::Search;
    bool json = false;
    std::string rom;
    std::vector<std::string> offsets;
};

// A bad command line: the one-line reason printed before the usage.
struct ArgumentError {
    std::string reason;
};

// Options may stand anywhere before "--"; everything after it is a ROM or an
// offset, so a ROM whose name starts with '-' can still be given.
[[nodiscard]] std::variant<Arguments, ArgumentError> ParseArguments(int argc, char** argv) {
    Arguments arguments;
    bool help = false;
    bool version = false;
    bool optionsEnded = false;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (!optionsEnded && argument.size() > 1 && argument.front() == '-') {
            if (argument == "--") {
                optionsEnded = true;
            } else if (argument == "--json") {
                arguments.json = true;
            } else if (argument == "--help" || argument == "-h") {
                help = true;
            } else if (argument == "--version") {
                version = true;
            } else {
                return ArgumentError{"unknown option '" + std::string(argument) + "'"};
            }
        } else {
            positional.emplace_back(argument);
        }
    }
    if (help || version) {
        arguments.action = help ? Action::Help : Action::Version;
        return arguments;
    }
    if (positional.empty()) {
        return ArgumentError{"no ROM given"};
    }
    if (positional.size() == 1) {
        return ArgumentError{"no offset given"};
    }
    arguments.rom = positional.front();
    arguments.offsets.assign(positional.begin() + 1, positional.end());
    for (const std::string& offset : arguments.offsets) {
        if (!varnis::IsAddressText(offset)) {
            return ArgumentError{"'" + offset + "' is not an offset of 1 to 5 hex digits"};
        }
    }
    return arguments;
}

// Collects output and hands it to stdio in large blocks: a search can give
// millions of lines, and one write call per line would dominate the run.
class OutputBuffer final {
public:
    explicit OutputBuffer(std::FILE* stream) : stream_(stream) { text_.reserve(BlockSize); }
    OutputBuffer(const OutputBuffer&) = delete;
    OutputBuffer& operator=(const OutputBuffer&) = delete;

    void append(std::string_view text) {
        text_.append(text);
        if (text_.size() >= BlockSize) {
            writeOut();
        }
    }
    void appendLine(std::string_view text) {
        append(text);
        append("\n");
    }

    // Writes what is left and flushes the stream; false when any write failed.
    [[nodiscard]] bool finish() {
        writeOut();
        return !failed_ && std::fflush(stream_) == 0;
    }

private:
    static constexpr std::size_t BlockSize = 1 << 20;

    void writeOut() {
        if (!failed_ && !text_.empty() &&
            std::fwrite(text_.data(), 1, text_.size(), stream_) != text_.size()) {
            failed_ = true;
        }
        text_.clear();
    }

    std::FILE* stream_;
    std::string text_;
    bool failed_ = false;
};

struct Results {
    bool lengthSearched = false;
    varnis::HitList lengthHits;
    varnis::HitList setOffHits;
    std::vector<bool> lengthMarks;
    std::vector<bool> setOffMarks;
};

// The window skips the length search for a single address; so does this.
[[nodiscard]] Results RunSearches(const Arguments& arguments) {
    std::vector<std::int32_t> addresses;
    addresses.reserve(arguments.offsets.size());
    for (const std::string& offset : arguments.offsets) {
        addresses.push_back(varnis::HexToInt(offset));
    }
    const varnis::RomImage image = varnis::LoadRomImage(arguments.rom);
    Results results;
    results.lengthSearched = addresses.size() >= 2;
    if (results.lengthSearched) {
        varnis::SearchByLengths(addresses, image, results.lengthHits);
    }
    varnis::SearchBySetOff(addresses.front(), image, results.setOffHits);
    varnis::MarkCommonHits(results.lengthHits, results.setOffHits, results.lengthMarks,
                           results.setOffMarks);
    return results;
}

[[nodiscard]] std::string LengthLabel(const Results& results) {
    return results.lengthSearched ? varnis::CountLine(results.lengthHits.size())
                                  : varnis::NeedMoreAddresses;
}

void WriteText(const Results& results, OutputBuffer& out) {
    out.appendLine("By String Lengths");
    for (const varnis::PointerHit& hit : results.lengthHits) {
        out.appendLine(varnis::FormatHit(hit));
    }
    out.appendLine(LengthLabel(results));
    out.appendLine("By SetOff X000");
    for (const varnis::PointerHit& hit : results.setOffHits) {
        out.appendLine(varnis::FormatHit(hit));
    }
    out.appendLine(varnis::CountLine(results.setOffHits.size()));
    // The length list holds each position once and in ascending order, so its
    // marked rows are the common lines once each, in ascending position.
    out.appendLine("Found by both");
    for (std::size_t i = 0; i < results.lengthHits.size(); ++i) {
        if (results.lengthMarks[i]) {
            out.appendLine(varnis::FormatHit(results.lengthHits[i]));
        }
    }
}

// The texts written into the document are result lines, labels and checked
// hex offsets, so quoting needs no escapes beyond these.
[[nodiscard]] std::string JsonString(std::string_view text) {
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
        }
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

[[nodiscard]] std::string_view JsonBool(bool value) {
    return value ? "true" : "false";
}

void WriteJsonHit(const varnis::PointerHit& hit, bool inLengths, bool inSetOff, bool first,
                  OutputBuffer& out) {
    out.append(first ? "\n    {\"position\": " : ",\n    {\"position\": ");
    out.append(std::to_string(hit.position));
    out.append(", \"low\": ");
    out.append(std::to_string(hit.low));
    out.append(", \"high\": ");
    out.append(std::to_string(hit.high));
    out.append(", \"line\": ");
    out.append(JsonString(varnis::FormatHit(hit)));
    out.append(", \"byStringLengths\": ");
    out.append(JsonBool(inLengths));
    out.append(", \"bySetOff\": ");
    out.append(JsonBool(inSetOff));
    out.append("}");
}

// One document: the offsets, each list's count and label, and every hit once,
// in ascending position, with the lists it stands in.
void WriteJson(const Arguments& arguments, const Results& results, OutputBuffer& out) {
    out.append("{\n  \"offsets\": [");
    for (std::size_t i = 0; i < arguments.offsets.size(); ++i) {
        out.append(i == 0 ? "" : ", ");
        out.append(JsonString(arguments.offsets[i]));
    }
    out.append("],\n  \"byStringLengths\": {\"searched\": ");
    out.append(JsonBool(results.lengthSearched));
    out.append(", \"count\": ");
    out.append(std::to_string(results.lengthHits.size()));
    out.append(", \"label\": ");
    out.append(JsonString(LengthLabel(results)));
    out.append("},\n  \"bySetOff\": {\"count\": ");
    out.append(std::to_string(results.setOffHits.size()));
    out.append(", \"label\": ");
    out.append(JsonString(varnis::CountLine(results.setOffHits.size())));
    out.append("},\n  \"foundByBoth\": ");
    out.append(
        std::to_string(std::count(results.lengthMarks.begin(), results.lengthMarks.end(), true)));
    out.append(",\n  \"hits\": [");

    // Merge the two ascending lists. A common hit is written once, from the
    // length list; its marked twin in the set-off list is skipped.
    const varnis::HitList& lengths = results.lengthHits;
    const varnis::HitList& setOffs = results.setOffHits;
    std::size_t i = 0;
    std::size_t j = 0;
    bool first = true;
    while (i < lengths.size() || j < setOffs.size()) {
        if (j == setOffs.size() ||
            (i < lengths.size() && lengths[i].position <= setOffs[j].position)) {
            WriteJsonHit(lengths[i], true, results.lengthMarks[i], first, out);
            first = false;
            ++i;
        } else {
            if (!results.setOffMarks[j]) {
                WriteJsonHit(setOffs[j], false, true, first, out);
                first = false;
            }
            ++j;
        }
    }
    out.append(first ? "]\n}\n" : "\n  ]\n}\n");
}

[[nodiscard]] int ReportWriteFailure() {
    std::fprintf(stderr, "varnis-find: cannot write the results: %s\n", std::strerror(errno));
    return ExitFailure;
}

} // namespace

int main(int argc, char** argv) {
    const auto parsed = ParseArguments(argc, argv);
    if (const auto* error = std::get_if<ArgumentError>(&parsed)) {
        std::fprintf(stderr, "varnis-find: %s\n", error->reason.c_str());
        std::fwrite(Usage.data(), 1, Usage.size(), stderr);
        return ExitBadArgument;
    }
    const Arguments& arguments = std::get<Arguments>(parsed);

    OutputBuffer out(stdout);
    if (arguments.action == Action::Help) {
        out.append(Usage);
        return out.finish() ? 0 : ReportWriteFailure();
    }
    if (arguments.action == Action::Version) {
        out.appendLine("varnis-find " VARNIS_VERSION);
        return out.finish() ? 0 : ReportWriteFailure();
    }

    // Both searches run before anything is printed, so a failure leaves
    // stdout empty.
    std::optional<Results> results;
    try {
        results = RunSearches(arguments);
    } catch (const varnis::RomError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return ExitFailure;
    }
    if (arguments.json) {
        WriteJson(arguments, *results, out);
    } else {
        WriteText(*results, out);
    }
    return out.finish() ? 0 : ReportWriteFailure();
}
