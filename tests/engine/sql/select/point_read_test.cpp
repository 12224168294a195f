// A prepared SELECT by an indexed key run again after its table changed, by the same session and by
// another one: every run reads the rows as they are then (appended, changed into and out of the key,
// deleted), however the run before left its filter.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/statement/statement.h"
#include "tests/engine/sql/fixture.h"
#include "tests/engine/sql/sql_test_util.h"

namespace korvel::sqltest {
namespace {

class PointReadTest : public ::testing::Test {
protected:
    void SetUp() override {
        RunStatement(*db.database, "CREATE TABLE pr (n INTEGER, k INTEGER, v VARCHAR(10), PRIMARY KEY (n))");
        RunStatement(*db.database, "CREATE INDEX prk ON pr (k)");
        // Enough rows that the few a key selects are a small part of the table.
        for (int i = 1; i <= 200; ++i)
            RunStatement(*db.database, "INSERT INTO pr VALUES (" + std::to_string(i) + ", " +
                                           std::to_string(i % 50) + ", 'r" + std::to_string(i) + "')");
    }


    using Lines = std::vector<std::string>;
    TestDatabase db;
};

TEST_F(PointReadTest, ARunAgainSeesTheSameSessionsChanges) {
    TQueryStatement byKey(db.database.get());
    byKey.PrepareStatement("SELECT n, v FROM pr WHERE k = 7", 1, 1);
    TQueryStatement byUnique(db.database.get());
    byUnique.PrepareStatement("SELECT n, v FROM pr WHERE n = 57", 1, 1);
    EXPECT_EQ(ExecutedLines(byKey), (Lines{"n|v", "7|r7", "57|r57", "107|r107", "157|r157"}));
    EXPECT_EQ(ExecutedLines(byUnique), (Lines{"n|v", "57|r57"}));

    // A row changed out of the key, one into it, one deleted, one appended past the old slots.
    RunStatement(*db.database, "UPDATE pr SET k = 8 WHERE n = 57");
    RunStatement(*db.database, "UPDATE pr SET k = 7 WHERE n = 8");
    RunStatement(*db.database, "DELETE FROM pr WHERE n = 107");
    RunStatement(*db.database, "INSERT INTO pr VALUES (300, 7, 'new')");
    EXPECT_EQ(ExecutedLines(byKey), (Lines{"n|v", "7|r7", "8|r8", "157|r157", "300|new"}));
    EXPECT_EQ(ExecutedLines(byUnique), (Lines{"n|v", "57|r57"}));

    // Every row of the key gone, then one back.
    RunStatement(*db.database, "DELETE FROM pr WHERE k = 7");
    EXPECT_EQ(ExecutedLines(byKey), (Lines{"n|v"}));
    RunStatement(*db.database, "DELETE FROM pr WHERE n = 57");
    EXPECT_EQ(ExecutedLines(byUnique), (Lines{"n|v"}));
    RunStatement(*db.database, "INSERT INTO pr VALUES (57, 7, 'back')");
    EXPECT_EQ(ExecutedLines(byKey), (Lines{"n|v", "57|back"}));
    EXPECT_EQ(ExecutedLines(byUnique), (Lines{"n|v", "57|back"}));
}

TEST_F(PointReadTest, ARunAgainSeesAnotherSessionsChanges) {
    TQueryStatement byKey(db.database.get());
    byKey.PrepareStatement("SELECT n, v FROM pr WHERE k = 7", 1, 1);
    EXPECT_EQ(ExecutedLines(byKey), (Lines{"n|v", "7|r7", "57|r57", "107|r107", "157|r157"}));

    TDataSession other(db.engine);
    TDataDirectory otherDatabase(&other, "dados", db.folder.path, false);
    RunStatement(otherDatabase, "UPDATE pr SET k = 9 WHERE n = 7");
    RunStatement(otherDatabase, "UPDATE pr SET v = 'changed' WHERE n = 57");
    RunStatement(otherDatabase, "INSERT INTO pr VALUES (400, 7, 'theirs')");
    EXPECT_EQ(ExecutedLines(byKey), (Lines{"n|v", "57|changed", "107|r107", "157|r157", "400|theirs"}));

    RunStatement(otherDatabase, "DELETE FROM pr WHERE k = 7 AND n < 200");
    EXPECT_EQ(ExecutedLines(byKey), (Lines{"n|v", "400|theirs"}));
}

// SELECT * with the key as a parameter, prepared once and run with value after value: each run shows
// the rows of its own value, whatever the run before held (none, one, many), also when another
// session changed the table in between.
TEST_F(PointReadTest, AParameterRunAgainShowsTheRowsOfItsOwnValue) {
    TQueryStatement byKey(db.database.get());
    byKey.PrepareStatement("SELECT * FROM pr WHERE k = ?", 1, 1);
    TQueryStatement byUnique(db.database.get());
    byUnique.PrepareStatement("SELECT * FROM pr WHERE n = ?", 1, 1);
    const auto run = [](TQueryStatement& s, int32_t value) {
        TFieldDefinition def;
        def.DataType = fldINTEGER;
        def.DataSize = 4;
        const TFieldDefinition* defs[1] = {&def};
        uint8_t param[5] = {1};
        std::memcpy(param + 1, &value, 4);
        TDataCursor* result = nullptr;
        std::string plan;
        s.ExecuteStatement(result, 1, defs, param, false, plan, false, false, false);
        return ResultLines(*result);
    };
    struct Case {
        TQueryStatement& statement;
        int32_t value;
        Lines rows;
    };
    const std::vector<Case> before = {
        {byUnique, 57, {"n|k|v", "57|7|r57"}},
        {byUnique, 999, {"n|k|v"}},
        {byUnique, 8, {"n|k|v", "8|8|r8"}},
        {byKey, 7, {"n|k|v", "7|7|r7", "57|7|r57", "107|7|r107", "157|7|r157"}},
        {byKey, 0, {"n|k|v", "50|0|r50", "100|0|r100", "150|0|r150", "200|0|r200"}},
        {byKey, 77, {"n|k|v"}},
        {byKey, 8, {"n|k|v", "8|8|r8", "58|8|r58", "108|8|r108", "158|8|r158"}},
    };
    for (const Case& c : before) EXPECT_EQ(run(c.statement, c.value), c.rows) << c.value;

    TDataSession other(db.engine);
    TDataDirectory otherDatabase(&other, "dados", db.folder.path, false);
    RunStatement(otherDatabase, "UPDATE pr SET v = 'theirs' WHERE n = 57");
    RunStatement(otherDatabase, "DELETE FROM pr WHERE n = 8");
    RunStatement(otherDatabase, "INSERT INTO pr VALUES (999, 77, 'new')");
    const std::vector<Case> after = {
        {byUnique, 8, {"n|k|v"}},
        {byUnique, 57, {"n|k|v", "57|7|theirs"}},
        {byUnique, 999, {"n|k|v", "999|77|new"}},
        {byKey, 8, {"n|k|v", "58|8|r58", "108|8|r108", "158|8|r158"}},
        {byKey, 77, {"n|k|v", "999|77|new"}},
        {byKey, 7, {"n|k|v", "7|7|r7", "57|7|theirs", "107|7|r107", "157|7|r157"}},
    };
    for (const Case& c : after) EXPECT_EQ(run(c.statement, c.value), c.rows) << c.value;
}

}  // namespace
}  // namespace korvel::sqltest
