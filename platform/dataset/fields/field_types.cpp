/*
 * Describes field types and converts dates and times between TDateTime and the native slots of a
 * record buffer. The type groups and slot sizes are pure lookups, while the date helpers go
 * through TTimeStamp, which splits a value into day number and milliseconds. The BCD converters
 * are the one piece of shared state: a single table that starts with null pointers and is filled
 * by InstallBcdConverters before BCD fields are read or written.
 */
#include "platform/dataset/fields/field_types.h"

#include <cmath>

#include "platform/runtime/exceptions.h"

namespace platform {

// The table is indexed by the ordinal of TFieldType, so a new type needs its name at the same
// position. Ordinals past the end give "Unknown".
const char* FieldTypeName(TFieldType type) {
    static const char* const names[] = {
        "Unknown",   "String",     "SmallInt", "Integer",   "Word",     "Boolean",  "Float",   "Currency", "BCD",
        "Date",      "Time",       "DateTime", "Bytes",     "VarBytes", "AutoInc",  "Blob",    "Memo",     "Graphic",
        "FmtMemo",   "ParadoxOle", "DBaseOle", "TypedBinary", "Cursor", "FixedChar", "WideString", "Largeint",
        "ADT",       "Array",      "Reference", "DataSet",  "OraBlob",  "OraClob",  "Guid"};
    const auto i = static_cast<size_t>(type);
    return i < sizeof(names) / sizeof(names[0]) ? names[i] : "Unknown";
}

bool IsBlobType(TFieldType type) {
    switch (type) {
        case TFieldType::ftBlob:
        case TFieldType::ftMemo:
        case TFieldType::ftGraphic:
        case TFieldType::ftFmtMemo:
        case TFieldType::ftParadoxOle:
        case TFieldType::ftDBaseOle:
        case TFieldType::ftTypedBinary:
        case TFieldType::ftOraBlob:
        case TFieldType::ftOraClob:
            return true;
        default:
            return false;
    }
}

bool IsStringType(TFieldType type) {
    return type == TFieldType::ftString || type == TFieldType::ftFixedChar || type == TFieldType::ftWideString ||
           type == TFieldType::ftGuid;
}

bool IsObjectType(TFieldType type) {
    return type == TFieldType::ftCursor || type == TFieldType::ftADT || type == TFieldType::ftArray ||
           type == TFieldType::ftReference || type == TFieldType::ftDataSet;
}

// Strings get one byte for the terminator, so size 10 takes 11; ftVarBytes gets a two-byte length
// in front, so size 10 takes 12. The field classes read and write exactly these layouts, so both
// must change together.
int NativeDataSize(TFieldType type, int size) {
    switch (type) {
        case TFieldType::ftString:
        case TFieldType::ftFixedChar:
        case TFieldType::ftWideString:
        case TFieldType::ftGuid:
            return size + 1;
        case TFieldType::ftSmallint:
        case TFieldType::ftWord:
        case TFieldType::ftBoolean:
            return 2;
        case TFieldType::ftInteger:
        case TFieldType::ftAutoInc:
        case TFieldType::ftDate:
        case TFieldType::ftTime:
            return 4;
        case TFieldType::ftFloat:
        case TFieldType::ftCurrency:
        case TFieldType::ftDateTime:
        case TFieldType::ftLargeint:
            return 8;
        case TFieldType::ftBCD:
            return BcdSize;
        case TFieldType::ftBytes:
            return size;
        case TFieldType::ftVarBytes:
            return size + 2;
        default:
            return 0;
    }
}

int32_t DateTimeToDayNumber(TDateTime value) { return DateTimeToTimeStamp(value).Date; }

int32_t DateTimeToMSecsOfDay(TDateTime value) { return DateTimeToTimeStamp(value).Time; }

// The day number becomes a double before the multiplication, as the product does not fit 32 bits.
// Day 2 at one second past midnight gives 2 x 86,400,000 + 1,000 = 172,801,000.
double DateTimeToNativeTimeStamp(TDateTime value) {
    const TTimeStamp ts = DateTimeToTimeStamp(value);
    return static_cast<double>(ts.Date) * MSecsPerDay + ts.Time;
}

TDateTime NativeTimeStampToDateTime(double msecs) {
    // Checked before the casts below, which would be undefined for NaN or huge values. The upper
    // bound is exclusive and one day past MaxDayNumber, so the whole last day is accepted.
    if (!std::isfinite(msecs) || msecs < 0 || msecs >= (static_cast<double>(MaxDayNumber) + 1) * MSecsPerDay)
        throw EConvertError("Invalid argument to date encode");
    const double days = std::floor(msecs / MSecsPerDay);
    TTimeStamp ts;
    ts.Date = static_cast<int32_t>(days);
    ts.Time = static_cast<int32_t>(msecs - days * MSecsPerDay);
    if (ts.Date < MinDayNumber) throw EConvertError("Invalid argument to date encode");
    return TimeStampToDateTime(ts);
}

// The result is a fraction of a day without a date part: 43,200,000 gives 0.5.
TDateTime MSecsOfDayToDateTime(int32_t msecs) { return static_cast<double>(msecs) / MSecsPerDay; }

namespace {
// A function-local static is built on first use, so the table exists even when it is reached
// during static initialisation.
TBcdConverters& Converters() {
    static TBcdConverters converters;
    return converters;
}
}  // namespace

void InstallBcdConverters(const TBcdConverters& converters) { Converters() = converters; }
const TBcdConverters& BcdConverters() { return Converters(); }

}  // namespace platform
