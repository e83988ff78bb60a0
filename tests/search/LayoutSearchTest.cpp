#include "search/layout/Layout.h"
#include "search/layout/LayoutGeometry.h"
#include "search/layout/LayoutStages.h"
#include "search/pointer/PointerSearch.h"
#include "search/rom/RomError.h"
#include "tests/search/TestedKernels.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace varnis {
namespace {

constexpr std::optional<std::int64_t> Unknown = std::nullopt;

struct ExpectedHit {
    LayoutHit hit;
    std::vector<std::uint32_t> mismatched;
};

struct LayoutCase {
    const char* name;
    Layout layout;
    std::vector<std::optional<std::int64_t>> addresses;
    std::size_t tolerance;
    // The table's bytes, written at TablePosition of a zeroed image.
    std::vector<std::uint8_t> table;
    // The one hit expected: its split distance and base, and the entries
    // that differ.
    std::optional<ExpectedHit> expected;
};

constexpr std::size_t TablePosition = 0x40;

Layout With(std::size_t width, bool bigEndian, std::size_t stride, bool split, Origin origin) {
    return {width, bigEndian, stride, split, origin, 16};
}

ExpectedHit Hit(std::uint32_t splitDistance, std::int64_t base,
                std::vector<std::uint32_t> mismatched = {}) {
    return {{TablePosition, splitDistance, base}, std::move(mismatched)};
}

const Layout Plain = Layout{};

std::vector<LayoutCase> Cases() {
    return {
        {"plain",
         Plain,
         {0x10, 0x18, 0x20},
         0,
         {0x10, 0x80, 0x18, 0x80, 0x20, 0x80}, // $8010 $8018 $8020
         Hit(0, 0x8000)},
        {"plain high byte below 0x80",
         Plain,
         {0x10, 0x18, 0x20},
         0,
         {0x10, 0x7F, 0x18, 0x7F, 0x20, 0x7F}, // $7F10 ...: not a CPU address
         std::nullopt},
        {"any base takes what CPU refuses",
         With(2, false, 2, false, Origin::Any),
         {0x10, 0x18, 0x20},
         0,
         {0x10, 0x00, 0x18, 0x00, 0x20, 0x00}, // 0010 0018 0020: counted from the file's start
         Hit(0, 0)},
        {"big-endian",
         With(2, true, 2, false, Origin::Cpu),
         {0x10, 0x18, 0x20},
         0,
         {0x80, 0x10, 0x80, 0x18, 0x80, 0x20}, // $8010 $8018 $8020, high byte first
         Hit(0, 0x8000)},
        {"24-bit",
         With(3, false, 3, false, Origin::Cpu),
         {0x10, 0x118},
         0,
         {0x10, 0x80, 0x02, 0x18, 0x81, 0x02}, // $028010 $028118
         Hit(0, 0x028000)},
        {"32-bit big-endian",
         With(4, true, 4, false, Origin::Any),
         {0x10, 0x20010},
         0,
         {0x00, 0x01, 0x00, 0x10, 0x00, 0x03, 0x00, 0x10}, // $00010010 $00030010
         Hit(0, 0x10000)},
        {"records of 4 bytes",
         With(2, false, 4, false, Origin::Cpu),
         {0x10, 0x18, 0x20},
         0,
         {0x10, 0x80, 0xAA, 0xBB, // $8010, then two bytes of another field
          0x18, 0x80, 0xCC, 0xDD, // $8018
          0x20, 0x80},            // $8020
         Hit(0, 0x8000)},
        {"split, high bytes 5 later",
         With(2, false, 1, true, Origin::Cpu),
         {0x10, 0x18, 0x20},
         0,
         {0x10, 0x18, 0x20,  // low bytes
          0x00, 0x00,        // something else
          0x80, 0x80, 0x80}, // high bytes
         Hit(5, 0x8000)},
        {"split big-endian, low bytes 3 later",
         With(2, true, 1, true, Origin::Cpu),
         {0x10, 0x118},
         0,
         {0x80, 0x81,  // high bytes
          0x00,        // something else
          0x10, 0x18}, // low bytes: $8010 $8118
         Hit(3, 0x8000)},
        {"self-relative",
         With(2, false, 2, false, Origin::Self),
         {0x10, 0x18, 0x20},
         0,
         {0xD0, 0xFF,  // -0x30 from 0x40 is 0x10
          0xD6, 0xFF,  // -0x2A from 0x42 is 0x18
          0xDC, 0xFF}, // -0x24 from 0x44 is 0x20
         Hit(0, 0)},
        {"an unknown entry is not tested",
         Plain,
         {0x10, Unknown, 0x20},
         0,
         {0x10, 0x80, 0x99, 0x99, 0x20, 0x80}, // $8010 $9999 $8020
         Hit(0, 0x8000)},
        {"one entry may differ",
         Plain,
         {0x10, 0x18, 0x20, 0x28},
         1,
         {0x10, 0x80, 0x18, 0x80, 0x77, 0x77, 0x28, 0x80}, // $8010 $8018 $7777 $8028
         Hit(0, 0x8000, {2})},
        {"the first entry may differ",
         Plain,
         {0x10, 0x18, 0x20, 0x30},
         1,
         {0x00, 0x90, 0x18, 0x80, 0x20, 0x80, 0x30, 0x80}, // $9000 $8018 $8020 $8030
         Hit(0, 0x8000, {0})},
        {"two differing entries are one too many",
         Plain,
         {0x10, 0x18, 0x20, 0x28},
         1,
         {0x10, 0x80, 0x18, 0x90, 0x77, 0x77, 0x28, 0x80}, // $8010 $9018 $7777 $8028
         std::nullopt},
    };
}

LayoutQuery QueryOf(const LayoutCase& c) {
    return {c.addresses, c.tolerance};
}

TEST(LayoutSearchTest, FindsEachLayoutsTable) {
    for (const LayoutCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> image(0x100, 0);
        std::copy(c.table.begin(), c.table.end(), image.begin() + TablePosition);
        LayoutHitList expected;
        if (c.expected)
            expected.push_back(c.expected->hit);
        LayoutHitList fast;
        LayoutHitList plain;
        SearchLayout(c.layout, QueryOf(c), image, fast);
        reference::SearchLayout(c.layout, QueryOf(c), image, plain);
        EXPECT_EQ(fast, expected);
        EXPECT_EQ(plain, expected);
        if (c.expected && fast.size() == 1) {
            EXPECT_EQ(MismatchedEntries(c.layout, QueryOf(c), image, fast[0]),
                      c.expected->mismatched);
        }
    }
}

TEST(LayoutSearchTest, EntriesLeadToTheirOffsets) {
    // The unknown entry's target is where the table says its string is.
    const std::vector<std::uint8_t> image = {
        0,    0,    0,    0,    0,    0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // header
        0x10, 0x80, 0x34, 0x92, 0x20, 0x80,                               // $8010 $9234 $8020
    };
    const LayoutQuery query{{0x10, Unknown, 0x20}, 0};
    LayoutHitList hits;
    SearchLayout(Layout{}, query, image, hits);
    ASSERT_EQ(hits.size(), 1U);
    EXPECT_EQ(EntryTarget(Layout{}, image, hits[0], 1), 0x1234);
    EXPECT_EQ(FirstEntryBytes(Layout{}, image, hits[0]), (std::vector<std::uint8_t>{0x10, 0x80}));
}

// Layout{} stores the window's tables, but the window's search differs from
// SearchLayout(Layout{}) in two ways, each a row here beside one where they
// agree.
struct WindowCase {
    const char* name;
    std::vector<std::int32_t> addresses;
    std::size_t at;                            // where the words are written
    std::vector<std::uint16_t> words;          // little-endian, in a zeroed image
    std::vector<std::uint32_t> window, layout; // each search's hit positions
};

TEST(LayoutSearchTest, ThePlainLayoutIsNotTheWindowsSearch) {
    const WindowCase cases[] = {
        // The window scans up to the image's size less 8.
        {"a table in the last eight bytes", {0x10, 0x18}, 0xFC, {0x8010, 0x8018}, {}, {0xFC}},
        {"a table before them", {0x10, 0x18}, 0xF0, {0x8010, 0x8018}, {0xF0}, {0xF0}},
        // Offsets all the same: the window finds each pair of equal words,
        // the layout search refuses the query.
        {"equal offsets", {0x10, 0x10}, 0x40, {0x8010, 0x8010, 0x8010}, {0x40, 0x42}, {}},
    };
    for (const WindowCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> image(0x100, 0x00);
        for (std::size_t i = 0; i < c.words.size(); ++i) {
            image[c.at + 2 * i] = static_cast<std::uint8_t>(c.words[i]);
            image[c.at + 2 * i + 1] = static_cast<std::uint8_t>(c.words[i] >> 8);
        }
        HitList windowHits;
        SearchByLengths(c.addresses, image, windowHits);
        std::vector<std::uint32_t> window;
        for (const PointerHit& hit : windowHits)
            window.push_back(hit.position);
        EXPECT_EQ(window, c.window);

        LayoutQuery query;
        for (const std::int32_t address : c.addresses)
            query.addresses.emplace_back(address);
        LayoutHitList layoutHits;
        SearchLayout(Layout{}, query, image, layoutHits);
        std::vector<std::uint32_t> layout;
        for (const LayoutHit& hit : layoutHits)
            layout.push_back(hit.position);
        EXPECT_EQ(layout, c.layout);
        EXPECT_EQ(QueryProblem(query).has_value(), c.layout.empty());
    }
}

TEST(LayoutSearchTest, TablesStayInsideTheImageAndPastTheHeader) {
    // The same table at the first and the last place it fits, and once cut
    // short by the image's end and once starting inside the header.
    const std::vector<std::uint8_t> table = {0x10, 0x80, 0x18, 0x80};
    for (const std::size_t header : {std::size_t{0}, std::size_t{16}, std::size_t{528}}) {
        SCOPED_TRACE(header);
        Layout layout;
        layout.headerSize = header;
        std::vector<std::uint8_t> image(header + 64, 0);
        std::copy(table.begin(), table.end(), image.begin() + static_cast<std::ptrdiff_t>(header));
        std::copy(table.begin(), table.end(), image.end() - 4);
        if (header >= 4)
            std::copy(table.begin(), table.end(),
                      image.begin() + static_cast<std::ptrdiff_t>(header - 4));
        image.push_back(0x10); // a last table that would need one more byte
        image.push_back(0x80);
        image.push_back(0x18);
        LayoutHitList hits;
        SearchLayout(layout, {{0x10, 0x18}, 0}, image, hits);
        ASSERT_EQ(hits.size(), 2U);
        EXPECT_EQ(hits[0].position, header);
        EXPECT_EQ(hits[1].position, header + 60);
    }
}

TEST(LayoutSearchTest, ProblemsAreNamed) {
    EXPECT_EQ(LayoutProblem(With(5, false, 5, false, Origin::Cpu)),
              "a width of 5 is not 2, 3 or 4");
    EXPECT_EQ(LayoutProblem(With(3, false, 2, false, Origin::Cpu)),
              "a stride of 2 is less than the width 3");
    EXPECT_EQ(LayoutProblem(With(2, false, 1, true, Origin::Cpu)), std::nullopt);
    EXPECT_EQ(QueryProblem({{0x10, Unknown}, 0}), "at least two offsets must be known");
    EXPECT_EQ(QueryProblem({{0x10, 0x18, 0x20, 0x28}, 2}),
              "a tolerance of 2 needs more than 4 known offsets");
    EXPECT_EQ(QueryProblem({{0x10, 0x18, 0x20}, 1}), std::nullopt);
    // One offset for every entry that must match: any run of padding would.
    EXPECT_EQ(QueryProblem({{0x10, Unknown, 0x10}, 0}),
              "the known offsets are all the same, and any table whose pointers all lead to "
              "one place would match");
    EXPECT_EQ(QueryProblem({{0x10, 0x10, 0x18}, 1}),
              "2 of the 3 known offsets are the same, and with a tolerance of 1 any table "
              "whose pointers all lead to one place would match");
    EXPECT_EQ(QueryProblem({{0x10, 0x10, 0x18}, 0}), std::nullopt);
    EXPECT_EQ(QueryProblem({{0x10, 0x10, 0x10, 0x18, 0x20}, 1}), std::nullopt);
}

TEST(LayoutSearchTest, NamesSayWhatDiffersFromPlain) {
    EXPECT_EQ(LayoutName(Plain), "16-bit LE, CPU");
    EXPECT_EQ(LayoutName(With(3, true, 5, false, Origin::Any)), "24-bit BE, stride 5, any base");
    EXPECT_EQ(LayoutName(With(2, false, 1, true, Origin::Self)), "16-bit LE split, self-relative");
}

// Images of few distinct byte values, so that near-misses are common.
std::vector<std::uint8_t> NearMissImage(std::mt19937& random) {
    std::vector<std::uint8_t> image(700);
    const unsigned alphabet = 2 + random() % 6;
    for (auto& byte : image)
        byte = static_cast<std::uint8_t>(0x7E + random() % alphabet);
    return image;
}

// Offsets close together, one of them unknown from four entries on, and a
// tolerance of up to two where enough are known.
LayoutQuery NearMissQuery(std::mt19937& random) {
    const std::size_t entries = 2 + random() % 6;
    LayoutQuery query;
    query.tolerance = entries >= 5 ? random() % (entries >= 6 ? 3 : 2) : 0;
    std::int64_t address = random() % 0x300;
    for (std::size_t j = 0; j < entries; ++j) {
        query.addresses.emplace_back(address);
        address += static_cast<std::int64_t>(random() % 5) - 1;
    }
    if (entries >= 4)
        query.addresses[random() % entries] = Unknown;
    return query;
}


// The whole image in one part; parts of three blocks on three threads (the
// last nine blocks in parts of one), so that every part's edge lies inside
// the test images; and the first part alone before the rest go to threads.
const std::array<detail::SearchParts, 3> Parts = {
    detail::SearchParts{}, detail::SearchParts{192, 3},
    detail::SearchParts{192, 0, std::chrono::microseconds{0}}};

// Each fast path turned off in turn: when a search with all of them on
// disagrees with the plain loops, the one whose absence makes it agree is
// the path at fault. Two of them join layouts, and a search of one layout
// never takes them.
struct FastPathOff {
    const char* name;
    detail::FastPaths paths;
    bool joinsLayouts;
};
const std::array<FastPathOff, 5> FastPathsOff = {{
    {"multi-layout prefilter off", {.multiLayoutPrefilter = false}, true},
    {"split pair pass off", {.splitPairPass = false}, false},
    {"derived CPU layouts off", {.derivedCpuLayouts = false}, true},
    {"split marks off", {.splitMarks = false}, false},
    {"majority lanes off", {.majorityLanes = false}, false},
}};

// Every kernel this machine runs finds exactly the plain loops' hits, in one
// part and in many, and with each fast path it takes off, in parts on threads.
void ExpectEveryKernelAgrees(const Layout& layout, const LayoutQuery& query,
                             std::span<const std::uint8_t> image, const LayoutHitList& plain) {
    for (const detail::Kernel kernel : test::TestedKernels()) {
        for (const detail::SearchParts parts : Parts) {
            LayoutHitList fast;
            detail::SearchLayoutWith(kernel, layout, query, image, fast, MaxLayoutHits, parts);
            EXPECT_EQ(fast, plain) << LayoutName(layout) << ", kernel " << detail::KernelName(kernel)
                                   << ", parts of " << parts.positions;
        }
        for (const FastPathOff& off : FastPathsOff) {
            if (off.joinsLayouts)
                continue;
            LayoutHitList fast;
            detail::SearchLayoutWith(kernel, layout, query, image, fast, MaxLayoutHits, Parts[1],
                                     off.paths);
            EXPECT_EQ(fast, plain) << LayoutName(layout) << ", kernel "
                                   << detail::KernelName(kernel) << ", " << off.name;
        }
    }
}

// The one pass for many layouts, on every kernel this machine runs, gives the
// plain loops' hits for the last of its layouts, one list of plain each, and
// so it does with each fast path off.
void ExpectOnePassAgrees(std::span<const Layout> layouts, const LayoutQuery& query,
                         std::span<const std::uint8_t> image,
                         std::span<const LayoutHitList> plain) {
    const std::size_t first = layouts.size() - plain.size();
    const auto expectAgrees = [&](const std::vector<LayoutHitList>& fast, const std::string& run) {
        ASSERT_EQ(fast.size(), layouts.size());
        for (std::size_t l = 0; l < plain.size(); ++l)
            EXPECT_EQ(fast[first + l], plain[l]) << LayoutName(layouts[first + l]) << ", " << run;
    };
    for (const detail::Kernel kernel : test::TestedKernels()) {
        const std::string name = std::string("kernel ").append(detail::KernelName(kernel));
        for (const detail::SearchParts parts : Parts) {
            std::vector<LayoutHitList> fast;
            detail::SearchLayoutsWith(kernel, layouts, query, image, fast, MaxLayoutHits, parts);
            expectAgrees(fast, name + ", parts of " + std::to_string(parts.positions));
        }
        for (const FastPathOff& off : FastPathsOff) {
            std::vector<LayoutHitList> fast;
            detail::SearchLayoutsWith(kernel, layouts, query, image, fast, MaxLayoutHits, Parts[1],
                                      off.paths);
            expectAgrees(fast, name + ", " + off.name);
        }
    }
}

// The fast search gives exactly the plain loops' hits for every layout, with
// unknown entries and tolerance, on every kernel this machine runs.
TEST(LayoutSearchTest, FastSearchAgreesWithTheReference) {
    std::mt19937 random(11);
    std::vector<Layout> layouts;
    for (const std::size_t width : {2, 3, 4})
        for (const bool bigEndian : {false, true})
            for (const Origin origin : {Origin::Cpu, Origin::Any, Origin::Self}) {
                layouts.push_back(With(width, bigEndian, width, false, origin));
                layouts.push_back(With(width, bigEndian, width + 3, false, origin));
                layouts.push_back(With(width, bigEndian, 1, true, origin));
                layouts.push_back(With(width, bigEndian, 2, true, origin));
            }
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(LayoutName(layout));
        for (int round = 0; round < 4; ++round) {
            const std::vector<std::uint8_t> image = NearMissImage(random);
            const LayoutQuery query = NearMissQuery(random);
            if (QueryProblem(query))
                continue;
            LayoutHitList plain;
            reference::SearchLayout(layout, query, image, plain);
            ExpectEveryKernelAgrees(layout, query, image, plain);
        }
    }
}

