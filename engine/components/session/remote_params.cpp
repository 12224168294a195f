/*
 * Packs parameter values into one buffer in two passes: the first sets offsets and adds up the
 * size, the second fills the slots. A plain slot is a flag byte, 0 for null, followed by the
 * value.
 */
#include "engine/components/session/remote_params.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "engine/core/engine/errors.h"
#include "engine/lib/support/engine_error.h"
#include "engine/lib/support/types.h"
#include "engine/sql/statement/statement.h"

namespace korvel {

void FromRemoteParams(const std::vector<TRemoteParam>& params, TPackedParams& out) {
    out = TPackedParams{};
    size_t size = 0;
    for (const TRemoteParam& param : params) {
        auto d = std::make_unique<TFieldDefinition>(param.Definition);
        // One less than the slot, because the flag byte is added back below.
        if (d->DataType == fldBLOB) d->DataSize = static_cast<uint16_t>(blobparam::SlotSize - 1);
        d->Offset = static_cast<uint16_t>(std::min<size_t>(size, UINT16_MAX));
        // Data sizes 4 and 20 give offsets 0 and 5 and a total of 26.
        size += d->DataSize + 1u;
        if (size > TKORVELParams::MaxPackedSize) RaiseError(KORVEL_REMOTEINVREQUEST);
        out.DefinitionPointers.push_back(d.get());
        out.Definitions.push_back(std::move(d));
    }
    out.Buffer.assign(size, 0);
    for (size_t i = 0; i < params.size(); ++i) {
        const TFieldDefinition& d = *out.Definitions[i];
        const TRemoteParam& param = params[i];
        uint8_t* slot = out.Buffer.data() + d.Offset;
        if (d.DataType == fldBLOB) {
            // Held on the heap so that the slot's pointer stays valid when out.Blobs grows.
            auto bytes = std::make_unique<std::string>(param.Value.begin(), param.Value.end());
            blobparam::WriteSlot(slot, !param.IsNull, static_cast<uint32_t>(bytes->size()),
                                 reinterpret_cast<const uint8_t*>(bytes->data()));
            out.Blobs.push_back(std::move(bytes));
            continue;
        }
        slot[0] = param.IsNull ? 0 : 1;
        // Longer values are cut; shorter ones keep the zeros behind them.
        std::memcpy(slot + 1, param.Value.data(), std::min<size_t>(param.Value.size(), d.DataSize));
    }
}

}  // namespace korvel
