// Records and BLOBs through the cursor: the write frame (hooks, retries, locks, all-or-nothing),
// reading, BLOB buffers, and a whole table's life checked by the consistency checker.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include <cstring>
#include <functional>
#include <numeric>
#include <random>
#include <stdexcept>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "engine/core/database/table.h"
#include "engine/core/engine/errors.h"
#include "engine/core/tables/blob_file.h"
#include "engine/core/tables/data_file.h"
#include "engine/core/tables/record.h"
#include "platform/runtime/exceptions.h"
#include "tests/engine/core/cursor/test_util.h"
#include "tests/engine/core/table_checker.h"

namespace korvel::cursortest {
namespace {

using dbtest::ErrorOf;
using dbtest::InOtherProcess;

constexpr int16_t kID = 1, kCode = 2, kName = 3, kMemo = 4;

// Code: unique; Name: not unique; Memo: compressed BLOB.
std::vector<TFieldDefinition> MemoFields(uint8_t compression = 6) {
    TFieldDefinition memo = F(4, "Memo", fldBLOB, 0, fldstMEMO);
    memo.Compression = compression;
    return {F(1, "ID", fldINTEGER), F(2, "Code", fldSTRING, 12), F(3, "Name", fldSTRING, 20), memo};
}

class RecordsTest : public CursorTest {
protected:
    // Creates a table through the cursor's own CreateTable and leaves the cursor open on it.
    TDataCursor& Create(const std::string& name, std::vector<TFieldDefinition> fields,
                        std::vector<TIndexDefinition> secondary, bool leaveOpen = true) {
        TIndexDefinitions defs;
        for (size_t i = 0; i < secondary.size(); ++i) defs[i + 1] = secondary[i];
        auto* c = new TDataCursor(Db());
        c->SetTableName(name);
        c->SetExclusive(false);
        c->SetExclusive(true);
        c->CreateTable(0, 1, 0, false, "", "Contas", 4096, 512, 0, nullptr, {}, {}, false, std::move(fields),
                       static_cast<uint8_t>(secondary.size()), defs, leaveOpen);
        return *c;
    }

    TDataCursor& CreateMemoTable(const std::string& name, uint8_t compression = 6) {
        return Create(name, MemoFields(compression), {Index("ByCode", {2}, true), Index("ByName", {3})});
    }

    // Appends a row through AppendRecord; memo empty leaves the BLOB NULL.
    static int32_t Put(TDataCursor& c, int32_t id, const std::string& code, const std::string& name,
                       const std::string& memo = {}) {
        std::vector<uint8_t> r(c.RecordSize(), 0);
        c.InitRecord(r.data());
        c.PutField(kID, r.data(), &id);
        c.PutField(kCode, r.data(), code.c_str());
        c.PutField(kName, r.data(), name.c_str());
        if (c.FieldCount() >= 4 && !memo.empty()) {
            int32_t size = 0;
            c.OpenBlob(kMemo, r.data(), kBlobOpenWrite, false, false, size);
            c.PutBlob(kMemo, r.data(), 0, memo.data(), static_cast<int32_t>(memo.size()));
        }
        c.AppendRecord(r.data());
        if (c.FieldCount() >= 4 && c.ValidBlobHandle(kMemo, r.data())) c.FreeBlob(kMemo, r.data());
        return GetRecordNo(r.data());
    }

    static std::string MemoOf(TDataCursor& c) {
        std::vector<uint8_t> r(c.CurrentRecordBuffer(), c.CurrentRecordBuffer() + c.RecordSize());
        PutRecordNo(r.data(), c.CurrentRecordNumber());
        int32_t size = 0, got = 0;
        c.OpenBlob(kMemo, r.data(), kBlobOpenRead, false, false, size);
        std::string out(static_cast<size_t>(size), '\0');
        c.GetBlob(kMemo, r.data(), 0, out.data(), size, got);
        c.FreeBlob(kMemo, r.data());
        return out.substr(0, static_cast<size_t>(got));
    }

    // Positions on the record with this code (unique index) and starts an edit.
    static std::vector<uint8_t> Edit(TDataCursor& c, const std::string& code) {
        c.SetIndexName("ByCode");
        std::vector<uint8_t> r(c.RecordSize(), 0);
        c.PutField(kCode, r.data(), code.c_str());
        EXPECT_TRUE(c.Find(false, r.data(), 1, false, 0, nullptr)) << code;
        EXPECT_EQ(c.GetCurrentRecord(r.data(), false), 0);
        EXPECT_EQ(c.GetCurrentRecord(r.data(), true), 0);
        return r;
    }

