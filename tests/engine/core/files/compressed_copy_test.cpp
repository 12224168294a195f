/*
 * Checks that block copies of engine files survive a round trip, have the expected byte layout,
 * refuse damaged input and finish under concurrent use. The fixture owns a file registry, and its
 * helpers create or reopen named files there, read them back whole and turn engine exceptions into
 * codes. A typical test fills a source, copies it to a named file or to an open handle, copies
 * that back and compares bytes. The handle-based calls work from the current file position, so the
 * tests seek before each such copy or skip.
 */
#include "engine/core/files/compressed_copy.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <thread>
#include <unistd.h>

#include "engine/core/engine/engine.h"
#include "engine/core/engine/engine_instance.h"
#include "engine/core/files/file_registry.h"
#include "engine/lib/support/engine_error.h"
#include "tests/engine/core/core_test_util.h"

using namespace korvel;

namespace {

// The same seed gives the same bytes on every run, so a failure can be reproduced. Random bytes
// barely compress, which keeps the packed chunks about as large as their source.
std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

// Appends the low byte first, whatever the host's byte order. Going through uint32_t makes
// negative values well defined: -5 is stored as FB FF FF FF, and 131073 as 01 00 02 00.
void PutLE32(std::vector<uint8_t>& v, int32_t n) {
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(static_cast<uint32_t>(n) >> (8 * i)));
}

class CompressedCopyTest : public ::testing::Test {
protected:
    TFileRegistry reg;
    // A file and the handle it was opened with, which the calls need as a pair. It is a plain
    // value with no destructor, so copying it opens nothing and dropping it closes nothing; tests
    // call CloseFile themselves.
    struct Open {
        TBaseFile* file = nullptr;
        int32_t handle = 0;
    };
    Open Create(const std::string& name, const std::vector<uint8_t>& content = {}) {
        Open o;
        o.handle = reg.CreateFile(name, true, o.file, false, false);
        EXPECT_GT(o.handle, 0);
        // Skipped for empty content, since data() of an empty vector may be null.
        if (!content.empty()) o.file->Write(o.handle, content.data(), static_cast<int32_t>(content.size()));
        return o;
    }
    Open Reopen(const std::string& name) {
        Open o;
        bool m, ro = false;
        o.handle = reg.OpenFile(name, true, o.file, m, ro, false, false, false);
        EXPECT_GT(o.handle, 0);
        return o;
    }
    // Seeks to the end to learn the size, then rewinds and reads. This moves the handle's
    // position, so a caller that goes on using the handle must seek again.
    std::vector<uint8_t> Contents(Open o) {
        int64_t size = o.file->Seek(o.handle, 0, 2);
        std::vector<uint8_t> v(static_cast<size_t>(size));
        o.file->Seek(o.handle, 0, 0);
        if (size) o.file->Read(o.handle, v.data(), static_cast<int32_t>(size));
        return v;
    }
    std::vector<uint8_t> Contents(const std::string& name) {
        Open o = Reopen(name);
        auto v = Contents(o);
        reg.CloseFile(o.file, true, o.handle);
        return v;
    }
    // Returns 0 when fn finishes without throwing, so comparing with 15002 also fails if no error
    // was raised. Exceptions of other types pass through and fail the test in GoogleTest.
    uint16_t ErrorOf(const std::function<void()>& fn) {
        try {
            fn();
        } catch (const EEngineError& e) {
            return e.ErrorCode;
        }
        return 0;
    }
};

