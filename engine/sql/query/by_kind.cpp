// A statement's preparation and execution by its kind: definition and maintenance statements,
// then (after their sub-queries and set-operation parts) the transaction statements, INSERT, UPDATE
// and DELETE, and SELECT. Each execution ends its plan with the time it took.
#include "engine/core/database/directory.h"
#include "engine/sql/change/change.h"
#include "engine/sql/definition/definition.h"
#include "engine/sql/query/query.h"
#include "engine/sql/select/select.h"
#include "engine/sql/statement/statement.h"

namespace korvel {

void TDataQuery::PrepareQuery() {
    // Set-operation parts are read whole into the first query's result.
    for (auto& part : MergeQueries) part->WantLiveResult = false;
    for (auto& sub : SubQueries) sub->PrepareQuery();
    for (auto& part : MergeQueries) part->PrepareQuery();
    if (QueryType >= stmtkind::Insert && QueryType <= stmtkind::Delete) {
        PrepareChangeQuery(*this);
        Prepared = true;
        return;
    }
    if (IsDefinitionStatement(QueryType)) {
        PrepareDefinitionStatement(*this);
        return;
    }
    if (QueryType == stmtkind::Select) PrepareSelect();
}

void TDataQuery::ExecuteTransactionStatement() {
    TDataDirectory& database = *DataDirectory();
    const std::string name = QueryStatement()->ProperDataDirectoryName();
    if (QueryType == stmtkind::StartTransaction) {
        if (database.InTransaction()) ExecuteError("Transaction already in progress for " + name + " database");
        database.StartTransaction(false, TransactionTables.get());
        return;
    }
    if (!database.InTransaction()) ExecuteError("No transaction in progress for " + name + " database");
    if (QueryType == stmtkind::Rollback) database.RollbackTransaction(false);
    else database.CommitTransaction(CommitFlush, true, false);
}

namespace {

// The time the execution took since start, and the plan's last lines.
bool EndExecution(TDataQuery& query, uint64_t start, bool completed) {
    const uint64_t end = ExecutionTickCount();
    query.ExecutionTime = end > start ? static_cast<double>(end - start) / 1000.0 : 0;
    WritePlanFooter(query);
    return completed;
}

}  // namespace

bool TDataQuery::ExecuteQuery() {
    const uint64_t start = ExecutionTickCount();
    WritePlanHeader(*this);
    if (IsDefinitionStatement(QueryType)) return EndExecution(*this, start, ExecuteDefinitionStatement(*this));
    for (auto& sub : SubQueries)
        if (!sub->ExecuteQuery()) return false;
    for (auto& part : MergeQueries)
        if (!part->ExecuteQuery()) return false;
    if (QueryType >= stmtkind::StartTransaction && QueryType <= stmtkind::Commit) {
        ExecuteTransactionStatement();
        return EndExecution(*this, start, true);
    }
    if (QueryType >= stmtkind::Insert && QueryType <= stmtkind::Delete) {
        if (!Prepared) ExecuteError("The statement has not been prepared");
        return EndExecution(*this, start, ExecuteChangeQuery(*this));
    }
    if (QueryType != stmtkind::Select) {
        const std::string kind = StatementKindName(QueryType);
        ExecuteError((kind.empty() ? std::string("This") : kind) + " statement cannot be executed: not supported yet");
    }
    if (!Prepared) ExecuteError("The statement has not been prepared");
    return ExecuteSelect(start);
}

}  // namespace korvel
