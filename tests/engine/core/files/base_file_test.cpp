#include "engine/core/files/base_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "engine/core/files/memory_budget.h"
#include "platform/os/os_error.h"
#include "tests/engine/core/core_test_util.h"

using namespace korvel;
using korvel::testutil::InChild;
using korvel::testutil::TempFolder;

namespace {

TEST(MemoryFile, HandlesAreNumberedAndNeverReused) {
    TMemoryFile f;
    EXPECT_EQ(f.CreateNew(), 1);
    EXPECT_EQ(f.Open(), 2);
    f.Close(1);
    EXPECT_EQ(f.Open(), 3);
    EXPECT_EQ(f.UseCount(), 2);
#ifdef NDEBUG
    f.Close(99);  // not open: ignored
    EXPECT_EQ(f.UseCount(), 2);
#else
    // A close of a handle that is not open is a fault of its caller: a build with assertions stops.
    EXPECT_DEATH(f.Close(99), "not open");
    EXPECT_DEATH(f.Close(1), "not open");
#endif
}

TEST(MemoryFile, DataCrossesChunksAndReadsStopAtTheEnd) {
    TMemoryFile f;
    int h = f.CreateNew();
    const char text[] = "0123456789";
    f.Seek(h, 65530, 0);
    ASSERT_EQ(f.Write(h, text, 10), 10);
    EXPECT_EQ(f.FileSize(), 65540);
    EXPECT_EQ(f.FileBufferSize(), 2 * 65536);
    char back[16] = {};
    f.Seek(h, 65530, 0);
    ASSERT_EQ(f.Read(h, back, 16), 10);  // crosses the end: only what is there
    EXPECT_EQ(std::memcmp(back, text, 10), 0);
    f.Seek(h, 70000, 0);
    EXPECT_EQ(f.Read(h, back, 4), 0);  // beyond the end
    f.Seek(h, -5, 0);
    EXPECT_EQ(f.Read(h, back, 4), 0);  // negative position
    EXPECT_EQ(f.Write(h, back, 4), 0);
    EXPECT_EQ(f.Read(77, back, 4), 0);  // handle not open
}

TEST(MemoryFile, ZeroByteWriteTruncatesAtThePosition) {
    TMemoryFile f;
    int h = f.CreateNew();
    std::vector<char> data(100, 'x');
    f.Write(h, data.data(), 100);
    EXPECT_EQ(f.Seek(h, -10, 2), 90);
    EXPECT_EQ(f.Write(h, nullptr, 0), 0);
    EXPECT_EQ(f.FileSize(), 90);
    EXPECT_EQ(f.FileBufferSize(), 65536);  // chunk kept
    f.Seek(h, 0, 0);
    f.Write(h, nullptr, 0);
    EXPECT_EQ(f.FileSize(), 0);
    EXPECT_EQ(f.FileBufferSize(), 0);  // all memory freed
    // Growing again after a truncation to 0 allocates afresh.
    f.Seek(h, 0, 0);
    EXPECT_EQ(f.Write(h, data.data(), 100), 100);
}

TEST(MemoryFile, AWriteFarBeyondTheEndLeavesAZeroGap) {
    TMemoryFile f;
    int h = f.CreateNew();
    const int64_t far = int64_t{1} << 36;
    f.Seek(h, far, 0);
    ASSERT_EQ(f.Write(h, "z", 1), 1);
    EXPECT_EQ(f.FileSize(), far + 1);
    char c[2] = {'x', 'x'};
    f.Seek(h, far - 1, 0);
    ASSERT_EQ(f.Read(h, c, 2), 2);
    EXPECT_EQ(c[0], 0);
    EXPECT_EQ(c[1], 'z');
    // Beyond the largest file the engine allows: refused, nothing reserved or changed.
    f.Seek(h, int64_t{1} << 60, 0);
    EXPECT_EQ(f.Write(h, "z", 1), -1);
    f.Seek(h, TMemoryFile::MaxSize, 0);
    EXPECT_EQ(f.Write(h, "z", 1), -1);
    EXPECT_EQ(f.FileSize(), far + 1);
    EXPECT_EQ(f.FileBufferSize(), (far / TMemoryFile::ChunkSize + 1) * TMemoryFile::ChunkSize);
}

TEST(MemoryFile, RangeLocksDoNotNestAndUnlockByStart) {
    TMemoryFile f;
    ASSERT_TRUE(f.Lock(100, 100));  // [100, 199]
    struct Case { int64_t off, len; bool ok; } cases[] = {
        {150, 11, false}, {50, 51, false}, {199, 102, false}, {100, 1, false},
        {0, 0, false}, {INT64_MAX, 2, false},
        {200, 101, true}, {0, 100, true},
    };
    for (const auto& c : cases) EXPECT_EQ(f.Lock(c.off, c.len), c.ok) << c.off << "," << c.len;
    EXPECT_TRUE(f.Unlock(100, 1));  // whatever its length
    EXPECT_FALSE(f.Unlock(100, 100));
    EXPECT_TRUE(f.Lock(150, 11));
}

class PhysicalFileTest : public ::testing::Test {
protected:
    TempFolder dir;
    std::string Make(const std::string& name, const std::string& content = "hello") {
        std::string path = dir.path + name;
        std::ofstream(path) << content;
        return path;
    }
};

TEST_F(PhysicalFileTest, OpenOfAMissingFileGivesNotFound) {
    TPhysicalFile f;
    f.SetFileName(dir.path + "missing.dat");
    EXPECT_EQ(f.Open(), -11010);
    EXPECT_EQ(f.UseCount(), 0);
}

TEST_F(PhysicalFileTest, LogicalHandlesShareOnePosition) {
    TPhysicalFile f;
    f.SetFileName(Make("a.dat", "abcdef"));
    int h1 = f.Open(), h2 = f.Open();
    ASSERT_EQ(h1, 1);
    ASSERT_EQ(h2, 2);
    char c[2] = {};
    ASSERT_EQ(f.Read(h1, c, 2), 2);
    ASSERT_EQ(f.Read(h2, c, 2), 2);
    EXPECT_EQ(std::string(c, 2), "cd");
    EXPECT_EQ(f.FileSize(), 6);
    EXPECT_EQ(f.Seek(h1, 0, 1), 6);  // the size accessor leaves the position at the end
    f.Seek(h1, 3, 0);
    EXPECT_EQ(f.Write(h1, nullptr, 0), 0);
    EXPECT_EQ(std::filesystem::file_size(f.FileName()), 3u);
    EXPECT_EQ(f.Seek(h1, -10, 1), -1);  // before the start: refused
}

TEST_F(PhysicalFileTest, ReadOnlyAttributeOpensForReading) {
    std::string path = Make("ro.dat");
    ::chmod(path.c_str(), 0444);
    TPhysicalFile f;
    f.SetFileName(path);
    ASSERT_GT(f.Open(), 0);
    EXPECT_TRUE(f.ReadOnly());
    EXPECT_TRUE(f.MarkedReadOnly());
    EXPECT_EQ(f.Write(1, "x", 1), -1);
}

TEST_F(PhysicalFileTest, NamesResolveIgnoringCase) {
    std::string path = Make("Mixed.DAT");
    TPhysicalFile f;
    std::string resolved;
    ASSERT_TRUE(fileos::ResolveFileName(dir.path + "mixed.dat", resolved));
    EXPECT_EQ(resolved, path);
    Make("MIXED.dat");
    EXPECT_FALSE(fileos::ResolveFileName(dir.path + "mixed.dat", resolved));
    EXPECT_EQ(fileos::LastFileError(), 11013);
}

TEST_F(PhysicalFileTest, ByteRangesConflictThroughOneObjectAndAcrossProcesses) {
    TPhysicalFile f;
    f.SetFileName(Make("locks.dat"));
    ASSERT_EQ(f.Open(), 1);
    ASSERT_EQ(f.Open(), 2);
    ASSERT_TRUE(f.Lock(1000, 10));
    EXPECT_FALSE(f.Lock(1005, 1));   // same object, any handle, same descriptor
    EXPECT_FALSE(f.Unlock(1000, 5));  // the unlock must name the held range exactly
    // Another process sees the lock and holds its own.
    EXPECT_EQ(InChild([&] {
                  TPhysicalFile g;
                  g.SetFileName(f.FileName());
                  if (g.Open() < 0) return 2;
                  if (g.Lock(1009, 1)) return 3;
                  return g.Lock(1010, 1) ? 0 : 4;
              }),
              0);
    EXPECT_TRUE(f.Unlock(1000, 10));
    EXPECT_TRUE(f.Lock(1005, 1));

    // A second object on the same file in this process has its own descriptor: the locks still
    // conflict, and closing that descriptor leaves the first object's locks in place.
    {
        TPhysicalFile other;
        other.SetFileName(f.FileName());
        ASSERT_EQ(other.Open(), 1);
        EXPECT_FALSE(other.Lock(1005, 1));
        EXPECT_TRUE(other.Lock(2000, 1));
        EXPECT_FALSE(f.Lock(2000, 1));
        other.Close(1);
    }
    EXPECT_TRUE(f.Lock(2000, 1)) << "the closed object's lock went with its descriptor";
    EXPECT_EQ(InChild([&] {
                  TPhysicalFile g;
                  g.SetFileName(f.FileName());
                  if (g.Open() < 0) return 2;
                  return g.Lock(1005, 1) ? 1 : 0;
              }),
              0);
}

TEST_F(PhysicalFileTest, ShareModesAcrossProcesses) {
    std::string path = Make("share.dat");
    TPhysicalFile f;
    f.SetFileName(path);
    f.SetExclusive(true);
    ASSERT_GT(f.Open(), 0);
    auto openIn = [&](bool exclusive) {
        return InChild([&] {
            TPhysicalFile g;
            g.SetFileName(path);
            g.SetExclusive(exclusive);
            return -g.Open() == 11013 ? 0 : 1;
        });
    };
    EXPECT_EQ(openIn(false), 0);
    EXPECT_EQ(openIn(true), 0);
    f.Close(1);
    f.SetExclusive(false);
    ASSERT_GT(f.Open(), 0);
    EXPECT_EQ(openIn(true), 0);  // a shared open refuses an exclusive one
    EXPECT_EQ(InChild([&] {        // but not another shared one
                  TPhysicalFile g;
                  g.SetFileName(path);
                  return g.Open() > 0 ? 0 : 1;
              }),
              0);
}

TEST_F(PhysicalFileTest, RenameNeverReplacesAndOpenFilesStay) {
    std::string a = Make("a.dat", "A"), b = Make("b.dat", "B");
    TPhysicalFile f;
    f.SetFileName(a);
    EXPECT_EQ(f.Rename(b), -11013);
    EXPECT_EQ(f.Rename(dir.path + "B.DAT"), -11013);  // differs only in case
    EXPECT_EQ(f.FileName(), a);
    std::ifstream ia(a), ib(b);
    std::string sa, sb;
    ia >> sa;
    ib >> sb;
    EXPECT_EQ(sa + sb, "AB");

    // A file open in another process can be neither renamed nor deleted.
    {
        vermana_test::HoldingChild other([&] {
            static TPhysicalFile g;  // stays open until the child ends
            g.SetFileName(a);
            return g.Open() > 0 ? 0 : 1;
        });
        ASSERT_EQ(other.SetupResult(), 0);
        EXPECT_EQ(f.Rename(dir.path + "c.dat"), -11013);
        EXPECT_EQ(f.Delete(), -11013);
    }
    EXPECT_EQ(f.Rename(dir.path + "c.dat"), 0);
    EXPECT_TRUE(std::filesystem::exists(dir.path + "c.dat"));
    f.SetFileName(dir.path + "c.dat");
    EXPECT_EQ(f.Delete(), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.path + "c.dat"));
}

