// The statement handle: parameter binding (with the 64-bit BLOB slot), callbacks and their client
// data, the plan list, the row limit, the handle's life in its database, and execution of kinds
// that cannot run yet.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/sql/statement/statement.h"
#include "tests/engine/sql/fixture.h"
#include "tests/engine/sql/sql_test_util.h"

namespace korvel::sqltest {
namespace {

// Each test gets its own TestDatabase, and the statements a test makes belong to that database.
// Locals of a test body are destroyed before the fixture's members, so a handle held by a
// unique_ptr or on the stack is gone before `db` is.
class StatementTest : public ::testing::Test {
protected:
    TestDatabase db;
    // The caller receives a raw pointer. Tests normally wrap it in a unique_ptr; the one that
    // keeps it raw does so to let the database free it.
    TQueryStatement* NewStatement() { return new TQueryStatement(db.database.get()); }

    // A parameter definition at an offset of the record buffer.
    static TFieldDefinition Definition(uint8_t type, uint8_t subType, uint16_t size, uint16_t offset) {
        TFieldDefinition d;
        d.DataType = type;
        d.SubType = subType;
        d.DataSize = size;
        d.Offset = offset;
        return d;
    }
};

// Copies the four bytes out instead of casting the pointer, so the token's buffer needs no
// particular alignment. The token must hold a value of at least four bytes; the NULL flag is not
// looked at here.
int32_t IntegerOf(const TExpToken* t) {
    int32_t v;
    std::memcpy(&v, t->Value(), 4);
    return v;
}

TEST_F(StatementTest, ParametersBindInOrderAndPlaceholdersBeyondTheCountKeepTheirValues) {
    std::unique_ptr<TQueryStatement> s(NewStatement());
    s->ParseStatement("INSERT INTO t (a, b, c) VALUES (?, ?, ?)");
    ASSERT_EQ(s->ParametersCount(), 3);
    const auto& p = s->ConstantParameters();
    for (TExpToken* t : p) EXPECT_TRUE(t->IsNull);  // NULL until the first binding

    uint8_t record[16] = {};
    // A flag byte precedes each value, so an INTEGER slot takes five bytes. The first has its flag
    // at 0 and its value at 1 to 4, the second its flag at 5 and its value at 6 to 9. A non-zero
    // flag means a value is present.
    TFieldDefinition d0 = Definition(6, 0, 4, 0), d1 = Definition(6, 0, 4, 5);
    const TFieldDefinition* defs[] = {&d0, &d1};
    record[0] = 1;
    const int32_t seven = 7, nine = 9;
    std::memcpy(record + 1, &seven, 4);
    record[5] = 1;
    std::memcpy(record + 6, &nine, 4);
    // Two definitions for three placeholders are not an error. The third token stays NULL and
    // keeps type 0, which shows that binding stops at the count it was given.
    EXPECT_EQ(s->SetStatementParameters(2, defs, record), 0);
    EXPECT_FALSE(p[0]->IsNull);
    EXPECT_EQ(IntegerOf(p[0]), 7);
    EXPECT_EQ(p[0]->DataType, 6);
    EXPECT_EQ(IntegerOf(p[1]), 9);
    EXPECT_TRUE(p[2]->IsNull);
    EXPECT_EQ(p[2]->DataType, 0);

    // A second binding of one parameter leaves the second as it was; a NULL flag makes it NULL.
    record[0] = 0;
    // Bytes 1 to 4 of the record still hold 7, so only the cleared flag can make the first
    // parameter NULL.
    s->SetStatementParameters(1, defs, record);
    EXPECT_TRUE(p[0]->IsNull);
    EXPECT_EQ(IntegerOf(p[1]), 9);

    // More values than placeholders: the extra ones are ignored.
    TFieldDefinition d2 = Definition(6, 0, 4, 10), d3 = Definition(6, 0, 4, 10);
    const TFieldDefinition* four[] = {&d0, &d1, &d2, &d3};
    EXPECT_EQ(s->SetStatementParameters(4, four, record), 0);
}

TEST_F(StatementTest, BlobParametersCarryAFullAddressAndMemosGetATerminator) {
    std::unique_ptr<TQueryStatement> s(NewStatement());
    s->ParseStatement("UPDATE t SET m = ?, b = ? WHERE k = ?");
    ASSERT_EQ(s->ParametersCount(), 3);
    std::vector<uint8_t> data = {'a', 'b', 0, 'c', 'd'};
    uint8_t record[3 * blobparam::SlotSize] = {};
    // A null address is accepted here because the length is 0. The result is an empty memo, not
    // NULL: one byte holding just the terminator.
    blobparam::WriteSlot(record, true, 0, nullptr);                                      // empty memo
    blobparam::WriteSlot(record + blobparam::SlotSize, true, 5, data.data());            // binary BLOB
    blobparam::WriteSlot(record + 2 * blobparam::SlotSize, true, 4, data.data() + 1);    // memo
    // Subtype 22 marks a memo here and subtype 0 a plain BLOB. That decides the terminator: the
    // binary value keeps its 5 bytes, while the last memo, 4 bytes long, grows to 5.
    TFieldDefinition memo = Definition(3, 22, 0, 0), blob = Definition(3, 0, 0, blobparam::SlotSize),
                     memo2 = Definition(3, 22, 0, 2 * blobparam::SlotSize);
    const TFieldDefinition* defs[] = {&memo, &blob, &memo2};
    s->SetStatementParameters(3, defs, record);
    const auto& p = s->ConstantParameters();
    EXPECT_EQ(p[0]->DataSize(), 1);
    EXPECT_EQ(p[0]->Value()[0], 0);
    EXPECT_FALSE(p[0]->IsNull);
    ASSERT_EQ(p[1]->DataSize(), 5);
    EXPECT_EQ(std::memcmp(p[1]->Value(), data.data(), 5), 0);
    EXPECT_EQ(p[1]->DataType, 3);
    ASSERT_EQ(p[2]->DataSize(), 5);
    // The memo has a zero byte in the middle, so the comparison goes by length. A string
    // comparison would stop after the "b" and miss a value cut short there.
    EXPECT_EQ(std::memcmp(p[2]->Value(), "b\0cd\0", 5), 0);
}

TEST_F(StatementTest, ABlobSlotWithALengthButNoDataIsRefused) {
    std::unique_ptr<TQueryStatement> s(NewStatement());
    s->ParseStatement("DELETE FROM t WHERE b = ?");
    uint8_t record[blobparam::SlotSize];
    // The slot claims 10 bytes at a null address. Length 0 with a null address is a valid empty
    // value, so the check has to look at both parts together.
    blobparam::WriteSlot(record, true, 10, nullptr);
    TFieldDefinition blob = Definition(3, 0, 0, 0);
    const TFieldDefinition* defs[] = {&blob};
    try {
        s->SetStatementParameters(1, defs, record);
        FAIL() << "no error";
    } catch (const EEngineError& e) {
        EXPECT_EQ(ErrorText(e), "SQL execution error - Invalid BLOB parameter value");
    }
}

// The address of a Calls object is passed as the client data, and the callbacks below cast it
// back. Which object receives an entry therefore shows which client a callback was called with.
struct Calls {
    std::vector<std::string> Seen;
};
// Sets `abort` so that a test can see the answer travel back through the reference to whoever
// reported the progress.
bool OnAbort(void* c, uint16_t percent, bool& abort) {
    static_cast<Calls*>(c)->Seen.push_back("abort " + std::to_string(percent));
    abort = true;
    return true;
}
bool OnProgress(void* c, uint16_t percent) {
    static_cast<Calls*>(c)->Seen.push_back("progress " + std::to_string(percent));
    return true;
}
bool OnStep(void* c, const std::string& step, uint16_t percent) {
    static_cast<Calls*>(c)->Seen.push_back(step + " " + std::to_string(percent));
    return true;
}
bool OnLost(void* c, uint8_t cause, const std::string& info, bool& doContinue, bool& stopAsking) {
    static_cast<Calls*>(c)->Seen.push_back("lost " + std::to_string(cause) + " " + info);
    doContinue = false;
    stopAsking = true;
    return true;
}
bool OnLog(void* c, const std::string& text) {
    static_cast<Calls*>(c)->Seen.push_back("log " + text);
    return true;
}

TEST_F(StatementTest, CallbacksGetTheirClientDataAndOnlyInstalledOnesFollowANewClient) {
    std::unique_ptr<TQueryStatement> s(NewStatement());
    Calls first, second;
    s->SetAbortProgressCallback(&first, OnAbort);
    s->SetProgressCallback(&first, OnProgress);
    s->SetSteppedProgressCallback(&first, OnStep);
    s->SetDataLostCallback(&first, OnLost);
    // These start as the opposite of what OnAbort and OnLost write, so the expectations below fail
    // if a callback is skipped or its answers are lost on the way back.
    bool abort = false, doContinue = true, stopAsking = false;
    s->DoLog("not installed");  // no callback: nothing happens
    s->DoAbortProgress(10, abort);
    s->DoProgress(20);
    s->DoSteppedProgress("Copy", 30);
    s->DoDataLost(2, "row 5", doContinue, stopAsking);
    EXPECT_TRUE(abort);
    EXPECT_FALSE(doContinue);
    EXPECT_TRUE(stopAsking);
    EXPECT_EQ(first.Seen, (std::vector<std::string>{"abort 10", "progress 20", "Copy 30", "lost 2 row 5"}));

    s->SetProgressCallback(&first, nullptr);  // removed
    // Moves the callbacks installed at this moment to the new client. The progress callback was
    // removed just before and must not come back, so "progress 40" appears nowhere. The stepped
    // callback moves to `second`, and the log callback, installed later with its own client,
    // reports to `first`.
    s->CheckCallbacks(&second);
    s->SetLogCallback(&first, OnLog);  // installed after the change of client
    s->DoProgress(40);
    s->DoSteppedProgress("Index", 50);
    s->DoLog("line");
    EXPECT_EQ(second.Seen, (std::vector<std::string>{"Index 50"}));
    EXPECT_EQ(first.Seen.back(), "log line");
}

TEST_F(StatementTest, CursorReportsOfAnExecutingQueryReachTheStatementsCallbacks) {
    std::unique_ptr<TQueryStatement> s(NewStatement());
    Calls calls;
    s->SetAbortProgressCallback(&calls, OnAbort);
    s->SetProgressCallback(&calls, OnProgress);
    s->SetSteppedProgressCallback(&calls, OnStep);
    s->SetDataLostCallback(&calls, OnLost);
    s->SetLogCallback(&calls, OnLog);
    s->ParseStatement("SELECT a FROM t WHERE b IN (SELECT c FROM u)");
    // The query callbacks take a query as their client data and have to find the owning statement
    // from it. Using the sub-query instead of the main query proves that this works for nested
    // queries as well.
    TDataQuery* sub = s->DataQuery()->SubQueries.front().get();  // any query of the statement
    bool doContinue = true, stopAsking = false, abort = false;
    EXPECT_TRUE(QueryProgressCallback(sub, 5));
    EXPECT_TRUE(QuerySteppedProgressCallback(sub, "Step", 6));
    EXPECT_TRUE(QueryDataLostCallback(sub, 1, "key", doContinue, stopAsking));
    EXPECT_TRUE(QueryLogCallback(sub, "text"));
    // ReportProgress goes to the abort callback and not to the plain progress one, so the last
    // entry reads "abort 7" and the caller's flag is set.
    s->DataQuery()->ReportProgress(7, abort);
    EXPECT_TRUE(abort);
    EXPECT_EQ(calls.Seen, (std::vector<std::string>{"progress 5", "Step 6", "lost 1 key", "log text", "abort 7"}));
}

TEST_F(StatementTest, PlanLinesWrapAtEightyColumnsAtTheLastBreakCharacter) {
    std::unique_ptr<TQueryStatement> s(NewStatement());
    // Eighty columns cover the 70 a's, the space and 9 b's. The last break character in that
    // stretch is the space, so the first line ends after column 71 with the space kept on it. The
    // remaining 51 characters fit on one line.
    const std::string words = std::string(70, 'a') + " " + std::string(20, 'b') + "," + std::string(30, 'c');
    s->AddPlanLine(words);
    s->AddPlanLine("");
    // With no break character to use, the text is cut at exactly 80 columns and the other 5 go to
    // the next line.
    s->AddPlanLine(std::string(85, 'x'));
    // A line break already in the text starts the count again. The 79 y's and the hyphen fill 80
    // columns, and the hyphen stays at the end of its line, so only "zz" wraps.
    s->AddPlanLine("short\r\n" + std::string(79, 'y') + "-zz");
    // Wrapping puts line breaks inside an entry and never adds entries, so four calls give four,
    // the empty text included.
    ASSERT_EQ(s->Plan().size(), 4u);
    EXPECT_EQ(s->Plan()[0], std::string(70, 'a') + " \r\n" + std::string(20, 'b') + "," + std::string(30, 'c'));
    EXPECT_EQ(s->Plan()[1], "");
    EXPECT_EQ(s->Plan()[2], std::string(80, 'x') + "\r\n" + "xxxxx");
    EXPECT_EQ(s->Plan()[3], "short\r\n" + std::string(79, 'y') + "-\r\nzz");
}

TEST_F(StatementTest, ANewHandleHasNoRowLimitAndTheLimitReachesTheQuery) {
    std::unique_ptr<TQueryStatement> s(NewStatement());
    EXPECT_EQ(s->MaxNumOfRows(), -1);
    EXPECT_EQ(s->DataQuery()->MaxNumOfRows, -1);
    // The limit is set before parsing and is still on the query afterwards, so a caller may set it
    // in advance. A value of -1 stands for no limit.
    s->SetMaxNumOfRows(10);
    EXPECT_EQ(s->DataQuery()->MaxNumOfRows, 10);
    s->ParseStatement("SELECT a FROM t");
    EXPECT_EQ(s->DataQuery()->MaxNumOfRows, 10);
    EXPECT_EQ(s->StatementType(), 1);
    // Other kinds always want a live result and no limit.
    s->ParseStatement("DELETE FROM t");
    EXPECT_EQ(s->DataQuery()->MaxNumOfRows, -1);
    EXPECT_TRUE(s->DataQuery()->WantLiveResult);
    EXPECT_EQ(s->TableName(), "t");
}

TEST_F(StatementTest, ExecutingAnUnpreparedStatementIsAnErrorAndNeverASilentSuccess) {
    std::unique_ptr<TQueryStatement> s(NewStatement());
    // An address that is never followed. It is non-null only so that the later check can tell that
    // ExecuteStatement cleared the result before raising; the old plan text serves the same
    // purpose.
    TDataCursor* result = reinterpret_cast<TDataCursor*>(1);
    std::string plan = "old";
    auto execute = [&] {
        try {
            s->ExecuteStatement(result, 0, nullptr, nullptr, true, plan, false, false, false);
        } catch (const EEngineError& e) {
            return ErrorText(e);
        }
        return std::string("no error");
    };
    EXPECT_EQ(execute(), "SQL execution error - The statement has not been prepared");
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(plan, "");
    // A statement that was only parsed has no table to work on.
    s->ParseStatement("INSERT INTO t VALUES (1)");
    EXPECT_EQ(execute(), "SQL execution error - The statement has not been prepared");
    s->ParseStatement("CREATE TABLE t (a INTEGER)");
    EXPECT_EQ(execute(), "SQL execution error - The statement has not been prepared");
    EXPECT_EQ(db.engine->LastErrorDatabaseName(), s->ProperDataDirectoryName());
}

// A remote session's statements go to its server: without a connection to one they are refused
// (11276) rather than run on local files.
TEST_F(StatementTest, AStatementOfARemoteSessionWithoutItsServerIsRefusedRatherThanRunLocally) {
    // The session is made remote before the handle exists. Both ways into a statement, parsing and
    // preparing, must then be refused, and the loop runs them in turn.
    db.session->SetIsRemote(true);
    std::unique_ptr<TQueryStatement> s(NewStatement());
    for (int prepare = 0; prepare < 2; ++prepare) {
        try {
            if (prepare)
                s->PrepareStatement("SELECT a FROM t");
            else
                s->ParseStatement("SELECT a FROM t");
            FAIL() << "no error";
        } catch (const EEngineError& e) {
            EXPECT_EQ(e.ErrorCode, KORVEL_REMOTECOMMLOST);
        }
    }
}

TEST_F(StatementTest, AResetHandleRefusesWorkAndTheDatabaseFreesHandlesLeftToIt) {
    TQueryStatement* kept = NewStatement();
    kept->ParseStatement("SELECT a FROM t WHERE b IN (SELECT c FROM u WHERE d = ?)");
    EXPECT_EQ(db.database->QueryStatementList().size(), 1u);
    std::unique_ptr<TQueryStatement> reset(NewStatement());
    EXPECT_EQ(db.database->QueryStatementList().size(), 2u);
    // Reset takes the query away while the object itself lives on, so later parsing must raise
    // instead of reaching a null query. The unique_ptr's own reset further down is what deletes
    // the handle and takes it off the database's list.
    reset->Reset();
    EXPECT_EQ(reset->DataQuery(), nullptr);
    EXPECT_THROW(reset->ParseStatement("SELECT a FROM t"), EEngineError);
    reset.reset();
    EXPECT_EQ(db.database->QueryStatementList().size(), 1u);
    // The other handle has to be deleted before this point. If a unique_ptr still owned a listed
    // handle when the database went, the handle would be freed twice.
    db.database.reset();  // frees `kept` with its query and sub-query; no leak under ASan
}

}  // namespace
}  // namespace korvel::sqltest