// Word tables whose first known entries lie next to each other, with and
// without tolerance, start at every place within a cache line: the first
// stage reads their words by loads or by shifts across loads, as the place
// suits, and must still give the reference's hits. Planted tables, some
// with entries changed, sit in both halves of 64-position blocks.
TEST(LayoutSearchTest, WordTablesAgreeWithTheReferenceAtEveryAlignment) {
    std::mt19937 random(13);
    constexpr std::size_t ImageSize = 1500;
    std::vector<std::uint8_t> buffer(ImageSize + 2 * 64);
    const std::size_t aligned = (64 - reinterpret_cast<std::uintptr_t>(buffer.data()) % 64) % 64;
    LayoutQuery query;
    for (const std::int64_t address : {0x210, 0x218, 0x22A, 0x22B, 0x240, 0x251, 0x260, 0x270})
        query.addresses.emplace_back(address);
    std::size_t planted = 0, found = 0;
    for (std::size_t shift = 0; shift < 64; ++shift) {
        const std::span<std::uint8_t> image(buffer.data() + aligned + shift, ImageSize);
        for (auto& byte : image)
            byte = static_cast<std::uint8_t>(random());
        for (int table = 0; table < 6; ++table) {
            const std::size_t position = 16 + random() % (ImageSize - 16 - 16);
            const std::size_t changed = random() % 4;
            for (std::size_t i = 0; i < query.addresses.size(); ++i) {
                const auto value = static_cast<std::uint16_t>(0x8000 + *query.addresses[i] +
                                                              (i < changed ? 1 : 0));
                image[position + 2 * i] = static_cast<std::uint8_t>(value);
                image[position + 2 * i + 1] = static_cast<std::uint8_t>(value >> 8);
            }
            ++planted;
        }
        for (const Origin origin : {Origin::Cpu, Origin::Any, Origin::Self})
            for (query.tolerance = 0; query.tolerance <= 3; ++query.tolerance) {
                const Layout layout = With(2, false, 2, false, origin);
                LayoutHitList plain;
                reference::SearchLayout(layout, query, image, plain);
                if (origin == Origin::Cpu)
                    found += plain.size();
                SCOPED_TRACE("tolerance " + std::to_string(query.tolerance) + ", start " +
                             std::to_string(shift));
                ExpectEveryKernelAgrees(layout, query, image, plain);
            }
    }
    // Tables found with each tolerance at least their changed entries.
    EXPECT_GT(found, planted);
}

