// Navigation in the active order: switching the active index, the first, last, next and prior
// visible record, the n-th record, and the read-ahead the walk allows. Filters are read through
// the view they build (the passing slots and the sorted key list).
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

void TDataCursor::SetIndexPos(uint8_t value) {
    if (value == FIndexPos) return;
    if (!FIsOpen) {
        FIndexPos = value;
        return;
    }
    if (value != kPhysicalIndexPos && value > IndexCount())
        RaiseCursorError(KORVEL_INVALIDINDEXNAME, {}, std::to_string(value));
    if (FRemote) {
        // The server selects indexes by name (the primary index's is empty); physical order is not
        // asked for over the wire.
        if (value == kPhysicalIndexPos) RaiseCursorError(KORVEL_INVALIDINDEXNAME, {}, std::to_string(value));
        RemoteSelectIndex(GetIndexDefinition(value).IndexName);
        return;
    }
    TReadLockScope scope(*this, TReadLockScope::TEntry::PrepareRead);
    ClearRange();
    SelectIndex(value);
    RefreshRangeAndFilters();
    RepositionCurrentRecord();
}

void TDataCursor::SetIndexName(const std::string& value) {
    if (!FIsOpen) RaiseCursorError(KORVEL_INVALIDINDEXNAME, {}, value);
    if (!IsPhysicalNavigation() && FIndexPos != kNoIndexSelected && CompareTextNoCase(value, FIndexName) == 0) return;
    if (FRemote) {
        RemoteSelectIndex(value);
        return;
    }
    for (uint8_t pos = 0; pos <= IndexCount(); ++pos) {
        if (CompareTextNoCase(GetIndexDefinition(pos).IndexName, value) == 0) {
            SetIndexPos(pos);
            return;
        }
    }
    RaiseCursorError(KORVEL_INVALIDINDEXNAME, {}, value);
}

void TDataCursor::SetToBegin() {
    if (FRemote && FIsOpen) {
        FRemote->SetToBegin();
        PullRemoteState();
        return;
    }
    SetToEdge(false);
}

void TDataCursor::SetToEnd() {
    if (FRemote && FIsOpen) {
        FRemote->SetToEnd();
        PullRemoteState();
        return;
    }
    SetToEdge(true);
}

