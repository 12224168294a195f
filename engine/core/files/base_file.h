#pragma once
// The file objects every byte of the engine goes through: one TBaseFile per distinct file name in
// the process, shared by all openers through logical handles. TPhysicalFile wraps one operating-
// system file; TMemoryFile keeps a file of the in-memory database in 64 KB chunks.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/os/os_error.h"
#include "platform/os/range_locks.h"

namespace platform {
class File;
}

namespace korvel {

class TDataEngine;

// The operating-system services the file layer and its users need beyond the file objects.
namespace fileos {

// The engine error code of the calling thread's last operating-system failure (through the engine
// object when one is installed, so that the OS number reaches the error's context).
int32_t LastFileError();
// Finds the spelling on disk of a name (case-insensitively inside its folder, "\" as "/"). False
// with 11013 when the folder holds two spellings of it.
bool ResolveFileName(const std::string& name, std::string& resolved);
bool FileExists(const std::string& name);
// Names (without folder) of the regular files matching the mask's last component.
void ListFileNames(std::vector<std::string>& names, const std::string& mask, bool withExtensions);
uint32_t CurrentThreadID();

}  // namespace fileos

// Test seam for fault injection: called before a physical file is created, written, flushed, renamed
// or deleted, and before a file opened beneath its folder (see SetBeneath) is opened; answering true
// makes that operation fail as a full disk would (the OS error is DiskFull). Not for production
// use; nullptr (the default) removes it.
enum class TFileOperation : uint8_t { Create, Write, Flush, Rename, Delete, Open };
using TFileFaultHook = bool (*)(TFileOperation operation, const std::string& fileName);
void SetFileFaultHook(TFileFaultHook hook);
// Asks the hook about an operation on a file written outside TBaseFile (the swap record); true
// with the OS error set as for a full disk when it is to fail.
bool FileFaultInjected(TFileOperation operation, const std::string& fileName);

struct THandleRecord {
    int32_t Handle = 0;
    int64_t Position = 0;
};

class TBaseFile {
public:
    explicit TBaseFile(TDataEngine* owner = nullptr);
    virtual ~TBaseFile();
    TBaseFile(const TBaseFile&) = delete;
    TBaseFile& operator=(const TBaseFile&) = delete;

    virtual int64_t FileSize();
    // Results: a logical handle (>= 1) or 0, else the negated engine error code.
    virtual int32_t CreateNew();
    virtual int32_t Open();
    virtual void Close(int32_t fileHandle);
    virtual int32_t Rename(const std::string& newName);
    virtual int32_t Delete();
    virtual int32_t Read(int32_t fileHandle, void* buffer, int32_t numBytes);
    virtual int32_t Write(int32_t fileHandle, const void* buffer, int32_t numBytes);
    virtual bool Flush(int32_t fileHandle);
    // Starts the writeback a Flush waits for (see platform::File::StartWriteback).
    virtual void StartWriteback(int32_t /*fileHandle*/) {}
    virtual int64_t Seek(int32_t fileHandle, int64_t position, uint16_t from);
    // Writes numBytes at position under one hold of the file's section and leaves the position
    // after them, as a seek and a write made under that hold do: the bytes written, or -1.
    virtual int32_t WriteAt(int32_t fileHandle, int64_t position, const void* buffer, int32_t numBytes);
    // Reads numBytes at position under one hold of the file's section and leaves the position
    // after them, as a seek and a read made under that hold do: the bytes read, or -1.
    virtual int32_t ReadAt(int32_t fileHandle, int64_t position, void* buffer, int32_t numBytes);
    virtual bool Lock(int64_t offset, int64_t lockLength);
    virtual bool Unlock(int64_t offset, int64_t lockLength);
    // Releases with one call the locks, each taken on its own, that together cover exactly
    // [offset, offset + lockLength) with no gap; false (nothing released) when they do not.
    virtual bool UnlockCovering(int64_t offset, int64_t lockLength);
    // Cuts the held range that covers offset in two there; its bytes stay locked.
    virtual bool SplitLock(int64_t offset);
    // Releases two held ranges, each as it was taken, with one call where the file kind can and
    // nothing else is held between them: 1 released, 0 not done (nothing released; the caller
    // releases them one by one), -1 failed.
    virtual int32_t UnlockPair(int64_t, int64_t, int64_t, int64_t) { return 0; }

    void LockFileSection() { FFileSection.lock(); }
    void UnlockFileSection() { FFileSection.unlock(); }
    void LockLockSection() { FLockSection.lock(); }
    void UnlockLockSection() { FLockSection.unlock(); }
    std::recursive_mutex& FileSection() { return FFileSection; }

