// Bringing the cursor up to date with its table, and the table locks that may need it. The lock is
// always taken first; when it finds that another writer changed the table (or the stamps differ, or
// a callback filter must be asked again), the refresh runs under that lock: the update stamps are
// taken over, the range bounds and filter bitmaps rebuilt and the cursor repositioned. Nothing the
// refresh runs takes a lock that refreshes, so a refresh never starts another one.
#include "engine/core/cursor/cursor.h"
#include "engine/core/cursor/locks.h"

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

// ---- Change detection and refresh ---------------------------------------------------------------

// Takes over the table's update stamps, rebuilds the range bounds and the filters and repositions
// the cursor. Runs under the read lock its caller took (ReadLockTable, a record or table lock), or,
// from DetectTableChanges, under the one the first cache miss takes, which it lets go at its end.
void TDataCursor::ForceRefresh(bool reposition) {
    if (FRemote) {
        Refresh();
        return;
    }
    const bool hadReadLock = HoldsReadLock();
    SynchLastUpdateStamps();
    RefreshRangeAndFilters();
    if (reposition) RepositionCurrentRecord();
    // A read lock that a cache miss took here is this call's own.
    if (!hadReadLock) ReadUnlockTable();
}

void TDataCursor::DetectTableChanges() {
    if (FNoCursorChangeDetection || !PerformChangeDetection()) return;
    ForceRefresh();
}

void TDataCursor::PrepareRead() {
    if (DataSession() && DataSession()->StrictChangeDetection())
        ReadLockTable();
    else
        DetectTableChanges();
}

void TDataCursor::Refresh() {
    if (!FIsOpen) return;
    if (FRemote) {
        FRemote->Refresh();
        PullRemoteState();
        return;
    }
    ReadLockTable();
    ReadUnlockTable();
}

// ---- Locks that bring the cursor up to date -----------------------------------------------------

// The lock first (held from here on, so whatever the refresh reads sees the table as it is), then
// the refresh when the table changed, its stamps differ or a callback filter must be asked again.
void TDataCursor::ReadLockTable() {
    if (!FDataTable || FExclusive || FMarkedReadOnly || HoldsReadLock()) return;
    const bool changed = FDataTable->ReadLockTable();
    FReadLockHeld = true;
    if (changed || PerformChangeDetection() || FilterCallbackActive()) ForceRefresh();
}

bool TDataCursor::BeginReadLockHold() {
    if (FBlockReadHold) return false;
    ReadLockTable();
    FBlockReadHold = FReadLockHeld;
    if (FBlockReadHold && FDataTable) FDataTable->NoteReadHold(1);
    return FBlockReadHold;
}

void TDataCursor::LockRecord(int32_t recordToLock, bool appendedSlot) {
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
    const bool changed = FDataTable->LockRecord(recordToLock, appendedSlot);
    TReadLockScope release(*this, TReadLockScope::TEntry::Nothing, true);
    // Outside strict change detection the lock leaves the table read lock held for us to release.
    if (!(DataSession() && DataSession()->StrictChangeDetection())) FReadLockHeld = true;
    Resync(*this, changed);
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

void TDataCursor::WriteLockTable() {
    if (!FDataTable || FExclusive || FMarkedReadOnly) return;
    // The write lock covers the read byte this table object may hold.
    if (FReadLockHeld) ReadUnlockTable();
    FDataTable->ReleaseOwnReadLock();
    Resync(*this, FDataTable->WriteLockTable());
}

}  // namespace korvel
