/*
 * Carries one SQL statement from its text to its result: parsing builds a new query tree,
 * preparation readies it, and execution copies parameter values into the tree's tokens before
 * running it. For a remote session the same entry points branch off early and leave the work to
 * the server. Reports from a running query come back through the free callback functions to its
 * statement, which hands them to whatever callbacks the caller has set. PrepareStatement does its
 * own parsing, and execution raises an error unless FPrepared is set. FPrepareAgain makes the next
 * execution repeat the preparation after LetGoOfTable has closed the source cursors.
 */
#include "engine/sql/statement/statement.h"

#include "engine/core/files/memory_budget.h"

#include "engine/core/remote/remote_statement.h"

#include <cstring>

#include "engine/core/engine/engine.h"
#include "engine/core/engine/errors.h"
#include "engine/core/fulltext/expr_cursor.h"
#include "engine/lib/support/engine_error.h"
#include "engine/lib/support/keys.h"
#include "engine/sql/select/select.h"
#include "platform/runtime/exceptions.h"

namespace korvel {

namespace blobparam {
// Stores the address of data, not its bytes, so that memory must stay in place until the slot has
// been read for the last time. The fields go in by memcpy because a packed buffer gives no promise
// of alignment, and the address takes 64 bits whatever the pointer width.
void WriteSlot(uint8_t* dest, bool present, uint32_t length, const uint8_t* data) {
    dest[FlagOffset] = present ? 1 : 0;
    std::memcpy(dest + LengthOffset, &length, sizeof length);
    const uint64_t address = reinterpret_cast<uintptr_t>(data);
    std::memcpy(dest + AddressOffset, &address, sizeof address);
}

// Hands back length and address as stored, without looking at the presence flag. The caller has to
// test for null, for a length of zero and for a missing address.
const uint8_t* ReadSlot(const uint8_t* slot, uint32_t& length) {
    uint64_t address = 0;
    std::memcpy(&length, slot + LengthOffset, sizeof length);
    std::memcpy(&address, slot + AddressOffset, sizeof address);
    return reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(address));
}
}  // namespace blobparam

namespace {

// Runs a step of a statement. The expression engine raises the platform's arithmetic errors (a
// float or currency result beyond its range, an invalid floating-point operation); they leave the
// statement as its execution error with the platform's text, so every caller gets an engine code.
// The unwinding has already undone the statement's own changes, as for any other error.
template <class Step>
void RunStep(TQueryStatement& statement, Step&& step) {
    try {
        step();
    } catch (const platform::EOverflow& e) {
        statement.ExecuteError(e.what());
    } catch (const platform::EInvalidOp& e) {
        statement.ExecuteError(e.what());
    }
}

// Calls f on every source table of query and of the queries inside it.
template <class F>
void ForEachSourceTable(TDataQuery& query, F&& f) {
    for (auto& table : query.SourceTables) f(*table);
    for (auto& table : query.ExtraTables) f(*table);
    // f goes down as an lvalue, so one callable with its captured state serves all nested queries.
    for (auto& sub : query.SubQueries) ForEachSourceTable(*sub, f);
    for (auto& part : query.MergeQueries) ForEachSourceTable(*part, f);
}

// Sets a flag for the statement's run, cleared whatever the way out.
struct TRunning {
    bool& Flag;
    // The earlier value is put back instead of a plain false, so that a nested run does not clear
    // the flag while the outer one is still going.
    bool Was;
    explicit TRunning(bool& flag) : Flag(flag), Was(flag) { Flag = true; }
    ~TRunning() { Flag = Was; }
    // A copy would restore the flag when it went out of scope, before the run had ended.
    TRunning(const TRunning&) = delete;
    TRunning& operator=(const TRunning&) = delete;
};

}  // namespace

// clientData must be the TDataQuery itself, since the cast cannot check it. The fixed true result
// carries no decision; a wish to stop travels through DoAbortProgress.
bool QueryProgressCallback(void* clientData, uint16_t percentDone) {
    static_cast<TDataQuery*>(clientData)->QueryStatement()->DoProgress(percentDone);
    return true;
}

bool QuerySteppedProgressCallback(void* clientData, const std::string& step, uint16_t percentDone) {
    static_cast<TDataQuery*>(clientData)->QueryStatement()->DoSteppedProgress(step, percentDone);
    return true;
}

