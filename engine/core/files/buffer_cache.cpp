#include "engine/core/files/buffer_cache.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cassert>
#include <climits>
#include <cstring>

#include "engine/core/engine/errors.h"
#include "engine/core/files/base_file.h"
#include "engine/core/files/memory_budget.h"
#include "engine/core/files/write_journal.h"
#include "engine/lib/support/engine_error.h"
#include "platform/os/memory.h"

namespace korvel {

namespace {
// The least a walk's miss reads at once (the cache's read-ahead may allow more).
constexpr int32_t kReadWindowBytes = 64 * 1024;
// A cache held whole that lets go of this much gives the heap back.
constexpr int64_t kReleaseAfterBytes = int64_t{1} << 20;
}  // namespace

// ---------------------------------------------------------------------------------------------
// TBuffer
// ---------------------------------------------------------------------------------------------

TBuffer::TBuffer(TBufferedFile* owner) : FBufferedFile(owner) { SetSize(owner ? owner->BufferSize() : 0); }

uint64_t TBuffer::NextVersion() {
    // Sessions run on their own threads, each with its own caches; the numbers only have to be unique.
    static std::atomic<uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

void TBuffer::SetSize(int32_t v) {
    if (v < 0) v = 0;
    if (v > FBufferSize) {
        // The old bytes are kept and the new ones zeroed, each written once.
        auto grown = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(v));
        if (FBufferSize > 0) std::memcpy(grown.get(), FBuffer.get(), static_cast<size_t>(FBufferSize));
        std::memset(grown.get() + FBufferSize, 0, static_cast<size_t>(v - FBufferSize));
        FKnownZero = FKnownZero || FBufferSize == 0;
        FBuffer = std::move(grown);
        FBufferSize = v;
    }
    FSize = v;
    FVersion = 0;
}

void TBuffer::Initialize(uint8_t definitionPos) {
    // A buffer just made (or cleared and not written since) is zero already; one whose kind writes
    // every byte before reading it keeps its old bytes.
    if (FWritesBeforeReads) {
        Prepare(definitionPos);
        return;
    }
    if (FBufferSize > 0 && !FKnownZero) std::memset(FBuffer.get(), 0, static_cast<size_t>(FBufferSize));
    FKnownZero = true;
    Prepare(definitionPos);
}

void TBuffer::Prepare(uint8_t) {
    FVersion = 0;
    FWriteFlag = false;
    FReadFlag = false;
    FIsDirty = false;
}

void TBuffer::Read(const uint8_t* readBuffer) {
    if (FUseCount > 0 || FIsDirty || FReadFlag) {
        FReadFlag = false;
        return;
    }
    std::memcpy(Buffer(), readBuffer, static_cast<size_t>(std::min(FSize, FBufferedFile->BufferSize())));
    FIsDirty = false;
    FVersion = 0;
}

void TBuffer::Write(uint8_t* writeBuffer) {
    std::memcpy(writeBuffer, FBuffer.get(), static_cast<size_t>(std::min(FSize, FBufferedFile->BufferSize())));
    FWriteFlag = false;
    FIsDirty = false;
}

void TBuffer::NoteFileImage(uint64_t epoch, const uint8_t* bytes, int32_t count) {
    if (!FImage || FImageBytes != count) {
        FImage.reset();
        FImage = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(count));
        FImageBytes = count;
    }
    std::memcpy(FImage.get(), bytes, static_cast<size_t>(count));
    FImageEpoch = epoch;
    FImageNumber = FNumber;
}

void TBuffer::Copy(const TBuffer& toCopy) {
    FIsDirty = toCopy.FIsDirty;
    FNumber = toCopy.FNumber;
    FVersion = 0;
    std::memcpy(Buffer(), toCopy.FBuffer.get(), static_cast<size_t>(std::min(FSize, toCopy.FSize)));
}

void TBuffer::CopyBuffer(const void* bufferToCopy) {
    std::memcpy(Buffer(), bufferToCopy, static_cast<size_t>(FSize));
    FIsDirty = true;
    FVersion = 0;
}

void TBuffer::CopyToBuffer(void* bufferToCopyTo) const {
    std::memcpy(bufferToCopyTo, FBuffer.get(), static_cast<size_t>(FSize));
}

bool TBuffer::IsEqualTo(const TBuffer& toCompare) const {
    return FSize == toCompare.FSize && std::memcmp(FBuffer.get(), toCompare.FBuffer.get(), static_cast<size_t>(FSize)) == 0;
}

bool TBuffer::IsEqualToBuffer(const void* bufferToCompare) const {
    return std::memcmp(FBuffer.get(), bufferToCompare, static_cast<size_t>(FSize)) == 0;
}

// ---------------------------------------------------------------------------------------------
// TBufferedFile
// ---------------------------------------------------------------------------------------------

TBufferedFile::TBufferedFile(IBufferedFileOwner* owner) : TEngineFile(owner), FDataTable(owner) {}

TBufferedFile::~TBufferedFile() {
    FreeBuffers();
    // Nobody can release a buffer of a file that is going away.
    for (TBuffer* b : FDiscardedBuffers) delete b;
    FDiscardedBuffers.clear();
    if (FIsOpen) {
        try {
            TEngineFile::CloseFile();
        } catch (...) {
            // A destructor must not throw; the system releases the handle with the process.
        }
    }
}

int32_t TBufferedFile::Read(void* buffer, int32_t numBytes, bool ignoreLessBytes) {
    TWriteJournal* journal = TWriteJournal::Active();
    if (journal && !journal->Touches(this)) journal = nullptr;
    // A commit of this process left for replay is read through until the replay (its writes are
    // older than those of the active journal).
    const bool left = !FInMemory && TLeftCommits::Touches(this);
    if (!journal && !left) return TEngineFile::Read(buffer, numBytes, ignoreLessBytes);
    const int64_t position = GetPos();
    int32_t n = TEngineFile::Read(buffer, numBytes, true);
    if (left) n = TLeftCommits::Overlay(this, position, static_cast<uint8_t*>(buffer), numBytes, n);
    if (journal) n = journal->Overlay(this, position, static_cast<uint8_t*>(buffer), numBytes, n);
    Seek(position + n, 0);
    if (n != numBytes && !ignoreLessBytes) RaiseFileError(KORVEL_READERR);
    return n;
}

int32_t TBufferedFile::ReadAtPosition(int64_t position, void* buffer, int32_t numBytes, bool ignoreLessBytes) {
    // Bytes a journal or a commit left for replay may stand for are read through Read, which lays
    // them over the file's.
    const TWriteJournal* journal = TWriteJournal::Active();
    if ((journal && journal->Touches(this)) || (!FInMemory && TLeftCommits::Touches(this)))
        return SeekAndRead(position, buffer, numBytes, ignoreLessBytes);
    return TEngineFile::ReadAtPosition(position, buffer, numBytes, ignoreLessBytes);
}

