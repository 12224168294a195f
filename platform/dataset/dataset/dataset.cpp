/*
 * Drives a record cursor supplied by a derived class and shows it through a sliding window of
 * record buffers. While open, FBuffers holds FBufferCount + 1 buffers: slots 0 to FRecordCount - 1
 * carry the rows in cursor order, and the slot after them is the spare that the next fetch reads
 * into. FActiveRecord is the row the user stands on, FCurrentRecord the row the cursor stands on,
 * and UpdateCursorPos brings the cursor to the active row before an edit, post or delete.
 * Navigation and editing change the window and FState, then DataEvent tells the data sources.
 */
#include "platform/dataset/dataset/dataset.h"

#include <algorithm>
#include <cstring>

#include "platform/dataset/classes/stream.h"
#include "platform/dataset/dataset/links.h"
#include "platform/dataset/provider/provider.h"

namespace platform {

namespace {
bool IsEditState(TDataSetState s) { return s == TDataSetState::dsEdit || s == TDataSetState::dsInsert; }
}  // namespace

TDataSet::TDataSet(TComponent* owner) : TComponent(owner), FFields(this) {
    FFieldDefs.OnUpdate = [this] {
        InternalInitFieldDefs();
        FFieldDefs.SetUpdated(true);
    };
}

TDataSet::~TDataSet() {
    BeginDestroy();
    // Sources stop drawing from a dataset that goes (without calling back into it: its cursor
    // protocol is gone by now).
    while (!FDataSources.empty()) {
        TDataSource* source = FDataSources.back();
        FDataSources.pop_back();
        source->FDataSet = nullptr;
        source->SetState(TDataSetState::dsInactive);
    }
    FFields.Clear();
}

// A lookup dataset that is removed is cleared from the fields here, so that CalculateLookupFields
// finds null and skips the field instead of calling a dead object.
void TDataSet::Notification(TComponent* component, TOperation operation) {
    TComponent::Notification(component, operation);
    if (operation != TOperation::opRemove) return;
    for (int i = 0; i < FFields.Count(); ++i)
        if (FFields[i]->LookupDataSet() == component) FFields[i]->FLookupDataSet = nullptr;
}

void TDataSet::CheckActive() const {
    if (FState == TDataSetState::dsInactive) throw EDatabaseError("Cannot perform this operation on a closed dataset");
}

// dsOpening passes as inactive, so code that runs inside OpenCursor may still use operations meant
// for a closed dataset.
void TDataSet::CheckInactive() const {
    if (FState != TDataSetState::dsInactive && FState != TDataSetState::dsOpening)
        throw EDatabaseError("Cannot perform this operation on an open dataset");
}

// ---- Open and close -------------------------------------------------------------------------

void TDataSet::SetActive(bool value) {
    if (value == Active()) return;
    if (value) {
        DoBeforeOpen();
        // Assigned directly, so sources hear nothing of dsOpening. SetBufferCount tests for this
        // state to fetch the first records, and SetState below sends the one deUpdateState.
        FState = TDataSetState::dsOpening;
        try {
            OpenCursor(false);
        } catch (...) {
            // Frees whatever buffers a half-finished open had allocated.
            try {
                CloseCursor();
            } catch (...) {
                // The error that stopped the open is the one raised.
            }
            FState = TDataSetState::dsInactive;
            throw;
        }
        FState = TDataSetState::dsInactive;
        SetState(TDataSetState::dsBrowse);
        DoAfterOpen();
        if (!IsEmpty()) DoAfterScroll();
    } else {
        if (!Destroying()) DoBeforeClose();
        // An open edit is dropped, not posted. The state then turns inactive before CloseCursor
        // frees the buffers, so sources get the event while the buffers still exist.
        if (IsEditState(FState)) InternalCancel();
        SetState(TDataSetState::dsInactive);
        CloseCursor();
        if (!Destroying()) DoAfterClose();
    }
}

void TDataSet::OpenCursor(bool infoQuery) {
    if (infoQuery) {
        InternalInitFieldDefs();
        return;
    }
    DoInternalOpen();
}

void TDataSet::DoInternalOpen() {
    // Read before InternalOpen runs, so it tells whether fields existed before the open.
    FDefaultFields = FFields.Count() == 0;
    InternalOpen();
    FTempBuffer = AllocRecordBuffer();
    // Zero differs from any wanted count, which is at least 1, so with the cursor open
    // UpdateBufferCount always allocates the window here and, in dsOpening, reads the first
    // records into it.
    FBufferCount = 0;
    UpdateBufferCount();
    // Set last, since ActivateBuffers cleared it when the first record came in.
    FBOF = true;
}

void TDataSet::CloseCursor() {
    // The buffers go back through FreeRecordBuffer before InternalClose shuts the cursor. The
    // IsCursorOpen test below lets this run after an open that failed early.
    SetBufListSize(0);
    if (FTempBuffer) FreeRecordBuffer(FTempBuffer);
    FTempBuffer = nullptr;
    FRecordCount = 0;
    FActiveRecord = 0;
    FCurrentRecord = -1;
    FBOF = FEOF = true;
    if (IsCursorOpen()) InternalClose();
}

void TDataSet::CreateFields() {
    for (int i = 0; i < FFieldDefs.Count(); ++i) {
        const TFieldDef* def = FFieldDefs.Items(i);
        if (def->DataType() != TFieldType::ftUnknown && !IsObjectType(def->DataType())) def->CreateField(this);
    }
}

void TDataSet::DestroyFields() { FFields.Clear(); }

void TDataSet::InitFieldDefsFromFields() {
    FFieldDefs.BeginUpdate();
    FFieldDefs.Clear();
    for (int i = 0; i < FFields.Count(); ++i) {
        TField* f = FFields[i];
        // Only these two kinds are matched to a definition by name in BindFields, so calculated
        // and lookup fields get none.
        if (f->FieldKind() != TFieldKind::fkData && f->FieldKind() != TFieldKind::fkInternalCalc) continue;
        TFieldDef* d = FFieldDefs.AddFieldDef();
        d->SetName(f->FieldName());
        d->SetDataType(f->DataType());
        d->SetSize(f->Size());
        d->SetRequired(f->Required());
        d->SetInternalCalcField(f->FieldKind() == TFieldKind::fkInternalCalc);
    }
    FFieldDefs.EndUpdate();
}

// Gives each field its number and, where Calculated() holds, its offset. Data and internal
// calculated fields take the number of the definition with the same name; the others count down
// -1, -2 and so on. Two calculated fields with DataSize 4 and 8 get offsets 0 and 5 and make
// FCalcFieldsSize 14, since each takes one byte more than its data. With binding false the totals
// are zeroed and every offset goes to 0.
void TDataSet::BindFields(bool binding) {
    FCalcFieldsSize = 0;
    FInternalCalcFields = false;
    int fieldNo = 0;
    for (int i = 0; i < FFields.Count(); ++i) {
        TField* f = FFields[i];
        if (!binding) {
            f->SetOffset(0);
            continue;
        }
        if (f->FieldKind() == TFieldKind::fkData || f->FieldKind() == TFieldKind::fkInternalCalc) {
            const int d = FFieldDefs.IndexOf(f->FieldName());
            if (d < 0) throw EDatabaseError(Name() + (Name().empty() ? "" : ": ") + "Field '" + f->FieldName() + "' not found");
            f->SetFieldNo(FFieldDefs.Items(d)->FieldNo());
            if (f->FieldKind() == TFieldKind::fkInternalCalc) FInternalCalcFields = true;
        } else {
            f->SetFieldNo(--fieldNo);
        }
        if (f->Calculated()) {
            f->SetOffset(FCalcFieldsSize);
            FCalcFieldsSize += f->DataSize() + 1;
        }
    }
}

void TDataSet::GetFieldList(std::vector<TField*>& list, const std::string& fieldNames) const {
    for (const std::string& name : SplitFieldList(fieldNames)) list.push_back(FieldByName(name));
}

// One name yields the plain value, several yield an array in the order of the names. Lookup keys
// and results rely on this shape.
TVariant TDataSet::FieldValues(const std::string& fieldNames) const {
    std::vector<TField*> fields;
    GetFieldList(fields, fieldNames);
    if (fields.size() == 1) return fields[0]->Value();
    std::vector<TVariant> values;
    for (TField* f : fields) values.push_back(f->Value());
    return TVariant::FromArray(std::move(values));
}

void TDataSet::SetFieldValues(const std::string& fieldNames, const TVariant& value) {
    std::vector<TField*> fields;
    GetFieldList(fields, fieldNames);
    if (fields.size() == 1) {
        fields[0]->SetValue(value);
        return;
    }
    // Checked before the first assignment, so a mismatch leaves every field as it was.
    if (!value.IsArray() || value.ArrayCount() != fields.size())
        throw EDatabaseError("Field values do not match the fields '" + fieldNames + "'");
    for (size_t i = 0; i < fields.size(); ++i) fields[i]->SetValue(value[i]);
}

// ---- State ----------------------------------------------------------------------------------

void TDataSet::SetState(TDataSetState value) {
    // Setting the same state again sends no event and keeps FModified; a real change clears it.
    if (FState == value) return;
    FState = value;
    FModified = false;
    DataEvent(TDataEvent::deUpdateState);
}

// Switches the state without an event and keeps FModified. The raised FDisableCount holds back
// record and field events from the sources until RestoreState, so each call needs its
// RestoreState, also on a throw.
TDataSetState TDataSet::SetTempState(TDataSetState value) {
    const TDataSetState old = FState;
    FState = value;
    ++FDisableCount;
    return old;
}

// Unlike EnableControls, this lowers the count without sending deDataSetChange, so a temporary
// state goes by without an event.
void TDataSet::RestoreState(TDataSetState value) {
    FState = value;
    --FDisableCount;
}

// Calls nest: just the one that brings the count to 0 sends the event, and a surplus call does
// nothing.
void TDataSet::EnableControls() {
    if (FDisableCount > 0 && --FDisableCount == 0) DataEvent(TDataEvent::deDataSetChange);
}

// ---- Buffers --------------------------------------------------------------------------------

TRecordBuffer TDataSet::ActiveBuffer() const {
    if (FActiveRecord < 0 || FActiveRecord >= static_cast<int>(FBuffers.size())) return nullptr;
    return FBuffers[static_cast<size_t>(FActiveRecord)];
}

// Picks the buffer by state. An empty browse has buffers but no record and gives null, calculation
// uses the buffer passed to GetCalcFields, and filtering uses FTempBuffer, which lies outside the
// window.
TRecordBuffer TDataSet::GetActiveRecordBuffer() {
    switch (FState) {
        case TDataSetState::dsBrowse: return IsEmpty() ? nullptr : ActiveBuffer();
        case TDataSetState::dsEdit:
        case TDataSetState::dsInsert: return ActiveBuffer();
        case TDataSetState::dsCalcFields:
        case TDataSetState::dsInternalCalc: return FCalcBuffer;
        case TDataSetState::dsFilter: return FTempBuffer;
        default: return nullptr;
    }
}

void TDataSet::SetBufListSize(int value) {
    if (value < 0) value = 0;
    while (static_cast<int>(FBuffers.size()) < value) FBuffers.push_back(AllocRecordBuffer());
    while (static_cast<int>(FBuffers.size()) > value) {
        TRecordBuffer b = FBuffers.back();
        FBuffers.pop_back();
        FreeRecordBuffer(b);
    }
}

// Forgets the records but keeps the buffers allocated. FCurrentRecord at -1 makes the next
// SetCurrentRecord place the cursor anew.
void TDataSet::ClearBuffers() {
    FRecordCount = 0;
    FActiveRecord = 0;
    FCurrentRecord = -1;
    FBOF = true;
    FEOF = true;
}

// Declares slot 0 the sole row, both active and under the cursor. It clears FBOF and FEOF, so
// callers that want them set do so afterwards.
void TDataSet::ActivateBuffers() {
    FRecordCount = 1;
    FActiveRecord = 0;
    FCurrentRecord = 0;
    FBOF = false;
    FEOF = false;
}

// Rotates pointers and copies no record bytes. With slots A B C D, moving 0 to 3 gives B C D A,
// and moving 3 to 0 gives D A B C.
void TDataSet::MoveBuffer(int curIndex, int newIndex) {
    if (curIndex == newIndex) return;
    TRecordBuffer b = FBuffers[static_cast<size_t>(curIndex)];
    FBuffers.erase(FBuffers.begin() + curIndex);
    FBuffers.insert(FBuffers.begin() + newIndex, b);
}

void TDataSet::SetCurrentRecord(int index) {
    if (FCurrentRecord == index) return;
    TRecordBuffer b = FBuffers[static_cast<size_t>(index)];
    // The flag of the slot tells where the cursor belongs. An inserted row carries the bookmark of
    // the record it was inserted before and leads there; rows marked bfBOF or bfEOF have no record
    // to go to and lead to the ends.
    switch (GetBookmarkFlag(b)) {
        case TBookmarkFlag::bfCurrent:
        case TBookmarkFlag::bfInserted: InternalSetToRecord(b); break;
        case TBookmarkFlag::bfBOF: InternalFirst(); break;
        case TBookmarkFlag::bfEOF: InternalLast(); break;
    }
    FCurrentRecord = index;
}

// Fetching leaves the cursor on the first or last row of the window, while edits need it on the
// active one.
void TDataSet::UpdateCursorPos() {
    if (FRecordCount > 0) SetCurrentRecord(FActiveRecord);
}

// Fetches the record after the last row into the spare slot. In a window of 3 holding 1 2 3,
// record 4 lands in slot 3 and rotation makes the rows 2 3 4, with the buffer of 1 as the new
// spare. FActiveRecord is not adjusted on such a scroll; MoveBy sets it.
bool TDataSet::GetNextRecord() {
    TGetMode mode = TGetMode::gmNext;
    if (FRecordCount > 0) {
        SetCurrentRecord(FRecordCount - 1);
        if (FState == TDataSetState::dsInsert && FCurrentRecord == FActiveRecord &&
            GetBookmarkFlag(ActiveBuffer()) == TBookmarkFlag::bfCurrent)
            mode = TGetMode::gmCurrent;
    }
    const bool ok = GetRecord(FBuffers[static_cast<size_t>(FRecordCount)], mode, true) == TGetResult::grOK;
    if (ok) {
        if (FRecordCount == 0)
            ActivateBuffers();
        else if (FRecordCount < FBufferCount)
            ++FRecordCount;
        else
            MoveBuffer(0, FRecordCount);
        FCurrentRecord = FRecordCount - 1;
    } else {
        // The failed fetch may have run off the end, so the cursor no longer counts as standing on
        // a known row.
        CursorPosChanged();
    }
    return ok;
}

// Mirror of GetNextRecord: the spare slot rotates to the front. With room left FActiveRecord rises
// too, so it keeps naming the same record. In a full window of 2 3 4 the rows become 1 2 3 and the
// buffer of 4 is the new spare.
bool TDataSet::GetPriorRecord() {
    if (FRecordCount > 0) SetCurrentRecord(0);
    const bool ok = GetRecord(FBuffers[static_cast<size_t>(FRecordCount)], TGetMode::gmPrior, true) == TGetResult::grOK;
    if (ok) {
        if (FRecordCount == 0) {
            ActivateBuffers();
        } else {
            MoveBuffer(FRecordCount, 0);
            if (FRecordCount < FBufferCount) {
                ++FRecordCount;
                ++FActiveRecord;
            }
        }
        FCurrentRecord = 0;
    } else {
        CursorPosChanged();
    }
    return ok;
}

int TDataSet::GetNextRecords() {
    int n = 0;
    while (FRecordCount < FBufferCount && GetNextRecord()) ++n;
    return n;
}

int TDataSet::GetPriorRecords() {
    int n = 0;
    while (FRecordCount < FBufferCount && GetPriorRecord()) ++n;
    return n;
}

void TDataSet::SetBufferCount(int value) {
    if (value < 1) value = 1;
    if (value == FBufferCount) return;
    if (value < FBufferCount && FRecordCount > value) {
        // Keep the active record inside the smaller ring: drop records before it first.
        const int drop = std::max(0, FActiveRecord - (value - 1));
        // With 5 records, FActiveRecord 4 and value 3, drop is 2: two rotations send the first two
        // buffers to the end, FActiveRecord becomes 2 and FRecordCount 3. SetBufListSize then
        // frees the surplus buffers from the end.
        for (int i = 0; i < drop; ++i) MoveBuffer(0, static_cast<int>(FBuffers.size()) - 1);
        FActiveRecord -= drop;
        FRecordCount = std::min(FRecordCount - drop, value);
        CursorPosChanged();
    }
    FBufferCount = value;
    // One more than the rows, for the spare slot that fetches read into.
    SetBufListSize(value + 1);
    // During an edit or insert the list is resized without fetching. Otherwise the rows are filled
    // downwards first, then upwards if records ran out before the window was full.
    if (FState == TDataSetState::dsBrowse || FState == TDataSetState::dsOpening) {
        if (FRecordCount > 0 || FState == TDataSetState::dsOpening) {
            GetNextRecords();
            if (FRecordCount > 0) GetPriorRecords();
        }
        if (FRecordCount == 0) FEOF = true;
    }
}

// The window is as tall as the most demanding link, and at least 1: links asking for 5 and 12 rows
// give 12.
void TDataSet::UpdateBufferCount() {
    if (!IsCursorOpen()) return;
    int wanted = 1;
    for (TDataSource* source : FDataSources)
        for (TDataLink* link : source->FDataLinks) wanted = std::max(wanted, link->BufferCount());
    if (wanted != FBufferCount) {
        SetBufferCount(wanted);
        if (FState == TDataSetState::dsBrowse) DataEvent(TDataEvent::deDataSetChange);
    }
}

// Rebuilds the window around one record. It reads the record under the cursor into the spare slot,
// makes it the sole row, then fetches above and below. Without rmExact a lost record is replaced
// by the next one, then by the prior one, and if neither exists the window becomes empty; with
// rmExact the loss raises an error.
void TDataSet::Resync(uint8_t mode) {
    if (!(mode & rmExact) && FRecordCount > 0) {
        // Re-read around the active record, wherever the cursor was left by the last fetch; a
        // record that went away is handled by the fallbacks below.
        try {
            UpdateCursorPos();
        } catch (const EDatabaseError&) {
            CursorPosChanged();
        }
    }
    if (mode & rmExact) {
        CursorPosChanged();
        if (GetRecord(FBuffers[static_cast<size_t>(FRecordCount)], TGetMode::gmCurrent, true) != TGetResult::grOK)
            throw EDatabaseError("Record not found or changed by another user");
    } else if (GetRecord(FBuffers[static_cast<size_t>(FRecordCount)], TGetMode::gmCurrent, false) != TGetResult::grOK &&
               GetRecord(FBuffers[static_cast<size_t>(FRecordCount)], TGetMode::gmNext, false) != TGetResult::grOK &&
               GetRecord(FBuffers[static_cast<size_t>(FRecordCount)], TGetMode::gmPrior, false) != TGetResult::grOK) {
        ClearBuffers();
        DataEvent(TDataEvent::deDataSetChange);
        return;
    }
    // Number of rows wanted above the record, read before ActivateBuffers resets FActiveRecord: 2
    // for rmCenter in a window of 5, else the row it had before.
    int count = (mode & rmCenter) ? (FBufferCount - 1) / 2 : FActiveRecord;
    MoveBuffer(FRecordCount, 0);
    ActivateBuffers();
    while (count > 0 && GetPriorRecord()) --count;
    GetNextRecords();
    // Near the end too few records follow, so the rest of the window is filled from above.
    GetPriorRecords();
    DataEvent(TDataEvent::deDataSetChange);
}

// ---- Navigation -----------------------------------------------------------------------------

void TDataSet::First() {
    // Settles a pending edit first, as ClearBuffers would lose its row.
    CheckBrowseMode();
    DoBeforeScroll();
    ClearBuffers();
    try {
        InternalFirst();
        GetNextRecord();
        GetNextRecords();
    } catch (...) {
        FBOF = true;
        DataEvent(TDataEvent::deDataSetChange);
        throw;
    }
    // Set again because ActivateBuffers cleared it during the fetch. With a single record FEOF
    // stays false until a move past that record fails.
    FBOF = true;
    FEOF = FRecordCount == 0;
    DataEvent(TDataEvent::deDataSetChange);
    DoAfterScroll();
}

void TDataSet::Last() {
    CheckBrowseMode();
    DoBeforeScroll();
    ClearBuffers();
    try {
        InternalLast();
        GetPriorRecord();
        // Each further record goes in above and raises FActiveRecord, so the last record stays
        // active: with 3 rows filled it ends at 2.
        GetPriorRecords();
    } catch (...) {
        FEOF = true;
        DataEvent(TDataEvent::deDataSetChange);
        throw;
    }
    FEOF = true;
    FBOF = FRecordCount == 0;
    DataEvent(TDataEvent::deDataSetChange);
    DoAfterScroll();
}

// Returns the signed number of steps made: asking for 5 with 2 records left gives 2 and sets FEOF.
// Landing on the last record does not set FEOF; the failed fetch after it does. Steps inside the
// window just change FActiveRecord, and steps past its edge fetch.
int TDataSet::MoveBy(int distance) {
    CheckBrowseMode();
    int result = 0;
    DoBeforeScroll();
    if ((distance > 0 && !FEOF) || (distance < 0 && !FBOF)) {
        FBOF = false;
        FEOF = false;
        const int oldRecordCount = FRecordCount;
        int scrollCount = 0;
        try {
            while (distance > 0) {
                if (FActiveRecord < FRecordCount - 1) {
                    ++FActiveRecord;
                } else {
                    // Worked out before the fetch, which may fill the last free row. A fetch into
                    // a free row adds a row and scrolls nothing; in a full window it scrolls by
                    // one.
                    const int shift = FRecordCount < FBufferCount ? 0 : 1;
                    if (!GetNextRecord()) {
                        FEOF = true;
                        break;
                    }
                    scrollCount += shift;
                    FActiveRecord = FRecordCount - 1;
                }
                --distance;
                ++result;
            }
            while (distance < 0) {
                if (FActiveRecord > 0) {
                    --FActiveRecord;
                } else {
                    const int shift = FRecordCount < FBufferCount ? 0 : 1;
                    if (!GetPriorRecord()) {
                        FBOF = true;
                        break;
                    }
                    scrollCount -= shift;
                    // GetPriorRecord raises FActiveRecord when it adds a row, so it is put back on
                    // the new top row.
                    FActiveRecord = 0;
                }
                ++distance;
                --result;
            }
        } catch (...) {
            DataEvent(TDataEvent::deDataSetChange);
            throw;
        }
        // A changed row count needs a full update. Otherwise the sources get the scroll distance,
        // which is negative upwards and 0 when just the active row changed.
        if (FRecordCount != oldRecordCount)
            DataEvent(TDataEvent::deDataSetChange);
        else
            DataEvent(TDataEvent::deDataSetScroll, scrollCount);
        DoAfterScroll();
    }
    return result;
}

// ---- Bookmarks ------------------------------------------------------------------------------

bool TDataSet::BookmarkAvailable() {
    return Active() && !IsEmpty() && GetBookmarkFlag(ActiveBuffer()) == TBookmarkFlag::bfCurrent;
}

// Gives an empty bookmark when there is no stored record to name, as on a row being inserted.
// GotoBookmark ignores an empty one, so callers may pass it back unchecked.
TBookmark TDataSet::GetBookmark() {
    if (!BookmarkAvailable()) return {};
    TBookmark b(static_cast<size_t>(FBookmarkSize));
    GetBookmarkData(ActiveBuffer(), b.data());
    return b;
}

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
    if (bookmark.empty()) return;
    CheckBrowseMode();
    if (static_cast<int>(bookmark.size()) != FBookmarkSize) throw EDatabaseError("Invalid bookmark");
    DoBeforeScroll();
    InternalGotoBookmark(bookmark.data());
    // rmExact keeps Resync from moving the cursor back to the old active row, which would undo the
    // jump, and makes a missing record an error.
    Resync(rmExact | rmCenter);
    DoAfterScroll();
}

