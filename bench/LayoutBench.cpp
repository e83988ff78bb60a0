// The layout search on the largest image the header allows (255 banks,
// 4,177,936 random bytes), each layout with 2, 3, 8 and 16 addresses, and
// --all-layouts, each timed by turns with one memchr pass over the same
// buffer for an absent byte; then a few cases on those bytes with runs of
// padding. Each case runs as the finder runs it, on the threads the search
// chooses, and on one thread. Ratios are best time over best time.

#include "search/kernels/KernelTable.h"
#include "search/layout/Layout.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
// The images must never hold this value: memchr then has to read the whole buffer, which is what
// makes its time a baseline.
constexpr std::uint8_t AbsentByte = 0xFE;
// 16 header bytes and 255 banks of 16,384 bytes make 4,177,936.
constexpr std::size_t LargestImage = 16 + 255 * 16384;
constexpr int Rounds = 40;

// Built on the first call and kept for the whole run, so callers may hold the reference. The fixed
// seed gives every run the same bytes, which keeps figures from different runs comparable.
const std::vector<std::uint8_t>& RandomImage() {
    static const std::vector<std::uint8_t> image = [] {
        std::vector<std::uint8_t> bytes(LargestImage);
        std::mt19937 random(2026);
        for (auto& byte : bytes) {
            byte = static_cast<std::uint8_t>(random());
            // Absent bytes become 0, so 0 turns up about twice as often as any other value.
            if (byte == AbsentByte)
                byte = 0;
        }
        return bytes;
    }();
    return image;
}

// The same bytes with a third of them in runs of $FF or $00 of 256 to 4,096
// bytes, as ROMs hold padding and cleared tables. A uniform run passes many
// layouts' first stages at every position; the random image shows none.
const std::vector<std::uint8_t>& PaddedImage() {
    // Starts from a copy, so the random image stays as it was for the cases that use it.
    static const std::vector<std::uint8_t> image = [] {
        std::vector<std::uint8_t> bytes = RandomImage();
        std::mt19937 random(2027);
        // The first 16 bytes, the header's share, are left alone. Each run is 256 + 0 to 3,840
        // bytes long and the last one is cut to fit the end, so fill_n stays inside the buffer.
        for (std::size_t at = 16; at < bytes.size();) {
            const std::size_t run = std::min<std::size_t>(256 + random() % 3841, bytes.size() - at);
            // One run in three is filled and the others keep their random bytes. Neither fill
            // value is AbsentByte, so memchr still reads to the end of this image.
            if (random() % 3 == 0)
                std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), run,
                            random() % 2 == 0 ? std::uint8_t{0xFF} : std::uint8_t{0x00});
            at += run;
        }
        return bytes;
    }();
    return image;
}

// Strings of 1 to 64 bytes one after another, as a text block holds them.
varnis::LayoutQuery QueryOf(std::size_t count, std::size_t unknown, std::size_t tolerance) {
    // Seeding by the count alone gives every case with the same count the same addresses, whatever
    // its layout or tolerance, so their times differ by the search and not by the query.
    std::mt19937 random(static_cast<unsigned>(count));
    varnis::LayoutQuery query;
    // The first address lies between 0x10 and 0x3F00F, and each step of 1 to 64 keeps the list
    // strictly rising.
    std::int64_t address = 0x10 + random() % 0x3F000;
    for (std::size_t i = 0; i < count; ++i) {
        query.addresses.emplace_back(address);
        address += 1 + random() % 64;
    }
    // Clears every second entry from the end: with 8 addresses and 2 unknown, entries 7 and 5. A
    // cleared entry keeps its place in the list, so the others keep their distances. Twice the
    // unknown count may exceed the address count by one at most, or the unsigned index wraps.
    for (std::size_t i = 0; i < unknown; ++i)
        query.addresses[count - 1 - 2 * i].reset();
    query.tolerance = tolerance;
    return query;
}

// Wall time from a steady clock, which changes to the system time cannot disturb.
double Microseconds(const std::function<void()>& body) {
    const auto start = Clock::now();
    body();
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// One line of the report. A single layout and the full list take the same path through
// SearchLayouts, so their times compare directly.
struct Case {
    std::string name;
    std::vector<varnis::Layout> layouts;
    varnis::LayoutQuery query;
    bool padded = false; // on PaddedImage rather than RandomImage
};

} // namespace