// Split tables with two known entries get a pass of their own over chunks
// of positions: tables across the chunks' edges and at the image's end are
// found as the plain loops find them.
TEST(LayoutSearchTest, SplitTablesWithTwoKnownEntriesAgreeAcrossChunks) {
    std::mt19937 random(13);
    std::vector<std::uint8_t> image(16 + 16384 + 600);
    for (auto& byte : image)
        byte = static_cast<std::uint8_t>(0x7E + random() % 4);
    const Layout layouts[] = {
        With(2, false, 1, true, Origin::Cpu), With(2, true, 1, true, Origin::Any),
        With(2, false, 2, true, Origin::Self), With(2, true, 2, true, Origin::Cpu),
        // Entries so far apart that the nearest distance is past 64.
        With(2, false, 33, true, Origin::Any), With(2, true, 33, true, Origin::Any)};
    // Entry 0 unknown, the CPU test is on a byte neither known entry holds;
    // the last unknown, the table ends past the known entries' bytes; the
    // difference's low byte $00.
    const LayoutQuery queries[] = {{{0x100, 0x101}, 0},
                                   {{0x100, Unknown, 0x103}, 0},
                                   {{Unknown, 0x100, 0x101}, 0},
                                   {{0x100, 0x101, Unknown, Unknown}, 0},
                                   {{0x100, 0x200, Unknown}, 0}};
    for (const Layout& layout : layouts)
        for (const LayoutQuery& query : queries) {
            SCOPED_TRACE(LayoutName(layout));
            LayoutHitList plain;
            reference::SearchLayout(layout, query, image, plain);
            ASSERT_GT(plain.size(), 100u);
            ExpectEveryKernelAgrees(layout, query, image, plain);
        }
}