// Locate and Lookup return to their saved place only when this answers true.
bool TDataSet::BookmarkValid(const TBookmark&) { return false; }

int TDataSet::CompareBookmarks(const TBookmark&, const TBookmark&) { return 0; }

// ---- Editing --------------------------------------------------------------------------------

void TDataSet::CheckCanModifyNow() {
    if (!GetCanModify()) throw EDatabaseError("Cannot modify a read-only dataset");
}

void TDataSet::CheckBrowseMode() {
    CheckActive();
    DataEvent(TDataEvent::deCheckBrowseMode);
    if (IsEditState(FState)) {
        // Runs before FModified is read, because handlers of its event may still write to fields,
        // and that sets the flag. A record left untouched is cancelled rather than posted.
        UpdateRecord();
        if (FModified)
            Post();
        else
            Cancel();
    } else if (FState == TDataSetState::dsSetKey) {
        Post();
    }
}

void TDataSet::UpdateRecord() {
    if (!IsEditState(FState) && FState != TDataSetState::dsSetKey) throw EDatabaseError(NotEditingText());
    DataEvent(TDataEvent::deUpdateRecord);
}

void TDataSet::Edit() {
    if (IsEditState(FState)) return;
    if (FRecordCount == 0) {
        Insert();
        return;
    }
    CheckBrowseMode();
    CheckCanModifyNow();
    DoBeforeEdit();
    // The last fetch may have left the cursor on another row than the one to be edited.
    UpdateCursorPos();
    InternalEdit();
    GetCalcFields(ActiveBuffer());
    SetState(TDataSetState::dsEdit);
    DataEvent(TDataEvent::deRecordChange);
    DoAfterEdit();
}

