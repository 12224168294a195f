#pragma once
// Parameter lists as they travel between a client and the server (statement values, server
// procedure inputs and outputs): a 16-bit count, a 768-byte field definition per parameter, then
// per parameter its value: one item of DataSize + 1 bytes (null flag, value), or for a BLOB a
// 9-byte slot (null flag, content size, 4 bytes the receiver ignores) and the contents.
#include <cstdint>
#include <vector>

#include "engine/core/tables/data_file.h"

namespace korvel {

class TMessage;

// One parameter: its definition (DataType, DataSize), null or not, and its value (DataSize bytes,
// or a BLOB's contents).
struct TRemoteParam {
    TFieldDefinition Definition;
    bool IsNull = false;
    std::vector<uint8_t> Value;
};

void PackParams(TMessage& message, const std::vector<TRemoteParam>& params);
// Every count and size is checked against the bytes of the message before anything is made for
// it, and every definition against its type (11308 when one cannot hold what it announces or
// names no type a value can have); a string value always ends inside its bytes.
std::vector<TRemoteParam> UnpackParams(TMessage& message);

}  // namespace korvel
