// The key range of the active index, and the refresh of range bounds and filter bitmaps after the
// table changed, after one record written or deleted, or after the range itself changed.
#include <algorithm>
#include <cstring>

#include "engine/core/cursor/cursor.h"
#include "engine/core/cursor/locks.h"
#include "engine/core/database/table.h"
#include "engine/core/engine/errors.h"
#include "engine/core/filters/filter.h"
#include "engine/core/tables/record.h"
#include "engine/core/remote/remote_cursor.h"
#include "engine/lib/support/keys.h"
#include "engine/lib/support/types.h"

namespace korvel {

void TDataCursor::ClearRange() {
    // A local cursor's range keys are set only with the range and zeroed when it goes: without a
    // range they are zeros already (each statement clears the range of every source table).
    if (FRangeInEffect || FRemote) {
        FBeginBuffer.fill(0);
        FEndBuffer.fill(0);
    }
    FBeginSequenceNumber = 1;
    FEndSequenceNumber = TotalRecordCount();
    FRangeInEffect = false;
}

void TDataCursor::UpdateRangeSequenceNumbers() {
    if (!FIsOpen) return;
    if (IsPhysicalNavigation() || !FRangeInEffect || FIndexPos == kNoIndexSelected) {
        FBeginSequenceNumber = 1;
        FEndSequenceNumber = TotalRecordCount();
        return;
    }
    TIndexTree tree = Tree();
    int32_t b = 0, e = 0;
    tree.ComputeRangeBounds(FBeginBuffer.data(), FEndBuffer.data(), b, e);
    NoteTree(tree);
    FBeginSequenceNumber = b;
    FEndSequenceNumber = e;
}

void TDataCursor::RefreshRangeAndFilters() {
    if (!FIsOpen) return;
    if (FFilterState) FFilterState->LiveValid = false;
    UpdateRangeSequenceNumbers();
    if (!FFiltersInEffect || FIndexPos == kNoIndexSelected) return;
    // A change met while the bitmaps are being built makes the build run once more at its end.
    if (FFilterState && FFilterState->Building > 0) {
        FFilterState->RebuildPending = true;
        return;
    }
    BuildFilters();
    CombineFilters();
    BuildFilterKeys();
}

void TDataCursor::SetBeginKey(const uint8_t* key) {
    FBeginBuffer.fill(0);
    std::memcpy(FBeginBuffer.data(), key, FKeySize);
}

void TDataCursor::SetEndKey(const uint8_t* key) {
    FEndBuffer.fill(0);
    std::memcpy(FEndBuffer.data(), key, FKeySize);
}

void TDataCursor::SetRange(bool keysProvided, const uint8_t* beginBuffer, int32_t beginFieldCount,
                           const uint8_t* endBuffer, int32_t endFieldCount) {
    if (!FIsOpen || IsPhysicalNavigation()) return;
    if (FRemote) {
        // Keys built here from the records (zeros for a missing one); the server fills the tails.
        TKeyBuffer begin{}, end{};
        if (beginBuffer) KeyOf(keysProvided, beginBuffer, begin.data());
        if (endBuffer) KeyOf(keysProvided, endBuffer, end.data());
        FRemote->SetRange(begin.data(), beginFieldCount, end.data(), endFieldCount);
        SetBeginKey(begin.data());
        SetEndKey(end.data());
        FRangeInEffect = true;
        PullRemoteState();
        return;
    }
    TReadLockScope scope(*this, TReadLockScope::TEntry::PrepareRead);
    auto build = [&](const uint8_t* buffer, int32_t fieldCount, bool high, uint8_t* key) {
        if (!buffer) return;  // a key of zeros
        KeyOf(keysProvided, buffer, key);
        if ((fieldCount > 0 && fieldCount < FKeyFieldCount) || !FKeyUnique) {
            if (fieldCount <= 0) fieldCount = FKeyFieldCount;
            FillKeyTail(key, PartialKeyLength(FKeyDesc, fieldCount, 0), high);
        }
    };
    TKeyBuffer begin{}, end{};
    build(beginBuffer, beginFieldCount, false, begin.data());
    build(endBuffer, endFieldCount, true, end.data());
    SetBeginKey(begin.data());
    SetEndKey(end.data());
    FRangeInEffect = true;
    RefreshRangeAndFilters();
    RepositionCurrentRecord();
}

void TDataCursor::ResetRange() {
    if (!FIsOpen) return;
    if (FRemote) {
        FRemote->ResetRange();
        FRangeInEffect = false;
        FBeginBuffer.fill(0);
        FEndBuffer.fill(0);
        PullRemoteState();
        return;
    }
    TReadLockScope scope(*this, TReadLockScope::TEntry::PrepareRead);
    ClearRange();
    RefreshRangeAndFilters();
    RepositionCurrentRecord();
}

void TDataCursor::RefreshRangeAndFilterUpdate(int32_t recordNumber, const uint8_t* recordBuffer,
                                              const uint8_t* oldRecordBuffer) {
    UpdateRangeSequenceNumbers();
    if (!FFiltersInEffect) return;
    UpdateFilterRecord(recordNumber, recordBuffer);
    CombineFilters();
    UpdateFilterKey(recordNumber, recordBuffer, oldRecordBuffer);
}

void TDataCursor::RefreshRangeAndFilterDelete(int32_t recordNumber, const uint8_t* recordBuffer) {
    UpdateRangeSequenceNumbers();
    if (!FFiltersInEffect) return;
    DeleteFilterRecord(recordNumber);
    CombineFilters();
    DeleteFilterKey(recordBuffer);
}

}  // namespace korvel
