/*
 * Holds a dataset's rows in memory together with the changes made to them. InternalOpen builds the
 * columns from a provider's packet or from the field definitions, and LoadRows encodes the rows
 * into FRows. RebuildView then derives FView, the visible rows in index order, and FPositions,
 * which maps row IDs to places in FView. Record buffers and bookmarks carry the row ID and find
 * their row through that map. Changes stay marked on the rows until they are applied, cancelled or
 * merged. FView points into FRows, so code that adds or removes rows must rebuild it.
 */
#include "platform/dataset/clientdataset/client_dataset.h"

#include <algorithm>
#include <cstring>

#include "platform/locale/collation.h"
#include "platform/runtime/same_text.h"

namespace platform {

namespace {

// Both spellings select the built-in order, which is the order of FRows.
bool IsDefaultOrder(const std::string& name) { return name.empty() || SameText(name, DefaultOrderIndexName); }

bool InList(const std::vector<std::string>& list, const std::string& name) {
    return std::any_of(list.begin(), list.end(), [&](const std::string& s) { return SameText(s, name); });
}

// Index order of two values of one column: null first, then by the column's kind.
int CompareValues(const TVariant& a, const TVariant& b, TFieldType type, bool caseInsensitive) {
    // Two nulls are equal. Since RebuildView negates the result for a descending key, nulls come
    // last there.
    if (a.IsEmptyOrNull() || b.IsEmptyOrNull()) return a.IsEmptyOrNull() == b.IsEmptyOrNull() ? 0 : a.IsEmptyOrNull() ? -1 : 1;
    if (IsStringType(type)) {
        const std::string x = a.AsString(), y = b.AsString();
        // The order of strings follows the user's default locale, so the same rows can sort
        // differently under another one.
        return CollateStrings(UserDefaultLocale(), x, y, caseInsensitive ? TCollation::IgnoreCase : TCollation::Exact);
    }
    switch (type) {
        case TFieldType::ftSmallint:
        case TFieldType::ftInteger:
        case TFieldType::ftWord:
        case TFieldType::ftAutoInc:
        case TFieldType::ftLargeint:
        case TFieldType::ftBoolean: {
            // Compared as integers because a double cannot tell neighbouring values above 2^53
            // apart: 9007199254740992 and 9007199254740993 would come out equal.
            const int64_t x = a.AsInt64(), y = b.AsInt64();
            return x < y ? -1 : x > y ? 1 : 0;
        }
        case TFieldType::ftBytes:
        case TFieldType::ftVarBytes: {
            const std::vector<uint8_t> x = a.AsBytes(), y = b.AsBytes();
            return x < y ? -1 : x > y ? 1 : 0;
        }
        default: {
            const double x = a.AsDouble(), y = b.AsDouble();
            return x < y ? -1 : x > y ? 1 : 0;
        }
    }
}

}  // namespace

TClientDataSet::TClientDataSet(TComponent* owner) : TDataSet(owner) {}

TClientDataSet::~TClientDataSet() {
    BeginDestroy();
    // Closed here rather than left to the base destructor, where virtual calls no longer reach
    // this class's overrides.
    Close();
    if (FProvider) FProvider->RemoveFreeNotification(this);
}

void TClientDataSet::Notification(TComponent* component, TOperation operation) {
    TDataSet::Notification(component, operation);
    // SetProvider registered for this call. Without it FProvider would point at a destroyed
    // component.
    if (operation == TOperation::opRemove && component == FProvider) FProvider = nullptr;
}

// ---- Source -----------------------------------------------------------------------------------

void TClientDataSet::SetProvider(TCustomProvider* value) {
    if (value == FProvider) return;
    if (FProvider) FProvider->RemoveFreeNotification(this);
    FProvider = value;
    if (FProvider) FProvider->FreeNotification(this);
}

void TClientDataSet::SetProviderName(const std::string& value) {
    CheckInactive();
    FProviderName = value;
}

void TClientDataSet::SetReadOnly(bool value) {
    // Runs before the flag is set, so an exception here leaves FReadOnly as it was.
    if (value && Active()) CheckBrowseMode();
    FReadOnly = value;
}

// A provider set directly wins over the name. The name is looked up among the owner's components
// at each call. With neither a name nor an owner the result is null, while a name that finds
// nothing, or a component of another class, raises an error.
TCustomProvider* TClientDataSet::ResolveProvider() const {
    if (FProvider) return FProvider;
    if (FProviderName.empty() || !Owner()) return nullptr;
    auto* provider = dynamic_cast<TCustomProvider*>(Owner()->FindComponent(FProviderName));
    if (!provider) throw EDatabaseError("Provider '" + FProviderName + "' not found");
    return provider;
}

TDataPacket TClientDataSet::FetchPacket() {
    TCustomProvider* provider = ResolveProvider();
    if (!provider) throw EDatabaseError("Missing data provider or data packet");
    return provider->GetRecords(FCommandText, FParams.Count() > 0 ? &FParams : nullptr);
}

void TClientDataSet::CreateDataSet() {
    CheckInactive();
    if (FieldDefs().Count() == 0 && FieldCount() > 0) InitFieldDefsFromFields();
    if (FieldDefs().Count() == 0) throw EDatabaseError("Field definitions required to create a dataset");
    // Makes InternalOpen work from the field definitions even when a provider is set. The flag
    // must be taken back on failure, or a later plain Open would skip the provider too.
    FStandalone = true;
    try {
        Open();
    } catch (...) {
        FStandalone = false;
        throw;
    }
}

// ---- Open and close ---------------------------------------------------------------------------

void TClientDataSet::InternalInitFieldDefs() {}

// Lays out the native record. A column takes one presence byte (0 means null) followed by its
// native value, so a first column of native size 4 fills bytes 0 to 4 and the next starts at
// offset 5. The codec is a field object of the column's type, used to convert between variants and
// these bytes.
void TClientDataSet::BuildColumns() {
    FColumns.clear();
    FDataSize = 0;
    for (int i = 0; i < FieldDefs().Count(); ++i) {
        const TFieldDef* def = FieldDefs().Items(i);
        // The rows are held in native records; values kept outside a record have no place here.
        if (IsBlobType(def->DataType()) || IsObjectType(def->DataType()))
            throw EDatabaseError("Field '" + def->Name() + "' is of a type the client dataset does not hold");
        TColumn c;
        c.Name = def->Name();
        c.DataType = def->DataType();
        c.Size = def->Size();
        c.Offset = FDataSize;
        c.InternalCalc = def->InternalCalcField();
        c.Codec = CreateFieldOfType(def->DataType(), def->Size());
        if (!c.Codec) throw EDatabaseError("Field '" + def->Name() + "' is of an unsupported type");
        FDataSize += 1 + NativeDataSize(def->DataType(), def->Size());
        FColumns.push_back(std::move(c));
    }
}

// Replaces the row store, which leaves FView and FPositions stale until the caller runs
// RebuildView. Values are matched to columns by position, hence the check of the count.
void TClientDataSet::LoadRows(const TDataPacket& packet) {
    FRows.clear();
    for (const std::vector<TVariant>& values : packet.Rows) {
        if (values.size() != FColumns.size()) throw EDatabaseError("Invalid data packet");
        auto row = std::make_unique<TRow>();
        // The counter is not reset by a reload or a close, so a bookmark from before does not
        // match a different row later.
        row->ID = ++FNextID;
        row->Data.assign(static_cast<size_t>(FDataSize), 0);
        for (size_t i = 0; i < FColumns.size(); ++i) {
            // The record was filled with zeros, so a skipped value already reads as null.
            if (values[i].IsEmptyOrNull()) continue;
            uint8_t* slot = row->Data.data() + FColumns[i].Offset;
            FColumns[i].Codec->EncodeValue(values[i], slot + 1);
            slot[0] = 1;
        }
        FRows.push_back(std::move(row));
    }
}

// The order of the steps matters: definitions give the columns, columns must exist before fields
// are bound and rows encoded, and the view needs both the rows and the resolved index. With
// neither a provider nor a provider name the dataset opens empty on its own definitions.
void TClientDataSet::InternalOpen() {
    TDataPacket packet;
    const bool standalone = FStandalone || (!FProvider && FProviderName.empty());
    if (!standalone) {
        packet = FetchPacket();
        FieldDefs().BeginUpdate();
        try {
            FieldDefs().Clear();
            for (const TPacketField& f : packet.Fields) {
                TFieldDef* def = FieldDefs().Add(f.Name, f.DataType, f.Size, f.Required);
                if (f.ReadOnly) def->SetAttributes(def->Attributes() | faReadonly);
            }
        } catch (...) {
            FieldDefs().EndUpdate();
            throw;
        }
        FieldDefs().EndUpdate();
    } else {
        if (FieldDefs().Count() == 0 && FieldCount() > 0) InitFieldDefsFromFields();
        if (FieldDefs().Count() == 0) throw EDatabaseError("Missing data provider or data packet");
    }
    BuildColumns();
    // Packet fields and columns correspond by number, because the definitions were just rebuilt
    // from the packet in its order.
    if (!standalone)
        for (size_t i = 0; i < FColumns.size(); ++i) FColumns[i].ProviderFlags = packet.Fields[i].ProviderFlags;
    if (DefaultFields()) CreateFields();
    FOpen = true;  // from here a failure closes through InternalClose
    BindFields(true);
    for (const TColumn& c : FColumns)
        if (TField* f = FindField(c.Name); f && f->FieldKind() == TFieldKind::fkData) f->SetProviderFlags(c.ProviderFlags);
    LoadRows(packet);
    // A bookmark is the 4-byte row ID, not a position, so it still finds its row after a re-sort.
    FBookmarkSize = sizeof(int32_t);
    // An index name set while the dataset was closed is resolved here for the first time, so an
    // unknown key field makes the open fail.
    FOrder = ResolveOrder(FIndexName);
    RebuildView();
    FCursor = -1;
}

// Drops the rows together with changes not yet applied. FIndexName survives, and the next open
// resolves it again against the new columns.
void TClientDataSet::InternalClose() {
    BindFields(false);
    if (DefaultFields()) DestroyFields();
    FRows.clear();
    FView.clear();
    FPositions.clear();
    FColumns.clear();
    FDataSize = 0;
    FCursor = -1;
    FOpen = false;
    FStandalone = false;
}

// ---- Row store and order ----------------------------------------------------------------------

TVariant TClientDataSet::ColumnValue(const std::vector<uint8_t>& data, int column) const {
    const TColumn& c = FColumns[static_cast<size_t>(column)];
    const uint8_t* slot = data.data() + c.Offset;
    if (!slot[0]) return TVariant::Null();
    return c.Codec->DecodeValue(slot + 1);
}

TVariant TClientDataSet::ValueAt(int position, int field) const {
    // A position or column out of range yields null instead of an error.
    if (position < 0 || position >= static_cast<int>(FView.size()) || field < 0 ||
        field >= static_cast<int>(FColumns.size()))
        return TVariant::Null();
    return ColumnValue(FView[static_cast<size_t>(position)]->Data, field);
}

int TClientDataSet::ColumnOfField(const TField& field) const {
    // FieldNo counts from 1 and columns from 0. A field numbered 0 gives -1 and is refused.
    const int i = field.FieldNo() - 1;
    if (i < 0 || i >= static_cast<int>(FColumns.size())) throw EDatabaseError("Field '" + field.FieldName() + "' not found");
    return i;
}

// Turns an index definition into three parallel lists: column, direction and case rule for each
// key. The index options apply to the whole key, the two name lists to single fields: for keys A
// and B with only B in DescFields, Descending becomes false, true. An order without columns means
// the built-in one.
TClientDataSet::TOrder TClientDataSet::ResolveOrder(const std::string& indexName) const {
    TOrder order;
    if (IsDefaultOrder(indexName)) return order;
    const TIndexDef* def = FIndexDefs.Find(indexName);
    const std::vector<std::string> desc = SplitFieldList(def->DescFields);
    const std::vector<std::string> caseIns = SplitFieldList(def->CaseInsFields);
    for (const std::string& name : SplitFieldList(def->Fields)) {
        int column = -1;
        for (size_t i = 0; i < FColumns.size(); ++i)
            if (SameText(FColumns[i].Name, name)) column = static_cast<int>(i);
        if (column < 0) throw EDatabaseError("Field '" + name + "' not found");
        order.Columns.push_back(column);
        order.Descending.push_back((def->Options & ixDescending) != 0 || InList(desc, name));
        order.CaseInsensitive.push_back((def->Options & ixCaseInsensitive) != 0 || InList(caseIns, name));
    }
    return order;
}

void TClientDataSet::RebuildView() {
    FView.clear();
    // Deleted rows stay in FRows for the change log and are left out of the view here.
    for (const auto& row : FRows)
        if (row->Status != TUpdateStatus::usDeleted) FView.push_back(row.get());
    if (!FOrder.Columns.empty()) {
        // Keys decoded once, side by side with the rows they belong to; a stable sort of row
        // numbers keeps the built-in order among equal keys.
        const size_t width = FOrder.Columns.size(), n = FView.size();
        std::vector<TVariant> keys;
        keys.reserve(n * width);
        for (const TRow* row : FView)
            for (int column : FOrder.Columns) keys.push_back(ColumnValue(row->Data, column));
        std::vector<uint32_t> order(n);
        for (size_t i = 0; i < n; ++i) order[i] = static_cast<uint32_t>(i);
        std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
            // The keys of row number a start at a * width: with two key columns, those of row 3
            // are entries 6 and 7.
            const TVariant* ka = &keys[a * width];
            const TVariant* kb = &keys[b * width];
            for (size_t i = 0; i < width; ++i) {
                int c = CompareValues(ka[i], kb[i], FColumns[static_cast<size_t>(FOrder.Columns[i])].DataType,
                                      FOrder.CaseInsensitive[i]);
                if (FOrder.Descending[i]) c = -c;
                if (c != 0) return c < 0;
            }
            return false;
        });
        std::vector<TRow*> sorted(n);
        for (size_t i = 0; i < n; ++i) sorted[i] = FView[order[i]];
        FView.swap(sorted);
    }
    // Done last, because the sort has just moved the rows. Deleted rows get no entry, so
    // PositionOf returns -1 for them.
    FPositions.clear();
    for (size_t i = 0; i < FView.size(); ++i) FPositions[FView[i]->ID] = static_cast<int>(i);
}