void TDataSet::BeginInsertAppend() {
    CheckBrowseMode();
    CheckCanModifyNow();
    DoBeforeInsert();
    DoBeforeScroll();
}

void TDataSet::EndInsertAppend() {
    SetState(TDataSetState::dsInsert);
    try {
        DoOnNewRecord();
    } catch (...) {
        // Back in browse state, Resync replaces the new row with stored records, so a failing
        // handler leaves no half-made insert.
        UpdateCursorPos();
        SetState(TDataSetState::dsBrowse);
        Resync(0);
        throw;
    }
    // Values set by DoOnNewRecord do not count as changes: if nothing more is entered,
    // CheckBrowseMode cancels the new record.
    FModified = false;
    DataEvent(TDataEvent::deDataSetChange);
    DoAfterInsert();
    DoAfterScroll();
}

void TDataSet::Insert() {
    BeginInsertAppend();
    // Taken before the rotation puts the new row in place of the active one.
    const TBookmark oldCurrent = GetBookmark();
    // The spare slot becomes the new row and the active record slides down. With A B C in a window
    // of 3 and B active, the rows become A, new, B, and the buffer of C turns into the spare.
    MoveBuffer(FRecordCount, FActiveRecord);
    TRecordBuffer buffer = ActiveBuffer();
    InitRecord(buffer);
    if (FRecordCount == 0)
        SetBookmarkFlag(buffer, TBookmarkFlag::bfBOF);
    else if (!oldCurrent.empty())
        SetBookmarkData(buffer, oldCurrent.data());
    if (FRecordCount < FBufferCount) ++FRecordCount;
    InternalInsert();
    EndInsertAppend();
}

