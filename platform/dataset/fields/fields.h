#pragma once
// Fields: the typed view of one column of a dataset's active record. A field reads and writes its
// value through the dataset in its native format (field_types.h); the typed accessors convert.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dataset/fields/field_types.h"
#include "platform/dataset/variant/variant.h"

namespace platform {

class TDataSet;
class TStream;

enum class TFieldKind { fkData, fkCalculated, fkLookup, fkInternalCalc, fkAggregate };

// Provider flags.
constexpr uint8_t pfInUpdate = 1;
constexpr uint8_t pfInWhere = 2;
constexpr uint8_t pfInKey = 4;
constexpr uint8_t pfHidden = 8;

enum class TBlobStreamMode { bmRead, bmWrite, bmReadWrite };

class TField {
public:
    TField(TFieldType dataType, int size);
    virtual ~TField();
    TField(const TField&) = delete;
    TField& operator=(const TField&) = delete;

    TDataSet* DataSet() const { return FDataSet; }
    // Joins a dataset's field list (which then owns the field); nullptr leaves it.
    void SetDataSet(TDataSet* dataSet);

    const std::string& FieldName() const { return FFieldName; }
    void SetFieldName(const std::string& value);
    int FieldNo() const { return FFieldNo; }
    void SetFieldNo(int value) { FFieldNo = value; }
    TFieldKind FieldKind() const { return FFieldKind; }
    void SetFieldKind(TFieldKind value);
    bool Calculated() const { return FFieldKind == TFieldKind::fkCalculated || FFieldKind == TFieldKind::fkLookup; }
    TFieldType DataType() const { return FDataType; }
    int Size() const { return FSize; }
    void SetSize(int value);
    // Bytes of the native value.
    virtual int DataSize() const { return NativeDataSize(FDataType, FSize); }
    // Place of a calculated field's value in the dataset's calculated-field area.
    int Offset() const { return FOffset; }
    void SetOffset(int value) { FOffset = value; }
    int Index() const;

    // A lookup field shows LookupResultField of the row of LookupDataSet whose LookupKeyFields hold
    // the values of this dataset's KeyFields (";"-separated lists of the same length); null when
    // no row matches or the lookup dataset is closed. A lookup dataset that goes away is forgotten.
    TDataSet* LookupDataSet() const { return FLookupDataSet; }
    void SetLookupDataSet(TDataSet* value);
    const std::string& LookupKeyFields() const { return FLookupKeyFields; }
    void SetLookupKeyFields(const std::string& value);
    const std::string& LookupResultField() const { return FLookupResultField; }
    void SetLookupResultField(const std::string& value);
    const std::string& KeyFields() const { return FKeyFields; }
    void SetKeyFields(const std::string& value);

    bool Required() const { return FRequired; }
    void SetRequired(bool value) { FRequired = value; }
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool value) { FReadOnly = value; }
    bool Visible() const { return FVisible; }
    void SetVisible(bool value) { FVisible = value; }
    bool FixedChar() const { return FFixedChar; }
    void SetFixedChar(bool value) { FFixedChar = value; }
    uint8_t ProviderFlags() const { return FProviderFlags; }
    void SetProviderFlags(uint8_t value) { FProviderFlags = value; }
    const std::string& Origin() const { return FOrigin; }
    void SetOrigin(const std::string& value) { FOrigin = value; }
    std::string DisplayLabel() const { return FDisplayLabel.empty() ? FFieldName : FDisplayLabel; }
    void SetDisplayLabel(const std::string& value) { FDisplayLabel = value; }
    std::string DisplayName() const { return DisplayLabel(); }
    int DisplayWidth() const { return FDisplayWidth > 0 ? FDisplayWidth : DefaultDisplayWidth(); }
    void SetDisplayWidth(int value) { FDisplayWidth = value; }
    const std::string& DisplayFormat() const { return FDisplayFormat; }
    void SetDisplayFormat(const std::string& value) { FDisplayFormat = value; }

    // Native value of the active record; false when it is null.
    bool GetData(void* buffer) const;
    // nullptr stores null.
    void SetData(const void* buffer);
    bool IsNull() const;
    void Clear() { SetData(nullptr); }

