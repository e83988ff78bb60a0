// The finder's command line and reports on any arguments: parsing never
// fails but with a reason, a reason echoes no control character, a search
// request holds a ROM and valid offsets (or texts to find) only, and both
// reports of a search on a small image are written whole and well-formed.
//
// Input: the arguments, separated by NUL bytes (argv[0] is supplied); the
// image searched is the input itself.

#include "finder/Arguments.h"
#include "finder/Report.h"
#include "fuzz/Require.h"
#include "search/rom/HexText.h"
#include "search/pointer/SearchRun.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <variant>
#include <vector>

namespace {

using varnis::fuzz::Require;

bool HasControl(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F)
            return true;
        if (byte == 0xC2 && i + 1 < text.size() &&
            (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0x80)
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> texts{"varnis-find"};
    std::string current;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            texts.push_back(current);
            current.clear();
        } else {
            current += static_cast<char>(data[i]);
        }
    }
    texts.push_back(current);
    std::vector<const char*> argv;
    for (const auto& text : texts)
        argv.push_back(text.c_str());
    argv.push_back(nullptr);

    using namespace varnis::finder;
    const auto parsed = ParseArguments(static_cast<int>(texts.size()), argv.data());
    if (const auto* error = std::get_if<ArgumentError>(&parsed)) {
        Require(!error->reason.empty(), "a refusal gives a reason");
        Require(!HasControl(error->reason), "a reason echoes no control character");
        return 0;
    }
    const Arguments& arguments = std::get<Arguments>(parsed);
    if (arguments.action != Action::Search) {
        Require(texts.size() == 2, "--help and --version stand alone");
        return 0;
    }
    Require(!arguments.offsets.empty() || !arguments.text.texts.empty(),
            "a search has offsets or texts");
    if (arguments.offsets.empty())
        return 0;
    for (const auto& offset : arguments.offsets)
        Require(IsOffsetText(offset), "a search's offsets are valid");
    // A layout search reads its ROM itself; its parsing is what is held here.
    if (UsesLayouts(arguments.layout, arguments.offsets))
        return 0;

    const std::vector<std::int32_t> addresses = KnownOffsetValues(arguments.offsets);
    const varnis::SearchResults results = varnis::RunSearch(addresses, {data, size});
    static std::FILE* sink = std::fopen("/dev/null", "w");
    for (const bool json : {false, true}) {
        OutputBuffer out(sink);
        if (json)
            WriteJson(arguments, results, out);
        else
            WriteText(results, out);
        Require(out.finish(), "the report is written whole");
    }
    return 0;
}