int64_t TBufferedFile::GetSize() {
    const int64_t size = TEngineFile::GetSize();
    return !FInMemory && TLeftCommits::Touches(this) ? TLeftCommits::Size(this, size) : size;
}

void TBufferedFile::ForgetImagesReached(int64_t position, int32_t numBytes) {
    // A write of blocks other than a flush's kept run (or a cut) leaves the buffers' images unsure.
    if (numBytes <= 0 || position + numBytes > HeaderSize()) ForgetFileImages();
}

void TBufferedFile::DropStoredReached(int64_t position, int32_t numBytes) {
    // A write that reaches the window's blocks (or cuts the file) makes its bytes stale.
    if (FWindowCount > 0 &&
        (numBytes <= 0 ||
         (position < FWindowPos + static_cast<int64_t>(FWindowCount) * FWindowBlockSize && position + numBytes > FWindowPos)))
        DropWindow();
    if (FSegmentBytesHeld > 0) DropSegmentsReached(position, numBytes);
}

void TBufferedFile::Write(const void* buffer, int32_t numBytes) {
    TWriteJournal* journal = FInMemory || !FIsOpen ? nullptr : TWriteJournal::Active();
    const int64_t position = journal || FWindowCount > 0 || FSegmentBytesHeld > 0 || KeepsFileImages() ? GetPos() : 0;
    DropStoredReached(position, numBytes);
    ForgetImagesReached(position, numBytes);
    if (!journal || !journal->Capture(this, position, buffer, numBytes)) {
        TEngineFile::Write(buffer, numBytes);
        return;
    }
    Seek(position + numBytes, 0);
}

void TBufferedFile::WriteAtPosition(int64_t position, const void* buffer, int32_t numBytes) {
    TWriteJournal* journal = FInMemory || !FIsOpen ? nullptr : TWriteJournal::Active();
    DropStoredReached(position, numBytes);
    ForgetImagesReached(position, numBytes);
    if (!journal || !journal->Capture(this, position, buffer, numBytes)) {
        TEngineFile::WriteAtPosition(position, buffer, numBytes);
        return;
    }
    Seek(position + numBytes, 0);
}

void TBufferedFile::WriteKeptAtPosition(int64_t position, const void* buffer, int32_t numBytes) {
    // The buffers' images took these bytes when they were kept.
    DropStoredReached(position, numBytes);
    TEngineFile::WriteAtPosition(position, buffer, numBytes);
}

void TBufferedFile::Flush() {
    TWriteJournal* journal = FInMemory ? nullptr : TWriteJournal::Active();
    if (journal && journal->Touches(this))
        journal->RequestSync();
    else
        TEngineFile::Flush();
}

void TBufferedFile::RaiseTableError(uint16_t code) const {
    TErrorContext context;
    context.TableName = TableName();
    context.DatabaseName = ProperDataDirectoryName();
    RaiseError(code, context);
}

int32_t TBufferedFile::CalcMaxBuffersFor(int32_t bufferSize, int32_t maxBufferSize, int32_t maxBufferCount,
                                         int32_t bufferObjectSize) {
    int64_t n = bufferSize > 0 ? static_cast<int64_t>(maxBufferSize) / (static_cast<int64_t>(bufferSize) + bufferObjectSize)
                               : maxBufferCount;
    return static_cast<int32_t>(std::max<int64_t>(std::min<int64_t>(n, maxBufferCount), 1));
}

void TBufferedFile::OpenFile() {
    if (FIsOpen) return;
    ForgetFileImages();
    TEngineFile::OpenFile();
}

void TBufferedFile::CloseFile() {
    if (FIsOpen) FreeBuffers();
    TEngineFile::CloseFile();
}

int32_t TBufferedFile::GetCursorReadAhead(TDataCursor*, uint8_t, int32_t) { return 1; }

void TBufferedFile::InitializeBuffers() {
    FCacheHits = FCacheMisses = FReads = FWrites = 0;
    FBuffersCapacity = FConfiguredCapacity = std::max(CalcMaxBuffers(), 1);
    FWriteBuffers.reserve(static_cast<size_t>(FBuffersCapacity));
    FReadAheadBuffers = CalcReadAheadBuffers();
}

void TBufferedFile::CutFile(int64_t newSize) {
    UnderFileLock([&] {
        Seek(newSize, 0);
        Write(nullptr, 0);
        if (FDataTable && FDataTable->ForceBufferFlush()) Flush();
    });
}

void TBufferedFile::ClearHeader() {
    CutFile(HeaderSize());
    if (FDataTable) FDataTable->SetWrittenTo();
}

// ---- TBufferIndex ----

TBuffer* TBufferedFile::TBufferIndex::Find(int32_t number) const {
    if (FSlots.empty()) return nullptr;
    const size_t mask = FSlots.size() - 1;
    for (size_t i = Home(number);; i = (i + 1) & mask) {
        const TSlot& s = FSlots[i];
        if (!s.Buffer) return nullptr;
        if (s.Number == number) return s.Buffer;
    }
}

void TBufferedFile::TBufferIndex::Rehash(size_t slots) {
    std::vector<TSlot> old = std::move(FSlots);
    FSlots.assign(slots, TSlot{});
    FShift = 64u - static_cast<unsigned>(std::countr_zero(FSlots.size()));
    const size_t mask = FSlots.size() - 1;
    for (const TSlot& s : old) {
        if (!s.Buffer) continue;
        size_t i = Home(s.Number);
        while (FSlots[i].Buffer) i = (i + 1) & mask;
        FSlots[i] = s;
    }
}

bool TBufferedFile::TBufferIndex::Insert(int32_t number, TBuffer* buffer) {
    if ((FCount + 1) * 2 > FSlots.size()) Rehash(FSlots.empty() ? 16 : FSlots.size() * 2);
    const size_t mask = FSlots.size() - 1;
    size_t i = Home(number);
    for (; FSlots[i].Buffer; i = (i + 1) & mask)
        if (FSlots[i].Number == number) return false;
    FSlots[i] = TSlot{number, buffer};
    ++FCount;
    return true;
}

bool TBufferedFile::TBufferIndex::Erase(int32_t number, const TBuffer* buffer) {
    if (FSlots.empty()) return false;
    const size_t mask = FSlots.size() - 1;
    size_t i = Home(number);
    for (;; i = (i + 1) & mask) {
        if (!FSlots[i].Buffer) return false;
        if (FSlots[i].Number == number) break;
    }
    if (FSlots[i].Buffer != buffer) return false;
    // Close the gap: move back every following entry of the run that may not sit after it.
    for (size_t j = (i + 1) & mask; FSlots[j].Buffer; j = (j + 1) & mask) {
        const size_t home = Home(FSlots[j].Number);
        // The entry at j stays when its home lies cyclically in (i, j].
        const bool stays = i <= j ? (home > i && home <= j) : (home > i || home <= j);
        if (stays) continue;
        FSlots[i] = FSlots[j];
        i = j;
    }
    FSlots[i] = TSlot{};
    --FCount;
    // A table left mostly empty (the cache shrank after a batch of dirty blocks was written) is made
    // smaller, so that lookups stay within a few cache lines; the cost is paid by the removals
    // that emptied it.
    if (FSlots.size() > 64 && FCount * 8 < FSlots.size()) Rehash(std::max<size_t>(64, std::bit_ceil(FCount * 4)));
    return true;
}

