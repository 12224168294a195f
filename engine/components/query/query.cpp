/*
 * Runs an SQL script held as text: the script is cut into statements one at a time, and each is
 * prepared on the database, given its parameter values and executed. A change to the text resets
 * the scan position and reads the first statement, so text and parameters are ready before
 * anything is prepared. Both opening the dataset and ExecSQL go through RunScript, whose last
 * cursor becomes the dataset's result. The prepared statement is shared state whose life is tied
 * to two database flags, 0 for a run or open cursor and 1 for Prepared. A linked master dataset
 * supplies unbound parameters and causes a rerun when its record changes.
 */
#include "engine/components/query/query.h"

#include "engine/components/database/database.h"
#include "engine/components/instance/engine_instance.h"
#include "engine/components/session/session.h"
#include "engine/sql/statement/statement.h"
#include "engine/lib/support/keys.h"

#include <cctype>

namespace korvel {

using platform::EDatabaseError;

// The handler is the one place where new text takes effect: it rewinds the scan, drops the cursor
// and statement built from the old text, then reads the first statement. Direct edits of the
// string list and SetSQL both end up here.
TKORVELQuery::TKORVELQuery(platform::TComponent* owner) : TKORVELDBDataSet(owner), FParams(this) {
    FSQL.OnChange = [this](platform::TStringList&) {
        ResetPosition();
        Disconnect();
        ReadStatement(FParamCheck);
        DataEvent(platform::TDataEvent::dePropertyChange);
    };
}

TKORVELQuery::~TKORVELQuery() {
    // Unhooked first, so that no change to the list during teardown can run the handler on a
    // half-destroyed query.
    FSQL.OnChange = nullptr;
    try {
        Disconnect();
    } catch (...) {
        // A destructor does not raise: the query goes whether or not it disconnects.
    }
}

void TKORVELQuery::SetSQL(const std::string& text) {
    // Setting the same text again changes nothing, so an open cursor or prepared statement
    // survives it.
    if (text == FSQL.Text()) return;
    Disconnect();
    FSQL.SetText(text);
}

// FPos is where the next scan starts and FLast where the current statement's scan began. The saved
// pair must follow them, because a retry goes back to it.
void TKORVELQuery::ResetPosition() {
    FPos = TScanPosition();
    FLast = TScanPosition();
    FSavePos = FPos;
    FSaveLast = FLast;
}

void TKORVELQuery::ReadStatement(bool rebuild) {
    // Saved before the scan moves FPos, so that a retry in RunScript can scan this same statement
    // again.
    FSavePos = FPos;
    FSaveLast = FLast;
    const std::string script = FSQL.Text();
    if (rebuild) {
        TKORVELParams fresh(this);
        fresh.ParseStatement(script, FPos, FLast, true, FText);
        // The fresh list has one parameter per marker in the new statement. Values are carried
        // over before it replaces FParams, otherwise each rebuild would lose what the caller had
        // set.
        fresh.AssignValues(FParams);
        FParams.Assign(fresh);
    } else {
        // The scan needs a list to run on, but without rebuilding it gets a throwaway one, leaving
        // FParams as the caller defined it.
        TKORVELParams scratch(this);
        scratch.ParseStatement(script, FPos, FLast, false, FText);
    }
}

// The order matters: SetPrepared demands an inactive query, so Close comes first. The last call
// frees a statement that was held without Prepared, since SetPrepared(false) then returns early.
void TKORVELQuery::Disconnect() {
    Close();
    SetPrepared(false);
    FreeStatement();
}

void TKORVELQuery::FreeStatement() {
    // The member is cleared before the delete, so nothing reached from the statement's destructor
    // finds a dying handle. Calling this with no statement is harmless.
    TQueryStatement* h = FStmtHandle;
    FStmtHandle = nullptr;
    delete h;
}

// Frees the statement only when no other flag still needs it. With flags 0 and 1 set (binary 11),
// releasing 0 leaves 10, so a prepared statement stays; with only flag 0 set, the rest is 0 and
// the statement goes.
void TKORVELQuery::ReleaseDatabaseFlag(int flag) {
    // The statement lives on the database: it goes before the database is let go.
    const uint16_t others = static_cast<uint16_t>(DatabaseFlags() & ~(1u << flag));
    if (others == 0) FreeStatement();
    SetDatabaseFlag(flag, false);
}

void TKORVELQuery::SetPrepared(bool value) {
    if (value == FPrepared) return;
    CheckInactive();
    if (value) {
        SetDatabaseFlag(1, true);
        try {
            // A statement that already exists is adopted rather than prepared a second time.
            if (!FStmtHandle) PrepareStatement();
        } catch (...) {
            // FPrepared is still false here, so the flag must be given back or the database would
            // stay held by a query that is not prepared.
            ReleaseDatabaseFlag(1);
            throw;
        }
        FPrepared = true;
    } else {
        // Freed explicitly, because ReleaseDatabaseFlag would keep the statement if another flag
        // were still set.
        FreeStatement();
        FPrepared = false;
        ReleaseDatabaseFlag(1);
    }
}

void TKORVELQuery::CloseForDatabase() {
    // The statement lives on the database's directory: it goes first.
    try {
        Close();
    } catch (...) {
        // The database closes regardless: the statement is freed even when the query fails to close.
    }
    FreeStatement();
    // Written directly, as SetPrepared would call CheckInactive, which can raise when the Close
    // above has failed.
    FPrepared = false;
    TKORVELDBDataSet::CloseForDatabase();
}

void TKORVELQuery::SetMaxRowCount(int32_t value) {
    FMaxRowCount = value;
    // An existing statement gets the limit at once; a later one receives it in PrepareStatement.
    if (FStmtHandle) FStmtHandle->SetMaxNumOfRows(value);
}

void TKORVELQuery::SetReadOnly(bool value) {
    if (value == FReadOnly) return;
    CheckInactive();
    FReadOnly = value;
}

// Prepares FText, the statement last scanned, not the whole script. FStmtHandle is set only after
// success, so a failure leaves the query without a statement.
void TKORVELQuery::PrepareStatement() {
    if (FText.empty()) throw EDatabaseError("No SQL statement available");
    TKORVELDatabase* db = Database();
    if (!db || !db->Handle()) throw EDatabaseError("Cannot perform this operation on a closed database");
    auto* h = new TQueryStatement(db->Handle());
    try {
        h->WantLiveResult = FRequestLive;
        h->SetMaxNumOfRows(FMaxRowCount);
        // The line and column say where the statement's scan began within the whole script, since
        // FText alone has lost that position.
        h->PrepareStatement(FText, FLast.Line, FLast.Column);
    } catch (...) {
        delete h;
        throw;
    }
    FStmtHandle = h;
}

// The bridges are static so they can serve as plain callbacks; clientData carries the query. Here
// the handler can set abort, while without a handler it keeps the value it came with.
bool TKORVELQuery::AbortProgressBridge(void* clientData, uint16_t percentDone, bool& abort) {
    auto* q = static_cast<TKORVELQuery*>(clientData);
    if (q->OnQueryProgress) q->OnQueryProgress(*q, percentDone, abort);
    return true;
}

bool TKORVELQuery::ProgressBridge(void* clientData, uint16_t percentDone) {
    auto* q = static_cast<TKORVELQuery*>(clientData);
    // FActiveProgress points at whichever event RunScript or SaveToTable chose, so one bridge
    // serves several events. It is null outside such a call.
    if (q->FActiveProgress && *q->FActiveProgress) (*q->FActiveProgress)(*q, percentDone);
    return true;
}

bool TKORVELQuery::SteppedBridge(void* clientData, const std::string& step, uint16_t percentDone) {
    auto* q = static_cast<TKORVELQuery*>(clientData);
    if (q->FActiveStepped && *q->FActiveStepped) (*q->FActiveStepped)(*q, step, percentDone);
    return true;
}

bool TKORVELQuery::LogBridge(void* clientData, const std::string& message) {
    auto* q = static_cast<TKORVELQuery*>(clientData);
    if (q->FActiveLog && *q->FActiveLog) (*q->FActiveLog)(*q, message);
    return true;
}

bool TKORVELQuery::DataLostBridge(void* clientData, uint8_t cause, const std::string& contextInfo, bool& doContinue,
                                  bool& stopAsking) {
    auto* q = static_cast<TKORVELQuery*>(clientData);
    if (q->OnDataLost) q->OnDataLost(*q, cause, contextInfo, doContinue, stopAsking);
    return true;
}

// Executes from the statement already read to the end of the script and returns the last
// statement's cursor, or null. Each round prepares, binds, executes, then reads the next
// statement; errors go to OnQueryError, which may continue, abort or retry.
TDataCursor* TKORVELQuery::RunScript() {
    if (FSQL.Count() == 0) throw EDatabaseError("No SQL statement available");
    // Positions are 1-based: in a script of 20 characters, FPos.Pos at 20 still means text is left
    // and 21 means the end.
    const int length = static_cast<int>(FSQL.Text().size());
    if (FStmtHandle && FPos.Pos <= length) {
        // Further statements follow: every statement is prepared afresh.
        if (FPrepared) SetPrepared(false);
        FreeStatement();
    }
    TDataCursor* result = nullptr;
    FRowsAffected = 0;
    FExecutionTime = 0;
    TAbortAction action = aaContinue;
    bool several = false;
    bool startedTransaction = false;
    TKORVELDatabase* db = Database();
    // However the run ends, a script of several statements is left on its first statement again.
    struct TRewind {
        TKORVELQuery& q;
        // Held by reference, because the loop finds out only later whether the script has several
        // statements.
        bool& several;
        ~TRewind() {
            if (!several) return;
            q.FPos = TScanPosition();
            q.FLast = TScanPosition();
            try {
                q.ReadStatement(q.FParamCheck);
            } catch (...) {
                // Runs as the run returns or raises: the run's own result or error stands.
            }
        }
    } rewind{*this, several};
    // Acts only if the script has reached a transaction start with no later commit or rollback, so
    // a transaction opened by the caller before a script without one is left alone.
    auto rollbackOwn = [&] {
        if (startedTransaction && db && db->InTransaction()) db->Rollback();
    };
    for (;;) {
        bool retry = false;
        try {
            try {
                if (!FStmtHandle) PrepareStatement();
            } catch (...) {
                // Noted on failure too, so a script whose first statement cannot be prepared is
                // still rewound.
                several = several || FPos.Pos <= length;
                throw;
            }
            // FPos already stands past the current statement, so remaining text means more follow.
            // Once true it stays true, otherwise the last statement would cancel the rewind.
            several = several || FPos.Pos <= length;
            TQueryStatement& h = *FStmtHandle;
            const uint8_t kind = h.StatementType();
            // Relies on the data statement kinds being numbered without gaps from Select to
            // Delete.
            const bool dml = kind >= stmtkind::Select && kind <= stmtkind::Delete;
            // Its destructor runs as the inner block is left, before the catch blocks below. The
            // callbacks are thus cleared while the statement still exists, ahead of the
            // FreeStatement done for a retry.
            struct TDetach {
                TKORVELQuery& q;
                TQueryStatement& h;
                ~TDetach() {
                    h.SetAbortProgressCallback(nullptr, nullptr);
                    h.SetProgressCallback(nullptr, nullptr);
                    h.SetSteppedProgressCallback(nullptr, nullptr);
                    h.SetLogCallback(nullptr, nullptr);
                    h.SetDataLostCallback(nullptr, nullptr);
                    q.FActiveProgress = nullptr;
                    q.FActiveStepped = nullptr;
                    q.FActiveLog = nullptr;
                }
            } detach{*this, h};
            TProgressEvent* progress = nullptr;
            TSteppedProgressEvent* stepped = nullptr;
            TLogEvent* log = nullptr;
            bool dataLost = false;
            switch (kind) {
                case stmtkind::AlterTable: progress = &OnAlterProgress, dataLost = true; break;
                case stmtkind::OptimizeTable: progress = &OnOptimizeProgress; break;
                case stmtkind::ExportTable: progress = &OnExportProgress; break;
                case stmtkind::ImportTable: progress = &OnImportProgress; break;
                case stmtkind::VerifyTable: stepped = &OnVerifyProgress, log = &OnVerifyLog; break;
                case stmtkind::RepairTable: stepped = &OnRepairProgress, log = &OnRepairLog; break;
                case stmtkind::UpgradeTable: stepped = &OnUpgradeProgress, log = &OnUpgradeLog; break;
                case stmtkind::CreateIndex: progress = &OnIndexProgress, dataLost = true; break;
                default: break;
            }
            bool sendProgress = false, sendLog = false;
            const bool sendDataLost = dataLost && static_cast<bool>(OnDataLost);
            if (dml) {
                if (OnQueryProgress) h.SetAbortProgressCallback(this, &AbortProgressBridge);
                sendProgress = static_cast<bool>(OnQueryProgress);
                // OnGetParams comes before SetMasterParams: a parameter the handler binds is then
                // skipped there and keeps its value instead of the master's.
                if (OnGetParams && FParams.Count() > 0) OnGetParams(*this);
                SetMasterParams();
            }
            if (progress && *progress) {
                FActiveProgress = progress;
                h.SetProgressCallback(this, &ProgressBridge);
                sendProgress = true;
            }
            if (stepped && *stepped) {
                FActiveStepped = stepped;
                h.SetSteppedProgressCallback(this, &SteppedBridge);
                sendProgress = true;
            }
            if (log && *log) {
                FActiveLog = log;
                h.SetLogCallback(this, &LogBridge);
                sendLog = true;
            }
            if (sendDataLost) h.SetDataLostCallback(this, &DataLostBridge);
            if (kind == stmtkind::StartTransaction) startedTransaction = true;
            if (kind == stmtkind::Rollback || kind == stmtkind::Commit) startedTransaction = false;
            // Called before the parameters are packed, so values set in this event still reach the
            // execution.
            if (BeforeExecute) BeforeExecute(*this);
            FPlan.clear();
            // Must outlive ExecuteStatement, which is handed pointers into its definitions and
            // buffer.
            TPackedParams packed;
            FParams.BuildParamDefinitions(packed);
            std::string planText;
            result = nullptr;
            h.ExecuteStatement(result, packed.Count(), packed.Defs(), packed.Data(), FGeneratePlan, planText,
                               sendProgress, sendDataLost, sendLog);
            // Rows and time add up over the whole script, while FPlan keeps just the latest
            // statement's plan.
            FRowsAffected += h.RowsAffected();
            FExecutionTime += h.ExecutionTime();
            FPlan = planText;
        } catch (const platform::EAbort&) {
            // An abort passes straight to the caller and is not offered to OnQueryError.
            throw;
        } catch (const std::exception& e) {
            result = nullptr;
            if (!OnQueryError) {
                rollbackOwn();
                throw;
            }
            OnQueryError(*this, e, action);
            if (action == aaAbort) {
                rollbackOwn();
                throw platform::EAbort("Operation aborted");
            }
            if (action == aaRetry) {
                // Goes back to where the failed statement's scan began and reads it again.
                // ReadStatement saves the same position once more, so repeated retries work, and
                // freeing the statement forces a new prepare.
                FPos = FSavePos;
                FLast = FSaveLast;
                ReadStatement(FParamCheck);
                FreeStatement();
                retry = true;
            }
        }
        // Also reached after an error that the handler answered with continue or retry.
        if (AfterExecute) AfterExecute(*this);
        if (retry) continue;
        if (FPos.Pos > length) break;
        ReadStatement(FParamCheck);
        // Tested before FreeStatement, so when only blank text remains the last executed statement
        // survives and ExecSQL can still ask for its type.
        if (FText.empty()) break;
        FreeStatement();
    }
    if (result && result->ReadOnly()) FReadOnly = true;
    return result;
}

// Runs the script, then opens the dataset if the last statement was a SELECT that gave a cursor.
// Flag 0 holds the database during the run.
void TKORVELQuery::ExecSQL() {
    CheckInactive();
    SetDatabaseFlag(0, true);
    TDataCursor* cursor = nullptr;
    try {
        cursor = RunScript();
    } catch (...) {
        ReleaseDatabaseFlag(0);
        throw;
    }
    if (FStmtHandle && FStmtHandle->StatementType() == stmtkind::Select && cursor) {
        FResultCursor = cursor;
        // Makes CreateHandle hand over this cursor; without it, Open would run the whole script a
        // second time.
        FUseExistingHandle = true;
        try {
            Open();
        } catch (...) {
            FUseExistingHandle = false;
            FResultCursor = nullptr;
            ReleaseDatabaseFlag(0);
            throw;
        }
        FUseExistingHandle = false;
        FResultCursor = nullptr;
        // Flag 0 stays set while the result is open; CloseCursor releases it.
        return;
    }
    ReleaseDatabaseFlag(0);
}

TDataCursor* TKORVELQuery::CreateHandle() {
    if (FUseExistingHandle) return FResultCursor;
    return RunScript();
}

void TKORVELQuery::CloseCursor() {
    // The cursor goes first, since releasing the flag may free the statement that produced it.
    TKORVELDataSet::CloseCursor();
    ReleaseDatabaseFlag(0);
}

void TKORVELQuery::SetDataSource(platform::TDataSource* value) {
    if (value && IsLinkedTo(value)) throw EDatabaseError("Circular data links are not allowed");
    if (value && value->DataSet() == this) throw EDatabaseError("Circular data links are not allowed");
    FDataLink.SetDataSource(value);
}

void TKORVELQuery::SetMasterParams() {
    platform::TDataSet* master = FDataLink.DataSet();
    if (!master) return;
    for (int i = 0; i < FParams.Count(); ++i) {
        // ItemAt gives the first parameter of that name, so a marker used twice, such as ":id",
        // fills the same parameter both times.
        TKORVELParam* p = FParams.ItemAt(i);
        if (p->Bound()) continue;
        p->AssignField(master->FieldByName(FParams.Items(i)->Name()));
        p->SetBound(false);  // follows the master on every run
    }
}

void TKORVELQuery::MasterChanged() {
    platform::TDataSet* master = FDataLink.DataSet();
    if (!Active() || !master) return;
    // A master in dsSetKey state is having search values entered, not moving to another record, so
    // the detail stays as it is.
    if (!master->Active() || master->State() == platform::TDataSetState::dsSetKey) return;
    DisableControls();
    struct TEnable {
        TKORVELQuery& q;
        ~TEnable() { q.EnableControls(); }
    } enable{*this};
    // Close releases flag 0 only, so a prepared single-statement query keeps its statement and
    // merely executes again for each master record. An unprepared one is prepared anew every time.
    Close();
    Open();
}

void TKORVELQuery::GetDetailLinkFields(std::vector<platform::TField*>& masterFields,
                                       std::vector<platform::TField*>& detailFields) {
    // Cleared up front, so without a master both lists come back empty.
    masterFields.clear();
    detailFields.clear();
    platform::TDataSet* master = FDataLink.DataSet();
    if (!master) return;
    for (int i = 0; i < FParams.Count(); ++i) {
        const std::string& name = FParams.Items(i)->Name();
        if (platform::TField* f = master->FindField(name)) {
            masterFields.push_back(f);
            if (platform::TField* own = FindField(name)) detailFields.push_back(own);
        }
    }
}

void TKORVELQueryDataLink::ActiveChanged() { FQuery.MasterChanged(); }
void TKORVELQueryDataLink::RecordChanged(platform::TField* field) {
    // A null field means the record as a whole changed; an edit to a single field does not rerun
    // the query.
    if (!field) FQuery.MasterChanged();
}
void TKORVELQueryDataLink::CheckBrowseMode() {
    if (FQuery.Active()) FQuery.CheckBrowseMode();
}

void TKORVELQuery::SaveToTable(const std::string& newDatabaseName, const std::string& newTableName) {
    // Without an open result there is nothing to save, and the call returns without an error.
    if (!FStmtHandle || !Active()) return;
    FStmtHandle->SetProgressCallback(this, &ProgressBridge);
    FActiveProgress = &OnSaveProgress;
    struct TDetach {
        TKORVELQuery& q;
        ~TDetach() {
            q.FStmtHandle->SetProgressCallback(nullptr, nullptr);
            q.FActiveProgress = nullptr;
        }
    } detach{*this};
    FStmtHandle->SaveResultToTable(newDatabaseName, newTableName, static_cast<bool>(OnSaveProgress));
}

int32_t TKORVELQuery::ImportTable(const std::string& fileName, const platform::TStringList* fields,
                                  const TDelimitedOptions& options) {
    // Checked first because the next line dereferences the cursor handle.
    CheckActive();
    return ImportOnCursor(*Handle(), fileName, fields, options);
}

int32_t TKORVELQuery::ExportTable(const std::string& fileName, const platform::TStringList* fields,
                                  const TDelimitedOptions& options) {
    CheckActive();
    return ExportOnCursor(*Handle(), fileName, fields, options);
}

void TKORVELQuery::LoadFromStream(platform::TStream& source) {
    CheckActive();
    LoadStreamOnCursor(*Handle(), source);
}

void TKORVELQuery::SaveToStream(platform::TStream& dest) {
    CheckActive();
    SaveStreamOnCursor(*Handle(), dest);
}

// Gives 0 without a statement, which is also the case after ExecSQL of a non-SELECT on an
// unprepared query, as the statement is freed at its end.
uint8_t TKORVELQuery::SQLStatementType() const { return FStmtHandle ? FStmtHandle->StatementType() : 0; }
std::string TKORVELQuery::TableName() const {
    return FStmtHandle ? FStmtHandle->TableName() : std::string();
}
int32_t TKORVELQuery::LocaleID() const { return FStmtHandle ? FStmtHandle->LocaleID() : 0; }
bool TKORVELQuery::ResultIsLive() const { return FStmtHandle && FStmtHandle->IsLiveResult(); }

}  // namespace korvel

