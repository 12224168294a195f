#pragma once
// The block cache in front of each table file. Blocks are numbered from 1; block n lies at
// HeaderSize + (n - 1) * IOBlockSize. Callers pin a block with GetBuffer and release it with
// PutBuffer; dirty blocks are written by FlushBuffers, one write per run of consecutive blocks.
// Nothing pinned is ever freed: when the cache is dropped (another process changed the table, a
// rollback, a close) a pinned buffer only leaves the cache, marked discarded, and its holder's last
// PutBuffer frees it.
// The file kinds (data, index, BLOB) supply the geometry, the header and the buffer class.
#include <algorithm>
#include <cassert>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/files/engine_file.h"
#include "engine/core/files/write_journal.h"

namespace korvel {

class TBufferedFile;
class TMemoryBudget;
class TDataCursor;
class TPage;

// What a buffered file needs of the shared table that owns it.
class IBufferedFileOwner {
public:
    virtual ~IBufferedFileOwner() = default;
    virtual bool InTransaction() const = 0;
    // The table has been written to (blocks at the end may exist only in the cache).
    virtual bool WrittenTo() const = 0;
    virtual void SetWrittenTo() = 0;
    // The session's policies.
    virtual bool StrictChangeDetection() const = 0;
    virtual bool ForceBufferFlush() const = 0;
    // Before a cache miss without strict change detection: the cursor takes its table's read lock
    // (unless exclusive, read-only or already locked), which runs change detection. False when
    // another process changed the table and its buffers were discarded.
    virtual bool LockBeforeMiss(TDataCursor* dataCursor) = 0;
    virtual std::string TableName() const = 0;
    virtual std::string DatabaseName() const = 0;
    // The table's flushes go through the folder's commit journal. Its files then never write in
    // place to make room in the cache, even when exclusive: a block written in the middle of an
    // operation would leave the files half-changed. The owner flushes at the end of an operation
    // instead, once WriteCacheFull says so.
    virtual bool JournalsWrites() const { return false; }
};

class TBuffer {
    static uint64_t NextVersion();

public:
    explicit TBuffer(TBufferedFile* owner);
    virtual ~TBuffer() = default;
    TBuffer(const TBuffer&) = delete;
    TBuffer& operator=(const TBuffer&) = delete;

    virtual void Copy(const TBuffer& toCopy);
    virtual void CopyBuffer(const void* bufferToCopy);
    virtual void CopyToBuffer(void* bufferToCopyTo) const;
    // Clears the buffer's bytes (unless its kind writes every byte before reading it) and prepares
    // it for another block (Prepare).
    void Initialize(uint8_t definitionPos);
    // Resets the state kept for a block, leaving the bytes as they are: enough for a buffer that a
    // read from the file fills next, or one whose bytes are still zero from its allocation.
    virtual void Prepare(uint8_t definitionPos);
    // Refresh from file data: skipped for a pinned, dirty or read-flagged buffer (the read flag is
    // consumed).
    virtual void Read(const uint8_t* readBuffer);
    virtual void Write(uint8_t* writeBuffer);
    virtual bool IsEqualTo(const TBuffer& toCompare) const;
    virtual bool IsEqualToBuffer(const void* bufferToCompare) const;
    // The buffer as an index page, or nullptr: the check a tree step makes on every page it fetches,
    // without the cost of a dynamic cast.
    virtual TPage* AsIndexPage() { return nullptr; }
    virtual const TPage* AsIndexPage() const { return nullptr; }

    void IncUseCount() { ++FUseCount; }
    void DecUseCount() {
        assert(FUseCount > 0);  // each pin is released once: a second release is a fault of its holder
        if (FUseCount > 0) --FUseCount;
    }
    void ClearUseCount() { FUseCount = 0; }