void TBufferedFile::TBufferIndex::Clear(bool keepSlots) {
    if (keepSlots && FSlots.size() <= 64) {
        std::fill(FSlots.begin(), FSlots.end(), TSlot{});
        FCount = 0;
        return;
    }
    std::vector<TSlot>().swap(FSlots);
    FShift = 63;
    FCount = 0;
}

// ---- The cache ----

TBuffer* TBufferedFile::CachedBuffer(int32_t number) const { return FindBuffer(number); }

TBuffer* TBufferedFile::FindBuffer(int32_t number) const { return FBuffers.Find(number); }

TBuffer* TBufferedFile::FindMRUBuffer(int32_t number) const {
    TBuffer* b = FFirstBuffer;
    for (int i = 0; b && i < MRUBuffers(); ++i, b = b->NextBuffer())
        if (b->Number() == number) return b;
    return nullptr;
}

TBuffer* TBufferedFile::FindLRUBuffer() {
    // Dirty and pinned buffers cannot be taken (queued ones are not on the list at all). Each one
    // passed goes to the front, so that the next search does not walk over it again. The walk ends
    // when it comes back to the first buffer it moved.
    TBuffer* firstMoved = nullptr;
    for (TBuffer* b = FLastBuffer; b && b != firstMoved;) {
        if (!b->IsDirty() && b->UseCount() == 0) return b;
        TBuffer* prev = b->PrevBuffer();
        MoveToFront(b);
        if (!firstMoved) firstMoved = b;
        b = prev;
    }
    return nullptr;
}

void TBufferedFile::AddToMRU(TBuffer* buffer) {
    buffer->SetListed(true);
    buffer->SetPrevBuffer(nullptr);
    buffer->SetNextBuffer(FFirstBuffer);
    if (FFirstBuffer) FFirstBuffer->SetPrevBuffer(buffer);
    FFirstBuffer = buffer;
    if (!FLastBuffer) FLastBuffer = buffer;
}

void TBufferedFile::RemoveFromMRU(TBuffer* buffer) {
    if (!buffer->Listed()) return;
    buffer->SetListed(false);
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
    if (buffer == FFirstBuffer || !buffer->Listed()) return;
    RemoveFromMRU(buffer);
    AddToMRU(buffer);
}

void TBufferedFile::MoveToBack(TBuffer* buffer) {
    if (buffer == FLastBuffer || !buffer->Listed()) return;
    RemoveFromMRU(buffer);
    buffer->SetListed(true);
    buffer->SetNextBuffer(nullptr);
    buffer->SetPrevBuffer(FLastBuffer);
    if (FLastBuffer) FLastBuffer->SetNextBuffer(buffer);
    FLastBuffer = buffer;
    if (!FFirstBuffer) FFirstBuffer = buffer;
}

void TBufferedFile::InsertBuffer(TBuffer* buffer) {
    if (!FBuffers.Insert(buffer->Number(), buffer)) BuffersCorrupt();
}

void TBufferedFile::RemoveBuffer(TBuffer* buffer) {
    if (!FBuffers.Erase(buffer->Number(), buffer)) BuffersCorrupt();
    if (buffer->WriteFlag()) {
        // Only a clean buffer leaves the cache; one still queued must not be written later.
        auto w = std::find(FWriteBuffers.begin(), FWriteBuffers.end(), buffer);
        if (w != FWriteBuffers.end()) FWriteBuffers.erase(w);
        buffer->SetWriteFlag(false);
    }
}

TBuffer* TBufferedFile::AddNewBuffer(uint8_t definitionPos, int32_t bufferNum) {
    std::unique_ptr<TBuffer> b;
    if (!FSpareBuffers.empty()) {
        // A kept allocation starts as a new buffer does: the full size, zero bytes, no state.
        b = std::move(FSpareBuffers.back());
        FSpareBuffers.pop_back();
        b->SetSize(BufferSize());
        b->Initialize(definitionPos);
    } else {
        // A table's cache is bounded by its configured size and shared by whoever reads the table:
        // its blocks are counted against nobody's work. A private result holding every block counts
        // them against its session (see ChargeBufferAll) and gives them back when asked.
        TTrackedScope shared(FBufferAll ? TTrackedScope::Current() : nullptr);
        b = CreateBuffer();
        b->Prepare(definitionPos);  // its bytes are zero from the allocation
    }
    b->DropFileImage();
    b->SetNumber(bufferNum);
    TBuffer* raw = b.release();
    AddToMRU(raw);
    return raw;
}

TBuffer* TBufferedFile::RecycleBuffer(uint8_t definitionPos, int32_t bufferNum, bool filledByRead) {
    TBuffer* victim = nullptr;
    if (Exclusive() && !WritesOnlyThroughFlush()) {
        if (!FBufferAll) {
            victim = FindLRUBuffer();
            if (!victim && FlushBuffers()) victim = FindLRUBuffer();
        }
    } else if (Exclusive() && FBufferAll) {
        if (!ChargeBufferAll(BufferExpand())) {
            StopBufferingAll();
            victim = FindLRUBuffer();
            if (!victim && FlushBuffers()) victim = FindLRUBuffer();
        }
    } else if (static_cast<int64_t>(FWriteBuffers.size()) + FReadAheadBuffers < static_cast<int64_t>(FBuffers.Size())) {
        // A shared or journalled file never writes to make room: its dirty blocks wait for the
        // table's flush.
        victim = FindLRUBuffer();
    }
    if (!victim) {
        FBuffersCapacity += BufferExpand();
        return AddNewBuffer(definitionPos, bufferNum);
    }
    RemoveBuffer(victim);
    MoveToFront(victim);
    // A block read into the buffer overwrites every byte it shows; any other starts from zeros.
    if (filledByRead)
        victim->Prepare(definitionPos);
    else
        victim->Initialize(definitionPos);
    victim->DropFileImage();
    victim->SetNumber(bufferNum);
    return victim;
}

int32_t TBufferedFile::WholeFileBlocks() {
    // A file in memory, or a private temporary one (held in memory, then read through a mapping),
    // is read without a system call: a second copy of it would buy nothing.
    if (!CachesSmallFileWhole() || FInMemory) return 0;
    if (const TBaseFile* base = BaseFile(); base && base->BeganInMemory()) return 0;
    const int64_t used = IOBlocksUsed();
    const int64_t limit = std::min<int64_t>(static_cast<int64_t>(FConfiguredCapacity) * kWholeFileFactor,
                                            kWholeFileBytes / std::max(IOBlockSize(), 1));
    return used <= limit ? static_cast<int32_t>(used) : 0;
}

