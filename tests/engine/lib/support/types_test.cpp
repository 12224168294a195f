/*
 * Pins down how column values are turned into SQL text and back, how they are stored in record
 * buffers, and how decimals are rounded. Most tests walk a table of cases, pairing a check
 * function with the matching conversion so that both must agree on what is valid. SQL forms must
 * not depend on the user's format settings, while the local forms must follow them, so some tests
 * install settings of their own. Currency values are integers in ten-thousandths: 12345 stands for
 * 1.2345.
 */
#include "engine/lib/support/types.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "platform/runtime/datetime_text.h"
#include "platform/runtime/exceptions.h"

namespace korvel {
namespace {

using platform::EncodeDate;
using platform::EncodeTime;

// Builds an expected value from its parts; impossible parts fail the calling test without stopping
// it.
TDateTime Stamp(int y, int mo, int d, int h, int mi, int s, int ms) {
    TDateTime v = 0;
    EXPECT_TRUE(platform::TryEncodeDateTime(y, mo, d, h, mi, s, ms, v));
    return v;
}

// Sets the user's decimal separator for one test.
class UserSeparator {
public:
    explicit UserSeparator(char separator) : scope_(Make(separator)) {}

private:
    // Static because it runs while scope_ is still being constructed. The thousand separator swaps
    // with the decimal one so that the two never coincide.
    static platform::TFormatSettings Make(char separator) {
        platform::TFormatSettings s;
        s.DecimalSeparator = separator;
        s.ThousandSeparator = separator == ',' ? '.' : ',';
        s.ShortDateFormat = "dd/mm/yyyy";
        return s;
    }
    platform::TFormatSettingsScope scope_;
};

// Takes a plain function pointer, so callers can pass only lambdas without captures. An exception
// of another type is not caught here and fails the test.
std::string ErrorText(void (*f)(std::string_view), std::string_view text) {
    try {
        f(text);
    } catch (const platform::EConvertError& e) {
        return e.what();
    }
    return "no error";
}

TEST(SqlName, EveryTypeAndSubtype) {
    struct Case {
        uint8_t type, subType;
        uint16_t size;
        uint8_t decimals;
        const char* name;
    };
    // For character types the size counts one byte more than the declared length, so 21 gives
    // VARCHAR(20), while BYTES and VARBYTES show their size unchanged. Types 13 and 0 have no name
    // and give empty text.
    const Case cases[] = {
        {fldSTRING, 0, 21, 0, "VARCHAR(20)"},     {fldSTRING, fldstFIXED, 11, 0, "CHAR(10)"},
        {fldSTRING, fldstWIDESTRING, 11, 0, "WIDECHAR(10)"},
        {fldSTRING, fldstGUID, 39, 0, "GUID"},    {fldDATE, 0, 4, 0, "DATE"},
        {fldBLOB, 0, 8, 0, "BLOB"},               {fldBLOB, fldstMEMO, 8, 0, "MEMO"},
        {fldBLOB, fldstGRAPHIC, 8, 0, "GRAPHIC"}, {fldBOOLEAN, 0, 2, 0, "BOOLEAN"},
        {fldSMALLINT, 0, 2, 0, "SMALLINT"},       {fldINTEGER, 0, 4, 0, "INTEGER"},
        {fldINTEGER, fldstAUTOINC, 4, 0, "AUTOINC"}, {fldFLOAT, 0, 8, 0, "FLOAT"},
        {fldFLOAT, fldstMONEY, 8, 0, "MONEY"},    {fldBCD, 0, 34, 2, "DECIMAL(0,2)"},
        {fldBYTES, 0, 16, 0, "BYTES(16)"},        {fldTIME, 0, 4, 0, "TIME"},
        {fldTIMESTAMP, 0, 8, 0, "TIMESTAMP"},     {fldWORD, 0, 2, 0, "WORD"},
        {fldVARBYTES, 0, 10, 0, "VARBYTES(10)"},  {fldLARGEINT, 0, 8, 0, "LARGEINT"},
        {13, 0, 4, 0, ""},                        {0, 0, 0, 0, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DataTypeToSqlName(c.type, c.subType, c.size, c.decimals), c.name) << c.name;
}

TEST(SqlTextForms, DatesAndTimesWrite) {
    EXPECT_EQ(DateToSqlText(EncodeDate(2023, 3, 9)), "2023-03-09");
    EXPECT_EQ(DateToSqlText(EncodeDate(987, 1, 1)), "0987-01-01");
    struct Case {
        TDateTime time;
        bool military;
        const char* text;
    };
    // Seconds are left out only when seconds and milliseconds are both zero. Milliseconds are
    // written as a plain count without padding: 7 ms becomes ".7", not ".007".
    const Case cases[] = {
        {EncodeTime(10, 5, 0, 0), true, "10:05"},
        {EncodeTime(10, 5, 0, 250), true, "10:05:00.250"},  // milliseconds kept without seconds
        {EncodeTime(10, 5, 3, 7), true, "10:05:03.7"},
        {EncodeTime(10, 5, 3, 250), true, "10:05:03.250"},
        {EncodeTime(0, 30, 0, 0), false, "12:30 AM"},
        {EncodeTime(12, 0, 0, 0), false, "12:00 PM"},
        {EncodeTime(23, 59, 59, 999), false, "11:59:59.999 PM"},
        {EncodeTime(0, 0, 0, 5), true, "00:00:00.5"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TimeToSqlText(c.time, c.military), c.text) << c.text;
        // Each text reads back to the same time.
        EXPECT_EQ(DateTimeToMSecsOfDay(SqlTextToTime(c.text)), DateTimeToMSecsOfDay(c.time))
            << c.text;
    }
    EXPECT_EQ(TimeStampToSqlText(Stamp(1800, 1, 1, 6, 0, 1, 0), true), "1800-01-01 06:00:01");
    EXPECT_EQ(BooleanToSqlText(true), "True");
    EXPECT_EQ(BooleanToSqlText(false), "False");
}

TEST(SqlTextForms, DatesAndTimesRead) {
    struct DateCase {
        const char* text;
        bool ok;
        int y, m, d;
    };
    // Missing leading zeros are accepted, but a day the month does not have is refused rather than
    // carried into the next month.
    const DateCase dates[] = {
        {"2023-03-09", true, 2023, 3, 9}, {"2023-3-9", true, 2023, 3, 9},
        {"0987-01-01", true, 987, 1, 1},  {"2023-02-31", false, 0, 0, 0},
        {"2023-13-01", false, 0, 0, 0},   {"2023-03", false, 0, 0, 0},
        {"20230309", false, 0, 0, 0},     {"2023-x-09", false, 0, 0, 0},
        {"", false, 0, 0, 0},
    };
    for (const DateCase& c : dates) {
        EXPECT_EQ(IsSqlDateText(c.text), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(SqlTextToDate(c.text), EncodeDate(c.y, c.m, c.d)) << c.text;
        } else {
            EXPECT_EQ(ErrorText([](std::string_view t) { SqlTextToDate(t); }, c.text),
                      "'" + std::string(c.text) + "' is not a valid date");
        }
    }
    struct TimeCase {
        const char* text;
        bool ok;
        int h, n, s, z;
    };
    // The AM/PM marker may stand before or after the time and in either case, and outer blanks are
    // ignored. The part after the point is a count of milliseconds, so ".5" is 5 ms and ".1000" is
    // out of range.
    const TimeCase times[] = {
        {"12:30 AM", true, 0, 30, 0, 0},     {"12:30 PM", true, 12, 30, 0, 0},
        {"1:05:07.5 pm", true, 13, 5, 7, 5}, {" 10:05 ", true, 10, 5, 0, 0},
        {"23:59:59.999", true, 23, 59, 59, 999}, {"am 1:00", true, 1, 0, 0, 0},
        {"25:00", false, 0, 0, 0, 0},        {"10:60", false, 0, 0, 0, 0},
        {"13:00 PM", false, 0, 0, 0, 0},     {"1000", false, 0, 0, 0, 0},
        {"10:05:03.1000", false, 0, 0, 0, 0}, {"10:05:x", false, 0, 0, 0, 0},
    };
    for (const TimeCase& c : times) {
        EXPECT_EQ(IsSqlTimeText(c.text), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(SqlTextToTime(c.text), EncodeTime(c.h, c.n, c.s, c.z)) << c.text;
        } else {
            EXPECT_EQ(ErrorText([](std::string_view t) { SqlTextToTime(t); }, c.text),
                      "'" + std::string(c.text) + "' is not a valid time");
        }
    }
    struct StampCase {
        const char* text;
        bool ok;
        TDateTime value;
    };
    // Without a blank, the text may be a time alone or a date alone. With one, both halves must be
    // valid.
    const StampCase stamps[] = {
        {"2023-03-09 10:30:15", true, Stamp(2023, 3, 9, 10, 30, 15, 0)},
        {"1800-01-01 06:00", true, Stamp(1800, 1, 1, 6, 0, 0, 0)},
        {"10:30", true, EncodeTime(10, 30, 0, 0)},
        {"2023-03-09", true, EncodeDate(2023, 3, 9)},
        {"2023-03-09 25:00", false, 0},
        {"12:30 PM", false, 0},  // a blank: the part before it must be a date
        {"2023-02-30", false, 0},
    };
    for (const StampCase& c : stamps) {
        EXPECT_EQ(IsSqlTimeStampText(c.text), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(SqlTextToTimeStamp(c.text), c.value) << c.text;
        } else {
            EXPECT_EQ(ErrorText([](std::string_view t) { SqlTextToTimeStamp(t); }, c.text),
                      "'" + std::string(c.text) + "' is not a valid date and time");
        }
    }
}

TEST(SqlTextForms, BooleansNumbersAndChecks) {
    for (const char* t : {"true", "TRUE", "True"}) EXPECT_TRUE(SqlTextToBoolean(t));
    EXPECT_FALSE(SqlTextToBoolean("fAlSe"));
    EXPECT_EQ(ErrorText([](std::string_view t) { SqlTextToBoolean(t); }, "yes"),
              "'yes' is not a valid boolean");
    EXPECT_FALSE(IsSqlBooleanText("1"));

    // With a comma as decimal separator the point becomes the thousand separator, so this round
    // proves that "1.5" is still read as one and a half and not as 15.
    for (char separator : {'.', ','}) {
        UserSeparator user(separator);
        EXPECT_EQ(FloatToSqlText(1.5), "1.5");
        // The sum is not exactly 0.3; the text needs all 17 digits to read back as the same
        // double.
        EXPECT_EQ(FloatToSqlText(0.1 + 0.2), "0.30000000000000004");
        EXPECT_EQ(SqlTextToFloat("1.5"), 1.5);
        EXPECT_EQ(SqlTextToFloat(separator == ',' ? "1,5" : "1.5"), 1.5);
        EXPECT_EQ(CurrencyToSqlText(12345), "1.2345");
        EXPECT_EQ(CurrencyToSqlText(-15000), "-1.5");
        EXPECT_EQ(SqlTextToCurrency("-1.5"), -15000);
        EXPECT_FALSE(IsSqlFloatText("1.5.5"));
        EXPECT_TRUE(IsSqlBcdText("12.3456"));
        EXPECT_FALSE(IsSqlBcdText("1e30"));
    }
    EXPECT_THROW(SqlTextToFloat("abc"), platform::EConvertError);
    EXPECT_THROW(TextToInt("12x"), platform::EConvertError);
    EXPECT_EQ(IntToText(INT32_MIN), "-2147483648");
    EXPECT_EQ(LargeIntToText(INT64_MAX), "9223372036854775807");

    struct Check {
        bool (*check)(std::string_view);
        const char* text;
        bool expected;
    };
    // Values on both sides of each type's limits; a whole number written with a decimal point is
    // still no integer.
    const Check checks[] = {
        {IsWordText, "65535", true},          {IsWordText, "65536", false},
        {IsWordText, "-1", false},            {IsSmallIntText, "-32768", true},
        {IsSmallIntText, "32768", false},     {IsIntegerText, "2147483647", true},
        {IsIntegerText, "2147483648", false}, {IsLargeIntText, "2147483648", true},
        {IsLargeIntText, "1.0", false},
    };
    for (const Check& c : checks) EXPECT_EQ(c.check(c.text), c.expected) << c.text;
}

TEST(SqlTextForms, LocalChecksFollowTheUserFormats) {
    UserSeparator user(',');
    // The order dd/mm/yyyy comes from UserSeparator, so "12/31/2023" fails because there is no
    // month 31.
    EXPECT_TRUE(IsLocalDateText("31/12/2023"));
    EXPECT_FALSE(IsLocalDateText("12/31/2023"));
    EXPECT_TRUE(IsLocalTimeText("10:30:15"));
    EXPECT_FALSE(IsLocalTimeText("10h30"));
    EXPECT_TRUE(IsLocalDateTimeText("31/12/2023 10:30"));
    EXPECT_FALSE(IsLocalDateTimeText("2023-12-31 10:30"));
    EXPECT_EQ(FloatToLocalText(1.5), "1,5");
}

TEST(ValueBuffers, SqlTextBecomesDateTimeValuesInPlace) {
    struct Case {
        uint8_t type;
        const char* text;
        bool ok;
        double value;  // as the buffer's own type
    };
    // Dates are day numbers, times are milliseconds of the day, and timestamps are days times
    // 86400000 plus the time. So 10:30:00.5 is 37800000 + 5, and 0001-01-01 with ".1" is one day
    // plus 1 ms. Text that cannot be read still overwrites the buffer: a date becomes 693594 and a
    // time 0.
    const Case cases[] = {
        {fldDATE, "2023-03-09", true, 738588},
        {fldDATE, "nope", false, 693594},
        {fldTIME, "10:30:00.5", true, 37800005},
        {fldTIME, "99:99", false, 0},
        {fldTIMESTAMP, "0001-01-01 00:00:00.1", true, 86400001.0},
        {fldTIMESTAMP, "2023-03-09 10:30", true, 738588.0 * 86400000 + 37800000},
        {fldTIMESTAMP, "", false, 693594.0 * 86400000},
    };
    for (const Case& c : cases) {
        char buffer[StringValueSize] = {};
        std::strcpy(buffer, c.text);
        EXPECT_EQ(SqlTextToDateTimeValue(buffer, c.type), c.ok) << c.text;
        // The converted value replaces the text in the same buffer, as an 8-byte double for
        // timestamps and a 4-byte integer for dates and times, so it must be read back with the
        // matching width.
        if (c.type == fldTIMESTAMP) {
            EXPECT_EQ(ReadValue<double>(buffer), c.value) << c.text;
        } else {
            EXPECT_EQ(ReadValue<int32_t>(buffer), static_cast<int32_t>(c.value)) << c.text;
        }
    }
    char buffer[StringValueSize] = "2023-03-09";
    // A type that is neither date nor time is accepted and its text left as it is.
    EXPECT_TRUE(SqlTextToDateTimeValue(buffer, fldSTRING));
    EXPECT_STREQ(buffer, "2023-03-09");
}

TEST(ValueBuffers, TimeStampValuesSplitAfterRounding) {
    platform::TTimeStamp s;
    ASSERT_TRUE(TryValueToTimeStamp(738588.0 * 86400000 + 37800000.4, s));
    EXPECT_EQ(s.Date, 738588);
    EXPECT_EQ(s.Time, 37800000);
    // Rounding must come before the split: 86399999.6 ms rounds to a full day, which has to become
    // time 0 of the next day instead of an out-of-range time.
    ASSERT_TRUE(TryValueToTimeStamp(738588.0 * 86400000 + 86399999.6, s));
    EXPECT_EQ(s.Date, 738589);
    EXPECT_EQ(s.Time, 0);
    // Refused values still set the date, so the result of the previous successful call does not
    // linger in s.
    for (double bad : {0.0, -1.0, 1e300, std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_FALSE(TryValueToTimeStamp(bad, s));
        EXPECT_EQ(s.Date, ZeroDateDay);
    }
    double value;
    ASSERT_TRUE(TryDateTimeToTimeStampValue(Stamp(1800, 1, 1, 6, 0, 0, 0), value));
    EXPECT_EQ(TimeStampValueToDateTime(value), Stamp(1800, 1, 1, 6, 0, 0, 0));
}

TEST(Bcd, BytesOfTheFormAndTheRoundTrip) {
    TBcd bcd;
    ASSERT_TRUE(CurrencyToBcd(2, bcd, -12345678));  // -1234.5678 to two places: -1234.56
    EXPECT_EQ(bcd.Precision, 32);
    // The high bit marks a negative value and the low bits hold the number of decimals, here 2.
    EXPECT_EQ(bcd.SignSpecialPlaces, 0x82);
    // 30 whole digits then 2 decimals, two digits a byte, high half first: ...00 12 34 56 00...
    uint8_t expected[32] = {};
    // The 30 whole digits fill bytes 0 to 14, so 1234 ends in bytes 13 and 14 and the two decimals
    // take byte 15.
    expected[13] = 0x12;
    expected[14] = 0x34;
    expected[15] = 0x56;
    EXPECT_EQ(std::memcmp(bcd.Fraction, expected, 32), 0);
    EXPECT_EQ(BcdToCurrency(bcd), -12345600);

    // The extremes matter most: INT64_MIN has no positive counterpart in 64 bits, so simply
    // negating it would overflow.
    for (Currency v : {Currency{0}, Currency{1}, Currency{-1}, INT64_MAX, INT64_MIN,
                       Currency{123456789}}) {
        ASSERT_TRUE(CurrencyToBcd(4, bcd, v));
        EXPECT_EQ(BcdToCurrency(bcd), v);
    }
    ASSERT_TRUE(CurrencyToBcd(0, bcd, -5000));  // -0.5 to no places is 0, without a sign
    EXPECT_EQ(bcd.SignSpecialPlaces, 0);
    EXPECT_EQ(BcdToCurrency(TBcd{}), 0);

    // Damaged values give 0 instead of garbage.
    TBcd damaged{};
    damaged.Precision = 32;
    // The halves A and B are not decimal digits.
    damaged.Fraction[0] = 0xAB;
    EXPECT_EQ(BcdToCurrency(damaged), 0);
    // Here every digit is valid, but a number made only of nines is far too large for a Currency.
    std::memset(damaged.Fraction, 0x99, 32);
    EXPECT_EQ(BcdToCurrency(damaged), 0);
}

TEST(Bcd, ScaledIntegersOfOlderFormats) {
    struct Case {
        int64_t scaled;
        Currency value;
    };
    // The last digit says how many decimals the digits before it have: 452 is 45 with 2 decimals,
    // 0.45, stored as 4500. Digits beyond four places are rounded, a half going to the even
    // neighbour: 1234455 means 1.23445 and gives 12344, while -1234555 gives -12346.
    const Case cases[] = {{452, 4500},   {123, 120},      {-70, -70000},  {5, 0},
                          {1234565, 12346}, {1234455, 12344}, {-1234555, -12346}, {0, 0}};
    for (const Case& c : cases) EXPECT_EQ(ScaledIntegerToCurrency(c.scaled), c.value) << c.scaled;
    // The last digit is 0, so the remaining 922337203685477580 is a whole number, and scaling it
    // by 10000 does not fit in 64 bits.
    EXPECT_THROW(ScaledIntegerToCurrency(INT64_MAX - 7), platform::EOverflow);
}

TEST(Rounding, FloatsAndCurrency) {
    struct FloatCase {
        uint8_t decimals;
        double value, rounded, truncated;
    };
    // Halves go away from zero for both signs, while truncation drops digits toward zero. A
    // request for 25 decimals, or a value as large as 1e300, must come back unchanged.
    const FloatCase floats[] = {
        {1, -2.25, -2.3, -2.2}, {1, 2.25, 2.3, 2.2}, {0, 2.5, 3, 2},   {0, -2.5, -3, -2},
        {2, 0, 0, 0},           {25, 1.5, 1.5, 1.5}, {0, 1e300, 1e300, 1e300},
    };
    for (const FloatCase& c : floats) {
        EXPECT_DOUBLE_EQ(RoundFloatToDecimals(c.decimals, c.value), c.rounded) << c.value;
        EXPECT_DOUBLE_EQ(TruncateFloatToDecimals(c.decimals, c.value), c.truncated) << c.value;
    }
    struct CurrencyCase {
        uint8_t decimals;
        Currency value, rounded, truncated;
    };
    // The same rule in ten-thousandths: 23450 is 2.345 and rounds to 2.35, stored as 23500. Asking
    // for 9 places, more than the four a Currency has, changes nothing.
    const CurrencyCase currencies[] = {
        {2, 23450, 23500, 23400},   {2, 23490, 23500, 23400}, {0, -25000, -30000, -20000},
        {9, 12345, 12345, 12345},   {3, -12345, -12350, -12340}, {0, 0, 0, 0},
    };
    for (const CurrencyCase& c : currencies) {
        EXPECT_EQ(RoundCurrencyToDecimals(c.decimals, c.value), c.rounded) << c.value;
        EXPECT_EQ(TruncateCurrencyToDecimals(c.decimals, c.value), c.truncated) << c.value;
    }
    // Rounding the largest value up to a whole unit would pass the 64-bit limit, so it must raise
    // an error and not wrap round to a negative amount.
    EXPECT_THROW(RoundCurrencyToDecimals(0, INT64_MAX), platform::EOverflow);
    EXPECT_EQ(NormalizeBoolean(0), 0);
    EXPECT_EQ(NormalizeBoolean(65535), 1);
    EXPECT_EQ(NormalizeCompareResult(-7), -1);
    EXPECT_EQ(NormalizeCompareResult(INT64_MAX), 1);
}

}  // namespace
}  // namespace korvel
