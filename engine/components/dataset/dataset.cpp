/*
 * Bridges the platform's generic dataset to an engine cursor: it opens and closes the cursor,
 * fetches rows into buffers, reads and writes field values, edits, filters, navigates and
 * searches. The cursor in FHandle is the shared state, and while updates are cached it is a cursor
 * on a private copy. A row buffer holds the engine's record image, the calculated fields, a small
 * info block and a bookmark, at offsets worked out on opening. The current dataset state decides
 * which buffer field access uses, so callbacks and lookups switch state and buffer together and
 * put both back.
 */
#include "engine/components/dataset/dataset.h"

#include <algorithm>
#include <cstring>

#include "engine/components/blobstream/blob_stream.h"
#include "engine/components/instance/engine_instance.h"
#include "engine/components/record/record.h"
#include "engine/core/cursor/cursor.h"
#include "engine/core/tables/record.h"
#include "engine/core/engine/errors.h"
#include "engine/core/maintenance/cached_updates.h"
#include "engine/lib/crypto/md5.h"
#include "engine/lib/support/strings.h"

namespace korvel {

using namespace platform;

namespace {
// Bytes 0 to 3 of this block hold the record number and byte 4 the bookmark flag; the bookmark
// starts right after the block.
constexpr int kRecInfoSize = 8;
// Tells one engine error from the rest, so that a caller can treat an expected code as an answer
// and rethrow others. An exception that is not an engine error matches no code.
bool IsEngineCode(const std::exception& e, uint16_t code) {
    const auto* ee = dynamic_cast<const EEngineError*>(&e);
    return ee && ee->ErrorCode == code;
}
}  // namespace

TKORVELDataSet::TKORVELDataSet(TComponent* owner) : TDataSet(owner) {}

TKORVELDataSet::~TKORVELDataSet() {
    // Destruction is marked before closing, because InternalCancel swallows errors while the
    // dataset is being destroyed. Close must run in this destructor: virtual calls still reach
    // this class here, but not from the base destructor.
    BeginDestroy();
    Close();
}

void TKORVELDataSet::SetLocalReadSize(int value) {
    // Zero, negative and unchanged values are ignored. An accepted value reaches an open cursor at
    // once and is otherwise kept for InternalOpen to hand over.
    if (value <= 0 || value == FLocalReadSize) return;
    FLocalReadSize = value;
    if (FHandle) FHandle->SetReadAheadRecords(value);
}

void TKORVELDataSet::SetRemoteReadSize(int value) {
    if (value <= 0 || value == FRemoteReadSize) return;
    FRemoteReadSize = value;
    if (FHandle) FHandle->SetRecordsToRead(value);
}

// ---- Cursor lifecycle -----------------------------------------------------------------------------

void TKORVELDataSet::OpenCursor(bool infoQuery) {
    // The handle must exist before the base class goes on, since InternalInitFieldDefs and
    // InternalOpen take field definitions, record size and bookmark size from it.
    FHandle = CreateHandle();
    if (!FHandle) throw EDatabaseError("Error creating table handle");
    TDataSet::OpenCursor(infoQuery);
}

void TKORVELDataSet::CloseCursor() {
    // Ends caching first, so that FHandle is the dataset's own cursor again when DestroyHandle
    // runs. Otherwise the private copy's cursor, which the cache provides, would be deleted here
    // and the real one left open.
    EndCaching(true);
    TDataSet::CloseCursor();
    if (FHandle) DestroyHandle();
    FHandle = nullptr;
}

// FHandle is cleared before the cursor is closed, so an exception from closing cannot leave the
// dataset pointing at a deleted object. The cursor is deleted whether closing succeeds or throws.
void TKORVELDataSet::DestroyHandle() {
    if (!FHandle) return;
    TDataCursor* c = FHandle;
    FHandle = nullptr;
    if (c->ResultSet()) return;  // a result cursor belongs to its statement
    try {
        c->CloseCursor(true);
    } catch (...) {
        delete c;
        throw;
    }
    delete c;
}

void TKORVELDataSet::ClearFieldDefinitions() { FieldDefs().Clear(); }

void TKORVELDataSet::AddFieldDefinition(const TMappedField& f) {
    // Columns without a matching platform type get no field definition and so do not appear in the
    // dataset.
    if (f.DataType == TFieldType::ftUnknown) return;
    // BeginUpdate and EndUpdate must stay paired, which is why the error path ends the update
    // before rethrowing.
    FieldDefs().BeginUpdate();
    try {
        TFieldDef* d = FieldDefs().AddFieldDef();
        d->SetName(f.Name);
        d->SetDataType(f.DataType);
        d->SetSize(f.Size);
        // The engine assigns auto-increment values: such a field never needs one from the user.
        d->SetRequired(f.DataType == TFieldType::ftAutoInc ? false : f.Required);
        d->SetFieldNo(f.FieldNo);
    } catch (...) {
        FieldDefs().EndUpdate();
        throw;
    }
    FieldDefs().EndUpdate();
}

void TKORVELDataSet::SetAutoDisplayLabels(bool value) {
    // Switching labels on applies them to the existing fields; switching them off leaves labels
    // that were already set as they are.
    if (value == FAutoDisplayLabels) return;
    FAutoDisplayLabels = value;
    ApplyDisplayLabels();
}

namespace {
// Accepts fields that have a column number in the cursor. Calculated and lookup fields have no
// cursor column to take a label or origin from, so asking for their definition would be
// meaningless.
bool TakesEngineLabels(const TField* f) {
    return f->FieldNo() > 0 && (f->FieldKind() == TFieldKind::fkData || f->FieldKind() == TFieldKind::fkInternalCalc ||
                                f->FieldKind() == TFieldKind::fkAggregate);
}
}  // namespace

void TKORVELDataSet::ApplyDisplayLabels() {
    if (!FHandle || !FAutoDisplayLabels) return;
    for (int i = 0; i < Fields().Count(); ++i) {
        TField* f = Fields()[i];
        if (!TakesEngineLabels(f)) continue;
        const TFieldDefinition* d = FHandle->GetFieldDefinition(static_cast<int16_t>(f->FieldNo()));
        // An empty description leaves the field's present label alone instead of blanking it.
        if (d && !d->Description.empty()) f->SetDisplayLabel(d->Description);
    }
}

void TKORVELDataSet::ApplyFieldOrigins() {
    if (!FHandle) return;
    for (int i = 0; i < Fields().Count(); ++i) {
        TField* f = Fields()[i];
        if (!TakesEngineLabels(f)) continue;
        const TFieldDefinition* d = FHandle->GetFieldDefinition(static_cast<int16_t>(f->FieldNo()));
        if (d) f->SetOrigin(d->FieldOrigin);
    }
}

TKORVELDataSet::TFilterOptimizeLevel TKORVELDataSet::FilterOptimizeLevel() {
    CheckActive();
    // The engine's level is mapped by number: 1 is partial, 2 is full, and anything else is
    // reported as none.
    switch (static_cast<int>(FHandle->FilterOptimizeLevel())) {
        case 1: return TFilterOptimizeLevel::foPartial;
        case 2: return TFilterOptimizeLevel::foFull;
        default: return TFilterOptimizeLevel::foNone;
    }
}

void TKORVELDataSet::InitFieldDefsFromCursor(TDataCursor& cursor) {
    ClearFieldDefinitions();
    // Cursor field numbers start at 1. Hidden columns are passed over, so there can be fewer
    // definitions than cursor fields.
    for (uint16_t i = 1; i <= cursor.FieldCount(); ++i) {
        const TFieldDefinition* def = cursor.GetFieldDefinition(static_cast<int16_t>(i));
        if (!def || def->Hidden) continue;
        AddFieldDefinition(MapFieldDefinition(*def));
    }
}

void TKORVELDataSet::InternalInitFieldDefs() {
    if (FHandle)
        InitFieldDefsFromCursor(*FHandle);
    else
        ClearFieldDefinitions();
}

void TKORVELDataSet::InternalOpen() {
    if (!FHandle) return;
    FRecordSize = FHandle->RecordSize();
    FBookmarkSize = FHandle->BookmarkSize();
    FCanModify = !FHandle->ReadOnly();
    // Clearing the updated mark makes Update build the definitions again from the cursor just
    // opened, rather than keep those of an earlier opening.
    FieldDefs().SetUpdated(false);
    FieldDefs().Update();
    GetIndexInfo();
    if (DefaultFields()) CreateFields();
    BindFields(true);
    ApplyDisplayLabels();
    ApplyFieldOrigins();
    // The offsets are worked out after the fields are created and bound, because the size of the
    // calculated area is part of them. With a 100-byte record and 20 bytes of calculated fields,
    // the info block starts at 120 and the bookmark at 128. Buffers allocated with an earlier
    // layout cannot be used with these offsets.
    FRecInfoOfs = FRecordSize + CalcFieldsSize();
    FBookmarkOfs = FRecInfoOfs + kRecInfoSize;
    // Room is reserved for the largest key buffer, not just for FBookmarkSize bytes.
    FRecBufSize = FBookmarkOfs + kMaxKeyBufferSize;
    FOldRecordBuffer.assign(static_cast<size_t>(FRecBufSize), 0);
    for (TDataSetKeyBuffer& k : FKeyBuffers) InitKeyBuffer(k);
    FKeyBuffer = nullptr;
    FModifiedBlobs.clear();
    FHandle->SetRecordsToRead(FRemoteReadSize);
    FHandle->SetReadAheadRecords(FLocalReadSize);
    AfterCursorOpen();
    // Filters go in before the cursor is set to the beginning, so the first fetch already sees the
    // filtered rows.
    if (Filtered()) InstallFilters();
    FHandle->SetToBegin();
}

void TKORVELDataSet::InternalClose() {
    FExprFilter = FFuncFilter = 0;  // the cursor drops its filters itself
    for (TDataSetKeyBuffer& k : FKeyBuffers) k = {};
    FKeyBuffer = nullptr;
    FOldRecordBuffer.clear();
    // Fields are unbound before the automatically created ones are destroyed. Persistent fields
    // stay and are bound again by the next InternalOpen.
    BindFields(false);
    if (DefaultFields()) DestroyFields();
    FIndexFieldCount = 0;
    FKeySize = 0;
    FCaseInsIndex = false;
    FCanModify = false;
    FModifiedBlobs.clear();
}

void TKORVELDataSet::DoBeforeClose() {
    TDataSet::DoBeforeClose();
    // A key being entered is abandoned while the cursor is still open; Cancel finishes it through
    // PostKeyBuffer(false).
    if (State() == TDataSetState::dsSetKey) Cancel();
}

// ---- Record buffers --------------------------------------------------------------------------------

TRecordBuffer TKORVELDataSet::AllocRecordBuffer() { return new uint8_t[static_cast<size_t>(FRecBufSize)]; }

void TKORVELDataSet::FreeRecordBuffer(TRecordBuffer& buffer) {
    // The caller's pointer is cleared too, so freeing the same variable twice does nothing the
    // second time.
    delete[] buffer;
    buffer = nullptr;
}

void TKORVELDataSet::SetRecInfo(TRecordBuffer buffer, int32_t recordNumber) {
    // Copied bytewise because the offset follows from the record and calculated sizes and need not
    // be aligned for a 32-bit integer.
    std::memcpy(buffer + FRecInfoOfs, &recordNumber, sizeof recordNumber);
}

int32_t TKORVELDataSet::RecInfoNumber(TRecordBuffer buffer) const {
    int32_t n;
    std::memcpy(&n, buffer + FRecInfoOfs, sizeof n);
    return n;
}

// Fetches one row relative to the cursor and completes the buffer around the record image. Engine
// result codes and exceptions are brought to a single code first, so that both end in the same
// switch.
TGetResult TKORVELDataSet::GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) {
    if (!FHandle) return TGetResult::grError;
    uint16_t code = 0;
    std::string message;
    try {
        switch (mode) {
            case TGetMode::gmCurrent: code = FHandle->GetCurrentRecord(buffer, false); break;
            case TGetMode::gmNext: code = FHandle->GetNextRecord(buffer); break;
            case TGetMode::gmPrior: code = FHandle->GetPriorRecord(buffer); break;
        }
    } catch (const std::exception& e) {
        code = ConvertExceptionToCode(e);
        message = e.what();
        // An exception that converts to 0 would be taken for a successful read below, so it is
        // given a nonzero code.
        if (code == 0) code = 11047;
    }
    switch (code) {
        case 0:
            // A good row gets its record number, its flag, its calculated fields and its bookmark.
            // InternalSetToRecord later relies on that bookmark to find the row again.
            SetRecInfo(buffer, FHandle->RecordNumber());
            SetBookmarkFlag(buffer, TBookmarkFlag::bfCurrent);
            GetCalcFields(buffer);
            FHandle->GetBookmark(buffer + FBookmarkOfs);
            return TGetResult::grOK;
        // At either end just the record number is stored; the buffer gets no new flag, calculated
        // values or bookmark.
        case kResultBOF: SetRecInfo(buffer, FHandle->RecordNumber()); return TGetResult::grBOF;
        case kResultEOF: SetRecInfo(buffer, FHandle->RecordNumber()); return TGetResult::grEOF;
        default:
            if (code == kResultNoRecord) SetRecInfo(buffer, FHandle->RecordNumber());
            // With doCheck the failure is passed to the engine's error check along with the
            // message caught above. Without it, or if that check returns, the caller sees grError.
            if (doCheck) FHandle->CheckError(code, message);
            return TGetResult::grError;
    }
}

