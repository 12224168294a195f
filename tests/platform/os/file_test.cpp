/*
 * Exercises platform::File on real files in a temporary folder: share modes, creation, transfers,
 * gathered writes, byte-range locks and the answers of a closed file. Most tests start from one
 * file of ten known bytes, so reading it back shows what a call changed or left alone. A refusal
 * is usually checked twice, by the return value and then by platform::LastOSError() straight
 * after. Where a rule must hold between processes, a lambda opens the file for itself in a child
 * and answers with an exit code that the parent compares.
 */
#include "platform/os/file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>
#include <string>

#include "platform/os/file_system.h"
#include "platform/os/os_error.h"
#include "tests/platform/os/os_test_support.h"

namespace {

using platform::File;
using platform::FileAccess;
using platform::FileShare;
using platform::SeekOrigin;
namespace oserr = platform::oserr;

struct Mode {
    FileAccess access;
    FileShare share;
};
constexpr Mode kSharedRW{FileAccess::ReadWrite, FileShare::Shared};
constexpr Mode kSharedRO{FileAccess::ReadOnly, FileShare::Shared};
constexpr Mode kExclusiveRW{FileAccess::ReadWrite, FileShare::Exclusive};
constexpr Mode kExclusiveRO{FileAccess::ReadOnly, FileShare::Exclusive};

// The text makes offsets easy to check: the byte at offset n is the digit n, so a read from offset
// 6 must begin with "6".
class FileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without
        // its folder.
        ASSERT_FALSE(dir.Path().empty());
        name = dir / "table.dat";
        ostest::WriteText(name, "0123456789");
    }
    ostest::TempFolder dir;
    std::string name;
};

