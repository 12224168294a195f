#pragma once
// Field types, their groups, the native value formats that field buffers hold and the date, time
// and currency helpers shared with the engine's value formats.
#include <cstdint>

#include "platform/runtime/calendar.h"
#include "platform/runtime/number_text.h"

namespace platform {

enum class TFieldType : uint8_t {
    ftUnknown,
    ftString,
    ftSmallint,
    ftInteger,
    ftWord,
    ftBoolean,
    ftFloat,
    ftCurrency,
    ftBCD,
    ftDate,
    ftTime,
    ftDateTime,
    ftBytes,
    ftVarBytes,
    ftAutoInc,
    ftBlob,
    ftMemo,
    ftGraphic,
    ftFmtMemo,
    ftParadoxOle,
    ftDBaseOle,
    ftTypedBinary,
    ftCursor,
    ftFixedChar,
    ftWideString,
    ftLargeint,
    ftADT,
    ftArray,
    ftReference,
    ftDataSet,
    ftOraBlob,
    ftOraClob,
    ftGuid,
};

const char* FieldTypeName(TFieldType type);

// Groups, as explicit sets rather than ordinal ranges.
bool IsBlobType(TFieldType type);       // ftBlob .. ftTypedBinary, ftOraBlob, ftOraClob
bool IsStringType(TFieldType type);     // ftString, ftFixedChar, ftWideString, ftGuid
bool IsObjectType(TFieldType type);     // ftCursor, ftADT, ftArray, ftReference, ftDataSet
// Bytes a field of the type holds in a record buffer (without its null flag); 0 for BLOB and
// object types, whose values live outside the record.
int NativeDataSize(TFieldType type, int size);

// Native formats, equal to the engine's value slots: a date is a 32-bit day number (1 January of
// year 1 = 1), a time a 32-bit count of milliseconds since midnight, a date-time a double of
// milliseconds (day number x 86,400,000 + milliseconds).
int32_t DateTimeToDayNumber(TDateTime value);           // EConvertError outside years 1..9999
int32_t DateTimeToMSecsOfDay(TDateTime value);
double DateTimeToNativeTimeStamp(TDateTime value);      // EConvertError outside years 1..9999
TDateTime NativeTimeStampToDateTime(double msecs);      // EConvertError for a value out of range
TDateTime MSecsOfDayToDateTime(int32_t msecs);

// The 34-byte BCD value slot (precision, sign and scale, 32 nibble bytes). Its conversions belong
// to the engine's support library; the layer above installs them here.
constexpr int BcdSize = 34;
struct TBcdConverters {
    bool (*ToCurrency)(const uint8_t* bcd, Currency& value) = nullptr;
    bool (*FromCurrency)(Currency value, uint8_t decimals, uint8_t* bcd) = nullptr;
};
void InstallBcdConverters(const TBcdConverters& converters);
const TBcdConverters& BcdConverters();

}  // namespace platform