TEST_F(PhysicalFileTest, CreateDoesNotTruncateAFileOpenElsewhere) {
    std::string path = Make("keep.dat", "precious");
    TPhysicalFile f;
    f.SetFileName(path);
    ASSERT_GT(f.Open(), 0);
    EXPECT_EQ(InChild([&] {
                  TPhysicalFile g;
                  g.SetFileName(path);
                  return g.CreateNew() == -11013 ? 0 : 1;
              }),
              0);
    EXPECT_EQ(std::filesystem::file_size(path), 8u);
}

// A temporary file kept in memory: nothing reaches the disk while it is small; reads, sizes, seeks
// from the end and cuts behave as on disk, through every logical handle; its last close frees the
// bytes without writing them (the file goes with that close).
TEST_F(PhysicalFileTest, ATemporaryFileKeepsItsBytesInMemoryUntilItsLastClose) {
    const std::string path = dir.path + "t.dat";
    TPhysicalFile f;
    f.SetFileName(path);
    f.SetTemporary(true);
    const int h = f.CreateNew();
    ASSERT_GT(h, 0);
    f.BeginMemoryStage();
    ASSERT_TRUE(f.InMemoryStage());
    ASSERT_EQ(f.Write(h, "abcdef", 6), 6);
    f.Seek(h, 10, 0);
    ASSERT_EQ(f.Write(h, "XY", 2), 2);  // past the end: a gap of zeros
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
    EXPECT_EQ(f.FileSize(), 12);
    EXPECT_EQ(f.Seek(h, -4, 2), 8);
    char back[8] = {};
    ASSERT_EQ(f.Read(h, back, 8), 4);  // only what is there
    EXPECT_EQ(std::string(back, 4), std::string("\0\0XY", 4));
    EXPECT_EQ(f.Read(h, back, 8), 0);  // at the end
    f.Seek(h, 11, 0);
    EXPECT_EQ(f.Write(h, nullptr, 0), 0);  // cut at the position
    EXPECT_EQ(f.FileSize(), 11);
    EXPECT_TRUE(f.Flush(h));
    const int second = f.Open();
    ASSERT_GT(second, 0);
    f.Seek(second, 2, 0);
    ASSERT_EQ(f.Read(second, back, 3), 3);
    EXPECT_EQ(std::string(back, 3), "cde");
    f.Close(second);
    EXPECT_TRUE(f.InMemoryStage());
    EXPECT_EQ(f.FileSize(), 11);
    f.Close(h);
    EXPECT_FALSE(f.InMemoryStage());
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
}