// The one pass for many layouts finds what each layout's own search finds,
// for --all-layouts' list and for layouts whose bytes overlap in other ways.
TEST(LayoutSearchTest, OnePassForManyLayoutsAgreesWithTheReference) {
    std::mt19937 random(12);
    std::vector<Layout> layouts = AllLayouts(16);
    for (const Layout& layout : AllLayouts(3))
        if (layout.stride <= 4)
            layouts.push_back(layout);
    layouts.push_back(With(4, true, 11, false, Origin::Self));
    for (int round = 0; round < 16; ++round) {
        const std::vector<std::uint8_t> image = NearMissImage(random);
        LayoutQuery query = NearMissQuery(random);
        // Every other round without tolerance, as --all-layouts mostly runs:
        // one wide test per unsplit layout, two one-byte tests per split one.
        if (round % 2 == 1)
            query.tolerance = 0;
        if (QueryProblem(query))
            continue;
        std::vector<LayoutHitList> plain(layouts.size());
        for (std::size_t l = 0; l < layouts.size(); ++l)
            reference::SearchLayout(layouts[l], query, image, plain[l]);
        ExpectOnePassAgrees(layouts, query, image, plain);
    }
}

// Offsets close together, with unknown entries and tolerance, and offsets
// whose low bytes are alike; two known entries whose difference's low byte
// is $00, and with it the high byte $FF.
const LayoutQuery UniformRunQueries[] = {
    {{0x1234, 0x1250, 0x1277}, 0},
    {{0x1234, 0x1250}, 0},
    {{0x100, 0x200}, 0},
    {{0x200, 0x100}, 0},
    {{0x1234, Unknown, 0x1250, 0x1277, 0x1290, 0x12A0}, 1},
    {{0x1234, 0x1250, 0x1277, 0x1290, 0x12A0}, 2},
    {{0x100, 0x200, 0x300}, 0},
};