void TClientDataSet::Reorder() {
    RebuildView();
    // After the rebuild the old number may stand for another row, so the cursor goes back to
    // before the first. Buffers are resynchronised in browse state only, which leaves an edit in
    // progress alone.
    FCursor = -1;
    CursorPosChanged();
    if (State() == TDataSetState::dsBrowse) Resync(0);
}

int TClientDataSet::PositionOf(int32_t id) const {
    const auto it = FPositions.find(id);
    return it == FPositions.end() ? -1 : it->second;
}

// Goes by the row ID in the buffer, not by FCursor, so it works wherever the cursor stands. Null
// when the row is not in the view, for instance after its deletion.
TClientDataSet::TRow* TClientDataSet::RowOfBuffer(TRecordBuffer buffer) const {
    if (!buffer) return nullptr;
    const int pos = PositionOf(Info(buffer)->ID);
    return pos < 0 ? nullptr : FView[static_cast<size_t>(pos)];
}

// Linear search for the place in FRows, which differs from the view position once an index is
// active or rows are deleted. A row that is absent gives the size, which callers must not erase
// at.
size_t TClientDataSet::RowIndex(const TRow* row) const {
    for (size_t i = 0; i < FRows.size(); ++i)
        if (FRows[i].get() == row) return i;
    return FRows.size();
}