void TDataSet::Append() {
    BeginInsertAppend();
    ClearBuffers();
    TRecordBuffer buffer = FBuffers[0];
    InitRecord(buffer);
    // Replaces the flag set by InitRecord. It sends SetCurrentRecord to InternalLast, so
    // GetPriorRecords fills the rows above with the records at the end of the data.
    SetBookmarkFlag(buffer, TBookmarkFlag::bfEOF);
    FRecordCount = 1;
    FBOF = false;
    GetPriorRecords();
    // The fetches moved the cursor upwards, so it is brought to the end again before the insert.
    InternalLast();
    InternalInsert();
    EndInsertAppend();
}

void TDataSet::InitRecord(TRecordBuffer buffer) {
    InternalInitRecord(buffer);
    ClearCalcFields(buffer);
    SetBookmarkFlag(buffer, TBookmarkFlag::bfInserted);
}

void TDataSet::CheckRequiredFields() {
    for (int i = 0; i < FFields.Count(); ++i) {
        TField* f = FFields[i];
        // Read-only fields are passed over, since StoreFieldValue refuses a value for them while
        // editing. The first empty field gets the focus and ends the check.
        if (f->Required() && !f->ReadOnly() && f->FieldKind() == TFieldKind::fkData && f->IsNull()) {
            f->FocusControl();
            throw EDatabaseError("Field '" + f->DisplayName() + "' must have a value");
        }
    }
}

