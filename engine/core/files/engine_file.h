#pragma once
// What the engine holds when it works with a file: a name and open flags, a logical handle on the
// shared TBaseFile obtained through the file registry, and every failure raised as an engine error
// naming ProperFileName (the table's name for table files).
#include <cstdint>
#include <string>

#include "engine/core/files/base_file.h"
#include "engine/core/files/compressed_copy.h"

namespace korvel {

class TFileRegistry;

class TEngineFile {
public:
    // The owner is not kept at this level. The registry defaults to the process's.
    explicit TEngineFile(void* owner = nullptr);
    virtual ~TEngineFile();
    TEngineFile(const TEngineFile&) = delete;
    TEngineFile& operator=(const TEngineFile&) = delete;

    virtual std::string ProperFileName() const { return FFileName; }
    virtual void OpenFile();
    virtual void CloseFile();
    virtual void CreateFile();
    virtual void DeleteFile();
    virtual void RenameFile(const std::string& newName);
    virtual void CopyToFile(const std::string& newName, uint8_t compression, void* clientData,
                            pCopyFileCallback copyFileCallback, uint16_t progressPercent);
    virtual void CopyFromFile(const std::string& fromName, void* clientData, pCopyFileCallback copyFileCallback,
                              uint16_t progressPercent);
    virtual void CopyTo(TEngineFile& engineFile, uint8_t compression, void* clientData,
                        pCopyFileCallback copyFileCallback, uint16_t progressPercent);
    virtual void CopyFrom(TEngineFile& engineFile, int64_t totalBytes, void* clientData,
                          pCopyFileCallback copyFileCallback, uint16_t progressPercent);
    virtual void SkipFrom(TEngineFile& engineFile, int64_t totalBytes);
    // Bytes read; a failure, or a short count unless ignoreLessBytes, raises 9217.
    virtual int32_t Read(void* buffer, int32_t numBytes, bool ignoreLessBytes);
    // One length byte (read strictly), then that many bytes.
    virtual int32_t ReadString(std::string& buffer, bool ignoreLessBytes);
    // A short or failed write raises 9218.
    virtual void Write(const void* buffer, int32_t numBytes);
    // Writes the bytes at position and leaves the position after them, as Seek and Write under
    // LockFile do, with one hold of the file's section. A short or failed write raises 9218.
    virtual void WriteAtPosition(int64_t position, const void* buffer, int32_t numBytes);
    // Reads the bytes at position and leaves the position after them, as Seek and Read under
    // LockFile do, with one hold of the file's section. Bytes read; errors as Read raises them.
    virtual int32_t ReadAtPosition(int64_t position, void* buffer, int32_t numBytes, bool ignoreLessBytes);
    // The same as a Seek and a Read (this file's kind of Read) under LockFile.
    int32_t SeekAndRead(int64_t position, void* buffer, int32_t numBytes, bool ignoreLessBytes);
    virtual void Flush();
    // Syncs the file's bytes to disk, past any cache or journal of the file; false when the sync
    // fails (also when the file is not open).
    bool SyncToDisk();
    // Starts what SyncToDisk waits for, without waiting: syncs of several files then overlap.
    void StartSyncToDisk();

    // A length byte (at most 255) and that many bytes of the string.
    void WriteString(const std::string& buffer);
    int64_t Seek(int64_t position, uint16_t from);
    int64_t GetPos();
    // The size; the position is kept.
    virtual int64_t GetSize();
    // Whether writing numBytes at position, on its own, leaves what the file holds as it was (a
    // header whose only change is the mark that the file was written): a commit may write it in
    // place ahead of its other writes without a journal (see TWriteJournal::Commit).
    virtual bool WriteOnlyMarksChange(int64_t /*position*/, const uint8_t* /*bytes*/, size_t /*numBytes*/) {
        return false;
    }
    // Writes kept by a journal for this file were dropped, never committed: whatever the object
    // noted of the file's bytes from them no longer holds.
    virtual void KeptWritesDropped() {}
    // Writes in place, at commit, bytes a journal kept for this file (what their capture changed
    // in the object was seen to then).
    virtual void WriteKeptAtPosition(int64_t position, const void* buffer, int32_t numBytes) {
        WriteAtPosition(position, buffer, numBytes);
    }
    bool LockRegion(int64_t offset, int64_t lockLength, bool lockIt);
    // Releases with one call the regions, each locked on its own, that together cover exactly
    // [offset, offset + lockLength); false (nothing released) when they do not.
    bool UnlockCoveredRegion(int64_t offset, int64_t lockLength);
    // Cuts the locked region that covers offset in two there, so that each part can be released
    // on its own; nothing is released.
    bool SplitLockedRegion(int64_t offset);
    bool Exists();
    // Holds the base file's section so that a seek and a transfer are atomic against other holders.
    void LockFile();
    void UnlockFile();
    // Runs f holding LockFile; the lock is released also when f throws.
    template <class F>
    void UnderFileLock(F&& f) {
        LockFile();
        try {
            f();
        } catch (...) {
            UnlockFile();
            throw;
        }
        UnlockFile();
    }

    // Adds the bytes at position, which must be the end of a file that holds its bytes in memory,
    // in one step (no seek, one hold of the file's section); false when the file is not in that state
    // (nothing done). A failed write raises 9218.
    bool AppendInMemory(int64_t position, const void* buffer, int32_t numBytes);

    bool InMemory() const { return FInMemory; }
    void SetInMemory(bool v) { FInMemory = v; }
    const std::string& FileName() const { return FFileName; }
    void SetFileName(const std::string& v) { FFileName = v; }
    bool Exclusive() const { return FExclusive; }
    void SetExclusive(bool v) { FExclusive = v; }
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool v) { FReadOnly = v; }
    bool Temporary() const { return FTemporary; }
    void SetTemporary(bool v) { FTemporary = v; }
    bool Hidden() const { return FHidden; }
    void SetHidden(bool v) { FHidden = v; }
    // Opens and creates the file beneath this folder, following no link, and refuses it when it
    // has other names (see TBaseFile::SetBeneath): for a file a server's client names. Empty (the
    // default): by name.
    const std::string& Beneath() const { return FBeneath; }
    void SetBeneath(const std::string& folder) { FBeneath = folder; }
    // A temporary file created with this set keeps its bytes in memory while it is small.
    bool MemoryStage() const { return FMemoryStage; }
    void SetMemoryStage(bool v) { FMemoryStage = v; }
    TBaseFile* BaseFile() const { return FBaseFile; }
    int32_t Handle() const { return FHandle; }
    bool IsOpen() const { return FIsOpen; }
    bool MarkedReadOnly() const { return FMarkedReadOnly; }
    TFileRegistry& Registry() const { return *FRegistry; }
    void SetRegistry(TFileRegistry& registry) { FRegistry = &registry; }

protected:
    // Raises code with ProperFileName as the table name.
    [[noreturn]] void RaiseFileError(uint16_t code) const;
    [[noreturn]] void RaiseFileError(uint16_t code, const std::string& tableName) const;
    // Takes the handle a registry open or create returned; a negative result is the error code.
    void TakeHandle(int32_t registryResult);

    bool FInMemory = false;
    TBaseFile* FBaseFile = nullptr;
    std::string FFileName;
    int32_t FHandle = 0;
    bool FExclusive = false;
    bool FReadOnly = false;
    bool FMarkedReadOnly = false;
    bool FIsOpen = false;
    bool FTemporary = false;
    bool FHidden = false;
    std::string FBeneath;
    bool FMemoryStage = false;
    TFileRegistry* FRegistry;
};

}  // namespace korvel