// ---- Record buffers -------------------------------------------------------------------------------

TRecordBuffer TClientDataSet::AllocRecordBuffer() {
    // Zeroed as a whole, so that presence bytes start out as null. Column data begins at kInfo and
    // has the layout of TRow::Data; calculated values follow at kInfo + FDataSize.
    auto* b = new uint8_t[static_cast<size_t>(BufferSize())];
    std::memset(b, 0, static_cast<size_t>(BufferSize()));
    return b;
}

void TClientDataSet::FreeRecordBuffer(TRecordBuffer& buffer) {
    delete[] buffer;
    buffer = nullptr;
}

TGetResult TClientDataSet::GetRecord(TRecordBuffer buffer, TGetMode mode, bool) {
    // StepCursor works on FCursor itself. At either end of the view its result is passed on and
    // the buffer stays untouched.
    const TGetResult step = StepCursor(FCursor, static_cast<int>(FView.size()), mode);
    if (step != TGetResult::grOK) return step;
    const TRow& row = *FView[static_cast<size_t>(FCursor)];
    std::memcpy(buffer + kInfo, row.Data.data(), static_cast<size_t>(FDataSize));
    // Stamped before GetCalcFields, so the buffer already identifies its row when calculated
    // values are worked out.
    Info(buffer)->ID = row.ID;
    Info(buffer)->Flag = TBookmarkFlag::bfCurrent;
    GetCalcFields(buffer);
    return TGetResult::grOK;
}

