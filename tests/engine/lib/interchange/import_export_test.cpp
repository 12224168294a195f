/*
 * Checks the conversion between text and stored date, time, timestamp and number values under
 * chosen formats. The buffer routines work in place: an import reads the text and writes the value
 * over it, and an export does the reverse, so a test has to keep a copy of what it needs later.
 * They report failure as false, where the parse functions throw EConvertError. The fixture fixes
 * the clock and the format settings, because two-digit years and separators depend on them.
 */
#include "engine/lib/interchange/import_export.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "engine/lib/support/types.h"
#include "platform/runtime/exceptions.h"
#include "platform/runtime/format_settings.h"

namespace korvel {
namespace {

// Today is 15 June 2023 and the user writes "," as decimal separator.
class ImportExportFormats : public ::testing::Test {
protected:
    // As a member, the settings scope is in force before the constructor body runs and until after
    // the destructor body, which resets the clock.
    ImportExportFormats() : scope_(Settings()) {
        platform::SetClockForTesting([] { return platform::EncodeDate(2023, 6, 15) + 0.5; });
    }
    ~ImportExportFormats() override { platform::SetClockForTesting({}); }

    static platform::TFormatSettings Settings() {
        platform::TFormatSettings s;
        s.DecimalSeparator = ',';
        s.ThousandSeparator = '.';
        // A window of 50 years before 2023 starts at 1973, so 99 reads as 1999 and 05 as 2005.
        // Without the fixed clock these results would shift with the years.
        s.TwoDigitYearCenturyWindow = 50;
        return s;
    }

    static int32_t Day(int y, int m, int d) {
        int32_t day = 0;
        // ASSERT cannot be used in a function that returns a value, so a bad date is recorded as a
        // failure and the helper goes on with what it has.
        EXPECT_TRUE(platform::TryEncodeDate(y, m, d, day));
        return day;
    }
    static int32_t Ms(int h, int n, int s, int z) {
        int32_t ms = 0;
        EXPECT_TRUE(platform::TryEncodeTime(h, n, s, z, ms));
        return ms;
    }

    // Imports text as a value; nullopt when the import reports failure.
    template <typename T>
    static std::optional<T> Import(const std::string& text, uint8_t type, const std::string& df,
                                   const std::string& tf) {
        char buffer[64] = {};
        // The text with its closing zero has to fit into 64 bytes. T must match the type read
        // back: int32_t for dates and times, double for timestamps.
        std::memcpy(buffer, text.c_str(), text.size() + 1);
        if (!ImportTextToDateTimeValue(buffer, sizeof(buffer), type, df, tf)) return std::nullopt;
        return ReadValue<T>(buffer);
    }

