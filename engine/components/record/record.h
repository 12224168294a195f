#pragma once
// The record object that engine events concerning one record hand their handlers: a one-record
// dataset working directly on the engine's own record image (no copy), so that reading a field reads
// the engine's buffer and writing a field writes into it. A "before" trigger or an error handler can
// therefore correct the values the engine then stores.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/blobstream/blob_stream.h"
#include "engine/core/cursor/cursor.h"
#include "platform/dataset/dataset/dataset.h"

namespace korvel {

class TKORVELRecordDataSet : public platform::TDataSet, public IBlobStreamHost {
public:
    TKORVELRecordDataSet() = default;
    ~TKORVELRecordDataSet() override;

    // Points the dataset at a record image of the cursor (physical: the table's own field numbering
    // instead of the cursor's logical one); an open dataset shows the new record at once.
    void Bind(TDataCursor* cursor, int32_t recordNumber, uint8_t* recordBuffer, const uint8_t* oldRecordBuffer,
              bool physicalFields);
    TDataCursor* Cursor() const { return FCursor; }
    uint8_t* RecordBuffer() const { return FRecordBuffer; }

    bool GetFieldData(const platform::TField* field, void* buffer) override;
    // Writes into the engine's image in edit, insert and set-key states only; elsewhere nothing
    // happens.
    void SetFieldData(platform::TField* field, const void* buffer) override;
    // The old image is never written: a write in the old-value state is ignored.
    void SetStateFieldValue(platform::TDataSetState state, platform::TField& field,
                            const platform::TVariant& value) override;
    // The whole value of a BLOB field of the record image; its size.
    int GetBlobFieldData(int fieldNo, std::vector<uint8_t>& buffer);
    // A BLOB stream on the engine's image: what a handler writes is what the engine stores.
    std::unique_ptr<platform::TStream> CreateBlobStream(platform::TField* field, platform::TBlobStreamMode mode) override;
    TDataCursor* BlobCursor() const override { return FCursor; }
    bool GetStateRecordBuffer(platform::TRecordBuffer& buffer) override;
    bool BlobPhysicalFields() const override { return FPhysicalFields; }
    bool BlobReadsOutsideEdit() const override { return true; }
    bool BlobModified(int fieldNo) const override;
    void MarkBlobModified(int fieldNo) override;
    void NotifyFieldChanged(platform::TField* field) override;

protected:
    platform::TRecordBuffer AllocRecordBuffer() override;
    void FreeRecordBuffer(platform::TRecordBuffer& buffer) override;
    platform::TGetResult GetRecord(platform::TRecordBuffer buffer, platform::TGetMode mode, bool doCheck) override;
    void InternalInitRecord(platform::TRecordBuffer) override {}
    platform::TBookmarkFlag GetBookmarkFlag(platform::TRecordBuffer buffer) override;
    void SetBookmarkFlag(platform::TRecordBuffer buffer, platform::TBookmarkFlag value) override;
    void GetBookmarkData(platform::TRecordBuffer, uint8_t*) override {}
    void SetBookmarkData(platform::TRecordBuffer, const uint8_t*) override {}
    void InternalGotoBookmark(const uint8_t*) override { FPosition = 1; }
    void InternalSetToRecord(platform::TRecordBuffer) override { FPosition = 1; }
    void InternalFirst() override { FPosition = 0; }
    void InternalLast() override { FPosition = 2; }
    void InternalOpen() override;
    void InternalClose() override;
    void InternalInitFieldDefs() override;
    bool IsCursorOpen() const override { return FCursor != nullptr; }
    // The values are already in the engine's image: posting only ends the edit; cancelling puts the
    // image back as it was when the edit began.
    void InternalPost() override {}
    void InternalEdit() override;
    void InternalCancel() override;
    void InternalDelete() override;
    bool GetCanModify() override { return FCursor != nullptr; }
    int GetRecordCount() override { return 1; }
    int GetRecNo() override { return FRecordNumber; }

private:
    TDataCursor* FCursor = nullptr;
    bool FPhysicalFields = false;
    int FPosition = 0;  // 0 before the record, 1 on it, 2 after it
    int32_t FRecordNumber = 0;
    uint8_t* FRecordBuffer = nullptr;
    const uint8_t* FOldRecordBuffer = nullptr;
    std::vector<uint8_t> FEditCopy;
    std::vector<int> FModifiedBlobs;
};

class TKORVELRecord {
public:
    TKORVELRecord();
    ~TKORVELRecord();
    TKORVELRecord(const TKORVELRecord&) = delete;
    TKORVELRecord& operator=(const TKORVELRecord&) = delete;

    int FieldCount() const { return FRecordDataSet->Fields().Count(); }
    platform::TFields& Fields() { return FRecordDataSet->Fields(); }
    platform::TField* FieldByName(const std::string& name) { return FRecordDataSet->FieldByName(name); }
    platform::TField* FindField(const std::string& name) { return FRecordDataSet->FindField(name); }
    // Values by name; ";"-separated names give and take an array with one value per field.
    platform::TVariant GetFieldValue(const std::string& fieldName) { return FRecordDataSet->FieldValues(fieldName); }
    void SetFieldValue(const std::string& fieldName, const platform::TVariant& value) {
        FRecordDataSet->SetFieldValues(fieldName, value);
    }
    int GetBlobFieldData(int fieldNo, std::vector<uint8_t>& buffer) {
        return FRecordDataSet->GetBlobFieldData(fieldNo, buffer);
    }
    std::unique_ptr<platform::TStream> CreateBlobStream(platform::TField* field, platform::TBlobStreamMode mode) {
        return FRecordDataSet->CreateBlobStream(field, mode);
    }
    void GetFieldNames(std::vector<std::string>& list);
    bool Modified() const { return FRecordDataSet->Modified(); }
    int32_t RecNo() { return FRecordDataSet->RecNo(); }
    int32_t RecordID() const;
    // 32 upper-case hexadecimal digits.
    std::string RecordHash() const;
    uint16_t RecordSize() const;
    TKORVELRecordDataSet& DataSet() { return *FRecordDataSet; }

    // ---- Used by the engine events ----
    void Bind(TDataCursor* cursor, int32_t recordNumber, uint8_t* recordBuffer, const uint8_t* oldRecordBuffer,
              bool physicalFields) {
        FRecordDataSet->Bind(cursor, recordNumber, recordBuffer, oldRecordBuffer, physicalFields);
    }
    void Edit() { FRecordDataSet->Edit(); }
    bool IsEditing() const { return FRecordDataSet->State() == platform::TDataSetState::dsEdit; }
    // Posts a modified record, cancels an unmodified one; nothing outside edit state.
    void FinishEdit();

private:
    std::unique_ptr<TKORVELRecordDataSet> FRecordDataSet;
};

}  // namespace korvel
