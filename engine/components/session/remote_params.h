#pragma once
// Parameter lists between the engine's packed form (definitions with offsets, one value buffer,
// BLOB values behind slots that point at their bytes: the form of statements and of the parameter
// components) and the form in which they travel to and from a server.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/components/params/params.h"
#include "engine/core/remote/params.h"
#include "engine/sql/statement/remote_params.h"

namespace korvel {

// Lays the values out at running offsets (a BLOB as a slot pointing into out.Blobs); 11308 when they
// do not fit in one buffer.
void FromRemoteParams(const std::vector<TRemoteParam>& params, TPackedParams& out);

}  // namespace korvel