TEST_F(CompressedCopyTest, RoundTripsByteForByteThroughNamedFilesAndHandles) {
    // The sizes sit around the 65536-byte block: empty, a single byte, one below, exact, one
    // above, and sixteen full blocks.
    const size_t sizes[] = {0, 1, 65535, 65536, 65537, 1 << 20};
    const uint8_t levels[] = {0, 1, 6, 9};
    for (size_t size : sizes) {
        auto data = RandomBytes(size, static_cast<uint32_t>(size));
        Open src = Create("Memory/src.dat", data);
        for (uint8_t level : levels) {
            SCOPED_TRACE(testing::Message() << "size " << size << " level " << int(level));
            // The source is not rewound between levels, so this also relies on CopyToFile reading
            // from the start of the file wherever the handle stands.
            ASSERT_EQ(CopyToFile(reg, src.file, src.handle, true, "Memory/copy.bak", level, nullptr, nullptr, 5), 0);
            Open back = Create("Memory/back.dat");
            ASSERT_EQ(CopyFromFile(reg, back.file, back.handle, true, "Memory/copy.bak", nullptr, nullptr, 5), 0);
            EXPECT_TRUE(Contents(back) == data);

            // Inside a container: a prefix, the copy, then a trailer that must stay unread.
            Open box = Create("Memory/box.bak", {'P', 'R', 'E'});
            box.file->Seek(box.handle, 3, 0);
            ASSERT_EQ(CopyToHandle(src.file, src.handle, box.file, box.handle, level, nullptr, nullptr, 5), 0);
            // A seek by 0 from the current position only reports it. This marks where the copy
            // ends and the trailer begins.
            int64_t end = box.file->Seek(box.handle, 0, 1);
            box.file->Write(box.handle, "TRAIL", 5);
            Open out = Create("Memory/out.dat");
            box.file->Seek(box.handle, 3, 0);
            // The total tells the reader where to stop. At level 0 the copy is bare data with no
            // header or chunk lengths, so nothing else separates it from the trailer.
            ASSERT_EQ(CopyFromHandle(out.file, out.handle, box.file, box.handle, static_cast<int64_t>(size), nullptr,
                                     nullptr, 5),
                      0);
            EXPECT_TRUE(Contents(out) == data);
            box.file->Seek(box.handle, 3, 0);
            SkipFromHandle(box.file, box.handle, static_cast<int64_t>(size));
            // Skipping has to land on the same offset that writing reached, or whatever follows in
            // the container would be read from the wrong place.
            EXPECT_EQ(box.file->Seek(box.handle, 0, 1), end);
            for (Open o : {back, box, out}) reg.CloseFile(o.file, true, o.handle);
            for (const char* n : {"Memory/copy.bak", "Memory/back.dat", "Memory/box.bak", "Memory/out.dat"})
                reg.DeleteFile(n, true);
        }
        reg.CloseFile(src.file, true, src.handle);
        reg.DeleteFile("Memory/src.dat", true);
    }
}

TEST_F(CompressedCopyTest, LayoutOfPlainAndCompressedCopies) {
    // chunkSources lists the uncompressed size of each expected chunk. 65537 bytes give 65536 and
    // 1; an empty source at level 6 gives a header with no chunks.
    struct Case { size_t size; uint8_t level; std::vector<int32_t> chunkSources; } cases[] = {
        {0, 6, {}}, {65536, 6, {65536}}, {65537, 6, {65536, 1}}, {1000, 0, {}},
    };
    for (const auto& c : cases) {
        auto data = RandomBytes(c.size, 7);
        Open src = Create("Memory/s.dat", data);
        ASSERT_EQ(CopyToFile(reg, src.file, src.handle, true, "Memory/c.bak", c.level, nullptr, nullptr, 5), 0);
        auto copy = Contents("Memory/c.bak");
        if (c.level == 0) {
            EXPECT_TRUE(copy == data);
        } else {
            // A compressed copy opens with 16 signature bytes and one level byte, so the first
            // chunk length is at offset 17.
            ASSERT_GE(copy.size(), 17u);
            EXPECT_EQ(std::memcmp(copy.data(), CompressedCopySignature.data(), 16), 0);
            EXPECT_EQ(copy[16], c.level);
            size_t pos = 17, chunk = 0;
            while (pos < copy.size()) {
                int32_t n;
                // memcpy is used because the length may lie at an unaligned offset. The length
                // counts the packed bytes only, not its own four, hence the step of 4 + n below.
                std::memcpy(&n, &copy[pos], 4);
                // The buffer is exactly one block, so a chunk that inflates to more makes
                // uncompress fail instead of passing unnoticed.
                std::vector<uint8_t> out(65536);
                uLongf outLen = out.size();
                ASSERT_EQ(uncompress(out.data(), &outLen, &copy[pos + 4], static_cast<uLong>(n)), Z_OK);
                ASSERT_LT(chunk, c.chunkSources.size());
                EXPECT_EQ(static_cast<int32_t>(outLen), c.chunkSources[chunk++]);
                pos += 4 + static_cast<size_t>(n);
            }
            EXPECT_EQ(pos, copy.size());
            EXPECT_EQ(chunk, c.chunkSources.size());
        }
        reg.CloseFile(src.file, true, src.handle);
        reg.DeleteFile("Memory/s.dat", true);
        reg.DeleteFile("Memory/c.bak", true);
    }
}