std::vector<std::uint8_t> RandomBytes(std::mt19937& random, std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (auto& byte : bytes)
        byte = static_cast<std::uint8_t>(random());
    return bytes;
}

// Writes a split table of the first query's offsets as CPU addresses.
void PlantSplitTable(std::vector<std::uint8_t>& image, const Layout& layout, std::size_t position,
                     std::size_t distance, bool lastOneOff) {
    const LayoutQuery& query = UniformRunQueries[0];
    for (std::size_t entry = 0; entry < query.addresses.size(); ++entry) {
        const std::uint32_t value = 0x8000 + static_cast<std::uint32_t>(*query.addresses[entry]) -
                                    (lastOneOff && entry + 1 == query.addresses.size() ? 1 : 0);
        for (std::size_t byte = 0; byte < layout.width; ++byte) {
            const std::size_t weight = layout.bigEndian ? layout.width - 1 - byte : byte;
            image[position + entry * layout.stride + byte * distance] =
                static_cast<std::uint8_t>(value >> (8 * weight));
        }
    }
}

// Each layout's search, alone and in the one pass for many layouts, finds
// what the plain loops find for each query; returns how many hits those are.
std::size_t ExpectSplitSearchesAgree(std::span<const std::uint8_t> image,
                                     const std::vector<Layout>& layouts) {
    std::size_t found = 0;
    for (const LayoutQuery& query : UniformRunQueries) {
        SCOPED_TRACE("tolerance " + std::to_string(query.tolerance));
        std::vector<LayoutHitList> plain(layouts.size());
        for (std::size_t l = 0; l < layouts.size(); ++l) {
            reference::SearchLayout(layouts[l], query, image, plain[l]);
            found += plain[l].size();
            ExpectEveryKernelAgrees(layouts[l], query, image, plain[l]);
        }
        std::vector<Layout> many = AllLayouts(16);
        many.insert(many.end(), layouts.begin(), layouts.end());
        ExpectOnePassAgrees(many, query, image, plain);
    }
    return found;
}