TBuffer* TBufferedFile::AllocateBuffer(uint8_t definitionPos, int32_t bufferNum, bool filledByRead) {
    const auto size = static_cast<int32_t>(FBuffers.Size());
    if (size < FBuffersCapacity || size < WholeFileBlocks()) {
        // A cache held whole counts each buffer it adds, also within its configured size.
        if (!FBufferAll || ChargeBufferAll(1)) return AddNewBuffer(definitionPos, bufferNum);
        StopBufferingAll();
        if (size == 0) return AddNewBuffer(definitionPos, bufferNum);
    }
    return RecycleBuffer(definitionPos, bufferNum, filledByRead);
}

TBuffer* TBufferedFile::AllocateAndInsertBuffer(uint8_t definitionPos, int32_t bufferNum, bool filledByRead) {
    TBuffer* b = AllocateBuffer(definitionPos, bufferNum, filledByRead);
    try {
        InsertBuffer(b);
    } catch (...) {
        RemoveFromMRU(b);
        delete b;
        throw;
    }
    return b;
}

bool TBufferedFile::GetBuffer(TDataCursor* dataCursor, uint8_t definitionPos, int32_t bufferNum, bool readAhead,
                              uint8_t direction, TBuffer*& bufferToGet) {
    bufferToGet = nullptr;
    if (bufferNum <= 0) BuffersCorrupt();
    int32_t used = IOBlocksUsed();
    if (used < INT32_MAX && bufferNum == used + 1) {
        // A new block at the end: nothing to read.
        CheckMaximumSize();
        TBuffer* b = AllocateAndInsertBuffer(definitionPos, bufferNum, false);
        b->IncUseCount();
        ++FCacheHits;
        IncIOBlocksUsed();
        bufferToGet = b;
        return true;
    }
    TBuffer* b = FindMRUBuffer(bufferNum);
    if (!b) b = FindBuffer(bufferNum);
    if (b) {
        // A block cached before the file's blocks grew (a header mend changed their size) is never
        // handed out: its holder would read and write past its bytes.
        assert(b->Capacity() >= BufferSize());
        MoveToFront(b);
        ++FCacheHits;
        b->IncUseCount();
        bufferToGet = b;
        return true;
    }
    if (FDataTable && !FDataTable->StrictChangeDetection() && !FDataTable->LockBeforeMiss(dataCursor)) return false;
    // The change check may have re-read the header and dropped the cache: take the block count again.
    used = IOBlocksUsed();
    if (bufferNum > used) BuffersCorrupt();  // a block the file does not contain
    int64_t count = 1;
    if (readAhead && direction != 0) {
        count = GetCursorReadAhead(dataCursor, direction, FReadAheadBuffers);
        // Forward: never past the last block; backward: never before block 1.
        count = std::min<int64_t>(count, direction == 1 ? static_cast<int64_t>(used) - bufferNum + 1 : bufferNum);
        int64_t maxBlocks = INT32_MAX / std::max(IOBlockSize(), 1);
        count = std::clamp<int64_t>(count, 1, std::max<int64_t>(maxBlocks, 1));
        // Stop before the nearest cached block in the read's direction (above forward, below backward).
        const int32_t step = direction == 1 ? 1 : -1;
        for (int64_t k = 1; k < count; ++k)
            if (FBuffers.Find(static_cast<int32_t>(bufferNum + step * k))) {
                count = k;
                break;
            }
    }
    b = ReadBuffers(definitionPos, bufferNum, direction, static_cast<int32_t>(count));
    if (!b || b->Number() != bufferNum) BuffersCorrupt();
    // A block read alone (a lookup's leaf page or record) waits at the end of the list: the next miss
    // takes its buffer unless a hit moved it forward first. The pages every lookup passes through (an
    // index's upper levels, pinned while their child is read, which moves them forward) stay cached
    // rather than giving way to leaves read once.
    if (count == 1) MoveToBack(b);
    b->IncUseCount();
    bufferToGet = b;
    return true;
}

uint8_t* TBufferedFile::ResizeReadBuffer(int32_t size) {
    if (size > FReadBufferSize) {
        FReadBuffer.reset();
        FReadBufferSize = 0;
        FReadBuffer = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(size));
        FReadBufferSize = size;
    }
    return FReadBuffer.get();
}

uint8_t* TBufferedFile::ResizeWriteBuffer(size_t size) {
    if (size > FWriteBufferSize) {
        FWriteBuffer.reset();
        FWriteBufferSize = 0;
        FWriteBuffer = std::make_unique_for_overwrite<uint8_t[]>(size);
        FWriteBufferSize = size;
    }
    return FWriteBuffer.get();
}

