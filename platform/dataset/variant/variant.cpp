/*
 * Converts tagged values between kinds, compares them and builds the kinds that need a named
 * factory. The tag decides which member holds the value: integers, Boolean and Currency share
 * FInt, UInt64 uses FUInt, floats and dates use FDouble, both text kinds use FString and arrays
 * use FArray. Conversions therefore branch on the tag before they read a member, and raise when
 * the value has no such reading or does not fit. AsInteger builds on AsInt64, and AsDateTime falls
 * back on AsDouble for numbers.
 */
#include "platform/dataset/variant/variant.h"

#include <cmath>
#include <limits>

#include "platform/runtime/datetime_text.h"

namespace platform {

namespace {

// Folds only ASCII letters, so the result does not depend on a locale. Both ends are checked after
// the loop: "tru" stops with i at 3 while b[3] is 'e', so it does not match "true".
bool SameText(const std::string& a, const char* b) {
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
        if (x != y) return false;
    }
    return i == a.size() && b[i] == 0;
}

// Callers read FInt directly once this returns true, so a kind listed here must keep its value
// there. UInt64 is left out because it lives in FUInt.
bool IsIntegerKind(TVarType t) {
    switch (t) {
        case TVarType::SmallInt:
        case TVarType::Integer:
        case TVarType::ShortInt:
        case TVarType::Byte:
        case TVarType::Word:
        case TVarType::LongWord:
        case TVarType::Int64:
            return true;
        default:
            return false;
    }
}

bool IsText(TVarType t) { return t == TVarType::String || t == TVarType::AnsiString; }

}  // namespace

const char* VarTypeName(TVarType type) {
    switch (type) {
        case TVarType::Empty: return "Empty";
        case TVarType::Null: return "Null";
        case TVarType::SmallInt: return "SmallInt";
        case TVarType::Integer: return "Integer";
        case TVarType::Single: return "Single";
        case TVarType::Double: return "Double";
        case TVarType::Currency: return "Currency";
        case TVarType::Date: return "Date";
        case TVarType::Boolean: return "Boolean";
        case TVarType::ShortInt: return "ShortInt";
        case TVarType::Byte: return "Byte";
        case TVarType::Word: return "Word";
        case TVarType::LongWord: return "LongWord";
        case TVarType::Int64: return "Int64";
        case TVarType::UInt64: return "UInt64";
        case TVarType::AnsiString: return "AnsiString";
        case TVarType::String: return "String";
        case TVarType::Array: return "Array";
    }
    return "Unknown";
}

TVariant TVariant::Null() {
    TVariant v;
    v.FType = TVarType::Null;
    return v;
}

// The value arrives already scaled by four decimals, so 1.25 is passed and held as 12500. The
// int64_t constructor would tag the same number as Int64 and make it read as 12500.
TVariant TVariant::FromCurrency(Currency value) {
    TVariant v;
    v.FType = TVarType::Currency;
    v.FInt = value;
    return v;
}

TVariant TVariant::FromDate(TDateTime value) {
    TVariant v;
    v.FType = TVarType::Date;
    v.FDouble = value;
    return v;
}

TVariant TVariant::FromAnsiString(std::string bytes) {
    TVariant v;
    v.FType = TVarType::AnsiString;
    v.FString = std::move(bytes);
    return v;
}

// The items sit behind a shared pointer, so copies of the variant refer to the same vector instead
// of duplicating it.
TVariant TVariant::FromArray(std::vector<TVariant> items) {
    TVariant v;
    v.FType = TVarType::Array;
    v.FArray = std::make_shared<std::vector<TVariant>>(std::move(items));
    return v;
}

TVariant TVariant::FromBytes(const std::vector<uint8_t>& bytes) {
    std::vector<TVariant> items;
    items.reserve(bytes.size());
    for (uint8_t b : bytes) items.emplace_back(b);
    return FromArray(std::move(items));
}

bool TVariant::IsOrdinal() const {
    return IsIntegerKind(FType) || FType == TVarType::UInt64 || FType == TVarType::Boolean;
}

bool TVariant::IsNumeric() const {
    return IsOrdinal() || FType == TVarType::Single || FType == TVarType::Double || FType == TVarType::Currency;
}

void TVariant::ConvertError(TVarType to) const {
    throw EVariantError(std::string("Could not convert variant of type (") + VarTypeName(FType) + ") into type (" +
                        VarTypeName(to) + ")");
}

