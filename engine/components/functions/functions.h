#pragma once
// Declarations of custom SQL functions: a name, a result type and parameter types, kept by the
// engine instance and handed to the engine as definitions when it is activated. Items of the same
// name resolve to the first of them; declarations change only while the engine is inactive.
#include <cstdint>
#include <string>

#include "engine/core/engine/hooks.h"
#include "platform/dataset/classes/collection.h"
#include "platform/dataset/classes/component.h"
#include "platform/dataset/fields/field_types.h"

namespace korvel {

using platform::TFieldType;

// The engine type and subtype of a field type (type 0: no engine type).
void FieldTypeToEngineType(TFieldType type, uint8_t& dataType, uint8_t& subType);

class TKORVELFunctionParam : public platform::TCollectionItem {
public:
    TFieldType DataType() const { return FDataType; }
    void SetDataType(TFieldType value);
    void Assign(const platform::TCollectionItem& source) override;

private:
    TFieldType FDataType = TFieldType::ftUnknown;
};

class TKORVELFunctionParams : public platform::TOwnedCollection<TKORVELFunctionParam> {
public:
    TKORVELFunctionParam* CreateFunctionParam(TFieldType dataType);
    void Assign(const platform::TCollection& source) override;
    bool IsEqual(const TKORVELFunctionParams& other) const;
};

class TKORVELFunctions;

class TKORVELFunction : public platform::TCollectionItem {
public:
    TKORVELFunction();
    // Name and result type act on the first function of this item's name.
    const std::string& Name() const;
    void SetName(const std::string& value);
    TFieldType ResultType() const;
    void SetResultType(TFieldType value);
    TKORVELFunctionParams& Params() { return Resolved().FFunctionParams; }
    const TKORVELFunctionParams& Params() const { return const_cast<TKORVELFunction*>(this)->Resolved().FFunctionParams; }
    void SetParams(const TKORVELFunctionParams& value);
    std::string DisplayName() const override { return Name(); }
    void Assign(const platform::TCollectionItem& source) override;

private:
    friend class TKORVELFunctions;
    TKORVELFunction& Resolved();
    const TKORVELFunction& Resolved() const { return const_cast<TKORVELFunction*>(this)->Resolved(); }
    TKORVELFunction* FFunctionRef = nullptr;
    std::string FName;
    TFieldType FResultType = TFieldType::ftUnknown;
    TKORVELFunctionParams FFunctionParams;
};

class TKORVELFunctions : public platform::TOwnedCollection<TKORVELFunction> {
public:
    explicit TKORVELFunctions(platform::TComponent* owner = nullptr) : FOwner(owner) {}
    platform::TComponent* Owner() const { return FOwner; }
    TKORVELFunction* CreateFunction(TFieldType resultType, const std::string& functionName);
    TKORVELFunction* FindFunction(const std::string& value) const;
    // "Function '%s' not found".
    TKORVELFunction* FunctionByName(const std::string& value) const;
    bool IsEqual(const TKORVELFunctions& other) const;
    void Assign(const platform::TCollection& source) override;
    // Fills one definition per function (the resolved function of each item), in order; returns
    // the count. Raises "No function result type for function '%s'" and "Function parameter data
    // type missing for function '%s'", and refuses more functions than the engine keeps.
    uint16_t BuildFunctionDefinitions(TFunctionDefinitionSlots& definitions) const;

protected:
    void Update(platform::TCollectionItem* item) override;

private:
    platform::TComponent* FOwner;
};

}  // namespace korvel
