#pragma once
// The locks a shared table takes: its read and write locks in the lock file (with change
// detection when one is newly taken), and the locks in its data file: one per record, one for the
// whole table and 1024 numbered semaphores. Bitmaps remember which locks this table object holds;
// inside a transaction released record and table locks stay held in the file until it ends, and
// its end releases each run of adjacent records with one call. Counts and bounds of the set bits
// spare the checks and the release from walking the whole bitmaps.
//
// Data-file lock map (bytes far beyond the end of the file):
//   record n       RecordLockByte - n                 1 byte, n = 1 .. MaximumNumRecords
//   whole table    RecordLockByte - RecordLockRange   RecordLockRange bytes (every record's byte)
//   semaphore s    SemaphoreLockByte - s              1 byte, s = 1 .. 1024
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/database/lock_file.h"
#include "engine/lib/support/bitmap.h"

namespace korvel {

class TDataSession;

// What the locks need of the shared table that owns them.
class ITableLockHost {
public:
    virtual ~ITableLockHost() = default;
    // Single attempts on the data file's lock map; true when the lock was taken or released.
    virtual bool LockRecordByte(int32_t recordNumber) = 0;
    virtual bool UnlockRecordByte(int32_t recordNumber) = 0;
    // Releases the bytes of records first .. first + count - 1, each locked on its own, with one
    // call; false (none released) when it cannot, and they are then released one by one.
    virtual bool UnlockRecordBytes(int32_t /*first*/, int32_t /*count*/) { return false; }
    // One attempt at the bytes of records first .. first + count - 1 as one lock; false when any of
    // them is held (or the host cannot).
    virtual bool LockRecordBytes(int32_t /*first*/, int32_t /*count*/) { return false; }
    // Makes record n's byte, locked with others by LockRecordBytes, a lock of its own, so that it can
    // be released alone; nothing is released.
    virtual bool IsolateRecordByte(int32_t /*recordNumber*/) { return false; }
    virtual bool LockTableRange() = 0;
    virtual bool UnlockTableRange() = 0;
    virtual bool LockSemaphoreByte(int32_t semaphore) = 0;
    virtual bool UnlockSemaphoreByte(int32_t semaphore) = 0;
    // The table's lock-file entry; nullptr for exclusive and read-only tables (no table locks).
    virtual TDataTableLocks* DataTableLocks() const = 0;
    virtual bool InTransaction() const = 0;
    virtual bool IsRemote() const = 0;
    // LockRetries, LockWait and StrictChangeDetection.
    virtual const TDataSession& Session() const = 0;
    // Compares the table's files with what the table last saw; true when another writer changed them.
    virtual bool PerformChangeDetection() = 0;
    virtual std::string ProperTableName() const = 0;
    virtual std::string ProperDataDirectoryName() const = 0;
};

class TTableLocks {
public:
    static constexpr int32_t kInitialRecordBits = 8192;
    static constexpr int32_t kSemaphoreCount = 1024;

    explicit TTableLocks(ITableLockHost* host);

    // Table locks of the lock file; each returns whether change detection found a change.
    bool ReadLockTable();
    // keep: the end of a statement (see kept_reads.h).
    void ReadUnlockTable(bool keep = false);
    // Whether this table object holds a lock that keeps other processes' writers out (its read or
    // write lock, a transaction's or the table lock), or needs none.
    bool ReadLockHeld() const;
    bool WriteLockTable();
    void WriteUnlockTable();
    // Once this process's write is over (neither region nor transaction byte held), takes the read
    // byte again for a statement holding it for all its reads (TDataTableLocks::NoteReadHold), with
    // change detection; a byte not to be had now is left to that statement's next read from the file.
    void RetakeHeldReadLock() noexcept;

    // Record locks (10258 / 10242); LockRecord returns whether change detection found a change
    // while it took the table read lock, which it leaves held for the caller to release.
    // AppendedSlot: the record is a slot a transaction appends past the table's last one. No other
    // process can see or reach such slots before the commit (the transaction keeps other writers
    // out, and the committed count ends below them), so the slots that later appends will take are
    // locked with it in one call, as the transaction's (kept until it ends).
    bool LockRecord(int32_t recordToLock, bool appendedSlot = false);
    void UnlockRecord(int32_t recordToUnlock);
    // The whole-table lock (10241 / 10242).
    bool LockTable();
    // One attempt at the whole-table lock, without waiting: false when this table object holds
    // record locks or the table lock already, or when another holder's lock is in the way. Changed
    // tells whether change detection found a change.
    bool TryLockTable(bool& changed);
    void UnlockTable();
    // TransactionLocks: the locks kept for the transaction; otherwise the ones held now.
    void UnlockAll(bool transactionLocks);

    // Semaphores report failure by their result only.
    bool LockSemaphore(int32_t semaphoreToLock);
    bool UnlockSemaphore(int32_t semaphoreToUnlock);
    void UnlockAllSemaphores();

    bool CheckForRecordLock(int32_t recordNum) const { return FRecordLocks.Bits.BitSet(recordNum); }
    bool CheckForTransactionRecordLock(int32_t recordNum) const {
        return FTransactionRecordLocks.Bits.BitSet(recordNum);
    }
    bool RecordIsLocked(int32_t recordNum) const { return recordNum != 0 && CheckForRecordLock(recordNum); }
    bool TableIsLocked() const { return FTableLock; }
    bool TransactionTableLock() const { return FTransactionTableLock; }
    bool SemaphoreIsLocked(int32_t s) const { return FSemaphoreLocks.BitSet(s); }
    const TDataBitmap& RecordLocks() const { return FRecordLocks.Bits; }
    const TDataBitmap& TransactionRecordLocks() const { return FTransactionRecordLocks.Bits; }

private:
    [[noreturn]] void RaiseTableError(uint16_t code) const;
    bool TableLockHeld() const { return FTableLock || FTransactionTableLock; }
    bool TakeTableLock(bool wait, bool& changed);
    void GrowRecordBitmaps(int32_t recordNumber);

    // A set of record numbers with its count and bounds (no set bit lies outside First .. Last).
    struct TRecordSet {
        TDataBitmap Bits;
        int32_t Count = 0;
        int32_t First = 0;
        int32_t Last = 0;
        void Add(int32_t n);
        void Remove(int32_t n);
    };
    // Releases the transaction's record locks after it ended, a run of adjacent records at a time.
    void UnlockTransactionRuns();
    // Locks appended slots from first on as one region, kept for the transaction.
    void LockAheadOfAppends(int32_t first);
    static constexpr int32_t kFirstAheadRun = 16;
    static constexpr int32_t kLongestAheadRun = 1024;

    ITableLockHost* FHost;
    TRecordSet FRecordLocks;
    TRecordSet FTransactionRecordLocks;
    // The regions locked ahead of appends in the running transaction (first record, count): a run
    // released at its end may cut through one, around a record still held then.
    std::vector<std::pair<int32_t, int32_t>> FAheadRuns;
    bool FTableLock = false;
    bool FTransactionTableLock = false;
    TDataBitmap FSemaphoreLocks;
};

}  // namespace korvel