// Lowers the size up to which a temporary file stays in memory for one test.
struct MemoryStageLimitGuard {
    explicit MemoryStageLimitGuard(int64_t bytes) { TPhysicalFile::SetMemoryStageLimit(bytes); }
    ~MemoryStageLimitGuard() { TPhysicalFile::SetMemoryStageLimit(0); }
};

// Past the size limit the bytes so far go to disk and the file works on disk from then on; a file
// not temporary, or not new and empty, never keeps its bytes in memory.
TEST_F(PhysicalFileTest, ATemporaryFileSpillsToDiskPastTheLimit) {
    const MemoryStageLimitGuard guard(65536);
    const int64_t limit = TPhysicalFile::MemoryStageLimit();
    ASSERT_EQ(limit, 65536);
    TPhysicalFile big;
    big.SetFileName(dir.path + "big.dat");
    big.SetTemporary(true);
    const int h = big.CreateNew();
    ASSERT_GT(h, 0);
    big.BeginMemoryStage();
    const std::vector<char> block(4096, 'b');
    ASSERT_EQ(big.Write(h, "head", 4), 4);
    big.Seek(h, limit - 4096, 0);
    ASSERT_EQ(big.Write(h, block.data(), 4096), 4096);  // ends exactly at the limit: still in memory
    EXPECT_TRUE(big.InMemoryStage());
    EXPECT_EQ(std::filesystem::file_size(big.FileName()), 0u);
    ASSERT_EQ(big.Write(h, "z", 1), 1);
    EXPECT_FALSE(big.InMemoryStage());
    EXPECT_EQ(std::filesystem::file_size(big.FileName()), static_cast<uintmax_t>(limit + 1));
    char back[4] = {};
    big.Seek(h, 0, 0);
    ASSERT_EQ(big.Read(h, back, 4), 4);
    EXPECT_EQ(std::string(back, 4), "head");
    big.Seek(h, limit - 1, 0);
    ASSERT_EQ(big.Read(h, back, 2), 2);
    EXPECT_EQ(std::string(back, 2), "bz");
    // A seek far past the limit and a cut there go straight to disk, never into memory.
    TPhysicalFile far;
    far.SetFileName(dir.path + "far.dat");
    far.SetTemporary(true);
    const int fh = far.CreateNew();
    far.BeginMemoryStage();
    far.Seek(fh, INT64_MAX - 2, 0);
    EXPECT_LT(far.Write(fh, "xyz", 3), 3);
    far.Seek(fh, 3 * limit, 0);
    EXPECT_EQ(far.Write(fh, nullptr, 0), 0);
    EXPECT_FALSE(far.InMemoryStage());
    EXPECT_EQ(std::filesystem::file_size(far.FileName()), static_cast<uintmax_t>(3 * limit));

    TPhysicalFile plain;
    plain.SetFileName(dir.path + "p.dat");
    const int p = plain.CreateNew();
    plain.BeginMemoryStage();
    EXPECT_FALSE(plain.InMemoryStage());
    ASSERT_EQ(plain.Write(p, "disk", 4), 4);
    EXPECT_EQ(std::filesystem::file_size(dir.path + "p.dat"), 4u);
}

