// A prepared SELECT executed again after a writer changed its table: whether the writer is another
// process or another session of this one, the next execution shows the change (a point lookup by
// key reads the changed row, COUNT(*) the new count, MIN or MAX of an indexed column the new
// lowest or highest value, also under a WHERE on an unindexed column), and an execution with no
// write in between shows the table as it was. The result of each execution reads the same every way
// (forwards, backwards, its count, a bookmark), whatever the execution before it left.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/files/file_registry.h"
#include "engine/core/tables/record.h"
#include "engine/lib/crypto/md5.h"
#include "engine/sql/statement/statement.h"
#include "tests/engine/sql/fixture.h"
#include "tests/engine/sql/sql_test_util.h"

namespace korvel::sqltest {
namespace {

// Runs sql in a child process with its own session and files; its exit code is 0 when it ran.
int RunChangeInChild(TDataEngine* engine, const std::string& folder, const std::string& sql) {
    return ChildExitCode(ForkSession(engine, folder, [&](TDataDirectory& d) { RunStatement(d, sql); }));
}

class RepeatedExecutionTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(db.folder.path + "/private");
        db.session->SetPrivateDirectory(db.folder.path + "/private");
        std::vector<std::vector<Value>> rows;
        for (int32_t i = 1; i <= 40; ++i) rows.push_back({i, i % 10, std::string("Nome ") + std::to_string(i), i});
        // The primary index on Id and one on V (MAX reads it at its end); W has none.
        MakeTable(*db.database, "Itens",
                  {{"Id", fldINTEGER}, {"V", fldINTEGER}, {"Nome", fldSTRING, 30}, {"W", fldINTEGER}}, {{1}, {2}},
                  rows);
    }

    // Executes s with its one parameter an integer, or NULL without a value.
    static TDataCursor* ExecuteWith(TQueryStatement& s, std::optional<int32_t> value) {
        TFieldDefinition def;
        def.DataType = fldINTEGER;
        def.DataSize = 4;
        def.Offset = 0;
        const TFieldDefinition* defs[] = {&def};
        uint8_t record[5] = {};
        record[0] = value ? 1 : 0;
        const int32_t v = value.value_or(0);
        std::memcpy(record + 1, &v, 4);
        TDataCursor* result = nullptr;
        std::string plan;
        s.ExecuteStatement(result, 1, defs, record, false, plan, false, false, false);
        return result;
    }

    TestDatabase db;
};

// Each change is undone by Undo, so that the cases run on one table.
struct TRepeatedCase {
    const char* Select;
    const char* Change;
    const char* Undo;
    std::vector<std::string> Before, After;
};

const TRepeatedCase kRepeatedCases[] = {
    {"SELECT V FROM Itens WHERE Id = 7", "UPDATE Itens SET V = 70 WHERE Id = 7", "UPDATE Itens SET V = 7 WHERE Id = 7",
     {"V", "7"}, {"V", "70"}},
    {"SELECT COUNT(*) AS n FROM Itens", "INSERT INTO Itens (Id, V, Nome) VALUES (41, 1, 'Novo')",
     "DELETE FROM Itens WHERE Id = 41", {"n", "40"}, {"n", "41"}},
    {"SELECT MAX(V) AS m FROM Itens", "UPDATE Itens SET V = 99 WHERE Id = 3", "UPDATE Itens SET V = 3 WHERE Id = 3",
     {"m", "9"}, {"m", "99"}},
    {"SELECT COUNT(*) AS n FROM Itens WHERE V = 0", "DELETE FROM Itens WHERE Id = 20",
     "INSERT INTO Itens (Id, V, Nome, W) VALUES (20, 0, 'Nome 20', 20)", {"n", "4"}, {"n", "3"}},
    // MIN and MAX read from V's index ends, checking the unindexed W on the rows they meet.
    {"SELECT MAX(V) AS m FROM Itens WHERE W < 30", "UPDATE Itens SET V = 99 WHERE Id = 3",
     "UPDATE Itens SET V = 3 WHERE Id = 3", {"m", "9"}, {"m", "99"}},
    {"SELECT MIN(V) AS m FROM Itens WHERE W > 35", "DELETE FROM Itens WHERE Id = 40",
     "INSERT INTO Itens (Id, V, Nome, W) VALUES (40, 0, 'Nome 40', 40)", {"m", "0"}, {"m", "6"}},
};

