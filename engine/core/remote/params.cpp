/*
 * Writes a parameter list into a message and reads one back. Both directions make two passes, all
 * definitions first and then all values, so that the reader knows the width of a value before it
 * comes to it. Whatever does not fit ends in KORVEL_REMOTEINVREQUEST.
 */
#include "engine/core/remote/params.h"

#include <algorithm>
#include <cstring>

#include "engine/core/engine/errors.h"
#include "engine/core/remote/message.h"
#include "engine/lib/support/engine_error.h"
#include "engine/lib/support/types.h"

namespace korvel {

namespace {

constexpr int32_t kBlobSlot = 9;

// A definition a receiver can hold a value of: a known type, of its type's size (up to the
// largest value for strings and bytes, a string with room for its terminator).
bool ValidDefinition(const TFieldDefinition& d) {
    // A BLOB passes with any DataSize, since its length travels in the value's slot and is checked
    // there.
    if (d.DataType == fldBLOB) return true;
    const uint16_t size = ExpressionValueSize(d.DataType, d.SubType);
    if (size == 0) return false;
    switch (d.DataType) {
        case fldSTRING:
            // At least 1, because UnpackParams writes a terminator into the last byte of a string,
            // and a value of no bytes has none.
            return d.DataSize >= 1 && d.DataSize <= size;
        case fldBYTES:
        case fldVARBYTES:
            return d.DataSize <= size;
        default:
            return d.DataSize == size;
    }
}

}  // namespace

void PackParams(TMessage& m, const std::vector<TRemoteParam>& params) {
    // The count travels in 16 bits: 65536 parameters would go out as 0.
    if (params.size() > UINT16_MAX) RaiseError(KORVEL_REMOTEINVREQUEST);
    m.PackValue<uint16_t>(static_cast<uint16_t>(params.size()));
    std::vector<uint8_t> bytes(kFieldDefinitionSize, 0);
    for (const TRemoteParam& p : params) {
        std::fill(bytes.begin(), bytes.end(), 0);
        PackFieldDefinition(p.Definition, bytes.data(), false);
        m.Pack(bytes.data(), kFieldDefinitionSize);
    }
    for (const TRemoteParam& p : params) {
        if (p.Definition.DataType == fldBLOB) {
            uint8_t slot[kBlobSlot] = {};
            slot[0] = p.IsNull ? 0 : 1;
            // A null BLOB still sends its slot and an empty item, as the reader unpacks two items
            // for each BLOB.
            const auto size = static_cast<int32_t>(p.IsNull ? 0 : p.Value.size());
            std::memcpy(slot + 1, &size, 4);
            m.Pack(slot, kBlobSlot);
            m.Pack(p.Value.data(), size);
            continue;
        }
        std::vector<uint8_t> value(static_cast<size_t>(p.Definition.DataSize) + 1, 0);
        value[0] = p.IsNull ? 0 : 1;
        // A short value is padded and a long one cut: with DataSize 10, 3 bytes give an item of
        // 11, the flag, the 3 bytes and 7 zeros.
        if (!p.IsNull) std::memcpy(value.data() + 1, p.Value.data(), std::min(p.Value.size(), value.size() - 1));
        m.Pack(value.data(), static_cast<int32_t>(value.size()));
    }
}

std::vector<TRemoteParam> UnpackParams(TMessage& m) {
    const auto count = m.UnpackValue<uint16_t>();
    // Every definition and value is an item of this message: no more than it can carry.
    if (count > m.Remaining() / kFieldDefinitionSize) RaiseError(KORVEL_REMOTEINVREQUEST);
    std::vector<TRemoteParam> params(count);
    std::vector<uint8_t> bytes(kFieldDefinitionSize, 0);
    for (TRemoteParam& p : params) {
        std::fill(bytes.begin(), bytes.end(), 0);
        m.Unpack(bytes.data(), kFieldDefinitionSize);
        p.Definition = UnpackFieldDefinition(bytes.data(), false);
        if (!ValidDefinition(p.Definition)) RaiseError(KORVEL_REMOTEINVREQUEST);
    }
    for (TRemoteParam& p : params) {
        if (p.Definition.DataType == fldBLOB) {
            uint8_t slot[kBlobSlot] = {};
            m.Unpack(slot, kBlobSlot);
            int32_t size = 0;
            std::memcpy(&size, slot + 1, 4);
            if (size < 0 || size > m.Remaining()) RaiseError(KORVEL_REMOTEINVREQUEST);
            p.IsNull = slot[0] == 0;
            p.Value.assign(static_cast<size_t>(size), 0);
            // Unpack gives the item's own length, so an item shorter than the slot announced is
            // refused here.
            if (m.Unpack(p.Value.data(), size) != size) RaiseError(KORVEL_REMOTEINVREQUEST);
            continue;
        }
        const int32_t width = p.Definition.DataSize + 1;
        if (width > m.Remaining()) RaiseError(KORVEL_REMOTEINVREQUEST);
        std::vector<uint8_t> value(static_cast<size_t>(width), 0);
        // An item shorter than the width leaves the rest of the value zero.
        m.Unpack(value.data(), width);
        p.IsNull = value[0] == 0;
        p.Value.assign(value.begin() + 1, value.end());
        // A string ends inside its value, whatever the sender wrote.
        if (p.Definition.DataType == fldSTRING) p.Value.back() = 0;
    }
    return params;
}

}  // namespace korvel