bool QueryDataLostCallback(void* clientData, uint8_t cause, const std::string& contextInfo, bool& doContinue,
                           bool& stopAsking) {
    static_cast<TDataQuery*>(clientData)->QueryStatement()->DoDataLost(cause, contextInfo, doContinue, stopAsking);
    return true;
}

bool QueryLogCallback(void* clientData, const std::string& logMessage) {
    static_cast<TDataQuery*>(clientData)->QueryStatement()->DoLog(logMessage);
    return true;
}

// Goes through DoAbortProgress, so a pending cancel request sets abort even when no abort callback
// is installed.
void TDataQuery::ReportProgress(uint16_t percentDone, bool& abort) {
    FQueryStatement->DoAbortProgress(percentDone, abort);
}

bool TDataQuery::CancelRequested() const { return FQueryStatement->CancelRequested(); }

TQueryStatement::TQueryStatement(TDataDirectory* owner) : FDataDirectory(owner) {
    FDataQuery = std::make_unique<TDataQuery>(this);
    FExpressionParser = std::make_unique<TExpressionParser>(this, this);
    FExpressionVerifier = std::make_unique<TExpressionVerifier>(this);
    FExpressionVerifier->SetQueryHost(this);
    FDataDirectory->AddQueryStatement(this);
    InstallSqlEvalServices();
}

namespace {

// Statements that end work or give memory back: no bound on what their session holds refuses
// them, so that a session past one can always settle its transaction and free what it holds.
bool GivesBack(uint8_t kind) {
    switch (kind) {
        case stmtkind::Delete:
        case stmtkind::EmptyTable:
        case stmtkind::DropTable:
        case stmtkind::RenameTable:
        case stmtkind::DropIndex:
        case stmtkind::Rollback:
        case stmtkind::Commit:
            return true;
        // A statement kind that is not listed above is subject to the memory check, both when
        // prepared and when executed.
        default:
            return false;
    }
}

}  // namespace

// The statement leaves the directory before it is torn down, so the directory does not keep a
// statement whose query and parser are gone.
TQueryStatement::~TQueryStatement() {
    FDataDirectory->RemoveQueryStatement(this);
    Reset();
}

// Once this has run, ParseStatement refuses the handle, because the parser it needs is not created
// again.
void TQueryStatement::Reset() {
    ResetRemote();
    // The query first: its trees hold the parameter tokens.
    FConstantParameters.clear();
    FDataQuery.reset();
    FExpressionParser.reset();
    FExpressionVerifier.reset();
    FPlan.clear();
    FPrepared = false;
    FPrepareAgain = false;
}

// Only callbacks that are set receive the new client data. The cancel check is not among them and
// keeps the data given to SetCancelCheck.
void TQueryStatement::CheckCallbacks(void* newClientData) {
    if (FAbortProgressCallback) FAbortProgressClientData = newClientData;
    if (FProgressCallback) FProgressClientData = newClientData;
    if (FSteppedProgressCallback) FSteppedProgressClientData = newClientData;
    if (FDataLostCallback) FDataLostClientData = newClientData;
    if (FLogCallback) FLogClientData = newClientData;
}

// Works in two passes: the first looks for an open cursor on the table, the second closes the
// cursors of all source tables in the query, not just the matching one, because the whole tree is
// rebuilt at the next execution. A false return means nothing was changed.
bool TQueryStatement::LetGoOfTable(const std::string& tableName) {
    if (FExecuting || !FPrepared || !FDataQuery || IsRemote()) return false;
    bool reads = false;
    ForEachSourceTable(*FDataQuery, [&](TSourceTable& table) {
        const TDataCursor* c = table.Cursor;
        // Comparing the directory's address keeps a table of the same name in another database
        // from counting as a match.
        if (c && c->IsOpen() && &c->DataDirectory() == FDataDirectory && CompareTextNoCase(c->TableName(), tableName) == 0)
            reads = true;
    });
    // A live result is a source table's cursor, which the caller may still be reading.
    if (!reads || FDataQuery->LiveResult) return false;
    // The last execution's result stays readable until the next execution, which prepares again
    // against the table as it is then.
    ForEachSourceTable(*FDataQuery, [](TSourceTable& table) {
        table.ExprCursor.reset();
        table.RowInCursor = false;
        if (!table.Cursor) return;
        try {
            table.Cursor->CloseCursor(true);
        } catch (...) {
            // The cursor goes in any case; a table it could not close is still in use.
        }
        delete table.Cursor;
        table.Cursor = nullptr;
    });
    // FPrepared stays true, so the next ExecuteStatement passes its check and then prepares from
    // the saved FSQLText and offsets.
    FPrepareAgain = true;
    return true;
}

