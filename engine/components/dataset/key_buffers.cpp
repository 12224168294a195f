// The dataset's key buffers and the active index's key fields: the buffers behind key searches and
// ranges, filled in the set-key state through the index fields, and applied to the cursor as its
// range; the switch of the active index that the key fields follow.
#include <algorithm>
#include <functional>

#include "engine/components/dataset/dataset.h"
#include "engine/core/cursor/cursor.h"

namespace korvel {

using namespace platform;

// ---- Key buffers -----------------------------------------------------------------------------------

void TKORVELDataSet::InitKeyBuffer(TDataSetKeyBuffer& buffer) {
    // Keeps at least one byte, so the buffer has storage even before a cursor has given a record
    // size. With a cursor open, the zeroed bytes are then turned into the engine's own form of a
    // cleared record.
    buffer.Modified = false;
    buffer.FieldCount = 0;
    buffer.Data.assign(std::max<size_t>(FRecordSize, 1), 0);
    if (FHandle && FRecordSize) FHandle->ClearRecord(buffer.Data.data());
}

// Starts a key edit that PostKeyBuffer ends. The copy in kiSave is taken before the optional
// clear, so a cancel brings back the values from before it.
void TKORVELDataSet::EditKeyBuffer(int index, bool clear) {
    CheckBrowseMode();
    FKeyBuffer = &KeyBuffer(index);
    KeyBuffer(kiSave) = *FKeyBuffer;
    if (clear) InitKeyBuffer(*FKeyBuffer);
    // Read after the clear, so a cleared buffer counts as unmodified until a field is set.
    FKeyBufferWasModified = FKeyBuffer->Modified;
    SetState(TDataSetState::dsSetKey);
    DataEvent(TDataEvent::deDataSetChange);
}

void TKORVELDataSet::PostKeyBuffer(bool commit) {
    // Sent while the set-key state still holds, so that a value written in response still reaches
    // the key buffer and counts in Modified below.
    DataEvent(TDataEvent::deCheckBrowseMode);
    if (FKeyBuffer) {
        // A commit keeps an earlier Modified mark even when this edit changed nothing; a cancel
        // puts back the copy made by EditKeyBuffer.
        if (commit)
            FKeyBuffer->Modified = FKeyBufferWasModified || Modified();
        else
            *FKeyBuffer = KeyBuffer(kiSave);
    }
    SetState(TDataSetState::dsBrowse);
    DataEvent(TDataEvent::deDataSetChange);
}

// The index is a position within the key, not a field number. For a key on fields 3 and 1,
// position 0 gives field 3. A key field without a TField in the dataset raises, and the code below
// the lookup merely finds a name for the message.
TField* TKORVELDataSet::GetIndexField(int index) {
    if (index < 0 || index >= FIndexFieldCount) throw EDatabaseError("Field index out of range");
    const uint16_t num = FIndexFieldMap[static_cast<size_t>(index)];
    if (TField* f = Fields().FieldByNumber(num)) return f;
    std::string name;
    if (num == kRecordIDFieldNum)
        name = "RecordID";
    else if (num == kRecordHashFieldNum)
        name = "RecordHash";
    else if (num >= 1 && num <= FieldDefs().Count())
        name = FieldDefs().Items(num - 1)->Name();
    throw EDatabaseError("Cannot access index field '" + name + "'");
}

// Field writes made by fill go to the chosen key buffer because of the temporary state and
// FKeyBuffer. Both are put back on return and on a throw, so this can run inside another key edit.
void TKORVELDataSet::FillKeyBuffer(int index, const std::function<void()>& fill) {
    const TDataSetState saved = SetTempState(TDataSetState::dsSetKey);
    TDataSetKeyBuffer* savedKey = FKeyBuffer;
    try {
        FKeyBuffer = &KeyBuffer(index);
        InitKeyBuffer(*FKeyBuffer);
        fill();
    } catch (...) {
        FKeyBuffer = savedKey;
        RestoreState(saved);
        throw;
    }
    FKeyBuffer = savedKey;
    RestoreState(saved);
}

// Values go to the key fields by position. Fewer values than key fields make a partial key: two
// values on a three-field index give a FieldCount of 2. More values than key fields raise in
// GetIndexField.
void TKORVELDataSet::SetKeyValues(int index, const std::vector<TVariant>& values) {
    if (FIndexFieldCount == 0) throw EDatabaseError("No fields defined for the current index");
    FillKeyBuffer(index, [&] {
        for (size_t i = 0; i < values.size(); ++i) {
            TField* f = GetIndexField(static_cast<int>(i));
            // Large integers take the 64-bit path; an empty or null value goes through SetValue
            // instead.
            if (auto* li = dynamic_cast<TLargeintField*>(f); li && !values[i].IsEmptyOrNull())
                li->SetAsLargeInt(values[i].AsInt64());
            else
                f->SetValue(values[i]);
        }
        FKeyBuffer->FieldCount = static_cast<int32_t>(values.size());
        FKeyBuffer->Modified = true;
    });
}

// Pairs the given fields with the key fields by position, then copies the start to the end, so the
// range covers the rows equal to those values.
void TKORVELDataSet::SetKeyFields(const std::vector<TField*>& fields) {
    FillKeyBuffer(kiRangeStart, [&] {
        FKeyBuffer->Modified = true;
        for (size_t i = 0; i < fields.size(); ++i) GetIndexField(static_cast<int>(i))->Assign(*fields[i]);
        FKeyBuffer->FieldCount = static_cast<int32_t>(fields.size());
    });
    KeyBuffer(kiRangeEnd) = KeyBuffer(kiRangeStart);
}

// Compares the requested range with the one last applied and returns true when the cursor's range
// was set anew.
bool TKORVELDataSet::ApplyKeyRange() {
    if (!FHandle) return false;
    if (KeyBuffer(kiRangeStart) == KeyBuffer(kiCurRangeStart) && KeyBuffer(kiRangeEnd) == KeyBuffer(kiCurRangeEnd))
        return false;
    std::vector<uint8_t> start(kMaxKeyBufferSize, 0), end(kMaxKeyBufferSize, 0);
    const TDataSetKeyBuffer& s = KeyBuffer(kiRangeStart);
    const TDataSetKeyBuffer& e = KeyBuffer(kiRangeEnd);
    if (s.Modified) FHandle->GetKeyValues(s.Data.data(), start.data());
    if (e.Modified) FHandle->GetKeyValues(e.Data.data(), end.data());
    // A side that was never filled in is passed as null, not as a key of zeros.
    FHandle->SetRange(true, s.Modified ? start.data() : nullptr, s.FieldCount, e.Modified ? end.data() : nullptr,
                      e.FieldCount);
    // Recorded after SetRange, so if that raises, the next call still sees a difference and tries
    // again.
    KeyBuffer(kiCurRangeStart) = s;
    KeyBuffer(kiCurRangeEnd) = e;
    return true;
}

bool TKORVELDataSet::ResetKeyRange() {
    if (!FHandle || !FHandle->RangeInEffect()) return false;
    FHandle->ResetRange();
    // Relies on the range kinds having consecutive numbers from kiRangeStart to kiCurRangeEnd.
    for (int i = kiRangeStart; i <= kiCurRangeEnd; ++i) InitKeyBuffer(KeyBuffer(i));
    return true;
}

void TKORVELDataSet::SaveKeyBuffers() {
    for (size_t i = 0; i < FKeyBuffers.size(); ++i) {
        FSaveKeyBuffers[i] = FKeyBuffers[i];
        InitKeyBuffer(FKeyBuffers[i]);
    }
}

void TKORVELDataSet::RestoreKeyBuffers() {
    FKeyBuffers = FSaveKeyBuffers;
    // The current range is blanked, not restored, so ApplyKeyRange compares the restored request
    // with an empty range and does not take it as already applied.
    InitKeyBuffer(KeyBuffer(kiCurRangeStart));
    InitKeyBuffer(KeyBuffer(kiCurRangeEnd));
}

// ---- The active index's key fields -------------------------------------------------------------------

void TKORVELDataSet::GetIndexInfo() {
    FIndexFieldMap.fill(0);
    // Without a usable index order the field count becomes 0, which makes SetKeyValues and
    // GetIndexField raise.
    if (!FHandle || FHandle->ResultSet() || FHandle->IndexPos() == kNoIndexSelected ||
        FHandle->IsPhysicalNavigation()) {
        FCaseInsIndex = false;
        FIndexFieldCount = 0;
        FKeySize = 0;
        return;
    }
    const TIndexDefinition& d = FHandle->GetIndexDefinition(FHandle->IndexPos());
    FCaseInsIndex = d.KeyCaseInsensitive;
    // The cap keeps the copy below within the field map.
    FIndexFieldCount = std::min<int>(d.KeyFieldCount, kMaxKeyFields);
    for (int i = 0; i < FIndexFieldCount; ++i) FIndexFieldMap[static_cast<size_t>(i)] = d.KeyFields[static_cast<size_t>(i)];
    FKeySize = FHandle->KeySize();
}

// The range goes first because its keys are laid out for the old index, and the cursor is placed
// on the dataset's row before the order changes. The caller must have an open cursor.
void TKORVELDataSet::SwitchIndex(const std::string& indexName) {
    ResetKeyRange();
    UpdateCursorPos();
    FHandle->SetIndexName(indexName);
    FKeySize = 0;
    FCaseInsIndex = false;
    FIndexFieldCount = 0;
    // Buffers have room for any bookmark: only the bookmark size changes, and the buffered rows,
    // whose bookmarks belong to the old index, are dropped.
    ClearBuffers();
    FBookmarkSize = FHandle->BookmarkSize();
    GetIndexInfo();
}

}  // namespace korvel
