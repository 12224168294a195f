// Cursor lifecycle: construction, open and close, names and flags, change detection, guards,
// callbacks, counts and the thin accessors over the shared table.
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

TDataEngine* TDataCursor::DataEngine() const { return DataSession() ? DataSession()->DataEngine() : nullptr; }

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

bool TDataCursor::IsRemote() const { return DataSession() && DataSession()->IsRemote(); }
bool TDataCursor::Connected() const { return DataSession() && DataSession()->Connected(); }
bool TDataCursor::InTransaction() const { return FDataTable && FDataTable->InTransaction(); }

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
    if (FTextParamsDirty && FDataTable && !FReadOnly) WriteTextIndexParams();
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

// ---- Counts and positions -------------------------------------------------------------------------------

int32_t TDataCursor::RecordCount() const {
    if (!FIsOpen) return 0;
    if (FRemote) return FRemote->RecordCount();
    if (FFiltersInEffect) return FFilterRecordCount;
    if (FBeginSequenceNumber <= 0 || FEndSequenceNumber <= 0 || FEndSequenceNumber < FBeginSequenceNumber) return 0;
    return FEndSequenceNumber - FBeginSequenceNumber + 1;
}

int32_t TDataCursor::RecordNumber() const {
    if (FRemote) return FIsOpen ? FRemote->RecordNumber() : 0;
    if (RecordCount() == 0) return 0;
    // With filters, the place among the visible records (counted when first asked for).
    if (FFiltersInEffect) return (FBOF && FEOF) ? 0 : const_cast<TDataCursor*>(this)->FilterOrdinal();
    if (FSequenceNumber <= 0) return 0;
    return FSequenceNumber - FBeginSequenceNumber + 1;
}

int32_t TDataCursor::PhysicalRecordNumber() const {
    if (FRemote) return FIsOpen ? FRemote->PhysicalRecordNumber() : 0;
    if (RecordCount() == 0) return 0;
    if (IsPhysicalNavigation()) return FCurRecordNumber;
    return FPos ? FPos->RecordNumber() : 0;
}

int32_t TDataCursor::TotalRecordCount() const {
    if (FRemote) return FIsOpen ? FRemote->TotalRecordCount() : 0;
    return FDataTable ? FDataTable->RecordCount() : 0;
}

void TDataCursor::SetTotalRecordCount(int32_t v) {
    if (FDataTable) FDataTable->DataFile().SetRecordCount(v);
}

// ---- Header information and pass-throughs -------------------------------------------------------------

int32_t TDataCursor::LastAutoIncID() const {
    TDataHeader h;
    if (FRemote && FIsOpen) return FRemote->LastAutoIncID();
    return FDataTable ? FDataTable->DataFile().GetLastAutoIncID() : (ClosedHeader(h) ? h.LastAutoIncID : 0);
}
void TDataCursor::SetLastAutoIncID(int32_t v) {
    if (FDataTable) FDataTable->DataFile().SetLastAutoIncID(v);
}
int32_t TDataCursor::BlobBlockSize() const {
    TDataHeader h;
    if (FRemote && FIsOpen) return RemoteTable().DataHeader.BlobBlockSize;
    return FDataTable ? FDataTable->DataFile().BlobBlockSize() : (ClosedHeader(h) ? h.BlobBlockSize : 0);
}
int32_t TDataCursor::IndexPageSize() const {
    TDataHeader h;
    if (FRemote && FIsOpen) return RemoteTable().DataHeader.IndexPageSize;
    return FDataTable ? FDataTable->DataFile().IndexPageSize() : (ClosedHeader(h) ? h.IndexPageSize : 0);
}
uint16_t TDataCursor::UserMajorVersion() const {
    TDataHeader h;
    if (FRemote && FIsOpen) return RemoteTable().DataHeader.UserMajorVersion;
    return FDataTable ? FDataTable->DataFile().UserMajorVersion() : (ClosedHeader(h) ? h.UserMajorVersion : 0);
}
uint16_t TDataCursor::UserMinorVersion() const {
    TDataHeader h;
    if (FRemote && FIsOpen) return RemoteTable().DataHeader.UserMinorVersion;
    return FDataTable ? FDataTable->DataFile().UserMinorVersion() : (ClosedHeader(h) ? h.UserMinorVersion : 0);
}
std::string TDataCursor::VersionNum() const {
    TDataHeader h;
    if (FRemote && FIsOpen) return VersionToStr(RemoteTable().DataHeader.Common.VersionNum);
    if (FDataTable) return VersionToStr(FDataTable->DataFile().VersionNum());
    return ClosedHeader(h) ? VersionToStr(h.Common.VersionNum) : std::string();
}
std::string TDataCursor::Description() const {
    TDataHeader h;
    if (FRemote && FIsOpen) return RemoteTable().DataHeader.Description;
    if (FDataTable) return FDataTable->DataFile().Header().Description;
    return ClosedHeader(h) ? h.Description : std::string();
}