TBuffer* TBufferedFile::ReadBuffers(uint8_t definitionPos, int32_t bufferNum, uint8_t direction, int32_t count,
                                    bool segmentTried) {
    struct Reset {
        TBufferedFile* f;
        ~Reset() {
            f->FReadSize = 0;
            f->FReadFilePos = 0;
        }
    } reset{this};
    ++FCacheMisses;
    const int32_t blockSize = IOBlockSize();
    int32_t first;
    if (direction == 2) {
        FReadFilePos = HeaderSize() + static_cast<int64_t>(bufferNum) * blockSize - static_cast<int64_t>(count) * blockSize;
        first = bufferNum - count + 1;
    } else {
        FReadFilePos = HeaderSize() + static_cast<int64_t>(bufferNum - 1) * blockSize;
        first = bufferNum;
    }
    uint8_t* data = ResizeReadBuffer(count * blockSize);
    FReadSize = count * blockSize;
    int32_t n = 0;
    // A lone block may come from its segment; it is copied first, since placing it in the cache may
    // write another block and drop the segment.
    const uint8_t* stored = nullptr;
    if (count == 1) {
        stored = SegmentBlock(bufferNum);
        if (stored)
            ++FSegmentHits;
        else if (!segmentTried)
            stored = ReadSegment(bufferNum);
        // A block of the window a walk just read (a row it passes being changed) needs no read.
        if (!stored) stored = StoredBlock(bufferNum);
    }
    if (stored) {
        std::memcpy(data, stored, static_cast<size_t>(blockSize));
        n = blockSize;
    } else {
        bool ignoreLessBytes = (Exclusive() || (FDataTable && FDataTable->InTransaction())) &&
                               (FDataTable && FDataTable->WrittenTo());
        n = ReadAtPosition(FReadFilePos, data, FReadSize, ignoreLessBytes);
        ++FReads;
        FTotalReads += n;
    }
    // Only whole blocks are taken from a short read.
    int32_t whole = n / blockSize;
    int32_t last = first + whole - 1;
    TBuffer* result = nullptr;
    auto place = [&](int32_t number) {
        const uint8_t* slice = data + static_cast<size_t>(number - first) * static_cast<size_t>(blockSize);
        TBuffer* b = FindBuffer(number);
        // The bytes just read are the block as the file holds it, unless a write of the block came
        // after this read was staged.
        const bool image = !stored && KeepsFileImages();
        if (!b) {
            b = AllocateAndInsertBuffer(definitionPos, number, true);
            if (image) b->NoteFileImage(FImageEpoch, slice, blockSize);
            try {
                b->Read(slice);
            } catch (...) {
                // A damaged block does not stay cached (as zeros, or with the bytes of the buffer's last
                // block): the next access reads it again and reports the damage at once.
                FBuffers.Erase(number, b);  // just placed, and neither pinned nor queued
                RemoveFromMRU(b);
                delete b;
                throw;
            }
        } else {
            if (image && !b->ReadFlag()) b->NoteFileImage(FImageEpoch, slice, blockSize);
            b->Read(slice);
        }
        // Every kind's read of the file's bytes gives a new version (a refresh skipped for a pinned or
        // dirty buffer only costs a copy kept elsewhere).
        b->Changed();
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

bool TBufferedFile::CopyBlock(TDataCursor* dataCursor, uint8_t definitionPos, int32_t bufferNum, bool readAhead,
                              uint8_t direction, uint8_t* into, int32_t bytes) {
    if (readAhead && direction != 0) {
        if (const uint8_t* w = WindowBlock(bufferNum)) {
            // A block in the window lies in the file (a cut drops the window); a cached buffer of
            // it still wins.
            TBuffer* b = FBuffers.Size() > 0 ? FindBuffer(bufferNum) : nullptr;
            if (b) MoveToFront(b);
            ++FCacheHits;
            std::memcpy(into, b ? b->Buffer() : w, static_cast<size_t>(std::clamp(bytes, 0, FWindowBufferSize)));
            return true;
        }
        if (const uint8_t* s = SegmentBlock(bufferNum)) {
            TBuffer* b = FBuffers.Size() > 0 ? FindBuffer(bufferNum) : nullptr;
            ++FCacheHits;
            ++FSegmentHits;
            if (b) {
                MoveToFront(b);
                std::memcpy(into, b->Buffer(), static_cast<size_t>(std::clamp(bytes, 0, BufferSize())));
            } else {
                CopySegmentBlock(s, into, bytes);
            }
            return true;
        }
    }
    bytes = std::clamp(bytes, 0, BufferSize());
    if (!readAhead || direction == 0 || bufferNum <= 0 || bufferNum > IOBlocksUsed()) {
        TBuffer* b = nullptr;
        if (!GetBuffer(dataCursor, definitionPos, bufferNum, readAhead, direction, b)) return false;
        std::memcpy(into, b->Buffer(), static_cast<size_t>(bytes));
        PutBuffer(b);
        return true;
    }
    TBuffer* b = FBuffers.Size() > 0 ? FindBuffer(bufferNum) : nullptr;
    if (b) {
        MoveToFront(b);
        ++FCacheHits;
        std::memcpy(into, b->Buffer(), static_cast<size_t>(bytes));
        return true;
    }
    if (FDataTable && !FDataTable->StrictChangeDetection() && !FDataTable->LockBeforeMiss(dataCursor)) return false;
    // The change check may have re-read the header and dropped the cache: take the block count again.
    const int32_t used = IOBlocksUsed();
    if (bufferNum > used) BuffersCorrupt();
    // Forward: never past the last block; backward: never before block 1.
    const int32_t blockSize = std::max(IOBlockSize(), 1);
    const int32_t limit = std::max(FReadAheadBuffers, kReadWindowBytes / blockSize);
    const int32_t count = std::clamp(GetCursorReadAhead(dataCursor, direction, limit), 1,
                                     std::max(std::min(direction == 2 ? bufferNum : used - bufferNum + 1,
                                                       INT32_MAX / blockSize),
                                              1));
    if (count == 1) {
        if (const uint8_t* s = ReadSegment(bufferNum)) {
            CopySegmentBlock(s, into, bytes);
            return true;
        }
        // A lone block goes through the cache like any other read.
        b = ReadBuffers(definitionPos, bufferNum, direction, 1, true);
        if (!b || b->Number() != bufferNum) BuffersCorrupt();
        std::memcpy(into, b->Buffer(), static_cast<size_t>(bytes));
        return true;
    }
    std::memcpy(into, ReadWindow(bufferNum, direction, count), static_cast<size_t>(bytes));
    return true;
}

const uint8_t* TBufferedFile::ReadWindow(int32_t bufferNum, uint8_t direction, int32_t count) {
    DropWindow();
    ++FCacheMisses;
    const int32_t blockSize = IOBlockSize();
    const int32_t first = direction == 2 ? bufferNum - count + 1 : bufferNum;
    const int64_t position = HeaderSize() + static_cast<int64_t>(first - 1) * blockSize;
    const int32_t size = count * blockSize;
    if (size > FWindowBytes) {
        FWindow.reset();
        FWindowBytes = 0;
        FWindow = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(size));
        FWindowBytes = size;
    }
    const bool ignoreLessBytes = (Exclusive() || (FDataTable && FDataTable->InTransaction())) &&
                                 (FDataTable && FDataTable->WrittenTo());
    const int32_t n = SeekAndRead(position, FWindow.get(), size, ignoreLessBytes);
    ++FReads;
    FTotalReads += n;
    // Only whole blocks are taken from a short read, and the block asked for must be one of them.
    const int32_t whole = std::max(n, 0) / blockSize;
    if (bufferNum - first >= whole) BuffersCorrupt();
    for (int32_t k = 0; k < whole; ++k) DecodeBlock(FWindow.get() + static_cast<size_t>(k) * blockSize);
    FWindowFirst = first;
    FWindowPos = position;
    FWindowBlockSize = blockSize;
    FWindowBufferSize = BufferSize();
    FWindowCount = whole;
    return FWindow.get() + static_cast<size_t>(bufferNum - first) * blockSize;
}

const uint8_t* TBufferedFile::ReadSegment(int32_t bufferNum) {
    if (FLoneMisses < kLoneMissesBeforeSegments) {
        ++FLoneMisses;
        return nullptr;
    }
    if (FSegmentReads >= kLoneMissesBeforeSegments && FSegmentHits < FSegmentReads) return nullptr;
    // Blocks too large for a segment (index pages) are never read in one.
    const int32_t blockSize = IOBlockSize();
    if (blockSize <= 0 || blockSize > kSegmentBytes / 4) return nullptr;
    // A file in memory or mapped needs no copy, and one the cache holds whole needs none either.
    if (!CachesSmallFileWhole() || FInMemory) return nullptr;
    if (const TBaseFile* base = BaseFile(); base && base->BeganInMemory()) return nullptr;
    if (WholeFileBlocks() > 0) return nullptr;
    if (FSegmentBytesHeld > 0 && (FSegmentBlockSize != blockSize || FSegmentBase != HeaderSize() ||
                                  FSegmentBufferSize != BufferSize()))
        DropSegments();
    const int32_t each = kSegmentBytes / blockSize;
    if (FSegmentBytesHeld + static_cast<int64_t>(each) * blockSize > kSegmentCacheBytes) return nullptr;
    const int32_t number = (bufferNum - 1) / each;
    const int32_t first = number * each + 1;
    const int32_t count = std::min(each, IOBlocksUsed() - first + 1);
    if (count <= 1) return nullptr;
    const int32_t size = count * blockSize;
    auto bytes = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(size));
    const int64_t position = HeaderSize() + static_cast<int64_t>(first - 1) * blockSize;
    int32_t n = 0;
    const uint8_t* windowed = StoredBlock(first);
    if (windowed && windowed == WindowBlock(first) && WindowBlock(first + count - 1)) {
        // The walk that missed just read these blocks into its window: the segment is copied from
        // there (a window block is the block as stored when StoredBlock offers it).
        std::memcpy(bytes.get(), windowed, static_cast<size_t>(size));
        n = size;
    } else {
        // A short read keeps the whole blocks it brought; without the block asked for, the lone read
        // that follows reports the fault.
        n = SeekAndRead(position, bytes.get(), size, true);
        ++FReads;
        FTotalReads += n;
    }
    ++FCacheMisses;
    ++FSegmentReads;
    const int32_t whole = std::max(n, 0) / blockSize;
    if (bufferNum - first >= whole) return nullptr;
    if (FSegmentBytesHeld == 0) {
        FSegmentBlocksEach = each;
        FSegmentBlockSize = blockSize;
        FSegmentBufferSize = BufferSize();
        FSegmentBase = HeaderSize();
    }
    if (FSegments.size() <= static_cast<size_t>(number)) FSegments.resize(static_cast<size_t>(number) + 1);
    TSegment& segment = FSegments[static_cast<size_t>(number)];
    FSegmentBytesHeld += size - segment.Size;
    segment.Bytes = std::move(bytes);
    segment.Blocks = whole;
    segment.Size = size;
    return segment.Bytes.get() + static_cast<size_t>(bufferNum - first) * blockSize;
}

