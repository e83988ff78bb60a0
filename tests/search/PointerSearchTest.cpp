/*
 * Runs the pointer searches over small images built in memory and compares the hits with
 * hand-worked positions, then with plain reference loops on generated images. The lengths search
 * looks for little-endian words whose successive differences equal those of the given addresses.
 * The set-off search takes one address and looks for its low byte followed by a high byte from an
 * accepted set. Both append to the caller's list, so the helpers start with an empty one, while
 * the kernel comparisons clear or preload theirs. The random images come from fixed seeds, so a
 * failing round repeats on the next run.
 */
#include "search/pointer/PointerSearch.h"

#include "search/rom/HexText.h"
#include "search/pointer/LengthMatcher.h"

#include "search/pointer/ResultText.h"
#include "search/rom/RomImage.h"
#include "tests/search/HitPositions.h"
#include "tests/search/TestedKernels.h"

#include <gtest/gtest.h>

#include <array>
#include <random>

namespace varnis {
namespace {

using testing::Positions;

using detail::Kernel;

// An image of the given size filled with fill, with bytes placed at p.
std::vector<std::uint8_t> ImageWith(std::size_t size, std::size_t p,
                                    std::initializer_list<std::uint8_t> bytes,
                                    std::uint8_t fill = 0x00) {
    // The copy does not grow the image, so p plus the number of bytes must not exceed size.
    std::vector<std::uint8_t> image(size, fill);
    std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(p));
    return image;
}

HitList ByLengths(std::vector<std::int32_t> addresses, const std::vector<std::uint8_t>& image) {
    HitList hits;
    SearchByLengths(addresses, image, hits);
    return hits;
}

HitList BySetOff(std::int32_t address, const std::vector<std::uint8_t>& image) {
    HitList hits;
    SearchBySetOff(address, image, hits);
    return hits;
}

TEST(FormatHit, ShowsThePointerInFileByteOrderAndThePosition) {
    // A hit holds the position, the low byte and the high byte. The word 0x8100 is stored as 00 81
    // and therefore prints as $0081.
    EXPECT_EQ(FormatHit({0x2010, 0x00, 0x81}), "  Pointer: $0081  /  Bias: 0x2010");
    EXPECT_EQ(FormatHit({0x20, 0x05, 0xA0}), "  Pointer: $05A0  /  Bias: 0x20");
    // OffsetText gives the position in decimal: 0x2000 is 8192.
    EXPECT_EQ(OffsetText({0x2000, 0x10, 0x80}), "8192");
    // The position as Hex2 at every length, against the plain formatting.
    for (const std::uint32_t position :
         {0x0u, 0x5u, 0x10u, 0xFFu, 0x100u, 0xABCDu, 0x10000u, 0x3FC008u, 0xFFFFFFFFu}) {
        const PointerHit hit{position, 0xAB, 0x0C};
        EXPECT_EQ(FormatHit(hit), "  Pointer: $AB0C  /  Bias: 0x" + Hex2(position));
    }
    std::string text = "x";
    AppendHit(text, {0x810, 0x00, 0x90});
    EXPECT_EQ(text, "x  Pointer: $0090  /  Bias: 0x810");
}

TEST(SearchByLengths, FindsTheTableOfTheAddresses) {
    const auto image = ImageWith(0x4010, 0x2000,
                                 {
                                     0x10, 0x80, // $8010
                                     0x18, 0x80, // $8018
                                     0x20, 0x80, // $8020
                                 });
    // The addresses step by 8 and 8, as do the words 0x8010, 0x8018 and 0x8020. The zeros around
    // the table have no such steps, so exactly one hit is expected.
    const HitList hits = ByLengths({0x10, 0x18, 0x20}, image);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(FormatHit(hits[0]), "  Pointer: $1080  /  Bias: 0x2000");
    EXPECT_EQ(OffsetText(hits[0]), "8192");
}

TEST(SearchByLengths, TestsOnlyTheDifferencesAndTheFirstHighByte) {
    // Differences are taken as full signed values, not modulo 65536: 0xFFF8 to 0x0008 is -0xFFF0,
    // so it does not match a step of 0x10. Only the first word needs a high byte of at least 0x80;
    // in the second case 0x8000 is followed by 0x0000, which matches the step of -0x8000. In the
    // last case five bytes of 0x80 hold two equal words at 0x100 and again at 0x101, so a hit must
    // not make the scan skip the next position.
    const struct {
        const char* what;
        std::vector<std::int32_t> addresses;
        std::vector<std::uint8_t> table; // placed at 0x100 in a zero image
        std::vector<std::uint32_t> positions;
    } cases[] = {
        {"first high byte 0x7F", {0x10, 0x18, 0x20}, {0x10, 0x7F, 0x18, 0x7F, 0x20, 0x7F}, {}},
        {"later high bytes free", {0x8000, 0x0}, {0x00, 0x80, 0x00, 0x00}, {0x100}},
        {"descending", {0x300, 0x200, 0x100}, {0x00, 0x93, 0x00, 0x92, 0x00, 0x91}, {0x100}},
        {"equal addresses", {0x40, 0x40}, {0x34, 0x92, 0x34, 0x92}, {0x100}},
        {"wrap past FFFF", {0x10, 0x20}, {0xF8, 0xFF, 0x08, 0x00}, {}},
        {"crossing 8000 upward", {0x0, 0x10}, {0xF8, 0xBF, 0x08, 0xC0}, {0x100}},
        {"overlapping hits", {0x0, 0x0}, {0x80, 0x80, 0x80, 0x80, 0x80}, {0x100, 0x101}},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> image(0x200, 0x00);
        std::copy(c.table.begin(), c.table.end(), image.begin() + 0x100);
        EXPECT_EQ(Positions(ByLengths(c.addresses, image)), c.positions) << c.what;
    }
}

TEST(SearchByLengths, ScansFrom16ToTheLengthLess8) {
    constexpr std::size_t size = 0x4010;
    const std::initializer_list<std::uint8_t> table = {0x00, 0x80, 0x08, 0x80};
    const std::vector<std::int32_t> addresses = {0x10, 0x18};
    EXPECT_TRUE(ByLengths(addresses, ImageWith(size, 15, table)).empty());
    EXPECT_EQ(Positions(ByLengths(addresses, ImageWith(size, 16, table))),
              std::vector<std::uint32_t>{16});
    EXPECT_EQ(Positions(ByLengths(addresses, ImageWith(size, size - 8, table))),
              std::vector<std::uint32_t>{size - 8});
    // The four table bytes would still fit here, ending three bytes before the image does. The
    // scan's end is fixed at the length less 8, whatever the table's own size.
    EXPECT_TRUE(ByLengths(addresses, ImageWith(size, size - 7, table, 0x01)).empty());
}

TEST(SearchByLengths, NeverReadsPastTheImage) {
    // Sixteen equal addresses near the end need 32 bytes of words; the last
    // positions have fewer, and the sanitizers watch the exact-size buffer.
    const std::vector<std::int32_t> addresses(16, 0x40);
    // The image has 56 bytes, so the last start with room for 32 bytes is 24. The length less 8
    // would allow 48, so the number of addresses has to limit the hits as well.
    std::vector<std::uint8_t> image(16 + 40, 0x90);
    const HitList hits = ByLengths(addresses, image);
    // Runs of sixteen 0x9090 words fit at 16 .. size - 32.
    ASSERT_FALSE(hits.empty());
    EXPECT_EQ(hits.front().position, 16u);
    EXPECT_EQ(hits.back().position, image.size() - 32);

    // At 24 bytes the first position, 16, is also the last, 24 - 8. Sizes 0 and 5 are smaller than
    // the 8 taken off, so the end of the scan must not wrap round to a huge unsigned value.
    for (std::size_t size : {0u, 5u, 16u, 17u, 23u, 24u}) {
        std::vector<std::uint8_t> tiny(size, 0x80);
        EXPECT_EQ(ByLengths({0, 0}, tiny).size(), size >= 24 ? 1u : 0u) << size;
        // The low byte does match, since 0x8090 - 16 ends in 0x80, but a high byte of 0x80 is
        // refused. No size gives a hit, not even 24.
        EXPECT_EQ(BySetOff(0x8090, tiny).size(), 0u) << size;
    }
}

TEST(SearchByLengths, NeedsTwoAddresses) {
    // With 0x80 everywhere the high byte test would pass at any position, so the empty results
    // come from the number of addresses alone.
    const std::vector<std::uint8_t> image(0x100, 0x80);
    EXPECT_TRUE(ByLengths({}, image).empty());
    EXPECT_TRUE(ByLengths({0x10}, image).empty());
}

TEST(SearchByLengths, AppendsAndClearsNothing) {
    const std::vector<std::uint8_t> image(0x40, 0x80);
    HitList hits = {{1, 2, 3}};
    const std::vector<std::int32_t> addresses = {5, 5};
    SearchByLengths(addresses, image, hits);
    EXPECT_EQ(hits.front(), (PointerHit{1, 2, 3}));
    // Equal addresses match everywhere in this image, from 16 to 56 inclusive: 41 new hits after
    // the one already there.
    EXPECT_EQ(hits.size(), 1u + (0x40 - 8 - 16 + 1));
}

TEST(SetOffHighBytes, StepsUpFromTheAddressesHighByte) {
    // Candidates rise from the high byte in steps of 0x20, and those above 0x80 and below 0xFF are
    // kept. For 0x1010 they run 0x10, 0x30, 0x50, 0x70, then 0x90, 0xB0, 0xD0 and 0xF0, of which
    // the last four are accepted. They stop at the top instead of wrapping: from 0xFF a wrap would
    // reach 0x1F and later 0x9F, yet 0xFF10 accepts nothing.
    const struct {
        std::int32_t address;
        std::vector<int> accepted;
    } cases[] = {
        {0x4010, {0xA0, 0xC0, 0xE0}},
        {0x1010, {0x90, 0xB0, 0xD0, 0xF0}},
        {0x1F10, {0x9F, 0xBF, 0xDF}},     // 0xFF is never a candidate
        {65536 + 31, {0xA0, 0xC0, 0xE0}}, // second 64 KB: 0x1F - 16 = 0x0F
        {65536 + 5, {0xA0, 0xC0, 0xE0}},  // off -11 gives high byte 0
        {0x8010, {0xA0, 0xC0, 0xE0}},     // 0x80 itself is refused
        {0x8110, {0x81, 0xA1, 0xC1, 0xE1}},
        {0xFF10, {}},
        {0xFFFF, {}},
    };
    for (const auto& c : cases) {
        std::vector<int> accepted;
        const auto flags = SetOffHighBytes(c.address);
        // The counter is an int because a byte could never reach 256 to end the loop.
        for (int h = 0; h < 256; ++h)
            if (flags[static_cast<std::size_t>(h)])
                accepted.push_back(h);
        EXPECT_EQ(accepted, c.accepted) << std::hex << c.address;
    }
}

TEST(SearchBySetOff, MatchesLowByteAndAcceptedHighBytes) {
    // The low byte must be that of the address less 16: 0x4010 gives 0x00, and 65536 + 5 gives 5 -
    // 16 = -11, which is 0xF5 as a byte.
    const struct {
        std::int32_t address;
        std::vector<std::uint8_t> pair;
        bool hit;
    } cases[] = {
        {0x4010, {0x00, 0xA0}, true},     {0x4010, {0x00, 0x80}, false},
        {0x4010, {0x00, 0x40}, false},    {0x4010, {0x01, 0xA0}, false},
        {65536 + 5, {0xF5, 0xA0}, true},  {65536 + 5, {0xF5, 0xE0}, true},
        {65536 + 5, {0xF5, 0x00}, false}, {0x1F10, {0x00, 0xFF}, false},
        {0x1F10, {0x00, 0xDF}, true},
    };
    for (const auto& c : cases) {
        // The fill of 0x33 is neither an expected low byte nor an accepted high byte, so the pair
        // cannot form a hit together with its neighbours.
        std::vector<std::uint8_t> image(0x200, 0x33);
        std::copy(c.pair.begin(), c.pair.end(), image.begin() + 0x150);
        const HitList hits = BySetOff(c.address, image);
        EXPECT_EQ(Positions(hits),
                  c.hit ? std::vector<std::uint32_t>{0x150} : std::vector<std::uint32_t>{})
            << std::hex << c.address << " " << int{c.pair[0]} << " " << int{c.pair[1]};
    }
}

TEST(MarkCommonHits, MarksEqualLinesInBothLists) {
    // Both lists ascend by position. The shared hits, at 0x30 and 0x90, have indices 1 and 3 here
    // but 1 and 2 in the other list, so the flags must follow each list's own order.
    const HitList lengths = {{0x20, 0, 0x80}, {0x30, 0, 0xA0}, {0x31, 0xA0, 0}, {0x90, 0, 0xC0}};
    const HitList setOff = {{0x10, 0, 0xA0}, {0x30, 0, 0xA0}, {0x90, 0, 0xC0}, {0x95, 0, 0xE0}};
    std::vector<bool> inLengths;
    std::vector<bool> inSetOff;
    MarkCommonHits(lengths, setOff, inLengths, inSetOff);
    EXPECT_EQ(inLengths, (std::vector<bool>{false, true, false, true}));
    EXPECT_EQ(inSetOff, (std::vector<bool>{false, true, true, false}));
}

// The fast searches against the position-by-position reading, on images that
// give many hits (a small alphabet of bytes) and on plain random ones, at odd
// sizes so every kernel's tail runs.
TEST(FastSearch, AgreesWithTheReferenceLoopsOnEveryKernel) {
    std::mt19937 random(20261220);
    constexpr std::array<std::uint8_t, 6> alphabet = {0x00, 0x08, 0x80, 0x81, 0xA0, 0xFF};
    // The step of 0xFF08 can have no hit, because a first word of at least 0x8000 would pass
    // 0xFFFF. Modulo 65536 it equals -0xF8, so a kernel that compared only 16 bits would wrongly
    // accept 0x8100 followed by 0x8008. The opposite step does fit, for example from 0xFF08 to
    // 0x0000, and the alphabet can spell both pairs.
    const std::vector<std::vector<std::int32_t>> addressLists = {
        {0x10, 0x18},
        {0x18, 0x10},
        {0x2010, 0x2010},
        {0x10, 0x18, 0x20},
        {0x0, 0x8, 0x88, 0x90, 0x8},
        {0x0, 0xFF08},
        {0x0, -0xFF08},
        {0x7FFF, 0x0},
        {0x8090, 0x8090, 0x8090, 0x8090, 0x8090, 0x8090, 0x8090, 0x8090},
    };
    for (const Kernel kernel : test::TestedKernels()) {
        for (int round = 0; round < 60; ++round) {
            // Sizes start at 16, so some images are too short to have a single position to scan.
            const std::size_t size = 16 + random() % 3000;
            std::vector<std::uint8_t> image(size);
            const bool dense = round % 2 == 0;
            for (auto& byte : image)
                byte = dense ? alphabet[random() % alphabet.size()]
                             : static_cast<std::uint8_t>(random());
            for (const auto& addresses : addressLists) {
                HitList fast;
                HitList expected;
                detail::SearchByLengthsWith(kernel, addresses, image, fast);
                reference::SearchByLengths(addresses, image, expected);
                ASSERT_EQ(fast, expected) << "kernel " << detail::KernelName(kernel) << " size " << size;

                // The random part reaches past 64 KB, so the set-off search also gets addresses
                // beyond the first bank of that size.
                const std::int32_t first =
                    addresses[0] + static_cast<std::int32_t>(random() % 0x20000);
                fast.clear();
                expected.clear();
                detail::SearchBySetOffWith(kernel, first, image, fast);
                reference::SearchBySetOff(first, image, expected);
                ASSERT_EQ(fast, expected) << "kernel " << detail::KernelName(kernel) << " address " << first;
            }
        }
    }
}

// Padding gives long runs where every position is a hit; those are written
// 32 at a time, into lists that may already hold hits.
TEST(FastSearch, WritesRunsOfHitsLikeTheReference) {
    std::vector<std::uint8_t> image(16 + 700, 0xFF);
    for (std::size_t p = 100; p < 600; ++p)
        image[p] = static_cast<std::uint8_t>(0x80 + (p % 2)); // 80 81 80 81 ...
    // Equal addresses match any repeated word with a high enough high byte, so both the
    // alternating stretch and the 0xFF padding give runs.
    const std::vector<std::int32_t> sameWord = {0x100, 0x100};
    for (const Kernel kernel : test::TestedKernels()) {
        // Hits already in the list shift where the first new one is written, and they must
        // survive.
        for (std::size_t already = 0; already < 3; ++already) {
            HitList fast(already, PointerHit{1, 2, 3});
            HitList expected = fast;
            detail::SearchByLengthsWith(kernel, sameWord, image, fast);
            reference::SearchByLengths(sameWord, image, expected);
            ASSERT_EQ(fast, expected) << "kernel " << detail::KernelName(kernel) << " after " << already;
            // The alternating stretch gives 497 hits, at 100 to 596, so passing 500 also takes
            // hits from the 0xFF runs on either side.
            EXPECT_GT(fast.size(), already + 500);
        }
    }
}

// The linear matcher against the reference loop: periodic images and
// patterns (where a naive restart after a partial match goes wrong), runs
// that end at the image's last byte, and lists long enough for
// SearchByLengths to choose it.
TEST(MatchLengths, AgreesWithTheReferenceLoop) {
    std::mt19937 random(99);
    for (int round = 0; round < 400; ++round) {
        const std::size_t size = 16 + random() % 600;
        std::vector<std::uint8_t> image(size);
        // In the periodic images every byte is at least 0x80, so the first word never rules a
        // position out and the differences alone decide.
        const std::size_t period = 1 + random() % 6;
        for (std::size_t i = 0; i < size; ++i)
            image[i] = round % 3 == 0 ? static_cast<std::uint8_t>(random())
                                      : static_cast<std::uint8_t>(0x80 + (i % period) * 3);
        // One changed byte breaks a periodic run, so a match can fail after many entries have
        // agreed.
        if (random() % 4 == 0)
            image[random() % size] ^= 0x01;
        // Up to 201 addresses need 402 bytes, which is more than many of these images hold.
        const std::size_t count = 2 + random() % (round % 2 == 0 ? 8 : 200);
        std::vector<std::int32_t> addresses(count);
        // Moving one byte along a period raises both bytes of a word by 3, or 0x0303 in all, and
        // one table entry is two bytes. A step of 0x0606 thus follows the image, as from 0x8380 to
        // 0x8986, until the period starts again.
        const std::int32_t step = static_cast<std::int32_t>(random() % 3) * 0x0303;
        for (std::size_t i = 0; i < count; ++i)
            addresses[i] = random() % 5 == 0 ? static_cast<std::int32_t>(random() % 0x20000)
                                             : static_cast<std::int32_t>(i % period) * step;
        HitList matched(round % 3, PointerHit{1, 2, 3});
        HitList expected = matched;
        HitList chosen = matched;
        detail::MatchLengths(addresses, image, matched);
        reference::SearchByLengths(addresses, image, expected);
        // The public search picks its own method, so its result is checked separately from the
        // direct call to the matcher.
        SearchByLengths(addresses, image, chosen);
        ASSERT_EQ(matched, expected) << "round " << round;
        ASSERT_EQ(chosen, expected) << "round " << round;
    }
}

} // namespace
} // namespace varnis