int32_t TDataCursor::LastRecordID() const { return FDataTable ? FDataTable->DataFile().GetLastRecordID() : 0; }
void TDataCursor::SetLastRecordID(int32_t v) {
    if (FDataTable) FDataTable->DataFile().SetLastRecordID(v);
}
int32_t TDataCursor::NextRecordID() { return FDataTable ? FDataTable->DataFile().GetNextRecordID() : 0; }
int32_t TDataCursor::LastBlobSignature() const {
    return FDataTable ? FDataTable->DataFile().GetLastBlobSignature() : 0;
}
void TDataCursor::SetLastBlobSignature(int32_t v) {
    if (FDataTable) FDataTable->DataFile().SetLastBlobSignature(v);
}
int32_t TDataCursor::NextBlobSignature() { return FDataTable ? FDataTable->DataFile().GetNextBlobSignature() : 0; }
int32_t TDataCursor::NextFreeRecordNumber() const {
    return FDataTable ? FDataTable->DataFile().GetNextFreeRecordNumber() : 0;
}
void TDataCursor::SetNextFreeRecordNumber(int32_t v) {
    if (FDataTable) FDataTable->DataFile().SetNextFreeRecordNumber(v);
}
bool TDataCursor::IndexExists(const std::string& newName) const {
    if (FRemote && FIsOpen) {
        const TRemoteTableInfo& t = RemoteTable();
        return std::any_of(t.Indexes.begin(), t.Indexes.end(),
                           [&](const TIndexDefinition& d) { return CompareTextNoCase(d.IndexName, newName) == 0; });
    }
    return FDataTable && FDataTable->IndexFile().IndexExists(newName);
}

// ---- Record-buffer accessors -------------------------------------------------------------------------------

int32_t TDataCursor::GetBlobSignature(uint16_t fieldNum, const uint8_t* record, bool usePhysicalFields) {
    const TFieldDefinition* d = usePhysicalFields ? GetPhysicalFieldDefinition(static_cast<int16_t>(fieldNum))
                                                  : GetFieldDefinition(static_cast<int16_t>(fieldNum));
    return ReadValue<int32_t>(record + d->Offset + 5);
}

void TDataCursor::PutBlobSignature(uint16_t fieldNum, uint8_t* record, int32_t signature, bool usePhysicalFields) {
    const TFieldDefinition* d = usePhysicalFields ? GetPhysicalFieldDefinition(static_cast<int16_t>(fieldNum))
                                                  : GetFieldDefinition(static_cast<int16_t>(fieldNum));
    WriteValue(record + d->Offset + 5, signature);
}

void TDataCursor::ResetBlobNull(uint16_t fieldNum, uint8_t* record, bool usePhysicalFields) {
    const TFieldDefinition* d = usePhysicalFields ? GetPhysicalFieldDefinition(static_cast<int16_t>(fieldNum))
                                                  : GetFieldDefinition(static_cast<int16_t>(fieldNum));
    record[d->Offset] = 1;
}

