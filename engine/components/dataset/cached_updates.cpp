// Cached updates of the dataset core: the dataset's cursor is swapped for a cursor on a private
// in-memory copy of the rows it shows, and the copy's changes are later written into the table.
#include <memory>

#include "engine/components/dataset/dataset.h"
#include "engine/components/record/record.h"
#include "engine/core/cursor/cursor.h"
#include "engine/core/maintenance/cached_updates.h"

namespace korvel {

using namespace platform;

void TKORVELDataSet::BeginCachedUpdates() {
    CheckActive();
    if (FCache) return;
    CheckBrowseMode();
    TDataCursor& own = *FHandle;
    auto cache = std::make_unique<TCachedUpdates>(own);
    TDataCursor& copy = cache->GetCachedUpdatesCursor();
    // The dataset's record buffers and field numbers are those of its own cursor: the copy must
    // have the same record layout.
    if (copy.RecordSize() != own.RecordSize() || copy.FieldCount() != own.FieldCount() ||
        copy.BookmarkSize() != own.BookmarkSize())
        throw EDatabaseError("Cached updates are not available for this dataset");
    FCachedHandle = &own;
    FHandle = &copy;
    FCache = std::move(cache);
    try {
        // The copy holds only the rows that passed the filters and the range.
        SaveFiltersAndRanges();
        FHandle->SetToBegin();
        CursorPosChanged();
        Resync(0);
    } catch (...) {
        EndCaching();
        throw;
    }
}

void TKORVELDataSet::EndCaching(bool closing) noexcept {
    if (!FCache) return;
    FHandle = FCachedHandle;
    FCachedHandle = nullptr;
    FCache.reset();
    // The record object is bound to the dataset's cursor for the apply only.
    FCacheRecord.reset();
    if (closing) {
        // The filter handles and key buffers go with the cursor; the settings stay the dataset's.
        TDataSet::SetFiltered(FSaveFilters.Filtered);
        TDataSet::SetFilterText(FSaveFilters.Text);
        TDataSet::SetFilterOptions(FSaveFilters.Options);
        TDataSet::SetOnFilterRecord(std::move(FSaveFilters.OnFilterRecord));
        FSaveFilters = {};
    }
}

void TKORVELDataSet::ApplyCachedUpdates() {
    if (!FCache) return;
    CheckBrowseMode();
    struct TAfter {
        TKORVELDataSet& ds;
        ~TAfter() {
            ds.FCachedHandle->SetCacheErrorCallback(nullptr, nullptr);
            try {
                ds.CancelCachedUpdates();
            } catch (...) {
                // Runs as the apply returns or raises: the apply's own result or error stands.
            }
        }
    } after{*this};
    if (OnCachedUpdateError) FCachedHandle->SetCacheErrorCallback(this, &CacheErrorBridge);
    TCachedUpdates::ApplyCachedUpdatesToCursor(*FHandle, *FCachedHandle);
}

void TKORVELDataSet::CancelCachedUpdates() {
    if (!FCache) return;
    if (State() == TDataSetState::dsEdit || State() == TDataSetState::dsInsert || State() == TDataSetState::dsSetKey)
        Cancel();
    ClearFiltersAndRanges();
    EndCaching();
    RestoreFiltersAndRanges();
    FHandle->Refresh();
    CursorPosChanged();
    Resync(0);
}

void TKORVELDataSet::CacheErrorBridge(void* clientData, int32_t recordNumber, uint16_t, uint8_t* recordBuffer,
                                      uint8_t* oldRecordBuffer, const std::exception* e, uint8_t operationType,
                                      bool retrying, uint8_t& response) {
    auto& ds = *static_cast<TKORVELDataSet*>(clientData);
    if (!ds.OnCachedUpdateError || !e) return;
    if (!ds.FCacheRecord) ds.FCacheRecord = std::make_unique<TKORVELRecord>();
    TKORVELRecord& record = *ds.FCacheRecord;
    // The row arrives as the table's image (the table's own field numbering); a retry keeps the
    // image, and the record, as the handler left them.
    if (!retrying || !record.IsEditing()) {
        record.FinishEdit();
        record.Bind(ds.FCachedHandle, recordNumber, recordBuffer, oldRecordBuffer, true);
        record.Edit();
    }
    TUpdateAction action = TUpdateAction::uaFail;
    ds.OnCachedUpdateError(ds, record, *e, static_cast<TUpdateType>(operationType), action);
    switch (action) {
        case TUpdateAction::uaAbort: response = 1; break;
        case TUpdateAction::uaRetry: response = 2; break;
        case TUpdateAction::uaSkip:
        case TUpdateAction::uaApplied: response = 3; break;
        default: response = 0; break;
    }
    if (response != 2) record.FinishEdit();
}

}  // namespace korvel
