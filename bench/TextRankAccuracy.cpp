// How often --rank puts the true table first, and in the top three, on
// generated 256 KB images with 3 to 5 known texts, for each style of text:
// plain, compressed with byte pairs not spelled the greedy way, with line
// breaks, and with linked control codes. Prints one line per style and count
// of known texts and a total per style. Usage: text_rank_accuracy [IMAGES]
// [BANKS]
#include "TextRom.h"

#include "search/TableRanking.h"
#include "search/TableView.h"
#include "search/TextSearch.h"
#include "search/TextTable.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace {

// The true table's place among the length hits ordered by score: 0 first,
// or the hit count when it was not found at all.
std::size_t TrueRank(const varnis::bench::TextRom& rom) {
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

} // namespace

int main(int argc, char** argv) {
    const int images = argc > 1 ? std::atoi(argv[1]) : 1000;
    const auto banks = static_cast<std::uint8_t>(argc > 2 ? std::atoi(argv[2]) : 16);
    using varnis::bench::TextStyle;
    const std::pair<TextStyle, const char*> styles[] = {{TextStyle::Plain, "plain"},
                                                        {TextStyle::Pairs, "byte pairs"},
                                                        {TextStyle::LineBreaks, "line breaks"},
                                                        {TextStyle::Linked, "linked codes"}};
    for (const auto& [style, name] : styles) {
        int allFirst = 0;
        int allTop3 = 0;
        int all = 0;
        for (std::size_t known = 3; known <= 5; ++known) {
            int first = 0;
            int top3 = 0;
            for (int seed = 0; seed < images; ++seed) {
                const auto rom = varnis::bench::MakeTextRom(
                    banks, static_cast<std::uint32_t>(seed * 7 + known), known, style);
                const std::size_t rank = TrueRank(rom);
                first += rank == 0 ? 1 : 0;
                top3 += rank < 3 ? 1 : 0;
            }
            std::printf("%s, %zu known texts: first %.1f%%, top three %.1f%% of %d images\n", name,
                        known, 100.0 * first / images, 100.0 * top3 / images, images);
            allFirst += first;
            allTop3 += top3;
            all += images;
        }
        std::printf("%s, all: first %.1f%%, top three %.1f%% of %d images\n", name,
                    100.0 * allFirst / all, 100.0 * allTop3 / all, all);
    }
    return 0;
}