    static void Check(TDataCursor& c) {
        testing::TTableCheck k = testing::CheckTable(c);
        EXPECT_TRUE(k.Ok()) << k.Report();
    }
};

std::string MemoText(int32_t i) {
    // Sizes from empty to several blocks, compressible.
    std::string s;
    for (int32_t k = 0; k < (i * 37) % 900; ++k) s += static_cast<char>('a' + (i + k / 7) % 26);
    return s;
}

std::string Code(int32_t i) { return "C" + std::to_string(i); }

TEST_F(RecordsTest, ATableLivesThroughAppendsChangesAndDeletesAndStaysConsistent) {
    TDataCursor& c = CreateMemoTable("life");
    const int32_t total = 10000;
    for (int32_t i = 1; i <= total; ++i) Put(c, i, Code(i), "Name" + std::to_string(i % 97), MemoText(i));
    EXPECT_EQ(c.TotalRecordCount(), total);

    std::mt19937 rng(7);
    std::vector<int32_t> ids(total);
    for (int32_t i = 0; i < total; ++i) ids[static_cast<size_t>(i)] = i + 1;
    std::shuffle(ids.begin(), ids.end(), rng);
    std::set<int32_t> modified(ids.begin(), ids.begin() + total * 3 / 10);
    std::set<int32_t> deleted(ids.begin() + total * 3 / 10, ids.begin() + total / 2);
    for (int32_t id : modified) {
        std::vector<uint8_t> r = Edit(c, Code(id));
        c.PutField(kName, r.data(), ("Changed" + std::to_string(id % 13)).c_str());
        int32_t size = 0;
        c.OpenBlob(kMemo, r.data(), kBlobOpenWrite, false, false, size);
        const std::string memo = "new " + MemoText(id + 1);
        c.TruncateBlob(kMemo, r.data(), 0);
        c.PutBlob(kMemo, r.data(), 0, memo.data(), static_cast<int32_t>(memo.size()));
        c.ModifyRecord(r.data());
        c.FreeBlob(kMemo, r.data());
    }
    for (int32_t id : deleted) {
        std::vector<uint8_t> r = Edit(c, Code(id));
        c.CancelRecord();
        c.DeleteRecord(r.data());
    }
    const int64_t blobBytesBefore = c.BlobFileSize();
    const int64_t dataBytesBefore = c.DataFileSize();
    c.CloseCursor();

    TDataCursor& again = Open("life");
    testing::TTableCheck k = testing::CheckTable(again);
    EXPECT_TRUE(k.Ok()) << k.Report();
    EXPECT_EQ(k.LiveRecords, total - static_cast<int32_t>(deleted.size()));
    EXPECT_EQ(k.FreeSlots, static_cast<int32_t>(deleted.size()));
    // Values read back: a modified one, an untouched one.
    again.SetIndexName("ByCode");
    for (int32_t id : {*modified.begin(), ids.back()}) {
        std::vector<uint8_t> r(again.RecordSize(), 0);
        again.PutField(kCode, r.data(), Code(id).c_str());
        ASSERT_TRUE(again.Find(false, r.data(), 1, false, 0, nullptr));
        EXPECT_EQ(MemoOf(again), modified.count(id) ? "new " + MemoText(id + 1) : MemoText(id)) << id;
    }
    // Appends after the deletes take the freed slots and their BLOB chains: no file grows.
    for (int32_t i = 0; i < 200; ++i) Put(again, total + 1 + i, Code(total + 1 + i), "Again", "x");
    EXPECT_EQ(again.DataFileSize(), dataBytesBefore);
    EXPECT_EQ(again.BlobFileSize(), blobBytesBefore);
    Check(again);
}

TEST_F(RecordsTest, ReadsAtTheEndsOfTheTable) {
    TDataCursor& c = Create("ends", MemoFields(0), {Index("ByCode", {2}, true)});
    std::vector<uint8_t> r(c.RecordSize(), 0xEE);
    EXPECT_EQ(c.GetCurrentRecord(r.data(), false), kResultNoRecord);
    EXPECT_EQ(r, std::vector<uint8_t>(c.RecordSize(), 0));
    for (int32_t i = 1; i <= 3; ++i) Put(c, i, Code(i), "n");
    c.SetIndexName("ByCode");
    c.SetToBegin();
    EXPECT_EQ(c.GetCurrentRecord(r.data(), false), kResultBOF);
    std::vector<int32_t> seen;
    while (c.GetNextRecord(r.data()) == 0) {
        int32_t id = 0;
        bool blank = true;
        c.GetField(kID, r.data(), &id, blank);
        seen.push_back(id);
        EXPECT_EQ(GetRecordNo(r.data()), c.CurrentRecordNumber());
    }
    EXPECT_EQ(seen, (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(c.GetNextRecord(r.data()), kResultEOF);
    EXPECT_TRUE(c.IsEOF());
    EXPECT_EQ(c.GetPriorRecord(r.data()), 0);
    EXPECT_EQ(IdOf(c), 3);
}

TEST_F(RecordsTest, AUniqueKeyViolationLeavesTheTableUnchanged) {
    TDataCursor& c = CreateMemoTable("dup");
    Put(c, 1, "A", "x", "memo one");
    const int32_t lastID = c.LastRecordID();
    const int64_t blobSize = c.BlobFileSize();
    EXPECT_EQ(ErrorOf([&] { Put(c, 2, "A", "y", "memo two"); }), KORVEL_KEYVIOL);
    EXPECT_EQ(c.TotalRecordCount(), 1);
    EXPECT_EQ(c.LastRecordID(), lastID);
    EXPECT_EQ(c.BlobFileSize(), blobSize);
    Check(c);
}

// A unique primary key refused mid-way through many appends, in a transaction and without one: the
// refused rows leave no trace. The table ends byte for byte as its twin that was never offered them,
// with every index consistent and in order.
TEST_F(RecordsTest, RefusedDuplicatesOfTheUniquePrimaryKeyLeaveNoTrace) {
    const TIndexDefinition primary = Index("", {1}, true);
    const std::vector<TIndexDefinition> secondary = {Index("ByName", {2}), Index("ByCity", {4})};
    std::vector<int32_t> ids(1500);
    std::iota(ids.begin(), ids.end(), 1);
    std::shuffle(ids.begin(), ids.end(), std::mt19937(11));
    auto row = [](TDataCursor& c, int32_t id) {
        std::vector<uint8_t> r(c.RecordSize(), 0);
        c.InitRecord(r.data());
        const std::string name = "N" + std::to_string(id % 97), city = "C" + std::to_string(id % 13);
        const double amount = id * 1.5;
        c.PutField(1, r.data(), &id);
        c.PutField(2, r.data(), name.c_str());
        c.PutField(3, r.data(), &amount);
        c.PutField(4, r.data(), city.c_str());
        c.AppendRecord(r.data());
    };
    for (const bool transaction : {true, false}) {
        SCOPED_TRACE(transaction ? "in a transaction" : "one write each");
        const std::string twin = transaction ? "twin_t" : "twin_s", offered = transaction ? "dups_t" : "dups_s";
        for (const std::string& name : {twin, offered}) {
            MakeTable(name, SampleFields(), secondary, primary);
            TDataCursor& c = Open(name);
            if (transaction) Db().StartTransaction(false, nullptr);
            int32_t refused = 0;
            for (size_t i = 0; i < ids.size(); ++i) {
                row(c, ids[i]);
                if (name == offered && i % 7 == 3) {
                    // An ID written before (this one, or one far back) is refused.
                    const int32_t again = ids[(i * 31) % (i + 1)];
                    EXPECT_EQ(ErrorOf([&] { row(c, again); }), KORVEL_KEYVIOL) << again;
                    ++refused;
                }
            }
            if (transaction) Db().CommitTransaction(false, true, false);
            EXPECT_EQ(refused, name == offered ? 214 : 0);
            EXPECT_EQ(c.TotalRecordCount(), static_cast<int32_t>(ids.size()));
            Check(c);
            std::vector<int32_t> sorted = ids;
            std::sort(sorted.begin(), sorted.end());
            c.SetIndexName("");
            EXPECT_EQ(Walk(c), sorted);
            for (const char* index : {"ByName", "ByCity"}) {
                c.SetIndexName(index);
                EXPECT_EQ(Walk(c).size(), ids.size()) << index;
            }
            c.CloseCursor();
        }
        for (const char* ext : {".dat", ".idx"}) {
            std::vector<uint8_t> x = Bytes(twin + ext), y = Bytes(offered + ext);
            // The data header's time of the last change differs between any two tables.
            if (std::string(ext) == ".dat" && x.size() > kDhLastUpdated + 8 && y.size() > kDhLastUpdated + 8) {
                std::fill_n(x.begin() + kDhLastUpdated, 8, 0);
                std::fill_n(y.begin() + kDhLastUpdated, 8, 0);
            }
            EXPECT_TRUE(x == y) << ext;
        }
    }
}

TEST_F(RecordsTest, RecordIDsWrapPastTheLargestAndSkipTheIDsStillInUse) {
    TDataCursor& c = CreateMemoTable("wrap");
    for (int32_t i = 1; i <= 3; ++i) Put(c, i, Code(i), "x");  // record IDs 1, 2 and 3
    c.SetLastRecordID(INT32_MAX - 1);
    auto ids = [&] {
        std::set<int32_t> out;
        std::vector<uint8_t> r(c.RecordSize(), 0);
        c.SetToBegin();
        while (c.GetNextRecord(r.data()) == 0) out.insert(GetRecordID(r.data()));
        return out;
    };
    Put(c, 4, Code(4), "x");
    EXPECT_EQ(c.LastRecordID(), INT32_MAX);
    // The counter wraps; 1, 2 and 3 are still in use.
    Put(c, 5, Code(5), "x");
    EXPECT_EQ(c.LastRecordID(), 4);
    Put(c, 6, Code(6), "x");
    EXPECT_EQ(c.LastRecordID(), 5);
    EXPECT_EQ(ids(), (std::set<int32_t>{1, 2, 3, 4, 5, INT32_MAX}));
    Check(c);
}

// A failure after the first index write (here the full-text step) takes back what was written.
bool gFailTextIndex = false;
int gTextIndexCalls = 0;
bool FailingTextIndex(TDataCursor&, uint8_t, int32_t, const uint8_t*, const uint8_t*) {
    ++gTextIndexCalls;
    if (gFailTextIndex) {
        gFailTextIndex = false;
        RaiseError(KORVEL_TABLEFULL, TErrorContext{});
    }
    return false;
}

struct THookLog {
    std::vector<int> Events;  // trigger types, and 100 + error type
    uint8_t Answer = 0;
    int RetriesLeft = 1;  // a retry answer is given once, so a regression fails instead of looping
    int FailOn = -1;      // a trigger type whose hook raises (once)
};
bool RecordTrigger(void* data, uint8_t type, TDataSession*, TDataDirectory*, TDataCursor*, int32_t, const uint8_t*,
                   const uint8_t*) {
    auto* log = static_cast<THookLog*>(data);
    log->Events.push_back(type);
    if (type == log->FailOn) {
        log->FailOn = -1;
        RaiseError(KORVEL_TABLEFULL, TErrorContext{});
    }
    return true;
}
bool RecordError(void* data, uint8_t type, TDataSession*, TDataDirectory*, TDataCursor*, int32_t, const uint8_t*,
                 const std::exception&, uint8_t& response) {
    auto* log = static_cast<THookLog*>(data);
    log->Events.push_back(100 + type);
    response = log->Answer;
    if (response == 2 && log->RetriesLeft-- <= 0) response = 0;
    return true;
}

TEST_F(RecordsTest, AWriteFailingAfterItsFirstKeyIsTakenBackAndARetryWritesOneCopy) {
    TDataCursor& c = CreateMemoTable("undo");
    Put(c, 1, "A", "x", "first");
    TDataCursor::SetTextIndexMaintainer(FailingTextIndex);
    struct TReset {
        ~TReset() { TDataCursor::SetTextIndexMaintainer(nullptr); }
    } reset;
    THookLog log;
    engine->SetTriggerCallback(&log, RecordTrigger);
    engine->SetErrorCallback(&log, RecordError);

    // Failing, not retried: nothing of the record stays.
    const int64_t blobSize = c.BlobFileSize();
    gFailTextIndex = true;
    EXPECT_EQ(ErrorOf([&] { Put(c, 2, "B", "y", std::string(3000, 'q')); }), KORVEL_TABLEFULL);
    EXPECT_EQ(c.TotalRecordCount(), 1);
    Check(c);
    EXPECT_EQ(log.Events, (std::vector<int>{0, 100}));

    // Failing once and retried by the error hook: one record, with its BLOB.
    log.Events.clear();
    log.Answer = 2;
    gFailTextIndex = true;
    Put(c, 3, "C", "z", "third memo");
    EXPECT_EQ(log.Events, (std::vector<int>{0, 100, 0, 1}));
    EXPECT_EQ(c.TotalRecordCount(), 2);
    EXPECT_EQ(MemoOf(c), "third memo");
    Check(c);
    EXPECT_GE(c.BlobFileSize(), blobSize);

    // Modify and delete failing after their first change are taken back too.
    log.Answer = 0;
    std::vector<uint8_t> r = Edit(c, "A");
    c.PutField(kCode, r.data(), "Z");
    gFailTextIndex = true;
    EXPECT_EQ(ErrorOf([&] { c.ModifyRecord(r.data()); }), KORVEL_TABLEFULL);
    c.CancelRecord();
    Check(c);
    r = Edit(c, "A");
    c.CancelRecord();
    gFailTextIndex = true;
    EXPECT_EQ(ErrorOf([&] { c.DeleteRecord(r.data()); }), KORVEL_TABLEFULL);
    EXPECT_EQ(c.TotalRecordCount(), 2);
    EXPECT_EQ(MemoOf(c), "first");
    Check(c);
    engine->SetTriggerCallback(nullptr, nullptr);
    engine->SetErrorCallback(nullptr, nullptr);
}

// A write that fails while saving its BLOBs (after its keys and its first BLOB are written) takes
// back the keys, the slot, the counters and the blocks it wrote or took.
TEST_F(RecordsTest, AWriteFailingInsideItsBlobsIsTakenBack) {
    std::vector<TFieldDefinition> fields = MemoFields(0);
    fields.push_back(F(5, "Notes", fldBLOB, 0, fldstMEMO));
    TDataCursor& c = Create("halfway", fields, {Index("ByCode", {2}, true)});
    auto put = [&](const std::string& code, const std::string& memo, const std::string& notes) {
        std::vector<uint8_t> r(c.RecordSize(), 0);
        c.InitRecord(r.data());
        c.PutField(kCode, r.data(), code.c_str());
        int32_t size = 0;
        for (auto [field, text] : {std::pair<int16_t, const std::string*>{kMemo, &memo}, {5, &notes}}) {
            c.OpenBlob(static_cast<uint16_t>(field), r.data(), kBlobOpenWrite, false, false, size);
            c.PutBlob(static_cast<uint16_t>(field), r.data(), 0, text->data(), static_cast<int32_t>(text->size()));
        }
        struct TFree {
            TDataCursor& C;
            std::vector<uint8_t>& R;
            ~TFree() { C.FreeAllBlobs(true); }
        } free{c, r};
        c.AppendRecord(r.data());
    };
    put("A", "a", "b");
    put("X", "x", "y");
    std::vector<uint8_t> r = Edit(c, "X");
    c.CancelRecord();
    c.DeleteRecord(r.data());
    // The deleted slot keeps one block per BLOB; the second one's chain is made to loop.
    TDataFile& df = c.DataTable()->DataFile();
    TBuffer* freed = nullptr;
    ASSERT_TRUE(df.GetBuffer(nullptr, 0, 2, false, 0, freed));
    const int32_t notesBlock = ReadValue<int32_t>(freed->Buffer() + c.GetFieldDefinition(5)->Offset + 1);
    df.PutBuffer(freed);
    ASSERT_GT(notesBlock, 0);
    TBlobFile& bf = c.DataTable()->BlobFile();
    auto link = [&](int32_t next) {
        TBuffer* raw = nullptr;
        ASSERT_TRUE(bf.GetBuffer(nullptr, 0, notesBlock, false, 0, raw));
        static_cast<TBlock*>(raw)->SetNextNumber(next);
        raw->SetIsDirty(true);
        bf.PutBuffer(raw);
    };
    link(notesBlock);
    const int32_t blocks = bf.IOBlocksUsed();
    EXPECT_EQ(ErrorOf([&] { put("N", std::string(3000, 'm'), std::string(2000, 'n')); }), KORVEL_MEMOCORRUPT);
    EXPECT_EQ(c.TotalRecordCount(), 1);
    link(0);
    testing::TTableCheck k = testing::CheckTable(c);
    EXPECT_TRUE(k.Ok()) << k.Report();
    EXPECT_EQ(k.FreeSlots, 1);
    // The blocks the failed write added at the end are free for the next one.
    EXPECT_EQ(k.FreeBlobBlocks, bf.IOBlocksUsed() - blocks);
    put("N", std::string(3000, 'm'), std::string(2000, 'n'));
    EXPECT_EQ(MemoOf(c), std::string(3000, 'm'));
    Check(c);
}

// A shared table's write that fails after taking a slot past the end of the file (its keys already
// in the indexes) leaves the table as stored: the next lock finds nothing changed, and the next
// write, here and in another process, takes that slot again.
TEST_F(RecordsTest, AFailedWriteOfASharedTableLeavesTheNextWriteAWholeTable) {
    CreateMemoTable("grown").CloseCursor();
    TDataCursor& c = Open("grown");
    // Enough rows for the failing one's keys to split a leaf.
    const std::string wide(18, 'n');
    int32_t id = 0;
    auto put = [&](TDataCursor& into, const std::string& memo) { return Put(into, id, Code(id), wide, memo); };
    while (c.DataTable()->IndexFile().Header().NextEndingPage < 6) {
        ++id;
        put(c, "");
    }
    TDataCursor::SetTextIndexMaintainer(FailingTextIndex);
    struct TReset {
        ~TReset() { TDataCursor::SetTextIndexMaintainer(nullptr); }
    } reset;
    for (int32_t round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        gFailTextIndex = true;
        ++id;
        EXPECT_EQ(ErrorOf([&] { put(c, std::string(3000, 'q')); }), KORVEL_TABLEFULL);
        put(c, MemoText(++id));
        EXPECT_EQ(MemoOf(c), MemoText(id));
        Check(c);
    }
    const int32_t rows = c.TotalRecordCount();
    EXPECT_EQ(InOtherProcess([&] {
                  TDataSession s(engine);
                  auto db = OpenDatabase(s);
                  TDataCursor& other = Open("grown", db.get());
                  ++id;
                  put(other, "other");
                  return other.TotalRecordCount() == rows + 1 && testing::CheckTable(other).Ok() ? 0 : 1;
              }),
              0);
    c.Refresh();
    EXPECT_EQ(c.TotalRecordCount(), rows + 1);
    Check(c);
}

TEST_F(RecordsTest, HooksFireInOrderAndTheErrorHookDecides) {
    TDataCursor& c = Create("hooks", MemoFields(0), {Index("ByCode", {2}, true)});
    THookLog log;
    engine->SetTriggerCallback(&log, RecordTrigger);
    engine->SetErrorCallback(&log, RecordError);
    Put(c, 1, "A", "x");
    std::vector<uint8_t> r = Edit(c, "A");
    c.PutField(kName, r.data(), "y");
    c.ModifyRecord(r.data());
    EXPECT_EQ(log.Events, (std::vector<int>{0, 1, 2, 3}));

    struct TCase {
        uint8_t answer;
        int expectedError;  // -1: silent abort
        std::vector<int> events;
    };
    for (const TCase& t : {TCase{0, KORVEL_KEYVIOL, {0, 100}}, TCase{1, -1, {0, 100}}}) {
        log.Events.clear();
        log.Answer = t.answer;
        bool aborted = false;
        const int error = ErrorOf([&] {
            try {
                Put(c, 2, "A", "dup");
            } catch (const platform::EAbort&) {
                aborted = true;
            }
        });
        EXPECT_EQ(t.expectedError == -1 ? aborted : error == t.expectedError, true) << int(t.answer);
        EXPECT_EQ(log.Events, t.events);
    }
    // An after-hook that fails: the record is stored, so a retry answer does not write it again.
    log.Events.clear();
    log.Answer = 2;
    log.RetriesLeft = 1;
    log.FailOn = 1;
    EXPECT_EQ(ErrorOf([&] { Put(c, 3, "C", "after"); }), KORVEL_TABLEFULL);
    EXPECT_EQ(log.Events, (std::vector<int>{0, 1, 100}));
    EXPECT_EQ(c.TotalRecordCount(), 2);
    // Suppressed triggers: no hook at all, the error propagates.
    log.Events.clear();
    log.Answer = 2;
    c.SetSuppressTriggers(true);
    EXPECT_EQ(ErrorOf([&] { Put(c, 2, "A", "dup"); }), KORVEL_KEYVIOL);
    EXPECT_TRUE(log.Events.empty());
    c.SetSuppressTriggers(false);
    log.Answer = 0;
    r = Edit(c, "A");
    c.CancelRecord();
    log.Events.clear();
    c.DeleteRecord(r.data());
    EXPECT_EQ(log.Events, (std::vector<int>{4, 5}));
    engine->SetTriggerCallback(nullptr, nullptr);
    engine->SetErrorCallback(nullptr, nullptr);
}

TEST_F(RecordsTest, DeletesWithoutACurrentRecordOrWithAStaleCopyAreRefused) {
    Create("del", MemoFields(0), {Index("ByCode", {2}, true)}).CloseCursor();
    // A shared table: the missing record is reported before any record lock is tried.
    TDataCursor& c = Open("del");
    ASSERT_FALSE(c.Exclusive());
    std::vector<uint8_t> r(c.RecordSize(), 0x11);
    EXPECT_EQ(ErrorOf([&] { c.DeleteRecord(r.data()); }), KORVEL_NOCURRREC);
    EXPECT_EQ(r, std::vector<uint8_t>(c.RecordSize(), 0));
    Put(c, 1, "A", "x");
    Put(c, 2, "B", "x");
    r = Edit(c, "A");
    c.CancelRecord();
    c.PutField(kName, r.data(), "changed meanwhile");
    std::vector<uint8_t> stale = r;
    PutRecordHash(stale.data(), TMD5Digest{1, 2, 3, 4});
    EXPECT_EQ(ErrorOf([&] { c.DeleteRecord(stale.data()); }), KORVEL_KEYORRECDELETED);
    EXPECT_FALSE(c.RecordIsLocked());
    EXPECT_EQ(c.TotalRecordCount(), 2);
}

// Under pessimistic locking an edit holds its record: a second edit of it fails, and cancelling
// an edit that holds no lock is reported.
TEST_F(RecordsTest, PessimisticEditsHoldTheirRecordUntilTheyEnd) {
    Create("held", MemoFields(0), {Index("ByCode", {2}, true)}).CloseCursor();
    session.SetLockProtocol(0);
    session.SetLockRetries(1);
    session.SetLockWait(1);
    TDataCursor& c = Open("held");
    ASSERT_FALSE(c.Exclusive());
    Put(c, 1, "A", "x");
    std::vector<uint8_t> r = Edit(c, "A");
    EXPECT_EQ(ErrorOf([&] { c.GetCurrentRecord(r.data(), true); }), KORVEL_RECLOCKFAILED);
    c.CancelRecord();
    EXPECT_FALSE(c.RecordIsLocked());
    EXPECT_EQ(ErrorOf([&] { c.CancelRecord(); }), KORVEL_UNLOCKFAILED);
    r = Edit(c, "A");
    c.PutField(kName, r.data(), "y");
    c.ModifyRecord(r.data());
    EXPECT_FALSE(c.RecordIsLocked());
    EXPECT_EQ(NameOf(c, kName), "y");
}

TEST_F(RecordsTest, TwoProcessesEditingOneRecord) {
    {
        TDataCursor& made = Create("shared", MemoFields(0), {Index("ByCode", {2}, true)});
        Put(made, 1, "A", "x");
        made.CloseCursor();
    }
    // Optimistic: the other process changes the record between our read and our write.
    session.SetLockProtocol(1);
    TDataCursor& c = Open("shared");
    std::vector<uint8_t> r = Edit(c, "A");
    ASSERT_EQ(InOtherProcess([&] {
                  TDataSession s(engine);
                  auto other = OpenDatabase(s);
                  TDataCursor& o = Open("shared", other.get());
                  std::vector<uint8_t> mine = Edit(o, "A");
                  o.PutField(kName, mine.data(), "theirs");
                  o.ModifyRecord(mine.data());
                  return 0;
              }),
              0);
    c.PutField(kName, r.data(), "ours");
    EXPECT_EQ(ErrorOf([&] { c.ModifyRecord(r.data()); }), KORVEL_KEYORRECDELETED);
    c.CancelRecord();
    EXPECT_EQ(NameOf(c, kName), "theirs");

    // Pessimistic: the record locked by an edit here cannot be locked by another edit there.
    session.SetLockProtocol(0);
    r = Edit(c, "A");
    EXPECT_EQ(InOtherProcess([&] {
                  TDataSession s(engine);
                  s.SetLockRetries(1);
                  s.SetLockWait(1);
                  auto other = OpenDatabase(s);
                  TDataCursor& o = Open("shared", other.get());
                  o.SetIndexName("ByCode");
                  std::vector<uint8_t> mine(o.RecordSize(), 0);
                  o.PutField(kCode, mine.data(), "A");
                  if (!o.Find(false, mine.data(), 1, false, 0, nullptr)) return 2;
                  o.GetCurrentRecord(mine.data(), false);
                  return ErrorOf([&] { o.GetCurrentRecord(mine.data(), true); }) == KORVEL_RECLOCKFAILED ? 0 : 1;
              }),
              0);
    c.PutField(kName, r.data(), "ours");
    c.ModifyRecord(r.data());
    EXPECT_EQ(NameOf(c, kName), "ours");
}

// The records a transaction wrote (appended, changed, deleted) stay locked against another process
// until it ends, whether it commits or rolls back, and no other record is; a rollback gives every
// index back as it was.
TEST_F(RecordsTest, ATransactionHoldsTheRecordsItWroteUntilItEndsAndItsRollbackRestoresEveryIndex) {
    {
        TDataCursor& made = Create("txn", MemoFields(0), {Index("ByCode", {2}, true), Index("ByName", {3})});
        for (int32_t i = 1; i <= 300; ++i) Put(made, i, Code(i), "N" + std::to_string(i % 7));
        made.CloseCursor();
    }
    session.SetLockRetries(1);
    session.SetLockWait(1);
    TDataCursor& c = Open("txn");
    ASSERT_FALSE(c.Exclusive());
    auto walks = [&] {
        std::vector<std::vector<int32_t>> out;
        for (const char* index : {"", "ByCode", "ByName"}) {
            c.SetIndexName(index);
            out.push_back(Walk(c));
        }
        return out;
    };
    // In another process: 0 when exactly the records in locked are locked among 1 .. upTo, else the
    // first record found otherwise.
    auto otherFinds = [&](const std::set<int32_t>& locked, int32_t upTo = 400) {
        return InOtherProcess([&] {
            TDataSession s(engine);
            s.SetLockRetries(1);
            s.SetLockWait(1);
            auto other = OpenDatabase(s);
            TDataTable& t = *Open("txn", other.get()).DataTable();
            for (int32_t n = 1; n <= upTo; ++n) {
                const int code = ErrorOf([&] {
                    t.LockRecord(n);
                    t.ReadUnlockTable();
                    t.UnlockRecord(n);
                });
                if ((code == KORVEL_RECLOCKFAILED) != (locked.count(n) > 0)) return n;
            }
            return 0;
        });
    };
    for (const bool commit : {false, true}) {
        SCOPED_TRACE(commit ? "commit" : "rollback");
        const auto before = walks();
        Db().StartTransaction(false, nullptr);
        std::set<int32_t> written;
        // A run of changed rows, two apart, two deleted, and new rows.
        std::vector<int32_t> changed;
        for (int32_t i = 50; i <= 120; ++i) changed.push_back(i);
        changed.push_back(200);
        changed.push_back(250);
        for (int32_t i : changed) {
            std::vector<uint8_t> r = Edit(c, Code(i));
            written.insert(GetRecordNo(r.data()));
            c.PutField(kName, r.data(), commit ? "C" : "R");
            c.ModifyRecord(r.data());
        }
        for (int32_t i : {10, 11}) {
            std::vector<uint8_t> r = Edit(c, Code(i));
            written.insert(GetRecordNo(r.data()));
            c.CancelRecord();  // the delete takes its own lock
            c.DeleteRecord(r.data(), false);
        }
        for (int32_t i = 1; i <= 40; ++i) written.insert(Put(c, 1000 * (commit ? 2 : 1) + i, Code(1000 * (commit ? 2 : 1) + i), "new"));
        ASSERT_LT(*written.rbegin(), 400);
        // An edit begun in the transaction and still open at its end keeps its record, next to the
        // run of changed ones.
        std::vector<uint8_t> open = Edit(c, Code(121));
        const int32_t editing = GetRecordNo(open.data());
        std::set<int32_t> locked = written;
        locked.insert(editing);
        // Slots past the last one appended may be locked ahead for further appends until the end.
        EXPECT_EQ(otherFinds(locked, *locked.rbegin()), 0);
        if (commit)
            Db().CommitTransaction(false, true, false);
        else
            Db().RollbackTransaction(false);
        EXPECT_EQ(otherFinds({editing}), 0);
        c.CancelRecord();
        EXPECT_EQ(otherFinds({}), 0);
        if (!commit) {
            EXPECT_EQ(walks(), before);
        }
        EXPECT_EQ(c.TotalRecordCount(), commit ? 338 : 300);
        Check(c);
    }
}

// A table's name may be written in any letter case: cursors of one database opened under two
// spellings share the one table object, so each sees what the other wrote while it is still only in
// the table's cache (inside a transaction nothing is written before the end), and an exclusive
// open under one spelling refuses an open under the other.
TEST_F(RecordsTest, CursorsOpenedUnderTwoLetterCasesOfTheNameShareOneTable) {
    delete &Create("Letras", MemoFields(0), {Index("ByCode", {2}, true)}, false);
    TDataCursor& upper = Open("Letras");
    TDataCursor& lower = Open("lETRAS");
    EXPECT_EQ(upper.DataTable(), lower.DataTable());
    for (int32_t i = 1; i <= 3; ++i) Put(upper, i, Code(i), "first");
    for (const bool commit : {false, true}) {
        SCOPED_TRACE(commit ? "commit" : "rollback");
        Db().StartTransaction(false, nullptr);
        Put(upper, 4, Code(4), "new");
        std::vector<uint8_t> r = Edit(upper, Code(3));
        upper.PutField(kName, r.data(), "changed");
        upper.ModifyRecord(r.data());
        r = Edit(upper, Code(2));
        upper.CancelRecord();
        upper.DeleteRecord(r.data(), false);
        lower.SetIndexName("ByCode");
        EXPECT_EQ(Walk(lower), (std::vector<int32_t>{1, 3, 4}));
        r = Edit(lower, Code(3));
        lower.CancelRecord();
        EXPECT_EQ(NameOf(lower, kName), "changed");
        if (commit)
            Db().CommitTransaction(false, true, false);
        else
            Db().RollbackTransaction(false);
        EXPECT_EQ(Walk(lower), commit ? (std::vector<int32_t>{1, 3, 4}) : (std::vector<int32_t>{1, 2, 3}));
    }
    delete &upper;
    delete &lower;
    TDataCursor& exclusive = Closed("LETRAS");
    exclusive.OpenCursor();
    for (const bool exclusively : {false, true}) {
        auto* other = new TDataCursor(Db());
        other->SetTableName("letras");
        other->SetExclusive(exclusively);
        EXPECT_EQ(ErrorOf([&] { other->OpenCursor(); }), KORVEL_OSEACCES) << exclusively;
        delete other;
    }
    delete &exclusive;
}

TEST_F(RecordsTest, ACursorHoldsAtMost256OpenBlobBuffers) {
    TDataCursor& c = CreateMemoTable("many");
    std::vector<std::vector<uint8_t>> records(kMaxBlobBuffers + 1, std::vector<uint8_t>(c.RecordSize(), 0));
    int32_t size = 0;
    for (size_t i = 0; i < kMaxBlobBuffers; ++i) {
        c.InitRecord(records[i].data());
        c.OpenBlob(kMemo, records[i].data(), kBlobOpenWrite, false, false, size);
    }
    EXPECT_EQ(c.OpenBlobCount(), 256);
    std::vector<uint8_t>& last = records.back();
    c.InitRecord(last.data());
    try {
        c.OpenBlob(kMemo, last.data(), kBlobOpenWrite, false, false, size);
        ADD_FAILURE() << "a 257th buffer was opened";
    } catch (const platform::Exception& e) {
        EXPECT_STREQ(e.what(), "Handle objects container capacity (256) exceeded");
    }
    EXPECT_EQ(c.OpenBlobCount(), 256);
    // A freed handle is used again.
    c.FreeBlob(kMemo, records[7].data());
    c.OpenBlob(kMemo, last.data(), kBlobOpenWrite, false, false, size);
    EXPECT_TRUE(c.ValidBlobHandle(kMemo, last.data()));
    c.FreeAllBlobs(true);
}

TEST_F(RecordsTest, BlobBuffersKeepPlainBytesAndFollowTheirModes) {
    TDataCursor& c = CreateMemoTable("blobs");
    std::vector<uint8_t> r(c.RecordSize(), 0);
    c.InitRecord(r.data());
    int32_t id = 1, size = -1, got = 0;
    c.PutField(kID, r.data(), &id);
    c.PutField(kCode, r.data(), "A");
    c.OpenBlob(kMemo, r.data(), kBlobOpenWrite, false, false, size);
    EXPECT_EQ(size, 0);
    const std::string text(5000, 'k');
    // Writing at offset 10 of an empty value: zeros before it.
    c.PutBlob(kMemo, r.data(), 10, text.data(), 5);
    std::string head(15, 'x');
    c.GetBlob(kMemo, r.data(), 0, head.data(), 15, got);
    EXPECT_EQ(head, std::string(10, '\0') + "kkkkk");
    c.PutBlob(kMemo, r.data(), 0, text.data(), static_cast<int32_t>(text.size()));
    c.AppendRecord(r.data());
    // After the (compressed) write the open value still holds the plain bytes.
    std::string back(text.size(), '\0');
    c.GetBlob(kMemo, r.data(), 0, back.data(), static_cast<int32_t>(back.size()), got);
    EXPECT_EQ(back, text);
    c.FreeBlob(kMemo, r.data());
    EXPECT_LT(c.BlobFileSize(), 512 + static_cast<int64_t>(text.size()));
    EXPECT_EQ(MemoOf(c), text);

    // Read mode ignores writes; two opens need two frees.
    std::vector<uint8_t> cur(c.CurrentRecordBuffer(), c.CurrentRecordBuffer() + c.RecordSize());
    c.OpenBlob(kMemo, cur.data(), kBlobOpenRead, false, false, size);
    c.OpenBlob(kMemo, cur.data(), kBlobOpenRead, false, false, size);
    c.PutBlob(kMemo, cur.data(), 0, "zz", 2);
    c.GetBlob(kMemo, cur.data(), 0, back.data(), 2, got);
    EXPECT_EQ(back.substr(0, 2), "kk");
    c.FreeBlob(kMemo, cur.data());
    EXPECT_TRUE(c.ValidBlobHandle(kMemo, cur.data()));
    c.FreeBlob(kMemo, cur.data());
    EXPECT_FALSE(c.ValidBlobHandle(kMemo, cur.data()));
    EXPECT_EQ(c.OpenBlobCount(), 0);
    EXPECT_EQ(ErrorOf([&] { c.GetBlobSize(kMemo, cur.data(), size); }), KORVEL_INVALIDBLOBHANDLE);
    // Truncating to 0 makes the field NULL.
    r = Edit(c, "A");
    c.OpenBlob(kMemo, r.data(), kBlobOpenWrite, false, false, size);
    c.TruncateBlob(kMemo, r.data(), 0);
    bool blank = false;
    int32_t value = 0;
    c.GetField(kMemo, r.data(), &value, blank);
    EXPECT_TRUE(blank);
    c.ModifyRecord(r.data());
    c.FreeBlob(kMemo, r.data());
    // The stored record reads back empty, also from the file opened afresh.
    EXPECT_EQ(MemoOf(c), "");
    Check(c);
    c.CloseCursor();
    TDataCursor& again = Open("blobs");
    again.SetToBegin();
    std::vector<uint8_t> row(again.RecordSize(), 0);
    ASSERT_EQ(again.GetNextRecord(row.data()), 0);
    EXPECT_EQ(MemoOf(again), "");
}

TEST_F(RecordsTest, BlobSpaceCountsWholeBlocks) {
    TDataCursor& c = Create("space", MemoFields(0), {Index("ByCode", {2}, true)});
    const int32_t area = c.BlobBlockBufferSize();
    Put(c, 1, "A", "x", std::string(static_cast<size_t>(area), 'a'));
    EXPECT_EQ(c.GetBlobSpaceUsed(), c.BlobBlockSize());
    Put(c, 2, "B", "x", std::string(static_cast<size_t>(area) + 1, 'b'));
    EXPECT_EQ(c.GetBlobSpaceUsed(), 3 * c.BlobBlockSize());
}


TEST_F(RecordsTest, ACompressionFailureRefusesTheRecordBeforeAnythingIsWritten) {
    TDataCursor& c = CreateMemoTable("squeeze");
    Put(c, 1, "A", "x", "kept");
    engine->SetCompressCallback(nullptr, [](void*, const uint8_t*, int32_t, uint8_t, std::vector<uint8_t>&) -> bool {
        throw std::runtime_error("no space");
    });
    const int64_t blobSize = c.BlobFileSize(), dataSize = c.DataFileSize();
    EXPECT_EQ(ErrorOf([&] { Put(c, 2, "B", "y", "refused"); }), KORVEL_COMPRESS);
    engine->SetCompressCallback(nullptr, nullptr);
    EXPECT_EQ(c.TotalRecordCount(), 1);
    EXPECT_EQ(c.BlobFileSize(), blobSize);
    EXPECT_EQ(c.DataFileSize(), dataSize);
    Check(c);
}

TEST_F(RecordsTest, ADamagedBlobChainIsReportedNotFollowed) {
    struct TCase {
        const char* what;
        std::function<void(TBlock&, int32_t blocks)> damage;
        uint16_t error;
    };
    const TCase cases[] = {
        {"total length beyond the file", [](TBlock& b, int32_t) { b.SetTotalLength(0x7FFFFFF0); }, KORVEL_MEMOCORRUPT},
        {"negative total length", [](TBlock& b, int32_t) { b.SetTotalLength(-5); }, KORVEL_MEMOCORRUPT},
        {"chain that loops", [](TBlock& b, int32_t) { b.SetNextNumber(b.Number()); }, KORVEL_MEMOCORRUPT},
        {"link past the end", [](TBlock& b, int32_t blocks) { b.SetNextNumber(blocks + 5); }, KORVEL_MEMOCORRUPT},
        {"length beyond the data area", [](TBlock& b, int32_t) { b.SetLength(60000); }, KORVEL_MEMOCORRUPT},
        // Sound blocks that hold less than the value's stated length: the value ends prematurely.
        {"chain that ends early", [](TBlock& b, int32_t) { b.SetNextNumber(0); }, KORVEL_ENDOFBLOB},
        {"block shorter than its part", [](TBlock& b, int32_t) { b.SetLength(10); }, KORVEL_ENDOFBLOB},
    };
    int n = 0;
    for (const TCase& t : cases) {
        SCOPED_TRACE(t.what);
        TDataCursor& c = CreateMemoTable("damaged" + std::to_string(n++), 0);
        Put(c, 1, "A", "x", std::string(2000, 'd'));
        TBlobFile& bf = c.DataTable()->BlobFile();
        TBuffer* raw = nullptr;
        ASSERT_TRUE(bf.GetBuffer(nullptr, 0, 1, false, 0, raw));
        t.damage(*static_cast<TBlock*>(raw), bf.IOBlocksUsed());
        raw->SetIsDirty(true);
        bf.PutBuffer(raw);
        EXPECT_EQ(ErrorOf([&] { MemoOf(c); }), t.error);
        EXPECT_EQ(c.OpenBlobCount(), 0);
    }
}


TEST_F(RecordsTest, ABlobRewrittenAfterTheRecordWasReadIsFoundByItsSignature) {
    CreateMemoTable("resign").CloseCursor();
    TDataCursor& reader = Open("resign");
    TDataCursor& writer = Open("resign");
    Put(writer, 1, "A", "x", "old value");
    reader.SetToBegin();
    std::vector<uint8_t> seen(reader.RecordSize(), 0);
    ASSERT_EQ(reader.GetNextRecord(seen.data()), 0);
    std::vector<uint8_t> r = Edit(writer, "A");
    int32_t size = 0, got = 0;
    writer.OpenBlob(kMemo, r.data(), kBlobOpenWrite, false, false, size);
    writer.TruncateBlob(kMemo, r.data(), 0);
    writer.PutBlob(kMemo, r.data(), 0, "new value", 9);
    writer.ModifyRecord(r.data());
    writer.FreeBlob(kMemo, r.data());
    // The reader's copy names the old signature: the stored record gives the chain's new one.
    reader.OpenBlob(kMemo, seen.data(), kBlobOpenRead, false, false, size);
    std::string text(static_cast<size_t>(size), '\0');
    reader.GetBlob(kMemo, seen.data(), 0, text.data(), size, got);
    EXPECT_EQ(text, "new value");
    reader.FreeBlob(kMemo, seen.data());
    // Once the record is gone, opening the old copy's BLOB reports it.
    r = Edit(writer, "A");
    writer.CancelRecord();
    writer.DeleteRecord(r.data());
    std::vector<uint8_t> stale = seen;
    WriteValue<int32_t>(stale.data() + reader.GetFieldDefinition(kMemo)->Offset + 5, 12345);
    EXPECT_EQ(ErrorOf([&] { reader.OpenBlob(kMemo, stale.data(), kBlobOpenRead, false, false, size); }),
              KORVEL_KEYORRECDELETED);
    EXPECT_EQ(reader.OpenBlobCount(), 0);
}

// A BLOB buffer the caller holds open for another record takes no part in a write: its chain is
// neither given to the written record nor saved with it.
TEST_F(RecordsTest, BlobsOpenForAnotherRecordStayOutOfAWrite) {
    TDataCursor& c = CreateMemoTable("apart", 0);
    Put(c, 1, "A", "x", "alpha memo");
    std::vector<uint8_t> a(c.CurrentRecordBuffer(), c.CurrentRecordBuffer() + c.RecordSize());
    PutRecordNo(a.data(), c.CurrentRecordNumber());
    int32_t size = 0;
    c.OpenBlob(kMemo, a.data(), kBlobOpenRead, false, false, size);
    Put(c, 2, "B", "y");                  // no memo of its own
    Put(c, 3, "C", "z", "gamma memo");    // a memo of its own
    std::vector<uint8_t> r = Edit(c, "B");
    c.PutField(kName, r.data(), "changed");
    c.ModifyRecord(r.data());
    EXPECT_TRUE(c.ValidBlobHandle(kMemo, a.data()));
    c.FreeBlob(kMemo, a.data());
    Check(c);
    r = Edit(c, "B");
    c.CancelRecord();
    c.DeleteRecord(r.data());
    Check(c);
    for (const char* code : {"A", "C"}) {
        std::vector<uint8_t> find(c.RecordSize(), 0);
        c.PutField(kCode, find.data(), code);
        ASSERT_TRUE(c.Find(false, find.data(), 1, false, 0, nullptr));
        EXPECT_EQ(MemoOf(c), std::string(code) == "A" ? "alpha memo" : "gamma memo");
    }
}

// Five records A..E in code order for the block tests.
class BlocksTest : public RecordsTest {
protected:
    TDataCursor& FiveRecords(const std::string& name) {
        TDataCursor& c = Create(name, MemoFields(0), {Index("ByCode", {2}, true)});
        for (int32_t i = 1; i <= 5; ++i) Put(c, i, std::string(1, static_cast<char>('A' + i - 1)), "n");
        c.SetIndexName("ByCode");
        return c;
    }
    static std::vector<int32_t> IdsIn(TDataCursor& c, const std::vector<uint8_t>& records, int32_t n) {
        std::vector<int32_t> ids;
        for (int32_t i = 0; i < n; ++i) {
            int32_t id = 0;
            bool blank = true;
            c.GetField(kID, records.data() + static_cast<size_t>(i) * c.RecordSize(), &id, blank);
            ids.push_back(id);
        }
        return ids;
    }
};

TEST_F(BlocksTest, BlockReadsStopAtTheEndsOfTheRange) {
    TDataCursor& c = FiveRecords("reads");
    const size_t rs = c.RecordSize(), bs = c.BookmarkSize();
    std::vector<uint8_t> records(10 * rs, 0xAA), bookmarks(10 * bs, 0xAA);
    struct TCase {
        const char* what;
        std::function<uint16_t(int32_t&)> read;
        int32_t asked;
        uint16_t result;
        std::vector<int32_t> ids;
    };
    const std::vector<TCase> cases = {
        {"first 3", [&](int32_t& n) { return c.ReadFirstRecordBlock(n, records.data(), bookmarks.data()); }, 3, 0,
         {1, 2, 3}},
        {"next 10 with 2 left", [&](int32_t& n) { return c.ReadNextRecordBlock(n, records.data(), bookmarks.data()); },
         10, kResultEOF, {4, 5}},
        {"last 2", [&](int32_t& n) { return c.ReadLastRecordBlock(n, records.data(), bookmarks.data()); }, 2, 0,
         {4, 5}},
        {"prior 5 with 3 left",
         [&](int32_t& n) { return c.ReadPriorRecordBlock(n, records.data(), bookmarks.data()); }, 5, kResultBOF,
         {1, 2, 3}},
        {"absolute from the 4th",
         [&](int32_t& n) { return c.ReadAbsoluteRecordBlock(4, n, records.data(), bookmarks.data()); }, 5, kResultEOF,
         {4, 5}},
    };
    for (const TCase& t : cases) {
        SCOPED_TRACE(t.what);
        std::fill(records.begin(), records.end(), 0xAA);
        int32_t n = t.asked;
        EXPECT_EQ(t.read(n), t.result);
        ASSERT_EQ(n, static_cast<int32_t>(t.ids.size()));
        EXPECT_EQ(IdsIn(c, records, n), t.ids);
        if (n < t.asked) {  // the slot after the last one filled is cleared
            EXPECT_EQ(records[static_cast<size_t>(n) * rs + rs - 1], 0);
        }
    }
    // Reading from a bookmark: the records after it; a deleted record's bookmark gives nothing.
    int32_t n = 1;
    c.ReadFirstRecordBlock(n, records.data(), bookmarks.data());
    std::vector<uint8_t> second(bookmarks.begin(), bookmarks.begin() + static_cast<ptrdiff_t>(bs));
    n = 2;
    EXPECT_EQ(c.ReadBookmarkRecordBlock(1, second.data(), true, n, records.data(), bookmarks.data()), 0);
    EXPECT_EQ(IdsIn(c, records, n), (std::vector<int32_t>{2, 3}));
    EXPECT_EQ(IdOf(c), 1);
    std::vector<uint8_t> r = Edit(c, "A");
    c.CancelRecord();
    c.DeleteRecord(r.data());
    n = 3;
    EXPECT_EQ(c.ReadBookmarkRecordBlock(1, second.data(), false, n, records.data(), bookmarks.data()), kResultEOF);
    EXPECT_EQ(n, 0);
}

// A BLOB buffer's use released twice is a fault of its holder: a build with assertions stops at it.
TEST(BlobBuffer, ASecondReleaseStopsABuildWithAssertions) {
#ifdef NDEBUG
    GTEST_SKIP() << "assertions are compiled out";
#else
    TBlobBuffer b;
    b.IncUseCount();
    b.DecUseCount();
    EXPECT_DEATH(b.DecUseCount(), "UseCount > 0");
#endif
}

TEST_F(BlocksTest, ABlockIsReadConsistentWithItselfWhileAnotherProcessWrites) {
    // Every record holds the same ID; the writer raises all of them at once in each transaction,
    // so a block read at one moment sees one value throughout.
    constexpr int32_t kRecords = 40;
    {
        TDataCursor& c = Create("steady", MemoFields(0), {});
        for (int32_t i = 0; i < kRecords; ++i) Put(c, 0, Code(i), "n");
        c.CloseCursor();
    }
    session.SetStrictChangeDetection(true);
    session.SetLockRetries(200);
    engine->SetTransLockRetries(200);
    TDataCursor& c = Open("steady");
    // The reader goes on until it has read enough blocks over several of the writer's commits, so a
    // slow machine takes longer instead of failing; the deadline only stops a writer that never runs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int stop[2];
    ASSERT_EQ(::pipe(stop), 0);
    const pid_t writer = ::fork();
    if (writer == 0) {
        int code = 0;
        try {
            ::close(stop[1]);
            GetFileRegistry().ForgetInheritedFiles();
            TDataSession s(engine);
            s.SetLockRetries(200);
            s.SetLockWait(1);
            auto d = OpenDatabase(s);
            TDataCursor& w = Open("steady", d.get());
            std::vector<uint8_t> r(w.RecordSize(), 0);
            int32_t v = 1;
            auto stopped = [&] {
                pollfd p{stop[0], POLLIN, 0};
                return ::poll(&p, 1, 0) != 0 || std::chrono::steady_clock::now() > deadline;
            };
            while (!stopped()) {
                try {
                    d->StartTransaction(false, nullptr);
                    w.SetToBegin();
                    while (w.GetNextRecord(r.data()) == 0) {
                        w.GetCurrentRecord(r.data(), true);
                        w.PutField(kID, r.data(), &v);
                        w.ModifyRecord(r.data());
                    }
                    d->CommitTransaction(false, true, false);
                    ++v;
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));  // lets the reader in
                } catch (const EEngineError&) {  // the reader holds the table: try again
                    if (d->InTransaction()) d->RollbackTransaction(false);
                }
            }
        } catch (const std::exception& e) {
            std::fprintf(stderr, "writer: %s\n", e.what());
            code = 1;
        }
        ::_exit(code);
    }
    ASSERT_GT(writer, 0);
    ::close(stop[0]);
    const size_t rs = c.RecordSize(), bs = c.BookmarkSize();
    std::vector<uint8_t> records(kRecords * rs), bookmarks(kRecords * bs);
    int mixed = 0, blocks = 0;
    std::set<int32_t> seen;
    const auto least = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    while (std::chrono::steady_clock::now() < deadline &&
           (std::chrono::steady_clock::now() < least || seen.size() <= 2 || blocks <= 10)) {
        int32_t n = kRecords;
        uint16_t result = 0;
        if (ErrorOf([&] { result = c.ReadFirstRecordBlock(n, records.data(), bookmarks.data()); }) != 0) continue;
        ASSERT_EQ(result, 0);
        ASSERT_EQ(n, kRecords);
        ++blocks;
        const std::vector<int32_t> ids = IdsIn(c, records, n);
        seen.insert(ids.begin(), ids.end());
        if (std::set<int32_t>(ids.begin(), ids.end()).size() != 1) ++mixed;
    }
    ::close(stop[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(mixed, 0);
    EXPECT_GT(seen.size(), 2u);  // the writer did commit meanwhile
    EXPECT_GT(blocks, 10);
}

TEST_F(BlocksTest, BlockWritesReportEachRecord) {
    TDataCursor& c = FiveRecords("writes");
    const size_t rs = c.RecordSize(), bs = c.BookmarkSize();
    std::vector<uint8_t> records(3 * rs), bookmarks(3 * bs);
    int32_t n = 3;
    c.ReadFirstRecordBlock(n, records.data(), bookmarks.data());
    // The first record goes before the block delete: its slot reports it missing.
    std::vector<uint8_t> r = Edit(c, "A");
    c.CancelRecord();
    c.DeleteRecord(r.data());
    int32_t deleted = 0;
    c.DeleteRecordBlock(3, deleted, records.data(), bookmarks.data());
    EXPECT_EQ(deleted, 2);
    EXPECT_EQ(GetRecordStatus(records.data()), 1);
    EXPECT_EQ(GetRecordNo(records.data()), KORVEL_KEYORRECDELETED);
    EXPECT_EQ(GetRecordStatus(records.data() + rs), 1);
    EXPECT_EQ(c.TotalRecordCount(), 2);

    // Adding through a parameter record: a new code is added, a duplicate fails in its status.
    const std::string memo = "block memo";
    for (const char* code : {"Q", "D"}) {
        testutil::TBlockParams block;
        const int32_t id = 9;
        block.Value(&id, c.GetFieldDefinition(kID)->DataSize);
        char text[13] = {};
        std::strncpy(text, code, 12);
        block.Value(text, c.GetFieldDefinition(kCode)->DataSize);
        block.Value(nullptr, c.GetFieldDefinition(kName)->DataSize);
        block.Blob(memo);
        const std::vector<uint8_t>& param = block.Bytes;
        std::vector<uint8_t> image(rs, 0), bookmark(bs, 0);
        c.InitRecord(image.data());
        int32_t added = -1;
        c.AddRecordBlock(added, param.data(), image.data(), bookmark.data());
        const bool duplicate = std::string(code) == "D";
        EXPECT_EQ(added, duplicate ? 0 : 1) << code;
        EXPECT_EQ(GetRecordStatus(image.data()), duplicate ? 2 : 0);
        if (duplicate) {
            EXPECT_EQ(GetRecordNo(image.data()), KORVEL_KEYVIOL);
        }
    }
    EXPECT_EQ(c.OpenBlobCount(), 0);
    EXPECT_EQ(c.TotalRecordCount(), 3);
    std::vector<uint8_t> find(rs, 0);
    c.PutField(kCode, find.data(), "Q");
    ASSERT_TRUE(c.Find(false, find.data(), 1, false, 0, nullptr));
    EXPECT_EQ(MemoOf(c), memo);
    Check(c);
}

TEST_F(BlocksTest, ACloneLeavesAutoIncrementFieldsNullAndCopiesBlobs) {
    std::vector<TFieldDefinition> fields = MemoFields(0);
    fields[0].SubType = fldstAUTOINC;
    TDataCursor& c = Create("clone", fields, {Index("ByCode", {2}, true)});
    Put(c, 0, "A", "x", "cloned memo");
    std::vector<uint8_t> copy(c.RecordSize(), 0xFF);
    ASSERT_EQ(c.CloneCurrentRecord(copy.data()), 0);
    bool blank = false;
    int32_t id = 0;
    c.GetField(kID, copy.data(), &id, blank);
    EXPECT_TRUE(blank);
    char code[16] = {};
    c.GetField(kCode, copy.data(), code, blank);
    EXPECT_STREQ(code, "A");
    c.PutField(kCode, copy.data(), "B");
    c.AppendRecord(copy.data());
    c.FreeAllBlobs(true);
    EXPECT_EQ(MemoOf(c), "cloned memo");
    // The original was given 0 explicitly; the copy takes the next counter value.
    EXPECT_EQ(IdOf(c), 1);
    Check(c);
}

// A record image whose BLOB reference names no chain, another record's chain or a stale handle,
// written without a handle for that BLOB: the record keeps its own stored chain, so no block is
// lost and no chain is shared.
TEST_F(RecordsTest, AnImageWithAnotherBlobReferenceKeepsTheStoredChain) {
    TDataCursor& c = CreateMemoTable("chains");
    Put(c, 1, "A", "a", MemoText(20));
    Put(c, 2, "B", "b", MemoText(21));
    const uint16_t at = c.GetPhysicalFieldDefinition(kMemo)->Offset;
    const std::vector<uint8_t> b = Edit(c, "B");
    c.CancelRecord();
    const struct {
        const char* Name;
        std::function<void(uint8_t*)> Change;
    } cases[] = {
        {"none", [&](uint8_t* r) { std::memset(r + at, 0, 9); }},
        {"borrowed", [&](uint8_t* r) { std::memcpy(r + at, b.data() + at, 9); }},
        {"stale handle", [&](uint8_t* r) {
             const int32_t handle = -12345;
             std::memcpy(r + at + 1, &handle, sizeof handle);
         }},
    };
    for (const auto& k : cases) {
        std::vector<uint8_t> r = Edit(c, "A");
        k.Change(r.data());
        c.PutField(kName, r.data(), k.Name);
        c.ModifyRecord(r.data());
        Check(c);
        for (const auto& [code, memo] : {std::pair{"A", MemoText(20)}, std::pair{"B", MemoText(21)}}) {
            Edit(c, code);
            c.CancelRecord();
            EXPECT_EQ(MemoOf(c), memo) << k.Name << ": " << code;
        }
    }
    c.CloseCursor();
    TDataCursor& again = Open("chains");
    Check(again);
}

// A walk in index order that deletes rows as it goes meets every row once, in order (over page
// boundaries too): after a delete without repositioning the next step reads the row that followed
// the deleted one; after one with repositioning that row is the current one.
// A modify leaves the cursor on the record it changed: where the record stood in the cursor's index
// when its key there is unchanged, at the record's new place when it moved; the rank and the
// neighbours follow.
TEST_F(RecordsTest, AModifiedRecordKeepsTheCursorOnItInTheCursorsOrder) {
    struct Case {
        const char* index;
        const char* newName;  // nullptr: only the unindexed ID changes
    } cases[] = {
        {"ByCode", "M1"},   // the cursor's key stays
        {"ByName", "M1"},   // the cursor's key moves to the front
        {"ByName", "N2a"},  // ... to another place within
        {"ByCode", nullptr},
    };
    int32_t table = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.index) + " " + (k.newName ? k.newName : "-"));
        TDataCursor& c = Create("keep" + std::to_string(table++), MemoFields(0),
                                {Index("ByCode", {2}, true), Index("ByName", {3})});
        // Names N0..N299, each once, in another order than the codes.
        std::vector<std::pair<std::string, std::string>> rows;  // code, name
        for (int32_t i = 1; i <= 300; ++i) {
            rows.emplace_back(Code(i), "N" + std::to_string(i * 7 % 300));
            Put(c, i, rows.back().first, rows.back().second);
        }
        const bool byCode = std::string(k.index) == "ByCode";
        c.SetIndexName(k.index);
        std::vector<uint8_t> r(c.RecordSize(), 0);
        const auto& target = rows[149];
        c.PutField(byCode ? kCode : kName, r.data(), (byCode ? target.first : target.second).c_str());
        ASSERT_TRUE(c.Find(false, r.data(), 1, false, 0, nullptr));
        ASSERT_EQ(c.GetCurrentRecord(r.data(), true), 0);
        int32_t id = 1000;
        c.PutField(kID, r.data(), &id);
        if (k.newName) {
            c.PutField(kName, r.data(), k.newName);
            rows[149].second = k.newName;
        }
        c.ModifyRecord(r.data());

        std::vector<std::string> order;
        for (const auto& row : rows) order.push_back(byCode ? row.first : row.second);
        std::sort(order.begin(), order.end());
        const std::string key = byCode ? rows[149].first : rows[149].second;
        const auto rank = static_cast<int32_t>(std::find(order.begin(), order.end(), key) - order.begin()) + 1;
        auto keyOf = [&](const std::vector<uint8_t>& image) {
            char text[21] = {};
            bool blank = true;
            c.GetField(byCode ? kCode : kName, image.data(), text, blank);
            return std::string(text);
        };
        EXPECT_EQ(c.SequenceNumber(), rank);
        ASSERT_EQ(c.GetCurrentRecord(r.data(), false), 0);
        EXPECT_EQ(keyOf(r), key);
        ASSERT_EQ(c.GetNextRecord(r.data()), 0);
        EXPECT_EQ(keyOf(r), order[static_cast<size_t>(rank)]);
        ASSERT_EQ(c.GetPriorRecord(r.data()), 0);
        ASSERT_EQ(c.GetPriorRecord(r.data()), rank == 1 ? kResultBOF : 0);
        if (rank > 1) {
            EXPECT_EQ(keyOf(r), order[static_cast<size_t>(rank - 2)]);
        }
        Check(c);
    }
}

// A modify rewrites exactly the index entries whose key fields changed, in every kind of index
// (single field, compound with the change in its second field, case-insensitive, descending), and
// checks a unique index whenever any of its fields changed.
TEST_F(RecordsTest, AModifyRewritesTheEntriesOfEveryIndexWhoseKeyFieldsChanged) {
    TDataCursor& c = Create("rekey", MemoFields(0),
                            {Index("ByCode", {2}, true), Index("ByName", {3}), Index("ByIdName", {1, 3}, true),
                             Index("ByNameCI", {3}, false, true), Index("ByNameIdDesc", {3, 1}, false, false, {false, true})});
    // ID, code, name; IDs repeat, (ID, name) does not.
    Put(c, 5, "K1", "alpha");
    Put(c, 5, "K2", "beta");
    Put(c, 6, "K3", "gamma");
    Put(c, 7, "K4", "delta");
    struct Case {
        const char* code;  // the record changed, by its code
        int32_t id;
        const char* newCode;
        const char* newName;
        uint16_t error;
    } cases[] = {
        {"K3", 6, "K3", "gamma", 0},       // nothing changes
        {"K3", 6, "K3", "GAMMA", 0},       // only the case of the name
        {"K4", 8, "K4", "delta", 0},       // only the first field of a compound key
        {"K2", 5, "K2", "epsilon", 0},     // only the second field of a compound key
        {"K1", 5, "K9", "alpha", 0},       // only the unique code
        {"K9", 5, "K3", "alpha", KORVEL_KEYVIOL},  // the code of another record
        {"K9", 5, "K9", "epsilon", KORVEL_KEYVIOL},  // (5, epsilon) is taken: only the name differs
        {"K3", 5, "K3", "epsilon", KORVEL_KEYVIOL},  // ... and with both fields changed
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.code) + " -> " + k.newCode + " " + k.newName);
        std::vector<uint8_t> r = Edit(c, k.code);
        c.PutField(kID, r.data(), &k.id);
        c.PutField(kCode, r.data(), k.newCode);
        c.PutField(kName, r.data(), k.newName);
        EXPECT_EQ(ErrorOf([&] { c.ModifyRecord(r.data()); }), k.error);
        if (k.error != 0) c.CancelRecord();
        Check(c);
    }
    // Every index finds the rows by their final values, and only by those.
    const std::vector<std::tuple<int32_t, std::string, std::string>> rows = {
        {5, "K9", "alpha"}, {5, "K2", "epsilon"}, {6, "K3", "GAMMA"}, {8, "K4", "delta"}};
    EXPECT_EQ(c.TotalRecordCount(), 4);
    for (const auto& [id, code, name] : rows) {
        SCOPED_TRACE(code);
        std::vector<uint8_t> key(c.RecordSize(), 0);
        c.PutField(kID, key.data(), &id);
        c.PutField(kCode, key.data(), code.c_str());
        c.PutField(kName, key.data(), name.c_str());
        for (const char* index : {"ByCode", "ByName", "ByIdName", "ByNameCI", "ByNameIdDesc"}) {
            c.SetIndexName(index);
            const int16_t fields = std::string(index) == "ByIdName" || std::string(index) == "ByNameIdDesc" ? 2 : 1;
            ASSERT_TRUE(c.Find(false, key.data(), fields, false, 0, nullptr)) << index;
            EXPECT_EQ(IdOf(c), id) << index;
        }
    }
}

