#pragma once
// Opening a file by a name inside a folder held open, where no link may lead the name elsewhere:
// the name is resolved beneath the folder's descriptor, component by component, and a symbolic
// link anywhere on the way (the last component included), an empty, "." or ".." component or an
// absolute name fails the open. What is checked is what is opened: nothing can be swapped in
// between a check by name and the open.
#include <string>
#include <sys/types.h>

namespace platform {

// The descriptor of the file `relative` names beneath the folder open as `folder` (a descriptor,
// O_PATH is enough), opened with flags and mode as open(2) takes them; -1 with errno set (ELOOP
// for a link on the way, EXDEV for a name that leaves the folder).
int OpenBeneath(int folder, const std::string& relative, int flags, mode_t mode);

// Test seam: with on, every open walks the name one component at a time as it does where the
// kernel lacks openat2. Returns the previous setting.
bool WalkComponentsOnly(bool on);

}  // namespace platform