void TDataSet::InternalPost() { CheckRequiredFields(); }

void TDataSet::Post() {
    UpdateRecord();
    if (!IsEditState(FState)) return;
    DataEvent(TDataEvent::deCheckBrowseMode);
    DoBeforePost();
    UpdateCursorPos();
    // The state changes only after this succeeds, so an error leaves the dataset in its edit state
    // and the user can correct the values.
    InternalPost();
    SetState(TDataSetState::dsBrowse);
    Resync(0);
    DoAfterPost();
}

void TDataSet::Cancel() {
    if (!IsEditState(FState)) return;
    DataEvent(TDataEvent::deCheckBrowseMode);
    DoBeforeCancel();
    UpdateCursorPos();
    InternalCancel();
    SetState(TDataSetState::dsBrowse);
    Resync(0);
    DoAfterCancel();
}

void TDataSet::Delete() {
    CheckActive();
    // An inserted row is not stored yet, so deleting it amounts to cancelling it.
    if (FState == TDataSetState::dsInsert || FState == TDataSetState::dsSetKey) {
        Cancel();
        return;
    }
    if (FRecordCount == 0) throw EDatabaseError("Cannot perform this operation on an empty dataset");
    CheckCanModifyNow();
    DataEvent(TDataEvent::deCheckBrowseMode);
    DoBeforeDelete();
    DoBeforeScroll();
    UpdateCursorPos();
    InternalDelete();
    SetState(TDataSetState::dsBrowse);
    // With the record gone, Resync settles on a following record, or on a prior one when the last
    // was deleted, or empties the window.
    Resync(0);
    DoAfterDelete();
    DoAfterScroll();
}