    // The bytes to write: they may no longer be all zero.
    uint8_t* Buffer() {
        FKnownZero = false;
        return FBuffer.get();
    }
    const uint8_t* Buffer() const { return FBuffer.get(); }
    TBufferedFile* BufferedFile() const { return FBufferedFile; }
    uint16_t UseCount() const { return FUseCount; }
    // Dropped from the cache while pinned: its contents may be stale, and it is freed when its
    // holder releases it.
    bool Discarded() const { return FDiscarded; }
    void SetDiscarded() { FDiscarded = true; }
    bool IsDirty() const { return FIsDirty; }
    void SetIsDirty(bool v) {
        FIsDirty = v;
        if (v) FVersion = 0;
    }
    // The state of the buffer's bytes, as a number unique in the process: taken from a process-wide
    // sequence when first asked for after a change, and dropped by every change of the bytes (the
    // kind's setters, a read from the file, a copy, the release of a dirty buffer after writes made
    // through Buffer()) and by every reuse of the buffer for another block. A reader that copied the
    // bytes and noted the version knows its copy is still exact while the cached buffer of that block
    // answers the same version.
    uint64_t Version() {
        if (FVersion == 0) FVersion = NextVersion();
        return FVersion;
    }
    bool HasVersion(uint64_t version) const { return version != 0 && FVersion == version; }
    void Changed() { FVersion = 0; }
    // Every change of the bytes goes through the kind's setters, which drop the version themselves
    // (index pages): a dirty buffer that is only read keeps its version.
    bool VersionedBySetters() const { return FVersionedBySetters; }
    // Write fills every byte of the block (index pages): the block needs no clearing beforehand.
    bool WritesWholeBlock() const { return FWritesWholeBlock; }
    bool WriteFlag() const { return FWriteFlag; }
    void SetWriteFlag(bool v) { FWriteFlag = v; }
    bool ReadFlag() const { return FReadFlag; }
    void SetReadFlag(bool v) { FReadFlag = v; }
    int32_t Number() const { return FNumber; }
    void SetNumber(int32_t v) { FNumber = v; }
    int32_t Size() const { return FSize; }
    // The bytes allocated, at least Size().
    int32_t Capacity() const { return FBufferSize; }
    // Grows the allocation when needed; never shrinks it.
    void SetSize(int32_t v);
    TBuffer* NextBuffer() const { return FNextBuffer; }
    void SetNextBuffer(TBuffer* v) { FNextBuffer = v; }
    TBuffer* PrevBuffer() const { return FPrevBuffer; }
    void SetPrevBuffer(TBuffer* v) { FPrevBuffer = v; }
    // The block's bytes as its file holds them (as last read, or as kept by the write journal), so
    // that a journalled write carries only the sectors that differ: nullptr when not known for
    // epoch (the file's count of events that may have changed its bytes otherwise) or when the
    // buffer holds another block since.
    uint8_t* FileImage(uint64_t epoch) {
        return FImage && FImageEpoch == epoch && FImageNumber == FNumber ? FImage.get() : nullptr;
    }
    void NoteFileImage(uint64_t epoch, const uint8_t* bytes, int32_t count);
    void DropFileImage() { FImageEpoch = 0; }
    // On its file's recency list (a buffer queued for writing is kept off it).
    bool Listed() const { return FListed; }
    void SetListed(bool v) { FListed = v; }

protected:
    // A write to the bytes: dirty, and a new version.
    void MarkChanged() {
        FIsDirty = true;
        FVersion = 0;
    }

    TBufferedFile* FBufferedFile;
    bool FIsDirty = false;
    bool FWriteFlag = false;
    bool FReadFlag = false;
    bool FDiscarded = false;
    bool FListed = false;
    uint16_t FUseCount = 0;
    int32_t FNumber = 0;
    uint64_t FVersion = 0;  // 0: changed since last asked
    bool FVersionedBySetters = false;
    bool FWritesWholeBlock = false;
    // The kind writes every byte before it reads it (index pages: an entry is written whole as it
    // goes in, a raw page's body as a whole): a buffer taken for another block is not cleared.
    bool FWritesBeforeReads = false;
    std::unique_ptr<uint8_t[]> FBuffer;
    // Every byte of the allocation is zero (as made, or as cleared) and none was handed out for
    // writing since: clearing it again is skipped.
    bool FKnownZero = false;
    int32_t FBufferSize = 0;
    int32_t FSize = 0;
    TBuffer* FNextBuffer = nullptr;
    TBuffer* FPrevBuffer = nullptr;
    std::unique_ptr<uint8_t[]> FImage;
    int32_t FImageBytes = 0;
    int32_t FImageNumber = 0;
    uint64_t FImageEpoch = 0;  // 0: none
};

class TBufferedFile : public TEngineFile {
public:
    explicit TBufferedFile(IBufferedFileOwner* owner);
    ~TBufferedFile() override;

