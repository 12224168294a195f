/*
 * Keeps a table's BLOB values on disk as chains of fixed-size blocks behind a 512-byte header, and
 * reads a value back by following its chain. Block size and encryption come from the table's data
 * file, so its header must be known before the BLOB file is opened. Opening loads the header,
 * settles and checks the block size, and only then sets up buffers, each a block that converts
 * itself between disk bytes and header plus data area. Changes set dirty flags: a block's clears
 * when it is packed for writing, the file header's when it has been written.
 */
#include "engine/core/tables/blob_file.h"
#include "engine/core/files/memory_budget.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "engine/core/engine/engine.h"
#include "engine/core/engine/engine_instance.h"
#include "engine/core/engine/errors.h"
#include "engine/core/tables/bytes.h"
#include "engine/core/tables/header_repair.h"
#include "engine/lib/support/engine_error.h"

namespace korvel {

using namespace tfbytes;

void PackBlobHeader(const TBlobHeader& h, uint8_t* out) {
    // Clears all 512 bytes first, so the unused tail after the named fields goes to disk as zeros.
    std::memset(out, 0, kTableHeaderSize);
    PackCommonHeader(h.Common, out);
    PutI32(out + kBhNextFreeBlock, h.NextFreeBlock);
    PutI32(out + kBhNextEndingBlock, h.NextEndingBlock);
    PutU8(out + kBhIsDirty, h.IsDirty ? 1 : 0);
}

TBlobHeader UnpackBlobHeader(const uint8_t* in) {
    TBlobHeader h;
    h.Common = UnpackCommonHeader(in);
    h.NextFreeBlock = GetI32(in + kBhNextFreeBlock);
    h.NextEndingBlock = GetI32(in + kBhNextEndingBlock);
    h.IsDirty = GetU8(in + kBhIsDirty) != 0;
    return h;
}

void PackBlockHeader(const TBlockHeader& h, uint8_t* out) {
    PutI32(out + kBkPrevNumber, h.PrevNumber);
    PutI32(out + kBkNextNumber, h.NextNumber);
    PutU16(out + kBkLength, h.Length);
    PutI32(out + kBkSignature, h.Signature);
    PutI32(out + kBkTotalLength, h.TotalLength);
}

TBlockHeader UnpackBlockHeader(const uint8_t* in) {
    TBlockHeader h;
    h.PrevNumber = GetI32(in + kBkPrevNumber);
    h.NextNumber = GetI32(in + kBkNextNumber);
    h.Length = GetU16(in + kBkLength);
    h.Signature = GetI32(in + kBkSignature);
    h.TotalLength = GetI32(in + kBkTotalLength);
    return h;
}

bool IsSoundBlockHeader(const TBlockHeader& h, int32_t blobBlockSize) {
    // With 512-byte blocks a Length of 494 passes and 495 fails, since 18 bytes belong to the
    // block header. Chain numbers are only checked for sign here; ReadBlobChain compares them with
    // the file's block count.
    return h.Length <= blobBlockSize - kBlockHeaderSize && h.TotalLength >= 0 && h.PrevNumber >= 0 &&
           h.NextNumber >= 0;
}

// Walks the chain block by block, taking a full data area from each until the length announced by
// the first block is reached. With 64-byte blocks the area is 46 bytes, so a value of 100 bytes is
// taken as 46, 46 and 8. A first block of 0 means an empty value and returns true. On false, value
// is left empty.
bool ReadBlobChain(int32_t firstBlock, int32_t signature, int32_t blobBlockSize, int32_t blocksInFile,
                   const TBlockReader& getBlock, std::vector<uint8_t>& value, const std::function<void()>& raiseCorrupt) {
    auto corrupt = [&]() {
        raiseCorrupt();
        RaiseError(KORVEL_MEMOCORRUPT);  // in case the callback returned
    };
    value.clear();
    if (firstBlock == 0) return true;
    const int32_t area = blobBlockSize - kBlockHeaderSize;
    if (area <= 0 || firstBlock < 0 || firstBlock > blocksInFile) corrupt();
    TBlockHeader h;
    const uint8_t* data = nullptr;
    if (!getBlock(firstBlock, h, data) || !IsSoundBlockHeader(h, blobBlockSize)) corrupt();
    // Only the first block's signature is compared; the later blocks are reached through its
    // links.
    if (h.Signature != signature) return false;
    // The chain must be able to hold the announced length: never allocate beyond what the file has.
    const int64_t total = h.TotalLength;
    // The product is taken in 64 bits, as a large block count times the area can exceed 32 bits.
    if (total > static_cast<int64_t>(blocksInFile) * area) corrupt();
    {
        // A value read whole is taken at once: its holder must have room for it first.
        TMemoryRoom room(total);
        value.reserve(static_cast<size_t>(total));
    }
    std::unordered_set<int32_t> seen;
    int32_t block = firstBlock;
    while (static_cast<int64_t>(value.size()) < total) {
        // A block met twice would feed the same bytes in again until the total was reached, giving
        // a wrong value of the right length.
        if (!seen.insert(block).second) corrupt();  // a cycle
        const int64_t want = std::min<int64_t>(total - static_cast<int64_t>(value.size()), area);
        // Every block but the last must be full: a shorter one in mid-chain counts as corruption,
        // not as a gap to skip.
        if (h.Length < want) corrupt();
        value.insert(value.end(), data, data + want);
        // Leaves before following NextNumber, so the last block's link is never examined.
        if (static_cast<int64_t>(value.size()) == total) break;
        block = h.NextNumber;
        if (block <= 0 || block > blocksInFile) corrupt();
        if (!getBlock(block, h, data) || !IsSoundBlockHeader(h, blobBlockSize)) corrupt();
    }
    return true;
}

// ---- TBlobFile ----------------------------------------------------------------------------------------

TBlobFile::TBlobFile(IBufferedFileOwner* owner, TDataFile* dataFile) : TTableFile(owner), FDataFile(dataFile) {}

TBlobFile::~TBlobFile() = default;

// The upper limit also keeps Length within its 16 bits: 65536 - 18 gives 65518 bytes of data area.
void TBlobFile::CheckBlockSize() const {
    const int32_t size = FDataFile->BlobBlockSize();
    if (size < kMinBlobBlockSize || size > kMaxBlobBlockSize || size % 8 != 0) RaiseTableError(KORVEL_HEADERCORRUPT);
}

// A failure after the file is open closes it again before the error goes on, so the caller is not
// left with a half-opened file.
void TBlobFile::OpenFile() {
    TBufferedFile::OpenFile();
    try {
        FHeader = TBlobHeader{};
        ReadHeader();
        CheckVersionAndSignature(FHeader.Common);
        // Needs the header just read, because NextEndingBlock goes into the derivation, and must
        // come before the check and the buffers, which rely on the confirmed size.
        if (FDataFile->DeriveGeometry())
            FDataFile->SetConfirmedBlobBlockSize(DeriveBlobBlockSize(
                FDataFile->BlobBlockSize(), FHeader.NextEndingBlock, GetSize(),
                [this](int64_t at, uint8_t* out, int32_t n) { ReadAt(at, out, n); }));
        CheckBlockSize();  // blocks are read in BlobBlockSize units
        InitializeBuffers();
    } catch (...) {
        TBufferedFile::CloseFile();
        throw;
    }
}

void TBlobFile::CreateFile() {
    TEngineFile::CreateFile();
    FHeader = TBlobHeader{};
    FHeader.Common = NewCommonHeader();
    // One more than the number of blocks, so 1 stands for a file with no blocks yet.
    FHeader.NextEndingBlock = 1;
    FHeader.IsDirty = true;
}

void TBlobFile::ReadHeader() {
    uint8_t bytes[kTableHeaderSize];
    ReadHeaderBytes(bytes, FDataFile->Encrypted());
    FHeader = UnpackBlobHeader(bytes);
    // The stored flag tells how the header stood when written, usually 1, because WriteHeader
    // packs it before clearing it. The copy just read matches the disk, so it starts clean.
    FHeader.IsDirty = false;
}

// Returns false without touching the file when nothing changed and no write is forced. Each real
// write advances the update stamp.
bool TBlobFile::WriteHeader(bool forceHeader) {
    if (!forceHeader && !FHeader.IsDirty) return false;
    FHeader.Common.UpdateStamp = NextStamp(FHeader.Common.UpdateStamp);
    uint8_t bytes[kTableHeaderSize];
    PackBlobHeader(FHeader, bytes);
    WriteHeaderBytes(bytes, FDataFile->Encrypted());
    // Cleared only after the bytes are written, so a write that raises leaves the header still
    // marked as changed.
    FHeader.IsDirty = false;
    return true;
}

void TBlobFile::UpdateHeaderStamp() { RaiseHeaderStamp(FHeader.Common, FHeader.IsDirty); }

void TBlobFile::ClearHeader() {
    TBufferedFile::ClearHeader();
    FHeader.Common.VersionNum = kTableFormatVersion;
    FHeader.Common.UpdateStamp = NextStamp(FHeader.Common.UpdateStamp);  // keeps counting upwards
    FHeader.NextEndingBlock = 1;
    FHeader.NextFreeBlock = 0;
    FHeader.IsDirty = true;
}

void TBlobFile::CheckHeader() {
    uint16_t code = CheckBlobHeader(FHeader);
    if (code != 0) RaiseTableError(code);
}

// With verifyOnly the file is not cut and the header is not marked for writing. Otherwise a
// negative CutFileTo means there is nothing to cut, and the header is marked dirty whatever the
// result.
bool TBlobFile::RepairHeader(TDataCursor*, bool verifyOnly) {
    TBlobRepairResult r = RepairBlobHeader(FHeader, GetSize(), FDataFile->BlobBlockSize(), verifyOnly, FRepairLog);
    if (!verifyOnly) {
        if (r.CutFileTo >= 0) CutFile(r.CutFileTo);
        FHeader.IsDirty = true;
    }
    return r.Valid;
}

std::unique_ptr<TBuffer> TBlobFile::CreateBuffer() { return std::make_unique<TBlock>(this); }

void TBlobFile::BuffersCorrupt() { RaiseTableError(KORVEL_MEMOCORRUPT); }

void TBlobFile::IncIOBlocksUsed() {
    ++FHeader.NextEndingBlock;
    FHeader.IsDirty = true;
}

int32_t TBlobFile::CalcMaxBuffers() {
    TDataEngine* engine = GetDataEngine();
    int32_t maxSize = engine ? engine->MaxBlobBufferSize() : 32768;
    int32_t maxCount = engine ? engine->MaxBlobBufferCount() : 8192;
    return CalcMaxBuffersFor(BufferSize(), maxSize, maxCount, static_cast<int32_t>(sizeof(TBlock)));
}

int32_t TBlobFile::GetNextFreeBlockNumber() const {
    // Prefers the head of the free chain, else the block just past the end: with no free block and
    // NextEndingBlock 8, the file holds 7 blocks and the answer is 8. Nothing is reserved, so
    // asking twice gives the same number until the header changes.
    return FHeader.NextFreeBlock != 0 ? FHeader.NextFreeBlock : FHeader.NextEndingBlock;
}

void TBlobFile::SetNextFreeBlockNumber(int32_t value) { SetHeaderMember(FHeader.NextFreeBlock, value, FHeader.IsDirty); }

void TBlobFile::UnpackStaticTableInfo(const uint8_t* info, size_t size) {
    // Checked before unpacking, which reads at fixed offsets and has no length of its own to go
    // by.
    if (size < static_cast<size_t>(kTableHeaderSize)) RaiseTableError(KORVEL_HEADERCORRUPT);
    FHeader = UnpackBlobHeader(info);
    FHeader.IsDirty = false;
}

// Keeping 3 blocks of 512 bytes cuts the file at 512 + 3 * 512 = 2048 and sets NextEndingBlock to
// 4. NextFreeBlock is not touched, so a free chain that starts beyond the cut is the caller's to
// reset.
void TBlobFile::CutAfterBlock(int32_t blocks) {
    CutFile(HeaderSize() + static_cast<int64_t>(blocks) * IOBlockSize());
    SetHeaderMember(FHeader.NextEndingBlock, blocks + 1, FHeader.IsDirty);
}

bool TBlobFile::IsValidBlockNumber(int32_t blockNumber) const {
    // 0 passes because it marks the end of a chain. With NextEndingBlock 5, the numbers 0 to 4 are
    // valid.
    return blockNumber == 0 || (blockNumber >= 1 && blockNumber < FHeader.NextEndingBlock);
}

// ---- TBlock -------------------------------------------------------------------------------------------

TBlock::TBlock(TBufferedFile* owner) : TBuffer(owner) {}

// The data area always has its full storage; the buffer's used size follows the block's Length, so
// that the buffer operations that copy the used bytes (CopyToBuffer, CopyBuffer) take the block's data.
int32_t TBlock::DataAreaSize() const { return FBufferedFile ? FBufferedFile->BufferSize() : FBufferSize; }

void TBlock::RaiseBlockError(uint16_t code) const {
    TErrorContext context;
    if (FBufferedFile) {
        context.TableName = FBufferedFile->TableName();
        context.DatabaseName = FBufferedFile->ProperDataDirectoryName();
    }
    RaiseError(code, context);
}

void TBlock::Prepare(uint8_t definitionPos) {
    SetSize(DataAreaSize());  // the full data area is always allocated (new bytes zeroed)
    TBuffer::Prepare(definitionPos);
    FHeader = TBlockHeader{};
    // Only the used size drops to zero; it then agrees with the fresh header's Length of 0.
    SetSize(0);
}

void TBlock::Copy(const TBuffer& toCopy) {
    const auto* other = dynamic_cast<const TBlock*>(&toCopy);
    if (!other) {
        TBuffer::Copy(toCopy);
        return;
    }
    // The whole data area, then the other block's used size.
    SetSize(other->FBufferSize);
    if (other->FBufferSize > 0) std::memcpy(Buffer(), other->FBuffer.get(), static_cast<size_t>(other->FBufferSize));
    FIsDirty = other->FIsDirty;
    FNumber = other->FNumber;
    FHeader = other->FHeader;
    SetSize(other->FSize);
}

void TBlock::Read(const uint8_t* readBuffer) {
    // A buffer in use or with unsaved changes keeps its contents, since the disk bytes could be
    // older. A set FReadFlag skips the load as well and is used up by doing so.
    if (FUseCount > 0 || FIsDirty || FReadFlag) {
        FReadFlag = false;
        return;
    }
    const int32_t area = DataAreaSize();
    const int32_t blockSize = area + kBlockHeaderSize;
    const uint8_t* block = readBuffer;
    std::vector<uint8_t> plain;
    auto* file = dynamic_cast<TBlobFile*>(FBufferedFile);
    if (file && file->Encrypted()) {
        // Deciphers a copy, as the caller's read buffer is const. The unit is the whole block,
        // header included, so this has to come before the header is unpacked.
        plain.assign(readBuffer, readBuffer + blockSize);
        file->DecryptUnit(plain.data(), blockSize);
        block = plain.data();
    }
    TBlockHeader h = UnpackBlockHeader(block);
    // Checked before any member changes, so a bad block raises with the buffer's earlier header
    // and data intact.
    if (!IsSoundBlockHeader(h, blockSize)) RaiseBlockError(KORVEL_MEMOCORRUPT);
    FHeader = h;
    // Widened to the full area for the copy, because the bytes past Length are kept too and Write
    // puts the whole area back. The used size is then set to Length.
    SetSize(area);
    std::memcpy(Buffer(), block + kBlockHeaderSize, static_cast<size_t>(area));
    SetSize(h.Length);
    FIsDirty = false;
}

void TBlock::Write(uint8_t* writeBuffer) {
    const int32_t area = DataAreaSize();
    PackBlockHeader(FHeader, writeBuffer);
    std::memcpy(writeBuffer + kBlockHeaderSize, Buffer(), static_cast<size_t>(area));
    auto* file = dynamic_cast<TBlobFile*>(FBufferedFile);
    // Enciphers the finished block in the output buffer, so the copy held in memory stays plain.
    if (file && file->Encrypted()) file->EncryptUnit(writeBuffer, area + kBlockHeaderSize);
    FWriteFlag = false;
    FIsDirty = false;
}

void TBlock::SetLength(uint16_t v) {
    // Set even when Length is unchanged, so the used size follows Length without marking the block
    // dirty.
    SetSize(v);
    if (FHeader.Length == v) return;
    FHeader.Length = v;
    FIsDirty = true;
}

void TBlock::SetTotalLength(int32_t v) { SetHeaderMember(FHeader.TotalLength, v, FIsDirty); }

void TBlock::SetSignature(int32_t v) { SetHeaderMember(FHeader.Signature, v, FIsDirty); }

void TBlock::SetPrevNumber(int32_t v) { SetHeaderMember(FHeader.PrevNumber, v, FIsDirty); }

void TBlock::SetNextNumber(int32_t v) { SetHeaderMember(FHeader.NextNumber, v, FIsDirty); }

uint16_t TBlock::GetBlockData(uint16_t offset, uint16_t lengthToGet, uint8_t* blobBuffer) const {
    const int32_t area = DataAreaSize();
    if (lengthToGet > area || offset > area) RaiseBlockError(KORVEL_INVALIDBLOBLEN);
    // Only what the block holds, and never beyond the data area.
    int32_t n = std::min<int32_t>({lengthToGet, FHeader.Length, area - offset});
    if (n <= 0) return 0;
    std::memcpy(blobBuffer, Buffer() + offset, static_cast<size_t>(n));
    return static_cast<uint16_t>(n);
}

// The block ends where the written bytes end: putting 20 bytes at offset 10 makes Length 30, even
// if it was 46 before. Bytes ahead of the offset are kept, so a block is filled from front to
// back.
uint16_t TBlock::PutBlockData(uint16_t offset, uint16_t lengthToSet, const uint8_t* blobBuffer) {
    const int32_t area = DataAreaSize();
    if (lengthToSet > area || static_cast<int32_t>(offset) + lengthToSet > area) RaiseBlockError(KORVEL_INVALIDBLOBLEN);
    FHeader.Length = static_cast<uint16_t>(offset + lengthToSet);
    SetSize(FHeader.Length);
    if (lengthToSet > 0) std::memcpy(Buffer() + offset, blobBuffer, lengthToSet);
    FIsDirty = true;
    return lengthToSet;
}

void TBlock::TruncateBlockData(uint16_t offset) {
    const int32_t area = DataAreaSize();
    if (offset >= area) RaiseBlockError(KORVEL_INVALIDBLOBLEN);
    FHeader.Length = offset;
    SetSize(offset);
    // Zeroes the dropped bytes, because Write stores the whole data area and would otherwise put
    // them back on disk.
    std::memset(Buffer() + offset, 0, static_cast<size_t>(area - offset));
    FIsDirty = true;
}

}  // namespace korvel