void TClientDataSet::InternalInitRecord(TRecordBuffer buffer) {
    std::memset(buffer + kInfo, 0, static_cast<size_t>(FDataSize));
}

void TClientDataSet::ClearCalcFields(TRecordBuffer buffer) {
    std::memset(buffer + kInfo + FDataSize, 0, static_cast<size_t>(CalcFieldsSize()));
}

TRecordBuffer TClientDataSet::GetActiveRecordBuffer() {
    if (State() == TDataSetState::dsOldValue) {
        // The row's values before its first logged change.
        // An inserted row has none.
        const TRow* row = IsEmpty() ? nullptr : RowOfBuffer(ActiveBuffer());
        // A null result makes GetFieldData return false, so the old value of an inserted row reads
        // as null.
        if (!row || !TempBuffer() || row->Status == TUpdateStatus::usInserted) return nullptr;
        const std::vector<uint8_t>& data = row->Status == TUpdateStatus::usModified ? row->Original : row->Data;
        std::memcpy(TempBuffer() + kInfo, data.data(), static_cast<size_t>(FDataSize));
        return TempBuffer();
    }
    return TDataSet::GetActiveRecordBuffer();
}

bool TClientDataSet::GetFieldData(const TField* field, void* buffer) {
    TRecordBuffer rec = GetActiveRecordBuffer();
    if (!rec) return false;
    const uint8_t* slot;
    if (field->Calculated())
        slot = rec + kInfo + FDataSize + field->Offset();
    else
        slot = rec + kInfo + FColumns[static_cast<size_t>(ColumnOfField(*field))].Offset;
    // False stands for null. With a null buffer the call is a pure null test and copies nothing.
    if (!slot[0]) return false;
    if (buffer) std::memcpy(buffer, slot + 1, static_cast<size_t>(field->DataSize()));
    return true;
}

void TClientDataSet::SetFieldData(TField* field, const void* buffer) {
    TRecordBuffer rec = GetActiveRecordBuffer();
    if (!rec) throw EDatabaseError("Dataset not in edit or insert mode");
    uint8_t* slot;
    if (field->Calculated())
        slot = rec + kInfo + FDataSize + field->Offset();
    else
        slot = rec + kInfo + FColumns[static_cast<size_t>(ColumnOfField(*field))].Offset;
    const size_t size = static_cast<size_t>(field->DataSize());
    // A null buffer stores null. The value bytes are then cleared too, so nothing of the former
    // value stays behind.
    slot[0] = buffer ? 1 : 0;
    if (buffer)
        std::memcpy(slot + 1, buffer, size);
    else
        std::memset(slot + 1, 0, size);
}

// ---- Bookmarks and positions --------------------------------------------------------------------

TBookmarkFlag TClientDataSet::GetBookmarkFlag(TRecordBuffer buffer) { return Info(buffer)->Flag; }

void TClientDataSet::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag value) { Info(buffer)->Flag = value; }

void TClientDataSet::GetBookmarkData(TRecordBuffer buffer, uint8_t* data) {
    std::memcpy(data, &Info(buffer)->ID, sizeof(int32_t));
}

void TClientDataSet::SetBookmarkData(TRecordBuffer buffer, const uint8_t* data) {
    std::memcpy(&Info(buffer)->ID, data, sizeof(int32_t));
}

void TClientDataSet::InternalGotoBookmark(const uint8_t* bookmark) {
    int32_t id;
    std::memcpy(&id, bookmark, sizeof id);
    const int pos = PositionOf(id);
    if (pos < 0) throw EDatabaseError("Record not found");
    FCursor = pos;
}

void TClientDataSet::InternalSetToRecord(TRecordBuffer buffer) {
    uint8_t bookmark[sizeof(int32_t)];
    GetBookmarkData(buffer, bookmark);
    InternalGotoBookmark(bookmark);
}

bool TClientDataSet::BookmarkValid(const TBookmark& bookmark) {
    if (!FOpen || bookmark.size() != sizeof(int32_t)) return false;
    int32_t id;
    std::memcpy(&id, bookmark.data(), sizeof id);
    return PositionOf(id) >= 0;
}