void TVariant::OverflowError(TVarType to) const {
    throw EVariantError(std::string("Overflow while converting variant of type (") + VarTypeName(FType) +
                        ") into type (" + VarTypeName(to) + ")");
}

int64_t TVariant::AsInt64() const {
    if (IsIntegerKind(FType)) return FInt;
    switch (FType) {
        case TVarType::Empty: return 0;
        case TVarType::Boolean: return FInt;
        case TVarType::UInt64:
            // The check must precede the cast, which would turn a value above INT64_MAX negative.
            if (FUInt > static_cast<uint64_t>(INT64_MAX)) OverflowError(TVarType::Int64);
            return static_cast<int64_t>(FUInt);
        case TVarType::Single:
        case TVarType::Double:
        case TVarType::Date: {
            int64_t r = 0;
            if (!TryRoundToInt64(FDouble, r)) OverflowError(TVarType::Int64);
            return r;
        }
        case TVarType::Currency: {
            // Half to even on the four decimals.
            int64_t q = FInt / CurrencyScale, rem = FInt % CurrencyScale;
            // Division truncates toward zero, so rem carries the sign of the value. 2.5 is 25000:
            // q is 2, rem 5000, and the even q stays 2. 3.5 gives q 3 and becomes 4; -3.5 gives q
            // -3 and rem -5000 and becomes -4.
            if (rem > CurrencyScale / 2 || (rem == CurrencyScale / 2 && (q & 1))) ++q;
            if (rem < -CurrencyScale / 2 || (rem == -CurrencyScale / 2 && (q & 1))) --q;
            return q;
        }
        case TVarType::String:
        case TVarType::AnsiString: {
            int64_t r = 0;
            // Integer parsing comes first because a double cannot hold every int64_t:
            // 9007199254740993 would come back as 9007199254740992. Only text rejected here is
            // read as a float and rounded.
            if (TryStrToInt64(FString, r)) return r;
            double d = 0;
            if (TryStrToFloat(FString, d)) {
                if (!TryRoundToInt64(d, r)) OverflowError(TVarType::Int64);
                return r;
            }
            ConvertError(TVarType::Int64);
        }
        default:
            ConvertError(TVarType::Int64);
    }
}

int32_t TVariant::AsInteger() const {
    int64_t v = 0;
    try {
        v = AsInt64();
    } catch (const EVariantError&) {
        // Raised again so that the message names Integer rather than Int64. Text always reports a
        // failed conversion at this point, even a number too large for an int64_t; the kinds left
        // over can only have overflowed.
        if (FType == TVarType::Null || FType == TVarType::Array || (IsText(FType))) ConvertError(TVarType::Integer);
        OverflowError(TVarType::Integer);
    }
    if (v < INT32_MIN || v > INT32_MAX) OverflowError(TVarType::Integer);
    return static_cast<int32_t>(v);
}

double TVariant::AsDouble() const {
    if (IsIntegerKind(FType) || FType == TVarType::Boolean) return static_cast<double>(FInt);
    switch (FType) {
        case TVarType::Empty: return 0;
        case TVarType::UInt64: return static_cast<double>(FUInt);
        case TVarType::Single:
        case TVarType::Double:
        case TVarType::Date: return FDouble;
        case TVarType::Currency: return CurrToFloat(FInt);
        case TVarType::String:
        case TVarType::AnsiString: {
            double d = 0;
            if (!TryStrToFloat(FString, d)) ConvertError(TVarType::Double);
            return d;
        }
        default:
            ConvertError(TVarType::Double);
    }
}

Currency TVariant::AsCurrency() const {
    if (FType == TVarType::Currency) return FInt;
    if (IsIntegerKind(FType) || FType == TVarType::Boolean) {
        // Bounds are tested before multiplying because signed overflow is undefined. With a scale
        // of 10000 the largest whole amount is 922337203685477.
        if (FInt > INT64_MAX / CurrencyScale || FInt < INT64_MIN / CurrencyScale) OverflowError(TVarType::Currency);
        return FInt * CurrencyScale;
    }
    switch (FType) {
        case TVarType::Empty: return 0;
        case TVarType::UInt64:
            if (FUInt > static_cast<uint64_t>(INT64_MAX / CurrencyScale)) OverflowError(TVarType::Currency);
            return static_cast<Currency>(FUInt) * CurrencyScale;
        case TVarType::Single:
        case TVarType::Double:
        case TVarType::Date: {
            Currency c = 0;
            if (!TryFloatToCurr(FDouble, c)) OverflowError(TVarType::Currency);
            return c;
        }
        case TVarType::String:
        case TVarType::AnsiString: {
            Currency c = 0;
            if (!TryStrToCurr(FString, c)) ConvertError(TVarType::Currency);
            return c;
        }
        default:
            ConvertError(TVarType::Currency);
    }
}