    // Typed access. Reading a null value gives 0, "" or False; the variant form gives Null.
    virtual TVariant Value() const;
    virtual void SetValue(const TVariant& value);
    virtual std::string AsString() const;
    virtual void SetAsString(const std::string& value);
    virtual int32_t AsInteger() const;
    virtual void SetAsInteger(int32_t value);
    virtual int64_t AsLargeInt() const;
    virtual void SetAsLargeInt(int64_t value);
    virtual double AsFloat() const;
    virtual void SetAsFloat(double value);
    virtual Currency AsCurrency() const;
    virtual void SetAsCurrency(Currency value);
    virtual TDateTime AsDateTime() const;
    virtual void SetAsDateTime(TDateTime value);
    virtual bool AsBoolean() const;
    virtual void SetAsBoolean(bool value);
    // The text a user sees (the value's text; empty for null).
    std::string DisplayText() const { return IsNull() ? std::string() : AsString(); }
    // Old and new values while editing (through the dataset's state buffers).
    TVariant OldValue() const;
    TVariant NewValue() const;

    void Assign(const TField& source);
    void FocusControl() {}

    // The field's native format without a dataset: what a record store keeps for a value.
    void EncodeValue(const TVariant& value, uint8_t* data) const { VariantToNative(value, data); }
    TVariant DecodeValue(const uint8_t* data) const { return NativeToVariant(data); }

    // Called by the dataset before a value is stored (OnValidate) and after (OnChange).
    void Validate(const void* buffer);
    void Change();
    std::function<void(TField&)> OnValidate;
    std::function<void(TField&)> OnChange;
    std::function<void(TField&, std::string& text, bool displayText)> OnGetText;

protected:
    // Native value <-> variant of the field's own kind.
    virtual TVariant NativeToVariant(const uint8_t* data) const = 0;
    virtual void VariantToNative(const TVariant& value, uint8_t* data) const = 0;
    virtual int DefaultDisplayWidth() const { return 10; }
    [[noreturn]] void AccessError(const char* typeName) const;
    [[noreturn]] void RangeError(double value, double min, double max) const;
    void CheckInactive() const;

private:
    friend class TFields;
    friend class TDataSet;  // forgets a lookup dataset that goes away
    TDataSet* FDataSet = nullptr;
    std::string FFieldName;
    int FFieldNo = 0;
    TFieldKind FFieldKind = TFieldKind::fkData;
    TFieldType FDataType;
    int FSize;
    int FOffset = 0;
    bool FRequired = false;
    bool FReadOnly = false;
    bool FVisible = true;
    bool FFixedChar = false;
    uint8_t FProviderFlags = pfInUpdate | pfInWhere;
    std::string FOrigin;
    std::string FDisplayLabel;
    std::string FDisplayFormat;
    int FDisplayWidth = 0;
    const void* FValidating = nullptr;
    TDataSet* FLookupDataSet = nullptr;
    std::string FLookupKeyFields;
    std::string FLookupResultField;
    std::string FKeyFields;
};

class TStringField : public TField {
public:
    explicit TStringField(int size = 20, TFieldType type = TFieldType::ftString) : TField(type, size) {}
    std::string AsString() const override;
    void SetAsString(const std::string& value) override;

protected:
    TVariant NativeToVariant(const uint8_t* data) const override;
    void VariantToNative(const TVariant& value, uint8_t* data) const override;
    int DefaultDisplayWidth() const override { return Size(); }
};

class TGuidField : public TStringField {
public:
    TGuidField() : TStringField(38, TFieldType::ftGuid) {}
};

class TWideStringField : public TStringField {
public:
    explicit TWideStringField(int size = 20) : TStringField(size, TFieldType::ftWideString) {}
};

// Integer kinds: smallint, integer, word, autoinc, with the range each holds.
class TIntegerField : public TField {
public:
    explicit TIntegerField(TFieldType type = TFieldType::ftInteger);
    int64_t MinValue() const { return FMin; }
    int64_t MaxValue() const { return FMax; }
    void SetAsString(const std::string& value) override;

protected:
    TVariant NativeToVariant(const uint8_t* data) const override;
    void VariantToNative(const TVariant& value, uint8_t* data) const override;

private:
    int64_t FMin, FMax;
};

class TSmallintField : public TIntegerField {
public:
    TSmallintField() : TIntegerField(TFieldType::ftSmallint) {}
};
class TWordField : public TIntegerField {
public:
    TWordField() : TIntegerField(TFieldType::ftWord) {}
};
class TAutoIncField : public TIntegerField {
public:
    TAutoIncField() : TIntegerField(TFieldType::ftAutoInc) {}
};

class TLargeintField : public TField {
public:
    TLargeintField() : TField(TFieldType::ftLargeint, 0) {}
    void SetAsString(const std::string& value) override;

protected:
    TVariant NativeToVariant(const uint8_t* data) const override;
    void VariantToNative(const TVariant& value, uint8_t* data) const override;
};

