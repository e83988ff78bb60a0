// The scan on generated games: recall of the planted tables by layout, the
// false tables per 64 KB of PRG (in the top half of each list, and in all),
// and where the planted tables rank. Goals: recall of at least 98%, at most
// one false table per 64 KB in the top half, every planted table among the
// first 2N of its image's list (N planted).
//
// usage: scan_accuracy [IMAGES [--misses]]   (default 200 images)
//        scan_accuracy --write SEED ROM TABLE
// --misses lists each planted table not found or ranked past 2N, and each
// false table; --write saves one seed's image and table file.
#include "search/layout/Layout.h"
#include "search/table/TableScan.h"
#include "search/text/TextTable.h"
#include "testroms/GameRom.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using varnis::testroms::GameRom;
using varnis::testroms::GameTable;

// Any further field of Layout is ignored, so two layouts that differ only there count as the same.
bool SameLayout(const varnis::Layout& a, const varnis::Layout& b) {
    return a.width == b.width && a.bigEndian == b.bigEndian && a.stride == b.stride &&
           a.split == b.split && a.origin == b.origin;
}

// Whether the listed table reads the planted one: the same layout, and at
// least three of the planted entries (all, when fewer) among its own with
// the planted targets.
bool Reads(std::span<const varnis::Layout> layouts, const GameRom& rom,
           const varnis::ScannedTable& listed, const GameTable& planted) {
    // A listed table names its layout by index, so layouts must be the very list that was given to
    // ScanImage.
    const varnis::Layout& layout = layouts[listed.layout];
    if (!SameLayout(layout, planted.layout))
        return false;
    // Holds one target per listed entry in table order, which lets the loop below index it by
    // entry number.
    const std::vector<std::int64_t> targets = varnis::ScannedTargets(layouts, rom.bytes, listed);
    const auto stride = static_cast<std::int64_t>(layout.stride);
    std::size_t shared = 0;
    for (std::size_t i = 0; i < planted.entries; ++i) {
        // Finds where planted entry i falls in the listed table. With stride 2, a planted table at
        // 0x100 and a listed one at 0x104, entries 0 and 1 lie before the start and are skipped,
        // while entry 2 gives j = 0 and is compared with the listed entry 0. Signed arithmetic
        // keeps the negative distances visible.
        const std::int64_t at =
            std::int64_t{planted.position} + static_cast<std::int64_t>(i) * stride;
        const std::int64_t j = at - listed.hit.position;
        // A distance that is no multiple of the stride means the two tables are out of step, so
        // the entry cannot be shared even where the bytes overlap.
        if (j < 0 || j % stride != 0 || j / stride >= static_cast<std::int64_t>(listed.entries))
            continue;
        if (targets[static_cast<std::size_t>(j / stride)] == planted.targets[i])
            ++shared;
    }
    // A planted table of two entries needs both; longer ones need three, so a listed table that
    // starts late or stops early still counts.
    return shared >= std::min<std::size_t>(3, planted.entries);
}

// Counts for one row of the report; found never exceeds planted, as it is raised only for a table
// already counted.
struct Tally {
    std::size_t planted = 0;
    std::size_t found = 0;
};

} // namespace

// The image of one seed as the report makes it, and its table file, for a
// look with varnis-find: scan_accuracy --write SEED ROM TABLE.
int WriteGame(int seed, const char* romPath, const char* tablePath) {
    // Banks, tables and ascii must be worked out just as in main, or the saved image would not be
    // the one the report names by this seed. Seed 7 gives 8 banks, 4 tables and ASCII. The seed
    // must not be negative, because its remainder is a shift count.
    const std::size_t banks = std::size_t{2} << (seed % 5);
    const std::size_t tables = 3 + static_cast<std::size_t>(seed) % 6;
    const bool ascii = seed % 4 == 3;
    const GameRom rom =
        varnis::testroms::MakeGameRom(static_cast<std::uint32_t>(seed), banks, tables, ascii);
    std::FILE* out = std::fopen(romPath, "wb");
    std::FILE* tableOut = std::fopen(tablePath, "wb");
    if (out == nullptr || tableOut == nullptr)
        return 1;
    std::fwrite(rom.bytes.data(), 1, rom.bytes.size(), out);
    // An ASCII game is scanned with the built-in table, so that table is written out as text for
    // it; other games carry their own.
    const std::string text = ascii ? varnis::TableFileText(varnis::AsciiTable()) : rom.tableText;
    std::fwrite(text.data(), 1, text.size(), tableOut);
    // fclose writes out what is still buffered, so a full disk may show only here, and it then
    // gives exit status 1.
    return std::fclose(out) == 0 && std::fclose(tableOut) == 0 ? 0 : 1;
}

