// The cursor's side of the table's buffers and locks: flushing, record, table, read and write
// locks with the cursor brought up to date when another writer changed the table, semaphores and
// file sizes. Exclusive and read-only tables take no locks at all.
#include "engine/core/cursor/locks.h"

#include "engine/core/cursor/cursor.h"
#include "engine/core/database/table.h"
#include "engine/core/engine/errors.h"
#include "engine/core/remote/remote_cursor.h"

namespace korvel {

namespace {

// Resynchronises a cursor after a lock found the table changed (or its stamps differ).
void Resync(TDataCursor& c, bool changed) {
    if (changed || c.PerformChangeDetection()) c.ForceRefresh();
}

}  // namespace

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
    // The server's flush of a remote table reaches its disk.
    if (FRemote && FIsOpen) FRemote->FlushBuffers(true);
    if (FDataTable) FDataTable->FlushOSBuffers();
}

void TDataCursor::FreeBuffers(bool adjustBuffers, bool readHeaders, bool readIndexes) {
    if (FDataTable) FDataTable->FreeBuffers(adjustBuffers, readHeaders, readIndexes);
}

void TDataCursor::LockRecord(int32_t recordToLock) {
    if (FRemote && FIsOpen && !FExclusive && !FMarkedReadOnly) {
        // The server locks the record the cursor stands on as it reads it.
        if (recordToLock != 0 && recordToLock != PhysicalRecordNumber()) RaiseCursorError(KORVEL_RECLOCKFAILED);
        const uint16_t result = FRemote->GetCurrentRecord(nullptr, true);
        PullRemoteState();
        if (result != 0) RaiseCursorError(KORVEL_RECLOCKFAILED);
        FRemoteRecordLocked = true;
        return;
    }
    if (!FDataTable || FExclusive || FMarkedReadOnly) return;
    if (recordToLock == 0) recordToLock = PhysicalRecordNumber();
    const bool changed = FDataTable->LockRecord(recordToLock);
    TReadLockScope release(*this, TReadLockScope::TEntry::Nothing, true);
    // Outside strict change detection the lock leaves the table read lock held for us to release.
    if (!(DataSession() && DataSession()->StrictChangeDetection())) FReadLockHeld = true;
    Resync(*this, changed);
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

void TDataCursor::LockTable() {
    if (FRemote) {
        if (!FIsOpen || FExclusive || FMarkedReadOnly) return;
        FRemote->LockTable();
        FRemoteTableLocked = true;
        return;
    }
    if (!FDataTable || FExclusive || FMarkedReadOnly) return;
    Resync(*this, FDataTable->LockTable());
}

bool TDataCursor::TryLockTable() {
    if (!FDataTable || FExclusive || FMarkedReadOnly) return false;
    bool changed = false;
    if (!FDataTable->Locks().TryLockTable(changed)) return false;
    try {
        Resync(*this, changed);
    } catch (...) {
        FDataTable->UnlockTable();
        throw;
    }
    return true;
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

void TDataCursor::ReadLockTable() {
    if (!FDataTable || FExclusive || FMarkedReadOnly || FReadLockHeld) return;
    const bool changed = FDataTable->ReadLockTable();
    FReadLockHeld = true;
    if (changed || PerformChangeDetection() || FilterCallbackActive()) ForceRefresh();
}

void TDataCursor::ReadUnlockTable() {
    FChangedDuringRead = false;
    if (!FReadLockHeld || FBlockReadHold) return;
    FReadLockHeld = false;
    if (FDataTable && !FExclusive && !FMarkedReadOnly) FDataTable->ReadUnlockTable();
}

bool TDataCursor::BeginReadLockHold() {
    if (FBlockReadHold) return false;
    ReadLockTable();
    FBlockReadHold = FReadLockHeld;
    return FBlockReadHold;
}

void TDataCursor::EndReadLockHold() {
    FBlockReadHold = false;
    ReadUnlockTable();
}

bool TDataCursor::TryReadLockTable() {
    if (!FDataTable || FExclusive || FMarkedReadOnly || FReadLockHeld) return false;
    const bool changed = FDataTable->ReadLockTable();
    FReadLockHeld = true;
    return changed;
}

void TDataCursor::WriteLockTable() {
    if (!FDataTable || FExclusive || FMarkedReadOnly) return;
    // The write lock covers the read byte this table object may hold.
    if (FReadLockHeld) ReadUnlockTable();
    FDataTable->ReleaseOwnReadLock();
    Resync(*this, FDataTable->WriteLockTable());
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

}  // namespace korvel
