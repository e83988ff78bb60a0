#include "search/TextFind.h"

#include "search/RomImage.h"

#include "RomFiles.h"

#include <gtest/gtest.h>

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