void TKORVELDataSet::InternalInitRecord(TRecordBuffer buffer) { FHandle->InitRecord(buffer); }

void TKORVELDataSet::InitRecord(TRecordBuffer buffer) {
    TDataSet::InitRecord(buffer);
    // A new row has no number yet. The bfInserted flag makes GetRecNo answer -1 for it instead of
    // this 0.
    SetRecInfo(buffer, 0);
    SetBookmarkFlag(buffer, TBookmarkFlag::bfInserted);
    FModifiedBlobs.clear();
}

void TKORVELDataSet::ClearCalcFields(TRecordBuffer buffer) {
    // Zeroing the area marks each calculated field as null, since the first byte of a field's slot
    // is its has-value flag. The record image before the area and the info block after it are
    // untouched.
    if (buffer) std::memset(buffer + FRecordSize, 0, static_cast<size_t>(CalcFieldsSize()));
}

// Chooses the buffer that field access works on from the dataset state. Null means there is no
// record: GetFieldData then reports a blank value and SetFieldData raises an error. Code that
// wants fields read from another record changes the state and the matching buffer, as
// FilterCallback and Lookup do.
TRecordBuffer TKORVELDataSet::GetActiveRecordBuffer() {
    switch (State()) {
        case TDataSetState::dsInactive:
        case TDataSetState::dsBrowse:
        case TDataSetState::dsBlockRead: return IsEmpty() ? nullptr : ActiveBuffer();
        case TDataSetState::dsEdit:
        case TDataSetState::dsInsert:
        case TDataSetState::dsNewValue: return ActiveBuffer();
        // While a key is being entered, field values go into the selected key buffer and not into
        // a row.
        case TDataSetState::dsSetKey: return FKeyBuffer ? FKeyBuffer->Data.data() : nullptr;
        case TDataSetState::dsCalcFields: return CalcBuffer();
        case TDataSetState::dsFilter: return FFilterBuffer;
        case TDataSetState::dsOldValue: return FOldRecordBuffer.empty() ? nullptr : FOldRecordBuffer.data();
        default: return nullptr;
    }
}

