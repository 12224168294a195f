#pragma once
// The SQL statement handle: one statement of one database, prepared once from text and executed
// any number of times with "?" parameter values. It owns the tokenizer/parser, the verifier, the
// parameter tokens, the plan lines and the top-level parsed query, and forwards progress, log and
// data-loss reports of the execution to five callbacks.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/cursor/cursor.h"
#include "engine/core/database/directory.h"
#include "engine/core/tables/data_file.h"
#include "engine/lib/expr/parser.h"
#include "engine/lib/expr/seams.h"
#include "engine/lib/expr/verifier.h"
#include "engine/lib/support/handles.h"
#include "engine/sql/query/query.h"

namespace korvel {

class TRemoteStatement;

using pAbortProgressCallback = bool (*)(void* clientData, uint16_t percentDone, bool& abort);
// Whether the host wants the running statement stopped (asked often: it must be cheap).
using pCancelCheck = bool (*)(void* clientData);
using pStatementSteppedProgressCallback = pCursorSteppedProgressCallback;
using pStatementLogCallback = pCursorLogCallback;

// The value slot of a BLOB parameter in a caller's record buffer: the flag byte, then the data's
// length and address. The address is a full pointer here; the slot sent to a server keeps its
// 4-byte form (flag, length, then the data itself).
namespace blobparam {
constexpr size_t FlagOffset = 0, LengthOffset = 1, AddressOffset = 5, SlotSize = 13;
// Writes a slot at dest: present (flag 1) or NULL (flag 0), length and address of the data.
void WriteSlot(uint8_t* dest, bool present, uint32_t length, const uint8_t* data);
// The length and address a slot holds.
const uint8_t* ReadSlot(const uint8_t* slot, uint32_t& length);
}  // namespace blobparam

// Callbacks an executing query gives the cursors it drives, with itself as client data: each
// forwards the cursor's report to the query's statement.
bool QueryProgressCallback(void* clientData, uint16_t percentDone);
bool QuerySteppedProgressCallback(void* clientData, const std::string& step, uint16_t percentDone);
bool QueryDataLostCallback(void* clientData, uint8_t cause, const std::string& contextInfo, bool& doContinue,
                           bool& stopAsking);
bool QueryLogCallback(void* clientData, const std::string& logMessage);

class TQueryStatement : public THandleObject, public IDirectoryStatement, public IExprQueryHost {
public:
    // Registers the handle with the database, which frees it when it goes first.
    explicit TQueryStatement(TDataDirectory* owner);
    ~TQueryStatement() override;

    // Frees query, parameter list, parser, verifier and plan; the handle can then only be freed.
    void Reset() override;
    // Gives every installed callback the new client data.
    void CheckCallbacks(void* newClientData) override;
    bool LetGoOfTable(const std::string& tableName) override;

    // Parses and prepares the text; the offsets are those of its first character
    // within the caller's script, so that errors point into the script.
    void PrepareStatement(const std::string& sqlText, int32_t sqlLineOffset = 1, int32_t sqlColumnOffset = 1);
    // Only the parsing part of the preparation: the parsed form can be inspected, not executed.
    void ParseStatement(const std::string& sqlText, int32_t sqlLineOffset = 1, int32_t sqlColumnOffset = 1);
    // Runs the prepared statement; ResultSet is the result cursor of a SELECT, else nil.
    void ExecuteStatement(TDataCursor*& resultSet, uint16_t paramCount, const TFieldDefinition* const* paramDefinitions,
                          const uint8_t* recordBuffer, bool genPlan, std::string& planText, bool sendProgress,
                          bool sendDataLost, bool sendLog);
    // Copies the result of the executed SELECT into a new table of a database, without progress reports.
    void SaveResultToTable(const std::string& newDataDirectoryName, const std::string& newTableName, bool sendProgress);
    // Binds values to the parameter tokens in order; always 0.
    // The parameters' values set NULL, their buffers back to their least size.
    void DropParameterValues();
    uint16_t SetStatementParameters(uint16_t paramCount, const TFieldDefinition* const* paramDefinitions,
                                    const uint8_t* recordBuffer);

    void SetAbortProgressCallback(void* clientData, pAbortProgressCallback callback);
    // A host that stops (a server shutting down) ends its running statements through this check,
    // which the execution asks at every row it produces and at every progress report; they stop
    // as a client's abort stops them.
    void SetCancelCheck(void* clientData, pCancelCheck check);
    bool CancelRequested() const { return FCancelCheck && FCancelCheck(FCancelClientData); }
    void SetProgressCallback(void* clientData, pProgressCallback callback);
    void SetSteppedProgressCallback(void* clientData, pStatementSteppedProgressCallback callback);
    void SetDataLostCallback(void* clientData, pDataLostCallback callback);
    void SetLogCallback(void* clientData, pStatementLogCallback callback);
    void DoAbortProgress(uint16_t percentDone, bool& abort);
    void DoProgress(uint16_t percentDone);
    void DoSteppedProgress(const std::string& step, uint16_t percentDone);
    void DoDataLost(uint8_t cause, const std::string& contextInfo, bool& doContinue, bool& stopAsking);
    void DoLog(const std::string& logMessage);
    bool HasDataLostCallback() const { return FDataLostCallback != nullptr; }

