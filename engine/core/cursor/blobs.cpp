// BLOB buffers of a cursor: a BLOB field's value is loaded whole into a TBlobBuffer when opened
// (the record image then holds -handle), read, written and truncated there, and written back into
// its block chain by the record writers. A rewritten value reuses its chain in place and keeps the
// surplus blocks; a value that grows takes blocks from the free-block chain, then from the end of
// the file. Compression goes into a separate store buffer, so the open value keeps its plain bytes.
#include <algorithm>
#include <cstring>

#include "engine/core/cursor/cursor.h"
#include "engine/core/cursor/blob_fields.h"
#include "engine/core/cursor/locks.h"
#include "engine/core/cursor/undo.h"
#include "engine/core/database/table.h"
#include "engine/core/engine/engine.h"
#include "engine/core/engine/errors.h"
#include "engine/core/tables/blob_file.h"
#include "engine/core/tables/record.h"
#include "engine/core/remote/remote_cursor.h"
#include "engine/lib/support/types.h"
#include "platform/runtime/exceptions.h"

namespace korvel {

namespace {

using namespace blob_image;

// Keeps one block pinned and releases it on the next fetch or at the end.
class TPinnedBlock {
public:
    explicit TPinnedBlock(TBlobFile& file) : FFile(file) {}
    ~TPinnedBlock() { Release(); }
    TPinnedBlock(const TPinnedBlock&) = delete;
    TPinnedBlock& operator=(const TPinnedBlock&) = delete;
    // The block held before is released first, so walking a chain keeps at most one block pinned.
    // On false nothing is pinned, and the object can be used for another fetch.
    bool Fetch(TDataCursor* cursor, int32_t number, bool readAhead) {
        Release();
        TBuffer* b = nullptr;
        if (!FFile.GetBuffer(cursor, 0, number, readAhead, 1, b) || !b) return false;
        FBlock = static_cast<TBlock*>(b);
        return true;
    }
    // Clearing the pointer makes a second release do nothing, so the destructor can run after an
    // explicit call without giving the block back twice.
    void Release() {
        if (FBlock) FFile.PutBuffer(FBlock);
        FBlock = nullptr;
    }
    // Null before a successful Fetch and after Release: callers test Fetch's answer before they go
    // through the pin.
    TBlock* operator->() const { return FBlock; }
    TBlock* Get() const { return FBlock; }

private:
    TBlobFile& FFile;
    TBlock* FBlock = nullptr;
};

}  // namespace

// A negative length counts as empty, and growth is filled with zero bytes. The value turns dirty
// only when the length really changes: setting 5 bytes to 5 leaves the flag as it was.
void TBlobBuffer::SetSize(int32_t n) {
    if (n < 0) n = 0;
    if (n != Size()) IsDirty = true;
    Buffer.resize(static_cast<size_t>(n), 0);
}

// ---- Lookups ---------------------------------------------------------------------------------------

const TFieldDefinition& TDataCursor::BlobFieldDefinition(uint16_t fieldNum, bool usePhysicalFields) {
    const TFieldDefinition* d = usePhysicalFields ? GetPhysicalFieldDefinition(static_cast<int16_t>(fieldNum))
                                                  : GetFieldDefinition(static_cast<int16_t>(fieldNum));
    // An unknown number and a field of another type end the same way, so callers get a reference
    // that needs no check. The two field lists number fields separately: a caller keeps to one
    // choice from open to free.
    if (!d || d->DataType != fldBLOB) RaiseCursorError(KORVEL_INVALIDBLOBHANDLE);
    return *d;
}

// Closed values leave null slots between open ones, so the vector's length is not the number of
// open values.
int32_t TDataCursor::OpenBlobCount() const {
    return static_cast<int32_t>(
        std::count_if(FBlobBuffers.begin(), FBlobBuffers.end(), [](const auto& b) { return b != nullptr; }));
}

TBlobBuffer& TDataCursor::BlobBufferOf(uint16_t fieldNum, const uint8_t* recordBuffer, bool usePhysicalFields) {
    const TFieldDefinition& d = BlobFieldDefinition(fieldNum, usePhysicalFields);
    const int32_t v = FieldValue(recordBuffer, d);
    // An open field holds its handle negated: -3 stands for handle 3, kept in slot 2. Zero and
    // above are block numbers, hence not open. INT32_MIN has no positive counterpart in 32 bits
    // and is ruled out before the sign is turned.
    TBlobBuffer* b = v < 0 && v != INT32_MIN ? FindBlobBuffer(-v) : nullptr;
    if (!b) RaiseCursorError(KORVEL_INVALIDBLOBHANDLE);
    return *b;
}

void TDataCursor::RemoveBlobBuffer(int32_t handle) {
    // Handle n lives in slot n - 1, so a slot in the middle is only emptied: moving later ones
    // down would change handles that record images still hold. Only the empty tail is cut. With
    // handles 1 to 3 open, closing 2 leaves a hole, and closing 3 then shrinks the vector to one
    // slot.
    if (handle > 0 && static_cast<size_t>(handle) <= FBlobBuffers.size()) FBlobBuffers[static_cast<size_t>(handle - 1)].reset();
    while (!FBlobBuffers.empty() && !FBlobBuffers.back()) FBlobBuffers.pop_back();
}

// ---- Open and free ------------------------------------------------------------------------------------

// Opens the value under the caller's read: it brings the cursor up to date itself (OpenBlob), or
// a filter's build reads the value under the lock it holds. A lock a cache miss takes here is let
// go at the end.
void TDataCursor::OpenBlobWithinRead(uint16_t fieldNum, uint8_t* recordBuffer, uint8_t mode, bool usePhysicalFields,
                                     bool systemBlob, int32_t& newSize) {
    newSize = 0;
    if (FRemote && FIsOpen) {
        RemoteOpenBlob(fieldNum, recordBuffer, mode, usePhysicalFields, newSize);
        return;
    }
    const TFieldDefinition& d = BlobFieldDefinition(fieldNum, usePhysicalFields);
    const int32_t value = FieldValue(recordBuffer, d);
    // A negative value means this image has the field open already: the buffer is shared and
    // nothing is read from the file again.
    if (value < 0) {
        TBlobBuffer* open = value != INT32_MIN ? FindBlobBuffer(-value) : nullptr;
        if (!open) RaiseCursorError(KORVEL_INVALIDBLOBOFFSET);
        // The record writers pass over copies, so a writer must take the copy over for its bytes
        // to be stored. A caller's write open of a value the engine opened takes that use over
        // too, without counting a new one. Other opens add a use, which needs its own free.
        if (mode == kBlobOpenWrite && open->OpenMode == kBlobOpenCopy) {
            if (!open->WritableCopy)
                throw platform::Exception("The BLOB value of the table '" + ProperTableName() +
                                          "' is a private copy and cannot be changed");
            // The copy's use passes to the writer: the value written is the one the record stores.
            open->OpenMode = kBlobOpenWrite;
            open->WritableCopy = false;
            if (open->Size() > 0) open->SaveBuffer();
        } else if (mode == kBlobOpenWrite && open->EngineAllocated && !systemBlob)
            open->EngineAllocated = false;
        else
            open->IncUseCount();
        newSize = open->Size();
        return;
    }
    // The first hole is used again before the vector grows: with slots 0 and 2 taken, the new
    // value gets slot 1 and handle 2.
    size_t slot = 0;
    while (slot < FBlobBuffers.size() && FBlobBuffers[slot]) ++slot;
    if (slot >= kMaxBlobBuffers)
        throw platform::Exception("Handle objects container capacity (" + std::to_string(kMaxBlobBuffers) +
                                  ") exceeded");
    auto buffer = std::make_unique<TBlobBuffer>();
    buffer->FieldNum = fieldNum;
    buffer->UsePhysicalFields = usePhysicalFields;
    // Kept so that later writes reach the field without its definition: the flag is at this
    // offset, the block number at offset + 1 and the signature at offset + 5.
    buffer->FieldOffset = d.Offset;
    buffer->Compression = d.Compression;
    // Zero or above at this point; zero means that the record has no stored chain.
    buffer->BlockNumber = value;
    buffer->RecordNumber = GetRecordNo(recordBuffer);
    buffer->OpenMode = mode;
    buffer->EngineAllocated = systemBlob;
    buffer->Signature = FieldSignature(recordBuffer, d);
    if (slot == FBlobBuffers.size()) FBlobBuffers.emplace_back();
    buffer->Handle = static_cast<int32_t>(slot + 1);
    TBlobBuffer& b = *buffer;
    // Registered before the load, so that the handler below can undo a failure by slot number
    // alone. The reference b stays good because the move passes on the pointer, not the object.
    FBlobBuffers[slot] = std::move(buffer);
    try {
        TReadLockScope unlock(*this, TReadLockScope::TEntry::Nothing);
        if (!LoadBlobBuffer(b)) {
            // The chain was rewritten: take the stored record's current block number and signature.
            std::vector<uint8_t> stored;
            // The record number may meanwhile belong to another record. Comparing the record IDs
            // keeps that record's value from being opened under the caller's image.
            if (!FetchRecord(b.RecordNumber, false, 0, stored) || stored[0] == rsFree ||
                GetRecordID(stored.data()) != GetRecordID(recordBuffer))
                RaiseCursorError(KORVEL_KEYORRECDELETED);
            // The stored image has the physical layout, so a field of the cursor's own list is
            // looked up through its origin number, or through its own number when the origin is 0.
            const TFieldDefinition& pd = *GetPhysicalFieldDefinitionByNumber(
                static_cast<int16_t>(usePhysicalFields ? d.FieldNum : (d.OriginFieldNum ? d.OriginFieldNum : d.FieldNum)));
            b.BlockNumber = FieldValue(stored.data(), pd);
            b.Signature = FieldSignature(stored.data(), pd);
            // Only the signature goes into the caller's image now. The new block number waits in
            // the buffer and reaches the image when the value is freed.
            SetFieldSignature(recordBuffer, d, b.Signature);
            // One retry with the stored reference is all there is: a chain that does not match
            // that one either is reported as corrupt.
            if (!LoadBlobBuffer(b)) RaiseCursorError(KORVEL_MEMOCORRUPT);
        }
        b.IncUseCount();
        newSize = b.Size();
        if (b.Buffer.size() > 0 && b.OpenMode == kBlobOpenWrite) b.SaveBuffer();
        // The handle goes into the image only after a successful load. When the open fails, the
        // field still holds a block number and not a handle that leads nowhere.
        SetFieldValue(recordBuffer, d, -b.Handle);
        recordBuffer[d.Offset] = b.Size() > 0 ? 1 : 0;
    } catch (...) {
        RemoveBlobBuffer(static_cast<int32_t>(slot + 1));
        throw;
    }
}

// False means a stale chain, which the caller may try again with a newer reference; damage raises
// instead. On true the buffer holds plain bytes and counts as unchanged.
bool TDataCursor::LoadBlobBuffer(TBlobBuffer& b) {
    b.Buffer.clear();
    b.IsDirty = false;
    // No chain is an empty value, so the BLOB file is not touched.
    if (b.BlockNumber == 0) return true;
    TBlobFile& bf = FDataTable->BlobFile();
    TPinnedBlock pin(bf);
    const int32_t blockSize = BlobBlockSize();
    bool unfetchable = false;
    int32_t fetched = 0;
    TBlockHeader first, last;
    // The header is copied out because the pin moves on with the next fetch; the data pointer is
    // good only until then. The first and the latest header are kept for the error report below.
    auto getBlock = [&](int32_t n, TBlockHeader& h, const uint8_t*& data) {
        if (!pin.Fetch(this, n, true)) {
            unfetchable = true;
            return false;
        }
        h = pin->Header();
        data = pin->Buffer();
        if (fetched++ == 0) first = h;
        last = h;
        return true;
    };
    // A sound chain that ends, or whose block holds fewer bytes than its part of the value, before
    // the value's length is reached is a value ended prematurely (8711); anything else is a broken
    // chain (8963).
    const int32_t blocksInFile = bf.IOBlocksUsed();
    auto raiseBroken = [&] {
        const int64_t area = blockSize - kBlockHeaderSize;
        const int64_t total = first.TotalLength;
        // With 100 data bytes a block and a length of 250, a chain that stops after 200 bytes
        // leaves 50: that is an early end. A last block holding 30 of those 50 bytes is one too. A
        // length beyond what the blocks in the file could hold is not believed and counts as
        // corruption.
        const int64_t left = total - static_cast<int64_t>(b.Buffer.size());
        if (fetched > 0 && area > 0 && total <= static_cast<int64_t>(blocksInFile) * area && left > 0 &&
            IsSoundBlockHeader(first, blockSize) && IsSoundBlockHeader(last, blockSize) &&
            (last.NextNumber == 0 || last.Length < std::min(area, left)))
            RaiseCursorError(KORVEL_ENDOFBLOB);
        RaiseCursorError(KORVEL_MEMOCORRUPT);
    };
    bool fresh = false;
    try {
        fresh = ReadBlobChain(b.BlockNumber, b.Signature, blockSize, blocksInFile, getBlock, b.Buffer, raiseBroken);
    } catch (...) {
        // A block that could not be fetched (the table changed under the read) means a stale chain.
        if (!unfetchable) throw;
        fresh = false;
    }
    // The last block is given back before the lock is asked for and before anything is
    // decompressed.
    pin.Release();
    if (!fresh) {
        // The lock, if it is granted, makes the caller's second attempt read a table that others
        // cannot change meanwhile. The partial bytes are dropped so that this attempt starts
        // empty.
        TryReadLockTable();
        b.Buffer.clear();
        return false;
    }
    if (b.Compression > 0 && !b.Buffer.empty()) {
        TDataEngine* e = DataEngine();
        if (!e) RaiseCursorError(KORVEL_UNCOMPRESS);
        // The compressed bytes are the input, so the plain ones need a vector of their own and are
        // swapped in afterwards.
        std::vector<uint8_t> plain;
        e->Decompress(b.Buffer.data(), b.Size(), plain);
        b.Buffer.swap(plain);
    }
    b.IsDirty = false;
    return true;
}

void TDataCursor::FreeBlob(uint16_t fieldNum, uint8_t* recordBuffer, bool usePhysicalFields, bool /*systemBlob*/) {
    if (FRemote && FIsOpen) {
        RemoteFreeBlob(fieldNum, recordBuffer, usePhysicalFields);
        return;
    }
    const TFieldDefinition& d = BlobFieldDefinition(fieldNum, usePhysicalFields);
    TBlobBuffer& b = BlobBufferOf(fieldNum, recordBuffer, usePhysicalFields);
    b.DecUseCount();
    // Other uses remain: the image keeps the handle and the buffer stays open.
    if (b.UseCount > 0) return;
    // The field gets its block number back before the buffer, which is the only holder of that
    // number, is destroyed.
    SetFieldValue(recordBuffer, d, b.BlockNumber);
    RemoveBlobBuffer(b.Handle);
}

// ---- Reading and writing ------------------------------------------------------------------------------------

void TDataCursor::GetBlob(uint16_t fieldNum, const uint8_t* recordBuffer, int32_t offset, void* buffer,
                          int32_t readBytes, int32_t& actualBytes, bool usePhysicalFields) {
    // Set first, so that a negative offset or length, or an offset past the end, reports zero
    // bytes.
    actualBytes = 0;
    if (FRemote && FIsOpen) {
        FRemote->GetBlob(fieldNum, recordBuffer, offset, buffer, readBytes, actualBytes, usePhysicalFields);
        return;
    }
    TBlobBuffer& b = BlobBufferOf(fieldNum, recordBuffer, usePhysicalFields);
    if (offset < 0 || readBytes < 0) return;
    // Summed in 64 bits, since an offset near INT32_MAX plus the length would overflow 32.
    const int64_t end = static_cast<int64_t>(offset) + readBytes;
    // With a value of 10 bytes, 4 bytes from offset 3 come back whole, 5 bytes from offset 8 give
    // 2, and a read at offset 10 gives none.
    if (end <= b.Size())
        actualBytes = readBytes;
    else if (offset < b.Size())
        actualBytes = b.Size() - offset;
    if (actualBytes > 0) std::memcpy(buffer, b.Buffer.data() + offset, static_cast<size_t>(actualBytes));
}

void TDataCursor::PutBlob(uint16_t fieldNum, uint8_t* recordBuffer, int32_t offset, const void* buffer,
                          int32_t writeBytes, bool usePhysicalFields) {
    if (FRemote && FIsOpen) {
        FRemote->PutBlob(fieldNum, recordBuffer, offset, buffer, writeBytes, usePhysicalFields);
        return;
    }
    TBlobBuffer& b = BlobBufferOf(fieldNum, recordBuffer, usePhysicalFields);
    // A write to a value not opened for writing is passed over without an error, and its bytes
    // stay as they are.
    if (b.OpenMode != kBlobOpenWrite) return;
    // The end must fit in 32 bits, because the sizes and the sums below are 32-bit.
    if (offset < 0 || writeBytes < 0 || static_cast<int64_t>(offset) + writeBytes > INT32_MAX)
        RaiseCursorError(KORVEL_INVALIDBLOBOFFSET);
    // Set here because overwriting bytes inside the present length does not go through a size
    // change.
    b.IsDirty = true;
    // Writing past the end fills the gap with zeros: 3 bytes at offset 10 of a 4-byte value make
    // it 13 bytes long, with bytes 4 to 9 zero.
    if (offset + writeBytes > b.Size()) b.SetSize(offset + writeBytes);
    if (writeBytes > 0) std::memcpy(b.Buffer.data() + offset, buffer, static_cast<size_t>(writeBytes));
    // The flag in the image follows the length at once: 1 for a value with bytes, 0 for an empty
    // one.
    recordBuffer[b.FieldOffset] = b.Size() > 0 ? 1 : 0;
}

void TDataCursor::TruncateBlob(uint16_t fieldNum, uint8_t* recordBuffer, int32_t newBytes, bool usePhysicalFields) {
    if (FRemote && FIsOpen) {
        FRemote->TruncateBlob(fieldNum, recordBuffer, newBytes, usePhysicalFields);
        return;
    }
    TBlobBuffer& b = BlobBufferOf(fieldNum, recordBuffer, usePhysicalFields);
    if (b.OpenMode != kBlobOpenWrite) return;
    // Marked even when the length stays the same, so a truncation always counts as a change to be
    // stored.
    b.IsDirty = true;
    // A length above the present one extends the value with zeros, and a negative one empties it.
    b.SetSize(newBytes);
    recordBuffer[b.FieldOffset] = b.Size() > 0 ? 1 : 0;
}

void TDataCursor::GetBlobSize(uint16_t fieldNum, const uint8_t* recordBuffer, int32_t& size, bool usePhysicalFields) {
    if (FRemote && FIsOpen) {
        FRemote->GetBlobSize(fieldNum, recordBuffer, size, usePhysicalFields);
        return;
    }
    // The length of the plain bytes, whatever the compressed form takes on disk. The value must be
    // open, otherwise the lookup raises.
    size = BlobBufferOf(fieldNum, recordBuffer, usePhysicalFields).Size();
}

// A field that is not open gives false where the other calls raise, but a number that names no
// BLOB field raises here as well.
bool TDataCursor::ValidBlobHandle(uint16_t fieldNum, const uint8_t* recordBuffer, bool usePhysicalFields) {
    const TFieldDefinition& d = BlobFieldDefinition(fieldNum, usePhysicalFields);
    const int32_t v = FieldValue(recordBuffer, d);
    // A remote value's buffer is the server's.
    return v < 0 && v != INT32_MIN && (FRemote || FindBlobBuffer(-v) != nullptr);
}

// ---- Record protocols -------------------------------------------------------------------------------------------

void TDataCursor::CopyBlobBlocks(const uint8_t* sourceRecordBuffer, uint8_t* destRecordBuffer, bool usePhysicalFields) {
    ForEachBlobField(usePhysicalFields, [&](const TFieldDefinition& d) {
        // Block number and signature travel together, since a chain is read by both. The raw value
        // is copied, so the handle of an open source field is copied as a handle.
        SetFieldValue(destRecordBuffer, d, FieldValue(sourceRecordBuffer, d));
        SetFieldSignature(destRecordBuffer, d, FieldSignature(sourceRecordBuffer, d));
    });
}

// Puts the block numbers of the open values where the image holds their handles, so that no handle
// reaches the stored record. Copies and values held apart do not belong to this write.
void TDataCursor::UpdateBlobBlocks(uint8_t* recordBuffer, bool reuseBlockNumbers, bool /*usePhysicalFields*/) {
    for (auto& p : FBlobBuffers) {
        if (!p || p->OpenMode == kBlobOpenCopy || p->HeldApart) continue;
        const uint16_t offset = p->FieldOffset;
        if (!reuseBlockNumbers || p->BlockNumber != 0)
            WriteValue(recordBuffer + offset + 1, p->BlockNumber);
        else {
            // The buffer has no chain yet and takes the one the image names: 17 gives it block 17
            // to write into. A negative entry is a handle and not a block, so it counts as none.
            const int32_t inherited = ReadValue<int32_t>(recordBuffer + offset + 1);
            p->BlockNumber = inherited > 0 ? inherited : 0;
        }
    }
}

void TDataCursor::KeepStoredBlobChains(uint8_t* image, const uint8_t* stored) {
    // An image naming another chain, or none, would leave the stored blocks unreachable (or one
    // chain in two records): only a BLOB written through its handle replaces the chain.
    constexpr size_t kReferenceBytes = 9;  // flag, first block, signature
    ForEachBlobField(true, [&](const TFieldDefinition& d) {
        // A reference that would reach past the end of the record is left alone, since the copy
        // below moves all nine bytes.
        if (static_cast<size_t>(d.Offset) + kReferenceBytes > FRecordSize) return;
        const int32_t v = FieldValue(image, d);
        // A handle stays in the image only when its buffer is one this write will store. Handles
        // of copies, of values held apart and of closed buffers are replaced by the stored
        // reference.
        if (v < 0 && v != INT32_MIN) {
            const TBlobBuffer* b = FindBlobBuffer(-v);
            if (b && !b->HeldApart && b->OpenMode != kBlobOpenCopy) return;
        }
        std::memcpy(image + d.Offset, stored + d.Offset, kReferenceBytes);
    });
}

void TDataCursor::UpdateBlobSignatures(uint8_t* recordBuffer, bool /*usePhysicalFields*/) {
    for (auto& p : FBlobBuffers) {
        if (!p || !p->IsDirty || p->OpenMode == kBlobOpenCopy || p->HeldApart) continue;
        // A new signature makes references taken before this write fail to match, which is how
        // another reader notices a rewritten chain. It goes into both buffer and image, which must
        // agree. SaveAllBlobs comes later: it writes the signature into the first block and clears
        // the dirty flag tested here.
        p->Signature = NextBlobSignature();
        WriteValue(recordBuffer + p->FieldOffset + 5, p->Signature);
    }
}

// Runs step on each changed BLOB this write stores; they must all belong to one record. True when
// there was any.
template <class Step>
bool TDataCursor::ForEachPendingBlob(Step&& step) {
    bool any = false;
    int32_t record = 0;
    for (auto& p : FBlobBuffers) {
        if (!p || !p->IsDirty || p->OpenMode == kBlobOpenCopy || p->HeldApart) continue;
        // The first pending value fixes the record number that the others must have. The check is
        // made value by value, so step may have run on earlier ones when it raises.
        if (!any)
            record = p->RecordNumber;
        else if (p->RecordNumber != record)
            RaiseCursorError(KORVEL_MEMOCORRUPT);
        any = true;
        step(*p);
    }
    return any;
}

// Builds the bytes to store without touching the BLOB file. Called ahead of SaveAllBlobs, it
// brings out compression errors and mixed records before any block is changed.
bool TDataCursor::PrepareAllBlobs() {
    return ForEachPendingBlob([this](TBlobBuffer& b) { PrepareBlob(b); });
}

void TDataCursor::PrepareBlob(TBlobBuffer& b) {
    b.Stored.clear();
    // Empty values are not compressed, matching the load, which does not decompress zero bytes.
    if (b.Compression > 0 && b.Size() > 0) {
        TDataEngine* e = DataEngine();
        if (!e) RaiseCursorError(KORVEL_COMPRESS);
        e->Compress(b.Buffer.data(), b.Size(), b.Compression, b.Stored);
    } else {
        b.Stored = b.Buffer;
    }
    // Tells SaveBlobBuffer to write Stored as it is. Stored is a picture of the value at this
    // moment, so preparing belongs after the last change to it.
    b.Prepared = true;
}

bool TDataCursor::SaveAllBlobs() {
    return ForEachPendingBlob([this](TBlobBuffer& b) {
        // An empty value takes the other path, which takes no block for it.
        if (b.Size() > 0)
            SaveBlobBuffer(b);
        else
            SaveEmptyBlobBuffer(b);
    });
}

// Marks the open values that the caller's image does not name by handle, so that the write passes
// them over. A null image holds all of them apart. The marks last until EndHoldApart or the next
// call, which sets every one anew.
void TDataCursor::HoldApartBlobs(const uint8_t* callerImage) {
    for (auto& p : FBlobBuffers) {
        if (!p) continue;
        bool named = false;
        if (callerImage)
            for (const TFieldDefinition& d : PhysicalFields())
                if (d.DataType == fldBLOB && FieldValue(callerImage, d) == -p->Handle) named = true;
        p->HeldApart = !named;
    }
}

void TDataCursor::EndHoldApart() {
    for (auto& p : FBlobBuffers)
        if (p) p->HeldApart = false;
}

int32_t TDataCursor::TakeFreeBlock() {
    TBlobFile& bf = FDataTable->BlobFile();
    const int32_t number = bf.GetNextFreeBlockNumber();
    // A number one past the last used block means that the file grows: with 12 blocks in use, 13
    // is new and 12 or less comes from the free chain.
    const bool isNew = number == bf.IOBlocksUsed() + 1;
    TBuffer* raw = nullptr;
    if (!bf.GetBuffer(nullptr, 0, number, false, 0, raw) || !raw) RaiseCursorError(KORVEL_MEMOCORRUPT);
    auto* block = static_cast<TBlock*>(raw);
    // The undo hears of the block before its links and header are changed below.
    if (FUndo) FUndo->NoteBlock(*block, isNew);
    if (!isNew) {
        // The successor is read before the links are cleared. A link that is not a valid block
        // number ends the free chain instead of being followed.
        const int32_t next = block->NextNumber();
        bf.SetNextFreeBlockNumber(next > 0 && bf.IsValidBlockNumber(next) ? next : 0);
    } else {
        bf.SetNextFreeBlockNumber(0);
    }
    // Links must be zero, because SaveBlobBuffer takes a zero next number as the end of the chain
    // and would otherwise write on into free blocks.
    block->SetPrevNumber(0);
    block->SetNextNumber(0);
    block->SetSignature(0);
    block->SetTotalLength(0);
    block->SetLength(0);
    block->SetIsDirty(true);
    // The block goes back unpinned: the caller gets its number only and fetches it again to write.
    bf.PutBuffer(block);
    return number;
}

void TDataCursor::SaveBlobBuffer(TBlobBuffer& b) {
    TBlobFile& bf = FDataTable->BlobFile();
    if (!b.Prepared) PrepareBlob(b);
    const std::vector<uint8_t>& data = b.Stored;
    // The length of the bytes as stored, so a compressed value has its compressed length in the
    // header.
    const int32_t size = static_cast<int32_t>(data.size());
    const int32_t area = BlobBlockBufferSize();
    // A new first block is known only to the buffer at this point; UpdateBlobBlocks or the freeing
    // of the value puts it into the image.
    if (b.BlockNumber == 0 || !bf.IsValidBlockNumber(b.BlockNumber)) b.BlockNumber = TakeFreeBlock();
    TPinnedBlock pin(bf);
    if (!pin.Fetch(nullptr, b.BlockNumber, false)) RaiseCursorError(KORVEL_MEMOCORRUPT);
    if (FUndo) FUndo->NoteBlock(*pin.Get(), false);
    // Signature and total length stand in the first block alone; the blocks after it get zero for
    // both.
    pin->SetSignature(b.Signature);
    pin->SetTotalLength(size);
    // Blocks already visited in this chain, so that a link leading back into it raises instead of
    // overwriting data just written.
    std::vector<int32_t> seen{b.BlockNumber};
    int32_t written = 0;
    // With 100 data bytes a block, 250 bytes go out as 100, 100 and 50. If the old chain had five
    // blocks, the last two stay linked behind the third for a later, longer value.
    for (;;) {
        const int32_t n = std::min(area, size - written);
        pin->PutBlockData(0, static_cast<uint16_t>(n), data.data() + written);
        pin->SetLength(static_cast<uint16_t>(n));
        pin->SetIsDirty(true);
        written += n;
        // Tested before the next link is looked at, so 200 bytes in blocks of 100 take two blocks
        // and no empty third.
        if (written >= size) break;
        int32_t next = pin->NextNumber();
        const int32_t current = pin->Number();
        if (next != 0 && (!bf.IsValidBlockNumber(next) || std::find(seen.begin(), seen.end(), next) != seen.end()))
            RaiseCursorError(KORVEL_MEMOCORRUPT);
        if (next == 0) {
            // The link is set while the current block is still pinned, since the next fetch lets
            // it go.
            next = TakeFreeBlock();
            pin->SetNextNumber(next);
        }
        seen.push_back(next);
        if (!pin.Fetch(nullptr, next, false)) RaiseCursorError(KORVEL_MEMOCORRUPT);
        if (FUndo) FUndo->NoteBlock(*pin.Get(), false);
        pin->SetPrevNumber(current);
        pin->SetSignature(0);
        pin->SetTotalLength(0);
    }
    if (written < size) RaiseCursorError(KORVEL_ENDOFBLOB);
    // The value now equals what is stored, so a further save passes it over until it changes
    // again.
    b.IsDirty = false;
    b.Prepared = false;
    b.Stored.clear();
}

void TDataCursor::SaveEmptyBlobBuffer(TBlobBuffer& b) {
    TBlobFile& bf = FDataTable->BlobFile();
    // Without a usable chain an empty value needs none: block number 0 is its stored form.
    if (b.BlockNumber == 0 || !bf.IsValidBlockNumber(b.BlockNumber)) {
        b.BlockNumber = 0;
        b.IsDirty = false;
        return;
    }
    TPinnedBlock pin(bf);
    if (!pin.Fetch(nullptr, b.BlockNumber, false)) RaiseCursorError(KORVEL_MEMOCORRUPT);
    if (FUndo) FUndo->NoteBlock(*pin.Get(), false);
    pin->SetTotalLength(0);
    pin->SetSignature(b.Signature);
    b.IsDirty = false;
}

// Ends one use of each open value the image names. Fields that are not open are passed over, where
// FreeBlob would raise.
void TDataCursor::ReleaseBlobHandles(uint8_t* recordBuffer, bool usePhysicalFields) {
    if (FRemote) {
        RemoteFreeBlobs(recordBuffer, usePhysicalFields);
        return;
    }
    ForEachBlobField(usePhysicalFields, [&](const TFieldDefinition& d) {
        const int32_t v = FieldValue(recordBuffer, d);
        TBlobBuffer* b = v < 0 && v != INT32_MIN ? FindBlobBuffer(-v) : nullptr;
        if (!b) return;
        b->DecUseCount();
        if (b->UseCount > 0) return;
        SetFieldValue(recordBuffer, d, b->BlockNumber);
        RemoveBlobBuffer(b->Handle);
    });
}

void TDataCursor::CancelAllBlobs(uint8_t* recordBuffer) {
    if (FRemote) {
        RemoteFreeBlobs(recordBuffer, false);
        return;
    }
    ForEachBlobField(false, [&](const TFieldDefinition& d) {
        const int32_t v = FieldValue(recordBuffer, d);
        TBlobBuffer* b = v < 0 && v != INT32_MIN ? FindBlobBuffer(-v) : nullptr;
        // A value the caller changed stays open with its bytes. Those the engine opened go even
        // when changed, and the block operations count on that to close what they opened.
        if (!b || (b->IsDirty && !b->EngineAllocated)) return;
        // Every use ends: the record image goes back to the block number.
        SetFieldValue(recordBuffer, d, b->BlockNumber);
        RemoveBlobBuffer(b->Handle);
    });
}

void TDataCursor::FreeAllBlobs(bool forceFree, bool noRemoteCall) {
    if (FRemote) {
        if (FIsOpen && !noRemoteCall) FRemote->FreeAllBlobs(forceFree);
        return;
    }
    // No image is at hand here, so no field gets its block number back. Without forceFree only the
    // values opened by the engine go; callers' values stay.
    for (auto& p : FBlobBuffers)
        if (p && (forceFree || p->EngineAllocated)) p.reset();
    while (!FBlobBuffers.empty() && !FBlobBuffers.back()) FBlobBuffers.pop_back();
}

void TDataCursor::FreeBlobCopies(uint8_t* recordBuffer, bool usePhysicalFields) {
    if (FRemote) {
        RemoteFreeBlobs(recordBuffer, usePhysicalFields);
        return;
    }
    ForEachBlobField(usePhysicalFields, [&](const TFieldDefinition& d) {
        const int32_t v = FieldValue(recordBuffer, d);
        TBlobBuffer* b = v < 0 && v != INT32_MIN ? FindBlobBuffer(-v) : nullptr;
        if (!b || b->OpenMode != kBlobOpenCopy) return;
        // The image goes back to the chain the copy was loaded from, with the signature that
        // belongs to that chain. The copy is closed however many uses it has.
        SetFieldValue(recordBuffer, d, b->BlockNumber);
        SetFieldSignature(recordBuffer, d, b->Signature);
        RemoveBlobBuffer(b->Handle);
    });
}

void TDataCursor::RemoteFreeBlobs(uint8_t* recordBuffer, bool usePhysicalFields) {
    if (!FIsOpen || !recordBuffer) return;
    // Fields by position, as the BLOB requests name them; every use of each value ends.
    const std::vector<TFieldDefinition>& fields = usePhysicalFields ? PhysicalFields() : FFieldDefinitions;
    for (size_t i = 0; i < fields.size(); ++i) {
        const TFieldDefinition& d = fields[i];
        if (d.DataType != fldBLOB || d.ExpressionField) continue;
        const int32_t v = FieldValue(recordBuffer, d);
        if (v >= 0 || v == INT32_MIN) continue;
        const auto use = std::find_if(FRemoteBlobs.begin(), FRemoteBlobs.end(),
                                      [&](const TRemoteBlobUse& u) { return u.Handle == -v; });
        if (use == FRemoteBlobs.end()) continue;  // not opened through this cursor: left as it is
        // Its last use: the field names the stored value again.
        use->Uses = 1;
        // Requests count fields from 1. The call erases the entry that use points to, so the
        // iterator must not be touched after it.
        RemoteFreeBlob(static_cast<uint16_t>(i + 1), recordBuffer, usePhysicalFields);
    }
}

// The server copies the record as it has it now, its BLOB values open for writing there: each is
// one use here, of a value with no stored chain yet.
uint16_t TDataCursor::RemoteClone(uint8_t* recordBuffer) {
    const uint16_t result = FRemote->CloneCurrentRecord(recordBuffer);
    // The state is fetched before the result is looked at, so it is brought over for a refused
    // clone as well.
    PullRemoteState();
    if (result != 0 || !recordBuffer) return result;
    ForEachBlobField(false, [&](const TFieldDefinition& d) {
        const int32_t v = FieldValue(recordBuffer, d);
        if (v < 0 && v != INT32_MIN) FRemoteBlobs.push_back({-v, 0, 1});
    });
    return result;
}

void TDataCursor::RemoteOpenBlob(uint16_t fieldNum, uint8_t* recordBuffer, uint8_t mode, bool usePhysicalFields,
                                 int32_t& newSize) {
    const TFieldDefinition& d = BlobFieldDefinition(fieldNum, usePhysicalFields);
    // Read before the request, because the answer overwrites the field with the handle. A field
    // holding 42 that comes back as -7 is noted as handle 7, block 42, one use; a second open
    // makes it two uses.
    const int32_t before = FieldValue(recordBuffer, d);
    // The value stays on the server; the image carries the server's handle.
    FRemote->OpenBlob(fieldNum, recordBuffer, mode, usePhysicalFields, newSize);
    const int32_t handle = -FieldValue(recordBuffer, d);
    auto use = std::find_if(FRemoteBlobs.begin(), FRemoteBlobs.end(),
                            [&](const TRemoteBlobUse& u) { return u.Handle == handle; });
    if (use == FRemoteBlobs.end())
        FRemoteBlobs.push_back({handle, before >= 0 ? before : 0, 1});
    else
        ++use->Uses;
}

void TDataCursor::RemoteFreeBlob(uint16_t fieldNum, uint8_t* recordBuffer, bool usePhysicalFields) {
    const TFieldDefinition& d = BlobFieldDefinition(fieldNum, usePhysicalFields);
    const int32_t v = FieldValue(recordBuffer, d);
    if (v >= 0 || v == INT32_MIN) RaiseCursorError(KORVEL_INVALIDBLOBHANDLE);
    auto use = std::find_if(FRemoteBlobs.begin(), FRemoteBlobs.end(),
                            [&](const TRemoteBlobUse& u) { return u.Handle == -v; });
    // At the last use the field names the stored value again, whatever the server answers.
    const bool last = use == FRemoteBlobs.end() || --use->Uses <= 0;
    // Copied out before the erase below ends the iterator. A handle that is not in the list leaves
    // block 0.
    const int32_t block = use == FRemoteBlobs.end() ? 0 : use->BlockNumber;
    if (last && use != FRemoteBlobs.end()) FRemoteBlobs.erase(use);
    // The request must still carry the handle in the field, so the block number can go back only
    // afterwards. Doing it in a destructor covers a request that throws.
    struct TRestore {
        uint8_t* Image;
        const TFieldDefinition& D;
        bool Last;
        int32_t Block;
        ~TRestore() {
            if (Last) SetFieldValue(Image, D, Block);
        }
    } restore{recordBuffer, d, last, block};
    FRemote->FreeBlob(fieldNum, recordBuffer, usePhysicalFields);
}

// ---- Space --------------------------------------------------------------------------------------------------------

int64_t TDataCursor::GetBlobSpaceUsed() {
    if (!FDataTable || !FDataTable->HasBlobs()) return 0;
    TDataFile& df = FDataTable->DataFile();
    TBlobFile& bf = FDataTable->BlobFile();
    const int64_t blockSize = BlobBlockSize();
    const int64_t area = BlobBlockBufferSize();
    int64_t total = 0;
    std::vector<uint8_t> image;
    TPinnedBlock pin(bf);
    // Every record is read, so the cost grows with the table; numbers that give no record are
    // skipped.
    for (int32_t n = 1; n <= df.IOBlocksUsed(); ++n) {
        if (!FetchRecord(n, false, 0, image)) continue;
        for (const TFieldDefinition& d : PhysicalFields()) {
            if (d.DataType != fldBLOB || image[d.Offset] == 0) continue;
            const int32_t first = FieldValue(image.data(), d);
            if (first <= 0 || !bf.IsValidBlockNumber(first) || !pin.Fetch(nullptr, first, false)) continue;
            const int64_t t = pin->TotalLength();
            // Rounded up to whole blocks: with 100 data bytes a block, 250 bytes count as 3
            // blocks, 200 as 2 and 0 as none. The number follows from the length in the first
            // block, without walking the chain.
            total += (t / area + (t % area != 0 ? 1 : 0)) * blockSize;
        }
    }
    int32_t next = bf.GetNextFreeBlockNumber();
    // Bounds the walk by the size of the file, so a free chain that loops back on itself still
    // ends.
    int64_t guard = bf.IOBlocksUsed();
    // Zero and the number one past the end both mean that no free block is left.
    while (next != 0 && next != bf.IOBlocksUsed() + 1 && bf.IsValidBlockNumber(next) && guard-- >= 0) {
        total += blockSize;
        if (!pin.Fetch(nullptr, next, false)) break;
        next = pin->NextNumber();
    }
    return total;
}

}  // namespace korvel
