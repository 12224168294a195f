// Record reading and writing through a cursor: the current, next and prior record, the record
// blocks, and the write frame of append, modify and delete (hooks, table write lock, record lock,
// checks, keys, BLOBs, flush, error-hook retry). A write runs every check and builds every value
// that can fail before its first change to the table; a failure after that undoes the keys, slot,
// blocks and header counters written so far, so a retry never finds a half-written record.
#include <algorithm>
#include <cstring>
#include <optional>

#include "engine/core/cursor/cursor.h"
#include "engine/core/cursor/locks.h"
#include "engine/core/cursor/undo.h"
#include "engine/core/database/table.h"
#include "engine/core/engine/engine.h"
#include "engine/core/engine/errors.h"
#include "engine/core/filters/filter.h"
#include "engine/core/tables/record.h"
#include "engine/core/remote/remote_cursor.h"
#include "engine/lib/support/engine_error.h"
#include "engine/lib/support/types.h"
#include "platform/runtime/exceptions.h"

namespace korvel {

namespace {

constexpr uint8_t kTriggerBeforeInsert = 0, kTriggerAfterInsert = 1, kTriggerBeforeUpdate = 2,
                  kTriggerAfterUpdate = 3, kTriggerBeforeDelete = 4, kTriggerAfterDelete = 5;
constexpr uint8_t kErrorInsert = 0, kErrorUpdate = 1, kErrorDelete = 3;

bool SameHash(const uint8_t* a, const uint8_t* b) {
    return std::memcmp(a + kRecordHashOffset, b + kRecordHashOffset, 16) == 0;
}

// Whether two record images give an index the same key: every byte a key field is built from (its
// null flag and value; the record ID and hash for those pseudo-fields), and for a non-unique index
// the record ID appended to its keys, is equal. False when in doubt (an unknown field, a field past
// the record), so that the caller builds and compares the keys.
bool SameKeySource(const TIndexDefinition& def, const std::vector<TFieldDefinition>& fields, uint16_t recordSize,
                   const uint8_t* a, const uint8_t* b) {
    const auto same = [&](int32_t offset, int32_t length) {
        return offset + length <= recordSize && std::memcmp(a + offset, b + offset, static_cast<size_t>(length)) == 0;
    };
    if (!def.KeyUnique && !same(kRecordIDOffset, 4)) return false;
    const int32_t count = std::min<int32_t>(def.KeyFieldCount, kMaxKeyFields);
    for (int32_t i = 0; i < count; ++i) {
        const uint16_t num = def.KeyFields[static_cast<size_t>(i)];
        if (num == 0) break;
        bool equal;
        if (num == kRecordIDFieldNum) {
            equal = same(kRecordIDOffset, 4);
        } else if (num == kRecordHashFieldNum) {
            equal = same(kRecordHashOffset, 16);
        } else {
            const TFieldDefinition* f = FindFieldByNumber(fields, num);
            equal = f && same(f->Offset, 1 + f->DataSize);
        }
        if (!equal) return false;
    }
    return true;
}

}  // namespace

// ---- Helpers ---------------------------------------------------------------------------------------------

bool TDataCursor::LockProtocolOptimistic() const { return DataSession() && DataSession()->LockProtocol() == 1; }

void TDataCursor::FireTrigger(uint8_t triggerType, int32_t recordNumber, const uint8_t* recordBuffer,
                              const uint8_t* oldRecordBuffer) {
    if (FSuppressTriggers) return;
    if (TDataEngine* e = DataEngine())
        e->Trigger(triggerType, DataSession(), &FDataDirectory, this, recordNumber, recordBuffer, oldRecordBuffer);
}

// The frame shared by the writers: prepare (and the before-hook), table write lock, body, release,
// error hook. Retry repeats the whole operation; a write whose changes are already in the table
// (its after-hook failed) is never repeated, so a retry answer there lets the error through.
template <class Body, class Prepare>
void TDataCursor::RunWriteFrame(uint8_t errorType, uint8_t* recordBuffer, Prepare&& prepare, Body&& body) {
    uint8_t response = 2;
    while (response == 2) {
        response = 0;
        bool written = false;
        int32_t recordNumber = -1;
        try {
            prepare();
            recordNumber = errorType == kErrorInsert ? -1 : GetRecordNo(FLastRecord.data());
            const bool inTransaction = InTransaction();
            if (inTransaction)
                DetectTableChanges();
            else
                WriteLockTable();
            FRecordStored = false;
            try {
                body(written);
            } catch (...) {
                // A record complete in the table whose flush failed is not written a second time.
                if (FRecordStored) written = true;
                if (!inTransaction) WriteUnlockTable();
                throw;
            }
            if (!inTransaction) WriteUnlockTable();
            return;
        } catch (const std::exception& e) {
            TDataEngine* engine = DataEngine();
            if (FSuppressTriggers || !engine) throw;
            engine->Error(errorType, DataSession(), &FDataDirectory, this, recordNumber, recordBuffer, e, response);
            if (response == 0 || (response == 2 && written)) throw;
            if (response == 1) throw platform::EAbort();
        }
    }
}

// After a write: with refreshFilter the range is recomputed and the cursor repositioned on the
// written record (or next to a deleted one); without it only the counts of an unranged cursor follow.
void TDataCursor::AfterWrite(bool refreshFilter) {
    const uint8_t kind = FFilterWriteKind;
    FFilterWriteKind = 0;
    if (FFilterState) FFilterState->LiveValid = false;
    if (refreshFilter) {
        // A completed write brings range and filters up to date for its record only.
        if (kind == 3)
            RefreshRangeAndFilterDelete(FFilterWriteNumber, FFilterOldRecord.data());
        else if (kind == 1 || kind == 2)
            RefreshRangeAndFilterUpdate(FFilterWriteNumber, CurrentImage(),
                                        kind == 2 ? FFilterOldRecord.data() : nullptr);
        else
            RefreshRangeAndFilters();
        if (kind == 2 && TakeBackPosition()) return;
        FPositionAside = false;
        RepositionCurrentRecord();
    } else if (!FRangeInEffect) {
        FBeginSequenceNumber = 1;
        FEndSequenceNumber = TotalRecordCount();
    }
}

// ---- Reading ---------------------------------------------------------------------------------------------


uint16_t TDataCursor::GetCurrentRecord(uint8_t* recordBuffer, bool lockIt) {
    if (!FIsOpen) RaiseCursorError(KORVEL_NOCURRREC);
    if (FRemote) {
        const uint16_t result =
            RemoteRead(recordBuffer, [&](uint8_t* into) { return FRemote->GetCurrentRecord(into, lockIt); });
        if (lockIt && result == 0 && !FExclusive && !FMarkedReadOnly) FRemoteRecordLocked = true;
        return result;
    }
    TReadLockScope hold(*this, TReadLockScope::TEntry::PrepareRead);
    if (FCurrentPending) LoadPendingCurrent();
    if (lockIt && FCurrentRecordNumber != 0 && !(FBOF && FEOF)) {
        const int32_t n = FCurrentRecordNumber;
        const bool optimistic = LockProtocolOptimistic();
        if (!optimistic) LockRecord(n);
        // The lock may have refreshed the cursor: compare with the record as stored now. It is
        // read into the walk's spare image, which then takes the place of the current one.
        std::vector<uint8_t>& stored = FStepRecord;
        const bool have = FetchRecord(n, false, 0, stored);
        if (!FExclusive && recordBuffer &&
            (!have || stored[0] == rsFree || !SameHash(stored.data(), recordBuffer))) {
            if (!optimistic) UnlockRecord(n);
            RaiseCursorError(KORVEL_KEYORRECDELETED);
        }
        if (have) FCurrentRecord.swap(stored);
        FLastRecord = FCurrentRecord;
        PutRecordNo(FLastRecord.data(), n);
    }
    uint16_t result = 0;
    if (FBOF && FEOF)
        result = kResultNoRecord;
    else if (FBOF)
        result = kResultBOF;
    else if (FEOF)
        result = kResultEOF;
    else if (FCurrentRecordNumber == 0)
        result = kResultNoRecord;
    if (recordBuffer) {
        if (result != 0) {
            std::memset(recordBuffer, 0, FRecordSize);
        } else {
            CopyCurrentRecord(recordBuffer);
        }
    }
    return result;
}

uint16_t TDataCursor::CloneCurrentRecord(uint8_t* recordBuffer) {
    if (FRemote) return FIsOpen ? RemoteClone(recordBuffer) : kResultNoRecord;
    if (!FIsOpen || (FBOF && FEOF) || FCurrentRecordNumber == 0) return kResultNoRecord;
    {
        TReadLockScope hold(*this, TReadLockScope::TEntry::PrepareRead);
        RefreshCurrentRecord(0);
    }
    if (FCurrentRecordNumber == 0) return kResultNoRecord;
    if (!recordBuffer) return 0;
    std::memset(recordBuffer, 0, FRecordSize);
    std::vector<uint8_t> source = FCurrentRecord;
    PutRecordNo(source.data(), FCurrentRecordNumber);
    for (uint16_t i = 1; i <= FFieldCount; ++i) {
        const TFieldDefinition& d = FFieldDefinitions[i - 1];
        if (d.ExpressionField || source[d.Offset] == 0) continue;
        if (d.DataType == fldBLOB) {
            int32_t size = 0, got = 0;
            OpenBlob(i, source.data(), kBlobOpenRead, false, true, size);
            std::vector<uint8_t> bytes(static_cast<size_t>(size));
            GetBlob(i, source.data(), 0, bytes.data(), size, got);
            FreeBlob(i, source.data());
            int32_t ignored = 0;
            WriteValue<int32_t>(recordBuffer + d.Offset + 1, 0);
            OpenBlob(i, recordBuffer, kBlobOpenWrite, false, true, ignored);
            PutBlob(i, recordBuffer, 0, bytes.data(), got);
        } else if (d.DataType == fldINTEGER && d.SubType == fldstAUTOINC) {
            continue;
        } else {
            PutField(static_cast<int16_t>(i), recordBuffer, source.data() + d.Offset + 1);
        }
    }
    return 0;
}

// ---- Shared write steps ---------------------------------------------------------------------------------

// The ends of a write that run however it ended, so they never throw.
void TDataCursor::AfterWriteQuietly(bool refreshFilter) noexcept {
    try {
        AfterWrite(refreshFilter);
    } catch (...) {
        // Nothing after the write may replace its outcome (the caller is unwinding or done).
    }
}

// Releases the BLOB handles of the record as it was before the write (deleted: the record is gone).
void TDataCursor::ReleaseOldBlobHandles(bool deleted) noexcept {
    if (FSuppressTriggers || !FDataTable || !FDataTable->HasBlobs()) return;
    try {
        ReleaseBlobHandles(FLastRecord.data(), deleted);
    } catch (...) {
        // The handles end with the cursor's BLOB buffers at the latest.
    }
}

// Releases a record lock taken just before the guard was made.
struct TDataCursor::TRecordUnlock {
    TDataCursor& C;
    int32_t N;
    TRecordUnlock(TDataCursor& c, int32_t n) : C(c), N(n) {}
    TRecordUnlock(const TRecordUnlock&) = delete;
    TRecordUnlock& operator=(const TRecordUnlock&) = delete;
    ~TRecordUnlock() {
        try {
            C.UnlockRecord(N);
        } catch (...) {
            // Runs while another error may unwind: that error is the one to report.
        }
    }
};

// Holds apart the BLOBs callerImage names (all when null) for the guard's lifetime.
struct TDataCursor::TBlobHoldApart {
    TDataCursor& C;
    TBlobHoldApart(TDataCursor& c, const uint8_t* callerImage) : C(c) {
        try {
            C.HoldApartBlobs(callerImage);
        } catch (...) {
            C.EndHoldApart();
            throw;
        }
    }
    TBlobHoldApart(const TBlobHoldApart&) = delete;
    TBlobHoldApart& operator=(const TBlobHoldApart&) = delete;
    ~TBlobHoldApart() { C.EndHoldApart(); }
};

// Refuses image when it would repeat a key of a unique index. With oldImage, a key the record
// already holds is not checked again.
void TDataCursor::CheckUniqueKeys(const uint8_t* image, const uint8_t* oldImage) {
    const uint8_t indexCount = IndexCount();
    // GetKeyValues writes the whole key size, so the buffers need no clearing.
    TKeyBuffer key, oldKey;
    for (uint8_t pos = 0; pos <= indexCount; ++pos) {
        // Only unique indexes are checked: the others are not selected at all.
        const TIndexDefinition& def = GetIndexDefinition(pos);
        if (!def.KeyUnique) continue;
        if (oldImage && SameKeySource(def, PhysicalFields(), FRecordSize, image, oldImage)) continue;
        SelectIndex(pos);
        if (!FKeyUnique) continue;
        GetKeyValues(image, key.data());
        if (oldImage) {
            GetKeyValues(oldImage, oldKey.data());
            if (CompareKeys(FKeyDesc, key.data(), oldKey.data(), FKeySize) == 0) continue;
        }
        TIndexTree tree = Tree();
        if (tree.KeyExists(key.data())) tree.RaiseKeyViolation(FIndexName);
    }
}

// Whether index 0 is unique and no other index is.
bool TDataCursor::OnlyPrimaryUnique(uint8_t indexCount) {
    if (!GetIndexDefinition(0).KeyUnique) return false;
    for (uint8_t pos = 1; pos <= indexCount; ++pos)
        if (GetIndexDefinition(pos).KeyUnique) return false;
    return true;
}

// Writes the prepared BLOBs of the record image and frees them; true when a BLOB block was written.
bool TDataCursor::StoreBlobChanges(uint8_t* image) {
    UpdateBlobSignatures(image, true);
    const bool written = SaveAllBlobs();
    UpdateBlobBlocks(image, false, true);
    FreeAllBlobs(false, false);
    return written;
}

// Drops the BLOBs and full-text words of the record in image; true when a BLOB block was written.
bool TDataCursor::DropRecordContents(uint8_t* image, int32_t recordNumber) {
    if (!FDataTable->HasBlobs()) {
        RemoveTextIndexEntries(recordNumber, image);
        return false;
    }
    PutRecordNo(image, recordNumber);
    DeleteAllBlobs(image);
    RemoveTextIndexEntries(recordNumber, image);
    UpdateBlobSignatures(image, true);
    PrepareAllBlobs();
    const bool written = SaveAllBlobs();
    UpdateBlobBlocks(image, false, true);
    FreeAllBlobs(false, false);
    return written;
}

// ---- Append ---------------------------------------------------------------------------------------------

void TDataCursor::AppendRecord(uint8_t* recordBuffer, bool refreshFilter, bool setRecordHash, bool skipKeyChecks,
                               bool skipAutoInc, bool copyRecordNo) {
    CheckNotReadOnly();
    if (!FIsOpen) RaiseCursorError(KORVEL_NOCURRREC);
    if (FRemote) {
        // The server fills the counters and writes its copy; the cursor then stands on the record.
        FRemote->AppendRecord(recordBuffer, refreshFilter);
        RemoteWritten();
        return;
    }
    if (StraightAppendAllowed(refreshFilter, skipKeyChecks, skipAutoInc, copyRecordNo)) {
        StraightAppend(recordBuffer, setRecordHash);
        return;
    }
    RunWriteFrame(
        kErrorInsert, recordBuffer,
        [&] {
            FLastRecord.assign(FRecordSize, 0);
            FireTrigger(kTriggerBeforeInsert, -1, recordBuffer, FLastRecord.data());
        },
        [&](bool& written) {
            struct TTail {
                TDataCursor& C;
                bool Refresh;
                ~TTail() {
                    C.AfterWriteQuietly(Refresh);
                    C.FLastRecord.assign(C.FRecordSize, 0);
                }
            } tail{*this, refreshFilter};
            AppendBody(recordBuffer, setRecordHash, skipKeyChecks, skipAutoInc, copyRecordNo);
            written = true;
            FireTrigger(kTriggerAfterInsert, FCurrentRecordNumber, FCurrentRecord.data(), FLastRecord.data());
        });
}

void TDataCursor::AppendBody(uint8_t* recordBuffer, bool setRecordHash, bool skipKeyChecks, bool skipAutoInc,
                             bool copyRecordNo) {
    TDataFile& df = FDataTable->DataFile();
    const int32_t slotNumber = df.GetNextFreeRecordNumber();
    const bool slotIsNew = slotNumber > df.IOBlocksUsed();
    PutRecordNo(FLastRecord.data(), slotNumber);
    LockRecord(slotNumber, slotIsNew);
    TRecordUnlock unlock(*this, slotNumber);
    TIndexRestore restore(*this);

    // Everything that can refuse the record comes first: the image, counters, validity, unique keys
    // and the stored form of the BLOBs.
    FScratchRecord.assign(recordBuffer, recordBuffer + FRecordSize);
    if (!copyRecordNo) PutRecordNo(FScratchRecord.data(), 0);
    uint8_t* scratch = FScratchRecord.data();
    if (FHasAutoIncFields && !skipAutoInc) SetAutoIncFields(scratch, false);
    if (FHasValidityChecks) CheckRecordValidity(scratch);
    SetRecordID(scratch, false);
    if (setRecordHash && !FDeferRecordHash) PutRecordHash(scratch, CalcRecordHash(scratch));
    const uint8_t indexCount = IndexCount();
    const bool hasBlobs = FDataTable->HasBlobs();
    // With the primary index the only unique one, its key is checked and inserted in one descent as
    // the write's first change (a duplicate leaves the table untouched); any other unique index is
    // checked before anything changes.
    const bool primaryFirst = !skipKeyChecks && !FBulkKeys && !hasBlobs && OnlyPrimaryUnique(indexCount);
    if (!skipKeyChecks && !primaryFirst) CheckUniqueKeys(scratch, nullptr);
    // Only the BLOBs the caller's image names belong to this record.
    TBlobHoldApart hold(*this, recordBuffer);
    if (hasBlobs) PrepareAllBlobs();

    TWriteUndo undo(*this);
    FUndo = &undo;
    TRecord* slot = nullptr;
    bool blobWritten = false;
    TKeyBuffer key;  // filled by GetKeyValues before each use
    TKeyBuffer heldKey;  // the primary key a bulk fill holds back
    try {
        if (primaryFirst) {
            // The image's key fields, record ID and counters are those of scratch.
            SelectIndex(0);
            GetKeyValues(scratch, key.data());
            TIndexTree tree = Tree();
            if (!tree.InsertKeyIfAbsent(key.data(), slotNumber)) tree.RaiseKeyViolation(FIndexName);
            undo.NoteKey(TWriteUndo::TKeyChange::Inserted, 0, nullptr, key.data(), FKeySize, slotNumber);
        }
        slot = TakeFreeRecord();
        undo.NoteSlot(*slot, slotIsNew);
        // Taking a free slot stamped its number over its free-chain link; the link to put back on
        // undo is the chain's new head.
        if (!slotIsNew) WriteValue<int32_t>(undo.SlotImage.data() + kRecordNumberOffset, df.Header().NextFreeRecord);
        uint8_t* image = slot->Buffer();
        CopyBlobBlocks(image, scratch, true);
        const size_t bufferSize = static_cast<size_t>(df.BufferSize());
        const size_t copied = std::min<size_t>(FRecordSize, bufferSize);
        std::memcpy(image, scratch, copied);
        if (bufferSize > copied) std::memset(image + copied, 0, bufferSize - copied);
        if (FCachedUpdates) image[0] = rsCachedWritten;
        slot->SetIsDirty(true);
        IncRecordCount();
        if (FHasAutoIncFields) SetAutoIncFields(image, true);
        SetRecordID(image, true);
        for (uint8_t pos = primaryFirst ? 1 : 0; pos <= indexCount; ++pos) {
            SelectIndex(pos);
            GetKeyValues(image, key.data());
            if (pos == 0 && FBulkKeys) {
                heldKey = key;
                continue;
            }
            TIndexTree tree = Tree();
            tree.InsertKey(key.data(), slotNumber);
            undo.NoteKey(TWriteUndo::TKeyChange::Inserted, pos, nullptr, key.data(), FKeySize, slotNumber);
        }
        AddTextIndexEntries(slotNumber, image);
        if (hasBlobs) {
            UpdateBlobBlocks(image, true, true);
            blobWritten = StoreBlobChanges(image);
        }
        StandOnAppended(slotNumber, image, recordBuffer);
        PutRecordBuffer(slot);
        slot = nullptr;
    } catch (...) {
        if (slot) PutRecordBuffer(slot);
        FUndo = nullptr;
        undo.Undo();
        FreeAllBlobs(false, false);
        throw;
    }
    FUndo = nullptr;
    FRecordStored = true;
    FFilterWriteKind = 1;
    FFilterWriteNumber = slotNumber;
    if (FBulkKeys) HoldBulkKey(heldKey.data(), slotNumber);
    FlushBuffers(false, false, true, true, blobWritten);
}

// ---- Modify ---------------------------------------------------------------------------------------------

void TDataCursor::ModifyRecord(uint8_t* recordBuffer, bool unlockIt, bool refreshFilter, bool skipKeyChecks) {
    CheckNotReadOnly();
    if (!FIsOpen) RaiseCursorError(KORVEL_NOCURRREC);
    if (FRemote) {
        FRemote->ModifyRecord(recordBuffer, unlockIt, refreshFilter);
        if (unlockIt) FRemoteRecordLocked = false;
        RemoteWritten();
        return;
    }
    if (GetRecordNo(FLastRecord.data()) == 0) {
        // No edit was begun: the current record is the one replaced.
        if (FCurrentPending) LoadPendingCurrent();
        if (FCurrentRecordNumber == 0 || (FBOF && FEOF)) RaiseCursorError(KORVEL_NOCURRREC);
        FLastRecord = FCurrentRecord;
        PutRecordNo(FLastRecord.data(), FCurrentRecordNumber);
    }
    RunWriteFrame(
        kErrorUpdate, recordBuffer,
        [&] { FireTrigger(kTriggerBeforeUpdate, GetRecordNo(FLastRecord.data()), recordBuffer, FLastRecord.data()); },
        [&](bool& written) {
            const bool optimistic = LockProtocolOptimistic();
            const int32_t n = GetRecordNo(FLastRecord.data());
            bool ok = false;
            struct TTail {
                TDataCursor& C;
                bool Refresh;
                bool Optimistic;
                bool& Locked;
                bool& Ok;
                int32_t N;
                ~TTail() {
                    C.AfterWriteQuietly(Refresh);
                    try {
                        if (Optimistic && Locked) C.UnlockRecord(N);
                    } catch (...) {
                        // Runs while another error may unwind: that error is the one to report.
                    }
                    C.ReleaseOldBlobHandles(false);
                    if (Ok) C.FLastRecord.assign(C.FRecordSize, 0);
                }
            };
            bool locked = false;
            FWriteKeptCursorKey = false;
            TTail tail{*this, refreshFilter, optimistic, locked, ok, n};
            if (optimistic) {
                std::vector<uint8_t> stored;
                const bool have = FetchRecord(n, false, 0, stored);
                if (!FExclusive && (!have || stored[0] == rsFree || !SameHash(stored.data(), FLastRecord.data())))
                    RaiseCursorError(KORVEL_KEYORRECDELETED);
                LockRecord(n);
                locked = true;
            }
            if (refreshFilter) SetPositionAside(n);
            ModifyBody(recordBuffer, unlockIt, skipKeyChecks);
            written = true;
            ok = true;
            FireTrigger(kTriggerAfterUpdate, n, FCurrentRecord.data(), FLastRecord.data());
            if (unlockIt && !optimistic) UnlockRecord(n);
        });
}

void TDataCursor::ModifyBody(uint8_t* recordBuffer, bool /*unlockIt*/, bool skipKeyChecks) {
    TDataFile& df = FDataTable->DataFile();
    const int32_t n = GetRecordNo(FLastRecord.data());
    // The old image goes to FFilterOldRecord at the end; its storage from the write before is reused
    // (it is read only right after the write that filled it).
    std::vector<uint8_t> old;
    old.swap(FFilterOldRecord);
    if (!FetchRecord(n, false, 0, old) || old[0] == rsFree) RaiseCursorError(KORVEL_KEYORRECDELETED);
    TIndexRestore restore(*this);

    FScratchRecord.assign(recordBuffer, recordBuffer + FRecordSize);
    uint8_t* scratch = FScratchRecord.data();
    scratch[0] = rsLive;
    if (FHasValidityChecks) CheckRecordValidity(scratch);
    if (!FSuppressRecordIDs) PutRecordID(scratch, GetRecordID(old.data()));
    if (!FCachedUpdates && !FDeferRecordHash) PutRecordHash(scratch, CalcRecordHash(scratch));
    // A cache copy's slot keeps the number of the table record it was copied from (0 for a row
    // inserted into the copy); the caller's image carries the copy's own number.
    if (FCachedUpdates) PutRecordNo(scratch, GetRecordNo(old.data()));
    const uint8_t indexCount = IndexCount();
    if (!skipKeyChecks) CheckUniqueKeys(scratch, old.data());
    const bool hasBlobs = FDataTable->HasBlobs();
    TBlobHoldApart hold(*this, recordBuffer);
    if (hasBlobs) PrepareAllBlobs();

    TWriteUndo undo(*this);
    FUndo = &undo;
    TRecord* slot = nullptr;
    bool indexChanged = false, blobWritten = false;
    TKeyBuffer newKey, oldKey;  // filled by GetKeyValues before each use
    bool cursorKeyChanged = false;
    try {
        if (!GetRecordBuffer(n, false, 0, slot, false) || !slot) RaiseCursorError(KORVEL_KEYORRECDELETED);
        undo.NoteSlot(*slot, false);
        uint8_t* image = slot->Buffer();
        // Bytes 1-4 are stored as the caller's image has them (its record number).
        std::memcpy(image, scratch, std::min<size_t>(FRecordSize, static_cast<size_t>(df.BufferSize())));
        if (FCachedUpdates) image[0] = rsCachedWritten;
        if (hasBlobs) KeepStoredBlobChains(image, old.data());
        slot->SetIsDirty(true);
        SetRecordID(image, true);
        for (uint8_t pos = 0; pos <= indexCount; ++pos) {
            // An index none of whose key bytes changed keeps its entry; it is not even selected.
            if (SameKeySource(GetIndexDefinition(pos), PhysicalFields(), FRecordSize, image, old.data())) continue;
            SelectIndex(pos);
            GetKeyValues(image, newKey.data());
            GetKeyValues(old.data(), oldKey.data());
            if (CompareKeys(FKeyDesc, newKey.data(), oldKey.data(), FKeySize) == 0) continue;
            TIndexTree tree = Tree();
            tree.ReplaceKey(oldKey.data(), newKey.data(), n);
            undo.NoteKey(TWriteUndo::TKeyChange::Replaced, pos, oldKey.data(), newKey.data(), FKeySize, n);
            indexChanged = true;
            if (pos == restore.Index) cursorKeyChanged = true;
        }
        const bool wordsChanged = UpdateTextIndexEntries(n, image, old.data());
        if (!indexChanged) indexChanged = wordsChanged;
        if (hasBlobs) blobWritten = StoreBlobChanges(image);
        FCurrentRecord.assign(image, image + FRecordSize);
        FCurrentPending = false;
        FScratchRecord = FCurrentRecord;
        FCurrentRecordNumber = n;
        if (IsPhysicalNavigation()) FCurRecordNumber = n;
        PutRecordBuffer(slot);
        slot = nullptr;
    } catch (...) {
        if (slot) PutRecordBuffer(slot);
        FUndo = nullptr;
        undo.Undo();
        throw;
    }
    FUndo = nullptr;
    FRecordStored = true;
    FFilterWriteKind = 2;
    FFilterWriteNumber = n;
    FWriteKeptCursorKey = !cursorKeyChanged;
    FFilterOldRecord.swap(old);
    FlushBuffers(false, false, true, indexChanged, blobWritten);
}

// ---- Delete ---------------------------------------------------------------------------------------------

void TDataCursor::DeleteRecord(uint8_t* recordBuffer, bool refreshFilter) {
    CheckNotReadOnly();
    if (!FIsOpen) RaiseCursorError(KORVEL_NOCURRREC);
    if (FRemote) {
        FRemote->DeleteRecord(recordBuffer, refreshFilter);
        FRemoteRecordLocked = false;
        RemoteWritten();
        return;
    }
    RunWriteFrame(
        kErrorDelete, recordBuffer,
        [&] {
            if (FCurrentPending) LoadPendingCurrent();
            FLastRecord = FCurrentRecord;
            FLastRecord.resize(FRecordSize, 0);
            PutRecordNo(FLastRecord.data(), FCurrentRecordNumber);
            FireTrigger(kTriggerBeforeDelete, FCurrentRecordNumber, FCurrentRecord.data(), FLastRecord.data());
        },
        [&](bool& written) {
            struct TTail {
                TDataCursor& C;
                bool Refresh;
                ~TTail() {
                    C.AfterWriteQuietly(Refresh);
                    C.ReleaseOldBlobHandles(true);
                    C.FLastRecord.assign(C.FRecordSize, 0);
                }
            } tail{*this, refreshFilter};
            const int32_t n = GetRecordNo(FLastRecord.data());
            DeleteBody(recordBuffer);
            written = true;
            FScratchRecord.assign(FRecordSize, 0);
            PutRecordNo(FScratchRecord.data(), n);
            FireTrigger(kTriggerAfterDelete, n, FScratchRecord.data(), FLastRecord.data());
        });
}

void TDataCursor::DeleteBody(uint8_t* recordBuffer) {
    const int32_t n = GetRecordNo(FLastRecord.data());
    // No current record: refused before any lock is taken.
    if ((FBOF && FEOF) || n == 0) {
        if (recordBuffer) std::memset(recordBuffer, 0, FRecordSize);
        RaiseCursorError(KORVEL_NOCURRREC);
    }
    LockRecord(n);
    TRecordUnlock unlock(*this, n);
    std::vector<uint8_t> old;  // storage reused as in ModifyBody
    old.swap(FFilterOldRecord);
    const bool have = FetchRecord(n, false, 0, old);
    if (!have || old[0] == rsFree || (!FExclusive && (!recordBuffer || !SameHash(old.data(), recordBuffer))))
        RaiseCursorError(KORVEL_KEYORRECDELETED);
    TIndexRestore restore(*this);
    const uint8_t indexCount = IndexCount();
    // The BLOBs deleted are the ones opened below on the slot; any the caller holds stay apart.
    TBlobHoldApart hold(*this, nullptr);

    TWriteUndo undo(*this);
    FUndo = &undo;
    TRecord* slot = nullptr;
    bool blobWritten = false;
    try {
        if (!GetRecordBuffer(n, false, 0, slot, false) || !slot) RaiseCursorError(KORVEL_KEYORRECDELETED);
        undo.NoteSlot(*slot, false);
        uint8_t* image = slot->Buffer();
        TKeyBuffer key;  // filled by GetKeyValues before each use
        for (uint8_t pos = 0; pos <= indexCount; ++pos) {
            SelectIndex(pos);
            GetKeyValues(old.data(), key.data());
            TIndexTree tree = Tree();
            tree.RemoveKey(key.data());
            undo.NoteKey(TWriteUndo::TKeyChange::Removed, pos, key.data(), nullptr, FKeySize, n);
        }
        DecRecordCount();
        blobWritten = DropRecordContents(image, n);
        ReturnRecordToFreeList(slot);
        slot->SetIsDirty(true);
        FCurrentRecord.assign(image, image + FRecordSize);
        PutRecordBuffer(slot);
        slot = nullptr;
    } catch (...) {
        if (slot) PutRecordBuffer(slot);
        FUndo = nullptr;
        FreeAllBlobs(false, false);
        undo.Undo();
        throw;
    }
    FUndo = nullptr;
    FRecordStored = true;
    FFilterWriteKind = 3;
    FFilterWriteNumber = n;
    // The cursor stays where the record was; repositioning finds its neighbour by the old key.
    FCurrentRecord = old;
    FCurrentPending = false;
    FFilterOldRecord.swap(old);
    FlushBuffers(false, false, true, true, blobWritten);
}

void TDataCursor::CancelRecord() {
    if (!FIsOpen) return;
    if (FRemote) {
        FRemote->CancelRecord();
        FRemoteRecordLocked = false;
        return;
    }
    const int32_t n = GetRecordNo(FLastRecord.data());
    FLastRecord.assign(FRecordSize, 0);
    if (!LockProtocolOptimistic() && !FExclusive) UnlockRecord(n != 0 ? n : FCurrentRecordNumber);
}

void TDataCursor::PurgeRecord(TRecord* slot, uint8_t indexesHoldingKeys) {
    const uint8_t savedIndex = FIndexPos;
    uint8_t* image = slot->Buffer();
    std::vector<uint8_t> old(image, image + FRecordSize);
    TKeyBuffer key{};
    for (uint8_t pos = 0; pos < indexesHoldingKeys; ++pos) {
        SelectIndex(pos);
        GetKeyValues(old.data(), key.data());
        Tree().RemoveKey(key.data());
    }
    FIndexPos = kNoIndexSelected;
    if (savedIndex != kNoIndexSelected) SelectIndex(savedIndex);
    DecRecordCount();
    {
        std::optional<TBlobHoldApart> hold;
        if (FDataTable->HasBlobs()) hold.emplace(*this, nullptr);
        DropRecordContents(image, slot->Number());
    }
    ReturnRecordToFreeList(slot);
    slot->SetIsDirty(true);
}

}  // namespace korvel
