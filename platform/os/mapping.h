#pragma once
// Reads from shared mappings of files that another program may cut meanwhile.
#include <cstddef>

namespace platform {

// Copies count bytes from a shared file mapping at from to to. False when the mapped file no longer
// holds them (another program cut it below them): the access faults, and the fault ends the copy
// instead of the process. Any other fault goes on to the handler the process had before.
bool CopyFromMapping(void* to, const void* from, std::size_t count);

}  // namespace platform