const uint8_t* TBufferedFile::StoredBlock(int32_t bufferNum) const {
    int32_t blocks = 0;
    return StoredSpan(bufferNum, bufferNum, blocks);
}

const uint8_t* TBufferedFile::StoredSpan(int32_t bufferNum, int32_t last, int32_t& blocks) const {
    // Held bytes of another geometry (the file was restructured since) do not count.
    const int32_t blockSize = IOBlockSize();
    blocks = 0;
    if (FSegmentBytesHeld > 0 && FSegmentBlockSize == blockSize && FSegmentBase == HeaderSize())
        if (const uint8_t* s = SegmentBlock(bufferNum)) {
            const int32_t number = (bufferNum - 1) / FSegmentBlocksEach;
            const int32_t end = number * FSegmentBlocksEach + FSegments[static_cast<size_t>(number)].Blocks;
            blocks = std::min(end, last) - bufferNum + 1;
            return s;
        }
    if (FWindowCount > 0 && !DecodesBlocks() && FWindowBlockSize == blockSize &&
        FWindowPos == HeaderSize() + static_cast<int64_t>(FWindowFirst - 1) * blockSize)
        if (const uint8_t* w = WindowBlock(bufferNum)) {
            blocks = std::min(FWindowFirst + FWindowCount - 1, last) - bufferNum + 1;
            return w;
        }
    return nullptr;
}

bool TBufferedFile::StoredBlocks(int32_t first, int32_t last) const {
    for (int32_t n = first, blocks = 0; n <= last; n += blocks)
        if (!StoredSpan(n, last, blocks)) return false;
    return true;
}

void TBufferedFile::CopyStoredBlocks(int32_t first, int32_t last, uint8_t* into) {
    const auto blockSize = static_cast<size_t>(IOBlockSize());
    for (int32_t n = first, blocks = 0; n <= last; n += blocks, into += static_cast<size_t>(blocks) * blockSize) {
        const uint8_t* from = StoredSpan(n, last, blocks);
        if (!from) BuffersCorrupt();
        std::memcpy(into, from, static_cast<size_t>(blocks) * blockSize);
    }
}

void TBufferedFile::CopySegmentBlock(const uint8_t* stored, uint8_t* into, int32_t bytes) {
    if (!FSegmentScratch)
        FSegmentScratch = std::make_unique_for_overwrite<uint8_t[]>(
            static_cast<size_t>(std::max(FSegmentBlockSize, FSegmentBufferSize)));
    std::memcpy(FSegmentScratch.get(), stored, static_cast<size_t>(FSegmentBlockSize));
    DecodeBlock(FSegmentScratch.get());
    std::memcpy(into, FSegmentScratch.get(), static_cast<size_t>(std::clamp(bytes, 0, FSegmentBufferSize)));
}

void TBufferedFile::DropSegments() {
    FSegments.clear();
    FSegmentBytesHeld = 0;
    FSegmentScratch.reset();
}

void TBufferedFile::DropSegmentsReached(int64_t position, int32_t numBytes) {
    if (numBytes <= 0 || position < FSegmentBase) {
        // A cut, or a write below the blocks (never made with segments held: all of them go).
        if (numBytes <= 0 || position + numBytes > FSegmentBase) DropSegments();
        return;
    }
    const int64_t span = static_cast<int64_t>(FSegmentBlocksEach) * FSegmentBlockSize;
    const int64_t from = (position - FSegmentBase) / span;
    const int64_t to = (position + numBytes - 1 - FSegmentBase) / span;
    for (int64_t s = from; s <= to && s < static_cast<int64_t>(FSegments.size()); ++s) {
        TSegment& segment = FSegments[static_cast<size_t>(s)];
        FSegmentBytesHeld -= segment.Size;
        segment.Bytes.reset();
        segment.Blocks = 0;
        segment.Size = 0;
    }
}

void TBufferedFile::PutBuffer(TBuffer* bufferToRelease) {
    if (!bufferToRelease) return;
    bufferToRelease->DecUseCount();
    // Its holder may have written to the bytes through Buffer() without a setter of the kind.
    if (bufferToRelease->IsDirty() && !bufferToRelease->VersionedBySetters()) bufferToRelease->Changed();
    if (bufferToRelease->Discarded()) {
        // Out of the cache already: nothing is written, and the last release frees it.
        if (bufferToRelease->UseCount() == 0) {
            std::erase(FDiscardedBuffers, bufferToRelease);
            delete bufferToRelease;
        }
        return;
    }
    if (bufferToRelease->IsDirty() && !bufferToRelease->WriteFlag()) {
        FWriteBuffers.push_back(bufferToRelease);
        bufferToRelease->SetWriteFlag(true);
        RemoveFromMRU(bufferToRelease);
    }
}

