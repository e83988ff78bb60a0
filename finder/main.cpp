// varnis-find: the command-line front end over the pointer search core. It runs
// both searches for the offsets given, prints both result lists with their
// counts and the candidates that both found, and exits.
#include "finder/Arguments.h"
#include "finder/LayoutReport.h"
#include "finder/Report.h"
#include "finder/TextReport.h"

#include "search/RomError.h"
#include "search/RomImage.h"
#include "search/SearchRun.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <variant>

namespace {

constexpr int ExitFailure = 1;
constexpr int ExitBadArgument = 2;

[[nodiscard]] int ReportWriteFailure() {
    std::fprintf(stderr, "varnis-find: cannot write the results: %s\n", std::strerror(errno));
    return ExitFailure;
}

int Run(int argc, char** argv) {
    using namespace varnis::finder;
    const auto parsed = ParseArguments(argc, argv);
    if (const auto* error = std::get_if<ArgumentError>(&parsed)) {
        std::fprintf(stderr, "varnis-find: %s\n", error->reason.c_str());
        std::fwrite(Usage.data(), 1, Usage.size(), stderr);
        std::fwrite(LayoutUsage.data(), 1, LayoutUsage.size(), stderr);
        std::fwrite(TextUsage.data(), 1, TextUsage.size(), stderr);
        return ExitBadArgument;
    }
    const Arguments& arguments = std::get<Arguments>(parsed);

    OutputBuffer out(stdout);
    if (arguments.action == Action::Help) {
        out.append(Usage);
        out.append(LayoutUsage);
        out.append(TextUsage);
        return out.finish() ? 0 : ReportWriteFailure();
    }
    if (arguments.action == Action::Version) {
        out.appendLine("varnis-find " VARNIS_VERSION);
        return out.finish() ? 0 : ReportWriteFailure();
    }

    if (arguments.text.active()) {
        const int status = RunWithTextOptions(arguments, out);
        return out.finish() || status != 0 ? status : ReportWriteFailure();
    }

    // Both searches run before anything is printed, so a failure leaves
    // stdout empty.
    if (UsesLayouts(arguments.layout, arguments.offsets)) {
        std::optional<LayoutResults> results;
        try {
            results = RunLayoutSearch(arguments);
        } catch (const varnis::RomError& error) {
            std::fprintf(stderr, "%s\n", error.what());
            return ExitFailure;
        }
        if (arguments.json) {
            WriteLayoutJson(arguments, *results, out);
        } else {
            WriteLayoutText(*results, out);
        }
        return out.finish() ? 0 : ReportWriteFailure();
    }
    std::optional<varnis::SearchResults> results;
    try {
        const std::vector<std::int32_t> addresses = KnownOffsetValues(arguments.offsets);
        const varnis::RomImage image = varnis::LoadRomImage(arguments.rom);
        results = varnis::RunSearch(addresses, image);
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

} // namespace

int main(int argc, char** argv) {
    // The largest image and its lists take some hundred megabytes; without
    // them the run ends with a message, not an abort.
    try {
        return Run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "%s\n", varnis::OutOfMemoryText);
        return ExitFailure;
    }
}