    // 11950 "SQL execution error - %s" with the database's proper name.
    [[noreturn]] void ExecuteError(const std::string& errorMessage);
    // Adds one plan line, wrapped at 80 columns (CR LF at the last blank, comma, hyphen, CR or LF
    // before the limit).
    void AddPlanLine(const std::string& text);

    // Properties.
    TDataDirectory* DataDirectory() const { return FDataDirectory; }
    TDataSession* DataSession() const { return FDataDirectory->DataSession(); }
    std::string ProperDataDirectoryName() const { return FDataDirectory->ProperDataDirectoryName(); }
    bool Connected() const { return DataSession()->Connected(); }
    bool IsEncrypted() const { return DataSession()->IsEncrypted(); }
    bool IsRemote() const { return DataSession()->IsRemote(); }
    uint16_t ProgressPercent() const { return DataSession()->ProgressPercent(); }
    TDataCursor* ResultTable() const { return FDataQuery ? FDataQuery->ResultTable : nullptr; }
    int32_t LocaleID() const { return 0; }
    TExpressionParser* ExpressionParser() const { return FExpressionParser.get(); }
    TExpressionVerifier* ExpressionVerifier() const { return FExpressionVerifier.get(); }
    TDataQuery* DataQuery() const { return FDataQuery.get(); }
    const std::vector<TExpToken*>& ConstantParameters() const { return FConstantParameters; }
    int32_t ParametersCount() const { return FParametersCount; }
    uint8_t StatementType() const { return FStatementType; }
    double ExecutionTime() const { return FExecutionTime; }
    int32_t RowsAffected() const { return FRowsAffected; }
    bool IsLiveResult() const { return FIsLiveResult; }
    bool InPlaceResult() const { return FInplaceResult; }
    bool SelectAllColumns() const { return FSelectAllColumns; }
    const std::string& TableName() const { return FTableName; }
    bool GeneratePlan() const { return FGeneratePlan; }
    const std::vector<std::string>& Plan() const { return FPlan; }
    const std::string& SQLText() const { return FSQLText; }
    int32_t RemoteID() const { return FRemoteID; }
    bool WantLiveResult = false;
    int32_t MaxNumOfRows() const { return FMaxNumOfRows; }
    void SetMaxNumOfRows(int32_t value);

    // IExprQueryHost.
    void AddConstantParameter(TExpToken* parameterToken) override;
    void* CreateSubSelectQuery(void* outerQuery) override;
    std::string ParseSubSelect(void* subQuery, void* callingQuery, TExpressionParser& parser) override;
    void* AddExtraSourceTable(void* query, const std::string& tableName) override;

private:
    // Remote session (remote_statement.cpp): the server prepares and runs the statement; a
    // SELECT's result is read through a cursor of this database standing for the server's result.
    void PrepareRemote(const std::string& sqlText, int32_t sqlLineOffset, int32_t sqlColumnOffset);
    void ExecuteRemote(TDataCursor*& resultSet, uint16_t paramCount, const TFieldDefinition* const* paramDefinitions,
                       const uint8_t* recordBuffer, bool genPlan, std::string& planText);
    void ResetRemote();
    void InstallRemoteReports();

    TDataDirectory* FDataDirectory;
    int32_t FRemoteID = 0;
    std::unique_ptr<TRemoteStatement> FRemoteStatement;
    TDataCursor* FRemoteResult = nullptr;  // registered with the database, freed by ResetRemote
    std::unique_ptr<TExpressionParser> FExpressionParser;
    std::unique_ptr<TExpressionVerifier> FExpressionVerifier;
    std::unique_ptr<TDataQuery> FDataQuery;
    int32_t FParametersCount = 0;
    std::vector<TExpToken*> FConstantParameters;  // nodes of the parsed trees, not owned
    pAbortProgressCallback FAbortProgressCallback = nullptr;
    pCancelCheck FCancelCheck = nullptr;
    void* FCancelClientData = nullptr;
    void* FAbortProgressClientData = nullptr;
    pProgressCallback FProgressCallback = nullptr;
    void* FProgressClientData = nullptr;
    pStatementSteppedProgressCallback FSteppedProgressCallback = nullptr;
    void* FSteppedProgressClientData = nullptr;
    pDataLostCallback FDataLostCallback = nullptr;
    void* FDataLostClientData = nullptr;
    pStatementLogCallback FLogCallback = nullptr;
    void* FLogClientData = nullptr;
    uint8_t FStatementType = 0;
    double FExecutionTime = 0;
    // No row limit unless a caller sets one: a limit of 0 would make every SELECT empty.
    int32_t FMaxNumOfRows = -1;
    bool FIsLiveResult = false;
    bool FInplaceResult = false;
    bool FSelectAllColumns = false;
    std::string FTableName;
    int32_t FRowsAffected = 0;
    bool FGeneratePlan = false;
    std::vector<std::string> FPlan;
    std::string FSQLText;
    int32_t FSQLLineOffset = 1;
    int32_t FSQLColumnOffset = 1;
    bool FPrepared = false;
    bool FExecuting = false;
    // The source cursors were closed for another operation: the next execution prepares again.
    bool FPrepareAgain = false;
};

}  // namespace korvel
