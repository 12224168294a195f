#include "platform/os/file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <utility>
#include <vector>

#include "platform/os/file_system.h"
#include "platform/os/open_beneath.h"
#include "platform/os/os_error.h"

namespace platform {

namespace {

// Open-file-description lock, non-waiting. Returns 0 or the errno value.
int OfdLock(int fd, short type, int64_t offset, int64_t length) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(offset);
    fl.l_len = static_cast<off_t>(length);
    fl.l_pid = 0;
    for (;;) {
        if (fcntl(fd, F_OFD_SETLK, &fl) == 0) return 0;
        if (errno != EINTR) return errno;
    }
}

bool IsConflict(int err) { return err == EAGAIN || err == EACCES; }

// The errors of OpenBeneath for a name it refuses: a link on the way, a name leaving the folder.
bool IsRefusedName(int err) { return err == ELOOP || err == EXDEV; }

// Repeats one read or write call, step(at) for the bytes from at on, until count bytes are moved,
// a read reports the end (0; stopAtZero) or a call fails (failed set, the error recorded).
// Returns the bytes moved.
template <class Step>
int64_t Repeat(int64_t count, bool stopAtZero, bool& failed, Step step) {
    int64_t done = 0;
    while (done < count) {
        ssize_t n = step(done);
        if (n < 0) {
            if (errno == EINTR) continue;
            SetLastOSErrorFromErrno();
            failed = true;
            break;
        }
        if (n == 0 && stopAtZero) break;
        done += n;
    }
    return done;
}

int OpenRetrying(const char* path, int flags, mode_t mode = 0) {
    for (;;) {
        // Non-blocking only so that a FIFO in the way cannot hang the open; it is refused after.
        int fd = ::open(path, flags | O_NONBLOCK, mode);
        if (fd >= 0 || errno != EINTR) return fd;
    }
}

// The descriptor of the file `relative` names beneath `folder` (see open_beneath.h), -1 with the
// OS error set: AccessDenied for a link on the way or a name that leaves the folder. Non-blocking
// only so that a FIFO in the way cannot hang the open; the caller refuses it after.
int OpenInFolder(const std::string& folder, const std::string& relative, int flags, mode_t mode = 0666) {
    const int dir = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        SetLastOSErrorFromErrno();
        return -1;
    }
    // (openat2 refuses O_NONBLOCK beside O_PATH, which opens nothing to block on.)
    const int fd = platform::OpenBeneath(dir, relative, flags | ((flags & O_PATH) ? 0 : O_NONBLOCK) | O_CLOEXEC, mode);
    const int err = errno;
    ::close(dir);
    if (fd < 0) {
        if (IsRefusedName(err))
            SetLastOSError(oserr::AccessDenied);
        else
            SetLastOSErrorFromErrno(err);
    }
    errno = err;
    return fd;
}

}  // namespace

File::~File() { Close(); }

bool File::OpenDescriptor(const std::string& name, int flags, bool exclusive, bool readOnly) {
    Close();
    std::string path;
    if (!ResolveFileName(name, path)) return false;
    int fd = OpenRetrying(path.c_str(), flags | O_CLOEXEC, 0666);
    bool writable = (flags & O_ACCMODE) != O_RDONLY;
    if (fd < 0 && readOnly && writable && (errno == EACCES || errno == EROFS || errno == ETXTBSY)) {
        // Read-only opens use a read-write descriptor when they may, so that their share and range
        // locks are write locks like everyone else's; a file no one may write is opened read-only
        // and can then only take read locks.
        fd = OpenRetrying(path.c_str(), (flags & ~O_ACCMODE) | O_RDONLY | O_CLOEXEC);
        writable = false;
    }
    if (fd < 0) {
        SetLastOSErrorFromErrno();
        return false;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        ::close(fd);
        SetLastOSError(oserr::AccessDenied);
        return false;
    }
    int err = OfdLock(fd, (exclusive && writable) ? F_WRLCK : F_RDLCK, ShareLockByte, 1);
    if (err != 0) {
        ::close(fd);
        SetLastOSError(IsConflict(err) ? oserr::SharingViolation : TranslateErrno(err));
        return false;
    }
    fd_ = fd;
    name_ = path;
    readOnly_ = readOnly;
    exclusive_ = exclusive;
    writable_ = writable;
    return true;
}

