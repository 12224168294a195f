// The statements of a remote session: the server prepares and runs them; a SELECT's result is
// read through a cursor of the database that stands for the server's result cursor, and the
// transaction statements keep the database's transaction state in step with the server's.
#include "engine/core/cursor/cursor.h"
#include "engine/core/database/directory.h"
#include "engine/core/remote/remote_statement.h"
#include "engine/sql/query/query.h"
#include "engine/sql/select/select.h"
#include "engine/sql/statement/remote_params.h"
#include "engine/lib/support/types.h"
#include "engine/sql/statement/statement.h"

namespace korvel {

void TQueryStatement::PrepareRemote(const std::string& sqlText, int32_t sqlLineOffset, int32_t sqlColumnOffset) {
    // A handle prepared again starts from a new statement on the server.
    ResetRemote();
    FPrepared = false;
    FStatementType = 0;
    FTableName.clear();
    FSQLText = sqlText;
    FRemoteStatement = std::make_unique<TRemoteStatement>(FDataDirectory->RemoteDatabase());
    FRemoteStatement->Prepare(sqlText, WantLiveResult, FMaxNumOfRows, sqlLineOffset, sqlColumnOffset);
    FStatementType = FRemoteStatement->StatementType();
    FIsLiveResult = FRemoteStatement->IsLiveResult();
    FInplaceResult = FRemoteStatement->InPlaceResult();
    FSelectAllColumns = FRemoteStatement->SelectAllColumns();
    FParametersCount = FRemoteStatement->ParametersCount();
    FTableName = FRemoteStatement->TableName();
    FPrepared = true;
}

void TQueryStatement::ExecuteRemote(TDataCursor*& resultSet, uint16_t paramCount,
                                    const TFieldDefinition* const* paramDefinitions, const uint8_t* recordBuffer,
                                    bool genPlan, std::string& planText) {
    if (!FRemoteStatement || !FPrepared) ExecuteError("The statement has not been prepared");
    FGeneratePlan = genPlan;
    FPlan.clear();
    size_t bufferSize = 0;
    for (uint16_t i = 0; i < paramCount; ++i) {
        const TFieldDefinition& d = *paramDefinitions[i];
        const size_t width = d.DataType == fldBLOB ? blobparam::SlotSize : static_cast<size_t>(d.DataSize) + 1;
        bufferSize = std::max(bufferSize, static_cast<size_t>(d.Offset) + width);
    }
    InstallRemoteReports();
    FRemoteStatement->Execute(ToRemoteParams(paramCount, paramDefinitions, recordBuffer, bufferSize), genPlan);
    FExecutionTime = FRemoteStatement->ExecutionTime();
    FRowsAffected = FRemoteStatement->RowsAffected();
    if (genPlan) planText = FRemoteStatement->Plan();
    switch (FStatementType) {
        case stmtkind::StartTransaction: {
            const std::vector<std::string>& tables = FRemoteStatement->TransactionTables();
            FDataDirectory->StartTransaction(true, tables.empty() ? nullptr : &tables);
            break;
        }
        case stmtkind::Commit: FDataDirectory->CommitTransaction(false, true, true); break;
        case stmtkind::Rollback: FDataDirectory->RollbackTransaction(true); break;
        default: break;
    }
    if (FStatementType != stmtkind::Select || !FRemoteStatement->ResultSet()) return;
    if (!FRemoteResult) FRemoteResult = new TDataCursor(*FDataDirectory);
    TDataCursor::SetExpressionEvaluator(CalculateLiveColumn);
    FRemoteResult->OpenRemoteResult(*FRemoteStatement->ResultSet());
    resultSet = FRemoteResult;
}

// The server sends the reports this statement's callbacks listen to.
void TQueryStatement::InstallRemoteReports() {
    TRemoteReportHooks& hooks = FRemoteStatement->Reports();
    hooks = ReportHooksOf(*this, FProgressCallback != nullptr, FSteppedProgressCallback != nullptr,
                          FLogCallback != nullptr, FDataLostCallback != nullptr);
    if (FAbortProgressCallback)
        hooks.AbortProgress = [this](uint16_t percent, bool& abort) { DoAbortProgress(percent, abort); };
}

void TQueryStatement::ResetRemote() {
    // The result cursor lets go of the server's result before the statement frees it (a database
    // that is going frees its registered cursors itself).
    if (FRemoteResult && !FDataDirectory->Freeing())
        delete FRemoteResult;
    else if (FRemoteResult)
        FRemoteResult->Reset();
    FRemoteResult = nullptr;
    FRemoteStatement.reset();
}

}  // namespace korvel
