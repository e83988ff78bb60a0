// Recall and false candidates of the layout search on generated 256 KB
// images (16 PRG banks; iNES, NES 2.0, trainer and headerless in turn), one
// row per family of layouts, each image holding one planted table of a layout
// of its row drawn at random.
//
// Per image: with three known offsets (consecutive entries), the hits of the
// table's own layout and of every layout --all-layouts tries; with a harder
// query (unknown entries, $0000/$FF00 entries marked unknown or guessed with
// a tolerance) on a second image, whether the table is still found.
// Usage: layout_accuracy [IMAGES PER ROW]

#include "search/layout/Layout.h"
#include "testroms/LabelledRom.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using varnis::Layout;
using varnis::Origin;
using varnis::testroms::QueryRecipe;

// A bank is 16 KB, which is why the heading prints PrgBanks * 16: 16 banks make the 256 KB of each
// image.
constexpr std::size_t PrgBanks = 16;

// One row of the report: the printed name and the test that picks the row's layouts out of
// AllLayouts. The test must accept at least one layout, because main takes the image number modulo
// the length of the picked list.
struct Family {
    std::string name;
    std::function<bool(const Layout&)> holds;
};

// Image i takes recipe i % 4, the same index that picks its header kind, so a recipe and a header
// always meet in the same pairs: image 5 has header kind 1 and the recipe with one special entry
// unknown.
const QueryRecipe HarderQueries[] = {
    {8, 2, 0, false}, // two unknown
    {6, 0, 1, false}, // a special entry unknown
    {7, 0, 1, true},  // a special entry guessed, tolerance 1
    {9, 1, 2, true},  // two guessed, one unknown, tolerance 2
};

// True when at least one hit covers the planted table at its position and split distance, so an
// empty list counts as a miss.
bool Found(const varnis::testroms::PlantedTable& table, const varnis::LayoutHitList& hits) {
    return std::any_of(hits.begin(), hits.end(), [&](const varnis::LayoutHit& hit) {
        return varnis::HitCovers(table.layout, hit, table.position, table.splitDistance);
    });
}

// Three origins, two byte orders and six kinds give 36 rows. The place of a row in this list goes
// into its images' seeds, so reordering or inserting families changes the images that later rows
// are measured on.
std::vector<Family> Families() {
    std::vector<Family> families;
    for (const Origin origin : {Origin::Cpu, Origin::Self, Origin::Any}) {
        const std::string originName = origin == Origin::Cpu    ? "CPU"
                                       : origin == Origin::Self ? "self-relative"
                                                                : "any base";
        for (const bool bigEndian : {false, true}) {
            const std::string order = bigEndian ? "BE" : "LE";
            // The stored test copies origin, bigEndian and kind, since main calls it long after
            // these loop variables are gone. The outer lambda may hold references because it is
            // used only within the same pass of the loop.
            const auto add = [&](const std::string& name, std::function<bool(const Layout&)> kind) {
                families.push_back({name + " " + order + ", " + originName, [=](const Layout& l) {
                                        return l.origin == origin && l.bigEndian == bigEndian &&
                                               kind(l);
                                    }});
            };
            add("16-bit",
                [](const Layout& l) { return !l.split && l.width == 2 && l.stride == 2; });
            add("24-bit",
                [](const Layout& l) { return !l.split && l.width == 3 && l.stride == 3; });
            add("32-bit",
                [](const Layout& l) { return !l.split && l.width == 4 && l.stride == 4; });
            // Only the lower bound is tested here; the upper bound in the name rests on the
            // strides AllLayouts offers.
            add("16-bit, stride 3-8",
                [](const Layout& l) { return !l.split && l.width == 2 && l.stride > 2; });
            // The stride must exceed the entry's own width, so 24-bit tables begin at stride 4 and
            // 32-bit ones at 5.
            add("24/32-bit, stride 4-8",
                [](const Layout& l) { return !l.split && l.width > 2 && l.stride > l.width; });
            add("16-bit split", [](const Layout& l) { return l.split; });
        }
    }
    return families;
}

} // namespace