// Orders bookmarks by their rows' current places in the view, so the result can change with the
// index. One of the wrong size, or whose row is gone, counts as -1 and comes before the existing
// rows; two such bookmarks are equal.
int TClientDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) {
    auto place = [this](const TBookmark& m) {
        if (m.size() != sizeof(int32_t)) return -1;
        int32_t id;
        std::memcpy(&id, m.data(), sizeof id);
        return PositionOf(id);
    };
    const int x = place(a), y = place(b);
    return x < y ? -1 : x > y ? 1 : 0;
}

void TClientDataSet::InternalFirst() { FCursor = -1; }

// One past the last row, the counterpart of -1 before the first.
void TClientDataSet::InternalLast() { FCursor = static_cast<int>(FView.size()); }

int TClientDataSet::GetRecordCount() {
    CheckActive();
    return static_cast<int>(FView.size());
}

int TClientDataSet::GetRecNo() {
    TRecordBuffer b = ActiveBuffer();
    // A record not yet posted has no number, since its buffer is not flagged bfCurrent.
    if (!FOpen || !b || IsEmpty() || Info(b)->Flag != TBookmarkFlag::bfCurrent) return -1;
    const int pos = PositionOf(Info(b)->ID);
    return pos < 0 ? -1 : pos + 1;
}

void TClientDataSet::SetRecNoValue(int value) {
    CheckBrowseMode();
    // Record numbers run from 1 to the row count. Anything else is ignored without an error.
    if (value < 1 || value > static_cast<int>(FView.size())) return;
    DoBeforeScroll();
    FCursor = value - 1;
    Resync(rmExact | rmCenter);
    DoAfterScroll();
}

// ---- Editing ----------------------------------------------------------------------------------

void TClientDataSet::InternalPost() {
    // Comes before any change to the store, so an exception from the base leaves the rows and the
    // log as they were.
    TDataSet::InternalPost();
    TRecordBuffer b = ActiveBuffer();
    const uint8_t* values = b + kInfo;
    if (State() == TDataSetState::dsEdit) {
        TRow* row = RowOfBuffer(b);
        if (!row) throw EDatabaseError("Record not found");
        // Only the first change saves the original and takes a log number; later edits keep both.
        // A row still marked as inserted keeps that status, since there is no earlier state to
        // remember.
        if (row->Status == TUpdateStatus::usUnmodified) {
            row->Original = row->Data;
            row->Status = TUpdateStatus::usModified;
            row->LogSeq = ++FNextLogSeq;
        }
        std::vector<uint8_t> data(values, values + FDataSize);
        // The order changes only when a field of the current index changed.
        bool keyChanged = false;
        for (size_t i = 0; i < FOrder.Columns.size() && !keyChanged; ++i)
            keyChanged = ColumnValue(row->Data, FOrder.Columns[i]) != ColumnValue(data, FOrder.Columns[i]);
        row->Data = std::move(data);
        if (row->Status == TUpdateStatus::usModified) {
            // Back to its original values: nothing left to apply.
            bool same = true;
            for (size_t i = 0; i < FColumns.size() && same; ++i)
                same = ColumnValue(row->Data, static_cast<int>(i)) == ColumnValue(row->Original, static_cast<int>(i));
            // Editing a value from 5 to 7 and back to 5 takes the row out of the log, and
            // ChangeCount drops again. A further edit would take a new log number.
            if (same) {
                row->Status = TUpdateStatus::usUnmodified;
                row->Original.clear();
            }
        }
        if (keyChanged) RebuildView();
        // Looked up again because a changed key may have moved the row.
        FCursor = PositionOf(row->ID);
        return;
    }
    auto row = std::make_unique<TRow>();
    row->ID = ++FNextID;
    row->Status = TUpdateStatus::usInserted;
    row->LogSeq = ++FNextLogSeq;
    row->Data.assign(values, values + FDataSize);
    // Inserted before the row that was current, appended at the end otherwise.
    size_t at = FRows.size();
    if (Info(b)->Flag == TBookmarkFlag::bfInserted) {
        const int pos = PositionOf(Info(b)->ID);
        // The buffer still carries the ID of the row that was current. Its view position is
        // translated to a place in FRows. With an index active this place only decides among rows
        // with equal keys.
        if (pos >= 0) at = RowIndex(FView[static_cast<size_t>(pos)]);
    }
    // Kept because row is empty after the move below.
    const int32_t id = row->ID;
    FRows.insert(FRows.begin() + static_cast<std::ptrdiff_t>(at), std::move(row));
    RebuildView();
    FCursor = PositionOf(id);
    // From here on the buffer refers to the stored row, so RowOfBuffer and GetRecNo find it.
    Info(b)->ID = id;
    Info(b)->Flag = TBookmarkFlag::bfCurrent;
}

