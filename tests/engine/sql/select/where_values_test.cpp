// A prepared join whose WHERE conditions take parameters, run again and again: with new values, a
// NULL, a value that does not fit the column's type, and after another process's or session's
// commit. Each run gives what the same statement prepared afresh with the values written in gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "engine/sql/statement/statement.h"
#include "tests/engine/sql/fixture.h"
#include "tests/engine/sql/sql_test_util.h"

namespace korvel::sqltest {
namespace {

// A parameter: an integer, a float, or NULL.
using TParamValue = std::variant<std::monostate, int32_t, double>;

std::string ParamLiteral(const TParamValue& v) {
    if (const auto* n = std::get_if<int32_t>(&v)) return std::to_string(*n);
    if (const auto* d = std::get_if<double>(&v)) return std::to_string(*d);
    return "NULL";
}

std::vector<std::string> RunWithParams(TQueryStatement& s, const std::vector<TParamValue>& values) {
    std::vector<TFieldDefinition> defs(values.size());
    std::vector<const TFieldDefinition*> pointers;
    std::vector<uint8_t> record;
    for (size_t i = 0; i < values.size(); ++i) {
        TFieldDefinition& d = defs[i];
        d.Offset = static_cast<uint16_t>(record.size());
        const auto* n = std::get_if<int32_t>(&values[i]);
        const auto* f = std::get_if<double>(&values[i]);
        d.DataType = f ? fldFLOAT : fldINTEGER;
        d.DataSize = f ? 8 : 4;
        record.push_back(n || f ? 1 : 0);
        uint8_t bytes[8] = {};
        if (n) std::memcpy(bytes, n, 4);
        if (f) std::memcpy(bytes, f, 8);
        record.insert(record.end(), bytes, bytes + d.DataSize);
        pointers.push_back(&d);
    }
    TDataCursor* result = nullptr;
    std::string plan;
    s.ExecuteStatement(result, static_cast<uint16_t>(values.size()), pointers.data(), record.data(), false, plan,
                       false, false, false);
    return ResultLines(*result);
}

class WhereValuesTest : public ::testing::Test {
protected:
    void SetUp() override {
        RunStatement(*db.database, "CREATE TABLE wa (n INTEGER, k INTEGER, d INTEGER, x INTEGER, PRIMARY KEY (n))");
        RunStatement(*db.database, "CREATE INDEX wad ON wa (d)");
        RunStatement(*db.database, "CREATE TABLE wb (k INTEGER, w VARCHAR(10), PRIMARY KEY (k))");
        for (int i = 1; i <= 60; ++i)
            RunStatement(*db.database, "INSERT INTO wa VALUES (" + std::to_string(i) + ", " + std::to_string(i % 4) +
                                           ", " + std::to_string(i % 20) + ", " + (i % 7 == 0 ? "1" : "NULL") + ")");
        for (int k = 0; k < 4; ++k)
            RunStatement(*db.database, "INSERT INTO wb VALUES (" + std::to_string(k) + ", 'b" + std::to_string(k) + "')");
    }

    // The statement's text with its "?" replaced by the values, prepared and run once.
    std::vector<std::string> Fresh(const std::string& sql, const std::vector<TParamValue>& values) {
        std::string text;
        size_t next = 0;
        for (char ch : sql) {
            if (ch == '?')
                text += ParamLiteral(values[next++]);
            else
                text += ch;
        }
        TQueryStatement s(db.database.get());
        s.PrepareStatement(text, 1, 1);
        return ExecutedLines(s);
    }

