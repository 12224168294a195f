#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include "engine/core/engine/errors.h"
#include "engine/core/files/write_journal.h"
#include "tests/engine/core/database/test_util.h"

using namespace korvel;
using namespace korvel::dbtest;

namespace {

class TransactionTest : public DatabaseTest {
protected:
    // In another process: whether table name can be read (its read lock and record count) and what
    // its write lock answers (0 when taken).
    int OtherReads(const std::string& name, int32_t expectedCount) {
        return InOtherProcess([&] {
            TDataSession s(engine);
            auto other = OpenDatabase(s);
            TDataTable& t = OpenTable(*other, name);
            t.ReadLockTable();
            int32_t count = t.RecordCount();
            t.ReadUnlockTable();
            return count == expectedCount ? 0 : 1;
        });
    }
    int OtherWriteLock(const std::string& name) {
        return InOtherProcess([&] {
            TDataSession s(engine);
            auto other = OpenDatabase(s);
            TDataTable& t = OpenTable(*other, name);
            int code = ErrorOf([&] { t.WriteLockTable(); });
            return code == 0 ? 0 : code == KORVEL_WRITELOCK ? 2 : 3;
        });
    }
};

TEST_F(TransactionTest, ARolledBackInsertLeavesEveryFileAsItWas) {
    CreateTable(Db(), "A");
    CreateTable(Db(), "B", false);
    TDataTable& a = OpenTable(Db(), "A");
    TDataTable& b = OpenTable(Db(), "B", true);  // exclusive tables take part too
    AppendRecords(a, 2);
    b.FlushBuffers(false, false, false, false, false);
    const auto before = Folder();

    Db().StartTransaction(false, nullptr);
    EXPECT_TRUE(a.InTransaction());
    EXPECT_TRUE(b.InTransaction());
    AppendRecords(a, 50);
    // Far more than the exclusive table's cache holds: it grows instead of writing.
    AppendRecords(b, 3000);
    EXPECT_EQ(Folder(), before);
    // Other processes read the committed rows meanwhile, and cannot write.
    EXPECT_EQ(OtherReads("A", 2), 0);
    EXPECT_EQ(OtherWriteLock("A"), 2);
    Db().RollbackTransaction(false);

    EXPECT_EQ(Folder(), before);
    EXPECT_EQ(a.RecordCount(), 2);
    EXPECT_EQ(b.RecordCount(), 0);
    EXPECT_FALSE(Db().InTransaction());
    EXPECT_EQ(OtherWriteLock("A"), 0);
    Close(Db(), a);
    Close(Db(), b);
}

TEST_F(TransactionTest, ACommitIsSeenByAnotherProcessAtOnce) {
    CreateTable(Db(), "A");
    TDataTable& a = OpenTable(Db(), "A");
    const std::vector<std::string> onlyA{"A"};
    // Database-wide, then restricted to the table.
    for (const std::vector<std::string>* list : {static_cast<const std::vector<std::string>*>(nullptr), &onlyA}) {
        SCOPED_TRACE(list ? "restricted" : "database-wide");
        const int32_t before = a.RecordCount();
        // A read lock this database still holds must not make its own commit wait.
        a.ReadLockTable();
        Db().StartTransaction(false, list);
        AppendRecords(a, 5);
        EXPECT_EQ(OtherReads("A", before), 0);
        Db().CommitTransaction(false, true, false);
        EXPECT_FALSE(Db().InTransaction());
        EXPECT_EQ(OtherReads("A", before + 5), 0);
        EXPECT_EQ(OtherWriteLock("A"), 0);
        a.ReadUnlockTable();
    }
    Close(Db(), a);
}

// While a database-wide transaction runs, another process writes a table it holds exclusively
// (which takes no lock of the lock file) and dies with its journal complete and nothing in place.
// The transaction's commit replays that journal before it writes its own, and both writes are in
// the tables afterwards.
TEST_F(TransactionTest, ACommitReplaysAJournalLeftWhileItsTransactionRan) {
    CreateTable(Db(), "A");
    CreateTable(Db(), "B");
    TDataTable& a = OpenTable(Db(), "A");
    Db().StartTransaction(false, nullptr);
    AppendRecords(a, 4);
    const int died = InOtherProcess([&] {
        TDataSession s(engine);
        auto other = OpenDatabase(s);
        TDataTable& b = OpenTable(*other, "B", true);
        TWriteJournal::SetFaultHook([](TJournalStep step) {
            if (step == TJournalStep::InPlaceWrite) ::_exit(9);
            return false;
        });
        AppendRecords(b, 7);
        return 0;
    });
    ASSERT_EQ(died, 9);
    ASSERT_TRUE(std::filesystem::exists(TWriteJournal::JournalFileName(dir.path)));
    Db().CommitTransaction(false, true, false);
    // Nothing is left to replay: the journal is gone, or kept open and emptied for the next commit.
    EXPECT_FALSE(TWriteJournal::DeadJournalLeft(dir.path));
    EXPECT_EQ(OtherReads("A", 4), 0);
    EXPECT_EQ(OtherReads("B", 7), 0);
    Close(Db(), a);
}

TEST_F(TransactionTest, ACommitThatKeepsTheLocksCannotBeRolledBack) {
    CreateTable(Db(), "A");
    TDataTable& a = OpenTable(Db(), "A");
    Db().StartTransaction(false, nullptr);
    AppendRecords(a, 3);
    Db().CommitTransaction(false, false, false);
    EXPECT_TRUE(Db().InTransaction());
    EXPECT_TRUE(a.InTransaction());
    EXPECT_EQ(OtherWriteLock("A"), 2);
    AppendRecords(a, 4);
    Db().RollbackTransaction(false);
    EXPECT_EQ(a.RecordCount(), 3);
    EXPECT_EQ(OtherReads("A", 3), 0);
    Close(Db(), a);
}

TEST_F(TransactionTest, AFailedCommitLeavesTheTablesForTheRollback) {
    CreateTable(Db(), "A", false);
    CreateTable(Db(), "B", false);
    const auto before = Bytes("A.dat");
    // The failure happens in a process whose file size limit stops the flush.
    EXPECT_EQ(InOtherProcess([&] {
                  std::signal(SIGXFSZ, SIG_IGN);
                  TDataSession s(engine);
                  auto d = OpenDatabase(s);
                  TDataTable& t = OpenTable(*d, "A");
                  TDataTable& b = OpenTable(*d, "B");
                  d->StartTransaction(false, nullptr);
                  AppendRecords(t, 2000);
                  AppendRecords(b, 1);  // B is written first, and would fit
                  rlimit limit{static_cast<rlim_t>(before.size() + 100), RLIM_INFINITY};
                  ::setrlimit(RLIMIT_FSIZE, &limit);
                  int code = ErrorOf([&] { d->CommitTransaction(false, true, false); });
                  if (code != KORVEL_WRITEERR) return 1;
                  if (!d->InTransaction() || !t.InTransaction() || !b.InTransaction()) return 2;
                  d->RollbackTransaction(false);
                  if (t.InTransaction() || t.RecordCount() != 0) return 3;
                  // The records the failed flush appended are cut off again.
                  if (std::filesystem::file_size(Path("A.dat")) != before.size()) return 6;
                  // The commit is whole or absent: nothing of it reached B either.
                  if (b.InTransaction() || b.RecordCount() != 0) return 5;
                  // Its locks are gone: another database object writes at once.
                  TDataSession s2(engine);
                  auto d2 = OpenDatabase(s2);
                  TDataTable& t2 = OpenTable(*d2, "A");
                  return ErrorOf([&] { t2.WriteLockTable(); }) == 0 ? 0 : 4;
              }),
              0);
}

TEST_F(TransactionTest, RestrictedTransactionsOpenTheirTablesAndLockInIDOrder) {
    CreateTable(Db(), "A");
    CreateTable(Db(), "B");
    TDataTable& b = OpenTable(Db(), "B");  // B gets ID 1, A ID 2
    Close(Db(), b);
    std::vector<std::string> list{"A.dat", "b"};
    Db().StartTransaction(false, &list);
    ASSERT_EQ(Db().TransactionDataTableList().size(), 2u);
    EXPECT_EQ(Db().TransactionDataTableList()[0]->TableName(), "b");
    EXPECT_EQ(Db().TransactionDataTableList()[0]->LockTableID(), 1);
    EXPECT_EQ(Db().TransactionDataTableList()[1]->LockTableID(), 2);
    EXPECT_EQ(Db().TransactionDataTableList()[1]->UseCount(), 0);  // opened without a use
    AppendRecords(static_cast<TDataTable&>(*Db().TransactionDataTableList()[1]), 3);
    // A table outside the list does not join; writers of the listed tables wait.
    CreateTable(Db(), "C");
    TDataTable& c = OpenTable(Db(), "C");
    EXPECT_FALSE(c.InTransaction());
    EXPECT_EQ(OtherWriteLock("A"), 2);
    EXPECT_EQ(OtherWriteLock("C"), 0);
    Close(Db(), c);
    EXPECT_EQ(OtherReads("A", 0), 0);
    Db().CommitTransaction(false, true, false);
    EXPECT_FALSE(Db().HasOpenTables());
    EXPECT_EQ(OtherReads("A", 3), 0);
    EXPECT_EQ(OtherWriteLock("A"), 0);
}

TEST_F(TransactionTest, ATableOpenedDuringADatabaseTransactionJoinsIt) {
    CreateTable(Db(), "A");
    Db().StartTransaction(false, nullptr);
    TDataTable& a = OpenTable(Db(), "A");
    EXPECT_TRUE(a.InTransaction());
    Close(Db(), a);
    EXPECT_TRUE(Db().HasOpenTables());  // kept until the transaction ends
    Db().RollbackTransaction(false);
    EXPECT_FALSE(Db().HasOpenTables());
}

struct TTriggerLog {
    std::vector<std::pair<int, bool>> calls;  // type, with a table list
    static bool Record(void* clientData, uint8_t type, TDataSession*, TDataDirectory*,
                       const std::vector<std::string>* tables) {
        static_cast<TTriggerLog*>(clientData)->calls.emplace_back(type, tables != nullptr);
        return true;
    }
};

TEST_F(TransactionTest, TriggersAndTheCasesThatDoNothing) {
    TTriggerLog log;
    engine->SetTransactionTriggerCallback(&log, TTriggerLog::Record);
    CreateTable(Db(), "A");
    Db().CommitTransaction(false, true, false);  // none running: nothing
    Db().RollbackTransaction(false);
    Db().StartTransaction(false, nullptr);
    Db().StartTransaction(false, nullptr);  // already running: nothing
    Db().CommitTransaction(false, true, false);
    std::vector<std::string> list{"A"};
    Db().StartTransaction(false, &list);
    Db().RollbackTransaction(false);
    Db().SetSuppressTriggers(true);
    Db().StartTransaction(false, nullptr);
    Db().CommitTransaction(false, true, false);
    EXPECT_EQ(log.calls, (std::vector<std::pair<int, bool>>{{0, false}, {1, false}, {0, true}, {2, false}}));
    engine->SetTransactionTriggerCallback(nullptr, nullptr);
}

TEST_F(TransactionTest, AResetOrTheEndOfTheDatabaseObjectRollsBack) {
    CreateTable(Db(), "A");
    auto tableFiles = [&] {
        auto files = Folder();
        files.erase("korvel.lck");
        return files;
    };
    const auto before = tableFiles();
    for (bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroyed" : "reset");
        TDataSession s2(engine);
        auto other = OpenDatabase(s2);
        TDataTable& a = OpenTable(*other, "A");
        other->StartTransaction(false, nullptr);
        AppendRecords(a, 3);
        if (destroy) {
            other.reset();
        } else {
            other->Reset(false);
            EXPECT_FALSE(other->InTransaction());
            EXPECT_FALSE(a.InTransaction());
            EXPECT_EQ(a.RecordCount(), 0);
        }
        // The transaction region is free again: this session starts one at once.
        EXPECT_EQ(ErrorOf([&] { Db().StartTransaction(false, nullptr); }), 0);
        Db().RollbackTransaction(false);
        if (other) Close(*other, a);
    }
    EXPECT_EQ(tableFiles(), before);
}

TEST_F(TransactionTest, AStartThatCannotLockLeavesNothingHeld) {
    CreateTable(Db(), "A");
    TDataSession s2(engine);
    auto other = OpenDatabase(s2);
    other->StartTransaction(false, nullptr);
    TDataTable& a = OpenTable(Db(), "A");
    EXPECT_EQ(ErrorOf([&] { Db().StartTransaction(false, nullptr); }), KORVEL_TRANSLOCK);
    EXPECT_FALSE(Db().InTransaction());
    EXPECT_FALSE(a.InTransaction());
    other->RollbackTransaction(false);
    Db().StartTransaction(false, nullptr);
    EXPECT_TRUE(a.InTransaction());
    Db().RollbackTransaction(false);
    Close(Db(), a);
}

// A commit that changes one record in place, with no sync asked for, writes no journal: the data
// header, whose only change is its stamp, goes first, then the record, each whole or not at all. A
// commit that changes what the header holds besides (a record appended: the count) is journalled.
TEST_F(TransactionTest, OnlyACommitThatChangesOneRecordInPlaceGoesWithoutAJournal) {
    CreateTable(Db(), "A", false);
    TDataTable& a = OpenTable(Db(), "A");
    Db().StartTransaction(false, nullptr);
    AppendRecords(a, 3);
    Db().CommitTransaction(false, true, false);
    TDataFile& df = a.DataFile();
    // A record whose bytes lie in one page of the file.
    int32_t n = 1;
    const int64_t length = df.Header().RecordLength;
    auto at = [&](int32_t k) { return df.HeaderSize() + (k - 1) * length; };
    while (at(n) / 4096 != (at(n) + length - 1) / 4096) ++n;
    ASSERT_LE(n, 3);
    bool journalled = false;
    TWriteJournal::SetFaultHook([&](TJournalStep s) {
        journalled = journalled || s == TJournalStep::JournalWrite;
        return false;
    });
    for (const bool append : {false, true}) {
        SCOPED_TRACE(append ? "append" : "change");
        journalled = false;
        Db().StartTransaction(false, nullptr);
        if (append) {
            AppendRecords(a, 1, false);
        } else {
            TBuffer* b = nullptr;
            ASSERT_TRUE(df.GetBuffer(nullptr, 0, n, false, 0, b));
            b->Buffer()[26] = 99;
            b->SetIsDirty(true);
            df.PutBuffer(b);
        }
        // The data file's writes only: its header and the record.
        a.FlushBuffers(false, true, false, false, false);
        Db().CommitTransaction(false, true, false);
        EXPECT_EQ(journalled, append);
    }
    TWriteJournal::SetFaultHook(nullptr);
    EXPECT_EQ(Bytes("A.dat").at(static_cast<size_t>(at(n)) + 26), 99);
    EXPECT_EQ(OtherReads("A", 4), 0);
    Close(Db(), a);
}

// Another process commits one changed record without a journal and dies between its two writes,
// the header's new stamp done and the record not. This process, which holds the record in its
// cache, sees the stamp move and reads the record again: what it reads is what the file holds.
TEST_F(TransactionTest, AWriterDyingBetweenTheStampAndTheRecordLeavesNoCacheStale) {
    CreateTable(Db(), "A", false);
    TDataTable& a = OpenTable(Db(), "A");
    Db().StartTransaction(false, nullptr);
    AppendRecords(a, 1);
    Db().CommitTransaction(false, true, false);
    TDataFile& df = a.DataFile();
    const size_t at = static_cast<size_t>(df.HeaderSize()) + 26;
    ASSERT_EQ(df.HeaderSize() / 4096, (df.HeaderSize() + df.Header().RecordLength - 1) / 4096);
    auto cached = [&] {
        a.ReadLockTable();
        TBuffer* b = nullptr;
        EXPECT_TRUE(df.GetBuffer(nullptr, 0, 1, false, 0, b));
        const uint8_t v = b->Buffer()[26];
        df.PutBuffer(b);
        a.ReadUnlockTable();
        return v;
    };
    ASSERT_EQ(cached(), 0);
    const int died = InOtherProcess([&] {
        TDataSession s(engine);
        auto other = OpenDatabase(s);
        TDataTable& t = OpenTable(*other, "A");
        other->StartTransaction(false, nullptr);
        TDataFile& f = t.DataFile();
        TBuffer* b = nullptr;
        if (!f.GetBuffer(nullptr, 0, 1, false, 0, b)) return 1;
        b->Buffer()[26] = 77;
        b->SetIsDirty(true);
        f.PutBuffer(b);
        t.FlushBuffers(false, true, false, false, false);
        int step = 0;
        TWriteJournal::SetFaultHook([&](TJournalStep s) {
            if (s == TJournalStep::JournalWrite) _exit(2);  // not the way this test is about
            if (s == TJournalStep::InPlaceWrite && ++step == 2) _exit(0);
            return false;
        });
        other->CommitTransaction(false, true, false);
        return 3;
    });
    ASSERT_EQ(died, 0);
    EXPECT_EQ(Bytes("A.dat").at(at), 0);
    EXPECT_EQ(cached(), Bytes("A.dat").at(at));
    Close(Db(), a);
}

}  // namespace