bool TBufferedFile::FlushBuffers() {
    // The runs to write: an exclusive file writes its queued buffers that are not pinned, in block
    // order; a shared file writes its list in the order queued.
    std::vector<TBuffer*> exclusiveList;
    const bool exclusive = Exclusive();
    if (exclusive) {
        exclusiveList.reserve(FWriteBuffers.size());
        for (TBuffer* b : FWriteBuffers)
            if (b->WriteFlag() && b->UseCount() == 0) exclusiveList.push_back(b);
        std::sort(exclusiveList.begin(), exclusiveList.end(),
                  [](const TBuffer* a, const TBuffer* b) { return a->Number() < b->Number(); });
    }
    std::vector<TBuffer*>& list = exclusive ? exclusiveList : FWriteBuffers;
    struct Cleanup {
        TBufferedFile* f;
        bool exclusive;
        ~Cleanup() {
            if (exclusive) {
                // Buffers still flagged (pinned, or not reached after a failure) stay queued.
                std::erase_if(f->FWriteBuffers, [](const TBuffer* b) { return !b->WriteFlag(); });
            } else {
                f->FWriteBuffers.clear();
            }
        }
    } cleanup{this, exclusive};
    if (list.empty()) return false;
    const int32_t blockSize = IOBlockSize();
    // The journal that keeps this file's writes, if any.
    TWriteJournal* journal = FInMemory || !FIsOpen ? nullptr : TWriteJournal::Active();
    if (journal && !journal->KeepsWritesOf(this)) journal = nullptr;
    // Two runs a few blocks apart go out as one write when the blocks between are held as the file
    // has them (a segment or the read window): those bytes are written back unchanged, and one
    // system call replaces a write per changed record (an UPDATE of every tenth row).
    const auto gapFilled = [&](int32_t runFirst, int32_t before, int32_t after) {
        const int64_t gap = static_cast<int64_t>(after - before - 1) * blockSize;
        const int64_t run = static_cast<int64_t>(after - runFirst + 1) * blockSize;
        return after > before + 1 && gap <= kGapFillBytes && run <= kGapFilledRunBytes &&
               StoredBlocks(before + 1, after - 1);
    };
    // A flush of a few blocks (a commit of a record or a few) journals only their changed sectors;
    // one of many blocks keeps them whole: comparing and noting thousands of blocks would cost more
    // than the journal saves.
    constexpr size_t kNarrowedFlushBlocks = 64;
    const bool narrow = KeepsFileImages() && list.size() <= kNarrowedFlushBlocks;
    // The end of the last run when it was kept by the journal: the file stands there afterwards,
    // as after a write of it.
    int64_t keptEnd = -1;
    size_t start = 0;
    while (start < list.size()) {
        const int32_t first = list[start]->Number();
        size_t end = start + 1;
        while (end < list.size() && (list[end]->Number() == list[end - 1]->Number() + 1 ||
                                     gapFilled(first, list[end - 1]->Number(), list[end]->Number())))
            ++end;
        for (size_t k = start; k < end; ++k)
            if (list[k]->UseCount() > 0) BuffersCorrupt();
        const auto blocks = static_cast<size_t>(list[end - 1]->Number() - first + 1);
        size_t runBytes = blocks * static_cast<size_t>(blockSize);
        if (runBytes > static_cast<size_t>(INT32_MAX)) BuffersCorrupt();
        const int64_t position = HeaderSize() + static_cast<int64_t>(first - 1) * blockSize;
        // Under a journal the run is laid straight into the journal's kept write (dropped again
        // when laying it fails) when the journal has room at hand; otherwise it is staged, then
        // kept by the journal or written.
        uint8_t* data = journal ? journal->CaptureSpace(this, position, static_cast<int32_t>(runBytes)) : nullptr;
        struct TDropUnfilled {
            TWriteJournal* Journal;
            ~TDropUnfilled() {
                if (Journal) Journal->DropLastCapture();
            }
        } dropUnfilled{data ? journal : nullptr};
        const bool captured = data != nullptr;
        if (!captured) data = ResizeWriteBuffer(runBytes);
        for (size_t k = start + 1; k < end; ++k) {
            const int32_t gap = list[k - 1]->Number() + 1;
            if (gap < list[k]->Number())
                CopyStoredBlocks(gap, list[k]->Number() - 1,
                                 data + static_cast<size_t>(gap - first) * static_cast<size_t>(blockSize));
        }
        for (size_t k = start; k < end; ++k) {
            TBuffer* b = list[k];
            uint8_t* slice = data + static_cast<size_t>(b->Number() - first) * static_cast<size_t>(blockSize);
            // Bytes of the block beyond the buffer's contents go out as zeros, unless the buffer's
            // kind writes the whole block itself.
            const int32_t covered = std::clamp(std::min(b->Size(), BufferSize()), 0, blockSize);
            if (covered < blockSize && !b->WritesWholeBlock())
                std::memset(slice + covered, 0, static_cast<size_t>(blockSize - covered));
            b->Write(slice);
            if (!b->Listed()) AddToMRU(b);  // written: it may be recycled again
            // A block written while a read of it is staged keeps its contents over that read's old data.
            int64_t pos = HeaderSize() + static_cast<int64_t>(b->Number() - 1) * blockSize;
            if (FReadSize > 0 && pos >= FReadFilePos && pos < FReadFilePos + FReadSize) b->SetReadFlag(true);
        }
        if (captured || (journal && journal->Capture(this, position, data, static_cast<int32_t>(runBytes)))) {
            dropUnfilled.Journal = nullptr;
            if (narrow)
                NarrowKeptRun(journal, list, start, end, first, position, data);
            else
                ForgetFileImages();
            DropStoredReached(position, static_cast<int32_t>(runBytes));
            keptEnd = position + static_cast<int64_t>(runBytes);
            if (FDataTable) FDataTable->SetWrittenTo();
        } else {
            UnderFileLock([&] {
                Seek(position, 0);
                Write(data, static_cast<int32_t>(runBytes));
                if (FDataTable) FDataTable->SetWrittenTo();
            });
            keptEnd = -1;
        }
        ++FWrites;
        start = end;
    }
    if (keptEnd >= 0) Seek(keptEnd, 0);
    return true;
}

void TBufferedFile::NarrowKeptRun(TWriteJournal* journal, const std::vector<TBuffer*>& list, size_t start, size_t end,
                                  int32_t first, int64_t position, const uint8_t* data) {
    // Compared by sectors of the file: a sector a write changes is journalled whole, so that a
    // replay after a power cut rewrites every sector the disk may have been writing.
    constexpr int64_t kSector = 512;
    const int32_t blockSize = IOBlockSize();
    FNarrowed.clear();
    // Unchanged sectors between two changed ones go in place only when the journal holds them
    // (a torn write of them could not be mended otherwise): a short gap is kept with its
    // neighbours, which costs fewer bytes than a write of its own costs time.
    constexpr int64_t kKeptGap = 2048;
    auto keep = [&](int64_t from, int64_t to) {
        TWriteJournal::TRange* last = FNarrowed.empty() ? nullptr : &FNarrowed.back();
        if (last && from - static_cast<int64_t>(last->Offset + last->Length) <= kKeptGap)
            last->Length = static_cast<uint32_t>(to - last->Offset);
        else
            FNarrowed.push_back({static_cast<uint32_t>(from), static_cast<uint32_t>(to - from)});
    };
    int64_t done = 0;  // the bytes of the run looked at
    for (size_t k = start; k < end; ++k) {
        TBuffer* b = list[k];
        const int64_t at = static_cast<int64_t>(b->Number() - first) * blockSize;
        if (at > done) keep(done, at);  // blocks between, written back as stored: kept whole
        const uint8_t* slice = data + at;
        uint8_t* image = b->FileImage(FImageEpoch);
        if (!image) {
            keep(at, at + blockSize);
            b->NoteFileImage(FImageEpoch, slice, blockSize);
        } else {
            for (int64_t from = 0; from < blockSize;) {
                const int64_t to = std::min<int64_t>(blockSize, ((position + at + from) / kSector + 1) * kSector - position - at);
                const auto n = static_cast<size_t>(to - from);
                if (std::memcmp(slice + from, image + from, n) != 0) {
                    keep(at + from, at + to);
                    std::memcpy(image + from, slice + from, n);
                }
                from = to;
            }
        }
        done = at + blockSize;
    }
    journal->NarrowLastCapture(FNarrowed.data(), FNarrowed.size());
}

