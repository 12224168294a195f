/*
 * Shows one record image that belongs to the caller as a dataset with a single row, and wraps that
 * dataset in an object for event handlers. Bind supplies the cursor and the image pointers and
 * then opens or refreshes the dataset; field reads and writes go through the cursor into that
 * image by field number. The pointers are kept without copying, so the image and the cursor must
 * stay valid while the dataset uses them. Starting an edit saves the bytes of the image, and
 * cancelling is what writes them back.
 */
#include "engine/components/record/record.h"

#include <algorithm>
#include <cstring>

#include "engine/components/dataset/dataset.h"
#include "engine/components/definitions/field_mapping.h"
#include "engine/lib/crypto/md5.h"
#include "engine/core/tables/record.h"
#include "platform/dataset/fields/fields.h"

namespace korvel {

using namespace platform;

// Closing has to happen here: once this destructor has finished, virtual calls no longer reach
// this class's InternalClose.
TKORVELRecordDataSet::~TKORVELRecordDataSet() {
    BeginDestroy();
    Close();
}

void TKORVELRecordDataSet::Bind(TDataCursor* cursor, int32_t recordNumber, uint8_t* recordBuffer,
                                const uint8_t* oldRecordBuffer, bool physicalFields) {
    // The field objects depend on the cursor and on the numbering in use, so a change of either
    // closes the dataset and builds them again. With both unchanged, an open dataset keeps its
    // fields and only refreshes.
    const bool sameShape = cursor == FCursor && physicalFields == FPhysicalFields;
    if (Active() && !sameShape) Close();
    FCursor = cursor;
    FRecordNumber = recordNumber;
    FRecordBuffer = recordBuffer;
    FOldRecordBuffer = oldRecordBuffer;
    FPhysicalFields = physicalFields;
    // The marks belong to the previous image; the new record starts with no BLOB counted as
    // modified.
    FModifiedBlobs.clear();
    if (Active())
        Refresh();
    else
        Open();
}

// The values stay in the bound image, so a row buffer needs just one byte, the bookmark flag.
TRecordBuffer TKORVELRecordDataSet::AllocRecordBuffer() { return new uint8_t[1]{0}; }

void TKORVELRecordDataSet::FreeRecordBuffer(TRecordBuffer& buffer) {
    delete[] buffer;
    buffer = nullptr;
}

TBookmarkFlag TKORVELRecordDataSet::GetBookmarkFlag(TRecordBuffer buffer) {
    return static_cast<TBookmarkFlag>(buffer[0]);
}

void TKORVELRecordDataSet::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag value) {
    buffer[0] = static_cast<uint8_t>(value);
}

// Moves over three positions. After InternalFirst the position is 0: gmNext goes to 1 and returns
// grOK, another gmNext goes to 2 and returns grEOF. From 2, gmPrior goes back to 1, and from there
// to 0 with grBOF.
TGetResult TKORVELRecordDataSet::GetRecord(TRecordBuffer buffer, TGetMode mode, bool) {
    switch (mode) {
        case TGetMode::gmCurrent:
            if (!FCursor) return TGetResult::grError;
            if (FPosition != 1) return FPosition < 1 ? TGetResult::grBOF : TGetResult::grEOF;
            break;
        case TGetMode::gmNext:
            // Both 1 and 2 end at 2, so asking again past the end keeps answering grEOF.
            if (FPosition != 0) {
                FPosition = 2;
                return TGetResult::grEOF;
            }
            FPosition = 1;
            break;
        case TGetMode::gmPrior:
            if (FPosition != 2) {
                FPosition = 0;
                return TGetResult::grBOF;
            }
            FPosition = 1;
            break;
    }
    SetBookmarkFlag(buffer, TBookmarkFlag::bfCurrent);
    return TGetResult::grOK;
}

void TKORVELRecordDataSet::InternalInitFieldDefs() {
    FieldDefs().Clear();
    if (!FCursor) return;
    // The count and the lookup below must use the same numbering, and positions start at 1.
    const int count = FPhysicalFields ? FCursor->PhysicalFieldCount() : FCursor->FieldCount();
    for (int i = 1; i <= count; ++i) {
        const TFieldDefinition* def = FPhysicalFields ? FCursor->GetPhysicalFieldDefinitionByPos(i)
                                                      : FCursor->GetFieldDefinitionByPos(i);
        // Hidden fields and types without a mapping get no field, so the list can be shorter than
        // the cursor's. The number stored below therefore comes from the mapped definition and not
        // from the loop position.
        if (!def || def->Hidden) continue;
        const TMappedField f = MapFieldDefinition(*def);
        if (f.DataType == TFieldType::ftUnknown) continue;
        TFieldDef* d = FieldDefs().AddFieldDef();
        d->SetName(f.Name);
        d->SetDataType(f.DataType);
        d->SetSize(f.Size);
        d->SetFieldNo(f.FieldNo);
    }
}

void TKORVELRecordDataSet::InternalOpen() {
    // Marks the definitions as out of date so that Update builds them for the cursor bound now,
    // not for an earlier one.
    FieldDefs().SetUpdated(false);
    FieldDefs().Update();
    if (DefaultFields()) CreateFields();
    BindFields(true);
    FPosition = 0;
}

void TKORVELRecordDataSet::InternalClose() {
    BindFields(false);
    if (DefaultFields()) DestroyFields();
    // Drops the saved bytes so that a later cancel cannot write them over another record.
    FEditCopy.clear();
}

