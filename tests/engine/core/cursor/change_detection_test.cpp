// A reader in lazy change detection whose positioning runs on cached index pages while another
// process has deleted the record at the key it lands on and reused its slot: the record read finds
// the change, and the position is found again in the tree as it is now.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/core/cursor/cursor.h"
#include "engine/core/database/table.h"
#include "engine/core/engine/errors.h"
#include "engine/core/tables/index_file.h"
#include "engine/core/tables/record.h"
#include "tests/engine/core/cursor/test_util.h"
#include "tests/engine/core/database/lock_test_util.h"

namespace korvel::cursortest {
namespace {

using dbtest::InOtherProcess;

class CursorChangeDetectionTest : public CursorTest {
protected:
    // Locks the record a writer found by its key as a program does: with the image it read. The
    // image of the search key alone is not the record as stored and is refused as changed by
    // another user. False when either goes otherwise.
    static bool LockAsRead(TDataCursor& w, std::vector<uint8_t>& r) {
        if (dbtest::ErrorOf([&] { w.GetCurrentRecord(r.data(), true); }) != KORVEL_KEYORRECDELETED) return false;
        w.GetCurrentRecord(r.data(), false);
        return dbtest::ErrorOf([&] { w.GetCurrentRecord(r.data(), true); }) == 0;
    }

