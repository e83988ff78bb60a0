// The whole varnis-find process on the largest image (255 banks): the plain
// search for three typed offsets against --tbl with the same strings as
// --text and --rank. Goal: the text run takes at most twice the plain one.
// The worst case beside them: a one-character text, found at thousands of
// places, with a second text, fills the cap of 64 combinations (each a whole
// search) after its places are ordered by end tokens; once with the plain
// layout and once through the layout search (--width 3).
// Hostile inputs, each against the plain search on its own image: --rank on
// the largest image filled with one pointer to a 250-byte string (2 million
// candidates whose tables go on for hundreds of entries; the best 2,000 are
// scored whole), a table file of 100,000 keys sharing their first byte, and
// a relative text of 100 letters, the most taken, on the largest image of
// zeros. Memory: split self-relative tables on 256 KB of $80 (262,000 hits)
// and --all-layouts on the largest such image (stopped at 2,000,000 tables),
// each row with the process's peak memory. Tolerance on bytes that repeat:
// --split --origin self --tolerance 30 with 61 offsets on 32 KB of
// 80 81 82 repeated, where every position and distance passes the first
// stage.
#include "FinderProcess.h"
#include "testroms/TextRom.h"

#include "search/text/TextFind.h"
#include "search/text/TextTable.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Files {
    fs::path folder;
    std::vector<std::string> plain;
    std::vector<std::string> text;
    std::vector<std::string> capped;
    std::vector<std::string> cappedLayout;
    std::vector<std::string> equalPlain;
    std::vector<std::string> equalRanked;
    std::vector<std::string> manyKeys;
    std::vector<std::string> longRelative;
    std::vector<std::string> uniformSplit;
    std::vector<std::string> uniformSplitRanked;
    std::vector<std::string> uniformAll;
    std::vector<std::string> periodicTolerance;
    std::vector<std::string> allLayoutsTwo;
    std::vector<std::string> scan;
};

void WriteBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// An iNES image of the largest size, its PRG bytes all fill.
std::vector<std::uint8_t> LargestImage(std::uint8_t fill) {
    std::vector<std::uint8_t> image(16 + 255 * 16384, fill);
    std::fill(image.begin(), image.begin() + 16, 0);
    image[0] = 'N';
    image[1] = 'E';
    image[2] = 'S';
    image[3] = 0x1A;
    image[4] = 255;
    return image;
}

const Files& TheFiles() {
    static const Files files = [] {
        Files made;
        made.folder = fs::temp_directory_path() / ("varnis-text-bench-" + std::to_string(getpid()));
        fs::create_directories(made.folder);
        // A typed offset has at most five digits: take an image whose
        // strings lie in the first megabyte, so both runs search alike.
        std::uint32_t seed = 2026;
        auto rom = varnis::testroms::MakeTextRom(255, seed, 3);
        while (rom.trueEntry >= 0xF0000 || rom.image.size() < 0x100000 || [&rom] {
            const varnis::TextTable table = varnis::ParseTextTable(rom.tableText, "t");
            return varnis::FindBytes(rom.image, varnis::EncodeText(table, rom.known.back()))
                       .front() >= 0x100000;
        }())
            rom = varnis::testroms::MakeTextRom(255, ++seed, 3);
        const std::string romPath = (made.folder / "largest.nes").string();
        const std::string tablePath = (made.folder / "largest.tbl").string();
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
            made.text.insert(made.text.end() - 1, {"--text", known});
        }
        // The scan against the search it must stay within 20 times of:
        // --all-layouts for two typed offsets, on the same image.
        made.allLayoutsTwo = {"--all-layouts", romPath, made.plain[1], made.plain[2]};
        made.scan = {"--scan", "--tbl", tablePath, romPath};
        made.capped = {
            "--tbl",  tablePath,        "--rank", "--text", rom.known.front().substr(0, 1),
            "--text", rom.known.back(), romPath};
        made.cappedLayout = made.capped;
        made.cappedLayout.insert(made.cappedLayout.end() - 1, {"--width", "3"});

        auto equal = LargestImage(0x90);
        for (std::size_t at = 16; at < equal.size(); at += 2)
            equal[at] = 0x00; // $9000 everywhere, leading to 0x1010
        std::fill(equal.begin() + 0x1010, equal.begin() + 0x1010 + 250, 'A');
        equal[0x1010 + 250] = 0x00;
        const std::string equalPath = (made.folder / "equal.nes").string();
        WriteBytes(equalPath, equal);
        made.equalPlain = {equalPath, "1010", "1010"};
        made.equalRanked = {"--rank", equalPath, "1010", "1010"};

        std::string keys;
        for (int key = 0; key < 100000; ++key) {
            char line[16];
            std::snprintf(line, sizeof line, "41%06X=x\n", key);
            keys += line;
        }
        const std::string keysPath = (made.folder / "keys.tbl").string();
        std::ofstream(keysPath, std::ios::binary) << keys;
        made.manyKeys = {"--tbl", keysPath, romPath, made.plain[1], made.plain[2]};

        const std::string zerosPath = (made.folder / "zeros.nes").string();
        WriteBytes(zerosPath, LargestImage(0x00));
        made.longRelative = {"--text", std::string(100, 'A'), zerosPath};

        auto uniform = LargestImage(0x80);
        const std::string uniformPath = (made.folder / "uniform.nes").string();
        WriteBytes(uniformPath, uniform);
        uniform.resize(16 + 16 * 16384);
        uniform[4] = 16;
        const std::string smallPath = (made.folder / "uniform-256k.nes").string();
        WriteBytes(smallPath, uniform);
        made.uniformSplit = {"--split", "--origin", "self", smallPath, "1010", "1011"};
        made.uniformSplitRanked = made.uniformSplit;
        made.uniformSplitRanked.insert(made.uniformSplitRanked.begin(), "--rank");
        made.uniformAll = {"--all-layouts", uniformPath, "1010", "1011"};

        std::vector<std::uint8_t> periodic(16 + 2 * 16384);
        std::copy(uniform.begin(), uniform.begin() + 16, periodic.begin());
        periodic[4] = 2;
        for (std::size_t at = 16; at < periodic.size(); ++at)
            periodic[at] = static_cast<std::uint8_t>(0x80 + (at - 16) % 3);
        const std::string periodicPath = (made.folder / "periodic.nes").string();
        WriteBytes(periodicPath, periodic);
        made.periodicTolerance = {"--split", "--origin", "self", "--tolerance", "30", periodicPath};
        for (int k = 0; k < 61; ++k)
            made.periodicTolerance.push_back(varnis::Hex2(static_cast<std::uint32_t>(0x1010 + k)));
        return made;
    }();
    return files;
}

