#pragma once
// Reads from shared mappings of files that another program may cut meanwhile.
#include <cstddef>

namespace platform {

// Copies count bytes from a shared file mapping at from to to. False when the mapped file no longer
// holds them (another program cut it below them): the access faults, and the fault ends the copy
// instead of the process. Any other fault goes on to the handler the process had before.
bool CopyFromMapping(void* to, const void* from, std::size_t count);
// Compares count bytes of a shared file mapping at mapped with bytes, the same way: equal tells
// whether they are the same; false when the mapped file no longer holds them.
bool MappingEquals(const void* mapped, const void* bytes, std::size_t count, bool& equal);

}  // namespace platform
