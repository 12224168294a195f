// The cursor's position and its current record: the tree position in index order or the slot in
// physical order, the record read for it (or deferred until asked for), a position set aside over
// a modify, and the repositioning that follows a change of range, filters or table.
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

void TDataCursor::ClearPosition() {
    if (FPos) FPos->Reset();
    FCurRecordNumber = 0;
    FSequenceNumber = 0;
    FBOF = true;
    FEOF = true;
    FFilterOrdinal = 0;
}

// Takes the flags and rank of the tree position and loads its record.
void TDataCursor::TakePosition(bool deferRecord) {
    if (!FPos->HasRecord()) {
        ClearPosition();
        RefreshCurrentRecord(0);
        return;
    }
    FSequenceNumber = FPos->Sequence;
    FBOF = FPos->AtBOF;
    FEOF = FPos->AtEOF;
    FFilterOrdinal = 0;
    if (deferRecord) {
        FCurrentRecordNumber = FPos->RecordNumber();
        FCurrentPending = true;
        return;
    }
    RefreshCurrentRecord(1);
    if (!PositionOutOfDate()) return;
    // The position came from cached pages, and the read of its record found another process's
    // commit: the key is searched again in the tree as it is now (the read lock that read took
    // is held from then on), landing on the nearest key after it when it is gone.
    TKeyBuffer key;
    std::memcpy(key.data(), FPos->Key(), FKeySize);
    TIndexTree tree = Tree();
    tree.SearchKey(key.data(), true, View(), *FPos);
    NoteTree(tree);
    if (!FPos->HasRecord()) {
        ClearPosition();
        RefreshCurrentRecord(0);
        return;
    }
    FSequenceNumber = FPos->Sequence;
    FBOF = FPos->AtBOF;
    FEOF = FPos->AtEOF;
    RefreshCurrentRecord(1);
}

// Puts the tree position on the first visible key (atEnd false) or the last one, with that edge's
// flag set; when there is none, clears the position and the current record and answers false.
bool TDataCursor::PositionAtEdge(bool atEnd) {
    TIndexTree tree = Tree();
    const bool found =
        RecordCount() > 0 && (atEnd ? tree.MoveToLast(View(), *FPos) : tree.MoveToFirst(View(), *FPos));
    NoteTree(tree);
    if (!found) {
        ClearPosition();
        RefreshCurrentRecord(0);
        return false;
    }
    FSequenceNumber = FPos->Sequence;
    FBOF = !atEnd;
    FEOF = atEnd;
    return true;
}

bool TDataCursor::SeesLastUpdate() const {
    return FLastDataUpdateStamp == FDataTable->LastDataUpdateStamp() &&
           FLastIndexUpdateStamp == FDataTable->LastIndexUpdateStamp() &&
           FLastBlobUpdateStamp == FDataTable->LastBlobUpdateStamp() && FLastRollbacks == FDataTable->Rollbacks();
}

void TDataCursor::SetPositionAside(int32_t n) {
    FPositionAside = false;
    if (!FIsOpen || !FDataTable || !FPos || IsPhysicalNavigation() || FIndexPos == kNoIndexSelected ||
        FIndexPos > IndexCount() || FFiltersInEffect || FBOF || FEOF || FCurrentRecordNumber != n ||
        !FPos->HasRecord() || FPos->RecordNumber() != n)
        return;
    // The position is as fresh as the table only when nobody wrote since this cursor looked.
    if (!SeesLastUpdate()) return;
    if (!FAsidePos) FAsidePos = std::make_unique<TTreePosition>();
    FPos.swap(FAsidePos);
    FPos->Reset();
    FPositionAside = true;
}

bool TDataCursor::TakeBackPosition() {
    const bool aside = FPositionAside;
    FPositionAside = false;
    // Whatever ran between the write and here (an after-update trigger) must have left the cursor on
    // the record and the table as this write left it.
    if (!aside || !FWriteKeptCursorKey || FFiltersInEffect || FCurrentRecordNumber != FFilterWriteNumber ||
        !SeesLastUpdate())
        return false;
    FPos.swap(FAsidePos);
    TakePosition();
    VerifyCurrentRecord(0);
    return true;
}

int32_t TDataCursor::FindLivePhysical(int32_t n, uint8_t direction) {
    TDataFile& df = FDataTable->DataFile();
    const int32_t used = df.IOBlocksUsed();
    for (n = std::clamp(n, 1, std::max(used, 1)); n >= 1 && n <= used; n += direction == 2 ? -1 : 1) {
        // Only the status byte is looked at. Reading ahead in the walk's direction: the slots that
        // follow come with one read.
        uint8_t status = rsFree;
        bool copied = false;
        for (int attempt = 0; attempt < 2 && !copied && n <= df.IOBlocksUsed(); ++attempt)
            copied = df.CopyBlock(this, 0, n, direction != 0, direction, &status, 1);
        if (copied && status != rsFree) return n;
    }
    return 0;
}

