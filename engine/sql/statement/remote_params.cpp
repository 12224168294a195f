/*
 * Copies packed parameter values into TRemoteParam records, checking that a slot lies inside the
 * buffer before reading it.
 */
#include "engine/sql/statement/remote_params.h"

#include <cstring>

#include "engine/core/engine/errors.h"
#include "engine/lib/support/engine_error.h"
#include "engine/lib/support/types.h"
#include "engine/sql/statement/statement.h"

namespace korvel {

std::vector<TRemoteParam> ToRemoteParams(uint16_t count, const TFieldDefinition* const* definitions,
                                         const uint8_t* buffer, size_t bufferSize) {
    std::vector<TRemoteParam> params(count);
    for (uint16_t i = 0; i < count; ++i) {
        const TFieldDefinition& d = *definitions[i];
        TRemoteParam& p = params[i];
        p.Definition = d;
        const bool blob = d.DataType == fldBLOB;
        // A plain value is one flag byte plus its data: DataSize 4 at Offset 10 fills bytes 10 to
        // 14 and needs a bufferSize of at least 15.
        const size_t width = blob ? blobparam::SlotSize : static_cast<size_t>(d.DataSize) + 1;
        if (!buffer || d.Offset + width > bufferSize) RaiseError(KORVEL_REMOTEINVREQUEST);
        const uint8_t* slot = buffer + d.Offset;
        p.IsNull = slot[blobparam::FlagOffset] == 0;
        if (!blob) {
            p.Value.assign(slot + 1, slot + 1 + d.DataSize);
            continue;
        }
        uint32_t length = 0;
        const uint8_t* data = blobparam::ReadSlot(slot, length);
        // Null and empty BLOBs both leave Value empty; IsNull alone tells them apart.
        if (!p.IsNull && length > 0 && data) p.Value.assign(data, data + length);
    }
    return params;
}

}  // namespace korvel