TEST_F(RepeatedExecutionTest, ACommitOfAnotherProcessIsSeenByTheNextExecution) {
    for (const TRepeatedCase& c : kRepeatedCases) {
        SCOPED_TRACE(c.Select);
        TQueryStatement s(db.database.get());
        s.PrepareStatement(c.Select);
        ASSERT_EQ(ExecutedLines(s), c.Before);
        ASSERT_EQ(ExecutedLines(s), c.Before);
        ASSERT_EQ(RunChangeInChild(db.engine, db.folder.path, c.Change), 0);
        EXPECT_EQ(ExecutedLines(s), c.After);
        EXPECT_EQ(ExecutedLines(s), c.After);
        ASSERT_EQ(RunChangeInChild(db.engine, db.folder.path, c.Undo), 0);
        EXPECT_EQ(ExecutedLines(s), c.Before);
    }
}

// LASTAUTOINC and IDENT_CURRENT of a table the statement does not read from: once another process
// appended to that table, the next execution of a prepared statement takes the table's new last
// value, in the select list, in a WHERE condition, as an UPDATE's value and in an INSERT's row of
// values; so does a statement prepared while the first ones keep the table open.
TEST_F(RepeatedExecutionTest, TheLastAutoIncrementOfAnotherTableFollowsAnotherProcessesAppends) {
    using TLines = std::vector<std::string>;
    RunStatement(*db.database, "CREATE TABLE T08 (Num AUTOINC, Nome VARCHAR(20), PRIMARY KEY (Num))");
    RunStatement(*db.database, "CREATE TABLE T09 (a INTEGER, b INTEGER)");
    RunStatement(*db.database, "INSERT INTO T09 (a) VALUES (2)");
    RunStatement(*db.database, "INSERT INTO T09 (a) VALUES (4)");
    RunStatement(*db.database, "INSERT INTO T08 (Nome) VALUES ('CAIXA')");
    RunStatement(*db.database, "INSERT INTO T08 (Nome) VALUES ('BRADESCO')");
    TQueryStatement select(db.database.get());
    select.PrepareStatement("SELECT LastAutoInc('T08') AS n FROM T09 TOP 1");
    TQueryStatement where(db.database.get());
    where.PrepareStatement("SELECT a FROM T09 WHERE a = IDENT_CURRENT('T08')");
    TQueryStatement update(db.database.get());
    update.PrepareStatement("UPDATE T09 SET b = LastAutoInc('T08') WHERE a = 2");
    TQueryStatement insert(db.database.get());
    insert.PrepareStatement("INSERT INTO T09 (a, b) VALUES (0, LastAutoInc('T08') + 10)");
    TQueryStatement readB(db.database.get());
    readB.PrepareStatement("SELECT a, b FROM T09 WHERE b IS NOT NULL ORDER BY a");
    ASSERT_EQ(ExecutedLines(select), (TLines{"n", "2"}));
    ASSERT_EQ(ExecutedLines(where), (TLines{"a", "2"}));
    for (const char* name : {"ITAU", "SANTANDER"})
        ASSERT_EQ(RunChangeInChild(db.engine, db.folder.path, std::string("INSERT INTO T08 (Nome) VALUES ('") + name + "')"), 0);
    EXPECT_EQ(ExecutedLines(select), (TLines{"n", "4"}));
    EXPECT_EQ(ExecutedLines(where), (TLines{"a", "4"}));
    TQueryStatement fresh(db.database.get());
    fresh.PrepareStatement("SELECT LastAutoInc('T08') AS n FROM T09 TOP 1");
    EXPECT_EQ(ExecutedLines(fresh), (TLines{"n", "4"}));
    for (TQueryStatement* change : {&update, &insert}) {
        TDataCursor* none = nullptr;
        std::string plan;
        change->ExecuteStatement(none, 0, nullptr, nullptr, false, plan, false, false, false);
        EXPECT_EQ(change->RowsAffected(), 1);
    }
    EXPECT_EQ(ExecutedLines(readB), (TLines{"a|b", "0|14", "2|4"}));
}

