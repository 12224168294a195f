#pragma once
// Named statement parameters: values with a field type, resolved by name to the first parameter of
// that name, packed into the engine's parameter form (one field definition per parameter and one
// record buffer) for each execution; and the scanner that cuts a script into statements, turning
// ":name" markers into "?".
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/tables/data_file.h"
#include "platform/dataset/classes/collection.h"
#include "platform/dataset/classes/component.h"
#include "platform/dataset/classes/stream.h"
#include "platform/dataset/classes/strings.h"
#include "platform/dataset/fields/fields.h"
#include "platform/dataset/params/params.h"
#include "platform/dataset/variant/variant.h"

namespace korvel {

class TKORVELParams;
class TKORVELTable;
class TKORVELQuery;

class TKORVELParam : public platform::TCollectionItem {
public:
    const std::string& Name() const { return FName; }
    void SetName(const std::string& value);
    platform::TFieldType DataType() const;
    // Stores the type on the resolved parameter and clears its value.
    void SetDataType(platform::TFieldType value);
    const platform::TVariant& Value() const;
    // Bound unless unassigned; null for unassigned or null; an unknown type is taken from the value.
    void SetValue(const platform::TVariant& value);
    bool Bound() const { return FBound; }
    void SetBound(bool value) { FBound = value; }
    bool IsNull() const;
    void Clear();

    void SetAsString(const std::string& v);
    void SetAsMemo(const std::string& v);
    void SetAsBlob(const std::string& v);
    void SetAsInteger(int32_t v);
    void SetAsSmallInt(int32_t v);
    void SetAsWord(int32_t v);
    void SetAsLargeInt(int64_t v);
    void SetAsFloat(double v);
    void SetAsCurrency(platform::Currency v);
    void SetAsBCD(platform::Currency v);
    void SetAsDate(platform::TDateTime v);
    void SetAsTime(platform::TDateTime v);
    void SetAsDateTime(platform::TDateTime v);
    void SetAsBoolean(bool v);
    void SetText(const std::string& v);

    std::string AsString() const;
    std::string Text() const { return AsString(); }
    int32_t AsInteger() const;
    int32_t AsSmallInt() const { return AsInteger(); }
    int32_t AsWord() const { return AsInteger(); }
    int64_t AsLargeInt() const;
    double AsFloat() const;
    platform::Currency AsCurrency() const;
    platform::Currency AsBCD() const { return AsCurrency(); }
    platform::TDateTime AsDateTime() const;
    platform::TDateTime AsDate() const { return AsDateTime(); }
    platform::TDateTime AsTime() const { return AsDateTime(); }
    bool AsBoolean() const;
    std::string AsMemo() const { return AsString(); }
    std::string AsBlob() const { return AsString(); }

    void Assign(const platform::TCollectionItem& source) override;
    void AssignParam(const platform::TParam& source);
    void AssignTo(platform::TParam& dest) const;
    // A string list becomes a memo; a table or query its saved table stream (ftBlob); an object
    // that persists itself to a stream its bytes (ftGraphic).
    void AssignStrings(const platform::TStringList& source);
    void AssignDataSet(TKORVELTable& source);
    void AssignDataSet(TKORVELQuery& source);
    void AssignPersistent(platform::IStreamPersist& source);
    // The field takes the value; a table or query loads itself from the value's bytes.
    void AssignTo(platform::TField& dest) const;
    void AssignToDataSet(TKORVELTable& dest) const;
    void AssignToDataSet(TKORVELQuery& dest) const;
    // The whole stream (from its start) or file becomes the value, of type blobType; the file is
    // read with writers denied.
    void LoadFromStream(platform::TStream& stream, platform::TFieldType blobType);
    void LoadFromFile(const std::string& fileName, platform::TFieldType blobType);
    // The value's text, written from the stream's start; the file is created anew.
    void SaveToStream(platform::TStream& stream) const;
    void SaveToFile(const std::string& fileName) const;
    void AssignField(const platform::TField* field);
    void AssignFieldValue(const platform::TField* field, const platform::TVariant& value);
    std::string DisplayName() const override;