void TDataSet::Refresh() {
    CheckBrowseMode();
    UpdateCursorPos();
    InternalRefresh();
    Resync(0);
}

namespace {
std::function<void(const std::exception&)>& ApplicationHandler() {
    static std::function<void(const std::exception&)> handler;
    return handler;
}
}  // namespace

void SetApplicationExceptionHandler(std::function<void(const std::exception&)> handler) {
    ApplicationHandler() = std::move(handler);
}

// Moves an index over count records, where -1 means before the first and count means after the
// last. With count 3, gmNext from 2 gives grEOF and leaves 3, and gmPrior from there returns to 2
// with grOK. With count 0 each direction fails at once, and gmCurrent gives grError off either
// end.
TGetResult StepCursor(int& cursor, int count, TGetMode mode) {
    switch (mode) {
        case TGetMode::gmNext:
            if (cursor >= count - 1) {
                cursor = count;
                return TGetResult::grEOF;
            }
            ++cursor;
            break;
        case TGetMode::gmPrior:
            if (cursor <= 0) {
                cursor = -1;
                return TGetResult::grBOF;
            }
            --cursor;
            break;
        case TGetMode::gmCurrent:
            if (cursor < 0 || cursor >= count) return TGetResult::grError;
            break;
    }
    return TGetResult::grOK;
}

void TDataSet::InternalHandleException() {
    // Called inside a catch block: the pending exception goes to the application's handler,
    // or on to the caller when there is none.
    if (!ApplicationHandler()) throw;
    // Rethrown to regain the exception object for the handler. Exceptions not derived from
    // std::exception pass on to the caller.
    try {
        throw;
    } catch (const std::exception& e) {
        ApplicationHandler()(e);
    }
}

