// The remote database: its own requests (tables, transactions, backup and restore) and the table
// definitions its cursors share; and the report callbacks a server sends while a request runs.
#include <algorithm>

#include "engine/core/engine/errors.h"
#include "engine/core/engine/request_codes.h"
#include "engine/core/remote/remote_cursor.h"
#include "engine/core/remote/remote_session.h"
#include "engine/lib/support/engine_error.h"
#include "platform/runtime/same_text.h"

namespace korvel {

// Unpacks one report message, hands it to the matching hook and returns true; a type not listed
// returns false with nothing read or answered. The fields must be unpacked in this order, because
// each read takes the next bytes of the same reply. Only cbAbortProgress and cbDataLost send an
// answer back; the other reports are one-way.
bool ServeReportCallback(TRemoteClient& c, uint16_t type, const TRemoteReportHooks& hooks) {
    // A hook that fails gets the answer that keeps data: the server waits for one either way.
    switch (type) {
        case cbProgress: {
            const auto percent = c.UnpackValue<uint16_t>();
            if (hooks.Progress) hooks.Progress(percent);
            return true;
        }
        case cbAbortProgress: {
            const auto percent = c.UnpackValue<uint16_t>();
            // The received value is the starting answer: with no hook set, a 0 goes back as 0 and
            // a 1 as 1.
            bool abort = c.UnpackValue<uint8_t>() != 0;
            if (hooks.AbortProgress) {
                try {
                    hooks.AbortProgress(percent, abort);
                } catch (...) {
                    abort = true;
                }
            }
            c.SendCallbackAnswer([&] { c.PackValue<uint8_t>(abort ? 1 : 0); });
            return true;
        }
        case cbStepProgress: {
            std::string step;
            c.UnpackString(step);
            const auto percent = c.UnpackValue<uint16_t>();
            if (hooks.SteppedProgress) hooks.SteppedProgress(step, percent);
            return true;
        }
        case cbLog: {
            std::string message;
            c.UnpackString(message);
            if (hooks.Log) hooks.Log(message);
            return true;
        }
        case cbDataLost: {
            const auto cause = c.UnpackValue<uint8_t>();
            std::string context;
            c.UnpackString(context);
            bool doContinue = c.UnpackValue<uint8_t>() != 0;
            bool stopAsking = c.UnpackValue<uint8_t>() != 0;
            if (hooks.DataLost) {
                try {
                    hooks.DataLost(cause, context, doContinue, stopAsking);
                } catch (...) {
                    // Only doContinue is forced here; stopAsking keeps the value it has when the
                    // hook throws.
                    doContinue = false;
                }
            } else {
                // With no hook the answer is to stop, while stopAsking goes back as received.
                doContinue = false;
            }
            c.SendCallbackAnswer([&] {
                c.PackValue<uint8_t>(doContinue ? 1 : 0);
                c.PackValue<uint8_t>(stopAsking ? 1 : 0);
            });
            return true;
        }
        default:
            return false;
    }
}

// Opens the database on the server as part of construction, so a failed request throws and no
// object exists. The handle kept in FRemoteID leads the body of the later requests of this class.
TRemoteDatabase::TRemoteDatabase(TRemoteSession& session, const std::string& name, bool keepTablesOpen)
    : FSession(session), FName(name) {
    TRemoteClient& c = FSession.Client();
    FSession.Call(
        REQUEST_OPENDATADIR,
        [&] { TOpenDatabaseRequest{name, keepTablesOpen}.EncodeTo(c.Request(), c.RemoteEngineVersion()); },
        [&] {
            TOpenDatabaseReply reply;
            reply.DecodeFrom(c.Reply());
            FRemoteID = reply.Handle;
            FReadOnly = reply.ReadOnly;
        });
}

// A destructor must not let an exception out, so a failed close is swallowed, including the EAbort
// raised when reconnecting is refused. The session has to outlive this object, since the close
// request goes through it.
TRemoteDatabase::~TRemoteDatabase() {
    try {
        FSession.Call(REQUEST_CLOSEDATADIR, [&] { FSession.Client().PackValue<int32_t>(FRemoteID); });
    } catch (...) {
        // The server frees the database with the session when the connection is gone.
    }
}

// The caller's list is replaced only once a good reply is being unpacked; if the request throws
// earlier, it keeps its old contents.
void TRemoteDatabase::ListTableNames(std::vector<std::string>& names) {
    FSession.Call(
        REQUEST_GETTABLENAMES, [&] { FSession.Client().PackValue<int32_t>(FRemoteID); },
        [&] { names = FSession.UnpackList(); });
}

bool TRemoteDatabase::DataTableExists(const std::string& tableName) {
    bool exists = false;
    TRemoteClient& c = FSession.Client();
    FSession.Call(
        REQUEST_TABLEEXISTS,
        [&] {
            c.PackValue<int32_t>(FRemoteID);
            TTableNameRequest{tableName, {}}.EncodeTo(c.Request(), REQUEST_TABLEEXISTS);
        },
        [&] { exists = c.UnpackValue<uint8_t>() != 0; });
    return exists;
}

// A null pointer is sent as an empty list, so the server cannot tell null from an empty vector.
void TRemoteDatabase::StartTransaction(const std::vector<std::string>* tables) {
    TRemoteClient& c = FSession.Client();
    FSession.Call(REQUEST_STARTTRANS, [&] {
        c.PackValue<int32_t>(FRemoteID);
        TStartTransactionRequest{tables ? *tables : std::vector<std::string>{}}.EncodeTo(c.Request(),
                                                                                  c.RemoteEngineVersion());
    });
}

// The first field is fixed to true; callers choose only forceFlush.
void TRemoteDatabase::CommitTransaction(bool forceFlush) {
    TRemoteClient& c = FSession.Client();
    FSession.Call(REQUEST_COMMITTRANS, [&] {
        c.PackValue<int32_t>(FRemoteID);
        TCommitTransactionRequest{true, forceFlush}.EncodeTo(c.Request());
    });
}

void TRemoteDatabase::RollbackTransaction() {
    FSession.Call(REQUEST_ROLLBACKTRANS, [&] { FSession.Client().PackValue<int32_t>(FRemoteID); });
}

// Linear search by server handle. The result is a plain pointer that passes no ownership, or null
// when no cursor has that handle.
TRemoteCursor* TRemoteDatabase::FindCursor(int32_t remoteID) const {
    for (TRemoteCursor* c : FCursors)
        if (c->RemoteID() == remoteID) return c;
    return nullptr;
}

// Runs as one exchange that may be interrupted many times by reports, which go to
// ServeReportCallback before the final reply is read. The result is true only if that reply holds
// a nonzero byte; errors are thrown instead.
bool TRemoteDatabase::Backup(const std::string& backupName, const std::string& backupDescription,
                             uint8_t compression, const std::vector<std::string>& backupTables) {
    bool done = false;
    TRemoteClient& c = FSession.Client();
    FSession.Call(
        REQUEST_BACKUP,
        [&] {
            c.PackValue<int32_t>(FRemoteID);
            // The two flags tell the server whether a step or log hook is set. They are worked out
            // while packing, so hooks must be in place before the call.
            TBackupRequest{backupName, backupDescription, compression, backupTables,
                           static_cast<bool>(FReports.SteppedProgress), static_cast<bool>(FReports.Log)}
                .EncodeTo(c.Request());
        },
        [&] { done = c.UnpackValue<uint8_t>() != 0; }, [&](uint16_t type) { ServeReportCallback(c, type, FReports); });
    return done;
}

// The return value must be checked first: the three outputs are overwritten from the reply even
// when it reports false.
bool TRemoteDatabase::BackupInfo(const std::string& backupName, std::string& backupDescription,
                                 double& backupDateTime, std::vector<std::string>& backupTables) {
    bool done = false;
    TRemoteClient& c = FSession.Client();
    FSession.Call(
        REQUEST_BACKUPINFO,
        [&] {
            c.PackValue<int32_t>(FRemoteID);
            TNameRequest{backupName}.EncodeTo(c.Request());
        },
        [&] {
            // Decoding into a local keeps the caller's outputs unchanged if the reply cannot be
            // decoded. The table list is decoded under the kMaxReplyListCount limit.
            TBackupInfoReply reply;
            reply.DecodeFrom(c.Reply(), kMaxReplyListCount);
            done = reply.Done;
            backupDescription = std::move(reply.Description);
            backupDateTime = reply.DateTime;
            backupTables = std::move(reply.Tables);
        });
    return done;
}

// Works like Backup: the same handle first, the same two hook flags, and reports served while the
// server works.
bool TRemoteDatabase::Restore(const std::string& backupName, const std::vector<std::string>& backupTables) {
    bool done = false;
    TRemoteClient& c = FSession.Client();
    FSession.Call(
        REQUEST_RESTORE,
        [&] {
            c.PackValue<int32_t>(FRemoteID);
            TRestoreRequest{backupName, backupTables, static_cast<bool>(FReports.SteppedProgress),
                            static_cast<bool>(FReports.Log)}
                .EncodeTo(c.Request());
        },
        [&] { done = c.UnpackValue<uint8_t>() != 0; }, [&](uint16_t type) { ServeReportCallback(c, type, FReports); });
    return done;
}

// Returns the definition shared by cursors already open on this table, or null when none is noted
// or its last owner has let go. The first name match decides, which is enough because
// NoteOpenTable keeps one entry per name.
std::shared_ptr<TRemoteTableInfo> TRemoteDatabase::OpenTable(const std::string& tableName) const {
    for (const auto& [name, info] : FOpenTables)
        if (platform::SameText(name, tableName)) return info.lock();
    return nullptr;
}

// FOpenTables holds weak references, so noting a table does not keep its definition alive. Expired
// entries are swept out on the way: with A expired and B live, noting B again drops both and
// leaves just the new B.
void TRemoteDatabase::NoteOpenTable(const std::string& tableName, const std::shared_ptr<TRemoteTableInfo>& info) {
    std::erase_if(FOpenTables, [&](const auto& entry) {
        return entry.second.expired() || platform::SameText(entry.first, tableName);
    });
    FOpenTables.emplace_back(tableName, info);
}

}  // namespace korvel