void TQueryStatement::SetMaxNumOfRows(int32_t value) {
    if (value == FMaxNumOfRows) return;
    // Kept here as well as in the query, because ParseStatement builds a new query and copies the
    // limit from this field for a SELECT.
    FMaxNumOfRows = value;
    if (FDataQuery) FDataQuery->MaxNumOfRows = value;
}

void TQueryStatement::PrepareStatement(const std::string& sqlText, int32_t sqlLineOffset, int32_t sqlColumnOffset) {
    if (IsRemote()) {
        PrepareRemote(sqlText, sqlLineOffset, sqlColumnOffset);
        return;
    }
    ParseStatement(sqlText, sqlLineOffset, sqlColumnOffset);
    // ParseStatement ends with FPrepared set. It is taken back here so that a statement whose
    // preparation fails cannot be executed.
    FPrepared = false;
    try {
        RunStep(*this, [&] {
            FDataQuery->PrepareQuery();
            // What the preparation took (constants sized by the verifier included) is measured
            // here: a refusal leaves the statement empty, as any failed preparation.
            if (!GivesBack(FStatementType)) TMemoryCheck::SafePoint();
        });
    } catch (...) {
        // A failed preparation leaves nothing open: source tables and result table go.
        FConstantParameters.clear();
        // A new empty query takes the place of the failed one, which frees what that one held and
        // keeps FDataQuery non-null.
        FDataQuery = std::make_unique<TDataQuery>(this);
        throw;
    }
    // ParseStatement has copied both flags already; they are read again to show the query as
    // PrepareQuery left it.
    FIsLiveResult = FDataQuery->LiveResult;
    FInplaceResult = FDataQuery->InPlaceResult;
    FPrepared = true;
}

void TQueryStatement::ParseStatement(const std::string& sqlText, int32_t sqlLineOffset, int32_t sqlColumnOffset) {
    if (!FExpressionParser) ExecuteError("The statement has been reset and cannot be prepared");
    // The server parses a remote session's statements as it prepares them.
    if (IsRemote()) {
        PrepareRemote(sqlText, sqlLineOffset, sqlColumnOffset);
        return;
    }
    // A handle prepared again starts from an empty query.
    FConstantParameters.clear();
    FDataQuery = std::make_unique<TDataQuery>(this);
    // Stays false until the last line of this method, so an error while parsing leaves a handle
    // that refuses to execute.
    FPrepared = false;
    FPrepareAgain = false;
    FStatementType = 0;
    FTableName.clear();
    FSQLText = sqlText;
    FSQLLineOffset = sqlLineOffset;
    FSQLColumnOffset = sqlColumnOffset;

    TExpressionParser& parser = *FExpressionParser;
    parser.ErrorCode = KORVEL_SQLPARSE;
    parser.ErrorDBName = ProperDataDirectoryName();
    parser.ErrorTableName.clear();
    parser.ErrorContext = "SQL statement";
    // Has to be set for each parse, since the query object was replaced above and the earlier
    // pointer no longer leads to a live one.
    parser.ObjectContext = FDataQuery.get();
    parser.SetExpression(sqlText, sqlLineOffset, sqlColumnOffset);
    parser.NextToken();
    TExpressionVerifier& verifier = *FExpressionVerifier;
    verifier.ErrorCode = KORVEL_SQLPARSE;
    verifier.ErrorDBName = parser.ErrorDBName;
    verifier.ErrorTableName.clear();
    verifier.ErrorContext = parser.ErrorContext;

    // The null argument marks the outermost query; a sub-select receives its calling query through
    // ParseSubSelect.
    FDataQuery->ParseQuery(nullptr);
    FStatementType = FDataQuery->QueryType;
    if (FStatementType == stmtkind::Select) {
        FDataQuery->WantLiveResult = WantLiveResult;
        FDataQuery->MaxNumOfRows = FMaxNumOfRows;
    } else {
        // The caller's settings are copied for a SELECT only: an FMaxNumOfRows of 10 set earlier
        // is not carried into an INSERT.
        FDataQuery->WantLiveResult = true;
        FDataQuery->MaxNumOfRows = -1;
    }
    FIsLiveResult = FDataQuery->LiveResult;
    FInplaceResult = FDataQuery->InPlaceResult;
    FSelectAllColumns = FDataQuery->SelectAllColumns;
    FParametersCount = static_cast<int32_t>(FConstantParameters.size());
    // Both range tests depend on the numeric order of the stmtkind values. A new kind placed
    // between Insert and Delete, or between CreateTable and DropIndex, would be treated as one of
    // that group.
    if (FStatementType >= stmtkind::Insert && FStatementType <= stmtkind::Delete) {
        if (TSourceTable* target = FDataQuery->MasterSourceTable()) FTableName = target->TableName();
    } else if (FStatementType >= stmtkind::CreateTable && FStatementType <= stmtkind::DropIndex) {
        // The table the statement works on, as its cursor will name it: no folder, no data extension.
        FTableName = ExtractFileBaseName(FDataQuery->ResultTableName, ExprDataExtension());
    }
    FPrepared = true;
}

