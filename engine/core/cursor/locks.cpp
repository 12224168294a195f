// The cursor's side of the table's buffers and locks at the lowest level: flushing, letting go of
// record, table, read and write locks, the read lock a cache miss takes and the plain read-lock
// try (neither refreshes the cursor), semaphores and file sizes. The locks that bring the cursor
// up to date when another writer changed the table are in refresh.cpp. Exclusive and read-only
// tables take no locks at all.
#include "engine/core/cursor/locks.h"

#include "engine/core/cursor/cursor.h"
#include "engine/core/database/table.h"
#include "engine/core/engine/errors.h"
#include "engine/core/remote/remote_cursor.h"

namespace korvel {

void TDataCursor::FlushBuffers(bool forceFlush, bool adjustBuffers, bool forceDataHeader, bool forceIndexHeader,
                               bool forceBlobHeader) {
    if (FRemote) {
        if (FIsOpen) FRemote->FlushBuffers(forceFlush, adjustBuffers, forceDataHeader, forceIndexHeader, forceBlobHeader);
        return;
    }
    if (!FDataTable) return;
    // An exclusive table keeps its writes in its cache until they fill it; the flush then comes
    // between operations, where the files are consistent, as one journalled write.
    const bool full = FExclusive && !forceFlush && FDataTable->WriteCacheFull();
    if (forceFlush || !FExclusive || full)
        FDataTable->FlushBuffers(adjustBuffers || full, forceDataHeader, forceIndexHeader, forceBlobHeader, false);
    else
        FDataTable->UpdateHeaderStamps(forceDataHeader, forceIndexHeader, forceBlobHeader);
    SynchLastUpdateStamps();
}

void TDataCursor::FlushOSBuffers() {
    // The server has the operating system write the remote table's files.
    if (FRemote && FIsOpen) FRemote->FlushOSBuffers();
    if (FDataTable) FDataTable->FlushOSBuffers();
}

void TDataCursor::FreeBuffers(bool adjustBuffers, bool readHeaders, bool readIndexes) {
    if (FDataTable) FDataTable->FreeBuffers(adjustBuffers, readHeaders, readIndexes);
}

bool TDataCursor::LeaveMemory() {
    if (FRemote || !FDataTable || !FExclusive || !FIsOpen) return true;
    return FDataTable->LeaveMemory();
}

void TDataCursor::UnlockRecord(int32_t recordToUnlock) {
    if (FRemote) {
        if (!FIsOpen || FExclusive || FMarkedReadOnly) return;
        FRemote->UnlockRecord(recordToUnlock);
        FRemoteRecordLocked = false;
        return;
    }
    if (!FDataTable || FExclusive || FMarkedReadOnly) return;
    if (recordToUnlock == 0) recordToUnlock = PhysicalRecordNumber();
    FDataTable->UnlockRecord(recordToUnlock);
}

bool TDataCursor::RecordIsLocked() const {
    if (FRemote) return FRemoteRecordLocked;
    return FDataTable && FDataTable->Locks().RecordIsLocked(PhysicalRecordNumber());
}

void TDataCursor::UnlockTable() {
    if (FRemote) {
        if (!FIsOpen || FExclusive || FMarkedReadOnly) return;
        FRemote->UnlockTable();
        FRemoteTableLocked = false;
        return;
    }
    if (!FDataTable || FExclusive || FMarkedReadOnly) return;
    FDataTable->UnlockTable();
}

bool TDataCursor::TableIsLocked() const {
    if (FRemote) return FRemoteTableLocked;
    return FDataTable && FDataTable->Locks().TableIsLocked();
}

void TDataCursor::ReadUnlockTable(bool keep) {
    FChangedDuringRead = false;
    if (!FReadLockHeld || FBlockReadHold) return;
    FReadLockHeld = false;
    if (FDataTable && !FExclusive && !FMarkedReadOnly) FDataTable->ReadUnlockTable(keep);
}

void TDataCursor::EndReadLockHold(bool keep) {
    if (FBlockReadHold && FDataTable) FDataTable->NoteReadHold(-1);
    FBlockReadHold = false;
    ReadUnlockTable(keep);
}

bool TDataCursor::TryReadLockTable() {
    if (!FDataTable || FExclusive || FMarkedReadOnly || FReadLockHeld) return false;
    const bool changed = FDataTable->ReadLockTable();
    FReadLockHeld = true;
    return changed;
}

void TDataCursor::WriteUnlockTable() {
    if (!FDataTable || FExclusive || FMarkedReadOnly) return;
    FDataTable->WriteUnlockTable();
}

bool TDataCursor::LockSemaphore(int32_t semaphore) {
    if (FRemote) return FIsOpen && semaphore >= 1 && semaphore <= TTableLocks::kSemaphoreCount && FRemote->LockSemaphore(semaphore);
    if (!FDataTable || semaphore < 1 || semaphore > TTableLocks::kSemaphoreCount) return false;
    return FDataTable->LockSemaphore(semaphore);
}

bool TDataCursor::UnlockSemaphore(int32_t semaphore) {
    if (FRemote) return FIsOpen && semaphore >= 1 && semaphore <= TTableLocks::kSemaphoreCount && FRemote->UnlockSemaphore(semaphore);
    if (!FDataTable || semaphore < 1 || semaphore > TTableLocks::kSemaphoreCount) return false;
    return FDataTable->UnlockSemaphore(semaphore);
}

int64_t TDataCursor::DataFileSize() const { return FDataTable ? FDataTable->DataFileSize() : 0; }
int64_t TDataCursor::IndexFileSize() const { return FDataTable ? FDataTable->IndexFileSize() : 0; }
int64_t TDataCursor::BlobFileSize() const { return FDataTable ? FDataTable->BlobFileSize() : 0; }

int64_t TDataCursor::TableSize() const {
    if (!FIsOpen) return 0;
    if (FRemote) return FRemote->TableSize();
    return DataFileSize() + IndexFileSize() + BlobFileSize();
}

bool TDataCursor::HoldsReadLock() const { return FReadLockHeld && (!FDataTable || FDataTable->ReadLockHeld()); }

// The read lock a cache miss takes inside a read. A change it finds is only marked (the miss's
// B-tree walk restarts from the root); the cursor is not refreshed here. A lock this cursor took
// and another cursor of the table let go of is taken again, as if none had been held.
bool TDataCursor::LockBeforeMiss() {
    if (!FDataTable || FExclusive || FMarkedReadOnly || HoldsReadLock()) return true;
    const bool changed = FDataTable->ReadLockTable();
    FReadLockHeld = true;
    if (changed) {
        FChangedDuringRead = true;
        return false;
    }
    return true;
}

}  // namespace korvel
