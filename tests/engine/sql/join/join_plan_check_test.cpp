// The check of join trees: on trees the planner made it finds nothing, and each fault put into such
// a tree by hand (a slip of the planner) is found and named, and raises an internal error where the
// planner checks its trees.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "engine/sql/join/planner.h"
#include "engine/sql/query/query.h"
#include "engine/sql/statement/statement.h"
#include "tests/engine/sql/fixture.h"
#include "tests/engine/sql/sql_test_util.h"

namespace korvel::sqltest {
namespace {

TSourceTable& Table(TDataQuery& query, const std::string& alias) {
    for (auto& table : query.SourceTables)
        if (table->AliasName() == alias) return *table;
    throw std::runtime_error("no table " + alias);
}

TJoin& JoinTo(TDataQuery& query, const std::string& alias) {
    for (auto& table : query.SourceTables)
        for (auto& join : table->Joins)
            if (join->TargetTable->AliasName() == alias) return *join;
    throw std::runtime_error("no join to " + alias);
}

struct TFaultCase {
    const char* Name;
    const char* Sql;
    std::function<void(TDataQuery&)> PutIn;
    const char* Fault;
};

TEST(JoinPlanCheck, FindsEachFaultPutIntoAPlannedTree) {
    TestDatabase db;
    for (const char* t : {"W", "B", "C", "E"}) {
        const std::string name(1, static_cast<char>(t[0] + 32));
        MakeTable(*db.database, t, {{name + "_k", fldINTEGER}, {name + "_x", fldINTEGER}}, {}, {{1, 1}});
    }
    // E's ON reads B, which the WHERE comparison hangs below E; and in the third, C's branch reads
    // B, an earlier branch of W.
    const char* const belowOn = "SELECT w_k FROM W, B, C INNER JOIN E ON e_k = c_x AND b_k = e_k WHERE w_x = c_k AND b_x = e_x";
    const char* const besideOn = "SELECT w_k FROM W, B, C INNER JOIN E ON e_k = c_x AND e_x = b_x WHERE w_x = c_k";
    const TFaultCase cases[] = {
        {"a join condition above a table it reads", belowOn,
         [](TDataQuery& q) { std::swap(JoinTo(q, "E").JoinTokens, JoinTo(q, "B").JoinTokens); },
         "the condition of the join to the table E reads the table B before it has a row"},
        {"a WHERE condition on an earlier table", "SELECT w_k FROM W, B WHERE b_x = 1",
         [](TDataQuery& q) {
             auto& conditions = Table(q, "B").WhereConditions;
             Table(q, "W").WhereConditions.push_back(std::move(conditions.front()));
             conditions.clear();
         },
         "a WHERE condition of the table W reads the table B before it has a row"},
        {"no retry of an earlier branch", besideOn, [](TDataQuery& q) { JoinTo(q, "C").ReadsEarlierJoins = false; },
         "the join to the table C reads the branch of the table B but does not try its further rows"},
        {"a condition on a branch that does not hold the table it reads",
         "SELECT b_k FROM B LEFT OUTER JOIN C ON c_k = b_k RIGHT OUTER JOIN E ON e_k = c_x",
         [](TDataQuery& q) {
             // C moves from B's branch to a branch of its own beside it.
             auto& joins = Table(q, "B").Joins;
             Table(q, "E").Joins.push_back(std::move(joins.front()));
             joins.clear();
         },
         "the condition on the branch of the table B reads the table C before it has a row"},
        {"a table reached twice", besideOn,
         [](TDataQuery& q) {
             auto link = std::make_unique<TJoin>();
             link->TargetTable = &Table(q, "E");
             Table(q, "B").Joins.push_back(std::move(link));
         },
         "two joins reach the table E"},
        {"a table reached by no join", "SELECT w_k FROM W, B, C",
         [](TDataQuery& q) {
             for (auto& table : q.SourceTables) std::erase_if(table->Joins, [](const auto& j) { return j->TargetTable->AliasName() == "C"; });
         },
         "no join reaches the table C"},
    };
    for (const TFaultCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::unique_ptr<TQueryStatement> statement(new TQueryStatement(db.database.get()));
        ASSERT_NO_THROW(statement->PrepareStatement(std::string(c.Sql) + " NOJOINOPTIMIZE"));
        TDataQuery& query = *statement->DataQuery();
        EXPECT_EQ(JoinPlanFault(query), "");
        c.PutIn(query);
        EXPECT_EQ(JoinPlanFault(query), c.Fault);
        // Where the planner checks its trees (here, once the joins are ordered) the statement is
        // refused with the fault named.
        bool aborted = false;
        try {
            OptimizeJoinOrder(query, aborted);
            ADD_FAILURE() << "no error";
        } catch (const EEngineError& e) {
            EXPECT_EQ(ErrorText(e), std::string("SQL execution error - Join cannot be evaluated: ") + c.Fault);
        }
    }
}

}  // namespace
}  // namespace korvel::sqltest
