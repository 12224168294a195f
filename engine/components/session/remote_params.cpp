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

std::vector<TRemoteParam> ToRemoteParams(uint16_t count, const TFieldDefinition* const* definitions,
                                         const uint8_t* buffer, size_t bufferSize) {
    std::vector<TRemoteParam> params(count);
    for (uint16_t i = 0; i < count; ++i) {
        const TFieldDefinition& d = *definitions[i];
        TRemoteParam& p = params[i];
        p.Definition = d;
        const bool blob = d.DataType == fldBLOB;
        const size_t width = blob ? blobparam::SlotSize : static_cast<size_t>(d.DataSize) + 1;
        if (!buffer || d.Offset + width > bufferSize) RaiseError(KORVEL_REMOTEINVREQUEST);
        const uint8_t* slot = buffer + d.Offset;
        p.IsNull = slot[blobparam::FlagOffset] == 0;
        if (!blob) {
            p.Value.assign(slot + 1, slot + 1 + d.DataSize);
            continue;
        }
        uint32_t length = 0;
        uint64_t address = 0;
        std::memcpy(&length, slot + blobparam::LengthOffset, sizeof length);
        std::memcpy(&address, slot + blobparam::AddressOffset, sizeof address);
        const auto* data = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(address));
        if (!p.IsNull && length > 0 && data) p.Value.assign(data, data + length);
    }
    return params;
}

void FromRemoteParams(const std::vector<TRemoteParam>& params, TPackedParams& out) {
    out = TPackedParams{};
    size_t size = 0;
    for (const TRemoteParam& param : params) {
        auto d = std::make_unique<TFieldDefinition>(param.Definition);
        if (d->DataType == fldBLOB) d->DataSize = static_cast<uint16_t>(blobparam::SlotSize - 1);
        d->Offset = static_cast<uint16_t>(std::min<size_t>(size, UINT16_MAX));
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
            auto bytes = std::make_unique<std::string>(param.Value.begin(), param.Value.end());
            blobparam::WriteSlot(slot, !param.IsNull, static_cast<uint32_t>(bytes->size()),
                                 reinterpret_cast<const uint8_t*>(bytes->data()));
            out.Blobs.push_back(std::move(bytes));
            continue;
        }
        slot[0] = param.IsNull ? 0 : 1;
        std::memcpy(slot + 1, param.Value.data(), std::min<size_t>(param.Value.size(), d.DataSize));
    }
}

}  // namespace korvel
