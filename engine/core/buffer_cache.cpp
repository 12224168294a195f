/*
 * Caches the blocks of a table file in memory and writes changed blocks back in runs. Each cached
 * block sits in two structures at once: FBuffers, sorted by block number for lookup, and a linked
 * list from FFirstBuffer to FLastBuffer, ordered by last use for eviction. GetBuffer finds or
 * reads a block and raises its use count; the caller hands it back through PutBuffer, which queues
 * a dirty block in FWriteBuffers for FlushBuffers. Eviction passes over blocks that are dirty or
 * in use, so the cache may outgrow its capacity instead of losing changes.
 */
#include "engine/core/buffer_cache.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "engine/lib/engine_error.h"

namespace korvel {

// ---------------------------------------------------------------------------------------------
// TBuffer
// ---------------------------------------------------------------------------------------------

TBuffer::TBuffer(TBufferedFile* owner) : FBufferedFile(owner) { SetSize(owner ? owner->BufferSize() : 0); }

// Storage grows but does not shrink: going from 4096 to 512 bytes changes FSize and keeps the 4096
// allocated. Growth past the allocation copies the old bytes and leaves the added ones zero,
// because make_unique clears the array.
void TBuffer::SetSize(int32_t v) {
    if (v < 0) v = 0;
    if (v > FBufferSize) {
        auto grown = std::make_unique<uint8_t[]>(static_cast<size_t>(v));
        if (FBufferSize > 0) std::memcpy(grown.get(), FBuffer.get(), static_cast<size_t>(FBufferSize));
        FBuffer = std::move(grown);
        FBufferSize = v;
    }
    FSize = v;
}

void TBuffer::Initialize(uint8_t) {
    if (FBufferSize > 0) std::memset(FBuffer.get(), 0, static_cast<size_t>(FBufferSize));
    FWriteFlag = false;
    FReadFlag = false;
    FIsDirty = false;
}

void TBuffer::Read(const uint8_t* readBuffer) {
    // Bytes from the file are refused when the block is in use or dirty, since memory is then
    // newer than the disk. FReadFlag marks a block that was flushed while this read was staged; it
    // is cleared here, so it blocks one read and no more.
    if (FUseCount > 0 || FIsDirty || FReadFlag) {
        FReadFlag = false;
        return;
    }
    std::memcpy(FBuffer.get(), readBuffer, static_cast<size_t>(std::min(FSize, FBufferedFile->BufferSize())));
    FIsDirty = false;
}

void TBuffer::Write(uint8_t* writeBuffer) {
    std::memcpy(writeBuffer, FBuffer.get(), static_cast<size_t>(std::min(FSize, FBufferedFile->BufferSize())));
    FWriteFlag = false;
    FIsDirty = false;
}

// Takes over contents, number and dirty state, but not the use count, the write flag or the list
// links, which belong to the target's own place in the cache.
void TBuffer::Copy(const TBuffer& toCopy) {
    FIsDirty = toCopy.FIsDirty;
    FNumber = toCopy.FNumber;
    std::memcpy(FBuffer.get(), toCopy.FBuffer.get(), static_cast<size_t>(std::min(FSize, toCopy.FSize)));
}

// The source must hold at least FSize bytes. The block becomes dirty even when the new bytes equal
// the old ones.
void TBuffer::CopyBuffer(const void* bufferToCopy) {
    std::memcpy(FBuffer.get(), bufferToCopy, static_cast<size_t>(FSize));
    FIsDirty = true;
}

void TBuffer::CopyToBuffer(void* bufferToCopyTo) const {
    std::memcpy(bufferToCopyTo, FBuffer.get(), static_cast<size_t>(FSize));
}

bool TBuffer::IsEqualTo(const TBuffer& toCompare) const {
    // The size test comes first so that memcmp does not run past the shorter of two blocks.
    return FSize == toCompare.FSize && std::memcmp(FBuffer.get(), toCompare.FBuffer.get(), static_cast<size_t>(FSize)) == 0;
}

bool TBuffer::IsEqualToBuffer(const void* bufferToCompare) const {
    return std::memcmp(FBuffer.get(), bufferToCompare, static_cast<size_t>(FSize)) == 0;
}

// ---------------------------------------------------------------------------------------------
// TBufferedFile
// ---------------------------------------------------------------------------------------------

TBufferedFile::TBufferedFile(IBufferedFileOwner* owner) : TEngineFile(owner), FDataTable(owner) {}

// Buffers are deleted without being written, so changes have to be flushed before destruction.
// Errors from closing are swallowed because an exception leaving a destructor ends the program.
TBufferedFile::~TBufferedFile() {
    FreeBuffers();
    if (FIsOpen) {
        try {
            TEngineFile::CloseFile();
        } catch (...) {
        }
    }
}

void TBufferedFile::RaiseTableError(uint16_t code) const {
    TErrorContext context;
    context.TableName = TableName();
    context.DatabaseName = ProperDataDirectoryName();
    RaiseError(code, context);
}

int32_t TBufferedFile::CalcMaxBuffersFor(int32_t bufferSize, int32_t maxBufferSize, int32_t maxBufferCount,
                                         int32_t bufferObjectSize) {
    // The cost of a block includes its object: with 1048576 bytes allowed, 4096-byte blocks and
    // 100-byte objects, 1048576 / 4196 gives 249, which maxBufferCount may lower further. The sum
    // is taken in 64 bits so it cannot overflow, and the result is at least 1.
    int64_t n = bufferSize > 0 ? static_cast<int64_t>(maxBufferSize) / (static_cast<int64_t>(bufferSize) + bufferObjectSize)
                               : maxBufferCount;
    return static_cast<int32_t>(std::max<int64_t>(std::min<int64_t>(n, maxBufferCount), 1));
}

void TBufferedFile::OpenFile() {
    if (!FIsOpen) TEngineFile::OpenFile();
}

// Drops the cache without flushing it; dirty blocks must be written before this call.
void TBufferedFile::CloseFile() {
    if (FIsOpen) FreeBuffers();
    TEngineFile::CloseFile();
}

int32_t TBufferedFile::GetCursorReadAhead(TDataCursor*, uint8_t) { return 1; }

void TBufferedFile::InitializeBuffers() {
    FCacheHits = FCacheMisses = FReads = FWrites = 0;
    // This capacity is a soft limit: RecycleBuffer raises it when no block can be evicted.
    FBuffersCapacity = std::max(CalcMaxBuffers(), 1);
    FBuffers.reserve(static_cast<size_t>(FBuffersCapacity));
    FWriteBuffers.reserve(static_cast<size_t>(FBuffersCapacity));
    FReadAheadBuffers = CalcReadAheadBuffers();
}

void TBufferedFile::CutFile(int64_t newSize) {
    // Seek and Write share one hold of the lock, because the zero-length write depends on the
    // position just set.
    UnderFileLock([&] {
        Seek(newSize, 0);
        Write(nullptr, 0);
        if (FDataTable && FDataTable->ForceBufferFlush()) Flush();
    });
}

void TBufferedFile::ClearHeader() {
    // Block 1 starts at HeaderSize(), so the cut falls right behind the header. Blocks already
    // cached are not dropped here.
    CutFile(HeaderSize());
    if (FDataTable) FDataTable->SetWrittenTo();
}

// A peek: the block's use count, its place in the recency list and the hit counter stay as they
// are. The pointer can therefore go stale as soon as another call evicts the block.
TBuffer* TBufferedFile::CachedBuffer(int32_t number) const {
    size_t i;
    return FindBuffer(number, i) ? FBuffers[i] : nullptr;
}

// On a miss, index is the place where the number would be inserted: with blocks 2, 5 and 9 cached,
// looking for 6 returns false and index 2. InsertBuffer and the read-ahead limits in GetBuffer
// rely on this.
bool TBufferedFile::FindBuffer(int32_t number, size_t& index) const {
    auto it = std::lower_bound(FBuffers.begin(), FBuffers.end(), number,
                               [](const TBuffer* b, int32_t n) { return b->Number() < n; });
    index = static_cast<size_t>(it - FBuffers.begin());
    return it != FBuffers.end() && (*it)->Number() == number;
}

// Looks at no more than the first MRUBuffers() entries, a short cut for repeated access to the
// same few blocks before the binary search.
TBuffer* TBufferedFile::FindMRUBuffer(int32_t number) const {
    TBuffer* b = FFirstBuffer;
    for (int i = 0; b && i < MRUBuffers(); ++i, b = b->NextBuffer())
        if (b->Number() == number) return b;
    return nullptr;
}

TBuffer* TBufferedFile::FindLRUBuffer() const {
    for (TBuffer* b = FLastBuffer; b; b = b->PrevBuffer())
        if (!b->IsDirty() && b->UseCount() == 0) return b;
    return nullptr;
}

// The buffer must not be linked already, since both its links are overwritten. In an empty list it
// becomes the first and the last entry.
void TBufferedFile::AddToMRU(TBuffer* buffer) {
    buffer->SetPrevBuffer(nullptr);
    buffer->SetNextBuffer(FFirstBuffer);
    if (FFirstBuffer) FFirstBuffer->SetPrevBuffer(buffer);
    FFirstBuffer = buffer;
    if (!FLastBuffer) FLastBuffer = buffer;
}

// A missing neighbour is taken to mean that the buffer is at that end of the list. Calling this
// for an unlinked buffer would thus set both ends to null and lose the whole list.
void TBufferedFile::RemoveFromMRU(TBuffer* buffer) {
    if (buffer->PrevBuffer())
        buffer->PrevBuffer()->SetNextBuffer(buffer->NextBuffer());
    else
        FFirstBuffer = buffer->NextBuffer();
    if (buffer->NextBuffer())
        buffer->NextBuffer()->SetPrevBuffer(buffer->PrevBuffer());
    else
        FLastBuffer = buffer->PrevBuffer();
    buffer->SetPrevBuffer(nullptr);
    buffer->SetNextBuffer(nullptr);
}

void TBufferedFile::MoveToFront(TBuffer* buffer) {
    if (buffer == FFirstBuffer) return;
    RemoveFromMRU(buffer);
    AddToMRU(buffer);
}

void TBufferedFile::InsertBuffer(TBuffer* buffer) {
    size_t i;
    // A number may occur once in FBuffers; a second block with the same number would let two
    // copies of one file block diverge.
    if (FindBuffer(buffer->Number(), i)) BuffersCorrupt();
    FBuffers.insert(FBuffers.begin() + static_cast<ptrdiff_t>(i), buffer);
}

// The new block is linked into the recency list but not into FBuffers; AllocateAndInsertBuffer
// completes that step.
TBuffer* TBufferedFile::AddNewBuffer(uint8_t definitionPos, int32_t bufferNum) {
    std::unique_ptr<TBuffer> b = CreateBuffer();
    b->Initialize(definitionPos);
    b->SetNumber(bufferNum);
    TBuffer* raw = b.release();
    AddToMRU(raw);
    return raw;
}

TBuffer* TBufferedFile::RecycleBuffer(uint8_t definitionPos, int32_t bufferNum) {
    TBuffer* victim = nullptr;
    // An exclusive file may flush to obtain a clean victim, unless FBufferAll keeps every block. A
    // shared file evicts while queued plus read-ahead blocks number fewer than the cached ones:
    // with 20 cached and 8 for read-ahead, 10 queued blocks allow it (18 < 20) and 12 do not.
    if (Exclusive()) {
        if (!FBufferAll) {
            victim = FindLRUBuffer();
            if (!victim && FlushBuffers()) victim = FindLRUBuffer();
        }
    } else if (static_cast<int64_t>(FWriteBuffers.size()) + FReadAheadBuffers < static_cast<int64_t>(FBuffers.size())) {
        // A shared file never writes to make room: its dirty blocks wait for the table's flush.
        victim = FindLRUBuffer();
    }
    if (!victim) {
        FBuffersCapacity += BufferExpand();
        return AddNewBuffer(definitionPos, bufferNum);
    }
    size_t i;
    // The victim must leave FBuffers while it still has its old number. Renumbering it in place
    // would break the sort order that FindBuffer's binary search needs.
    if (!FindBuffer(victim->Number(), i) || FBuffers[i] != victim) BuffersCorrupt();
    FBuffers.erase(FBuffers.begin() + static_cast<ptrdiff_t>(i));
    MoveToFront(victim);
    victim->Initialize(definitionPos);
    victim->SetNumber(bufferNum);
    return victim;
}

TBuffer* TBufferedFile::AllocateBuffer(uint8_t definitionPos, int32_t bufferNum) {
    if (static_cast<int32_t>(FBuffers.size()) < FBuffersCapacity) return AddNewBuffer(definitionPos, bufferNum);
    return RecycleBuffer(definitionPos, bufferNum);
}

TBuffer* TBufferedFile::AllocateAndInsertBuffer(uint8_t definitionPos, int32_t bufferNum) {
    TBuffer* b = AllocateBuffer(definitionPos, bufferNum);
    try {
        InsertBuffer(b);
    } catch (...) {
        // The block is already in the recency list but not in FBuffers, so FreeBuffers would not
        // reach it. It is unlinked before deletion to leave no dangling pointer in the list.
        RemoveFromMRU(b);
        delete b;
        throw;
    }
    return b;
}

// On true the block is returned with its use count raised and must be released through PutBuffer.
// False means that LockBeforeMiss refused, and bufferToGet is then null.
bool TBufferedFile::GetBuffer(TDataCursor* dataCursor, uint8_t definitionPos, int32_t bufferNum, bool readAhead,
                              uint8_t direction, TBuffer*& bufferToGet) {
    bufferToGet = nullptr;
    if (bufferNum <= 0) BuffersCorrupt();
    int32_t used = IOBlocksUsed();
    // The INT32_MAX test keeps used + 1 from overflowing. Asking for the block just past the end
    // is how the file grows.
    if (used < INT32_MAX && bufferNum == used + 1) {
        // A new block at the end: nothing to read.
        CheckMaximumSize();
        TBuffer* b = AllocateAndInsertBuffer(definitionPos, bufferNum);
        b->IncUseCount();
        ++FCacheHits;
        IncIOBlocksUsed();
        bufferToGet = b;
        return true;
    }
    if (TBuffer* b = FindMRUBuffer(bufferNum)) {
        MoveToFront(b);
        ++FCacheHits;
        b->IncUseCount();
        bufferToGet = b;
        return true;
    }
    size_t index;
    if (FindBuffer(bufferNum, index)) {
        TBuffer* b = FBuffers[index];
        MoveToFront(b);
        ++FCacheHits;
        b->IncUseCount();
        bufferToGet = b;
        return true;
    }
    if (FDataTable && !FDataTable->StrictChangeDetection() && !FDataTable->LockBeforeMiss(dataCursor)) return false;
    // The change check may have re-read the header and dropped the cache: take the block count
    // again and find the insertion point again.
    used = IOBlocksUsed();
    if (bufferNum > used) BuffersCorrupt();  // a block the file does not contain
    FindBuffer(bufferNum, index);
    int64_t count = 1;
    if (readAhead && direction != 0) {
        count = GetCursorReadAhead(dataCursor, direction);
        // For block 10 with a read-ahead of 8, the next cached block at 14 limits the count to 4,
        // and a last block of 12 limits it to 3, so blocks 10 to 12 are read.
        if (direction == 1) {
            // Stop before the next cached block above, wherever the cached blocks lie, and at the last block.
            if (index < FBuffers.size()) count = std::min<int64_t>(count, FBuffers[index]->Number() - bufferNum);
            count = std::min<int64_t>(count, static_cast<int64_t>(used) - bufferNum + 1);
        } else {
            // Never before block 1, and not over the cached block below.
            count = std::min<int64_t>(count, bufferNum);
            // Downwards from block 10 with a count of 8 and block 7 cached, the limit is 3: blocks
            // 8, 9 and 10.
            if (index > 0) count = std::min<int64_t>(count, bufferNum - FBuffers[index - 1]->Number());
        }
    }
    // ReadBuffers multiplies count by the block size in 32 bits, so the count is held to what
    // fits: 524287 blocks of 4096 bytes.
    int64_t maxBlocks = INT32_MAX / std::max(IOBlockSize(), 1);
    count = std::clamp<int64_t>(count, 1, std::max<int64_t>(maxBlocks, 1));
    TBuffer* b = ReadBuffers(definitionPos, bufferNum, index, direction, static_cast<int32_t>(count));
    if (!b || b->Number() != bufferNum) BuffersCorrupt();
    b->IncUseCount();
    bufferToGet = b;
    return true;
}

TBuffer* TBufferedFile::ReadBuffers(uint8_t definitionPos, int32_t bufferNum, size_t, uint8_t direction,
                                    int32_t count) {
    // Clears the staged read on every exit, exceptions included. FlushBuffers takes a nonzero
    // FReadSize as a sign that a read is in progress, so stale values would mark blocks wrongly.
    struct Reset {
        TBufferedFile* f;
        ~Reset() {
            f->FReadSize = 0;
            f->FReadFilePos = 0;
            std::vector<uint8_t>().swap(f->FReadBuffer);
        }
    } reset{this};
    ++FCacheMisses;
    const int32_t blockSize = IOBlockSize();
    FReadSize = count * blockSize;
    int32_t first;
    // A downward read ends with the requested block. For block 10, a count of 3, 4096-byte blocks
    // and a 512-byte header, it starts at 512 + 40960 - 12288 = 29184, which is the start of block
    // 8.
    if (direction == 2) {
        FReadFilePos = HeaderSize() + static_cast<int64_t>(bufferNum) * blockSize - FReadSize;
        first = bufferNum - count + 1;
    } else {
        FReadFilePos = HeaderSize() + static_cast<int64_t>(bufferNum - 1) * blockSize;
        first = bufferNum;
    }
    FReadBuffer.assign(static_cast<size_t>(FReadSize), 0);
    bool ignoreLessBytes = (Exclusive() || (FDataTable && FDataTable->InTransaction())) &&
                           (FDataTable && FDataTable->WrittenTo());
    int32_t n = 0;
    UnderFileLock([&] {
        Seek(FReadFilePos, 0);
        n = Read(FReadBuffer.data(), FReadSize, ignoreLessBytes);
    });
    ++FReads;
    FTotalReads += n;
    // Only whole blocks are taken from a short read.
    int32_t whole = n / blockSize;
    // If 10000 bytes arrive for blocks 8 to 10 of 4096 bytes, whole is 2 and last is 9. When block
    // 10 was the one requested, result stays null and GetBuffer reports corruption.
    int32_t last = first + whole - 1;
    TBuffer* result = nullptr;
    auto place = [&](int32_t number) {
        const uint8_t* slice = FReadBuffer.data() + static_cast<size_t>(number - first) * static_cast<size_t>(blockSize);
        size_t i;
        TBuffer* b;
        // The lookup is repeated for each block because placing the previous one may have evicted
        // a block and shifted the positions in FBuffers.
        if (FindBuffer(number, i)) {
            b = FBuffers[i];
        } else {
            b = AllocateAndInsertBuffer(definitionPos, number);
        }
        b->Read(slice);
        if (number == bufferNum) result = b;
    };
    // The requested block comes last, so that it is the most recently used and never recycled here.
    if (direction == 2) {
        for (int32_t k = first; k <= std::min(last, bufferNum); ++k) place(k);
    } else {
        for (int32_t k = last; k >= bufferNum; --k) place(k);
    }
    return result;
}

void TBufferedFile::PutBuffer(TBuffer* bufferToRelease) {
    if (!bufferToRelease) return;
    bufferToRelease->DecUseCount();
    // The write flag keeps a block from being queued twice when it is released several times
    // before a flush.
    if (bufferToRelease->IsDirty() && !bufferToRelease->WriteFlag()) {
        bufferToRelease->SetWriteFlag(true);
        FWriteBuffers.push_back(bufferToRelease);
    }
}

// Returns true when blocks were written, which tells RecycleBuffer and DiscardLRUBuffer that a
// second search for a clean block is worthwhile.
bool TBufferedFile::FlushBuffers() {
    struct Cleanup {
        TBufferedFile* f;
        ~Cleanup() {
            f->FWriteBuffers.clear();
            std::vector<uint8_t>().swap(f->FWriteBuffer);
        }
    };
    if (Exclusive()) {
        // The queue is rebuilt from FBuffers, so it comes out in block order and neighbours merge
        // into longer runs. Blocks still in use are left for a later flush. A shared file keeps
        // the order in which blocks were released.
        FWriteBuffers.clear();
        for (TBuffer* b : FBuffers)
            if (b->WriteFlag() && b->UseCount() == 0) FWriteBuffers.push_back(b);
    }
    if (FWriteBuffers.empty()) return false;
    Cleanup cleanup{this};
    const int32_t blockSize = IOBlockSize();
    size_t start = 0;
    while (start < FWriteBuffers.size()) {
        // Consecutive numbers form one write: a queue of 3, 4, 5, 9 gives two writes, of three
        // blocks and of one.
        size_t end = start + 1;
        while (end < FWriteBuffers.size() && FWriteBuffers[end]->Number() == FWriteBuffers[end - 1]->Number() + 1) ++end;
        for (size_t k = start; k < end; ++k)
            if (FWriteBuffers[k]->UseCount() > 0) BuffersCorrupt();
        size_t runBytes = (end - start) * static_cast<size_t>(blockSize);
        if (runBytes > static_cast<size_t>(INT32_MAX)) BuffersCorrupt();
        // The zero fill means that bytes of a slot not covered by TBuffer::Write go out as zeros.
        FWriteBuffer.assign(runBytes, 0);
        for (size_t k = start; k < end; ++k) {
            TBuffer* b = FWriteBuffers[k];
            b->Write(FWriteBuffer.data() + (k - start) * static_cast<size_t>(blockSize));
            // A block written while a read of it is staged keeps its contents over that read's old data.
            int64_t pos = HeaderSize() + static_cast<int64_t>(b->Number() - 1) * blockSize;
            if (FReadSize > 0 && pos >= FReadFilePos && pos < FReadFilePos + FReadSize) b->SetReadFlag(true);
        }
        UnderFileLock([&] {
            Seek(HeaderSize() + static_cast<int64_t>(FWriteBuffers[start]->Number() - 1) * blockSize, 0);
            Write(FWriteBuffer.data(), static_cast<int32_t>(runBytes));
            if (FDataTable) FDataTable->SetWrittenTo();
        });
        ++FWrites;
        start = end;
    }
    return true;
}

// Deletes blocks whatever their state, so dirty contents are lost and pointers still held by
// callers become invalid.
void TBufferedFile::FreeBuffers() {
    for (TBuffer* b : FBuffers) delete b;
    FBuffers.clear();
    FWriteBuffers.clear();
    FFirstBuffer = FLastBuffer = nullptr;
}

bool TBufferedFile::DiscardLRUBuffer() {
    TBuffer* victim = FindLRUBuffer();
    if (!victim && Exclusive() && FlushBuffers()) victim = FindLRUBuffer();
    if (!victim) return false;
    RemoveFromMRU(victim);
    size_t i;
    if (!FindBuffer(victim->Number(), i) || FBuffers[i] != victim) BuffersCorrupt();
    FBuffers.erase(FBuffers.begin() + static_cast<ptrdiff_t>(i));
    delete victim;
    return true;
}

void TBufferedFile::AdjustBuffers() {
    int32_t target = std::max(CalcMaxBuffers(), 1);
    while (target < static_cast<int32_t>(FBuffers.size()))
        if (!DiscardLRUBuffer()) break;
    // Blocks that could not be discarded still count: with a target of 50 and 60 blocks left, the
    // capacity becomes 60.
    FBuffersCapacity = std::max(static_cast<int32_t>(FBuffers.size()), target);
}

}  // namespace korvel