TEST_F(CompressedCopyTest, DamagedCopiesAreRefusedWith15002) {
    std::vector<uint8_t> header(CompressedCopySignature.begin(), CompressedCopySignature.end());
    header.push_back(6);
    // Builds a well-formed chunk: the length, then the zlib data. compress2 takes the buffer's
    // capacity in n and replaces it with the packed size, so the resize must follow it.
    auto chunkOf = [](const std::vector<uint8_t>& plain) {
        std::vector<uint8_t> packed(compressBound(plain.size()));
        uLongf n = packed.size();
        compress2(packed.data(), &n, plain.data(), plain.size(), 6);
        packed.resize(n);
        std::vector<uint8_t> chunk;
        PutLE32(chunk, static_cast<int32_t>(n));
        chunk.insert(chunk.end(), packed.begin(), packed.end());
        return chunk;
    };
    // Puts a valid header in front of the body, so that a refusal comes from the chunk and not
    // from the signature.
    auto with = [&](std::vector<uint8_t> body) {
        std::vector<uint8_t> v = header;
        v.insert(v.end(), body.begin(), body.end());
        return v;
    };
    std::vector<uint8_t> tooLong, negative, cutShort, garbage;
    PutLE32(tooLong, 131073);
    // The announced bytes are really present, so this case cannot fail merely for being cut short.
    // The cutShort case does the opposite: it announces 100 bytes and supplies 10.
    tooLong.resize(tooLong.size() + 131073, 0x78);
    PutLE32(negative, -5);
    PutLE32(cutShort, 100);
    cutShort.resize(cutShort.size() + 10, 1);
    PutLE32(garbage, 8);
    garbage.insert(garbage.end(), {1, 2, 3, 4, 5, 6, 7, 8});
    // Each total is chosen so that only the named defect applies. 70000 leaves room for the 65537
    // bytes, so only the block limit can refuse them; the 100-byte chunk is sound and fails only
    // against the total of 60.
    struct Case { const char* what; std::vector<uint8_t> copy; int64_t total; } cases[] = {
        {"chunk longer than the reader's buffer", with(tooLong), 1000},
        {"negative chunk length", with(negative), 1000},
        {"chunk cut short", with(cutShort), 1000},
        {"not compressed data", with(garbage), 1000},
        {"chunk larger than one block", with(chunkOf(std::vector<uint8_t>(65537, 'a'))), 70000},
        {"more than the announced total", with(chunkOf(std::vector<uint8_t>(100, 'b'))), 60},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Open bad = Create("Memory/bad.bak", c.copy);
        Open dst = Create("Memory/dst.dat");
        bad.file->Seek(bad.handle, 0, 0);
        EXPECT_EQ(ErrorOf([&] { CopyFromHandle(dst.file, dst.handle, bad.file, bad.handle, c.total, nullptr, nullptr, 5); }),
                  15002);
        EXPECT_EQ(dst.file->FileSize(), 0) << "nothing written past the announced total";
        // The failed copy may have moved the position, so the skip needs its own rewind to meet
        // the same damage.
        bad.file->Seek(bad.handle, 0, 0);
        EXPECT_EQ(ErrorOf([&] { SkipFromHandle(bad.file, bad.handle, c.total); }), 15002);
        reg.CloseFile(bad.file, true, bad.handle);
        // CopyFromFile takes no total, and without one the 100-byte chunk is a valid copy. The
        // case with total 60 is therefore left out here.
        if (c.total == 1000 || c.total == 70000) {
            EXPECT_EQ(ErrorOf([&] { CopyFromFile(reg, dst.file, dst.handle, true, "Memory/bad.bak", nullptr, nullptr, 5); }),
                      15002);
            EXPECT_EQ(reg.Find("Memory/bad.bak", true)->UseCount(), 0) << "the source handle is given back";
        }
        reg.CloseFile(dst.file, true, dst.handle);
        reg.DeleteFile("Memory/bad.bak", true);
        reg.DeleteFile("Memory/dst.dat", true);
    }
}