// Positions before the first record (atEnd false) or after the last one, in the active order.
void TDataCursor::SetToEdge(bool atEnd) {
    if (!FIsOpen) return;
    TReadLockScope scope(*this, TReadLockScope::TEntry::PrepareRead);
    const uint8_t direction = atEnd ? 2 : 1;
    const TFilterView filters = FilterView();
    if (filters.PhysicalFiltered()) {
        const TDataBitmap& bits = filters.Bitmap();
        int32_t v = atEnd ? bits.BitCount() + 1 : 0;
        FSequenceNumber = 0;
        FCurRecordNumber = filters.NextSlot(v, !atEnd) ? v : 0;
        FBOF = !atEnd || FCurRecordNumber == 0;
        FEOF = atEnd || FCurRecordNumber == 0;
        RefreshCurrentRecord(direction);
        return;
    }
    if (filters.KeyOrder) {
        const int32_t last = filters.KeyCount() - 1;
        if (!SeekFilterKey(atEnd ? last : 0)) {
            ClearPosition();
            RefreshCurrentRecord(0);
            return;
        }
        FBOF = !atEnd;
        FEOF = atEnd;
        return;
    }
    if (IsPhysicalNavigation()) {
        FSequenceNumber = 0;
        FCurRecordNumber = FindLivePhysical(atEnd ? FDataTable->DataFile().IOBlocksUsed() : 1, direction);
        FBOF = !atEnd || FCurRecordNumber == 0;
        FEOF = atEnd || FCurRecordNumber == 0;
        RefreshCurrentRecord(direction);
        return;
    }
    // A cursor that stands at this edge already, or on the edge record itself, its edge leaf
    // unchanged in the cache since, stays there: a private result (its sole row rewritten where it
    // lies, its reader going to the start again) with the record it holds, which only its statement
    // writes; any other cursor (the edge an index's MIN or MAX reads at each execution) reads its
    // record again, as a walk to the edge through the cached pages would.
    if (!FRemote && !FFiltersInEffect && !FCurrentPending && (atEnd ? !FBOF : !FEOF) && FCurrentRecordNumber != 0 &&
        FCurrentRecord.size() == FRecordSize && FCurrentRecordNumber == FPos->RecordNumber()) {
        TIndexTree tree = Tree();
        const bool still = tree.StillAtEnd(View(), *FPos, !atEnd);
        NoteTree(tree);
        if (still) {
            const bool onRecord = !FBOF && !FEOF;
            const bool privateResult = FResultSet && FTemporary && FExclusive;
            // The last key's rank moves with keys put in or taken out before it, on other pages:
            // counted again when asked, as after a walk to the end (the first key's is always 1).
            if (atEnd && (onRecord || !privateResult)) FPos->Sequence = TTreePosition::kRankNotCounted;
            FPos->AtBOF = FPos->AtEOF = false;
            FBOF = !atEnd;
            FEOF = atEnd;
            FSequenceNumber = FPos->Sequence;
            FFilterOrdinal = 0;
            if (privateResult) {
                if (onRecord) CalculateExpressionFields(FCurrentRecord.data());
                return;
            }
            RefreshCurrentRecord(direction);
            if (!PositionOutOfDate()) return;
        }
    }
    // A second pass when the first one's record read found the table changed: the read lock is
    // held from that read on, so the tree does not change again.
    for (int pass = 0; pass < 2; ++pass) {
        if (!PositionAtEdge(atEnd)) return;
        FFilterOrdinal = FFiltersInEffect ? (atEnd ? FFilterRecordCount : 1) : 0;
        RefreshCurrentRecord(direction);
        if (!PositionOutOfDate()) return;
    }
}

// The slot of the value-th live record from the bitmap of live slots (built from the primary
// index's keys and kept until the table changes); false when that bitmap cannot be trusted (its
// count differs from the table's) or the slot found is not live, so the caller walks the slots.
// 1 found, 0 there are fewer live records, -1 the bitmap cannot answer.
int TDataCursor::LiveSlotNumber(int32_t value, int32_t& slot) {
    if (!FFilterState) FFilterState = std::make_unique<TFilterState>();
    TFilterState& st = *FFilterState;
    const int32_t count = TotalRecordCount(), slots = PhysicalRecordsUsed();
    if (!st.LiveValid || st.LiveCount != count || st.LiveSlots != slots) {
        st.Live.SetBitCount(slots);
        LiveRecordsBitmap(st.Live);
        st.LiveValid = st.Live.TotalBitsSet() == count;
        st.LiveCount = count;
        st.LiveSlots = slots;
    }
    if (!st.LiveValid) return -1;
    int32_t n = 0;
    if (!st.Live.NextBitsSet(n, value)) return 0;
    std::vector<uint8_t> image;
    if (!FetchRecord(n, false, 0, image) || image[0] == rsFree) {
        st.LiveValid = false;
        return -1;
    }
    slot = n;
    return 1;
}

