// The cursor's public filter calls. Each changes the filter list, has the filters rebuild their
// bitmaps and key list under the table's read lock, then repositions the cursor on the new view:
// the filters themselves never move the cursor.
#include "engine/core/cursor/cursor.h"
#include "engine/core/cursor/locks.h"
#include "engine/core/filters/filter.h"

namespace korvel {

void TDataCursor::DropFilter(int32_t filterHandle, bool noRemoteCall) {
    if (FRemote) {
        if (!FIsOpen) return;
        if (noRemoteCall)
            FRemoteFilters.clear();
        else
            RemoteFilterStates(filterHandle, -1);
        return;
    }
    RemoveFilters(filterHandle);
    if (!FIsOpen) return;
    TReadLockScope scope(*this, TReadLockScope::TEntry::Lock, true);
    UpdateRangeSequenceNumbers();
    CombineFilters();
    BuildFilterKeys();
    RepositionCurrentRecord();
}

void TDataCursor::ActivateFilter(int32_t filterHandle) {
    if (FRemote) {
        if (FIsOpen) RemoteFilterStates(filterHandle, 1);
        return;
    }
    TFilter* one = SetFiltersActive(filterHandle, true);
    if (!FIsOpen) return;
    TReadLockScope scope(*this, TReadLockScope::TEntry::Lock, true);
    UpdateRangeSequenceNumbers();
    BuildActivatedFilters(one);
    RepositionCurrentRecord();
}

void TDataCursor::DeactivateFilter(int32_t filterHandle) {
    if (FRemote) {
        if (FIsOpen) RemoteFilterStates(filterHandle, 0);
        return;
    }
    SetFiltersActive(filterHandle, false);
    if (!FIsOpen) return;
    TReadLockScope scope(*this, TReadLockScope::TEntry::Lock, true);
    UpdateRangeSequenceNumbers();
    CombineFilters();
    BuildFilterKeys();
    RepositionCurrentRecord();
}

void TDataCursor::ResetFilter(int32_t filterHandle, const uint8_t* recordBuffer, void* clientData,
                              pEvaluateFieldCallback fieldCallback, int32_t localeID) {
    TReadLockScope scope(*this, TReadLockScope::TEntry::Lock, true);
    RebuildResetFilter(filterHandle, recordBuffer, clientData, fieldCallback, localeID);
    RepositionCurrentRecord();
}

}  // namespace korvel