int32_t TDataCursor::ReadLivePhysical(int32_t n, uint8_t direction) {
    const int32_t used = FDataTable->DataFile().IOBlocksUsed();
    // Backward from past the end (the table shrank) starts at the last slot.
    if (direction == 2) n = std::min(n, used);
    for (; n >= 1 && n <= used; n += direction == 2 ? -1 : 1) {
        // Each slot is read whole, with read-ahead in the walk's direction: a live one is the
        // record the step lands on, with no second read.
        if (!FetchRecord(n, true, direction, FStepRecord) || FStepRecord[0] == rsFree) continue;
        FCurrentRecord.swap(FStepRecord);
        FCurrentPending = false;
        FCurrentRecordNumber = n;
        CalculateExpressionFields(FCurrentRecord.data());
        return n;
    }
    return 0;
}

void TDataCursor::RepositionCurrentRecord(bool deferRecord) {
    if (!FIsOpen || FIndexPos == kNoIndexSelected) return;
    if (IsPhysicalNavigation()) {
        FSequenceNumber = 0;
        int32_t n = 0;
        const TFilterView filters = FilterView();
        if (filters.PhysicalFiltered()) {
            // The first passing slot at or after the current one, else the last before it.
            const TDataBitmap& bits = filters.Bitmap();
            int32_t v = std::max(FCurRecordNumber, 1) - 1;
            if (filters.NextSlot(v, true)) {
                n = v;
            } else {
                v = std::max(FCurRecordNumber, 1) + 1;
                if (v > bits.BitCount() + 1) v = bits.BitCount() + 1;
                if (filters.NextSlot(v, false)) n = v;
            }
        } else {
            n = FindLivePhysical(std::max(FCurRecordNumber, 1), 1);
            if (n == 0) n = FindLivePhysical(std::max(FCurRecordNumber, 1), 2);
        }
        if (n == 0) {
            ClearPosition();
            RefreshCurrentRecord(0);
            return;
        }
        const bool bof = FBOF && !FEOF, eof = FEOF && !FBOF;
        FCurRecordNumber = n;
        FBOF = bof;
        FEOF = eof;
        if (deferRecord && filters.PhysicalFiltered() && !FRemote) {
            FCurrentRecordNumber = n;
            FCurrentPending = true;
            return;
        }
        RefreshCurrentRecord(1);
        return;
    }
    if (RecordCount() == 0) {
        ClearPosition();
        RefreshCurrentRecord(0);
        return;
    }
    const bool atBOF = FBOF && !FEOF, atEOF = FEOF && !FBOF;
    if (const TFilterView filters = FilterView(); filters.KeyOrder) {
        // Through the sorted keys of the passing records, without walking the index.
        const auto& keys = filters.Keys();
        int32_t at = atEOF ? filters.KeyCount() - 1 : 0;
        if (!atBOF && !atEOF && FCurrentRecordNumber != 0) {
            TKeyBuffer key;
            GetKeyValues(CurrentImage(), key.data());
            const auto it = std::lower_bound(keys.begin(), keys.end(), key.data(), [this](const auto& e, const uint8_t* k) {
                return CompareKeys(FKeyDesc, e.get(), k, FKeySize) < 0;
            });
            at = std::min<int32_t>(static_cast<int32_t>(it - keys.begin()), filters.KeyCount() - 1);
        }
        if (SeekFilterKey(at)) {
            FBOF = atBOF;
            FEOF = atEOF;
            return;
        }
    }
    if (atBOF || atEOF || FCurrentRecordNumber == 0) {
        if (PositionAtEdge(atEOF)) RefreshCurrentRecord(1);
        return;
    }
    TIndexTree tree = Tree();
    TKeyBuffer key;
    GetKeyValues(CurrentImage(), key.data());
    tree.SearchKey(key.data(), true, View(), *FPos);
    NoteTree(tree);
    // The neighbour's record waits until asked for where reading it could change nothing else: an
    // exclusive table (no other writer to detect) without filters (nothing to verify it against).
    const bool defer = FExclusive && !FFiltersInEffect && !FFilterState;
    TakePosition(defer);
    if (!defer) VerifyCurrentRecord(0);
}