// Runs of uniform bytes pass a split table's near test at every position
// when the offsets' high bytes are alike (big-endian) or their low bytes
// are (little-endian). There the search reads distances from far marks made
// once for a window of positions: tables planted all along the runs, across
// those windows' edges, at the nearest and farthest distances, some with an
// entry changed, are found as the plain loops find them.
TEST(LayoutSearchTest, SplitTablesInUniformRunsAgreeWithTheReference) {
    std::mt19937 random(17);
    std::vector<std::uint8_t> image = RandomBytes(random, 16 + 5200);
    // $92 is the high byte the first offsets give, $00 the padding's.
    std::fill(image.begin() + 300, image.begin() + 4700, 0x92);
    std::fill(image.begin() + 4800, image.begin() + 5100, 0x00);
    // Tables 320 bytes apart along the run of $92 (the high bytes
    // big-endian, the low bytes little-endian), each at its own distance.
    for (std::size_t table = 0; table < 13; ++table) {
        const std::size_t distance = table % 7 == 0 ? 3 : table % 7 == 1 ? 256 : 3 + random() % 250;
        PlantSplitTable(image, With(2, table % 2 == 1, 1, true, Origin::Cpu), 310 + 320 * table,
                        distance, table % 5 == 4);
    }
    const std::size_t found = ExpectSplitSearchesAgree(
        image, {With(2, false, 1, true, Origin::Cpu), With(2, false, 2, true, Origin::Self),
                With(2, true, 1, true, Origin::Cpu), With(2, true, 2, true, Origin::Any),
                With(2, true, 1, true, Origin::Self)});
    EXPECT_GT(found, 13u);
}

// Wider split tables, in a run of $00 that their top bytes share: big-endian
// the far byte marked is the lowest, (width - 1) distances on.
TEST(LayoutSearchTest, WideSplitTablesInUniformRunsAgreeWithTheReference) {
    std::mt19937 random(19);
    std::vector<std::uint8_t> image = RandomBytes(random, 16 + 3000);
    std::fill(image.begin() + 200, image.begin() + 2900, 0x00);
    const std::vector<Layout> layouts = {
        With(3, true, 1, true, Origin::Cpu), With(4, true, 1, true, Origin::Any),
        With(4, true, 2, true, Origin::Self), With(3, false, 1, true, Origin::Cpu),
        With(4, false, 1, true, Origin::Any)};
    for (std::size_t table = 0; table < 10; ++table) {
        const Layout& layout = layouts[table % 2 == 0 ? table % 4 / 2 : 3 + table % 4 / 2];
        const std::size_t distance = table % 5 == 0 ? 3 : 3 + random() % 78;
        PlantSplitTable(image, layout, 210 + 260 * table, distance, table % 3 == 2);
    }
    const std::size_t found = ExpectSplitSearchesAgree(image, layouts);
    EXPECT_GT(found, 10u);
}

// Writes a table of the query's offsets plus base at position, the first
// `changed` known entries one more.
void PlantTable(std::span<std::uint8_t> image, const Layout& layout, const LayoutQuery& query,
                std::size_t position, std::size_t distance, std::int64_t base,
                std::size_t changed) {
    for (std::size_t entry = 0; entry < query.addresses.size(); ++entry) {
        std::int64_t value = base + query.addresses[entry].value_or(0) + (entry < changed ? 1 : 0);
        if (layout.origin == Origin::Self)
            value -= static_cast<std::int64_t>(position + entry * layout.stride);
        for (std::size_t weight = 0; weight < layout.width; ++weight)
            image[position + detail::ByteOffset(layout, entry, detail::StoredIndex(layout, weight),
                                                distance)] =
                static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> (8 * weight));
    }
}

struct PeriodicCase {
    const char* name;
    std::vector<std::uint8_t> period;
    Layout layout;
    std::size_t known; // offsets 0x1010 on, step apart
    std::int64_t step;
    std::int64_t oddEntriesOn; // added to every odd entry's offset
    std::size_t tolerance;
};