void TQueryStatement::ExecuteStatement(TDataCursor*& resultSet, uint16_t paramCount,
                                       const TFieldDefinition* const* paramDefinitions, const uint8_t* recordBuffer,
                                       bool genPlan, std::string& planText, bool, bool, bool) {
    // Both outputs are emptied before anything can fail, so an error does not leave the caller
    // with the result or plan of an earlier run.
    resultSet = nullptr;
    planText.clear();
    if (IsRemote()) {
        ExecuteRemote(resultSet, paramCount, paramDefinitions, recordBuffer, genPlan, planText);
        return;
    }
    if (!FDataQuery || !FPrepared) ExecuteError("The statement has not been prepared");
    // Set before the repeated preparation, so that LetGoOfTable refuses to close cursors during
    // that step as well as during the run.
    TRunning running(FExecuting);
    // Must come before the parameters are set: parsing discards the old tokens, and values copied
    // into them would be lost.
    if (FPrepareAgain) PrepareStatement(FSQLText, FSQLLineOffset, FSQLColumnOffset);
    FGeneratePlan = genPlan;
    FPlan.clear();
    if (paramCount > 0) SetStatementParameters(paramCount, paramDefinitions, recordBuffer);
    // Refused before it runs, with what it was given measured; the values given then go, so that
    // they hold no memory.
    if (!GivesBack(FStatementType)) {
        try {
            TMemoryCheck::SafePoint();
        } catch (...) {
            if (paramCount > 0) DropParameterValues();
            throw;
        }
    }
    bool completed = false;
    RunStep(*this, [&] { completed = FDataQuery->ExecuteQuery(); });
    // A SELECT hands over its ResultTable even when ExecuteQuery returns false; for other kinds
    // resultSet stays null.
    TDataCursor* result = completed || FStatementType == stmtkind::Select ? FDataQuery->ResultTable : nullptr;
    if (FStatementType == stmtkind::Select) resultSet = result;
    FExecutionTime = FDataQuery->ExecutionTime;
    FRowsAffected = FDataQuery->RowsAffected;
    // Reached only when the run raised no error; a false return from ExecuteQuery does not hold
    // the call back.
    if (TDataEngine* engine = DataSession()->DataEngine())
        engine->SQLTrigger(DataSession(), FDataDirectory, FStatementType, FSQLText, FExecutionTime, FRowsAffected);
    if (genPlan)
        for (const std::string& line : FPlan) planText += line + "\r\n";
}

void TQueryStatement::SaveResultToTable(const std::string& newDataDirectoryName, const std::string& newTableName,
                                        bool) {
    if (IsRemote()) {
        if (!FRemoteStatement || !FPrepared) ExecuteError("The statement has not been prepared");
        InstallRemoteReports();
        FRemoteStatement->SaveResultToTable(newDataDirectoryName, newTableName);
        return;
    }
    if (!FDataQuery || !FPrepared) ExecuteError("The statement has not been prepared");
    // Marks the statement as busy while it copies, so LetGoOfTable cannot close its source cursors
    // midway.
    TRunning running(FExecuting);
    // A local handle copies without progress reports, whatever the caller asked.
    FDataQuery->SaveResultToTable(newDataDirectoryName, newTableName, false);
}

