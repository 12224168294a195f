#pragma once
// Engine data types: type and subtype codes, the memory form of one value of each type (its value
// buffer), the SQL type text, the locale-independent SQL text forms, BCD and currency routines and
// the rounding of ROUND and TRUNCATE.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/runtime/calendar.h"
#include "platform/runtime/number_text.h"

namespace korvel {

using platform::Currency;
using platform::TDateTime;

// Data type codes (one byte), as stored in field definitions, tokens, parameters and messages.
constexpr uint8_t fldUNKNOWN = 0;
constexpr uint8_t fldSTRING = 1;
constexpr uint8_t fldDATE = 2;
constexpr uint8_t fldBLOB = 3;
constexpr uint8_t fldBOOLEAN = 4;
constexpr uint8_t fldSMALLINT = 5;
constexpr uint8_t fldINTEGER = 6;
constexpr uint8_t fldFLOAT = 7;
constexpr uint8_t fldBCD = 8;
constexpr uint8_t fldBYTES = 9;
constexpr uint8_t fldTIME = 10;
constexpr uint8_t fldTIMESTAMP = 11;
constexpr uint8_t fldWORD = 12;
constexpr uint8_t fldVARBYTES = 15;
constexpr uint8_t fldLARGEINT = 18;

// Subtype codes (one byte, 0 when none).
constexpr uint8_t fldstNONE = 0;
constexpr uint8_t fldstMONEY = 21;      // float
constexpr uint8_t fldstMEMO = 22;       // BLOB
constexpr uint8_t fldstGRAPHIC = 26;    // BLOB
constexpr uint8_t fldstAUTOINC = 29;    // integer
constexpr uint8_t fldstFIXED = 31;      // string
constexpr uint8_t fldstWIDESTRING = 32; // string
constexpr uint8_t fldstGUID = 50;       // string

// True for the codes of the type table (1-12, 15, 18).
bool IsKnownDataType(uint8_t dataType);

// Size of a value of the type in an expression value buffer (strings, BLOBs and bytes: 513;
// wide strings 256; GUID 39).
constexpr uint16_t StringValueSize = 513;
constexpr uint16_t GuidValueSize = 39;
constexpr uint16_t WideStringValueSize = 256;
uint16_t ExpressionValueSize(uint8_t dataType, uint8_t subType);

// Milliseconds per day and the zero date-time (30 December 1899) as engine values.
constexpr int32_t MSecsPerDay = platform::MSecsPerDay;
constexpr int32_t ZeroDateDay = platform::DateDelta;

// A 34-byte packed decimal: precision, sign bit (7) with decimal places (bits 0-5), 32 bytes of
// digits two per byte, the first digit in the high half-byte.
struct TBcd {
    uint8_t Precision = 0;
    uint8_t SignSpecialPlaces = 0;
    uint8_t Fraction[32] = {};
};
static_assert(sizeof(TBcd) == 34, "TBcd is 34 bytes");
constexpr uint16_t BcdValueSize = 34;

// Unaligned reads and writes of value buffers (little-endian host).
template <typename T>
inline T ReadValue(const void* buffer) {
    T value;
    std::memcpy(&value, buffer, sizeof(T));
    return value;
}
template <typename T>
inline void WriteValue(void* buffer, const T& value) {
    std::memcpy(buffer, &value, sizeof(T));
}

// Value-buffer forms of date and time values.
// A date value is the day number; a time value the milliseconds of the day; a timestamp value the
// double day number x 86,400,000 + milliseconds of the day.
double TimeStampToValue(const platform::TTimeStamp& stamp);
// The double is rounded to whole milliseconds before it is split; false for NaN, infinities and
// values outside days 1..9999-12-31 (and then the stamp is the zero date-time).
bool TryValueToTimeStamp(double value, platform::TTimeStamp& stamp);
// Platform date-time <-> timestamp value. The Try form answers false when the date-time is not a
// valid date (not finite or outside years 1..9999).
bool TryDateTimeToTimeStampValue(TDateTime dateTime, double& value);
TDateTime TimeStampValueToDateTime(double value);
int32_t DateTimeToDayNumber(TDateTime dateTime);   // raises EConvertError when invalid
int32_t DateTimeToMSecsOfDay(TDateTime dateTime);  // raises EConvertError when invalid

// The SQL type text of a field: VARCHAR(n), CHAR(n), WIDECHAR(n), GUID, DATE, BLOB, MEMO,
// GRAPHIC, BOOLEAN, SMALLINT, INTEGER, AUTOINC, FLOAT, MONEY, DECIMAL(0,d), BYTES(n), TIME,
// TIMESTAMP, WORD, VARBYTES(n), LARGEINT; empty for an unknown type. Size counts the terminating
// zero of strings.
std::string DataTypeToSqlName(uint8_t dataType, uint8_t subType, uint16_t size, uint8_t decimals);

// SQL text forms (locale independent). Writers take platform date-times (and raise
// platform::EConvertError for one outside years 1..9999); readers raise
// platform::EConvertError with the messages "'%s' is not a valid date", "... time",
// "... date and time", "... boolean", or the float reader's own message.
std::string DateToSqlText(TDateTime date);
std::string TimeToSqlText(TDateTime time, bool militaryTime);
std::string TimeStampToSqlText(TDateTime dateTime, bool militaryTime);
std::string BooleanToSqlText(bool value);
std::string FloatToSqlText(double value);
std::string CurrencyToSqlText(Currency value);
TDateTime SqlTextToDate(std::string_view text);
TDateTime SqlTextToTime(std::string_view text);
TDateTime SqlTextToTimeStamp(std::string_view text);
bool SqlTextToBoolean(std::string_view text);
double SqlTextToFloat(std::string_view text);
Currency SqlTextToCurrency(std::string_view text);

// Number text.
std::string IntToText(int32_t value);
std::string LargeIntToText(int64_t value);
int32_t TextToInt(std::string_view text);  // raises platform::EConvertError
std::string FloatToLocalText(double value);

// Text checks (never raise).
bool IsWordText(std::string_view text);
bool IsSmallIntText(std::string_view text);
bool IsIntegerText(std::string_view text);
bool IsLargeIntText(std::string_view text);
bool IsSqlBooleanText(std::string_view text);
bool IsSqlFloatText(std::string_view text);
bool IsSqlBcdText(std::string_view text);
bool IsSqlDateText(std::string_view text);
bool IsSqlTimeText(std::string_view text);
bool IsSqlTimeStampText(std::string_view text);
bool IsLocalDateText(std::string_view text);
bool IsLocalTimeText(std::string_view text);
bool IsLocalDateTimeText(std::string_view text);

// Converts the zero-terminated SQL text in a DATE, TIME or TIMESTAMP value buffer in place into
// the value (the buffer must hold at least 8 bytes). When the text does not read the buffer gets
// the zero date-time's value and the result is false. Other types: untouched, true.
bool SqlTextToDateTimeValue(void* buffer, uint8_t dataType);

// BCD and currency. CurrencyToBcd stores precision 32 with `decimals` places, cutting further
// decimals. BcdToCurrency gives 0 for a never-set value (precision 0) and for a damaged one (a
// digit above 9 or a value outside the currency range); decimals beyond four are cut.
bool CurrencyToBcd(uint8_t decimals, TBcd& bcd, Currency value);
Currency BcdToCurrency(const TBcd& bcd);
// The 64-bit integer of older table formats whose last decimal digit counts the decimals of the
// digits before it (452 is 0.45, -70 is -7), rounded half to even to four decimals. Raises
// platform::EOverflow when the value lies outside the currency range.
Currency ScaledIntegerToCurrency(int64_t value);

// Rounding for ROUND and TRUNCATE. Decimals are capped at 20 for floats and 4 for currency;
// rounding is half away from zero. A float too large to have a fraction at that scale is returned
// as it is; a currency result outside the range raises platform::EOverflow.
double RoundFloatToDecimals(uint8_t decimals, double value);
double TruncateFloatToDecimals(uint8_t decimals, double value);
Currency RoundCurrencyToDecimals(uint8_t decimals, Currency value);
Currency TruncateCurrencyToDecimals(uint8_t decimals, Currency value);

uint16_t NormalizeBoolean(uint16_t value);
int NormalizeCompareResult(int64_t value);

}  // namespace korvel
