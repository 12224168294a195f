#pragma once
// Strict readers and writers of integer, float and currency text. Readers accept leading and
// trailing blanks, an optional sign and nothing else around the number; they raise EConvertError
// (or answer false in their Try forms). Thousands separators are never accepted.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/runtime/format_settings.h"

namespace platform {

// A currency value: the amount x 10,000 as a 64-bit integer (four fixed decimals).
using Currency = int64_t;
constexpr Currency CurrencyScale = 10000;
constexpr Currency MinCurrency = INT64_MIN;
constexpr Currency MaxCurrency = INT64_MAX;

// Decimal integers. Message: "'%s' is not a valid integer value".
bool TryStrToInt(std::string_view text, int32_t& value);
bool TryStrToInt64(std::string_view text, int64_t& value);
int32_t StrToInt(std::string_view text);
int64_t StrToInt64(std::string_view text);
std::string IntToStr(int64_t value);

// Floats: digits with the settings' decimal separator and an optional exponent (E or e).
// Message: "'%s' is not a valid floating point value". Overflow to infinity does not read.
bool TryStrToFloat(std::string_view text, double& value,
                   const TFormatSettings& settings = FormatSettings());
double StrToFloat(std::string_view text, const TFormatSettings& settings = FormatSettings());

// Currency: as floats, read exactly in decimal and rounded half to even to four decimals; values
// outside the 64-bit range do not read. Same message as floats.
bool TryStrToCurr(std::string_view text, Currency& value,
                  const TFormatSettings& settings = FormatSettings());
Currency StrToCurr(std::string_view text, const TFormatSettings& settings = FormatSettings());

// General float text: the shortest text of at most 15 significant digits when that reads back to
// the same value, else the shortest text that does (up to 17 digits). Plain notation while the
// decimal exponent lies in -4..14, otherwise d.dddEx style without a plus sign ("1E20", "1.5E-7"). NaN and the
// infinities are written "NAN", "INF" and "-INF".
std::string FloatToStr(double value, const TFormatSettings& settings = FormatSettings());

// General currency text: up to four decimals, trailing zeros dropped, no thousands separators.
std::string CurrToStr(Currency value, const TFormatSettings& settings = FormatSettings());
// Fixed currency text with exactly `decimals` decimals (more than four are padded with zeros),
// rounded half away from zero when fewer than four; no thousands separators.
std::string CurrToStrFixed(Currency value, int decimals,
                           const TFormatSettings& settings = FormatSettings());

// Float to integer conversions without undefined behaviour: false for NaN, infinities and values
// whose integer part lies outside the destination range.
bool TryTruncToInt64(double value, int64_t& result);
// Rounds to the nearest integer, ties to even.
bool TryRoundToInt64(double value, int64_t& result);
// value x 10,000 rounded to the nearest integer (ties to even); false outside the currency range.
bool TryFloatToCurr(double value, Currency& result);
double CurrToFloat(Currency value);

}  // namespace platform