// Each case tries the second open three times: in this process, in a child, and again once the
// first file has closed.
TEST_F(FileTest, ShareModesDecideWhetherASecondOpenSucceeds) {
    struct Case {
        const char* what;
        Mode first, second;
        bool granted;
    };
    // Only shared with shared is granted. Access plays no part: an exclusive read-only hold still
    // turns away a shared reader.
    const Case cases[] = {
        {"shared + shared", kSharedRW, kSharedRW, true},
        {"read-only + read-write shared", kSharedRO, kSharedRW, true},
        {"shared + exclusive", kSharedRW, kExclusiveRW, false},
        {"read-only shared + exclusive", kSharedRO, kExclusiveRW, false},
        {"exclusive + shared", kExclusiveRW, kSharedRW, false},
        {"exclusive + read-only shared", kExclusiveRW, kSharedRO, false},
        {"exclusive read-only + shared", kExclusiveRO, kSharedRO, false},
        {"exclusive + exclusive", kExclusiveRW, kExclusiveRW, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // second is still open when a round ends, so its destruction must let go of the file.
        // Otherwise the exclusive hold left by "shared + exclusive" would make the first open of
        // the next case fail.
        File first, second;
        ASSERT_TRUE(first.Open(name, c.first.access, c.first.share));
        // Inside this process and from another one alike.
        EXPECT_EQ(second.Open(name, c.second.access, c.second.share), c.granted);
        if (!c.granted) {
            EXPECT_EQ(platform::LastOSError(), oserr::SharingViolation);
        }
        // After a granted open this leaves first as the only hold the child can meet. After a
        // refused one there is nothing to close, so the result is ignored.
        second.Close();
        // The child answers 0 for opened, 1 for a sharing violation and 2 for another error. As 2
        // is never expected, a refusal for the wrong reason fails as well.
        int child = ostest::RunInChild([&] {
            File other;
            if (other.Open(name, c.second.access, c.second.share)) return 0;
            return platform::LastOSError() == oserr::SharingViolation ? 1 : 2;
        });
        EXPECT_EQ(child, c.granted ? 0 : 1);
        first.Close();
        // The same open must now succeed in every case, which shows that only first stood in the
        // way and that the refused attempts left no hold behind.
        EXPECT_TRUE(second.Open(name, c.second.access, c.second.share)) << "after the first closed";
    }
}

TEST_F(FileTest, OpenReportsMissingFilesAndFolders) {
    File f;
    EXPECT_FALSE(f.Open(dir / "missing.dat", FileAccess::ReadWrite, FileShare::Shared));
    EXPECT_EQ(platform::LastOSError(), oserr::FileNotFound);
    // POSIX lets a folder be opened for reading, so File has to turn it away itself.
    EXPECT_FALSE(f.Open(dir.Path(), FileAccess::ReadOnly, FileShare::Shared));
    EXPECT_EQ(platform::LastOSError(), oserr::AccessDenied);
    EXPECT_FALSE(f.IsOpen());
}

// Create must obtain its exclusive hold before it empties the file; emptying first would destroy
// the bytes of a file it is then refused.
TEST_F(FileTest, CreateLeavesAFileOpenInAnotherProcessWhole) {
    ostest::HoldingChild holder([&] {
        static File held;  // lives until the child exits
        return held.Open(name, FileAccess::ReadOnly, FileShare::Shared) ? 0 : 1;
    });
    ASSERT_EQ(holder.SetupResult(), 0);
    File f;
    EXPECT_FALSE(f.Create(name));
    EXPECT_EQ(platform::LastOSError(), oserr::SharingViolation);
    EXPECT_EQ(ostest::ReadText(name), "0123456789");
    // The Create below passes only if the child's hold is gone by the time Release returns.
    holder.Release();
    ASSERT_TRUE(f.Create(name));
    EXPECT_EQ(f.Size(), 0);
    EXPECT_TRUE(f.Exclusive());
}

TEST_F(FileTest, CreateNewRefusesAnExistingNameAndKeepsItsBytes) {
    File f;
    EXPECT_FALSE(f.CreateNew(name));
    EXPECT_EQ(platform::LastOSError(), oserr::AlreadyExists);
    EXPECT_EQ(ostest::ReadText(name), "0123456789");
    // A file made by CreateNew is held exclusively from the start, so even a shared read-only open
    // is refused.
    ASSERT_TRUE(f.CreateNew(dir / "tmp1.dat"));
    File other;
    EXPECT_FALSE(other.Open(dir / "tmp1.dat", FileAccess::ReadOnly, FileShare::Shared));
}

// A file for its owner alone is born readable by its owner alone, whatever the umask lets
// through: no other user can open it before its first byte is written.
TEST_F(FileTest, CreateNewForTheOwnerAloneIsPrivateFromItsCreation) {
    // With no umask the permission bits arrive as requested. Under a umask of 022, for example,
    // 0666 would show up as 0644.
    const mode_t umask = ::umask(0);
    File owned, open;
    // The results are kept and asserted only after the umask is back: a failing ASSERT returns at
    // once and would leave the whole process with a umask of 0.
    const bool createdOwned = owned.CreateNew(dir / "owned.dat", true);
    const bool createdOpen = open.CreateNew(dir / "open.dat");
    ::umask(umask);
    ASSERT_TRUE(createdOwned);
    ASSERT_TRUE(createdOpen);
    struct stat st {};
    ASSERT_EQ(::stat((dir / "owned.dat").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((dir / "open.dat").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666u);
}

TEST_F(FileTest, CreateNewExactLooksOnlyAtTheExactNameAndRemoveHeldNameNeedsAnExclusiveHold) {
    File f;
    EXPECT_FALSE(f.CreateNewExact(name));  // "table.dat" is there
    EXPECT_EQ(platform::LastOSError(), oserr::AlreadyExists);
    EXPECT_EQ(ostest::ReadText(name), "0123456789");
    // CreateNew finds "TABLE.DAT" to be "table.dat"; the exact creation makes a file of that name.
    EXPECT_FALSE(f.CreateNew(dir / "TABLE.DAT"));
    ASSERT_TRUE(f.CreateNewExact(dir / "TABLE.DAT"));
    EXPECT_TRUE(f.Exclusive());
    EXPECT_EQ(f.Size(), 0);
    File other;
    // The sharing violation also shows which file was found: f holds "TABLE.DAT", while nobody
    // holds "table.dat".
    EXPECT_FALSE(other.Open(dir / "TABLE.DAT", FileAccess::ReadOnly, FileShare::Shared));
    EXPECT_EQ(platform::LastOSError(), oserr::SharingViolation);

    // Only an exclusive holder removes the name; the file stays open and usable to it.
    ASSERT_TRUE(other.Open(name, FileAccess::ReadWrite, FileShare::Shared));
    EXPECT_FALSE(other.RemoveHeldName());
    EXPECT_EQ(ostest::ReadText(name), "0123456789");
    // Two bytes give the file a size of its own, so Size() after the removal shows that f still
    // reaches the same file.
    ASSERT_EQ(f.WriteAt(0, "xy", 2), 2);
    ASSERT_TRUE(f.RemoveHeldName());
    EXPECT_EQ(f.Size(), 2);
    // A negative size means that no file has exactly this name. The check after it makes sure that
    // the removal did not take "table.dat" instead.
    EXPECT_LT(platform::ExactFileSize(dir / "TABLE.DAT"), 0);
    EXPECT_EQ(ostest::ReadText(name), "0123456789");
}

TEST_F(FileTest, ReadsWritesSeeksAndTruncatesLikeOneFilePointer) {
    File f;
    ASSERT_TRUE(f.Open(name, FileAccess::ReadWrite, FileShare::Exclusive));
    char buf[16] = {};
    // Ten bytes less four puts the pointer at 6. The read then asks for 16 bytes and gets the 4
    // that remain, a short count and not an error.
    EXPECT_EQ(f.Seek(-4, SeekOrigin::End), 6);
    EXPECT_EQ(f.Read(buf, 16), 4);
    EXPECT_EQ(std::string(buf, 4), "6789");
    EXPECT_EQ(f.Position(), 10);
    EXPECT_EQ(f.Read(buf, 16), 0);  // at the end

    EXPECT_EQ(f.Seek(2, SeekOrigin::Begin), 2);
    // Writing at 2 replaces offsets 2 and 3 and leaves the pointer at 4. One step on makes 5, and
    // the cut there leaves "01ab4".
    EXPECT_EQ(f.Write("ab", 2), 2);
    EXPECT_EQ(f.Seek(1, SeekOrigin::Current), 5);
    EXPECT_TRUE(f.TruncateAtPosition());
    EXPECT_EQ(f.Size(), 5);

    EXPECT_EQ(f.WriteAt(8, "xy", 2), 2);  // leaves a gap of zeros
    EXPECT_EQ(f.Size(), 10);
    // The filler proves that the zeros at offsets 5 to 7 come from the file and not from a buffer
    // that was zero already.
    std::memset(buf, '?', sizeof buf);
    EXPECT_EQ(f.ReadAt(0, buf, 16), 10);
    // The length is given because the text holds zeros, at the first of which a plain C string
    // would end.
    EXPECT_EQ(std::string(buf, 10), std::string("01ab4\0\0\0xy", 10));
    EXPECT_EQ(f.ReadAt(100, buf, 4), 0);
    EXPECT_EQ(f.Position(), 5);  // positioned transfers leave the pointer alone
    EXPECT_TRUE(f.Flush());
    EXPECT_EQ(f.Seek(-1, SeekOrigin::Begin), -1);
    EXPECT_EQ(platform::LastOSError(), oserr::InvalidParameter);
}

TEST_F(FileTest, AGatheredWriteLeavesTheBytesOfItsPiecesJoined) {
    // Piece sizes: empty pieces among others, and more pieces than one system call takes.
    std::vector<std::vector<size_t>> layouts = {{10}, {0, 3, 0, 0, 5, 0}, {4096, 1, 4096, 0, 7}};
    std::vector<size_t> many;
    // The sizes repeat every eleven pieces as 0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, so empty pieces
    // turn up throughout the list.
    for (size_t i = 0; i < 700; ++i) many.push_back((i * 37) % 11);
    layouts.push_back(many);
    for (const std::vector<size_t>& sizes : layouts) {
        std::string joined;
        std::vector<std::string> bytes;
        for (size_t i = 0; i < sizes.size(); ++i) {
            // Neighbouring pieces get different letters, so a piece that is dropped, repeated or
            // out of place shows in the joined text.
            bytes.emplace_back(sizes[i], static_cast<char>('a' + i % 26));
            joined += bytes.back();
        }
        // Pieces point into the strings of bytes, so they are built only once that vector has
        // stopped growing. Growth moves the strings, and the data of a short one moves with it.
        std::vector<File::Piece> pieces;
        for (const std::string& b : bytes) pieces.push_back({b.data(), b.size()});
        File f;
        ASSERT_TRUE(f.Open(name, FileAccess::ReadWrite, FileShare::Exclusive));
        ASSERT_TRUE(f.Resize(0));
        // Offset 3 lies past the end of the emptied file, so three zeros come first: the layout
        // {10} gives a file of 13 bytes.
        EXPECT_EQ(f.WriteGatherAt(3, pieces.data(), pieces.size()), static_cast<int64_t>(joined.size()));
        f.Close();
        EXPECT_EQ(ostest::ReadText(name), std::string(3, '\0') + joined) << sizes.size() << " pieces";
    }
    File f;
    ASSERT_TRUE(f.Open(name, FileAccess::ReadOnly, FileShare::Shared));
    const File::Piece piece{"x", 1};
    EXPECT_EQ(f.WriteGatherAt(0, &piece, 1), -1);
    EXPECT_EQ(platform::LastOSError(), oserr::AccessDenied);
}

TEST_F(FileTest, AReadOnlyOpenRefusesEveryChange) {
    // Both share modes are tried because an exclusive hold must not bring the right to write with
    // it.
    for (Mode m : {kSharedRO, kExclusiveRO}) {
        File f;
        ASSERT_TRUE(f.Open(name, m.access, m.share));
        EXPECT_TRUE(f.ReadOnly());
        EXPECT_EQ(f.Write("x", 1), -1);
        EXPECT_EQ(platform::LastOSError(), oserr::AccessDenied);
        EXPECT_EQ(f.WriteAt(0, "x", 1), -1);
        EXPECT_FALSE(f.Resize(0));
        EXPECT_EQ(ostest::ReadText(name), "0123456789");
    }
}

TEST_F(FileTest, ARangeLockedThroughAFileRefusesOverlapsThroughItAnotherFileAndAnotherProcess) {
    const int64_t base = 0x7FFFFFFFFFFEF000LL;  // where the engine places its locks
    File a, b;
    ASSERT_TRUE(a.Open(name, FileAccess::ReadWrite, FileShare::Shared));
    ASSERT_TRUE(b.Open(name, FileAccess::ReadWrite, FileShare::Shared));
    // Covers base + 100 to base + 199. The file has only ten bytes, so a range may be locked where
    // no data exists.
    ASSERT_TRUE(a.Lock(base + 100, 100));

    // The File that holds the range is refused too; a lock is not shared or nested within its own
    // File.
    EXPECT_FALSE(a.Lock(base + 150, 1));
    EXPECT_EQ(platform::LastOSError(), oserr::LockViolation);
    EXPECT_FALSE(b.Lock(base + 199, 10));
    EXPECT_EQ(platform::LastOSError(), oserr::LockViolation);
    EXPECT_EQ(b.LockCount(), 0u);  // the refused lock left nothing behind
    // Exit code 0 stands for success, and each other code names the step that failed. The first
    // lock covers base + 50 to base + 100 and so meets the held range in one byte; the second
    // begins at base + 200, just after it.
    int child = ostest::RunInChild([&] {
        File c;
        if (!c.Open(name, FileAccess::ReadWrite, FileShare::Shared)) return 3;
        if (c.Lock(base + 50, 51)) return 1;
        if (platform::LastOSError() != oserr::LockViolation) return 2;
        return c.Lock(base + 200, 100) ? 0 : 4;
    });
    EXPECT_EQ(child, 0);
    EXPECT_TRUE(b.Lock(base, 100));  // right before
}

TEST_F(FileTest, UnlockMustNameAHeldRangeExactly) {
    File a;
    ASSERT_TRUE(a.Open(name, FileAccess::ReadWrite, FileShare::Shared));
    EXPECT_FALSE(a.Unlock(1000, 10));
    EXPECT_EQ(platform::LastOSError(), oserr::NotLocked);
    ASSERT_TRUE(a.Lock(1000, 10));
    // The first half and then the second half of the held range are named; neither may split the
    // lock.
    EXPECT_FALSE(a.Unlock(1000, 5));
    EXPECT_FALSE(a.Unlock(1005, 5));
    EXPECT_TRUE(a.Unlock(1000, 10));
    EXPECT_FALSE(a.Unlock(1000, 10));
    File b;
    ASSERT_TRUE(b.Open(name, FileAccess::ReadWrite, FileShare::Shared));
    // A lock through another File shows that the range is really free, and not merely forgotten by
    // a.
    EXPECT_TRUE(b.Lock(1000, 10));
}

TEST_F(FileTest, UnlockCoveringReleasesAdjacentLocksTogetherAndNothingElse) {
    const int64_t base = 0x7FFFFFFFFFFEF000LL;
    File a;
    ASSERT_TRUE(a.Open(name, FileAccess::ReadWrite, FileShare::Shared));
    for (int64_t b = 10; b <= 20; ++b)
        if (b != 15) ASSERT_TRUE(a.Lock(base + b, 1));
    // Ten of the eleven bytes are locked, yet the call must release none of them: the count stays
    // at 10.
    EXPECT_FALSE(a.UnlockCovering(base + 10, 11));  // the gap at 15
    EXPECT_EQ(platform::LastOSError(), oserr::NotLocked);
    EXPECT_EQ(a.LockCount(), 10u);
    EXPECT_TRUE(a.UnlockCovering(base + 11, 4));  // 11 .. 14
    EXPECT_TRUE(a.UnlockCovering(base + 17, 3));  // 17 .. 19
    // Ten locks less four and three leave those at 10, 16 and 20.
    EXPECT_EQ(a.LockCount(), 3u);
    // Another process finds exactly the released bytes free.
    int child = ostest::RunInChild([&] {
        File c;
        if (!c.Open(name, FileAccess::ReadWrite, FileShare::Shared)) return 9;
        // A byte wrongly found free becomes the exit code, so a failure names it. The ranges
        // locked afterwards are 11 to 15, with the old gap, and 17 to 19.
        for (int64_t b : {10, 16, 20})
            if (c.Lock(base + b, 1)) return static_cast<int>(b);
        return c.Lock(base + 11, 5) && c.Lock(base + 17, 3) ? 0 : 1;
    });
    EXPECT_EQ(child, 0);
}

TEST_F(FileTest, ClosingOneFileKeepsTheLocksOfAnotherInTheSameProcess) {
    // Process-owned locks would vanish here; these belong to their File.
    File a, b;
    ASSERT_TRUE(a.Open(name, FileAccess::ReadWrite, FileShare::Shared));
    ASSERT_TRUE(b.Open(name, FileAccess::ReadWrite, FileShare::Shared));
    ASSERT_TRUE(a.Lock(5000, 1));
    b.Close();
    int child = ostest::RunInChild([&] {
        File c;
        if (!c.Open(name, FileAccess::ReadWrite, FileShare::Shared)) return 3;
        return c.Lock(5000, 1) ? 1 : 0;
    });
    EXPECT_EQ(child, 0);
    a.Close();  // and closing the holder releases them
    // The codes are turned round from the child above: 0 now means that the lock was granted.
    child = ostest::RunInChild([&] {
        File c;
        if (!c.Open(name, FileAccess::ReadWrite, FileShare::Shared)) return 3;
        return c.Lock(5000, 1) ? 0 : 1;
    });
    EXPECT_EQ(child, 0);
}

TEST_F(FileTest, LocksCannotReachTheShareByteOrNegativeOffsets) {
    File a, b;
    ASSERT_TRUE(a.Open(name, FileAccess::ReadWrite, FileShare::Shared));
    // Eleven bytes from here end exactly on the share byte; ten would stop just short of it.
    EXPECT_FALSE(a.Lock(File::ShareLockByte - 10, 11));
    EXPECT_EQ(platform::LastOSError(), oserr::InvalidParameter);
    EXPECT_FALSE(a.Lock(-1, 2));
    EXPECT_FALSE(a.Unlock(File::ShareLockByte, 1));
    // The share lock of a is untouched: an exclusive open still fails.
    EXPECT_FALSE(b.Open(name, FileAccess::ReadWrite, FileShare::Exclusive));
}

// Calls that return a count or size answer -1, the others false. Close also fails on a file that
// was never opened.
TEST_F(FileTest, ClosedFilesReportAnInvalidHandle) {
    File f;
    char c;
    EXPECT_EQ(f.Read(&c, 1), -1);
    EXPECT_EQ(platform::LastOSError(), oserr::InvalidHandle);
    EXPECT_FALSE(f.Lock(0, 1));
    EXPECT_FALSE(f.Flush());
    EXPECT_EQ(f.Size(), -1);
    EXPECT_FALSE(f.Close());
}

}  // namespace

namespace {

TEST(FileOpen, RefusesAFifoWithoutWaitingForAWriter) {
    ostest::TempFolder dir;
    const std::string name = dir / "pipe.dat";
    // Opening a FIFO for reading normally waits for a writer. None ever comes here, so an open
    // that waited would hang the test.
    ASSERT_EQ(mkfifo(name.c_str(), 0444), 0);
    File f;
    EXPECT_FALSE(f.Open(name, FileAccess::ReadOnly, FileShare::Shared));
    EXPECT_EQ(platform::LastOSError(), oserr::AccessDenied);
}

}  // namespace

namespace {

TEST(FileLocks, ThreadsSharingOneFileNeverHoldTheSameByteTogether) {
    // Sessions of one process share one File per table; its locks must exclude them from each other.
    ostest::TempFolder dir;
    const std::string name = dir / "korvel.lck";
    ostest::WriteText(name, "");
    File shared;
    ASSERT_TRUE(shared.Open(name, FileAccess::ReadWrite, FileShare::Shared));
    // Counts the threads that believe they hold each byte. An increment that gives anything but 1
    // means two holders at once.
    std::atomic<int> holders[4] = {0, 0, 0, 0};  // bytes 1000 to 1003
    std::atomic<int> granted{0}, clashes{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                int first = (i + t) % 3;  // ranges [1000,1001], [1001,1002], [1002,1003] overlap
                // A refused lock is skipped and not retried, so the number granted differs from
                // run to run and is only required to be above zero.
                if (!shared.Lock(1000 + first, 2)) continue;
                ++granted;
                for (int b = first; b < first + 2; ++b)
                    if (++holders[b] != 1) ++clashes;
                // The counts must go down before the unlock. Otherwise the next thread to get
                // these bytes could still see the old count and report a clash that never
                // happened.
                for (int b = first; b < first + 2; ++b) --holders[b];
                if (!shared.Unlock(1000 + first, 2)) ++clashes;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_GT(granted.load(), 0);
    EXPECT_EQ(clashes.load(), 0);
    EXPECT_EQ(shared.LockCount(), 0u);
}

}  // namespace