// Bytes that repeat with a short period pass a tolerant prefilter at nearly
// every position and distance: its pairs of neighbours where their bytes
// differ by the wanted difference plus a borrow the test allows, and with
// 2K + 1 known entries its pair of the first and last entry at every one
// when their distance is a multiple of the period. Such candidates are
// screened sixteen at a time. Tables planted in the bytes, with up to the
// tolerance of their entries changed and with one more, at each place of
// sixteen lanes and as far on as the image allows, are found as the plain
// loops find them. With 24-bit offsets 64 KB apart, tables one table's low
// 16 bits hold agree in the screen and not in the verifier.
TEST(LayoutSearchTest, TolerantTablesInPeriodicBytesAgreeWithTheReference) {
    const std::vector<std::uint8_t> three = {0x80, 0x81, 0x82};
    const std::vector<std::uint8_t> two = {0x00, 0x01};
    const std::vector<std::uint8_t> five = {0x10, 0x80, 0x11, 0x80, 0x90};
    const PeriodicCase cases[] = {
        {"16-bit LE split self-relative, 2K + 1 known", three,
         With(2, false, 1, true, Origin::Self), 31, 1, 0, 15},
        {"16-bit LE split self-relative, 2K + 2 known", three,
         With(2, false, 1, true, Origin::Self), 32, 1, 0, 15},
        {"16-bit BE split any base", three, With(2, true, 1, true, Origin::Any), 9, 3, 0, 4},
        {"16-bit BE split CPU, stride 2", five, With(2, true, 2, true, Origin::Cpu), 9, 5, 0, 4},
        {"24-bit LE split any base", two, With(3, false, 1, true, Origin::Any), 9, 2, 0, 4},
        {"16-bit BE, stride 4, any base", three, With(2, true, 4, false, Origin::Any), 41, 1, 0,
         20},
        {"16-bit LE, self-relative", two, With(2, false, 2, false, Origin::Self), 9, 2, 0, 4},
        {"32-bit BE, stride 7, CPU", five, With(4, true, 7, false, Origin::Cpu), 11, 1, 0, 5},
        {"24-bit LE, offsets 64 KB apart", three, With(3, false, 3, false, Origin::Any), 9, 1,
         0x10000, 4},
        {"24-bit LE split, offsets 64 KB apart", two, With(3, false, 1, true, Origin::Self), 9, 2,
         0x10000, 4},
    };
    for (const PeriodicCase& c : cases) {
        SCOPED_TRACE(c.name);
        LayoutQuery query;
        for (std::size_t entry = 0; entry < c.known; ++entry)
            query.addresses.emplace_back(0x1010 + c.step * static_cast<std::int64_t>(entry) +
                                         (entry % 2 == 1 ? c.oddEntriesOn : 0));
        query.tolerance = c.tolerance;
        ASSERT_EQ(QueryProblem(query), std::nullopt);
        // Tables at sixteen positions, each at its own place of sixteen
        // lanes, with 0 to K + 1 entries changed; split ones each at its own
        // distance.
        const auto distanceOf = [&](std::size_t table) { return c.layout.split ? 40 + table : 0; };
        const std::size_t extent = detail::Extent(c.layout, c.known, distanceOf(16));
        const std::size_t apart = (extent / 16 + 1) * 16 + 1;
        std::vector<std::uint8_t> image(16 + 20 + 16 * apart + extent);
        for (std::size_t at = 16; at < image.size(); ++at)
            image[at] = c.period[(at - 16) % c.period.size()];
        const std::int64_t base = c.layout.origin == Origin::Cpu ? 0x7000 : 0x123;
        std::size_t planted = 0;
        for (std::size_t table = 0; table < 16; ++table) {
            const std::size_t position = 20 + apart * table;
            const std::size_t changed = table % (c.tolerance + 2);
            PlantTable(image, c.layout, query, position, distanceOf(table), base, changed);
            if (c.oddEntriesOn != 0 && table % 3 == 0) {
                // Every odd entry's 64 KB left out: the low 16 bits agree.
                LayoutQuery near = query;
                for (std::size_t entry = 1; entry < c.known; entry += 2)
                    *near.addresses[entry] -= c.oddEntriesOn;
                PlantTable(image, c.layout, near, position, distanceOf(table), base, 0);
            } else {
                planted += changed <= c.tolerance;
            }
        }
        // The last table as far on as the image allows.
        PlantTable(image, c.layout, query, image.size() - extent, distanceOf(16), base,
                   c.tolerance);
        LayoutHitList plain;
        reference::SearchLayout(c.layout, query, image, plain);
        EXPECT_GT(plain.size(), planted);
        ExpectEveryKernelAgrees(c.layout, query, image, plain);
    }
}

} // namespace
} // namespace varnis

