// A caller's opens of BLOB values: a value not open yet is loaded from its block chain, so the read
// is prepared first (the table read lock under strict change detection, else the cursor brought up
// to date with the table). Inside a filter's build the values are opened within the build's read
// (OpenBlobWithinRead), which takes no lock that refreshes.
#include "engine/core/cursor/cursor.h"
#include "engine/core/cursor/blob_fields.h"
#include "engine/core/cursor/locks.h"

namespace korvel {

using namespace blob_image;

void TDataCursor::OpenBlob(uint16_t fieldNum, uint8_t* recordBuffer, uint8_t mode, bool usePhysicalFields,
                           bool systemBlob, int32_t& newSize) {
    const bool loads =
        !(FRemote && FIsOpen) && FieldValue(recordBuffer, BlobFieldDefinition(fieldNum, usePhysicalFields)) >= 0;
    if (!loads) {
        OpenBlobWithinRead(fieldNum, recordBuffer, mode, usePhysicalFields, systemBlob, newSize);
        return;
    }
    TReadLockScope prepared(*this, TReadLockScope::TEntry::PrepareRead);
    OpenBlobWithinRead(fieldNum, recordBuffer, mode, usePhysicalFields, systemBlob, newSize);
}

void TDataCursor::DeleteAllBlobs(uint8_t* recordBuffer) {
    ForEachBlobField(true, [&](const TFieldDefinition& d) {
        int32_t size = 0;
        OpenBlob(d.FieldNum, recordBuffer, kBlobOpenWrite, true, true, size);
        TruncateBlob(d.FieldNum, recordBuffer, 0, true);
    });
}

void TDataCursor::CreateBlobCopies(uint8_t* recordBuffer, bool usePhysicalFields, bool writable) {
    ForEachBlobField(usePhysicalFields, [&](const TFieldDefinition& d) {
        if (FieldValue(recordBuffer, d) < 0) return;
        int32_t size = 0;
        OpenBlob(d.FieldNum, recordBuffer, kBlobOpenCopy, usePhysicalFields, false, size);
        // A remote copy is private to the server: it cannot become the value to store.
        if (!FRemote) FindBlobBuffer(-FieldValue(recordBuffer, d))->WritableCopy = writable;
    });
}

}  // namespace korvel