// An UPDATE and an INSERT run again with nothing between that reads the table: each execution
// brings the table LASTAUTOINC names up to date itself.
TEST_F(RepeatedExecutionTest, AChangeRunAgainTakesTheLastAutoIncrementAnotherProcessLeft) {
    using TLines = std::vector<std::string>;
    RunStatement(*db.database, "CREATE TABLE T08 (Num AUTOINC, Nome VARCHAR(20), PRIMARY KEY (Num))");
    RunStatement(*db.database, "CREATE TABLE T09 (a INTEGER, b INTEGER)");
    RunStatement(*db.database, "INSERT INTO T09 (a) VALUES (2)");
    RunStatement(*db.database, "INSERT INTO T08 (Nome) VALUES ('CAIXA')");
    RunStatement(*db.database, "INSERT INTO T08 (Nome) VALUES ('BRADESCO')");
    TQueryStatement update(db.database.get());
    update.PrepareStatement("UPDATE T09 SET b = LastAutoInc('T08') WHERE a = 2");
    TQueryStatement insert(db.database.get());
    insert.PrepareStatement("INSERT INTO T09 (a, b) VALUES (0, IDENT_CURRENT('T08') + 10)");
    const auto run = [](TQueryStatement& change) {
        TDataCursor* none = nullptr;
        std::string plan;
        change.ExecuteStatement(none, 0, nullptr, nullptr, false, plan, false, false, false);
        EXPECT_EQ(change.RowsAffected(), 1);
    };
    run(update);
    run(insert);
    for (const char* name : {"ITAU", "SANTANDER"})
        ASSERT_EQ(RunChangeInChild(db.engine, db.folder.path, std::string("INSERT INTO T08 (Nome) VALUES ('") + name + "')"), 0);
    run(update);
    run(insert);
    TQueryStatement readB(db.database.get());
    readB.PrepareStatement("SELECT a, b FROM T09 ORDER BY a, b");
    EXPECT_EQ(ExecutedLines(readB), (TLines{"a|b", "0|12", "0|14", "2|4"}));
}

TEST_F(RepeatedExecutionTest, AWriteOfAnotherSessionOfThisProcessIsSeenByTheNextExecution) {
    TDataSession other(db.engine);
    std::filesystem::create_directories(db.folder.path + "/private-other");
    other.SetPrivateDirectory(db.folder.path + "/private-other");
    TDataDirectory otherDatabase(&other, "outro", db.folder.path + "/", false);
    for (const TRepeatedCase& c : kRepeatedCases) {
        SCOPED_TRACE(c.Select);
        TQueryStatement s(db.database.get());
        s.PrepareStatement(c.Select);
        ASSERT_EQ(ExecutedLines(s), c.Before);
        RunStatement(otherDatabase, c.Change);
        EXPECT_EQ(ExecutedLines(s), c.After);
        RunStatement(otherDatabase, c.Undo);
        EXPECT_EQ(ExecutedLines(s), c.Before);
    }
}