namespace varnis {
namespace {

struct AlikeCase {
    const char* name;
    bool bigEndian;
    // Bytes written at 0x40 and at 0x60 of a zeroed image.
    std::vector<std::uint8_t> at40, at60;
    // The hits left, each with the tables it stands for.
    std::vector<LayoutHit> expected;
};

TEST(LayoutSearchTest, AlikeSplitTablesAreOneCandidate) {
    const AlikeCase cases[] = {
        // The high bytes' run of $90 holds the three read from 0x60 to 0x65.
        {"LE, high bytes all one value",
         false,
         {0x10, 0x18, 0x20},
         {0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90},
         {{0x40, 0x20, 0x9000, 5}}},
        // A distance further reads $91 as the last high byte.
        {"LE, the run of one value ends with the table",
         false,
         {0x10, 0x18, 0x20},
         {0x90, 0x90, 0x90, 0x91},
         {{0x40, 0x20, 0x9000, 0}}},
        // Big-endian the high bytes come first: positions 0x40 to 0x45 read
        // them, each with the low bytes at 0x60.
        {"BE, high bytes all one value",
         true,
         {0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90},
         {0x10, 0x18, 0x20},
         {{0x40, 0x20, 0x9000, 5}}},
    };
    const LayoutQuery query{{0x10, 0x18, 0x20}, 0};
    for (const AlikeCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> image(0x200, 0x00);
        std::copy(c.at40.begin(), c.at40.end(), image.begin() + 0x40);
        std::copy(c.at60.begin(), c.at60.end(), image.begin() + 0x60);
        const Layout layout = With(2, c.bigEndian, 1, true, Origin::Cpu);
        LayoutHitList hits;
        SearchLayout(layout, query, image, hits);
        LayoutHitList referenceHits;
        reference::SearchLayout(layout, query, image, referenceHits);
        EXPECT_EQ(hits, c.expected);
        EXPECT_EQ(referenceHits, c.expected);
        // The hit stands for each table of the run and no other.
        const std::uint32_t run = c.expected.front().alikeTables;
        for (std::uint32_t k = 0; k <= run + 1; ++k) {
            const std::size_t position = c.bigEndian ? 0x40 + k : 0x40;
            const std::size_t distance = c.bigEndian ? 0x20 - k : 0x20 + k;
            EXPECT_EQ(HitCovers(layout, hits.front(), position, distance), k <= run) << k;
        }
        // Two known entries get a pass of their own, which big-endian may
        // try each table of a run, the last with no alike table after it.
        const LayoutQuery two{{0x10, 0x18}, 0};
        LayoutHitList twoHits;
        SearchLayout(layout, two, image, twoHits);
        LayoutHitList twoReference;
        reference::SearchLayout(layout, two, image, twoReference);
        EXPECT_FALSE(twoReference.empty());
        EXPECT_EQ(twoHits, twoReference);
    }
}

// Bytes rising one by one: with offsets 0x101 apart nearly every distance of
// every position is a split table of the query. A search keeps so many
// hits in all, over every layout it runs, and then fails with its text.
TEST(LayoutSearchTest, ASearchGivesUpPastItsBoundOnHits) {
    std::vector<std::uint8_t> image(16 + 0x200);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>(i);
    const LayoutQuery query{{0x10, 0x111}, 0};
    const Layout split = With(2, false, 1, true, Origin::Any);
    LayoutHitList hits;
    detail::SearchLayoutWith(detail::BestKernel(), split, query, image, hits, 200000);
    ASSERT_GT(hits.size(), 200u);
    const std::size_t found = hits.size();
    const auto throwsPast = [&](auto search, std::size_t most) {
        try {
            search(most);
            ADD_FAILURE() << "no error past " << most;
        } catch (const RomError& error) {
            EXPECT_STREQ(error.what(), TooManyTablesText(most).c_str());
        }
    };
    throwsPast([&](std::size_t most) {
        LayoutHitList some;
        detail::SearchLayoutWith(detail::BestKernel(), split, query, image, some, most);
    }, found - 1);
    // Two layouts of fewer hits each, but more between them, and the same
    // searched in parts on threads that share the bound.
    const std::vector<Layout> both = {split, With(2, false, 1, true, Origin::Cpu)};
    for (const detail::SearchParts parts : {detail::SearchParts{}, detail::SearchParts{64, 4}})
        throwsPast(
            [&](std::size_t most) {
                std::vector<LayoutHitList> some;
                detail::SearchLayoutsWith(detail::BestKernel(), both, query, image, some, most,
                                          parts);
            },
            found + 1);
    EXPECT_EQ(TooManyTablesText(MaxLayoutHits),
              "More than 2,000,000 tables match these offsets: give more of them");
}

// Uniform bytes where one side of a split table lies, and bytes rising by 8
// where the other does: with offsets 8 apart every distance into the
// uniform bytes matches. Each run of alike tables is one hit, so the hits
// stay as many as the positions, not 255 times as many.
TEST(LayoutSearchTest, UniformBytesGiveOneHitForEachRunOfAlikeTables) {
    std::vector<std::uint8_t> image(0x400, 0x90);
    for (std::size_t i = 0; i < 0x100; ++i) {
        image[i] = static_cast<std::uint8_t>(8 * i);
        image[0x300 + i] = static_cast<std::uint8_t>(8 * i);
    }
    const LayoutQuery query{{0x10, 0x18}, 0};
    for (const bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "BE" : "LE");
        Layout layout = With(2, bigEndian, 1, true, Origin::Any);
        // Headerless, a run may start at the image's first byte.
        layout.headerSize = 0;
        LayoutHitList hits;
        SearchLayout(layout, query, image, hits);
        LayoutHitList referenceHits;
        reference::SearchLayout(layout, query, image, referenceHits);
        EXPECT_EQ(hits, referenceHits);
        ExpectEveryKernelAgrees(layout, query, image, referenceHits);
        // Little-endian a run holds one position's distances; big-endian it
        // runs a position on and a distance back, from the first position or
        // the farthest distance.
        EXPECT_LE(hits.size(), bigEndian ? 2 * image.size() : image.size());
        std::size_t tables = 0;
        for (const LayoutHit& hit : hits)
            tables += hit.alikeTables + 1;
        EXPECT_GT(tables, 20 * image.size()) << hits.size();
    }
}

} // namespace
} // namespace varnis
