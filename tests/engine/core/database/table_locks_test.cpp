#include "engine/core/database/table_locks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <vector>

#include "engine/core/engine/engine.h"
#include "engine/core/engine/engine_instance.h"
#include "engine/core/files/file_registry.h"
#include "engine/core/files/session.h"
#include "engine/lib/support/engine_error.h"
#include "tests/engine/core/core_test_util.h"
#include "tests/engine/core/database/lock_test_util.h"

using namespace korvel;
using korvel::dbtest::ErrorOf;
using korvel::dbtest::InOtherProcess;
using korvel::testutil::TempFolder;

namespace {

// One shared table "t" of one database object: its data file, its lock-file entry and its locks.
class TTestTable : public ITableLockHost {
public:
    TTestTable(const std::string& dir, TDataSession& session, bool exclusive = false)
        : FFolder(dir), FDirLocks(&FFolder), FSession(session) {
        FDirLocks.Open();
        if (!exclusive) FEntry = FDirLocks.AddDataTable("t");
        FDataFile.SetFileName(dir + "t.dat");
        FDataFile.OpenFile();
    }
    ~TTestTable() override { FDataFile.CloseFile(); }

    bool LockRecordByte(int32_t n) override {
        ++recordByteAttempts;
        return FDataFile.LockRegion(Engine().RecordLockByte() - n, 1, true);
    }
    bool UnlockRecordByte(int32_t n) override { return FDataFile.LockRegion(Engine().RecordLockByte() - n, 1, false); }
    bool UnlockRecordBytes(int32_t first, int32_t count) override {
        ++recordRunReleases;
        return FDataFile.UnlockCoveredRegion(Engine().RecordLockByte() - (first + count - 1), count);
    }
    bool LockRecordBytes(int32_t first, int32_t count) override {
        ++recordRunLocks;
        return FDataFile.LockRegion(Engine().RecordLockByte() - (first + count - 1), count, true);
    }
    bool IsolateRecordByte(int32_t n) override {
        const int64_t byte = Engine().RecordLockByte() - n;
        if (!FDataFile.SplitLockedRegion(byte)) return false;
        FDataFile.SplitLockedRegion(byte + 1);
        return true;
    }
    bool LockTableRange() override {
        return FDataFile.LockRegion(Engine().RecordLockByte() - Engine().RecordLockRange(), Engine().RecordLockRange(),
                                    true);
    }
    bool UnlockTableRange() override {
        return FDataFile.LockRegion(Engine().RecordLockByte() - Engine().RecordLockRange(), Engine().RecordLockRange(),
                                    false);
    }
    bool LockSemaphoreByte(int32_t s) override {
        return FDataFile.LockRegion(Engine().SemaphoreLockByte() - s, 1, true);
    }
    bool UnlockSemaphoreByte(int32_t s) override {
        return FDataFile.LockRegion(Engine().SemaphoreLockByte() - s, 1, false);
    }
    TDataTableLocks* DataTableLocks() const override { return FEntry; }
    bool InTransaction() const override { return inTransaction; }
    bool IsRemote() const override { return remote; }
    const TDataSession& Session() const override { return FSession; }
    bool PerformChangeDetection() override {
        ++changeDetections;
        return changed;
    }
    std::string ProperTableName() const override { return "t"; }
    std::string ProperDataDirectoryName() const override { return FFolder.ProperDataDirectoryName(); }

    TTableLocks locks{this};
    bool inTransaction = false;
    bool remote = false;  // a table served by a server: no file locks are taken here
    bool changed = false;
    int changeDetections = 0;
    int recordByteAttempts = 0;
    int recordRunReleases = 0;
    int recordRunLocks = 0;

private:
    static TDataEngine& Engine() { return *GetDataEngine(); }
    dbtest::TTestDatabase FFolder;
    TDataDirectoryLocks FDirLocks;
    TDataSession& FSession;
    TDataTableLocks* FEntry = nullptr;
    TEngineFile FDataFile;
};

class TableLocksTest : public korvel::dbtest::QuickLockTest {
protected:
    void SetUp() override {
        QuickLockTest::SetUp();
        session.SetLockRetries(2);
        session.SetLockWait(1);
        std::ofstream(dir.path + "t.dat") << "data";
    }