// The 1-based place of the current record among the records that pass range and filters.
int32_t TDataCursor::FilterOrdinal() {
    if (FFilterOrdinal > 0) return FFilterOrdinal;
    const TFilterView filters = FilterView();
    if (IsPhysicalNavigation()) {
        if (!filters.State || FCurRecordNumber == 0 || !filters.Bitmap().BitSet(FCurRecordNumber)) return 0;
        return FFilterOrdinal = filters.Bitmap().BitsSetUpTo(FCurRecordNumber);
    }
    const uint8_t* current = CurrentKey();
    if (!current) return 0;
    TKeyBuffer key;
    std::memcpy(key.data(), current, FKeySize);
    if (filters.KeyOrder) {
        const auto& keys = filters.Keys();
        auto it = std::lower_bound(keys.begin(), keys.end(), key.data(), [this](const auto& e, const uint8_t* k) {
            return CompareKeys(FKeyDesc, e.get(), k, FKeySize) < 0;
        });
        if (it != keys.end() && CompareKeys(FKeyDesc, it->get(), key.data(), FKeySize) == 0)
            return FFilterOrdinal = static_cast<int32_t>(it - keys.begin()) + 1;
        return 0;
    }
    // Counted along the visible keys from the first one.
    TTreePosition walker;
    TIndexTree tree = Tree();
    int32_t ordinal = 0;
    if (tree.MoveToFirst(View(), walker)) {
        ordinal = 1;
        while (walker.HasRecord() && CompareKeys(FKeyDesc, walker.Key(), key.data(), FKeySize) != 0) {
            tree.MoveBy(1, View(), walker);
            if (walker.AtEOF) {
                ordinal = 0;
                break;
            }
            ++ordinal;
        }
    }
    NoteTree(tree);
    return FFilterOrdinal = ordinal;
}

bool TDataCursor::GoFirstRecord() {
    SetToBegin();
    if (FBOF && FEOF) return false;
    FBOF = false;
    return true;
}

bool TDataCursor::GoLastRecord() {
    SetToEnd();
    if (FBOF && FEOF) return false;
    FEOF = false;
    return true;
}

bool TDataCursor::NextRecord() { return StepRecord(true); }

bool TDataCursor::PriorRecord() { return StepRecord(false); }

// One record forward or back in the cursor's order: through the filters' bitmap in physical
// order, the sorted key list of passing records, the live slots, or the active index; false at
// either end, with that end's flag set.
bool TDataCursor::StepRecord(bool forward) {
    if (!FIsOpen) return false;
    if (FRemote) return (forward ? GetNextRecord(nullptr) : GetPriorRecord(nullptr)) == 0;
    bool& endFlag = forward ? FEOF : FBOF;
    const bool atOtherEnd = forward ? FBOF : FEOF;
    if (atOtherEnd && !endFlag) return forward ? GoFirstRecord() : GoLastRecord();
    if (endFlag) return false;
    TReadLockScope scope(*this, TReadLockScope::TEntry::PrepareRead);
    const uint8_t direction = forward ? 1 : 2;
    const TFilterView filters = FilterView();
    if (filters.PhysicalFiltered()) {
        int32_t v = FCurRecordNumber;
        if (!filters.NextSlot(v, forward)) {
            endFlag = true;
            return false;
        }
        FCurRecordNumber = v;
        FFilterOrdinal = 0;
        RefreshCurrentRecord(direction);
        return true;
    }
    if (filters.KeyOrder) {
        const int32_t current = FilterOrdinal();
        if (current <= 0) return StepInIndex(forward);
        if (forward ? current >= filters.KeyCount() : current == 1) {
            endFlag = true;
            return false;
        }
        return SeekFilterKey(forward ? current : current - 2);
    }
    if (IsPhysicalNavigation()) {
        // The slot found is read once, as the current record.
        const int32_t from = FCurRecordNumber;
        const int32_t n = forward ? ReadLivePhysical(from + 1, 1) : (from > 1 ? ReadLivePhysical(from - 1, 2) : 0);
        if (n == 0 || (forward && n <= from)) {
            endFlag = true;
            return false;
        }
        FCurRecordNumber = n;
        return true;
    }
    return StepInIndex(forward);
}