    platform::TFormatSettingsScope scope_;
};

TEST_F(ImportExportFormats, DatesByFormat) {
    struct Case {
        const char* Format;
        const char* Text;
        int Y, M, D;  // Y 0: the text does not read
    };
    // Separated fields may be shorter than their letters, so 2/1/23 reads under dd/mm/yyyy, and
    // two year digits go through the century window even where the format says yyyy. The separator
    // has to match, and the day has to exist in its month.
    const Case cases[] = {
        {"dd/mm/yyyy", "02/01/2023", 2023, 1, 2},
        {"dd/mm/yyyy", "2/1/23", 2023, 1, 2},
        {"dd/mm/yyyy", "02-01-2023", 0, 0, 0},
        {"yyyy-mm-dd", "2023-01-02", 2023, 1, 2},
        {"d m y", "02 01 2023", 2023, 1, 2},  // blanks part the fields, as export writes them
        {"d m y", "2", 0, 0, 0},
        {"dd/mm/yy", "01/01/99", 1999, 1, 1},
        {"dd/mm/yy", "01/01/05", 2005, 1, 1},
        {"dd/mm/yyyy", "01/01/023", 23, 1, 1},  // three digits: no century window
        {"MM.DD.YYYY", "12.31.2024", 2024, 12, 31},
        {"dd/mm/yyyy", "31/02/2023", 0, 0, 0},
        {"dd/mm/yyyy", "aa/01/2023", 0, 0, 0},
        {"dd/mm/yyyy", "", 0, 0, 0},
    };
    for (const Case& c : cases) {
        const auto got = Import<int32_t>(c.Text, fldDATE, c.Format, "hh:mm");
        if (c.Y == 0) {
            EXPECT_FALSE(got) << c.Format << ' ' << c.Text;
            // The throwing function gets the same text, so that both ways of reporting a failure
            // agree.
            EXPECT_THROW(ParseDateByFormat(c.Text, c.Format), platform::EConvertError);
        } else {
            // An empty optional is not equal to any day, so a failed import is noticed here too.
            EXPECT_EQ(got, Day(c.Y, c.M, c.D)) << c.Format << ' ' << c.Text;
        }
    }
    try {
        // The table has already shown that this text throws; this part checks the wording.
        ParseDateByFormat("02-01-2023", "dd/mm/yyyy");
    } catch (const platform::EConvertError& e) {
        EXPECT_STREQ(e.what(), "'02-01-2023' is not a valid date");
    }
}

TEST_F(ImportExportFormats, TimesByFormat) {
    struct Case {
        const char* Format;
        const char* Text;
        int32_t Want;  // -1: the text does not read
    };
    // On the twelve-hour clock 12 stands for hour 0: 12:15 am is 00:15, 12:15 pm stays 12:15, and
    // 01:15 PM becomes 13:15. A missing marker counts as am, so a bare 12:15 gives 00:15. Hour 13
    // with a marker is refused, as are 24:00 and a text without minutes.
    const Case cases[] = {
        {"hh:mm:ss.zzz", "10:20:30.040", Ms(10, 20, 30, 40)},
        {"hh:mm am/pm", "12:15 am", Ms(0, 15, 0, 0)},
        {"hh:mm am/pm", "12:15 pm", Ms(12, 15, 0, 0)},
        {"hh:mm am/pm", "01:15 PM", Ms(13, 15, 0, 0)},
        {"hh:mm am/pm", "12:15", Ms(0, 15, 0, 0)},
        {"hh:mm:ss.zzz ampm", "10:20:30.040 pm", Ms(22, 20, 30, 40)},
        {"hh:mm:ss.zzz ampm", "09:05:00.000 AM", Ms(9, 5, 0, 0)},
        {"hh.mm", "7.05", Ms(7, 5, 0, 0)},
        {"hh:mm", "24:00", -1},
        {"hh:mm", "10", -1},
        {"hh:mm am/pm", "13:00 pm", -1},
        {"hh:mm", "10: 20", Ms(10, 20, 0, 0)},
        // Quoted literals are written as they are; what follows the last field is refused.
        {"hh'h'nn", "10h20", Ms(10, 20, 0, 0)},
        {"hh'h'nn", "10:20", -1},
        {"hh:mm", "10:20x", -1},
        {"hh:mm am/pm", "10:20 pmx", -1},
    };
    for (const Case& c : cases) {
        const auto got = Import<int32_t>(c.Text, fldTIME, "yyyy-mm-dd", c.Format);
        if (c.Want < 0) {
            EXPECT_FALSE(got) << c.Format << ' ' << c.Text;
            EXPECT_THROW(ParseTimeByFormat(c.Text, c.Format), platform::EConvertError);
        } else {
            EXPECT_EQ(got, c.Want) << c.Format << ' ' << c.Text;
        }
    }
}

TEST_F(ImportExportFormats, TimestampsAndTheirMessages) {
    // The sum is a whole number of milliseconds far below 2^53, so the double holds it exactly and
    // can be compared for equality.
    const double want = double(Day(2023, 1, 2)) * MSecsPerDay + Ms(22, 20, 30, 40);
    EXPECT_EQ(Import<double>("2023-01-02 10:20:30.040 pm", fldTIMESTAMP, "yyyy-mm-dd",
                             "hh:mm:ss.zzz ampm"),
              want);
    struct Case {
        const char* Text;
        const char* DateFormat;
        const char* TimeFormat;
        const char* Message;
    };
    // The message shows how far parsing came. If a part or its format is missing, the whole text
    // is quoted as date and time; if one part cannot be read, that part alone is quoted.
    const Case failures[] = {
        {"2023-01-02", "yyyy-mm-dd", "hh:mm", "'2023-01-02' is not a valid date and time"},
        {"2023-01-02 10:20", "", "hh:mm", "'2023-01-02 10:20' is not a valid date and time"},
        {"2023-01-02 10:20", "yyyy-mm-dd", "", "'2023-01-02 10:20' is not a valid date and time"},
        {"2023-13-02 10:20", "yyyy-mm-dd", "hh:mm", "'2023-13-02' is not a valid date"},
        {"2023-01-02 10:x", "yyyy-mm-dd", "hh:mm", "'10:x' is not a valid time"},
    };
    for (const Case& c : failures) {
        try {
            ParseDateTimeByFormat(c.Text, c.DateFormat, c.TimeFormat);
            ADD_FAILURE() << c.Text;
        } catch (const platform::EConvertError& e) {
            EXPECT_STREQ(e.what(), c.Message);
        }
        // The buffer routine reports false and leaves the zero date-time's timestamp.
        EXPECT_FALSE(Import<double>(c.Text, fldTIMESTAMP, c.DateFormat, c.TimeFormat));
    }
    // A failed import still replaces the text with a value, the zero date for dates and timestamps
    // alike. That is why the text is written again before the later calls.
    char buffer[32] = "nonsense";
    EXPECT_FALSE(ImportTextToDateTimeValue(buffer, sizeof(buffer), fldTIMESTAMP, "yyyy", "hh"));
    EXPECT_EQ(ReadValue<double>(buffer), double(ZeroDateDay) * MSecsPerDay);
    std::strcpy(buffer, "nonsense");
    EXPECT_FALSE(ImportTextToDateTimeValue(buffer, sizeof(buffer), fldDATE, "yyyy", "hh"));
    EXPECT_EQ(ReadValue<int32_t>(buffer), 693594);
    std::strcpy(buffer, "nonsense");
    // For a type that is no date or time, true means that there was nothing to convert.
    EXPECT_TRUE(ImportTextToDateTimeValue(buffer, sizeof(buffer), fldINTEGER, "yyyy", "hh"));
    EXPECT_STREQ(buffer, "nonsense") << "other types are left alone";
}

TEST_F(ImportExportFormats, ExportWritesByPatternAndReadsBack) {
    struct Case {
        uint8_t Type;
        const char* DateFormat;
        const char* TimeFormat;
        const char* Text;
    };
    const Case cases[] = {
        {fldDATE, "dd/mm/yyyy", "", "02/01/2023"},
        {fldDATE, "yyyy-mm-dd", "", "2023-01-02"},
        {fldTIME, "", "hh:mm:ss.zzz", "10:20:30.040"},
        {fldTIME, "", "hh:mm:ss.zzz ampm", "10:20:30.040 PM"},
        {fldTIMESTAMP, "yyyy-mm-dd", "hh:mm:ss.zzz", "2023-01-02 22:20:30.040"},
    };
    const int32_t day = Day(2023, 1, 2);
    for (const Case& c : cases) {
        char buffer[64] = {};
        // The twelve-hour format needs an afternoon value to show that the marker is written and
        // read: 22:20 becomes 10:20 PM and has to come back as 22:20.
        const int32_t ms = std::strstr(c.TimeFormat, "ampm") || c.Type == fldTIMESTAMP
                               ? Ms(22, 20, 30, 40)
                               : Ms(10, 20, 30, 40);
        if (c.Type == fldDATE) WriteValue<int32_t>(buffer, day);
        if (c.Type == fldTIME) WriteValue<int32_t>(buffer, ms);
        if (c.Type == fldTIMESTAMP) WriteValue<double>(buffer, double(day) * MSecsPerDay + ms);
        // Export overwrites the value, so its bytes are kept for the comparison after the round
        // trip.
        char original[64];
        std::memcpy(original, buffer, sizeof(buffer));
        ASSERT_TRUE(ExportDateTimeValueToText(buffer, sizeof(buffer), c.Type, c.DateFormat,
                                              c.TimeFormat))
            << c.Text;
        EXPECT_STREQ(buffer, c.Text);
        ASSERT_TRUE(ImportTextToDateTimeValue(buffer, sizeof(buffer), c.Type, c.DateFormat,
                                              c.TimeFormat))
            << c.Text;
        // The value bytes alone are compared, since the rest of the buffer still holds leftovers
        // of the text.
        const size_t size = c.Type == fldTIMESTAMP ? 8 : 4;
        EXPECT_EQ(0, std::memcmp(buffer, original, size)) << "round trip of " << c.Text;
    }
    // Values the formatter cannot take, and texts that do not fit the buffer.
    char buffer[64] = {};
    WriteValue<int32_t>(buffer, 0);
    EXPECT_FALSE(ExportDateTimeValueToText(buffer, sizeof(buffer), fldDATE, "dd/mm/yyyy", ""));
    EXPECT_STREQ(buffer, "");
    // Times run from 0 to MSecsPerDay - 1, so this is the first value past the end of the day.
    WriteValue<int32_t>(buffer, MSecsPerDay);
    EXPECT_FALSE(ExportDateTimeValueToText(buffer, sizeof(buffer), fldTIME, "", "hh:mm"));
    WriteValue<int32_t>(buffer, day);
    // The date needs ten characters and a closing zero, 11 bytes in all, but the call is told that
    // there are 8.
    EXPECT_FALSE(ExportDateTimeValueToText(buffer, 8, fldDATE, "dd/mm/yyyy", ""));
}

// What export writes with a format, import reads back with the same format: minutes as "nn"
// (or "mm" after the hours) and fields without separators, cut by their widths.
TEST_F(ImportExportFormats, EveryExportedFormatReadsBack) {
    struct Case {
        uint8_t Type;
        const char* DateFormat;
        const char* TimeFormat;
        const char* Text;
    };
    // Without separators the digits are cut by the number of letters: 20230321 under yyyymmdd
    // gives 2023, 03 and 21. A date format with blanks of its own moves the border between date
    // and time, so in "21 Mar 2023 23:59" it is the third blank that parts them.
    const Case cases[] = {
        {fldTIME, "", "hh:nn:ss", "23:59:58"},
        {fldTIME, "", "hh:mm:ss", "23:59:58"},
        {fldTIME, "", "hhnnss", "235958"},
        {fldTIME, "", "hh:nn", "23:59"},
        {fldTIME, "", "hhnn", "2359"},
        {fldTIME, "", "hhnnss.zzz", "235958.070"},
        {fldTIME, "", "hh:nn:ss.zzz ampm", "11:59:58.070 PM"},
        {fldDATE, "yyyymmdd", "", "20230321"},
        {fldDATE, "ddmmyyyy", "", "21032023"},
        {fldDATE, "yymmdd", "", "230321"},
        {fldDATE, "yyyy/mm/dd", "", "2023/03/21"},
        {fldTIMESTAMP, "yyyymmdd", "hhnnss", "20230321 235958"},
        {fldTIMESTAMP, "dd/mm/yyyy", "hh:nn", "21/03/2023 23:59"},
        {fldDATE, "dd mmm yyyy", "", "21 Mar 2023"},
        {fldDATE, "dd/mmmm/yy", "", "21/March/23"},
        {fldDATE, "y/m/d", "", "23/3/21"},
        {fldTIMESTAMP, "dd mmm yyyy", "hh:nn", "21 Mar 2023 23:59"},
        {fldTIME, "", "hh:nn a/p", "11:59 p"},
        {fldTIME, "", "h:nn am/pm", "11:59 pm"},
        // Day names, read over, and quoted literals, written as they are (letters in them are no fields).
        {fldDATE, "dddd, dd/mm/yyyy", "", "Tuesday, 21/03/2023"},
        {fldDATE, "ddd dd mmm yyyy", "", "Tue 21 Mar 2023"},
        {fldDATE, "dd 'de' mmmm 'de' yyyy", "", "21 de March de 2023"},
        {fldDATE, "yyyy'y'mm\"m\"dd'd'", "", "2023y03m21d"},
        {fldTIMESTAMP, "ddd dd/mm/yyyy", "hh:nn", "Tue 21/03/2023 23:59"},
        {fldTIME, "", "hh'h'nn", "23h59"},
        {fldTIME, "", "hh' h 'nn", "23 h 59"},
        {fldTIMESTAMP, "dd/mm/yyyy", "hh'h'nn", "21/03/2023 23h59"},
    };
    // Day 21 cannot be taken for a month, so swapped fields would not go unnoticed. The date is a
    // Tuesday, which the day names in the table depend on.
    const int32_t day = Day(2023, 3, 21);
    for (const Case& c : cases) {
        // The value as precise as the format: milliseconds and seconds only where it has them.
        const std::string tf = c.TimeFormat;
        // Whatever the format leaves out has to be zero in the value, or the round trip could not
        // restore it: hhnn gets 23:59:00.000, while a format with s and z gets 23:59:58.070.
        const int32_t ms = Ms(23, 59, tf.find('s') != std::string::npos ? 58 : 0, tf.find('z') != std::string::npos ? 70 : 0);
        char buffer[64] = {};
        if (c.Type == fldDATE) WriteValue<int32_t>(buffer, day);
        if (c.Type == fldTIME) WriteValue<int32_t>(buffer, ms);
        if (c.Type == fldTIMESTAMP) WriteValue<double>(buffer, double(day) * MSecsPerDay + ms);
        char original[64];
        std::memcpy(original, buffer, sizeof(buffer));
        ASSERT_TRUE(ExportDateTimeValueToText(buffer, sizeof(buffer), c.Type, c.DateFormat, c.TimeFormat)) << c.Text;
        EXPECT_STREQ(buffer, c.Text);
        EXPECT_TRUE(ImportTextToDateTimeValue(buffer, sizeof(buffer), c.Type, c.DateFormat, c.TimeFormat)) << c.Text;
        EXPECT_EQ(0, std::memcmp(buffer, original, c.Type == fldTIMESTAMP ? 8 : 4)) << "round trip of " << c.Text;
    }
    // The settings' separators, as the formatter writes them for "/" and ":".
    {
        platform::TFormatSettings other = Settings();
        other.DateSeparator = '-';
        other.TimeSeparator = '.';
        // The inner scope replaces the fixture's settings until the block ends, so that writing
        // and reading both use the new separators although the patterns still contain "/" and ":".
        platform::TFormatSettingsScope scope(other);
        char buffer[64] = {};
        WriteValue<double>(buffer, double(day) * MSecsPerDay + Ms(23, 59, 58, 0));
        ASSERT_TRUE(ExportDateTimeValueToText(buffer, sizeof(buffer), fldTIMESTAMP, "dd/mm/yyyy", "hh:nn:ss"));
        EXPECT_STREQ(buffer, "21-03-2023 23.59.58");
        EXPECT_EQ(Import<double>(buffer, fldTIMESTAMP, "dd/mm/yyyy", "hh:nn:ss"),
                  double(day) * MSecsPerDay + Ms(23, 59, 58, 0));
    }
    // A text shorter than the widths does not read, nor one whose literal or day name is not there.
    EXPECT_FALSE(Import<int32_t>("202303", fldDATE, "yyyymmdd", ""));
    EXPECT_FALSE(Import<int32_t>("21 of March of 2023", fldDATE, "dd 'de' mmmm 'de' yyyy", ""));
    EXPECT_FALSE(Import<int32_t>("Xyz, 21/03/2023", fldDATE, "dddd, dd/mm/yyyy", ""));
    // Text after the last field makes a date fail, just as it does for times.
    EXPECT_FALSE(Import<int32_t>("21/03/2023 junk", fldDATE, "dd/mm/yyyy", ""));
    EXPECT_FALSE(Import<int32_t>("23", fldTIME, "", "hhnn"));
}

TEST_F(ImportExportFormats, NumbersWithAChosenDecimalCharacter) {
    // The point is passed as an argument and works although the settings use a comma for decimals.
    char buffer[64] = "1234.56";
    ASSERT_TRUE(ImportTextToNumberValue(buffer, sizeof(buffer), fldBCD, 2, '.'));
    TBcd bcd;
    std::memcpy(&bcd, buffer, sizeof(bcd));
    // Currency counts ten-thousandths, so 1234.56 becomes 12345600.
    EXPECT_EQ(BcdToCurrency(bcd), 12345600);
    ASSERT_TRUE(ExportNumberValueToText(buffer, sizeof(buffer), fldBCD, '.'));
    EXPECT_STREQ(buffer, "1234.56");

    std::strcpy(buffer, "1234,5");  // the user's own separator is accepted as well
    ASSERT_TRUE(ImportTextToNumberValue(buffer, sizeof(buffer), fldFLOAT, 0, '.'));
    // The decimals argument of 0 does not round a float value, and 1234.5 is exact in binary, so
    // equality can be used.
    EXPECT_EQ(ReadValue<double>(buffer), 1234.5);

    WriteValue<double>(buffer, 0.5);
    ASSERT_TRUE(ExportNumberValueToText(buffer, sizeof(buffer), fldFLOAT, ','));
    EXPECT_STREQ(buffer, "0,5");
    WriteValue<double>(buffer, -2.25);
    // The separator does not have to be a usual one; it simply takes the place of the decimal
    // point.
    ASSERT_TRUE(ExportNumberValueToText(buffer, sizeof(buffer), fldFLOAT, '|'));
    EXPECT_STREQ(buffer, "-2|25");

    std::strcpy(buffer, "12x");
    EXPECT_FALSE(ImportTextToNumberValue(buffer, sizeof(buffer), fldFLOAT, 0, '.'));
    // A failed import leaves a zero of the target type, so the old text cannot be read as a number
    // afterwards.
    EXPECT_EQ(ReadValue<double>(buffer), 0.0);
    std::strcpy(buffer, "1.234.5");
    // The second point makes the text unreadable, even though the settings use the point to group
    // thousands. The zero written for a BCD has a precision of 32.
    EXPECT_FALSE(ImportTextToNumberValue(buffer, sizeof(buffer), fldBCD, 2, '.'));
    std::memcpy(&bcd, buffer, sizeof(bcd));
    EXPECT_EQ(bcd.Precision, 32);
    EXPECT_EQ(BcdToCurrency(bcd), 0);

    std::strcpy(buffer, "abc");
    // Text is no number type, so the call succeeds and changes nothing.
    EXPECT_TRUE(ImportTextToNumberValue(buffer, sizeof(buffer), fldSTRING, 0, '.'));
    EXPECT_STREQ(buffer, "abc");
    // The number is in ten-thousandths: 12345 is 1.2345, and in the other direction 7;5 is seven
    // and a half, which gives 75000.
    EXPECT_EQ(CurrencyToTextWithSeparator('.', 12345), "1.2345");
    EXPECT_EQ(ParseCurrencyWithSeparator("7;5", ';'), 75000);
    // The year comes from the clock that the fixture has set, not from the machine.
    EXPECT_EQ(CurrentYear(), 2023);
}

}  // namespace
}  // namespace korvel