    TDataEngine* DataEngine() const { return FDataEngine; }
    bool Exclusive() const { return FExclusive; }
    void SetExclusive(bool v) { FExclusive = v; }
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool v) { FReadOnly = v; }
    bool Temporary() const { return FTemporary; }
    void SetTemporary(bool v) { FTemporary = v; }
    bool Hidden() const { return FHidden; }
    void SetHidden(bool v) { FHidden = v; }
    const std::string& FileName() const { return FFileName; }
    void SetFileName(const std::string& v) { FFileName = v; }
    // The folder the file's name is opened and created beneath, without following any link, where
    // a file must be the folder's own (one a server's client names); empty: opened by name.
    const std::string& Beneath() const { return FBeneath; }
    void SetBeneath(const std::string& folder) { FBeneath = folder; }
    // Whether the open file is the one its name leads to beneath folder with no link followed, a
    // file with that one name (see platform::File::HeldBeneath).
    virtual bool HeldBeneath(const std::string& /*folder*/) { return false; }
    bool MarkedReadOnly() const { return FMarkedReadOnly; }
    uint16_t UseCount() const { return FUseCount; }
    virtual bool IsMemory() const { return false; }
    // Copies the file's first length bytes as the system's page cache holds them, whoever wrote
    // them last, from a shared read-only mapping that lasts until the file's last close; id names
    // that mapping (never 0, never reused), so that bytes kept from one open are not taken for
    // another's. False where the file kind has none or the file is shorter (also when another
    // program cut it since).
    virtual bool HeadCopy(uint8_t* /*to*/, int32_t /*length*/, uint64_t& id) {
        id = 0;
        return false;
    }
    // Whether the mapping id names still holds exactly these first length bytes of the file (as
    // HeadCopy and a compare would tell, without the copy).
    virtual bool HeadEquals(const uint8_t* /*bytes*/, int32_t /*length*/, uint64_t /*id*/) { return false; }
    // Keeps a temporary file's bytes in memory from now on, where the file kind can (a no-op else).
    virtual void BeginMemoryStage() {}
    virtual bool InMemoryStage() const { return false; }
    // Adds numBytes at position when the file holds its bytes in memory and position is its end,
    // under one hold of the file's section (a seek and a write take it once each): 1 when done, 0
    // when the file is not in that state (nothing done: the caller writes as usual), -1 when the
    // write fails.
    virtual int32_t AppendInMemory(int64_t, const void*, int32_t) { return 0; }
    // A private temporary file that began with its bytes in memory (it may have spilled since).
    virtual bool BeganInMemory() const { return false; }
    // A private temporary file that began with its bytes in memory and spilled since goes back to
    // memory with its first keep bytes (the rest is dropped), its operating-system file cut to
    // nothing: true when done. False, nothing changed, where the file is not such a file or its
    // bytes cannot be read or cut.
    virtual bool RestartMemoryStage(int64_t /*keep*/) { return false; }
    // The length bytes at position of a file whose bytes are in memory, where it holds them all;
    // else nullptr. Valid until the file's next write, cut or spill (its owner alone makes them).
    virtual const uint8_t* MemoryBytes(int64_t /*position*/, int32_t /*length*/) { return nullptr; }
    // In a forked child: lets go of the operating-system file inherited from the parent without
    // writing, unlocking or deleting anything (a no-op where there is none). The parent's locks
    // belong to its open file descriptions and stay held.
    virtual void DropInheritedHandle() {}

protected:
    THandleRecord* FindHandle(int32_t fileHandle);
    // In-process range locks, by first byte: a tree, so that a transaction holding many record
    // locks takes and releases each in logarithmic time whatever their order.
    bool ListLock(int64_t offset, int64_t lockLength);
    // Removes the lock starting at offset; with exactLength, only when its length matches.
    bool ListUnlock(int64_t offset, int64_t lockLength, bool exactLength);

    TDataEngine* FDataEngine;
    std::recursive_mutex FLockSection;
    std::recursive_mutex FFileSection;
    bool FExclusive = false;
    bool FReadOnly = false;
    bool FMarkedReadOnly = false;
    bool FTemporary = false;
    bool FHidden = false;
    std::string FFileName;
    std::string FBeneath;
    int64_t FFileSize = 0;
    platform::RangeLockList FLocksList;
    uint16_t FUseCount = 0;
    std::vector<THandleRecord> FHandlesList;
    int32_t FLastHandle = 0;
};

