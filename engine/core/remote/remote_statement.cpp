/*
 * Runs SQL statements that live on the database server, with one request of the remote session for
 * each step: create, prepare, execute, save the result, free. The identifier from the create
 * request goes first in every later one. Preparation sets the statement type and, for a SELECT,
 * makes the local cursor; Execute relies on both to choose a progress hook and to know what the
 * reply holds, so it must follow Prepare. Callbacks that arrive during an execution or a save are
 * served from the owner's report hooks.
 */
#include "engine/core/remote/remote_statement.h"

#include <cstring>

#include "engine/core/engine/errors.h"
#include "engine/core/engine/request_codes.h"
#include "engine/core/remote/remote_session.h"
#include "engine/core/remote/requests.h"
#include "engine/lib/support/engine_error.h"
#include "engine/lib/support/types.h"

namespace korvel {

namespace {

constexpr uint8_t kSelect = 1;
constexpr uint8_t kDelete = 4;
constexpr uint8_t kVerifyTable = 11;
constexpr uint8_t kUpgradeTable = 13;
constexpr uint8_t kStartTransaction = 18;
// Plans and table lists no longer than the reply that carries them.

}  // namespace

TRemoteStatement::TRemoteStatement(TRemoteDatabase& database) : FDatabase(database), FSession(database.Session()) {
    TRemoteClient& c = FSession.Client();
    // If this request throws, the destructor does not run, so no free request goes out for an
    // identifier that was never received.
    FSession.Call(
        REQUEST_CREATESTMT, [&] { c.PackValue<int32_t>(FDatabase.RemoteID()); },
        [&] { FRemoteID = c.UnpackValue<int32_t>(); });
}

TRemoteStatement::~TRemoteStatement() {
    FResult.reset();
    // An exception leaving a destructor would end the program, so every failure of the request is
    // swallowed.
    try {
        FSession.Call(REQUEST_FREESTMT, [&] { FSession.Client().PackValue<int32_t>(FRemoteID); });
    } catch (...) {
        // The server frees the statement with its session when the connection is gone.
    }
}

void TRemoteStatement::Prepare(const std::string& sql, bool wantLiveResult, int32_t maxNumOfRows,
                               int32_t sqlLineOffset, int32_t sqlColumnOffset) {
    TRemoteClient& c = FSession.Client();
    // The server drops the previous result with the new preparation.
    FResult.reset();
    // If the request fails, type 0 and the missing result stay, and a later Execute does not take
    // the statement for the SELECT prepared before.
    FStatementType = 0;
    FSession.Call(
        REQUEST_PREPARESTMT,
        [&] {
            // Call may send the request again after a reconnection, so packing only reads what it
            // captures and moves nothing out.
            c.PackValue<int32_t>(FRemoteID);
            TPrepareRequest{sql, wantLiveResult, maxNumOfRows, sqlLineOffset, sqlColumnOffset}.EncodeTo(c.Request());
        },
        [&] {
            TPrepareReply reply;
            reply.DecodeFrom(c.Reply(), c.RemoteEngineVersion());
            FStatementType = reply.StatementType;
            FIsLiveResult = reply.IsLiveResult;
            FInPlaceResult = reply.InPlaceResult;
            FSelectAllColumns = reply.SelectAllColumns;
            FParametersCount = reply.ParametersCount;
            FTableName = std::move(reply.TableName);
            // A live result's database name and handle are the statement's own here.
            if (!reply.Result) return;
            FResult.reset(new TRemoteCursor(FDatabase, 0));
            FResult->TakeResultSet(std::move(*reply.Result), FIsLiveResult);
        });
}

void TRemoteStatement::Execute(const std::vector<TRemoteParam>& params, bool genPlan) {
    TRemoteClient& c = FSession.Client();
    FSession.Call(
        REQUEST_EXECUTESTMT,
        [&] {
            c.PackValue<int32_t>(FRemoteID);
            // Both type ranges are inclusive. Type 4 asks for progress if AbortProgress is set,
            // type 12 if SteppedProgress is, and type 18 if Progress is.
            const bool changes = FStatementType >= kSelect && FStatementType <= kDelete;
            const bool checks = FStatementType >= kVerifyTable && FStatementType <= kUpgradeTable;
            const bool progress = changes ? static_cast<bool>(FReports.AbortProgress)
                                  : checks ? static_cast<bool>(FReports.SteppedProgress)
                                           : static_cast<bool>(FReports.Progress);
            TExecuteRequest{params, genPlan, progress, static_cast<bool>(FReports.DataLost),
                            static_cast<bool>(FReports.Log)}
                .EncodeTo(c.Request(), c.RemoteEngineVersion());
        },
        [&] {
            TExecuteReply reply;
            // The reply does not say which optional parts it holds, so the decoder is told what to
            // expect. genPlan must be the value sent in the request, and cursor details are
            // expected only when FResult exists, which makes its use below valid.
            reply.DecodeFrom(c.Reply(), c.RemoteEngineVersion(), genPlan, FStatementType == kSelect && FResult,
                             FStatementType == kStartTransaction);
            FExecutionTime = reply.ExecutionTime;
            FRowsAffected = reply.RowsAffected;
            FPlan = std::move(reply.Plan);
            if (reply.ResultInfo) {
                // The result was made anew: nothing read ahead of it holds.
                FResult->EndReadAhead();
                FResult->TakeCursorInfo(std::move(*reply.ResultInfo));
            }
            // A reply without a table list empties this one, so the tables of an earlier execution
            // do not linger.
            FTransactionTables = reply.TransactionTables.value_or(std::vector<std::string>{});
        },
        [&](uint16_t type) { ServeCallback(type); });
}

void TRemoteStatement::ServeCallback(uint16_t type) {
    TRemoteClient& c = FSession.Client();
    // A question that is not a statement's (a filter's, a cached update's) gets the answer that
    // changes nothing.
    if (!ServeReportCallback(c, type, FReports)) c.SendCallbackAnswer([&] { c.PackValue<uint8_t>(0); });
}

void TRemoteStatement::SaveResultToTable(const std::string& databaseName, const std::string& tableName) {
    TRemoteClient& c = FSession.Client();
    FSession.Call(
        REQUEST_SAVERESULT,
        [&] {
            c.PackValue<int32_t>(FRemoteID);
            TSaveResultRequest{databaseName, tableName, static_cast<bool>(FReports.Progress)}.EncodeTo(c.Request());
        },
        nullptr, [&](uint16_t type) { ServeCallback(type); });
}

}  // namespace korvel