    TestDatabase db;
};

// Each shape of condition a run builds from the statement's tree: a lower and an upper bound made
// one range, a single comparison, an IN list and a condition without parameters beside them.
const char* const kJoins[] = {
    "SELECT a.n, a.d, b.w FROM wa a, wb b WHERE b.k = a.k AND a.d >= ? AND a.d <= ? AND a.x IS NULL ORDER BY a.n",
    "SELECT a.n, b.w FROM wa a, wb b WHERE b.k = a.k AND a.d = ? AND a.n > ? ORDER BY a.n",
    "SELECT a.n, b.w FROM wa a, wb b WHERE b.k = a.k AND a.d IN (?, ?) AND a.x IS NULL ORDER BY a.n",
};

TEST_F(WhereValuesTest, ARunAgainTakesEachNewValue) {
    // New values, a NULL, a fraction the integer column cannot hold, a whole float, then back.
    const std::vector<std::vector<TParamValue>> runs = {
        {3, 5}, {7, 7}, {12, 30}, {std::monostate{}, 9}, {4, std::monostate{}}, {4.5, 9}, {4.0, 9}, {2, 6}, {3, 5}};
    for (const char* sql : kJoins) {
        TQueryStatement s(db.database.get());
        s.PrepareStatement(sql, 1, 1);
        for (const auto& values : runs) {
            const std::vector<std::string> expected = Fresh(sql, values);
            EXPECT_EQ(RunWithParams(s, values), expected) << sql << " with " << ParamLiteral(values[0]) << ", "
                                                    << ParamLiteral(values[1]);
        }
    }
}

TEST_F(WhereValuesTest, ARunAgainSeesAnotherProcessesAndSessionsCommits) {
    for (const char* sql : kJoins) {
        TQueryStatement s(db.database.get());
        s.PrepareStatement(sql, 1, 1);
        EXPECT_EQ(RunWithParams(s, {3, 5}), Fresh(sql, {3, 5})) << sql;


        // Another process's commit, then another session's of this one; each undone after.
        const auto inChild = [&](const std::string& sql) {
            return ChildExitCode(ForkSession(db.engine, db.folder.path, [&](TDataDirectory& d) { RunStatement(d, sql); }));
        };
        ASSERT_EQ(inChild("UPDATE wa SET d = 4 WHERE n <= 10"), 0);
        EXPECT_EQ(RunWithParams(s, {3, 5}), Fresh(sql, {3, 5})) << sql;
        EXPECT_EQ(RunWithParams(s, {4, 4}), Fresh(sql, {4, 4})) << sql;
        TDataSession other(db.engine);
        TDataDirectory otherDatabase(&other, "dados", db.folder.path, false);
        RunStatement(otherDatabase, "INSERT INTO wa VALUES (100, 1, 5, NULL)");
        EXPECT_EQ(RunWithParams(s, {3, 5}), Fresh(sql, {3, 5})) << sql;
        RunStatement(otherDatabase, "DELETE FROM wa WHERE n = 100");
        ASSERT_EQ(inChild("UPDATE wa SET d = n WHERE n <= 10"), 0);
    }
}

// A join that probes its target by key once per outer row, the outer rows bringing the same keys
// again and again, a key the target lacks and a NULL key; between runs the target's rows under
// those keys change through another process, another session and this one.
TEST_F(WhereValuesTest, AJoinProbeFindsItsTargetsRowsAsTheyAreAtEachRun) {
    RunStatement(*db.database, "CREATE TABLE wc (n INTEGER, k INTEGER, PRIMARY KEY (n))");
    RunStatement(*db.database, "CREATE INDEX wck ON wc (k)");
    for (const char* row : {"1, 0", "2, 1", "3, 1", "4, 2", "5, NULL", "6, 0", "7, 9"})
        RunStatement(*db.database, std::string("INSERT INTO wc VALUES (") + row + ")");
    RunStatement(*db.database, "INSERT INTO wa VALUES (61, NULL, 5, NULL)");
    const auto inChild = [&](const std::string& sql) {
        return ChildExitCode(ForkSession(db.engine, db.folder.path, [&](TDataDirectory& d) { RunStatement(d, sql); }));
    };
    for (const char* sql : {"SELECT a.n, c.n FROM wa a, wc c WHERE c.k = a.k AND a.d >= ? AND a.d <= ? ORDER BY a.n, c.n",
                            "SELECT a.n, c.n FROM wc c, wa a WHERE a.k = c.k AND a.d >= ? AND a.d <= ? ORDER BY c.n, a.n"}) {
        TQueryStatement s(db.database.get());
        s.PrepareStatement(sql, 1, 1);
        const auto check = [&](const char* after) {
            for (const std::vector<TParamValue>& values : {std::vector<TParamValue>{3, 12}, {0, 19}, {5, 5}})
                EXPECT_EQ(RunWithParams(s, values), Fresh(sql, values)) << sql << " after " << after;
        };
        check("nothing");
        ASSERT_EQ(inChild("UPDATE wc SET k = 3 WHERE n = 7"), 0);
        check("a key found rows in another process");
        ASSERT_EQ(inChild("DELETE FROM wc WHERE n = 2"), 0);
        check("a key lost a row in another process");
        TDataSession other(db.engine);
        TDataDirectory otherDatabase(&other, "dados", db.folder.path, false);
        RunStatement(otherDatabase, "INSERT INTO wc VALUES (8, 1)");
        check("another session's row");
        RunStatement(*db.database, "UPDATE wc SET k = 0 WHERE n = 4");
        check("this session's change of a key");
        // Back as it was for the next statement.
        RunStatement(*db.database, "UPDATE wc SET k = 2 WHERE n = 4");
        RunStatement(otherDatabase, "DELETE FROM wc WHERE n = 8");
        RunStatement(*db.database, "INSERT INTO wc VALUES (2, 1)");
        RunStatement(*db.database, "UPDATE wc SET k = 9 WHERE n = 7");
    }
}

// A join of a filtered table with a small table found by its unique key, the small one filtered as
// well: as the runs' values change the filtered counts, the driver changes from run to run (the
// larger table probing the small one, the small one probing the few filtered rows' keys, or
// probing by its index), over a NULL key, a key the small table lacks and keys met by many rows,
// and after another process's commit. Each run gives the rows the data holds for its values.
TEST_F(WhereValuesTest, AJoinWhoseDriverChangesFromRunToRunGivesEachRunsRows) {
    RunStatement(*db.database, "INSERT INTO wa VALUES (61, NULL, 5, NULL)");
    RunStatement(*db.database, "INSERT INTO wa VALUES (62, 7, 5, NULL)");
    const char* sql = "SELECT a.n, b.w FROM wa a, wb b WHERE b.k = a.k AND a.d >= ? AND a.d <= ? AND b.k <= ? "
                      "ORDER BY a.n";
    // wa row i: k = i % 4, d = i % 20; wb: k 0 to 3 (or as the commit left them).
    const auto expected = [](int32_t low, int32_t high, int32_t most, const std::vector<int32_t>& keys) {
        std::vector<std::string> lines{"n|w"};
        for (int32_t i = 1; i <= 60; ++i)
            if (i % 20 >= low && i % 20 <= high && i % 4 <= most &&
                std::find(keys.begin(), keys.end(), i % 4) != keys.end())
                lines.push_back(std::to_string(i) + "|b" + std::to_string(i % 4));
        return lines;
    };
    struct TRun {
        int32_t Low, High, Most;
    };
    // d = 3: three rows; against two wb rows they drive, against one that one drives and tests the
    // three rows' keys; d 4 to 5 (with the NULL and the missing key): eight rows, two wb rows drive.
    const TRun runs[] = {{3, 3, 1}, {3, 3, 0}, {5, 5, 3}, {4, 5, 1}, {3, 3, 1}, {0, 19, 3}, {3, 3, 0}, {4, 5, 1}};
    TQueryStatement s(db.database.get());
    s.PrepareStatement(sql, 1, 1);
    for (const TRun& r : runs)
        EXPECT_EQ(RunWithParams(s, {r.Low, r.High, r.Most}), expected(r.Low, r.High, r.Most, {0, 1, 2, 3}))
            << r.Low << ".." << r.High << ", k <= " << r.Most;
    const auto inChild = [&](const std::string& change) {
        return ChildExitCode(ForkSession(db.engine, db.folder.path, [&](TDataDirectory& d) { RunStatement(d, change); }));
    };
    ASSERT_EQ(inChild("DELETE FROM wb WHERE k = 1"), 0);
    for (const TRun& r : runs)
        EXPECT_EQ(RunWithParams(s, {r.Low, r.High, r.Most}), expected(r.Low, r.High, r.Most, {0, 2, 3}))
            << r.Low << ".." << r.High << ", k <= " << r.Most << " without wb's key 1";
}

}  // namespace
}  // namespace korvel::sqltest
