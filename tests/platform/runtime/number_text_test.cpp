/*
 * Checks the conversions between text and integers, doubles and Currency, and the narrowing of
 * doubles to whole numbers and Currency. Reading is strict: the whole text apart from outer blanks
 * must be a number, written with the decimal separator of the settings. Writing a finite double
 * must give text that reads back to the same value. Currency is a 64-bit count of ten-thousandths,
 * so 1.5 is held as 15000, and its tests compare those raw integers.
 */
#include "platform/runtime/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <limits>

#include "platform/runtime/exceptions.h"

namespace platform {
namespace {

TFormatSettings Comma() {
    TFormatSettings s;
    s.DecimalSeparator = ',';
    s.ThousandSeparator = '.';
    return s;
}

TEST(IntegerText, ReadsOnlyWholeDecimalNumbersInRange) {
    struct Case {
        const char* text;
        bool ok32;
        int32_t v32;
        bool ok64;
        int64_t v64;
    };
    // The rows step over the limits of both widths: 2147483648 fails at 32 bits but passes at 64,
    // and 9223372036854775808 fails at both. Thousand separators, decimals and a $ prefix are
    // refused.
    const Case cases[] = {
        {"0", true, 0, true, 0},
        {" -42 ", true, -42, true, -42},
        {"+7", true, 7, true, 7},
        {"2147483647", true, INT32_MAX, true, INT32_MAX},
        {"-2147483648", true, INT32_MIN, true, INT32_MIN},
        {"2147483648", false, 0, true, 2147483648LL},
        {"9223372036854775807", false, 0, true, INT64_MAX},
        {"-9223372036854775808", false, 0, true, INT64_MIN},
        {"9223372036854775808", false, 0, false, 0},
        {"99999999999999999999999", false, 0, false, 0},
        {"", false, 0, false, 0},
        {"-", false, 0, false, 0},
        {"1.0", false, 0, false, 0},
        {"1,000", false, 0, false, 0},
        {"12a", false, 0, false, 0},
        {"1 2", false, 0, false, 0},
        {"$10", false, 0, false, 0},
    };
    for (const Case& c : cases) {
        int32_t v32 = -1;
        int64_t v64 = -1;
        EXPECT_EQ(TryStrToInt(c.text, v32), c.ok32) << c.text;
        // The value is compared only after success; the test makes no demand on what a failed call
        // leaves in the variable.
        if (c.ok32) {
            EXPECT_EQ(v32, c.v32) << c.text;
        }
        EXPECT_EQ(TryStrToInt64(c.text, v64), c.ok64) << c.text;
        if (c.ok64) {
            EXPECT_EQ(v64, c.v64) << c.text;
        }
    }
    try {
        StrToInt("abc");
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "'abc' is not a valid integer value");
    }
    // The magnitude of INT64_MIN does not fit in int64_t, so writing it by simply negating the
    // number would overflow.
    EXPECT_EQ(IntToStr(INT64_MIN), "-9223372036854775808");
}

TEST(FloatText, ReadsWithTheSettingsSeparatorOnly) {
    const TFormatSettings dot;
    const TFormatSettings comma = Comma();
    struct Case {
        const char* text;
        const TFormatSettings* settings;
        bool ok;
        double value;
    };
    // Overflow and underflow differ: 1e400 is refused, while 1e-400 is accepted as 0. A digit may
    // be missing on one side of the separator but not on both, and an exponent mark needs digits
    // after it.
    const Case cases[] = {
        {"1.5", &dot, true, 1.5},        {"1,5", &comma, true, 1.5},
        {"1.5", &comma, false, 0},       {"1,5", &dot, false, 0},
        {" -2.5E3 ", &dot, true, -2500}, {"1e-2", &dot, true, 0.01},
        {".5", &dot, true, 0.5},         {"5.", &dot, true, 5},
        {"1e400", &dot, false, 0},       {"1e-400", &dot, true, 0},
        {"1,000.5", &dot, false, 0},     {"", &dot, false, 0},
        {".", &dot, false, 0},           {"1e", &dot, false, 0},
        {"INF", &dot, false, 0},         {"NAN", &dot, false, 0},
    };
    for (const Case& c : cases) {
        double v = -1;
        EXPECT_EQ(TryStrToFloat(c.text, v, *c.settings), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    EXPECT_THROW(StrToFloat("x", dot), EConvertError);
    try {
        StrToFloat("1x", dot);
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "'1x' is not a valid floating point value");
    }
}

TEST(FloatText, WritesTheShortestTextThatReadsBack) {
    const TFormatSettings dot;
    struct Case {
        double value;
        const char* text;
    };
    // Exponent form begins at 1E15 and again below 0.0001; between them the number is written out
    // in full. Negative zero loses its sign. 0.1 + 0.2 needs 17 digits, because "0.3" would read
    // back as a different double.
    const Case cases[] = {
        {0, "0"},
        {-0.0, "0"},
        {1.5, "1.5"},
        {-2.25, "-2.25"},
        {100, "100"},
        {0.1, "0.1"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1.0 / 3, "0.3333333333333333"},
        {123456789012345.0, "123456789012345"},
        {1e15, "1E15"},
        {1e20, "1E20"},
        {0.0001, "0.0001"},
        {0.00001, "1E-5"},
        {1.5e-7, "1.5E-7"},
        {-1.25e300, "-1.25E300"},
        {std::numeric_limits<double>::infinity(), "INF"},
    };
    for (const Case& c : cases) EXPECT_EQ(FloatToStr(c.value, dot), c.text) << c.text;
    EXPECT_EQ(FloatToStr(-1.5, Comma()), "-1,5");
    // Every written text reads back to the same value.
    for (double v : {0.1 + 0.2, 1.0 / 3, 2.0 / 3e-9, 5e-324, 1.7976931348623157e308, 123.456}) {
        // The values include 5e-324, the smallest positive double, and the largest finite one,
        // where a lost digit or a range error would show first.
        double back;
        ASSERT_TRUE(TryStrToFloat(FloatToStr(v, Comma()), back, Comma()));
        EXPECT_EQ(back, v);
    }
}

// Significant digits of a text (no sign, separator, exponent or leading and trailing zeros).
std::string Significant(const std::string& text) {
    std::string digits;
    for (char c : text) {
        // Digits of the exponent are not part of the number's own digits.
        if (c == 'E' || c == 'e') break;
        if (c >= '0' && c <= '9') digits.push_back(c);
    }
    // Removes the leading zeros, then the trailing ones: "0.0012500" collects 00012500 and ends as
    // 125. For a text of zeros the search finds nothing and the whole string is erased, leaving it
    // empty.
    digits.erase(0, digits.find_first_not_of('0'));
    digits.erase(digits.find_last_not_of('0') + 1);
    return digits;
}

TEST(FloatText, EqualsTheFifteenDigitFormWheneverThatReadsBack) {
    // The fixed seed repeats the same numbers in every run, so a failure can be reproduced.
    std::mt19937_64 random(20231209);
    int fifteenDigitCases = 0;
    for (int i = 0; i < 20000; ++i) {
        double v;
        if (i % 2 == 0) {
            const uint64_t bits = random();
            // Random bits taken as a double spread over the whole range of exponents. Infinities,
            // NaN and zero are passed over, as they have no significant digits to compare.
            std::memcpy(&v, &bits, sizeof v);
            if (!std::isfinite(v) || v == 0) continue;
        } else {  // short decimals, the common case
            // Gives -100.0000 to 99.9999 in steps of 0.0001.
            v = static_cast<double>(static_cast<int64_t>(random() % 2000000) - 1000000) / 10000.0;
            if (v == 0) continue;
        }
        char fifteen[64];
        // One digit before the point and 14 after it make 15 significant digits.
        std::snprintf(fifteen, sizeof fifteen, "%.14e", v);
        const std::string text = FloatToStr(v);
        // Where 15 digits do not read back, FloatToStr must use more, so the digits are compared
        // only here; the round trip below is checked for both kinds.
        if (std::strtod(fifteen, nullptr) == v) {
            ++fifteenDigitCases;
            ASSERT_EQ(Significant(text), Significant(fifteen)) << fifteen;
        }
        double back;
        ASSERT_TRUE(TryStrToFloat(text, back)) << text;
        ASSERT_EQ(back, v) << text;
    }
    // Nearly all of the 10000 or so short decimals read back from 15 digits, so a lower count
    // would mean the comparison was hardly exercised.
    EXPECT_GT(fifteenDigitCases, 9000);
}

TEST(CurrencyText, ReadsExactlyAndRoundsHalfToEvenAtFourDecimals) {
    const TFormatSettings dot;
    struct Case {
        const char* text;
        bool ok;
        Currency value;
    };
    // A tie goes to the even unit: 0.00005 is half a unit and gives 0, 0.00015 is one and a half
    // and gives 2, while 0.000051 is past the tie and gives 1. The limits have 19 digits, more
    // than a double can hold, so they come out right only if the text is read without passing
    // through one.
    const Case cases[] = {
        {"1.5", true, 15000},
        {"-0.0001", true, -1},
        {"0.00005", true, 0},
        {"0.00015", true, 2},
        {"0.000051", true, 1},
        {"1.23455", true, 12346},
        {"1.23445", true, 12344},
        {"2E2", true, 2000000},
        {"922337203685477.5807", true, INT64_MAX},
        {"-922337203685477.5808", true, INT64_MIN},
        {"922337203685477.5808", false, 0},
        {"1E20", false, 0},
        {"1E-100000", true, 0},
        {"abc", false, 0},
    };
    for (const Case& c : cases) {
        Currency v = -1;
        EXPECT_EQ(TryStrToCurr(c.text, v, dot), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

TEST(CurrencyText, WritesGeneralAndFixedForms) {
    const TFormatSettings dot;
    EXPECT_EQ(CurrToStr(15000, dot), "1.5");
    EXPECT_EQ(CurrToStr(-1, dot), "-0.0001");
    EXPECT_EQ(CurrToStr(0, dot), "0");
    EXPECT_EQ(CurrToStr(INT64_MIN, dot), "-922337203685477.5808");
    // The thousand separator is set in these settings but is not written.
    EXPECT_EQ(CurrToStr(12345000, Comma()), "1234,5");
    EXPECT_EQ(CurrToStrFixed(12345000, 2, Comma()), "1234,50");
    // 1234.5 becomes 1235, so writing takes a tie away from zero, unlike reading, where the even
    // 1234 would win.
    EXPECT_EQ(CurrToStrFixed(12345000, 0, dot), "1235");
    EXPECT_EQ(CurrToStrFixed(-12345, 2, dot), "-1.23");
    // A value that rounds to zero loses its minus sign.
    EXPECT_EQ(CurrToStrFixed(-1, 2, dot), "0.00");
    EXPECT_EQ(CurrToStrFixed(10000, 6, dot), "1.000000");
}

TEST(FloatConversions, RefuseWhatDoesNotFit) {
    int64_t i = 0;
    EXPECT_TRUE(TryTruncToInt64(-2.7, i));
    EXPECT_EQ(i, -2);
    EXPECT_FALSE(TryTruncToInt64(9.3e18, i));
    EXPECT_FALSE(TryTruncToInt64(std::nan(""), i));
    // -2^63 is exact as a double and is still in range, though its positive counterpart would not
    // be.
    EXPECT_TRUE(TryTruncToInt64(-9223372036854775808.0, i));
    EXPECT_EQ(i, INT64_MIN);
    EXPECT_TRUE(TryRoundToInt64(2.5, i));
    EXPECT_EQ(i, 2);
    Currency c = 0;
    EXPECT_TRUE(TryFloatToCurr(1.23456, c));
    EXPECT_EQ(c, 12346);
    // 1e15 times 10000 is 1e19, beyond the 64-bit limit of about 9.22e18, although 1e15 itself
    // would fit.
    EXPECT_FALSE(TryFloatToCurr(1e15, c));
    EXPECT_FALSE(TryFloatToCurr(-std::numeric_limits<double>::infinity(), c));
}

}  // namespace
}  // namespace platform