// An append in one step takes bytes only at the end of a file held in memory, and only while they
// stay within the limit; anywhere else, and for a file on disk, it does nothing and the caller
// writes as usual. The bytes read back as written, and the position follows them.
TEST_F(PhysicalFileTest, AnAppendInMemoryGoesOnlyAtTheEndOfBytesHeldInMemory) {
    const MemoryStageLimitGuard guard(4096);
    TPhysicalFile f;
    f.SetFileName(dir.path + "append.dat");
    f.SetTemporary(true);
    const int h = f.CreateNew();
    ASSERT_GT(h, 0);
    EXPECT_EQ(f.AppendInMemory(0, "disk", 4), 0);  // not in memory yet
    f.BeginMemoryStage();
    ASSERT_EQ(f.Write(h, "head", 4), 4);
    EXPECT_EQ(f.AppendInMemory(4, "ABCD", 4), 1);
    EXPECT_EQ(f.Seek(h, 0, 1), 8);
    EXPECT_EQ(f.AppendInMemory(6, "xx", 2), 0);   // inside the bytes
    EXPECT_EQ(f.AppendInMemory(10, "yy", 2), 0);  // past the end
    EXPECT_EQ(f.FileSize(), 8);
    char back[8] = {};
    f.Seek(h, 0, 0);
    ASSERT_EQ(f.Read(h, back, 8), 8);
    EXPECT_EQ(std::string(back, 8), "headABCD");
    const std::vector<char> block(4088, 'b');
    EXPECT_EQ(f.AppendInMemory(8, block.data(), 4088), 1);  // ends at the limit
    EXPECT_EQ(f.AppendInMemory(4096, "z", 1), 0);           // would pass it: the write spills
    EXPECT_TRUE(f.InMemoryStage());
    EXPECT_EQ(std::filesystem::file_size(f.FileName()), 0u);
    f.Seek(h, 4096, 0);
    ASSERT_EQ(f.Write(h, "z", 1), 1);
    ASSERT_FALSE(f.InMemoryStage());
    EXPECT_EQ(std::filesystem::file_size(f.FileName()), 4097u);
    f.Close(h);
}