// Matches values to tokens by position and stops at the shorter list: three values for two tokens
// fill two, and one value for two tokens leaves the second as it was. The return value is 0 in all
// cases.
uint16_t TQueryStatement::SetStatementParameters(uint16_t paramCount, const TFieldDefinition* const* paramDefinitions,
                                                 const uint8_t* recordBuffer) {
    for (size_t i = 0; i < paramCount && i < FConstantParameters.size(); ++i) {
        const TFieldDefinition& d = *paramDefinitions[i];
        TExpToken& t = *FConstantParameters[i];
        const uint8_t* slot = recordBuffer + d.Offset;
        t.DataType = d.DataType;
        t.SubType = d.SubType;
        t.IsNull = slot[0] == 0;
        if (d.DataType != exprtype::Blob) {
            // The size is set before Value() is written to, so that the token has room for the
            // bytes. A null value is copied too; IsNull is what marks it.
            t.SetDataSize(d.DataSize);
            t.DataDecimals = d.DataDecimals;
            std::memcpy(t.Value(), slot + 1, d.DataSize);
            continue;
        }
        uint32_t length = 0;
        const uint8_t* data = blobparam::ReadSlot(slot, length);
        // A length above zero needs an address, while an empty BLOB may come without one. The
        // length is compared as unsigned, before it is converted to a signed size below.
        if (length > static_cast<uint32_t>(TExpressionVerifier::MaxValueSize) || (length > 0 && !data))
            ExecuteError("Invalid BLOB parameter value");
        const bool memo = d.SubType == exprsubtype::Memo;
        // A memo takes one byte more for a closing zero: length 5 gives size 6 with the zero at
        // index 5. An empty memo is therefore one byte long, while any other empty BLOB has size
        // 0.
        t.SetDataSize(static_cast<int32_t>(length + (memo ? 1 : 0)));
        t.DataDecimals = 0;
        if (length > 0) std::memcpy(t.Value(), data, length);
        if (memo) t.Value()[length] = 0;
    }
    return 0;
}

// The tokens themselves stay in the list, so the next execution can fill them again; until then
// they read as null.
void TQueryStatement::DropParameterValues() {
    for (TExpToken* t : FConstantParameters) {
        t->IsNull = true;
        t->SetDataSize(0);
    }
}

// Passing a null callback here or in the setters below turns that report off, because the matching
// Do method tests the pointer before calling.
void TQueryStatement::SetAbortProgressCallback(void* clientData, pAbortProgressCallback callback) {
    FAbortProgressClientData = clientData;
    FAbortProgressCallback = callback;
}
void TQueryStatement::SetProgressCallback(void* clientData, pProgressCallback callback) {
    FProgressClientData = clientData;
    FProgressCallback = callback;
}
void TQueryStatement::SetSteppedProgressCallback(void* clientData, pStatementSteppedProgressCallback callback) {
    FSteppedProgressClientData = clientData;
    FSteppedProgressCallback = callback;
}
void TQueryStatement::SetDataLostCallback(void* clientData, pDataLostCallback callback) {
    FDataLostClientData = clientData;
    FDataLostCallback = callback;
}
void TQueryStatement::SetLogCallback(void* clientData, pStatementLogCallback callback) {
    FLogClientData = clientData;
    FLogCallback = callback;
}

void TQueryStatement::DoAbortProgress(uint16_t percentDone, bool& abort) {
    if (FAbortProgressCallback) FAbortProgressCallback(FAbortProgressClientData, percentDone, abort);
    // Tested after the callback and only ever raising abort, so a callback that sets it to false
    // cannot override a cancel request.
    if (CancelRequested()) abort = true;
}