void TClientDataSet::InternalDelete() {
    TRow* row = RowOfBuffer(ActiveBuffer());
    if (!row) throw EDatabaseError("Record not found");
    const int pos = FCursor;
    // An insert followed by a delete cancels out, so the row goes away without a trace in the log.
    // Other rows stay in FRows with their original values, which DeltaOf sends and RevertRow
    // restores. A row modified before its deletion already has them, along with its first log
    // number.
    if (row->Status == TUpdateStatus::usInserted) {
        FRows.erase(FRows.begin() + static_cast<std::ptrdiff_t>(RowIndex(row)));
    } else {
        if (row->Status == TUpdateStatus::usUnmodified) {
            row->Original = row->Data;
            row->LogSeq = ++FNextLogSeq;
        }
        row->Status = TUpdateStatus::usDeleted;
    }
    RebuildView();
    // If the cursor stood on the deleted row, the same number now means the row that followed it,
    // or the end of the view if it was the last.
    FCursor = pos;
}

// ---- Change log ---------------------------------------------------------------------------------

int TClientDataSet::ChangeCount() const {
    int n = 0;
    for (const auto& row : FRows)
        if (row->Status != TUpdateStatus::usUnmodified) ++n;
    return n;
}

TUpdateStatus TClientDataSet::UpdateStatus() {
    CheckActive();
    // A record being inserted has no row in the store yet, so the state answers for it.
    if (State() == TDataSetState::dsInsert) return TUpdateStatus::usInserted;
    const TRow* row = IsEmpty() ? nullptr : RowOfBuffer(ActiveBuffer());
    return row ? row->Status : TUpdateStatus::usUnmodified;
}

// A data field's current flags win, so changes made on the field after opening take effect.
// Columns without a data field fall back on what the provider sent.
uint8_t TClientDataSet::FlagsOf(const TColumn& column) const {
    const TField* field = FindField(column.Name);
    return field && field->FieldKind() == TFieldKind::fkData ? field->ProviderFlags() : column.ProviderFlags;
}

TDeltaRecord TClientDataSet::DeltaOf(const TRow& row) const {
    TDeltaRecord record;
    record.Kind = row.Status == TUpdateStatus::usInserted  ? TUpdateKind::ukInsert
                  : row.Status == TUpdateStatus::usDeleted ? TUpdateKind::ukDelete
                                                           : TUpdateKind::ukModify;
    for (size_t i = 0; i < FColumns.size(); ++i) {
        const TColumn& c = FColumns[i];
        // Internally calculated columns are not sent to the provider.
        if (c.InternalCalc) continue;
        TDeltaField f;
        f.Name = c.Name;
        f.DataType = c.DataType;
        f.Size = c.Size;
        f.ProviderFlags = FlagsOf(c);
        const int column = static_cast<int>(i);
        switch (record.Kind) {
            case TUpdateKind::ukInsert:
                f.NewValue = ColumnValue(row.Data, column);
                // This continue belongs to the for loop, so it skips the push_back below and the
                // field is left out of the record.
                if (f.NewValue.IsNull()) continue;  // the column's default applies
                f.Changed = true;
                break;
            case TUpdateKind::ukModify:
                f.OldValue = ColumnValue(row.Original, column);
                f.NewValue = ColumnValue(row.Data, column);
                // Unchanged fields are sent as well, with Changed false, so the provider has the
                // old values of the whole row.
                f.Changed = f.OldValue != f.NewValue;
                break;
            case TUpdateKind::ukDelete: f.OldValue = ColumnValue(row.Original, column); break;
        }
        record.Fields.push_back(std::move(f));
    }
    return record;
}

// Makes the current state the new baseline. A deleted row is destroyed here, so the caller's
// pointer is dead afterwards.
void TClientDataSet::MergeRow(TRow* row) {
    if (row->Status == TUpdateStatus::usDeleted) {
        FRows.erase(FRows.begin() + static_cast<std::ptrdiff_t>(RowIndex(row)));
        return;
    }
    row->Status = TUpdateStatus::usUnmodified;
    row->Original.clear();
    row->LogSeq = 0;
}

// Goes back to the state before the first logged change. An inserted row is destroyed; a deleted
// one becomes visible again only after the view is rebuilt.
void TClientDataSet::RevertRow(TRow* row) {
    if (row->Status == TUpdateStatus::usInserted) {
        FRows.erase(FRows.begin() + static_cast<std::ptrdiff_t>(RowIndex(row)));
        return;
    }
    if (row->Status != TUpdateStatus::usUnmodified) row->Data = row->Original;
    row->Status = TUpdateStatus::usUnmodified;
    row->Original.clear();
    row->LogSeq = 0;
}

