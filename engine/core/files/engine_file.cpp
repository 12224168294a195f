/*
 * Turns calls on a named file into calls on a base file shared through the registry, and turns
 * failures into raised engine errors. Opening or creating stores a base file pointer and a handle,
 * the transfer methods work through both, and closing hands them back to the registry. Registry
 * results share one integer: a negative one is an error code with its sign changed, so -11013 is
 * raised as 11013. While the file is not open, reads, writes and copies raise, but seeks, locks
 * and flushes quietly do nothing.
 */
#include "engine/core/files/engine_file.h"

#include "engine/core/engine/errors.h"
#include "engine/core/files/memory_budget.h"
#include "engine/core/files/file_registry.h"
#include "engine/lib/support/engine_error.h"
#include "platform/os/os_error.h"

namespace korvel {

namespace {
constexpr uint16_t kNotFound = 11010;
constexpr uint16_t kReadError = KORVEL_READERR;
constexpr uint16_t kWriteError = 9218;
}  // namespace

TEngineFile::TEngineFile(void*) : FRegistry(&GetFileRegistry()) {}

TEngineFile::~TEngineFile() {
    // Inside a destructor the virtual call runs this class's CloseFile even for a subclass, whose
    // part is already gone, so a subclass with closing work of its own must do it in its own
    // destructor.
    if (FIsOpen) {
        try {
            CloseFile();
        } catch (...) {
            // A destructor must not throw; the system releases the handle with the process.
        }
    }
}

void TEngineFile::RaiseFileError(uint16_t code) const { RaiseFileError(code, ProperFileName()); }

void TEngineFile::RaiseFileError(uint16_t code, const std::string& tableName) const {
    // The OS error is read here, so a system call made between the failed write and this method
    // could lose the message. Codes other than 9218 carry no message.
    TErrorContext context;
    context.TableName = tableName;
    // An in-memory file refused for its budget says so: the message reaches a remote client,
    // where the OS error does not.
    if (code == kWriteError && FInMemory && platform::LastOSError() == platform::oserr::NotEnoughMemory)
        context.Message = TMemoryBudget::TakeRefusalText();
    if (code == kWriteError && platform::LastOSError() == kTemporaryLimitError) context.Message = kTemporaryLimitReachedText;
    RaiseError(code, context);
}

void TEngineFile::OpenFile() {
    if (!Exists()) RaiseFileError(kNotFound);
    // The registry sets this flag only once it has reached a file; an early refusal such as -11013
    // would otherwise leave the value of the last open.
    FMarkedReadOnly = false;
    // FReadOnly goes in as the request and comes back as the state of the file, so it may be true
    // afterwards though the caller never set it.
    TakeHandle(FRegistry->OpenFile(FFileName, FInMemory, FBaseFile, FMarkedReadOnly, FReadOnly, FExclusive,
                                   FTemporary, FHidden, FBeneath));
}

void TEngineFile::CreateFile() {
    TakeHandle(FRegistry->CreateFile(FFileName, FInMemory, FBaseFile, FTemporary, FHidden, FBeneath));
    if (FMemoryStage && FTemporary && FBaseFile) FBaseFile->BeginMemoryStage();
}

void TEngineFile::TakeHandle(int32_t registryResult) {
    if (registryResult < 0) {
        // A refused create can still have filled in the pointer, to a file that others have open;
        // kept, it would let this object read and write through their file.
        FBaseFile = nullptr;
        RaiseFileError(static_cast<uint16_t>(-registryResult));
    }
    FHandle = registryResult;
    FIsOpen = true;
}

void TEngineFile::CloseFile() {
    if (FHandle > 0 && FBaseFile) {
        FRegistry->CloseFile(FBaseFile, FInMemory, FHandle);
        // The registry may have destroyed the base file during the close, so the pointer must not
        // outlive the call. With it cleared, a second close only resets the flag.
        FBaseFile = nullptr;
        FHandle = 0;
    }
    FIsOpen = false;
}

void TEngineFile::DeleteFile() {
    int32_t r = FRegistry->DeleteFile(FFileName, FInMemory, FBeneath);
    if (r < 0) RaiseFileError(static_cast<uint16_t>(-r));
}

void TEngineFile::RenameFile(const std::string& newName) {
    // Refused with 11013 while the file is open anywhere, this object's own handle included. The
    // stored name changes only after success, so a failure leaves it naming the existing file.
    int32_t r = FRegistry->RenameFile(FFileName, FInMemory, newName, FBeneath);
    if (r < 0) RaiseFileError(static_cast<uint16_t>(-r));
    FFileName = newName;
}

void TEngineFile::CopyToFile(const std::string& newName, uint8_t compression, void* clientData,
                             pCopyFileCallback copyFileCallback, uint16_t progressPercent) {
    if (!FBaseFile) RaiseFileError(kReadError);
    // The namespace is spelt out because the plain name would find this member function instead.
    int32_t r = korvel::CopyToFile(*FRegistry, FBaseFile, FHandle, FInMemory, newName, compression, clientData,
                                   copyFileCallback, progressPercent);
    if (r < 0) RaiseFileError(static_cast<uint16_t>(-r));
}

void TEngineFile::CopyFromFile(const std::string& fromName, void* clientData, pCopyFileCallback copyFileCallback,
                               uint16_t progressPercent) {
    if (!FBaseFile) RaiseFileError(kWriteError);
    int32_t r = korvel::CopyFromFile(*FRegistry, FBaseFile, FHandle, FInMemory, fromName, clientData,
                                     copyFileCallback, progressPercent);
    // Names the file itself, not ProperFileName, which a subclass may turn into a table name.
    if (r < 0) RaiseFileError(static_cast<uint16_t>(-r), FFileName);
}

void TEngineFile::CopyTo(TEngineFile& engineFile, uint8_t compression, void* clientData,
                         pCopyFileCallback copyFileCallback, uint16_t progressPercent) {
    if (!FBaseFile) RaiseFileError(kReadError);
    // Each side raises under its own name: the source a read error, the target a write error.
    if (!engineFile.FBaseFile) engineFile.RaiseFileError(kWriteError);
    korvel::CopyToHandle(FBaseFile, FHandle, engineFile.FBaseFile, engineFile.FHandle, compression, clientData,
                         copyFileCallback, progressPercent);
}

void TEngineFile::CopyFrom(TEngineFile& engineFile, int64_t totalBytes, void* clientData,
                           pCopyFileCallback copyFileCallback, uint16_t progressPercent) {
    if (!FBaseFile) RaiseFileError(kWriteError);
    if (!engineFile.FBaseFile) engineFile.RaiseFileError(kReadError);
    korvel::CopyFromHandle(FBaseFile, FHandle, engineFile.FBaseFile, engineFile.FHandle, totalBytes, clientData,
                           copyFileCallback, progressPercent);
}

void TEngineFile::SkipFrom(TEngineFile& engineFile, int64_t totalBytes) {
    // Only the source must be open, since nothing is written here, but the error still carries
    // this file's name.
    if (!engineFile.FBaseFile) RaiseFileError(kReadError);
    try {
        korvel::SkipFromHandle(engineFile.FBaseFile, engineFile.FHandle, totalBytes);
    } catch (const EEngineError& e) {
        RaiseFileError(e.ErrorCode);  // a damaged stored copy is reported under this file's name
    }
}

int32_t TEngineFile::Read(void* buffer, int32_t numBytes, bool ignoreLessBytes) {
    if (!FBaseFile) RaiseFileError(kReadError);
    // With 100 bytes asked and 40 left, the result is 40 if short reads are allowed, else an
    // error.
    int32_t n = FBaseFile->Read(FHandle, buffer, numBytes);
    // A failed read is an error even where a short one is allowed.
    if (n < 0 || (n != numBytes && !ignoreLessBytes)) RaiseFileError(kReadError);
    return n;
}

int32_t TEngineFile::ReadString(std::string& buffer, bool ignoreLessBytes) {
    uint8_t length = 0;
    Read(&length, 1, false);
    buffer.resize(length);
    if (length == 0) return 0;
    // The length went through the virtual Read, but these bytes come straight from the base file.
    // If 4 of 10 arrive and that is allowed, the buffer is cut to 4 below.
    int32_t n = FBaseFile->Read(FHandle, buffer.data(), length);
    if (n < 0 || (n != length && !ignoreLessBytes)) RaiseFileError(kReadError);
    buffer.resize(static_cast<size_t>(n));
    return n;
}

void TEngineFile::Write(const void* buffer, int32_t numBytes) {
    if (!FBaseFile || FBaseFile->Write(FHandle, buffer, numBytes) != numBytes) RaiseFileError(kWriteError);
}

void TEngineFile::WriteAtPosition(int64_t position, const void* buffer, int32_t numBytes) {
    // With no open file the lock and the seek do nothing, and the virtual Write decides the
    // outcome; the one in this class raises.
    if (!FIsOpen || !FBaseFile) {
        UnderFileLock([&] {
            Seek(position, 0);
            Write(buffer, numBytes);
        });
        return;
    }
    if (FBaseFile->WriteAt(FHandle, position, buffer, numBytes) != numBytes) RaiseFileError(kWriteError);
}

int32_t TEngineFile::SeekAndRead(int64_t position, void* buffer, int32_t numBytes, bool ignoreLessBytes) {
    int32_t n = 0;
    UnderFileLock([&] {
        Seek(position, 0);
        n = Read(buffer, numBytes, ignoreLessBytes);
    });
    return n;
}

int32_t TEngineFile::ReadAtPosition(int64_t position, void* buffer, int32_t numBytes, bool ignoreLessBytes) {
    if (!FIsOpen || !FBaseFile) return SeekAndRead(position, buffer, numBytes, ignoreLessBytes);
    const int32_t n = FBaseFile->ReadAt(FHandle, position, buffer, numBytes);
    // A failed read is an error even where a short one is allowed.
    if (n < 0 || (n != numBytes && !ignoreLessBytes)) RaiseFileError(kReadError);
    return n;
}

bool TEngineFile::AppendInMemory(int64_t position, const void* buffer, int32_t numBytes) {
    if (!FIsOpen || !FBaseFile) return false;
    const int32_t done = FBaseFile->AppendInMemory(position, buffer, numBytes);
    if (done < 0) RaiseFileError(kWriteError);
    return done > 0;
}

void TEngineFile::WriteString(const std::string& buffer) {
    // A 300-byte string is stored as its first 255 bytes; the cast alone would turn 300 into 44
    // and record a wrong length.
    uint8_t length = static_cast<uint8_t>(buffer.size() > 255 ? 255 : buffer.size());
    Write(&length, 1);
    if (length > 0) Write(buffer.data(), length);
}

void TEngineFile::Flush() {
    if (FIsOpen && FBaseFile) FBaseFile->Flush(FHandle);
}

bool TEngineFile::SyncToDisk() { return FIsOpen && FBaseFile && FBaseFile->Flush(FHandle); }

void TEngineFile::StartSyncToDisk() {
    if (FIsOpen && FBaseFile) FBaseFile->StartWriteback(FHandle);
}

int64_t TEngineFile::Seek(int64_t position, uint16_t from) {
    // Zero here cannot be told from a real position at the start of the file.
    if (!FIsOpen || !FBaseFile) return 0;
    return FBaseFile->Seek(FHandle, position, from);
}

int64_t TEngineFile::GetPos() { return Seek(0, 1); }

int64_t TEngineFile::GetSize() {
    if (!FIsOpen || !FBaseFile) return 0;
    std::lock_guard g(FBaseFile->FileSection());
    int64_t position = GetPos();
    struct Restore {
        TEngineFile* f;
        int64_t p;
        // Runs after the return value is computed and before the section is released, because
        // locals die in reverse order. At position 100 of a 4096-byte file, the caller gets 4096
        // and the position is 100 again.
        ~Restore() { f->Seek(p, 0); }
    } restore{this, position};
    return Seek(0, 2);
}

bool TEngineFile::LockRegion(int64_t offset, int64_t lockLength, bool lockIt) {
    if (!FIsOpen || !FBaseFile) return false;
    // No handle is passed, so the base file is not told which of its openers asks.
    return lockIt ? FBaseFile->Lock(offset, lockLength) : FBaseFile->Unlock(offset, lockLength);
}

bool TEngineFile::UnlockCoveredRegion(int64_t offset, int64_t lockLength) {
    return FIsOpen && FBaseFile && FBaseFile->UnlockCovering(offset, lockLength);
}

bool TEngineFile::SplitLockedRegion(int64_t offset) { return FIsOpen && FBaseFile && FBaseFile->SplitLock(offset); }

bool TEngineFile::Exists() { return FRegistry->FileExists(FFileName, FInMemory, FHidden); }

void TEngineFile::LockFile() {
    if (FIsOpen && FBaseFile) FBaseFile->LockFileSection();
}

void TEngineFile::UnlockFile() {
    // Tests the same state as LockFile, so the file must not be closed or opened between the two:
    // after a close this would skip the release.
    if (FIsOpen && FBaseFile) FBaseFile->UnlockFileSection();
}

}  // namespace korvel