    TDataSession session{scope.Handle()};
};

TEST_F(TableLocksTest, RecordLocksOfOneTableObject) {
    TTestTable t(dir.path, session);
    EXPECT_EQ(ErrorOf([&] { t.locks.LockRecord(0); }), 10258);
    EXPECT_EQ(ErrorOf([&] { t.locks.LockRecord(-3); }), 10258);
    EXPECT_EQ(ErrorOf([&] { t.locks.LockRecord(engine->MaximumNumRecords() + 1); }), 10258);
    EXPECT_EQ(ErrorOf([&] { t.locks.UnlockRecord(0); }), 10242);
    EXPECT_EQ(ErrorOf([&] { t.locks.UnlockRecord(6); }), 10242);

    t.locks.LockRecord(5);
    t.locks.ReadUnlockTable();  // the caller releases the read lock LockRecord leaves
    int attempts = t.recordByteAttempts;
    EXPECT_EQ(ErrorOf([&] { t.locks.LockRecord(5); }), 10258);  // at once, without waiting
    EXPECT_EQ(t.recordByteAttempts, attempts);
    EXPECT_TRUE(t.locks.RecordIsLocked(5));
    t.locks.UnlockRecord(5);
    EXPECT_FALSE(t.locks.RecordIsLocked(5));

    // Numbers beyond the first bitmap grow it; beyond its end nothing is locked.
    t.locks.LockRecord(9000);
    EXPECT_TRUE(t.locks.RecordIsLocked(9000));
    EXPECT_FALSE(t.locks.RecordIsLocked(100000));
    EXPECT_FALSE(t.locks.RecordIsLocked(0));
    t.locks.UnlockAll(false);
    EXPECT_FALSE(t.locks.RecordIsLocked(9000));
}

TEST_F(TableLocksTest, TableLockAgainstRecordLocks) {
    TTestTable t(dir.path, session);
    t.locks.LockRecord(3);
    t.locks.ReadUnlockTable();
    EXPECT_EQ(ErrorOf([&] { t.locks.LockTable(); }), 10241);
    t.locks.UnlockRecord(3);
    EXPECT_EQ(ErrorOf([&] { t.locks.UnlockTable(); }), 10242);
    t.locks.LockTable();
    EXPECT_TRUE(t.locks.TableIsLocked());
    EXPECT_EQ(ErrorOf([&] { t.locks.LockTable(); }), 10241);
    // Under the table lock records are neither locked nor unlocked, and table locks do nothing.
    int attempts = t.recordByteAttempts;
    EXPECT_FALSE(t.locks.LockRecord(7));
    EXPECT_EQ(t.recordByteAttempts, attempts);
    EXPECT_NO_THROW(t.locks.UnlockRecord(7));
    EXPECT_FALSE(t.locks.ReadLockTable());
    EXPECT_EQ(t.DataTableLocks()->LockStates(), 0);
    t.locks.UnlockTable();
    EXPECT_FALSE(t.locks.TableIsLocked());

    // The session's own record locks refuse the table lock by themselves, also where no file range
    // would (a remote table takes none): a record lock, then one kept until the transaction ends.
    TTestTable remote(dir.path, session);
    remote.remote = true;
    remote.locks.LockRecord(4);
    EXPECT_EQ(ErrorOf([&] { remote.locks.LockTable(); }), 10241);
    EXPECT_FALSE(remote.locks.TableIsLocked());
    remote.inTransaction = true;
    remote.locks.UnlockRecord(4);
    EXPECT_EQ(ErrorOf([&] { remote.locks.LockTable(); }), 10241);
    remote.inTransaction = false;
    remote.locks.UnlockAll(true);
    remote.locks.LockTable();
    EXPECT_TRUE(remote.locks.TableIsLocked());
    remote.locks.UnlockTable();
}

TEST_F(TableLocksTest, ChangeDetectionRunsWhenALockIsNewlyTaken) {
    TTestTable t(dir.path, session);
    t.changed = true;
    EXPECT_TRUE(t.locks.LockRecord(1));  // through the table read lock it took
    EXPECT_EQ(t.DataTableLocks()->LockStates(), lsReadLocked);
    EXPECT_FALSE(t.locks.ReadLockTable());  // held already: no detection
    EXPECT_EQ(t.changeDetections, 1);
    t.locks.ReadUnlockTable();
    t.locks.UnlockRecord(1);
    // Outside a transaction a writer takes the table's transaction byte, inside one it does not.
    EXPECT_TRUE(t.locks.WriteLockTable());
    EXPECT_EQ(t.DataTableLocks()->LockStates(), lsWriteLocked | lsTransLocked);
    t.locks.WriteUnlockTable();
    t.inTransaction = true;
    t.DataTableLocks()->TransLock();
    EXPECT_FALSE(t.locks.WriteLockTable());  // the transaction byte already kept writers out
    t.locks.WriteUnlockTable();
    EXPECT_EQ(t.DataTableLocks()->LockStates(), lsTransLocked);
    t.DataTableLocks()->TransUnlock();
    // A table lock with no lock-file lock held runs detection itself; exclusive tables have none.
    t.inTransaction = false;
    int before = t.changeDetections;
    EXPECT_TRUE(t.locks.LockTable());
    EXPECT_EQ(t.changeDetections, before + 1);
    t.locks.UnlockTable();
    TTestTable exclusive(dir.path, session, true);
    EXPECT_FALSE(exclusive.locks.ReadLockTable());
    EXPECT_FALSE(exclusive.locks.WriteLockTable());
}

// Locks a second opener of "t" must be refused while the first holds record 3, semaphore 7, and,
// when tableLocked, the table lock; returns 0 or the number of the failed check.
int SecondOpenerChecks(const std::string& dir, TDataSession& session) {
    TTestTable other(dir, session);
    if (ErrorOf([&] { other.locks.LockRecord(3); }) != 10258) return 1;
    // The wait released the table read lock it took.
    if (other.DataTableLocks()->LockStates() != 0) return 2;
    if (other.locks.RecordIsLocked(3)) return 3;
    if (ErrorOf([&] { other.locks.LockTable(); }) != 10241) return 4;
    other.locks.LockRecord(4);
    other.locks.ReadUnlockTable();
    other.locks.UnlockRecord(4);
    if (other.locks.LockSemaphore(7)) return 5;
    if (!other.locks.LockSemaphore(8)) return 6;
    other.locks.UnlockAllSemaphores();
    return 0;
}

void HoldRecordAndSemaphore(TTestTable& t) {
    t.locks.LockRecord(3);
    t.locks.ReadUnlockTable();
    ASSERT_TRUE(t.locks.LockSemaphore(7));
}

TEST_F(TableLocksTest, CollisionsBetweenSessionsOfOneProcess) {
    TTestTable t(dir.path, session);
    HoldRecordAndSemaphore(t);
    EXPECT_EQ(SecondOpenerChecks(dir.path, session), 0);
}

TEST_F(TableLocksTest, CollisionsBetweenProcesses) {
    TTestTable t(dir.path, session);
    HoldRecordAndSemaphore(t);
    EXPECT_EQ(InOtherProcess([&] { return SecondOpenerChecks(dir.path, session); }), 0);
    t.locks.UnlockRecord(3);
    t.locks.UnlockAllSemaphores();
    EXPECT_EQ(InOtherProcess([&] {
                  TTestTable other(dir.path, session);
                  other.locks.LockRecord(3);
                  return other.locks.LockSemaphore(7) ? 0 : 1;
              }),
              0);
}

TEST_F(TableLocksTest, SemaphoreNumbers) {
    TTestTable t(dir.path, session);
    struct Case {
        int32_t s;
        bool ok;
    } cases[] = {{0, false}, {-1, false}, {1025, false}, {1, true}, {1024, true}};
    for (const auto& c : cases) {
        EXPECT_EQ(t.locks.LockSemaphore(c.s), c.ok) << c.s;
        EXPECT_EQ(t.locks.UnlockSemaphore(c.s), c.ok) << c.s;
    }
    EXPECT_TRUE(t.locks.LockSemaphore(9));
    EXPECT_FALSE(t.locks.LockSemaphore(9));  // not twice, even by its holder
    EXPECT_FALSE(t.locks.UnlockSemaphore(10));
    // Semaphores do not touch record or table locks.
    EXPECT_NO_THROW(t.locks.LockTable());
    t.locks.UnlockTable();
}

TEST_F(TableLocksTest, ReleasedLocksStayHeldUntilTheTransactionEnds) {
    TTestTable t(dir.path, session);
    t.inTransaction = true;
    t.locks.LockRecord(3);
    t.locks.ReadUnlockTable();
    t.locks.UnlockRecord(3);
    EXPECT_FALSE(t.locks.RecordIsLocked(3));
    EXPECT_TRUE(t.locks.CheckForTransactionRecordLock(3));
    auto otherCannotLock3 = [&] {
        return InOtherProcess([&] {
            TTestTable other(dir.path, session);
            return ErrorOf([&] { other.locks.LockRecord(3); }) == 10258 ? 0 : 1;
        });
    };
    EXPECT_EQ(otherCannotLock3(), 0);
    // Locking it again in the same transaction needs no new file lock.
    int attempts = t.recordByteAttempts;
    t.locks.LockRecord(3);
    EXPECT_EQ(t.recordByteAttempts, attempts);
    t.locks.ReadUnlockTable();
    t.locks.UnlockRecord(3);
    // A commit that keeps its locks leaves them in the transaction set.
    t.locks.UnlockAll(true);
    EXPECT_TRUE(t.locks.CheckForTransactionRecordLock(3));
    EXPECT_EQ(otherCannotLock3(), 0);
    // The end of the transaction releases them.
    t.inTransaction = false;
    t.locks.UnlockAll(true);
    EXPECT_FALSE(t.locks.CheckForTransactionRecordLock(3));
    EXPECT_EQ(InOtherProcess([&] {
                  TTestTable other(dir.path, session);
                  other.locks.LockRecord(3);
                  return 0;
              }),
              0);

    // The table lock follows the same path.
    t.inTransaction = true;
    t.locks.LockTable();
    t.locks.UnlockTable();
    EXPECT_FALSE(t.locks.TableIsLocked());
    EXPECT_TRUE(t.locks.TransactionTableLock());
    EXPECT_EQ(InOtherProcess([&] {
                  TTestTable other(dir.path, session);
                  return ErrorOf([&] { other.locks.LockTable(); }) == 10241 ? 0 : 1;
              }),
              0);
    t.inTransaction = false;
    t.locks.UnlockAll(true);
    EXPECT_FALSE(t.locks.TransactionTableLock());
    EXPECT_EQ(InOtherProcess([&] {
                  TTestTable other(dir.path, session);
                  other.locks.LockTable();
                  return 0;
              }),
              0);
}

TEST_F(TableLocksTest, TheEndOfATransactionReleasesItsRecordsARunAtATime) {
    TTestTable t(dir.path, session);
    t.inTransaction = true;
    // Runs 3-5, 7, 30-40 (across a bitmap word) and 9000-9002; record 6 is held by an edit that goes
    // on past the transaction's end, and stays locked.
    std::vector<int32_t> written{3, 4, 5, 7, 9000, 9001, 9002};
    for (int32_t n = 30; n <= 40; ++n) written.push_back(n);
    for (int32_t n : written) {
        t.locks.LockRecord(n);
        t.locks.ReadUnlockTable();
        t.locks.UnlockRecord(n);
    }
    t.locks.LockRecord(6);
    t.locks.ReadUnlockTable();
    // Another process: 0 when exactly the numbers in locked are locked among 1 .. 45 and 8995 .. 9005.
    auto otherFinds = [&](const std::vector<int32_t>& locked) {
        return InOtherProcess([&] {
            TTestTable other(dir.path, session);
            std::vector<int32_t> probe;
            for (int32_t n = 1; n <= 45; ++n) probe.push_back(n);
            for (int32_t n = 8995; n <= 9005; ++n) probe.push_back(n);
            for (int32_t n : probe) {
                const bool expected = std::find(locked.begin(), locked.end(), n) != locked.end();
                const int code = ErrorOf([&] {
                    other.locks.LockRecord(n);
                    other.locks.ReadUnlockTable();
                    other.locks.UnlockRecord(n);
                });
                if ((code == 10258) != expected) return n;
            }
            return 0;
        });
    };
    std::vector<int32_t> all = written;
    all.push_back(6);
    EXPECT_EQ(otherFinds(all), 0);
    t.inTransaction = false;
    t.locks.UnlockAll(true);
    EXPECT_EQ(t.recordRunReleases, 4);
    for (int32_t n : written) EXPECT_FALSE(t.locks.CheckForTransactionRecordLock(n)) << n;
    EXPECT_TRUE(t.locks.RecordIsLocked(6));
    EXPECT_EQ(otherFinds({6}), 0);
    // With no record lock left the table lock can be taken; a second end has nothing to release.
    t.locks.UnlockRecord(6);
    t.locks.UnlockAll(true);
    EXPECT_EQ(t.recordRunReleases, 4);
    t.locks.LockTable();
    t.locks.UnlockTable();
    EXPECT_EQ(otherFinds({}), 0);
}

}  // namespace