// 70000 bytes make chunks of 65536 and 4464. Cutting inside the second length is treated as the
// end of the copy and raises no error, unlike a cut inside a chunk's data, which gives 15002.
TEST_F(CompressedCopyTest, ACopyCutAtALengthEndsEarly) {
    auto data = RandomBytes(70000, 3);
    Open src = Create("Memory/s.dat", data);
    ASSERT_EQ(CopyToFile(reg, src.file, src.handle, true, "Memory/c.bak", 1, nullptr, nullptr, 5), 0);
    auto copy = Contents("Memory/c.bak");
    int32_t first;
    std::memcpy(&first, &copy[17], 4);
    copy.resize(17 + 4 + static_cast<size_t>(first) + 2);  // half a length of the second chunk
    Open cut = Create("Memory/cut.bak", copy);
    Open dst = Create("Memory/d.dat");
    cut.file->Seek(cut.handle, 0, 0);
    CopyFromHandle(dst.file, dst.handle, cut.file, cut.handle, 70000, nullptr, nullptr, 5);
    // Only the first block arrives, so a caller who needs to detect this has to compare sizes.
    auto got = Contents(dst);
    EXPECT_TRUE(got == std::vector<uint8_t>(data.begin(), data.begin() + 65536));
}

TEST_F(CompressedCopyTest, ProgressStepsAndNames) {
    auto data = RandomBytes(10 * 65536, 1);
    Open src = Create("Memory/p.dat", data);
    struct Log { std::vector<uint16_t> pct; std::string name; } log;
    // The lambda captures nothing and reaches the log through the user pointer. The name is
    // overwritten on each call, so only the last one is checked.
    auto cb = [](void* cd, const std::string& name, uint16_t pct) {
        auto* l = static_cast<Log*>(cd);
        l->pct.push_back(pct);
        l->name = name;
        return true;
    };
    ASSERT_EQ(CopyToFile(reg, src.file, src.handle, true, "Memory/p.bak", 0, &log, cb, 20), 0);
    // Each of the ten blocks is 10 percent, so a step of 20 reports after every second block. The
    // list starts with 0 before any data and ends with a second 100 as the closing report.
    EXPECT_EQ(log.pct, (std::vector<uint16_t>{0, 20, 40, 60, 80, 100, 100}));
    EXPECT_EQ(log.name, "Memory/p.dat");
    TBaseFile* dummy = nullptr;
    EXPECT_EQ(CopyToFile(reg, src.file, src.handle, true, "Memory/p.bak", 0, nullptr, nullptr, 5), 0)
        << "a closed copy target can be created again";
    (void)dummy;
}

TEST_F(CompressedCopyTest, DiskFilesAndCreateFailures) {
    testutil::TempFolder dir;
    auto data = RandomBytes(100000, 9);
    Open src = Create("Memory/d.dat", data);
    ASSERT_EQ(CopyToFile(reg, src.file, src.handle, false, dir.path + "d.bak", 6, nullptr, nullptr, 5), 0);
    EXPECT_EQ(reg.Count(false), 0u) << "the disk target leaves the registry at its close";
    Open back = Create("Memory/back.dat");
    // The name differs from the one written only in case, and the open is still expected to find
    // the file.
    ASSERT_EQ(CopyFromFile(reg, back.file, back.handle, false, dir.path + "D.BAK", nullptr, nullptr, 5), 0);
    EXPECT_TRUE(Contents(back) == data);
    EXPECT_EQ(CopyFromFile(reg, back.file, back.handle, false, dir.path + "none.bak", nullptr, nullptr, 5), -11010);
    // The target is the source itself, which is still open, so creating it is refused with a
    // negative code instead of overwriting the data being read.
    EXPECT_EQ(CopyToFile(reg, src.file, src.handle, true, "Memory/d.dat", 6, nullptr, nullptr, 5), -11013);
}

