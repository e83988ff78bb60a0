// The finder's text paths on any arguments, table file and image: texts,
// tables, relative matches and the tables they imply, ranking and every dump
// end in output or in a reason, never in another exception; what they print
// is valid UTF-8; and an Atlas script's text, read back as the inserter
// reads it, gives the bytes it was written for.
//
// Input: the arguments, separated by NUL bytes and ended by two ("@rom" and
// "@tbl" stand for the image's and the table's files), then the table file
// up to two NUL bytes, then the image's PRG bytes (padded with zeros to one
// 16 KB bank, behind an iNES header).

#include "finder/Arguments.h"
#include "finder/Report.h"
#include "finder/TextReport.h"
#include "fuzz/Require.h"
#include "search/table/AtlasText.h"
#include "search/rom/RomError.h"
#include "search/text/TextTable.h"
#include "search/rom/Utf8Text.h"
#include "tests/search/AtlasInserter.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <unistd.h>

namespace {

using varnis::fuzz::Require;

constexpr std::size_t BankSize = 16384;

// Splits off the part of rest before the next "\0\0".
std::string_view TakePart(std::string_view& rest) {
    const std::size_t end = rest.find(std::string_view("\0\0", 2));
    const std::string_view part = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
    return part;
}

const std::string& Folder() {
    static const std::string folder = [] {
        std::string pattern = "/tmp/varnis-text-fuzz-XXXXXX";
        Require(mkdtemp(pattern.data()) != nullptr, "a folder for the files");
        return pattern;
    }();
    return folder;
}

void Write(const std::string& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(),
                                                                  static_cast<std::streamsize>(bytes.size()));
}

// The writer of a script's text against an inserter that shares no code with
// it: the text of any bytes reads back as exactly those bytes.
void CheckAtlasText(std::string_view tableText, std::string_view image) {
    varnis::TextTable table;
    try {
        table = varnis::ParseTextTable(tableText, "fuzz.tbl");
    } catch (const varnis::RomError&) {
        return;
    }
    const std::string_view bytes = image.substr(0, 64);
    const std::vector<std::uint8_t> wanted(bytes.begin(), bytes.end());
    const std::string text = varnis::AtlasText(varnis::AtlasReading(table), table, wanted);
    Require(varnis::IsUtf8(text), "a script's text is UTF-8");
    std::vector<std::uint8_t> inserted(wanted.size(), 0);
    varnis::testing::AtlasInserter inserter(varnis::TableFileText(table));
    const auto error = inserter.Insert("#JMP($0)\n" + text, inserted);
    Require(!error, "the inserter reads every line of a script's text");
    Require(inserted == wanted, "a script's text reads back as its bytes");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    const std::string_view argumentPart = TakePart(rest);
    const std::string_view tableText = TakePart(rest);
    const std::string_view prg = rest.substr(0, BankSize);

    std::string image("NES\x1a\x01", 5);
    image.resize(16, '\0');
    image.append(prg);
    image.resize(16 + BankSize, '\0');
    const std::string rom = Folder() + "/fuzz.nes";
    const std::string tbl = Folder() + "/fuzz.tbl";
    Write(rom, image);
    Write(tbl, tableText);
    CheckAtlasText(tableText, prg);

    std::vector<std::string> texts{"varnis-find"};
    for (std::string_view arguments = argumentPart;;) {
        const std::size_t end = arguments.find('\0');
        const std::string_view argument = arguments.substr(0, end);
        texts.emplace_back(argument == "@rom" ? rom : argument == "@tbl" ? tbl : argument);
        if (end == std::string_view::npos)
            break;
        arguments = arguments.substr(end + 1);
    }
    std::vector<const char*> argv;
    for (const auto& text : texts)
        argv.push_back(text.c_str());
    argv.push_back(nullptr);

    using namespace varnis::finder;
    const auto parsed = ParseArguments(static_cast<int>(texts.size()), argv.data());
    const auto* arguments = std::get_if<Arguments>(&parsed);
    if (arguments == nullptr || arguments->action != Action::Search || !arguments->text.active())
        return 0;

    char* printed = nullptr;
    std::size_t printedSize = 0;
    std::FILE* stream = open_memstream(&printed, &printedSize);
    Require(stream != nullptr, "a stream for the output");
    // The dump's notes go to stderr: away from libFuzzer's own lines.
    std::fflush(stderr);
    const int savedStderr = dup(2);
    std::FILE* null = std::freopen("/dev/null", "w", stderr);
    int status = 0;
    {
        OutputBuffer out(stream);
        try {
            status = RunWithTextOptions(*arguments, out);
        } catch (const varnis::RomError&) {
            status = 1; // what main reports with the reason
        }
        Require(out.finish() || status != 0, "the output is written");
    }
    std::fclose(stream);
    std::fflush(null);
    dup2(savedStderr, 2);
    close(savedStderr);
    // 1: the image or a file failed; 2: a text or table the run cannot use.
    Require(status >= 0 && status <= 2, "a run ends in its output or a reason");
    Require(varnis::IsUtf8(std::string_view(printed, printedSize)), "the output is UTF-8");
    std::free(printed);
    return 0;
}