bool TKORVELDataSet::GetStateRecordBuffer(TRecordBuffer& buffer) {
    buffer = GetActiveRecordBuffer();
    return buffer != nullptr;
}

// ---- Field data ------------------------------------------------------------------------------------

bool TKORVELDataSet::GetFieldData(const TField* field, void* buffer) {
    TRecordBuffer rec = GetActiveRecordBuffer();
    if (!rec || !FHandle) return false;
    if (field->FieldNo() > 0) {
        // Starts as blank, so a value counts as present just when the cursor says so. The result
        // is true for a value and false for null.
        bool blank = true;
        FHandle->GetField(static_cast<int16_t>(field->FieldNo()), rec, buffer, blank);
        return !blank;
    }
    // Calculated and lookup fields live in the calculated-field area of full dataset buffers.
    const TDataSetState s = State();
    // In a filter the record is normally the engine's bare image, with no calculated area behind
    // it. The exception is Lookup, which points the filter buffer at TempBuffer, a full dataset
    // buffer.
    const bool fullBuffer = s == TDataSetState::dsBrowse || s == TDataSetState::dsEdit ||
                            s == TDataSetState::dsInsert || s == TDataSetState::dsCalcFields ||
                            s == TDataSetState::dsBlockRead ||
                            (s == TDataSetState::dsFilter && rec == TempBuffer());
    if (!fullBuffer) return true;
    // A slot is one has-value byte followed by the value. With a record size of 100 and a field
    // offset of 9, the flag is byte 109 and the value starts at byte 110.
    const uint8_t* slot = rec + FRecordSize + field->Offset();
    if (!slot[0]) return false;
    if (buffer) std::memcpy(buffer, slot + 1, static_cast<size_t>(field->DataSize()));
    return true;
}

// Compares against the first FIndexFieldCount entries of the index field map; InternalClose resets
// that count, so no field matches on a closed dataset.
bool TKORVELDataSet::IsIndexField(const TField* field) const {
    if (field->FieldNo() <= 0) return false;
    for (int i = 0; i < FIndexFieldCount; ++i)
        if (FIndexFieldMap[static_cast<size_t>(i)] == field->FieldNo()) return true;
    return false;
}

void TKORVELDataSet::SetFieldData(TField* field, const void* buffer) {
    const TDataSetState s = State();
    // A search key may hold just fields of the current index. When no index fields are known, this
    // check rejects negative field numbers alone.
    if (s == TDataSetState::dsSetKey &&
        (field->FieldNo() < 0 || (FIndexFieldCount > 0 && !IsIndexField(field))))
        throw EDatabaseError("Field '" + field->DisplayName() + "' is not in the current index");
    TRecordBuffer rec = GetActiveRecordBuffer();
    if (!rec) throw EDatabaseError(NotEditingText());
    // Calculated and lookup values are written straight into their slot. A null buffer clears the
    // flag and leaves the old value bytes, which are not read while the flag is 0.
    if (field->FieldNo() < 1) {
        uint8_t* slot = rec + FRecordSize + field->Offset();
        slot[0] = buffer ? 1 : 0;
        if (buffer) std::memcpy(slot + 1, buffer, static_cast<size_t>(field->DataSize()));
        return;
    }
    // Calculated fields have already returned above, so this stops a calculation handler from
    // changing stored columns.
    if (s == TDataSetState::dsCalcFields) throw EDatabaseError(NotEditingText());
    // Assignments to an internally calculated field are dropped without an error.
    if (field->FieldKind() != TFieldKind::fkInternalCalc)
        FHandle->PutField(static_cast<int16_t>(field->FieldNo()), rec, buffer, false, false);
}