// One step along the active index inside the caller's read scope; false at either end, with
// that end's flag set.
bool TDataCursor::StepInIndex(bool forward) {
    // The key stepped from, to step again when the step ran on out-of-date pages.
    TKeyBuffer from;
    bool keyLost = false;
    if (FPos->HasRecord()) {
        std::memcpy(from.data(), FPos->Key(), FKeySize);
    } else if (FCurrentRecordNumber != 0 && FCurrentRecord.size() >= FRecordSize) {
        // A write without repositioning (a delete walks every index) leaves no position: the step
        // starts from the key of the record the cursor stood on, gone or not.
        GetKeyValues(CurrentImage(), from.data());
        keyLost = true;
    } else {
        ClearPosition();
        return false;
    }
    const int32_t ordinal = FFilterOrdinal;
    for (int pass = keyLost ? 1 : 0;; ++pass) {
        TIndexTree tree = Tree();
        if (pass == 0)
            tree.MoveBy(forward ? 1 : -1, View(), *FPos);
        else
            tree.MoveFromKey(from.data(), forward ? 1 : -1, View(), *FPos);
        NoteTree(tree);
        if (!FPos->HasRecord()) {
            ClearPosition();
            RefreshCurrentRecord(0);
            return false;
        }
        FSequenceNumber = FPos->Sequence;
        const bool pastEnd = forward ? FPos->AtEOF : FPos->AtBOF;
        bool& endFlag = forward ? FEOF : FBOF;
        endFlag = pastEnd;
        // The place among the passing records follows a plain step; after a second pass it is
        // counted again when asked.
        FFilterOrdinal = pass == 0 && ordinal > 0 && !pastEnd ? ordinal + (forward ? 1 : -1)
                                                               : (pass == 0 && pastEnd ? ordinal : 0);
        RefreshCurrentRecord(forward ? 1 : 2);
        // The second pass runs under the read lock the first one's record read took.
        if (pass > 0 || !PositionOutOfDate()) return !pastEnd;
    }
}

bool TDataCursor::SetToRecordNumber(int32_t value) {
    if (!FIsOpen) return false;
    if (FRemote) {
        const bool found = FRemote->SetToRecordNumber(value);
        PullRemoteState();
        return found;
    }
    TReadLockScope scope(*this, TReadLockScope::TEntry::PrepareRead);
    const TFilterView filters = FilterView();
    if (IsPhysicalNavigation()) {
        if (value < 1) return false;
        int32_t n = 0;
        if (filters.PhysicalFiltered()) {
            // The value-th passing slot, straight from the bitmap.
            if (!filters.Bitmap().NextBitsSet(n, value)) return false;
            FFilterOrdinal = value;
        } else {
            const int found = LiveSlotNumber(value, n);
            if (found == 0) return false;
            if (found < 0) {
                // The value-th live slot, walking the slots.
                const int32_t used = PhysicalRecordsUsed();
                int32_t seen = 0;
                n = 0;
                while (seen < value && n < used && (n = FindLivePhysical(n + 1, 1)) != 0) ++seen;
                if (seen < value || n == 0) return false;
            }
        }
        FCurRecordNumber = n;
        FBOF = FEOF = false;
        RefreshCurrentRecord(1);
        return true;
    }
    if (FFiltersInEffect) {
        // Visible records are counted through the key list, or along the filtered index.
        if (value < 1 || value > FFilterRecordCount) return false;
        if (filters.KeyOrder) return SeekFilterKey(value - 1);
        TIndexTree tree = Tree();
        bool ok = tree.MoveToFirst(View(), *FPos);
        if (ok && value > 1) {
            tree.MoveBy(value - 1, View(), *FPos);
            ok = FPos->HasRecord() && !FPos->AtEOF;
        }
        NoteTree(tree);
        if (!ok) return false;
        FSequenceNumber = FPos->Sequence;
        FBOF = FEOF = false;
        FFilterOrdinal = value;
        RefreshCurrentRecord(1);
        return true;
    }
    TIndexTree tree = Tree();
    tree.GotoLogicalNumber(value, View(), *FPos);
    NoteTree(tree);
    TakePosition();
    VerifyCurrentRecord(1);
    return RecordNumber() == value && !(FBOF && FEOF);
}

