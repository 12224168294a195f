/*
 * Converts between calendar dates, day numbers, milliseconds of the day and the date-time double,
 * and reads the local clock. The Try functions check ranges and report failure by their result;
 * the plain encoders and DateTimeToTimeStamp wrap them and throw. TTimeStamp is the exact integer
 * form in the middle: doubles are rounded to a millisecond on the way in, and dates and times are
 * combined there on the way out. Now and SetClockForTesting share a replaceable clock behind one
 * mutex.
 */
#include "platform/runtime/calendar.h"

#include <cmath>
#include <ctime>
#include <mutex>

#include "platform/runtime/exceptions.h"

namespace platform {

namespace {

// Days before each month, by leap year (0 or 1) and month 1 to 12; column 0 is filler that lets
// months index directly. March in a leap year gives 60.
constexpr int kDaysBeforeMonth[2][13] = {
    {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334},
    {0, 0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335}};

std::mutex& ClockMutex() {
    static std::mutex m;
    return m;
}
// Touched only with ClockMutex held. An empty function means the system clock.
std::function<TDateTime()>& ClockOverride() {
    static std::function<TDateTime()> clock;
    return clock;
}

}  // namespace

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(int year, int month) {
    static constexpr int kDays[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1 || year > 9999 || month < 1 || month > 12) return 0;
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month];
}

// Counts the days of the full years before this one, with their leap days, then the days within
// it. 30 December 1899 gives 692770 + 474 - 18 + 4 + 334 + 30 = 693594, which is DateDelta. On
// failure dayNumber is left as it was.
bool TryEncodeDate(int year, int month, int day, int32_t& dayNumber) {
    const int days = DaysInMonth(year, month);
    if (days == 0 || day < 1 || day > days) return false;
    const int y = year - 1;
    dayNumber = y * 365 + y / 4 - y / 100 + y / 400 + kDaysBeforeMonth[IsLeapYear(year)][month] + day;
    return true;
}

bool TryDecodeDate(int32_t dayNumber, int& year, int& month, int& day) {
    if (dayNumber < MinDayNumber || dayNumber > MaxDayNumber) return false;
    constexpr int kD1 = 365, kD4 = kD1 * 4 + 1, kD100 = kD4 * 25 - 1, kD400 = kD100 * 4 + 1;
    // Zero-based from here on, so that divisions and remainders fall on cycle boundaries.
    int t = dayNumber - 1;
    int y = 1;
    y += (t / kD400) * 400;
    t %= kD400;
    // A 400-year cycle is one day longer than four centuries, so its last day divides to 4 and
    // must stay in the fourth century. Day 146097 has t = 146096, gives 4, is held at 3, and ends
    // up as 31 December 400. The year step below needs the same hold for the extra day of a leap
    // year.
    int i = t / kD100;
    if (i == 4) i = 3;  // last day of a 400-year cycle
    y += i * 100;
    t -= i * kD100;
    y += (t / kD4) * 4;
    t %= kD4;
    i = t / kD1;
    if (i == 4) i = 3;  // last day of a leap year
    y += i;
    t -= i * kD1;
    const int leap = IsLeapYear(y);
    int m = 1;
    while (m < 12 && t >= kDaysBeforeMonth[leap][m + 1]) ++m;
    year = y;
    month = m;
    day = t - kDaysBeforeMonth[leap][m] + 1;
    return true;
}

bool TryEncodeTime(int hour, int minute, int second, int msec, int32_t& msOfDay) {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 ||
        msec < 0 || msec > 999)
        return false;
    msOfDay = ((hour * 60 + minute) * 60 + second) * 1000 + msec;
    return true;
}

// Negative input wraps backwards: -1 becomes 23:59:59.999.
void DecodeTime(int32_t msOfDay, int& hour, int& minute, int& second, int& msec) {
    int32_t t = msOfDay % MSecsPerDay;
    if (t < 0) t += MSecsPerDay;
    msec = t % 1000;
    t /= 1000;
    second = t % 60;
    t /= 60;
    minute = t % 60;
    hour = t / 60;
}

// Day 1 is a Monday, so multiples of 7 are Sundays and give 1.
int DayOfWeek(int32_t dayNumber) {
    int r = dayNumber % 7;
    if (r < 0) r += 7;
    return r + 1;
}

