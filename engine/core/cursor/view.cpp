// The cursor's view of its table brought up to date: the range's bounds as sequence numbers, and the
// filters' bitmaps, count and key list after the table changed or after one record was written or
// deleted. These run under the lock their caller holds (a refresh, a public call, a record write)
// and take none themselves.
#include "engine/core/cursor/cursor.h"

#include "engine/core/filters/filter.h"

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
