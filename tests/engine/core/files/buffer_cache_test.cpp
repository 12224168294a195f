#include "engine/core/files/buffer_cache.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "engine/core/files/file_registry.h"
#include "engine/core/files/memory_budget.h"
#include "engine/core/files/write_journal.h"
#include "engine/lib/support/engine_error.h"

using namespace korvel;

namespace {

constexpr int32_t kBlock = 16;
constexpr int64_t kHeader = 32;

struct TFakeTable : IBufferedFileOwner {
    bool inTransaction = false, writtenTo = false, strict = true, force = false, changed = false;
    int missLocks = 0;
    std::function<void()> onMissLock;  // what the change check finds (for example a re-read header)
    bool InTransaction() const override { return inTransaction; }
    bool WrittenTo() const override { return writtenTo; }
    void SetWrittenTo() override { writtenTo = true; }
    bool StrictChangeDetection() const override { return strict; }
    bool ForceBufferFlush() const override { return force; }
    bool LockBeforeMiss(TDataCursor*) override {
        ++missLocks;
        if (onMissLock) onMissLock();
        return !changed;
    }
    std::string TableName() const override { return "orders"; }
    std::string DatabaseName() const override { return "shop"; }
};

struct TTransfer {
    int64_t offset;
    int32_t blocks;
    bool operator==(const TTransfer&) const = default;
};

// A block file over a memory file that records every transfer it makes, in blocks from block 1.
class TFakeBlockFile : public TBufferedFile {
public:
    int32_t used = 0, maxBuffers = 8, readAhead = 1;
    bool cachesWhole = false;
    bool decodes = false;  // blocks are stored enciphered (every byte flipped)
    std::vector<TTransfer> reads, writes;

    explicit TFakeBlockFile(TFakeTable* table) : TBufferedFile(table) {}
    int32_t failingBlock = 0;  // a block whose laying out for a write fails
    std::unique_ptr<TBuffer> CreateBuffer() override;
    [[noreturn]] void BuffersCorrupt() override { RaiseTableError(8962); }
    void CheckMaximumSize() override {}
    void IncIOBlocksUsed() override { ++used; }
    int32_t CalcMaxBuffers() override { return maxBuffers; }
    int32_t CalcReadAheadBuffers() override { return 1; }
    int32_t IOBlockSize() const override { return kBlock; }
    int32_t BufferSize() const override { return bufferSize; }
    int32_t bufferSize = kBlock;
    int64_t HeaderSize() const override { return kHeader; }
    int32_t IOBlocksUsed() const override { return used; }
    int32_t LastUpdateStamp() const override { return 0; }
    uint8_t MRUBuffers() const override { return 4; }
    uint8_t BufferExpand() const override { return 4; }
    int32_t GetCursorReadAhead(TDataCursor*, uint8_t, int32_t) override { return readAhead; }
    bool CachesSmallFileWhole() const override { return cachesWhole; }
    void DecodeBlock(uint8_t* block) override {
        if (decodes)
            for (int32_t k = 0; k < kBlock; ++k) block[k] = static_cast<uint8_t>(~block[k]);
    }
    bool DecodesBlocks() const override { return decodes; }
    void ReadHeader() override {}
    bool WriteHeader(bool) override { return false; }
    void UpdateHeaderStamp() override {}
    void CheckHeader() override {}
    bool RepairHeader(TDataCursor*, bool) override { return true; }
    bool CheckForChanges() override { return false; }

    int32_t Read(void* buffer, int32_t numBytes, bool ignoreLessBytes) override {
        if (!readingAt) reads.push_back({BlockAt(GetPos()), numBytes / kBlock});
        return TBufferedFile::Read(buffer, numBytes, ignoreLessBytes);
    }
    int32_t ReadAtPosition(int64_t position, void* buffer, int32_t numBytes, bool ignoreLessBytes) override {
        reads.push_back({BlockAt(position), numBytes / kBlock});
        readingAt = true;
        struct TDone {
            bool& Flag;
            ~TDone() { Flag = false; }
        } done{readingAt};
        return TBufferedFile::ReadAtPosition(position, buffer, numBytes, ignoreLessBytes);
    }
    bool readingAt = false;  // a positioned read is recorded once, not again as the read it makes
    void Write(const void* buffer, int32_t numBytes) override {
        if (numBytes > 0) writes.push_back({BlockAt(GetPos()), numBytes / kBlock});
        TBufferedFile::Write(buffer, numBytes);
    }
    static int64_t BlockAt(int64_t pos) { return (pos - kHeader) / kBlock + 1; }
};

// A block that fails to be laid out for a write while it is its file's failing block.
class TFailingBuffer : public TBuffer {
public:
    explicit TFailingBuffer(TFakeBlockFile* file) : TBuffer(file), FFile(file) {}
    void Write(uint8_t* writeBuffer) override {
        if (Number() == FFile->failingBlock) throw EEngineError(8962, TErrorContext{}, "laying out failed");
        TBuffer::Write(writeBuffer);
    }

private:
    TFakeBlockFile* FFile;
};

std::unique_ptr<TBuffer> TFakeBlockFile::CreateBuffer() { return std::make_unique<TFailingBuffer>(this); }

class BufferCacheTest : public ::testing::Test {
protected:
    TFileRegistry reg;
    TFakeTable table;
    std::unique_ptr<TFakeBlockFile> file;
    std::filesystem::path folder;  // of the files on disk

    ~BufferCacheTest() override {
        file.reset();
        if (!folder.empty()) std::filesystem::remove_all(folder);
    }