    // IDs 100 down to 1, so that the record of each next ID lies below the one read, out of reach
    // of a walk's read-ahead (which reads ahead in record order). The reader walks to start (from
    // the first ID, or from the last one backward), then another process deletes ID gone and
    // appends ID 1000 into its slot, which the reader has not read.
    TDataCursor& Prepare(const std::string& name, int32_t start, bool forward, int32_t gone,
                         std::vector<uint8_t>* bookmarkOfGone = nullptr) {
        session.SetStrictChangeDetection(false);
        MakeTable(name, SampleFields(), {Index("ByID", {1}, true)});
        TDataCursor& reader = Open(name);
        for (int32_t id = 100; id >= 1; --id) AddRow(reader, id, "", 0, nullptr);
        reader.SetIndexName("ByID");
        reader.FreeBuffers(false, false, false);
        if (forward) {
            EXPECT_TRUE(reader.GoFirstRecord());
            while (IdOf(reader) < start) EXPECT_TRUE(reader.NextRecord());
        } else {
            EXPECT_TRUE(reader.GoLastRecord());
            while (IdOf(reader) > start) EXPECT_TRUE(reader.PriorRecord());
        }
        EXPECT_EQ(IdOf(reader), start);
        if (bookmarkOfGone) {
            // The bookmark of a key is the key.
            bookmarkOfGone->assign(reader.BookmarkSize(), 0);
            std::vector<uint8_t> image(reader.RecordSize(), 0);
            reader.PutField(1, image.data(), &gone);
            reader.GetKeyValues(image.data(), bookmarkOfGone->data());
        }
        EXPECT_EQ(InOtherProcess([&] {
                      TDataSession s(engine);
                      auto other = OpenDatabase(s);
                      TDataCursor& w = Open(name, other.get());
                      w.SetIndexName("ByID");
                      std::vector<uint8_t> r(w.RecordSize(), 0);
                      w.PutField(1, r.data(), &gone);
                      if (!w.Find(false, r.data(), 1, false, 0, nullptr)) return 1;
                      const int32_t slot = w.CurrentRecordNumber();
                      w.GetCurrentRecord(r.data(), false);
                      w.DeleteRecord(r.data());
                      std::vector<uint8_t> n(w.RecordSize(), 0);
                      w.InitRecord(n.data());
                      const int32_t id = 1000;
                      w.PutField(1, n.data(), &id);
                      w.AppendRecord(n.data());
                      return GetRecordNo(n.data()) == slot ? 0 : 2;
                  }),
                  0);
        return reader;
    }
};

// The table object holds one read lock for all its cursors: a cursor that took it sees it let go
// by another cursor of the table. Its next cache miss takes the lock again, and the walk over pages
// another process wrote meanwhile (the index grew past the end this process knows) starts again
// instead of reporting the index damaged.
TEST_F(CursorChangeDetectionTest, AWalkTakesTheLockAgainWhenAnotherCursorOfTheTableLetItGo) {
    session.SetStrictChangeDetection(false);
    MakeTable("grown", SampleFields(), {Index("ByID", {1}, true)}, {}, 1024);
    TDataCursor& reader = Open("grown");
    TDataCursor& other = Open("grown");
    for (int32_t id = 1; id <= 100; ++id) AddRow(reader, id, "", 0, nullptr);
    reader.SetIndexName("ByID");
    for (bool walkFirst : {false, true}) {
        SCOPED_TRACE(walkFirst ? "first" : "last");
        reader.ReadLockTable();
        other.ReadLockTable();
        other.ReadUnlockTable();
        const int32_t from = reader.TotalRecordCount() + 1;
        ASSERT_EQ(InOtherProcess([&] {
                      TDataSession s(engine);
                      auto db = OpenDatabase(s);
                      TDataCursor& w = Open("grown", db.get());
                      for (int32_t id = from; id < from + 200; ++id) AddRow(w, walkFirst ? -id : id, "", 0, nullptr);
                      return 0;
                  }),
                  0);
        // The walk misses from the root on.
        reader.FreeBuffers(false, false, false);
        ASSERT_TRUE(walkFirst ? reader.GoFirstRecord() : reader.GoLastRecord());
        EXPECT_EQ(IdOf(reader), walkFirst ? -(from + 199) : from + 199);
        reader.ReadUnlockTable();
    }
}

TEST_F(CursorChangeDetectionTest, AStepOverARecordAnotherProcessReplacedFindsTheKeyAfterIt) {
    for (bool forward : {true, false}) {
        SCOPED_TRACE(forward ? "forward" : "backward");
        TDataCursor& reader =
            Prepare(forward ? "forward" : "backward", forward ? 50 : 53, forward, forward ? 51 : 52);
        ASSERT_TRUE(forward ? reader.NextRecord() : reader.PriorRecord());
        EXPECT_EQ(IdOf(reader), forward ? 52 : 51);
        // Its rank in the index as it is now: IDs 1 .. 100 without the deleted one, and 1000.
        EXPECT_EQ(reader.RecordNumber(), 51);
        ASSERT_TRUE(forward ? reader.NextRecord() : reader.PriorRecord());
        EXPECT_EQ(IdOf(reader), forward ? 53 : 50);
        delete &reader;
    }
}

TEST_F(CursorChangeDetectionTest, SearchesForAKeyAnotherProcessRemovedLandAfterIt) {
    const int32_t gone = 51;
    struct TCase {
        const char* name;
        std::function<bool(TDataCursor&, const std::vector<uint8_t>&)> search;
        bool found;
    } cases[] = {
        {"find",
         [&](TDataCursor& c, const std::vector<uint8_t>&) {
             std::vector<uint8_t> r(c.RecordSize(), 0);
             c.PutField(1, r.data(), &gone);
             return c.Find(false, r.data(), 1, false, 0, nullptr);
         },
         false},
        {"softfind",
         [&](TDataCursor& c, const std::vector<uint8_t>&) {
             std::vector<uint8_t> r(c.RecordSize(), 0);
             c.PutField(1, r.data(), &gone);
             c.Find(false, r.data(), 1, true, 0, nullptr);
             return true;
         },
         true},
        {"bookmark", [](TDataCursor& c, const std::vector<uint8_t>& b) { return c.SetToBookmark(b.data(), false, false); },
         false},
        {"nearbookmark",
         [](TDataCursor& c, const std::vector<uint8_t>& b) { return c.SetToBookmark(b.data(), true, false); }, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bookmark;
        TDataCursor& reader = Prepare(c.name, 50, true, gone, &bookmark);
        EXPECT_EQ(c.search(reader, bookmark), c.found);
        // Never the record that took the removed one's slot.
        EXPECT_EQ(IdOf(reader), 52);
        delete &reader;
    }

    // An exact find of the removed key finds nothing and shows nothing of its slot.
    TDataCursor& reader = Prepare("exact", 50, true, gone);
    std::vector<uint8_t> r(reader.RecordSize(), 0);
    reader.PutField(1, r.data(), &gone);
    EXPECT_FALSE(reader.ExactFind(r.data(), nullptr));
    EXPECT_NE(IdOf(reader), 1000);
    delete &reader;
}

// A physical walk reads the records that follow its own with one read. A record among them that is
// changed after that read shows its new contents when the walk reaches it: changed by another
// process (under strict change detection), by another cursor of this process (written, then pushed
// out of a cache of a few buffers), or inside a transaction (still only in the cache).
TEST_F(CursorChangeDetectionTest, AWalkSeesChangesToTheRecordsItReadAhead) {
    enum class TWriter { OtherProcess, OtherCursor, OtherCursorInTransaction };
    const struct {
        const char* name;
        TWriter writer;
    } cases[] = {{"process", TWriter::OtherProcess},
                 {"cursor", TWriter::OtherCursor},
                 {"transaction", TWriter::OtherCursorInTransaction}};
    engine->SetMaxDataBufferSize(1024);  // a few buffers
    const int32_t changed = 50;
    // Other records through the index, one read each: the changed one leaves the cache.
    const auto readThroughIndex = [](TDataCursor& c) {
        std::vector<uint8_t> r(c.RecordSize(), 0);
        for (int32_t id = 60; id < 90; ++id) {
            c.PutField(1, r.data(), &id);
            c.Find(false, r.data(), 1, false, 0, nullptr);
        }
    };
    const auto change = [&](TDataDirectory& d, const std::string& name) {
        TDataCursor& w = Open(name, &d);
        w.SetIndexName("ByID");
        std::vector<uint8_t> r(w.RecordSize(), 0);
        w.PutField(1, r.data(), &changed);
        const bool found = w.Find(false, r.data(), 1, false, 0, nullptr) && LockAsRead(w, r);
        if (found) {
            w.PutField(2, r.data(), "new");
            w.ModifyRecord(r.data());
            readThroughIndex(w);
        }
        delete &w;
        return found;
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        session.SetStrictChangeDetection(k.writer == TWriter::OtherProcess);
        MakeTable(k.name, SampleFields(), {Index("ByID", {1}, true)});
        TDataCursor& reader = Open(k.name);
        for (int32_t id = 1; id <= 100; ++id) AddRow(reader, id, "old", 0);
        reader.SetIndexPos(kPhysicalIndexPos);
        reader.FreeBuffers(false, false, false);
        TDataFile& df = reader.DataTable()->DataFile();
        const int32_t readsBefore = df.Reads();
        ASSERT_TRUE(reader.GoFirstRecord());
        while (IdOf(reader) < 10) ASSERT_TRUE(reader.NextRecord());
        ASSERT_EQ(df.Reads() - readsBefore, 1);  // the changed record was read ahead
        if (k.writer == TWriter::OtherProcess) {
            ASSERT_EQ(InOtherProcess([&] {
                          TDataSession s(engine);
                          auto other = OpenDatabase(s);
                          return change(*other, k.name) ? 0 : 1;
                      }),
                      0);
        } else {
            if (k.writer == TWriter::OtherCursorInTransaction) Db().StartTransaction(false, nullptr);
            ASSERT_TRUE(change(Db(), k.name));
        }
        while (IdOf(reader) < changed) ASSERT_TRUE(reader.NextRecord());
        EXPECT_EQ(IdOf(reader), changed);
        EXPECT_EQ(NameOf(reader), "new");
        ASSERT_TRUE(reader.NextRecord());
        EXPECT_EQ(NameOf(reader), "old");
        if (k.writer == TWriter::OtherCursorInTransaction) {
            // Written by the commit, then pushed out of the cache: the walk back reads it anew.
            Db().CommitTransaction(false, true, false);
            TDataCursor& other = Open(k.name);
            other.SetIndexName("ByID");
            readThroughIndex(other);
            ASSERT_TRUE(reader.PriorRecord());
            EXPECT_EQ(IdOf(reader), changed);
            EXPECT_EQ(NameOf(reader), "new");
            delete &other;
        }
        delete &reader;
    }
}

// A rollback takes the table's headers back from the files, so the next change gives the stamps
// values they already had inside the rolled-back transaction. A cursor that read a row there still
// sees that change: its row as the change left it, or as it was before the transaction when another
// row changed.
TEST_F(CursorChangeDetectionTest, ARowReadInARolledBackTransactionIsReadAsItIsAfterTheNextChange) {
    const struct {
        const char* name;
        int32_t changedNext;
        const char* expected;
    } cases[] = {{"same row", 50, "next"}, {"other row", 70, "old"}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const std::string name = std::string("t") + std::to_string(&k - cases);
        MakeTable(name, SampleFields(), {Index("ByID", {1}, true)});
        TDataCursor& reader = Open(name);
        for (int32_t id = 1; id <= 100; ++id) AddRow(reader, id, "old", 0);
        reader.SetIndexName("ByID");
        const auto setName = [&](int32_t id, const char* text) {
            TDataCursor& w = Open(name);
            w.SetIndexName("ByID");
            std::vector<uint8_t> r(w.RecordSize(), 0);
            w.PutField(1, r.data(), &id);
            ASSERT_TRUE(w.Find(false, r.data(), 1, false, 0, nullptr));
            ASSERT_TRUE(LockAsRead(w, r));
            w.PutField(2, r.data(), text);
            w.ModifyRecord(r.data());
            delete &w;
        };
        const auto nameNow = [&] {
            std::vector<uint8_t> r(reader.RecordSize(), 0);
            const int code = dbtest::ErrorOf([&] { reader.GetCurrentRecord(r.data(), false); });
            if (code != 0) return "error " + std::to_string(code);
            char text[600] = {};
            bool blank = true;
            reader.GetField(2, r.data(), text, blank);
            return std::string(text);
        };
        const auto changedRows = [&] {
            std::string all;
            for (bool ok = reader.GoFirstRecord(); ok; ok = reader.NextRecord())
                if (NameOf(reader) != "old") all += std::to_string(IdOf(reader)) + ":" + NameOf(reader) + " ";
            return all;
        };
        Db().StartTransaction(false, nullptr);
        setName(50, "first");
        std::vector<uint8_t> key(reader.RecordSize(), 0);
        const int32_t id = 50;
        reader.PutField(1, key.data(), &id);
        ASSERT_TRUE(reader.Find(false, key.data(), 1, false, 0, nullptr));
        EXPECT_EQ(nameNow(), "first");
        Db().RollbackTransaction(false);
        setName(k.changedNext, "next");
        EXPECT_EQ(nameNow(), k.expected);
        EXPECT_EQ(changedRows(), std::to_string(k.changedNext) + ":next ");
        delete &reader;
    }
}

// A walk along an index keeps its copy of the leaf it stands on while the cached page is unchanged.
// Changes to that leaf between two steps show at the next step: a key deleted and another inserted
// (the leaf keeps its key count), a key updated, and the leaf split by many new keys; made by another
// cursor of this session, by another process (under strict change detection), and by another cursor
// with a cache of two pages, which recycles the leaf's buffer for other blocks between the steps.
TEST_F(CursorChangeDetectionTest, AStepSeesChangesToTheLeafItStandsOn) {
    enum class TWriter { OtherCursor, OtherProcess, TinyCache };
    enum class TChange { DeleteAndInsert, Update, Split };
    const auto findId = [](TDataCursor& w, int32_t id, std::vector<uint8_t>& r) {
        r.assign(w.RecordSize(), 0);
        w.PutField(1, r.data(), &id);
        if (!w.Find(false, r.data(), 1, false, 0, nullptr)) return false;
        w.GetCurrentRecord(r.data(), false);
        return true;
    };
    const auto append = [](TDataCursor& w, int32_t id) {
        std::vector<uint8_t> n(w.RecordSize(), 0);
        w.InitRecord(n.data());
        w.PutField(1, n.data(), &id);
        w.AppendRecord(n.data());
    };
    // Applies the change; the IDs the reader must see after ID 500.
    const auto change = [&](TDataDirectory& d, const std::string& name, TChange kind) {
        TDataCursor& w = Open(name, &d);
        w.SetIndexName("ByID");
        std::vector<uint8_t> r;
        bool ok = findId(w, 510, r);
        if (ok && kind == TChange::Update) {
            w.GetCurrentRecord(r.data(), true);
            const int32_t id = 507;
            w.PutField(1, r.data(), &id);
            w.ModifyRecord(r.data());
        } else if (ok) {
            w.DeleteRecord(r.data());
            append(w, 505);
            if (kind == TChange::Split)
                for (int32_t id = 2000; id < 2600; ++id) append(w, id);
        }
        // Other pages through the cache: with two buffers, the leaf's is taken for them.
        for (int32_t id = 100; ok && id <= 1000; id += 450) ok = findId(w, id, r);
        delete &w;
        return ok;
    };
    const std::vector<int32_t> expected[] = {{505, 520, 530}, {507, 520, 530}, {505, 520, 530}};
    for (TWriter writer : {TWriter::OtherCursor, TWriter::OtherProcess, TWriter::TinyCache}) {
        for (TChange kind : {TChange::DeleteAndInsert, TChange::Update, TChange::Split}) {
            const std::string name = "leaf" + std::to_string(static_cast<int>(writer)) + std::to_string(static_cast<int>(kind));
            SCOPED_TRACE(name);
            session.SetStrictChangeDetection(writer == TWriter::OtherProcess);
            engine->SetMaxIndexBufferSize(writer == TWriter::TinyCache ? 2 * 4200 : 65536);
            MakeTable(name, SampleFields(), {Index("ByID", {1}, true)});
            TDataCursor& reader = Open(name);
            for (int32_t id = 10; id <= 1000; id += 10) AddRow(reader, id, "", 0, nullptr);
            reader.SetIndexName("ByID");
            ASSERT_TRUE(reader.GoFirstRecord());
            while (IdOf(reader) < 500) ASSERT_TRUE(reader.NextRecord());
            if (writer == TWriter::OtherProcess) {
                ASSERT_EQ(InOtherProcess([&] {
                              TDataSession s(engine);
                              auto other = OpenDatabase(s);
                              return change(*other, name, kind) ? 0 : 1;
                          }),
                          0);
            } else {
                ASSERT_TRUE(change(Db(), name, kind));
            }
            std::vector<int32_t> seen;
            for (int i = 0; i < 3 && reader.NextRecord(); ++i) seen.push_back(IdOf(reader));
            EXPECT_EQ(seen, expected[static_cast<int>(kind)]);
            // And back over the changed keys.
            ASSERT_TRUE(reader.PriorRecord());
            EXPECT_EQ(IdOf(reader), expected[static_cast<int>(kind)][1]);
            ASSERT_TRUE(reader.PriorRecord());
            EXPECT_EQ(IdOf(reader), expected[static_cast<int>(kind)][0]);
            ASSERT_TRUE(reader.PriorRecord());
            EXPECT_EQ(IdOf(reader), 500);
            delete &reader;
        }
    }
    engine->SetMaxIndexBufferSize(65536);
}

// An index small enough to be cached whole (more pages than its configured cache holds) keeps being
// checked against other processes: their change to a page the reader has cached is seen at the next
// read that takes the table's read lock (every read under strict detection, a refresh under lazy).
TEST_F(CursorChangeDetectionTest, AnIndexCachedWholeStillShowsAnotherProcesssChange) {
    engine->SetMaxIndexBufferSize(2 * 4200);  // two pages configured
    for (bool strict : {true, false}) {
        const std::string name = strict ? "wholestrict" : "wholelazy";
        SCOPED_TRACE(name);
        session.SetStrictChangeDetection(strict);
        MakeTable(name, SampleFields(), {Index("ByID", {1}, true)});
        TDataCursor& reader = Open(name);
        for (int32_t id = 1; id <= 2000; ++id) AddRow(reader, id, "", 0, nullptr);
        reader.SetIndexName("ByID");
        reader.FreeBuffers(true, false, false);  // back to the configured size
        std::vector<int32_t> before = Walk(reader);
        ASSERT_EQ(before.size(), 2000u);
        TIndexFile& ix = reader.DataTable()->IndexFile();
        ASSERT_GT(ix.BufferCount(), ix.BufferCapacity());
        ASSERT_EQ(InOtherProcess([&] {
                      TDataSession s(engine);
                      auto other = OpenDatabase(s);
                      TDataCursor& w = Open(name, other.get());
                      w.SetIndexName("ByID");
                      std::vector<uint8_t> r(w.RecordSize(), 0);
                      const int32_t id = 1000, moved = 5000;
                      w.PutField(1, r.data(), &id);
                      if (!w.Find(false, r.data(), 1, false, 0, nullptr)) return 1;
                      if (!LockAsRead(w, r)) return 2;
                      w.PutField(1, r.data(), &moved);
                      w.ModifyRecord(r.data());
                      return 0;
                  }),
                  0);
        if (!strict) reader.Refresh();
        std::vector<int32_t> after = Walk(reader);
        before.erase(before.begin() + 999);
        before.push_back(5000);
        EXPECT_EQ(after, before);
        delete &reader;
    }
    engine->SetMaxIndexBufferSize(65536);
}

}  // namespace
}  // namespace korvel::cursortest
