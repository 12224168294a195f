// A prepared join run again after another session changed rows on both sides of it, and a table
// joined to itself: every run reads each table's rows as they are then, each cursor its own row.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/sql/statement/statement.h"
#include "tests/engine/sql/fixture.h"
#include "tests/engine/sql/sql_test_util.h"

namespace korvel::sqltest {
namespace {

// Both tests follow one pattern: prepare a statement once, run it, change rows with separate
// statements, then run the same statement object without preparing it again. SetUp fills sa and sb
// so that the expected lines can be worked out by hand from n and k.
class SourceRowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        RunStatement(*db.database, "CREATE TABLE sa (n INTEGER, k INTEGER, v VARCHAR(10), PRIMARY KEY (n))");
        RunStatement(*db.database, "CREATE TABLE sb (k INTEGER, w VARCHAR(10), m MEMO, PRIMARY KEY (k))");
        // k is i % 3, so rows 1 to 6 get keys 1, 2, 0, 1, 2, 0 and each sb row matches two sa
        // rows.
        for (int i = 1; i <= 6; ++i)
            RunStatement(*db.database, "INSERT INTO sa VALUES (" + std::to_string(i) + ", " +
                                           std::to_string(i % 3) + ", 'a" + std::to_string(i) + "')");
        for (int k = 0; k < 3; ++k)
            RunStatement(*db.database, "INSERT INTO sb VALUES (" + std::to_string(k) + ", 'b" + std::to_string(k) +
                                           "', 'm" + std::to_string(k) + "')");
    }


    using Lines = std::vector<std::string>;
    TestDatabase db;
};

TEST_F(SourceRowsTest, ARunAgainReadsBothSidesOfAJoinAsAnotherSessionLeftThem) {
    TQueryStatement join(db.database.get());
    join.PrepareStatement("SELECT a.n, a.v, b.w, b.m FROM sa a, sb b WHERE b.k = a.k AND a.n <= 4", 1, 1);
    EXPECT_EQ(ExecutedLines(join), (Lines{"n|v|w|m", "1|a1|b1|m1", "2|a2|b2|m2", "3|a3|b0|m0", "4|a4|b1|m1"}));

    // Shares the engine and folder with the first session; declared before otherDatabase, which
    // holds its address, so it is destroyed after it.
    TDataSession other(db.engine);
    TDataDirectory otherDatabase(&other, "dados", db.folder.path, false);
    RunStatement(otherDatabase, "UPDATE sa SET v = 'novo' WHERE n = 1");
    // Row 4 moves from key 1 to key 2, so it must now show b2 and m2, not the changed row of key
    // 1.
    RunStatement(otherDatabase, "UPDATE sa SET k = 2 WHERE n = 4");
    RunStatement(otherDatabase, "UPDATE sb SET w = 'outro', m = 'memo outro' WHERE k = 1");
    // Row 3 has k = 0, so the inner join drops it from the second run.
    RunStatement(otherDatabase, "DELETE FROM sb WHERE k = 0");
    EXPECT_EQ(ExecutedLines(join), (Lines{"n|v|w|m", "1|novo|outro|memo outro", "2|a2|b2|m2", "4|a4|b2|m2"}));
}

TEST_F(SourceRowsTest, ATableJoinedToItselfKeepsARowPerCursor) {
    TQueryStatement self(db.database.get());
    // x.n + 3 pairs rows 1 to 3 with 4 to 6; rows 4 to 6 look for 7 to 9 and get the NULL row,
    // where s is expected to be x.v alone.
    self.PrepareStatement("SELECT x.n, y.n AS yn, x.v || y.v AS s FROM sa x LEFT OUTER JOIN sa y ON y.n = x.n + 3", 1,
                          1);
    EXPECT_EQ(ExecutedLines(self), (Lines{"n|yn|s", "1|4|a1a4", "2|5|a2a5", "3|6|a3a6", "4|<null>|a4", "5|<null>|a5",
                                 "6|<null>|a6"}));
    // Row 5 is read through both cursors: as y for x.n = 2 (a2z) and as x itself (z).
    RunStatement(*db.database, "UPDATE sa SET v = 'z' WHERE n = 5");
    EXPECT_EQ(ExecutedLines(self), (Lines{"n|yn|s", "1|4|a1a4", "2|5|a2z", "3|6|a3a6", "4|<null>|a4", "5|<null>|z",
                                 "6|<null>|a6"}));
}

}  // namespace
}  // namespace korvel::sqltest