namespace korvel {

namespace {
// The first table named after FROM (outside quotes and comments): a plain, quoted or bracketed
// name, without its alias.
std::string TableNameFromSQL(const std::string& sql) {
    const size_t n = sql.size();
    size_t i = 0;
    // Dots and slashes count, so a path such as data/orders.dat stays one word, as do bytes from
    // 128 up, which covers UTF-8 letters. The unsigned cast is needed because isalnum is undefined
    // for negative values.
    auto isWordChar = [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return std::isalnum(u) || c == '_' || c == '.' || c == '\\' || c == '/' || u >= 128;
    };
    while (i < n) {
        const char c = sql[i];
        if (c == '\'' || c == '"') {
            const size_t end = sql.find(c, i + 1);
            // An unclosed quote swallows the rest of the text. A doubled quote needs no special
            // case: 'it''s' is skipped as two neighbouring literals.
            i = end == std::string::npos ? n : end + 1;
            continue;
        }
        if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
            while (i < n && sql[i] != '\n' && sql[i] != '\r') ++i;
            continue;
        }
        if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
            const size_t end = sql.find("*/", i + 2);
            i = end == std::string::npos ? n : end + 2;
            continue;
        }
        if (isWordChar(c)) {
            size_t j = i;
            while (j < n && isWordChar(sql[j])) ++j;
            const std::string word = sql.substr(i, j - i);
            i = j;
            // Whole words are compared, so from_date or t.from does not match.
            if (word.size() == 4 && CompareTextNoCase(word, "from") == 0) {
                while (i < n && static_cast<unsigned char>(sql[i]) <= 32) ++i;
                if (i >= n) return {};
                if (sql[i] == '"' || sql[i] == '[') {
                    const char close = sql[i] == '"' ? '"' : ']';
                    const size_t end = sql.find(close, i + 1);
                    // With the opening quote of "Orders" at 5 and the closing one at 12, 12 - 5 -
                    // 1 gives the 6 characters between them.
                    return sql.substr(i + 1, (end == std::string::npos ? n : end) - i - 1);
                }
                size_t k = i;
                while (k < n && isWordChar(sql[k])) ++k;
                return sql.substr(i, k - i);
            }
            continue;
        }
        ++i;
    }
    return {};
}
}  // namespace

// Works on the text alone, so unlike TableName it answers without a prepared statement.
std::string TKORVELQuery::PSGetTableName() { return TableNameFromSQL(FSQL.Text()); }

void TKORVELQuery::PSSetCommandText(const std::string& text) {
    if (!text.empty()) SetSQL(text);
}

platform::TParams* TKORVELQuery::PSGetParams() {
    // The copy is refreshed on each call and stays owned by the query; edits to it reach FParams
    // only through PSSetParams.
    FParams.AssignTo(FPSParams);
    return &FPSParams;
}

void TKORVELQuery::PSSetParams(platform::TParams* params) {
    // A null or empty list leaves the current parameters alone. Close follows either way, so the
    // next open executes with the values now set.
    if (params && params->Count() > 0) FParams.AssignFrom(*params);
    Close();
}

}  // namespace korvel
