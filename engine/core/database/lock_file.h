#pragma once
// The lock file of a database folder ("korvel.lck") and the locks taken in it.
//
// Several processes, and several sessions of one process, coordinate through exclusive,
// non-blocking byte-range locks far beyond the end of this small file. The file itself maps table
// names to table IDs (a table's ID is the 1-based position of its name), so that every opener
// computes the same lock regions for a table:
//
//   offset 0   int32  UpdateCount  (1 when created; after 2147483647 comes 1)
//   offset 4   int32  TotalSize    (4 + the sum of 1 + name length over the entries)
//   offset 8   entries: a length byte and that many bytes of the name
//
// Lock map (all in the lock file, computed from the engine's lock constants):
//   guard                    FileLockByte - FileLockRange, FileLockRange bytes
//   database transaction     TransLockByte - TransLockRange, TransLockRange bytes
//   transaction byte of t    TransLockByte - t
//   region of table t        ReadLockByte - t * ReadLockRange, ReadLockRange bytes
//   transaction-write region WriteLockByte - TransWriteLockRange, TransWriteLockRange bytes
// A read lock takes one random byte of its region; a write lock takes the whole region.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/database/kept_reads.h"
#include "engine/core/files/engine_file.h"
#include "platform/os/file_system.h"

namespace korvel {

// The waits for a database's locks (a transaction's, a write's, a table's) ask between their tries
// whether the work of the calling thread is to stop (a server whose client has gone): the wait then
// fails as one that ran out of tries does, and the work fails and gives up what it did. A scope
// installs the check for its thread; the short waits for the lock file's own guard never ask.
// Once a write of the scope's work has landed for good (a commit began, or a write outside a
// transaction ended), the work is no longer stopped: it could not be undone whole, so it runs to
// its end, and the check is not asked again.
class TLockWaitStop {
public:
    using TCheck = bool (*)(void* data);
    TLockWaitStop(TCheck check, void* data);
    ~TLockWaitStop();
    TLockWaitStop(const TLockWaitStop&) = delete;
    TLockWaitStop& operator=(const TLockWaitStop&) = delete;
    // Whether the check installed on this thread, if any, says to stop (never once a write landed).
    static bool Requested();
    // A write of this thread's work landed: a commit begins writing, or a write outside a
    // transaction ended. Kept for the scope's life.
    static void NoteLanded();
    // Whether a write landed since this thread's scope began.
    static bool Landed();

private:
    TCheck FPreviousCheck;
    void* FPreviousData;
    bool FPreviousLanded;
};

class TDataDirectoryLocks;

// What the lock-file manager needs of the database that owns it.
class ILockFileOwner {
public:
    virtual ~ILockFileOwner() = default;
    // The folder with its trailing path separator (may be empty for the in-memory database).
    virtual std::string LockFileDirectory() const = 0;
    virtual bool InMemory() const = 0;
    // The name of the database in error messages.
    virtual std::string ProperDataDirectoryName() const = 0;
    // The names (without extension) of the database's data files, in listing order.
    virtual void ListTableNames(std::vector<std::string>& names) = 0;
    // Whose work the database's locks are (its session): the locks every database object of one
    // holder takes in a folder's lock file count together. The database itself by default.
    virtual const void* LockHolder() const { return this; }
};

// The names without extension of the data files of a folder (or of the in-memory database).
void ListDataFileTableNames(const std::string& directory, bool inMemory, std::vector<std::string>& names);

enum TLockState : uint8_t { lsReadLocked = 1, lsWriteLocked = 2, lsTransLocked = 4 };
using TLockStates = uint8_t;

// The highest table ID a lock file can hold: the database-wide regions cover IDs 1 to 4096.
inline constexpr int32_t kMaxLockFileTables = 4096;

// The byte-level form of a lock file: the whole file for an UpdateCount and a list of names.
std::vector<uint8_t> EncodeLockFile(int32_t updateCount, const std::vector<std::string>& names);
// The UpdateCount that follows value (2147483647 is followed by 1).
int32_t NextUpdateCount(int32_t value);

// The lock entry of one table name.
class TDataTableLocks {
public:
    explicit TDataTableLocks(TDataDirectoryLocks* owner) : FDataDirectoryLocks(owner) {}
    // Lets go of a kept read byte (the lock file is still open).
    ~TDataTableLocks();
    TDataTableLocks(const TDataTableLocks&) = delete;
    TDataTableLocks& operator=(const TDataTableLocks&) = delete;

