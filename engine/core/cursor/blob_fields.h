#pragma once
// The BLOB fields of a record image, shared by the cursor's BLOB files. A BLOB field's bytes:
//   offset  size  meaning
//   0       1     0 blank, 1 holds a value
//   1       4     the first block of the value's chain, or -handle while the value is open
//   5       4     the chain's signature
#include <cstdint>

#include "engine/core/cursor/cursor.h"
#include "engine/lib/support/types.h"

namespace korvel {

namespace blob_image {

inline int32_t FieldValue(const uint8_t* record, const TFieldDefinition& d) {
    return ReadValue<int32_t>(record + d.Offset + 1);
}
inline void SetFieldValue(uint8_t* record, const TFieldDefinition& d, int32_t v) { WriteValue(record + d.Offset + 1, v); }
inline int32_t FieldSignature(const uint8_t* record, const TFieldDefinition& d) {
    return ReadValue<int32_t>(record + d.Offset + 5);
}
inline void SetFieldSignature(uint8_t* record, const TFieldDefinition& d, int32_t v) {
    WriteValue(record + d.Offset + 5, v);
}

}  // namespace blob_image

// Calls fn for each BLOB field of the physical or the cursor's own field list (expression fields
// hold no stored value and are skipped).
template <class Fn>
void TDataCursor::ForEachBlobField(bool usePhysicalFields, Fn&& fn) {
    if (usePhysicalFields) {
        for (TFieldDefinition& d : PhysicalFields())
            if (d.DataType == fldBLOB) fn(d);
    } else {
        for (uint16_t i = 1; i <= FFieldCount; ++i) {
            TFieldDefinition& d = FFieldDefinitions[i - 1];
            if (d.DataType == fldBLOB && !d.ExpressionField) fn(d);
        }
    }
}

}  // namespace korvel
