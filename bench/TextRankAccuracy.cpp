// How often --rank puts the true table first, and in the top three, on
// generated 256 KB images with 3 to 5 known texts, for each style of text:
// plain, compressed with byte pairs not spelled the greedy way, with line
// breaks, and with linked control codes. Prints one line per style and count
// of known texts and a total per style. With --all-layouts it runs the
// varnis-find binary itself, as a user would, and reads its ranked JSON:
// there other readings of the same entries may tie with the true table and
// be listed after it, so it also says how often the true table was first
// with no other reading scored as high.
// Usage: text_rank_accuracy [--all-layouts] [IMAGES] [BANKS]
#include "FinderProcess.h"
#include "testroms/TextRom.h"

#include "search/table/TableRanking.h"
#include "search/table/TableView.h"
#include "search/text/TextSearch.h"
#include "search/text/TextTable.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>

namespace {

namespace fs = std::filesystem;

// The true table's place among the length hits ordered by score: 0 first,
// or the hit count when it was not found at all.
std::size_t TrueRank(const varnis::testroms::TextRom& rom) {
    const varnis::TextTable table = varnis::ParseTextTable(rom.tableText, "generated.tbl");
    std::vector<varnis::TextPlaces> places;
    std::vector<varnis::AddressSlot> slots;
    for (const std::string& text : rom.known) {
        slots.push_back({std::nullopt, places.size()});
        places.push_back(varnis::FindText(rom.image, text, &table));
    }
    const varnis::CombinedSearch combined = varnis::RunCombinedSearch(slots, places, rom.image);
    const varnis::SearchResults& results = combined.results;
    int trueScore = -1;
    std::vector<int> scores;
    for (std::size_t i = 0; i < results.lengthHits.size(); ++i) {
        const varnis::TableView view = varnis::ViewOfHit(
            results.lengthHits[i], combined.lengthFirstAddress[i], combined.addressCount);
        const int points =
            varnis::ScoreCandidate(view, rom.image, table, results.lengthMarks[i]).points;
        scores.push_back(points);
        if (results.lengthHits[i].position == rom.trueEntry)
            trueScore = points;
    }
    if (trueScore < 0)
        return scores.size() + 1;
    // Ties count against the true table: a user cannot tell them apart.
    std::size_t rank = 0;
    for (std::size_t i = 0; i < scores.size(); ++i) {
        if (results.lengthHits[i].position != rom.trueEntry && scores[i] >= trueScore)
            ++rank;
    }
    return rank;
}

// The number after `"name": ` in a JSON line, or -1.
long long NumberAfter(std::string_view line, std::string_view name) {
    const std::size_t at = line.find(name);
    if (at == std::string_view::npos)
        return -1;
    return std::atoll(line.data() + at + name.size());
}

// Where the true table stands among the length hits of `varnis-find
// --all-layouts --rank --json`: its place in the list as printed, and the
// count of other readings scored as high (0 when it is first without a
// tie). The true table is the generator's reading, 16-bit little-endian CPU
// addresses, at its position; the same entries read otherwise (as any base,
// big-endian a byte before) are other readings.
struct AllLayoutsRank {
    std::size_t listed = 0;
    std::size_t tied = 0;
};

AllLayoutsRank TrueRankAllLayouts(const varnis::testroms::TextRom& rom, const fs::path& folder) {
    const fs::path romFile = folder / "text.nes";
    const fs::path tableFile = folder / "text.tbl";
    const fs::path outFile = folder / "out.json";
    std::ofstream(romFile, std::ios::binary)
        .write(reinterpret_cast<const char*>(rom.image.data()),
               static_cast<std::streamsize>(rom.image.size()));
    std::ofstream(tableFile, std::ios::binary) << rom.tableText;
    std::vector<std::string> arguments = {"--all-layouts", "--rank", "--json", "--tbl",
                                          tableFile.string(), romFile.string()};
    for (const std::string& text : rom.known)
        arguments.insert(arguments.end(), {"--text", varnis::testroms::TypedText(text)});
    if (varnis::bench::RunFinderProcess(arguments, outFile.c_str()).status != 0) {
        std::fprintf(stderr, "varnis-find failed on an image\n");
        std::exit(1);
    }

    // The hits are one a line, in rank order.
    std::ifstream out(outFile);
    std::optional<std::size_t> trueAt;
    std::vector<long long> scores;
    for (std::string line; std::getline(out, line);) {
        if (line.rfind("    {\"position\": ", 0) != 0 ||
            line.find("\"byStringLengths\": true") == std::string::npos)
            continue;
        if (NumberAfter(line, "{\"position\": ") == rom.trueEntry &&
            line.find("\"layout\": \"16-bit LE, CPU\"") != std::string::npos)
            trueAt = scores.size();
        scores.push_back(NumberAfter(line, "\"score\": "));
    }
    if (!trueAt)
        return {scores.size() + 1, scores.size() + 1};
    const long long trueScore = scores[*trueAt];
    return {*trueAt, static_cast<std::size_t>(std::count_if(
                         scores.begin(), scores.end(),
                         [trueScore](long long score) { return score >= trueScore; })) -
                         1};
}

// Each image's rank, the images shared among threads, each with a folder of
// its own for the finder's files.
std::vector<AllLayoutsRank> RanksAllLayouts(int images, std::uint8_t banks, std::size_t known,
                                            varnis::testroms::TextStyle style) {
    std::vector<AllLayoutsRank> ranks(static_cast<std::size_t>(images));
    std::atomic<int> next{0};
    const fs::path base =
        fs::temp_directory_path() / ("varnis-rank-accuracy-" + std::to_string(getpid()));
    std::vector<std::thread> threads;
    const unsigned count = std::max(1U, std::thread::hardware_concurrency());
    for (unsigned t = 0; t < count; ++t) {
        threads.emplace_back([&, t] {
            const fs::path folder = base / std::to_string(t);
            fs::create_directories(folder);
            for (int seed = next++; seed < images; seed = next++) {
                const auto rom = varnis::testroms::MakeTextRom(
                    banks, static_cast<std::uint32_t>(seed * 7 + known), known, style);
                ranks[static_cast<std::size_t>(seed)] = TrueRankAllLayouts(rom, folder);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    fs::remove_all(base);
    return ranks;
}

} // namespace

int main(int argc, char** argv) {
    const bool allLayouts = argc > 1 && std::strcmp(argv[1], "--all-layouts") == 0;
    if (allLayouts) {
        --argc;
        ++argv;
    }
    const int images = argc > 1 ? std::atoi(argv[1]) : 1000;
    const auto banks = static_cast<std::uint8_t>(argc > 2 ? std::atoi(argv[2]) : 16);
    using varnis::testroms::TextStyle;
    const std::pair<TextStyle, const char*> styles[] = {{TextStyle::Plain, "plain"},
                                                        {TextStyle::Pairs, "byte pairs"},
                                                        {TextStyle::LineBreaks, "line breaks"},
                                                        {TextStyle::Linked, "linked codes"}};
    for (const auto& [style, name] : styles) {
        int allFirst = 0;
        int allTop3 = 0;
        int allAlone = 0;
        int all = 0;
        for (std::size_t known = 3; known <= 5; ++known) {
            std::vector<AllLayoutsRank> ranks;
            if (allLayouts) {
                ranks = RanksAllLayouts(images, banks, known, style);
            } else {
                // The core's rank counts ties against the true table already.
                for (int seed = 0; seed < images; ++seed) {
                    const std::size_t rank = TrueRank(varnis::testroms::MakeTextRom(
                        banks, static_cast<std::uint32_t>(seed * 7 + known), known, style));
                    ranks.push_back({rank, rank});
                }
            }
            int first = 0;
            int top3 = 0;
            int alone = 0;
            for (const AllLayoutsRank& rank : ranks) {
                first += rank.listed == 0 ? 1 : 0;
                top3 += rank.listed < 3 ? 1 : 0;
                alone += rank.listed == 0 && rank.tied == 0 ? 1 : 0;
            }
            std::printf("%s, %zu known texts: first %.1f%%, top three %.1f%%, first without a "
                        "tie %.1f%% of %d images\n",
                        name, known, 100.0 * first / images, 100.0 * top3 / images,
                        100.0 * alone / images, images);
            allFirst += first;
            allTop3 += top3;
            allAlone += alone;
            all += images;
        }
        std::printf("%s, all: first %.1f%%, top three %.1f%%, first without a tie %.1f%% of %d "
                    "images\n",
                    name, 100.0 * allFirst / all, 100.0 * allTop3 / all, 100.0 * allAlone / all,
                    all);
    }
    return 0;
}
