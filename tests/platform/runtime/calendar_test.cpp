/*
 * Checks the conversions between calendar dates, day numbers, milliseconds of the day and
 * TDateTime doubles, and the replaceable clock. Day 1 is 1 January of year 1, while a TDateTime of
 * 0.0 falls on day 693594, 30 December 1899, so the two scales differ by that constant. Impossible
 * input makes the Try functions return false and EncodeDate throw EConvertError.
 */
#include "platform/runtime/calendar.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "platform/runtime/exceptions.h"

namespace platform {
namespace {

TEST(Calendar, DayNumbersRoundTripOverTheWholeRange) {
    struct Case {
        int y, m, d;
        int32_t day;
        int weekday;  // 1 Sunday
    };
    const Case cases[] = {
        {1, 1, 1, 1, 2},           {1, 12, 31, 365, 2},      {4, 3, 1, 1156, 2},
        {1899, 12, 30, 693594, 7}, {1900, 3, 1, 693655, 5},  {2000, 2, 29, 730179, 3},
        {2023, 3, 9, 738588, 5},   {9999, 12, 31, 3652059, 6},
    };
    for (const Case& c : cases) {
        int32_t day = 0;
        ASSERT_TRUE(TryEncodeDate(c.y, c.m, c.d, day)) << c.y;
        if (c.weekday != 0) {
            EXPECT_EQ(day, c.day) << c.y << "-" << c.m << "-" << c.d;
            EXPECT_EQ(DayOfWeek(day), c.weekday) << c.y;
        }
    }
    // Every day decodes to a date that encodes back to it.
    int py = 1, pm = 1, pd = 0;
    // Walks day by day up to 800000, in the year 2191, then in steps of 97 to keep the run short
    // up to the last day of 9999.
    for (int32_t day = MinDayNumber; day <= MaxDayNumber; day += (day < 800000 ? 1 : 97)) {
        int y, m, d;
        ASSERT_TRUE(TryDecodeDate(day, y, m, d));
        int32_t back;
        ASSERT_TRUE(TryEncodeDate(y, m, d, back));
        ASSERT_EQ(back, day);
        if (day < 800000) {  // consecutive days advance the date by one
            // The previous date starts as day 0 of January of year 1, so the very first day passes
            // as pd + 1. Later a 1 must come with the next month, or with January of the next
            // year.
            ASSERT_TRUE(d == pd + 1 || (d == 1 && (m == pm + 1 || (m == 1 && y == py + 1))));
            py = y, pm = m, pd = d;
        }
    }
}

TEST(Calendar, RefusesImpossibleDatesAndTimes) {
    int32_t v;
    EXPECT_FALSE(TryEncodeDate(2023, 2, 29, v));
    EXPECT_TRUE(TryEncodeDate(2024, 2, 29, v));
    // 1900 divides by 100 but not by 400, so it is not a leap year.
    EXPECT_FALSE(TryEncodeDate(1900, 2, 29, v));
    EXPECT_FALSE(TryEncodeDate(2023, 13, 1, v));
    EXPECT_FALSE(TryEncodeDate(0, 1, 1, v));
    EXPECT_FALSE(TryEncodeDate(10000, 1, 1, v));
    EXPECT_FALSE(TryEncodeDate(2023, 4, 31, v));
    int y, m, d;
    EXPECT_FALSE(TryDecodeDate(0, y, m, d));
    EXPECT_FALSE(TryDecodeDate(MaxDayNumber + 1, y, m, d));
    EXPECT_FALSE(TryEncodeTime(24, 0, 0, 0, v));
    EXPECT_FALSE(TryEncodeTime(0, 60, 0, 0, v));
    EXPECT_FALSE(TryEncodeTime(0, 0, 0, 1000, v));
    EXPECT_TRUE(TryEncodeTime(23, 59, 59, 999, v));
    // The last millisecond of a day is 86399999; a full day's count belongs to the next date.
    EXPECT_EQ(v, MSecsPerDay - 1);
    EXPECT_THROW(EncodeDate(2023, 2, 30), EConvertError);
}

TEST(Calendar, DateTimeDoublesSplitIntoDayAndTime) {
    struct Case {
        TDateTime value;
        int32_t date, time;
    };
    const Case cases[] = {
        {0.0, 693594, 0},
        {1.25, 693595, 21600000},
        {-1.25, 693593, 21600000},  // negative values count the fraction forward from the day
        {45000.5, 738594, 43200000},
        {0.99999999999, 693595, 0},  // rounds to whole milliseconds
    };
    for (const Case& c : cases) {
        TTimeStamp s;
        ASSERT_TRUE(TryDateTimeToTimeStamp(c.value, s)) << c.value;
        EXPECT_EQ(s.Date, c.date) << c.value;
        EXPECT_EQ(s.Time, c.time) << c.value;
        // This value was rounded up to a whole day and converts back to 1.0, not to itself.
        if (c.value != 0.99999999999) {
            EXPECT_DOUBLE_EQ(TimeStampToDateTime(s), c.value);
        }
    }
    TTimeStamp s;
    EXPECT_FALSE(TryDateTimeToTimeStamp(std::numeric_limits<double>::quiet_NaN(), s));
    EXPECT_FALSE(TryDateTimeToTimeStamp(1e300, s));
    // The limits follow from the offset: -693594 would be day 0 and 2958466 would be day 3652060,
    // one past the last. -693593 is day 1 and still fits.
    EXPECT_FALSE(TryDateTimeToTimeStamp(-693594.0, s));
    EXPECT_FALSE(TryDateTimeToTimeStamp(2958466.0, s));
    EXPECT_TRUE(TryDateTimeToTimeStamp(-693593.0, s));
    EXPECT_EQ(s.Date, 1);

    int y, mo, d, h, mi, se, ms;
    TDateTime v;
    // A date before 1899 gives a negative value, whose time of day must still come back as
    // 06:30:15.250.
    ASSERT_TRUE(TryEncodeDateTime(1800, 1, 1, 6, 30, 15, 250, v));
    ASSERT_TRUE(TryDecodeDateTime(v, y, mo, d, h, mi, se, ms));
    EXPECT_EQ((std::vector<int>{y, mo, d, h, mi, se, ms}),
              (std::vector<int>{1800, 1, 1, 6, 30, 15, 250}));
}

TEST(Calendar, ClockCanBeReplaced) {
    SetClockForTesting([] { return EncodeDate(2023, 3, 9) + EncodeTime(10, 30, 0, 0); });
    // Date() drops the 10:30 of the replaced clock.
    EXPECT_DOUBLE_EQ(Date(), EncodeDate(2023, 3, 9));
    // A null function brings the real clock back; otherwise later tests in the process would stay
    // in 2023.
    SetClockForTesting(nullptr);
    EXPECT_GT(Now(), EncodeDate(2020, 1, 1));
}

}  // namespace
}  // namespace platform