bool TKORVELRecordDataSet::GetFieldData(const TField* field, void* buffer) {
    // In the old-value state the same field reads from the image before the change. That image may
    // be null, and the field then counts as having no value.
    const uint8_t* rec = State() == TDataSetState::dsOldValue ? FOldRecordBuffer : FRecordBuffer;
    if (!rec || !FCursor || field->FieldNo() <= 0) return false;
    bool blank = true;
    if (FPhysicalFields)
        FCursor->GetPhysicalField(static_cast<int16_t>(field->FieldNo()), rec, buffer, blank);
    else
        FCursor->GetField(static_cast<int16_t>(field->FieldNo()), rec, buffer, blank);
    return !blank;
}

void TKORVELRecordDataSet::SetFieldData(TField* field, const void* buffer) {
    const TDataSetState state = State();
    if (state != TDataSetState::dsEdit && state != TDataSetState::dsInsert && state != TDataSetState::dsSetKey) return;
    // A field without a positive number has no place in the image; the write is dropped without an
    // error.
    if (!FRecordBuffer || !FCursor || field->FieldNo() <= 0) return;
    if (FPhysicalFields)
        FCursor->PutPhysicalField(static_cast<int16_t>(field->FieldNo()), FRecordBuffer, buffer);
    else
        FCursor->PutField(static_cast<int16_t>(field->FieldNo()), FRecordBuffer, buffer, false, false);
}

void TKORVELRecordDataSet::SetStateFieldValue(TDataSetState state, TField& field, const TVariant& value) {
    if (state == TDataSetState::dsOldValue) return;
    TDataSet::SetStateFieldValue(state, field, value);
}

int TKORVELRecordDataSet::GetBlobFieldData(int fieldNo, std::vector<uint8_t>& buffer) {
    // The record being written only: the old image's chains may already be released.
    if (!FRecordBuffer || !FCursor || fieldNo <= 0) return 0;
    return ReadBlobFieldData(*FCursor, FRecordBuffer, static_cast<uint16_t>(fieldNo), FPhysicalFields, buffer);
}

std::unique_ptr<TStream> TKORVELRecordDataSet::CreateBlobStream(TField* field, TBlobStreamMode mode) {
    return std::make_unique<TKORVELBlobStream>(field, mode);
}

bool TKORVELRecordDataSet::GetStateRecordBuffer(TRecordBuffer& buffer) {
    // The cast only satisfies the signature; the old image must still be treated as read-only.
    buffer = State() == TDataSetState::dsOldValue ? const_cast<uint8_t*>(FOldRecordBuffer) : FRecordBuffer;
    return buffer != nullptr;
}

bool TKORVELRecordDataSet::BlobModified(int fieldNo) const {
    return std::find(FModifiedBlobs.begin(), FModifiedBlobs.end(), fieldNo) != FModifiedBlobs.end();
}

void TKORVELRecordDataSet::MarkBlobModified(int fieldNo) {
    // Each field number is entered once and stays until the next Bind.
    if (!BlobModified(fieldNo)) FModifiedBlobs.push_back(fieldNo);
}

void TKORVELRecordDataSet::NotifyFieldChanged(TField* field) {
    try {
        DataEvent(TDataEvent::deFieldChange, reinterpret_cast<intptr_t>(field));
    } catch (...) {
        // A failing change notice does not undo the field's new value.
    }
}

void TKORVELRecordDataSet::InternalEdit() {
    // Field writes change the image at once, so this copy, taken before the first of them, is the
    // only way back.
    if (FRecordBuffer && FCursor) FEditCopy.assign(FRecordBuffer, FRecordBuffer + FCursor->RecordSize());
}

void TKORVELRecordDataSet::InternalCancel() {
    // The sizes must agree: an empty copy, or one from a cursor with another record size, must not
    // overwrite the image.
    if (FRecordBuffer && FCursor && FEditCopy.size() == FCursor->RecordSize())
        std::memcpy(FRecordBuffer, FEditCopy.data(), FEditCopy.size());
    FEditCopy.clear();
}

void TKORVELRecordDataSet::InternalDelete() { throw EDatabaseError("Cannot delete the record of an engine event"); }

// ---- Record object ----------------------------------------------------------------------------------

TKORVELRecord::TKORVELRecord() : FRecordDataSet(std::make_unique<TKORVELRecordDataSet>()) {}

TKORVELRecord::~TKORVELRecord() = default;

void TKORVELRecord::GetFieldNames(std::vector<std::string>& list) {
    list.clear();
    for (int i = 0; i < FieldCount(); ++i) list.push_back(Fields()[i]->FieldName());
}

int32_t TKORVELRecord::RecordID() const {
    const uint8_t* b = FRecordDataSet->RecordBuffer();
    // 0 stands for no bound image; RecordHash answers the same case with an empty string.
    return b ? GetRecordID(b) : 0;
}

std::string TKORVELRecord::RecordHash() const {
    const uint8_t* b = FRecordDataSet->RecordBuffer();
    return b ? MD5DigestToHexString(GetRecordHash(b)) : std::string();
}

uint16_t TKORVELRecord::RecordSize() const {
    return FRecordDataSet->Cursor() ? FRecordDataSet->Cursor()->RecordSize() : 0;
}

void TKORVELRecord::FinishEdit() {
    if (!IsEditing()) return;
    // Cancelling writes the saved bytes back, so bytes changed in the image without the dataset
    // counting as modified are undone here.
    if (Modified())
        FRecordDataSet->Post();
    else
        FRecordDataSet->Cancel();
}

}  // namespace korvel
