// The core's speed on the largest image the header allows (255 banks), each
// figure set against one memchr pass over the same buffer for an absent byte,
// measured in the same run. Ratios are best time over best time.

#include "search/kernels/KernelTable.h"
#include "search/pointer/PointerSearch.h"
#include "search/rom/RomImage.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
// Not 0xFF: header byte 4 holds 255.
constexpr std::uint8_t AbsentByte = 0xFE;

std::uint8_t NotAbsent(unsigned value) {
    const auto byte = static_cast<std::uint8_t>(value);
    return byte == AbsentByte ? std::uint8_t{0} : byte;
}

const std::vector<std::int32_t>& AddressesFor(std::size_t count) {
    static std::map<std::size_t, std::vector<std::int32_t>> lists;
    auto& list = lists[count];
    if (list.empty()) {
        // Strings of 1 to 64 bytes one after another, as a text block holds them.
        std::mt19937 random(static_cast<unsigned>(count));
        std::int32_t address = static_cast<std::int32_t>(0x10 + random() % 0x3F000);
        for (std::size_t i = 0; i < count; ++i) {
            list.push_back(address);
            address += static_cast<std::int32_t>(1 + random() % 64);
        }
    }
    return list;
}

// Random bytes without AbsentByte, then nudged until none of the benchmarked
// address lists has a hit, so every figure is the pure scan.
const varnis::RomImage& RandomImage() {
    static const varnis::RomImage image = [] {
        varnis::RomImage bytes(varnis::ImageLength(255));
        std::mt19937 random(2026);
        for (auto& byte : bytes)
            byte = NotAbsent(random());
        bytes[4] = 255;
        for (bool clean = false; !clean;) {
            clean = true;
            for (const std::size_t count : {2, 3, 8, 16}) {
                varnis::HitList hits;
                varnis::reference::SearchByLengths(AddressesFor(count), bytes, hits);
                varnis::reference::SearchBySetOff(AddressesFor(count)[0], bytes, hits);
                for (const auto& hit : hits) {
                    bytes[hit.position] = NotAbsent(bytes[hit.position] + 1u);
                    clean = false;
                }
            }
        }
        return bytes;
    }();
    return image;
}

double Microseconds(Clock::time_point start) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

template <class Body> void Timed(benchmark::State& state, Body body) {
    double best = 1e300;
    for (auto _ : state) {
        const auto start = Clock::now();
        body();
        best = std::min(best, Microseconds(start));
    }
    state.counters["best_us"] = best;
}

void Memchr(benchmark::State& state) {
    const auto& image = RandomImage();
    Timed(state,
          [&] { benchmark::DoNotOptimize(std::memchr(image.data(), AbsentByte, image.size())); });
}

// The length search on one image and address list, with its hit count.
void TimedLengthSearch(benchmark::State& state, std::span<const std::uint8_t> image,
                       std::span<const std::int32_t> addresses) {
    varnis::HitList hits;
    Timed(state, [&] {
        hits.clear();
        varnis::SearchByLengths(addresses, image, hits);
        benchmark::DoNotOptimize(hits.data());
    });
    state.counters["hits"] = static_cast<double>(hits.size());
}

void ByLengths(benchmark::State& state) {
    TimedLengthSearch(state, RandomImage(), AddressesFor(static_cast<std::size_t>(state.range(0))));
}

void BySetOff(benchmark::State& state) {
    const auto& image = RandomImage();
    varnis::HitList hits;
    Timed(state, [&] {
        hits.clear();
        varnis::SearchBySetOff(AddressesFor(2)[0], image, hits);
        benchmark::DoNotOptimize(hits.data());
    });
    state.counters["hits"] = static_cast<double>(hits.size());
}

std::string ImageFile() {
    static const std::string path = [] {
        const auto file = std::filesystem::temp_directory_path() / "varnis-bench-255.nes";
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        const auto& image = RandomImage();
        out.write(reinterpret_cast<const char*>(image.data()),
                  static_cast<std::streamsize>(image.size()));
        return file.string();
    }();
    return path;
}

