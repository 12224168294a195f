#pragma once
// Parameter values from the engine's packed form (definitions with offsets into one value buffer,
// BLOB values behind slots that point at their bytes) into the form in which they travel to and
// from a server.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/core/remote/params.h"

namespace korvel {

// Definitions whose value lies outside the buffer raise 11308.
std::vector<TRemoteParam> ToRemoteParams(uint16_t count, const TFieldDefinition* const* definitions,
                                         const uint8_t* buffer, size_t bufferSize);

}  // namespace korvel