    void OpenFile() override;
    void CloseFile() override;
    // While a write journal is active on the thread (see write_journal.h), writes of a file on disk
    // are kept in it instead of made in place, reads see them, and a flush asks the journal to sync.
    int32_t Read(void* buffer, int32_t numBytes, bool ignoreLessBytes) override;
    int64_t GetSize() override;
    void Write(const void* buffer, int32_t numBytes) override;
    void WriteAtPosition(int64_t position, const void* buffer, int32_t numBytes) override;
    int32_t ReadAtPosition(int64_t position, void* buffer, int32_t numBytes, bool ignoreLessBytes) override;
    void Flush() override;
    void KeptWritesDropped() override { ForgetFileImages(); }
    void WriteKeptAtPosition(int64_t position, const void* buffer, int32_t numBytes) override;

    // Returns block bufferNum pinned. Direction: 0 none, 1 forward, 2 backward. False (and nullptr)
    // only when the lazy change check found the table changed and its buffers dropped.
    bool GetBuffer(TDataCursor* dataCursor, uint8_t definitionPos, int32_t bufferNum, bool readAhead,
                   uint8_t direction, TBuffer*& bufferToGet);
    void PutBuffer(TBuffer* bufferToRelease);
    // Copies block bufferNum as its buffer would hold it into `into` (bytes of it, at most
    // BufferSize()). A walk (read-ahead in direction 1 or 2) that misses the cache reads the blocks
    // that follow in its order with one read into the file's read window, not into cache buffers,
    // and its next copies come from there; any other copy goes through GetBuffer. A cached buffer
    // always wins over the window (it may hold changes not yet written). False only when the lazy
    // change check found the table changed and its buffers dropped.
    bool CopyBlock(TDataCursor* dataCursor, uint8_t definitionPos, int32_t bufferNum, bool readAhead,
                   uint8_t direction, uint8_t* into, int32_t bytes);
    bool FlushBuffers();
    // Bytes of the dirty blocks queued for the next flush, and of the cache's configured size.
    int64_t QueuedWriteBytes() const { return static_cast<int64_t>(FWriteBuffers.size()) * IOBlockSize(); }
    int64_t ConfiguredCacheBytes() { return static_cast<int64_t>(std::max(CalcMaxBuffers(), 1)) * IOBlockSize(); }
    // Discards every buffer without writing. Pinned ones are set apart as discarded, for their
    // holders to release.
    void FreeBuffers();
    // FreeBuffers, keeping the allocations of a few unpinned buffers (and the staging areas) for the
    // blocks allocated next, which start from them as from new ones: a private result emptied for
    // its statement's next execution then allocates nothing.
    void FreeBuffersKeepingSpares();
    void AdjustBuffers();
    // A private file (a statement's result) gives back what it holds in memory: its dirty blocks
    // written, its cache dropped to its configured size (no longer holding every block), its bytes
    // in memory written to disk. False when a write fails (what was not written stays).
    bool LeaveMemory();

