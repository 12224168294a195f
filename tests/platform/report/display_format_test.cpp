/*
 * Pins down how numbers, dates and other field values turn into text under Brazilian settings,
 * with a comma for decimals and a dot for thousands. The first two tests call FormatFloatMask
 * directly, one with a table of masks and one with random amounts. The last goes through
 * DisplayText, where the kind of the value, its format and the blank-when-zero flag together
 * decide the text.
 */
#include "platform/report/format/display_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>

#include "platform/report/data/row_source.h"
#include "platform/runtime/calendar.h"
#include "tests/platform/report/report_fixture.h"

namespace platform::report {
namespace {

// Masks are written with a comma for grouping and a point for decimals, and the settings swap the
// marks on output. A 0 forces a digit while a # shows one only when needed: 7 under 000 gives 007,
// but 0.5 under #.## gives ,5. Sections parted by semicolons serve positive, negative and zero
// values in that order.
TEST(DisplayFormat, NumberMasksWithBrazilianSeparators) {
    struct Case {
        const char* mask;
        double value;
        const char* text;
    };
    const Case cases[] = {
        {"##,###,##0.00", 1234.56, "1.234,56"},
        {"##,###,##0.00", 0, "0,00"},
        {"##,###,##0.00", 0.5, "0,50"},
        {"##,###,##0.00", -1234.5, "-1.234,50"},
        {"##,###,##0.00", 12345678.9, "12.345.678,90"},
        {"###,###,##0.00", 123456789012.345, "123.456.789.012,35"},  // more digits than the mask
        {"##,###,##0.00", 2.675, "2,68"},      // half away from zero on the decimal digits
        {"##,###,##0.00", -2.675, "-2,68"},
        {"##,###,##0.00", 999.995, "1.000,00"},  // the carry runs into a new thousands group
        {"##,###,##0.00", -0.001, "0,00"},       // no minus on a value that rounds to zero
        {"###,###", 1234567, "1.234.567"},
        {"###,###", 0, ""},                      // only "#": zero leaves the field blank
        {"###,##0", 0, "0"},
        {"###,##0", 999.5, "1.000"},
        {"########", 0, ""},
        {"########", 123456, "123456"},          // no comma: no separators
        {"0.00", 1.005, "1,01"},
        {"#.##", 0.5, ",5"},
        {"#.##", 1.1, "1,1"},
        {"000", 7, "007"},
        {",0", 1234567, "1.234.567"},
        {"R$ #,##0.00", 1234.56, "R$ 1.234,56"},
        {"#,##0.00;(#,##0.00)", -5, "(5,00)"},
        {"#,##0.00;(#,##0.00);\"zero\"", 0, "zero"},
        {"#,##0.00;;-", 0, "-"},
    };
    const TFormatSettings br = test::Brazilian();
    for (const Case& c : cases) EXPECT_EQ(FormatFloatMask(c.mask, c.value, br), c.text) << c.mask << " " << c.value;
}

// Every amount to the cent up to 14 integer digits prints as it was typed, whatever its number of
// significant digits: the double nearest to the typed amount, as a field reads it.
TEST(DisplayFormat, AmountsToTheCentPrintAsTyped) {
    const TFormatSettings br = test::Brazilian();
    EXPECT_EQ(FormatFloatMask("##,###,##0.00", 12345678901234.56, br), "12.345.678.901.234,56");
    EXPECT_EQ(FormatFloatMask("##,###,##0.00", -69999999999999.99, br), "-69.999.999.999.999,99");
    EXPECT_EQ(FormatFloatMask("#,##0", 2147483647, br), "2.147.483.647");
    std::mt19937_64 random(115);
    for (int digits = 1; digits <= 16; ++digits) {
        int64_t limit = 1;
        for (int i = 0; i < digits; ++i) limit *= 10;
        // The cap of 7e15 cents keeps amounts below 2^46, where neighbouring doubles lie 1/128
        // apart, closer than a cent. From 2^46 on they lie 1/64 apart, so two amounts a cent apart
        // could share one double and the text could not be recovered.
        std::uniform_int_distribution<int64_t> cents(limit / 10, std::min<int64_t>(limit - 1, 7'000'000'000'000'000));
        for (int i = 0; i < 300; ++i) {
            const int64_t c = cents(random);
            std::string expected = std::to_string(c % 100);
            if (expected.size() < 2) expected.insert(0, "0");
            std::string whole = std::to_string(c / 100);
            // Dots go in from the right, so earlier inserts never shift the later positions:
            // 1234567 becomes 1234.567 at 4, then 1.234.567 at 1. Stopping above 0 avoids a
            // leading dot on 123.
            for (int at = static_cast<int>(whole.size()) - 3; at > 0; at -= 3) whole.insert(at, ".");
            expected = whole + "," + expected;
            const double typed = std::stod(std::to_string(c / 100) + "." + expected.substr(expected.size() - 2));
            ASSERT_EQ(FormatFloatMask("##,###,##0.00", typed, br), expected) << c;
        }
    }
}

TEST(DisplayFormat, FieldTextsByKind) {
    const TFormatSettings br = test::Brazilian();
    // A whole number stands for midnight, so adding 0.75 below gives 18:00 on the same day, which
    // a date-only format must drop.
    const double day = EncodeDate(2024, 3, 31);
    struct Case {
        FieldValue value;
        const char* format;
        bool blankWhenZero;
        const char* text;
    };
    const Case cases[] = {
        {FieldValue::Null(), "##,###,##0.00", false, ""},
        {FieldValue::Float(0), "##,###,##0.00", true, ""},
        {FieldValue::Float(0), "##,###,##0.00", false, "0,00"},
        {FieldValue::Int(0), "", true, ""},
        {FieldValue::Int(42), "", false, "42"},
        {FieldValue::Float(1234.56), "##,###,##0.00", true, "1.234,56"},
        {FieldValue::Date(day), "", false, "31/03/2024"},
        {FieldValue::DateTime(day + 0.75), "dd/mm/yyyy", false, "31/03/2024"},
        {FieldValue::Bool(true), "", false, "True"},
        {FieldValue::Text("Relação"), "", false, "Relação"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DisplayText(c.value, c.format, c.blankWhenZero, br), c.text) << c.text;
}

}  // namespace
}  // namespace platform::report
