#pragma once
// The mapping between the engine's field and index definitions and the dataset framework's field
// types and index definitions, in both directions, with the framework's field size check.
#include <cstdint>
#include <functional>
#include <string>

#include "engine/core/tables/data_file.h"
#include "engine/core/tables/index_file.h"
#include "platform/dataset/fields/defs.h"

namespace korvel {

class TDataCursor;

// A field definition of the engine as the framework sees it.
struct TMappedField {
    int FieldNo = 0;
    std::string Name;
    platform::TFieldType DataType = platform::TFieldType::ftUnknown;
    int Size = 0;
    bool Required = false;
    std::string DefaultValue, MinValue, MaxValue, Description;
    uint8_t CharCase = 0;
    uint8_t Compression = 0;
};

// "Invalid field size" unless the size suits the type (1..512 for text and byte types, 0..32 for
// BCD, 0 for every other type).
void ValidateFieldSize(platform::TFieldType fieldType, int size);
// The framework's view of an engine field; ftUnknown for types it cannot show (the field is then
// left out of the dataset).
TMappedField MapFieldDefinition(const TFieldDefinition& def);
// The engine definition of a table field (names cut to 60, texts to 100 characters).
TFieldDefinition BuildFieldDefinition(const TMappedField& field);

// The engine index definition at a position as a framework index definition: key fields joined by
// ";" ("RecordID" and "RecordHash" for the pseudo fields).
void EngineIndexToIndexDef(TDataCursor& cursor, uint8_t position, platform::TIndexDef& out);
// The engine index definition of a framework index definition over the cursor's fields ("Field
// '%s' not found" for an unknown name; at most 128 key fields).
TIndexDefinition IndexDefToEngineIndex(TDataCursor& cursor, const platform::TIndexDef& def);
// The same with fieldNum giving the number of a named field (or raising when there is none).
TIndexDefinition IndexDefToEngineIndex(const platform::TIndexDef& def,
                                       const std::function<uint16_t(const std::string&)>& fieldNum);

}  // namespace korvel