// ---- Guards and errors ----------------------------------------------------------------------------------------

void TDataCursor::RaiseCursorError(uint16_t code, const std::string& fieldName, const std::string& indexName) const {
    TErrorContext c;
    c.TableName = ProperTableName();
    c.DatabaseName = ProperDataDirectoryName();
    c.FieldName = fieldName;
    c.IndexName = indexName;
    RaiseError(code, c);
}

void TDataCursor::CheckError(uint16_t code, const std::string& message) const {
    if (code == 0) return;
    TErrorContext c;
    c.TableName = ProperTableName();
    c.DatabaseName = ProperDataDirectoryName();
    c.Message = message;
    RaiseError(code, c);
}

void TDataCursor::CheckExclusive() const {
    if (!FExclusive) RaiseCursorError(KORVEL_NEEDEXCLACCESS);
}
void TDataCursor::CheckNotReadOnly() const {
    if (FReadOnly) RaiseCursorError(KORVEL_OSEACCES);
}
void TDataCursor::CheckNotOpen() const {
    if (FIsOpen) RaiseCursorError(KORVEL_TABLEOPEN);
}
void TDataCursor::CheckTransaction() {
    if (FResultSet && !FSourceTable) return;
    FDataDirectory.CheckTransaction();
}

// ---- Change detection ------------------------------------------------------------------------------------------

void TDataCursor::SynchLastUpdateStamps() {
    if (!FDataTable) return;
    FLastDataUpdateStamp = FDataTable->LastDataUpdateStamp();
    FLastIndexUpdateStamp = FDataTable->LastIndexUpdateStamp();
    FLastBlobUpdateStamp = FDataTable->LastBlobUpdateStamp();
}

