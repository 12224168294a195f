// The cursor's low-level accessors, which everything else calls and which call nothing higher:
// state and counts, the shared table's counters, record fetch and record buffers, error raising
// and guards, the client's callbacks and the update stamps change detection compares.
#include "engine/core/cursor/cursor.h"

#include <algorithm>
#include <cstring>

#include "engine/core/database/table.h"
#include "engine/core/engine/engine.h"
#include "engine/core/engine/errors.h"
#include "engine/core/tables/record.h"
#include "engine/core/remote/remote_cursor.h"
#include "engine/lib/support/engine_error.h"
#include "engine/lib/support/keys.h"

namespace korvel {

// ---- State and counts ---------------------------------------------------------------------------

TDataEngine* TDataCursor::DataEngine() const { return DataSession() ? DataSession()->DataEngine() : nullptr; }
bool TDataCursor::IsRemote() const { return DataSession() && DataSession()->IsRemote(); }
bool TDataCursor::Connected() const { return DataSession() && DataSession()->Connected(); }
bool TDataCursor::InTransaction() const { return FDataTable && FDataTable->InTransaction(); }

// The sources are tried in order: the server's count, the filter's count, then the span of
// sequence numbers. A span from 5 to 9 gives 5 records; an unset or reversed span gives 0.
int32_t TDataCursor::RecordCount() const {
    if (!FIsOpen) return 0;
    if (FRemote) return FRemote->RecordCount();
    if (FFiltersInEffect) return FFilterRecordCount;
    if (FBeginSequenceNumber <= 0 || FEndSequenceNumber <= 0 || FEndSequenceNumber < FBeginSequenceNumber) return 0;
    return FEndSequenceNumber - FBeginSequenceNumber + 1;
}

// Under physical navigation the cursor's own record number is the position; otherwise it comes
// from FPos. Zero stands for no record, as with an empty set or no position.
int32_t TDataCursor::PhysicalRecordNumber() const {
    if (FRemote) return FIsOpen ? FRemote->PhysicalRecordNumber() : 0;
    if (RecordCount() == 0) return 0;
    if (IsPhysicalNavigation()) return FCurRecordNumber;
    return FPos ? FPos->RecordNumber() : 0;
}

// Counts the whole table, whereas RecordCount follows the cursor's filters and range.
int32_t TDataCursor::TotalRecordCount() const {
    if (FRemote) return FIsOpen ? FRemote->TotalRecordCount() : 0;
    return FDataTable ? FDataTable->RecordCount() : 0;
}

void TDataCursor::SetTotalRecordCount(int32_t v) {
    if (FDataTable) FDataTable->DataFile().SetRecordCount(v);
}

// ---- Shared-table pass-throughs -----------------------------------------------------------------

int32_t TDataCursor::LastRecordID() const { return FDataTable ? FDataTable->DataFile().GetLastRecordID() : 0; }

// Without a table the value is dropped silently, and the matching getter returns 0. The other
// setters passed through to the data file behave the same way.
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
    // An open remote cursor checks the definitions the server sent and ignores case; otherwise the
    // shared table's index file answers, and without a table the result is false.
    if (FRemote && FIsOpen) {
        const TRemoteTableInfo& t = RemoteTable();
        return std::any_of(t.Indexes.begin(), t.Indexes.end(),
                           [&](const TIndexDefinition& d) { return CompareTextNoCase(d.IndexName, newName) == 0; });
    }
    return FDataTable && FDataTable->IndexFile().IndexExists(newName);
}

// ---- Errors and guards --------------------------------------------------------------------------

void TDataCursor::RaiseCursorError(uint16_t code, const std::string& fieldName, const std::string& indexName) const {
    TErrorContext c;
    c.TableName = ProperTableName();
    c.DatabaseName = ProperDataDirectoryName();
    c.FieldName = fieldName;
    c.IndexName = indexName;
    RaiseError(code, c);
}

void TDataCursor::CheckError(uint16_t code, const std::string& message) const {
    // Code 0 means success, so callers can pass a result straight in without testing it first.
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
    // A result set with no source table is exempt from the directory's transaction check.
    if (FResultSet && !FSourceTable) return;
    FDataDirectory.CheckTransaction();
}

// ---- Update stamps ------------------------------------------------------------------------------

void TDataCursor::SynchLastUpdateStamps() {
    // Copies the shared table's counters, so PerformChangeDetection reports no change until one of
    // them moves again. Calling this before the cursor has refreshed itself would hide the change.
    if (!FDataTable) return;
    FLastDataUpdateStamp = FDataTable->LastDataUpdateStamp();
    FLastIndexUpdateStamp = FDataTable->LastIndexUpdateStamp();
    FLastBlobUpdateStamp = FDataTable->LastBlobUpdateStamp();
    FLastRollbacks = FDataTable->Rollbacks();
}

bool TDataCursor::PerformChangeDetection() const {
    // An exclusive cursor, or one on a table marked read-only, skips the comparison and reports no
    // change.
    if (!FDataTable || FExclusive || FMarkedReadOnly) return false;
    // Stamps are compared for inequality, not order, so a value that moves backwards also counts
    // as a change. The rollback counter is compared as well, so a rollback is noticed even if the
    // three stamps match.
    return FLastDataUpdateStamp != FDataTable->LastDataUpdateStamp() ||
           FLastIndexUpdateStamp != FDataTable->LastIndexUpdateStamp() ||
           FLastBlobUpdateStamp != FDataTable->LastBlobUpdateStamp() || FLastRollbacks != FDataTable->Rollbacks();
}

