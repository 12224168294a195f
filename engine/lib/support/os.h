#pragma once
// The engine's operating-system wrappers: files by handle with byte-range locks, folders and file
// lists, process and thread ids, clocks, GUIDs, locale identifiers, heap buffers, and the mapping of
// the last operating-system error to an engine error code. Built on platform/os; handles are small
// positive numbers owned by this module (TOSHandle), INVALID_OS_HANDLE on failure.
#include <cstdint>
#include <string>
#include <vector>

namespace korvel {

using TOSHandle = int32_t;
constexpr TOSHandle INVALID_OS_HANDLE = -1;

// Engine error codes of the OS error mapping.
constexpr uint16_t KORVEL_OSENOENT = 11010;
constexpr uint16_t KORVEL_OSEMFILE = 11012;
constexpr uint16_t KORVEL_OSEACCES = 11013;
constexpr uint16_t KORVEL_OSEBADF = 11014;
constexpr uint16_t KORVEL_OSENOMEM = 11016;
constexpr uint16_t KORVEL_OSENODEV = 11023;
constexpr uint16_t KORVEL_OSENOTSAM = 11025;
constexpr uint16_t KORVEL_OSUNKNOWN = 11047;

// Files. Booleans report success; on failure LastOSError() tells why.
// Opens an existing file: read-only or read-write; unshared (Exclusive) or shared for reading and
// writing. Temporary and Hidden are accepted and have no effect on Linux.
TOSHandle OSOpenFile(const std::string& fileName, bool readOnly, bool exclusive, bool temporary, bool hidden);
// Creates the file or truncates an existing one (only once no one else has it open): read-write,
// unshared. A temporary file must not exist yet (it is created exclusively).
TOSHandle OSCreateFile(const std::string& fileName, bool temporary, bool hidden);
bool OSCloseFile(TOSHandle handle);
bool OSDeleteFile(const std::string& fileName);
bool OSRenameFile(const std::string& oldName, const std::string& newName);
bool OSLockFile(TOSHandle handle, int64_t offset, int64_t length);
bool OSUnlockFile(TOSHandle handle, int64_t offset, int64_t length);
// Origin 0 start, 1 current, 2 end; returns the new position, -1 on failure.
int64_t OSSeekFile(TOSHandle handle, uint16_t origin, int64_t distance);
int32_t OSReadFile(TOSHandle handle, void* buffer, int32_t count);        // -1 on failure
int32_t OSWriteFile(TOSHandle handle, const void* buffer, int32_t count); // -1 on failure
bool OSTruncateFile(TOSHandle handle);   // end of file at the current position
bool OSFlushFile(TOSHandle handle);
// The resolved on-disk name of an open handle ("" for an unknown handle).
std::string OSFileName(TOSHandle handle);
// -1 missing (last error FileNotFound), 0 writable, 1 read-only.
int32_t OSFileReadOnlyState(const std::string& fileName);
int32_t OSFileAge(const std::string& fileName);
bool OSFileExists(const std::string& fileName);
// Syncs the folder holding fileName (after creating or renaming table files).
bool OSSyncFileFolder(const std::string& fileName);

// Clears names and adds the names (without path) of the regular files matching the mask (a path
// whose last component may hold "*" and "?"); without withExtensions the extensions are removed.
void ListFileNames(std::vector<std::string>& names, const std::string& mask, bool withExtensions);
std::string CurrentDirectory();
std::string TempDirectory();   // with a trailing "/"

// Process, system and clock.
int32_t CurrentProcessID();
int32_t CurrentThreadID();
std::string LocalComputerName();          // at most 15 characters
int64_t WindowsVersionNumber();           // currency value major.minor (× 10,000)
int32_t WindowsPlatformID();              // 2: the NT family
uint32_t CurrentTickCount();
uint32_t ElapsedTicks(uint32_t start, uint32_t stop);
double NowUTC();
std::string NewGUIDString();

// Locale identifiers.
uint16_t MakeLanguageID(uint16_t primary, uint16_t sub);
uint16_t PrimaryLanguageID(uint16_t langID);
uint16_t SubLanguageID(uint16_t langID);
uint32_t MakeLocaleID(uint16_t langID, uint16_t sortID);
// Whether the locale is one the engine has (the built-in locale table).
bool IsInstalledLocale(uint32_t locale);

// Memory. NewSize > 0: a first allocation is cleared; growing keeps the old bytes and clears the
// added ones; shrinking happens only with shrink. NewSize <= 0 frees the block.
void ResizeBuffer(int32_t newSize, void*& buffer, int32_t& bufferSize, bool shrink);
int64_t RoundUpToMultiple(int64_t value, int64_t step);

// OS error mapping.
int32_t LastOSError();
// The engine error code for a Windows-style operating-system error code.
uint16_t MapOSErrorCode(int32_t osError);
// The engine error code for LastOSError().
uint16_t MapOSErrorToEngineError();

}  // namespace korvel
