#pragma once
// Parameters of statements and procedures: a named, typed value with its direction.
#include <string>

#include "platform/dataset/classes/collection.h"
#include "platform/dataset/fields/fields.h"
#include "platform/dataset/variant/variant.h"

namespace platform {

enum class TParamType { ptUnknown, ptInput, ptOutput, ptInputOutput, ptResult };

// The field type a variant's kind stands for when a parameter's type is not set (ftUnknown for
// kinds no field holds: unsigned 16-, 32- and 64-bit integers, 8-bit signed, arrays).
TFieldType VarTypeToDataType(TVarType type);

class TParam : public TCollectionItem {
public:
    const std::string& Name() const { return FName; }
    void SetName(const std::string& value) { FName = value; }
    TFieldType DataType() const { return FDataType; }
    void SetDataType(TFieldType value) { FDataType = value; }
    TParamType ParamType() const { return FParamType; }
    void SetParamType(TParamType value) { FParamType = value; }
    int Size() const { return FSize; }
    void SetSize(int value) { FSize = value; }
    int Precision = 0;
    int NumericScale = 0;
    bool Bound() const { return FBound; }
    void SetBound(bool value) { FBound = value; }

    const TVariant& Value() const { return FValue; }
    // Stores the value and, while the type is unknown, takes the value's type.
    void SetValue(const TVariant& value);
    bool IsNull() const { return FValue.IsEmptyOrNull(); }
    void Clear();

    void SetAsString(const std::string& v) { SetTyped(TVariant(v), TFieldType::ftString); }
    void SetAsInteger(int32_t v) { SetTyped(TVariant(v), TFieldType::ftInteger); }
    void SetAsSmallInt(int16_t v) { SetTyped(TVariant(v), TFieldType::ftSmallint); }
    void SetAsWord(uint16_t v) { SetTyped(TVariant(v), TFieldType::ftWord); }
    void SetAsLargeInt(int64_t v) { SetTyped(TVariant(v), TFieldType::ftLargeint); }
    void SetAsFloat(double v) { SetTyped(TVariant(v), TFieldType::ftFloat); }
    void SetAsCurrency(Currency v) { SetTyped(TVariant::FromCurrency(v), TFieldType::ftCurrency); }
    void SetAsBoolean(bool v) { SetTyped(TVariant(v), TFieldType::ftBoolean); }
    void SetAsDate(TDateTime v) { SetTyped(TVariant::FromDate(v), TFieldType::ftDate); }
    void SetAsTime(TDateTime v) { SetTyped(TVariant::FromDate(v), TFieldType::ftTime); }
    void SetAsDateTime(TDateTime v) { SetTyped(TVariant::FromDate(v), TFieldType::ftDateTime); }
    void SetAsMemo(const std::string& v) { SetTyped(TVariant(v), TFieldType::ftMemo); }
    void SetAsBlob(const std::string& v) { SetTyped(TVariant::FromAnsiString(v), TFieldType::ftBlob); }
    std::string AsString() const { return IsNull() ? std::string() : FValue.AsString(); }
    int32_t AsInteger() const { return IsNull() ? 0 : FValue.AsInteger(); }
    double AsFloat() const { return IsNull() ? 0 : FValue.AsDouble(); }
    Currency AsCurrency() const { return IsNull() ? 0 : FValue.AsCurrency(); }
    TDateTime AsDateTime() const { return IsNull() ? 0 : FValue.AsDateTime(); }
    bool AsBoolean() const { return IsNull() ? false : FValue.AsBoolean(); }

    // Copies name, type, direction and value from another parameter, or a field's type and value.
    void Assign(const TCollectionItem& source) override;
    void AssignField(const TField& field);
    void AssignFieldValue(const TField& field, const TVariant& value);
    std::string DisplayName() const override { return FName; }

private:
    void SetTyped(const TVariant& value, TFieldType type);
    std::string FName;
    TFieldType FDataType = TFieldType::ftUnknown;
    TParamType FParamType = TParamType::ptUnknown;
    int FSize = 0;
    bool FBound = false;
    TVariant FValue;
};

class TParams : public TOwnedCollection<TParam> {
public:
    TParam* CreateParam(TFieldType type, const std::string& name, TParamType paramType);
    TParam* FindParam(const std::string& name) const;
    // "Parameter '%s' not found".
    TParam* ParamByName(const std::string& name) const;
    // Copies the values of same-named parameters of `source`.
    void AssignValues(const TParams& source);
    bool IsEqual(const TParams& other) const;
};

}  // namespace platform
