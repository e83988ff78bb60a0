/*
 * Turns the text options of the command line into a TextOptions in two steps. TakeTextOption is
 * called for one argument at a time and stores what it finds; FinishTextOptions runs once after
 * the last argument, since options that depend on each other may come in either order. The table
 * file is read only in that second step. Problems are handed back as text for the user, and a
 * RomError from loading the table is turned into such text too.
 */
#include "finder/TextOptions.h"

#include "finder/Escaped.h"
#include "finder/LayoutOptions.h"

#include "search/rom/HexText.h"
#include "search/rom/RomError.h"
#include "search/rom/Utf8Text.h"

#include <string_view>

namespace varnis::finder {

// The header's extern declaration gives this constant external linkage; without that include a
// const at namespace scope would be local to this file.
const std::string_view TextUsage =
    "Text (these start from the strings' text; with them OFFSET may be left out):\n"
    "  --tbl FILE       read texts through this table file (HEX=text lines)\n"
    "  --ascii          preview the strings as ASCII text ending at 00\n"
    "  --text TEXT      find this text and search for its pointers; repeatable,\n"
    "                   mixes with offsets in the order given; \\n stands for\n"
    "                   the table's line break, \\\\ for a backslash, and *\n"
    "                   (without --tbl) for one character not known\n"
    "  --rank           score each candidate and order the lists by score\n"
    "  --dump FORMAT    print the best candidate's whole table instead of the\n"
    "                   lists: json, cartographer or atlas\n"
    "  --dump-at POS    dump the candidate at this hex position instead\n"
    "  --save-tbl FILE  with --dump, write the table the strings are read through\n"
    "                   to FILE, which the script names\n"
    "These read every layout above; without --tbl a relative match's hits are\n"
    "read through the table it implies, which the report prints.\n";

// Goes through the text once and takes a known escape as a pair, so a doubled backslash followed
// by n gives a backslash and the letter n, not a line break. A backslash before another character,
// or at the very end, is kept as typed.
std::string TypedText(std::string_view typed) {
    std::string text;
    for (std::size_t i = 0; i < typed.size(); ++i) {
        if (typed[i] == '\\' && i + 1 < typed.size() &&
            (typed[i + 1] == 'n' || typed[i + 1] == '\\')) {
            text += typed[i + 1] == 'n' ? '\n' : '\\';
            ++i;
        } else {
            text += typed[i];
        }
    }
    return text;
}

// False means the argument is not a text option, with i, options and error left as they were. True
// means only that it was recognised: the caller has to look at error as well.
bool TakeTextOption(int argc, const char* const* argv, int& i, std::size_t offsetsSoFar,
                    TextOptions& options, std::string& error) {
    // A value follows as the next argument or after '=', as the layout
    // options take theirs.
    const std::string_view argument = argv[i];
    // Without '=' this is npos, and substr then gives the whole argument as the option's name.
    const std::size_t equals = argument.find('=');
    const std::string_view option = argument.substr(0, equals);
    const bool takesValue = option == "--tbl" || option == "--text" || option == "--dump" ||
                            option == "--dump-at" || option == "--save-tbl";
    const bool isFlag = option == "--ascii" || option == "--rank";
    if (!takesValue && !isFlag)
        return false;
    if (isFlag) {
        if (equals != std::string_view::npos)
            error = "option '" + std::string(option) + "' takes no value";
        (option == "--ascii" ? options.ascii : options.rank) = true;
        return true;
    }
    if (equals == std::string_view::npos && i + 1 >= argc) {
        error = "option '" + std::string(option) + "' needs a value";
        return true;
    }
    // Only the first '=' divides, so --tbl=a=b names the file "a=b". In the other form the next
    // argument is taken whatever it looks like, and i moves on so that the caller does not read it
    // again.
    const std::string value =
        equals != std::string_view::npos ? std::string(argument.substr(equals + 1)) : argv[++i];
    if (option == "--tbl") {
        // An empty name must be refused here, because an empty tableFile later means that the
        // option was not given.
        if (value.empty())
            error = "--tbl needs a file name";
        options.tableFile = value;
    } else if (option == "--save-tbl") {
        if (value.empty())
            error = "--save-tbl needs a file name";
        options.saveTable = value;
    } else if (option == "--text") {
        if (value.empty())
            error = "an empty text cannot be searched for";
        options.texts.push_back(TypedText(value));
        // Pushed together with the text so that both lists stay the same length. For "810 --text
        // HI 820" the slot is 1: one offset stood before the text, so it is placed between the
        // two.
        options.textSlots.push_back(offsetsSoFar);
    } else if (option == "--dump") {
        if (value == "json") {
            options.dump = DumpFormat::Json;
        } else if (value == "cartographer") {
            options.dump = DumpFormat::Cartographer;
        } else if (value == "atlas") {
            options.dump = DumpFormat::Atlas;
        } else {
            error = std::string("'")
                        .append(Escaped(value))
                        .append("' is not a dump format (json, cartographer, atlas)");
        }
    } else if (value != "?" && IsOffsetText(value)) {
        // The same forms as an offset: "0x" or "$" may stand before the digits.
        options.dumpAt = static_cast<std::uint32_t>(*OffsetValue(value));
    } else {
        // Only --dump-at can get this far. A "?" ends here as well, since it names no position to
        // look for.
        error = std::string("'")
                    .append(Escaped(value))
                    .append("' is not a position of 1 to 6 hex digits");
    }
    return true;
}

// Gives the first problem found, or nothing when the options fit together. Call it after all
// arguments are taken, as --dump-at may stand before its --dump.
std::optional<std::string> FinishTextOptions(TextOptions& options) {
    if (options.dumpAt && !options.dump)
        return "--dump-at needs --dump";
    if (!options.saveTable.empty() && !options.dump)
        return "--save-tbl needs --dump";
    if (!options.tableFile.empty() && options.ascii)
        return "--tbl and --ascii cannot be used together";
    // Texts are compared, quoted and written as UTF-8, the form a terminal
    // hands them over in (and Windows' UTF-16, converted).
    for (const std::string& text : options.texts)
        if (!IsUtf8(text))
            return std::string("'").append(Escaped(text)).append("' is not UTF-8 text");
    // Leaves options.table empty, which the reports take as the sign to fall back on their own
    // table.
    if (options.tableFile.empty())
        return std::nullopt;
    try {
        options.table = LoadTextTable(options.tableFile);
    } catch (const RomError& error) {
        // The file's name and its bad line are echoed: nothing in them may
        // act on the terminal.
        return Escaped(error.what());
    }
    return std::nullopt;
}

} // namespace varnis::finder
