/*
 * Checks the conversions between values and the text used for them in SQL, first writing and then
 * reading. Both tests install format settings with a decimal comma and a thousands point for their
 * whole run, so a conversion that followed the user's locale would give or accept the wrong text.
 * Each test goes through a table of cases, and one failing case does not keep the others from
 * being checked.
 */
#include <gtest/gtest.h>

#include "platform/runtime/format_settings.h"
#include "tests/engine/components/component_test_util.h"

using namespace korvel;
using namespace korvel::comptest;
using platform::EncodeDate;
using platform::EncodeTime;

namespace {

TEST(SqlLiterals, WritersGiveTheLocaleIndependentForms) {
    platform::TFormatSettings brazil;
    brazil.DecimalSeparator = ',';
    brazil.ThousandSeparator = '.';
    // Has to stand before the table of cases, because the writers run while the array is being
    // filled.
    platform::TFormatSettingsScope settings(brazil);
    // A carriage return or line feed closes the quoted part and is added as a character code, so a
    // text that starts with one begins with an empty literal. Seconds are left out when they and
    // the milliseconds are 0. Currency is an integer in ten-thousandths: 12345 gives 1.2345 and
    // -20000 gives -2.
    struct Case {
        std::string got, expected;
    } cases[] = {
        {TKORVELEngine::QuotedSQLStr("O'Neil"), "'O''Neil'"},
        {TKORVELEngine::QuotedSQLStr(""), "''"},
        {TKORVELEngine::QuotedSQLStr("a\rb"), "'a'+#13+'b'"},
        {TKORVELEngine::QuotedSQLStr("a\r"), "'a'+#13"},
        {TKORVELEngine::QuotedSQLStr("\r\n"), "''+#13+#10"},
        {TKORVELEngine::DateToAnsiStr(EncodeDate(2024, 3, 5)), "2024-03-05"},
        {TKORVELEngine::TimeToAnsiStr(EncodeTime(13, 5, 0, 0), false), "01:05 PM"},
        {TKORVELEngine::TimeToAnsiStr(EncodeTime(13, 5, 0, 0), true), "13:05"},
        {TKORVELEngine::TimeToAnsiStr(EncodeTime(0, 30, 0, 0), false), "12:30 AM"},
        {TKORVELEngine::TimeToAnsiStr(EncodeTime(13, 5, 7, 250), true), "13:05:07.250"},
        {TKORVELEngine::TimeToAnsiStr(EncodeTime(13, 5, 7, 5), true), "13:05:07.5"},
        // Milliseconds are kept also when the seconds are 0, so the text reads back to the same time.
        {TKORVELEngine::TimeToAnsiStr(EncodeTime(13, 5, 0, 250), true), "13:05:00.250"},
        {TKORVELEngine::DateTimeToAnsiStr(EncodeDate(2024, 1, 2) + EncodeTime(8, 0, 0, 0), true), "2024-01-02 08:00"},
        {TKORVELEngine::BooleanToAnsiStr(true), "True"},
        {TKORVELEngine::BooleanToAnsiStr(false), "False"},
        {TKORVELEngine::FloatToAnsiStr(1234.5), "1234.5"},
        {TKORVELEngine::FloatToAnsiStr(0.1), "0.1"},
        {TKORVELEngine::CurrToAnsiStr(12345), "1.2345"},
        {TKORVELEngine::CurrToAnsiStr(-20000), "-2"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST(SqlLiterals, ReadersAndTheirErrors) {
    platform::TFormatSettings brazil;
    brazil.DecimalSeparator = ',';
    brazil.ThousandSeparator = '.';
    platform::TFormatSettingsScope settings(brazil);
    EXPECT_DOUBLE_EQ(TKORVELEngine::AnsiStrToDate("2024-01-02"), EncodeDate(2024, 1, 2));
    // 12 AM is hour 0 and 12 PM is hour 12; other PM hours gain 12, so 1:30 pm is 13:30.
    EXPECT_DOUBLE_EQ(TKORVELEngine::AnsiStrToTime("12:30 AM"), EncodeTime(0, 30, 0, 0));
    EXPECT_DOUBLE_EQ(TKORVELEngine::AnsiStrToTime("12:30 PM"), EncodeTime(12, 30, 0, 0));
    EXPECT_DOUBLE_EQ(TKORVELEngine::AnsiStrToTime("1:30 pm"), EncodeTime(13, 30, 0, 0));
    // The digits after the point are a number of milliseconds and not a decimal fraction: .5 is 5
    // ms, as the writer gives it.
    EXPECT_DOUBLE_EQ(TKORVELEngine::AnsiStrToTime("13:05:07.5"), EncodeTime(13, 5, 7, 5));
    EXPECT_DOUBLE_EQ(TKORVELEngine::AnsiStrToDateTime("2024-01-02 08:15"),
                     EncodeDate(2024, 1, 2) + EncodeTime(8, 15, 0, 0));
    // A missing date counts as day 0 and a missing time as midnight, so either part may stand
    // alone.
    EXPECT_DOUBLE_EQ(TKORVELEngine::AnsiStrToDateTime("08:15"), EncodeTime(8, 15, 0, 0));
    EXPECT_DOUBLE_EQ(TKORVELEngine::AnsiStrToDateTime("2024-01-02"), EncodeDate(2024, 1, 2));
    EXPECT_TRUE(TKORVELEngine::AnsiStrToBoolean("tRuE"));
    EXPECT_FALSE(TKORVELEngine::AnsiStrToBoolean("FALSE"));
    EXPECT_DOUBLE_EQ(TKORVELEngine::AnsiStrToFloat("1234.5"), 1234.5);
    // -1.25 * 10000 = -12500, the same scale the writer uses.
    EXPECT_EQ(TKORVELEngine::AnsiStrToCurr("-1.25"), -12500);
    // The reads are kept as functions so that each one runs, and throws, inside the try below. A
    // bad month given to the date and time reader is reported in that reader's own words, and a
    // bad currency text as a floating point error.
    struct Case {
        std::function<void()> read;
        const char* message;
    } cases[] = {
        {[] { TKORVELEngine::AnsiStrToDate("2024/01/02"); }, "'2024/01/02' is not a valid date"},
        {[] { TKORVELEngine::AnsiStrToTime("25:00"); }, "'25:00' is not a valid time"},
        {[] { TKORVELEngine::AnsiStrToDateTime("2024-01-02 9x"); }, "'2024-01-02 9x' is not a valid date and time"},
        {[] { TKORVELEngine::AnsiStrToDateTime("2024-13-01"); }, "'2024-13-01' is not a valid date and time"},
        {[] { TKORVELEngine::AnsiStrToBoolean("yes"); }, "'yes' is not a valid boolean"},
        {[] { TKORVELEngine::AnsiStrToFloat("1.2.3"); }, "'1.2.3' is not a valid floating point value"},
        {[] { TKORVELEngine::AnsiStrToCurr("abc"); }, "'abc' is not a valid floating point value"},
    };
    for (const Case& c : cases) {
        try {
            c.read();
            // Reached only when the reader accepted the bad text; the message tells which case it
            // was.
            ADD_FAILURE() << c.message;
        } catch (const platform::EConvertError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

}  // namespace
