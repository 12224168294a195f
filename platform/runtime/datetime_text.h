#pragma once
// Date and time text in the user's formats: the pattern formatter and the readers of texts
// written in the settings' short date and time formats.
#include <string>
#include <string_view>

#include "platform/runtime/calendar.h"
#include "platform/runtime/format_settings.h"

namespace platform {

// Formats by pattern. Codes (case-insensitive): c (short date + long time when not midnight),
// d dd ddd dddd ddddd (short date) dddddd (long date), m mm mmm mmmm (month; minutes right after
// an h or hh code), yy yyyy, h hh, n nn, s ss, z zzz, t (short time) tt (long time),
// am/pm a/p ampm (12-hour clock), "/" and ":" as the settings' separators, text in '...' or
// "..." copied as is. Raises EConvertError for a value outside years 1..9999 or not finite.
std::string FormatDateTime(std::string_view pattern, TDateTime value,
                           const TFormatSettings& settings = FormatSettings());
bool TryFormatDateTime(std::string_view pattern, TDateTime value, std::string& result,
                       const TFormatSettings& settings = FormatSettings());

std::string DateToStr(TDateTime value, const TFormatSettings& settings = FormatSettings());
std::string TimeToStr(TDateTime value, const TFormatSettings& settings = FormatSettings());
std::string DateTimeToStr(TDateTime value, const TFormatSettings& settings = FormatSettings());

// Readers of user text. A date has day, month and year in the order of ShortDateFormat, parted by
// DateSeparator (a missing year means the current year; a year of one or two digits goes through
// the two-digit-year window). A time is h[:n[:s[.z]]] with TimeSeparator and an optional AM/PM
// (the settings' strings, or "AM"/"PM"). A date-time is a date, blanks, a time.
// Messages: "'%s' is not a valid date", "'%s' is not a valid time",
// "'%s' is not a valid date and time".
bool TryStrToDate(std::string_view text, TDateTime& value,
                  const TFormatSettings& settings = FormatSettings());
bool TryStrToTime(std::string_view text, TDateTime& value,
                  const TFormatSettings& settings = FormatSettings());
bool TryStrToDateTime(std::string_view text, TDateTime& value,
                      const TFormatSettings& settings = FormatSettings());
TDateTime StrToDate(std::string_view text, const TFormatSettings& settings = FormatSettings());
TDateTime StrToTime(std::string_view text, const TFormatSettings& settings = FormatSettings());
TDateTime StrToDateTime(std::string_view text, const TFormatSettings& settings = FormatSettings());

// Completes a year of one or two digits by the settings' two-digit-year window.
int ApplyCenturyWindow(int year, const TFormatSettings& settings = FormatSettings());

}  // namespace platform