int main(int argc, char** argv) {
    // The count must be above zero, as every mean and percentage below divides by it.
    const int images = argc > 1 ? std::atoi(argv[1]) : 100;
    std::printf("Layout search accuracy: %d images of %zu KB per row, one planted table each\n",
                images, PrgBanks * 16);
    std::printf("%-34s %8s %8s %8s %8s %8s %8s\n", "layouts", "recall3", "mean", "<=3", "all:mean",
                "all:<=3", "recall+");
    int totalImages = 0;
    int totalFound = 0;
    int totalWithinThree = 0;
    int totalAllWithinThree = 0;
    int totalHarderFound = 0;
    const std::vector<Family> families = Families();
    for (std::size_t row = 0; row < families.size(); ++row) {
        const Family& family = families[row];
        int found = 0;
        int withinThree = 0;
        int allWithinThree = 0;
        int harderFound = 0;
        double candidates = 0;
        double allCandidates = 0;
        // The family is picked with a start of 0 because the header, and with it the start of PRG,
        // changes from image to image. The searches below use the layout recorded with the planted
        // table instead.
        std::vector<Layout> layouts;
        for (const Layout& layout : varnis::AllLayouts(0))
            if (family.holds(layout))
                layouts.push_back(layout);
        for (int i = 0; i < images; ++i) {
            // Fixed seeds make runs repeatable, and the large factor keeps rows apart: row 2,
            // image 5 gets 2000011. Seeds would only meet if a row had more than 1,000,003 images.
            const auto seed = static_cast<std::uint32_t>(row * 1000003 + static_cast<unsigned>(i));
            const auto header = varnis::testroms::HeaderKinds[static_cast<std::size_t>(i) % 4];
            // Layouts are taken in turn, so a run with fewer images than the family has layouts
            // leaves the last ones unmeasured.
            const Layout layout = layouts[static_cast<std::size_t>(i) % layouts.size()];

            // The recipe asks for three entries with none unknown or special, and the single
            // layout in the list means tables[0] is the table to find.
            const auto rom = varnis::testroms::MakeLabelledRom(
                seed, {PrgBanks, header, {layout}, {3, 0, 0, false}});
            const auto& table = rom.tables[0];
            varnis::LayoutHitList hits;
            varnis::SearchLayout(table.layout, table.query, rom.bytes, hits);
            const bool hit = Found(table, hits);
            found += hit;
            // A short list counts only when the planted table is in it; two wrong hits alone add
            // nothing.
            withinThree += hit && hits.size() <= 3;
            // The planted table's own hit is included, so a mean of 1.00 with full recall means no
            // false candidates at all.
            candidates += static_cast<double>(hits.size());
            // Every layout in the finder's one pass.
            const std::vector<Layout> all = varnis::AllLayouts(rom.prg.start);
            std::vector<varnis::LayoutHitList> allLists;
            varnis::SearchLayouts(all, table.query, rom.bytes, allLists);
            // Hits are added up per layout, so a place that two layouts both accept counts twice.
            std::size_t allHits = 0;
            for (const varnis::LayoutHitList& list : allLists)
                allHits += list.size();
            allCandidates += static_cast<double>(allHits);
            // The hit test is the one from the table's own layout above; the lists of all layouts
            // are only counted, not searched for the table again.
            allWithinThree += hit && allHits <= 3;

            // The changed seed gives a different image, while header kind and layout stay the
            // same, so both recall columns of a row cover the same mix.
            const auto harder = varnis::testroms::MakeLabelledRom(
                seed ^ 0x5A5A5A5A,
                {PrgBanks, header, {layout}, HarderQueries[static_cast<std::size_t>(i) % 4]});
            varnis::LayoutHitList harderHits;
            varnis::SearchLayout(harder.tables[0].layout, harder.tables[0].query, harder.bytes,
                                 harderHits);
            harderFound += Found(harder.tables[0], harderHits);
        }
        std::printf("%-34s %7.1f%% %8.2f %7.1f%% %8.2f %7.1f%% %7.1f%%\n", family.name.c_str(),
                    100.0 * found / images, candidates / images, 100.0 * withinThree / images,
                    allCandidates / images, 100.0 * allWithinThree / images,
                    100.0 * harderFound / images);
        // Each row adds the same number of images, so the closing percentages weigh all families
        // equally.
        totalImages += images;
        totalFound += found;
        totalWithinThree += withinThree;
        totalAllWithinThree += allWithinThree;
        totalHarderFound += harderFound;
    }
    // The empty strings fill the two mean columns, which have no total, and keep the percentages
    // under their headings.
    std::printf("%-34s %7.1f%% %8s %7.1f%% %8s %7.1f%% %7.1f%%\n", "all",
                100.0 * totalFound / totalImages, "", 100.0 * totalWithinThree / totalImages, "",
                100.0 * totalAllWithinThree / totalImages, 100.0 * totalHarderFound / totalImages);
    std::printf("recall3: planted table found with 3 known offsets; mean, <=3: hits of its own "
                "layout, and images\nwhere it is among at most 3; all: the same over every "
                "layout --all-layouts tries; recall+:\nfound with unknown and $0000/$FF00 "
                "entries (marked ? or guessed under a tolerance).\n");
    return 0;
}
