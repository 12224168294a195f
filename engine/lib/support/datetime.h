#pragma once
// Calendar arithmetic of the SQL functions and the server's timers: whole-unit differences,
// ISO weekdays and weeks, day of the year, nth weekday of a month and the millisecond split.
// Date-times outside years 1..9999 raise platform::EConvertError.
#include <cstdint>

#include "platform/runtime/calendar.h"

namespace korvel {

using platform::TDateTime;

// Differences from `from` to `to`, cut toward zero (later `to` gives a positive result).
int64_t DateTimeDiffSeconds(TDateTime from, TDateTime to);
int64_t DateTimeDiffMinutes(TDateTime from, TDateTime to);
int64_t DateTimeDiffHours(TDateTime from, TDateTime to);
int64_t DateTimeDiffDays(TDateTime from, TDateTime to);
int64_t DateTimeDiffWeeks(TDateTime from, TDateTime to);

int IsoDayOfWeek(TDateTime date);      // 1 Monday .. 7 Sunday
int DayOfYearNumber(TDateTime date);   // 1 January is 1
TDateTime IsoWeekYearStart(int year);  // the Monday that begins ISO week 1
int IsoWeekOfYear(TDateTime date);

// Selectors of monthly scheduled events.
constexpr int FirstWeekdayOfMonth = 32;
constexpr int SecondWeekdayOfMonth = 33;
constexpr int ThirdWeekdayOfMonth = 34;
constexpr int FourthWeekdayOfMonth = 35;
constexpr int LastWeekdayOfMonth = 36;
// dayOfWeek: 1 Sunday .. 7 Saturday.
bool IsNthWeekdayInMonth(int selector, int dayOfWeek, TDateTime date);

// Split of a millisecond count (years of 365 days); negative counts give negative parts.
int64_t MSecsToYears(int64_t msecs);
int64_t MSecsToDays(int64_t msecs);
int64_t MSecsToHours(int64_t msecs);
int64_t MSecsToMinutes(int64_t msecs);
int64_t MSecsToSeconds(int64_t msecs);
int64_t MSecsToMSecs(int64_t msecs);

}  // namespace korvel