    // Loads the entry's name from a length byte and the bytes after it; returns the bytes used.
    int32_t Read(const uint8_t* buffer);
    // Stores the name (at most 255 bytes) the same way; returns the bytes written.
    int32_t Write(uint8_t* buffer) const;
    // Bytes the entry takes in the file.
    int32_t StoredSize() const;

    // Each returns whether this call took a new lock (the shared table then runs change detection).
    // A read byte kept from the last statement is taken back without a call: not a new lock.
    bool ReadLock();
    // keep: the end of a statement, whose byte may stay locked for the next one (kept_reads.h).
    void ReadUnlock(bool keep = false);
    bool WriteLock(bool transLock);
    void WriteUnlock(bool transUnlock);
    bool TransLock();
    void TransUnlock();
    // A statement of this process holds the read byte for all its reads (+1 at the hold's start,
    // -1 at its end). A write of this process to the table lets go of the byte for its time; once
    // neither the region nor the transaction byte is held any more, the byte is taken again while
    // a hold lasts, so that writers of other processes wait for the statement's end.
    void NoteReadHold(int32_t delta) { FReadHolds += delta; }
    bool ReadHoldOwed() const {
        return FReadHolds > 0 && !(FLockStates & (lsReadLocked | lsWriteLocked | lsTransLocked));
    }

    TDataDirectoryLocks* DataDirectoryLocks() const { return FDataDirectoryLocks; }
    TLockStates LockStates() const { return FLockStates; }
    void SetLockStates(TLockStates v) { FLockStates = v; }
    int32_t TableID() const { return FTableID; }
    void SetTableID(int32_t v) { FTableID = v; }
    const std::string& TableName() const { return FTableName; }
    void SetTableName(const std::string& v) { FTableName = v.substr(0, 255); }
    uint16_t ReadLockSlot() const { return FReadLockSlot; }
    std::string ProperDataDirectoryName() const;

    // First bytes of this table's transaction byte and region.
    int64_t TransByte() const;
    int64_t RegionFirst() const;

    // The kept byte's file offset, and its release by another thread under the registry's section
    // (false when the byte is not kept, or was taken back meanwhile).
    int64_t KeptByte() const;
    bool LetGoKept();

private:
    friend class keptreads::TRegistry;
    [[noreturn]] void RaiseTableError(uint16_t code) const;
    // Takes back a kept byte; false when there is none (after any release under way has ended).
    bool TakeBackKept();

    TDataDirectoryLocks* FDataDirectoryLocks;
    int32_t FTableID = 0;
    std::string FTableName;
    TLockStates FLockStates = 0;
    uint16_t FReadLockSlot = 0;
    // Whether this entry itself holds its transaction byte and its region. A state set by a
    // database-wide lock covers them without holding them, and only that lock releases them.
    bool FTransByteHeld = false;
    bool FRegionHeld = false;
    int32_t FReadHolds = 0;

    // The read byte kept past a statement's end. Other threads change FKeep only from ksKept, and
    // only under the registry's section; the owner's thread makes every other change.
    std::atomic<uint8_t> FKeep{keptreads::ksNone};
    std::atomic<uint16_t> FKeptSlot{0};
    std::atomic<uint32_t> FKeepUses{0};          // statement ends that kept the byte
    std::atomic<int64_t> FHeldSince{0};          // when the byte was freshly locked (steady ticks)
    std::atomic<bool> FKeepExpired{false};       // held past the bound: its statement lets it go
    std::atomic<int64_t> FLetGoAtBound{0};       // when a release at the bound was made (0: none)
    bool FArmed = false;                         // ever listed with the reaper (owner's thread)
    // The registry's, under its section.
    bool FListed = false;
    uint32_t FSeenUses = 0;
};

class TDataDirectoryLocks {
public:
    explicit TDataDirectoryLocks(ILockFileOwner* owner);
    // Frees the entries and closes the lock file; releases no locks (callers release theirs first).
    ~TDataDirectoryLocks();
    TDataDirectoryLocks(const TDataDirectoryLocks&) = delete;
    TDataDirectoryLocks& operator=(const TDataDirectoryLocks&) = delete;

