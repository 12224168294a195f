/*
 * Holds the definitions of custom functions as editable collections and turns them into the
 * records the engine works with. Edits to functions and parameters first check that the engine is
 * inactive. Functions whose names differ at most in letter case share one definition: reads and
 * property writes go through Resolved to the first of them, and a cached reference saves the
 * search until the collection changes. BuildFunctionDefinitions finally validates the collection
 * and translates each field type to an engine type and subtype.
 */
#include "engine/components/functions/functions.h"

#include "engine/components/instance/engine_instance.h"
#include "engine/lib/support/keys.h"
#include "engine/lib/support/types.h"

namespace korvel {

namespace {
// When no engine instance exists there is nothing to be active, so the edit is allowed without a
// check.
void CheckEngineInactive() {
    if (TKORVELEngineInstance* instance = GetKORVELEngineInstance()) instance->CheckInactive();
}
}  // namespace

// Both outputs are reset first, so a type without a case comes back as fldUNKNOWN with fldstNONE
// and the caller must test for it. For example, ftAutoInc gives fldINTEGER with fldstAUTOINC,
// while ftInteger gives fldINTEGER with no subtype.
void FieldTypeToEngineType(TFieldType type, uint8_t& dataType, uint8_t& subType) {
    dataType = fldUNKNOWN;
    subType = fldstNONE;
    switch (type) {
        case TFieldType::ftString: dataType = fldSTRING; break;
        case TFieldType::ftFixedChar: dataType = fldSTRING, subType = fldstFIXED; break;
        case TFieldType::ftWideString: dataType = fldSTRING; break;
        case TFieldType::ftGuid: dataType = fldSTRING, subType = fldstGUID; break;
        case TFieldType::ftSmallint: dataType = fldSMALLINT; break;
        case TFieldType::ftInteger: dataType = fldINTEGER; break;
        case TFieldType::ftAutoInc: dataType = fldINTEGER, subType = fldstAUTOINC; break;
        case TFieldType::ftWord: dataType = fldWORD; break;
        case TFieldType::ftBoolean: dataType = fldBOOLEAN; break;
        case TFieldType::ftFloat: dataType = fldFLOAT; break;
        case TFieldType::ftCurrency: dataType = fldFLOAT, subType = fldstMONEY; break;
        case TFieldType::ftBCD: dataType = fldBCD; break;
        case TFieldType::ftDate: dataType = fldDATE; break;
        case TFieldType::ftTime: dataType = fldTIME; break;
        case TFieldType::ftDateTime: dataType = fldTIMESTAMP; break;
        case TFieldType::ftBytes: dataType = fldBYTES; break;
        case TFieldType::ftVarBytes: dataType = fldVARBYTES; break;
        case TFieldType::ftLargeint: dataType = fldLARGEINT; break;
        case TFieldType::ftMemo:
        case TFieldType::ftFmtMemo: dataType = fldBLOB, subType = fldstMEMO; break;
        case TFieldType::ftGraphic: dataType = fldBLOB, subType = fldstGRAPHIC; break;
        case TFieldType::ftBlob:
        case TFieldType::ftParadoxOle:
        case TFieldType::ftDBaseOle:
        case TFieldType::ftTypedBinary: dataType = fldBLOB; break;
        default: break;
    }
}

// ---- Parameters -----------------------------------------------------------------------------

void TKORVELFunctionParam::SetDataType(TFieldType value) {
    // The comparison comes before the engine check, so setting the value already held is harmless
    // even while the engine is active.
    if (value == FDataType) return;
    CheckEngineInactive();
    FDataType = value;
    Changed();
}

void TKORVELFunctionParam::Assign(const platform::TCollectionItem& source) {
    CheckEngineInactive();
    if (const auto* p = dynamic_cast<const TKORVELFunctionParam*>(&source)) {
        FDataType = p->FDataType;
        Changed();
        return;
    }
    TCollectionItem::Assign(source);
}

TKORVELFunctionParam* TKORVELFunctionParams::CreateFunctionParam(TFieldType dataType) {
    CheckEngineInactive();
    // The update bracket joins adding the item and setting its type into one change notification.
    BeginUpdate();
    TKORVELFunctionParam* p = AddItem();
    p->SetDataType(dataType);
    EndUpdate();
    return p;
}

void TKORVELFunctionParams::Assign(const platform::TCollection& source) {
    CheckEngineInactive();
    TCollection::Assign(source);
}

bool TKORVELFunctionParams::IsEqual(const TKORVELFunctionParams& other) const {
    if (Count() != other.Count()) return false;
    for (int i = 0; i < Count(); ++i)
        if (Items(i)->DataType() != other.Items(i)->DataType()) return false;
    return true;
}

// ---- Functions ------------------------------------------------------------------------------

TKORVELFunction::TKORVELFunction() = default;

// Finds the function that holds the shared definition and caches it. The reference starts as this
// object, which remains the answer outside a functions collection. With "Calc" at index 0 and
// "CALC" at index 1, the second resolves to the first, so its result type is read from index 0.
TKORVELFunction& TKORVELFunction::Resolved() {
    if (!FFunctionRef) {
        FFunctionRef = this;
        if (auto* functions = dynamic_cast<TKORVELFunctions*>(Collection()))
            if (TKORVELFunction* first = functions->FindFunction(FName)) FFunctionRef = first;
    }
    return *FFunctionRef;
}

const std::string& TKORVELFunction::Name() const { return Resolved().FName; }

// The new name goes to the resolved function, so calling this on a later duplicate renames the
// first one. The equality test is case-sensitive, so a change of letter case alone still counts as
// a change.
void TKORVELFunction::SetName(const std::string& value) {
    TKORVELFunction& target = Resolved();
    if (value == target.FName) return;
    CheckEngineInactive();
    target.FName = value;
    target.Changed();
}

TFieldType TKORVELFunction::ResultType() const { return Resolved().FResultType; }

void TKORVELFunction::SetResultType(TFieldType value) {
    TKORVELFunction& target = Resolved();
    if (value == target.FResultType) return;
    CheckEngineInactive();
    target.FResultType = value;
    target.Changed();
}

void TKORVELFunction::SetParams(const TKORVELFunctionParams& value) {
    CheckEngineInactive();
    Resolved().FFunctionParams.Assign(value);
}

// Reads name and result type through the source's accessors, which resolve duplicates, but writes
// this object's own fields and not those of its resolved function.
void TKORVELFunction::Assign(const platform::TCollectionItem& source) {
    CheckEngineInactive();
    if (const auto* f = dynamic_cast<const TKORVELFunction*>(&source)) {
        FResultType = f->ResultType();
        FName = f->Name();
        FFunctionParams.Assign(f->Params());
        Changed();
        return;
    }
    TCollectionItem::Assign(source);
}

TKORVELFunction* TKORVELFunctions::CreateFunction(TFieldType resultType, const std::string& functionName) {
    CheckEngineInactive();
    BeginUpdate();
    TKORVELFunction* f = AddItem();
    // The fields are set directly because the setters would go through Resolved and could write to
    // another item.
    f->FName = functionName;
    f->FResultType = resultType;
    EndUpdate();
    return f;
}

// Compares the raw FName, since Name() would go through Resolved, which itself calls this search.
// The lowest index wins, and that decides which duplicate holds the definition.
TKORVELFunction* TKORVELFunctions::FindFunction(const std::string& value) const {
    for (int i = 0; i < Count(); ++i)
        if (CompareTextNoCase(Items(i)->FName, value) == 0) return Items(i);
    return nullptr;
}

// The throwing form of FindFunction. With an owner named "Engine1" the message reads "Engine1:
// Function 'Calc' not found"; without a named owner the prefix is dropped.
TKORVELFunction* TKORVELFunctions::FunctionByName(const std::string& value) const {
    if (TKORVELFunction* f = FindFunction(value)) return f;
    const std::string prefix = FOwner && !FOwner->Name().empty() ? FOwner->Name() + ": " : std::string();
    throw platform::EDatabaseError(prefix + "Function '" + value + "' not found");
}

bool TKORVELFunctions::IsEqual(const TKORVELFunctions& other) const {
    if (Count() != other.Count()) return false;
    for (int i = 0; i < Count(); ++i)
        if (Items(i)->Name() != other.Items(i)->Name() || Items(i)->ResultType() != other.Items(i)->ResultType())
            return false;
    return true;
}

void TKORVELFunctions::Assign(const platform::TCollection& source) {
    CheckEngineInactive();
    TCollection::Assign(source);
}

// All items are reset, not just the changed one, because a rename, insertion or removal can alter
// which function comes first for the others.
void TKORVELFunctions::Update(platform::TCollectionItem* item) {
    // Every change drops the cached same-name references.
    for (int i = 0; i < Count(); ++i) Items(i)->FFunctionRef = nullptr;
    TCollection::Update(item);
}

// Fills slots 0 to Count() - 1 and returns the count; slots beyond it are left as they were. A
// throw partway leaves the earlier slots already replaced.
uint16_t TKORVELFunctions::BuildFunctionDefinitions(TFunctionDefinitionSlots& definitions) const {
    if (static_cast<size_t>(Count()) > definitions.size())
        throw platform::EDatabaseError("Too many custom functions: the engine keeps at most " +
                                       std::to_string(definitions.size()));
    for (int i = 0; i < Count(); ++i) {
        const TKORVELFunction& f = Items(i)->Resolved();
        auto def = std::make_unique<TFunctionDefinition>();
        def->FunctionName = f.FName.substr(0, TFunctionDefinition::MaxNameLength);
        uint8_t type = 0, subType = 0;
        if (platform::IsBlobType(f.FResultType) && f.FResultType != TFieldType::ftOraBlob &&
            f.FResultType != TFieldType::ftOraClob) {
            FieldTypeToEngineType(f.FResultType, type, subType);
            // Blob types that the conversion does not list would come back as fldUNKNOWN; they are
            // accepted here as plain blobs. The two Ora types skip this branch and are refused
            // below. Parameters get no such fallback.
            type = fldBLOB;
        } else {
            FieldTypeToEngineType(f.FResultType, type, subType);
        }
        if (type == 0) throw platform::EDatabaseError("No function result type for function '" + f.FName + "'");
        def->ResultType = type;
        def->ResultSubType = subType;
        const TKORVELFunctionParams& params = f.FFunctionParams;
        // Must precede the narrowing to uint8_t and the loop, which indexes ParamDefinitions
        // without a further bound check.
        if (params.Count() > TFunctionDefinition::MaxParams)
            throw platform::EDatabaseError("Too many parameters for function '" + f.FName + "'");
        def->ParamCount = static_cast<uint8_t>(params.Count());
        for (int p = 0; p < params.Count(); ++p) {
            FieldTypeToEngineType(params.Items(p)->DataType(), type, subType);
            if (type == 0)
                throw platform::EDatabaseError("Function parameter data type missing for function '" + f.FName + "'");
            def->ParamDefinitions[p][0] = type;
            def->ParamDefinitions[p][1] = subType;
        }
        // The slot is taken over only once the definition is complete, so a function that fails
        // validation leaves its own slot unchanged.
        definitions[static_cast<size_t>(i)] = std::move(def);
    }
    return static_cast<uint16_t>(Count());
}

}  // namespace korvel