// ---- Searching ------------------------------------------------------------------------------

bool TDataSet::RecordMatches(const std::vector<TField*>& fields, const TVariant& keyValues, uint8_t options) {
    for (size_t i = 0; i < fields.size(); ++i) {
        // A lone field may come with a plain value; several fields take theirs from the array by
        // position.
        const TVariant wanted = fields.size() == 1 && !keyValues.IsArray() ? keyValues : keyValues[i];
        const TField* f = fields[i];
        // A blank key matches just a null field, and a null field matches just a blank key.
        if (wanted.IsEmptyOrNull() || f->IsNull()) {
            if (wanted.IsEmptyOrNull() != f->IsNull()) return false;
            continue;
        }
        if (IsStringType(f->DataType()) || f->DataType() == TFieldType::ftMemo) {
            std::string have = f->AsString(), want = wanted.AsString();
            // Folds a to z only, byte by byte: 'a' is 97 and becomes 65. Other letters must match
            // exactly.
            if (options & loCaseInsensitive) {
                for (char& c : have)
                    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
                for (char& c : want)
                    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
            }
            // With the key "Sm" this accepts "Smith" but not "S". It has no effect on fields
            // compared in the other branch.
            if (options & loPartialKey) {
                if (have.compare(0, want.size(), want) != 0) return false;
            } else if (have != want) {
                return false;
            }
        } else {
            // Compared after conversion to the field's own kind.
            TVariant converted;
            try {
                std::vector<uint8_t> native(static_cast<size_t>(std::max(f->DataSize(), 1)), 0);
                f->EncodeValue(wanted, native.data());
                converted = f->DecodeValue(native.data());
            } catch (const std::exception&) {
                // A key that cannot be converted matches no record, and the search goes on.
                return false;
            }
            if (converted != f->Value()) return false;
        }
    }
    return true;
}

// Scans from the first record and stops at the first match, which stays active, so the cost grows
// with the number of records.
bool TDataSet::Locate(const std::string& keyFields, const TVariant& keyValues, uint8_t options) {
    CheckBrowseMode();
    std::vector<TField*> fields;
    GetFieldList(fields, keyFields);
    if (fields.size() > 1 && (!keyValues.IsArray() || keyValues.ArrayCount() != fields.size()))
        throw EDatabaseError("Field value required");
    const TBookmark saved = GetBookmark();
    // Sources get no scroll events during the scan; EnableControls sends one change at the end,
    // unless an outer call still holds the count.
    DisableControls();
    bool found = false;
    try {
        for (First(); !Eof(); Next())
            if (RecordMatches(fields, keyValues, options)) {
                found = true;
                break;
            }
        if (!found && !saved.empty() && BookmarkValid(saved)) GotoBookmark(saved);
    } catch (...) {
        EnableControls();
        throw;
    }
    EnableControls();
    return found;
}

// Reads the result fields while Locate stands on the match, then goes back to the saved place if
// its bookmark is valid. No match gives Null.
TVariant TDataSet::Lookup(const std::string& keyFields, const TVariant& keyValues, const std::string& resultFields) {
    const TBookmark saved = GetBookmark();
    TVariant result = TVariant::Null();
    DisableControls();
    try {
        if (Locate(keyFields, keyValues, 0)) result = FieldValues(resultFields);
        if (!saved.empty() && BookmarkValid(saved)) GotoBookmark(saved);
    } catch (...) {
        EnableControls();
        throw;
    }
    EnableControls();
    return result;
}

// ---- Fields and calculated fields ------------------------------------------------------------

void TDataSet::StoreFieldValue(TField* field, const void* buffer) {
    // During calculation only calculated and internal calculated fields may be written, so a
    // handler cannot change stored data. Such writes skip Validate and send no deFieldChange, so
    // they neither call Change on the field nor start another calculation.
    const bool calcState = FState == TDataSetState::dsCalcFields || FState == TDataSetState::dsInternalCalc;
    if (calcState) {
        if (!field->Calculated() && field->FieldKind() != TFieldKind::fkInternalCalc)
            throw EDatabaseError("Field '" + field->DisplayName() + "' cannot be modified");
    } else {
        if (!IsEditState(FState) && FState != TDataSetState::dsSetKey && FState != TDataSetState::dsFilter &&
            FState != TDataSetState::dsNewValue)
            throw EDatabaseError(NotEditingText());
        if (field->ReadOnly() && FState != TDataSetState::dsSetKey && FState != TDataSetState::dsFilter)
            throw EDatabaseError("Field '" + field->DisplayName() + "' cannot be modified");
        if (field->Calculated())
            throw EDatabaseError("Field '" + field->DisplayName() + "' cannot be modified");
        field->Validate(buffer);
    }
    SetFieldData(field, buffer);
    if (!calcState) DataEvent(TDataEvent::deFieldChange, reinterpret_cast<intptr_t>(field));
}

// Computes into the given buffer by making it FCalcBuffer, which GetActiveRecordBuffer returns in
// dsCalcFields. The old buffer, state and FModified come back on both paths, so calls may nest and
// computing never marks a record as changed.
void TDataSet::GetCalcFields(TRecordBuffer buffer) {
    if (FCalcFieldsSize == 0 && !FInternalCalcFields) return;
    const TDataSetState saved = SetTempState(TDataSetState::dsCalcFields);
    const bool modified = FModified;
    TRecordBuffer savedCalc = FCalcBuffer;
    FCalcBuffer = buffer;
    try {
        CalculateFields(buffer);
    } catch (...) {
        FCalcBuffer = savedCalc;
        RestoreState(saved);
        FModified = modified;
        throw;
    }
    FCalcBuffer = savedCalc;
    RestoreState(saved);
    FModified = modified;
}