void TBufferedFile::SetBufferAll(bool v) {
    FBufferAll = v;
    ReleaseBufferAll();
    FBufferAllBudget = v ? TWorkBudgets::Memory() : nullptr;
}

void TBufferedFile::StopBufferingAll() {
    // Refused more memory, the cache becomes a table's cache of its configured size: what it holds
    // beyond that is written to the file (a temporary one goes to disk) and let go, so that a
    // result held whole gives its session's room back for the rest of the work rather than keep
    // all it took. Blocks in use stay until they are let go.
    FBufferAll = false;
    FConfiguredCapacity = std::max(CalcMaxBuffers(), 1);
    while (FConfiguredCapacity < static_cast<int32_t>(FBuffers.Size()))
        if (!DiscardLRUBuffer()) break;
    FBuffersCapacity = std::max(static_cast<int32_t>(FBuffers.Size()), FConfiguredCapacity);
    const bool much = FBufferAllCharged >= kReleaseAfterBytes;
    ReleaseBufferAll();
    // The buffers let go are thousands of blocks of this thread's heap, which the allocator would
    // keep for this thread alone while others under the same bound take new memory: they go back
    // to the system.
    if (much) platform::ReleaseFreeMemory();
}

bool TBufferedFile::ChargeBufferAll(int32_t buffers) {
    if (!FBufferAllBudget) return true;
    // A buffer costs its allocation (an index page holds its keys unpacked, several times the
    // page's size) and what its object and its place in the lists take. Every few buffers added
    // the cache is measured: what it holds beyond what was counted is counted, and the buffers
    // to come are counted at the cost of those it holds.
    constexpr int64_t kOverhead = 256;
    if (++FBufferAllAdds % 32 == 0) {
        int64_t held = 0, count = 0;
        FBuffers.ForEach([&](const TBuffer* b) {
            held += b->Capacity() + kOverhead;
            ++count;
        });
        if (count > 0) FBufferAllPerBuffer = std::max<int64_t>(FBufferAllPerBuffer, held / count);
        if (held > FBufferAllCharged) {
            if (!FBufferAllBudget->TakeSpillable(held - FBufferAllCharged)) return false;
            FBufferAllCharged = held;
        }
    }
    const int64_t bytes = std::max<int64_t>(FBufferAllPerBuffer, BufferSize() + kOverhead) * std::max<int32_t>(buffers, 1);
    if (!FBufferAllBudget->TakeSpillable(bytes)) return false;
    FBufferAllCharged += bytes;
    return true;
}

void TBufferedFile::ReleaseBufferAll() {
    if (FBufferAllBudget && FBufferAllCharged > 0) FBufferAllBudget->Give(FBufferAllCharged);
    FBufferAllCharged = 0;
    FBufferAllAdds = 0;
}

void TBufferedFile::FreeBuffers() { DropBuffers(0); }

bool TBufferedFile::LeaveMemory() {
    if (!FlushBuffers()) return false;
    FBufferAll = false;
    DropBuffers(0);
    ReleaseBufferAll();
    AdjustBuffers();
    auto* physical = dynamic_cast<TPhysicalFile*>(BaseFile());
    return !physical || physical->LeaveMemory();
}

void TBufferedFile::FreeBuffersKeepingSpares() { DropBuffers(kSpareBuffers); }

void TBufferedFile::DropBuffers(size_t spares) {
    // A pinned buffer is still in use (a tree step holding its page while the next fetch found the
    // table changed): it leaves the cache but lives until its holder releases it. Room for them
    // first, so that nothing is freed when that fails.
    size_t pinned = 0;
    FBuffers.ForEach([&pinned](const TBuffer* b) { pinned += b->UseCount() > 0 ? 1 : 0; });
    FDiscardedBuffers.reserve(FDiscardedBuffers.size() + pinned);
    if (spares > 0)
        FSpareBuffers.reserve(spares);
    else
        FSpareBuffers.clear();
    FBuffers.ForEach([this, spares](TBuffer* b) {
        if (b->UseCount() == 0) {
            if (FSpareBuffers.size() >= spares) {
                delete b;
                return;
            }
            b->SetWriteFlag(false);
            b->SetListed(false);
            b->SetPrevBuffer(nullptr);
            b->SetNextBuffer(nullptr);
            FSpareBuffers.emplace_back(b);
            return;
        }
        b->SetDiscarded();
        b->SetWriteFlag(false);
        b->SetListed(false);
        b->SetPrevBuffer(nullptr);
        b->SetNextBuffer(nullptr);
        FDiscardedBuffers.push_back(b);
    });
    FBuffers.Clear(spares > 0);
    ReleaseBufferAll();
    FWriteBuffers.clear();
    FFirstBuffer = FLastBuffer = nullptr;
    ForgetFileImages();
    DropWindow();
    DropSegments();
    FLoneMisses = FSegmentReads = FSegmentHits = 0;
    // The staging areas go too, unless a read or write is using them right now.
    if (FReadSize == 0 && spares == 0) {
        FReadBuffer.reset();
        FReadBufferSize = 0;
    }
}

bool TBufferedFile::DiscardLRUBuffer() {
    TBuffer* victim = FindLRUBuffer();
    if (!victim && Exclusive() && !WritesOnlyThroughFlush() && FlushBuffers()) victim = FindLRUBuffer();
    if (!victim) return false;
    RemoveBuffer(victim);
    RemoveFromMRU(victim);
    delete victim;
    return true;
}

void TBufferedFile::AdjustBuffers() {
    FConfiguredCapacity = std::max(CalcMaxBuffers(), 1);
    // A cache that holds a small file whole keeps it.
    const int32_t target = std::max(FConfiguredCapacity, WholeFileBlocks());
    while (target < static_cast<int32_t>(FBuffers.Size()))
        if (!DiscardLRUBuffer()) break;
    FBuffersCapacity = std::max(static_cast<int32_t>(FBuffers.Size()), FConfiguredCapacity);
}

}  // namespace korvel
