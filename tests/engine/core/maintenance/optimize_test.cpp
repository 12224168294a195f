// Optimisation and copy: physical order after optimising, what is kept (record IDs, auto-increment
// values, counters, backups), a copy that reads back equal, and the old table kept whenever a step
// fails.
#include <gtest/gtest.h>

#include <set>

#include "engine/core/engine/errors.h"
#include "engine/core/files/base_file.h"
#include "engine/core/maintenance/optimize.h"
#include "tests/engine/core/maintenance/test_util.h"

namespace korvel::maintest {
namespace {

// Tests of OptimizeTable and CopyTable on sample tables, run through the real cursors and files.
// Each case notes the rows, counters or folder contents first, runs the operation, then reads the
// table back and compares. Rows are compared as text without their physical numbers, because both
// operations may renumber records. The helpers hand out heap-allocated cursors that the caller
// closes and deletes, and the later reads leave their structural check in CheckResult, so that
// field speaks for the table read last.
class OptimizeTest : public MaintenanceTest {
protected:
    // Runs on a cursor that has not been opened, unlike CopyTable below, which gets an open one.
    // The cursor is deleted on the error path too, and the error is rethrown so that a test can
    // examine its code.
    int32_t Optimize(const std::string& name, const std::string& index, bool suppressBackups = false) {
        TDataCursor& c = Closed(name);
        int32_t n = 0;
        try {
            n = OptimizeTable(c, index, suppressBackups);
        } catch (...) {
            delete &c;
            throw;
        }
        delete &c;
        return n;
    }
    // The rows without their physical numbers, in physical order.
    std::vector<std::string> InOrder(const std::string& name) {
        // Rows answers a map keyed by physical number, so walking it gives physical order.
        std::vector<std::string> rows;
        for (const auto& [n, row] : Rows(name)) rows.push_back(row);
        return rows;
    }
    // The rows in the order of an index.
    std::vector<std::string> InIndexOrder(const std::string& name, const std::string& index) {
        // The texts are read first and then looked up by record number during the index walk. An
        // index entry for a record that the physical read did not return makes at() throw.
        const std::map<int32_t, std::string> rows = Rows(name);
        TDataCursor& c = Open(name);
        c.SetIndexName(index);
        std::vector<std::string> out;
        for (bool ok = c.GoFirstRecord(); ok; ok = c.NextRecord()) out.push_back(rows.at(c.CurrentRecordNumber()));
        c.CloseCursor();
        delete &c;
        return out;
    }
    std::pair<int32_t, int32_t> Counters(const std::string& name) {
        TDataCursor& c = Open(name);
        std::pair<int32_t, int32_t> v{c.LastRecordID(), c.LastAutoIncID()};
        c.CloseCursor();
        delete &c;
        return v;
    }
};

// The sample has 80 rows, 8 of them deleted, so 72 are live.
TEST_F(OptimizeTest, PhysicalOrderBecomesIndexOrderAndEverythingElseIsKept) {
    MakeSample("t", 80, 8);
    {
        // Counters beyond the highest values in the records (the last ones were deleted).
        TDataCursor& c = Closed("t");
        c.OpenCursor();
        // Raised past what the records hold, so counters recomputed from the surviving rows would
        // differ from the kept ones.
        c.SetLastRecordID(c.LastRecordID() + 50);
        c.SetLastAutoIncID(c.LastAutoIncID() + 70);
        c.CloseCursor();
        delete &c;
    }
    const std::vector<std::string> byName = InIndexOrder("t", "ByName");
    const auto counters = Counters("t");
    // 80 rows used auto-increment values up to 80, and 80 + 70 = 150.
    ASSERT_EQ(counters.second, 150);
    const std::map<int32_t, std::string> before = Rows("t");
    // Without this the order check below could pass with nothing moved.
    ASSERT_NE(InOrder("t"), byName) << "the sample is not already in name order";
    EXPECT_EQ(Optimize("t", "ByName"), static_cast<int32_t>(byName.size()));
    EXPECT_EQ(InOrder("t"), byName);
    EXPECT_TRUE(CheckResult.Ok()) << CheckResult.Report();
    const std::map<int32_t, std::string> after = Rows("t");
    // Physical numbers start at 1, so a highest number equal to the row count means no gaps: 72
    // rows, last number 72.
    EXPECT_EQ(after.rbegin()->first, static_cast<int32_t>(after.size())) << "deleted slots are gone";
    EXPECT_EQ(Counters("t"), counters);
    // The same rows: IDs, values, auto-increment values and memo sizes.
    std::multiset<std::string> a, b;
    // Multisets drop the order, which was meant to change, but still count duplicate rows.
    for (const auto& [n, row] : before) a.insert(row);
    for (const auto& [n, row] : after) b.insert(row);
    EXPECT_EQ(a, b);
    EXPECT_TRUE(Verify("t").Valid);
    const auto files = Folder();
    for (const char* backup : {"t.dbk", "t.ibk", "t.bbk"}) EXPECT_TRUE(files.count(backup)) << backup;
}

TEST_F(OptimizeTest, SuppressedBackupsAndAnEmptyTable) {
    MakeSample("t", 0);
    EXPECT_EQ(Optimize("t", "ByCode", true), 0);
    // Taken right after the optimisation, before the reads below touch the folder.
    const auto files = Folder();
    for (const char* backup : {"t.dbk", "t.ibk", "t.bbk"}) EXPECT_FALSE(files.count(backup)) << backup;
    EXPECT_TRUE(InOrder("t").empty());
    EXPECT_TRUE(Verify("t").Valid);
    for (const auto& [name, bytes] : files) EXPECT_EQ(name.find("_work"), std::string::npos) << name << " left behind";
}

TEST_F(OptimizeTest, AnUnknownIndexChangesNothing) {
    MakeSample("t", 10);
    const auto files = Folder();
    try {
        Optimize("t", "NoSuchIndex");
        // Reached only when no error was thrown; the catch checks which error it was.
        ADD_FAILURE();
    } catch (const EEngineError& e) {
        EXPECT_EQ(e.ErrorCode, KORVEL_INVALIDINDEXNAME);
    }
    // Compares file contents as well as names.
    EXPECT_EQ(Folder(), files);
}

TEST_F(OptimizeTest, AFailureAtAnyStepLeavesATableThatVerifiesClean) {
    MakeSample("t", 30, 3);
    const std::vector<std::string> byName = InIndexOrder("t", "ByName");
    const std::vector<std::string> physical = InOrder("t");
    const auto files = Folder();
    // Backups are suppressed so that the folder can be compared whole after each failure.
    const int k = FailEachFileOperation(2000, [&] { Optimize("t", "ByName", true); }, [&](int failing) {
        EXPECT_EQ(Folder(), files) << "failing operation " << failing;
    });
    // Reaching the limit would mean that no run got through without a failure.
    ASSERT_LT(k, 2000);
    // Guards against a run in which hardly any file operation was intercepted.
    EXPECT_GT(k, 10);
    // The last run met no failure, so its new order is in place.
    EXPECT_EQ(InOrder("t"), byName);
    EXPECT_TRUE(Verify("t").Valid);
}

TEST_F(OptimizeTest, CopyReadsBackEqual) {
    MakeSample("t", 40, 4);
    vermana_test::TempFolder other;
    TDataCursor& c = Open("t");
    c.SetIndexName("ByCode");
    CopyTable(c, other.Path(), "copia", true, false, true);
    c.CloseCursor();
    delete &c;
    // Declared after the temporary folder, so it is destroyed before it.
    TDataDirectory target(&session, "outra", other.path, false);
    const std::map<int32_t, std::string> source = Rows("t");
    std::multiset<std::string> sourceRows, copyRows;
    for (const auto& [n, row] : source) sourceRows.insert(row);
    for (const auto& [n, row] : Rows("copia", &target)) copyRows.insert(row);
    EXPECT_EQ(copyRows, sourceRows);
    // Read the copy through a cursor on the other database.
    auto* copy = new TDataCursor(target);
    copy->SetTableName("copia");
    copy->OpenCursor();
    EXPECT_EQ(copy->IndexCount(), 2);
    copy->SetIndexName("ByName");
    EXPECT_EQ(copy->LastRecordID(), Counters("t").first);
    EXPECT_EQ(copy->LastAutoIncID(), Counters("t").second);
    testing::TTableCheck check = testing::CheckTable(*copy);
    EXPECT_TRUE(check.Ok()) << check.Report();
    // Of 40 rows, 4 were deleted, so 36 must be live in the copy.
    EXPECT_EQ(check.LiveRecords, static_cast<int32_t>(source.size()));
    copy->CloseCursor();
    delete copy;
    // Without data: the structure only; an existing table of the name is replaced.
    TDataCursor& again = Open("t");
    // Same target name as before; the zero counts below show that neither the earlier rows nor the
    // two indexes survive.
    CopyTable(again, other.Path(), "copia", false, false, false);
    again.CloseCursor();
    delete &again;
    auto* empty = new TDataCursor(target);
    empty->SetTableName("copia");
    empty->OpenCursor();
    EXPECT_EQ(empty->RecordCount(), 0);
    EXPECT_EQ(empty->IndexCount(), 0);
    empty->CloseCursor();
    delete empty;
}

TEST_F(OptimizeTest, CopyIntoTheInMemoryDatabaseReadsBackEqual) {
    MakeSample("t", 20, 2);
    TDataCursor& c = Open("t");
    CopyTable(c, "Memory", "copia", true, false, true);
    c.CloseCursor();
    delete &c;
    TDataDirectory memory(&session, "Memory", "", true);
    std::multiset<std::string> a, b;
    for (const auto& [n, row] : Rows("t")) a.insert(row);
    for (const auto& [n, row] : Rows("copia", &memory)) b.insert(row);
    EXPECT_EQ(a, b);
    // Refers to the in-memory copy, the table read last.
    EXPECT_TRUE(CheckResult.Ok()) << CheckResult.Report();
    // The in-memory database outlives the test: its table goes.
    auto* d = new TDataCursor(memory);
    d->SetTableName("copia");
    // The table is deleted through a cursor that asks for exclusive use and was never opened.
    d->SetExclusive(true);
    d->DeleteTable();
    delete d;
    EXPECT_FALSE(memory.DataTableExists("copia", false, false));
}

TEST_F(OptimizeTest, CopyIntoTheSameDatabaseKeepsValuesAndMemos) {
    MakeSample("t", 25, 2);
    TDataCursor& c = Open("t");
    CopyTable(c, "", "u", true, false, true);
    c.CloseCursor();
    delete &c;
    // Compared as ordered lists: the codes are unique, so ByCode allows one order only.
    std::vector<std::string> a = InIndexOrder("t", "ByCode"), b = InIndexOrder("u", "ByCode");
    EXPECT_EQ(a, b);
    EXPECT_TRUE(CheckResult.Ok()) << CheckResult.Report();
    EXPECT_TRUE(Verify("u").Valid);
}

}  // namespace
}  // namespace korvel::maintest