// The order matters: clearing first removes old results, and lookups come before DoOnCalcFields so
// that its handler can use the values found.
void TDataSet::CalculateFields(TRecordBuffer buffer) {
    ClearCalcFields(buffer);
    CalculateLookupFields();
    DoOnCalcFields();
}

void TDataSet::CalculateLookupFields() {
    for (int i = 0; i < FFields.Count(); ++i) {
        TField* f = FFields[i];
        TDataSet* source = f->LookupDataSet();
        if (f->FieldKind() != TFieldKind::fkLookup || !source || !source->Active()) continue;
        const TVariant keys = FieldValues(f->KeyFields());
        // One blank part makes the whole key blank: the field becomes Null and the lookup dataset
        // is not searched.
        bool blank = keys.IsEmptyOrNull();
        for (size_t k = 0; k < keys.ArrayCount(); ++k) blank = blank || keys[k].IsEmptyOrNull();
        f->SetValue(blank ? TVariant::Null() : source->Lookup(f->LookupKeyFields(), keys, f->LookupResultField()));
    }
}

// Reads the field as it looks in another state, with the real state put back even when the read
// throws.
TVariant TDataSet::GetStateFieldValue(TDataSetState state, const TField& field) {
    const TDataSetState saved = SetTempState(state);
    TVariant v;
    try {
        v = field.Value();
    } catch (...) {
        RestoreState(saved);
        throw;
    }
    RestoreState(saved);
    return v;
}

void TDataSet::SetStateFieldValue(TDataSetState state, TField& field, const TVariant& value) {
    const TDataSetState saved = SetTempState(state);
    try {
        field.SetValue(value);
    } catch (...) {
        RestoreState(saved);
        throw;
    }
    RestoreState(saved);
}

std::unique_ptr<TStream> TDataSet::CreateBlobStream(TField* field, TBlobStreamMode) {
    throw EDatabaseError("Field '" + field->DisplayName() + "' has no BLOB stream");
}

// ---- Filters --------------------------------------------------------------------------------

void TDataSet::SetFilterText(const std::string& value) { FFilterText = value; }

// Stores the flag and re-reads nothing, so the rows in the window stay as they are.
void TDataSet::SetFiltered(bool value) { FFiltered = value; }

void TDataSet::SetFilterOptions(uint8_t value) { FFilterOptions = value; }

void TDataSet::SetOnFilterRecord(TFilterRecordEvent value) { FOnFilterRecord = std::move(value); }

// ---- Provider defaults ------------------------------------------------------------------------

int TDataSet::PSExecuteStatement(const std::string&, TParams*) {
    throw EDatabaseError("Operation not supported");
}

void TDataSet::PSExecute() { throw EDatabaseError("Operation not supported"); }

EUpdateError TDataSet::PSGetUpdateException(const std::exception& e, const EUpdateError* previous) {
    return EUpdateError(e.what(), 0, previous ? previous->what() : std::string());
}

// ---- Data events ----------------------------------------------------------------------------

void TDataSet::DataEvent(TDataEvent event, intptr_t info) {
    // This part runs even with controls disabled, so FModified and the calculated fields stay
    // right during a silent update. Only a change to a data field recalculates.
    if (event == TDataEvent::deFieldChange) {
        auto* field = reinterpret_cast<TField*>(info);
        if (field->FieldKind() == TFieldKind::fkData || field->FieldKind() == TFieldKind::fkInternalCalc)
            FModified = true;
        if (FState != TDataSetState::dsSetKey) {
            if (field->FieldKind() == TFieldKind::fkData && FAutoCalcFields &&
                (FCalcFieldsSize != 0 || FInternalCalcFields))
                GetCalcFields(ActiveBuffer());
            field->Change();
        }
    }
    // State changes, browse checks and record updates still reach the sources while controls are
    // disabled, as the edit protocol depends on them; the other events are dropped, not queued.
    if (FDisableCount > 0 && event != TDataEvent::deUpdateState && event != TDataEvent::deCheckBrowseMode &&
        event != TDataEvent::deUpdateRecord)
        return;
    // Iterates over a copy, because a handler may add or remove sources and so invalidate
    // iterators into FDataSources.
    const std::vector<TDataSource*> sources = FDataSources;
    for (TDataSource* source : sources) source->DataEvent(event, info);
}

// Follows the chain from this dataset's source to that source's dataset and on to its source. The
// limit of 1024 steps ends the walk in a ring that does not contain the given source.
bool TDataSet::IsLinkedTo(const TDataSource* source) const {
    const TDataSource* s = GetDataSource();
    for (int guard = 0; s && guard < 1024; ++guard) {
        if (s == source) return true;
        s = s->DataSet() ? s->DataSet()->GetDataSource() : nullptr;
    }
    return false;
}

void TDataSet::AddDataSource(TDataSource* source) {
    FDataSources.push_back(source);
    // The links of the new source may want more rows than the window has.
    UpdateBufferCount();
}

void TDataSet::RemoveDataSource(TDataSource* source) {
    FDataSources.erase(std::remove(FDataSources.begin(), FDataSources.end(), source), FDataSources.end());
    UpdateBufferCount();
}

}  // namespace platform
