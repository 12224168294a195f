#pragma once
// The query statements of server sessions, seen through a few calls: the SQL processor's rights
// names clash with the configuration's, so that the request handlers reach the statement only
// through this file.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/cursor/cursor.h"

namespace korvel {

class TDataDirectory;
class TQueryStatement;
struct TFieldDefinition;

namespace serverstatement {

// What a prepared or executed statement reports.
struct TStatementInfo {
    uint8_t StatementType = 0;  // 1 SELECT ... 22 RESTORE
    bool IsLiveResult = false;
    bool InPlaceResult = false;
    bool SelectAllColumns = false;
    int32_t ParametersCount = 0;
    std::string TableName;
    std::string SQLText;
    double ExecutionTime = 0;
    int32_t RowsAffected = 0;
    TDataCursor* ResultTable = nullptr;  // a SELECT's, else null
};

// Registers the statement with the database, which frees it if it closes first.
TQueryStatement* Create(TDataDirectory& directory);
void Free(TQueryStatement* statement);
TDataDirectory* DataDirectory(const TQueryStatement& statement);
TStatementInfo Info(const TQueryStatement& statement);
void Prepare(TQueryStatement& statement, const std::string& sql, bool wantLiveResult, int32_t maxRows, int32_t line,
             int32_t column);
void Execute(TQueryStatement& statement, TDataCursor*& resultSet, uint16_t paramCount,
             const TFieldDefinition* const* paramDefinitions, const uint8_t* recordBuffer, bool genPlan,
             std::string& planText, bool sendProgress, bool sendDataLost, bool sendLog);
void SaveResultToTable(TQueryStatement& statement, const std::string& database, const std::string& table,
                       bool sendProgress);
// A statement's progress report that may ask to stop its execution.
using pAbortProgressReport = bool (*)(void* clientData, uint16_t percentDone, bool& abort);

// The reports of one request on a statement: every callback given (null: none) is installed with
// the client data while the object lives; all five are removed when it goes.
class TStatementReports {
public:
    // stopping: whether the server is stopping, which ends the statement as an abort would.
    TStatementReports(TQueryStatement& statement, void* clientData, pAbortProgressReport abortProgress,
                      pProgressCallback progress, pCursorSteppedProgressCallback steppedProgress,
                      pDataLostCallback dataLost, pCursorLogCallback log, bool (*stopping)(void*) = nullptr);
    ~TStatementReports();
    TStatementReports(const TStatementReports&) = delete;
    TStatementReports& operator=(const TStatementReports&) = delete;

private:
    TQueryStatement& FStatement;
};

// Runs ask (waiting for the client's answer to a callback) with the read locks of the SELECT that
// runs on this thread let go, and takes them again after with change detection.
void AskWithoutReadHold(const std::function<void()>& ask);

// The databases of the tables a SELECT, INSERT, UPDATE or DELETE reads or changes (sub-queries
// included), each with the ordinal of the right its use needs: the changed table's insert, update
// or delete, read for every other. Empty for other statements and before preparation.
std::vector<std::pair<TDataDirectory*, uint32_t>> TableRights(const TQueryStatement& statement);


}  // namespace serverstatement
}  // namespace korvel
