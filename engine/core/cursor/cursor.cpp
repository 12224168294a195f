// Cursor lifecycle: construction, open and close (of a local table, or of the server's cursor in a
// remote session), the index build of a table whose index file had to be re-created, names, and
// the cache-error callback. The lowest layer of the cursor is in access.cpp, the refresh in
// refresh.cpp.
#include "engine/core/cursor/cursor.h"
#include "engine/core/cursor/locks.h"

#include <algorithm>
#include <cstring>

#include "engine/core/database/table.h"
#include "engine/core/engine/engine.h"
#include "engine/core/engine/errors.h"
#include "engine/core/filters/filter.h"
#include "engine/core/tables/record.h"
#include "engine/core/remote/remote_cursor.h"
#include "engine/lib/support/engine_error.h"
#include "engine/lib/support/keys.h"
#include "engine/lib/support/os.h"
#include "engine/lib/support/types.h"

namespace korvel {

TDataCursor::TDataCursor(TDataDirectory& owner) : FDataDirectory(owner) {
    InstallLockBeforeMiss();
    FDataDirectory.AddDataCursor(this);
}

TDataCursor::~TDataCursor() {
    FDataDirectory.RemoveDataCursor(this);
    try {
        Reset();
    } catch (...) {
        // A destructor never throws: the table close already reported what it could.
    }
}

void TDataCursor::InstallLockBeforeMiss() {
    static const bool installed = [] {
        TDataTable::SetLockBeforeMiss(
            [](TDataTable&, TDataCursor* cursor) { return cursor == nullptr || cursor->LockBeforeMiss(); });
        return true;
    }();
    (void)installed;
}

void TDataCursor::Reset() {
    CloseCursor(true);
    // A server cursor of a closed cursor (made for a table request) goes with it.
    FRemote = nullptr;
    FOwnedRemote.reset();
}

void TDataCursor::CheckCallbacks(void* newClientData) {
    if (FProgressCallback) FProgressClientData = newClientData;
    if (FSteppedProgressCallback) FSteppedProgressClientData = newClientData;
    if (FLogCallback) FLogClientData = newClientData;
    if (FDataLostCallback) FDataLostClientData = newClientData;
}

// ---- Open and close ------------------------------------------------------------------------------

void TDataCursor::OpenCursor(bool initializeOnly) {
    if (FIsOpen) return;
    if (IsRemote()) {
        OpenRemote();
        return;
    }
    FFieldDefinitions.clear();
    FIndexPos = kNoIndexSelected;
    if (!initializeOnly) {
        FDataTable = static_cast<TDataTable*>(FDataDirectory.OpenDataTable(
            FTableName, FErrorTableName, FExclusive, FTemporary, FResultSet, FSourceTable, FSystemOpen,
            !(FRepairing || FAlteringStructure)));
    }
    if (!FDataTable) RaiseCursorError(KORVEL_HEADERCORRUPT);
    if (FWrittenBeside) FDataTable->SetWrittenBeside(true);
    FIsOpen = true;
    try {
        if (FDataTable->ReadOnly()) FReadOnly = true;
        FMarkedReadOnly = FDataTable->MarkedReadOnly();
        if (FMarkedReadOnly) FReadOnly = true;
        FExclusive = FExclusive || FDataTable->Exclusive();
        FLocaleID = FDataTable->DataFile().LocaleID();
        FFieldCount = FDataTable->FieldCount();
        SynchLastUpdateStamps();
        ReloadFieldMapping();
        FCurrentRecordNumber = 0;
        FPages = std::make_unique<TIndexFilePages>(FDataTable->IndexFile(), this);
        FPos = std::make_unique<TTreePosition>();
        FSequenceNumber = 1;
        FBeginSequenceNumber = 1;
        FEndSequenceNumber = TotalRecordCount();
        FRangeInEffect = false;
        FBeginBuffer.fill(0);
        FEndBuffer.fill(0);
        FFiltersInEffect = false;
        FFilterRecordCount = 0;
        FBOF = false;
        FEOF = false;
        if (FDataTable->MissingIndex()) {
            WriteLockTable();
            try {
                RebuildMissingIndexes();
                FlushBuffers(true, false, false, true, false);
            } catch (...) {
                WriteUnlockTable();
                throw;
            }
            WriteUnlockTable();
            FBeginSequenceNumber = 1;
            FEndSequenceNumber = TotalRecordCount();
        }
        if (FRepairing) return;
        SelectIndex(FSourceTable ? kPhysicalIndexPos : 0);
        {
            TReadLockScope scope(*this, TReadLockScope::TEntry::PrepareRead);
            RefreshRangeAndFilters();
        }
        SetToBegin();
    } catch (...) {
        try {
            CloseCursor(true);
        } catch (...) {
            // The open's own error is the one to report.
        }
        throw;
    }
}

void TDataCursor::CloseCursor(bool freeIfTemporary) {
    if (!FIsOpen) return;
    // The cursor's filters end with it.
    FFilterState.reset();
    FFilterOrdinal = 0;
    FFiltersInEffect = false;
    FRangeInEffect = false;
    FBeginBuffer.fill(0);
    FEndBuffer.fill(0);
    FCurrentRecord.clear();
    FCurrentPending = false;
    FLastRecord.clear();
    FScratchRecord.clear();
    FHashRecord.clear();
    FCurrentRecordNumber = 0;
    FSequenceNumber = 0;
    FBeginSequenceNumber = 0;
    FEndSequenceNumber = 0;
    FFilterRecordCount = 0;
    FBOF = false;
    FEOF = false;
    FCurRecordNumber = 0;
    // Whatever the parameters' write does, the table is released and the cursor closed.
    struct TCloseTail {
        TDataCursor& C;
        bool FreeIfTemporary;
        ~TCloseTail() {
            if (C.FReadLockHeld) {
                try {
                    C.ReadUnlockTable();
                } catch (...) {
                    // The close goes on whatever the unlock reports: the cursor lets go of the table next.
                }
            }
            C.FBlobBuffers.clear();
            C.FPos.reset();
            C.FPages.reset();
            if (C.FDataTable) {
                TDataTable* t = C.FDataTable;
                C.FDataTable = nullptr;
                try {
                    C.FDataDirectory.CloseDataTable(t, FreeIfTemporary, C.FResultSet, C.FSourceTable,
                                                    C.FSystemOpen);
                } catch (...) {
                    // A close runs to its end: the cursor is reset whatever the table's close reports.
                }
            }
            C.FLocaleID = 0;
            C.FreeFieldMapping();
            C.FFieldCount = 0;
            C.FRecordSize = 0;
            C.FHasValidityChecks = C.FHasDefaultValues = C.FHasExpressionFields = C.FHasAutoIncFields = false;
            C.FProgressCallback = nullptr;
            C.FProgressClientData = nullptr;
            C.FSteppedProgressCallback = nullptr;
            C.FSteppedProgressClientData = nullptr;
            C.FLogCallback = nullptr;
            C.FLogClientData = nullptr;
            C.FDataLostCallback = nullptr;
            C.FDataLostClientData = nullptr;
            C.FIndexPos = kNoIndexSelected;
            C.FKeyDesc = TKeyDescription{};
            C.FIsOpen = false;
        }
    } tail{*this, freeIfTemporary};
    if (FRemote) {
        CloseRemote();
        return;
    }
    // A private table closed to go (a statement's result, whose files are deleted with their last
    // handle) keeps nothing for a later open: writing its text-index parameters would first write
    // out every block it holds in memory, for files about to be deleted.
    const bool goes = freeIfTemporary && FDataTable && FDataTable->Temporary() && FDataTable->IndexFile().Temporary();
    if (FTextParamsDirty && FDataTable && !FReadOnly && !goes) WriteTextIndexParams();
}

// ---- Remote session: the server's cursor ---------------------------------------------------------

void TDataCursor::OpenRemote() {
    RemoteRequests().OpenCursor();
    LoadRemoteDefinitions();
}

void TDataCursor::OpenRemoteResult(TRemoteCursor& result) {
    if (FIsOpen) CloseCursor(true);
    FOwnedRemote.reset();
    FRemote = &result;
    FTableName = result.TableName();
    FResultSet = true;
    LoadRemoteDefinitions();
}

// The server's cursor is open: the cursor takes its definitions and state (closed again when that
// fails).
void TDataCursor::LoadRemoteDefinitions() {
    FIsOpen = true;
    try {
        LoadRemoteDefinitionsOpen();
    } catch (...) {
        try {
            CloseCursor(true);
        } catch (...) {
            // The definitions' error is the one to report.
        }
        throw;
    }
}

// ---- Names ------------------------------------------------------------------------------------------

void TDataCursor::SetTableName(const std::string& value) {
    CheckNotOpen();
    if (value == FTableName) return;
    TDataEngine* e = DataEngine();
    std::string base = ExtractFileBaseName(value, e ? e->DataExtension() : std::string(".dat"));
    FTableName = base.substr(0, kMaxTableNameLength);
}

void TDataCursor::SetErrorTableName(const std::string& value) {
    if (value == FErrorTableName) return;
    TDataEngine* e = DataEngine();
    std::string base = ExtractFileBaseName(value, e ? e->DataExtension() : std::string(".dat"));
    FErrorTableName = base.substr(0, kMaxTableNameLength);
}

// ---- Callbacks -----------------------------------------------------------------------------------------

void TDataCursor::CacheError(int32_t recordNumber, uint8_t* recordBuffer, uint8_t* oldRecordBuffer,
                             const std::exception* e, uint8_t operationType, bool retrying, uint8_t& response) {
    // The old image may hold handles of BLOB values opened for the change: they end here.
    if (oldRecordBuffer && FDataTable && FDataTable->HasBlobs()) {
        try {
            ReleaseBlobHandles(oldRecordBuffer, false);
        } catch (...) {
            // The change's failure is what the callback is asked about; the handles end with the cursor.
        }
    }
    DoCacheError(recordNumber, recordBuffer, oldRecordBuffer, e, operationType, retrying, response);
}

// Index build of a table whose index file had to be re-created: every live record's key goes into
// every index, in physical order.
void TDataCursor::RebuildMissingIndexes() {
    TDataFile& df = FDataTable->DataFile();
    const uint8_t saved = FIndexPos;
    std::vector<uint8_t> record;
    TKeyBuffer key{};
    const uint8_t count = FDataTable->IndexFile().IndexCount();
    TIndexFilePages pages(FDataTable->IndexFile(), nullptr);
    for (uint8_t pos = 0; pos <= count; ++pos) {
        SelectIndex(pos);
        TIndexTree tree(FDataTable->IndexFile(), pages, FKeyDesc);
        for (int32_t n = 1; n <= df.IOBlocksUsed(); ++n) {
            if (!FetchRecord(n, false, 0, record) || record[0] == rsFree) continue;
            GetKeyValues(record.data(), key.data());
            tree.InsertKey(key.data(), n);
        }
    }
    FIndexPos = kNoIndexSelected;
    if (saved != kNoIndexSelected) SelectIndex(saved);
    FDataTable->ClearMissingIndex();
}

}  // namespace korvel
