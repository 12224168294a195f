/*
 * Keeps the column and index definitions of a dataset and turns a column definition into a live
 * field. The TFieldDef setters store a value and call Changed(); a change that reaches
 * TFieldDefs::Update marks the list out of date, so the next Update() without arguments reads it
 * anew through OnUpdate. CreateField configures a field while it is still free and joins it to the
 * dataset last. Index definitions are plain data, searched by name or by the fields they cover.
 */
#include "platform/dataset/fields/defs.h"

#include "platform/dataset/dataset/dataset.h"
#include "platform/runtime/same_text.h"

namespace platform {

// Trims spaces and drops empty parts, so "A; B;;" gives "A" and "B". After a trailing semicolon i
// equals the size, which substr accepts and turns into one more empty part.
std::vector<std::string> SplitFieldList(const std::string& fields) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i <= fields.size()) {
        size_t j = fields.find(';', i);
        if (j == std::string::npos) j = fields.size();
        std::string part = fields.substr(i, j - i);
        while (!part.empty() && part.front() == ' ') part.erase(part.begin());
        while (!part.empty() && part.back() == ' ') part.pop_back();
        if (!part.empty()) out.push_back(part);
        i = j + 1;
    }
    return out;
}

void TFieldDef::SetName(const std::string& value) {
    FName = value;
    Changed();
}
void TFieldDef::SetDataType(TFieldType value) {
    FDataType = value;
    Changed();
}
void TFieldDef::SetSize(int value) {
    FSize = value;
    Changed();
}
void TFieldDef::SetPrecision(int value) {
    FPrecision = value;
    Changed();
}
void TFieldDef::SetAttributes(uint8_t value) {
    FAttributes = value;
    Changed();
}

// Writes the members directly rather than through the setters, so a single Changed() covers the
// whole copy. FFieldNo is copied raw: a 0 stays 0, and the copy then takes its number from its own
// place in its collection.
void TFieldDef::Assign(const TCollectionItem& source) {
    const auto* s = dynamic_cast<const TFieldDef*>(&source);
    if (!s) TCollectionItem::Assign(source);
    FName = s->FName;
    FDataType = s->FDataType;
    FSize = s->FSize;
    FPrecision = s->FPrecision;
    FAttributes = s->FAttributes;
    FFieldNo = s->FFieldNo;
    FInternalCalcField = s->FInternalCalcField;
    Changed();
}

TField* TFieldDef::CreateField(TDataSet* dataSet) const {
    std::unique_ptr<TField> field = CreateFieldOfTypeOrNull(FDataType, FSize);
    if (!field) throw EDatabaseError("Field '" + FName + "' is of an unknown type");
    field->SetFieldName(FName);
    field->SetFieldNo(FieldNo());
    field->SetRequired(Required());
    field->SetReadOnly((FAttributes & faReadonly) != 0);
    if (FAttributes & faFixed) field->SetFixedChar(true);
    if (FAttributes & faHiddenCol) field->SetVisible(false);
    if (FInternalCalcField) field->SetFieldKind(TFieldKind::fkInternalCalc);
    if (auto* bcd = dynamic_cast<TBCDField*>(field.get())) bcd->SetPrecision(FPrecision);
    // Joining comes last because SetDataSet looks for a duplicate by the field's name, and because
    // the setters above refuse to work once the field belongs to an open dataset. If joining
    // throws on a duplicate, the unique_ptr still deletes the field; afterwards the dataset's list
    // owns it, hence the release.
    field->SetDataSet(dataSet);
    return field.release();
}

TFieldDef* TFieldDefs::Add(const std::string& name, TFieldType dataType, int size, bool required) {
    if (name.empty()) throw EDatabaseError("Field name missing");
    if (IndexOf(name) >= 0) throw EDatabaseError("Duplicate field name '" + name + "'");
    // Each setter below reports a change of its own; the update bracket groups them into one edit.
    BeginUpdate();
    TFieldDef* def = AddFieldDef();
    def->SetName(name);
    def->SetDataType(dataType);
    def->SetSize(size);
    def->SetRequired(required);
    EndUpdate();
    return def;
}

int TFieldDefs::IndexOf(const std::string& name) const {
    for (int i = 0; i < Count(); ++i)
        if (SameText(Items(i)->Name(), name)) return i;
    return -1;
}

TFieldDef* TFieldDefs::Find(const std::string& name) const {
    const int i = IndexOf(name);
    if (i < 0) throw EDatabaseError("Field '" + name + "' not found");
    return Items(i);
}

// Clearing the flag on every change means that code filling the list has to call SetUpdated(true)
// after its last edit, not before.
void TFieldDefs::Update(TCollectionItem* item) {
    FUpdated = false;
    TCollection::Update(item);
}

void TIndexDef::Assign(const TCollectionItem& source) {
    const auto* s = dynamic_cast<const TIndexDef*>(&source);
    if (!s) TCollectionItem::Assign(source);
    Name = s->Name;
    Fields = s->Fields;
    DescFields = s->DescFields;
    CaseInsFields = s->CaseInsFields;
    Expression = s->Expression;
    Options = s->Options;
}

// Unlike a field definition, an index may have an empty name, but a second empty one counts as a
// duplicate.
TIndexDef* TIndexDefs::Add(const std::string& name, const std::string& fields, uint8_t options) {
    if (IndexOf(name) >= 0) throw EDatabaseError("Duplicate index name '" + name + "'");
    TIndexDef* def = AddItem();
    def->Name = name;
    def->Fields = fields;
    def->Options = options;
    return def;
}

int TIndexDefs::IndexOf(const std::string& name) const {
    for (int i = 0; i < Count(); ++i)
        if (SameText(Items(i)->Name, name)) return i;
    return -1;
}

TIndexDef* TIndexDefs::FindIndex(const std::string& name) const {
    const int i = IndexOf(name);
    return i < 0 ? nullptr : Items(i);
}

TIndexDef* TIndexDefs::Find(const std::string& name) const {
    if (TIndexDef* d = FindIndex(name)) return d;
    throw EDatabaseError("Index '" + name + "' not found");
}

// Field order matters and the case-insensitivity flag must be equal, not merely compatible. For
// "A;B" with indexes "A;B;C" and "A;B", the first pass skips the longer one and returns the exact
// match; without that one, the second pass accepts "A;B;C".
TIndexDef* TIndexDefs::GetIndexForFields(const std::string& fields, bool caseInsensitive) const {
    const std::vector<std::string> wanted = SplitFieldList(fields);
    if (wanted.empty()) return nullptr;
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < Count(); ++i) {
            TIndexDef* d = Items(i);
            if ((d->Options & ixExpression) != 0) continue;
            if (caseInsensitive != ((d->Options & ixCaseInsensitive) != 0)) continue;
            const std::vector<std::string> have = SplitFieldList(d->Fields);
            // This length test also keeps have[k] in range in the comparison below.
            if (pass == 0 ? have.size() != wanted.size() : have.size() < wanted.size()) continue;
            bool match = true;
            for (size_t k = 0; k < wanted.size() && match; ++k) match = SameText(have[k], wanted[k]);
            if (match) return d;
        }
    }
    return nullptr;
}

}  // namespace platform
