// A table's read byte kept past a statement's end: taken back by the next statement without a
// call, let go once it lies idle or has been held past the statement bound, never in the way of
// this process's own writers, and let go by a forked child's own reaper for the child's bytes.
#include "engine/core/database/kept_reads.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "engine/core/database/lock_file.h"
#include "engine/core/files/file_registry.h"
#include "tests/engine/core/database/lock_test_util.h"

namespace korvel::dbtest {
namespace {

class KeptReadsTest : public QuickLockTest {
protected:
    void TearDown() override { keptreads::SetStatementBound(200); }

    std::string LockPath() const { return dir.path + "korvel.lck"; }
    // The end of a statement on table name: a new read lock, kept.
    static TDataTableLocks& KeptAfterAStatement(TOpenDatabase& db, const std::string& name) {
        TDataTableLocks& t = db.Table(name);
        EXPECT_TRUE(t.ReadLock()) << "not a new lock";
        t.ReadUnlock(true);
        return t;
    }
    bool Held(int64_t byte) const {
        for (const auto& l : ProcLocksOf(LockPath()))
            if (l.first <= byte && byte <= l.second) return true;
        return false;
    }
    // Polls for the byte to go, for at most two seconds (the reaper shares a loaded machine too).
    bool LetGoSoon(int64_t byte) const {
        for (int i = 0; i < 2000; ++i) {
            if (!Held(byte)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
};

TEST_F(KeptReadsTest, AKeptByteIsTakenBackWithoutANewLockAndLetGoOnceIdle) {
    // A bound no test reaches: only lying idle lets the byte go.
    keptreads::SetStatementBound(60000);
    TOpenDatabase db(dir.path);
    TDataTableLocks& t = db.Table("t");
    // A thread stalled for a whole reaper tick sees its byte go in between: a few tries.
    bool takenBack = false;
    for (int i = 0; i < 5 && !takenBack; ++i) {
        ASSERT_TRUE(t.ReadLock());
        t.ReadUnlock(true);
        takenBack = !t.ReadLock();
        EXPECT_EQ(t.LockStates(), lsReadLocked);
        t.ReadUnlock(true);
        EXPECT_EQ(t.LockStates(), 0);
    }
    EXPECT_TRUE(takenBack) << "the next statement took a new lock";
    const int64_t byte = t.KeptByte();
    EXPECT_TRUE(LetGoSoon(byte)) << "the idle byte stayed locked";
    // Once let go, the next lock is a new one: it looks for a dead writer's journal and changes.
    EXPECT_TRUE(t.ReadLock());
    t.ReadUnlock();
    EXPECT_FALSE(Held(byte));
    // No bound: nothing is kept.
    keptreads::SetStatementBound(0);
    ASSERT_TRUE(t.ReadLock());
    t.ReadUnlock(true);
    EXPECT_TRUE(t.ReadLock());
    t.ReadUnlock();
}

// The engine here gives a refused lock no second attempt: a writer of this process that had to wait
// for the reaper would fail.
TEST_F(KeptReadsTest, WritersOfThisProcessFindTheProcesssKeptBytesGone) {
    engine->SetWriteLockRetries(0);
    engine->SetTransLockRetries(0);
    for (const std::string writer : {"same database object", "another database object", "a commit's region"}) {
        TOpenDatabase a(dir.path);
        TOpenDatabase b(dir.path);
        TDataTableLocks& kept = KeptAfterAStatement(a, "t");
        if (writer == "same database object") {
            EXPECT_EQ(ErrorOf([&] { kept.WriteLock(true); }), 0) << writer;
            kept.WriteUnlock(true);
        } else if (writer == "another database object") {
            EXPECT_EQ(ErrorOf([&] { b.Table("t").WriteLock(true); }), 0) << writer;
            b.Table("t").WriteUnlock(true);
        } else {
            EXPECT_EQ(ErrorOf([&] { b.locks.TransWriteLockDataDirectory(); }), 0) << writer;
            b.locks.TransWriteUnlockDataDirectory();
        }
        // The writer may have changed the table: the next read takes a new lock.
        EXPECT_TRUE(kept.ReadLock()) << writer;
        kept.ReadUnlock();
        if (writer == "a commit's region") continue;
        // Another table's kept byte is none of a table writer's business (a few tries, as above).
        TDataTableLocks& other = a.Table("u");
        bool takenBack = false;
        for (int i = 0; i < 5 && !takenBack; ++i) {
            other.ReadLock();
            other.ReadUnlock(true);
            b.Table("t").WriteLock(true);
            b.Table("t").WriteUnlock(true);
            takenBack = !other.ReadLock();
            other.ReadUnlock();
        }
        EXPECT_TRUE(takenBack) << writer;
    }
}

// A writer of this process whose range begins or ends on a byte the process keeps gets it at once,
// with no second attempt; a range just beside the byte leaves it kept (a few tries: the reaper may
// let the idle byte go first).
TEST_F(KeptReadsTest, AWritersRangeLetsGoOfAKeptByteOnEitherOfItsEnds) {
    keptreads::SetStatementBound(60000);
    TOpenDatabase a(dir.path);
    TOpenDatabase b(dir.path);
    struct TCase {
        const char* what;
        int64_t from;  // the range's first byte, from the kept one
        bool letGo;
    };
    constexpr int64_t kLength = 8;
    const TCase cases[] = {
        {"the range's first byte", 0, true},
        {"the range's last byte", 1 - kLength, true},
        {"a range ending just before", -kLength, false},
        {"a range beginning just after", 1, false},
    };
    for (const TCase& k : cases) {
        SCOPED_TRACE(k.what);
        bool keptBeside = false;
        for (int i = 0; i < (k.letGo ? 1 : 5) && !keptBeside; ++i) {
            const int64_t byte = KeptAfterAStatement(a, "t").KeptByte();
            ASSERT_TRUE(b.locks.LockRange(0, 0, kLength, byte + k.from));
            b.locks.UnlockRange(kLength, byte + k.from);
            keptBeside = Held(byte);
            if (k.letGo) EXPECT_FALSE(keptBeside);
            a.Table("t").ReadLock();
            a.Table("t").ReadUnlock();
        }
        if (!k.letGo) EXPECT_TRUE(keptBeside);
    }
}

TEST_F(KeptReadsTest, AWriterOfAnotherProcessGetsInOnceTheByteLiesIdleOrOutlivesTheBound) {
    // Patient writers and readers: two seconds of attempts a millisecond apart.
    engine->SetWriteLockRetries(2000);
    engine->SetReadLockRetries(2000);
    keptreads::SetStatementBound(60000);
    TOpenDatabase db(dir.path);
    TDataTableLocks& t = KeptAfterAStatement(db, "t");
    EXPECT_EQ(InOtherProcess([&] {
                  TOpenDatabase other(dir.path);
                  other.Table("t").WriteLock(true);
                  return 0;
              }),
              0);

    // Statements back to back take the byte back again and again; past the bound it goes, and the
    // next statement waits for a polling writer's turn.
    keptreads::SetStatementBound(30);
    ASSERT_TRUE(t.ReadLock());
    t.ReadUnlock(true);
    const pid_t writer = ::fork();
    if (writer == 0) {
        GetFileRegistry().ForgetInheritedFiles();
        int code = 1;
        try {
            TOpenDatabase other(dir.path);
            code = other.Table("t").WriteLock(true) ? 0 : 2;
        } catch (...) {
        }
        ::_exit(code);
    }
    ASSERT_GT(writer, 0);
    int status = 0;
    bool ended = false;
    const auto start = std::chrono::steady_clock::now();
    while (!ended && std::chrono::steady_clock::now() - start < std::chrono::seconds(4)) {
        t.ReadLock();
        t.ReadUnlock(true);
        ended = ::waitpid(writer, &status, WNOHANG) == writer;
    }
    if (!ended) ::waitpid(writer, &status, 0);
    EXPECT_TRUE(ended) << "the writer waited out the whole burst";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the writer gave up";
}

TEST_F(KeptReadsTest, ADatabaseObjectGoingAwayLetsGoOfItsKeptBytes) {
    engine->SetWriteLockRetries(0);
    int64_t byte = 0;
    {
        TOpenDatabase db(dir.path);
        byte = KeptAfterAStatement(db, "t").KeptByte();
    }
    EXPECT_FALSE(Held(byte));
    // The reaper's next look finds no entry of the object gone (the address sanitizer would see it).
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    TOpenDatabase db(dir.path);
    EXPECT_EQ(ErrorOf([&] { db.Table("t").WriteLock(true); }), 0);
    db.Table("t").WriteUnlock(true);
}

// A child forked while the parent's reaper runs has its own reaper for the bytes it keeps.
TEST_F(KeptReadsTest, AForkedChildLetsGoOfItsOwnKeptBytes) {
    TOpenDatabase db(dir.path);
    KeptAfterAStatement(db, "t");
    EXPECT_EQ(InOtherProcess([&] {
                  TOpenDatabase other(dir.path);
                  return LetGoSoon(KeptAfterAStatement(other, "t").KeptByte()) ? 0 : 2;
              }),
              0);
}

}  // namespace
}  // namespace korvel::dbtest
