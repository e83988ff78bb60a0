#include "search/text/TextFind.h"

#include "search/text/TextSearch.h"

#include "search/rom/RomError.h"
#include "search/rom/RomImage.h"
#include "search/text/TextSpellings.h"

#include "MenuRom.h"
#include "RomFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>

namespace varnis {
namespace {

void Put(std::vector<std::uint8_t>& image, std::size_t at,
         std::initializer_list<std::uint8_t> bytes) {
    std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
}

TEST(FindBytes, FindsEveryPlaceInThePrgData) {
    auto image = testing::MakeRom(1, 0x00);
    image[0] = 0x41; // the header is not searched
    image[1] = 0x42;
    Put(image, 0x100, {0x41, 0x42, 0x41, 0x42, 0x41}); // overlapping places
    Put(image, image.size() - 2, {0x41, 0x42});        // at the very end
    const std::vector<std::uint8_t> pattern = {0x41, 0x42, 0x41};
    EXPECT_EQ(FindBytes(image, pattern), (std::vector<std::uint32_t>{0x100, 0x102}));
    const std::vector<std::uint8_t> pair = {0x41, 0x42};
    EXPECT_EQ(FindBytes(image, pair).back(), image.size() - 2);
    EXPECT_TRUE(FindBytes(testing::MakeRom(0), pair).empty());
}

TEST(FindRelative, FindsTextByItsLettersSpacing) {
    auto image = testing::MakeRom(1, 0x00);
    // "NEW GAME" with A = $80 and the space as $C0.
    Put(image, 0x200, {0x8D, 0x84, 0x96, 0xC0, 0x86, 0x80, 0x8C, 0x84});
    // The same letters with the space as $85, which stands for 'F': refused.
    Put(image, 0x300, {0x8D, 0x84, 0x96, 0x85, 0x86, 0x80, 0x8C, 0x84});
    // "Bob b": B = $10 implies A = $0F, o and b imply a = $40.
    Put(image, 0x400, {0x10, 0x4E, 0x41, 0x01, 0x41});
    // "a b c" with equal bytes for both spaces, then with two different ones.
    Put(image, 0x500, {0x60, 0x01, 0x61, 0x01, 0x62});
    Put(image, 0x600, {0x60, 0x01, 0x61, 0x02, 0x62});

    EXPECT_EQ(FindRelative(image, "NEW GAME"),
              (std::vector<RelativeMatch>{{0x200, 0x80, std::nullopt}}));
    EXPECT_EQ(FindRelative(image, "Bob b"), (std::vector<RelativeMatch>{{0x400, 0x0F, 0x40}}));
    EXPECT_EQ(FindRelative(image, "a b c"),
              (std::vector<RelativeMatch>{{0x500, std::nullopt, 0x60}}));
}

TEST(FindRelative, NeedsAWholeAlphabetInAByte) {
    auto image = testing::MakeRom(1, 0x00);
    // "AB" at $F0 $F1 would put 'Z' at $109.
    Put(image, 0x200, {0xF0, 0xF1});
    Put(image, 0x300, {0xE6, 0xE7}); // 'Z' at $FF exactly
    EXPECT_EQ(FindRelative(image, "AB"), (std::vector<RelativeMatch>{{0x300, 0xE6, std::nullopt}}));
    try {
        static_cast<void>(FindRelative(image, "A 1"));
        ADD_FAILURE() << "searched with one letter";
    } catch (const RomError& error) {
        EXPECT_STREQ(error.what(), "'A 1' needs two letters for a relative search");
    }
}

} // namespace
} // namespace varnis