// Runs varnis-find, output to /dev/null, each iteration; its exit status
// must be `status`. The peak_MB counter is the largest child's peak memory.
void RunFinder(benchmark::State& state, const std::vector<std::string>& arguments,
               int expectedStatus = 0) {
    long peakKilobytes = 0;
    for (auto _ : state) {
        const varnis::bench::FinderExit exit = varnis::bench::RunFinderProcess(arguments);
        if (exit.status != expectedStatus) {
            state.SkipWithError("varnis-find failed");
            break;
        }
        peakKilobytes = std::max(peakKilobytes, exit.peakKilobytes);
    }
    state.counters["peak_MB"] = static_cast<double>(peakKilobytes) / 1024.0;
}

void BM_PlainSearch(benchmark::State& state) {
    RunFinder(state, TheFiles().plain);
}
void BM_TextTableRank(benchmark::State& state) {
    RunFinder(state, TheFiles().text);
}

void BM_ShortTextCapped(benchmark::State& state) {
    RunFinder(state, TheFiles().capped);
}
void BM_ShortTextCappedWidth3(benchmark::State& state) {
    RunFinder(state, TheFiles().cappedLayout);
}

void BM_EqualPointersPlain(benchmark::State& state) {
    RunFinder(state, TheFiles().equalPlain);
}
void BM_EqualPointersRanked(benchmark::State& state) {
    RunFinder(state, TheFiles().equalRanked);
}
void BM_TableOfManyKeys(benchmark::State& state) {
    RunFinder(state, TheFiles().manyKeys);
}
void BM_LongRelativeText(benchmark::State& state) {
    RunFinder(state, TheFiles().longRelative);
}
void BM_UniformSplitSelf(benchmark::State& state) {
    RunFinder(state, TheFiles().uniformSplit);
}
// Every hit a run of hundreds of alike tables, ranked.
void BM_UniformSplitSelfRanked(benchmark::State& state) {
    RunFinder(state, TheFiles().uniformSplitRanked);
}
// 61 offsets at tolerance 30 on 32 KB of 80 81 82 repeated: the first stage
// passes at nearly every position and split distance, and the candidates'
// screen decides (figures in docs/finder.md, "Tolerance.").
void BM_PeriodicTolerance(benchmark::State& state) {
    RunFinder(state, TheFiles().periodicTolerance);
}
// Ends in "More than 2,000,000 tables match these offsets", exit 1.
void BM_UniformAllLayouts(benchmark::State& state) {
    RunFinder(state, TheFiles().uniformAll, 1);
}

void BM_AllLayoutsTwoAddresses(benchmark::State& state) {
    RunFinder(state, TheFiles().allLayoutsTwo);
}
void BM_Scan(benchmark::State& state) {
    RunFinder(state, TheFiles().scan);
}

BENCHMARK(BM_PlainSearch)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_TextTableRank)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ShortTextCapped)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_ShortTextCappedWidth3)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_EqualPointersPlain)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_EqualPointersRanked)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_TableOfManyKeys)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_LongRelativeText)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_UniformSplitSelf)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_UniformSplitSelfRanked)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_UniformAllLayouts)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
// By turns in one run: the scan's goal is within 20 times the search's.
BENCHMARK(BM_AllLayoutsTwoAddresses)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_Scan)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_PeriodicTolerance)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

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
