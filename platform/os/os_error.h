#pragma once
// The last operating-system error of the calling thread, kept as a Windows-style code so that the
// engine's error tables apply unchanged. Every routine of platform/os that fails sets it; routines
// that succeed leave it alone.
#include <cstdint>

namespace platform {

// Windows-style error codes produced by this layer.
namespace oserr {
constexpr int32_t Success = 0;
constexpr int32_t FileNotFound = 2;
constexpr int32_t PathNotFound = 3;
constexpr int32_t TooManyOpenFiles = 4;
constexpr int32_t AccessDenied = 5;
constexpr int32_t InvalidHandle = 6;
constexpr int32_t NotEnoughMemory = 8;
constexpr int32_t OutOfMemory = 14;
constexpr int32_t InvalidDrive = 15;
constexpr int32_t NotSameDevice = 17;
constexpr int32_t WriteProtect = 19;
constexpr int32_t SharingViolation = 32;
constexpr int32_t LockViolation = 33;
constexpr int32_t HandleEof = 38;
constexpr int32_t NotSupported = 50;
constexpr int32_t NetworkAccessDenied = 65;
constexpr int32_t FileExists = 80;
constexpr int32_t InvalidParameter = 87;
constexpr int32_t DiskFull = 112;
constexpr int32_t InvalidName = 123;
constexpr int32_t DirNotEmpty = 145;
constexpr int32_t Busy = 170;
constexpr int32_t AlreadyExists = 183;
constexpr int32_t FileTooLarge = 223;
constexpr int32_t NotLocked = 158;
// Errno values without a Windows counterpart are reported as this base plus the errno value.
constexpr int32_t ErrnoBase = 0x20000000;
}  // namespace oserr

// The calling thread's last operating-system error (Windows-style code, 0 when none was recorded).
int32_t LastOSError();
void SetLastOSError(int32_t code);

// Translates an errno value to a Windows-style code.
int32_t TranslateErrno(int errnoValue);

// Records the translation of errno (or of the given errno value) as the last error.
void SetLastOSErrorFromErrno();
void SetLastOSErrorFromErrno(int errnoValue);

}  // namespace platform