// A MIN or MAX bounded on its own column by a parameter seeks with each execution's value (V holds
// Id % 10: every value from 0 to 9 four times), also after a write between executions; a NULL
// parameter passes no row.
TEST_F(RepeatedExecutionTest, AParameterBoundOnTheReadColumnTakesEachExecutionsValue) {
    struct TRun {
        std::optional<int32_t> Value;
        const char* Write;  // run before this execution (nullptr: none)
        const char* Expected;
    };
    struct TCase {
        const char* Select;
        std::vector<TRun> Runs;
    };
    const TCase cases[] = {
        {"SELECT MIN(V) AS m FROM Itens WHERE V > ?",
         {{3, nullptr, "4"},
          {8, nullptr, "9"},
          {9, nullptr, "<null>"},
          {-5, nullptr, "0"},
          {3, "UPDATE Itens SET V = 50 WHERE V = 4", "5"},
          {3, "UPDATE Itens SET V = 4 WHERE V = 50", "4"},
          {std::nullopt, nullptr, "<null>"}}},
        {"SELECT MAX(V) AS m FROM Itens WHERE V <= ?",
         {{3, nullptr, "3"}, {0, nullptr, "0"}, {-1, nullptr, "<null>"}, {20, nullptr, "9"}, {std::nullopt, nullptr, "<null>"}}},
        // W > 35: Id 36 to 40, V 6, 7, 8, 9 and 0.
        {"SELECT MIN(V) AS m FROM Itens WHERE V >= ? AND W > 35", {{7, nullptr, "7"}, {1, nullptr, "6"}, {0, nullptr, "0"}}},
        {"SELECT MAX(V) AS m FROM Itens WHERE V < ? AND W > 35", {{9, nullptr, "8"}, {6, nullptr, "0"}, {0, nullptr, "<null>"}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Select);
        TQueryStatement s(db.database.get());
        s.PrepareStatement(c.Select);
        for (const TRun& run : c.Runs) {
            SCOPED_TRACE(run.Value ? std::to_string(*run.Value) : std::string("NULL"));
            if (run.Write) RunStatement(*db.database, run.Write);
            TDataCursor* result = ExecuteWith(s, run.Value);
            ASSERT_NE(result, nullptr);
            EXPECT_EQ(ResultLines(*result), (std::vector<std::string>{"m", run.Expected}));
        }
    }
}

// MIN, MAX and COUNT(*) prepared once give each execution its one row anew while the table goes
// from empty to NULLs only, to values, loses its lowest row, takes a column before the read one
// and is emptied again.
TEST_F(RepeatedExecutionTest, TheOneAggregateRowFollowsEachChangeOfTheTable) {
    MakeTable(*db.database, "Valores", {{"Id", fldINTEGER}, {"V", fldINTEGER}}, {{1}, {2}}, {});
    const char* selects[] = {"SELECT MIN(V) AS r FROM Valores", "SELECT MAX(V) AS r FROM Valores",
                             "SELECT COUNT(*) AS r FROM Valores"};
    struct TStep {
        const char* Change;  // nullptr: the table as it is
        const char* Min;
        const char* Max;
        const char* Count;
    };
    const TStep steps[] = {
        {nullptr, "<null>", "<null>", "0"},
        {"INSERT INTO Valores (Id) VALUES (1)", "<null>", "<null>", "1"},
        {"INSERT INTO Valores (Id) VALUES (2)", "<null>", "<null>", "2"},
        {"INSERT INTO Valores (Id, V) VALUES (3, 5)", "5", "5", "3"},
        {"INSERT INTO Valores (Id, V) VALUES (4, -2)", "-2", "5", "4"},
        {nullptr, "-2", "5", "4"},
        {"DELETE FROM Valores WHERE V = -2", "5", "5", "3"},
        {"UPDATE Valores SET V = 8 WHERE Id = 1", "5", "8", "3"},
        {"ALTER TABLE Valores ADD COLUMN X INTEGER AT 2", "5", "8", "3"},
        {"INSERT INTO Valores (Id, X, V) VALUES (9, 100, 7)", "5", "8", "4"},
        {"DELETE FROM Valores", "<null>", "<null>", "0"},
        {"INSERT INTO Valores (Id, V) VALUES (1, 3)", "3", "3", "1"},
    };
    std::vector<std::unique_ptr<TQueryStatement>> statements;
    const auto prepare = [&] {
        statements.clear();
        for (const char* select : selects) {
            statements.push_back(std::make_unique<TQueryStatement>(db.database.get()));
            statements.back()->PrepareStatement(select);
        }
    };
    prepare();
    for (const TStep& step : steps) {
        SCOPED_TRACE(step.Change ? step.Change : "no change");
        // The prepared statements hold the table open; the restructure takes it from them and they
        // prepare again at their next execution.
        if (step.Change) RunStatement(*db.database, step.Change);
        const char* expected[] = {step.Min, step.Max, step.Count};
        for (size_t i = 0; i < statements.size(); ++i) {
            SCOPED_TRACE(selects[i]);
            EXPECT_EQ(ExecutedLines(*statements[i]), (std::vector<std::string>{"r", expected[i]}));
        }
    }
}

// A MIN whose index walk gives up (too many rows from the index's end fail the WHERE) reads every
// row instead; an execution of that kind between quick ones still gives one row each time.
TEST_F(RepeatedExecutionTest, AMinThatFallsBackToTheFullReadStillGivesOneRow) {
    std::vector<std::vector<Value>> rows;
    for (int32_t i = 1; i <= 400; ++i) rows.push_back({i, i});
    MakeTable(*db.database, "Longa", {{"V", fldINTEGER}, {"W", fldINTEGER}}, {{}, {1}}, rows);
    TQueryStatement s(db.database.get());
    s.PrepareStatement("SELECT MIN(V) AS m FROM Longa WHERE W > ?");
    const std::pair<int32_t, const char*> runs[] = {{5, "6"}, {350, "351"}, {5, "6"}, {399, "400"}, {400, "<null>"}, {0, "1"}};
    for (const auto& [bound, expected] : runs) {
        SCOPED_TRACE(bound);
        TDataCursor* result = ExecuteWith(s, bound);
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(ResultLines(*result), (std::vector<std::string>{"m", expected}));
    }
}

// A row cap set between executions makes MIN read the first rows in the table's own order (here
// from the highest value down), not the index it read its last answer from; lifted, MIN reads the
// index again.
TEST_F(RepeatedExecutionTest, ARowCapSetBetweenExecutionsReadsTheRowsInTheTablesOrder) {
    std::vector<std::vector<Value>> rows;
    for (int32_t i = 40; i >= 1; --i) rows.push_back({i});
    MakeTable(*db.database, "Descendo", {{"V", fldINTEGER}}, {{}, {1}}, rows);
    TQueryStatement s(db.database.get());
    s.PrepareStatement("SELECT MIN(V) AS m FROM Descendo");
    const std::pair<int32_t, const char*> runs[] = {{-1, "1"}, {3, "38"}, {-1, "1"}, {-1, "1"}, {1, "40"}};
    for (const auto& [cap, expected] : runs) {
        SCOPED_TRACE(cap);
        s.SetMaxNumOfRows(cap);
        EXPECT_EQ(ExecutedLines(s), (std::vector<std::string>{"m", expected}));
    }
}

// Who runs a change before an execution.
enum class TWriter { None, OtherProcess, OtherSession, ThisSession };

// The result as each way of reading it sees it: its count, the Id column forwards from the start and
// backwards from the end, and the Id the cursor finds again through the bookmark of its last row
// after it was sent to the start.
std::string ReadEveryWay(TDataCursor& result) {
    std::vector<uint8_t> record(result.RecordSize(), 0);
    std::string text = "count " + std::to_string(result.RecordCount()) + ", forwards";
    result.SetToBegin();
    while (result.GetNextRecord(record.data()) == 0) text += " " + FieldText(result, 1, record.data());
    text += ", backwards";
    result.SetToEnd();
    while (result.GetPriorRecord(record.data()) == 0) text += " " + FieldText(result, 1, record.data());
    result.SetToEnd();
    if (result.GetPriorRecord(record.data()) != 0) return text;
    std::vector<uint8_t> mark(result.BookmarkSize(), 0);
    result.GetBookmark(mark.data());
    result.SetToBegin();
    text += ", bookmark ";
    if (!result.SetToBookmark(mark.data(), false, false) || result.GetCurrentRecord(record.data(), false) != 0)
        return text + "lost";
    return text + FieldText(result, 1, record.data());
}

// What ReadEveryWay gives for a result of these Ids in this order.
std::string ExpectedEveryWay(const std::vector<int32_t>& ids) {
    std::string text = "count " + std::to_string(ids.size()) + ", forwards";
    for (const int32_t id : ids) text += " " + std::to_string(id);
    text += ", backwards";
    for (auto it = ids.rbegin(); it != ids.rend(); ++it) text += " " + std::to_string(*it);
    if (!ids.empty()) text += ", bookmark " + std::to_string(ids.back());
    return text;
}

// One statement executed again and again with a parameter: its results go from several rows to none,
// one, several again and none (MAX: one row each time), with rows changed by another process, another
// session of this one or this session in between (V holds Id % 10, each value four times).
TEST_F(RepeatedExecutionTest, EachExecutionsResultReadsTheSameEveryWayWhateverTheLastOneHeld) {
    struct TRun {
        TWriter Writer;
        const char* Change;
        int32_t Value;
        std::vector<int32_t> Ids;
    };
    struct TCase {
        const char* Select;
        std::vector<TRun> Runs;
    };
    const TCase cases[] = {
        {"SELECT Id, V FROM Itens WHERE V = ?",
         {{TWriter::None, nullptr, 3, {3, 13, 23, 33}},
          {TWriter::None, nullptr, 10, {}},
          {TWriter::OtherProcess, "UPDATE Itens SET V = 10 WHERE Id = 5", 10, {5}},
          {TWriter::OtherSession, "INSERT INTO Itens (Id, V, Nome, W) VALUES (41, 10, 'Novo', 41)", 10, {5, 41}},
          {TWriter::None, nullptr, 3, {3, 13, 23, 33}},
          {TWriter::OtherProcess, "DELETE FROM Itens WHERE Id = 13", 3, {3, 23, 33}},
          {TWriter::OtherProcess, "DELETE FROM Itens WHERE Id = 41", 10, {5}},
          {TWriter::OtherSession, "UPDATE Itens SET V = 5 WHERE Id = 5", 10, {}},
          {TWriter::OtherProcess, "INSERT INTO Itens (Id, V, Nome, W) VALUES (13, 3, 'Nome 13', 13)", 5,
           {5, 15, 25, 35}},
          {TWriter::None, nullptr, 7, {7, 17, 27, 37}}}},
        // A point lookup by the primary key: one row or none.
        {"SELECT Id, V FROM Itens WHERE Id = ?",
         {{TWriter::None, nullptr, 7, {7}},
          {TWriter::None, nullptr, 99, {}},
          {TWriter::OtherProcess, "INSERT INTO Itens (Id, V, Nome, W) VALUES (99, 9, 'Novo', 99)", 99, {99}},
          {TWriter::None, nullptr, 7, {7}},
          {TWriter::OtherSession, "UPDATE Itens SET Id = 98 WHERE Id = 99", 99, {}},
          {TWriter::None, nullptr, 98, {98}},
          {TWriter::OtherProcess, "DELETE FROM Itens WHERE Id = 98", 98, {}},
          {TWriter::None, nullptr, 40, {40}}}},
        // A UNION after a grouped first query (W holds Id until changed): a part's row goes only where
        // it equals a group row in every column, whatever the groups of the execution before.
        {"SELECT SUM(W) AS s, V FROM Itens WHERE Id <= ? GROUP BY 2 UNION SELECT W, V FROM Itens WHERE Id BETWEEN 11 AND 13",
         {{TWriter::None, nullptr, 3, {1, 2, 3, 11, 12, 13}},
          {TWriter::None, nullptr, 12, {10, 12, 14, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13}},
          {TWriter::None, nullptr, 0, {11, 12, 13}},
          {TWriter::OtherProcess, "UPDATE Itens SET W = 2 WHERE Id = 11", 3, {1, 2, 3, 2, 12, 13}},
          {TWriter::OtherSession, "UPDATE Itens SET W = 1 WHERE Id = 11", 3, {1, 2, 3, 12, 13}},
          {TWriter::OtherProcess, "UPDATE Itens SET W = 11 WHERE Id = 11", 40,
           {100, 64, 68, 72, 76, 80, 84, 88, 92, 96, 11, 12, 13}}}},
        // The one row of MAX, written over where the last execution's lies.
        {"SELECT MAX(Id) AS m FROM Itens WHERE W < ?",
         {{TWriter::None, nullptr, 10, {9}},
          {TWriter::None, nullptr, 31, {30}},
          {TWriter::OtherProcess, "UPDATE Itens SET W = 50 WHERE Id = 30", 31, {29}},
          {TWriter::OtherSession, "INSERT INTO Itens (Id, V, Nome, W) VALUES (45, 1, 'Novo', 2)", 31, {45}},
          {TWriter::OtherProcess, "DELETE FROM Itens WHERE Id = 45", 31, {29}},
          {TWriter::None, nullptr, 2, {1}},
          // The highest Id passes, then fails, then passes again, its key unchanged: the row at the
          // index's end is read anew each time.
          {TWriter::None, nullptr, 100, {40}},
          {TWriter::ThisSession, "UPDATE Itens SET W = 200 WHERE Id = 40", 100, {39}},
          {TWriter::ThisSession, "UPDATE Itens SET W = 40 WHERE Id = 40", 100, {40}},
          {TWriter::OtherSession, "UPDATE Itens SET W = 200 WHERE Id = 40", 100, {39}},
          {TWriter::OtherSession, "UPDATE Itens SET W = 40 WHERE Id = 40", 100, {40}},
          {TWriter::OtherProcess, "UPDATE Itens SET W = 200 WHERE Id = 40", 100, {39}}}},
    };
    TDataSession other(db.engine);
    std::filesystem::create_directories(db.folder.path + "/private-other");
    other.SetPrivateDirectory(db.folder.path + "/private-other");
    TDataDirectory otherDatabase(&other, "outro", db.folder.path + "/", false);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Select);
        TQueryStatement s(db.database.get());
        s.PrepareStatement(c.Select);
        for (size_t i = 0; i < c.Runs.size(); ++i) {
            const TRun& run = c.Runs[i];
            SCOPED_TRACE(i);
            if (run.Writer == TWriter::OtherProcess) {
                ASSERT_EQ(RunChangeInChild(db.engine, db.folder.path, run.Change), 0);
            } else if (run.Writer == TWriter::OtherSession) {
                RunStatement(otherDatabase, run.Change);
            } else if (run.Writer == TWriter::ThisSession) {
                RunStatement(*db.database, run.Change);
            }
            TDataCursor* result = ExecuteWith(s, run.Value);
            ASSERT_NE(result, nullptr);
            EXPECT_EQ(s.RowsAffected(), static_cast<int32_t>(run.Ids.size()));
            EXPECT_EQ(ReadEveryWay(*result), ExpectedEveryWay(run.Ids));
            // Read again, the same.
            EXPECT_EQ(ReadEveryWay(*result), ExpectedEveryWay(run.Ids));
        }
    }
}