// Float and currency fields hold a double; the currency field marks money.
class TFloatField : public TField {
public:
    explicit TFloatField(TFieldType type = TFieldType::ftFloat) : TField(type, 0) {}
    void SetAsString(const std::string& value) override;

protected:
    TVariant NativeToVariant(const uint8_t* data) const override;
    void VariantToNative(const TVariant& value, uint8_t* data) const override;
};

class TCurrencyField : public TFloatField {
public:
    TCurrencyField() : TFloatField(TFieldType::ftCurrency) {}
};

// The 34-byte BCD slot, read and written as currency through the installed converters.
class TBCDField : public TField {
public:
    explicit TBCDField(int size = 4) : TField(TFieldType::ftBCD, size) {}
    int Precision() const { return FPrecision; }
    void SetPrecision(int value) { FPrecision = value; }
    void SetAsString(const std::string& value) override;

protected:
    TVariant NativeToVariant(const uint8_t* data) const override;
    void VariantToNative(const TVariant& value, uint8_t* data) const override;

private:
    int FPrecision = 32;
};

class TBooleanField : public TField {
public:
    TBooleanField() : TField(TFieldType::ftBoolean, 0) {}
    void SetAsString(const std::string& value) override;

protected:
    TVariant NativeToVariant(const uint8_t* data) const override;
    void VariantToNative(const TVariant& value, uint8_t* data) const override;
};

// Date, time and date-time fields; their values are date-time doubles.
class TDateTimeField : public TField {
public:
    explicit TDateTimeField(TFieldType type = TFieldType::ftDateTime) : TField(type, 0) {}
    std::string AsString() const override;
    void SetAsString(const std::string& value) override;

protected:
    TVariant NativeToVariant(const uint8_t* data) const override;
    void VariantToNative(const TVariant& value, uint8_t* data) const override;
};
class TDateField : public TDateTimeField {
public:
    TDateField() : TDateTimeField(TFieldType::ftDate) {}
};
class TTimeField : public TDateTimeField {
public:
    TTimeField() : TDateTimeField(TFieldType::ftTime) {}
};

// Fixed and variable byte strings; values are 8-bit strings of raw bytes.
class TBytesField : public TField {
public:
    explicit TBytesField(int size = 16, TFieldType type = TFieldType::ftBytes) : TField(type, size) {}

protected:
    TVariant NativeToVariant(const uint8_t* data) const override;
    void VariantToNative(const TVariant& value, uint8_t* data) const override;
};
class TVarBytesField : public TBytesField {
public:
    explicit TVarBytesField(int size = 16) : TBytesField(size, TFieldType::ftVarBytes) {}
};

// BLOB family: values live outside the record and are reached through the dataset's BLOB stream.
class TBlobField : public TField {
public:
    explicit TBlobField(TFieldType type = TFieldType::ftBlob) : TField(type, 0) {}
    TVariant Value() const override;
    void SetValue(const TVariant& value) override;
    std::string AsString() const override;
    void SetAsString(const std::string& value) override;
    int64_t BlobSize() const;
    void LoadFromStream(TStream& stream);
    void SaveToStream(TStream& stream) const;

protected:
    TVariant NativeToVariant(const uint8_t*) const override { return TVariant::Null(); }
    void VariantToNative(const TVariant&, uint8_t*) const override {}
};
class TMemoField : public TBlobField {
public:
    TMemoField() : TBlobField(TFieldType::ftMemo) {}
};
class TGraphicField : public TBlobField {
public:
    TGraphicField() : TBlobField(TFieldType::ftGraphic) {}
};

// A field object of the class that serves the type.
std::unique_ptr<TField> CreateFieldOfType(TFieldType type, int size);
// The same, or nullptr for a type no field class stands for.
std::unique_ptr<TField> CreateFieldOfTypeOrNull(TFieldType type, int size);

}  // namespace platform

namespace platform {

// The fields of a dataset, in order. Fields in the list belong to it.
class TFields {
public:
    explicit TFields(TDataSet* dataSet) : FDataSet(dataSet) {}
    ~TFields();
    TFields(const TFields&) = delete;
    TFields& operator=(const TFields&) = delete;

    int Count() const { return static_cast<int>(FList.size()); }
    TField* operator[](int index) const;
    TField* FindField(const std::string& name) const;
    // "Field '%s' not found" with the dataset's name.
    TField* FieldByName(const std::string& name) const;
    TField* FieldByNumber(int fieldNo) const;
    int IndexOf(const TField* field) const;
    // Frees every field.
    void Clear();

private:
    friend class TField;
    void Add(TField* field);
    void Remove(TField* field);
    TDataSet* FDataSet;
    std::vector<TField*> FList;
};

}  // namespace platform
