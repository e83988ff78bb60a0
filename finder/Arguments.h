#pragma once

#include "finder/Escaped.h"
#include "finder/LayoutOptions.h"
#include "finder/TextOptions.h"

#include "search/rom/RomError.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace varnis::finder {

// The help text, printed by --help and after a bad command line, followed by
// LayoutUsage.
extern const std::string_view Usage;

enum class Action { Search, Help, Version };

struct Arguments {
    Action action = Action::Search;
    bool json = false;
    std::string output; // -o / --output: the file written instead of stdout
    // --limit: the most hits printed of each list, the best or the first.
    std::size_t limit = SIZE_MAX;
    // --scan: every text table of the ROM, with no offset or text given.
    bool scan = false;
    std::string rom;
    std::vector<std::string> offsets;
    TextOptions text;
    LayoutOptions layout;
};

// A bad command line: the one-line reason printed before the usage.
struct ArgumentError {
    std::string reason;
};

// An error of reading the ROM as the user reads it: the file's name before
// the text ("game.nes: File not found"); a directory is "Is a directory",
// and a file that does not start as an iNES image and could not be read as
// one says so and how to read it whole.
[[nodiscard]] std::string RomErrorText(const std::string& rom, std::string_view text);

// Runs load, and throws its RomError with RomErrorText.
template <class Load> auto LoadingRom(const std::string& rom, Load load) -> decltype(load()) {
    try {
        return load();
    } catch (const RomError& error) {
        throw RomError(RomErrorText(rom, error.what()));
    }
}

// Options may stand anywhere before "--"; everything after it is a ROM or an
// offset, so a ROM whose name starts with '-' can still be given.
[[nodiscard]] std::variant<Arguments, ArgumentError> ParseArguments(int argc,
                                                                    const char* const* argv);

} // namespace varnis::finder