// Each row of a result with its record ID and hash, and whether the cursor finds it again through
// its whole key in the result's own order.
std::vector<std::string> RowsWithIdentity(TDataCursor& result) {
    std::vector<std::string> lines = ResultLines(result);
    std::vector<uint8_t> record(result.RecordSize(), 0), again(result.RecordSize(), 0);
    result.SetToBegin();
    for (size_t i = 1; result.GetNextRecord(record.data()) == 0 && i < lines.size(); ++i) {
        const TMD5Digest hash = result.RecordHashOf(record.data());
        lines[i] += " id " + std::to_string(GetRecordID(record.data())) + " hash " + std::to_string(hash.A) + "." +
                    std::to_string(hash.D);
        const bool found = result.Find(false, record.data(), 1, false, 0, again.data()) &&
                           GetRecordID(again.data()) == GetRecordID(record.data()) &&
                           FieldText(result, 1, again.data()) == FieldText(result, 1, record.data());
        lines[i] += found ? " found" : " lost";
        result.SetToBegin();
        for (size_t k = 0; k < i; ++k) result.GetNextRecord(again.data());
    }
    return lines;
}

// The result as its execution leaves the cursor, before any move: the flags, the record number, the
// current record, then the rows a reader stepping on from there gets.
std::string ReadAsLeft(TDataCursor& result) {
    std::vector<uint8_t> record(result.RecordSize(), 0);
    std::string text = std::string(result.IsBOF() ? "bof" : "-") + (result.IsEOF() ? " eof" : " -") + " number " +
                       std::to_string(result.RecordNumber()) + ", current ";
    text += result.GetCurrentRecord(record.data(), false) == 0 ? FieldText(result, 1, record.data()) : "none";
    text += ", next";
    while (result.GetNextRecord(record.data()) == 0) text += " " + FieldText(result, 1, record.data());
    return text + " number " + std::to_string(result.RecordNumber());
}