bool File::Open(const std::string& name, FileAccess access, FileShare share) {
    bool readOnly = access == FileAccess::ReadOnly;
    bool exclusive = share == FileShare::Exclusive;
    return OpenDescriptor(name, O_RDWR, exclusive, readOnly);
}

bool File::Create(const std::string& name) {
    // Open without truncating: the contents go only once the exclusive share lock shows that no one
    // else has the file open.
    std::string path;
    if (!ResolveFileName(name, path)) return false;
    bool created = false;
    if (::access(path.c_str(), F_OK) != 0 && errno == ENOENT) {
        int fd = OpenRetrying(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            created = true;
        }
    }
    if (!OpenDescriptor(path, O_RDWR | O_CREAT, true, false)) return false;
    if (ftruncate(fd_, 0) != 0) {
        SetLastOSErrorFromErrno();
        Close();
        return false;
    }
    if (created) SyncFolderOf(name_);
    return true;
}

bool File::CreateBeneath(const std::string& folder, const std::string& relative) {
    Close();
    const int fd = OpenInFolder(folder, relative, O_RDWR | O_CREAT);
    if (fd < 0 || !TakeBeneath(fd, folder, relative, true, true)) return false;
    if (ftruncate(fd_, 0) != 0) {
        SetLastOSErrorFromErrno();
        Close();
        return false;
    }
    SyncFolderOf(name_);
    return true;
}

bool File::CreateNewBeneath(const std::string& folder, const std::string& relative, bool ownerOnly) {
    Close();
    const int fd = OpenInFolder(folder, relative, O_RDWR | O_CREAT | O_EXCL, ownerOnly ? 0600 : 0666);
    if (fd < 0) return false;
    return TakeBeneath(fd, folder, relative, true, true);
}

bool File::OpenBeneath(const std::string& folder, const std::string& relative, FileAccess access, FileShare share) {
    Close();
    int fd = OpenInFolder(folder, relative, O_RDWR);
    bool writable = true;
    if (fd < 0 && access == FileAccess::ReadOnly && (errno == EACCES || errno == EROFS || errno == ETXTBSY)) {
        // As Open does: a file no one may write is read through a read-only descriptor.
        fd = OpenInFolder(folder, relative, O_RDONLY);
        writable = false;
    }
    if (fd < 0 || !TakeBeneath(fd, folder, relative, share == FileShare::Exclusive, writable)) return false;
    readOnly_ = access == FileAccess::ReadOnly;
    return true;
}

bool File::HeldBeneath(const std::string& folder, const std::string& relative) {
    if (!OpenCheck()) return false;
    // O_PATH opens without reading, so nothing at the name (a FIFO, a device) is touched; the
    // last component, a link, is opened itself and then differs from any regular file.
    const int fd = OpenInFolder(folder, relative, O_PATH | O_NOFOLLOW);
    if (fd < 0) return false;
    struct stat there {}, held {};
    const bool same = fstat(fd, &there) == 0 && fstat(fd_, &held) == 0 && S_ISREG(there.st_mode) &&
                      there.st_nlink == 1 && there.st_dev == held.st_dev && there.st_ino == held.st_ino;
    ::close(fd);
    if (!same) SetLastOSError(oserr::AccessDenied);
    return same;
}

bool File::TakeBeneath(int fd, const std::string& folder, const std::string& relative, bool exclusive, bool writable) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink > 1 ||
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        ::close(fd);
        SetLastOSError(oserr::AccessDenied);
        return false;
    }
    if (const int lock = OfdLock(fd, (exclusive && writable) ? F_WRLCK : F_RDLCK, ShareLockByte, 1); lock != 0) {
        ::close(fd);
        SetLastOSError(IsConflict(lock) ? oserr::SharingViolation : TranslateErrno(lock));
        return false;
    }
    fd_ = fd;
    name_ = folder + (folder.empty() || folder.back() == '/' ? "" : "/") + relative;
    readOnly_ = false;
    exclusive_ = exclusive;
    writable_ = writable;
    return true;
}