class TMemoryBudget;

// The OS error of a write refused because the temporary files of the work that made the file
// have reached their disk limit.
inline constexpr int32_t kTemporaryLimitError = platform::oserr::ErrnoBase + 122;  // EDQUOT

class TMemoryFile : public TBaseFile {
public:
    static constexpr int64_t ChunkSize = 65536;
    // The largest table file the engine allows (with large-file support).
    static constexpr int64_t MaxSize = 128000000000LL;
    // What a chunk slot costs, counted with the chunks.
    static constexpr int64_t SlotSize = sizeof(std::unique_ptr<uint8_t[]>);
    explicit TMemoryFile(TDataEngine* owner = nullptr);
    // Gives back what it counted.
    ~TMemoryFile() override;

    int32_t CreateNew() override;
    int32_t Read(int32_t fileHandle, void* buffer, int32_t numBytes) override;
    // A write that needs more memory than the file's budget has left is refused (-1, the OS error
    // NotEnoughMemory) with nothing changed. A cut frees the chunks beyond the new end and clears
    // the rest of the last one, so that bytes past the end always read as zeros.
    int32_t Write(int32_t fileHandle, const void* buffer, int32_t numBytes) override;
    int64_t FileBufferSize() const { return FFileBufferSize; }
    bool IsMemory() const override { return true; }
    // The budget the file's memory counts against from now on (nullptr: none); what the file holds
    // already moves to it, whatever its limit.
    void SetBudget(std::shared_ptr<TMemoryBudget> budget);
    const std::shared_ptr<TMemoryBudget>& Budget() const { return FBudget; }
    // Bytes the file counts: its allocated chunks and its chunk slots.
    int64_t Charged();
    // Puts back what a write replaced (see TMemoryWrites::Note), whatever the budget.
    void Restore(int64_t position, int64_t oldSize, const std::vector<uint8_t>& oldBytes);

private:
    // The file's section is held by the callers of these.
    uint8_t* Chunk(int64_t index);
    // The memory that bytes [position, end) take beyond what the file holds: new chunk slots and
    // the chunks not yet allocated.
    int64_t CostOf(int64_t position, int64_t end) const;
    // Counts bytes against the budget; false when they would pass it (force: counted anyway).
    bool Charge(int64_t bytes, bool force);
    void Discharge(int64_t bytes);
    // Chunk slots for newSize bytes at least (never fewer than now).
    void GrowSlots(int64_t newSize);
    // Frees every chunk beyond size, clears the last one's bytes from size on, drops the slots.
    void CutBuffers(int64_t size);
    void CopyIn(int64_t position, const uint8_t* in, int64_t n);
    void CopyOut(int64_t position, uint8_t* out, int64_t n);
    std::vector<std::unique_ptr<uint8_t[]>> FFileBuffers;
    int64_t FFileBufferSize = 0;
    std::shared_ptr<TMemoryBudget> FBudget;
    int64_t FCharged = 0;
};

class TPhysicalFile : public TBaseFile {
public:
    explicit TPhysicalFile(TDataEngine* owner = nullptr);
    ~TPhysicalFile() override;

    int64_t FileSize() override;
    int32_t CreateNew() override;
    int32_t Open() override;
    void Close(int32_t fileHandle) override;
    int32_t Rename(const std::string& newName) override;
    int32_t Delete() override;
    int32_t Read(int32_t fileHandle, void* buffer, int32_t numBytes) override;
    int32_t Write(int32_t fileHandle, const void* buffer, int32_t numBytes) override;
    bool Flush(int32_t fileHandle) override;
    void StartWriteback(int32_t fileHandle) override;
    int64_t Seek(int32_t fileHandle, int64_t position, uint16_t from) override;
    int32_t WriteAt(int32_t fileHandle, int64_t position, const void* buffer, int32_t numBytes) override;
    int32_t ReadAt(int32_t fileHandle, int64_t position, void* buffer, int32_t numBytes) override;
    bool Lock(int64_t offset, int64_t lockLength) override;
    bool Unlock(int64_t offset, int64_t lockLength) override;
    bool UnlockCovering(int64_t offset, int64_t lockLength) override;
    bool SplitLock(int64_t offset) override;
    int32_t UnlockPair(int64_t offset1, int64_t length1, int64_t offset2, int64_t length2) override;

