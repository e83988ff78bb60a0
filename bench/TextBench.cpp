// The whole varnis-find process on the largest image (255 banks): the plain
// search for three typed offsets against --tbl with the same strings as
// --text and --rank. Goal: the text run takes at most twice the plain one.
#include "TextRom.h"

#include "search/TextFind.h"
#include "search/TextTable.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// The argument lists of the two runs, without the program name, and the folder that main deletes
// at the end.
struct Files {
    fs::path folder;
    std::vector<std::string> plain;
    std::vector<std::string> text;
};

const Files& TheFiles() {
    static const Files files = [] {
        Files made;
        // The process id keeps two benchmarks running at once out of each other's files.
        made.folder = fs::temp_directory_path() / ("varnis-text-bench-" + std::to_string(getpid()));
        fs::create_directories(made.folder);
        // A typed offset has at most five digits: take an image whose
        // strings lie in the first megabyte, so both runs search alike.
        std::uint32_t seed = 2026;
        auto rom = varnis::bench::MakeTextRom(255, seed, 3);
        // Five hex digits reach $FFFFF, hence the limit 0x100000. A seed is dropped when its table
        // starts at or above 0xF0000, the image is under 1 MB, or the last known string is first
        // found past the limit. The lambda comes last because it is the costly test.
        while (rom.trueEntry >= 0xF0000 || rom.image.size() < 0x100000 || [&rom] {
            const varnis::TextTable table = varnis::ParseTextTable(rom.tableText, "t");
            return varnis::FindBytes(rom.image, varnis::EncodeText(table, rom.known.back()))
                       .front() >= 0x100000;
        }())
            rom = varnis::bench::MakeTextRom(255, ++seed, 3);
        const std::string romPath = (made.folder / "largest.nes").string();
        const std::string tablePath = (made.folder / "largest.tbl").string();
        // The temporary stream closes at the end of the statement, so the file is complete before
        // a child process opens it.
        std::ofstream(romPath, std::ios::binary)
            .write(reinterpret_cast<const char*>(rom.image.data()),
                   static_cast<std::streamsize>(rom.image.size()));
        std::ofstream(tablePath, std::ios::binary) << rom.tableText;
        const varnis::TextTable table = varnis::ParseTextTable(rom.tableText, "largest.tbl");
        made.plain = {romPath};
        made.text = {"--tbl", tablePath, "--rank", romPath};
        for (const std::string& known : rom.known) {
            const auto places = varnis::FindBytes(rom.image, varnis::EncodeText(table, known));
            made.plain.push_back(varnis::Hex2(places.front()));
            // Inserting before the last element keeps the image path at the end: --tbl T --rank
            // ROM becomes --tbl T --rank --text A ROM.
            made.text.insert(made.text.end() - 1, {"--text", known});
        }
        return made;
    }();
    return files;
}

void RunFinder(benchmark::State& state, const std::vector<std::string>& arguments) {
    std::vector<std::string> texts = {VARNIS_FIND_PATH};
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    // These pointers lead into the strings of texts, so texts must be complete by now and must not
    // change until the last child has started.
    std::vector<char*> argv;
    for (std::string& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Discards the child's standard output, so writing to a terminal is not measured; its error
    // output still shows.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    for (auto _ : state) {
        pid_t child = 0;
        if (posix_spawn(&child, VARNIS_FIND_PATH, &actions, nullptr, argv.data(), environ) != 0) {
            state.SkipWithError("cannot start varnis-find");
            break;
        }
        int status = 0;
        // Waiting inside the loop makes an iteration last from start to exit of the child, and
        // leaves no zombie behind.
        waitpid(child, &status, 0);
        // The exit status means something only after a normal exit, so WIFEXITED has to be tested
        // first.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("varnis-find failed");
            break;
        }
    }
    posix_spawn_file_actions_destroy(&actions);
}

void BM_PlainSearch(benchmark::State& state) {
    RunFinder(state, TheFiles().plain);
}
void BM_TextTableRank(benchmark::State& state) {
    RunFinder(state, TheFiles().text);
}

BENCHMARK(BM_PlainSearch)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_TextTableRank)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    // The error_code overload does not throw when deleting fails, so leftover files cannot spoil a
    // finished run.
    fs::remove_all(TheFiles().folder, ignored);
    return 0;
}