int32_t TDataCursor::GetReadAheadRecords(int32_t count, uint8_t direction) {
    int32_t n = 1;
    if (count > 1 && (direction == 1 || direction == 2)) {
        if (IsPhysicalNavigation() && FFilterState && FFilterState->Building > 0) {
            // A filter's scan reads every slot it tests in order.
            n = count;
        } else if (const TFilterView filters = FilterView(); filters.PhysicalFiltered()) {
            // Runs of passing slots, bridging short gaps; a lone passing record (a probe of one
            // key) has none to look for.
            if (FFilterRecordCount > 1)
                n = GetPhysicalReadAheadCount(filters.Bitmap(), FCurRecordNumber, count, direction);
        } else if (IsPhysicalNavigation()) {
            // Physical order without filters visits every slot: all count slots follow.
            n = count;
        } else if (FPos && FPos->HasRecord()) {
            // Index order: the entries from the current one on whose record numbers follow each other.
            n = TIndexTree::CountConsecutiveRecordNumbers(FPos->Page, count, FPos->KeyCounter, direction);
        }
    }
    const int32_t result = std::max({n, FReadAheadRecords, 1});
    ++FTotalReadAheads;
    FTotalSizeReadAheads += result;
    return result;
}

int32_t TDataCursor::RecordNumber() const {
    if (FRemote) return FIsOpen ? FRemote->RecordNumber() : 0;
    if (RecordCount() == 0) return 0;
    // With filters, the place among the visible records (counted when first asked for).
    if (FFiltersInEffect) return (FBOF && FEOF) ? 0 : const_cast<TDataCursor*>(this)->FilterOrdinal();
    const int32_t sequence = SequenceNumber();
    if (sequence <= 0) return 0;
    return sequence - FBeginSequenceNumber + 1;
}

int32_t TDataCursor::SequenceNumber() const {
    if (FSequenceNumber != TTreePosition::kRankNotCounted) return FSequenceNumber;
    // A move that did not count the rank: the tree counts it for the position now (the one set
    // aside over a modify, while it is).
    auto* self = const_cast<TDataCursor*>(this);
    TTreePosition* pos = FPositionAside ? FAsidePos.get() : FPos.get();
    if (!pos) return self->FSequenceNumber = 0;
    TReadLockScope scope(*self, TReadLockScope::TEntry::Nothing, true);
    TIndexTree tree = self->Tree();
    const int32_t rank = tree.RankOf(*pos);
    self->NoteTree(tree);
    return self->FSequenceNumber = rank;
}

void TDataCursor::CopyCurrentRecord(uint8_t* image) const {
    std::memcpy(image, const_cast<TDataCursor*>(this)->CurrentImage(), FRecordSize);
    PutRecordNo(image, FCurrentRecordNumber);
}

// Moves one record forward or back and copies it out; past the end the image is cleared.
uint16_t TDataCursor::StepAndGetRecord(uint8_t* recordBuffer, bool forward) {
    const uint16_t pastEnd = forward ? kResultEOF : kResultBOF;
    if (!FIsOpen) return pastEnd;
    const bool moved = forward ? NextRecord() : PriorRecord();
    if (!moved || (forward ? FEOF : FBOF)) {
        if (recordBuffer) std::memset(recordBuffer, 0, FRecordSize);
        return pastEnd;
    }
    if (recordBuffer) CopyCurrentRecord(recordBuffer);
    return 0;
}

// Remotely, as many records as FRecordsToRead says come in one request; the following calls of
// the same kind are served from them.
uint16_t TDataCursor::GetNextRecord(uint8_t* recordBuffer) {
    if (FRemote && FIsOpen) {
        FRemote->SetRecordsToRead(FRecordsToRead);
        return RemoteRead(recordBuffer, [&](uint8_t* into) { return FRemote->GetNextRecord(into); });
    }
    return StepAndGetRecord(recordBuffer, true);
}

uint16_t TDataCursor::GetPriorRecord(uint8_t* recordBuffer) {
    if (FRemote && FIsOpen) {
        FRemote->SetRecordsToRead(FRecordsToRead);
        return RemoteRead(recordBuffer, [&](uint8_t* into) { return FRemote->GetPriorRecord(into); });
    }
    return StepAndGetRecord(recordBuffer, false);
}

}  // namespace korvel