    bool HasPhysicalHandle() const { return FPhysicalHandle != nullptr; }
    // A temporary file just created can keep its bytes in memory, in one contiguous buffer; they go
    // to its operating-system file (created empty, holding the name) only when it outgrows this size
    // or is renamed. At its last close the buffer is freed with the file.
    static constexpr int64_t DefaultMemoryStageLimit = 8 * 1024 * 1024;
    static int64_t MemoryStageLimit();
    // Test seam: tests lower the size so that a small result spills; 0 or less restores the default.
    static void SetMemoryStageLimit(int64_t bytes);
    void BeginMemoryStage() override;
    bool InMemoryStage() const override { return FInMemoryStage; }
    int32_t AppendInMemory(int64_t position, const void* buffer, int32_t numBytes) override;
    bool BeganInMemory() const override { return FStaged; }
    bool RestartMemoryStage(int64_t keep) override;
    const uint8_t* MemoryBytes(int64_t position, int32_t length) override;
    void DropInheritedHandle() override;
    bool HeldBeneath(const std::string& folder) override;
    bool HeadCopy(uint8_t* to, int32_t length, uint64_t& id) override;
    bool HeadEquals(const uint8_t* bytes, int32_t length, uint64_t id) override;

    // A temporary file's bytes held in memory (its memory stage, rows waiting to be appended) go
    // to disk, their memory back; false (with the OS error set, the bytes kept) when the write fails.
    bool LeaveMemory();

private:
    // An open of the file's first handle: the operating-system file it holds from now on.
    void TakePhysicalHandle(std::unique_ptr<platform::File> file);
    // Writes the buffered bytes to the operating-system file and leaves the memory stage; false
    // (with the OS error set) when the write fails, the bytes then staying in memory.
    bool Spill();
    // Write at FPosition, the file's section held by the caller.
    int32_t WriteHere(const void* buffer, int32_t numBytes);
    // Read at FPosition, the file's section held by the caller.
    int32_t ReadHere(void* buffer, int32_t numBytes);
    // A spilled temporary file's rows appended at its end wait in FTail, written in one call when
    // it fills and before anything else touches the file (a read, a write elsewhere, its size, a
    // flush, a rename); false (with the OS error set, the bytes kept) when that write fails.
    bool DrainTail();
    // A file that began in the memory stage and outgrew it is read through a read-only shared
    // mapping of its descriptor: a block of a spilled result costs a copy, not a system call.
    // Writes still go through the descriptor; the page cache serves both. False when the mapping
    // cannot serve the read (the caller then reads through the descriptor).
    bool ReadMapped(void* buffer, int32_t numBytes, int32_t& read);
    void Unmap();

    // A temporary file's costs, counted against the budgets of the work that created it (see
    // TWorkBudgets): the room its bytes in memory take, and its bytes on disk. ChargeStage makes
    // room for size bytes in memory (false when refused: the bytes then go to disk); ChargeDisk
    // counts the file reaching end on disk (false when refused, with the OS error
    // kTemporaryLimitError, as a full disk fails a write); ReleaseDisk counts it cut to end.
    bool ChargeStage(int64_t size);
    void ReleaseStage();
    bool ChargeDisk(int64_t end);
    void ReleaseDisk(int64_t end);
    std::shared_ptr<TMemoryBudget> FStageBudget;
    std::shared_ptr<TMemoryBudget> FDiskBudget;
    int64_t FStageCharged = 0;
    int64_t FDiskCharged = 0;

    std::unique_ptr<platform::File> FPhysicalHandle;
    static constexpr size_t kTailBytes = 256 * 1024;
    std::vector<uint8_t> FTail;
    int64_t FTailStart = 0;
    bool FInMemoryStage = false;
    // Began in the memory stage: a private temporary file that only this object reads and writes,
    // so its size is known here (see FMapValid) and it may be mapped.
    bool FStaged = false;
    std::vector<uint8_t> FMemory;
    uint8_t* FMap = nullptr;
    int64_t FMapLength = 0;
    // Bytes from the start known to lie inside the file: the mapping is never touched beyond them
    // (a page past the end of the file faults). Writes raise it, a cut lowers it.
    int64_t FMapValid = 0;
    // The one position shared by every logical handle (positioned transfers keep it here, so a
    // transfer costs one system call).
    int64_t FPosition = 0;
    // The mapping of the descriptor's first length bytes, made on first use; null where there is
    // none. The file's section is held by the caller.
    const uint8_t* MappedHead(int32_t length);
    // HeadCopy's mapping of the descriptor's first bytes and its id.
    void UnmapHead();
    const uint8_t* FHead = nullptr;
    int64_t FHeadLength = 0;
    uint64_t FHeadID = 0;
};

}  // namespace korvel
