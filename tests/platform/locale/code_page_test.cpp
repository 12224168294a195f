/*
 * Checks conversion between Windows-1252 bytes, UTF-16 and UTF-8, and the fixed upper and lower
 * case mapping of single bytes. The 256 byte values go through both conversion pairs and back;
 * known characters, the replacement of unmappable input and the case pairs are then pinned one by
 * one.
 */
#include "platform/locale/code_page.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(CodePage, EveryByteSurvivesARoundTrip) {
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would never
    // end.
    for (int b = 0; b < 256; ++b) {
        uint8_t back = 0;
        ASSERT_TRUE(Utf16ToCp1252(Cp1252ToUtf16(static_cast<uint8_t>(b)), back)) << b;
        EXPECT_EQ(back, b);
    }
    // The first character is a zero byte, so the conversions must go by length.
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    EXPECT_EQ(Utf16ToCp1252(Cp1252ToUtf16(all)), all);
    EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(all)), all);
}

TEST(CodePage, KnownCharacters) {
    EXPECT_EQ(Cp1252ToUtf16(0x80), u'\u20AC');
    EXPECT_EQ(Cp1252ToUtf16(0x9F), u'\u0178');
    EXPECT_EQ(Cp1252ToUtf16(0xE7), u'\u00E7');
    uint8_t b = 0;
    EXPECT_FALSE(Utf16ToCp1252(u'\u0100', b));
    EXPECT_EQ(Utf8ToCp1252("ação €"), "a\xE7\xE3o \x80");
    EXPECT_EQ(Cp1252ToUtf8("a\xE7\xE3o \x80"), "ação €");
}

TEST(CodePage, UnmappableAndMalformedInputBecomesReplacement) {
    EXPECT_EQ(Utf8ToCp1252("a\xC4\x80z"), "a?z");            // U+0100 not in the code page
    EXPECT_EQ(Utf8ToCp1252("a\xF0\x9F\x98\x80z"), "a?z");    // outside the BMP
    EXPECT_EQ(Utf8ToCp1252("a\xC3"), "a?");                  // truncated sequence
    EXPECT_EQ(Utf8ToCp1252("a\xC0\xA1z"), "a?z");            // overlong form
    EXPECT_EQ(Utf8ToCp1252("\xFF\xFE"), "??");
    EXPECT_EQ(Utf16ToCp1252(u"x\U0001F600y", '#'), "x#y");  // a surrogate pair is one character
}

TEST(CodePage, FixedCaseTables) {
    struct Pair {
        uint8_t upper, lower;
    };
    // No single offset can serve: the cases lie 0x20 apart for A, 0x10 for 0x8A and 0x60 for 0x9F.
    const Pair pairs[] = {{'A', 'a'}, {'Z', 'z'}, {0xC7, 0xE7}, {0xC3, 0xE3}, {0xDE, 0xFE},
                          {0x8A, 0x9A}, {0x8C, 0x9C}, {0x8E, 0x9E}, {0x9F, 0xFF}};
    for (const Pair& p : pairs) {
        EXPECT_EQ(AnsiUpperChar(p.lower), p.upper) << int(p.lower);
        EXPECT_EQ(AnsiLowerChar(p.upper), p.lower) << int(p.upper);
    }
    // No single-byte counterpart: unchanged.
    for (uint8_t c : {uint8_t{0xDF}, uint8_t{0xB5}, uint8_t{0xF7}, uint8_t{0xD7}, uint8_t{'1'}}) {
        EXPECT_EQ(AnsiUpperChar(c), c);
        EXPECT_EQ(AnsiLowerChar(c), c);
    }
}

}  // namespace
}  // namespace platform
