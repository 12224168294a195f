#pragma once
// The calendar: day numbers (proleptic Gregorian, 1 January 0001 = day 1) for years 1 to 9999,
// milliseconds of the day, and the platform date-time double (days since 30 December 1899 with
// the time of day as fraction; for negative values the fraction counts forward from the day).
#include <cstdint>
#include <functional>

namespace platform {

using TDateTime = double;

constexpr int32_t DateDelta = 693594;        // day number of 30 December 1899
constexpr int32_t MSecsPerDay = 86400000;
constexpr int32_t MinDayNumber = 1;          // 1 January 0001
constexpr int32_t MaxDayNumber = 3652059;    // 31 December 9999

// A split date-time: day number and milliseconds since midnight.
struct TTimeStamp {
    int32_t Time = 0;
    int32_t Date = 0;
};

bool IsLeapYear(int year);
// 0 for a month or year out of range.
int DaysInMonth(int year, int month);

bool TryEncodeDate(int year, int month, int day, int32_t& dayNumber);
// False when dayNumber is outside MinDayNumber..MaxDayNumber.
bool TryDecodeDate(int32_t dayNumber, int& year, int& month, int& day);
// Hours 0..23, minutes and seconds 0..59, milliseconds 0..999.
bool TryEncodeTime(int hour, int minute, int second, int msec, int32_t& msOfDay);
// msOfDay is taken modulo one day.
void DecodeTime(int32_t msOfDay, int& hour, int& minute, int& second, int& msec);
// 1 for Sunday .. 7 for Saturday.
int DayOfWeek(int32_t dayNumber);

// Date-time doubles. The Try forms answer false for NaN, infinities and values outside years
// 1..9999; the plain forms raise EConvertError.
bool TryEncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec,
                       TDateTime& result);
TDateTime EncodeDate(int year, int month, int day);  // "Invalid argument to date encode"
TDateTime EncodeTime(int hour, int minute, int second, int msec);  // "Invalid argument to time encode"
bool TryDateTimeToTimeStamp(TDateTime value, TTimeStamp& result);
TTimeStamp DateTimeToTimeStamp(TDateTime value);  // "Invalid argument to date encode"
TDateTime TimeStampToDateTime(const TTimeStamp& stamp);
TDateTime DayNumberToDateTime(int32_t dayNumber);
bool TryDecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& minute,
                       int& second, int& msec);

// Local clock. Tests replace it with SetClockForTesting (an empty function restores the clock).
TDateTime Now();
TDateTime Date();  // today at midnight
void SetClockForTesting(std::function<TDateTime()> clock);

}  // namespace platform
