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

#include "engine/core/database/lock_file.h"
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