bool File::CreateNew(const std::string& name, bool ownerOnly) {
    Close();
    std::string path;
    if (!ResolveFileName(name, path)) return false;
    return CreateNewAt(path, ownerOnly);
}

bool File::CreateNewExact(const std::string& path) {
    Close();
    return CreateNewAt(NormalizePathDelimiters(path), false);
}

bool File::CreateNewAt(const std::string& path, bool ownerOnly) {
    // O_EXCL opens nothing that is already there (a FIFO included): no need for O_NONBLOCK.
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, ownerOnly ? 0600 : 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        SetLastOSErrorFromErrno();
        return false;
    }
    int err = OfdLock(fd, F_WRLCK, ShareLockByte, 1);
    if (err != 0) {
        ::close(fd);  // someone opened it in the meantime: leave the file to them
        SetLastOSError(IsConflict(err) ? oserr::SharingViolation : TranslateErrno(err));
        return false;
    }
    fd_ = fd;
    name_ = path;
    readOnly_ = false;
    exclusive_ = true;
    writable_ = true;
    return true;
}

bool File::RemoveHeldName() {
    if (!OpenCheck()) return false;
    if (!exclusive_ || !writable_) {
        SetLastOSError(oserr::AccessDenied);
        return false;
    }
    if (::unlink(name_.c_str()) != 0) {
        SetLastOSErrorFromErrno();
        return false;
    }
    return true;
}

bool File::Close() {
    if (fd_ < 0) return false;
    {
        std::lock_guard<std::mutex> guard(lockMutex_);
        locks_.Clear();
    }
    ::close(fd_);  // releases the share lock and every range lock of this description
    fd_ = -1;
    name_.clear();
    readOnly_ = false;
    exclusive_ = false;
    writable_ = false;
    return true;
}

bool File::ReleaseShare() {
    if (!OpenCheck()) return false;
    const int err = OfdLock(fd_, F_UNLCK, ShareLockByte, 1);
    if (err != 0) {
        SetLastOSError(TranslateErrno(err));
        return false;
    }
    exclusive_ = false;
    return true;
}

bool File::RetakeExclusive() {
    if (!OpenCheck()) return false;
    if (!writable_) {
        SetLastOSError(oserr::AccessDenied);
        return false;
    }
    const int err = OfdLock(fd_, F_WRLCK, ShareLockByte, 1);
    if (err != 0) {
        SetLastOSError(IsConflict(err) ? oserr::SharingViolation : TranslateErrno(err));
        return false;
    }
    exclusive_ = true;
    return true;
}

bool File::OpenCheck() {
    if (fd_ >= 0) return true;
    SetLastOSError(oserr::InvalidHandle);
    return false;
}

bool File::WritableCheck() {
    if (!OpenCheck()) return false;
    if (readOnly_) {
        SetLastOSError(oserr::AccessDenied);
        return false;
    }
    return true;
}

int64_t File::ReadAt(int64_t offset, void* buffer, int64_t count) {
    if (!OpenCheck()) return -1;
    if (offset < 0 || count < 0) {
        SetLastOSError(oserr::InvalidParameter);
        return -1;
    }
    auto* p = static_cast<char*>(buffer);
    bool failed = false;
    int64_t done = Repeat(count, true, failed, [&](int64_t at) {
        return ::pread(fd_, p + at, static_cast<size_t>(count - at), static_cast<off_t>(offset + at));
    });
    return failed ? -1 : done;
}

