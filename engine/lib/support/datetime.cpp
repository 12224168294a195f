#include "engine/lib/support/datetime.h"

namespace korvel {

using platform::TTimeStamp;

namespace {

// Milliseconds from `from` to `to`, exact in 64 bits.
int64_t DiffMSecs(TDateTime from, TDateTime to) {
    const TTimeStamp a = platform::DateTimeToTimeStamp(from);
    const TTimeStamp b = platform::DateTimeToTimeStamp(to);
    return (static_cast<int64_t>(b.Date) - a.Date) * platform::MSecsPerDay +
           (static_cast<int64_t>(b.Time) - a.Time);
}

int64_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// Day number of 1 January of any year of the proleptic calendar (year 0 and 10000 included).
int64_t FirstOfYear(int64_t year) {
    const int64_t y = year - 1;
    return y * 365 + FloorDiv(y, 4) - FloorDiv(y, 100) + FloorDiv(y, 400) + 1;
}

// Monday of ISO week 1 of the year, as a day number.
int64_t IsoWeekStartDay(int64_t year) {
    const int64_t first = FirstOfYear(year);
    // Day 1 (1 January 0001) is a Monday: (day - 1) mod 7 is 0 for Mondays.
    const int64_t daysToMonday = (7 - (first - 1) % 7 + 7) % 7;
    const int64_t monday = first + daysToMonday;
    return monday - first <= 3 ? monday : monday - 7;
}

int DateParts(TDateTime date, int& year, int& month, int& day) {
    const int32_t dayNumber = platform::DateTimeToTimeStamp(date).Date;
    platform::TryDecodeDate(dayNumber, year, month, day);
    return dayNumber;
}

}  // namespace

// Each difference is the exact millisecond difference divided by the unit, cut toward zero: the
// same value as summing the whole days and the exact fraction of the times, without the 32-bit
// day products that overflowed beyond about 68 years.
int64_t DateTimeDiffSeconds(TDateTime from, TDateTime to) { return DiffMSecs(from, to) / 1000; }
int64_t DateTimeDiffMinutes(TDateTime from, TDateTime to) { return DiffMSecs(from, to) / 60000; }
int64_t DateTimeDiffHours(TDateTime from, TDateTime to) { return DiffMSecs(from, to) / 3600000; }
int64_t DateTimeDiffDays(TDateTime from, TDateTime to) {
    return DiffMSecs(from, to) / platform::MSecsPerDay;
}
int64_t DateTimeDiffWeeks(TDateTime from, TDateTime to) {
    return DiffMSecs(from, to) / (int64_t{7} * platform::MSecsPerDay);
}

int IsoDayOfWeek(TDateTime date) {
    const int sundayFirst = platform::DayOfWeek(platform::DateTimeToTimeStamp(date).Date);
    return sundayFirst == 1 ? 7 : sundayFirst - 1;
}

int DayOfYearNumber(TDateTime date) {
    int year, month, day;
    const int32_t dayNumber = DateParts(date, year, month, day);
    return static_cast<int>(dayNumber - FirstOfYear(year) + 1);
}

TDateTime IsoWeekYearStart(int year) {
    return static_cast<double>(IsoWeekStartDay(year) - platform::DateDelta);
}

int IsoWeekOfYear(TDateTime date) {
    int year, month, day;
    const int64_t d = DateParts(date, year, month, day);
    int64_t start = IsoWeekStartDay(year + 1);
    if (d < start) {
        start = IsoWeekStartDay(year);
        if (d < start) start = IsoWeekStartDay(year - 1);
    }
    const int64_t n = d - start + 1;
    return static_cast<int>((n + 6) / 7);
}

bool IsNthWeekdayInMonth(int selector, int dayOfWeek, TDateTime date) {
    if (selector < FirstWeekdayOfMonth || selector > LastWeekdayOfMonth) return false;
    int year, month, day;
    const int32_t dayNumber = DateParts(date, year, month, day);
    if (platform::DayOfWeek(dayNumber) != dayOfWeek) return false;
    if (selector == LastWeekdayOfMonth) return day + 7 > platform::DaysInMonth(year, month);
    const int nth = selector - FirstWeekdayOfMonth;  // 0 for the first occurrence
    return day > nth * 7 && day <= (nth + 1) * 7;
}

namespace {
constexpr int64_t kMSecsPerYear = 31536000000;  // 365 days
constexpr int64_t kMSecsPerDay = 86400000;
constexpr int64_t kMSecsPerHour = 3600000;
constexpr int64_t kMSecsPerMinute = 60000;
}  // namespace

int64_t MSecsToYears(int64_t msecs) { return msecs / kMSecsPerYear; }
int64_t MSecsToDays(int64_t msecs) { return (msecs % kMSecsPerYear) / kMSecsPerDay; }
int64_t MSecsToHours(int64_t msecs) { return (msecs % kMSecsPerDay) / kMSecsPerHour; }
int64_t MSecsToMinutes(int64_t msecs) { return (msecs % kMSecsPerHour) / kMSecsPerMinute; }
int64_t MSecsToSeconds(int64_t msecs) { return (msecs % kMSecsPerMinute) / 1000; }
int64_t MSecsToMSecs(int64_t msecs) { return msecs % 1000; }

}  // namespace korvel