int TClientDataSet::ApplyUpdates(int maxErrors) {
    CheckActive();
    if (State() == TDataSetState::dsEdit || State() == TDataSetState::dsInsert) {
        // A row that cannot be posted is the one error of this application; it stays in edit.
        try {
            Post();
        } catch (const std::exception&) {
            return 1;
        }
    }
    TCustomProvider* provider = ResolveProvider();
    if (!provider) throw EDatabaseError("Missing data provider or data packet");
    std::vector<TRow*> rows;
    for (const auto& row : FRows)
        if (row->Status != TUpdateStatus::usUnmodified) rows.push_back(row.get());
    if (rows.empty()) return 0;
    // Changes are sent in the order in which rows were first changed, not in store order. A row
    // modified early and deleted later keeps its early place.
    std::stable_sort(rows.begin(), rows.end(), [](const TRow* a, const TRow* b) { return a->LogSeq < b->LogSeq; });
    std::vector<TDeltaRecord> delta;
    delta.reserve(rows.size());
    for (const TRow* row : rows) delta.push_back(DeltaOf(*row));

    std::vector<TApplyResult> results;
    const int errors = provider->ApplyUpdates(delta, maxErrors, results);
    // Gives one result per row, so the indexing below stays in range even if the provider returned
    // fewer.
    results.resize(rows.size());
    // Applied rows leave the log first; the failed ones are then found again by their ID, since
    // the reconcile handler may change the dataset.
    std::vector<std::pair<int32_t, size_t>> failed;
    for (size_t i = 0; i < rows.size(); ++i) {
        // A row with any status other than applied or failed stays in the log untouched and is not
        // reported.
        if (results[i].Status == TApplyStatus::asApplied)
            MergeRow(rows[i]);
        else if (results[i].Status == TApplyStatus::asFailed)
            failed.emplace_back(rows[i]->ID, i);
    }
    // The handler may destroy rows, so these pointers must not be used past this point.
    rows.clear();
    try {
        for (const auto& [id, i] : failed) {
            // Without a handler a failed row is skipped: it stays in the log and is sent again by
            // the next call.
            TReconcileAction action = TReconcileAction::raSkip;
            if (OnReconcileError) {
                const EUpdateError error(results[i].Message, results[i].ErrorCode, std::string());
                OnReconcileError(*this, error, delta[i].Kind, action);
            }
            // The handler may also have closed the dataset, in which case there are no rows left
            // to settle.
            if (action == TReconcileAction::raSkip || !FOpen) continue;
            // Searches FRows rather than FPositions, because a failed deletion has no entry in the
            // view.
            const auto it = std::find_if(FRows.begin(), FRows.end(), [id = id](const auto& r) { return r->ID == id; });
            if (it == FRows.end() || (*it)->Status == TUpdateStatus::usUnmodified) continue;
            // Cancel restores the original values. The actions other than skip and cancel accept
            // the local values as the new baseline, without sending them again.
            if (action == TReconcileAction::raCancel)
                RevertRow(it->get());
            else
                MergeRow(it->get());
        }
    } catch (...) {
        // Rows settled before the exception may have left the store or become visible again, so
        // the view is rebuilt here too.
        if (FOpen) Reorder();
        throw;
    }
    if (FOpen) Reorder();
    // The provider's count, even if the handler has since settled some of the failed rows.
    return errors;
}

void TClientDataSet::CancelUpdates() {
    CheckActive();
    // Drops an edit in progress before the stored rows are reverted.
    Cancel();
    std::vector<TRow*> rows;
    // Collected first, because RevertRow may erase from FRows, which would break a loop running
    // over it.
    for (const auto& row : FRows)
        if (row->Status != TUpdateStatus::usUnmodified) rows.push_back(row.get());
    for (TRow* row : rows) RevertRow(row);
    Reorder();
}

// Accepts the logged changes without contacting the provider: deleted rows are gone for good, the
// others count as unmodified.
void TClientDataSet::MergeChangeLog() {
    CheckBrowseMode();
    std::vector<TRow*> rows;
    for (const auto& row : FRows)
        if (row->Status != TUpdateStatus::usUnmodified) rows.push_back(row.get());
    for (TRow* row : rows) MergeRow(row);
    Reorder();
}

// ---- Refresh ----------------------------------------------------------------------------------

void TClientDataSet::InternalRefresh() {
    // Loading replaces the whole store, so pending changes would be lost.
    if (ChangeCount() > 0) throw EDatabaseError("Must apply updates before refreshing data");
    if (FStandalone) throw EDatabaseError("Missing data provider or data packet");
    // The current row is found again by its key fields, else by its place.
    std::vector<int> keyColumns;
    std::vector<TVariant> keyValues;
    const TRow* current = IsEmpty() ? nullptr : RowOfBuffer(ActiveBuffer());
    const int oldPos = FCursor;
    if (current)
        for (size_t i = 0; i < FColumns.size(); ++i)
            if (FlagsOf(FColumns[i]) & pfInKey) {
                keyColumns.push_back(static_cast<int>(i));
                // Copied out now, since LoadRows destroys the row that current points to.
                keyValues.push_back(ColumnValue(current->Data, static_cast<int>(i)));
            }
    TDataPacket packet = FetchPacket();
    bool same = packet.Fields.size() == FColumns.size();
    for (size_t i = 0; same && i < FColumns.size(); ++i)
        same = SameText(packet.Fields[i].Name, FColumns[i].Name) && packet.Fields[i].DataType == FColumns[i].DataType &&
               packet.Fields[i].Size == FColumns[i].Size;
    // Checked before LoadRows, so a packet of another shape, like a failed fetch, leaves the
    // present rows in place.
    if (!same) throw EDatabaseError("The refreshed rows do not match the dataset's fields");
    LoadRows(packet);
    RebuildView();
    int pos = -1;
    if (!keyColumns.empty())
        for (size_t r = 0; r < FView.size() && pos < 0; ++r) {
            bool match = true;
            for (size_t k = 0; k < keyColumns.size() && match; ++k)
                match = ColumnValue(FView[r]->Data, keyColumns[k]) == keyValues[k];
            if (match) pos = static_cast<int>(r);
        }
    // Keeps the old place within the new row count: place 7 with 5 rows left becomes 4, and an
    // empty view gives -1.
    if (pos < 0) pos = std::min(std::max(oldPos, 0), static_cast<int>(FView.size()) - 1);
    FCursor = pos;
    // The rows read now have new identities: point the active buffer at the row found.
    if (TRecordBuffer b = ActiveBuffer(); b && pos >= 0) Info(b)->ID = FView[static_cast<size_t>(pos)]->ID;
}

