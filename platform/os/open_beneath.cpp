/*
 * Opens a file by a relative name below an open folder without following links. OpenBeneath splits
 * the name and refuses empty, "." and ".." components, then lets openat2 resolve the name in one
 * call. If that reports ENOSYS, or the process-wide flag is set, it walks the split parts with
 * openat instead.
 */
#include "platform/os/open_beneath.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <vector>

namespace platform {

namespace {

std::atomic<bool> gWalkComponentsOnly{false};

// Empty parts are kept: "/a" gives "" and "a", and "a/" gives "a" and "". OpenBeneath relies on
// this to refuse absolute names and trailing slashes. There is always at least one part, which
// parts.back() needs.
std::vector<std::string> Components(const std::string& relative) {
    std::vector<std::string> parts;
    size_t from = 0;
    for (;;) {
        const size_t slash = relative.find('/', from);
        parts.push_back(relative.substr(from, slash == std::string::npos ? std::string::npos : slash - from));
        if (slash == std::string::npos) return parts;
        from = slash + 1;
    }
}

// The kernel resolves the whole name beneath the folder and refuses every link (Linux 5.6 on).
int OpenAt2(int folder, const std::string& relative, int flags, mode_t mode) {
    open_how how{};
    how.flags = static_cast<uint64_t>(flags);
    how.mode = (flags & (O_CREAT | O_TMPFILE)) ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    for (;;) {
        const long fd = ::syscall(SYS_openat2, folder, relative.c_str(), &how, sizeof how);
        if (fd >= 0 || errno != EINTR) return static_cast<int>(fd);
    }
}

// The same, one component at a time, where the kernel lacks openat2.
int OpenByComponents(int folder, const std::vector<std::string>& parts, int flags, mode_t mode) {
    int at = folder;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        const int next = ::openat(at, parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int err = errno;
        // Closes the previous step's descriptor but not the caller's folder. errno is saved first
        // because close may change it.
        if (at != folder) ::close(at);
        if (next < 0) {
            errno = err == ENOTDIR ? ELOOP : err;  // a link to a folder reads as "not a folder"
            return -1;
        }
        at = next;
    }
    int fd;
    do fd = ::openat(at, parts.back().c_str(), flags | O_NOFOLLOW, mode);
    while (fd < 0 && errno == EINTR);
    const int err = errno;
    if (at != folder) ::close(at);
    errno = err;
    return fd;
}

}  // namespace

int OpenBeneath(int folder, const std::string& relative, int flags, mode_t mode) {
    const std::vector<std::string> parts = Components(relative);
    for (const std::string& part : parts)
        if (part.empty() || part == "." || part == "..") {
            errno = EXDEV;
            return -1;
        }
    if (!gWalkComponentsOnly.load(std::memory_order_relaxed)) {
        const int fd = OpenAt2(folder, relative, flags, mode);
        // A refusal by openat2 is final; only a missing call leads on to the walk.
        if (fd >= 0 || errno != ENOSYS) return fd;
    }
    return OpenByComponents(folder, parts, flags, mode);
}

bool WalkComponentsOnly(bool on) { return gWalkComponentsOnly.exchange(on); }

}  // namespace platform