TEST_F(RecordsTest, AWalkInIndexOrderDeletingRowsMeetsEveryRow) {
    for (const bool refresh : {false, true}) {
        for (const int32_t every : {1, 2, 3}) {
            SCOPED_TRACE("refresh " + std::to_string(refresh) + ", every " + std::to_string(every));
            const std::string name = "walk" + std::to_string(refresh) + std::to_string(every);
            TDataCursor& c = Create(name, MemoFields(0), {Index("ByCode", {2}, true), Index("ByName", {3})});
            const int32_t total = 600;
            for (int32_t i = 1; i <= total; ++i) Put(c, i, Code(i), "N" + std::to_string(i % 7));
            c.SetIndexName("ByName");
            c.SetToBegin();
            std::vector<uint8_t> r(c.RecordSize(), 0);
            std::vector<std::string> seen;
            int32_t kept = 0;
            for (uint16_t read = c.GetNextRecord(r.data()); read == 0;) {
                char name3[21] = {};
                bool blank = true;
                c.GetField(kName, r.data(), name3, blank);
                char code[13] = {};
                c.GetField(kCode, r.data(), code, blank);
                seen.push_back(std::string(name3) + "/" + code);
                if (static_cast<int32_t>(seen.size()) % every != 0) {
                    ++kept;
                    read = c.GetNextRecord(r.data());
                    continue;
                }
                c.DeleteRecord(r.data(), refresh);
                read = refresh ? c.GetCurrentRecord(r.data(), false) : c.GetNextRecord(r.data());
            }
            EXPECT_EQ(static_cast<int32_t>(seen.size()), total);
            EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end(), [](const std::string& a, const std::string& b) {
                return a.substr(0, a.find('/')) < b.substr(0, b.find('/'));
            }));
            EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()).size(), seen.size());
            EXPECT_EQ(c.RecordCount(), kept);
            Check(c);
        }
    }
}

