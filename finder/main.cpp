// varnis-find: the command-line front end over the pointer search core. It runs
// both searches for the offsets given, prints both result lists with their
// counts and the candidates that both found, and exits.
#include "finder/Arguments.h"
#include "finder/LayoutReport.h"
#include "finder/Report.h"
#include "finder/ScanReport.h"
#include "finder/TextReport.h"

#include "search/rom/RomError.h"
#include "search/rom/RomImage.h"
#include "search/pointer/SearchRun.h"
#include "search/rom/WholeFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <variant>

#ifdef _WIN32
#include "search/rom/Utf16Text.h"

#include <string>
#include <vector>

#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

namespace {

constexpr int ExitFailure = 1;
constexpr int ExitBadArgument = 2;

// The run's status once its output is out: a run that succeeded fails, with
// the reason, when its output cannot be written.
[[nodiscard]] int Finished(varnis::finder::OutputBuffer& out, int status = 0) {
    if (out.finish() || status != 0)
        return status;
    std::fprintf(stderr, "varnis-find: cannot write the results: %s\n", std::strerror(errno));
    return ExitFailure;
}

// Runs the searches before anything is printed, so that a failure leaves
// stdout empty and prints only its text, then writes what they found.
template <class Search, class Write>
[[nodiscard]] int SearchThenWrite(varnis::finder::OutputBuffer& out, Search search, Write write) {
    std::optional<decltype(search())> results;
    try {
        results = search();
    } catch (const varnis::RomError& error) {
        std::fprintf(stderr, "varnis-find: %s\n", error.what());
        return ExitFailure;
    }
    write(*results);
    return Finished(out);
}

int RunParsed(const varnis::finder::Arguments& arguments, varnis::finder::OutputBuffer& out);

int Run(int argc, const char* const* argv) {
    using namespace varnis::finder;
    const auto parsed = ParseArguments(argc, argv);
    if (const auto* error = std::get_if<ArgumentError>(&parsed)) {
        // The reason alone, and where the rest is: the whole help would
        // push it off the screen.
        std::fprintf(stderr, "varnis-find: %s\nTry 'varnis-find --help'.\n", error->reason.c_str());
        return ExitBadArgument;
    }
    const Arguments& arguments = std::get<Arguments>(parsed);
    if (arguments.output.empty()) {
        OutputBuffer out(stdout);
        return RunParsed(arguments, out);
    }
    // -o FILE: written whole or not at all.
    std::FILE* file = varnis::OpenPart(arguments.output);
    if (file == nullptr) {
        std::fprintf(stderr, "varnis-find: %s: cannot be written\n",
                     Escaped(arguments.output).c_str());
        return ExitFailure;
    }
    int status = 0;
    {
        OutputBuffer out(file);
        status = RunParsed(arguments, out);
    }
    const bool closed = std::fclose(file) == 0;
    if (varnis::FinishPart(arguments.output, status == 0 && closed))
        return 0;
    if (status == 0 && closed) {
        std::fprintf(stderr, "varnis-find: %s: cannot be written\n",
                     Escaped(arguments.output).c_str());
        status = ExitFailure;
    }
    return status;
}

// The run of parsed arguments, its output into out.
int RunParsed(const varnis::finder::Arguments& arguments, varnis::finder::OutputBuffer& out) {
    using namespace varnis::finder;
    if (arguments.action == Action::Help) {
        out.append(Usage);
        out.append(LayoutUsage);
        out.append(TextUsage);
        return Finished(out);
    }
    if (arguments.action == Action::Version) {
        out.appendLine("varnis-find " VARNIS_VERSION);
        return Finished(out);
    }

    if (arguments.scan)
        return Finished(out, RunScan(arguments, out));
    if (arguments.text.active()) {
        int status = 0;
        try {
            status = RunWithTextOptions(arguments, out);
        } catch (const varnis::RomError& error) {
            // Nothing of a run that failed is printed but its reason.
            std::fprintf(stderr, "varnis-find: %s\n", Escaped(error.what()).c_str());
            return ExitFailure;
        }
        return Finished(out, status);
    }

    if (UsesLayouts(arguments.layout, arguments.offsets)) {
        return SearchThenWrite(
            out, [&] { return RunLayoutSearch(arguments); },
            [&](const varnis::LayoutResults& results) {
                if (arguments.json) {
                    WriteLayoutJson(arguments, results, out);
                } else {
                    WriteLayoutText(results, out, nullptr, arguments.limit);
                }
            });
    }
    return SearchThenWrite(
        out,
        [&] {
            const std::vector<std::int32_t> addresses = KnownOffsetValues(arguments.offsets);
            const varnis::RomImage image =
                LoadingRom(arguments.rom, [&] { return varnis::LoadRomImage(arguments.rom); });
            return varnis::RunSearch(addresses, image);
        },
        [&](const varnis::SearchResults& results) {
            if (arguments.json) {
                WriteJson(arguments, results, out);
            } else {
                WriteText(results, out, nullptr, arguments.limit);
            }
        });
}

// The largest image and its lists take some hundred megabytes; without
// them the run ends with a message, not an abort.
int RunUnlessOutOfMemory(int argc, const char* const* argv) {
    try {
        return Run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "varnis-find: %s\n", varnis::OutOfMemoryText);
        return ExitFailure;
    }
}

} // namespace

#ifdef _WIN32
namespace {

// The console shows UTF-8 for as long as the finder runs, and afterwards
// whatever it showed before, so the shell it ran in is left as it was.
class Utf8Console final {
public:
    Utf8Console() : previous_(::GetConsoleOutputCP()) { ::SetConsoleOutputCP(CP_UTF8); }
    Utf8Console(const Utf8Console&) = delete;
    Utf8Console& operator=(const Utf8Console&) = delete;
    ~Utf8Console() {
        if (previous_ != 0)
            ::SetConsoleOutputCP(previous_);
    }

private:
    UINT previous_;
};

} // namespace

// Windows passes the arguments as UTF-16. They become UTF-8 here, as on
// Linux, and the file layer turns a ROM's name back into the very same
// UTF-16, so no name is cut short or changed by a code page.
int wmain(int argc, wchar_t** argv) {
    const Utf8Console console;
    // Bytes go out as they are: UTF-8 untouched and "\n" not made "\r\n",
    // so a file or pipe gets what Linux would print.
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);

    std::vector<std::string> texts;
    texts.reserve(static_cast<std::size_t>(argc));
    for (int i = 0; i < argc; ++i) {
        const std::wstring_view wide(argv[i]);
        texts.push_back(varnis::Utf8FromUtf16(std::u16string(wide.begin(), wide.end())));
    }
    std::vector<const char*> pointers;
    for (const std::string& text : texts)
        pointers.push_back(text.c_str());
    pointers.push_back(nullptr);
    const int status = RunUnlessOutOfMemory(argc, pointers.data());
    // Out while the console still reads UTF-8.
    std::fflush(stdout);
    return status;
}
#else
int main(int argc, char** argv) {
    return RunUnlessOutOfMemory(argc, argv);
}
#endif