// ---- Callbacks ----------------------------------------------------------------------------------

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
    // With no callback installed, doContinue and stopAsking keep the values the caller passed in,
    // so the caller must set its defaults beforehand.
    if (FDataLostCallback) FDataLostCallback(FDataLostClientData, cause, contextInfo, doContinue, stopAsking);
}

void TDataCursor::DoCacheError(int32_t recordNumber, uint8_t* recordBuffer, uint8_t* oldRecordBuffer,
                               const std::exception* e, uint8_t operationType, bool retrying, uint8_t& response) {
    // The response is reset first, so it is 0 when no callback is installed, whatever the caller's
    // variable held.
    response = 0;
    if (FCacheErrorCallback)
        FCacheErrorCallback(FCacheErrorClientData, recordNumber, FRecordSize, recordBuffer, oldRecordBuffer, e,
                            operationType, retrying, response);
}

// ---- Records and record buffers -----------------------------------------------------------------

bool TDataCursor::FetchRecord(int32_t recordNum, bool readAhead, uint8_t direction, std::vector<uint8_t>& into) {
    TDataFile& df = FDataTable->DataFile();
    // Record numbers start at 1 and equal block numbers. The upper bound also stops a request for
    // the block just past the end, which GetBuffer would treat as an append.
    if (recordNum <= 0 || recordNum > df.IOBlocksUsed()) return false;
    // The stored bytes, cut or zero-padded to the record size.
    const size_t stored = std::min<size_t>(FRecordSize, static_cast<size_t>(df.BufferSize()));
    // On a false return, the vector may already have been resized, so its contents mean nothing
    // then.
    into.resize(FRecordSize);
    // A private result's slot still in memory is copied from there, past the block cache.
    if (const uint8_t* slot = df.SlotInMemory(recordNum)) {
        std::memcpy(into.data(), slot, stored);
        // With a record size of 300 and 256 stored bytes, the last 44 are cleared. This must be
        // explicit: resize zeroes only the elements it adds, and a reused vector would keep the
        // previous record's tail.
        if (stored < FRecordSize) std::memset(into.data() + stored, 0, FRecordSize - stored);
        return true;
    }
    bool copied = false;
    // A failed copy is tried once more, unless the record now lies beyond the end of the table.
    for (int attempt = 0; attempt < 2 && !copied; ++attempt) {
        copied = df.CopyBlock(this, 0, recordNum, readAhead, direction, into.data(), static_cast<int32_t>(stored));
        if (recordNum > df.IOBlocksUsed()) break;  // the table shrank under us
    }
    if (!copied) return false;
    if (stored < FRecordSize) std::memset(into.data() + stored, 0, FRecordSize - stored);
    return true;
}

// On true the record is held in the cache and must be handed back through PutRecordBuffer. Unlike
// FetchRecord, this gives access to the cached block itself and not to a copy.
bool TDataCursor::GetRecordBuffer(int32_t recordNum, bool readAhead, uint8_t direction, TRecord*& record,
                                  bool stampOriginal) {
    record = nullptr;
    TBuffer* b = nullptr;
    if (!FDataTable->DataFile().GetBuffer(this, 0, recordNum, readAhead, direction, b)) return false;
    record = static_cast<TRecord*>(b);
    // The original number is left alone for free records and under cached updates, even when the
    // caller asks for the stamp.
    if (stampOriginal && !FCachedUpdates && record->Status() != rsFree) record->SetOriginalNumber(recordNum);
    return true;
}

void TDataCursor::PutRecordBuffer(TRecord* record) {
    if (record) FDataTable->DataFile().PutBuffer(record);
}

// Takes the head of the free list and moves the head to the next link. The record is returned with
// its use count raised, and the caller must release it.
TRecord* TDataCursor::TakeFreeRecord() {
    TDataFile& df = FDataTable->DataFile();
    const int32_t number = df.GetNextFreeRecordNumber();
    TBuffer* b = nullptr;
    if (!df.GetBuffer(nullptr, 0, number, false, 0, b) || !b) RaiseCursorError(KORVEL_FILECORRUPT);
    auto* record = static_cast<TRecord*>(b);
    // The link is followed only if the record is marked free and does not point to itself, since a
    // self-link would hand out the same record again and again. In the other cases the head
    // becomes 0, which ends the list.
    if (number <= df.IOBlocksUsed() && record->Status() == rsFree && record->NextFreeNumber() != number)
        df.SetNextFreeRecordNumber(record->NextFreeNumber());
    else
        df.SetNextFreeRecordNumber(0);
    record->SetOriginalNumber(number);
    return record;
}

// The caller must still hold the record. The table's record count does not change here;
// DecRecordCount does that separately.
void TDataCursor::ReturnRecordToFreeList(TRecord* record) {
    TDataFile& df = FDataTable->DataFile();
    record->SetStatus(rsFree);
    // Under cached updates the record is only marked free and does not join the chain.
    if (FCachedUpdates) return;
    const int32_t next = df.GetNextFreeRecordNumber();
    // A next number one past the last block names no existing record, so the link is stored as 0.
    // In a table of 20 blocks, freeing record 7 when the next number is 21 stores link 0 and makes
    // 7 the head; freeing 12 afterwards stores link 7 and makes 12 the head.
    record->SetNextFreeNumber(next == df.IOBlocksUsed() + 1 ? 0 : next);
    df.SetNextFreeRecordNumber(record->Number());
}

// These two require an open table: FDataTable is used without the null test that the accessors
// above make.
void TDataCursor::IncRecordCount() { FDataTable->DataFile().IncRecordCount(); }
void TDataCursor::DecRecordCount() { FDataTable->DataFile().DecRecordCount(); }

// The table's definitions as the server sent them.
const TRemoteTableInfo& TDataCursor::RemoteTable() const { return FRemote->Table(); }

}  // namespace korvel
