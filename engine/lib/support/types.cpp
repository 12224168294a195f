/*
 * Converts values between SQL text, their stored binary forms and the platform's date and currency
 * types, and rounds or truncates numbers. The TrySqlTextTo... helpers do the parsing of dates and
 * times; the throwing readers, the yes/no tests and the in-place buffer conversion share them, so
 * they accept the same texts. Dates travel as day numbers, times as milliseconds of the day,
 * timestamps as one double counting milliseconds, and currency as a 64-bit integer scaled by
 * 10,000.
 */
#include "engine/lib/support/types.h"

#include <cmath>

#include "platform/runtime/datetime_text.h"
#include "platform/runtime/exceptions.h"

namespace korvel {

using platform::EConvertError;
using platform::TTimeStamp;

namespace {

std::string Quoted(std::string_view text, const char* what) {
    return "'" + std::string(text) + "' is not a valid " + what;
}

// Number settings of the SQL text forms: "." as decimal separator.
const platform::TFormatSettings& SqlNumberSettings() {
    // Built once, on first use, so SQL number texts do not depend on the user's separators.
    static const platform::TFormatSettings settings = [] {
        platform::TFormatSettings s;
        s.DecimalSeparator = '.';
        s.ThousandSeparator = ',';
        return s;
    }();
    return settings;
}

// The text with every "." replaced by the user's decimal separator.
std::string WithUserSeparator(std::string_view text) {
    // The platform readers called on this copy follow the user's settings: where the separator is
    // a comma, "1.5" has to reach them as "1,5".
    std::string copy(text);
    const char separator = platform::FormatSettings().DecimalSeparator;
    for (char& c : copy)
        if (c == '.') c = separator;
    return copy;
}

// Pads with zeros on the left and never cuts: 7 with 2 digits gives "07", 12345 with 4 stays
// whole.
std::string Padded(int value, size_t digits) {
    std::string s = std::to_string(value);
    if (s.size() < digits) s.insert(0, digits - s.size(), '0');
    return s;
}

// Changes only a to z and keeps the length, so a position found in the result is valid in the
// original text too.
std::string UpperAscii(std::string_view text) {
    std::string s(text);
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return s;
}

std::string_view TrimBlanks(std::string_view t) {
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
    return t;
}

bool TryTextToInt(std::string_view text, int& value) {
    // Read into a local first, so value keeps its content when the text is no integer.
    int32_t v;
    if (!platform::TryStrToInt(text, v)) return false;
    value = v;
    return true;
}

// Splits at the first two dashes into year, month and day, with no fixed widths: "2024-3-5" gives
// 2024, 3 and 5. A further dash stays in the day part.
bool TrySqlTextToDate(std::string_view text, int32_t& dayNumber) {
    const size_t first = text.find('-');
    if (first == std::string_view::npos) return false;
    const size_t second = text.find('-', first + 1);
    // Without a second "-" the day is the (empty) rest and does not read.
    if (second == std::string_view::npos) return false;
    int year, month, day;
    return TryTextToInt(text.substr(0, first), year) &&
           TryTextToInt(text.substr(first + 1, second - first - 1), month) &&
           TryTextToInt(text.substr(second + 1), day) &&
           platform::TryEncodeDate(year, month, day, dayNumber);
}

// Reads hour and minute, with optional seconds and milliseconds. "1:30:15.5 PM" gives 13, 30, 15
// and 5, which is 48,615,005 ms. The digits after the point are a count of milliseconds, not a
// decimal fraction, matching what TimeToSqlText writes.
bool TrySqlTextToTime(std::string_view text, int32_t& msOfDay) {
    std::string work(text);
    int twelveHour = 0;  // 0: 24-hour, 1: AM, 2: PM
    const std::string upper = UpperAscii(work);
    // The marker is searched in the upper-case copy but cut out of work; both have the same
    // length, so the position fits.
    size_t at = upper.find("AM");
    if (at != std::string::npos) {
        twelveHour = 1;
    } else if ((at = upper.find("PM")) != std::string::npos) {
        twelveHour = 2;
    }
    if (twelveHour != 0) work.erase(at, 2);
    // Trimmed after the cut, because "1:30 PM" leaves a blank behind the minutes.
    const std::string_view t = TrimBlanks(work);
    const size_t colon = t.find(':');
    if (colon == std::string_view::npos) return false;
    int hour, minute, second = 0, msec = 0;
    if (!TryTextToInt(t.substr(0, colon), hour)) return false;
    const std::string_view rest = t.substr(colon + 1);
    const size_t colon2 = rest.find(':');
    if (colon2 != std::string_view::npos) {
        if (!TryTextToInt(rest.substr(0, colon2), minute)) return false;
        const std::string_view secs = rest.substr(colon2 + 1);
        const size_t dot = secs.find('.');
        if (dot == std::string_view::npos) {
            if (!TryTextToInt(secs, second)) return false;
        } else if (!TryTextToInt(secs.substr(0, dot), second) ||
                   !TryTextToInt(secs.substr(dot + 1), msec)) {
            return false;
        }
    } else if (!TryTextToInt(rest, minute)) {
        return false;
    }
    // 12 AM is hour 0 and 12 PM stays 12, while 1 PM becomes 13. A result such as 25 from "13:00
    // PM" is left for TryEncodeTime to judge.
    if (twelveHour == 1 && hour == 12) hour = 0;
    if (twelveHour == 2 && hour != 12) hour += 12;
    return platform::TryEncodeTime(hour, minute, second, msec, msOfDay);
}

// Accepts a date with a time, a time alone or a date alone. The split is at the first blank, so in
// "2024-01-05 1:30 PM" the marker stays with the time.
bool TrySqlTextToTimeStamp(std::string_view text, TTimeStamp& stamp) {
    const size_t blank = text.find(' ');
    if (blank != std::string_view::npos)
        return TrySqlTextToDate(text.substr(0, blank), stamp.Date) &&
               TrySqlTextToTime(text.substr(blank + 1), stamp.Time);
    if (text.find(':') != std::string_view::npos) {
        // A time alone is placed on the zero date; a date alone, below, gets midnight.
        stamp.Date = ZeroDateDay;
        return TrySqlTextToTime(text, stamp.Time);
    }
    stamp.Time = 0;
    return TrySqlTextToDate(text, stamp.Date);
}

// Reads the text of a zero-terminated value buffer (at most maxLength bytes).
std::string_view BufferText(const void* buffer, size_t maxLength) {
    // The view points into the buffer itself, so it must be parsed before the buffer is
    // overwritten. The length limit stops the scan when there is no terminating zero.
    const char* p = static_cast<const char*>(buffer);
    size_t n = 0;
    while (n < maxLength && p[n] != '\0') ++n;
    return std::string_view(p, n);
}

}  // namespace

// Tests a range, so it relies on the type codes from fldSTRING to fldWORD being contiguous; the
// two types named separately are added to it.
bool IsKnownDataType(uint8_t dataType) {
    return (dataType >= fldSTRING && dataType <= fldWORD) || dataType == fldVARBYTES ||
           dataType == fldLARGEINT;
}

// Gives the bytes a value of the type takes in an expression buffer; 0 means the type has no such
// size.
uint16_t ExpressionValueSize(uint8_t dataType, uint8_t subType) {
    switch (dataType) {
        case fldSTRING:
            if (subType == fldstWIDESTRING) return WideStringValueSize;
            if (subType == fldstGUID) return GuidValueSize;
            return StringValueSize;
        case fldBLOB:
        case fldBYTES:
        case fldVARBYTES:
            return StringValueSize;
        case fldDATE:
        case fldINTEGER:
        case fldTIME:
            return 4;
        case fldBOOLEAN:
        case fldSMALLINT:
        case fldWORD:
            return 2;
        case fldFLOAT:
        case fldTIMESTAMP:
        case fldLARGEINT:
            return 8;
        case fldBCD:
            return BcdValueSize;
        default:
            return 0;
    }
}

double TimeStampToValue(const TTimeStamp& stamp) {
    // Widened before multiplying, since 25 days of milliseconds already exceed 32 bits.
    return static_cast<double>(static_cast<int64_t>(stamp.Date) * MSecsPerDay + stamp.Time);
}

// The inverse of TimeStampToValue. On failure the stamp is still filled, with midnight of the zero
// date, and TimeStampValueToDateTime depends on that.
bool TryValueToTimeStamp(double value, TTimeStamp& stamp) {
    constexpr double kFirst = static_cast<double>(MSecsPerDay);  // day 1 at midnight
    constexpr double kEnd = (static_cast<double>(platform::MaxDayNumber) + 1) * MSecsPerDay;
    // NaN and infinities become -1 and so fail the range test. Rounding comes before the test, so
    // a value that rounds up to kEnd is refused too.
    const double rounded = std::isfinite(value) ? std::nearbyint(value) : -1;
    if (!(rounded >= kFirst && rounded < kEnd)) {
        stamp.Date = ZeroDateDay;
        stamp.Time = 0;
        return false;
    }
    const int64_t ms = static_cast<int64_t>(rounded);
    // 86,401,500 splits into day 1 and 1,500 ms.
    stamp.Date = static_cast<int32_t>(ms / MSecsPerDay);
    stamp.Time = static_cast<int32_t>(ms % MSecsPerDay);
    return true;
}

bool TryDateTimeToTimeStampValue(TDateTime dateTime, double& value) {
    TTimeStamp stamp;
    if (!platform::TryDateTimeToTimeStamp(dateTime, stamp)) return false;
    value = TimeStampToValue(stamp);
    return true;
}

TDateTime TimeStampValueToDateTime(double value) {
    TTimeStamp stamp;
    // The result is ignored on purpose of the fallback: an out-of-range value becomes midnight of
    // the zero date.
    TryValueToTimeStamp(value, stamp);
    return platform::TimeStampToDateTime(stamp);
}

int32_t DateTimeToDayNumber(TDateTime dateTime) { return platform::DateTimeToTimeStamp(dateTime).Date; }

int32_t DateTimeToMSecsOfDay(TDateTime dateTime) { return platform::DateTimeToTimeStamp(dateTime).Time; }

std::string DataTypeToSqlName(uint8_t dataType, uint8_t subType, uint16_t size, uint8_t decimals) {
    const std::string length = std::to_string(size);
    // For character types size is one more than the length shown, so 21 gives VARCHAR(20). The
    // test for 0 avoids a length of -1. BYTES and VARBYTES show size unchanged.
    const std::string textLength = std::to_string(size > 0 ? size - 1 : 0);
    switch (dataType) {
        case fldSTRING:
            if (subType == fldstGUID) return "GUID";
            if (subType == fldstFIXED) return "CHAR(" + textLength + ")";
            if (subType == fldstWIDESTRING) return "WIDECHAR(" + textLength + ")";
            return "VARCHAR(" + textLength + ")";
        case fldDATE:
            return "DATE";
        case fldBLOB:
            if (subType == fldstMEMO) return "MEMO";
            if (subType == fldstGRAPHIC) return "GRAPHIC";
            return "BLOB";
        case fldBOOLEAN:
            return "BOOLEAN";
        case fldSMALLINT:
            return "SMALLINT";
        case fldINTEGER:
            return subType == fldstAUTOINC ? "AUTOINC" : "INTEGER";
        case fldFLOAT:
            return subType == fldstMONEY ? "MONEY" : "FLOAT";
        case fldBCD:
            return "DECIMAL(0," + std::to_string(decimals) + ")";
        case fldBYTES:
            return "BYTES(" + length + ")";
        case fldTIME:
            return "TIME";
        case fldTIMESTAMP:
            return "TIMESTAMP";
        case fldWORD:
            return "WORD";
        case fldVARBYTES:
            return "VARBYTES(" + length + ")";
        case fldLARGEINT:
            return "LARGEINT";
        default:
            // An unknown type gives an empty name, not an error.
            return std::string();
    }
}

// The time of day is decoded but dropped; a value that cannot be decoded throws.
std::string DateToSqlText(TDateTime date) {
    int year, month, day, hour, minute, second, msec;
    if (!platform::TryDecodeDateTime(date, year, month, day, hour, minute, second, msec))
        throw EConvertError("Invalid argument to date encode");
    return Padded(year, 4) + "-" + Padded(month, 2) + "-" + Padded(day, 2);
}

std::string TimeToSqlText(TDateTime time, bool militaryTime) {
    int year, month, day, hour, minute, second, msec;
    if (!platform::TryDecodeDateTime(time, year, month, day, hour, minute, second, msec))
        throw EConvertError("Invalid argument to time encode");
    int shownHour = hour;
    if (!militaryTime) {
        // Hour 0 shows as 12 and 15 as 03. The AM or PM suffix is taken from hour, not shownHour,
        // as the latter no longer tells the halves of the day apart.
        if (shownHour == 0)
            shownHour = 12;
        else if (shownHour > 12)
            shownHour -= 12;
    }
    std::string text = Padded(shownHour, 2) + ":" + Padded(minute, 2);
    // Seconds appear when they or the milliseconds are not 0, so that a time keeps its
    // milliseconds through its text. Milliseconds are written without leading zeros (.5 is 5 ms),
    // which the reader takes back as the same count.
    if (second != 0 || msec != 0) text += ":" + Padded(second, 2);
    if (msec != 0) text += "." + std::to_string(msec);
    if (!militaryTime) text += hour >= 12 ? " PM" : " AM";
    return text;
}

std::string TimeStampToSqlText(TDateTime dateTime, bool militaryTime) {
    // The single blank between the parts is where TrySqlTextToTimeStamp splits them again.
    return DateToSqlText(dateTime) + " " + TimeToSqlText(dateTime, militaryTime);
}

std::string BooleanToSqlText(bool value) { return value ? "True" : "False"; }

std::string FloatToSqlText(double value) { return platform::FloatToStr(value, SqlNumberSettings()); }

std::string CurrencyToSqlText(Currency value) {
    return platform::CurrToStr(value, SqlNumberSettings());
}

TDateTime SqlTextToDate(std::string_view text) {
    int32_t day;
    if (!TrySqlTextToDate(text, day)) throw EConvertError(Quoted(text, "date"));
    return platform::DayNumberToDateTime(day);
}

TDateTime SqlTextToTime(std::string_view text) {
    int32_t ms;
    if (!TrySqlTextToTime(text, ms)) throw EConvertError(Quoted(text, "time"));
    // A time is a fraction of a day: 43,200,000 ms gives 0.5. Without the cast this could be an
    // integer division giving 0.
    return static_cast<double>(ms) / MSecsPerDay;
}

TDateTime SqlTextToTimeStamp(std::string_view text) {
    TTimeStamp stamp;
    if (!TrySqlTextToTimeStamp(text, stamp)) throw EConvertError(Quoted(text, "date and time"));
    return platform::TimeStampToDateTime(stamp);
}

bool SqlTextToBoolean(std::string_view text) {
    // Case does not matter, but blanks are not trimmed, so " true" throws.
    const std::string upper = UpperAscii(text);
    if (upper == "TRUE") return true;
    if (upper == "FALSE") return false;
    throw EConvertError(Quoted(text, "boolean"));
}

double SqlTextToFloat(std::string_view text) {
    double value;
    if (!platform::TryStrToFloat(WithUserSeparator(text), value))
        throw EConvertError(Quoted(text, "floating point value"));
    return value;
}

Currency SqlTextToCurrency(std::string_view text) {
    Currency value;
    if (!platform::TryStrToCurr(WithUserSeparator(text), value))
        throw EConvertError(Quoted(text, "floating point value"));
    return value;
}

std::string IntToText(int32_t value) { return platform::IntToStr(value); }
std::string LargeIntToText(int64_t value) { return platform::IntToStr(value); }
int32_t TextToInt(std::string_view text) { return platform::StrToInt(text); }
std::string FloatToLocalText(double value) { return platform::FloatToStr(value); }

bool IsWordText(std::string_view text) {
    int32_t v;
    // Read as 32 bits first and then checked against the 16-bit range, so "70000" is a readable
    // number but gives false.
    return platform::TryStrToInt(text, v) && v >= 0 && v <= 65535;
}
bool IsSmallIntText(std::string_view text) {
    int32_t v;
    return platform::TryStrToInt(text, v) && v >= -32768 && v <= 32767;
}
bool IsIntegerText(std::string_view text) {
    int32_t v;
    return platform::TryStrToInt(text, v);
}
bool IsLargeIntText(std::string_view text) {
    int64_t v;
    return platform::TryStrToInt64(text, v);
}
bool IsSqlBooleanText(std::string_view text) {
    const std::string upper = UpperAscii(text);
    return upper == "TRUE" || upper == "FALSE";
}
bool IsSqlFloatText(std::string_view text) {
    double v;
    return platform::TryStrToFloat(WithUserSeparator(text), v);
}
bool IsSqlBcdText(std::string_view text) {
    Currency v;
    // Decided by the currency reader, so the limits of Currency apply here, not those of a BCD
    // value.
    return platform::TryStrToCurr(WithUserSeparator(text), v);
}
bool IsSqlDateText(std::string_view text) {
    int32_t d;
    return TrySqlTextToDate(text, d);
}
bool IsSqlTimeText(std::string_view text) {
    int32_t t;
    return TrySqlTextToTime(text, t);
}
bool IsSqlTimeStampText(std::string_view text) {
    TTimeStamp s;
    return TrySqlTextToTimeStamp(text, s);
}
bool IsLocalDateText(std::string_view text) {
    TDateTime v;
    // Unlike the SQL tests above, the local ones hand the text unchanged to the platform's
    // readers.
    return platform::TryStrToDate(text, v);
}
bool IsLocalTimeText(std::string_view text) {
    TDateTime v;
    return platform::TryStrToTime(text, v);
}
bool IsLocalDateTimeText(std::string_view text) {
    TDateTime v;
    return platform::TryStrToDateTime(text, v);
}

// Replaces the text in the buffer by its binary value. On failure a default is written and false
// returned, so for these three types the buffer does not keep the text.
bool SqlTextToDateTimeValue(void* buffer, uint8_t dataType) {
    // The value buffers of these types hold at least the 513-byte text that was put in them.
    switch (dataType) {
        case fldDATE: {
            int32_t day;
            // The text is fully parsed into a local before WriteValue overwrites the bytes it was
            // read from.
            const bool ok = TrySqlTextToDate(BufferText(buffer, StringValueSize), day);
            WriteValue<int32_t>(buffer, ok ? day : ZeroDateDay);
            return ok;
        }
        case fldTIME: {
            int32_t ms;
            const bool ok = TrySqlTextToTime(BufferText(buffer, StringValueSize), ms);
            WriteValue<int32_t>(buffer, ok ? ms : 0);
            return ok;
        }
        case fldTIMESTAMP: {
            TTimeStamp stamp;
            const bool ok = TrySqlTextToTimeStamp(BufferText(buffer, StringValueSize), stamp);
            // The initialiser follows the field order, time before date.
            if (!ok) stamp = TTimeStamp{0, ZeroDateDay};
            WriteValue<double>(buffer, TimeStampToValue(stamp));
            return ok;
        }
        default:
            // Other types are left as they are and count as converted.
            return true;
    }
}

bool CurrencyToBcd(uint8_t decimals, TBcd& bcd, Currency value) {
    // Cleared first because the digits are merged in with OR; after a false return it stays
    // cleared.
    bcd = TBcd{};
    const int places = decimals > 32 ? 32 : decimals;
    const bool negative = value < 0;
    // Negated as unsigned, because the lowest 64-bit value has no positive signed counterpart.
    const uint64_t magnitude =
        negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    // Digits of the value with `places` decimals: extra decimals are cut, missing ones are zeros.
    unsigned __int128 scaled = magnitude;
    for (int k = 4; k > places; --k) scaled /= 10;
    for (int k = 4; k < places; ++k) scaled *= 10;
    char digits[32];
    for (int k = 31; k >= 0; --k) {
        digits[k] = static_cast<char>(scaled % 10);
        scaled /= 10;
    }
    if (scaled != 0) return false;  // does not fit 32 digits (only with more than 17 places)
    bool zero = true;
    for (int k = 0; k < 32; ++k) {
        if (digits[k] != 0) zero = false;
        const uint8_t nibble = static_cast<uint8_t>(digits[k]);
        // Even positions go into the high half of a byte, odd ones into the low half.
        bcd.Fraction[k / 2] |= (k % 2 == 0) ? static_cast<uint8_t>(nibble << 4) : nibble;
    }
    bcd.Precision = 32;
    // The low bits hold the decimals and 0x80 the sign. A value cut down to zero gets no sign:
    // -0.0001 with 2 decimals is stored as plain 0.
    bcd.SignSpecialPlaces = static_cast<uint8_t>(places | (negative && !zero ? 0x80 : 0));
    return true;
}

// Rebuilds the scaled integer digit by digit. With precision 32, 2 decimals and final digits 123
// the loop gives 123, and two missing decimals make it 12,300, which is 1.23.
Currency BcdToCurrency(const TBcd& bcd) {
    if (bcd.Precision == 0) return 0;
    // The caps keep the byte index at 31 or below and wholeDigits from going negative.
    const int precision = bcd.Precision > 64 ? 64 : bcd.Precision;
    int places = bcd.SignSpecialPlaces & 0x3F;
    if (places > precision) places = precision;
    // Whole digits and the first four decimals; further decimals are cut. A damaged value (a
    // nibble above 9 or more than the currency range) gives 0.
    unsigned __int128 value = 0;
    const int wholeDigits = precision - places;
    const int used = wholeDigits + (places < 4 ? places : 4);
    constexpr unsigned __int128 kLimit = (static_cast<unsigned __int128>(1) << 63);
    for (int k = 0; k < used; ++k) {
        const uint8_t byte = bcd.Fraction[k / 2];
        const uint8_t nibble = (k % 2 == 0) ? (byte >> 4) : (byte & 0x0F);
        if (nibble > 9) return 0;
        value = value * 10 + nibble;
        // Checked after each digit, so the next multiplication starts from at most 2^63 and cannot
        // overflow 128 bits.
        if (value > kLimit) return 0;
    }
    for (int k = places; k < 4; ++k) {
        value *= 10;
        if (value > kLimit) return 0;
    }
    const bool negative = (bcd.SignSpecialPlaces & 0x80) != 0;
    // 2^63 exists only as a negative amount, so the positive one counts as out of range.
    if (!negative && value == kLimit) return 0;
    const uint64_t magnitude = static_cast<uint64_t>(value);
    return static_cast<Currency>(negative ? 0 - magnitude : magnitude);
}

// The last decimal digit of value says how many decimals the digits before it have: 123452 means
// 12345 with 2 decimals, 123.45, and gives 1,234,500.
Currency ScaledIntegerToCurrency(int64_t value) {
    const bool negative = value < 0;
    const uint64_t magnitude =
        negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    const uint64_t digits = magnitude / 10;
    const int decimals = static_cast<int>(magnitude % 10);
    // digits / 10^decimals as currency (x 10,000), rounded half to even as the currency reader
    // rounds.
    unsigned __int128 scaled = digits;
    if (decimals <= 4) {
        for (int k = decimals; k < 4; ++k) scaled *= 10;
    } else {
        uint64_t divisor = 1;
        for (int k = 4; k < decimals; ++k) divisor *= 10;
        const uint64_t remainder = digits % divisor;
        scaled = digits / divisor;
        // With 6 decimals the divisor is 100. Digits 1234550 leave 12345 and exactly half, and as
        // 12345 is odd it becomes 12346; 1234450 stays at 12344.
        if (remainder * 2 > divisor || (remainder * 2 == divisor && (scaled & 1) != 0)) ++scaled;
    }
    // The negative side reaches one further than the positive, as in a signed 64-bit integer.
    const unsigned __int128 limit = negative ? (static_cast<unsigned __int128>(1) << 63)
                                             : (static_cast<unsigned __int128>(1) << 63) - 1;
    if (scaled > limit) throw platform::EOverflow();
    const uint64_t m = static_cast<uint64_t>(scaled);
    return static_cast<Currency>(negative ? 0 - m : m);
}

namespace {
double PowerOfTen(int n) {
    // Powers of ten up to 10^22 are exact in a double, and the callers stop at 20.
    double p = 1;
    for (int k = 0; k < n; ++k) p *= 10;
    return p;
}
// Beyond 2^52 a double has no fraction left at the scale, so it is its own result.
constexpr double kNoFraction = 4503599627370496.0;
}  // namespace

// Rounds halves away from zero: with 1 decimal 1.25 becomes 1.3 and -1.25 becomes -1.3.
double RoundFloatToDecimals(uint8_t decimals, double value) {
    // Negative zero comes back as plain 0; NaN and infinities pass through unchanged.
    if (value == 0 || !std::isfinite(value)) return value == 0 ? 0 : value;
    const double p = PowerOfTen(decimals > 20 ? 20 : decimals);
    const double scaled = value * p;
    // This also catches a product that overflowed to infinity, so a huge value is returned as it
    // came.
    if (std::fabs(scaled) >= kNoFraction) return value;
    return (value > 0 ? std::trunc(scaled + 0.5) : std::trunc(scaled - 0.5)) / p;
}

// Cuts toward zero: with 1 decimal -1.29 becomes -1.2.
double TruncateFloatToDecimals(uint8_t decimals, double value) {
    if (value == 0 || !std::isfinite(value)) return value == 0 ? 0 : value;
    const double p = PowerOfTen(decimals > 20 ? 20 : decimals);
    const double scaled = value * p;
    if (std::fabs(scaled) >= kNoFraction) return value;
    return std::trunc(scaled) / p;
}

// Rounds halves away from zero, unlike ScaledIntegerToCurrency. With 2 decimals d is 100, so 12350
// (1.2350) splits into 123 and 50 and becomes 12400. With 4 or more decimals d is 1 and the value
// is unchanged.
Currency RoundCurrencyToDecimals(uint8_t decimals, Currency value) {
    static constexpr int64_t kDivisor[5] = {10000, 1000, 100, 10, 1};
    const int64_t d = kDivisor[decimals > 4 ? 4 : decimals];
    const int64_t q = value / d;
    const int64_t r = value % d;
    // Held in 128 bits because rounding up near the ends of the range can leave 64 bits; the check
    // below then throws.
    __int128 result = static_cast<__int128>(q) * d;
    // The remainder has the sign of value, so its size is compared and the step goes in the
    // direction of value.
    if (r != 0 && (r < 0 ? -static_cast<__int128>(r) : r) * 2 >= d) result += (value < 0 ? -d : d);
    if (result > INT64_MAX || result < INT64_MIN) throw platform::EOverflow();
    return static_cast<Currency>(result);
}

Currency TruncateCurrencyToDecimals(uint8_t decimals, Currency value) {
    static constexpr int64_t kDivisor[5] = {10000, 1000, 100, 10, 1};
    const int64_t d = kDivisor[decimals > 4 ? 4 : decimals];
    // Integer division drops the remainder toward zero: -12399 with 2 decimals gives -12300. The
    // size never grows, so no overflow check is needed.
    return value / d * d;
}

uint16_t NormalizeBoolean(uint16_t value) { return value == 0 ? 0 : 1; }

int NormalizeCompareResult(int64_t value) { return value < 0 ? -1 : (value > 0 ? 1 : 0); }

}  // namespace korvel
