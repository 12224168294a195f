#pragma once
// A query statement held by the database server for a remote session: created on one of the
// session's remote databases, prepared with SQL text, executed (any number of times, with
// parameter values), its result saved into a table, and freed. The result of a SELECT is a remote
// cursor the statement owns, read with the cursor requests.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/remote/params.h"
#include "engine/core/remote/remote_cursor.h"

namespace korvel {

class TRemoteStatement {
public:
    explicit TRemoteStatement(TRemoteDatabase& database);
    // Frees the server's statement; a lost connection is not an error here.
    ~TRemoteStatement();
    TRemoteStatement(const TRemoteStatement&) = delete;
    TRemoteStatement& operator=(const TRemoteStatement&) = delete;

    int32_t RemoteID() const { return FRemoteID; }
    // The line and column are those of the text's first character in the caller's script.
    void Prepare(const std::string& sql, bool wantLiveResult = false, int32_t maxNumOfRows = -1,
                 int32_t sqlLineOffset = 1, int32_t sqlColumnOffset = 1);
    void Execute(const std::vector<TRemoteParam>& params = {}, bool genPlan = false);
    // databaseName "Memory" is the server session's own in-memory database; empty, the statement's.
    void SaveResultToTable(const std::string& databaseName, const std::string& tableName);

    // Reports of an execution or a saved result. The server sends those whose hooks are set, by what
    // the statement does: reading or changing rows AbortProgress (the hook may stop the work);
    // ALTER TABLE and CREATE INDEX Progress and DataLost (without it the statement stops rather
    // than lose data); OPTIMIZE, EXPORT and IMPORT Progress; VERIFY, REPAIR and UPGRADE
    // SteppedProgress and Log; saving a result Progress.
    TRemoteReportHooks& Reports() { return FReports; }

    uint8_t StatementType() const { return FStatementType; }
    bool IsLiveResult() const { return FIsLiveResult; }
    bool InPlaceResult() const { return FInPlaceResult; }
    bool SelectAllColumns() const { return FSelectAllColumns; }
    int32_t ParametersCount() const { return FParametersCount; }
    // The table a statement other than SELECT works on.
    const std::string& TableName() const { return FTableName; }
    double ExecutionTime() const { return FExecutionTime; }
    int32_t RowsAffected() const { return FRowsAffected; }
    const std::string& Plan() const { return FPlan; }
    // The tables of a restricted START TRANSACTION.
    const std::vector<std::string>& TransactionTables() const { return FTransactionTables; }
    // A SELECT's result (null for other statements).
    TRemoteCursor* ResultSet() const { return FResult.get(); }

private:
    // Serves a callback of the server while a request of the statement waits for its reply.
    void ServeCallback(uint16_t type);

    TRemoteDatabase& FDatabase;
    TRemoteSession& FSession;
    int32_t FRemoteID = 0;
    uint8_t FStatementType = 0;
    bool FIsLiveResult = false;
    bool FInPlaceResult = false;
    bool FSelectAllColumns = false;
    int32_t FParametersCount = 0;
    std::string FTableName;
    double FExecutionTime = 0;
    int32_t FRowsAffected = 0;
    std::string FPlan;
    std::vector<std::string> FTransactionTables;
    std::unique_ptr<TRemoteCursor> FResult;
    TRemoteReportHooks FReports;
};

}  // namespace korvel