    // Kind-specific behaviour.
    virtual std::unique_ptr<TBuffer> CreateBuffer() = 0;
    [[noreturn]] virtual void BuffersCorrupt() = 0;
    virtual void CheckMaximumSize() = 0;
    virtual void IncIOBlocksUsed() = 0;
    virtual int32_t CalcMaxBuffers() = 0;
    virtual int32_t CalcReadAheadBuffers() = 0;
    virtual int32_t IOBlockSize() const = 0;
    virtual int32_t BufferSize() const = 0;
    virtual int64_t HeaderSize() const = 0;
    virtual int32_t IOBlocksUsed() const = 0;
    virtual int32_t LastUpdateStamp() const = 0;
    virtual uint8_t MRUBuffers() const = 0;
    virtual uint8_t BufferExpand() const = 0;
    // The blocks a walk's miss reads, up to limit.
    virtual int32_t GetCursorReadAhead(TDataCursor* dataCursor, uint8_t direction, int32_t limit);
    // Turns a block as stored into what its buffer holds (a data file deciphers it).
    virtual void DecodeBlock(uint8_t*) {}
    // Whether DecodeBlock changes the bytes: when not, a block of the read window is also the block
    // as stored.
    virtual bool DecodesBlocks() const { return false; }
    virtual void InitializeBuffers();
    virtual void ReadHeader() = 0;
    virtual bool WriteHeader(bool forceHeader) = 0;
    virtual void UpdateHeaderStamp() = 0;
    virtual void ClearHeader();
    virtual void CheckHeader() = 0;
    virtual bool RepairHeader(TDataCursor* dataCursor, bool verifyOnly) = 0;
    virtual bool CheckForChanges() = 0;

    // max(min(maxSize div (bufferSize + bufferObjectSize), maxCount), 1); maxCount when bufferSize <= 0.
    static int32_t CalcMaxBuffersFor(int32_t bufferSize, int32_t maxBufferSize, int32_t maxBufferCount,
                                     int32_t bufferObjectSize);

    IBufferedFileOwner* DataTable() const { return FDataTable; }
    int32_t CacheHits() const { return FCacheHits; }
    int32_t CacheMisses() const { return FCacheMisses; }
    int32_t Reads() const { return FReads; }
    int64_t TotalReads() const { return FTotalReads; }
    int32_t Writes() const { return FWrites; }
    int32_t ReadAheadBuffers() const { return FReadAheadBuffers; }
    std::string TableName() const { return FDataTable ? FDataTable->TableName() : std::string(); }
    std::string ProperDataDirectoryName() const { return FDataTable ? FDataTable->DatabaseName() : std::string(); }
    int64_t FileSize() const { return HeaderSize() + static_cast<int64_t>(IOBlocksUsed()) * IOBlockSize(); }
    bool BufferAll() const { return FBufferAll; }
    // A file cached whole grows its cache within the memory budget of the work that set it so (see
    // TWorkBudgets); past it, the file is cached as any other, its blocks written to make room.
    void SetBufferAll(bool v);
    // Cached buffers and the current limit.
    int32_t BufferCount() const { return static_cast<int32_t>(FBuffers.Size()); }
    int32_t BufferCapacity() const { return FBuffersCapacity; }
    // A file of at most this many times its configured buffers (and at most kWholeFileBytes) is
    // cached whole: a table probed at random (a join's inner table, a register looked up by key)
    // then reads each block from the file once instead of on nearly every probe. A larger file's
    // cache keeps its configured size.
    static constexpr int32_t kWholeFileFactor = 64;
    static constexpr int64_t kWholeFileBytes = 4 * 1024 * 1024;
    // The segments of a file read at random (below): their size, the most a file keeps, and the lone
    // misses before the first.
    static constexpr int32_t kSegmentBytes = 4 * 1024;
    static constexpr int64_t kSegmentCacheBytes = 64 * 1024 * 1024;
    static constexpr int32_t kLoneMissesBeforeSegments = 64;
    // A flush joins two runs of dirty blocks whose gap, at most kGapFillBytes, is held as stored,
    // into one write of at most kGapFilledRunBytes.
    static constexpr int64_t kGapFillBytes = 4 * 1024;
    static constexpr int64_t kGapFilledRunBytes = 256 * 1024;
    // The blocks of the file when the cache may hold them all, else 0.
    int32_t WholeFileBlocks();
    // Whether the kind's cache grows to hold a small file whole (table files read at random).
    virtual bool CachesSmallFileWhole() const { return false; }
    int32_t WriteBufferCount() const { return static_cast<int32_t>(FWriteBuffers.size()); }
    // Discarded buffers their holders have not released yet.
    int32_t DiscardedBufferCount() const { return static_cast<int32_t>(FDiscardedBuffers.size()); }
    // The cached buffer of a block, or nullptr (no pin, no statistics).
    TBuffer* CachedBuffer(int32_t number) const;

protected:
    // Raises code (8962, 8963, 8965, 9479, ...) naming the table and its database.
    [[noreturn]] void RaiseTableError(uint16_t code) const;
    // Cuts the file to newSize under the file lock, flushing when the session forces flushes.
    void CutFile(int64_t newSize);

private:
    // Cached buffers by block number: an open-addressed hash table (linear probing, at most half
    // full), so that lookups, insertions and evictions cost the same at any cache size and allocate
    // nothing. A read-ahead finds the cached blocks in its window by probing each number of the
    // window, which costs no more than reading the window.
    class TBufferIndex {
    public:
        size_t Size() const { return FCount; }
        TBuffer* Find(int32_t number) const;
        // False when the number is already present.
        bool Insert(int32_t number, TBuffer* buffer);
        // False when the number is absent or belongs to another buffer.
        bool Erase(int32_t number, const TBuffer* buffer);
        // keepSlots: the table's room stays allocated for the next entries.
        void Clear(bool keepSlots = false);
        template <class Fn>
        void ForEach(Fn&& fn) const {
            for (const TSlot& s : FSlots)
                if (s.Buffer) fn(s.Buffer);
        }