int64_t File::WriteAt(int64_t offset, const void* buffer, int64_t count) {
    if (!WritableCheck()) return -1;
    if (offset < 0 || count < 0) {
        SetLastOSError(oserr::InvalidParameter);
        return -1;
    }
    const auto* p = static_cast<const char*>(buffer);
    bool failed = false;
    int64_t done = Repeat(count, false, failed, [&](int64_t at) {
        return ::pwrite(fd_, p + at, static_cast<size_t>(count - at), static_cast<off_t>(offset + at));
    });
    return failed && done == 0 ? -1 : done;
}

int64_t File::WriteGatherAt(int64_t offset, const Piece* pieces, size_t count) {
    if (!WritableCheck()) return -1;
    if (offset < 0 || (count > 0 && !pieces)) {
        SetLastOSError(oserr::InvalidParameter);
        return -1;
    }
    // The pieces not yet fully written, the first of them already written up to skip bytes.
    constexpr size_t kMaxVectors = IOV_MAX < 256 ? IOV_MAX : 256;
    iovec vectors[kMaxVectors];
    int64_t done = 0;
    size_t next = 0, skip = 0;
    while (next < count) {
        if (pieces[next].Size == skip) {
            ++next;
            skip = 0;
            continue;
        }
        int used = 0;
        for (size_t k = next; k < count && used < static_cast<int>(kMaxVectors); ++k) {
            const size_t from = k == next ? skip : 0;
            if (pieces[k].Size == from) continue;
            vectors[used].iov_base = const_cast<char*>(static_cast<const char*>(pieces[k].Data) + from);
            vectors[used].iov_len = pieces[k].Size - from;
            ++used;
        }
        const ssize_t n = ::pwritev(fd_, vectors, used, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            SetLastOSErrorFromErrno();
            return done == 0 ? -1 : done;
        }
        if (n == 0) {
            SetLastOSError(oserr::DiskFull);
            return done == 0 ? -1 : done;
        }
        done += n;
        // Past the bytes written: whole pieces, then a part of one.
        auto left = static_cast<size_t>(n);
        while (next < count && left >= pieces[next].Size - skip) {
            left -= pieces[next].Size - skip;
            ++next;
            skip = 0;
        }
        skip += left;
    }
    return done;
}

int64_t File::Seek(int64_t distance, SeekOrigin origin) {
    if (!OpenCheck()) return -1;
    int whence = origin == SeekOrigin::Begin ? SEEK_SET : origin == SeekOrigin::Current ? SEEK_CUR : SEEK_END;
    off_t pos = ::lseek(fd_, static_cast<off_t>(distance), whence);
    if (pos < 0) {
        SetLastOSErrorFromErrno();
        return -1;
    }
    return pos;
}

int64_t File::Position() { return Seek(0, SeekOrigin::Current); }

int64_t File::Read(void* buffer, int64_t count) {
    if (!OpenCheck()) return -1;
    if (count < 0) {
        SetLastOSError(oserr::InvalidParameter);
        return -1;
    }
    auto* p = static_cast<char*>(buffer);
    bool failed = false;
    int64_t done = Repeat(count, true, failed,
                          [&](int64_t at) { return ::read(fd_, p + at, static_cast<size_t>(count - at)); });
    return failed && done == 0 ? -1 : done;
}

int64_t File::Write(const void* buffer, int64_t count) {
    if (!WritableCheck()) return -1;
    if (count < 0) {
        SetLastOSError(oserr::InvalidParameter);
        return -1;
    }
    const auto* p = static_cast<const char*>(buffer);
    bool failed = false;
    int64_t done = Repeat(count, false, failed,
                          [&](int64_t at) { return ::write(fd_, p + at, static_cast<size_t>(count - at)); });
    return failed && done == 0 ? -1 : done;
}

int64_t File::Size() {
    if (!OpenCheck()) return -1;
    struct stat st {};
    if (fstat(fd_, &st) != 0) {
        SetLastOSErrorFromErrno();
        return -1;
    }
    return st.st_size;
}

bool File::Resize(int64_t size) {
    if (!WritableCheck()) return false;
    if (size < 0) {
        SetLastOSError(oserr::InvalidParameter);
        return false;
    }
    for (;;) {
        if (ftruncate(fd_, static_cast<off_t>(size)) == 0) return true;
        if (errno != EINTR) break;
    }
    SetLastOSErrorFromErrno();
    return false;
}

