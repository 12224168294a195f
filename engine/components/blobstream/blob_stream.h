#pragma once
// The stream through which a BLOB field of an engine dataset is read and written: it works on the
// engine BLOB buffer of the dataset's record buffer for the current state. A changed BLOB stays
// open with the record buffer until the dataset posts or cancels the record.
#include <cstdint>

#include "platform/dataset/classes/stream.h"
#include "platform/dataset/dataset/dataset.h"
#include "platform/dataset/fields/fields.h"

namespace korvel {

class TDataCursor;

// What a BLOB stream needs of the dataset whose field it works on: the engine cursor, the record
// buffer of the current state, the field numbering, and which BLOBs the record has changed.
class IBlobStreamHost {
public:
    virtual ~IBlobStreamHost() = default;
    virtual TDataCursor* BlobCursor() const = 0;
    virtual bool GetStateRecordBuffer(platform::TRecordBuffer& buffer) = 0;
    // The table's own field numbering instead of the cursor's.
    virtual bool BlobPhysicalFields() const { return false; }
    // Whether a stream opened for writing outside an edit falls back to reading instead of
    // raising (the record dataset of a trigger).
    virtual bool BlobReadsOutsideEdit() const { return false; }
    virtual bool BlobModified(int fieldNo) const = 0;
    virtual void MarkBlobModified(int fieldNo) = 0;
    // Sends a field change; an exception goes to the application's handler.
    virtual void NotifyFieldChanged(platform::TField* field) = 0;
};

class TKORVELBlobStream : public platform::TStream {
public:
    // "Field '%s' cannot be modified" for writing a read-only field; "Dataset is not in edit or
    // insert mode" for writing outside an edit, unless the host falls back to reading.
    TKORVELBlobStream(platform::TField* field, platform::TBlobStreamMode mode);
    ~TKORVELBlobStream() override;

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, platform::TSeekOrigin origin) override;
    int64_t Size() override;
    void SetSize(int64_t size) override;
    // Cuts the BLOB at the current position.
    void Truncate();

private:
    bool KeepsEngineBlob() const;

    platform::TField* FField;
    platform::TDataSet* FDataSet;
    IBlobStreamHost* FHost;
    bool FPhysical = false;
    uint8_t* FBuffer = nullptr;
    uint16_t FFieldNo = 0;
    bool FOpened = false;
    bool FModified = false;
    int64_t FPosition = 0;
};

}  // namespace korvel
