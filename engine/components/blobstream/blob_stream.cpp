/*
 * Gives a BLOB field stream access by passing reads, writes and resizes to the dataset's engine
 * cursor, against the record buffer obtained when the stream is built. The constructor sets
 * FOpened once the BLOB is ready; if it returns early, reads and writes do nothing and return 0.
 * Changes set FModified, which the destructor turns into the host's modified mark and a field
 * change notification. That mark decides, here and in the next stream on the field, whether the
 * engine BLOB is opened and freed or left open.
 */
#include "engine/components/blobstream/blob_stream.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "engine/components/dataset/dataset.h"
#include "engine/core/cursor/cursor.h"

namespace korvel {

using namespace platform;

namespace {
// In these two states the host's modified mark is ignored: a stream opens the BLOB itself and
// frees it on closing.
bool IsLookState(TDataSetState s) { return s == TDataSetState::dsFilter || s == TDataSetState::dsOldValue; }
// Offsets are 64-bit in the stream but reach the cursor as int32_t, so no write may end beyond
// 2147483647.
constexpr int64_t kMaxBlob = std::numeric_limits<int32_t>::max();
}  // namespace

TKORVELBlobStream::TKORVELBlobStream(TField* field, TBlobStreamMode mode)
    : FField(field), FDataSet(field->DataSet()), FHost(dynamic_cast<IBlobStreamHost*>(field->DataSet())) {
    if (!FHost) throw EDatabaseError("Invalid class typecast");
    FPhysical = FHost->BlobPhysicalFields();
    // Raising negative numbers to 0 matters: -1 cast straight to uint16_t would become 65535 and
    // pass the zero test below.
    FFieldNo = static_cast<uint16_t>(std::max(field->FieldNo(), 0));
    if (!FHost->BlobCursor() || FFieldNo == 0 || !FHost->GetStateRecordBuffer(FBuffer)) return;
    TDataCursor& c = *FHost->BlobCursor();
    const TDataSetState state = FDataSet->State();
    // A BLOB the record has already changed is still open in the cursor, so it is used as it
    // stands and not opened again.
    const bool open = IsLookState(state) || !FHost->BlobModified(FFieldNo);
    int32_t size = 0;
    if (mode == TBlobStreamMode::bmRead) {
        if (open) c.OpenBlob(FFieldNo, FBuffer, kBlobOpenRead, FPhysical, false, size);
    } else {
        if (field->ReadOnly()) throw EDatabaseError("Field '" + field->DisplayName() + "' cannot be modified");
        const bool editing =
            state == TDataSetState::dsEdit || state == TDataSetState::dsInsert || state == TDataSetState::dsSetKey;
        if (!editing && !FHost->BlobReadsOutsideEdit())
            throw EDatabaseError("Dataset is not in edit or insert mode");
        // The fallback to reading also skips the truncation below, so the stored value survives
        // outside an edit.
        if (!editing) mode = TBlobStreamMode::bmRead;
        if (open) c.OpenBlob(FFieldNo, FBuffer, editing ? kBlobOpenWrite : kBlobOpenRead, FPhysical, false, size);
    }
    FOpened = true;
    if (mode == TBlobStreamMode::bmWrite) {
        // Writing replaces the value: the stream starts from an empty BLOB.
        c.TruncateBlob(FFieldNo, FBuffer, 0, FPhysical);
        FModified = true;
    }
}

bool TKORVELBlobStream::KeepsEngineBlob() const {
    return !IsLookState(FDataSet->State()) && FHost->BlobModified(FFieldNo);
}

TKORVELBlobStream::~TKORVELBlobStream() {
    if (!FOpened) return;
    try {
        // The mark must be set before KeepsEngineBlob reads it; otherwise the first change to a
        // BLOB would be freed together with the stream.
        if (FModified) FHost->MarkBlobModified(FFieldNo);
        if (!KeepsEngineBlob() && FHost->BlobCursor()) FHost->BlobCursor()->FreeBlob(FFieldNo, FBuffer, FPhysical);
    } catch (...) {
        // Closing a stream cannot fail for its caller: a BLOB that fails to free stays open in the cursor.
    }
    if (FModified) FHost->NotifyFieldChanged(FField);
}

int64_t TKORVELBlobStream::Size() {
    if (!FOpened || !FHost->BlobCursor()) return 0;
    int32_t size = 0;
    FHost->BlobCursor()->GetBlobSize(FFieldNo, FBuffer, size, FPhysical);
    return size;
}

int64_t TKORVELBlobStream::Read(void* buffer, int64_t count) {
    if (!FOpened || count <= 0) return 0;
    const int64_t size = Size();
    if (FPosition >= size) return 0;
    // With size 100, position 90 and count 50, n is 10. The limit also keeps both casts below
    // within int32_t.
    const int64_t n = std::min(count, size - FPosition);
    int32_t actual = 0;
    FHost->BlobCursor()->GetBlob(FFieldNo, FBuffer, static_cast<int32_t>(FPosition), buffer, static_cast<int32_t>(n),
                                 actual, FPhysical);
    FPosition += actual;
    return actual;
}

int64_t TKORVELBlobStream::Write(const void* buffer, int64_t count) {
    if (!FOpened || count < 0) return 0;
    // Tested before anything is stored: position 2147483640 with count 8 ends at 2147483648 and
    // raises, leaving BLOB and position unchanged.
    if (FPosition + count > kMaxBlob) throw EStreamError("Stream write error");
    if (count > 0)
        FHost->BlobCursor()->PutBlob(FFieldNo, FBuffer, static_cast<int32_t>(FPosition), buffer,
                                     static_cast<int32_t>(count), FPhysical);
    FPosition += count;
    FModified = true;
    return count;
}

int64_t TKORVELBlobStream::Seek(int64_t offset, TSeekOrigin origin) {
    switch (origin) {
        case TSeekOrigin::soBeginning: FPosition = offset; break;
        case TSeekOrigin::soCurrent: FPosition += offset; break;
        // With size 10, offset -4 gives 6, while -20 gives -10 and is raised to 0 below. There is
        // no upper limit, and Read returns 0 past the end.
        case TSeekOrigin::soEnd: FPosition = Size() + offset; break;
    }
    if (FPosition < 0) FPosition = 0;
    return FPosition;
}

void TKORVELBlobStream::SetSize(int64_t size) {
    if (!FOpened || size < 0 || size > kMaxBlob) return;
    const int64_t old = Size();
    if (size == old) return;
    if (size > old) {
        // Growth is written as zero bytes at the old end: from 10 to 15, five zeros go in at
        // offset 10. FPosition does not move.
        const std::vector<uint8_t> zeros(static_cast<size_t>(size - old), 0);
        FHost->BlobCursor()->PutBlob(FFieldNo, FBuffer, static_cast<int32_t>(old), zeros.data(),
                                     static_cast<int32_t>(zeros.size()), FPhysical);
    } else {
        FHost->BlobCursor()->TruncateBlob(FFieldNo, FBuffer, static_cast<int32_t>(size), FPhysical);
    }
    FModified = true;
}

void TKORVELBlobStream::Truncate() {
    if (!FOpened) return;
    // Seek sets no upper limit, so the position is capped to keep the cast in range.
    FHost->BlobCursor()->TruncateBlob(FFieldNo, FBuffer, static_cast<int32_t>(std::min(FPosition, kMaxBlob)),
                                      FPhysical);
    FModified = true;
}

}  // namespace korvel