// Opens the BLOB to learn its size, reads it whole and frees its handle, also when opening or
// reading throws. Returns the number of bytes read, or the reported size when that is zero or
// less.
int ReadBlobFieldData(TDataCursor& cursor, uint8_t* recordBuffer, uint16_t fieldNo, bool usePhysicalFields,
                      std::vector<uint8_t>& buffer) {
    int32_t size = 0, actual = 0;
    try {
        cursor.OpenBlob(fieldNo, recordBuffer, kBlobOpenRead, usePhysicalFields, false, size);
        if (size > 0) {
            // The vector grows but never shrinks, so callers must use the returned length. Reading
            // a 300-byte BLOB into a 1000-byte vector leaves its size at 1000 and the bytes after
            // the first 300 stale.
            if (buffer.size() < static_cast<size_t>(size)) buffer.resize(static_cast<size_t>(size));
            cursor.GetBlob(fieldNo, recordBuffer, 0, buffer.data(), size, actual, usePhysicalFields);
        }
    } catch (...) {
        cursor.FreeBlob(fieldNo, recordBuffer, usePhysicalFields);
        throw;
    }
    cursor.FreeBlob(fieldNo, recordBuffer, usePhysicalFields);
    return size <= 0 ? size : actual;
}

int TKORVELDataSet::GetBlobFieldData(int fieldNo, std::vector<uint8_t>& buffer) {
    TRecordBuffer rec = GetActiveRecordBuffer();
    // Without a record the answer is 0, the same as for an empty BLOB.
    if (!rec || !FHandle) return 0;
    return ReadBlobFieldData(*FHandle, rec, static_cast<uint16_t>(fieldNo), false, buffer);
}

std::unique_ptr<TStream> TKORVELDataSet::CreateBlobStream(TField* field, TBlobStreamMode mode) {
    return std::make_unique<TKORVELBlobStream>(field, mode);
}

bool TKORVELDataSet::BlobModified(int fieldNo) const {
    return std::find(FModifiedBlobs.begin(), FModifiedBlobs.end(), fieldNo) != FModifiedBlobs.end();
}

void TKORVELDataSet::MarkBlobModified(int fieldNo) {
    // Each field number is kept once. The list covers one edit: starting, posting or cancelling an
    // edit empties it.
    if (!BlobModified(fieldNo)) FModifiedBlobs.push_back(fieldNo);
}

// Announces a field change without letting a listener's error reach the code that made the change.
// The error goes to the application's exception handling instead.
void TKORVELDataSet::NotifyFieldChanged(TField* field) {
    try {
        DataEvent(TDataEvent::deFieldChange, reinterpret_cast<intptr_t>(field));
    } catch (...) {
        try {
            InternalHandleException();
        } catch (...) {
            // A failing exception handler does not turn the field change into an error.
        }
    }
}

void TKORVELDataSet::SetStateFieldValue(TDataSetState state, TField& field, const TVariant& value) {
    // Old values are the image kept for comparison, so they can be read but not assigned.
    if (state == TDataSetState::dsOldValue)
        throw EDatabaseError("Field '" + field.DisplayName() + "' cannot be modified");
    TDataSet::SetStateFieldValue(state, field, value);
}

// ---- Record information and hash -----------------------------------------------------------------------

int32_t TKORVELDataSet::RecordID() {
    CheckActive();
    // During field calculation the row in question is the one in the calculation buffer, which
    // need not be the active row. RecordHash and GetRecNo choose their buffer the same way.
    TRecordBuffer b = State() == TDataSetState::dsCalcFields ? CalcBuffer() : ActiveBuffer();
    return b && !IsEmpty() ? GetRecordID(b) : 0;
}

void TKORVELDataSet::SetRecordID(int32_t value) {
    CheckActive();
    TRecordBuffer b = State() == TDataSetState::dsCalcFields ? CalcBuffer() : ActiveBuffer();
    if (b) PutRecordID(b, value);
}

std::string TKORVELDataSet::RecordHash() {
    CheckActive();
    TRecordBuffer b = State() == TDataSetState::dsCalcFields ? CalcBuffer() : ActiveBuffer();
    // No record gives an empty string rather than the hash of an unused buffer.
    if (!b || IsEmpty()) return {};
    return MD5DigestToHexString(FHandle ? FHandle->RecordHashOf(b) : GetRecordHash(b));
}

// ---- Bookmarks and navigation ----------------------------------------------------------------------

TBookmarkFlag TKORVELDataSet::GetBookmarkFlag(TRecordBuffer buffer) {
    return static_cast<TBookmarkFlag>(buffer[FRecInfoOfs + 4]);
}

void TKORVELDataSet::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag value) {
    buffer[FRecInfoOfs + 4] = static_cast<uint8_t>(value);
}

void TKORVELDataSet::GetBookmarkData(TRecordBuffer buffer, uint8_t* data) {
    // The target must have room for FBookmarkSize bytes, the length BookmarkValid and
    // CompareBookmarks also expect.
    std::memcpy(data, buffer + FBookmarkOfs, static_cast<size_t>(FBookmarkSize));
}

void TKORVELDataSet::SetBookmarkData(TRecordBuffer buffer, const uint8_t* data) {
    std::memcpy(buffer + FBookmarkOfs, data, static_cast<size_t>(FBookmarkSize));
}

void TKORVELDataSet::InternalGotoBookmark(const uint8_t* bookmark) { FHandle->SetToBookmark(bookmark, false, false); }

// Puts the cursor back on the row a buffer was read from, using the bookmark GetRecord stored at
// its end.
void TKORVELDataSet::InternalSetToRecord(TRecordBuffer buffer) {
    FHandle->SetToBookmark(buffer + FBookmarkOfs, false, false);
}