TEST_F(TableLocksTest, SlotsAppendedInATransactionAreLockedAheadAndReleasedAroundRecordsStillHeld) {
    TTestTable t(dir.path, session);
    t.inTransaction = true;
    auto write = [&](int32_t n, bool appended) {
        t.locks.LockRecord(n, appended);
        t.locks.ReadUnlockTable();
        t.locks.UnlockRecord(n);
    };
    // Record 100 existed and is changed; 101 .. 140 are appended, which locks 101 .. 116 and then
    // 117 .. 148 ahead, each with one call. Appended rows changed or deleted again need nothing new;
    // 125, 130 and 131 are held by edits that go on past the transaction's end.
    write(100, false);
    const int singles = t.recordByteAttempts;
    for (int32_t n = 101; n <= 140; ++n) write(n, true);
    EXPECT_EQ(t.recordRunLocks, 2);
    write(110, false);
    for (int32_t n : {125, 130, 131}) {
        t.locks.LockRecord(n);
        t.locks.ReadUnlockTable();
    }
    EXPECT_EQ(t.recordByteAttempts, singles);
    EXPECT_TRUE(t.locks.CheckForTransactionRecordLock(148));
    EXPECT_FALSE(t.locks.CheckForTransactionRecordLock(149));
    // Another process: 0 when exactly the numbers from..to in locked are locked among 95 .. 155.
    auto otherFinds = [&](int32_t from, int32_t to, const std::vector<int32_t>& also) {
        return InOtherProcess([&] {
            TTestTable other(dir.path, session);
            for (int32_t n = 95; n <= 155; ++n) {
                const bool expected =
                    (n >= from && n <= to) || std::find(also.begin(), also.end(), n) != also.end();
                const int code = ErrorOf([&] {
                    other.locks.LockRecord(n);
                    other.locks.ReadUnlockTable();
                    other.locks.UnlockRecord(n);
                });
                if ((code == 10258) != expected) return n;
            }
            return ErrorOf([&] { other.locks.LockTable(); }) == 10241 || (from > to && also.empty()) ? 0 : 1;
        });
    };
    EXPECT_EQ(otherFinds(100, 148, {}), 0);
    // The end releases the runs around the held records, which stay locked each on its own.
    t.inTransaction = false;
    t.locks.UnlockAll(true);
    EXPECT_EQ(t.locks.TransactionRecordLocks().TotalBitsSet(), 0);
    EXPECT_EQ(otherFinds(1, 0, {125, 130, 131}), 0);
    for (int32_t n : {130, 125, 131}) t.locks.UnlockRecord(n);
    EXPECT_EQ(otherFinds(1, 0, {}), 0);
    // A later transaction starts its own runs, and a rollback's end releases them too.
    t.inTransaction = true;
    for (int32_t n = 141; n <= 150; ++n) write(n, true);
    EXPECT_EQ(t.recordRunLocks, 3);
    EXPECT_EQ(otherFinds(141, 156, {}), 0);
    t.inTransaction = false;
    t.locks.UnlockAll(true);
    EXPECT_EQ(otherFinds(1, 0, {}), 0);
    t.locks.LockTable();
    t.locks.UnlockTable();
}