void ReadWholeFile(benchmark::State& state) {
    const auto path = ImageFile();
    std::vector<std::uint8_t> buffer(varnis::ImageLength(255));
    Timed(state, [&] {
        const int fd = ::open(path.c_str(), O_RDONLY);
        benchmark::DoNotOptimize(::read(fd, buffer.data(), buffer.size()));
        ::close(fd);
    });
}

void LoadImage(benchmark::State& state) {
    const auto path = ImageFile();
    Timed(state, [&] { benchmark::DoNotOptimize(varnis::LoadRomImage(path).data()); });
}

// The search where every position is a hit, into a new list each time or
// into one the caller clears and fills again, as a window searching twice does.
struct DenseSearch {
    explicit DenseSearch(bool reuse) : reused(reuse) {}

    bool reused;
    varnis::HitList kept;
    std::size_t count = 0;
    std::size_t storage = 0;

    void Run(const std::vector<std::int32_t>& addresses, const varnis::RomImage& image) {
        varnis::HitList fresh;
        auto& hits = reused ? kept : fresh;
        hits.clear();
        varnis::SearchByLengths(addresses, image, hits);
        count = hits.size();
        storage = hits.capacity() * sizeof(varnis::PointerHit);
    }

    [[nodiscard]] double BytesPerHit() const {
        return static_cast<double>(storage) / static_cast<double>(count);
    }
};

// Every position a hit: all bytes 0x80 and two equal addresses.
void EveryPositionAHit(benchmark::State& state) {
    varnis::RomImage image(varnis::ImageLength(255), 0x80);
    const std::vector<std::int32_t> addresses = {0x2010, 0x2010};
    DenseSearch search(state.range(0) != 0);
    Timed(state, [&] { search.Run(addresses, image); });
    state.counters["hits"] = static_cast<double>(search.count);
    state.counters["bytes_per_hit"] = search.BytesPerHit();
}

// The length search's worst case: every byte 0x80 and every offset equal, so
// every position starts a run of the whole list. Its cost must not grow with
// the number of addresses.
void EqualOffsets(benchmark::State& state) {
    const varnis::RomImage image(varnis::ImageLength(255), 0x80);
    const std::vector<std::int32_t> addresses(static_cast<std::size_t>(state.range(0)), 0x21B0);
    TimedLengthSearch(state, image, addresses);
}

BENCHMARK(Memchr)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(ByLengths)->Arg(2)->Arg(3)->Arg(8)->Arg(16)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(BySetOff)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(ReadWholeFile)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(LoadImage)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(EveryPositionAHit)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(EqualOffsets)->Arg(16)->Arg(10000)->Unit(benchmark::kMicrosecond)->MinTime(0.5);

} // namespace

// The ratios: each case and its baseline run by turns, best of many rounds,
// so that a slow moment of a shared machine hits both alike.
struct Ratio {
    std::string name;
    std::string baseline;
    double caseMicroseconds;
    double baselineMicroseconds;
    std::string note;
};

template <class Case, class Baseline>
Ratio MeasureRatio(std::string name, std::string baselineName, Case run, Baseline baseline,
                   int rounds = 300) {
    double best = 1e300;
    double bestBaseline = 1e300;
    for (int i = 0; i < rounds; ++i) {
        auto start = Clock::now();
        baseline();
        bestBaseline = std::min(bestBaseline, Microseconds(start));
        start = Clock::now();
        run();
        best = std::min(best, Microseconds(start));
    }
    return {std::move(name), std::move(baselineName), best, bestBaseline, {}};
}