    private:
        struct TSlot {
            int32_t Number = 0;
            TBuffer* Buffer = nullptr;
        };
        size_t Home(int32_t number) const {
            // Blocks go in groups of eight consecutive numbers, each group in eight neighbouring slots
            // (one or two cache lines: a run of blocks touches few of them), and the groups by the top
            // bits of the product with 2^64 / golden ratio: runs of groups land far apart, so probe
            // runs stay short (the low bits of such a product cluster them).
            const auto n = static_cast<uint32_t>(number);
            const auto group = static_cast<size_t>((static_cast<uint64_t>(n >> 3) * 0x9E3779B97F4A7C15ull) >> (FShift + 3));
            return group << 3 | (n & 7u);
        }
        // Places the entries in a table of slots entries (a power of two, more than twice the count).
        void Rehash(size_t slots);
        std::vector<TSlot> FSlots;  // a power of two in size, or empty
        unsigned FShift = 63;       // 64 - log2(FSlots.size())
        size_t FCount = 0;
    };

    // Whether buffers note their blocks as the file holds them (see TBuffer::FileImage): for a file
    // shared with others whose writes a journal keeps, where commits are of a few blocks each (an
    // exclusive file flushes its blocks by the thousand, most of them changed all over).
    bool KeepsFileImages() const { return !FInMemory && !Exclusive() && WritesOnlyThroughFlush(); }
    // Every image noted so far may be wrong from here on.
    void ForgetFileImages() { ++FImageEpoch; }
    void ForgetImagesReached(int64_t position, int32_t numBytes);
    // Tells the journal which sectors of the run just kept (blocks list[start, end), the first
    // numbered first, at position, its bytes at data) differ from what the file holds, and notes
    // the blocks' new images.
    void NarrowKeptRun(TWriteJournal* journal, const std::vector<TBuffer*>& list, size_t start, size_t end,
                       int32_t first, int64_t position, const uint8_t* data);
    // Dirty blocks are written only by the owner's flush, never to make room (see JournalsWrites).
    bool WritesOnlyThroughFlush() const { return FDataTable && FDataTable->JournalsWrites(); }
    TBuffer* FindBuffer(int32_t number) const;
    TBuffer* FindMRUBuffer(int32_t number) const;
    TBuffer* FindLRUBuffer();
    // The recency list holds the buffers that may be recycled once unpinned: a buffer queued for
    // writing leaves it until the flush has written it, so that the search for a victim never walks
    // over the dirty blocks a long journalled batch piles up.
    void AddToMRU(TBuffer* buffer);
    // Moves a listed buffer to the front; a queued one stays off the list.
    void MoveToFront(TBuffer* buffer);
    // Moves a listed buffer to the end, the first one a miss takes once it is unpinned.
    void MoveToBack(TBuffer* buffer);
    // Takes a listed buffer off the list (nothing for one that is not on it).
    void RemoveFromMRU(TBuffer* buffer);
    // filledByRead: the block is read into the buffer next, so a recycled one needs no clearing.
    TBuffer* AllocateBuffer(uint8_t definitionPos, int32_t bufferNum, bool filledByRead);
    // A new buffer for block bufferNum placed in the cache; freed again when placing it fails.
    TBuffer* AllocateAndInsertBuffer(uint8_t definitionPos, int32_t bufferNum, bool filledByRead);
    TBuffer* AddNewBuffer(uint8_t definitionPos, int32_t bufferNum);
    void DropBuffers(size_t spares);
    TBuffer* RecycleBuffer(uint8_t definitionPos, int32_t bufferNum, bool filledByRead);
    bool DiscardLRUBuffer();
    void InsertBuffer(TBuffer* buffer);
    // Takes a cached buffer out of the block index and off the write list.
    void RemoveBuffer(TBuffer* buffer);
    // segmentTried: the caller already asked for bufferNum's segment (ReadSegment).
    TBuffer* ReadBuffers(uint8_t definitionPos, int32_t bufferNum, uint8_t direction, int32_t count,
                         bool segmentTried = false);
    // The read window: the decoded bytes of count consecutive blocks read with one read. It is
    // dropped with the cache and by any write of the file that reaches its blocks.
    const uint8_t* WindowBlock(int32_t bufferNum) const {
        const uint32_t k = static_cast<uint32_t>(bufferNum - FWindowFirst);
        return k < static_cast<uint32_t>(FWindowCount) ? FWindow.get() + static_cast<size_t>(k) * FWindowBlockSize : nullptr;
    }
    // Reads count blocks ending (backward) or starting (otherwise) at bufferNum into the window;
    // returns bufferNum's bytes.
    const uint8_t* ReadWindow(int32_t bufferNum, uint8_t direction, int32_t count);
    void DropWindow() { FWindowCount = 0; }
    // Segments: a file of small blocks read at random (a join's inner table, look-ups by key) that
    // has missed the cache block by block kLoneMissesBeforeSegments times reads, at each later such
    // miss, the aligned run of blocks around it (kSegmentBytes: reading a page costs about what
    // reading one block does) with one read and keeps it as stored, up to kSegmentCacheBytes per
    // file, while the segments pay for themselves: the next misses of those blocks need no system
    // call. A cached buffer still wins over them, and they are dropped with the cache and by any
    // write that reaches them.
    struct TSegment {
        std::unique_ptr<uint8_t[]> Bytes;
        int32_t Blocks = 0;  // whole blocks held from the segment's first on; 0: not read
        int32_t Size = 0;    // bytes allocated
    };
    const uint8_t* SegmentBlock(int32_t bufferNum) const {
        if (FSegmentBytesHeld == 0) return nullptr;
        const auto k = static_cast<uint32_t>(bufferNum - 1);
        const uint32_t s = k / static_cast<uint32_t>(FSegmentBlocksEach);
        if (s >= FSegments.size()) return nullptr;
        const uint32_t i = k - s * static_cast<uint32_t>(FSegmentBlocksEach);
        const TSegment& segment = FSegments[s];
        return i < static_cast<uint32_t>(segment.Blocks) ? segment.Bytes.get() + static_cast<size_t>(i) * FSegmentBlockSize
                                                         : nullptr;
    }
    // Reads the segment of bufferNum after a lone miss, when segments are allowed; the block's bytes
    // as stored, or nullptr (the caller then reads the block alone).
    const uint8_t* ReadSegment(int32_t bufferNum);
    // Copies bytes of a block held in a segment, decoded, into `into`.
    void CopySegmentBlock(const uint8_t* stored, uint8_t* into, int32_t bytes);
    // The bytes of a block as the file holds them, from a segment or the read window, or nullptr.
    const uint8_t* StoredBlock(int32_t bufferNum) const;
    // The same, with the count of blocks from bufferNum up to last that follow it there.
    const uint8_t* StoredSpan(int32_t bufferNum, int32_t last, int32_t& blocks) const;
    // Whether every block of [first, last] is held as stored, and their bytes.
    bool StoredBlocks(int32_t first, int32_t last) const;
    void CopyStoredBlocks(int32_t first, int32_t last, uint8_t* into);
    void DropSegments();
    // Drops the segments a write of numBytes at position reaches (all of them for a cut).
    void DropSegmentsReached(int64_t position, int32_t numBytes);
    // Drops the read window and the segments when a write of numBytes at position (0: a cut)
    // reaches their blocks.
    void DropStoredReached(int64_t position, int32_t numBytes);
    uint8_t* ResizeReadBuffer(int32_t size);
    uint8_t* ResizeWriteBuffer(size_t size);

