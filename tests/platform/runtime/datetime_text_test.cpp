/*
 * Checks writing dates and times by pattern and reading them back from user text under different
 * settings. Formatting depends on the pattern, the value and the settings, while reading also
 * depends on today's date, which supplies a missing year and places two-digit years. Tests that
 * read therefore run under a fixture with a fixed clock. Failure shows as false from the Try
 * functions and as EConvertError from the others.
 */
#include "platform/runtime/datetime_text.h"

#include <gtest/gtest.h>

#include "platform/runtime/exceptions.h"

namespace platform {
namespace {

// Replaces the short month names but leaves the long names at their defaults, which is why the
// tests expect "mar" beside "Thursday" and "March".
TFormatSettings Brazil() {
    TFormatSettings s;
    s.DecimalSeparator = ',';
    s.ThousandSeparator = '.';
    s.DateSeparator = '/';
    s.ShortDateFormat = "dd/mm/yyyy";
    // The quotes keep "de" literal; unquoted, its d would be taken as a day code.
    s.LongDateFormat = "dddd, d 'de' mmmm 'de' yyyy";
    s.ShortMonthNames = {"jan", "fev", "mar", "abr", "mai", "jun",
                         "jul", "ago", "set", "out", "nov", "dez"};
    return s;
}

class FixedClock : public ::testing::Test {
protected:
    // Today becomes 1 June 2023, so "9/3" can be expected to mean 9 March 2023 in whatever year
    // the tests run.
    void SetUp() override { SetClockForTesting([] { return EncodeDate(2023, 6, 1); }); }
    void TearDown() override { SetClockForTesting(nullptr); }
};

TEST(FormatDateTime, PatternCodes) {
    const TDateTime v = EncodeDate(2023, 3, 9) + EncodeTime(14, 5, 7, 45);
    TDateTime morning;
    // A year of three digits shows the padding of yyyy to 0987, and half past midnight shows that
    // the 12-hour clock writes hour 0 as 12.
    ASSERT_TRUE(TryEncodeDateTime(987, 1, 2, 0, 30, 0, 0, morning));
    TFormatSettings us;
    TFormatSettings dots = us;
    // The / and : of a pattern stand for the settings' separators, so "dd/mm hh:nn" comes out as
    // "09.03 14h05".
    dots.DateSeparator = '.';
    dots.TimeSeparator = 'h';
    struct Case {
        const char* pattern;
        TDateTime value;
        const TFormatSettings* settings;
        const char* text;
    };
    const Case cases[] = {
        {"d/m/yy", v, &us, "9/3/23"},
        {"dd/mm/yyyy", v, &us, "09/03/2023"},
        {"yyyy-mm-dd", morning, &us, "0987-01-02"},
        {"ddd dddd", v, &us, "Thu Thursday"},
        {"mmm mmmm", v, &us, "Mar March"},
        {"h:n:s.z", v, &us, "14:5:7.45"},
        {"hh:nn:ss.zzz", v, &us, "14:05:07.045"},
        {"s.zz", v, &us, "7.45"},
        {"hh:mm", v, &us, "14:05"},  // m after h is minutes
        {"mm hh", v, &us, "03 14"},
        {"h:nn am/pm", v, &us, "2:05 pm"},
        {"h:nn AM/PM", morning, &us, "12:30 AM"},
        {"h:nn a/p", v, &us, "2:05 p"},
        {"hh ampm", morning, &us, "12 AM"},
        {"hh", v, &us, "14"},  // no am/pm code: 24-hour clock
        {"dd/mm hh:nn", v, &dots, "09.03 14h05"},
        {"'d' \"m\" d", v, &us, "d m 9"},
        {"ddddd", v, &us, "03/09/2023"},
        {"c", v, &us, "03/09/2023 14:05:07"},
        {"c", EncodeDate(2023, 3, 9), &us, "03/09/2023"},
        {"tt", v, &us, "14:05:07"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatDateTime(c.pattern, c.value, *c.settings), c.text) << c.pattern;
    EXPECT_EQ(FormatDateTime("dddddd", v, Brazil()), "Thursday, 9 de March de 2023");
    EXPECT_EQ(FormatDateTime("dd-mmm", v, Brazil()), "09-mar");
    std::string out;
    // Both 1e10 and -1e10 days lie far outside the years 1 to 9999.
    EXPECT_FALSE(TryFormatDateTime("dd", 1e10, out));
    EXPECT_THROW(FormatDateTime("dd", -1e10), EConvertError);
    // A settings pattern naming itself does not recurse forever.
    TFormatSettings loop = us;
    loop.ShortDateFormat = "ddddd";
    EXPECT_NO_THROW(FormatDateTime("ddddd", v, loop));
}

TEST_F(FixedClock, ReadsUserDatesTimesAndDateTimes) {
    const TFormatSettings br = Brazil();
    TFormatSettings iso;
    iso.ShortDateFormat = "yyyy-mm-dd";
    iso.DateSeparator = '-';
    const TFormatSettings us;
    struct Case {
        const char* text;
        const TFormatSettings* settings;
        bool ok;
        int y, m, d;
    };
    // The order of the parts follows ShortDateFormat: "09/03/2023" under br and "03/09/2023" under
    // us are both 9 March. The separator must match the settings, nothing may follow the date, and
    // a part too large for an integer is refused, not wrapped.
    const Case dates[] = {
        {"09/03/2023", &br, true, 2023, 3, 9},
        {" 9/3/23 ", &br, true, 2023, 3, 9},
        {"9/3/99", &br, true, 1999, 3, 9},
        {"9/3", &br, true, 2023, 3, 9},
        {"03/09/2023", &us, true, 2023, 3, 9},
        {"2023-03-09", &iso, true, 2023, 3, 9},
        {"31/02/2023", &br, false, 0, 0, 0},
        {"09-03-2023", &br, false, 0, 0, 0},
        {"09/03/2023x", &br, false, 0, 0, 0},
        {"9", &br, false, 0, 0, 0},
        {"", &br, false, 0, 0, 0},
        {"99999999999/1/1", &br, false, 0, 0, 0},
    };
    for (const Case& c : dates) {
        TDateTime v;
        EXPECT_EQ(TryStrToDate(c.text, v, *c.settings), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, EncodeDate(c.y, c.m, c.d)) << c.text;
        }
    }
    struct TimeCase {
        const char* text;
        bool ok;
        int h, n, s, z;
    };
    // Minutes are required, and the fraction of a second follows the decimal separator, here a
    // comma. With a 12-hour marker, before or after the time, 12 AM is hour 0 and hour 13 is
    // refused.
    const TimeCase times[] = {
        {"10:30", true, 10, 30, 0, 0},     {"10:30:15", true, 10, 30, 15, 0},
        {"10:30:15,250", true, 10, 30, 15, 250}, {"12:15 AM", true, 0, 15, 0, 0},
        {"1:05 pm", true, 13, 5, 0, 0},    {"PM 1:05", true, 13, 5, 0, 0},
        {"25:00", false, 0, 0, 0, 0},      {"13:00 PM", false, 0, 0, 0, 0},
        {"10", false, 0, 0, 0, 0},         {"10:x", false, 0, 0, 0, 0},
    };
    for (const TimeCase& c : times) {
        TDateTime v;
        EXPECT_EQ(TryStrToTime(c.text, v, br), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, EncodeTime(c.h, c.n, c.s, c.z)) << c.text;
        }
    }
    TDateTime v;
    // The date is -36522 and 06:00 is a quarter day, so the value must be -36522.25. Plain
    // addition would give -36521.75, which reads as 18:00 on 2 January.
    ASSERT_TRUE(TryStrToDateTime("01/01/1800 06:00", v, br));
    EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn", v), "1800-01-01 06:00");
    // A time without a date gives the bare fraction of a day, with no date added from the clock.
    ASSERT_TRUE(TryStrToDateTime("10:00", v, br));
    EXPECT_EQ(v, EncodeTime(10, 0, 0, 0));
    EXPECT_FALSE(TryStrToDateTime("01/01/1800 xx", v, br));
    try {
        StrToDateTime("nada", br);
        // Reached only when nothing was thrown, which would otherwise let the message check be
        // skipped silently.
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "'nada' is not a valid date and time");
    }
    EXPECT_THROW(StrToDate("x", br), EConvertError);
    EXPECT_THROW(StrToTime("x", br), EConvertError);
}

TEST_F(FixedClock, CenturyWindowPlacesTwoDigitYears) {
    TFormatSettings s;
    s.TwoDigitYearCenturyWindow = 50;  // 2023 - 50 = 1973: years 1973..2072
    EXPECT_EQ(ApplyCenturyWindow(5, s), 2005);
    // 72 and 73 sit on the two sides of the window's edge, so an error of one year in either
    // direction shows here.
    EXPECT_EQ(ApplyCenturyWindow(72, s), 2072);
    EXPECT_EQ(ApplyCenturyWindow(73, s), 1973);
    EXPECT_EQ(ApplyCenturyWindow(99, s), 1999);
    s.TwoDigitYearCenturyWindow = 0;  // the current century
    EXPECT_EQ(ApplyCenturyWindow(99, s), 2099);
}

}  // namespace
}  // namespace platform
