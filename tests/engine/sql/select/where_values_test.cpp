// A prepared join whose WHERE conditions take parameters, run again and again: with new values, a
// NULL, a value that does not fit the column's type, and after another process's or session's
// commit. Each run gives what the same statement prepared afresh with the values written in gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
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

// Outer rows bringing the same key values again and again to a small target, in the order the
// statement declares: an inner join by a unique key, a LEFT OUTER one (keys without a row give the
// NULL row, and so does a NULL key), and one by a key that several target rows share. Each run
// gives the rows the data holds, also after another process's commit changed, added and removed
// target rows between runs.
TEST_F(WhereValuesTest, OuterRowsBringingAKeyAgainMeetItsTargetRowsEachTime) {
    RunStatement(*db.database, "CREATE TABLE ja (n INTEGER, k INTEGER, PRIMARY KEY (n))");
    RunStatement(*db.database, "CREATE TABLE jb (u INTEGER, w VARCHAR(10), PRIMARY KEY (u))");
    RunStatement(*db.database, "CREATE TABLE jc (id INTEGER, k INTEGER, m VARCHAR(10), PRIMARY KEY (id))");
    RunStatement(*db.database, "CREATE INDEX jck ON jc (k)");
    const auto key = [](int32_t i) { return i % 6 == 0 ? -1 : i % 5; };  // -1: NULL
    for (int32_t i = 1; i <= 40; ++i)
        RunStatement(*db.database, "INSERT INTO ja VALUES (" + std::to_string(i) + ", " +
                                       (key(i) < 0 ? std::string("NULL") : std::to_string(key(i))) + ")");
    for (const char* row : {"0, 'z0'", "1, 'z1'", "2, 'z2'"})
        RunStatement(*db.database, std::string("INSERT INTO jb VALUES (") + row + ")");
    for (const char* row : {"1, 1, 'm1a'", "2, 1, 'm1b'", "3, 2, 'm2'"})
        RunStatement(*db.database, std::string("INSERT INTO jc VALUES (") + row + ")");
    // The target rows by key as the data holds them.
    std::map<int32_t, std::vector<std::string>> b = {{0, {"z0"}}, {1, {"z1"}}, {2, {"z2"}}};
    std::map<int32_t, std::vector<std::string>> c = {{1, {"m1a", "m1b"}}, {2, {"m2"}}};
    const auto expected = [&](const std::map<int32_t, std::vector<std::string>>& target, int32_t last, bool outer,
                              const char* head) {
        std::vector<std::string> lines{head};
        for (int32_t i = 1; i <= last; ++i) {
            const auto found = key(i) < 0 ? target.end() : target.find(key(i));
            if (found != target.end())
                for (const std::string& v : found->second) lines.push_back(std::to_string(i) + "|" + v);
            else if (outer)
                lines.push_back(std::to_string(i) + "|<null>");
        }
        return lines;
    };
    TQueryStatement inner(db.database.get()), outer(db.database.get()), shared(db.database.get());
    inner.PrepareStatement("SELECT a.n, b.w FROM ja a, jb b WHERE b.u = a.k AND a.n <= ? ORDER BY a.n NOJOINOPTIMIZE", 1, 1);
    outer.PrepareStatement(
        "SELECT a.n, b.w FROM ja a LEFT OUTER JOIN jb b ON b.u = a.k WHERE a.n <= ? ORDER BY a.n NOJOINOPTIMIZE", 1, 1);
    shared.PrepareStatement("SELECT a.n, c.m FROM ja a, jc c WHERE c.k = a.k AND a.n <= ? ORDER BY a.n, c.m NOJOINOPTIMIZE",
                            1, 1);
    const auto check = [&](const char* after) {
        for (const int32_t last : {40, 12, 40}) {
            EXPECT_EQ(RunWithParams(inner, {last}), expected(b, last, false, "n|w")) << after << ", n <= " << last;
            EXPECT_EQ(RunWithParams(outer, {last}), expected(b, last, true, "n|w")) << after << ", n <= " << last;
            EXPECT_EQ(RunWithParams(shared, {last}), expected(c, last, false, "n|m")) << after << ", n <= " << last;
        }
    };
    check("at first");
    const auto inChild = [&](const std::string& change) {
        return ChildExitCode(ForkSession(db.engine, db.folder.path, [&](TDataDirectory& d) { RunStatement(d, change); }));
    };
    ASSERT_EQ(inChild("UPDATE jb SET w = 'y1' WHERE u = 1"), 0);
    ASSERT_EQ(inChild("INSERT INTO jb VALUES (3, 'z3')"), 0);
    ASSERT_EQ(inChild("DELETE FROM jc WHERE id = 2"), 0);
    ASSERT_EQ(inChild("INSERT INTO jc VALUES (4, 2, 'm2b')"), 0);
    b[1] = {"y1"};
    b[3] = {"z3"};
    c[1] = {"m1a"};
    c[2] = {"m2", "m2b"};
    check("after another process's commits");
}

}  // namespace
}  // namespace korvel::sqltest