void TKORVELDataSet::InternalFirst() { FHandle->SetToBegin(); }
void TKORVELDataSet::InternalLast() { FHandle->SetToEnd(); }

// Tests a bookmark by moving the cursor to it, so the base class is told beforehand that the
// cursor position no longer matches the active row. Empty bookmarks and those of another length
// are rejected without a move.
bool TKORVELDataSet::BookmarkValid(const TBookmark& bookmark) {
    if (!FHandle || bookmark.empty() || static_cast<int>(bookmark.size()) != FBookmarkSize) return false;
    CursorPosChanged();
    return FHandle->SetToBookmark(bookmark.data(), false, false);
}

int TKORVELDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) {
    // An empty bookmark ranks after any other, and two empty ones are equal. Bookmarks whose
    // lengths do not fit this cursor cannot be ordered and give 0.
    if (a.empty() && b.empty()) return 0;
    if (a.empty()) return 1;
    if (b.empty()) return -1;
    if (!FHandle || a.size() != b.size() || static_cast<int>(a.size()) != FBookmarkSize) return 0;
    const int r = FHandle->CompareBookmarks(a.data(), b.data());
    // Reduces the engine's result to its sign: -5 becomes -1 and 7 becomes 1.
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}

int TKORVELDataSet::GetRecordCount() {
    CheckActive();
    if (!FHandle) return 0;
    // The engine-wide setting decides whether counts follow the filters. When they do not, a
    // filtered cursor or a result set over a source table reports its total count; without an
    // engine instance the plain record count is used.
    TKORVELEngineInstance* i = GetKORVELEngineInstance();
    if (i && !i->FilterRecordCounts() &&
        (FHandle->FiltersInEffect() || (FHandle->ResultSet() && FHandle->SourceTable())))
        return FHandle->TotalRecordCount();
    return FHandle->RecordCount();
}

void TKORVELDataSet::FlushBuffers() {
    CheckActive();
    // The engine's own buffers are flushed here for an exclusive cursor outside a transaction. The
    // operating system's buffers are flushed in each case.
    if (FHandle->Exclusive() && !FHandle->InTransaction()) FHandle->FlushBuffers(true, false, false, false, false);
    FHandle->FlushOSBuffers();
}

int TKORVELDataSet::FilterRecordCount() {
    CheckActive();
    return FHandle ? FHandle->RecordCount() : 0;
}

// Says whether record numbers can serve as positions. Either counts ignore filters, or the cursor
// must have no filters in effect and not be a result set over a source table.
bool TKORVELDataSet::IsSequenced() {
    if (!FHandle) return false;
    TKORVELEngineInstance* i = GetKORVELEngineInstance();
    if (i && !i->FilterRecordCounts()) return true;
    return !FHandle->FiltersInEffect() && !(FHandle->ResultSet() && FHandle->SourceTable());
}

int TKORVELDataSet::GetRecNo() {
    CheckActive();
    TRecordBuffer b = State() == TDataSetState::dsCalcFields ? CalcBuffer() : ActiveBuffer();
    // -1 stands for no position: an empty dataset, or a row not read from the cursor, such as one
    // being inserted.
    if (!b || IsEmpty()) return -1;
    if (GetBookmarkFlag(b) != TBookmarkFlag::bfCurrent) return -1;
    return RecInfoNumber(b);
}

// Rebuilds the dataset's row buffers around the record the cursor stands on. Returns false when
// there is none, which callers treat as not found and not as an error.
bool TKORVELDataSet::ResyncOnCursor() {
    // A cursor left before the first or after the last record stands on none.
    if (FHandle->GetCurrentRecord(nullptr, false) != 0) return false;
    try {
        Resync(rmExact | rmCenter);
    } catch (const std::exception& e) {
        // The row can vanish between the check above and the exact resync. These three codes mean
        // just that; other failures go on to the caller.
        if (IsEngineCode(e, kResultNoRecord) || IsEngineCode(e, kResultEOF) || IsEngineCode(e, kResultBOF))
            return false;
        throw;
    }
    return true;
}

void TKORVELDataSet::SetRecNoValue(int value) {
    CheckBrowseMode();
    // Nothing happens for the current number, so the scroll events do not fire either.
    if (value == RecNo()) return;
    DoBeforeScroll();
    FHandle->SetToRecordNumber(value);
    if (!ResyncOnCursor()) {
        // When the number leads to no record, the cursor goes behind the last row and steps back
        // one, which lands on the last row. On an empty dataset the second resync also finds
        // nothing.
        FHandle->SetToEnd();
        FHandle->GetPriorRecord(nullptr);
        ResyncOnCursor();
    }
    DoAfterScroll();
}

// Runs a fill of the row buffers with a read size large enough for all of them, so that a remote
// fetch need not go row by row. With a read size of 1 and 20 buffers it asks for 20; a read size
// of 50 stays 50.
template <class Fn>
int TKORVELDataSet::WithRaisedReadSize(Fn fill) {
    if (!FHandle) return fill();
    const int32_t saved = FHandle->RecordsToRead();
    FHandle->SetRecordsToRead(std::max<int32_t>(saved, BufferCount()));
    // The destructor restores the read size even if the fill throws, so the raised value does not
    // stick to the cursor.
    struct TPutBack {
        TDataCursor* Cursor;
        int32_t Value;
        ~TPutBack() { Cursor->SetRecordsToRead(Value); }
    } putBack{FHandle, saved};
    return fill();
}

int TKORVELDataSet::GetNextRecords() {
    return WithRaisedReadSize([this] { return TDataSet::GetNextRecords(); });
}

int TKORVELDataSet::GetPriorRecords() {
    return WithRaisedReadSize([this] { return TDataSet::GetPriorRecords(); });
}

// ---- Editing ---------------------------------------------------------------------------------------

void TKORVELDataSet::InternalEdit() {
    FModifiedBlobs.clear();
    uint16_t code = FHandle->GetCurrentRecord(ActiveBuffer(), true);
    // Keeps the freshly read row for the old-value state. Only the record image is copied, so old
    // values do not cover the calculated area.
    std::memcpy(FOldRecordBuffer.data(), ActiveBuffer(), FRecordSize);
    FHandle->CheckError(code);
}

