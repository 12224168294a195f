#pragma once
// Parameter lists between the engine's packed form (definitions with offsets, one value buffer,
// BLOB values behind slots that point at their bytes: the form of statements and of the parameter
// components) and the form in which they travel to and from a server.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/components/params/params.h"
#include "engine/core/remote/params.h"

namespace korvel {

// Definitions whose value lies outside the buffer raise 11308.
std::vector<TRemoteParam> ToRemoteParams(uint16_t count, const TFieldDefinition* const* definitions,
                                         const uint8_t* buffer, size_t bufferSize);
// Lays the values out at running offsets (a BLOB as a slot pointing into out.Blobs); 11308 when they
// do not fit in one buffer.
void FromRemoteParams(const std::vector<TRemoteParam>& params, TPackedParams& out);

}  // namespace korvel