TDateTime TVariant::AsDateTime() const {
    if (FType == TVarType::Date) return FDouble;
    if (IsText(FType)) {
        TDateTime d = 0;
        if (!TryStrToDateTime(FString, d)) ConvertError(TVarType::Date);
        return d;
    }
    // Booleans are refused here because AsDouble would accept them as 0 or 1. Null and arrays
    // would fail there too, but with a message naming Double instead of Date. Empty passes and
    // gives 0.
    if (FType == TVarType::Boolean || FType == TVarType::Null || FType == TVarType::Array) ConvertError(TVarType::Date);
    return AsDouble();
}

bool TVariant::AsBoolean() const {
    switch (FType) {
        case TVarType::Empty: return false;
        case TVarType::Boolean: return FInt != 0;
        case TVarType::UInt64: return FUInt != 0;
        case TVarType::Single:
        case TVarType::Double:
        case TVarType::Date: return FDouble != 0;
        case TVarType::String:
        case TVarType::AnsiString: {
            // The two words are tried first, in any letter case; other text must read as a number,
            // so "0" is false and "2" is true.
            if (SameText(FString, "true")) return true;
            if (SameText(FString, "false")) return false;
            double d = 0;
            if (TryStrToFloat(FString, d)) return d != 0;
            ConvertError(TVarType::Boolean);
        }
        // Listed apart from the default so that they raise; under it they would read an FInt of 0
        // and pass for false.
        case TVarType::Null:
        case TVarType::Array:
            ConvertError(TVarType::Boolean);
        default:
            return FInt != 0;  // integers and currency
    }
}

std::string TVariant::AsString() const {
    if (IsIntegerKind(FType)) return IntToStr(FInt);
    switch (FType) {
        case TVarType::Empty: return {};
        case TVarType::UInt64: return std::to_string(FUInt);
        case TVarType::Boolean: return FInt ? "True" : "False";
        case TVarType::Single: return FloatToStr(static_cast<double>(static_cast<float>(FDouble)));
        case TVarType::Double: return FloatToStr(FDouble);
        case TVarType::Currency: return CurrToStr(FInt);
        case TVarType::Date: return DateTimeToStr(FDouble);
        case TVarType::String:
        case TVarType::AnsiString: return FString;
        default:
            ConvertError(TVarType::String);
    }
}

std::vector<uint8_t> TVariant::AsBytes() const {
    if (IsText(FType)) return std::vector<uint8_t>(FString.begin(), FString.end());
    if (FType == TVarType::Array) {
        std::vector<uint8_t> out;
        out.reserve(FArray->size());
        // Elements may be of any kind that AsInt64 reads: an Empty one gives 0, a Null one raises,
        // and 256 is an overflow rather than being cut to 0.
        for (const TVariant& v : *FArray) {
            const int64_t b = v.AsInt64();
            if (b < 0 || b > 255) OverflowError(TVarType::Byte);
            out.push_back(static_cast<uint8_t>(b));
        }
        return out;
    }
    if (FType == TVarType::Empty) return {};
    ConvertError(TVarType::Array);
}

const TVariant& TVariant::operator[](size_t index) const {
    // FArray is null for kinds other than Array, so indexing a scalar raises the same error as an
    // index past the end.
    if (!FArray || index >= FArray->size()) throw EVariantError("Variant or safe array index out of bounds");
    return (*FArray)[index];
}

// No conversion takes place: Integer 1 differs from Int64 1. Null equals Null, unlike in SQL, and
// floating-point kinds compare exactly, so a NaN is unequal to itself.
bool TVariant::operator==(const TVariant& other) const {
    if (FType != other.FType) return false;
    switch (FType) {
        case TVarType::Empty:
        case TVarType::Null: return true;
        case TVarType::UInt64: return FUInt == other.FUInt;
        case TVarType::Single:
        case TVarType::Double:
        case TVarType::Date: return FDouble == other.FDouble;
        case TVarType::String:
        case TVarType::AnsiString: return FString == other.FString;
        case TVarType::Array: return *FArray == *other.FArray;
        default: return FInt == other.FInt;
    }
}

}  // namespace platform