    // Creates the lock file when missing, opens it and loads the entries. Never raises: a file that
    // cannot be created or opened, or carries the read-only attribute, gives read-only mode.
    void Open();

    // 9480 when the list already holds the most entries a lock file can have.
    void CheckTableLimit();
    // List position of the entry named tableName (case-insensitive), or -1.
    int32_t FindDataTable(const std::string& tableName) const;
    // The entry of the table, registered in the lock file when new.
    TDataTableLocks* AddDataTable(const std::string& tableName);

    // Database-wide locks of transactions, backups and restores.
    void TransLockDataDirectory();
    void TransUnlockDataDirectory();
    // journalFollows: a commit that writes its own journal next (which replays a left one it finds).
    void TransWriteLockDataDirectory(bool journalFollows = false);
    void TransWriteUnlockDataDirectory();
    // The end of a commit that keeps no lock: both regions go, with one release where they lie side
    // by side.
    void TransWriteAndTransUnlockDataDirectory();

    // A commit journal left in the folder by a writer that died (see write_journal.h). Checked
    // whenever a table's read, write or transaction lock is newly taken, so that no one reads a
    // table the dead writer left half-written.
    bool DeadJournalLeft() const;
    // Replays such a journal under the transaction-write region, letting go of this object's read
    // bytes first (they lie inside the region). Raises a lock error when this object holds a
    // table's write lock (the region cannot be had then) or the region stays busy, and the
    // replay's error when it fails. For a reader (reading), a journal of this process's own
    // commit that cannot be replayed now is left: false, and the reads see that commit anyway.
    // True when no dead journal is left.
    bool RecoverJournal(bool reading = false);
    // Before a table is read without a lock that would replay such a journal (exclusive and
    // read-only opens): replays it, or, when this process cannot write (a read-only database or
    // table), refuses the read with an error naming the journal until a writer has replayed it.
    void RecoverJournalBeforeUnlockedRead(bool readOnlyTable);
    // Before a table's files are opened by their path: the folder handle through which left
    // journals are looked for is let go when the path names another folder now (the folder was
    // renamed, removed or replaced), and the journal is looked for by its path from then on.
    void ConfirmJournalFolder();
    // Before a table's files are opened: waits (bounded) while a live swap or another opener's
    // settling holds the folder's swap record, then settles a table swap a dead process left
    // half-done (see table_swap.h), or, when this process cannot write, refuses the open with an
    // error naming the swap record until a writer has settled it.
    void RecoverSwapBeforeOpen(bool readOnlyTable);

    // Locking primitives (read-only mode: every call succeeds without touching the file).
    // mayStop: the wait fails early when TLockWaitStop says so.
    bool LockRandomByte(uint16_t& slot, uint16_t retries, uint16_t waitTime, int64_t first, bool mayStop = true);
    bool UnlockRandomByte(uint16_t slot, int64_t first);
    bool LockRange(uint16_t retries, uint16_t waitTime, int64_t lockLength, int64_t offset, bool mayStop = true);
    bool UnlockRange(int64_t lockLength, int64_t offset);
    // Releases two ranges with one call where nothing else this object's file holds lies between
    // them: 1 released, 0 not done (nothing released), -1 failed.
    int32_t UnlockRangePair(int64_t length1, int64_t offset1, int64_t length2, int64_t offset2);
    // Before a read lock of bytes first .. first + length - 1: lets the writers of this process
    // that wait for them since before go first (see writer_waits.h), when no database object of
    // this one's holder (its session) holds a lock of the file: the reader might hold what they
    // wait for.
    void GiveWayToWriters(int64_t first, int64_t length) const;

    // The guard of the file's contents.
    void ReadLockLockFile();
    void ReadUnlockLockFile();
    void WriteLockLockFile();
    void WriteUnlockLockFile();

    // Reads the entries added since the last read (nothing when UpdateCount is unchanged).
    void ReadDataTableLocks();
    // Rewrites the file from the list with the next UpdateCount.
    void WriteDataTableLocks();
    // One entry per data file of the folder, in listing order.
    void BuildDataTableLocks();
    void FreeDataTableLocks();