bool TryDateTimeToTimeStamp(TDateTime value, TTimeStamp& result) {
    // A coarse bound that keeps the product below within 64 bits and rejects NaN and infinities.
    // The exact check follows the rounding, which can still push a value just under midnight into
    // the next day.
    if (!std::isfinite(value) || value <= -693595.0 || value >= 2958466.0) return false;
    const int64_t ms = static_cast<int64_t>(std::nearbyint(value * MSecsPerDay));
    const int64_t days = ms / MSecsPerDay;  // cut toward zero: the fraction counts forward
    const int64_t date = DateDelta + days;
    if (date < MinDayNumber || date > MaxDayNumber) return false;
    result.Date = static_cast<int32_t>(date);
    // The time comes from the magnitude: -1.25 is -108000000 ms, so one day back, 29 December
    // 1899, at 06:00. For the same reason -0.25 and 0.25 give the same stamp.
    result.Time = static_cast<int32_t>((ms < 0 ? -ms : ms) % MSecsPerDay);
    return true;
}

TTimeStamp DateTimeToTimeStamp(TDateTime value) {
    TTimeStamp stamp;
    if (!TryDateTimeToTimeStamp(value, stamp)) throw EConvertError("Invalid argument to date encode");
    return stamp;
}

// Mirrors the split above: before the base date the time is subtracted, so 29 December 1899 at
// 06:00 gives -1.25 again. The stamp's range is not checked.
TDateTime TimeStampToDateTime(const TTimeStamp& stamp) {
    int64_t ms = (static_cast<int64_t>(stamp.Date) - DateDelta) * MSecsPerDay;
    if (ms >= 0)
        ms += stamp.Time;
    else
        ms -= stamp.Time;
    return static_cast<double>(ms) / MSecsPerDay;
}

TDateTime DayNumberToDateTime(int32_t dayNumber) {
    return static_cast<double>(static_cast<int64_t>(dayNumber) - DateDelta);
}

bool TryEncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec,
                       TDateTime& result) {
    TTimeStamp stamp;
    if (!TryEncodeDate(year, month, day, stamp.Date) ||
        !TryEncodeTime(hour, minute, second, msec, stamp.Time))
        return false;
    result = TimeStampToDateTime(stamp);
    return true;
}

TDateTime EncodeDate(int year, int month, int day) {
    int32_t dayNumber;
    if (!TryEncodeDate(year, month, day, dayNumber))
        throw EConvertError("Invalid argument to date encode");
    return DayNumberToDateTime(dayNumber);
}

TDateTime EncodeTime(int hour, int minute, int second, int msec) {
    int32_t ms;
    if (!TryEncodeTime(hour, minute, second, msec, ms))
        throw EConvertError("Invalid argument to time encode");
    return static_cast<double>(ms) / MSecsPerDay;
}

bool TryDecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& minute,
                       int& second, int& msec) {
    TTimeStamp stamp;
    if (!TryDateTimeToTimeStamp(value, stamp) || !TryDecodeDate(stamp.Date, year, month, day))
        return false;
    DecodeTime(stamp.Time, hour, minute, second, msec);
    return true;
}

TDateTime Now() {
    {
        // The lock stays held while the replacement clock runs, so that function must not call Now
        // or SetClockForTesting: the mutex is not recursive.
        std::lock_guard<std::mutex> lock(ClockMutex());
        if (ClockOverride()) return ClockOverride()();
    }
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    std::tm local{};
    const time_t seconds = ts.tv_sec;
    localtime_r(&seconds, &local);
    TDateTime result = 0;
    // A leap second reported as 60 is written as 59, since TryEncodeTime would refuse it and the
    // result would stay 0.
    TryEncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                      local.tm_min, local.tm_sec > 59 ? 59 : local.tm_sec,
                      static_cast<int>(ts.tv_nsec / 1000000), result);
    return result;
}

// Goes through the time stamp because cutting the fraction with a floor would give the wrong day
// for negative values.
TDateTime Date() {
    TTimeStamp stamp;
    if (!TryDateTimeToTimeStamp(Now(), stamp)) return 0;
    return DayNumberToDateTime(stamp.Date);
}

void SetClockForTesting(std::function<TDateTime()> clock) {
    std::lock_guard<std::mutex> lock(ClockMutex());
    ClockOverride() = std::move(clock);
}

}  // namespace platform
