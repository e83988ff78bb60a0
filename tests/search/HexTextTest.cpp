// Hex values as the user types them and as the results print them.
#include "search/rom/HexText.h"

#include "search/rom/RomError.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace varnis {
namespace {

// Empty text reads as 0 and leading zeros change nothing; "1aF" is 1 * 256 + 10 * 16 + 15 = 431.
TEST(HexToInt, ReadsHexadecimalInEitherCase) {
    const struct {
        const char* text;
        std::int32_t value;
    } cases[] = {
        {"0", 0},     {"", 0},      {"FFFFF", 1'048'575}, {"10", 16},           {"c010", 49'168},
        {"1aF", 431}, {"1AF", 431}, {"00010", 16},        {"3FBF08", 0x3FBF08},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HexToInt(c.text), c.value) << c.text;
}

// In "xG1" the 1 is valid and G is met before x, so G is named. A two-byte UTF-8 character is
// named whole, while a continuation byte after a plain letter is named alone.
TEST(HexToInt, NamesTheFirstBadCharacterFromTheRight) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"G", "'G' is not a valid integer value"},
        {"1 2", "' ' is not a valid integer value"},
        {"-1", "'-' is not a valid integer value"},
        {"xG1", "'G' is not a valid integer value"},
        {"$10", "'$' is not a valid integer value"},
        {"\xC3\xA9"
         "1",
         "'\xC3\xA9' is not a valid integer value"},
        {"A\xA9", "'\xA9' is not a valid integer value"}, // a stray continuation byte
    };
    for (const auto& c : cases) {
        try {
            static_cast<void>(HexToInt(c.text));
            // Reached only if nothing was thrown; it records the failure without throwing, so the
            // remaining cases still run.
            ADD_FAILURE() << c.text << " was accepted";
        } catch (const RomError& error) {
            EXPECT_STREQ(error.what(), c.error);
        }
    }
}

TEST(IsAddressText, TakesOneToFiveHexDigits) {
    for (const char* text : {"0", "1a2B0", "FFFFF", "c010"})
        EXPECT_TRUE(IsAddressText(text)) << text;
    // Stricter than HexToInt, which reads empty text as 0 and takes the six digits of "3FBF08".
    for (const char* text : {"", "123456", "G", "1 2", "-1", "0x10", "$10"})
        EXPECT_FALSE(IsAddressText(text)) << text;
}

// Two digits is a minimum, not a fixed width: 5 gains a zero, while 0x10000 keeps all five digits.
TEST(Hex2, IsUpperCaseAndAtLeastTwoDigits) {
    EXPECT_EQ(Hex2(0), "00");
    EXPECT_EQ(Hex2(5), "05");
    EXPECT_EQ(Hex2(0xAB), "AB");
    EXPECT_EQ(Hex2(0x20), "20");
    EXPECT_EQ(Hex2(0x10000), "10000");
    EXPECT_EQ(Hex2(4'177'928), "3FC008");
}

} // namespace
} // namespace varnis