    ILockFileOwner* DataDirectory() const { return FDataDirectory; }
    const std::vector<std::unique_ptr<TDataTableLocks>>& DataTableLocksList() const { return FDataTableLocksList; }
    TEngineFile& LockFile() { return *FLockFile; }
    bool ReadOnly() const { return FReadOnly; }
    // Whether statements may keep their read bytes (a writable lock file on disk).
    bool KeepsReads() const { return FKeepsReads; }
    // The folder as opened, which names the lock file to this process's other database objects.
    const std::string& Folder() const { return FJournalFolder; }
    int32_t UpdateCount() const { return FUpdateCount; }
    uint16_t LockSlot() const { return FLockSlot; }
    std::string ProperDataDirectoryName() const;
    std::string LockFileName() const;

    // Regions of the lock map.
    int64_t GuardFirst() const;
    int64_t GuardLength() const;
    int64_t TransRegionFirst() const;
    int64_t TransRegionLength() const;
    int64_t TransWriteRegionFirst() const;
    int64_t TransWriteRegionLength() const;
    int64_t TableTransByte(int32_t tableID) const;
    int64_t TableRegionFirst(int32_t tableID) const;
    int64_t TableRegionLength() const;

private:
    [[noreturn]] void RaiseDatabaseError(uint16_t code) const;
    // Raises code naming the lock file (its table list cannot be read).
    [[noreturn]] void RaiseLockFileError(uint16_t code) const;
    // RecoverJournal's replay under the transaction-write region.
    void ReplayUnderRegion(const std::string& folder);
    // Takes (releases) a database-wide region, sets (clears) locked and marks every table entry.
    void LockDatabaseRegion(uint16_t retries, uint16_t waitTime, int64_t length, int64_t first, bool& locked,
                            TLockStates state);
    void UnlockDatabaseRegion(int64_t length, int64_t first, bool& locked, TLockStates state);
    std::unique_ptr<TDataTableLocks> NewEntry(int32_t id, const std::string& name) const;
    std::vector<std::string> EntryNames() const;
    // Creates the lock file with O_EXCL semantics (a physical file no one else can have created or be
    // writing), or the in-memory one; true when this call created it.
    bool CreateLockFile();
    // A physical lock file left empty by a creator that failed before writing it is rebuilt under an
    // exclusive open (only when no one else has it open).
    void RepairEmptyLockFile();
    // Rewrites a lock file whose table list cannot be read from the folder's tables, when no one
    // else (no other process, no other database object) has it open; false when someone has.
    bool RebuildDamagedLockFile();

    ILockFileOwner* FDataDirectory;
    std::unique_ptr<TEngineFile> FLockFile;
    int32_t FUpdateCount = 0;
    uint16_t FLockSlot = 0;
    std::vector<std::unique_ptr<TDataTableLocks>> FDataTableLocksList;
    bool FReadOnly = false;
    bool FKeepsReads = false;
    bool FRebuiltDamaged = false;
    // Counts ranges taken (+) and let go (-) in the file, by this object and with its holder's.
    void NoteHeld(int32_t delta);
    // Counts with the holder's other objects of the folder from now on (nothing is held yet).
    void ShareHeldRanges();

    // The ranges this object holds locked in the file (its kept read bytes included, which other
    // threads may let go), and those its holder's objects of the folder hold, this one's included
    // (none when the count could not be shared: this object's own count is used).
    std::atomic<int32_t> FHeldRanges{0};
    std::atomic<int32_t>* FHolderHeld = nullptr;
    const void* FHolder = nullptr;
    std::string FHolderFolder;
    // The folder and its journal's name, fixed when the lock file is opened: every statement's
    // lock looks for a left journal, and builds no path for it.
    std::string FJournalFolder;
    std::string FJournalName;
    // The folder opened with the lock file (an absolute path only): the journal is looked for in
    // it without walking the path on every lock, while FJournalFolderHeld says the path named it
    // when a table was last opened. Once that is no longer so, the handle is left unused (not
    // closed: a lock taken meanwhile may be looking through it) until the object goes.
    platform::FolderHandle FJournalFolderHandle;
    std::atomic<bool> FJournalFolderHeld{false};
    // The database-wide regions this object holds; entries added meanwhile get their states too.
    bool FTransLocked = false;
    bool FTransWriteLocked = false;
};

}  // namespace korvel
