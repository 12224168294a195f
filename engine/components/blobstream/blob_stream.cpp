#include "engine/components/blobstream/blob_stream.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "engine/components/dataset/dataset.h"
#include "engine/core/cursor/cursor.h"

namespace korvel {

using namespace platform;

namespace {
bool IsLookState(TDataSetState s) { return s == TDataSetState::dsFilter || s == TDataSetState::dsOldValue; }
constexpr int64_t kMaxBlob = std::numeric_limits<int32_t>::max();
}  // namespace

TKORVELBlobStream::TKORVELBlobStream(TField* field, TBlobStreamMode mode)
    : FField(field), FDataSet(dynamic_cast<TKORVELDataSet*>(field->DataSet())) {
    if (!FDataSet) throw EDatabaseError("Invalid class typecast");
    FFieldNo = static_cast<uint16_t>(std::max(field->FieldNo(), 0));
    if (!FDataSet->Handle() || FFieldNo == 0 || !FDataSet->GetStateRecordBuffer(FBuffer)) return;
    TDataCursor& c = *FDataSet->Handle();
    const TDataSetState state = FDataSet->State();
    const bool open = IsLookState(state) || !FDataSet->BlobModified(FFieldNo);
    int32_t size = 0;
    if (mode == TBlobStreamMode::bmRead) {
        if (open) c.OpenBlob(FFieldNo, FBuffer, kBlobOpenRead, false, false, size);
    } else {
        if (field->ReadOnly()) throw EDatabaseError("Field '" + field->DisplayName() + "' cannot be modified");
        if (state != TDataSetState::dsEdit && state != TDataSetState::dsInsert && state != TDataSetState::dsSetKey)
            throw EDatabaseError("Dataset not in edit or insert mode");
        if (open) c.OpenBlob(FFieldNo, FBuffer, kBlobOpenWrite, false, false, size);
    }
    FOpened = true;
    if (mode == TBlobStreamMode::bmWrite) {
        // Writing replaces the value: the stream starts from an empty BLOB.
        c.TruncateBlob(FFieldNo, FBuffer, 0);
        FModified = true;
    }
}

bool TKORVELBlobStream::KeepsEngineBlob() const {
    return !IsLookState(FDataSet->State()) && FDataSet->BlobModified(FFieldNo);
}

TKORVELBlobStream::~TKORVELBlobStream() {
    if (!FOpened) return;
    try {
        if (FModified) FDataSet->MarkBlobModified(FFieldNo);
        if (!KeepsEngineBlob() && FDataSet->Handle()) FDataSet->Handle()->FreeBlob(FFieldNo, FBuffer);
    } catch (...) {
    }
    if (FModified) FDataSet->NotifyFieldChanged(FField);
}

int64_t TKORVELBlobStream::Size() {
    if (!FOpened || !FDataSet->Handle()) return 0;
    int32_t size = 0;
    FDataSet->Handle()->GetBlobSize(FFieldNo, FBuffer, size);
    return size;
}

int64_t TKORVELBlobStream::Read(void* buffer, int64_t count) {
    if (!FOpened || count <= 0) return 0;
    const int64_t size = Size();
    if (FPosition >= size) return 0;
    const int64_t n = std::min(count, size - FPosition);
    int32_t actual = 0;
    FDataSet->Handle()->GetBlob(FFieldNo, FBuffer, static_cast<int32_t>(FPosition), buffer, static_cast<int32_t>(n),
                                actual);
    FPosition += actual;
    return actual;
}

int64_t TKORVELBlobStream::Write(const void* buffer, int64_t count) {
    if (!FOpened || count < 0) return 0;
    if (FPosition + count > kMaxBlob) throw EStreamError("Stream write error");
    if (count > 0)
        FDataSet->Handle()->PutBlob(FFieldNo, FBuffer, static_cast<int32_t>(FPosition), buffer,
                                    static_cast<int32_t>(count));
    FPosition += count;
    FModified = true;
    return count;
}

int64_t TKORVELBlobStream::Seek(int64_t offset, TSeekOrigin origin) {
    switch (origin) {
        case TSeekOrigin::soBeginning: FPosition = offset; break;
        case TSeekOrigin::soCurrent: FPosition += offset; break;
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
        const std::vector<uint8_t> zeros(static_cast<size_t>(size - old), 0);
        FDataSet->Handle()->PutBlob(FFieldNo, FBuffer, static_cast<int32_t>(old), zeros.data(),
                                    static_cast<int32_t>(zeros.size()));
    } else {
        FDataSet->Handle()->TruncateBlob(FFieldNo, FBuffer, static_cast<int32_t>(size));
    }
    FModified = true;
}

void TKORVELBlobStream::Truncate() {
    if (!FOpened) return;
    FDataSet->Handle()->TruncateBlob(FFieldNo, FBuffer, static_cast<int32_t>(std::min(FPosition, kMaxBlob)));
    FModified = true;
}

}  // namespace korvel