// ---- Indexes ----------------------------------------------------------------------------------

void TClientDataSet::AddIndex(const std::string& name, const std::string& fields, uint8_t options,
                              const std::string& descFields, const std::string& caseInsFields) {
    // The default order's name is reserved; an index under that name could not be selected, since
    // ResolveOrder treats it as the built-in order.
    if (name.empty() || IsDefaultOrder(name)) throw EDatabaseError("Invalid index name '" + name + "'");
    if (SplitFieldList(fields).empty()) throw EDatabaseError("Index '" + name + "' has no fields");
    TIndexDef* def = FIndexDefs.Add(name, fields, options);
    def->DescFields = descFields;
    def->CaseInsFields = caseInsFields;
    // While open, a trial run checks the key fields against the columns, and a failure takes the
    // new definition out again. While closed there are no columns to check, so a wrong name shows
    // up when the index is used.
    if (FOpen) {
        try {
            ResolveOrder(name);
        } catch (...) {
            FIndexDefs.Delete(def->Index());
            throw;
        }
    }
}

void TClientDataSet::DeleteIndex(const std::string& name) {
    const TIndexDef* def = FIndexDefs.Find(name);
    // Worked out before the definition is deleted, since def is not valid afterwards.
    const bool current = SameText(def->Name, FIndexName);
    if (current && Active()) CheckBrowseMode();
    FIndexDefs.Delete(def->Index());
    if (current) {
        FIndexName.clear();
        FOrder = TOrder{};
        if (FOpen) Reorder();
    }
}

void TClientDataSet::SetIndexName(const std::string& value) {
    if (!FOpen) {
        FIndexName = value;
        return;
    }
    CheckBrowseMode();
    // Resolved before anything is assigned, so a bad index leaves the present order in force.
    FOrder = ResolveOrder(value);
    FIndexName = value;
    Reorder();
}

// ---- Searching --------------------------------------------------------------------------------

void TClientDataSet::SetFiltered(bool value) {
    if (value) throw EDatabaseError("The client dataset does not filter its rows");
    TDataSet::SetFiltered(false);
}

// Scans the view from the top and returns the position of the first match, or -1. The cost grows
// with the number of rows, as no index is used.
int TClientDataSet::FindRow(const std::string& keyFields, const TVariant& keyValues, uint8_t options) {
    std::vector<TField*> fields;
    GetFieldList(fields, keyFields);
    // Several key fields need an array with one value per field; a single field takes its value
    // directly.
    if (fields.size() > 1 && (!keyValues.IsArray() || keyValues.ArrayCount() != fields.size()))
        throw EDatabaseError("Field value required");
    // Each row is read into the filter buffer and matched through the fields.
    const TDataSetState saved = SetTempState(TDataSetState::dsFilter);
    int found = -1;
    try {
        for (size_t i = 0; i < FView.size() && found < 0; ++i) {
            std::memcpy(TempBuffer() + kInfo, FView[i]->Data.data(), static_cast<size_t>(FDataSize));
            Info(TempBuffer())->ID = FView[i]->ID;
            Info(TempBuffer())->Flag = TBookmarkFlag::bfCurrent;
            ClearCalcFields(TempBuffer());
            GetCalcFields(TempBuffer());
            if (RecordMatches(fields, keyValues, options)) found = static_cast<int>(i);
        }
    } catch (...) {
        // Without this an exception would leave the dataset in the filter state.
        RestoreState(saved);
        throw;
    }
    RestoreState(saved);
    return found;
}

bool TClientDataSet::Locate(const std::string& keyFields, const TVariant& keyValues, uint8_t options) {
    CheckBrowseMode();
    const int pos = FindRow(keyFields, keyValues, options);
    if (pos < 0) return false;
    // Moves by bookmark instead of setting FCursor directly. When nothing matches, the method has
    // returned before this and the current record stays.
    TBookmark bookmark(sizeof(int32_t));
    std::memcpy(bookmark.data(), &FView[static_cast<size_t>(pos)]->ID, sizeof(int32_t));
    GotoBookmark(bookmark);
    return true;
}

// Reads the result fields of the first matching row through the temporary buffer, so FCursor is
// not touched.
TVariant TClientDataSet::Lookup(const std::string& keyFields, const TVariant& keyValues, const std::string& resultFields) {
    CheckBrowseMode();
    const int pos = FindRow(keyFields, keyValues, 0);
    if (pos < 0) return TVariant::Null();
    std::vector<TField*> fields;
    GetFieldList(fields, resultFields);
    std::memcpy(TempBuffer() + kInfo, FView[static_cast<size_t>(pos)]->Data.data(), static_cast<size_t>(FDataSize));
    ClearCalcFields(TempBuffer());
    GetCalcFields(TempBuffer());
    const TDataSetState saved = SetTempState(TDataSetState::dsFilter);
    std::vector<TVariant> values;
    try {
        for (TField* f : fields) values.push_back(f->Value());
    } catch (...) {
        RestoreState(saved);
        throw;
    }
    RestoreState(saved);
    // One result field gives its plain value, several give an array in the order of resultFields.
    return values.size() == 1 ? values[0] : TVariant::FromArray(std::move(values));
}

}  // namespace platform
