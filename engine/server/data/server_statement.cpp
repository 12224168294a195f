#include "engine/server/data/server_statement.h"

#include <algorithm>
#include <cstring>

#include "engine/core/database/directory.h"
#include "engine/core/engine/errors.h"
#include "engine/core/remote/params.h"
#include "engine/lib/support/engine_error.h"
#include "engine/sql/query/query.h"
#include "engine/sql/query/source_table.h"
#include "engine/sql/statement/statement.h"

namespace korvel::serverstatement {

TQueryStatement* Create(TDataDirectory& directory) { return new TQueryStatement(&directory); }

void Free(TQueryStatement* statement) { delete statement; }

TDataDirectory* DataDirectory(const TQueryStatement& statement) { return statement.DataDirectory(); }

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
    if (info.StatementType == stmtkind::Select) info.ResultTable = statement.ResultTable();
    return info;
}

void Prepare(TQueryStatement& statement, const std::string& sql, bool wantLiveResult, int32_t maxRows, int32_t line,
             int32_t column) {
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

namespace {

constexpr int kMaxQueryDepth = 64;

void CollectTableRights(const TDataQuery& query, bool changed, uint8_t kind, int depth,
                        std::vector<std::pair<TDataDirectory*, uint32_t>>& rights) {
    if (depth > kMaxQueryDepth) return;
    bool first = true;
    for (const auto& table : query.SourceTables) {
        TDatabaseRight right = drRead;
        if (changed && first) StatementRight(kind, right);
        first = false;
        if (table->Database) rights.emplace_back(table->Database, static_cast<uint32_t>(right));
    }
    for (const auto& sub : query.SubQueries) CollectTableRights(*sub, false, kind, depth + 1, rights);
    for (const auto& part : query.MergeQueries) CollectTableRights(*part, false, kind, depth + 1, rights);
}

}  // namespace

std::vector<std::pair<TDataDirectory*, uint32_t>> TableRights(const TQueryStatement& statement) {
    std::vector<std::pair<TDataDirectory*, uint32_t>> rights;
    const uint8_t kind = statement.StatementType();
    if (!statement.DataQuery() || kind < stmtkind::Select || kind > stmtkind::Delete) return rights;
    CollectTableRights(*statement.DataQuery(), kind != stmtkind::Select, kind, 0, rights);
    return rights;
}

TParameterRecord LayOut(const std::vector<TRemoteParam>& params) {
    TParameterRecord p;
    size_t size = 0;
    for (const TRemoteParam& param : params) {
        TFieldDefinition d = param.Definition;
        if (d.DataType == exprtype::Blob) d.DataSize = static_cast<uint16_t>(blobparam::SlotSize - 1);
        d.Offset = static_cast<uint16_t>(std::min<size_t>(size, UINT16_MAX));
        size += d.DataSize + 1u;
        if (size > UINT16_MAX) RaiseError(KORVEL_REMOTEINVREQUEST);
        p.Definitions.push_back(d);
    }
    p.Record.assign(size, 0);
    for (size_t i = 0; i < params.size(); ++i) {
        const TFieldDefinition& d = p.Definitions[i];
        const TRemoteParam& param = params[i];
        uint8_t* slot = p.Record.data() + d.Offset;
        if (d.DataType == exprtype::Blob) {
            blobparam::WriteSlot(slot, !param.IsNull, static_cast<uint32_t>(param.Value.size()), param.Value.data());
            continue;
        }
        slot[0] = param.IsNull ? 0 : 1;
        std::memcpy(slot + 1, param.Value.data(), std::min<size_t>(param.Value.size(), d.DataSize));
    }
    for (const TFieldDefinition& d : p.Definitions) p.Pointers.push_back(&d);
    return p;
}

}  // namespace korvel::serverstatement