void TQueryStatement::SetCancelCheck(void* clientData, pCancelCheck check) {
    FCancelClientData = clientData;
    FCancelCheck = check;
}
void TQueryStatement::DoProgress(uint16_t percentDone) {
    if (FProgressCallback) FProgressCallback(FProgressClientData, percentDone);
}
void TQueryStatement::DoSteppedProgress(const std::string& step, uint16_t percentDone) {
    if (FSteppedProgressCallback) FSteppedProgressCallback(FSteppedProgressClientData, step, percentDone);
}
// Without a callback, doContinue and stopAsking keep the values they came in with, so the caller
// has to give them a meaningful default.
void TQueryStatement::DoDataLost(uint8_t cause, const std::string& contextInfo, bool& doContinue, bool& stopAsking) {
    if (FDataLostCallback) FDataLostCallback(FDataLostClientData, cause, contextInfo, doContinue, stopAsking);
}
void TQueryStatement::DoLog(const std::string& logMessage) {
    if (FLogCallback) FLogCallback(FLogClientData, logMessage);
}

// Callers count on this not returning: after a failed check they go straight on to use what the
// check was guarding.
void TQueryStatement::ExecuteError(const std::string& errorMessage) {
    TErrorContext context;
    context.DatabaseName = ProperDataDirectoryName();
    context.Message = errorMessage;
    RaiseError(KORVEL_SQLEXEC, context);
}

// Wraps text into lines of at most 80 characters, not counting line breaks, and stores the result
// as a single FPlan entry. ExecuteStatement adds the line break after the entry.
void TQueryStatement::AddPlanLine(const std::string& text) {
    constexpr size_t kWidth = 80;
    std::string rest = text;
    std::string wrapped;
    while (rest.size() > kWidth) {
        // A break already within the first 80 characters ends the piece there, so the width is
        // counted afresh from the start of each line.
        const size_t lineBreak = rest.find_first_of("\r\n");
        if (lineBreak != std::string::npos && lineBreak < kWidth) {
            size_t after = lineBreak + 1;
            // Takes a \r\n pair whole; split, its \n would open the remaining text and be handled
            // as a further line break.
            if (rest[lineBreak] == '\r' && after < rest.size() && rest[after] == '\n') ++after;
            wrapped += rest.substr(0, after);
            rest.erase(0, after);
            continue;
        }
        size_t cut = kWidth;
        // Searches backwards from index 79 and cuts after the separator, which stays at the end of
        // its line: a space at index 75 gives a cut of 76. With no separator found the cut stays
        // at 80, even inside a word. The cut is at least 2, so the rest shrinks and the loop ends.
        for (size_t i = kWidth - 1; i > 0; --i) {
            if (rest[i] == ' ' || rest[i] == ',' || rest[i] == '-') {
                cut = i + 1;
                break;
            }
        }
        wrapped += rest.substr(0, cut) + "\r\n";
        rest.erase(0, cut);
    }
    wrapped += rest;
    FPlan.push_back(std::move(wrapped));
}

// Tokens are kept in the order they are added, which is the order parameter values must arrive in.
// The pointers do not own the tokens, so the list is cleared each time before the query is
// replaced.
void TQueryStatement::AddConstantParameter(TExpToken* parameterToken) { FConstantParameters.push_back(parameterToken); }

void* TQueryStatement::CreateSubSelectQuery(void* outerQuery) {
    auto* outer = static_cast<TDataQuery*>(outerQuery);
    auto sub = std::make_unique<TDataQuery>(this);
    sub->WantLiveResult = true;
    sub->SubSelectType = stSubSelect;
    // Taken before the move leaves sub empty. The outer query owns the new one, and the returned
    // pointer is good only while that owner keeps it.
    TDataQuery* result = sub.get();
    outer->AddSubQuery(std::move(sub));
    return result;
}

std::string TQueryStatement::ParseSubSelect(void* subQuery, void* callingQuery, TExpressionParser&) {
    auto* sub = static_cast<TDataQuery*>(subQuery);
    sub->ParseQuery(static_cast<TDataQuery*>(callingQuery));
    return sub->StatementText;
}

// The table goes into ExtraTables, which ForEachSourceTable also visits, so LetGoOfTable finds and
// closes its cursor like any other. The query owns the table, and the returned pointer must be
// cast back to TSourceTable. A null query gives null.
void* TQueryStatement::AddExtraSourceTable(void* query, const std::string& tableName) {
    if (!query) return nullptr;
    auto* q = static_cast<TDataQuery*>(query);
    auto table = std::make_unique<TSourceTable>(q);
    table->SetTableName(tableName);
    TSourceTable* result = table.get();
    result->RegisterNamedOnly();
    q->ExtraTables.push_back(std::move(table));
    return result;
}

}  // namespace korvel