// A step reads the record it lands on once: what it shows must be the record as stored at that
// step, whoever changed it since the walk read it ahead. A reader walks in physical order (forward,
// then back) and along a key range while another cursor of the session, or another process,
// changes, deletes and adds records around its position; each row it meets, and its memo read
// after the step, must equal what a cursor opened afterwards reads.
TEST_F(RecordsTest, AStepShowsTheRecordAsStoredWhenItLandsOnIt) {
    // A row as "code name memo".
    using TRow = std::string;
    auto codeOf = [](const TRow& row) { return row.substr(0, row.find(' ')); };
    auto rowOf = [](TDataCursor& c) {
        char code[13] = {}, name[21] = {};
        bool blank = true;
        c.GetField(kCode, c.CurrentRecordBuffer(), code, blank);
        c.GetField(kName, c.CurrentRecordBuffer(), name, blank);
        return std::string(code) + " " + name + " " + MemoOf(c);
    };
    // From the current row on (included), to the end in the given direction.
    auto rest = [&](TDataCursor& c, bool forward) {
        std::vector<TRow> rows;
        do rows.push_back(rowOf(c));
        while (forward ? c.NextRecord() : c.PriorRecord());
        EXPECT_TRUE(forward ? c.IsEOF() : c.IsBOF());
        return rows;
    };
    // The image of the record of code, the cursor on it (a delete takes the record lock itself).
    auto at = [](TDataCursor& c, const std::string& code) {
        c.SetIndexName("ByCode");
        std::vector<uint8_t> r(c.RecordSize(), 0);
        c.PutField(kCode, r.data(), code.c_str());
        EXPECT_TRUE(c.Find(false, r.data(), 1, false, 0, nullptr)) << code;
        EXPECT_EQ(c.GetCurrentRecord(r.data(), false), 0);
        return r;
    };
    // Changes the record of code (memo too), deletes the one of gone, adds the one of added.
    auto change = [&](TDataDirectory& d, const std::string& name, const std::string& code, const std::string& gone,
                      const std::string& added) {
        TDataCursor& w = Open(name, &d);
        std::vector<uint8_t> r = Edit(w, code);
        w.PutField(kName, r.data(), "changed");
        int32_t size = 0;
        w.OpenBlob(kMemo, r.data(), kBlobOpenWrite, false, false, size);
        const std::string memo = "rewritten " + code;
        w.TruncateBlob(kMemo, r.data(), 0);
        w.PutBlob(kMemo, r.data(), 0, memo.data(), static_cast<int32_t>(memo.size()));
        w.ModifyRecord(r.data());
        w.FreeBlob(kMemo, r.data());
        r = at(w, gone);
        w.DeleteRecord(r.data());
        Put(w, 0, added, "added", "memo of " + added);
        delete &w;
    };
    for (const bool otherProcess : {false, true}) {
        SCOPED_TRACE(otherProcess ? "another process" : "another cursor");
        session.SetStrictChangeDetection(otherProcess);
        const std::string name = otherProcess ? "stepp" : "stepc";
        Create(name, MemoFields(0), {Index("ByCode", {2}, true), Index("ByName", {3})}, false);
        TDataCursor& reader = Open(name);
        for (int32_t i = 10; i <= 60; ++i) Put(reader, i, Code(i), "old", MemoText(i));
        for (const char* gone : {"C15", "C16", "C40"}) {  // free slots for the walk to pass over
            std::vector<uint8_t> r = at(reader, gone);
            reader.DeleteRecord(r.data());
        }
        const auto changeAround = [&](const std::string& code, const std::string& gone, const std::string& added) {
            if (!otherProcess) return change(Db(), name, code, gone, added);
            ASSERT_EQ(InOtherProcess([&] {
                          TDataSession s(engine);
                          auto other = OpenDatabase(s);
                          change(*other, name, code, gone, added);
                          return 0;
                      }),
                      0);
        };
        // The rows in physical order as stored now, read through the code index by a new cursor.
        const auto fresh = [&](bool forward, const std::string& from) {
            TDataCursor& f = Open(name);
            f.SetIndexName("ByCode");
            std::vector<std::pair<int32_t, TRow>> stored;
            for (bool ok = f.GoFirstRecord(); ok; ok = f.NextRecord()) stored.emplace_back(f.CurrentRecordNumber(), rowOf(f));
            delete &f;
            std::sort(stored.begin(), stored.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
            if (!forward) std::reverse(stored.begin(), stored.end());
            std::vector<TRow> rows;
            for (const auto& [number, row] : stored)
                if (!rows.empty() || codeOf(row) == from) rows.push_back(row);
            return rows;
        };
        // Forward in physical order: the rows after C20 were read ahead with it.
        reader.SetIndexPos(kPhysicalIndexPos);
        ASSERT_TRUE(reader.GoFirstRecord());
        while (codeOf(rowOf(reader)) != "C20") ASSERT_TRUE(reader.NextRecord());
        changeAround("C21", "C22", "N1");  // the new row takes the last freed slot, C22's
        EXPECT_EQ(rest(reader, true), fresh(true, "C20"));
        // Back from the end, the changes now made behind the reader's position.
        changeAround("C59", "C58", "N2");
        ASSERT_TRUE(reader.GoLastRecord());
        const std::string last = codeOf(rowOf(reader));
        changeAround("C12", "C11", "N3");
        EXPECT_EQ(rest(reader, false), fresh(false, last));
        EXPECT_FALSE(reader.PriorRecord());
        ASSERT_TRUE(reader.NextRecord());
        EXPECT_EQ(rowOf(reader), fresh(true, codeOf(rowOf(reader))).front());

        // Along a key range at its last row: a row added just inside its end and one deleted.
        reader.SetIndexName("ByCode");
        std::vector<uint8_t> from(reader.RecordSize(), 0), to(reader.RecordSize(), 0);
        reader.PutField(kCode, from.data(), "C30");
        reader.PutField(kCode, to.data(), "C39");
        reader.SetRange(false, from.data(), 1, to.data(), 1);
        ASSERT_TRUE(reader.GoLastRecord());
        ASSERT_EQ(codeOf(rowOf(reader)), "C39");
        EXPECT_FALSE(reader.NextRecord());
        changeAround("C38", "C39", "C385");
        ASSERT_TRUE(reader.PriorRecord());
        EXPECT_EQ(rowOf(reader), "C385 added memo of C385");
        ASSERT_TRUE(reader.PriorRecord());
        EXPECT_EQ(rowOf(reader), "C38 changed rewritten C38");
        reader.ResetRange();
        delete &reader;
    }
}

// The code of the record a write replaced or deleted, as its before-hook saw it.
std::string& Replaced() {
    static std::string code;
    return code;
}
bool NoteReplaced(void*, uint8_t type, TDataSession*, TDataDirectory*, TDataCursor* cursor, int32_t, const uint8_t*,
                  const uint8_t* oldRecord) {
    if (type != 2 && type != 4) return true;  // before an update, before a delete
    char text[13] = {};
    bool blank = true;
    cursor->GetField(kCode, oldRecord, text, blank);
    Replaced() = text;
    return true;
}

// After a delete the cursor stands on the neighbour; whatever reads its record next, in whatever
// way, gets the neighbour and never the record just deleted.
TEST_F(RecordsTest, AfterADeleteEveryReadOfTheCurrentRecordGivesTheNeighbour) {
    engine->SetTriggerCallback(nullptr, NoteReplaced);
    auto codeOf = [](TDataCursor& c, const uint8_t* image) {
        char text[13] = {};
        bool blank = true;
        c.GetField(kCode, image, text, blank);
        return std::string(text);
    };
    struct TCase {
        const char* Name;
        // Acts on the cursor standing after the delete of C150 in code order; returns the code of
        // the record it read or changed.
        std::function<std::string(TDataCursor&, std::vector<uint8_t>&)> Act;
        const char* Expected;
    } cases[] = {
        {"the current record's buffer",
         [&](TDataCursor& c, std::vector<uint8_t>&) { return codeOf(c, c.CurrentRecordBuffer()); }, "C151"},
        {"a read", [&](TDataCursor& c, std::vector<uint8_t>& r) {
             EXPECT_EQ(c.GetCurrentRecord(r.data(), false), 0);
             return codeOf(c, r.data());
         }, "C151"},
        {"the next record", [&](TDataCursor& c, std::vector<uint8_t>& r) {
             EXPECT_EQ(c.GetNextRecord(r.data()), 0);
             return codeOf(c, r.data());
         }, "C152"},
        {"a clone", [&](TDataCursor& c, std::vector<uint8_t>& r) {
             EXPECT_EQ(c.CloneCurrentRecord(r.data()), 0);
             return codeOf(c, r.data());
         }, "C151"},
        {"a modify without an edit", [&](TDataCursor& c, std::vector<uint8_t>& r) {
             // A new image of the neighbour, not read from the cursor: the record it replaces, as
             // the before-update hook sees it, is the neighbour.
             c.InitRecord(r.data());
             const int32_t id = 151;
             c.PutField(kID, r.data(), &id);
             c.PutField(kCode, r.data(), "C151");
             c.PutField(kName, r.data(), "Changed");
             c.ModifyRecord(r.data());
             return Replaced();
         }, "C151"},
        {"another delete", [&](TDataCursor& c, std::vector<uint8_t>& r) {
             c.DeleteRecord(r.data());
             std::vector<uint8_t> gone(c.RecordSize(), 0);
             c.PutField(kCode, gone.data(), "C151");
             EXPECT_FALSE(c.Find(false, gone.data(), 1, false, 0, nullptr));
             return Replaced();
         }, "C151"},
        {"another index", [&](TDataCursor& c, std::vector<uint8_t>& r) {
             c.SetIndexName("ByName");
             EXPECT_EQ(c.GetCurrentRecord(r.data(), false), 0);
             return codeOf(c, r.data());
         }, "C151"},
    };
    int32_t table = 0;
    for (const TCase& k : cases) {
        SCOPED_TRACE(k.Name);
        TDataCursor& c = Create("after" + std::to_string(table++), MemoFields(0),
                                {Index("ByCode", {2}, true), Index("ByName", {3})});
        // Codes in code order C100..C199, names in another order.
        for (int32_t i = 100; i < 200; ++i) Put(c, i, Code(i), "N" + std::to_string(i * 7 % 100));
        std::vector<uint8_t> r = Edit(c, "C150");
        c.DeleteRecord(r.data());
        EXPECT_EQ(k.Act(c, r), k.Expected);
        Check(c);
    }
    engine->SetTriggerCallback(nullptr, nullptr);
}

}  // namespace
}  // namespace korvel::cursortest