bool TDataCursor::PerformChangeDetection() const {
    if (!FDataTable || FExclusive || FMarkedReadOnly) return false;
    return FLastDataUpdateStamp != FDataTable->LastDataUpdateStamp() ||
           FLastIndexUpdateStamp != FDataTable->LastIndexUpdateStamp() ||
           FLastBlobUpdateStamp != FDataTable->LastBlobUpdateStamp();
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

void TDataCursor::ForceRefresh() {
    if (FRemote) {
        Refresh();
        return;
    }
    const bool hadReadLock = FReadLockHeld;
    SynchLastUpdateStamps();
    RefreshRangeAndFilters();
    RepositionCurrentRecord();
    // A read lock that a cache miss took here is this call's own.
    if (!hadReadLock) ReadUnlockTable();
}

bool TDataCursor::LockBeforeMiss() {
    if (!FDataTable || FExclusive || FMarkedReadOnly || FReadLockHeld) return true;
    const bool changed = FDataTable->ReadLockTable();
    FReadLockHeld = true;
    if (changed) {
        FChangedDuringRead = true;
        return false;
    }
    return true;
}

// ---- Callbacks ------------------------------------------------------------------------------------------------------

void TDataCursor::DoProgress(uint16_t percentDone) {
    if (FProgressCallback) FProgressCallback(FProgressClientData, percentDone);
}
void TDataCursor::DoSteppedProgress(const std::string& step, uint16_t percentDone) {
    if (FSteppedProgressCallback) FSteppedProgressCallback(FSteppedProgressClientData, step, percentDone);
}
void TDataCursor::DoLog(const std::string& message) {
    if (FLogCallback) FLogCallback(FLogClientData, message);
}
void TDataCursor::DoDataLost(uint8_t cause, const std::string& contextInfo, bool& doContinue, bool& stopAsking) {
    if (FDataLostCallback) FDataLostCallback(FDataLostClientData, cause, contextInfo, doContinue, stopAsking);
}

// ---- Records -----------------------------------------------------------------------------------------------------------

bool TDataCursor::FetchRecord(int32_t recordNum, bool readAhead, uint8_t direction, std::vector<uint8_t>& into) {
    TDataFile& df = FDataTable->DataFile();
    if (recordNum <= 0 || recordNum > df.IOBlocksUsed()) return false;
    // The stored bytes, cut or zero-padded to the record size.
    const size_t stored = std::min<size_t>(FRecordSize, static_cast<size_t>(df.BufferSize()));
    into.resize(FRecordSize);
    bool copied = false;
    for (int attempt = 0; attempt < 2 && !copied; ++attempt) {
        copied = df.CopyBlock(this, 0, recordNum, readAhead, direction, into.data(), static_cast<int32_t>(stored));
        if (recordNum > df.IOBlocksUsed()) break;  // the table shrank under us
    }
    if (!copied) return false;
    if (stored < FRecordSize) std::memset(into.data() + stored, 0, FRecordSize - stored);
    return true;
}

bool TDataCursor::GetRecordBuffer(int32_t recordNum, bool readAhead, uint8_t direction, TRecord*& record,
                                  bool stampOriginal) {
    record = nullptr;
    TBuffer* b = nullptr;
    if (!FDataTable->DataFile().GetBuffer(this, 0, recordNum, readAhead, direction, b)) return false;
    record = static_cast<TRecord*>(b);
    if (stampOriginal && !FCachedUpdates && record->Status() != rsFree) record->SetOriginalNumber(recordNum);
    return true;
}

void TDataCursor::PutRecordBuffer(TRecord* record) {
    if (record) FDataTable->DataFile().PutBuffer(record);
}

TRecord* TDataCursor::TakeFreeRecord() {
    TDataFile& df = FDataTable->DataFile();
    const int32_t number = df.GetNextFreeRecordNumber();
    TBuffer* b = nullptr;
    if (!df.GetBuffer(nullptr, 0, number, false, 0, b) || !b) RaiseCursorError(KORVEL_FILECORRUPT);
    auto* record = static_cast<TRecord*>(b);
    if (number <= df.IOBlocksUsed() && record->Status() == rsFree && record->NextFreeNumber() != number)
        df.SetNextFreeRecordNumber(record->NextFreeNumber());
    else
        df.SetNextFreeRecordNumber(0);
    record->SetOriginalNumber(number);
    return record;
}

void TDataCursor::ReturnRecordToFreeList(TRecord* record) {
    TDataFile& df = FDataTable->DataFile();
    record->SetStatus(rsFree);
    if (FCachedUpdates) return;
    const int32_t next = df.GetNextFreeRecordNumber();
    record->SetNextFreeNumber(next == df.IOBlocksUsed() + 1 ? 0 : next);
    df.SetNextFreeRecordNumber(record->Number());
}

void TDataCursor::IncRecordCount() { FDataTable->DataFile().IncRecordCount(); }
void TDataCursor::DecRecordCount() { FDataTable->DataFile().DecRecordCount(); }

void TDataCursor::SetIndexDefinitionAt(uint8_t pos, const TIndexDefinition& def) {
    FDataTable->IndexFile().SetIndexDefinition(pos, def);
    if (pos == FIndexPos) LoadIndexDefinition();
}

void TDataCursor::UpdateIndexDefinitionAt(uint8_t pos, const TIndexDefinition& def) {
    FDataTable->IndexFile().UpdateIndexDefinition(pos, def);
    if (pos == FIndexPos) LoadIndexDefinition();
}

void TDataCursor::CacheError(int32_t recordNumber, uint8_t* recordBuffer, uint8_t* oldRecordBuffer,
                             const std::exception* e, uint8_t operationType, bool retrying, uint8_t& response) {
    response = 0;
    // The old image may hold handles of BLOB values opened for the change: they end here.
    if (oldRecordBuffer && FDataTable && FDataTable->HasBlobs()) {
        try {
            ReleaseBlobHandles(oldRecordBuffer, false);
        } catch (...) {
            // The change's failure is what the callback is asked about; the handles end with the cursor.
        }
    }
    if (FCacheErrorCallback)
        FCacheErrorCallback(FCacheErrorClientData, recordNumber, FRecordSize, recordBuffer, oldRecordBuffer, e,
                            operationType, retrying, response);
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
