#pragma once
// The table component's own field and index definitions: what the engine keeps for a field or an
// index beyond the framework's definitions (default, minimum and maximum values, description,
// character case and compression; index compression and key statistics).
#include <cstdint>
#include <string>

#include "engine/components/definitions/field_mapping.h"
#include "platform/dataset/fields/defs.h"

namespace korvel {

enum class TFieldCharCase : uint8_t { fcNoChange, fcLowerCase, fcUpperCase };
enum class TIndexCompression : uint8_t { icNone, icDuplicateByte, icTrailingByte, icFull };

class TKORVELFieldDef : public platform::TCollectionItem {
public:
    const std::string& Name() const { return FName; }
    void SetName(const std::string& value);
    int FieldNo() const { return FFieldNo; }
    void SetFieldNo(int value) { FFieldNo = value; }
    platform::TFieldType DataType() const { return FDataType; }
    // Also sets the type's default size.
    void SetDataType(platform::TFieldType value);
    int Size() const { return FSize; }
    // Checked when both the type and the size are set.
    void SetSize(int value);
    uint8_t Attributes() const { return FAttributes; }
    void SetAttributes(uint8_t value);
    bool Required() const { return (FAttributes & platform::faRequired) != 0; }
    void SetRequired(bool value);
    std::string DefaultValue, MinValue, MaxValue, Description;
    TFieldCharCase CharCase = TFieldCharCase::fcNoChange;
    uint8_t Compression = 0;

    std::string DisplayName() const override { return FName; }
    // From a framework field definition (number, name, type, size, attributes) or another one of
    // these (everything).
    void Assign(const platform::TCollectionItem& source) override;
    void AssignTo(platform::TFieldDef& dest) const;
    // The values the engine mapping works with.
    TMappedField Mapped() const;
    // A field of this definition's type, size, required and read-only flags, named fieldName or
    // else as the definition, joined to the collection's dataset; "Field '%s' is of an unknown
    // type" when no field class stands for the type. Nothing is left behind when a step fails.
    platform::TField* CreateField(const std::string& fieldName = {}) const;

private:
    int FFieldNo = 0;
    std::string FName;
    platform::TFieldType FDataType = platform::TFieldType::ftUnknown;
    int FSize = 0;
    uint8_t FAttributes = 0;
};

class TKORVELFieldDefs : public platform::TOwnedCollection<TKORVELFieldDef> {
public:
    // "Field name missing" for an empty name; a value that fails leaves no item behind.
    TKORVELFieldDef* Add(const std::string& name, platform::TFieldType dataType, int size = 0, bool required = false,
                         const std::string& defaultValue = {}, const std::string& minValue = {},
                         const std::string& maxValue = {}, const std::string& description = {},
                         TFieldCharCase charCase = TFieldCharCase::fcNoChange, uint8_t compression = 0,
                         int fieldNo = 0);
    TKORVELFieldDef* Find(const std::string& name) const;  // "Field '%s' not found"
    int IndexOf(const std::string& name) const;
    // The table the definitions describe: the fields they create join it.
    platform::TDataSet* DataSet() const { return FDataSet; }
    void SetDataSet(platform::TDataSet* value) { FDataSet = value; }

private:
    platform::TDataSet* FDataSet = nullptr;
};

class TKORVELIndexDef : public platform::TIndexDef {
public:
    TIndexCompression Compression = TIndexCompression::icNone;
    bool NoKeyStatistics = false;

    // Empty for an expression index.
    std::string GetFields() const { return (Options & platform::ixExpression) ? std::string() : Fields; }
    void SetFields(const std::string& value);
    // A non-empty value adds ixDescending.
    void SetDescFields(const std::string& value);
    // ixDescending without descending fields makes every field descending.
    void SetOptions(uint8_t value);
    std::string DisplayName() const override;
    void Assign(const platform::TCollectionItem& source) override;
};

class TKORVELIndexDefs : public platform::TOwnedCollection<TKORVELIndexDef> {
public:
    // "Duplicate index name '%s'".
    TKORVELIndexDef* Add(const std::string& name, const std::string& fields, uint8_t options,
                         const std::string& descFields = {}, TIndexCompression compression = TIndexCompression::icNone,
                         bool noKeyStatistics = false);
    int IndexOf(const std::string& name) const;
    TKORVELIndexDef* Find(const std::string& name) const;  // "Index '%s' not found"
    // The first index whose fields are the list, else the first whose fields begin with it followed
    // by ";" (expression indexes skipped; case-insensitive ones only when asked); nullptr when none.
    TKORVELIndexDef* GetIndexForFields(const std::string& fields, bool caseInsensitive) const;
    TKORVELIndexDef* FindIndexForFields(const std::string& fields) const;  // "No index for fields '%s'"
};

}  // namespace korvel