// A statement executed again gives the result a statement prepared afresh gives for the same value:
// the same rows with the same record IDs and hashes, found again by their keys and read the same
// every way (also as the execution leaves the cursor), whatever the last execution left (no row,
// one, several, the same row) and whatever the caller did to that result meanwhile (changed its
// row, added one, deleted one or every row).
TEST_F(RepeatedExecutionTest, AResultOfOneRowAfterAnyLastResultIsTheRowAFreshStatementGives) {
    enum class TEdit { None, Change, Add, Delete, DeleteAll };
    struct TRun {
        int32_t Value;
        TEdit Edit;  // done on this execution's result before the next one
    };
    // Id = ?: the result ordered by Id; V, Nome: by the source rows' record IDs; V = ?: several rows;
    // MAX: the one aggregate row.
    const char* selects[] = {"SELECT Id, V FROM Itens WHERE Id = ?", "SELECT V, Nome FROM Itens WHERE Id = ?",
                             "SELECT Id, Nome FROM Itens WHERE V = ?", "SELECT MAX(Id) AS m FROM Itens WHERE V = ?"};
    const TRun runs[] = {{7, TEdit::None},   {8, TEdit::None},   {8, TEdit::None},   {99, TEdit::None},
                         {7, TEdit::Change}, {7, TEdit::None},   {9, TEdit::None},   {9, TEdit::Add},
                         {12, TEdit::Change}, {3, TEdit::None},  {40, TEdit::Add},   {2, TEdit::None},
                         {11, TEdit::None},  {5, TEdit::Delete}, {5, TEdit::None},   {4, TEdit::DeleteAll},
                         {4, TEdit::None},   {6, TEdit::Delete}, {99, TEdit::None},  {6, TEdit::Add},
                         {6, TEdit::DeleteAll}, {8, TEdit::None}};
    for (const char* select : selects) {
        SCOPED_TRACE(select);
        TQueryStatement s(db.database.get());
        s.PrepareStatement(select);
        for (size_t i = 0; i < std::size(runs); ++i) {
            const TRun& run = runs[i];
            SCOPED_TRACE(i);
            TDataCursor* result = ExecuteWith(s, run.Value);
            ASSERT_NE(result, nullptr);
            TQueryStatement fresh(db.database.get());
            fresh.PrepareStatement(select);
            TDataCursor* expected = ExecuteWith(fresh, run.Value);
            ASSERT_NE(expected, nullptr);
            EXPECT_EQ(s.RowsAffected(), fresh.RowsAffected());
            EXPECT_EQ(ReadAsLeft(*result), ReadAsLeft(*expected));
            EXPECT_EQ(RowsWithIdentity(*result), RowsWithIdentity(*expected));
            EXPECT_EQ(ReadEveryWay(*result), ReadEveryWay(*expected));
            std::vector<uint8_t> record(result->RecordSize(), 0);
            result->SetToBegin();
            const bool onRow = result->GetNextRecord(record.data()) == 0;
            if (run.Edit == TEdit::Change && onRow) {
                const int32_t changed = 1000 + run.Value;
                // The last column (of MAX, its only one).
                const auto last = static_cast<int16_t>(result->FieldCount());
                const bool text = result->GetFieldDefinition(last)->DataType == fldSTRING;
                result->PutField(last, record.data(), text ? static_cast<const void*>("Mudado") : &changed);
                result->ModifyRecord(record.data());
            } else if (run.Edit == TEdit::Add) {
                result->InitRecord(record.data());
                const int32_t key = 500 + static_cast<int32_t>(i);
                result->PutField(1, record.data(), &key);
                result->AppendRecord(record.data());
            } else if (run.Edit == TEdit::Delete && onRow) {
                result->DeleteRecord(record.data());
            } else if (run.Edit == TEdit::DeleteAll) {
                for (result->SetToBegin(); result->GetNextRecord(record.data()) == 0; result->SetToBegin())
                    result->DeleteRecord(record.data());
                ASSERT_EQ(result->RecordCount(), 0);
            }
        }
    }
}

}  // namespace
}  // namespace korvel::sqltest