namespace varnis {
namespace {

// The menu's "NEW GAME" found by its letters' spacing implies the menu's own
// table: its capitals, its space, the digits shifted as the letters are, and
// the byte after it as the end token. The other strings decode through it.
TEST(ImpliedTableText, GivesTheGamesEncodingFromARelativeMatch) {
    const auto image = testing::MenuRom();
    const auto matches = FindRelative(image, "NEW GAME");
    ASSERT_EQ(matches.size(), 1U);
    const std::array one = {MatchedText{matches[0], "NEW GAME"}};
    const std::string text = ImpliedTableText(image, one);
    // What the match shows first, then what is only guessed after a comment
    // line: the digits beside the letters and the end token after the text.
    EXPECT_EQ(text.substr(0, 10), "80=A\n81=B\n");
    EXPECT_NE(text.find("\n99=Z\nC0= \n# guessed: "), std::string::npos) << text;
    EXPECT_NE(text.find("\n6F=0\n70=1\n71=2\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n78=9\n/FF\n"), std::string::npos) << text;
    const TextTable table = ParseTextTable(text, "implied");
    const DecodedText continued = DecodeText(table, std::span(image).subspan(0x1019), 32);
    EXPECT_EQ(continued.text, "CONTINUE");
    EXPECT_TRUE(continued.ended);

    // Small letters from 'a' = $01: digits would fall below $00 and are
    // left out; the byte after the match is a letter, so no end token.
    auto lower = testing::MakeRom(1, 0x00);
    Put(lower, 0x200, {0x08, 0x09, 0x1A}); // "hiz"
    const auto small = FindRelative(lower, "hi");
    const auto at = std::find_if(small.begin(), small.end(),
                                 [](const RelativeMatch& m) { return m.offset == 0x200; });
    ASSERT_NE(at, small.end());
    const std::array smallOne = {MatchedText{*at, "hi"}};
    const std::string smallText = ImpliedTableText(lower, smallOne);
    EXPECT_EQ(smallText.substr(0, 5), "01=a\n");
    EXPECT_EQ(smallText.find('/'), std::string::npos) << smallText;
    EXPECT_EQ(smallText.find("=0"), std::string::npos) << smallText;
}

// Several relative texts: each of the first's alphabet gives its own
// characters, one of another alphabet gives none, and none takes a byte of
// the first's letters.
TEST(ImpliedTableText, TakesTheCharactersOfEveryTextOfTheFirstsAlphabet) {
    auto image = testing::MakeRom(1, 0x00);
    Put(image, 0x200, {0x08, 0x09, 0x5C, 0x5F, 0x19, 0x0F, 0x15, 0x5D, 0x40}); // HI, YOU!
    Put(image, 0x210, {0x17, 0x08, 0x0F, 0x5E, 0x5F, 0x0D, 0x05, 0x5D, 0x40}); // WHO? ME!
    Put(image, 0x220, {0x0E, 0x0F, 0x3B});                                     // NO; at A=$01
    Put(image, 0x230, {0x0F, 0x10, 0x3A});                                     // NO: at A=$02
    Put(image, 0x240, {0x28, 0x29, 0x23});                                     // hi# at a=$21
    Put(image, 0x250, {0x08, 0x29, 0x5D, 0x40});                               // Hi! at A=$01 a=$21
    const std::optional<std::uint8_t> none;
    const std::array<MatchedText, 5> capitals = {{
        {{0x200, 0x01, none}, "HI, YOU!"},
        {{0x210, 0x01, none}, "WHO? ME!"},
        {{0x220, 0x01, 0x21}, "NO;"}, // shares 'A' only
        {{0x230, 0x02, none}, "NO:"}, // another alphabet
        {{0x240, none, 0x21}, "hi#"}, // no alphabet in common
    }};
    const std::string merged = ImpliedTableText(image, capitals);
    for (const char* line : {"\n5C=,\n5D=!\n5E=?\n5F= \n", "\n3B=;\n", "\n1A=Z\n"})
        EXPECT_NE(merged.find(line), std::string::npos) << line << " in\n" << merged;
    for (const char* line : {"=:\n", "=#\n"})
        EXPECT_EQ(merged.find(line), std::string::npos) << line << " in\n" << merged;
    EXPECT_EQ(merged.substr(merged.size() - 4), "/40\n");

    // The first's small letters keep their bytes from a text that has none.
    const std::array<MatchedText, 2> mixed = {{
        {{0x250, 0x01, 0x21}, "Hi!"}, {{0x240 - 0x18, 0x01, none}, "HI#"}, // '#' on the first's 'c'
    }};
    Put(image, 0x240 - 0x18, {0x08, 0x09, 0x23});
    const std::string kept = ImpliedTableText(image, mixed);
    EXPECT_NE(kept.find("\n23=c\n"), std::string::npos) << kept;
    EXPECT_EQ(kept.find("=#\n"), std::string::npos) << kept;
}

// A short text at more places than the cap: the places between end tokens
// are searched first, then those after one, then the rest in file order.
TEST(PlanCombinations, PrefersPlacesBetweenEndTokensPastTheCap) {
    auto image = testing::MakeRom(1, ' ');
    const auto put = [&image](std::size_t at, std::string_view text) {
        std::copy(text.begin(), text.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
    };
    for (std::size_t k = 0; k < 70; ++k)
        put(0x101 + 4 * k, "HI");
    image[0x3000] = 0x00; // "HI" after an end token
    put(0x3001, "HI");
    put(0x3004, std::string_view("\0HI\0", 4)); // between two
    const TextTable ascii = AsciiTable();
    const std::vector<TextPlaces> places = {FindText(image, "HI", &ascii)};
    const AddressSlot slots[] = {{std::nullopt, 0, false}, {0x2000, 0, false}};
    const CombinationPlan plan = PlanCombinations(slots, places);
    EXPECT_EQ(plan.total, 72U);
    EXPECT_TRUE(plan.preferred);
    EXPECT_TRUE(plan.endsKnown);
    ASSERT_EQ(plan.tried.size(), MaxCombinations);
    EXPECT_EQ(plan.tried[0], (std::vector<std::optional<std::int64_t>>{0x3005, 0x2000}));
    EXPECT_EQ(plan.tried[1][0], 0x3001);
    EXPECT_EQ(plan.tried[2][0], 0x101);
    EXPECT_EQ(plan.tried[3][0], 0x105);

    // Under the cap every place is searched in file order.
    const AddressSlot one[] = {{std::nullopt, 0, false}};
    std::vector<TextPlaces> few = places;
    few[0].offsets.resize(3);
    few[0].preferred = {0, 1, 2};
    const CombinationPlan all = PlanCombinations(one, few);
    EXPECT_FALSE(all.preferred);
    EXPECT_EQ(all.tried.size(), 3U);
    EXPECT_EQ(all.tried[0][0], 0x101);
}

// A text is found wherever any sequence of the table's keys spells it, not
// only in the greedy spelling: pairs a game's own tool chose, a line break
// typed as "\n" or as its text, a linked code with its parameters.
TEST(FindSpellings, FindsEverySpellingOfAText) {
    const TextTable table = ParseTextTable("/FF\n*FE=<LINE>\n$02=<pause>,1\n80=A\n81=B\n"
                                           "E0=AB\nE1=BA\nC0= \n",
                                           "pairs.tbl");
    const std::vector<std::uint8_t> image = {
        0x00, 0x00, 0x80, 0xE1, 0xFF, // 2: "ABA" as A + BA (greedy would write AB + A)
        0xE0, 0x80, 0xFF,             // 5: "ABA" the greedy way
        0x80, 0x81, 0x80, 0xFF,       // 8: "ABA" letter by letter
        0x80, 0xFE, 0x81, 0xFF,       // 12: "A\nB"
        0x80, 0x02, 0x0F, 0x81, 0xFF, // 16: "A<pause $0F>B"
    };
    const auto offsets = [&](std::string_view text) {
        std::vector<std::uint32_t> found;
        for (const SpelledPlace& place : FindSpellings(image, table, text, 0))
            found.push_back(place.offset);
        return found;
    };
    EXPECT_EQ(offsets("ABA"), (std::vector<std::uint32_t>{2, 5, 8}));
    EXPECT_EQ(offsets("A\nB"), (std::vector<std::uint32_t>{12}));
    EXPECT_EQ(offsets("A<LINE>B"), (std::vector<std::uint32_t>{12}));
    EXPECT_EQ(offsets("A<LINE>\nB"), (std::vector<std::uint32_t>{12}));
    EXPECT_EQ(offsets("A<pause $0F>B"), (std::vector<std::uint32_t>{16}));
    // A first line finds the strings that go on past it.
    EXPECT_EQ(offsets("A\n"), (std::vector<std::uint32_t>{12}));
    // Each place's length is its own spelling's.
    const auto places = FindSpellings(image, table, "ABA", 0);
    EXPECT_EQ(places[0].length, 2U);
    EXPECT_EQ(places[2].length, 3U);
    try {
        static_cast<void>(FindSpellings(image, table, "AC", 0));
        ADD_FAILURE() << "spelled a text the table cannot write";
    } catch (const RomError& error) {
        EXPECT_STREQ(error.what(), "'AC' cannot be written with the table: nothing stands for 'C'");
    }
}

// '*' is a character not known: any byte, in a relative search.
TEST(FindRelative, TakesAStarForAnyCharacter) {
    const auto image = testing::MenuRom();
    const auto matches = FindRelative(image, "CONT*NUE");
    ASSERT_EQ(matches.size(), 1U);
    EXPECT_EQ(matches[0].offset, 0x1019U);
    EXPECT_EQ(FindText(image, "CONT*NUE", nullptr).method, TextPlaces::Method::Relative);
}

// A short text ASCII finds by chance in data, nowhere near an end token:
// the relative search runs too, and finds the string of another encoding
// (and the ASCII place, ASCII being one alphabet, 'A' at $41).
TEST(FindText, TriesTheRelativeSearchWhenAsciiPlacesLookLikeNoStrings) {
    auto image = testing::MenuRom();
    Put(image, 0x3000, {'X', 'N', 'O', 'X'}); // "NO" in the middle of data
    Put(image, 0x1100, {0x8D, 0x8E, 0xFF});   // "NO" in the menu's encoding, ended
    const TextPlaces places = FindText(image, "NO", nullptr);
    EXPECT_EQ(places.method, TextPlaces::Method::Relative);
    EXPECT_NE(std::find(places.offsets.begin(), places.offsets.end(), 0x1100U),
              places.offsets.end());
    EXPECT_NE(std::find(places.offsets.begin(), places.offsets.end(), 0x3001U),
              places.offsets.end());
    // ASCII places that look like strings stand alone.
    Put(image, 0x3000, {0x00, 'N', 'O', 0x00});
    EXPECT_EQ(FindText(image, "NO", nullptr).method, TextPlaces::Method::Ascii);
}

} // namespace
} // namespace varnis
