// The main server's statement requests: a client creates a query statement on one of its
// databases, prepares it with SQL text, executes it with parameter values, saves a result into a
// table and frees it. The result of a SELECT is a cursor of the session that the client reads
// with the cursor requests.
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/core/cursor/cursor.h"
#include "engine/core/database/directory.h"
#include "engine/core/engine/errors.h"
#include "engine/core/engine/request_codes.h"
#include "engine/core/files/session.h"
#include "engine/components/session/remote_params.h"
#include "engine/core/remote/params.h"
#include "engine/core/remote/replies.h"
#include "engine/core/remote/requests.h"
#include "engine/core/tables/data_file.h"
#include "engine/lib/support/engine_error.h"
#include "engine/lib/support/keys.h"
#include "engine/lib/support/types.h"
#include "engine/server/config/configuration.h"
#include "engine/server/data/data_server.h"
#include "engine/server/data/server_session.h"
#include "engine/server/data/server_statement.h"
#include "engine/server/data/server_thread.h"
#include "engine/server/log/server_log.h"
#include "engine/sql/query/query.h"

namespace korvel {

namespace {


bool IsMemoryName(const std::string& name) { return CompareTextNoCase(name, "Memory") == 0; }

// What a statement holds in memory as the session's budget counts it: a statement created (a few
// kilobytes), and once prepared, what preparing builds (a prepared statement takes some tens of
// kilobytes) with its text and what parsing and planning make of it (several times the text:
// tokens, expression trees, the plan). A SELECT's result files count on their own as they grow.
constexpr int64_t kStatementBytes = 4 << 10;
constexpr int64_t kPreparedBytes = 64 << 10;
constexpr int64_t kPreparedBytesPerTextByte = 8;
int64_t PreparedBytes(const std::string& sql) {
    return kPreparedBytes + kPreparedBytesPerTextByte * static_cast<int64_t>(sql.size());
}

}  // namespace

namespace {

TServerSession::TStatementEntry& StatementEntry(TServerSession& session, int32_t handle) {
    TServerSession::TStatementEntry* entry = session.FindStatement(handle);
    if (!entry) RaiseError(KORVEL_REMOTEINVREQUEST);
    return *entry;
}

// The rights on a SELECT's result: the user's on a live result's database, else all of them
// (a canned result is the statement's own table). A live result is a cursor on the user's table:
// a user who may not write it gets it read-only, as a cursor of the user's own would be, so that
// it takes no table or record lock that writers would wait for.
void SetResultRights(TConfiguration& config, const std::string& user, const serverstatement::TStatementInfo& info,
                     TDataCursor& result) {
    TDataDirectory& directory = result.DataDirectory();
    const bool userRights = info.IsLiveResult && !IsMemoryName(directory.Name());
    const int32_t rights = userRights ? config.GetDatabaseRights(user, directory.Name()) : TConfiguration::GetAdminRights();
    directory.SetServerRights(rights);
    if (userRights && (rights & RightMask(drInsert, drUpdate, drDelete)) == 0) result.SetReadOnly(true);
}

// SQL checks the rights of definition statements itself; those of reading and changing
// statements are checked here, on every table's database.
void CheckTableRights(TServerSession& session, TQueryStatement& statement) {
    for (const auto& [directory, right] : serverstatement::TableRights(statement)) session.CheckRight(directory, right);
    // A transaction locks what it touches against other users: a reader starts none.
    if (serverstatement::Info(statement).StatementType == stmtkind::StartTransaction)
        session.CheckAnyRight(serverstatement::DataDirectory(statement), RightMask(drInsert, drUpdate, drDelete));
}

}  // namespace

TResultSetItems TServerThread::ResultSetItems(TServerSession& session, const serverstatement::TStatementInfo& info,
                                              TDataCursor& result, bool withTable) {
    TResultSetItems items;
    items.Handle = result.Handle();
    items.TableName = result.TableName();
    items.Exclusive = result.Exclusive();
    items.Temporary = result.Temporary();
    items.ResultSet = result.ResultSet();
    items.SourceTable = result.SourceTable();
    items.Cursor = OpenedCursorItems(result, session, withTable);
    if (info.IsLiveResult && !info.SelectAllColumns)
        for (int32_t pos = 1; pos <= result.FieldCount(); ++pos) {
            const TFieldDefinition* d = result.GetFieldDefinitionByPos(pos);
            items.Fields.push_back(d ? *d : TFieldDefinition{});
        }
    return items;
}

void TServerThread::OnCreateStatement(uint16_t, TServerSession& session) {
    TDataSession& data = session.DataSession();
    TDataDirectory& directory = GetDataDirectory(data, UnpackValue<int32_t>());
    TQueryStatement* statement = serverstatement::Create(directory);
    int32_t handle = 0;
    try {
        handle = session.AddStatement(*statement);
    } catch (...) {
        serverstatement::Free(statement);
        throw;
    }
    try {
        // Not refused here: a session past a bound still makes the statement that settles its
        // transaction (COMMIT, ROLLBACK); its preparation's check refuses any other.
        session.ChargeStatement(*session.FindStatement(handle), kStatementBytes, true);
    } catch (...) {
        session.FreeStatement(*session.FindStatement(handle));
        throw;
    }
    ReplyValue<int32_t>(handle);
}

void TServerThread::OnPrepareStatement(uint16_t, TServerSession& session) {
    const std::string& user = session.UserName();
    TConfiguration& config = FServer.Configuration();
    TServerSession::TStatementEntry& entry = StatementEntry(session, UnpackValue<int32_t>());
    TQueryStatement& statement = *entry.Statement;
    TPrepareRequest request;
    request.DecodeFrom(RequestMessage(), ClientVersion());
    RequestDecoded();
    // A new preparation frees the previous result. What it will hold is counted first.
    session.SetStatementResult(entry, nullptr);
    // Counted whatever the bounds: the check at the end of the preparation refuses it past them,
    // unless it settles a transaction or gives memory back.
    session.ChargeStatement(entry, PreparedBytes(request.SQL), true);
    try {
        serverstatement::Prepare(statement, request.SQL, request.WantLiveResult, request.MaxRows, request.Line,
                                 request.Column);
    } catch (...) {
        // A failed preparation leaves an empty statement.
        try {
            session.ChargeStatement(entry, kStatementBytes);
        } catch (...) {
            // At the limit the larger count stays until the statement is prepared again or freed.
        }
        throw;
    }
    CheckTableRights(session, statement);
    const serverstatement::TStatementInfo info = serverstatement::Info(statement);
    TDataCursor* result = info.ResultTable;
    if (result) {
        SetResultRights(config, user, info, *result);
        session.SetStatementResult(entry, result);
    }
    TPrepareReply reply;
    reply.StatementType = info.StatementType;
    reply.IsLiveResult = info.IsLiveResult;
    reply.InPlaceResult = info.InPlaceResult;
    reply.SelectAllColumns = info.SelectAllColumns;
    reply.ParametersCount = info.ParametersCount;
    if (result) {
        // A live result's table may already be the client's; a copy is always new to it.
        if (info.IsLiveResult) {
            reply.DatabaseName = result->DataDirectory().Name();
            reply.DatabaseHandle = result->DataDirectory().Handle();
        }
        reply.Result = ResultSetItems(session, info, *result, !info.IsLiveResult || session.CursorsOnTable(*result) == 0);
    } else {
        reply.TableName = info.TableName;
    }
    ReplyWith([&] { reply.EncodeTo(ReplyMessage(), ClientVersion()); });
}

void TServerThread::OnExecuteStatement(uint16_t, TServerSession& session) {
    const std::string& user = session.UserName();
    TConfiguration& config = FServer.Configuration();
    TServerSession::TStatementEntry& entry = StatementEntry(session, UnpackValue<int32_t>());
    TQueryStatement& statement = *entry.Statement;
    TExecuteRequest request;
    request.DecodeFrom(RequestMessage(), ClientVersion());
    RequestDecoded();
    TPackedParams parameters;
    FromRemoteParams(request.Params, parameters);
    // The values as decoded are copied: their memory goes before the statement takes its own copy.
    std::vector<TRemoteParam>().swap(request.Params);
    const bool genPlan = request.GeneratePlan;
    const bool sendProgress = request.Progress;
    const bool sendDataLost = request.DataLost;
    const bool sendLog = request.Log;
    CheckTableRights(session, statement);
    // The reports the client asked for, by what the statement does. How far a statement that walks
    // rows is, is noted whether the client asked or not (a stop tells it).
    const serverstatement::TStatementInfo prepared = serverstatement::Info(statement);
    const uint8_t kind = prepared.StatementType;
    if (FRunning) FServer.DescribeRequest(*FRunning, prepared.SQLText);
    struct TAsking {
        bool& Flag;
        bool Was;
        ~TAsking() { Flag = Was; }
    } asking{FAskProgress, FAskProgress};
    FAskProgress = sendProgress;
    const bool changes = kind >= 1 && kind <= 4;
    const bool builds = kind == 6 || kind == 16;
    const bool copies = builds || (kind >= 8 && kind <= 10);
    const bool checks = kind >= 11 && kind <= 13;
    serverstatement::TStatementReports reports(
        statement, this, changes ? AbortProgressReport : nullptr,
        sendProgress && copies ? ProgressReport : nullptr,
        sendProgress && checks ? SteppedProgressReport : nullptr,
        sendDataLost && builds ? DataLostCallback : nullptr, sendLog && checks ? LogReport : nullptr, StopRequested);
    TDataCursor* result = nullptr;
    std::string plan;
    serverstatement::Execute(statement, result, parameters.Count(), parameters.Defs(), parameters.Data(),
                             genPlan, plan, sendProgress, sendDataLost, sendLog);
    const serverstatement::TStatementInfo info = serverstatement::Info(statement);
    const uint8_t type = info.StatementType;
    if (type == 1 && result) {
        SetResultRights(config, user, info, *result);
        session.SetStatementResult(entry, result);
    }
    ReplyWith([&] {
        TExecuteReply reply;
        reply.ExecutionTime = info.ExecutionTime;
        reply.RowsAffected = info.RowsAffected;
        reply.Plan = plan;
        const std::string bracketed = " [" + info.SQLText + "]";
        TDataDirectory& directory = *serverstatement::DataDirectory(statement);
        if (type == 1 && result) reply.ResultInfo = CursorInfoOf(*result);
        if (type == 18) {
            reply.TransactionTables.emplace();
            for (const ISharedTable* t : directory.TransactionDataTableList())
                reply.TransactionTables->push_back(t->TableName());
        }
        reply.EncodeTo(ReplyMessage(), ClientVersion(), genPlan);
        if (type == 18 && ClientVersion() >= kVersionTransactionTables) {
            const auto& tables = directory.TransactionDataTableList();
            FServer.LogSessionEvent(lcInformation, leNone,
                                    (tables.empty() ? "Transaction started" : "Restricted transaction started") +
                                        bracketed,
                                    this, user, {}, SessionHandle());
        } else if (type == 19) {
            FServer.LogSessionEvent(lcInformation, leNone, "Transaction rolled back" + bracketed, this, user, {},
                                    SessionHandle());
        } else if (type == 20) {
            FServer.LogSessionEvent(lcInformation, leNone, "Transaction committed" + bracketed, this, user, {},
                                    SessionHandle());
        }
    });
}

void TServerThread::OnFreeStatement(uint16_t, TServerSession& session) {
    session.FreeStatement(StatementEntry(session, UnpackValue<int32_t>()));
    ReplyEmpty();
}

void TServerThread::OnSaveResult(uint16_t, TServerSession& session) {
    TServerSession::TStatementEntry& entry = StatementEntry(session, UnpackValue<int32_t>());
    TQueryStatement& statement = *entry.Statement;
    TSaveResultRequest request;
    request.DecodeFrom(RequestMessage());
    RequestDecoded();
    const std::string table = CheckedTableName(std::move(request.TableName));
    const bool sendProgress = request.Progress;
    // A result may also be saved into the session's own in-memory database.
    const std::string target =
        CopyTarget(session, *serverstatement::DataDirectory(statement), request.DatabaseName);
    serverstatement::TStatementReports reports(statement, this, nullptr,
                                               sendProgress ? ProgressReport : nullptr, nullptr, nullptr,
                                               nullptr, StopRequested);
    serverstatement::SaveResultToTable(statement, target, table, sendProgress);
    ReplyEmpty();
}

std::span<const TServerThread::TRoute> TServerThread::StatementRoutes() {
    static const TRoute routes[] = {
        {REQUEST_CREATESTMT, &TServerThread::OnCreateStatement},
        {REQUEST_PREPARESTMT, &TServerThread::OnPrepareStatement},
        {REQUEST_EXECUTESTMT, &TServerThread::OnExecuteStatement},
        {REQUEST_FREESTMT, &TServerThread::OnFreeStatement},
        {REQUEST_SAVERESULT, &TServerThread::OnSaveResult},
    };
    return routes;
}

}  // namespace korvel