// Once spilled, bytes appended at the file's end wait in a tail: the file on disk does not grow until
// the tail fills or anything else touches the file (a read, a write anywhere, the size, a seek from
// the end, a flush), and every such operation sees the appended bytes in place. An append that is not
// at the end does nothing.
TEST_F(PhysicalFileTest, ASpilledFileAppendsAtItsEndThroughATailThatEveryOtherOperationWritesFirst) {
    const MemoryStageLimitGuard guard(4096);
    const std::vector<char> block(4096, 'b');
    const auto spilled = [&](TPhysicalFile& f, const std::string& name) {
        f.SetFileName(dir.path + name);
        f.SetTemporary(true);
        const int h = f.CreateNew();
        f.BeginMemoryStage();
        EXPECT_EQ(f.Write(h, block.data(), 4096), 4096);
        EXPECT_EQ(f.Write(h, "s", 1), 1);  // spills
        EXPECT_FALSE(f.InMemoryStage());
        EXPECT_EQ(f.AppendInMemory(4096, "x", 1), 0);  // inside the bytes
        EXPECT_EQ(f.AppendInMemory(4098, "x", 1), 0);  // past the end
        EXPECT_EQ(f.AppendInMemory(4097, "ABCD", 4), 1);
        EXPECT_EQ(f.AppendInMemory(4101, "EF", 2), 1);
        EXPECT_EQ(f.AppendInMemory(4102, "x", 1), 0);  // inside the tail
        EXPECT_EQ(std::filesystem::file_size(f.FileName()), 4097u);
        return h;
    };
    const std::vector<std::pair<const char*, std::function<void(TPhysicalFile&, int)>>> touches = {
        {"read", [](TPhysicalFile& f, int h) {
             char back[7] = {};
             f.Seek(h, 4096, 0);
             ASSERT_EQ(f.Read(h, back, 7), 7);
             EXPECT_EQ(std::string(back, 7), "sABCDEF");
         }},
        {"write", [](TPhysicalFile& f, int h) {
             f.Seek(h, 0, 0);
             ASSERT_EQ(f.Write(h, "H", 1), 1);
         }},
        {"size", [](TPhysicalFile& f, int) { EXPECT_EQ(f.FileSize(), 4103); }},
        {"seek from the end", [](TPhysicalFile& f, int h) { EXPECT_EQ(f.Seek(h, 0, 2), 4103); }},
        {"flush", [](TPhysicalFile& f, int h) { EXPECT_TRUE(f.Flush(h)); }},
    };
    for (const auto& [what, touch] : touches) {
        SCOPED_TRACE(what);
        TPhysicalFile f;
        const int h = spilled(f, std::string("tail-") + what + ".dat");
        touch(f, h);
        EXPECT_EQ(std::filesystem::file_size(f.FileName()), 4103u);
        std::ifstream in(f.FileName(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(bytes.substr(4096), "sABCDEF");
        f.Close(h);
    }
    // A full tail goes out by itself, and appending goes on after it.
    TPhysicalFile f;
    const int h = spilled(f, "tail-full.dat");
    const std::vector<char> big(300 * 1024, 'c');
    EXPECT_EQ(f.AppendInMemory(4103, big.data(), static_cast<int32_t>(big.size())), 1);
    EXPECT_EQ(std::filesystem::file_size(f.FileName()), 4103u + big.size());
    EXPECT_EQ(f.AppendInMemory(4103 + static_cast<int64_t>(big.size()), "z", 1), 1);
    EXPECT_EQ(f.FileSize(), 4104 + static_cast<int64_t>(big.size()));
    f.Close(h);
}

// Whether the process has a file mapped (a spilled temporary file is read through a mapping).
bool Mapped(const std::string& path) {
    std::ifstream maps("/proc/self/maps");
    const std::string name = std::filesystem::path(path).filename().string();
    for (std::string line; std::getline(maps, line);)
        if (line.size() >= name.size() && line.compare(line.size() - name.size(), name.size(), name) == 0) return true;
    return false;
}

// A spilled file is read through a mapping: every read sees the bytes last written, through every
// handle, at any place, also after the file grew far beyond the mapped part or was cut (a read past
// the new end stops there instead of touching the mapping beyond the file); the last close unmaps it.
TEST_F(PhysicalFileTest, ASpilledTemporaryFileReadsWhatWasWrittenAfterGrowingAndCuts) {
    const MemoryStageLimitGuard guard(4096);
    const std::string path = dir.path + "spilled.dat";
    TPhysicalFile f;
    f.SetFileName(path);
    f.SetTemporary(true);
    const int h = f.CreateNew();
    ASSERT_GT(h, 0);
    f.BeginMemoryStage();
    std::vector<char> bytes(10000);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 23);
    ASSERT_EQ(f.Write(h, bytes.data(), 10000), 10000);
    ASSERT_FALSE(f.InMemoryStage());
    auto readAt = [&](int handle, int64_t position, int32_t count) {
        std::string out(static_cast<size_t>(count), '?');
        f.Seek(handle, position, 0);
        out.resize(static_cast<size_t>(std::max(f.Read(handle, out.data(), count), 0)));
        return out;
    };
    EXPECT_EQ(readAt(h, 0, 5), std::string(bytes.data(), 5));
    EXPECT_EQ(readAt(h, 9990, 100), std::string(bytes.data() + 9990, 10));  // short at the end
    EXPECT_EQ(readAt(h, 10000, 10), "");
    EXPECT_TRUE(Mapped(path));
    // A write in place and one far past the mapped part (a gap of zeros between).
    f.Seek(h, 100, 0);
    ASSERT_EQ(f.Write(h, "NEW", 3), 3);
    const int64_t far = 3 << 20;
    f.Seek(h, far, 0);
    ASSERT_EQ(f.Write(h, "TAIL", 4), 4);
    const int second = f.Open();
    ASSERT_GT(second, 0);
    EXPECT_EQ(readAt(second, 99, 5), std::string(1, bytes[99]) + "NEW" + bytes[103]);
    EXPECT_EQ(readAt(second, far - 2, 10), std::string(2, '\0') + "TAIL");
    // A cut: nothing beyond it is read, and a write after it is read back.
    f.Seek(h, 5000, 0);
    ASSERT_EQ(f.Write(h, nullptr, 0), 0);
    EXPECT_EQ(readAt(h, 4990, 100), std::string(bytes.data() + 4990, 10));
    EXPECT_EQ(readAt(h, far, 4), "");
    EXPECT_EQ(readAt(second, 8000, 4), "");
    f.Seek(h, 5000, 0);
    ASSERT_EQ(f.Write(h, "Q", 1), 1);
    EXPECT_EQ(readAt(second, 4999, 4), std::string(1, bytes[4999]) + "Q");
    f.Close(second);
    f.Close(h);
    EXPECT_FALSE(Mapped(path));
}

// A temporary file made under a work's budgets (as a statement's result on the server).
struct TBudgetedFile {
    TBudgetedFile(const std::string& path, std::shared_ptr<TMemoryBudget> memory, std::shared_ptr<TMemoryBudget> disk,
                  bool staged) {
        TWorkBudgets budgets(std::move(memory), std::move(disk));
        File.SetFileName(path);
        File.SetTemporary(true);
        Handle = File.CreateNew();
        if (staged) File.BeginMemoryStage();
    }
    ~TBudgetedFile() {
        if (Handle > 0) File.Close(Handle);
        std::filesystem::remove(File.FileName());
    }
    TPhysicalFile File;
    int Handle = 0;
};

// A temporary file's bytes stay in memory only while its work's memory budget has room for them:
// written by any path, past the budget they go to disk, and the budget never counts more than it
// allows (nor does the file hold more in memory). Within a budget with room they stay in memory,
// counted; all of it comes back when the file goes.
TEST_F(PhysicalFileTest, ATemporaryFilesBytesInMemoryStayWithinItsWorksMemoryBudget) {
    constexpr int64_t kBlock = 16 * 1024;
    const std::vector<char> block(kBlock, 'm');
    const std::vector<std::pair<const char*, std::function<bool(TPhysicalFile&, int, int64_t)>>> paths = {
        {"write", [&](TPhysicalFile& f, int h, int64_t at) {
             f.Seek(h, at, 0);
             return f.Write(h, block.data(), kBlock) == kBlock;
         }},
        {"append in memory", [&](TPhysicalFile& f, int h, int64_t at) {
             // An append the memory refuses is written as usual, as its callers do.
             if (f.AppendInMemory(at, block.data(), kBlock) == 1) return true;
             f.Seek(h, at, 0);
             return f.Write(h, block.data(), kBlock) == kBlock;
         }},
    };
    struct Case {
        int64_t budget, written;
        bool inMemory;
    } cases[] = {
        {64 * 1024, 1 << 20, false},  // far past the budget, far below the stage's own limit
        // A stage may go to disk: it takes no more than seven eighths of a budget, the rest being
        // left to work that cannot (its room grows by doubling: 256 KiB would be all of it).
        {256 * 1024, 128 * 1024, true},
        {256 * 1024, 256 * 1024, false},
        {4 << 20, 1 << 20, true},
    };
    for (const auto& [what, write] : paths) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(what) + ", budget " + std::to_string(c.budget) + ", " + std::to_string(c.written));
            auto memory = std::make_shared<TMemoryBudget>(c.budget);
            {
                TBudgetedFile t(dir.path + "stage.dat", memory, nullptr, true);
                ASSERT_GT(t.Handle, 0);
                ASSERT_TRUE(t.File.InMemoryStage());
                for (int64_t at = 0; at < c.written; at += kBlock) {
                    ASSERT_TRUE(write(t.File, t.Handle, at)) << at;
                    EXPECT_LE(memory->Used(), c.budget - c.budget / 8) << at;
                }
                EXPECT_EQ(t.File.InMemoryStage(), c.inMemory);
                ASSERT_TRUE(t.File.Flush(t.Handle));
                EXPECT_EQ(std::filesystem::file_size(t.File.FileName()), c.inMemory ? 0u : static_cast<uintmax_t>(c.written));
                if (c.inMemory) EXPECT_GE(memory->Used(), c.written);
                EXPECT_EQ(t.File.FileSize(), c.written);
                std::vector<char> back(kBlock);
                t.File.Seek(t.Handle, c.written - kBlock, 0);
                ASSERT_EQ(t.File.Read(t.Handle, back.data(), kBlock), kBlock);
                EXPECT_EQ(back, block);
            }
            EXPECT_EQ(memory->Used(), 0);
        }
    }
}

