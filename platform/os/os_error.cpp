/*
 * Keeps one error code per thread and turns errno values into Windows-style codes. A failing
 * routine calls SetLastOSErrorFromErrno, which translates and stores in one step; LastOSError then
 * reads the code on the same thread.
 */
#include "platform/os/os_error.h"

#include <cerrno>

namespace platform {

namespace {
thread_local int32_t t_lastError = 0;
}

int32_t LastOSError() { return t_lastError; }

void SetLastOSError(int32_t code) { t_lastError = code; }

int32_t TranslateErrno(int errnoValue) {
    switch (errnoValue) {
    case 0: return oserr::Success;
    case ENOENT: return oserr::FileNotFound;
    case ENOTDIR: return oserr::PathNotFound;
    case EMFILE:
    case ENFILE: return oserr::TooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return oserr::AccessDenied;
    case EBADF: return oserr::InvalidHandle;
    case ENOMEM: return oserr::NotEnoughMemory;
    case ENODEV:
    case ENXIO: return oserr::InvalidDrive;
    case EXDEV: return oserr::NotSameDevice;
    case EAGAIN:
    case EBUSY:
    case ETXTBSY: return oserr::SharingViolation;
    case EEXIST: return oserr::AlreadyExists;
    case ENOSPC:
    case EDQUOT: return oserr::DiskFull;
    case EINVAL: return oserr::InvalidParameter;
    case ENAMETOOLONG: return oserr::InvalidName;
    case ENOTEMPTY: return oserr::DirNotEmpty;
    case EFBIG: return oserr::FileTooLarge;
    case EOPNOTSUPP: return oserr::NotSupported;
    // Keeps the number recoverable: errno 5 becomes 0x20000005.
    default: return oserr::ErrnoBase + errnoValue;
    }
}

// Reads errno at the time of the call, so nothing that may change it can run in between; otherwise
// save it and pass it to the overload below.
void SetLastOSErrorFromErrno() { SetLastOSError(TranslateErrno(errno)); }

void SetLastOSErrorFromErrno(int errnoValue) { SetLastOSError(TranslateErrno(errnoValue)); }

}  // namespace platform
