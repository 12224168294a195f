#pragma once
// A tagged value of the distinct kinds that datasets, parameters and events exchange. Integer kinds
// keep their width and signedness (a word is not a smallint), 8-bit strings (raw bytes, for BLOB and
// byte values) stay apart from native text, and dates are date-time doubles.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/runtime/calendar.h"
#include "platform/runtime/exceptions.h"
#include "platform/runtime/number_text.h"

namespace platform {

enum class TVarType : uint8_t {
    Empty,
    Null,
    SmallInt,
    Integer,
    Single,
    Double,
    Currency,
    Date,
    Boolean,
    ShortInt,
    Byte,
    Word,
    LongWord,
    Int64,
    UInt64,
    AnsiString,  // 8-bit bytes
    String,      // native text (UTF-8)
    Array,
};

// Raised when a variant cannot be read as the asked kind.
class EVariantError : public Exception {
public:
    using Exception::Exception;
};

const char* VarTypeName(TVarType type);

class TVariant {
public:
    TVariant() = default;
    static TVariant Null();
    TVariant(int16_t v) : FType(TVarType::SmallInt), FInt(v) {}
    TVariant(int32_t v) : FType(TVarType::Integer), FInt(v) {}
    TVariant(int8_t v) : FType(TVarType::ShortInt), FInt(v) {}
    TVariant(uint8_t v) : FType(TVarType::Byte), FInt(v) {}
    TVariant(uint16_t v) : FType(TVarType::Word), FInt(v) {}
    TVariant(uint32_t v) : FType(TVarType::LongWord), FInt(v) {}
    TVariant(int64_t v) : FType(TVarType::Int64), FInt(v) {}
    TVariant(uint64_t v) : FType(TVarType::UInt64), FUInt(v) {}
    TVariant(float v) : FType(TVarType::Single), FDouble(v) {}
    TVariant(double v) : FType(TVarType::Double), FDouble(v) {}
    TVariant(bool v) : FType(TVarType::Boolean), FInt(v ? 1 : 0) {}
    TVariant(const char* v) : FType(TVarType::String), FString(v) {}
    TVariant(std::string v) : FType(TVarType::String), FString(std::move(v)) {}
    static TVariant FromCurrency(Currency v);
    static TVariant FromDate(TDateTime v);
    static TVariant FromAnsiString(std::string bytes);
    static TVariant FromArray(std::vector<TVariant> items);
    static TVariant FromBytes(const std::vector<uint8_t>& bytes);  // an array of Byte

    TVarType Type() const { return FType; }
    bool IsEmpty() const { return FType == TVarType::Empty; }
    bool IsNull() const { return FType == TVarType::Null; }
    bool IsEmptyOrNull() const { return IsEmpty() || IsNull(); }
    bool IsArray() const { return FType == TVarType::Array; }
    bool IsOrdinal() const;  // any integer kind or Boolean
    bool IsNumeric() const;  // ordinal, float or currency

    // Conversions; EVariantError when the value cannot be read as the kind or does not fit it.
    // Empty reads as 0, "" or False; Null raises.
    int32_t AsInteger() const;
    int64_t AsInt64() const;
    double AsDouble() const;
    Currency AsCurrency() const;
    TDateTime AsDateTime() const;
    bool AsBoolean() const;
    std::string AsString() const;
    // Raw bytes of an 8-bit string, native string or byte array.
    std::vector<uint8_t> AsBytes() const;

    size_t ArrayCount() const { return FArray ? FArray->size() : 0; }
    const TVariant& operator[](size_t index) const;

    // Same kind and same value (arrays element by element).
    bool operator==(const TVariant& other) const;
    bool operator!=(const TVariant& other) const { return !(*this == other); }

private:
    [[noreturn]] void ConvertError(TVarType to) const;
    [[noreturn]] void OverflowError(TVarType to) const;

    TVarType FType = TVarType::Empty;
    int64_t FInt = 0;
    uint64_t FUInt = 0;
    double FDouble = 0;
    std::string FString;
    std::shared_ptr<std::vector<TVariant>> FArray;
};

}  // namespace platform