// A temporary file takes no more disk than its work's disk budget allows, whichever path its bytes
// reach the disk by: writes to a file on disk, a spill of the bytes held in memory, appended rows
// written from the tail. Within the budget every path writes, counted; past it the write fails as
// on a full disk (the error of the temporary files' limit), the budget and the file on disk within
// the bound. A cut gives back what it frees.
TEST_F(PhysicalFileTest, EveryPathToDiskOfATemporaryFileStaysWithinItsWorksDiskBudget) {
    constexpr int64_t kBound = 1 << 20;
    constexpr int32_t kBlock = 32 * 1024;
    const std::vector<char> block(kBlock, 'd');
    struct Path {
        const char* what;
        int64_t stageLimit;
        bool staged;
        // Writes bytes at the start of the file; false when a write failed.
        std::function<bool(TPhysicalFile&, int, int64_t)> write;
    };
    const Path paths[] = {
        {"writes to disk", 0, false, [&](TPhysicalFile& f, int h, int64_t bytes) {
             for (int64_t at = 0; at < bytes; at += kBlock)
                 if (f.Write(h, block.data(), kBlock) != kBlock) return false;
             return true;
         }},
        {"a spill", 4 * kBound, true, [&](TPhysicalFile& f, int h, int64_t bytes) {
             for (int64_t at = 0; at < bytes; at += kBlock)
                 if (f.Write(h, block.data(), kBlock) != kBlock) return false;
             return f.InMemoryStage() && f.LeaveMemory() && !f.InMemoryStage();
         }},
        {"an appended tail", 64 * 1024, true, [&](TPhysicalFile& f, int h, int64_t bytes) {
             // Past the stage's limit at once: the file is on disk, and appends wait in the tail.
             if (f.Write(h, block.data(), kBlock) != kBlock || f.Write(h, block.data(), kBlock) != kBlock ||
                 f.Write(h, "x", 1) != 1 || f.InMemoryStage())
                 return false;
             for (int64_t at = 2 * kBlock + 1; at < bytes; at += kBlock)
                 if (f.AppendInMemory(at, block.data(), kBlock) != 1) return false;
             return f.Flush(h);
         }},
    };
    for (const Path& p : paths) {
        const MemoryStageLimitGuard guard(p.stageLimit);
        for (const int64_t bytes : {kBound / 2, 3 * kBound}) {
            SCOPED_TRACE(std::string(p.what) + ", " + std::to_string(bytes));
            auto disk = std::make_shared<TMemoryBudget>(kBound);
            {
                TBudgetedFile t(dir.path + "disk.dat", nullptr, disk, p.staged);
                ASSERT_GT(t.Handle, 0);
                platform::SetLastOSError(0);
                const bool written = p.write(t.File, t.Handle, bytes);
                const auto onDisk = static_cast<int64_t>(std::filesystem::file_size(t.File.FileName()));
                EXPECT_LE(disk->Used(), kBound);
                EXPECT_LE(onDisk, kBound);
                if (bytes <= kBound) {
                    EXPECT_TRUE(written);
                    EXPECT_GE(onDisk, bytes);
                    EXPECT_GE(disk->Used(), onDisk);
                    // A cut gives back what it frees.
                    t.File.Seek(t.Handle, 0, 0);
                    ASSERT_EQ(t.File.Write(t.Handle, nullptr, 0), 0);
                    EXPECT_EQ(disk->Used(), 0);
                } else {
                    EXPECT_FALSE(written);
                    EXPECT_EQ(platform::LastOSError(), kTemporaryLimitError);
                }
            }
            EXPECT_EQ(disk->Used(), 0);
        }
    }
}

}  // namespace
