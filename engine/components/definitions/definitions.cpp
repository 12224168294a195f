/*
 * Holds descriptions of a table's fields and indexes in collections, and turns them into what
 * other code needs: plain field definitions, field objects and mapped fields. Setters keep
 * dependent properties in step, such as the size with the type or the descending option with the
 * descending fields, which makes the order of calls matter. The Add methods fill a new item in the
 * order those setters need. Lookups scan the collection and ignore case, and each collection pairs
 * a search that reports a miss in its result with one that raises.
 */
#include "engine/components/definitions/definitions.h"

#include <memory>

#include "engine/lib/support/keys.h"

namespace korvel {

using namespace platform;

namespace {
// Gives the size a field starts with when its type is set; types outside the list start at 0.
int DefaultSize(TFieldType type) {
    switch (type) {
        case TFieldType::ftString:
        case TFieldType::ftFixedChar:
        case TFieldType::ftWideString: return 20;
        case TFieldType::ftBytes:
        case TFieldType::ftVarBytes: return 16;
        case TFieldType::ftBCD: return 4;
        case TFieldType::ftGuid: return 38;
        case TFieldType::ftArray: return 10;
        default: return 0;
    }
}
}  // namespace

void TKORVELFieldDef::SetName(const std::string& value) {
    FName = value;
    Changed();
}

// Replaces the size with the type's default, so a size has to be set after the type. Setting
// ftString on a field of size 50 leaves 20.
void TKORVELFieldDef::SetDataType(TFieldType value) {
    FDataType = value;
    FSize = DefaultSize(value);
    Changed();
}

void TKORVELFieldDef::SetSize(int value) {
    FSize = value;
    Changed();
    // An unknown type has no limits to check against, and 0 is accepted for every type here.
    if (FDataType != TFieldType::ftUnknown && value != 0) ValidateFieldSize(FDataType, value);
}

void TKORVELFieldDef::SetAttributes(uint8_t value) {
    FAttributes = value;
    Changed();
}

void TKORVELFieldDef::SetRequired(bool value) {
    SetAttributes(value ? static_cast<uint8_t>(FAttributes | faRequired)
                        : static_cast<uint8_t>(FAttributes & ~faRequired));
}

// Copies members directly, not through the setters, so the size survives the type and a single
// change is reported. A plain TFieldDef has no default, limits, description, case or compression,
// so those keep the values they had here.
void TKORVELFieldDef::Assign(const TCollectionItem& source) {
    if (const auto* k = dynamic_cast<const TKORVELFieldDef*>(&source)) {
        FFieldNo = k->FFieldNo;
        FName = k->FName;
        FDataType = k->FDataType;
        FSize = k->FSize;
        FAttributes = k->FAttributes;
        DefaultValue = k->DefaultValue;
        MinValue = k->MinValue;
        MaxValue = k->MaxValue;
        Description = k->Description;
        CharCase = k->CharCase;
        Compression = k->Compression;
        Changed();
    } else if (const auto* f = dynamic_cast<const TFieldDef*>(&source)) {
        FFieldNo = f->FieldNo();
        FName = f->Name();
        FDataType = f->DataType();
        FSize = f->Size();
        FAttributes = f->Attributes();
        Changed();
    } else {
        TCollectionItem::Assign(source);
    }
}

// The size is set after the type, and precision and the calculated mark are reset because this
// definition has neither. Defaults, limits and description are not passed on.
void TKORVELFieldDef::AssignTo(TFieldDef& dest) const {
    dest.SetFieldNo(FFieldNo);
    dest.SetName(FName);
    dest.SetDataType(FDataType);
    dest.SetSize(FSize);
    dest.SetPrecision(0);
    dest.SetAttributes(FAttributes);
    dest.SetInternalCalcField(false);
}

// The caller takes over the returned field. Until the end it is held by a unique_ptr, so an error
// in a setter frees it. An empty fieldName means the definition's own name.
TField* TKORVELFieldDef::CreateField(const std::string& fieldName) const {
    std::unique_ptr<TField> field = CreateFieldOfTypeOrNull(FDataType, FSize);
    if (!field) throw EDatabaseError("Field '" + FName + "' is of an unknown type");
    field->SetFieldName(fieldName.empty() ? FName : fieldName);
    field->SetRequired((FAttributes & faRequired) != 0);
    field->SetReadOnly((FAttributes & faReadonly) != 0);
    if (FDataType == TFieldType::ftString && (FAttributes & faFixed)) field->SetFixedChar(true);
    // A definition outside such a collection gives a field with no dataset.
    const auto* defs = dynamic_cast<const TKORVELFieldDefs*>(Collection());
    field->SetDataSet(defs ? defs->DataSet() : nullptr);
    return field.release();
}

// Of the attributes, just the required mark is carried over; read-only and fixed length are not.
TMappedField TKORVELFieldDef::Mapped() const {
    TMappedField m;
    m.FieldNo = FFieldNo;
    m.Name = FName;
    m.DataType = FDataType;
    m.Size = FSize;
    m.Required = Required();
    m.DefaultValue = DefaultValue;
    m.MinValue = MinValue;
    m.MaxValue = MaxValue;
    m.Description = Description;
    m.CharCase = static_cast<uint8_t>(CharCase);
    m.Compression = Compression;
    return m;
}

// Name and size are checked before anything is added. The update bracket holds back notifications
// until the item is complete, and both paths close it.
TKORVELFieldDef* TKORVELFieldDefs::Add(const std::string& name, TFieldType dataType, int size, bool required,
                                       const std::string& defaultValue, const std::string& minValue,
                                       const std::string& maxValue, const std::string& description,
                                       TFieldCharCase charCase, uint8_t compression, int fieldNo) {
    if (name.empty()) throw EDatabaseError("Field name missing");
    ValidateFieldSize(dataType, size);
    BeginUpdate();
    TKORVELFieldDef* d = AddItem();
    try {
        d->SetFieldNo(fieldNo);
        d->SetName(name);
        d->SetDataType(dataType);
        // Must follow SetDataType, which would overwrite the size with its default.
        d->SetSize(size);
        d->SetRequired(required);
        d->DefaultValue = defaultValue;
        d->MinValue = minValue;
        d->MaxValue = maxValue;
        d->Description = description;
        d->CharCase = charCase;
        d->Compression = compression;
    } catch (...) {
        // Removed before EndUpdate, so the half-filled item is gone when updates resume.
        Delete(d->Index());
        EndUpdate();
        throw;
    }
    EndUpdate();
    return d;
}

int TKORVELFieldDefs::IndexOf(const std::string& name) const {
    for (int i = 0; i < Count(); ++i)
        if (CompareTextNoCase(Items(i)->Name(), name) == 0) return i;
    return -1;
}

TKORVELFieldDef* TKORVELFieldDefs::Find(const std::string& name) const {
    const int i = IndexOf(name);
    if (i < 0) throw EDatabaseError("Field '" + name + "' not found");
    return Items(i);
}

// Plain field names and an expression exclude each other, so this clears ixExpression. For that
// reason the same text is not a no-op while the option is set.
void TKORVELIndexDef::SetFields(const std::string& value) {
    if (value == Fields && !(Options & ixExpression)) return;
    Options = static_cast<uint8_t>(Options & ~ixExpression);
    Fields = value;
    Changed();
}

// Naming descending fields turns the option on; emptying the list does not turn it off.
void TKORVELIndexDef::SetDescFields(const std::string& value) {
    if (value == DescFields) return;
    if (!value.empty()) Options = static_cast<uint8_t>(Options | ixDescending);
    DescFields = value;
    Changed();
}

void TKORVELIndexDef::SetOptions(uint8_t value) {
    if (value == Options) return;
    Options = value;
    // Descending without named fields means the whole key, so Fields is copied as it stands now.
    // Fields must therefore be set first.
    if ((value & ixDescending) && DescFields.empty()) DescFields = Fields;
    Changed();
}

std::string TKORVELIndexDef::DisplayName() const {
    if (Name.empty() && (Options & ixPrimary)) return "<Primary>";
    return Name;
}

// Unlike the field definition's Assign, a plain source resets the members it lacks to their
// defaults.
void TKORVELIndexDef::Assign(const TCollectionItem& source) {
    const auto* d = dynamic_cast<const TIndexDef*>(&source);
    if (!d) {
        TCollectionItem::Assign(source);
        return;
    }
    Name = d->Name;
    Fields = d->Fields;
    DescFields = d->DescFields;
    Options = d->Options;
    if (const auto* k = dynamic_cast<const TKORVELIndexDef*>(d)) {
        Compression = k->Compression;
        NoKeyStatistics = k->NoKeyStatistics;
    } else {
        Compression = TIndexCompression::icNone;
        NoKeyStatistics = false;
    }
    Changed();
}

TKORVELIndexDef* TKORVELIndexDefs::Add(const std::string& name, const std::string& fields, uint8_t options,
                                       const std::string& descFields, TIndexCompression compression,
                                       bool noKeyStatistics) {
    if (IndexOf(name) >= 0) throw EDatabaseError("Duplicate index name '" + name + "'");
    TKORVELIndexDef* d = AddItem();
    d->Name = name;
    d->SetFields(fields);
    d->SetDescFields(descFields);
    // SetOptions replaces the whole set, so the descending bit that SetDescFields may have turned
    // on is merged in. Passing ixPrimary with descending fields "B" ends with both options.
    d->SetOptions(static_cast<uint8_t>(options | (d->Options & ixDescending)));
    d->Compression = compression;
    d->NoKeyStatistics = noKeyStatistics;
    return d;
}

int TKORVELIndexDefs::IndexOf(const std::string& name) const {
    for (int i = 0; i < Count(); ++i)
        if (CompareTextNoCase(Items(i)->Name, name) == 0) return i;
    return -1;
}

TKORVELIndexDef* TKORVELIndexDefs::Find(const std::string& name) const {
    const int i = IndexOf(name);
    if (i < 0) throw EDatabaseError("Index '" + name + "' not found");
    return Items(i);
}

// Tries exact matches over all indexes first, then indexes whose leading fields match, so an exact
// match late in the list beats an earlier longer one. Expression indexes are skipped. Asking for
// case-insensitive demands that option; not asking accepts either kind.
TKORVELIndexDef* TKORVELIndexDefs::GetIndexForFields(const std::string& fields, bool caseInsensitive) const {
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < Count(); ++i) {
            TKORVELIndexDef* d = Items(i);
            if (d->Options & ixExpression) continue;
            if (caseInsensitive && !(d->Options & ixCaseInsensitive)) continue;
            const std::string& f = d->Fields;
            if (pass == 0) {
                // The character after the prefix must be a separator: "A" matches "A;B" but not
                // "AB". The length test comes first and keeps that position inside the string.
                if (CompareTextNoCase(f, fields) == 0) return d;
            } else if (f.size() > fields.size() && f[fields.size()] == ';' &&
                       CompareTextNoCase(f.substr(0, fields.size()), fields) == 0) {
                return d;
            }
        }
    }
    return nullptr;
}

// Raises where GetIndexForFields returns null, and accepts indexes of either case rule.
TKORVELIndexDef* TKORVELIndexDefs::FindIndexForFields(const std::string& fields) const {
    if (TKORVELIndexDef* d = GetIndexForFields(fields, false)) return d;
    throw EDatabaseError("No index for fields '" + fields + "'");
}

}  // namespace korvel