    // The value in the engine's encoding: its size and its bytes ("Field '%s' is of an unknown
    // type" / "... unsupported type" for types without one).
    int GetDataSize() const;
    void GetData(uint8_t* buffer) const;
    // The value read back from the engine's encoding of the parameter's type (at most `size`
    // bytes are read).
    void SetData(const uint8_t* buffer, size_t size);
    void SetBlobData(const uint8_t* buffer, size_t size);

private:
    friend class TKORVELParams;
    TKORVELParam& Resolved() const;
    void SetTyped(platform::TFieldType type, const platform::TVariant& value);
    [[noreturn]] void TypeError(bool unknown) const;

    mutable TKORVELParam* FParamRef = nullptr;
    platform::TVariant FData;
    bool FNull = true;
    std::string FName;
    platform::TFieldType FDataType = platform::TFieldType::ftUnknown;
    bool FBound = false;
};

// The engine form of a parameter list, freed with the object.
struct TPackedParams {
    std::vector<std::unique_ptr<TFieldDefinition>> Definitions;
    std::vector<const TFieldDefinition*> DefinitionPointers;
    std::vector<uint8_t> Buffer;
    std::vector<std::unique_ptr<std::string>> Blobs;
    uint16_t Count() const { return static_cast<uint16_t>(DefinitionPointers.size()); }
    const TFieldDefinition* const* Defs() const { return DefinitionPointers.empty() ? nullptr : DefinitionPointers.data(); }
    const uint8_t* Data() const { return Buffer.empty() ? nullptr : Buffer.data(); }
};

// Where the scanner stands in a script (1-based).
struct TScanPosition {
    int Pos = 1, Line = 1, Column = 1;
};

class TKORVELParams : public platform::TOwnedCollection<TKORVELParam> {
public:
    // Most parameters and packed bytes one statement can take.
    static constexpr int MaxParams = 1024;
    static constexpr size_t MaxPackedSize = 65535;

    explicit TKORVELParams(platform::TComponent* owner = nullptr) : FOwner(owner) {}
    platform::TComponent* Owner() const { return FOwner; }

    // The resolved parameter at index.
    TKORVELParam* ItemAt(int index) const;
    TKORVELParam* FindParam(const std::string& value) const;
    // "Parameter '%s' not found".
    TKORVELParam* ParamByName(const std::string& value) const;
    TKORVELParam* CreateParam(platform::TFieldType type, const std::string& name);
    void AssignValues(const TKORVELParams& value);
    void AssignValues(const platform::TParams& value);
    void AssignFrom(const platform::TParams& value);
    void AssignTo(platform::TParams& dest) const;
    bool IsEqual(const TKORVELParams& value) const;
    platform::TVariant GetParamValue(const std::string& paramName) const;
    void SetParamValue(const std::string& paramName, const platform::TVariant& value);

    // Scans one statement of `sql` from `at`: the statement's text (markers as "?", semicolon left
    // out, block comment bodies dropped) and, when `createParams`, one parameter per named marker.
    // `at` ends after the statement; `start` gets the line and column where the scan began.
    void ParseStatement(const std::string& sql, TScanPosition& at, TScanPosition& start, bool createParams,
                        std::string& statement);
    // The engine form of the parameters ("No parameter type for parameter '%s'").
    void BuildParamDefinitions(TPackedParams& out) const;
    // Items built from the engine's form: a name and type per definition, the value from the
    // buffer when its flag byte is set, else null. Definitions whose slot lies outside the buffer
    // raise an error.
    void LoadFromParamDefinitions(uint16_t count, const TFieldDefinition* const* definitions, const uint8_t* buffer,
                                  size_t bufferSize);
    // Reads the stored "Data" property (little-endian): the count, then per parameter its name,
    // field type, value bytes, null and bound flags. A damaged or short stream raises an error and
    // leaves the parameters as they were.
    void ReadData(platform::TStream& stream);

protected:
    void Update(platform::TCollectionItem* item) override;

private:
    [[noreturn]] void Error(const std::string& text) const;
    // Empties the list and lets fill add the new items, within one update (EndUpdate also when
    // fill throws).
    void ReplaceItems(const std::function<void()>& fill);
    platform::TComponent* FOwner;
};

}  // namespace korvel
