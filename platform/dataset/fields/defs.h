#pragma once
// Field and index definitions: what a dataset's columns and indexes are, before fields exist.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/dataset/classes/collection.h"
#include "platform/dataset/fields/fields.h"

namespace platform {

// Field definition attributes.
constexpr uint8_t faRequired = 1;
constexpr uint8_t faReadonly = 2;
constexpr uint8_t faFixed = 4;
constexpr uint8_t faHiddenCol = 8;

class TFieldDef : public TCollectionItem {
public:
    const std::string& Name() const { return FName; }
    void SetName(const std::string& value);
    TFieldType DataType() const { return FDataType; }
    void SetDataType(TFieldType value);
    int Size() const { return FSize; }
    void SetSize(int value);
    int Precision() const { return FPrecision; }
    void SetPrecision(int value);
    uint8_t Attributes() const { return FAttributes; }
    void SetAttributes(uint8_t value);
    bool Required() const { return (FAttributes & faRequired) != 0; }
    void SetRequired(bool value) { SetAttributes(value ? FAttributes | faRequired : FAttributes & ~faRequired); }
    int FieldNo() const { return FFieldNo > 0 ? FFieldNo : Index() + 1; }
    void SetFieldNo(int value) { FFieldNo = value; }
    bool InternalCalcField() const { return FInternalCalcField; }
    void SetInternalCalcField(bool value) { FInternalCalcField = value; }
    std::string DisplayName() const override { return FName; }
    void Assign(const TCollectionItem& source) override;

    // A field object for this definition, joined to `dataSet`.
    TField* CreateField(TDataSet* dataSet) const;

private:
    std::string FName;
    TFieldType FDataType = TFieldType::ftUnknown;
    int FSize = 0;
    int FPrecision = 0;
    uint8_t FAttributes = 0;
    int FFieldNo = 0;
    bool FInternalCalcField = false;
};

class TFieldDefs : public TOwnedCollection<TFieldDef> {
public:
    TFieldDef* AddFieldDef() { return AddItem(); }
    TFieldDef* Add(const std::string& name, TFieldType dataType, int size = 0, bool required = false);
    int IndexOf(const std::string& name) const;
    TFieldDef* Find(const std::string& name) const;  // "Field '%s' not found"
    // True while the definitions match the dataset's source; cleared by every change.
    bool Updated() const { return FUpdated; }
    void SetUpdated(bool value) { FUpdated = value; }
    // Reads the definitions anew (installed by the dataset).
    std::function<void()> OnUpdate;
    void Update() {
        if (!FUpdated && OnUpdate) OnUpdate();
    }

protected:
    void Update(TCollectionItem* item) override;

private:
    bool FUpdated = false;
};

// Index options.
constexpr uint8_t ixPrimary = 1;
constexpr uint8_t ixUnique = 2;
constexpr uint8_t ixDescending = 4;
constexpr uint8_t ixCaseInsensitive = 8;
constexpr uint8_t ixExpression = 16;
constexpr uint8_t ixNonMaintained = 32;

class TIndexDef : public TCollectionItem {
public:
    std::string Name;
    std::string Fields;      // ";"-separated
    std::string DescFields;  // ";"-separated
    std::string CaseInsFields;
    std::string Expression;
    uint8_t Options = 0;
    std::string DisplayName() const override { return Name; }
    void Assign(const TCollectionItem& source) override;
};

class TIndexDefs : public TOwnedCollection<TIndexDef> {
public:
    TIndexDef* Add(const std::string& name, const std::string& fields, uint8_t options);
    int IndexOf(const std::string& name) const;
    TIndexDef* FindIndex(const std::string& name) const;
    TIndexDef* Find(const std::string& name) const;  // "Index '%s' not found"
    // The index whose fields are exactly `fields` (first pass) or start with them (second pass),
    // honouring case-insensitivity; nullptr when none.
    TIndexDef* GetIndexForFields(const std::string& fields, bool caseInsensitive) const;
    bool Updated = false;
};

// Splits a ";"-separated field list.
std::vector<std::string> SplitFieldList(const std::string& fields);

}  // namespace platform