void PrintRatios() {
    const auto& image = RandomImage();
    const auto memchrPass = [&] {
        benchmark::DoNotOptimize(std::memchr(image.data(), AbsentByte, image.size()));
    };
    std::vector<Ratio> ratios;
    varnis::HitList hits;
    for (const std::size_t count : {2, 3, 8, 16}) {
        ratios.push_back(MeasureRatio(
            "SearchByLengths, " + std::to_string(count) + " addresses", "memchr",
            [&] {
                hits.clear();
                varnis::SearchByLengths(AddressesFor(count), image, hits);
            },
            memchrPass));
    }
    ratios.push_back(MeasureRatio(
        "SearchBySetOff", "memchr",
        [&] {
            hits.clear();
            varnis::SearchBySetOff(AddressesFor(2)[0], image, hits);
        },
        memchrPass));

    // The baseline reads into a new buffer as the loader does, so both pay
    // for fresh pages alike.
    const auto path = ImageFile();
    ratios.push_back(MeasureRatio(
        "LoadRomImage", "read()",
        [&] { benchmark::DoNotOptimize(varnis::LoadRomImage(path).data()); },
        [&] {
            const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(image.size());
            const int fd = ::open(path.c_str(), O_RDONLY);
            benchmark::DoNotOptimize(::read(fd, buffer.get(), image.size()));
            ::close(fd);
        }));

    // The dense search writes 33 MB and leaves memchr's buffer out of cache,
    // so its baseline is the best warm memchr pass of the rounds above.
    double warmMemchr = 1e300;
    for (const auto& r : ratios)
        if (r.baseline == "memchr")
            warmMemchr = std::min(warmMemchr, r.baselineMicroseconds);
    const varnis::RomImage dense(image.size(), 0x80);
    const std::vector<std::int32_t> equal = {0x2010, 0x2010};
    for (const bool reused : {false, true}) {
        DenseSearch search(reused);
        auto ratio = MeasureRatio(
            std::string("every position a hit, ") + (reused ? "list reused" : "new list"), "memchr",
            [&] { search.Run(equal, dense); }, memchrPass, 40);
        char note[64];
        std::snprintf(note, sizeof note, "%zu hits, %.2f bytes/hit", search.count,
                      search.BytesPerHit());
        ratio.note = note;
        ratio.baselineMicroseconds = warmMemchr;
        ratios.push_back(ratio);
    }

    // Many addresses against few on the worst-case image: the length
    // search must stay linear in the image (goal: within 3x).
    {
        const varnis::RomImage worst(image.size(), 0x80);
        const std::vector<std::int32_t> few(16, 0x21B0);
        const std::vector<std::int32_t> many(10000, 0x21B0);
        varnis::HitList fewHits;
        auto ratio = MeasureRatio(
            "equal offsets, 10000 addresses", "16 addr",
            [&] {
                hits.clear();
                varnis::SearchByLengths(many, worst, hits);
            },
            [&] {
                fewHits.clear();
                varnis::SearchByLengths(few, worst, fewHits);
            },
            20);
        char note[64];
        std::snprintf(note, sizeof note, "%zu and %zu hits", hits.size(), fewHits.size());
        ratio.note = note;
        ratios.push_back(ratio);
    }

    std::printf(
        "\nRatios on the largest image (255 banks, %zu bytes), best of alternating rounds\n",
        image.size());
    std::printf("%-40s %10s %10s %8s\n", "case", "case us", "base us", "ratio");
    for (const auto& r : ratios)
        std::printf("%-40s %10.1f %10.1f %7.2fx %s %s\n", r.name.c_str(), r.caseMicroseconds,
                    r.baselineMicroseconds, r.caseMicroseconds / r.baselineMicroseconds,
                    r.baseline.c_str(), r.note.c_str());
}

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Which kernels the figures are of.
    benchmark::AddCustomContext("kernels",
                                varnis::detail::KernelsOf(varnis::detail::BestKernel()).name);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintRatios();
    std::filesystem::remove(std::filesystem::temp_directory_path() / "varnis-bench-255.nes");
    return 0;
}