int main(int argc, char** argv) {
    // Only the full form with seed and both paths is taken as --write; with any other number of
    // arguments the first is read as the image count.
    if (argc == 5 && std::string(argv[1]) == "--write")
        return WriteGame(std::atoi(argv[2]), argv[3], argv[4]);
    const int images = argc > 1 ? std::atoi(argv[1]) : 200;
    // --misses after the count: each planted table not found, and the
    // listed tables near it.
    const bool showMisses = argc > 2 && std::string(argv[2]) == "--misses";
    // The maps sort their keys, so the rows print in name order. A planted table counts once by
    // layout but may count under several kinds, so the kind rows do not add up to the total.
    std::map<std::string, Tally> byLayout;
    std::map<std::string, Tally> byKind;
    Tally all;
    std::size_t falseTop = 0;
    std::size_t falseAll = 0;
    std::size_t units = 0; // 64 KB of PRG
    std::size_t within2N = 0;
    std::size_t worstRank = 0;
    std::size_t listed = 0;
    std::size_t missedImages = 0;
    double seconds = 0;
    for (int seed = 0; seed < images; ++seed) {
        // 32 KB to 512 KB of PRG, three to eight tables.
        const std::size_t banks = std::size_t{2} << (seed % 5);
        // Sizes repeat every 5 seeds, table counts every 6 and ASCII every 4, so 60 images cover
        // each combination once.
        const std::size_t tables = 3 + static_cast<std::size_t>(seed) % 6;
        const bool ascii = seed % 4 == 3;
        const GameRom rom =
            varnis::testroms::MakeGameRom(static_cast<std::uint32_t>(seed), banks, tables, ascii);
        // The scan gets the encoding the strings were written in, so a miss is not due to a wrong
        // table.
        const varnis::TextTable table =
            ascii ? varnis::AsciiTable() : varnis::ParseTextTable(rom.tableText, "game.tbl");
        const std::vector<varnis::Layout> layouts = varnis::AllLayouts(rom.prg.start);
        // Only ScanImage is timed; making the game, parsing its table and listing the layouts stay
        // outside.
        const auto start = std::chrono::steady_clock::now();
        const varnis::ScanResult result =
            varnis::ScanImage(layouts, table, rom.bytes, rom.prg.start, 0);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Whole units of 64 KB, with at least one per image: the 32 KB games count as a full unit.
        // One image of each size adds 1 + 1 + 2 + 4 + 8 = 16.
        units += rom.prg.size / 65536 > 0 ? rom.prg.size / 65536 : 1;
        listed += result.tables.size();

        // Marks the listed tables that read some planted one; those left unmarked are counted as
        // false after all planted tables have been tried.
        std::vector<bool> matched(result.tables.size(), false);
        bool missed = false;
        for (const GameTable& planted : rom.tables) {
            std::optional<std::size_t> rank;
            // The loop goes on after the first match, so that a second listed table reading the
            // same planted one is marked too and not counted as false. The rank stays that of the
            // first.
            for (std::size_t k = 0; k < result.tables.size(); ++k) {
                if (result.tables[k].ofTables == planted.ofTables &&
                    Reads(layouts, rom, result.tables[k], planted)) {
                    matched[k] = true;
                    if (!rank)
                        rank = k;
                }
            }
            // Tables of tables share one row whatever their layout, so the layout rows cover
            // string tables only.
            const std::string name = planted.ofTables ? std::string("table of tables")
                                                      : varnis::LayoutName(planted.layout);
            ++byLayout[name].planted;
            ++all.planted;
            // The last pair names the game's encoding and leaves out tables of tables, which point
            // at no strings themselves.
            for (const auto& [kind, holds] :
                 {std::pair{"shared strings", planted.shared},
                  std::pair{"out of order", planted.outOfOrder},
                  std::pair{"strings in another bank", planted.otherBank},
                  std::pair{"3 entries", planted.entries == 3},
                  std::pair{ascii ? "ASCII" : "own encoding", !planted.ofTables}}) {
                if (!holds)
                    continue;
                ++byKind[kind].planted;
                byKind[kind].found += rank ? 1 : 0;
            }
            if (rank) {
                ++byLayout[name].found;
                ++all.found;
                // The rank counts from 0, so with 4 planted tables the places 0 to 7 are within
                // 2N. It is printed and kept as the worst rank counting from 1.
                within2N += *rank < 2 * rom.tables.size() ? 1 : 0;
                if (showMisses && *rank >= 2 * rom.tables.size())
                    std::printf(
                        "late seed %d: %s at 0x%X, %zu entries, rank %zu of %zu, score %d\n", seed,
                        name.c_str(), planted.position, planted.entries, *rank + 1,
                        result.tables.size(), result.scores[*rank].points);
                worstRank = std::max(worstRank, *rank + 1);
            } else {
                // Set at most once per image however many tables it misses, since the report gives
                // the number of images.
                missed = true;
                if (showMisses) {
                    std::printf("miss seed %d: %s at 0x%X, %zu entries%s%s%s; near:", seed,
                                name.c_str(), planted.position, planted.entries,
                                planted.shared ? " shared" : "",
                                planted.outOfOrder ? " shuffled" : "",
                                planted.otherBank ? " other bank" : "");
                    // Lists the tables starting less than 64 bytes before the planted one or less
                    // than 200 after it: for 0x1000, from 0xFC1 to 0x10C7. Adding 64 on the left
                    // instead of subtracting it on the right avoids wrapping below zero near the
                    // start of the image.
                    for (std::size_t k = 0; k < result.tables.size(); ++k) {
                        const auto& t = result.tables[k];
                        if (t.hit.position + 64 > planted.position &&
                            t.hit.position < planted.position + 200)
                            std::printf(" [#%zu %s 0x%X %u]", k,
                                        varnis::LayoutName(layouts[t.layout]).c_str(),
                                        t.hit.position, t.entries);
                    }
                    std::printf("\n    targets:");
                    // A target marked as unmarked is not among the string starts the scan found,
                    // which points to the text step and not the table step as the cause. The
                    // binary search relies on stringStarts being sorted.
                    for (const std::uint32_t target : planted.targets)
                        std::printf(" 0x%X%s", target,
                                    std::binary_search(result.stringStarts.begin(),
                                                       result.stringStarts.end(), target)
                                        ? ""
                                        : "(unmarked)");
                    std::printf("\n");
                }
            }
        }
        missedImages += missed ? 1 : 0;
        for (std::size_t k = 0; k < result.tables.size(); ++k) {
            if (matched[k])
                continue;
            if (showMisses)
                std::printf("false seed %d: #%zu %s 0x%X %u entries score %d\n", seed, k,
                            varnis::LayoutName(layouts[result.tables[k].layout]).c_str(),
                            result.tables[k].hit.position, result.tables[k].entries,
                            result.scores[k].points);
            ++falseAll;
            // The half is rounded up, so of 5 listed tables the first 3 belong to it, and a lone
            // table does too.
            falseTop += k < (result.tables.size() + 1) / 2 ? 1 : 0;
        }
    }

    // Nothing out of nothing counts as 100%, which avoids a division by zero.
    const auto percent = [](std::size_t part, std::size_t whole) {
        return whole == 0 ? 100.0 : 100.0 * static_cast<double>(part) / static_cast<double>(whole);
    };
    std::printf("Scan accuracy, 2027-01-02, %d generated games (32-512 KB of PRG, 3-8 tables, "
                "one in four in ASCII)\n",
                images);
    std::printf("%-40s %8s %8s %8s\n", "planted table", "planted", "found", "recall");
    for (const auto& [name, tally] : byLayout)
        std::printf("%-40s %8zu %8zu %7.1f%%\n", name.c_str(), tally.planted, tally.found,
                    percent(tally.found, tally.planted));
    for (const auto& [name, tally] : byKind)
        std::printf("  %-38s %8zu %8zu %7.1f%%\n", name.c_str(), tally.planted, tally.found,
                    percent(tally.found, tally.planted));
    std::printf("%-40s %8zu %8zu %7.1f%%  (goal 98%%)\n", "all", all.planted, all.found,
                percent(all.found, all.planted));
    std::printf("images with a table missed: %zu of %d\n", missedImages, images);
    std::printf("false tables per 64 KB of PRG: %.3f in the top half of the lists (goal 1 or "
                "fewer), %.3f in all\n",
                static_cast<double>(falseTop) / static_cast<double>(units),
                static_cast<double>(falseAll) / static_cast<double>(units));
    // The share is of the tables found, not of those planted, so a missed table lowers the recall
    // but not this figure. The subtraction cannot wrap, as within2N is raised only along with
    // all.found.
    std::printf("planted tables among the first 2N of their list: %zu of %zu found (%.2f%%, %zu "
                "past it), worst rank %zu; %zu tables listed in all\n",
                within2N, all.found, percent(within2N, all.found), all.found - within2N, worstRank,
                listed);
    std::printf("scan time: %.1f ms an image on average\n", 1000 * seconds / images);
    return 0;
}
