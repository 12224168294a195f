#pragma once
// Value formats of delimited-text import and export: dates, times and timestamps read and written
// by a date format and a time format chosen per statement, numbers by a chosen decimal character.
//
// The buffer routines work in place on a field value buffer of BufferSize bytes: on import it
// holds the zero-terminated text and receives the value; on export it holds the value and
// receives the zero-terminated text. A text that does not fit the buffer is a failure.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/runtime/calendar.h"
#include "platform/runtime/number_text.h"

namespace korvel {

// DATE, TIME, TIMESTAMP: read the text by the formats. On failure the buffer gets the zero
// date-time's value (day 693594, 0 ms, or that day's timestamp) and the result is false. Other
// data types are left alone (true).
bool ImportTextToDateTimeValue(void* Buffer, size_t BufferSize, uint8_t DataType,
                               const std::string& DateFormat, const std::string& TimeFormat);
// DATE, TIME, TIMESTAMP: write the value by the platform's date-time formatter with the pattern
// DateFormat, TimeFormat, or DateFormat + " " + TimeFormat. A value the formatter rejects gives
// the empty text and false. Other data types: untouched, true.
bool ExportDateTimeValueToText(void* Buffer, size_t BufferSize, uint8_t DataType,
                               const std::string& DateFormat, const std::string& TimeFormat);
// FLOAT and BCD (BCD with Decimals places). A text that does not read stores 0 and gives false.
bool ImportTextToNumberValue(void* Buffer, size_t BufferSize, uint8_t DataType, uint8_t Decimals,
                             char DecimalChar);
bool ExportNumberValueToText(void* Buffer, size_t BufferSize, uint8_t DataType, char DecimalChar);

// Readers that accept DecimalChar as well as the user's own decimal separator; they raise
// platform::EConvertError.
double ParseFloatWithSeparator(std::string_view Text, char DecimalChar);
platform::Currency ParseCurrencyWithSeparator(std::string_view Text, char DecimalChar);
// General float or currency text with DecimalChar in place of the user's decimal separator.
std::string FloatToTextWithSeparator(char DecimalChar, double Value);
std::string CurrencyToTextWithSeparator(char DecimalChar, platform::Currency Value);

// Readers by format. The date format names the order of day (D), month (M) and year (Y) and the
// separator; the time format the order of hours (H), minutes (M), seconds (S) and milliseconds
// (Z), the separator and, with "am"/"pm", a 12-hour clock. They raise platform::EConvertError
// "'%s' is not a valid date", "... time" or "... date and time".
platform::TDateTime ParseDateByFormat(std::string_view Text, std::string_view Format);
platform::TDateTime ParseTimeByFormat(std::string_view Text, std::string_view Format);
platform::TDateTime ParseDateTimeByFormat(std::string_view Text, std::string_view DateFormat,
                                          std::string_view TimeFormat);

// The year of today's local date.
int CurrentYear();

}  // namespace korvel