void TKORVELDataSet::InternalPost() {
    TDataSet::InternalPost();
    // Edit changes the current record; in another state the buffer is appended as a new one.
    if (State() == TDataSetState::dsEdit)
        FHandle->ModifyRecord(ActiveBuffer(), true, true, false);
    else
        FHandle->AppendRecord(ActiveBuffer(), true, true, false, false, false);
    // The BLOBs written (by the caller or a trigger's handler) are stored: their handles end with the
    // write, or every posted BLOB would keep a buffer of the cursor open until none is left.
    if (FHandle->BlobFieldCount() > 0) FHandle->ReleaseBlobHandles(ActiveBuffer(), false);
    FModifiedBlobs.clear();
}

void TKORVELDataSet::InternalCancel() {
    try {
        // An insert has no existing record in edit, so it just drops its BLOBs. Errors are
        // swallowed during destruction alone, where throwing would end the program.
        if (State() == TDataSetState::dsEdit) FHandle->CancelRecord();
        if (ActiveBuffer()) FHandle->CancelAllBlobs(ActiveBuffer());
    } catch (...) {
        if (!Destroying()) throw;
    }
    FModifiedBlobs.clear();
}

void TKORVELDataSet::InternalDelete() {
    // Lets go of a pending edit and of open BLOBs before the record disappears.
    InternalCancel();
    FHandle->DeleteRecord(ActiveBuffer(), true);
}

void TKORVELDataSet::InternalRefresh() {
    if (!FCache) {
        FHandle->Refresh();
        return;
    }
    // The copy is filled again from the table: pending cached changes are discarded.
    FCachedHandle->Refresh();
    // FHandle is the copy here. The table's cursor is refreshed first so that the copy is filled
    // from current rows, and the copy then starts from its beginning.
    FCache->PopulateCachedUpdates();
    FHandle->SetToBegin();
}

void TKORVELDataSet::DoBeforeInsert() {
    // The row a copy-on-append starts from: the current one, before the insert moves the cursor.
    FAppendSource = FCopyOnAppend ? GetBookmark() : TBookmark();
    TDataSet::DoBeforeInsert();
}

void TKORVELDataSet::DoBeforeDelete() {
    // Keeps the row's values readable as old values for handlers that run around the delete.
    if (ActiveBuffer()) std::memcpy(FOldRecordBuffer.data(), ActiveBuffer(), FRecordSize);
    TDataSet::DoBeforeDelete();
}

void TKORVELDataSet::DoOnNewRecord() {
    TRecordBuffer b = nullptr;
    // The source row is looked up again by its bookmark. If it cannot be found, or there was no
    // current row, the new record starts with a cleared old image instead of a copy.
    if (FCopyOnAppend && !FAppendSource.empty() && GetStateRecordBuffer(b) &&
        FHandle->SetToBookmark(FAppendSource.data(), false, false)) {
        CursorPosChanged();
        FHandle->CloneCurrentRecord(b);
        // The clone is a new row, so the source's record number must not remain in it.
        SetRecInfo(b, 0);
        SetBookmarkFlag(b, GetBookmarkFlag(b));
        std::memcpy(FOldRecordBuffer.data(), b, FRecordSize);
    } else {
        FHandle->ClearRecord(FOldRecordBuffer.data());
    }
    FAppendSource.clear();
    TDataSet::DoOnNewRecord();
}

void TKORVELDataSet::Post() {
    TDataSet::Post();
    // If the base class leaves the dataset in key entry, the key typed so far is accepted here;
    // Cancel discards it in the same way.
    if (State() == TDataSetState::dsSetKey) PostKeyBuffer(true);
}

void TKORVELDataSet::Cancel() {
    TDataSet::Cancel();
    if (State() == TDataSetState::dsSetKey) PostKeyBuffer(false);
}

// ---- Filters -----------------------------------------------------------------------------------------

int32_t TKORVELDataSet::AddExpressionFilter(const std::string& text, uint8_t options) {
    int32_t handle = 0;
    FHandle->AddFilter(nullptr, &text, nullptr, true, false, true, (options & foCaseInsensitive) != 0,
                       (options & foNoPartialCompare) != 0, nullptr, handle);
    return handle;
}

int32_t TKORVELDataSet::AddFunctionFilter() {
    int32_t handle = 0;
    // The dataset passes itself as client data, which FilterCallback casts back to reach the
    // handler.
    FHandle->AddFilter(this, nullptr, nullptr, false, true, true, false, false, &FilterCallback, handle);
    return handle;
}

// Swaps one installed filter for another; a new handle of 0 just removes the old one. Callers
// build the new filter before this runs, so an expression that fails to build leaves the old
// filter in force. The new one is activated when a normal or internal filter is switched on.
void TKORVELDataSet::ReplaceFilter(int32_t& handle, int32_t newHandle) {
    const bool active = Filtered() || FInternalFiltered;
    if (active) CursorPosChanged();
    if (handle != 0) FHandle->DropFilter(handle, false);
    handle = newHandle;
    if (active && handle != 0) FHandle->ActivateFilter(handle);
}

void TKORVELDataSet::InstallFilters() {
    FFilterExecutionTime = 0;
    if (!Filter().empty()) ReplaceFilter(FExprFilter, AddExpressionFilter(Filter(), FilterOptions()));
    FFilterExecutionTime += FHandle->FilterExecutionTime();
    if (OnFilterRecord()) ReplaceFilter(FFuncFilter, AddFunctionFilter());
    FFilterExecutionTime += FHandle->FilterExecutionTime();
}

void TKORVELDataSet::DeactivateFilters() {
    // Filters are switched off but stay installed with their handles. A later InstallFilters
    // replaces them through ReplaceFilter, which drops the old ones.
    CursorPosChanged();
    if (FFuncFilter) FHandle->DeactivateFilter(FFuncFilter);
    if (FExprFilter) FHandle->DeactivateFilter(FExprFilter);
}