// Copies in both directions between two files, and registry operations on their names, run side by
// side without deadlocking. Each step re-arms the alarm, so a slow machine only takes longer; the
// child is killed when no thread has moved for ten seconds.
TEST_F(CompressedCopyTest, CopiesAndRegistryOperationsTakeLocksInOneOrder) {
    // The work runs in a child process because a deadlock could not be cleared from inside the
    // test. A process has a single alarm, so progress in one thread re-arms it for the others.
    int result = testutil::InChild([&] {
        ::alarm(10);
        auto data = RandomBytes(1000, 4);
        // Both files open shared, so that the registry can add handles to them meanwhile.
        Open x = Create("Memory/x.dat", data), y = Create("Memory/y.dat", data);
        reg.CloseFile(x.file, true, x.handle);
        reg.CloseFile(y.file, true, y.handle);
        x = Reopen("Memory/x.dat");
        y = Reopen("Memory/y.dat");
        int opened = 0;
        std::thread a([&] {
            for (int i = 0; i < 5000; ++i) {
                ::alarm(10);
                // Rewinding keeps y from growing with each pass. Threads a and b share these
                // handles, so their seeks and copies can interleave; the test checks that they
                // finish, not what y holds.
                y.file->Seek(y.handle, 0, 0);
                CopyToHandle(x.file, x.handle, y.file, y.handle, 0, nullptr, nullptr, 5);
            }
        });
        std::thread b([&] {
            for (int i = 0; i < 5000; ++i) {
                ::alarm(10);
                x.file->Seek(x.handle, 0, 0);
                // The destination comes first in this call, so x is read and y is written, while
                // thread a passes the same two files in the opposite order.
                CopyFromHandle(y.file, y.handle, x.file, x.handle, 1000, nullptr, nullptr, 5);
            }
        });
        std::thread c([&] {
            for (int i = 0; i < 2000; ++i) {
                ::alarm(10);
                // Creates and deletes a name on each pass, so the registry changes while x is
                // being read.
                CopyToFile(reg, x.file, x.handle, true, "Memory/z.bak", 0, nullptr, nullptr, 5);
                reg.DeleteFile("Memory/z.bak", true);
            }
        });
        std::thread d([&] {
            for (int i = 0; i < 5000; ++i) {
                ::alarm(10);
                TBaseFile* f = nullptr;
                bool mm, rr = false;
                int32_t h = reg.OpenFile("Memory/x.dat", true, f, mm, rr, false, false, false);
                if (h > 0) {
                    // Only this thread touches the counter, and it is read after the join, so it
                    // needs no atomic.
                    ++opened;
                    reg.CloseFile(f, true, h);
                }
            }
        });
        a.join();
        b.join();
        c.join();
        d.join();
        // Failures recorded in the child don't reach the parent's test result, so they are folded
        // into the return value. All 5000 opens of x must also have succeeded.
        return opened == 5000 && !::testing::Test::HasFailure() ? 0 : 1;
    });
    EXPECT_EQ(result, 0);
}

TEST_F(CompressedCopyTest, ThroughTheEngineObjectsCompressionHooks) {
    TEngineInstanceScope engine;
    struct Counts { int compress = 0; } counts;
    // The hook replaces the packing step and counts its calls. Its output is ordinary zlib data,
    // so the copy can be read back below without a matching decompression hook.
    engine.Handle()->SetCompressCallback(&counts, [](void* cd, const uint8_t* in, int32_t n, uint8_t level,
                                                      std::vector<uint8_t>& out) {
        ++static_cast<Counts*>(cd)->compress;
        uLongf len = compressBound(static_cast<uLong>(n));
        out.resize(len);
        compress2(out.data(), &len, in, static_cast<uLong>(n), level);
        out.resize(len);
        return true;
    });
    auto data = RandomBytes(65537, 5);
    Open src = Create("Memory/e.dat", data);
    ASSERT_EQ(CopyToFile(reg, src.file, src.handle, true, "Memory/e.bak", 6, nullptr, nullptr, 5), 0);
    // One call per block: 65537 bytes are packed as 65536 and 1.
    EXPECT_EQ(counts.compress, 2);
    Open back = Create("Memory/eb.dat");
    ASSERT_EQ(CopyFromFile(reg, back.file, back.handle, true, "Memory/e.bak", nullptr, nullptr, 5), 0);
    EXPECT_TRUE(Contents(back) == data);
    // A chunk that inflates past one block is refused on this path too.
    std::vector<uint8_t> bad(CompressedCopySignature.begin(), CompressedCopySignature.end());
    bad.push_back(6);
    std::vector<uint8_t> big(200000, 'c'), packed(compressBound(big.size()));
    uLongf n = packed.size();
    compress2(packed.data(), &n, big.data(), big.size(), 9);
    PutLE32(bad, static_cast<int32_t>(n));
    // packed is still as long as compressBound allowed, so only its first n bytes belong to the
    // chunk.
    bad.insert(bad.end(), packed.begin(), packed.begin() + static_cast<long>(n));
    Open damaged = Create("Memory/bad.bak", bad);
    damaged.file->Seek(damaged.handle, 0, 0);
    // The total equals the inflated size, so the total is not what gets exceeded. Skipping writes
    // nothing, yet it still has to notice that the chunk is larger than a block.
    EXPECT_EQ(ErrorOf([&] { SkipFromHandle(damaged.file, damaged.handle, 200000); }), 15002);
}

}  // namespace
