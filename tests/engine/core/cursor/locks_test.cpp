// Cursors of two processes on one folder: a reader that walks while another process commits,
// record and table locks, semaphores, flushing and change detection.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/core/engine/errors.h"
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

TEST_F(CursorLocksTest, AMissingIndexFileIsRebuiltOnOpen) {
    MakeTable("lost", SampleFields());
    TDataCursor* c = &Open("lost");
    for (int32_t i = 1; i <= 300; ++i) AddRow(*c, i, "", 0);
    delete c;
    ASSERT_TRUE(std::filesystem::remove(Path("lost.idx")));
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
