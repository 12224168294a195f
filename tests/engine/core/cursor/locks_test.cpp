// Cursors of two processes on one folder: a reader that walks while another process commits,
// record and table locks, semaphores, flushing and change detection.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "engine/core/engine/errors.h"
#include "engine/core/maintenance/repair.h"
#include "tests/engine/core/cursor/test_util.h"

namespace korvel::cursortest {
namespace {

using dbtest::ErrorOf;
using dbtest::InOtherProcess;

class CursorLocksTest : public CursorTest {};

TEST_F(CursorLocksTest, AReaderRestartsWhenAnotherProcessCommitsAndFinishes) {
    for (bool strict : {false, true}) {
        SCOPED_TRACE(strict ? "strict change detection" : "lazy change detection");
        const std::string name = strict ? "strict" : "lazy";
        MakeTable(name, SampleFields(), {Index("ByID", {1}, true)});
        session.SetStrictChangeDetection(strict);
        TDataCursor& reader = Open(name);
        for (int32_t i = 1; i <= 1500; ++i) AddRow(reader, i * 2, "", 0, nullptr);
        reader.SetIndexName("ByID");
        ASSERT_TRUE(reader.GoFirstRecord());
        for (int i = 0; i < 10; ++i) ASSERT_TRUE(reader.NextRecord());
        ASSERT_EQ(IdOf(reader), 22);

        // Another process inserts odd IDs everywhere (splitting pages the reader has not seen) and
        // commits.
        ASSERT_EQ(InOtherProcess([&] {
                      TDataSession s(engine);
                      auto other = OpenDatabase(s);
                      TDataCursor& w = Open(name, other.get());
                      for (int32_t i = 0; i < 1500; ++i) AddRow(w, i * 2 + 1, "", 0, nullptr);
                      return w.TotalRecordCount() == 3000 ? 0 : 1;
                  }),
                  0);
        // The reader's cached pages are evicted: its next page comes from disk.
        reader.FreeBuffers(false, false, false);

        std::vector<int32_t> seen;
        int32_t previous = IdOf(reader);
        while (reader.NextRecord()) {
            ASSERT_GT(IdOf(reader), previous);
            previous = IdOf(reader);
            seen.push_back(previous);
        }
        EXPECT_TRUE(reader.IsEOF());
        EXPECT_EQ(previous, 3000);
        EXPECT_EQ(reader.TotalRecordCount(), 3000);
        // The first key after the reader's own is one the other process added: the walk went
        // back to the tree from the root rather than on through its stale leaf.
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.front(), 23);
        // Every key after the reader's position was seen once: the new odd ones included.
        EXPECT_EQ(seen.size(), 3000u - 22u);
        EXPECT_EQ(reader.RecordCount(), 3000);
        reader.GoLastRecord();
        EXPECT_EQ(reader.RecordNumber(), 3000);
        delete &reader;
    }
}

TEST_F(CursorLocksTest, RecordAndTableLocks) {
    MakeTable("locks", SampleFields());
    TDataCursor& c = Open("locks");
    AddRow(c, 1, "a", 0);
    AddRow(c, 2, "b", 0);
    c.ForceRefresh();
    ASSERT_TRUE(c.GoFirstRecord());
    c.LockRecord();
    EXPECT_TRUE(c.RecordIsLocked());
    // Twice through one table, and the table lock while a record lock is held.
    EXPECT_EQ(ErrorOf([&] { c.LockRecord(1); }), KORVEL_RECLOCKFAILED);
    EXPECT_EQ(ErrorOf([&] { c.LockTable(); }), KORVEL_LOCKED);

    // A second process cannot take the same record, but another one.
    const std::string folder = dir.path;
    EXPECT_EQ(InOtherProcess([&] {
                  TDataSession s(engine);
                  s.SetLockRetries(1);
                  s.SetLockWait(1);
                  auto other = OpenDatabase(s);
                  TDataCursor& o = Open("locks", other.get());
                  if (ErrorOf([&] { o.LockRecord(1); }) != KORVEL_RECLOCKFAILED) return 1;
                  o.LockRecord(2);
                  o.UnlockRecord(2);
                  if (ErrorOf([&] { o.LockTable(); }) != KORVEL_LOCKED) return 2;
                  return 0;
              }),
              0);

    c.UnlockRecord(1);
    EXPECT_FALSE(c.RecordIsLocked());
    // A lock brings the cursor up to date with what another process committed.
    ASSERT_EQ(InOtherProcess([&] {
                  TDataSession s(engine);
                  auto other = OpenDatabase(s);
                  AddRow(Open("locks", other.get()), 3, "c", 0);
                  return 0;
              }),
              0);
    EXPECT_EQ(c.RecordCount(), 2);
    c.LockRecord(2);
    EXPECT_EQ(c.RecordCount(), 3);
    c.UnlockRecord(2);
    EXPECT_EQ(ErrorOf([&] { c.UnlockRecord(1); }), KORVEL_UNLOCKFAILED);
    c.LockTable();
    EXPECT_TRUE(c.TableIsLocked());
    c.UnlockTable();
    EXPECT_FALSE(c.TableIsLocked());
}

TEST_F(CursorLocksTest, RowsAppendedInATransactionAreOutOfOtherProcessesReachUntilItEnds) {
    MakeTable("appended", SampleFields());
    TDataCursor& c = Open("appended");
    for (int32_t id = 1; id <= 3; ++id) AddRow(c, id, "old", 0);
    auto append = [&](int32_t id) {
        std::vector<uint8_t> r(c.RecordSize(), 0);
        c.InitRecord(r.data());
        c.PutField(1, r.data(), &id);
        c.AppendRecord(r.data());
        return std::vector<uint8_t>(c.CurrentRecordBuffer(), c.CurrentRecordBuffer() + c.RecordSize());
    };
    // Another process: 0 when it reads count rows, can lock exactly the records 1 .. upTo not in
    // refused, and cannot write while the transaction runs.
    auto other = [&](int32_t count, const std::vector<int32_t>& refused, bool running, int32_t upTo) {
        return InOtherProcess([&] {
            TDataSession s(engine);
            s.SetLockRetries(1);
            s.SetLockWait(1);
            auto db = OpenDatabase(s);
            TDataCursor& o = Open("appended", db.get());
            o.ForceRefresh();
            if (o.RecordCount() != count) return 1000 + o.RecordCount();
            for (int32_t n = 1; n <= upTo; ++n) {
                const bool expected = std::find(refused.begin(), refused.end(), n) != refused.end();
                const int code = ErrorOf([&] {
                    o.LockRecord(n);
                    o.UnlockRecord(n);
                });
                if ((code == KORVEL_RECLOCKFAILED) != expected) return 100 + n;
            }
            return !running || ErrorOf([&] { o.WriteLockTable(); }) == KORVEL_WRITELOCK ? 0 : 2;
        });
    };
    for (bool commit : {true, false}) {
        SCOPED_TRACE(commit ? "commit" : "rollback");
        c.ForceRefresh();
        const int32_t before = c.RecordCount();
        Db().StartTransaction(false, nullptr);
        // 37 rows (slots 4 .. 40 to commit, 41 .. 77 to roll back); to commit, the row in slot 10 is
        // deleted again at once (the next append takes its slot), and slots 25 and 26 are held by an
        // edit that goes on past the end.
        std::vector<int32_t> slots;
        for (int32_t id = 4; id <= 40; ++id) {
            auto r = append(id);
            slots.push_back(c.PhysicalRecordNumber());
            if (commit && id == 10) c.DeleteRecord(r.data());
        }
        if (commit) {
            append(41);
            c.LockRecord(25);
            c.LockRecord(26);
        }
        EXPECT_EQ(slots.front(), commit ? 4 : 41);
        EXPECT_EQ(other(before, slots, true, slots.back()), 0);
        if (commit)
            Db().CommitTransaction(false, true, false);
        else
            Db().RollbackTransaction(false);
        c.ForceRefresh();
        EXPECT_EQ(c.RecordCount(), commit ? 40 : before);
        EXPECT_EQ(other(c.RecordCount(), commit ? std::vector<int32_t>{25, 26} : std::vector<int32_t>{}, false, 150), 0);
        if (commit) {
            c.UnlockRecord(26);
            c.UnlockRecord(25);
            EXPECT_EQ(other(40, {}, false, 60), 0);
        }
    }
    c.LockTable();
    c.UnlockTable();
    delete &c;
}

TEST_F(CursorLocksTest, SemaphoresAndExclusiveTables) {
    MakeTable("sem", SampleFields());
    TDataCursor& c = Open("sem");
    EXPECT_FALSE(c.LockSemaphore(0));
    EXPECT_FALSE(c.LockSemaphore(1025));
    EXPECT_TRUE(c.LockSemaphore(1024));
    EXPECT_EQ(InOtherProcess([&] {
                  TDataSession s(engine);
                  auto other = OpenDatabase(s);
                  TDataCursor& o = Open("sem", other.get());
                  return o.LockSemaphore(1024) ? 1 : (o.LockSemaphore(7) ? 0 : 2);
              }),
              0);
    EXPECT_TRUE(c.UnlockSemaphore(1024));
    delete &c;

    auto* x = new TDataCursor(Db());
    x->SetTableName("sem");
    x->SetExclusive(true);
    x->OpenCursor();
    AddRow(*x, 1, "a", 0);
    x->ForceRefresh();
    x->GoFirstRecord();
    // Every lock is a no-op.
    x->LockRecord();
    x->LockRecord();
    EXPECT_FALSE(x->RecordIsLocked());
    x->LockTable();
    EXPECT_FALSE(x->TableIsLocked());
    x->UnlockRecord(5);
    EXPECT_GT(x->TableSize(), 0);
    delete x;
    TDataCursor closed(Db());
    EXPECT_EQ(closed.TableSize(), 0);
}

TEST_F(CursorLocksTest, OpenCloseAndNames) {
    MakeTable("names", SampleFields());
    auto* c = new TDataCursor(Db());
    c->SetTableName("/somewhere/else/names.dat");
    EXPECT_EQ(c->TableName(), "names");
    c->SetTableName(std::string(70, 'n'));
    EXPECT_EQ(c->TableName(), std::string(60, 'n'));
    c->SetTableName("names");
    c->OpenCursor();
    c->OpenCursor();  // nothing happens
    EXPECT_EQ(ErrorOf([&] { c->SetTableName("x"); }), KORVEL_TABLEOPEN);
    EXPECT_EQ(ErrorOf([&] { c->CheckExclusive(); }), KORVEL_NEEDEXCLACCESS);
    EXPECT_EQ(c->IndexPageBufferSize(), 4083);
    EXPECT_EQ(c->BlobBlockBufferSize(), 494);
    EXPECT_EQ(c->VersionNum(), VersionToStr(kTableFormatVersion));
    EXPECT_EQ(c->RecordCount(), 0);
    EXPECT_EQ(c->RecordNumber(), 0);
    c->CloseCursor();
    c->CloseCursor();
    EXPECT_FALSE(c->IsOpen());
    EXPECT_FALSE(Db().DataTableExists("names", true, false));
    // A cursor left open is closed and freed with its database.
    c->OpenCursor();
    db.reset();
}

// Without its index file a table does not open; the repair makes the file and its primary index
// anew, once: later opens find every key once.
TEST_F(CursorLocksTest, AMissingIndexFileIsRefusedUntilTheRepairRebuildsIt) {
    MakeTable("lost", SampleFields());
    TDataCursor* c = &Open("lost");
    for (int32_t i = 1; i <= 300; ++i) AddRow(*c, i, "", 0);
    delete c;
    ASSERT_TRUE(std::filesystem::remove(Path("lost.idx")));
    {
        std::unique_ptr<TDataCursor> refused(&Closed("lost"));
        refused->SetExclusive(false);
        EXPECT_EQ(ErrorOf([&] { refused->OpenCursor(); }), KORVEL_OSENOENT);
    }
    EXPECT_FALSE(std::filesystem::exists(Path("lost.idx")));
    {
        TDataCursor& r = Closed("lost");
        TRepairOptions o;
        o.VerifyOnly = false;
        EXPECT_FALSE(RepairTable(r, o));
        delete &r;
    }
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        c = &Open("lost");
        EXPECT_EQ(c->RecordCount(), 300);
        const std::vector<int32_t> ids = Walk(*c);
        ASSERT_EQ(ids.size(), 300u);
        for (int32_t i = 0; i < 300; ++i) EXPECT_EQ(ids[static_cast<size_t>(i)], i + 1);
        ASSERT_TRUE(c->SetToRecordNumber(150));
        EXPECT_EQ(IdOf(*c), 150);
        delete c;
    }
}

}  // namespace
}  // namespace korvel::cursortest
