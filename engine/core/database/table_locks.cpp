#include "engine/core/database/table_locks.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "engine/core/engine/engine.h"
#include "engine/core/engine/engine_instance.h"
#include "engine/core/engine/errors.h"
#include "engine/core/files/session.h"
#include "engine/lib/support/engine_error.h"

namespace korvel {

namespace {

void SleepMilliseconds(uint16_t ms) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The highest record number the data file's lock map has a byte for.
int32_t MaxLockableRecord() {
    TDataEngine* engine = GetDataEngine();
    return engine ? engine->MaximumNumRecords() : 0;
}

}  // namespace

TTableLocks::TTableLocks(ITableLockHost* host) : FHost(host) {
    FRecordLocks.Bits.SetBitCount(kInitialRecordBits);
    FTransactionRecordLocks.Bits.SetBitCount(kInitialRecordBits);
    FSemaphoreLocks.SetBitCount(kSemaphoreCount);
}

void TTableLocks::RaiseTableError(uint16_t code) const {
    TErrorContext context;
    context.TableName = FHost->ProperTableName();
    context.DatabaseName = FHost->ProperDataDirectoryName();
    RaiseError(code, context);
}

void TTableLocks::GrowRecordBitmaps(int32_t recordNumber) {
    if (FRecordLocks.Bits.BitCount() < recordNumber) FRecordLocks.Bits.SetBitCount(recordNumber);
    if (FTransactionRecordLocks.Bits.BitCount() < recordNumber) FTransactionRecordLocks.Bits.SetBitCount(recordNumber);
}

void TTableLocks::TRecordSet::Add(int32_t n) {
    if (Bits.BitSet(n) || n < 1 || n > Bits.BitCount()) return;
    Bits.SetBit(n);
    if (Count++ == 0) {
        First = Last = n;
    } else {
        First = std::min(First, n);
        Last = std::max(Last, n);
    }
}

void TTableLocks::TRecordSet::Remove(int32_t n) {
    if (!Bits.BitSet(n)) return;
    Bits.ClearBit(n);
    if (--Count == 0) First = Last = 0;
}

// ---- Lock-file table locks ---------------------------------------------------------------------

bool TTableLocks::ReadLockTable() {
    TDataTableLocks* entry = FHost->DataTableLocks();
    if (!entry || TableLockHeld()) return false;
    return entry->ReadLock() && FHost->PerformChangeDetection();
}

bool TTableLocks::ReadLockHeld() const {
    const TDataTableLocks* entry = FHost->DataTableLocks();
    return !entry || TableLockHeld() || (entry->LockStates() & (lsReadLocked | lsWriteLocked | lsTransLocked)) != 0;
}

void TTableLocks::ReadUnlockTable(bool keep) {
    TDataTableLocks* entry = FHost->DataTableLocks();
    if (entry && !TableLockHeld()) entry->ReadUnlock(keep);
}

bool TTableLocks::WriteLockTable() {
    TDataTableLocks* entry = FHost->DataTableLocks();
    if (!entry || TableLockHeld()) return false;
    // Outside a transaction the table's transaction byte is taken too.
    return entry->WriteLock(!FHost->InTransaction()) && FHost->PerformChangeDetection();
}

void TTableLocks::WriteUnlockTable() {
    TDataTableLocks* entry = FHost->DataTableLocks();
    // A write outside a transaction to a shared table is in it once its lock goes (a private one,
    // such as a statement's result, is nobody else's).
    if (entry && !FHost->InTransaction()) TLockWaitStop::NoteLanded();
    if (entry && !TableLockHeld()) entry->WriteUnlock(!FHost->InTransaction());
    RetakeHeldReadLock();
}

void TTableLocks::RetakeHeldReadLock() noexcept {
    TDataTableLocks* entry = FHost->DataTableLocks();
    if (!entry || !entry->ReadHoldOwed() || FHost->IsRemote()) return;
    try {
        if (entry->ReadLock()) FHost->PerformChangeDetection();
    } catch (...) {
        // The holding statement takes the lock again at its next read from the file.
    }
}

// ---- Record locks ------------------------------------------------------------------------------

bool TTableLocks::LockRecord(int32_t recordToLock, bool appendedSlot) {
    if (TableLockHeld()) return false;  // the table lock covers every record
    // Numbers outside the lock map would lock a semaphore's byte or nothing at all.
    if (recordToLock <= 0 || recordToLock > MaxLockableRecord() || CheckForRecordLock(recordToLock))
        RaiseTableError(KORVEL_RECLOCKFAILED);
    if (appendedSlot && FHost->InTransaction() && !FHost->IsRemote() && !CheckForTransactionRecordLock(recordToLock))
        LockAheadOfAppends(recordToLock);
    bool result = false;
    if (!CheckForTransactionRecordLock(recordToLock) && !FHost->IsRemote()) {
        const TDataSession& session = FHost->Session();
        if (!session.StrictChangeDetection()) result = ReadLockTable();
        for (int32_t i = 0; !FHost->LockRecordByte(recordToLock);) {
            // Waiting without the table read lock lets writers finish.
            ReadUnlockTable();
            if (++i > session.LockRetries()) RaiseTableError(KORVEL_RECLOCKFAILED);
            SleepMilliseconds(session.LockWait());
            result = ReadLockTable() || result;
        }
    }
    GrowRecordBitmaps(recordToLock);
    FRecordLocks.Add(recordToLock);
    FTransactionRecordLocks.Remove(recordToLock);
    return result;
}

void TTableLocks::UnlockRecord(int32_t recordToUnlock) {
    if (TableLockHeld()) return;
    if (recordToUnlock <= 0 ||
        (!CheckForRecordLock(recordToUnlock) && !CheckForTransactionRecordLock(recordToUnlock)))
        RaiseTableError(KORVEL_UNLOCKFAILED);
    if (FHost->InTransaction()) {
        GrowRecordBitmaps(recordToUnlock);
        FTransactionRecordLocks.Add(recordToUnlock);
    } else {
        if (!FHost->IsRemote() && !FHost->UnlockRecordByte(recordToUnlock)) RaiseTableError(KORVEL_UNLOCKFAILED);
        FTransactionRecordLocks.Remove(recordToUnlock);
    }
    FRecordLocks.Remove(recordToUnlock);
}

// ---- Table lock --------------------------------------------------------------------------------

bool TTableLocks::LockTable() {
    if (FTableLock || FRecordLocks.Count > 0 || FTransactionRecordLocks.Count > 0)
        RaiseTableError(KORVEL_LOCKED);
    bool changed = false;
    if (!TakeTableLock(true, changed)) RaiseTableError(KORVEL_LOCKED);
    return changed;
}

bool TTableLocks::TryLockTable(bool& changed) {
    changed = false;
    if (TableLockHeld() || FRecordLocks.Count > 0 || FTransactionRecordLocks.Count > 0)
        return false;
    return TakeTableLock(false, changed);
}

bool TTableLocks::TakeTableLock(bool wait, bool& changed) {
    if (!FTransactionTableLock && !FHost->IsRemote()) {
        const TDataSession& session = FHost->Session();
        for (int32_t i = 0; !FHost->LockTableRange();) {
            if (!wait || ++i > session.LockRetries()) return false;
            SleepMilliseconds(session.LockWait());
        }
        // No lock-file lock brought change detection, so it runs here.
        TDataTableLocks* entry = FHost->DataTableLocks();
        if (!entry || entry->LockStates() == 0) changed = FHost->PerformChangeDetection();
    }
    FTableLock = true;
    return true;
}

void TTableLocks::UnlockTable() {
    if (!FTableLock && !FTransactionTableLock) RaiseTableError(KORVEL_UNLOCKFAILED);
    if (FHost->InTransaction()) {
        FTransactionTableLock = true;
    } else {
        if (!FHost->IsRemote() && !FHost->UnlockTableRange()) RaiseTableError(KORVEL_UNLOCKFAILED);
        FTransactionTableLock = false;
    }
    FTableLock = false;
}

void TTableLocks::UnlockAll(bool transactionLocks) {
    if (transactionLocks && !FHost->InTransaction() && !FHost->IsRemote() && !TableLockHeld()) {
        UnlockTransactionRuns();
    } else {
        const TRecordSet& records = transactionLocks ? FTransactionRecordLocks : FRecordLocks;
        // The set changes while it is walked: collect first.
        std::vector<int32_t> held;
        held.reserve(static_cast<size_t>(records.Count));
        for (int32_t n = records.First - 1; held.size() < static_cast<size_t>(records.Count) &&
                                            records.Bits.NextBitSet(n);)
            held.push_back(n);
        for (int32_t n : held) UnlockRecord(n);
    }
    if (transactionLocks ? FTransactionTableLock : FTableLock) UnlockTable();
}

void TTableLocks::LockAheadOfAppends(int32_t first) {
    // Each run twice the last, so that a long transaction takes few and a short one reserves little.
    const int32_t last = FAheadRuns.empty() ? kFirstAheadRun / 2 : FAheadRuns.back().second;
    const int32_t count = static_cast<int32_t>(std::min<int64_t>(
        {static_cast<int64_t>(last) * 2, kLongestAheadRun, static_cast<int64_t>(MaxLockableRecord()) - first + 1}));
    // One attempt: when any of the bytes is held, the record is locked on its own as usual.
    if (count < 2 || !FHost->LockRecordBytes(first, count)) return;
    FAheadRuns.emplace_back(first, count);
    GrowRecordBitmaps(first + count - 1);
    // None of them was held (the region could not have been locked): all are the transaction's now.
    for (int32_t n = first; n < first + count; ++n) FTransactionRecordLocks.Add(n);
}

void TTableLocks::UnlockTransactionRuns() {
    TRecordSet& records = FTransactionRecordLocks;
    // A record of a region locked ahead that is still held goes on as a lock of its own; the runs
    // around it are then released as usual.
    for (const auto& [first, count] : FAheadRuns) {
        for (int32_t n = first - 1; FRecordLocks.Count > 0 && FRecordLocks.Bits.NextBitWithin(n, first + count - 1, true);)
            if (!FHost->IsolateRecordByte(n)) RaiseTableError(KORVEL_UNLOCKFAILED);
    }
    FAheadRuns.clear();
    for (int32_t next = records.First - 1; records.Count > 0;) {
        int32_t first = next;
        if (!records.Bits.NextBitSet(first)) break;
        // The run ends before the next clear position (or at the bitmap's end).
        int32_t end = first;
        const int32_t last = records.Bits.NextBitClear(end) ? end - 1 : records.Bits.BitCount();
        const int32_t count = last - first + 1;
        if (FHost->UnlockRecordBytes(first, count)) {
            for (int32_t n = first; n <= last; ++n) {
                records.Remove(n);
                FRecordLocks.Remove(n);
            }
        } else {
            // One by one, each reporting its own failure.
            for (int32_t n = first; n <= last; ++n) UnlockRecord(n);
        }
        next = last;
    }
}

// ---- Semaphores --------------------------------------------------------------------------------

bool TTableLocks::LockSemaphore(int32_t semaphoreToLock) {
    if (semaphoreToLock <= 0 || semaphoreToLock > kSemaphoreCount) return false;
    const TDataSession& session = FHost->Session();
    for (int32_t i = 0; !FHost->LockSemaphoreByte(semaphoreToLock);) {
        if (++i > session.LockRetries()) return false;
        SleepMilliseconds(session.LockWait());
    }
    FSemaphoreLocks.SetBit(semaphoreToLock);
    return true;
}

bool TTableLocks::UnlockSemaphore(int32_t semaphoreToUnlock) {
    if (semaphoreToUnlock <= 0 || semaphoreToUnlock > kSemaphoreCount) return false;
    if (!FHost->UnlockSemaphoreByte(semaphoreToUnlock)) return false;
    FSemaphoreLocks.ClearBit(semaphoreToUnlock);
    return true;
}

void TTableLocks::UnlockAllSemaphores() {
    for (int32_t s = 0; FSemaphoreLocks.NextBitSet(s);) UnlockSemaphore(s);
}

}  // namespace korvel