bool File::TruncateAtPosition() {
    if (!WritableCheck()) return false;
    int64_t pos = Position();
    return pos >= 0 && Resize(pos);
}

bool File::Flush() {
    if (!OpenCheck()) return false;
    if (readOnly_) return true;  // nothing of ours to write
    if (fdatasync(fd_) != 0) {
        SetLastOSErrorFromErrno();
        return false;
    }
    return true;
}

void File::StartWriteback() {
    if (fd_ >= 0 && !readOnly_) ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
}

bool File::Lock(int64_t offset, int64_t length) {
    if (!OpenCheck()) return false;
    if (offset < 0 || length < 1 || offset > INT64_MAX - (length - 1) ||
        (offset <= ShareLockByte && offset + (length - 1) >= ShareLockByte)) {
        SetLastOSError(oserr::InvalidParameter);
        return false;
    }
    std::lock_guard<std::mutex> guard(lockMutex_);
    if (!locks_.Lock(offset, length)) {
        SetLastOSError(oserr::LockViolation);
        return false;
    }
    // A descriptor that cannot write can only hold read locks; those still exclude write locks
    // and every lock of this File (through the list above).
    int err = OfdLock(fd_, writable_ ? F_WRLCK : F_RDLCK, offset, length);
    if (err != 0) {
        locks_.UnlockExact(offset, length);
        SetLastOSError(IsConflict(err) ? oserr::LockViolation : TranslateErrno(err));
        return false;
    }
    return true;
}

bool File::Unlock(int64_t offset, int64_t length) { return Release(offset, length, false); }

bool File::UnlockCovering(int64_t offset, int64_t length) { return Release(offset, length, true); }

bool File::Release(int64_t offset, int64_t length, bool covering) {
    if (!OpenCheck()) return false;
    std::lock_guard<std::mutex> guard(lockMutex_);
    if (!(covering ? locks_.UnlockCovering(offset, length) : locks_.UnlockExact(offset, length))) {
        SetLastOSError(oserr::NotLocked);
        return false;
    }
    int err = OfdLock(fd_, F_UNLCK, offset, length);
    if (err != 0) {
        SetLastOSError(TranslateErrno(err));
        return false;
    }
    return true;
}

int File::ReleasePair(int64_t offset1, int64_t length1, int64_t offset2, int64_t length2) {
    if (!OpenCheck()) return 0;
    if (offset2 < offset1) {
        std::swap(offset1, offset2);
        std::swap(length1, length2);
    }
    std::lock_guard<std::mutex> guard(lockMutex_);
    const LockedRange* first = locks_.Find(offset1);
    const LockedRange* second = locks_.Find(offset2);
    if (!first || !second || first == second || first->Length != length1 || second->Length != length2) return 0;
    // One release over the span also lets go of whatever this descriptor holds between the two:
    // the share lock, or a range of this File's list.
    const int64_t gapFirst = first->End + 1;
    if (gapFirst > offset2 || (offset1 <= ShareLockByte && second->End >= ShareLockByte) ||
        (gapFirst < offset2 && locks_.Overlaps(gapFirst, offset2 - gapFirst)))
        return 0;
    const int64_t spanLength = second->End - offset1 + 1;
    locks_.UnlockExact(offset1, length1);
    locks_.UnlockExact(offset2, length2);
    int err = OfdLock(fd_, F_UNLCK, offset1, spanLength);
    if (err != 0) {
        SetLastOSError(TranslateErrno(err));
        return -1;
    }
    return 1;
}

bool File::SplitLock(int64_t offset) {
    if (!OpenCheck()) return false;
    std::lock_guard<std::mutex> guard(lockMutex_);
    return locks_.Split(offset);
}

std::size_t File::LockCount() {
    std::lock_guard<std::mutex> guard(lockMutex_);
    return locks_.Count();
}

}  // namespace platform