// Moves from the current record in the given direction (0 and 1 forward, 2 backward) to the nearest
// record that passes the range and the filters, evaluating the record met (another session may have
// changed it since the bitmaps were built); at the end the nearest one the other way, with the end
// flag set; none: BOF and EOF.
void TDataCursor::VerifyCurrentRecord(uint8_t direction) {
    const bool forward = direction != 2;
    if (!FFiltersInEffect || !FFilterState) {
        if (IsPhysicalNavigation()) {
            if (FCurRecordNumber == 0) ClearPosition();
            return;
        }
        if (!FPos->HasRecord()) ClearPosition();
        return;
    }
    const int32_t guard = PhysicalRecordsUsed() + 2;
    bool turned = false;
    for (int32_t i = 0; i <= guard; ++i) {
        const int32_t n = IsPhysicalNavigation() ? FCurRecordNumber : (FPos->HasRecord() ? FPos->RecordNumber() : 0);
        if (n == 0) break;
        if (FCurrentRecordNumber != n) RefreshCurrentRecord(forward ? 1 : 2);
        if (FCurrentRecordNumber == n && VerifyFilterRecord(n, CurrentImage())) {
            FFilterState->Bitmap.SetBit(n);
            if (turned) (forward ? FEOF : FBOF) = true;
            return;
        }
        CombineFilters();
        if (FCurrentRecordNumber == n) DeleteFilterKey(CurrentImage());
        const bool way = turned ? !forward : forward;
        if (IsPhysicalNavigation()) {
            int32_t v = n;
            const TDataBitmap& bits = FFilterState->Bitmap;
            bool found = way ? bits.NextBitSet(v) : bits.PriorBitSet(v);
            if (!found && !turned) {
                turned = true;
                v = n;
                found = way ? bits.PriorBitSet(v) : bits.NextBitSet(v);
            }
            if (!found) break;
            FCurRecordNumber = v;
        } else {
            TIndexTree tree = Tree();
            tree.MoveBy(way ? 1 : -1, View(), *FPos);
            NoteTree(tree);
            if (!FPos->HasRecord()) break;
            if (FPos->RecordNumber() == n || (way ? FPos->AtEOF : FPos->AtBOF)) {
                if (turned) break;
                turned = true;
                TIndexTree back = Tree();
                back.MoveBy(way ? -1 : 1, View(), *FPos);
                NoteTree(back);
                if (!FPos->HasRecord() || FPos->RecordNumber() == n) break;
            }
            FSequenceNumber = FPos->Sequence;
        }
        FFilterOrdinal = 0;
        RefreshCurrentRecord(forward ? 1 : 2);
    }
    ClearPosition();
    RefreshCurrentRecord(0);
}

bool TDataCursor::PositionOutOfDate() const {
    if (!FChangedDuringRead || FCurrentPending || IsPhysicalNavigation() || !FPos->HasRecord()) return false;
    if (FCurrentRecordNumber == 0 || FCurrentRecord.empty() || FCurrentRecord[0] != rsLive) return true;
    TKeyBuffer key;
    GetKeyValues(FCurrentRecord.data(), key.data());
    return CompareKeys(FKeyDesc, key.data(), FPos->Key(), FKeySize) != 0;
}

void TDataCursor::RefreshCurrentRecord(uint8_t direction) {
    if (!FIsOpen) return;
    ReadCurrentRecord(PhysicalRecordNumber(), direction);
}

// The record stood on when the position was taken.
void TDataCursor::LoadPendingCurrent() { ReadCurrentRecord(FCurrentRecordNumber, 1); }

void TDataCursor::ReadCurrentRecord(int32_t n, uint8_t direction) {
    FCurrentPending = false;
    if (n != 0 && FetchRecord(n, true, direction, FCurrentRecord)) {
        FCurrentRecordNumber = n;
    } else {
        FCurrentRecord.assign(FRecordSize, 0);
        FCurrentRecordNumber = 0;
    }
    CalculateExpressionFields(FCurrentRecord.data());
}

void TDataCursor::SetCurrentRecord(int32_t recNumber) {
    if (!FIsOpen) return;
    FCurrentPending = false;
    if (recNumber < 1 || recNumber > FDataTable->DataFile().IOBlocksUsed() ||
        !FetchRecord(recNumber, false, 1, FCurrentRecord)) {
        FCurrentRecord.assign(FRecordSize, 0);
        FCurrentRecordNumber = 0;
    } else {
        FCurRecordNumber = recNumber;
        FCurrentRecordNumber = recNumber;
        FBOF = FEOF = false;
        ReadUnlockTable();
    }
    CalculateExpressionFields(FCurrentRecord.data());
}

bool TDataCursor::CompareCurrentRecordToKey(const uint8_t* keyBuffer, int32_t compareLength) const {
    if (FCurrentRecordNumber == 0 || IsPhysicalNavigation()) return false;
    TKeyBuffer key;
    GetKeyValues(const_cast<TDataCursor*>(this)->CurrentImage(), key.data());
    return CompareKeys(FKeyDesc, key.data(), keyBuffer, compareLength) == 0;
}

// Positions on entry position (0-based) of the sorted key list of passing records; the list is
// rebuilt once when its key is no longer in the index.
bool TDataCursor::SeekFilterKey(int32_t position) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        const TFilterView filters = FilterView();
        if (!filters.KeyOrder || position < 0 || position >= filters.KeyCount()) return false;
        TIndexTree tree = Tree();
        const bool found = tree.PositionOnKey(filters.Keys()[static_cast<size_t>(position)].get(), *FPos);
        NoteTree(tree);
        if (found) {
            FSequenceNumber = FPos->Sequence;
            FBOF = FEOF = false;
            RefreshCurrentRecord(1);
            FFilterOrdinal = position + 1;
            return true;
        }
        BuildFilterKeys();
    }
    return false;
}

}  // namespace korvel
