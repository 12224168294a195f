/*
 * Turns the engine's requests for files, ids, clocks, locales and memory into calls on the
 * platform layer. Open files live in one process-wide handle table: opening or creating adds a
 * file and yields its number, the file operations look that number up, and closing takes it out.
 * An unknown number sets InvalidHandle as the last OS error, so callers find the reason in the
 * same place as for a platform failure. Buffers, rounding, locale ids and error codes have logic
 * of their own here; much of the remainder just forwards.
 */
#include "engine/lib/support/os.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>

#include "platform/locale/locales.h"
#include "platform/os/file.h"
#include "platform/os/file_system.h"
#include "platform/os/os_error.h"
#include "platform/os/system.h"

namespace korvel {

namespace {

// Open files by handle number. Numbers count up from 1 and are not reused while the counter lasts,
// so a stale handle never reaches a file opened later.
class HandleTable {
public:
    TOSHandle Add(std::unique_ptr<platform::File> file) {
        std::lock_guard<std::mutex> guard(mutex_);
        // Steps the counter before use, so the first handle is 1. After the largest number it
        // starts again at 1 and skips numbers still open; 0 and INVALID_OS_HANDLE are therefore
        // not handed out.
        do {
            next_ = next_ == std::numeric_limits<TOSHandle>::max() ? 1 : next_ + 1;
        } while (files_.count(next_) != 0);
        files_.emplace(next_, std::shared_ptr<platform::File>(std::move(file)));
        return next_;
    }
    // Returns a shared reference, so a file in use by one thread stays alive when another thread
    // removes its handle. The mutex covers the look-up alone; operations on the same file are not
    // serialised here.
    std::shared_ptr<platform::File> Get(TOSHandle handle) {
        std::lock_guard<std::mutex> guard(mutex_);
        auto it = files_.find(handle);
        if (it == files_.end()) {
            platform::SetLastOSError(platform::oserr::InvalidHandle);
            return nullptr;
        }
        return it->second;
    }
    std::shared_ptr<platform::File> Remove(TOSHandle handle) {
        std::lock_guard<std::mutex> guard(mutex_);
        auto it = files_.find(handle);
        if (it == files_.end()) {
            platform::SetLastOSError(platform::oserr::InvalidHandle);
            return nullptr;
        }
        // Moved out before erase destroys the entry; the file object then lives until its last
        // holder lets go.
        auto file = std::move(it->second);
        files_.erase(it);
        return file;
    }

private:
    std::mutex mutex_;
    std::unordered_map<TOSHandle, std::shared_ptr<platform::File>> files_;
    TOSHandle next_ = 0;
};

HandleTable& Handles() {
    static HandleTable* table = new HandleTable;  // outlives static destructors of other units
    return *table;
}

}  // namespace

TOSHandle OSOpenFile(const std::string& fileName, bool readOnly, bool exclusive, bool /*temporary*/,
                     bool /*hidden*/) {
    // The file joins the table only after it has been opened; on failure the unique_ptr destroys
    // it and no handle number is used up.
    auto file = std::make_unique<platform::File>();
    if (!file->Open(fileName, readOnly ? platform::FileAccess::ReadOnly : platform::FileAccess::ReadWrite,
                    exclusive ? platform::FileShare::Exclusive : platform::FileShare::Shared))
        return INVALID_OS_HANDLE;
    return Handles().Add(std::move(file));
}

TOSHandle OSCreateFile(const std::string& fileName, bool temporary, bool /*hidden*/) {
    auto file = std::make_unique<platform::File>();
    if (!(temporary ? file->CreateNew(fileName) : file->Create(fileName))) return INVALID_OS_HANDLE;
    return Handles().Add(std::move(file));
}

// The handle leaves the table before the file is closed, so it is gone even when Close reports
// failure, and a second call with it fails with InvalidHandle.
bool OSCloseFile(TOSHandle handle) {
    auto file = Handles().Remove(handle);
    return file && file->Close();
}

bool OSDeleteFile(const std::string& fileName) { return platform::DeleteFile(fileName); }

bool OSRenameFile(const std::string& oldName, const std::string& newName) {
    return platform::RenameFile(oldName, newName);
}

bool OSLockFile(TOSHandle handle, int64_t offset, int64_t length) {
    auto file = Handles().Get(handle);
    return file && file->Lock(offset, length);
}

bool OSUnlockFile(TOSHandle handle, int64_t offset, int64_t length) {
    auto file = Handles().Get(handle);
    return file && file->Unlock(offset, length);
}

int64_t OSSeekFile(TOSHandle handle, uint16_t origin, int64_t distance) {
    auto file = Handles().Get(handle);
    if (!file) return -1;
    // Checked before the cast, which would otherwise pass on a value outside the three origins.
    if (origin > 2) {
        platform::SetLastOSError(platform::oserr::InvalidParameter);
        return -1;
    }
    return file->Seek(distance, static_cast<platform::SeekOrigin>(origin));
}

int32_t OSReadFile(TOSHandle handle, void* buffer, int32_t count) {
    auto file = Handles().Get(handle);
    if (!file) return -1;
    return static_cast<int32_t>(file->Read(buffer, count));
}

int32_t OSWriteFile(TOSHandle handle, const void* buffer, int32_t count) {
    auto file = Handles().Get(handle);
    if (!file) return -1;
    return static_cast<int32_t>(file->Write(buffer, count));
}

bool OSTruncateFile(TOSHandle handle) {
    auto file = Handles().Get(handle);
    return file && file->TruncateAtPosition();
}

bool OSFlushFile(TOSHandle handle) {
    auto file = Handles().Get(handle);
    return file && file->Flush();
}

std::string OSFileName(TOSHandle handle) {
    auto file = Handles().Get(handle);
    return file ? file->Name() : std::string();
}

int32_t OSFileReadOnlyState(const std::string& fileName) { return platform::ReadOnlyState(fileName); }

int32_t OSFileAge(const std::string& fileName) { return platform::FileAge(fileName); }

bool OSFileExists(const std::string& fileName) { return OSFileAge(fileName) != -1; }

bool OSSyncFileFolder(const std::string& fileName) { return platform::SyncFolderOf(fileName); }

void ListFileNames(std::vector<std::string>& names, const std::string& mask, bool withExtensions) {
    platform::ListFiles(mask, names);
    if (withExtensions) return;
    // Cuts at the last dot alone, so "a.b.dat" becomes "a.b". Names that differ just in extension
    // come out equal, and such duplicates are kept.
    for (std::string& name : names) {
        std::size_t dot = name.rfind('.');
        if (dot != std::string::npos) name.erase(dot);
    }
}

std::string CurrentDirectory() { return platform::CurrentFolder(); }

std::string TempDirectory() { return platform::TempFolder(); }

int32_t CurrentProcessID() { return platform::ProcessId(); }

int32_t CurrentThreadID() { return platform::ThreadId(); }

std::string LocalComputerName() { return platform::HostName(15); }

int64_t WindowsVersionNumber() { return 61000; }  // 6.1: a fixed NT-family version

int32_t WindowsPlatformID() { return 2; }

uint32_t CurrentTickCount() { return platform::TickCount(); }

uint32_t ElapsedTicks(uint32_t start, uint32_t stop) { return platform::ElapsedTicks(start, stop); }

double NowUTC() { return platform::UtcNow(); }

std::string NewGUIDString() { return platform::NewGuidString(); }

// Primary takes the low ten bits and sub the six above: primary 9 with sub 1 gives 1024 + 9 =
// 1033. A primary of 1024 or more would run into the sub bits.
uint16_t MakeLanguageID(uint16_t primary, uint16_t sub) {
    return static_cast<uint16_t>((static_cast<uint32_t>(sub) << 10) | primary);
}

uint16_t PrimaryLanguageID(uint16_t langID) { return static_cast<uint16_t>(langID & 1023); }

uint16_t SubLanguageID(uint16_t langID) { return static_cast<uint16_t>(langID >> 10); }

uint32_t MakeLocaleID(uint16_t langID, uint16_t sortID) {
    return (static_cast<uint32_t>(sortID) << 16) | langID;
}

bool IsInstalledLocale(uint32_t locale) { return platform::IsInstalledLocale(locale); }

// The buffer must come from the malloc family, since it is passed to realloc and free here, and
// bufferSize must describe it. Nothing changes when the size is equal, or smaller without shrink.
void ResizeBuffer(int32_t newSize, void*& buffer, int32_t& bufferSize, bool shrink) {
    if (newSize <= 0) {
        std::free(buffer);
        buffer = nullptr;
        bufferSize = 0;
        return;
    }
    if (bufferSize < newSize) {
        if (bufferSize <= 0 || buffer == nullptr) {
            // Every byte of a new block reads as zero too, like the bytes a growth adds.
            std::free(buffer);
            buffer = std::calloc(static_cast<std::size_t>(newSize), 1);
            // The old block is already freed here, so the size drops to 0 to agree with the null
            // pointer before the throw.
            if (!buffer) {
                bufferSize = 0;
                throw std::bad_alloc();
            }
        } else {
            void* grown = std::realloc(buffer, static_cast<std::size_t>(newSize));
            if (!grown) throw std::bad_alloc();  // the old block and size stay valid
            // realloc leaves the added bytes undefined; growing from 100 to 160 clears 60 bytes
            // from offset 100.
            std::memset(static_cast<char*>(grown) + bufferSize, 0, static_cast<std::size_t>(newSize - bufferSize));
            buffer = grown;
        }
        bufferSize = newSize;
    } else if (bufferSize > newSize && shrink) {
        void* smaller = std::realloc(buffer, static_cast<std::size_t>(newSize));
        if (smaller) buffer = smaller;  // a refused shrink keeps the larger block, which still serves
        bufferSize = newSize;
    }
}

int64_t RoundUpToMultiple(int64_t value, int64_t step) {
    // Testing step first keeps a zero step out of the division. For value 10 and step 4, base is 8
    // and the result 12.
    if (step <= 0 || value % step == 0) return value;
    int64_t base = (value / step) * step;
    // Written as a subtraction so that the check itself cannot overflow; near the top the result
    // is the largest int64_t, multiple or not.
    if (base > std::numeric_limits<int64_t>::max() - step) return std::numeric_limits<int64_t>::max();
    return base + step;
}

int32_t LastOSError() { return platform::LastOSError(); }

uint16_t MapOSErrorCode(int32_t osError) {
    switch (osError) {
    case 2:
    case 3: return KORVEL_OSENOENT;
    case 4: return KORVEL_OSEMFILE;
    case 5:
    case 32:
    case 65:
    case 183: return KORVEL_OSEACCES;
    case 6: return KORVEL_OSEBADF;
    case 8:
    case 14: return KORVEL_OSENOMEM;
    case 15: return KORVEL_OSENODEV;
    case 17: return KORVEL_OSENOTSAM;
    default: return KORVEL_OSUNKNOWN;
    }
}

// Call this right after the failed operation, because a later failure can replace the last OS
// error.
uint16_t MapOSErrorToEngineError() { return MapOSErrorCode(LastOSError()); }

}  // namespace korvel