// An argument keeps only the cases whose name contains it.
int main(int argc, char** argv) {
    // Without an argument the text is empty, and find returns 0 for it in every name, so all cases
    // run.
    const std::string only = argc > 1 ? argv[1] : "";
    using varnis::Layout;
    using varnis::Origin;
    // The values run width, big-endian, stride, split and origin, then 16, the same number that
    // AllLayouts gets below. The split layouts have a stride of 1 whatever their width.
    const std::vector<std::pair<std::string, Layout>> layouts = {
        {"16-bit LE, CPU", Layout{}},
        {"16-bit BE, CPU", {2, true, 2, false, Origin::Cpu, 16}},
        {"24-bit LE, CPU", {3, false, 3, false, Origin::Cpu, 16}},
        {"32-bit BE, any", {4, true, 4, false, Origin::Any, 16}},
        {"16-bit LE, stride 5", {2, false, 5, false, Origin::Cpu, 16}},
        {"16-bit LE, any base", {2, false, 2, false, Origin::Any, 16}},
        {"16-bit LE, self-relative", {2, false, 2, false, Origin::Self, 16}},
        {"16-bit LE split", {2, false, 1, true, Origin::Cpu, 16}},
        {"16-bit BE split, any base", {2, true, 1, true, Origin::Any, 16}},
    };
    // Nine layouts with four counts each give the first 36 cases.
    std::vector<Case> cases;
    for (const auto& [name, layout] : layouts)
        for (const std::size_t count : {2, 3, 8, 16})
            cases.push_back({name + ", " + std::to_string(count) + " addresses",
                             {layout},
                             QueryOf(count, 0, 0)});
    for (const std::size_t count : {8, 16}) {
        cases.push_back({"16-bit LE, CPU, " + std::to_string(count) + " with 2 unknown",
                         {Layout{}},
                         QueryOf(count, 2, 0)});
        for (const std::size_t tolerance : {1, 2})
            cases.push_back({"16-bit LE, CPU, " + std::to_string(count) + ", tolerance " +
                                 std::to_string(tolerance),
                             {Layout{}},
                             QueryOf(count, 0, tolerance)});
    }
    // The random and the padded cases share this list, so their times differ only by the image and
    // the query.
    const auto all = varnis::AllLayouts(16);
    for (const std::size_t count : {2, 3, 8})
        cases.push_back({"--all-layouts (" + std::to_string(all.size()) + "), " +
                             std::to_string(count) + " addresses",
                         all, QueryOf(count, 0, 0)});
    const Layout bigEndianSplit{2, true, 1, true, Origin::Cpu, 16};
    cases.push_back(
        {"padded: 16-bit BE split, 2 addresses", {bigEndianSplit}, QueryOf(2, 0, 0), true});
    cases.push_back({"padded: 16-bit BE split, 3 addresses", {bigEndianSplit}, QueryOf(3, 0, 0), true});
    cases.push_back({"padded: 16-bit BE split, 8, tolerance 1", {bigEndianSplit}, QueryOf(8, 0, 1), true});
    const Layout wideBigEndianSplit{3, true, 1, true, Origin::Cpu, 16};
    cases.push_back({"padded: 24-bit BE split, 3 addresses", {wideBigEndianSplit}, QueryOf(3, 0, 0), true});
    for (const std::size_t count : {2, 3, 8})
        cases.push_back({"padded: --all-layouts, " + std::to_string(count) + " addresses", all,
                         QueryOf(count, 0, 0), true});
    cases.push_back({"padded: --all-layouts, 8, tolerance 2", all, QueryOf(8, 0, 2), true});

    std::printf("Layout search on %zu bytes, best of %d rounds taken by turns with memchr\n",
                RandomImage().size(), Rounds);
    // The kernel is chosen at run time, so figures from two machines compare only with this name
    // beside them.
    std::printf("kernels: %s\n", varnis::detail::KernelsOf(varnis::detail::BestKernel()).name);
    std::printf("%-48s %10s %10s %8s %10s %8s %8s\n", "case", "case us", "memchr us", "ratio",
                "1 thread", "ratio", "hits");
    for (const Case& c : cases) {
        if (c.name.find(only) == std::string::npos)
            continue;
        const std::vector<std::uint8_t>& image = c.padded ? PaddedImage() : RandomImage();
        // Larger than any real time, so the first round always replaces it.
        double best = 1e300;
        double oneThread = 1e300;
        double baseline = 1e300;
        std::size_t hits = 0;
        // Each round times memchr, the normal search and the one-thread search one after another.
        // A slow spell of the machine then touches all three, and taking the minimum drops it.
        for (int round = 0; round < Rounds; ++round) {
            baseline = std::min(baseline, Microseconds([&] {
                                    const void* found =
                                        std::memchr(image.data(), AbsentByte, image.size());
                                    // Uses the result in a way the compiler cannot see through;
                                    // otherwise it could drop the memchr call and time nothing.
                                    asm volatile("" : : "r"(found) : "memory");
                                }));
            best = std::min(best, Microseconds([&] {
                                // The body runs once per round, so the count starts again each
                                // time; without this it would grow to forty times the hits.
                                hits = 0;
                                std::vector<varnis::LayoutHitList> found;
                                varnis::SearchLayouts(c.layouts, c.query, image, found);
                                for (const auto& list : found)
                                    hits += list.size();
                            }));
            // The closing 1 limits the search to one thread. It fills a new list as the run above
            // does, so both pay for the same allocations, but its hits are not counted.
            oneThread =
                std::min(oneThread, Microseconds([&] {
                             std::vector<varnis::LayoutHitList> found;
                             varnis::detail::SearchLayoutsWith(
                                 varnis::detail::BestKernel(), c.layouts, c.query, image, found,
                                 varnis::MaxLayoutHits, {varnis::detail::SearchPartPositions, 1});
                         }));
        }
        // Both ratios share the memchr baseline, so dividing the first by the second gives the
        // gain from threads: 2.00x against 6.00x is three times as fast.
        std::printf("%-48s %10.1f %10.1f %7.2fx %10.1f %7.2fx %8zu\n", c.name.c_str(), best,
                    baseline, best / baseline, oneThread, oneThread / baseline, hits);
    }
    return 0;
}
