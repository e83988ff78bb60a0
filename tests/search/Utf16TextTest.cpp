#include "search/rom/Utf16Text.h"

#include <gtest/gtest.h>

#include <string>

namespace varnis {
namespace {

// Windows file names in UTF-16 and the UTF-8 the core holds for them.
TEST(Utf16Text, EveryNameSurvivesTheRoundTrip) {
    const struct {
        std::u16string units;
        std::string bytes;
    } cases[] = {
        {u"", ""},
        {u"C:\\roms\\game.nes", "C:\\roms\\game.nes"},
        {u"\u00FC\u00DF", "\xC3\xBC\xC3\x9F"}, // two-byte forms
        {u"\u0440\u043E\u043C\u20AC", "\xD1\x80\xD0\xBE\xD0\xBC\xE2\x82\xAC"},
        {u"\U0001F3AE", "\xF0\x9F\x8E\xAE"},                   // a surrogate pair: four bytes
        {u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},                   // the last code point
        {std::u16string(1, char16_t{0xD800}), "\xED\xA0\x80"}, // a lone high surrogate
        {std::u16string(1, char16_t{0xDFFF}), "\xED\xBF\xBF"}, // a lone low surrogate
        // A low surrogate before a high one is no pair: each stands alone.
        {std::u16string{char16_t{0xDC00}, char16_t{0xD800}}, "\xED\xB0\x80\xED\xA0\x80"},
        {std::u16string{u'a', char16_t{0xD83C}, u'b'}, "a\xED\xA0\xBC"
                                                       "b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(Utf8FromUtf16(c.units), c.bytes);
        EXPECT_EQ(Utf16FromUtf8(c.bytes), c.units);
    }
}

// Bytes no UTF-16 text encodes to name no Windows file.
TEST(Utf16Text, RefusesBytesNoNameEncodesTo) {
    const std::string refused[] = {
        "\x80",  // a stray continuation byte
        "a\xC3", // a sequence cut short
        "\xC3"
        "a",                        // a continuation byte missing
        "\xC0\xAF",                 // an overlong '/'
        "\xE0\x80\xAF",             // an overlong '/' in three bytes
        "\xF0\x8F\xBF\xBF",         // an overlong U+FFFF
        "\xF4\x90\x80\x80",         // past U+10FFFF
        "\xFF",                     // no lead byte at all
        "\xED\xA0\xBC\xED\xBE\xAE", // a pair in two halves: written as four bytes
    };
    for (const std::string& bytes : refused) {
        SCOPED_TRACE(testing::PrintToString(bytes));
        EXPECT_EQ(Utf16FromUtf8(bytes), std::nullopt);
    }
}

} // namespace
} // namespace varnis