void TKORVELDataSet::SetFiltered(bool value) {
    // On a closed dataset just the setting is stored; InternalOpen installs the filters when it
    // finds it on.
    if (!Active()) {
        TDataSet::SetFiltered(value);
        return;
    }
    CheckBrowseMode();
    if (value != Filtered()) {
        // The setting must change before InstallFilters, because ReplaceFilter activates a filter
        // when Filtered() or the internal flag is true.
        TDataSet::SetFiltered(value);
        if (value) {
            try {
                InstallFilters();
            } catch (...) {
                // A filter that does not build (a bad expression) leaves the dataset unfiltered.
                TDataSet::SetFiltered(false);
                DeactivateFilters();
                First();
                throw;
            }
        } else {
            DeactivateFilters();
        }
    }
    First();
}

void TKORVELDataSet::SetFilterText(const std::string& value) {
    const bool live = Active() && Filtered();
    if (live) {
        CheckBrowseMode();
        if (value != Filter()) {
            // The expression is built before the new text is stored below, so a bad expression
            // throws with the old text and filter still in place. An empty text removes the
            // filter.
            ReplaceFilter(FExprFilter, value.empty() ? 0 : AddExpressionFilter(value, FilterOptions()));
            FFilterExecutionTime = FHandle->FilterExecutionTime();
        }
    }
    TDataSet::SetFilterText(value);
    if (live) First();
}

void TKORVELDataSet::SetFilterOptions(uint8_t value) {
    const bool live = Active() && Filtered();
    if (live) {
        CheckBrowseMode();
        if (value != FilterOptions()) {
            // Case and partial-compare options are fixed when the filter is added, so changing
            // them means building the same expression again.
            ReplaceFilter(FExprFilter, Filter().empty() ? 0 : AddExpressionFilter(Filter(), value));
            FFilterExecutionTime = FHandle->FilterExecutionTime();
        }
    }
    TDataSet::SetFilterOptions(value);
    if (live) First();
}

void TKORVELDataSet::SetOnFilterRecord(TFilterRecordEvent value) {
    if (!Active() || !Filtered()) {
        TDataSet::SetOnFilterRecord(std::move(value));
        return;
    }
    CheckBrowseMode();
    const bool assigned = static_cast<bool>(value);
    // The handler is stored before the filter is installed, because FilterCallback reads it from
    // the dataset and accepts each record when there is none.
    TDataSet::SetOnFilterRecord(std::move(value));
    ReplaceFilter(FFuncFilter, assigned ? AddFunctionFilter() : 0);
    FFilterExecutionTime = FHandle->FilterExecutionTime();
    First();
}

bool TKORVELDataSet::FilterCallback(void* clientData, TDataCursor*, uint16_t, int32_t, const uint8_t* recordBuffer) {
    auto* ds = static_cast<TKORVELDataSet*>(clientData);
    if (!ds->OnFilterRecord()) return true;
    // The filter state makes field reads come from the record under test instead of the active
    // row. The previous state and buffer are kept, since the callback may run inside another
    // operation that set them.
    const TDataSetState saved = ds->SetTempState(TDataSetState::dsFilter);
    TRecordBuffer savedBuffer = ds->FFilterBuffer;
    ds->FFilterBuffer = const_cast<uint8_t*>(recordBuffer);
    bool accept = true;
    try {
        ds->OnFilterRecord()(*ds, accept);
    } catch (...) {
        // The handler's failure is shown by the application; the record keeps the answer it had.
        try {
            ds->InternalHandleException();
        } catch (...) {
            // Nor does a failure of the exception handler itself.
        }
    }
    ds->FFilterBuffer = savedBuffer;
    ds->RestoreState(saved);
    return accept;
}

void TKORVELDataSet::SetInternalFiltered(bool value) {
    if (!Active()) return;
    CheckBrowseMode();
    if (value == FInternalFiltered) return;
    // The flag is set first because ReplaceFilter looks at it to decide whether to activate what
    // InstallFilters adds.
    FInternalFiltered = value;
    if (value)
        InstallFilters();
    else
        DeactivateFilters();
}

bool TKORVELDataSet::FindRecord(bool restart, bool goForward) {
    CheckBrowseMode();
    DoBeforeScroll();
    bool found = false;
    CursorPosChanged();
    // Moves the cursor to the active row, so that a search without restart continues from the row
    // the user sees.
    UpdateCursorPos();
    // An unfiltered dataset borrows its filter for this one search; a filtered one already has it
    // active. The borrowed filter is switched off again on success, on failure and on an
    // exception.
    const bool internal = !Filtered();
    if (internal) SetInternalFiltered(true);
    try {
        uint16_t code;
        if (goForward) {
            if (restart) FHandle->SetToBegin();
            code = FHandle->GetNextRecord(nullptr);
        } else {
            if (restart) FHandle->SetToEnd();
            code = FHandle->GetPriorRecord(nullptr);
        }
        if (code == 0) found = ResyncOnCursor();
    } catch (...) {
        if (internal) SetInternalFiltered(false);
        throw;
    }
    if (internal) SetInternalFiltered(false);
    if (found) DoAfterScroll();
    return found;
}

// Sets the dataset's filter settings, filter handles and key buffers aside when a cached copy
// takes over. The base class setters are called directly, because this class's own would rebuild
// filters and move the cursor.
void TKORVELDataSet::SaveFiltersAndRanges() {
    FSaveFilters.Filtered = Filtered();
    FSaveFilters.InternalFiltered = FInternalFiltered;
    FSaveFilters.Text = Filter();
    FSaveFilters.Options = FilterOptions();
    FSaveFilters.ExprFilter = FExprFilter;
    FSaveFilters.FuncFilter = FFuncFilter;
    FSaveFilters.ExecutionTime = FFilterExecutionTime;
    FSaveFilters.OnFilterRecord = OnFilterRecord();
    // The handles stay installed on the cursor that owns them.
    TDataSet::SetFiltered(false);
    TDataSet::SetFilterText({});
    TDataSet::SetFilterOptions(0);
    TDataSet::SetOnFilterRecord(nullptr);
    FInternalFiltered = false;
    // The saved handles belong to the dataset's own cursor. Left here, they would be used on the
    // copy's cursor, where they mean nothing.
    FExprFilter = FFuncFilter = 0;
    FFilterExecutionTime = 0;
    SaveKeyBuffers();
}

