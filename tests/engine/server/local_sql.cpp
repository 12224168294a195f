/*
 * Runs SQL through a TQueryStatement on a local database while taking its parameters in the remote
 * form. Prepare must come before Execute: it passes on the limits and text, and Execute packs the
 * parameters and runs the statement. Both may set FResult, the plain pointer that ResultSet
 * returns.
 */
#include "tests/engine/server/local_sql.h"

#include <cstring>

#include "engine/core/cursor/cursor.h"
#include "engine/components/session/remote_params.h"
#include "engine/sql/statement/statement.h"

namespace korvel::servertest {

LocalSql::LocalSql(TDataDirectory& database) : FStatement(std::make_unique<TQueryStatement>(&database)) {}

LocalSql::~LocalSql() = default;

void LocalSql::Prepare(const std::string& sql, bool wantLiveResult, int32_t maxNumOfRows, int32_t sqlLineOffset,
                       int32_t sqlColumnOffset) {
    // Both options are in place before PrepareStatement runs.
    FStatement->WantLiveResult = wantLiveResult;
    FStatement->SetMaxNumOfRows(maxNumOfRows);
    FStatement->PrepareStatement(sql, sqlLineOffset, sqlColumnOffset);
    // Any other kind of statement resets FResult to null, so a cursor from an earlier Prepare is
    // not returned.
    FResult = FStatement->StatementType() == stmtkind::Select ? FStatement->ResultTable() : nullptr;
}

void LocalSql::Execute(const std::vector<TRemoteParam>& params, bool genPlan) {
    // The values laid out as the server lays them out.
    TPackedParams p;
    FromRemoteParams(params, p);
    std::string plan;
    TDataCursor* result = nullptr;
    FStatement->ExecuteStatement(result, p.Count(), p.Defs(), p.Data(),
                                 genPlan, plan, false, false, false);
    // When no cursor comes back, the one taken in Prepare stays.
    if (result) FResult = result;
}

uint8_t LocalSql::StatementType() const { return FStatement->StatementType(); }
bool LocalSql::IsLiveResult() const { return FStatement->IsLiveResult(); }
int32_t LocalSql::ParametersCount() const { return FStatement->ParametersCount(); }
int32_t LocalSql::RowsAffected() const { return FStatement->RowsAffected(); }
const std::string& LocalSql::TableName() const { return FStatement->TableName(); }
TDataCursor* LocalSql::ResultSet() const { return FResult; }

}  // namespace korvel::servertest