namespace korvel::sqltest {
namespace {

// A WHERE of more ORs than an expression tree may be deep is refused as too complex, at the first
// OR too deep (the 75th of 1,100 terms: the chain leans left), also when its terms are parameters.
// A prepared statement keeps its tables open between executions. ALTER TABLE takes its table from
// the statements of its database that are not running, which prepare again from their text at their
// next execution and see the new structure; a live result its caller still reads keeps the table.
TEST_F(StatementTest, AlterTableTakesItsTableFromPreparedStatementsWhichPrepareAgain) {
    MakeTable(*db.database, "Valores", {{"Id", fldINTEGER}, {"V", fldINTEGER}}, {{1}}, {{1, 10}, {2, 20}});
    TQueryStatement select(db.database.get());
    select.PrepareStatement("SELECT * FROM Valores WHERE V > ?");
    TQueryStatement insert(db.database.get());
    insert.PrepareStatement("INSERT INTO Valores (Id, V) VALUES (3, 30)");
    TQueryStatement count(db.database.get());
    count.PrepareStatement("SELECT COUNT(*) AS n FROM Valores");
    // Runs a statement with one INTEGER bound. The record's first byte is the flag, set to 1 by
    // the initialiser, and the value follows at bytes 1 to 4.
    const auto run = [](TQueryStatement& s, int32_t bound) {
        TFieldDefinition d = Definition(fldINTEGER, 0, 4, 0);
        const TFieldDefinition* defs[] = {&d};
        uint8_t record[5] = {1};
        std::memcpy(record + 1, &bound, 4);
        TDataCursor* result = nullptr;
        std::string plan;
        s.ExecuteStatement(result, 1, defs, record, false, plan, false, false, false);
        return ResultLines(*result);
    };
    EXPECT_EQ(run(select, 0), (std::vector<std::string>{"Id|V", "1|10", "2|20"}));
    EXPECT_EQ(ExecutedLines(count), (std::vector<std::string>{"n", "2"}));

    // All three statements are prepared at this point but none is running, so the change must get
    // the table from them.
    EXPECT_NO_THROW(RunStatement(*db.database, "ALTER TABLE Valores ADD COLUMN X INTEGER"));
    TDataCursor* none = nullptr;
    std::string plan;
    // Prepared before the column existed and run after. Its column list does not name X, so the
    // new row has NULL there.
    insert.ExecuteStatement(none, 0, nullptr, nullptr, false, plan, false, false, false);
    EXPECT_EQ(insert.RowsAffected(), 1);
    EXPECT_EQ(run(select, 15), (std::vector<std::string>{"Id|V|X", "2|20|<null>", "3|30|<null>"}));
    EXPECT_EQ(ExecutedLines(count), (std::vector<std::string>{"n", "3"}));

    TQueryStatement live(db.database.get());
    // Set before preparing. The live cursor is still held when the next ALTER TABLE runs, and that
    // makes the table unavailable.
    live.WantLiveResult = true;
    live.PrepareStatement("SELECT * FROM Valores");
    TDataCursor* result = nullptr;
    live.ExecuteStatement(result, 0, nullptr, nullptr, false, plan, false, false, false);
    ASSERT_TRUE(live.IsLiveResult());
    try {
        RunStatement(*db.database, "ALTER TABLE Valores DROP COLUMN X");
        ADD_FAILURE() << "altered under a live result";
    } catch (const EEngineError& e) {
        EXPECT_EQ(e.ErrorCode, 11013);
    }
    // The refused change must leave both the structure and the open cursor intact: the cursor
    // still reads and still shows X.
    EXPECT_EQ(ResultLines(*result).front(), "Id|V|X");
}

TEST_F(StatementTest, AnExpressionDeeperThanTheTreesLimitIsTooComplex) {
    for (const std::string term : {"a = 1", "a = ?"}) {
        std::string sql = "SELECT a FROM t WHERE " + term;
        for (int i = 1; i < 1100; ++i) sql += " OR " + term;
        size_t at = 0;
        // Finds the 75th " OR ", searching on from one past the previous hit. With "a = 1" the
        // first is at index 27 and the others follow every 9 characters, so the 75th is at 27 + 74
        // * 9 = 693.
        for (int n = 0; n < 75; ++n) at = sql.find(" OR ", at + 1);
        std::unique_ptr<TQueryStatement> s(NewStatement());
        try {
            s->ParseStatement(sql);
            ADD_FAILURE() << "no error";
        } catch (const EEngineError& e) {
            // `at` is the zero-based index of the blank before OR, so the O is one further, and
            // counting columns from 1 adds another. An index of 693 is reported as column 695.
            EXPECT_EQ(ErrorText(e), "SQL parsing error - Expression too complex (more than 1024 levels) at OR in SELECT "
                                    "SQL statement at line 1, column " + std::to_string(at + 2));
        }
    }
}

}  // namespace
}  // namespace korvel::sqltest