// Removes filters and ranges set while the copy was in use. It must run before EndCaching, while
// FHandle is still the cursor these handles belong to.
void TKORVELDataSet::ClearFiltersAndRanges() {
    if (FHandle) {
        if (FExprFilter) FHandle->DropFilter(FExprFilter, false);
        if (FFuncFilter) FHandle->DropFilter(FFuncFilter, false);
    }
    FExprFilter = FFuncFilter = 0;
    FInternalFiltered = false;
    TDataSet::SetFiltered(false);
    TDataSet::SetFilterText({});
    TDataSet::SetFilterOptions(0);
    TDataSet::SetOnFilterRecord(nullptr);
    ResetKeyRange();
}

// Puts back what SaveFiltersAndRanges set aside. FHandle must already be the original cursor
// again, as its filters stayed installed and their handles become valid with it; the key range is
// applied anew once the key buffers are back.
void TKORVELDataSet::RestoreFiltersAndRanges() {
    TDataSet::SetFiltered(FSaveFilters.Filtered);
    TDataSet::SetFilterText(FSaveFilters.Text);
    TDataSet::SetFilterOptions(FSaveFilters.Options);
    TDataSet::SetOnFilterRecord(std::move(FSaveFilters.OnFilterRecord));
    FInternalFiltered = FSaveFilters.InternalFiltered;
    FExprFilter = FSaveFilters.ExprFilter;
    FFuncFilter = FSaveFilters.FuncFilter;
    FFilterExecutionTime = FSaveFilters.ExecutionTime;
    FSaveFilters = {};
    RestoreKeyBuffers();
    ApplyKeyRange();
}

// ---- Locate and Lookup -------------------------------------------------------------------------------

bool TKORVELDataSet::LocateRecord(const std::string& keyFields, const TVariant& keyValues, uint8_t options) {
    CheckBrowseMode();
    CursorPosChanged();
    std::vector<TField*> fields;
    GetFieldList(fields, keyFields);
    if (fields.size() > kMaxKeyFields) throw EDatabaseError("Too many fields for locate");
    if (fields.empty()) throw EDatabaseError("No fields specified for locate");
    // A single field takes a plain value. Several fields need an array with at least one value per
    // field, and surplus values are ignored.
    if (fields.size() > 1 && (!keyValues.IsArray() || keyValues.ArrayCount() < fields.size()))
        throw EDatabaseError("Field value required");
    TRecordBuffer buffer = TempBuffer();
    // TempBuffer serves as the search record, so remains of an earlier use are cleared first.
    FHandle->ClearRecord(buffer);
    TKeyFields numbers{};
    for (size_t i = 0; i < fields.size(); ++i) {
        TField* f = fields[i];
        if (IsBlobType(f->DataType()) || f->DataType() == TFieldType::ftMemo)
            throw EDatabaseError("Blob field '" + f->FieldName() + "' not allowed in locate or lookup");
        const TFieldDefinition* def = FHandle->FieldExists(f->FieldName())
                                          ? FHandle->GetPhysicalFieldDefinitionForFieldName(f->FieldName())
                                          : nullptr;
        if (!def || f->FieldNo() <= 0) throw EDatabaseError("Field '" + f->FieldName() + "' not found");
        // The engine's search gets physical column numbers, while the values below are placed by
        // the dataset's field number. The two need not be equal.
        numbers[i] = def->FieldNum;
        const TVariant value = keyValues.IsArray() ? keyValues[i] : keyValues;
        // A null searches for a blank field, which is why the field is explicitly set to blank
        // instead of being left out.
        if (value.IsEmptyOrNull()) {
            FHandle->PutField(static_cast<int16_t>(f->FieldNo()), buffer, nullptr);
            continue;
        }
        // The value in the field's native form, straight into the search record (read-only fields
        // take it too).
        std::vector<uint8_t> native(static_cast<size_t>(std::max(f->DataSize(), 1)) + 1, 0);
        f->EncodeValue(value, native.data());
        FHandle->PutField(static_cast<int16_t>(f->FieldNo()), buffer, native.data());
    }
    uint16_t partial = 0;
    TField* last = fields.back();
    // Partial matching applies to the last field, and to strings alone. The length counts the
    // value's bytes, so "Smi" gives 3; it is capped at 65535 to fit 16 bits, and stays 0 without a
    // partial match.
    if ((options & loPartialKey) && last->DataType() == TFieldType::ftString) {
        const TVariant v = keyValues.IsArray() ? keyValues[fields.size() - 1] : keyValues;
        if (!v.IsEmptyOrNull()) partial = static_cast<uint16_t>(std::min<size_t>(v.AsString().size(), 0xFFFF));
    }
    // The same buffer carries the search values in and receives the record, which Lookup then
    // reads from TempBuffer.
    return FHandle->Locate(static_cast<uint16_t>(fields.size()), numbers, buffer, (options & loCaseInsensitive) != 0,
                           partial, buffer);
}

bool TKORVELDataSet::Locate(const std::string& keyFields, const TVariant& keyValues, uint8_t options) {
    // The before-scroll event comes ahead of the search, so it fires even when nothing is found;
    // the after-scroll event needs a match.
    DoBeforeScroll();
    if (!LocateRecord(keyFields, keyValues, options)) return false;
    const bool found = ResyncOnCursor();
    DoAfterScroll();
    return found;
}

// Finds a record and returns values from it without making it the active row or firing scroll
// events. The result is null when no record matches.
TVariant TKORVELDataSet::Lookup(const std::string& keyFields, const TVariant& keyValues,
                                const std::string& resultFields) {
    TVariant result = TVariant::Null();
    if (!LocateRecord(keyFields, keyValues, 0)) return result;
    // Calculated fields are filled in first, so that they can be among the result fields.
    GetCalcFields(TempBuffer());
    const TDataSetState saved = SetTempState(TDataSetState::dsFilter);
    TRecordBuffer savedBuffer = FFilterBuffer;
    // Field reads now come from the found record. As the filter buffer is TempBuffer itself,
    // GetFieldData recognises a full buffer and reads calculated fields too.
    FFilterBuffer = TempBuffer();
    try {
        result = FieldValues(resultFields);
    } catch (...) {
        // State and buffer are put back before the error leaves, or later field reads would still
        // use the temporary record.
        FFilterBuffer = savedBuffer;
        RestoreState(saved);
        throw;
    }
    FFilterBuffer = savedBuffer;
    RestoreState(saved);
    return result;
}

}  // namespace korvel
