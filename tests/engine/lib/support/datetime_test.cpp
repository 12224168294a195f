/*
 * Checks date differences, ISO calendar functions and the splitting of millisecond counts against
 * tables of fixed inputs and expected results. A helper builds each date from its parts, and a
 * loop after each table runs the functions under test on every row, so a new case is usually just
 * a new row. The comparisons are non-fatal, so one wrong row does not hide the rest.
 */
#include "engine/lib/support/datetime.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using platform::EncodeDate;
using platform::EncodeTime;

// A failed encode marks the test as failed but does not stop it, so look at that failure before
// those of the comparisons.
TDateTime At(int y, int m, int d, int h = 0, int n = 0, int s = 0, int z = 0) {
    TDateTime v = 0;
    EXPECT_TRUE(platform::TryEncodeDateTime(y, m, d, h, n, s, z, v));
    return v;
}

TEST(DateDiff, WholeUnitsCutTowardZero) {
    struct Case {
        TDateTime from, to;
        int64_t seconds, minutes, hours, days, weeks;
    };
    // Results count elapsed units, not calendar boundaries crossed. From 23:00 on 9 March to 01:00
    // on 10 March only 7200 seconds pass, so hours is 2 but days is 0. Likewise 13 days give 1
    // week, and the 999 ms from 0.999 s to 1.998 s give 0 seconds.
    const Case cases[] = {
        {At(2023, 3, 9, 23), At(2023, 3, 10, 1), 7200, 120, 2, 0, 0},
        {At(2023, 3, 10, 1), At(2023, 3, 9, 23), -7200, -120, -2, 0, 0},
        {At(2023, 3, 1), At(2023, 3, 14), 1123200, 18720, 312, 13, 1},
        {At(2023, 3, 1), At(2023, 3, 15), 1209600, 20160, 336, 14, 2},
        {At(2023, 3, 1, 0, 0, 0, 999), At(2023, 3, 1, 0, 0, 1, 998), 0, 0, 0, 0, 0},
        // Dates before 1899 keep their time of day forward from midnight.
        {At(1800, 1, 1, 6), At(1800, 1, 1, 18), 43200, 720, 12, 0, 0},
        // Beyond 68 years: the products are 64-bit.
        {At(1, 1, 1), At(9999, 12, 31, 23, 59, 59), 315537897599LL, 5258964959LL, 87649415LL,
         3652058, 521722},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DateTimeDiffSeconds(c.from, c.to), c.seconds);
        EXPECT_EQ(DateTimeDiffMinutes(c.from, c.to), c.minutes);
        EXPECT_EQ(DateTimeDiffHours(c.from, c.to), c.hours);
        EXPECT_EQ(DateTimeDiffDays(c.from, c.to), c.days);
        EXPECT_EQ(DateTimeDiffWeeks(c.from, c.to), c.weeks);
    }
}

TEST(Weeks, IsoWeekdaysWeeksAndDayOfYear) {
    EXPECT_EQ(IsoDayOfWeek(At(2023, 3, 12)), 7);  // Sunday
    EXPECT_EQ(IsoDayOfWeek(At(2023, 3, 13)), 1);
    EXPECT_EQ(IsoDayOfWeek(At(1800, 1, 1, 12)), 3);  // Wednesday
    EXPECT_EQ(DayOfYearNumber(At(2024, 12, 31)), 366);
    EXPECT_EQ(DayOfYearNumber(At(2023, 12, 31)), 365);
    EXPECT_EQ(DayOfYearNumber(At(2023, 1, 1, 23)), 1);
    // ISO week 1 is the week holding 4 January. In 2015 that day is a Sunday, so the year starts
    // on Monday 29 December 2014.
    EXPECT_EQ(IsoWeekYearStart(2015), At(2014, 12, 29));
    EXPECT_EQ(IsoWeekYearStart(2021), At(2021, 1, 4));
    struct Case {
        TDateTime date;
        int week;
    };
    const Case cases[] = {
        {At(2014, 12, 29), 1}, {At(2020, 12, 28), 53}, {At(2021, 1, 1), 53},
        {At(2021, 1, 3), 53},  {At(2021, 1, 4), 1},    {At(2023, 3, 9), 10},
        {At(2004, 12, 31), 53}, {At(9999, 12, 31), 52}, {At(1, 1, 1), 1},
    };
    for (const Case& c : cases) EXPECT_EQ(IsoWeekOfYear(c.date), c.week) << c.date;
}

TEST(Weeks, NthWeekdayInMonth) {
    struct Case {
        int selector, dayOfWeek;
        TDateTime date;
        bool expected;
    };
    // Weekdays count from Sunday as 1 here, unlike IsoDayOfWeek: Monday 6 March 2023 is 2.
    // Selectors 31 and 37 must give false although 22 March 2023 is a Wednesday (4).
    const Case cases[] = {
        {FirstWeekdayOfMonth, 2, At(2023, 3, 6), true},
        {FirstWeekdayOfMonth, 2, At(2023, 3, 13), false},
        {SecondWeekdayOfMonth, 2, At(2023, 3, 13), true},
        {FirstWeekdayOfMonth, 3, At(2023, 3, 6), false},  // 6 March is a Monday, not a Tuesday
        {LastWeekdayOfMonth, 6, At(2023, 3, 31), true},
        {LastWeekdayOfMonth, 6, At(2023, 3, 24), false},
        {LastWeekdayOfMonth, 3, At(2023, 2, 28), true},
        {FourthWeekdayOfMonth, 4, At(2023, 3, 29), false},  // the fifth Wednesday
        {FourthWeekdayOfMonth, 4, At(2023, 3, 22), true},
        {31, 4, At(2023, 3, 22), false},
        {37, 4, At(2023, 3, 22), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsNthWeekdayInMonth(c.selector, c.dayOfWeek, c.date), c.expected)
            << c.selector << " " << c.date;
}

TEST(MSecsSplit, PartsOfACount) {
    struct Case {
        int64_t msecs;
        int64_t parts[6];
    };
    // 31536000000 ms is 365 days, so these years have no leap day; 3723004 ms is 1 h 2 min 3 s 4
    // ms. Every non-zero part carries the sign of the count. INT64_MIN has no positive
    // counterpart, so negating the input before dividing would overflow.
    const Case cases[] = {
        {31536000000LL + 86400000LL + 3723004LL, {1, 1, 1, 2, 3, 4}},
        {-(31536000000LL + 86400000LL + 3723004LL), {-1, -1, -1, -2, -3, -4}},
        {999, {0, 0, 0, 0, 0, 999}},
        {INT64_MIN, {-292471208, -247, -7, -12, -55, -808}},
    };
    for (const Case& c : cases) {
        const int64_t got[6] = {MSecsToYears(c.msecs),   MSecsToDays(c.msecs),
                                MSecsToHours(c.msecs),   MSecsToMinutes(c.msecs),
                                MSecsToSeconds(c.msecs), MSecsToMSecs(c.msecs)};
        for (int k = 0; k < 6; ++k) EXPECT_EQ(got[k], c.parts[k]) << c.msecs << " part " << k;
    }
}

}  // namespace
}  // namespace korvel
