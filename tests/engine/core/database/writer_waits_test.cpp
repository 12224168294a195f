// Readers of this process give way to a writer of this process that waits for their table: one that
// came while the writer waited takes its byte only after the writer had its range, unless it holds a
// lock of the file itself (it might hold what the writer waits for) or the writer waits for
// another range; writers that began waiting after a reader came never hold it back, and no writer
// holds one back past the precedence.
#include "engine/core/database/writer_waits.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "engine/core/database/directory.h"
#include "engine/core/database/lock_file.h"
#include "engine/core/files/session.h"
#include "tests/engine/core/database/lock_test_util.h"

namespace korvel::dbtest {
namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

class WriterPrecedenceTest : public QuickLockTest {
protected:
    void SetUp() override {
        QuickLockTest::SetUp();
        // Waits long enough for any step of a loaded machine; a precedence no test outlives.
        engine->SetReadLockRetries(30000);
        engine->SetWriteLockRetries(30000);
        engine->SetTransLockRetries(30000);
        writerwaits::SetPrecedence(60s);
    }
    void TearDown() override { writerwaits::SetPrecedence(100ms); }

    // Polls for what() to hold, for at most twenty seconds.
    template <class F>
    static bool Soon(F what) {
        for (const auto end = TClock::now() + 20s; TClock::now() < end; std::this_thread::sleep_for(1ms))
            if (what()) return true;
        return what();
    }
};

TEST_F(WriterPrecedenceTest, AReaderComingWhileAWriterWaitsTakesItsByteAfterTheWriterUnlessItHoldsALock) {
    enum TWriter { tableT, commit, tableU };
    struct TCase {
        const char* what;
        TWriter writer;
        bool readerHoldsALock;  // a read byte of table v, taken before
        bool heldBack;
    };
    const TCase cases[] = {
        {"a writer of the reader's table", tableT, false, true},
        {"a commit (every table's region)", commit, false, true},
        {"a writer of another table", tableU, false, false},
        {"a writer of the table, the reader holding a byte of another", tableT, true, false},
        {"a commit, the reader holding a byte of another table", commit, true, false},
    };
    for (const TCase& k : cases) {
        SCOPED_TRACE(k.what);
        TOpenDatabase holder(dir.path), writer(dir.path), reader(dir.path);
        // A statement in progress makes the writer wait.
        TDataTableLocks& held = holder.Table(k.writer == tableU ? "u" : "t");
        ASSERT_TRUE(held.ReadLock());
        if (k.readerHoldsALock) ASSERT_TRUE(reader.Table("v").ReadLock());

        std::atomic<int64_t> writerIn{0}, readerIn{0};
        std::thread w([&] {
            if (k.writer == commit) writer.locks.TransWriteLockDataDirectory();
            else writer.Table(k.writer == tableU ? "u" : "t").WriteLock(false);
            writerIn = TClock::now().time_since_epoch().count();
            std::this_thread::sleep_for(20ms);
            if (k.writer == commit) writer.locks.TransWriteUnlockDataDirectory();
            else writer.Table(k.writer == tableU ? "u" : "t").WriteUnlock(false);
        });
        ASSERT_TRUE(Soon([] { return writerwaits::Waiting() == 1; }));
        std::thread r([&] {
            reader.Table("t").ReadLock();
            readerIn = TClock::now().time_since_epoch().count();
        });
        if (k.heldBack) {
            ASSERT_TRUE(Soon([] { return writerwaits::HeldBack() == 1; }));
            std::this_thread::sleep_for(50ms);
            EXPECT_EQ(readerIn.load(), 0) << "the reader took its byte while the writer waited";
            held.ReadUnlock();
            w.join();
            r.join();
            EXPECT_GT(readerIn.load(), writerIn.load()) << "the reader went before the writer";
        } else {
            EXPECT_TRUE(Soon([&] { return readerIn.load() != 0; })) << "the reader waited for the writer";
            EXPECT_EQ(writerIn.load(), 0);
            r.join();
            // The commit's region waits for the reader's bytes too.
            reader.Table("t").ReadUnlock();
            if (k.readerHoldsALock) reader.Table("v").ReadUnlock();
            held.ReadUnlock();
            w.join();
            EXPECT_NE(writerIn.load(), 0);
        }
        reader.Table("t").ReadUnlock();
    }
}

// The locks of a session's work are its own whichever database object took them: a reader of the
// session coming through a second database object of the folder, while a writer waits for a byte
// the first object holds, is not held back (the writer waits for that session; each read would
// wait the whole precedence for nothing). A session that holds nothing of the folder, or holds
// bytes of another folder only, still gives way.
TEST_F(WriterPrecedenceTest, AReaderWhoseSessionHoldsALockOfTheFileThroughAnotherDatabaseIsNeverHeldBack) {
    enum TOwner { readersSession, otherSession, readersSessionOtherFolder };
    struct TCase {
        const char* what;
        TOwner holder;  // whose database object holds the byte of t the writer waits for
        bool commit;    // the writer commits (every table's region) rather than writing t
    };
    const TCase cases[] = {
        {"the session's other database holds the byte, a writer of the table waits", readersSession, false},
        {"the session's other database holds the byte, a commit waits", readersSession, true},
        {"another session holds the byte", otherSession, false},
        {"another session holds the byte, the reader's session a byte of another folder", readersSessionOtherFolder,
         false},
    };
    testutil::TempFolder elsewhere;
    for (const TCase& k : cases) {
        SCOPED_TRACE(k.what);
        TDataSession clerk(engine), office(engine), writing(engine);
        TDataDirectory books(&clerk, "books", dir.path, false), ledger(&clerk, "ledger", dir.path, false);
        TDataDirectory shared(&office, "books", dir.path, false), archive(&clerk, "archive", elsewhere.path, false);
        TDataDirectory writer(&writing, "books", dir.path, false);
        // A statement in progress makes the writer wait.
        TDataTableLocks& held = *(k.holder == readersSession ? books : shared).Locks()->AddDataTable("t");
        ASSERT_TRUE(held.ReadLock());
        TDataTableLocks& other = *archive.Locks()->AddDataTable("t");
        if (k.holder == readersSessionOtherFolder) ASSERT_TRUE(other.ReadLock());
        TDataTableLocks& read = *ledger.Locks()->AddDataTable("t");
        TDataTableLocks& written = *writer.Locks()->AddDataTable("t");

        // One writer's wait per read: the precedence counts from the start of each wait.
        const auto writeOnce = [&] {
            return std::thread([&] {
                try {
                    if (k.commit) writer.Locks()->TransWriteLockDataDirectory();
                    else written.WriteLock(false);
                    if (k.commit) writer.Locks()->TransWriteUnlockDataDirectory();
                    else written.WriteUnlock(false);
                } catch (const std::exception& e) {
                    ADD_FAILURE() << "the writer: " << e.what();
                }
            });
        };
        if (k.holder == readersSession) {
            // The real precedence, over many reads: held back, they would wait about 100 ms each.
            writerwaits::SetPrecedence(100ms);
            constexpr int kReads = 40;
            TClock::duration total{}, longest{};
            for (int i = 0; i < kReads; ++i) {
                std::thread w = writeOnce();
                ASSERT_TRUE(Soon([] { return writerwaits::Waiting() == 1; }));
                const auto start = TClock::now();
                read.ReadLock();
                const auto took = TClock::now() - start;
                total += took;
                longest = std::max(longest, took);
                read.ReadUnlock();
                held.ReadUnlock();
                w.join();
                ASSERT_TRUE(held.ReadLock());
            }
            const auto ms = [](TClock::duration d) {
                return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
            };
            EXPECT_LT(total, kReads * writerwaits::Precedence() / 2)
                << kReads << " read locks took " << ms(total) << " ms, the longest " << ms(longest) << " ms";
        } else {
            std::thread w = writeOnce();
            ASSERT_TRUE(Soon([] { return writerwaits::Waiting() == 1; }));
            std::atomic<bool> in{false};
            std::thread r([&] {
                read.ReadLock();
                in = true;
            });
            EXPECT_TRUE(Soon([] { return writerwaits::HeldBack() == 1; })) << "the reader did not give way";
            EXPECT_FALSE(in.load());
            held.ReadUnlock();
            r.join();
            read.ReadUnlock();
            w.join();
        }
        held.ReadUnlock();
        other.ReadUnlock();
        writerwaits::SetPrecedence(60s);
    }
}

// At the list itself: a writer listed after a reader came never holds it back, and a writer waiting
// for longer than the precedence holds none back any more.
TEST_F(WriterPrecedenceTest, OnlyWritersWaitingSinceBeforeAReaderCameAndWithinThePrecedenceHoldItBack) {
    const std::string folder = dir.path;
    {
        auto first = std::make_unique<writerwaits::TWait>(folder, 100, 10);
        auto reading = std::async(std::launch::async, [&] { writerwaits::HoldBack(folder, 105, 1); });
        ASSERT_TRUE(Soon([] { return writerwaits::HeldBack() == 1; }));
        writerwaits::TWait later(folder, 100, 10);
        EXPECT_EQ(reading.wait_for(50ms), std::future_status::timeout) << "the reader did not wait";
        first.reset();
        EXPECT_EQ(reading.wait_for(20s), std::future_status::ready) << "the later writer held the reader back";
    }
    {
        writerwaits::SetPrecedence(50ms);
        writerwaits::TWait waiting(folder, 100, 10);
        auto reading = std::async(std::launch::async, [&] { writerwaits::HoldBack(folder, 109, 1); });
        EXPECT_EQ(reading.wait_for(20s), std::future_status::ready) << "held back past the precedence";
        // Bytes beside the range, or of another folder's file, are never held back.
        writerwaits::SetPrecedence(60s);
        writerwaits::TWait young(folder, 100, 10);
        struct TBeside {
            std::string folder;
            int64_t byte;
        };
        for (const TBeside& b : {TBeside{folder, 99}, TBeside{folder, 110}, TBeside{folder + "x/", 105}}) {
            auto beside = std::async(std::launch::async, [&] { writerwaits::HoldBack(b.folder, b.byte, 1); });
            EXPECT_EQ(beside.wait_for(20s), std::future_status::ready) << b.folder << " " << b.byte;
        }
    }
}

}  // namespace
}  // namespace korvel::dbtest
