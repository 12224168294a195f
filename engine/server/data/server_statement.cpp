/*
 * Forwards the request handlers' calls to TQueryStatement and copies what it reports into a plain
 * structure. A statement is created on a database, prepared, executed and at last freed, with
 * TStatementReports placed around a run to connect the callbacks. TableRights works on the
 * prepared query: it walks the source tables, sub-queries and merged queries and lists each
 * database with the right its use needs.
 */
#include "engine/server/data/server_statement.h"

#include <algorithm>
#include <cstring>

#include "engine/core/database/directory.h"
#include "engine/core/engine/errors.h"
#include "engine/lib/support/engine_error.h"
#include "engine/sql/query/query.h"
#include "engine/sql/query/source_table.h"
#include "engine/sql/select/select.h"
#include "engine/sql/statement/statement.h"

namespace korvel::serverstatement {

TQueryStatement* Create(TDataDirectory& directory) { return new TQueryStatement(&directory); }

void Free(TQueryStatement* statement) { delete statement; }

TDataDirectory* DataDirectory(const TQueryStatement& statement) { return statement.DataDirectory(); }

// The namespace has to be written out: the bare name would find this function itself and recurse
// without end.
void AskWithoutReadHold(const std::function<void()>& ask) { korvel::AskWithoutReadHold(ask); }

TStatementInfo Info(const TQueryStatement& statement) {
    TStatementInfo info;
    info.StatementType = statement.StatementType();
    info.IsLiveResult = statement.IsLiveResult();
    info.InPlaceResult = statement.InPlaceResult();
    info.SelectAllColumns = statement.SelectAllColumns();
    info.ParametersCount = statement.ParametersCount();
    info.TableName = statement.TableName();
    info.SQLText = statement.SQLText();
    info.ExecutionTime = statement.ExecutionTime();
    info.RowsAffected = statement.RowsAffected();
    // The result cursor is asked for only from a SELECT; for other kinds the field keeps its null.
    if (info.StatementType == stmtkind::Select) info.ResultTable = statement.ResultTable();
    return info;
}

void Prepare(TQueryStatement& statement, const std::string& sql, bool wantLiveResult, int32_t maxRows, int32_t line,
             int32_t column) {
    // The live-result wish and the row limit are set before PrepareStatement, so that they already
    // hold while it runs.
    statement.WantLiveResult = wantLiveResult;
    statement.SetMaxNumOfRows(maxRows);
    statement.PrepareStatement(sql, line, column);
}

void Execute(TQueryStatement& statement, TDataCursor*& resultSet, uint16_t paramCount,
             const TFieldDefinition* const* paramDefinitions, const uint8_t* recordBuffer, bool genPlan,
             std::string& planText, bool sendProgress, bool sendDataLost, bool sendLog) {
    statement.ExecuteStatement(resultSet, paramCount, paramDefinitions, recordBuffer, genPlan, planText, sendProgress,
                               sendDataLost, sendLog);
}

void SaveResultToTable(TQueryStatement& statement, const std::string& database, const std::string& table,
                       bool sendProgress) {
    statement.SaveResultToTable(database, table, sendProgress);
}

TStatementReports::TStatementReports(TQueryStatement& statement, void* clientData,
                                     pAbortProgressReport abortProgress, pProgressCallback progress,
                                     pCursorSteppedProgressCallback steppedProgress, pDataLostCallback dataLost,
                                     pCursorLogCallback log, bool (*stopping)(void*))
    : FStatement(statement) {
    // Client data goes in only together with its function; a null function is installed with null
    // data, which also replaces whatever an earlier request had set.
    statement.SetCancelCheck(stopping ? clientData : nullptr, stopping);
    statement.SetAbortProgressCallback(abortProgress ? clientData : nullptr, abortProgress);
    statement.SetProgressCallback(progress ? clientData : nullptr, progress);
    statement.SetSteppedProgressCallback(steppedProgress ? clientData : nullptr, steppedProgress);
    statement.SetDataLostCallback(dataLost ? clientData : nullptr, dataLost);
    statement.SetLogCallback(log ? clientData : nullptr, log);
}

// Clears every setting, given or not, and does not bring back earlier ones, so two of these
// objects should not overlap on one statement. The statement has to outlive this object, which
// keeps only a reference to it.
TStatementReports::~TStatementReports() {
    FStatement.SetAbortProgressCallback(nullptr, nullptr);
    FStatement.SetProgressCallback(nullptr, nullptr);
    FStatement.SetSteppedProgressCallback(nullptr, nullptr);
    FStatement.SetDataLostCallback(nullptr, nullptr);
    FStatement.SetLogCallback(nullptr, nullptr);
    FStatement.SetCancelCheck(nullptr, nullptr);
}

namespace {

constexpr int kMaxQueryDepth = 64;

// The flag changed is true only for the outermost query of an INSERT, UPDATE or DELETE, whose
// first source table is the one changed. A DELETE with source tables A and B and a sub-query on C
// gives delete for A, and read for B and C.
void CollectTableRights(const TDataQuery& query, bool changed, uint8_t kind, int depth,
                        std::vector<std::pair<TDataDirectory*, uint32_t>>& rights) {
    if (depth > kMaxQueryDepth) return;
    bool first = true;
    for (const auto& table : query.SourceTables) {
        TDatabaseRight right = drRead;
        if (changed && first) StatementRight(kind, right);
        // Cleared even when the table has no database, so that the second table is never taken for
        // the changed one.
        first = false;
        // Databases are not merged: one used by two tables appears twice, perhaps with different
        // rights.
        if (table->Database) rights.emplace_back(table->Database, static_cast<uint32_t>(right));
    }
    // Nested and merged queries only read, whatever the statement does, so they are passed false.
    for (const auto& sub : query.SubQueries) CollectTableRights(*sub, false, kind, depth + 1, rights);
    for (const auto& part : query.MergeQueries) CollectTableRights(*part, false, kind, depth + 1, rights);
}

}  // namespace

std::vector<std::pair<TDataDirectory*, uint32_t>> TableRights(const TQueryStatement& statement) {
    std::vector<std::pair<TDataDirectory*, uint32_t>> rights;
    const uint8_t kind = statement.StatementType();
    // Relies on SELECT, INSERT, UPDATE and DELETE having neighbouring kind numbers, with Select
    // the lowest and Delete the highest. The query is null before preparation.
    if (!statement.DataQuery() || kind < stmtkind::Select || kind > stmtkind::Delete) return rights;
    CollectTableRights(*statement.DataQuery(), kind != stmtkind::Select, kind, 0, rights);
    return rights;
}

}  // namespace korvel::serverstatement
