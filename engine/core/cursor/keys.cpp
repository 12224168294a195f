// Index selection, key building, positioning and navigation in index or physical order, and
// bookmarks.
#include <algorithm>
#include <cstring>

#include "engine/core/cursor/cursor.h"
#include "engine/core/database/table.h"
#include "engine/core/engine/errors.h"
#include "engine/core/engine/field_sizes.h"
#include "engine/core/filters/filter.h"
#include "engine/core/tables/record.h"
#include "engine/core/remote/remote_cursor.h"
#include "engine/lib/support/keys.h"
#include "engine/lib/support/types.h"

namespace korvel {

namespace {

// Read-lock scope of one read operation: PrepareRead on entry, ReadUnlockTable on every exit.
class TReadScope {
public:
    TReadScope(TDataCursor& c, void (TDataCursor::*prepare)(), bool active = true) : FCursor(c), FActive(active) {
        if (FActive) (c.*prepare)();
    }
    ~TReadScope() {
        try {
            FCursor.ReadUnlockTable();
        } catch (...) {
        }
    }

private:
    TDataCursor& FCursor;
    bool FActive;
};

TFieldDefinition PseudoField(uint16_t num) {
    TFieldDefinition d;
    d.FieldNum = num;
    if (num == kRecordIDFieldNum) {
        d.FieldName = "RecordID";
        d.DataType = fldINTEGER;
        d.DataSize = 4;
        d.Offset = kRecordIDOffset;  // no null flag
    } else {
        d.FieldName = "RecordHash";
        d.DataType = fldBYTES;
        d.DataSize = 16;
        d.Offset = kRecordHashOffset;
    }
    return d;
}

}  // namespace

const TFieldDefinition& RecordIDField() {
    static const TFieldDefinition d = PseudoField(kRecordIDFieldNum);
    return d;
}
const TFieldDefinition& RecordHashField() {
    static const TFieldDefinition d = PseudoField(kRecordHashFieldNum);
    return d;
}

// A remote cursor's physical definitions are those the server sent, shared by the session's
// cursors on the table.
std::vector<TFieldDefinition>& TDataCursor::PhysicalFields() {
    if (FRemote) return const_cast<std::vector<TFieldDefinition>&>(RemoteTable().Fields);
    return FDataTable->DataFile().FieldDefinitions();
}
const std::vector<TFieldDefinition>& TDataCursor::PhysicalFields() const {
    if (FRemote) return RemoteTable().Fields;
    return FDataTable->DataFile().FieldDefinitions();
}

uint8_t TDataCursor::IndexCount() const {
    if (FRemote) return FIsOpen ? RemoteTable().IndexHeader.IndexCount : 0;
    return FDataTable ? FDataTable->IndexFile().IndexCount() : 0;
}
bool TDataCursor::AutoPrimaryIndex() const {
    if (FRemote)
        return FIsOpen && !RemoteTable().Indexes.empty() && RemoteTable().Indexes[0].KeyFields[0] == kRecordIDFieldNum;
    return FDataTable && FDataTable->IndexFile().AutoPrimaryIndex();
}

// ---- Index selection ------------------------------------------------------------------------------

void TDataCursor::LoadIndexDefinition() {
    FKeyFields.fill(0);
    FKeyDescendingFields.fill(false);
    if (FIndexPos == kPhysicalIndexPos || FIndexPos == kNoIndexSelected) {
        FIndexName.clear();
        FKeySize = 0;
        FKeyFieldCount = 0;
        FKeyCompressionType = 0;
        FKeyDescending = FKeyUnique = FKeyCaseInsensitive = FNoKeyStatistics = false;
        FKeyDesc = TKeyDescription{};
        return;
    }
    const TIndexDefinition& d = GetIndexDefinition(FIndexPos);
    FIndexName = d.IndexName;
    FKeySize = std::min<uint16_t>(d.KeySize, kMaxKeyBufferSize);
    FKeyFieldCount = static_cast<uint8_t>(std::min<int32_t>(d.KeyFieldCount, kMaxKeyFields));
    FKeyFields = d.KeyFields;
    FKeyDescendingFields = d.KeyDescendingFields;
    FKeyCompressionType = d.KeyCompressionType;
    FKeyDescending = d.KeyDescending;
    FKeyUnique = d.KeyUnique;
    FKeyCaseInsensitive = d.KeyCaseInsensitive;
    FNoKeyStatistics = d.NoKeyStatistics;
    FKeyDesc = DescribeIndexKey(d, PhysicalFields(), static_cast<uint32_t>(FLocaleID), FIndexPos);
}

void TDataCursor::SelectIndex(uint8_t position) {
    if (position == FIndexPos) return;
    FIndexPos = position;
    LoadIndexDefinition();
    if (FPos) FPos->Reset();
    // Physical order runs through the filter bitmap once filters exist; without filters every live
    // record is visible, so nothing is marked here.
}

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
    TReadScope scope(*this, &TDataCursor::PrepareRead);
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

// ---- Keys ------------------------------------------------------------------------------------------

const TFieldDefinition& TDataCursor::KeyFieldDefinition(int32_t i) const {
    const uint16_t num = FKeyFields[static_cast<size_t>(i)];
    if (num == kRecordIDFieldNum) return RecordIDField();
    if (num == kRecordHashFieldNum) return RecordHashField();
    const TFieldDefinition* d = FindFieldByNumber(PhysicalFields(), num);
    if (!d) RaiseCursorError(KORVEL_INDEXCORRUPT, {}, FIndexName);
    return *d;
}

void TDataCursor::GetKeyValues(const uint8_t* recordBuffer, uint8_t* keyBuffer) const {
    std::memset(keyBuffer, 0, FKeySize);
    int32_t offset = 0;
    const int32_t limit = FKeyUnique ? FKeySize : FKeySize - 4;
    for (int32_t i = 0; i < FKeyFieldCount && FKeyFields[static_cast<size_t>(i)] != 0; ++i) {
        const TFieldDefinition& d = KeyFieldDefinition(i);
        const uint16_t width = GetFieldKeySize(d);
        if (offset + 1 + width > limit) break;  // a damaged definition never writes past the key
        uint8_t* slot = keyBuffer + offset;
        if (d.FieldNum == kRecordIDFieldNum) {
            slot[0] = 1;
            EncodeIntegerKey(ReadValue<int32_t>(recordBuffer + kRecordIDOffset), slot + 1);
        } else if (d.FieldNum == kRecordHashFieldNum) {
            slot[0] = 1;
            std::memcpy(slot + 1, recordBuffer + kRecordHashOffset, 16);
        } else {
            slot[0] = recordBuffer[d.Offset] != 0 ? 1 : 0;
            FieldValueToKey(d, recordBuffer + d.Offset + 1, slot, FLocaleID, FKeyCaseInsensitive);
        }
        offset += 1 + width;
    }
    if (!FKeyUnique && FKeySize >= 4) SetKeyRecordID(FKeyDesc, keyBuffer, ReadValue<int32_t>(recordBuffer + kRecordIDOffset));
}

const uint8_t* TDataCursor::CurrentKey() const {
    if (IsPhysicalNavigation() || !FPos || !FPos->HasRecord()) return nullptr;
    return FPos->Key();
}

// ---- Tree access -----------------------------------------------------------------------------------

TIndexTree TDataCursor::Tree() { return TIndexTree(FDataTable->IndexFile(), *FPages, FKeyDesc); }

TTreeView TDataCursor::View() const {
    TTreeView v;
    if (FRangeInEffect) {
        v.BeginKey = FBeginBuffer.data();
        v.EndKey = FEndBuffer.data();
    }
    if (FFiltersInEffect && FFilterState) v.Filter = &FFilterState->Bitmap;
    return v;
}

void TDataCursor::NoteTree(const TIndexTree& tree) { FTreeRestarts += tree.Restarts(); }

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

bool TDataCursor::SeesLastUpdate() const {
    return FLastDataUpdateStamp == FDataTable->LastDataUpdateStamp() &&
           FLastIndexUpdateStamp == FDataTable->LastIndexUpdateStamp() &&
           FLastBlobUpdateStamp == FDataTable->LastBlobUpdateStamp();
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
    const int32_t used = FDataTable->DataFile().IOBlocksUsed();
    std::vector<uint8_t> image;
    for (n = std::clamp(n, 1, std::max(used, 1)); n >= 1 && n <= used; n += direction == 2 ? -1 : 1) {
        // Reading ahead in the walk's direction: the slots that follow come with one read.
        if (FetchRecord(n, direction != 0, direction, image) && image[0] != rsFree) return n;
    }
    return 0;
}

// ---- Range bounds and repositioning ------------------------------------------------------------------

void TDataCursor::ClearRange() {
    FBeginBuffer.fill(0);
    FEndBuffer.fill(0);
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

void TDataCursor::RepositionCurrentRecord() {
    if (!FIsOpen || FIndexPos == kNoIndexSelected) return;
    if (IsPhysicalNavigation()) {
        FSequenceNumber = 0;
        int32_t n = 0;
        if (PhysicalFiltered()) {
            // The first passing slot at or after the current one, else the last before it.
            const TDataBitmap& bits = FFilterState->Bitmap;
            int32_t v = std::max(FCurRecordNumber, 1) - 1;
            if (NextFilteredSlot(v, true)) {
                n = v;
            } else {
                v = std::max(FCurRecordNumber, 1) + 1;
                if (v > bits.BitCount() + 1) v = bits.BitCount() + 1;
                if (NextFilteredSlot(v, false)) n = v;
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
        RefreshCurrentRecord(1);
        return;
    }
    if (RecordCount() == 0) {
        ClearPosition();
        RefreshCurrentRecord(0);
        return;
    }
    const bool atBOF = FBOF && !FEOF, atEOF = FEOF && !FBOF;
    if (FilterKeyOrder()) {
        // Through the sorted keys of the passing records, without walking the index.
        const auto& keys = FFilterState->Keys;
        int32_t at = atEOF ? FilterKeyCount() - 1 : 0;
        if (!atBOF && !atEOF && FCurrentRecordNumber != 0) {
            TKeyBuffer key;
            GetKeyValues(CurrentImage(), key.data());
            const auto it = std::lower_bound(keys.begin(), keys.end(), key.data(), [this](const auto& e, const uint8_t* k) {
                return CompareKeys(FKeyDesc, e.get(), k, FKeySize) < 0;
            });
            at = std::min<int32_t>(static_cast<int32_t>(it - keys.begin()), FilterKeyCount() - 1);
        }
        if (SeekFilterKey(at)) {
            FBOF = atBOF;
            FEOF = atEOF;
            return;
        }
    }
    TIndexTree tree = Tree();
    if (atBOF || atEOF || FCurrentRecordNumber == 0) {
        const bool found = atEOF ? tree.MoveToLast(View(), *FPos) : tree.MoveToFirst(View(), *FPos);
        NoteTree(tree);
        if (!found) {
            ClearPosition();
            RefreshCurrentRecord(0);
            return;
        }
        FSequenceNumber = FPos->Sequence;
        FBOF = !atEOF;
        FEOF = atEOF;
        RefreshCurrentRecord(1);
        return;
    }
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

// ---- Positioning and navigation ------------------------------------------------------------------------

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
    TReadScope scope(*this, &TDataCursor::PrepareRead);
    const uint8_t direction = atEnd ? 2 : 1;
    if (PhysicalFiltered()) {
        const TDataBitmap& bits = FFilterState->Bitmap;
        int32_t v = atEnd ? bits.BitCount() + 1 : 0;
        FSequenceNumber = 0;
        FCurRecordNumber = NextFilteredSlot(v, !atEnd) ? v : 0;
        FBOF = !atEnd || FCurRecordNumber == 0;
        FEOF = atEnd || FCurRecordNumber == 0;
        RefreshCurrentRecord(direction);
        return;
    }
    if (FilterKeyOrder()) {
        const int32_t last = FilterKeyCount() - 1;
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
    // A second pass when the first one's record read found the table changed: the read lock is
    // held from that read on, so the tree does not change again.
    for (int pass = 0; pass < 2; ++pass) {
        TIndexTree tree = Tree();
        const bool found =
            RecordCount() > 0 && (atEnd ? tree.MoveToLast(View(), *FPos) : tree.MoveToFirst(View(), *FPos));
        NoteTree(tree);
        if (!found) {
            ClearPosition();
            RefreshCurrentRecord(0);
            return;
        }
        FSequenceNumber = FPos->Sequence;
        FBOF = !atEnd;
        FEOF = atEnd;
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

// Positions on entry position (0-based) of the sorted key list of passing records; the list is
// rebuilt once when its key is no longer in the index.
bool TDataCursor::SeekFilterKey(int32_t position) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!FilterKeyOrder() || position < 0 || position >= FilterKeyCount()) return false;
        TIndexTree tree = Tree();
        const bool found = tree.PositionOnKey(FFilterState->Keys[static_cast<size_t>(position)].get(), *FPos);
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

// The 1-based place of the current record among the records that pass range and filters.
int32_t TDataCursor::FilterOrdinal() {
    if (FFilterOrdinal > 0) return FFilterOrdinal;
    if (IsPhysicalNavigation()) {
        if (!FFilterState || FCurRecordNumber == 0 || !FFilterState->Bitmap.BitSet(FCurRecordNumber)) return 0;
        return FFilterOrdinal = FFilterState->Bitmap.BitsSetUpTo(FCurRecordNumber);
    }
    const uint8_t* current = CurrentKey();
    if (!current) return 0;
    TKeyBuffer key;
    std::memcpy(key.data(), current, FKeySize);
    if (FilterKeyOrder()) {
        const auto& keys = FFilterState->Keys;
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
    TReadScope scope(*this, &TDataCursor::PrepareRead);
    const uint8_t direction = forward ? 1 : 2;
    if (PhysicalFiltered()) {
        int32_t v = FCurRecordNumber;
        if (!NextFilteredSlot(v, forward)) {
            endFlag = true;
            return false;
        }
        FCurRecordNumber = v;
        FFilterOrdinal = 0;
        RefreshCurrentRecord(direction);
        return true;
    }
    if (FilterKeyOrder()) {
        const int32_t current = FilterOrdinal();
        if (current <= 0) return StepInIndex(forward);
        if (forward ? current >= FilterKeyCount() : current == 1) {
            endFlag = true;
            return false;
        }
        return SeekFilterKey(forward ? current : current - 2);
    }
    if (IsPhysicalNavigation()) {
        const int32_t n = forward ? FindLivePhysical(FCurRecordNumber + 1, 1)
                                  : (FCurRecordNumber > 1 ? FindLivePhysical(FCurRecordNumber - 1, 2) : 0);
        if (n == 0 || (forward && n <= FCurRecordNumber)) {
            endFlag = true;
            return false;
        }
        FCurRecordNumber = n;
        RefreshCurrentRecord(direction);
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

bool TDataCursor::PositionOutOfDate() const {
    if (!FChangedDuringRead || FCurrentPending || IsPhysicalNavigation() || !FPos->HasRecord()) return false;
    if (FCurrentRecordNumber == 0 || FCurrentRecord.empty() || FCurrentRecord[0] != rsLive) return true;
    TKeyBuffer key;
    GetKeyValues(FCurrentRecord.data(), key.data());
    return CompareKeys(FKeyDesc, key.data(), FPos->Key(), FKeySize) != 0;
}

bool TDataCursor::SetToRecordNumber(int32_t value) {
    if (!FIsOpen) return false;
    if (FRemote) {
        const bool found = FRemote->SetToRecordNumber(value);
        PullRemoteState();
        return found;
    }
    TReadScope scope(*this, &TDataCursor::PrepareRead);
    if (IsPhysicalNavigation()) {
        if (value < 1) return false;
        int32_t n = 0;
        if (PhysicalFiltered()) {
            // The value-th passing slot, straight from the bitmap.
            if (!FFilterState->Bitmap.NextBitsSet(n, value)) return false;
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
        if (FilterKeyOrder()) return SeekFilterKey(value - 1);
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

// ---- Bookmarks ----------------------------------------------------------------------------------------------

void TDataCursor::GetBookmark(uint8_t* buffer) const {
    if (FRemote) {
        if (FIsOpen) FRemote->GetBookmark(buffer);
        return;
    }
    if (IsPhysicalNavigation()) {
        WriteValue(buffer, FCurRecordNumber);
        return;
    }
    const uint8_t* key = CurrentKey();
    if (key)
        std::memcpy(buffer, key, FKeySize);
    else
        std::memset(buffer, 0, FKeySize);
}

void TDataCursor::ClearBookmark(uint8_t* buffer) const { std::memset(buffer, 0, BookmarkSize()); }

bool TDataCursor::SetToBookmark(const uint8_t* buffer, bool nearSet, bool suppressChangeDetection) {
    if (!FIsOpen) return false;
    if (FRemote) {
        const bool found = FRemote->SetToBookmark(buffer, nearSet, suppressChangeDetection);
        PullRemoteState();
        return found;
    }
    TReadScope scope(*this, &TDataCursor::PrepareRead, !suppressChangeDetection);
    if (PhysicalFiltered()) {
        const int32_t wanted = ReadValue<int32_t>(buffer);
        const TDataBitmap& bits = FFilterState->Bitmap;
        const bool passing = bits.BitSet(wanted);
        if (!passing && !nearSet) return false;
        int32_t n = 0;
        if (passing) {
            n = wanted;
        } else {
            int32_t v = std::max(wanted, 0);
            if (bits.NextBitSet(v)) {
                n = v;
            } else {
                v = bits.BitCount() + 1;
                if (bits.PriorBitSet(v)) n = v;
            }
        }
        if (n == 0) {
            ClearPosition();
            RefreshCurrentRecord(0);
            return nearSet;
        }
        FCurRecordNumber = n;
        FBOF = FEOF = false;
        FFilterOrdinal = 0;
        RefreshCurrentRecord(1);
        VerifyCurrentRecord(1);
        return nearSet || FCurRecordNumber == wanted;
    }
    if (IsPhysicalNavigation()) {
        const int32_t wanted = ReadValue<int32_t>(buffer);
        std::vector<uint8_t> image;
        const bool live = FetchRecord(wanted, false, 0, image) && image[0] != rsFree;
        if (!live && !nearSet) return false;
        int32_t n = live ? wanted : FindLivePhysical(wanted, 1);
        if (n == 0) n = FindLivePhysical(wanted, 2);
        if (n == 0) {
            ClearPosition();
            RefreshCurrentRecord(0);
            return nearSet;
        }
        FCurRecordNumber = n;
        FBOF = FEOF = false;
        RefreshCurrentRecord(1);
        return nearSet || n == wanted;
    }
    TKeyBuffer key;
    std::memcpy(key.data(), buffer, FKeySize);
    TIndexTree tree = Tree();
    // A key outside the range moves the cursor to the range's first or last record even when the
    // set is not near.
    const bool outside = FRangeInEffect && (CompareKeys(FKeyDesc, key.data(), FBeginBuffer.data()) < 0 ||
                                            CompareKeys(FKeyDesc, key.data(), FEndBuffer.data()) > 0);
    const bool found = tree.SearchKey(key.data(), nearSet, View(), *FPos);
    NoteTree(tree);
    if (!found && !nearSet && !outside) return false;
    TakePosition();
    if (found) FEOF = FBOF = false;
    VerifyCurrentRecord(1);
    if (nearSet) return true;
    const uint8_t* current = CurrentKey();
    return current && CompareKeys(FKeyDesc, current, key.data(), FKeySize) == 0;
}

void TDataCursor::VerifyBookmarkPosition(const uint8_t* bookmarkBuffer, bool wasBOF, bool wasEOF) {
    if (FServerSynched || !FIsOpen || !bookmarkBuffer) return;
    FBOF = wasBOF;
    FEOF = wasEOF;
    TKeyBuffer own{};
    GetBookmark(own.data());
    if (CompareBookmarks(own.data(), bookmarkBuffer) != 0) {
        SetToBookmark(bookmarkBuffer, true, false);
    }
    FServerSynched = true;
}

int TDataCursor::CompareBookmarks(const uint8_t* first, const uint8_t* second) const {
    if (IsPhysicalNavigation()) return CompareIntegers(ReadValue<int32_t>(first), ReadValue<int32_t>(second));
    return CompareKeys(FKeyDesc, first, second, FKeySize);
}

void TDataCursor::SetToDataCursor(TDataCursor& source) {
    if (FRemote) {
        if (!source.FRemote) RaiseCursorError(KORVEL_RECNOTFOUND);
        FRemote->SetToDataCursor(*source.FRemote);
        PullRemoteState();
        return;
    }
    TReadScope scope(*this, &TDataCursor::PrepareRead);
    if (IsPhysicalNavigation()) {
        const int32_t n = source.CurrentRecordNumber();
        std::vector<uint8_t> image;
        if (n == 0 || !FetchRecord(n, false, 0, image) || image[0] == rsFree) RaiseCursorError(KORVEL_RECNOTFOUND);
        FCurRecordNumber = n;
        FBOF = FEOF = false;
        RefreshCurrentRecord(1);
        return;
    }
    TKeyBuffer key;
    GetKeyValues(source.CurrentRecordBuffer(), key.data());
    TIndexTree tree = Tree();
    const bool outside = FRangeInEffect && (CompareKeys(FKeyDesc, key.data(), FBeginBuffer.data()) < 0 ||
                                            CompareKeys(FKeyDesc, key.data(), FEndBuffer.data()) > 0);
    const bool found = tree.SearchKey(key.data(), false, View(), *FPos);
    NoteTree(tree);
    if (found || outside) TakePosition();
    if (found) FBOF = FEOF = false;
    VerifyCurrentRecord(1);
    if (!found || !CompareCurrentRecordToKey(key.data(), FKeySize)) RaiseCursorError(KORVEL_RECNOTFOUND);
}

// ---- Bulk fills --------------------------------------------------------------------------------------------------

namespace {

// Held keys beyond this many bytes are put into the index at once, and the rest of the fill goes row
// by row: memory stays bounded for any result size.
constexpr size_t kMaxHeldKeyBytes = size_t{64} << 20;

}  // namespace

bool TDataCursor::BeginBulkPrimaryKeys() {
    if (FBulkKeys || !FIsOpen || FRemote || !FDataTable || !FExclusive || FCachedUpdates || InTransaction()) return false;
    if (FDataTable->IndexFile().GetRootPageNumber(0) != 0) return false;
    FBulkKeySize = std::min<uint16_t>(GetIndexDefinition(0).KeySize, kMaxKeyBufferSize);
    FBulkKeyBytes.clear();
    FBulkRecordNumbers.clear();
    FBulkKeys = true;
    return true;
}

void TDataCursor::HoldBulkKey(const uint8_t* key, int32_t recordNumber) {
    FBulkKeyBytes.insert(FBulkKeyBytes.end(), key, key + FBulkKeySize);
    FBulkRecordNumbers.push_back(recordNumber);
    if (FBulkKeyBytes.size() >= kMaxHeldKeyBytes) BuildHeldKeys();
}

// Puts the held keys into the primary index and ends the bulk fill, whatever happens.
void TDataCursor::BuildHeldKeys() {
    if (!FBulkKeys) return;
    FBulkKeys = false;
    const std::vector<uint8_t> bytes = std::move(FBulkKeyBytes);
    const std::vector<int32_t> numbers = std::move(FBulkRecordNumbers);
    FBulkKeyBytes.clear();
    FBulkRecordNumbers.clear();
    if (numbers.empty()) return;
    const TIndexRestore restore(*this);
    SelectIndex(0);
    std::vector<TBulkKey> keys;
    keys.reserve(numbers.size());
    for (size_t i = 0; i < numbers.size(); ++i) keys.push_back({bytes.data() + i * FBulkKeySize, numbers[i]});
    SortBulkKeys(FKeyDesc, keys);
    Tree().InsertSortedKeys(keys);
}

void TDataCursor::EndBulkPrimaryKeys() {
    if (!FBulkKeys) return;
    WriteLockTable();
    try {
        BuildHeldKeys();
    } catch (...) {
        WriteUnlockTable();
        throw;
    }
    WriteUnlockTable();
    FlushBuffers(false, false, false, true, false);
}

// ---- Read-ahead sizing ------------------------------------------------------------------------------------------------

int32_t TDataCursor::GetReadAheadRecords(int32_t count, uint8_t direction) {
    int32_t n = 1;
    if (count > 1 && (direction == 1 || direction == 2)) {
        if (IsPhysicalNavigation() && FFilterState && FFilterState->Building > 0) {
            // A filter's scan reads every slot it tests in order.
            n = count;
        } else if (PhysicalFiltered()) {
            // Runs of passing slots, bridging short gaps.
            n = GetPhysicalReadAheadCount(FFilterState->Bitmap, FCurRecordNumber, count, direction);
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

}  // namespace korvel