    IBufferedFileOwner* FDataTable;
    int32_t FConfiguredCapacity = 1;  // buffers, from the engine's limits
    // Staging areas: they only grow, so that reads and writes do not allocate every time.
    std::unique_ptr<uint8_t[]> FReadBuffer;
    int32_t FReadBufferSize = 0;
    int32_t FReadSize = 0;
    int64_t FReadFilePos = 0;
    std::unique_ptr<uint8_t[]> FWriteBuffer;
    size_t FWriteBufferSize = 0;
    TBuffer* FFirstBuffer = nullptr;
    TBuffer* FLastBuffer = nullptr;
    TBufferIndex FBuffers;  // owned buffers
    int32_t FBuffersCapacity = 1;
    // Dirty buffers queued by PutBuffer, in the order queued. Every buffer whose write flag is set
    // is on it.
    std::vector<TBuffer*> FWriteBuffers;
    // Buffers dropped from the cache while pinned; owned here until their last PutBuffer.
    std::vector<TBuffer*> FDiscardedBuffers;
    // Unpinned buffers kept by FreeBuffersKeepingSpares, out of the cache; AddNewBuffer takes them first.
    static constexpr size_t kSpareBuffers = 8;
    std::vector<std::unique_ptr<TBuffer>> FSpareBuffers;
    int32_t FCacheHits = 0;
    int32_t FCacheMisses = 0;
    int32_t FReads = 0;
    int64_t FTotalReads = 0;
    int32_t FWrites = 0;
    int32_t FReadAheadBuffers = 1;
    bool FBufferAll = false;
    std::shared_ptr<TMemoryBudget> FBufferAllBudget;
    int64_t FBufferAllCharged = 0;
    int64_t FBufferAllPerBuffer = 0;
    int64_t FBufferAllAdds = 0;
    // Counts the room of a cache held whole growing by buffers; false when refused.
    bool ChargeBufferAll(int32_t buffers);
    void ReleaseBufferAll();
    // Past its budget a cache held whole keeps its size and recycles its buffers from then on.
    void StopBufferingAll();
    std::unique_ptr<uint8_t[]> FWindow;
    int32_t FWindowBytes = 0;  // allocated
    int32_t FWindowFirst = 0;
    int32_t FWindowCount = 0;  // blocks held; 0: no window
    int64_t FWindowPos = 0;    // file position of its first block
    int32_t FWindowBlockSize = 0;
    int32_t FWindowBufferSize = 0;
    std::vector<TSegment> FSegments;  // by segment number from 0
    int64_t FSegmentBytesHeld = 0;    // allocated; 0: none held
    int32_t FSegmentBlocksEach = 1;
    int32_t FSegmentBlockSize = 0;
    int32_t FSegmentBufferSize = 0;
    int64_t FSegmentBase = 0;  // file position of block 1 when they were read
    int32_t FLoneMisses = 0;   // since the cache was last dropped, counted up to the threshold
    // Segments read and blocks taken from them since the cache was last dropped: once they have
    // been tried, a new one is read only while those read so far served a block each on average
    // (a reader that never comes back to a segment reads its blocks alone again).
    int32_t FSegmentReads = 0;
    int32_t FSegmentHits = 0;
    std::unique_ptr<uint8_t[]> FSegmentScratch;  // one block, decoded
    uint64_t FImageEpoch = 1;
    std::vector<TWriteJournal::TRange> FNarrowed;  // the ranges of a run being kept
};

}  // namespace korvel
