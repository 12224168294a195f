/*
 * Holds typed statement parameters and the list that owns them. A value arrives either with its
 * type named, through SetTyped or the field assignments, or bare through SetValue, which infers a
 * type only while none is set. The list creates parameters, looks them up by name, and copies
 * values between lists by matching names.
 */
#include "platform/dataset/params/params.h"

#include "platform/runtime/same_text.h"

namespace platform {

TFieldType VarTypeToDataType(TVarType type) {
    switch (type) {
        case TVarType::SmallInt:
        case TVarType::Byte: return TFieldType::ftSmallint;
        case TVarType::Integer: return TFieldType::ftInteger;
        case TVarType::Int64: return TFieldType::ftLargeint;
        case TVarType::Single:
        case TVarType::Double: return TFieldType::ftFloat;
        case TVarType::Currency: return TFieldType::ftCurrency;
        case TVarType::Date: return TFieldType::ftDateTime;
        case TVarType::Boolean: return TFieldType::ftBoolean;
        case TVarType::String: return TFieldType::ftString;
        case TVarType::AnsiString: return TFieldType::ftBlob;
        default: return TFieldType::ftUnknown;
    }
}

void TParam::SetValue(const TVariant& value) {
    // A type already set wins: an ftMemo parameter given a String stays ftMemo. Null maps to
    // ftUnknown, so a null first value leaves the type open for the next one.
    if (FDataType == TFieldType::ftUnknown) FDataType = VarTypeToDataType(value.Type());
    FValue = value;
    FBound = true;
}

// Replaces the type unconditionally, because the value's kind alone can't tell it: a Date variant
// would infer ftDateTime, yet SetAsTime must leave ftTime.
void TParam::SetTyped(const TVariant& value, TFieldType type) {
    FDataType = type;
    FValue = value;
    FBound = true;
}

// Type and bound flag survive, so a parameter that was bound stays bound, now to null.
void TParam::Clear() { FValue = TVariant::Null(); }

void TParam::Assign(const TCollectionItem& source) {
    const auto* p = dynamic_cast<const TParam*>(&source);
    if (!p) TCollectionItem::Assign(source);
    FName = p->FName;
    FDataType = p->FDataType;
    FParamType = p->FParamType;
    FSize = p->FSize;
    FBound = p->FBound;
    FValue = p->FValue;
    Precision = p->Precision;
    NumericScale = p->NumericScale;
}

void TParam::AssignField(const TField& field) {
    FName = field.FieldName();
    AssignFieldValue(field, field.Value());
}

void TParam::AssignFieldValue(const TField& field, const TVariant& value) {
    FDataType = field.DataType();
    FSize = field.Size();
    FValue = value;
    FBound = true;
}

TParam* TParams::CreateParam(TFieldType type, const std::string& name, TParamType paramType) {
    TParam* p = AddItem();
    p->SetName(name);
    p->SetDataType(type);
    p->SetParamType(paramType);
    return p;
}

TParam* TParams::FindParam(const std::string& name) const {
    for (int i = 0; i < Count(); ++i)
        if (SameText(Items(i)->Name(), name)) return Items(i);
    return nullptr;
}

TParam* TParams::ParamByName(const std::string& name) const {
    if (TParam* p = FindParam(name)) return p;
    throw EDatabaseError("Parameter '" + name + "' not found");
}

void TParams::AssignValues(const TParams& source) {
    for (int i = 0; i < source.Count(); ++i) {
        const TParam* s = source.Items(i);
        if (TParam* p = FindParam(s->Name())) {
            // The type goes first: SetValue then keeps it, or infers one when the source's type is
            // unknown.
            p->SetDataType(s->DataType());
            p->SetValue(s->Value());
        }
    }
}

// Position matters, and names must match exactly, whereas FindParam goes through SameText. Size,
// precision and the bound flag are not compared.
bool TParams::IsEqual(const TParams& other) const {
    if (Count() != other.Count()) return false;
    for (int i = 0; i < Count(); ++i) {
        const TParam* a = Items(i);
        const TParam* b = other.Items(i);
        if (a->Name() != b->Name() || a->DataType() != b->DataType() || a->ParamType() != b->ParamType() ||
            a->Value() != b->Value())
            return false;
    }
    return true;
}

}  // namespace platform
