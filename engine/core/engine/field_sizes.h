#pragma once
// How many bytes a value of each data type takes in a record, in an index key and in an expression
// result; how a value is written into its slot of an index key; which texts a field accepts as its
// default, minimum or maximum.
//
// The field-definition forms take any definition type with the members DataType, SubType, Length,
// Decimals, DataSize and DataDecimals.
#include <cstdint>
#include <string_view>

namespace korvel {

// Bytes a value takes in a record (after its null-flag byte). Computed in 32 bits: callers check
// that it fits the definition's 16-bit size.
uint32_t FieldDataSize(uint8_t dataType, uint8_t subType, uint16_t length);
// Bytes a value takes in an index key (after its null-flag byte): 8 for BCD, else the stored size.
uint16_t FieldKeySize(uint8_t dataType, uint16_t dataSize);
// Size of an expression result or custom-function result of a type; 0 for an unknown type.
uint16_t GetDataTypeMaxSize(uint8_t dataType, uint8_t subType);
// True when a field of the type accepts the text as its default, minimum or maximum.
bool IsValidFieldValueText(std::string_view text, uint8_t dataType);
// Writes a value buffer into an index key slot. The slot's first byte is the null flag, which the
// caller sets; the value goes from slot + 1 and takes FieldKeySize bytes. A string is copied up to
// its terminator (the rest of its slot zeroed) and upper-cased under the locale when the key is
// case-insensitive.
void FieldValueToKey(uint8_t dataType, uint16_t dataSize, const void* value, uint8_t* keySlot,
                     int32_t localeID, bool caseInsensitive);

template <class TDef>
void SetFieldDataSize(TDef& def) {
    def.DataSize = static_cast<decltype(def.DataSize)>(FieldDataSize(def.DataType, def.SubType, def.Length));
}

template <class TDef>
void SetFieldDataDecimals(TDef& def) {
    def.DataDecimals = def.Decimals;
}

template <class TDef>
uint16_t GetFieldKeySize(const TDef& def) {
    return FieldKeySize(def.DataType, def.DataSize);
}

template <class TDef>
void FieldValueToKey(const TDef& def, const void* value, uint8_t* keySlot, int32_t localeID, bool caseInsensitive) {
    FieldValueToKey(def.DataType, def.DataSize, value, keySlot, localeID, caseInsensitive);
}

}  // namespace korvel