    // A file of n blocks, block k filled with the byte k; in memory unless onDisk.
    void Build(int32_t blocks, bool exclusive, int32_t maxBuffers = 64, bool onDisk = false) {
        file = std::make_unique<TFakeBlockFile>(&table);
        file->SetRegistry(reg);
        if (onDisk) {
            if (folder.empty()) {
                folder = std::filesystem::temp_directory_path() / ("vermana_cache_" + std::to_string(::getpid()));
                std::filesystem::create_directories(folder);
            }
            file->SetFileName((folder / "blocks.dat").string());
        } else {
            file->SetInMemory(true);
            file->SetFileName("Memory/blocks.dat");
        }
        file->CreateFile();
        file->SetExclusive(exclusive);
        std::vector<uint8_t> bytes(static_cast<size_t>(kHeader + blocks * kBlock), 0xEE);
        for (int32_t k = 1; k <= blocks; ++k)
            std::memset(&bytes[static_cast<size_t>(kHeader + (k - 1) * kBlock)], k, kBlock);
        file->BaseFile()->Write(file->Handle(), bytes.data(), static_cast<int32_t>(bytes.size()));
        file->used = blocks;
        file->maxBuffers = maxBuffers;
        file->InitializeBuffers();
    }
    TBuffer* Get(int32_t n, uint8_t direction = 0) {
        TBuffer* b = nullptr;
        EXPECT_TRUE(file->GetBuffer(nullptr, 0, n, direction != 0, direction, b));
        return b;
    }
    void Touch(int32_t n) { file->PutBuffer(Get(n)); }
    void Dirty(int32_t n, uint8_t value) {
        TBuffer* b = Get(n);
        std::vector<uint8_t> data(kBlock, value);
        b->CopyBuffer(data.data());
        file->PutBuffer(b);
    }
    uint8_t OnDisk(int32_t n) {
        uint8_t v = 0;
        file->BaseFile()->Seek(file->Handle(), kHeader + (n - 1) * kBlock, 0);
        file->BaseFile()->Read(file->Handle(), &v, 1);
        return v;
    }
    uint16_t ErrorOf(int32_t n) {
        try {
            Get(n);
        } catch (const EEngineError& e) {
            EXPECT_EQ(e.Context.TableName, "orders");
            EXPECT_EQ(e.Context.DatabaseName, "shop");
            return e.ErrorCode;
        }
        return 0;
    }
};

TEST_F(BufferCacheTest, AdjacentDirtyBlocksAreWrittenInOneCall) {
    Build(20, true);
    for (int32_t n : {9, 6, 7, 5}) Dirty(n, static_cast<uint8_t>(100 + n));
    EXPECT_TRUE(file->FlushBuffers());
    EXPECT_EQ(file->writes, (std::vector<TTransfer>{{5, 3}, {9, 1}})) << "exclusive: block order";
    for (int32_t n : {5, 6, 7, 9}) EXPECT_EQ(OnDisk(n), 100 + n);
    EXPECT_EQ(OnDisk(8), 8);
    EXPECT_TRUE(table.writtenTo);
    EXPECT_FALSE(file->FlushBuffers()) << "nothing left to write";

    // Exclusive: a block still pinned is left for the flush after its release.
    Build(20, true);
    TBuffer* held = Get(3);
    Dirty(3, 33);
    Dirty(4, 44);
    EXPECT_TRUE(file->FlushBuffers());
    EXPECT_EQ(file->writes, (std::vector<TTransfer>{{4, 1}}));
    file->PutBuffer(held);
    EXPECT_TRUE(file->FlushBuffers());
    EXPECT_EQ(file->writes, (std::vector<TTransfer>{{4, 1}, {3, 1}}));
    EXPECT_EQ(OnDisk(3), 33);
    EXPECT_FALSE(file->FlushBuffers());

    Build(20, false);
    for (int32_t n : {7, 5, 6}) Dirty(n, 1);
    file->FlushBuffers();
    EXPECT_EQ(file->writes, (std::vector<TTransfer>{{7, 1}, {5, 2}})) << "shared: release order";
}

// Many blocks through a small cache: every read sees the block's latest contents, whatever was
// evicted, read ahead or flushed on the way, and the file ends up with them.
TEST_F(BufferCacheTest, RandomWorkThroughASmallCacheKeepsEveryBlock) {
    for (bool exclusive : {true, false}) {
        SCOPED_TRACE(exclusive ? "exclusive" : "shared");
        constexpr int32_t kBlocks = 300;
        Build(kBlocks, exclusive, 16);
        file->readAhead = 6;
        std::vector<uint8_t> expected(kBlocks + 1);
        for (int32_t k = 1; k <= kBlocks; ++k) expected[k] = static_cast<uint8_t>(k);
        uint32_t seed = 12345;
        auto next = [&seed](uint32_t bound) {
            seed = seed * 1103515245u + 12345u;
            return (seed >> 8) % bound;
        };
        for (int step = 0; step < 5000; ++step) {
            const int32_t n = static_cast<int32_t>(next(kBlocks)) + 1;
            const uint32_t op = next(10);
            if (op < 3) {
                const uint8_t value = static_cast<uint8_t>(next(256));
                Dirty(n, value);
                expected[n] = value;
            } else if (op == 3) {
                file->FlushBuffers();
            } else {
                TBuffer* b = Get(n, static_cast<uint8_t>(op % 3));
                ASSERT_NE(b, nullptr);
                ASSERT_EQ(b->Number(), n);
                ASSERT_EQ(b->Buffer()[kBlock - 1], expected[n]) << "block " << n << " at step " << step;
                file->PutBuffer(b);
            }
            if (op != 3) {
                ASSERT_NE(file->CachedBuffer(n), nullptr);
                ASSERT_EQ(file->CachedBuffer(n)->Number(), n);
            }
        }
        file->FlushBuffers();
        for (int32_t k = 1; k <= kBlocks; ++k) ASSERT_EQ(OnDisk(k), expected[k]) << "block " << k;
    }
}

// A cache that grew large and shrank again (its block index made smaller on the way) still finds
// every block it holds, and only those.
TEST_F(BufferCacheTest, ACacheShrunkAfterGrowingFindsItsBlocks) {
    Build(600, false, 600);
    for (int32_t n = 1; n <= 600; ++n) Touch(n);
    EXPECT_EQ(file->BufferCount(), 600);
    file->maxBuffers = 10;
    file->AdjustBuffers();
    ASSERT_EQ(file->BufferCount(), 10);
    int32_t held = 0;
    for (int32_t n = 1; n <= 600; ++n) {
        const TBuffer* b = file->CachedBuffer(n);
        if (!b) continue;
        ++held;
        EXPECT_EQ(b->Number(), n);
        EXPECT_EQ(b->Buffer()[0], static_cast<uint8_t>(n));
    }
    EXPECT_EQ(held, 10);
    for (int32_t n = 1; n <= 600; n += 7) {
        TBuffer* b = Get(n);
        ASSERT_EQ(b->Buffer()[3], static_cast<uint8_t>(n));
        file->PutBuffer(b);
        ASSERT_EQ(file->CachedBuffer(n), b);
    }
}

// A kind that caches small files whole holds every block of a file on disk up to kWholeFileFactor
// times its configured buffers, so a second pass reads nothing; a larger file, a file in memory or a
// kind that does not stays at its configured size however its blocks are visited.
TEST_F(BufferCacheTest, ASmallFileIsCachedWholeAndALargerOneKeepsItsConfiguredSize) {
    constexpr int32_t kConfigured = 4;
    constexpr int32_t kWhole = kConfigured * TBufferedFile::kWholeFileFactor;
    const struct {
        const char* what;
        int32_t blocks;
        bool cachesWhole, exclusive, onDisk;
        int32_t held;   // buffers after two passes
        bool segments;  // the second pass reads nothing: its blocks come from the first one's segments
    } cases[] = {
        {"small, shared", kWhole, true, false, true, kWhole, false},
        {"small, exclusive", 40, true, true, true, 40, false},
        {"one block too many", kWhole + 1, true, false, true, kConfigured, false},  // the last block alone
        {"larger, exclusive", 3 * kWhole, true, true, true, kConfigured, true},
        {"in memory", 40, true, false, false, kConfigured, false},
        {"kind without it", 40, false, false, true, kConfigured, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Build(c.blocks, c.exclusive, kConfigured, c.onDisk);
        file->cachesWhole = c.cachesWhole;
        for (int pass = 0; pass < 2; ++pass) {
            if (pass == 1) file->reads.clear();
            // Blocks in a scattered order (7 is prime to every size here).
            for (int32_t k = 0; k < c.blocks; ++k) {
                const int32_t n = 1 + static_cast<int32_t>((static_cast<int64_t>(k) * 7) % c.blocks);
                TBuffer* b = Get(n);
                ASSERT_EQ(b->Buffer()[2], static_cast<uint8_t>(n));
                file->PutBuffer(b);
                ASSERT_LE(file->BufferCount(), std::max(c.held, kConfigured));
            }
        }
        EXPECT_EQ(file->BufferCount(), c.held);
        EXPECT_EQ(file->reads.empty(), c.held == c.blocks || c.segments);
    }
}

TEST_F(BufferCacheTest, ReadAheadStopsAtCachedBlocks) {
    struct Case {
        const char* what;
        std::vector<int32_t> cached;
        int32_t block;
        uint8_t direction;
        TTransfer read;
    } cases[] = {
        {"forward, cached blocks on both sides", {19, 24}, 20, 1, {20, 4}},
        {"forward, every cached block above", {24, 26}, 20, 1, {20, 4}},
        {"forward, at the end of the file", {}, 27, 1, {27, 4}},
        {"backward, cached block below", {17}, 20, 2, {18, 3}},
        {"backward, near block 1", {}, 3, 2, {1, 3}},
        {"no direction", {}, 20, 0, {20, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Build(30, false);
        file->readAhead = 10;
        for (int32_t n : c.cached) Touch(n);
        file->reads.clear();
        TBuffer* b = Get(c.block, c.direction);
        ASSERT_EQ(file->reads.size(), 1u);
        EXPECT_EQ(file->reads[0], c.read);
        EXPECT_EQ(b->Buffer()[0], c.block);
        file->PutBuffer(b);
        for (int32_t k = c.read.offset; k < c.read.offset + c.read.blocks; ++k) {
            ASSERT_NE(file->CachedBuffer(k), nullptr) << k;
            EXPECT_EQ(file->CachedBuffer(k)->Buffer()[5], k);
        }
    }
}

TEST_F(BufferCacheTest, RefreshRulesOfABuffer) {
    Build(4, false);
    std::vector<uint8_t> fresh(kBlock, 0x11);
    struct Case { const char* what; bool dirty, pinned, readFlag; bool refreshed; } cases[] = {
        {"clean, unpinned", false, false, false, true},
        {"dirty", true, false, false, false},
        {"pinned", false, true, false, false},
        {"read-flagged (once)", false, false, true, false},
    };
    for (const auto& c : cases) {
        TBuffer b(file.get());
        b.Initialize(0);
        b.SetIsDirty(c.dirty);
        if (c.pinned) b.IncUseCount();
        b.SetReadFlag(c.readFlag);
        b.Read(fresh.data());
        EXPECT_EQ(b.Buffer()[0] == 0x11, c.refreshed) << c.what;
        EXPECT_FALSE(b.ReadFlag()) << c.what;
    }
}

TEST_F(BufferCacheTest, AFullSharedCacheGrowsAndAFullExclusiveOneFlushes) {
    Build(20, false, 4);
    for (int32_t n = 1; n <= 4; ++n) Dirty(n, 0x50);
    Touch(10);
    EXPECT_TRUE(file->writes.empty()) << "a shared file never writes to make room";
    EXPECT_EQ(file->BufferCapacity(), 8);
    EXPECT_EQ(file->BufferCount(), 5);

    Build(20, true, 4);
    for (int32_t n = 1; n <= 4; ++n) Dirty(n, 0x50);
    Touch(10);
    EXPECT_EQ(file->writes, (std::vector<TTransfer>{{1, 4}}));
    EXPECT_EQ(file->BufferCapacity(), 4);
    EXPECT_EQ(file->CachedBuffer(1), nullptr) << "the least recently used block was reused";
    EXPECT_NE(file->CachedBuffer(10), nullptr);
    EXPECT_EQ(OnDisk(1), 0x50);

    // With BufferAll an exclusive file never evicts.
    Build(20, true, 2);
    file->SetBufferAll(true);
    for (int32_t n = 1; n <= 3; ++n) Touch(n);
    EXPECT_EQ(file->BufferCount(), 3);
    EXPECT_TRUE(file->writes.empty());
    file->SetBufferAll(false);
    file->AdjustBuffers();
    EXPECT_EQ(file->BufferCount(), 2);
    EXPECT_EQ(file->BufferCapacity(), 2);
}

// A cache holding its file whole (a private result) that its work's memory budget refuses more
// room becomes a cache of its configured size: it writes what it holds beyond that to the file and
// lets it go, gives back all it counted, and grows no more; every block reads as written.
TEST_F(BufferCacheTest, ACacheHeldWholeThatIsRefusedRoomShrinksToItsConfiguredSize) {
    for (const int32_t room : {1, 3, 6}) {
        SCOPED_TRACE(room);
        auto memory = std::make_shared<TMemoryBudget>(room * (kBlock + 256));
        TWorkBudgets budgets(memory, nullptr);
        Build(20, true, 2);
        file->SetBufferAll(true);
        for (int32_t n = 1; n <= 20; ++n) {
            Dirty(n, static_cast<uint8_t>(0x60 + n));
            EXPECT_LE(memory->Used(), room * (kBlock + 256));
        }
        EXPECT_EQ(file->BufferCount(), 2);
        EXPECT_EQ(file->BufferCapacity(), 2);
        EXPECT_EQ(memory->Used(), 0);
        for (int32_t n = 1; n <= 20; ++n) {
            TBuffer* b = Get(n);
            EXPECT_EQ(b->Buffer()[0], 0x60 + n) << n;
            file->PutBuffer(b);
        }
        file.reset();
    }
}

// A buffer taken for another block never shows the bytes of its last one: a new block at the end
// starts from zeros, a read one holds the block. Blocks a flush has written are taken again
// before the cache grows.
TEST_F(BufferCacheTest, RecycledBuffersAndWrittenBlocks) {
    Build(20, true, 2);
    Touch(1);
    Touch(2);
    TBuffer* added = Get(21);
    for (int32_t i = 0; i < kBlock; ++i) ASSERT_EQ(added->Buffer()[i], 0) << i;
    file->PutBuffer(added);
    Touch(5);
    const TBuffer* read = file->CachedBuffer(5);
    ASSERT_NE(read, nullptr);
    for (int32_t i = 0; i < kBlock; ++i) ASSERT_EQ(read->Buffer()[i], 5) << i;

    Build(20, false, 4);
    for (int32_t n = 1; n <= 4; ++n) Dirty(n, 0x60);
    EXPECT_TRUE(file->FlushBuffers());
    for (int32_t n = 10; n <= 13; ++n) Touch(n);
    EXPECT_EQ(file->BufferCapacity(), 4);
    EXPECT_EQ(file->BufferCount(), 4);
    EXPECT_EQ(file->CachedBuffer(1), nullptr);
    EXPECT_EQ(OnDisk(1), 0x60);
}

// Lookups through a small cache, each passing through one of a few upper blocks (held while its
// lower block is read, as a tree step holds its page) down to a block read once: the upper blocks
// stay cached, the lower ones give way to each other.
TEST_F(BufferCacheTest, BlocksReadOnceGiveWayToTheBlocksEveryLookupPasses) {
    for (const bool exclusive : {false, true}) {
        SCOPED_TRACE(exclusive);
        Build(200, exclusive, 4);
        // Once each upper block was held while a lower one was read (the first rounds), none is read again.
        for (int32_t i = 0; i < 60; ++i) {
            const int32_t upper = 1 + i % 3;
            if (i >= 6) {
                EXPECT_NE(file->CachedBuffer(upper), nullptr) << i;
            }
            TBuffer* held = Get(upper);
            TBuffer* lower = Get(100 + i);
            EXPECT_EQ(lower->Buffer()[0], 100 + i);
            file->PutBuffer(lower);
            file->PutBuffer(held);
        }
    }
}

TEST_F(BufferCacheTest, AppendingANewBlockReadsNothing) {
    Build(3, true);
    TBuffer* b = Get(4);
    EXPECT_TRUE(file->reads.empty());
    EXPECT_EQ(file->CacheHits(), 1);
    EXPECT_EQ(file->used, 4);
    EXPECT_EQ(b->Buffer()[0], 0);
    EXPECT_FALSE(b->IsDirty());
    std::vector<uint8_t> data(kBlock, 0x44);
    b->CopyBuffer(data.data());
    file->PutBuffer(b);
    file->FlushBuffers();
    EXPECT_EQ(file->writes, (std::vector<TTransfer>{{4, 1}}));
    EXPECT_EQ(OnDisk(4), 0x44);
}

// A pin released twice, and a block cached before the file's blocks grew, are faults of their
// holders: a build with assertions stops at them.
TEST_F(BufferCacheTest, ASecondReleaseOrABlockOfTheOldSizeStopsABuildWithAssertions) {
#ifdef NDEBUG
    GTEST_SKIP() << "assertions are compiled out";
#else
    Build(3, true);
    EXPECT_DEATH(
        {
            TBuffer* b = Get(1);
            file->PutBuffer(b);
            b->DecUseCount();
        },
        "FUseCount > 0");
    Touch(2);
    file->bufferSize = kBlock * 2;
    EXPECT_DEATH(Get(2), "Capacity");
    file->bufferSize = kBlock;
#endif
}

TEST_F(BufferCacheTest, HitsMissesAndDiscarding) {
    Build(10, false);
    Touch(3);
    Touch(3);
    Touch(7);
    EXPECT_EQ(file->CacheMisses(), 2);
    EXPECT_EQ(file->CacheHits(), 1);
    EXPECT_EQ(file->Reads(), 2);
    EXPECT_EQ(file->TotalReads(), 2 * kBlock);
    Dirty(3, 0x77);
    file->FreeBuffers();  // dirty blocks are dropped unwritten
    EXPECT_TRUE(file->writes.empty());
    EXPECT_EQ(OnDisk(3), 3);
    EXPECT_EQ(Get(3)->Buffer()[0], 3);
}

TEST_F(BufferCacheTest, CorruptionAndChangedTables) {
    Build(5, false);
    EXPECT_EQ(ErrorOf(0), 8962);
    EXPECT_EQ(ErrorOf(7), 8962) << "a block the file does not contain";
    TBuffer* pinned = Get(2);
    Dirty(2, 1);  // queued while still pinned by the first caller
    EXPECT_THROW(file->FlushBuffers(), EEngineError);
    file->PutBuffer(pinned);

    Build(5, false);
    table.strict = false;
    table.changed = true;
    TBuffer* b = reinterpret_cast<TBuffer*>(1);
    EXPECT_FALSE(file->GetBuffer(nullptr, 0, 2, false, 0, b));
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(table.missLocks, 1);
    table.changed = false;

    // Another process appended blocks: the change check at the miss re-reads the header, and the
    // block it added is read rather than reported as corrupt.
    Build(5, false);
    table.onMissLock = [this] { file->used = 7; };
    std::vector<uint8_t> blocks(2 * kBlock, 7);
    file->BaseFile()->Seek(file->Handle(), kHeader + 5 * kBlock, 0);
    file->BaseFile()->Write(file->Handle(), blocks.data(), 2 * kBlock);
    TBuffer* appended = Get(7);
    EXPECT_EQ(appended->Buffer()[0], 7);
    file->PutBuffer(appended);
    EXPECT_EQ(ErrorOf(9), 8962);
    table.onMissLock = nullptr;
    table.strict = true;
}

// A change found at a miss drops the cache while a caller still holds blocks (a tree step holding
// its page while it fetches the next): those stay alive, out of the cache, until released.
TEST_F(BufferCacheTest, DroppingTheCacheLeavesPinnedBuffersToTheirHolders) {
    Build(6, false);
    table.strict = false;
    TBuffer* two = Get(2);
    TBuffer* three = Get(3);
    TBuffer* threeAgain = Get(3);
    ASSERT_EQ(three, threeAgain);
    TBuffer* four = Get(4);
    std::vector<uint8_t> data(kBlock, 0x44);
    four->CopyBuffer(data.data());  // dirty and pinned
    Touch(5);

    table.changed = true;
    table.onMissLock = [this] { file->FreeBuffers(); };
    TBuffer* none = nullptr;
    EXPECT_FALSE(file->GetBuffer(nullptr, 0, 6, false, 0, none));
    table.changed = false;
    table.onMissLock = nullptr;
    EXPECT_EQ(file->BufferCount(), 0);
    EXPECT_EQ(file->DiscardedBufferCount(), 3);
    EXPECT_TRUE(two->Discarded() && three->Discarded() && four->Discarded());
    // The holders still read what they pinned.
    EXPECT_EQ(two->Buffer()[0], 2);
    EXPECT_EQ(three->Buffer()[0], 3);

    // The next fetch of the block reads it afresh into another buffer.
    TBuffer* fresh = Get(2);
    EXPECT_NE(fresh, two);
    EXPECT_FALSE(fresh->Discarded());
    file->PutBuffer(fresh);

    file->PutBuffer(two);
    EXPECT_EQ(file->DiscardedBufferCount(), 2);
    file->PutBuffer(three);
    EXPECT_EQ(file->DiscardedBufferCount(), 2) << "still held once";
    file->PutBuffer(threeAgain);
    // A discarded dirty buffer is never queued or written.
    file->PutBuffer(four);
    EXPECT_EQ(file->DiscardedBufferCount(), 0);
    EXPECT_EQ(file->WriteBufferCount(), 0);
    EXPECT_FALSE(file->FlushBuffers());
    EXPECT_TRUE(file->writes.empty());
    EXPECT_EQ(OnDisk(4), 4);

    // A file that goes away frees what is still held (nobody can release it any more).
    TBuffer* held = Get(5);
    file->FreeBuffers();
    EXPECT_TRUE(held->Discarded());
    file.reset();
    table.strict = true;
}

// A private result emptied for its next execution keeps its buffers' allocations: the blocks
// allocated next start from them exactly as from new ones, and nothing of the old contents is
// written or shown.
TEST_F(BufferCacheTest, BuffersKeptAsSparesStartNewBlocksFromZero) {
    Build(4, true);
    std::vector<TBuffer*> old;
    for (int32_t n = 1; n <= 3; ++n) {
        Dirty(n, 0x55);
        old.push_back(file->CachedBuffer(n));
    }
    old[1]->SetSize(kBlock / 2);
    TBuffer* held = Get(4);
    file->FreeBuffersKeepingSpares();
    EXPECT_EQ(file->BufferCount(), 0);
    EXPECT_TRUE(held->Discarded()) << "a pinned buffer is its holder's, never a spare";
    file->PutBuffer(held);
    file->used = 0;  // emptied: the header counts no block
    for (int32_t n = 1; n <= 3; ++n) {
        TBuffer* b = Get(n);
        EXPECT_NE(std::find(old.begin(), old.end(), b), old.end()) << "block " << n << " reuses a kept buffer";
        EXPECT_EQ(b->Size(), kBlock);
        EXPECT_FALSE(b->IsDirty());
        for (int32_t i = 0; i < kBlock; ++i) ASSERT_EQ(b->Buffer()[i], 0) << n << ":" << i;
        file->PutBuffer(b);
    }
    EXPECT_FALSE(file->FlushBuffers());
    EXPECT_TRUE(file->writes.empty());
}

TEST_F(BufferCacheTest, ShortReadsOnlyWhereTheCacheMayHoldTheEnd) {
    Build(5, true);
    file->used = 8;  // blocks 6..8 exist only in the header's count
    file->readAhead = 4;
    EXPECT_THROW(Get(4, 1), EEngineError) << "a file not written to must hold every block";
    table.writtenTo = true;
    TBuffer* b = Get(4, 1);  // short read allowed: whole blocks 4 and 5 are taken
    EXPECT_EQ(b->Buffer()[0], 4);
    EXPECT_NE(file->CachedBuffer(5), nullptr);
    EXPECT_EQ(file->CachedBuffer(6), nullptr);
    file->PutBuffer(b);
    EXPECT_EQ(ErrorOf(7), 8962);
    table.writtenTo = false;
}

TEST_F(BufferCacheTest, ClearHeaderCutsTheFileAfterItsHeader) {
    Build(6, true);
    table.force = true;
    file->ClearHeader();
    EXPECT_EQ(file->GetSize(), kHeader);
    EXPECT_TRUE(table.writtenTo);
}

// A walk's copies: a miss reads the blocks that follow in the walk's direction with one read into the
// read window, and the next copies come from there without a read and without cache buffers. A cached
// buffer wins over the window; a write reaching the window's blocks and a dropped cache drop it.
TEST_F(BufferCacheTest, AWalksCopiesComeFromOneReadWindow) {
    Build(20, false);
    file->readAhead = 6;
    const auto copy = [&](int32_t n, uint8_t direction = 1) {
        uint8_t byte = 0;
        EXPECT_TRUE(file->CopyBlock(nullptr, 0, n, true, direction, &byte, 1));
        return byte;
    };
    for (int32_t n = 3; n <= 8; ++n) EXPECT_EQ(copy(n), n);
    EXPECT_EQ(file->reads, (std::vector<TTransfer>{{3, 6}}));
    EXPECT_EQ(file->BufferCount(), 0);

    Dirty(5, 0x55);  // read alone into the cache, changed there
    EXPECT_EQ(copy(5), 0x55);
    const std::vector<uint8_t> block(kBlock, 0x66);
    file->UnderFileLock([&] {
        file->Seek(kHeader + 6 * kBlock, 0);  // block 7
        file->Write(block.data(), kBlock);
    });
    file->reads.clear();
    EXPECT_EQ(copy(7), 0x66);
    EXPECT_EQ(copy(8), 8);
    EXPECT_EQ(file->reads, (std::vector<TTransfer>{{7, 6}}));
    file->FreeBuffers();
    EXPECT_EQ(copy(8), 8);
    EXPECT_EQ(file->reads, (std::vector<TTransfer>{{7, 6}, {8, 6}}));

    // Backward: the blocks below, ending with the one asked for; a copy without direction reads alone.
    file->reads.clear();
    EXPECT_EQ(copy(16, 2), 16);
    EXPECT_EQ(copy(11, 2), 11);
    uint8_t byte = 0;
    EXPECT_TRUE(file->CopyBlock(nullptr, 0, 2, false, 0, &byte, 1));
    EXPECT_EQ(byte, 2);
    EXPECT_EQ(file->reads, (std::vector<TTransfer>{{11, 6}, {2, 1}}));
}

TEST_F(BufferCacheTest, AWindowOfAShortFileTakesOnlyWholeBlocks) {
    Build(20, true);
    file->used = 25;  // blocks 21..25 exist only in the header's count
    file->readAhead = 6;
    const auto copyError = [&](int32_t n) -> uint16_t {
        uint8_t byte = 0;
        try {
            file->CopyBlock(nullptr, 0, n, true, 1, &byte, 1);
        } catch (const EEngineError& e) {
            return e.ErrorCode;
        }
        return byte;
    };
    // A file not written to must hold every block: the same error as a read-ahead into the cache.
    const uint16_t error = copyError(19);
    EXPECT_NE(error, 19);
    uint16_t cacheError = 0;
    try {
        Get(19, 1);
    } catch (const EEngineError& e) {
        cacheError = e.ErrorCode;
    }
    EXPECT_EQ(error, cacheError);
    table.writtenTo = true;
    EXPECT_EQ(copyError(19), 19);
    EXPECT_EQ(copyError(20), 20);
    EXPECT_EQ(copyError(21), 8962);
    table.writtenTo = false;
}

TEST(BufferCacheLimits, MaxBuffersFromBytesAndCounts) {
    struct Case { int32_t bufferSize, maxSize, maxCount, objectSize, expect; } cases[] = {
        {400, 32768, 8192, 64, 70}, {0, 32768, 8192, 64, 8192}, {100000, 32768, 8192, 64, 1}, {4, 32768, 100, 60, 100},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TBufferedFile::CalcMaxBuffersFor(c.bufferSize, c.maxSize, c.maxCount, c.objectSize), c.expect);
}

}  // namespace

// A file read at random, block by block, that keeps missing: after the allowed lone misses each miss
// reads the aligned segment around its block with one read, and the next copies (and cache misses)
// of the segment's blocks read nothing. A cached buffer wins over a segment; a write drops the segment it reaches (and
// only that one); a cut and a dropped cache drop them all, and lone reads start over.
TEST_F(BufferCacheTest, LoneMissesOfARandomReaderTurnIntoSegments) {
    constexpr int32_t kEach = TBufferedFile::kSegmentBytes / kBlock;
    constexpr int32_t kBlocks = 2 * kEach + kEach * 3 / 4;  // the last segment is cut short
    static_assert(kEach >= 64);
    Build(kBlocks, false, 4, true);
    file->cachesWhole = true;  // the kind allows it; the file is far larger than a whole cache
    const auto copy = [&](int32_t n) {
        uint8_t byte = 0;
        EXPECT_TRUE(file->CopyBlock(nullptr, 0, n, true, 1, &byte, 1));
        return byte;
    };
    const auto loneMisses = [&](bool rewritten) {
        file->reads.clear();
        for (int32_t k = 0; k < TBufferedFile::kLoneMissesBeforeSegments; ++k) {
            const int32_t n = 1 + (k * 37) % kBlocks;
            ASSERT_EQ(copy(n), rewritten ? 0x77 : static_cast<uint8_t>(n));
            ASSERT_EQ(file->reads.size(), static_cast<size_t>(k) + 1);
            ASSERT_EQ(file->reads.back(), (TTransfer{n, 1}));
        }
        file->reads.clear();
    };
    loneMisses(false);
    EXPECT_EQ(copy(kEach + kEach / 2), static_cast<uint8_t>(kEach + kEach / 2));
    EXPECT_EQ(copy(kEach + 1), static_cast<uint8_t>(kEach + 1));
    EXPECT_EQ(copy(2 * kEach), static_cast<uint8_t>(2 * kEach));
    EXPECT_EQ(copy(kBlocks), static_cast<uint8_t>(kBlocks));  // the last segment holds what is left
    EXPECT_EQ(copy(2 * kEach + 1), static_cast<uint8_t>(2 * kEach + 1));
    EXPECT_EQ(file->reads, (std::vector<TTransfer>{{kEach + 1, kEach}, {2 * kEach + 1, kBlocks - 2 * kEach}}));

    Dirty(kEach + 5, 0x55);
    EXPECT_EQ(copy(kEach + 5), 0x55);
    const std::vector<uint8_t> block(kBlock, 0x66);
    file->UnderFileLock([&] {
        file->Seek(kHeader + (kEach + 9) * kBlock, 0);  // block kEach + 10
        file->Write(block.data(), kBlock);
    });
    file->reads.clear();
    EXPECT_EQ(copy(kEach + 10), 0x66);
    EXPECT_EQ(copy(kEach + 11), static_cast<uint8_t>(kEach + 11));
    EXPECT_EQ(copy(kBlocks - 1), static_cast<uint8_t>(kBlocks - 1));
    EXPECT_EQ(file->reads, (std::vector<TTransfer>{{kEach + 1, kEach}}));

    // A cut drops them: the bytes written afterwards are the ones read.
    file->ClearHeader();
    std::vector<uint8_t> after(static_cast<size_t>(kBlocks * kBlock), 0x77);
    file->BaseFile()->Seek(file->Handle(), kHeader, 0);
    file->BaseFile()->Write(file->Handle(), after.data(), static_cast<int32_t>(after.size()));
    EXPECT_EQ(copy(2 * kEach + 2), 0x77);

    file->FreeBuffers();
    loneMisses(true);
    EXPECT_EQ(copy(2 * kEach + 3), 0x77);
    // A miss of the cache itself takes its block from the segment as well.
    TBuffer* b = Get(2 * kEach + 4);
    EXPECT_EQ(b->Buffer()[0], 0x77);
    file->PutBuffer(b);
    EXPECT_EQ(file->reads, (std::vector<TTransfer>{{2 * kEach + 1, kBlocks - 2 * kEach}}));
}

// Segments that serve nothing stop being read: once as many as the allowed lone misses have been read
// without serving a block each on average, a miss reads its block alone, until hits make up for them.
TEST_F(BufferCacheTest, SegmentsThatServeNothingAreNoLongerRead) {
    constexpr int32_t kEach = TBufferedFile::kSegmentBytes / kBlock;
    constexpr int32_t kTries = TBufferedFile::kLoneMissesBeforeSegments;
    Build((kTries + 4) * kEach, false, 4, true);
    file->cachesWhole = true;
    const auto copy = [&](int32_t n) {
        uint8_t byte = 0;
        EXPECT_TRUE(file->CopyBlock(nullptr, 0, n, true, 1, &byte, 1));
        return byte;
    };
    for (int32_t k = 0; k < kTries; ++k) ASSERT_EQ(copy(2 + k), static_cast<uint8_t>(2 + k));  // lone misses
    file->reads.clear();
    for (int32_t s = 0; s < kTries; ++s) ASSERT_EQ(copy(s * kEach + 1), static_cast<uint8_t>(s * kEach + 1));
    ASSERT_EQ(file->reads.size(), static_cast<size_t>(kTries));
    EXPECT_EQ(file->reads.back(), (TTransfer{(kTries - 1) * kEach + 1, kEach}));
    file->reads.clear();
    EXPECT_EQ(copy(kTries * kEach + 1), static_cast<uint8_t>(kTries * kEach + 1));
    EXPECT_EQ(file->reads, (std::vector<TTransfer>{{kTries * kEach + 1, 1}}));
    for (int32_t s = 0; s < kTries; ++s) ASSERT_EQ(copy(s * kEach + 2), static_cast<uint8_t>(s * kEach + 2));
    file->reads.clear();
    EXPECT_EQ(copy((kTries + 1) * kEach + 1), static_cast<uint8_t>((kTries + 1) * kEach + 1));
    EXPECT_EQ(file->reads, (std::vector<TTransfer>{{(kTries + 1) * kEach + 1, kEach}}));
}

// A flush joins runs of dirty blocks a few blocks apart into one write when the blocks between are
// held as the file has them (here in a walk's read window); those go back unchanged. Not when a
// block between is not held, the gap is longer than allowed, the joined run would grow past its
// limit, or the window holds blocks decoded (enciphered tables).
TEST_F(BufferCacheTest, DirtyRunsAFewBlocksApartGoOutInOneWrite) {
    constexpr int32_t kGap = static_cast<int32_t>(TBufferedFile::kGapFillBytes / kBlock);
    constexpr int32_t kRun = static_cast<int32_t>(TBufferedFile::kGapFilledRunBytes / kBlock);
    std::vector<int32_t> spread;  // dirty blocks kGap apart, past the run limit
    for (int32_t n = 1; n <= kRun + 1; n += kGap) spread.push_back(n);
    const int32_t afterRun = spread.back(), lastInRun = spread[spread.size() - 2];
    struct Case {
        const char* what;
        int32_t window;  // blocks of the walk's window, from block 1
        bool decodes;
        std::vector<int32_t> dirty;
        std::vector<TTransfer> writes;
    } cases[] = {
        {"gaps held", 40, false, {3, 6, 7, 12}, {{3, 10}}},
        {"the longest gap", kGap + 20, false, {10, 11 + kGap}, {{10, kGap + 2}}},
        {"one block more", kGap + 20, false, {10, 12 + kGap}, {{10, 1}, {12 + kGap, 1}}},
        {"a gap past the window", 20, false, {3, 6, 25}, {{3, 4}, {25, 1}}},
        {"decoded window", 40, true, {3, 6}, {{3, 1}, {6, 1}}},
        {"run limit", kRun + 10, false, spread, {{1, lastInRun}, {afterRun, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Build(c.dirty.back() + 8, false, 128);
        file->decodes = c.decodes;
        file->readAhead = c.window;
        uint8_t byte = 0;
        ASSERT_TRUE(file->CopyBlock(nullptr, 0, 1, true, 1, &byte, 1));
        file->reads.clear();
        for (int32_t n : c.dirty) Dirty(n, static_cast<uint8_t>(n ^ 0x5A));
        // Blocks the window holds as stored are not read again.
        EXPECT_EQ(file->reads.size(), static_cast<size_t>(std::count_if(c.dirty.begin(), c.dirty.end(), [&](int32_t n) {
                      return c.decodes || n > c.window;
                  })));
        file->writes.clear();
        EXPECT_TRUE(file->FlushBuffers());
        EXPECT_EQ(file->writes, c.writes);
        for (int32_t n = 1; n <= c.dirty.back() + 8; ++n) {
            const bool dirty = std::find(c.dirty.begin(), c.dirty.end(), n) != c.dirty.end();
            ASSERT_EQ(OnDisk(n), static_cast<uint8_t>(dirty ? n ^ 0x5A : n)) << "block " << n;
        }
    }
}

// A walk that changes blocks as it passes them (an UPDATE's row walk) reads each block once: a cache
// miss takes its block from the walk's window, a segment is copied from the window instead of read,
// and the flush writes the changed blocks with the held ones between them in one write.
TEST_F(BufferCacheTest, BlocksChangedByAWalkAreReadOnceAndWrittenTogether) {
    constexpr int32_t kEach = TBufferedFile::kSegmentBytes / kBlock;
    Build(4 * kEach, false, 4, true);
    file->cachesWhole = true;
    file->readAhead = 2 * kEach;
    const auto copy = [&](int32_t n) {
        uint8_t byte = 0;
        EXPECT_TRUE(file->CopyBlock(nullptr, 0, n, true, 1, &byte, 1));
        return byte;
    };
    for (int32_t k = 0; k < TBufferedFile::kLoneMissesBeforeSegments; ++k) Touch(3 * kEach + 1 + k);  // read alone
    file->reads.clear();
    EXPECT_EQ(copy(1), 1);
    const std::vector<int32_t> dirty = {5, 9, kEach + 3, kEach + 7, 2 * kEach + 2};
    Dirty(5, 0x15);
    Dirty(9, 0x19);
    Dirty(kEach + 3, 0x13);
    EXPECT_EQ(copy(2 * kEach + 1), static_cast<uint8_t>(2 * kEach + 1));  // the next window
    Dirty(kEach + 7, 0x17);                                              // from its segment
    Dirty(2 * kEach + 2, 0x22);
    EXPECT_EQ(file->reads, (std::vector<TTransfer>{{1, 2 * kEach}, {2 * kEach + 1, 2 * kEach}}));
    file->writes.clear();
    EXPECT_TRUE(file->FlushBuffers());
    EXPECT_EQ(file->writes, (std::vector<TTransfer>{{5, 2 * kEach - 2}}));
    const uint8_t written[] = {0x15, 0x19, 0x13, 0x17, 0x22};
    for (int32_t n = 1; n <= 4 * kEach; ++n) {
        const auto at = std::find(dirty.begin(), dirty.end(), n);
        ASSERT_EQ(OnDisk(n), at != dirty.end() ? written[at - dirty.begin()] : static_cast<uint8_t>(n)) << n;
    }
}

// Under a journal, each run of a flush is kept at its place in the file, written there at the commit
// and not before; a run that fails to be laid out is not kept at all. The commits follow each other
// on one thread, each taking the buffers the one before left (of other lengths).
TEST_F(BufferCacheTest, RunsFlushedUnderAJournalReachTheirBlocksOnlyAtTheCommit) {
    Build(20, true, 64, true);
    std::vector<uint8_t> expected(21);
    for (int32_t n = 1; n <= 20; ++n) expected[static_cast<size_t>(n)] = static_cast<uint8_t>(n);
    const std::vector<std::vector<int32_t>> commits = {{9, 6, 7, 5, 12}, {15}, {2, 3}, {16, 17, 18, 19}, {1}};
    uint8_t fill = 100;
    for (const std::vector<int32_t>& dirty : commits) {
        ++fill;
        for (int32_t n : dirty) Dirty(n, fill);
        TWriteJournal journal(folder.string() + "/", nullptr);
        EXPECT_TRUE(file->FlushBuffers());
        for (int32_t n = 1; n <= 20; ++n)
            ASSERT_EQ(OnDisk(n), expected[static_cast<size_t>(n)]) << "block " << n << " before the commit";
        // Reads of the file see the kept runs meanwhile.
        uint8_t seen = 0;
        file->Seek(kHeader + (dirty.front() - 1) * kBlock + kBlock - 1, 0);
        ASSERT_EQ(file->Read(&seen, 1, false), 1);
        EXPECT_EQ(seen, fill);
        journal.Commit();
        for (int32_t n : dirty) expected[static_cast<size_t>(n)] = fill;
        for (int32_t n = 1; n <= 20; ++n)
            ASSERT_EQ(OnDisk(n), expected[static_cast<size_t>(n)]) << "block " << n << " after the commit";
    }
    EXPECT_TRUE(table.writtenTo);

    // The same run twice: the second is laid out straight into the buffer the first one left.
    Build(20, true, 64, true);
    for (uint8_t fill : {1, 2}) {
        for (int32_t n : {3, 4, 5}) Dirty(n, fill);
        file->failingBlock = fill == 2 ? 4 : 0;
        TWriteJournal journal(folder.string() + "/", nullptr);
        if (fill == 2) {
            EXPECT_THROW(file->FlushBuffers(), EEngineError);
            EXPECT_TRUE(journal.Empty()) << "the run's first block was laid out, but the run is not kept";
        } else {
            EXPECT_TRUE(file->FlushBuffers());
        }
        journal.Commit();
    }
    for (int32_t n : {3, 4, 5}) EXPECT_EQ(OnDisk(n), 1) << "block " << n;
}

// A positioned write goes where a seek and a write would, and leaves the file's position after it:
// under a journal it is kept until the commit (reads see it meanwhile), else it reaches the file.
TEST_F(BufferCacheTest, APositionedWriteIsKeptByTheJournalLikeASeekAndWrite) {
    Build(20, true, 64, true);
    const std::vector<uint8_t> bytes(kBlock, 0x77), more(kBlock, 0x66);
    const int64_t at = kHeader + 4 * kBlock;  // block 5
    {
        TWriteJournal journal(folder.string() + "/", nullptr);
        file->Seek(0, 0);
        file->WriteAtPosition(at, bytes.data(), kBlock);
        EXPECT_EQ(file->GetPos(), at + kBlock);
        EXPECT_EQ(OnDisk(5), 5) << "written before the commit";
        uint8_t seen = 0;
        file->Seek(at, 0);
        ASSERT_EQ(file->Read(&seen, 1, false), 1);
        EXPECT_EQ(seen, 0x77);
        journal.Commit();
    }
    EXPECT_EQ(OnDisk(5), 0x77);
    EXPECT_EQ(OnDisk(6), 6);
    file->Seek(0, 0);
    file->WriteAtPosition(at + kBlock, more.data(), kBlock);
    EXPECT_EQ(file->GetPos(), at + 2 * kBlock);
    EXPECT_EQ(OnDisk(6), 0x66);
    EXPECT_EQ(OnDisk(7), 7);
}
