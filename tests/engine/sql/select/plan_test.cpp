// The plan text of SELECTs over the program's tables: every line in its order, the execution time
// of the footer masked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "engine/sql/statement/statement.h"
#include "tests/engine/sql/fixture.h"
#include "tests/engine/sql/sql_test_util.h"

namespace korvel::sqltest {
namespace {

class PlanTest : public ::testing::Test {
protected:
    void SetUp() override {
        MakeProgramTables(*db.database);
        std::filesystem::create_directories(db.folder.path + "/private");
        db.session->SetPrivateDirectory(db.folder.path + "/private");
    }

    // The plan as the user reads it: entries and their wrapped lines, one per line.
    std::string Plan(const std::string& sql, bool live = false) {
        std::unique_ptr<TQueryStatement> s(new TQueryStatement(db.database.get()));
        s->WantLiveResult = live;
        s->PrepareStatement(sql);
        TDataCursor* result = nullptr;
        std::string plan;
        s->ExecuteStatement(result, 0, nullptr, nullptr, true, plan, false, false, false);
        plan = std::regex_replace(plan, std::regex("in [0-9.,]+ seconds"), "in T seconds");
        plan.erase(std::remove(plan.begin(), plan.end(), '\r'), plan.end());
        return plan;
    }

    TestDatabase db;
};

TEST_F(PlanTest, ASingleTableWithAnIndexedWhereAndARowCheck) {
    // The indexed equality becomes a filter with its count and cost; the other condition a row check.
    EXPECT_EQ(Plan("SELECT T06_Documento FROM T06_AREC WHERE T06_NumCliente = 2 AND T06_Valor > 50 ORDER BY "
                   "T06_Documento DESC"),
              R"(================================================================================
SQL statement (Executed with 4.43 Build 1)
================================================================================

SELECT T06_Documento FROM T06_AREC WHERE T06_NumCliente = 2 AND T06_Valor > 50 
ORDER BY T06_Documento DESC

Tables Involved
---------------

T06_AREC (T06_AREC) table opened shared, has 6 rows

Result Set Generation
---------------------

Result set will be canned

Result set will consist of one or more rows

Result set will be ordered by the following column(s) using a case-sensitive 
temporary index:

T06_Documento DESC

WHERE Clause Execution
----------------------

The expression:

T06_NumCliente = 2

is OPTIMIZED, covers 2 rows or index keys, costs 25 bytes, and will be applied 
to the T06_AREC table (T06_AREC) before any joins

The expression:

T06_Valor > 50

is UN-OPTIMIZED and will be applied to each candidate row in the T06_AREC table 
(T06_AREC) as the result set is generated

================================================================================
>>>>> 2 rows affected in T seconds
================================================================================
)");
}

TEST_F(PlanTest, AGroupedSelectAndAUnion) {
    EXPECT_EQ(Plan("SELECT T06_NumCliente, COUNT(*) AS n FROM T06_AREC GROUP BY T06_NumCliente HAVING COUNT(*) > 1"),
              R"(================================================================================
SQL statement (Executed with 4.43 Build 1)
================================================================================

SELECT T06_NumCliente, COUNT(*) AS n FROM T06_AREC GROUP BY T06_NumCliente 
HAVING COUNT(*) > 1

Tables Involved
---------------

T06_AREC (T06_AREC) table opened shared, has 6 rows

Result Set Generation
---------------------

Result set will be canned

Result set will consist of one or more grouped rows

Result set will be grouped by the following column(s) using a temporary index:

T06_NumCliente

The expression:

COUNT(*) > 1

will be applied to each grouped row in the result set after the result set is 
generated

Result set will be ordered by the temporary index created for the grouping

================================================================================
>>>>> 2 rows affected in T seconds
================================================================================
)");
    // The part's plan comes first, framed as a part.
    EXPECT_EQ(Plan("SELECT T08_NumBanco FROM T08_BANC UNION SELECT T07_NumBanco FROM T07_APAG"), R"(================================================================================
SQL statement (Executed with 4.43 Build 1)
================================================================================

SELECT T08_NumBanco FROM T08_BANC UNION SELECT T07_NumBanco FROM T07_APAG

--------------------------------------------------------------------------------
UNION query
--------------------------------------------------------------------------------

SELECT T07_NumBanco FROM T07_APAG

Tables Involved
---------------

T07_APAG (T07_APAG) table opened shared, has 3 rows

Result Set Generation
---------------------

Result set will be canned

Result set will consist of one or more rows

--------------------------------------------------------------------------------

Tables Involved
---------------

T08_BANC (T08_BANC) table opened shared, has 4 rows

Result Set Generation
---------------------

Result set will be canned

Result set will consist of one or more rows

Result set will be merged with another result set by the UNION, INTERSECT, or 
EXCEPT operations, and any distinct merging will use a temporary index

================================================================================
>>>>> 4 rows affected in T seconds
================================================================================
)");
}

TEST_F(PlanTest, ATwoTableJoinReordered) {
    EXPECT_EQ(Plan("SELECT r.T06_Documento, c.T04_Cliente FROM T06_AREC r, T04_CLIE c WHERE r.T06_NumCliente = "
                   "c.T04_NumCliente"),
              R"(================================================================================
SQL statement (Executed with 4.43 Build 1)
================================================================================

SELECT r.T06_Documento, c.T04_Cliente FROM T06_AREC r, T04_CLIE c WHERE 
r.T06_NumCliente = c.T04_NumCliente

Tables Involved
---------------

T06_AREC (r) table opened shared, has 6 rows
T04_CLIE (c) table opened shared, has 5 rows

Result Set Generation
---------------------

Result set will be canned

Result set will consist of one or more rows

Join Ordering
-------------

The driver table is the T06_AREC table (r)

The T06_AREC table (r) is joined to the T04_CLIE table (c) with the INNER JOIN 
expression:

r.T06_NumCliente = c.T04_NumCliente

Optimizer will attempt to re-order the joins to a more optimal order
Use the NOJOINOPTIMIZE clause at the end of the SQL statement to force the 
optimizer to leave the joins in their declared order

Optimized Join Ordering
-----------------------

The driver table is the T04_CLIE table (c)

The T04_CLIE table (c) is joined to the T06_AREC table (r) with the INNER JOIN 
expression:

r.T06_NumCliente = c.T04_NumCliente

Join Execution
--------------

Costs ARE NOT being taken into account when executing this join
Use the JOINOPTIMIZECOSTS clause at the end of the SQL statement to force the 
optimizer to consider costs when optimizing this join

The expression:

r.T06_NumCliente = c.T04_NumCliente

is OPTIMIZED

================================================================================
>>>>> 5 rows affected in T seconds
================================================================================
)");
    // NOJOINOPTIMIZE keeps the declared order and says so.
    const std::string kept = Plan("SELECT r.T06_Documento FROM T06_AREC r, T04_CLIE c WHERE r.T06_NumCliente = "
                                  "c.T04_NumCliente NOJOINOPTIMIZE");
    EXPECT_NE(kept.find("The joins have not been attempted to be optimized due to the inclusion of the \n"
                        "NOJOINOPTIMIZE clause"),
              std::string::npos)
        << kept;
    EXPECT_EQ(kept.find("Optimized Join Ordering"), std::string::npos);
}

// A smaller table drives unless the larger one, cut by its WHERE filter, meets at most one row of it
// per row through a unique index while each of the smaller table's rows would meet many of its own:
// the costs are weighed as a probe worth eight index entries (jl: 4 rows, jd: 85, about 21 per jl
// row). A jd cut to a quarter of that share or less may leave jl's probes to test only its rows,
// which reads them twice (for their keys, then the ones jl's rows meet): taken when jl's own filter
// leaves few of them to meet.
TEST_F(PlanTest, TheDriverIsTheTableWhoseRowsCostLessToProbe) {
    for (const char* sql : {"CREATE TABLE jl (id INTEGER, code INTEGER, grp INTEGER, PRIMARY KEY (id))",
                            "CREATE UNIQUE INDEX jl_code ON jl (code)", "CREATE INDEX jl_grp ON jl (grp)",
                            "CREATE TABLE jd (n INTEGER, code INTEGER, dia INTEGER, PRIMARY KEY (n))",
                            "CREATE INDEX jd_code ON jd (code)", "CREATE INDEX jd_dia ON jd (dia)",
                            "INSERT INTO jl VALUES (1, 100, 100)", "INSERT INTO jl VALUES (2, 200, 100)",
                            "INSERT INTO jl VALUES (3, 300, 200)", "INSERT INTO jl VALUES (4, 400, 200)"})
        Plan(sql);
    for (int n = 1; n <= 85; ++n)
        Plan("INSERT INTO jd VALUES (" + std::to_string(n) + ", " + std::to_string(100 * (1 + n % 4)) + ", " +
             std::to_string(n) + ")");
    const auto driver = [&](const std::string& where) {
        const std::string plan = Plan("SELECT jd.n FROM jd, jl WHERE " + where);
        const std::string head = "The driver table is the ";
        const size_t at = plan.rfind(head);
        return at == std::string::npos ? plan : plan.substr(at + head.size(), 2);
    };
    const struct {
        const char* Where;
        const char* Driver;
    } cases[] = {
        // 8 rows probing one entry each (8 * 9) against 4 probing 21 each (4 * (8 + 21.25)).
        {"jd.code = jl.code AND jd.dia <= 8", "jd"},
        // 13 rows: both ways cost the same.
        {"jd.code = jl.code AND jd.dia <= 13", "jl"},
        // 5 rows, each met by a jl row: reading them once and probing (5) costs less than jl's 4
        // probes, their keys and the second read of the 5 rows jl meets (4 + 5).
        {"jd.code = jl.code AND jd.dia <= 5", "jd"},
        // 3 rows against jl cut to one: 3 * 9 against 1 * (8 + 21.25) would keep jd, but jl's one
        // probe tests those 3 rows' keys and meets none of them (1 + 3 < 3 * 2).
        {"jd.code = jl.code AND jd.dia <= 3 AND jl.id <= 1", "jl"},
        {"jd.code = jl.code", "jl"},
        // jl cut as well, to two rows.
        {"jd.code = jl.code AND jd.dia <= 8 AND jl.id <= 2", "jl"},
        // Unique on both sides: each row of either meets one row, so the fewer rows drive.
        {"jd.n = jl.id AND jd.dia <= 8", "jl"},
        // Only a non-unique index of jl serves the condition.
        {"jd.code = jl.grp AND jd.dia <= 8", "jl"},
    };
    for (const auto& c : cases) EXPECT_EQ(driver(c.Where), c.Driver) << c.Where;
}

TEST_F(PlanTest, AnUnindexedConditionOnAJoinedTableIsAFilterUnlessTheIndexedFiltersCostLess) {
    // Alone, the city condition filters the clients once, before the join.
    const std::string alone = Plan("SELECT r.T06_Documento FROM T06_AREC r, T04_CLIE c WHERE r.T06_NumCliente = "
                                   "c.T04_NumCliente AND c.T04_CIDADE = 'Campinas' NOJOINOPTIMIZE");
    EXPECT_NE(alone.find("c.T04_CIDADE = 'Campinas'\n\nis UN-OPTIMIZED, covers 5 rows or index keys, costs 640 "
                         "bytes, and will be \napplied to the T04_CLIE table (c) before any joins"),
              std::string::npos)
        << alone;
    EXPECT_NE(alone.find(">>>>> 3 rows affected"), std::string::npos) << alone;
    // Placed after the join ordering.
    EXPECT_LT(alone.find("NOJOINOPTIMIZE clause"), alone.find("c.T04_CIDADE = 'Campinas'\n\nis"));
    // An indexed filter that costs less than the scan leaves it a check on each row, with the same rows.
    const std::string cheaper =
        Plan("SELECT r.T06_Documento FROM T06_AREC r, T04_CLIE c WHERE r.T06_NumCliente = c.T04_NumCliente AND "
             "c.T04_CIDADE = 'Campinas' AND r.T06_NumTitulo = 3 NOJOINOPTIMIZE");
    EXPECT_NE(cheaper.find("is OPTIMIZED, covers 1 rows or index keys"), std::string::npos) << cheaper;
    EXPECT_NE(cheaper.find("c.T04_CIDADE = 'Campinas'\n\nis UN-OPTIMIZED and will be applied to each candidate "
                           "row in the T04_CLIE table \n(c) as the result set is generated"),
              std::string::npos)
        << cheaper;
    EXPECT_NE(cheaper.find(">>>>> 1 rows affected"), std::string::npos) << cheaper;
    // Without a join the condition is always checked row by row.
    const std::string single = Plan("SELECT T04_Cliente FROM T04_CLIE WHERE T04_CIDADE = 'Campinas'");
    EXPECT_NE(single.find("is UN-OPTIMIZED and will be applied to each candidate row"), std::string::npos) << single;
}

TEST_F(PlanTest, ADeleteOverAJoinWritesItsScanExpression) {
    // The smaller client table stays below the table being changed; the condition over both tables
    // is checked on each joined row.
    EXPECT_EQ(Plan("DELETE FROM T06_AREC r, T04_CLIE c WHERE r.T06_NumCliente = c.T04_NumCliente AND "
                   "(c.T04_ESTADO = 'RJ' OR r.T06_Valor > 190)"),
              R"(================================================================================
SQL statement (Executed with 4.43 Build 1)
================================================================================

DELETE FROM T06_AREC r, T04_CLIE c WHERE r.T06_NumCliente = c.T04_NumCliente 
AND (c.T04_ESTADO = 'RJ' OR r.T06_Valor > 190)

Tables Involved
---------------

T06_AREC (r) table opened shared, has 6 rows
T04_CLIE (c) table opened shared, has 5 rows

Join Ordering
-------------

The driver table is the T06_AREC table (r)

The T06_AREC table (r) is joined to the T04_CLIE table (c) with the INNER JOIN 
expression:

r.T06_NumCliente = c.T04_NumCliente

Optimizer will attempt to re-order the joins to a more optimal order
Use the NOJOINOPTIMIZE clause at the end of the SQL statement to force the 
optimizer to leave the joins in their declared order

The joins are already in optimal order and cannot be optimized any further

Scan Expression Execution
-------------------------

The expression:

c.T04_ESTADO = 'RJ' OR r.T06_Valor > 190

is UN-OPTIMIZED and will be applied to each candidate row in the result set as 
the result set is generated

The expression:

r.T06_NumCliente = c.T04_NumCliente

is OPTIMIZED

================================================================================
>>>>> 1 rows affected in T seconds
================================================================================
)");
}

// Whole plans kept as files beside the SQL cases: join filters, the WHERE lines of a live result
// and its index order, the notes on NOT and TEXTSEARCH, a definition and a maintenance statement,
// and a MIN/MAX read from an index end with an unindexed WHERE.
TEST_F(PlanTest, GoldenPlans) {
    struct Case {
        const char* File;
        const char* Sql;
        bool Live;
    } cases[] = {
        {"join_filter_costs.txt",
         "SELECT r.T06_Documento, c.T04_Cliente FROM T06_AREC r INNER JOIN T04_CLIE c ON r.T06_NumCliente = "
         "c.T04_NumCliente NOJOINOPTIMIZE JOINOPTIMIZECOSTS",
         false},
        {"live_where.txt", "SELECT * FROM T06_AREC WHERE T06_NumCliente = 2 AND T06_Valor > 50", true},
        {"live_secondary_index.txt", "SELECT * FROM T06_AREC ORDER BY T06_NumCliente", true},
        {"not_and_textsearch.txt",
         "SELECT T04_NumCliente FROM T04_CLIE WHERE NOT (T04_NumCliente = 2) AND TEXTSEARCH('PADARIA' IN "
         "T04_Cliente)",
         false},
        {"definition.txt", "CREATE TABLE novo (a INTEGER, b VARCHAR(10))", false},
        {"maintenance.txt", "OPTIMIZE TABLE T08_BANC", false},
        {"min_with_unindexed_where.txt", "SELECT MIN(T06_NumTitulo) FROM T06_AREC WHERE T06_Valor > 50", false},
    };
    const std::string folder = std::string(VERMANA_SQL_CASES) + "/plans/";
    const bool update = std::getenv("VERMANA_UPDATE_PLANS") != nullptr;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.File);
        const std::string actual = Plan(c.Sql, c.Live);
        if (update) {
            std::ofstream(folder + c.File, std::ios::binary) << actual;
            continue;
        }
        std::ifstream in(folder + c.File, std::ios::binary);
        ASSERT_TRUE(in) << folder + c.File;
        const std::string expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(actual, expected);
    }
}

TEST_F(PlanTest, NothingIsWrittenWithoutThePlanFlag) {
    std::unique_ptr<TQueryStatement> s(new TQueryStatement(db.database.get()));
    s->PrepareStatement("SELECT COUNT(*) FROM T04_CLIE");
    TDataCursor* result = nullptr;
    std::string plan = "x";
    s->ExecuteStatement(result, 0, nullptr, nullptr, false, plan, false, false, false);
    EXPECT_EQ(plan, "");
}

}  // namespace
}  // namespace korvel::sqltest
