#include "engine/server/data/server_thread.h"

#include <cmath>

#include "engine/core/database/directory.h"
#include "engine/core/database/lock_file.h"
#include "engine/core/engine/engine.h"
#include "engine/core/engine/engine_instance.h"
#include "engine/core/engine/errors.h"
#include "engine/core/engine/request_codes.h"
#include "engine/core/files/memory_budget.h"
#include "engine/core/files/session.h"
#include "engine/core/remote/client.h"
#include "engine/core/remote/params.h"
#include "engine/core/remote/replies.h"
#include "engine/core/remote/requests.h"
#include "engine/lib/support/engine_error.h"
#include "engine/lib/support/keys.h"
#include "engine/server/config/configuration.h"
#include "engine/server/data/data_server.h"
#include "engine/server/data/server_session.h"
#include "engine/server/data/server_statement.h"
#include "engine/server/log/server_log.h"
#include "platform/os/system.h"

namespace korvel {

namespace {

bool IsMemoryDatabase(const std::string& name) { return CompareTextNoCase(name, "Memory") == 0; }

// Requests a client may send while the server waits for its answer to a callback: none of them
// frees or replaces what the waiting request uses.
bool AllowedDuringCallback(uint16_t code) {
    switch (code) {
        case REQUEST_ADDPASSWORD:
        case REQUEST_DELPASSWORD:
        case REQUEST_DELALLPASSWORDS:
        case REQUEST_GETDBNAMES:
        case REQUEST_GETPROCNAMES:
        case REQUEST_GETDBUSER:
        case REQUEST_GETSERVERNAME:
        case REQUEST_GETSERVERDESC:
        case REQUEST_GETDATETIME:
        case REQUEST_GETUTCDATETIME:
            return true;
        default:
            return false;
    }
}

// Requests that make something new for the session to hold: a cursor, a database opened, a BLOB
// read. Those that read, close or free what it holds are served whatever it holds, so that a
// session past a bound can always give memory back. A statement meets its checks where it is
// prepared and where it runs (see TMemoryCheck), which spare those that end a transaction or free.
bool TakesNewWork(uint16_t code) {
    switch (code) {
        case REQUEST_OPENDATADIR:
        case REQUEST_OPENCURSOR:
        case REQUEST_OPENBLOB:
            return true;
        default:
            return false;
    }
}

// The check a request's safe points meet (see TMemoryCheck).
struct TSessionMemoryCheck {
    TDataServer& Server;
    TServerSession& Session;
    static void Run(void* data) {
        auto* check = static_cast<TSessionMemoryCheck*>(data);
        check->Server.CheckMemory(check->Session);
    }
    static int64_t Room(void* data, int64_t bytes) {
        auto* check = static_cast<TSessionMemoryCheck*>(data);
        if (bytes > 0) return check->Server.TakeRoom(check->Session, bytes);
        check->Server.GiveRoomBack(check->Session, -bytes);
        return 0;
    }
};

}  // namespace


TServerThread::TServerThread(TDataServer& server, IConnectionHost& host, platform::Socket& socket)
    : TDataServerThread(server, host, socket, false) {}

void TServerThread::HandleReceive(uint16_t code, bool callback) {
    if (callback && !AllowedDuringCallback(code) && code != REQUEST_PING) {
        ReplyInvalidRequest();
        return;
    }
    if (code == REQUEST_PING && !callback) {
        HandlePing();
        return;
    }
    if (HandleConnectionRequest(code)) return;
    TServerSession* session = FServer.AcquireServerSession(SessionHandle(), !callback);
    if (!session) {
        ReplyInvalidRequest();
        return;
    }
    TSessionLock<TServerSession> guard{session, !callback};
    if (code == REQUEST_LOGIN) {
        HandleLogin(*session);
        return;
    }
    if (session->UserName().empty()) {
        ReplyInvalidRequest();
        return;
    }
    // The temporary files the request makes count against the session's memory and its user's
    // disk, and what it allocates against the session's memory (its user's and the server's).
    TWorkBudgets budgets(session->MemoryBudget(), session->TemporaryBudget());
    TTrackedScope tracked(session->MemoryBudget() ? session->MemoryBudget()->Tracker() : nullptr);
    TSessionMemoryCheck check{FServer, *session};
    TMemoryCheck checks(&TSessionMemoryCheck::Run, &check, &TSessionMemoryCheck::Room);
    if (TakesNewWork(code) && !callback) {
        // Refused before it starts, nothing of it done.
        try {
            FServer.CheckMemory(*session);
        } catch (const std::exception& e) {
            ReplyException(e, session->UserName(), {});
            return;
        }
    }
    HandleRequest(code, *session, callback);
}

void TServerThread::HandlePing() {
    // A ping keeps a session alive, so it is a request of the session like any other: what its
    // user took under a right taken away since is given up. It gets no reply.
    TServerSession* session = FServer.AcquireServerSession(SessionHandle(), true);
    if (!session) return;
    TSessionLock<TServerSession> guard{session, true};
    if (session->UserName().empty()) return;
    try {
        session->RefreshRights();
        session->GiveUpWhatRightsNoLongerAllow();
    } catch (const std::exception& e) {
        LogException(e, session->UserName(), {});
    }
}

TBaseSession* TServerThread::OpenSession() { return FServer.ConnectServerSession(*this); }

bool TServerThread::ResumeSession(int32_t handle, std::string& user) {
    TServerSession* session = nullptr;
    bool userLimit = false;
    if (FServer.ReconnectServerSession(*this, handle, session, userLimit, user)) return true;
    if (userLimit)
        Refuse(KORVEL_REMOTEMAXCONNECT, leMaxConnect, "Connection rejected, max user connections reached", handle);
    else
        Refuse(KORVEL_REMOTECONNECT, leNoSession, "Re-connection rejected, session not found", handle);
    return false;
}

void TServerThread::HandleLogin(TServerSession& session) {
    TConfiguration& config = FServer.Configuration();
    TLoginCourse course;
    course.BeforeWait = [&](const std::string& user) {
        if (!config.DenyLogins()) return true;
        Refuse(KORVEL_REMOTENOLOGIN, leLoginDenied, "Login denied", session.Handle(), user);
        return false;
    };
    course.InvalidText = "Invalid login";
    course.Admit = [&](const std::string& user) {
        // Connections without a login do not count against the limit: it holds for logged-in users.
        if (!FServer.CheckMaxConnections()) {
            Refuse(KORVEL_REMOTEMAXCONNECT, leMaxConnect, "Connection rejected, max connections reached",
                   session.Handle(), user);
            return false;
        }
        if (!config.CheckUserMaxConnections(user)) {
            Refuse(KORVEL_REMOTEMAXCONNECT, leMaxConnect, "Connection rejected, max user connections reached",
                   session.Handle(), user);
            return false;
        }
        return true;
    };
    course.LogIn = [&](const std::string& user) { FServer.LoginServerSession(session, user); };
    course.EventText = "Login";
    LoginSession(session, course);
}

bool TServerThread::SendCallback(uint16_t type, const std::function<void()>& pack,
                                 const std::function<void()>& unpack) {
    if (unpack && Terminated()) return false;
    SaveReply();
    struct Restore {
        TServerThread& t;
        ~Restore() { t.RestoreReply(); }
    } restore{*this};
    SetResultCode(KORVEL_REMOTECALLBACK);
    BeginReply();
    PackValue<uint16_t>(type);
    pack();
    EndReply();
    if (!Send()) {
        CloseConnection();
        return false;
    }
    if (!unpack) return true;
    // A table's password, whether to go on losing data, what to do with a change that failed: a
    // person answers these, and may take as long as the connection's time-out to decide.
    const bool personAnswers = type == cbPassword || type == cbDataLost || type == cbCachedUpdateError;
    // A SELECT that asks does not keep writers waiting for the answer (see AskWithoutReadHold).
    uint8_t received = 0;
    serverstatement::AskWithoutReadHold([&] { received = ReceiveCallback(personAnswers); });
    // A client that does not answer, or whose answer cannot be read, is gone: what comes from it
    // later would be read out of turn. Its request goes on as any whose client has left.
    if (received != 1) {
        CloseConnection();
        return false;
    }
    try {
        unpack();
        return true;
    } catch (const std::exception&) {
        CloseConnection();
        return false;
    }
}

// A request is stopped for a gone client only while stopping undoes it whole: until a write of it
// lands (a commit, a write outside a transaction), the engine's failure path rolls back what it
// did, or leaves it to the client's transaction, which goes with the session. After that it runs
// to its end, as the engine would have it had the client stayed.
bool TServerThread::StopRequested(void* clientData) {
    auto* thread = static_cast<TServerThread*>(clientData);
    const bool landed = TLockWaitStop::Landed();
    if (landed && thread->FRunning) thread->FRunning->Landed.store(true, std::memory_order_relaxed);
    if (landed || !thread->ClientGone()) return false;
    thread->FStopped = true;
    return true;
}

std::string TServerThread::GoneCause() {
    return Terminated() ? "the server is stopping" : "its client's connection is gone";
}

bool TServerThread::ClientGone() {
    if (FGone) return true;
    if (Terminated() || !Connected()) return FGone = true;
    const int64_t now = platform::MonotonicMilliseconds();
    if (now - FGoneCheckedAt < kGoneCheckMs) return false;
    FGoneCheckedAt = now;
    return FGone = FSocket.PeerGone();
}

TDataDirectory& TServerThread::GetDataDirectory(TDataSession& data, int32_t handle) {
    for (TSessionDataDirectory* d : data.DataDirectories())
        if (d->Handle() == handle)
            if (auto* directory = dynamic_cast<TDataDirectory*>(d)) return *directory;
    RaiseError(KORVEL_REMOTEINVREQUEST);
}

void TServerThread::HandleLogout() {
    const int32_t handle = SessionHandle();
    FServer.RemoveServerSession(handle);
    SetSessionHandle(0);
    // The client does not wait for an answer; the connection closes after it.
    ReplyEmpty();
    SetCloseAfterSend();
}

void TServerThread::OnSessionParams(uint16_t, TServerSession& session) {
    TDataSession& data = session.DataSession();
    TSessionParamsRequest request;
    request.DecodeFrom(RequestMessage());
    data.SetForceBufferFlush(request.ForceBufferFlush);
    data.SetStrictChangeDetection(request.StrictChangeDetection);
    data.SetLockRetries(request.LockRetries);
    data.SetLockWait(request.LockWait);
    data.SetLockProtocol(request.LockProtocol);
    data.SetProgress(request.Progress);
    ReplyEmpty();
}

void TServerThread::OnDeleteAllMemoryTables(uint16_t, TServerSession& session) {
    // Only the caller's own in-memory tables: the computer name it sends could name
    // other clients' processes.
    TNameRequest computer;
    computer.DecodeFrom(RequestMessage());
    FServer.DeleteSessionMemoryFiles(session.MemoryFolder(), false);
    ReplyEmpty();
}

void TServerThread::OnAddOrDeletePassword(uint16_t code, TServerSession& session) {
    TDataSession& data = session.DataSession();
    std::string password;
    UnpackString(password);
    if (code == REQUEST_ADDPASSWORD)
        data.AddPassword(password);
    else
        data.DeletePassword(password);
    ReplyEmpty();
}

void TServerThread::OnDeleteAllPasswords(uint16_t, TServerSession& session) {
    TDataSession& data = session.DataSession();
    data.DeleteAllPasswords();
    ReplyEmpty();
}

void TServerThread::OnModifyOwnPassword(uint16_t, TServerSession& session) {
    TConfiguration& config = FServer.Configuration();
    std::string user, password;
    UnpackString(user);
    UnpackString(password);
    if (!SameTextNoCase(user, session.UserName()) || !config.ModifyUserPassword(user, password))
        RaiseRefusal(KORVEL_REMOTENOUSER, user);
    ReplyEmpty();
}

void TServerThread::OnGetNames(uint16_t code, TServerSession& session) {
    TConfiguration& config = FServer.Configuration();
    std::vector<std::string> list;
    if (code == REQUEST_GETDBNAMES)
        config.GetDatabaseList(session.UserName(), true, list);
    else
        config.GetProcedureList(session.UserName(), true, list);
    ReplyWith([&] { PackNames(ReplyMessage(), list); });
}

void TServerThread::OnGetDatabaseUser(uint16_t, TServerSession& session) {
    TConfiguration& config = FServer.Configuration();
    std::string database, user;
    UnpackString(database);
    UnpackString(user);
    if (!SameTextNoCase(user, session.UserName())) RaiseRefusal(KORVEL_REMOTENODBUSER, user, database);
    std::string description, path;
    if (!config.GetDatabase(database, description, path)) RaiseRefusal(KORVEL_REMOTENODB, user, database);
    int32_t rights = 0;
    if (!config.GetDatabaseUser(database, user, rights)) RaiseRefusal(KORVEL_REMOTENODBUSER, user, database);
    ReplyValue<int32_t>(rights);
}

void TServerThread::OnOpenDatabase(uint16_t, TServerSession& session) {
    TConfiguration& config = FServer.Configuration();
    TDataSession& data = session.DataSession();
    TOpenDatabaseRequest request;
    request.DecodeFrom(RequestMessage(), ClientVersion());
    const std::string& name = request.Name;
    const bool keepTablesOpen = request.KeepTablesOpen;
    const bool memory = IsMemoryDatabase(name);
    std::string path;
    if (memory)
        path = session.MemoryFolder();
    else if (!config.CheckForDatabase(session.UserName(), name, path))
        RaiseRefusal(KORVEL_REMOTENODB, session.UserName(), name);
    TSessionDataDirectory* opened = data.OpenDataDirectory(name, path, keepTablesOpen, false, !memory);
    try {
        auto* directory = dynamic_cast<TDataDirectory*>(opened);
        if (!directory) RaiseError(KORVEL_REMOTEINVREQUEST);
        // The rights are fixed at the first open; a reopen counts one more use only.
        if (opened->UseCount() <= 1)
            directory->SetServerRights(memory ? TConfiguration::GetAdminRights()
                                              : config.GetDatabaseRights(session.UserName(), name));
        ReplyWith([&] { TOpenDatabaseReply{opened->Handle(), directory->ReadOnly()}.EncodeTo(ReplyMessage()); });
    } catch (...) {
        data.CloseDataDirectory(opened, false);
        throw;
    }
}

void TServerThread::OnCloseDatabase(uint16_t, TServerSession& session) {
    TDataSession& data = session.DataSession();
    TDataDirectory& directory = GetDataDirectory(data, UnpackValue<int32_t>());
    // The last use frees the database's cursors with it.
    if (directory.UseCount() <= 1) {
        session.ForgetStatements(directory);
        session.ForgetCursors(directory);
    }
    data.CloseDataDirectory(&directory, false);
    ReplyEmpty();
}

void TServerThread::OnGetTableNames(uint16_t, TServerSession& session) {
    TDataSession& data = session.DataSession();
    TDataDirectory& directory = GetDataDirectory(data, UnpackValue<int32_t>());
    std::vector<std::string> names;
    directory.ListTableNames(names, false);
    ReplyWith([&] { PackNames(ReplyMessage(), names); });
}

void TServerThread::OnTableExists(uint16_t, TServerSession& session) {
    TDataSession& data = session.DataSession();
    TDataDirectory& directory = GetDataDirectory(data, UnpackValue<int32_t>());
    TTableNameRequest request;
    request.DecodeFrom(RequestMessage(), REQUEST_TABLEEXISTS);
    const bool exists = directory.DataTableExists(request.TableName, false, false);
    ReplyValue<uint8_t>(exists ? 1 : 0);
}

void TServerThread::OnStartTransaction(uint16_t, TServerSession& session) {
    TDataSession& data = session.DataSession();
    TDataDirectory& directory = GetDataDirectory(data, UnpackValue<int32_t>());
    // A transaction locks what it touches against other users: a reader takes none.
    CheckRight(directory, RightMask(drInsert, drUpdate, drDelete), session.UserName());
    TStartTransactionRequest request;
    request.DecodeFrom(RequestMessage(), ClientVersion());
    RequestDecoded();
    const std::vector<std::string>& tables = request.Tables;
    const bool withList = ClientVersion() >= kVersionRestrictedTransactions;
    directory.StartTransaction(false, tables.empty() ? nullptr : &tables);
    if (withList)
        FServer.LogSessionEvent(lcInformation, leNone,
                                tables.empty() ? "Transaction started" : "Restricted transaction started",
                                this, session.UserName(), {}, SessionHandle());
    ReplyEmpty();
}

void TServerThread::OnCommitTransaction(uint16_t, TServerSession& session) {
    TDataSession& data = session.DataSession();
    TDataDirectory& directory = GetDataDirectory(data, UnpackValue<int32_t>());
    TCommitTransactionRequest request;
    request.DecodeFrom(RequestMessage());
    // A remote commit always releases its locks, whatever the request says.
    directory.CommitTransaction(request.ForceFlush, true, false);
    FServer.LogSessionEvent(lcInformation, leNone, "Transaction committed", this, session.UserName(), {},
                            SessionHandle());
    ReplyEmpty();
}

void TServerThread::OnRollbackTransaction(uint16_t, TServerSession& session) {
    TDataSession& data = session.DataSession();
    TDataDirectory& directory = GetDataDirectory(data, UnpackValue<int32_t>());
    directory.RollbackTransaction(false);
    FServer.LogSessionEvent(lcInformation, leNone, "Transaction rolled back", this, session.UserName(), {},
                            SessionHandle());
    ReplyEmpty();
}

void TServerThread::OnGetServerText(uint16_t code, TServerSession&) {
    ReplyText(code == REQUEST_GETSERVERNAME ? FServer.Name() : FServer.Description());
}

void TServerThread::OnProcedure(uint16_t, TServerSession& session) {
    TConfiguration& config = FServer.Configuration();
    TDataSession& data = session.DataSession();
    TProcedureCallRequest request;
    request.DecodeFrom(RequestMessage());
    RequestDecoded();
    const std::string& name = request.Name;
    if (!config.CheckForProcedure(session.UserName(), name))
        RaiseRefusal(KORVEL_REMOTENOPROC, session.UserName(), {}, name);
    const std::vector<TRemoteParam>& in = request.Params;
    std::vector<TRemoteParam> out;
    // The procedure's progress reaches the client as callback type 7, which it answers
    // with whether to stop.
    struct ProgressHook {
        TDataSession& Data;
        ProgressHook(TDataSession& data, TServerThread* thread) : Data(data) {
            data.SetProcedureProgressCallback(
                thread, [](void* t, const std::string& status, uint16_t percent, bool& abort) {
                    static_cast<TServerThread*>(t)->AskProcedureProgress(status, percent, abort);
                });
        }
        ~ProgressHook() { Data.SetProcedureProgressCallback(nullptr, nullptr); }
    } hook(data, this);
    data.ServerProcedure(name, in, out);
    ReplyWith([&] { PackParams(ReplyMessage(), out); });
}

void TServerThread::OnGetDateTime(uint16_t code, TServerSession&) {
    ReplyValue<double>(code == REQUEST_GETDATETIME ? LocalNow() : FServer.GetUTCDateTime());
}

std::span<const TServerThread::TRoute> TServerThread::SessionRoutes() {
    static const TRoute routes[] = {
        {REQUEST_SESSIONPARAMS, &TServerThread::OnSessionParams},
        {REQUEST_DELALLMEMTABLES, &TServerThread::OnDeleteAllMemoryTables},
        {REQUEST_ADDPASSWORD, &TServerThread::OnAddOrDeletePassword},
        {REQUEST_DELPASSWORD, &TServerThread::OnAddOrDeletePassword},
        {REQUEST_DELALLPASSWORDS, &TServerThread::OnDeleteAllPasswords},
        {REQUEST_MODIFYOWNPASSWORD, &TServerThread::OnModifyOwnPassword},
        {REQUEST_GETDBNAMES, &TServerThread::OnGetNames},
        {REQUEST_GETPROCNAMES, &TServerThread::OnGetNames},
        {REQUEST_GETDBUSER, &TServerThread::OnGetDatabaseUser},
        {REQUEST_OPENDATADIR, &TServerThread::OnOpenDatabase},
        {REQUEST_CLOSEDATADIR, &TServerThread::OnCloseDatabase},
        {REQUEST_GETTABLENAMES, &TServerThread::OnGetTableNames},
        {REQUEST_TABLEEXISTS, &TServerThread::OnTableExists},
        {REQUEST_STARTTRANS, &TServerThread::OnStartTransaction},
        {REQUEST_COMMITTRANS, &TServerThread::OnCommitTransaction},
        {REQUEST_ROLLBACKTRANS, &TServerThread::OnRollbackTransaction},
        {REQUEST_GETSERVERNAME, &TServerThread::OnGetServerText},
        {REQUEST_GETSERVERDESC, &TServerThread::OnGetServerText},
        {REQUEST_PROCEDURE, &TServerThread::OnProcedure},
        {REQUEST_GETDATETIME, &TServerThread::OnGetDateTime},
        {REQUEST_GETUTCDATETIME, &TServerThread::OnGetDateTime},
    };
    return routes;
}

void TServerThread::HandleRequest(uint16_t code, TServerSession& session, bool callback) {
    static const auto handlers = RequestHandlers<TServerThread, TServerSession>(
        {SessionRoutes(), CursorRoutes(), StatementRoutes(), FilterRoutes(), MaintenanceRoutes()});
    const auto found = handlers.find(code);
    if (found == handlers.end()) {
        ReplyInvalidRequest();
        return;
    }
    // A request whose client has gone stops at its next wait for a lock or its next row rather
    // than do its work for nobody; what it did is undone as with any failure (a change in the
    // client's transaction goes with it). One that has landed a write runs on (see
    // StopRequested). The client was there when its request arrived. A stop of the server stops
    // requests the same way. A request served while one of its own waits for a callback answer
    // keeps that one's state.
    struct TState {
        TServerThread& T;
        bool Gone, Stopped, Nested;
        int64_t CheckedAt;
        ~TState() {
            if (!Nested) return;
            T.FGone = Gone;
            T.FStopped = Stopped;
            T.FGoneCheckedAt = CheckedAt;
        }
    } state{*this, FGone, FStopped, callback, FGoneCheckedAt};
    FGone = FStopped = false;
    FGoneCheckedAt = platform::MonotonicMilliseconds();
    // What a stop sees of it.
    TRunningRequest running;
    struct TEntered {
        TServerThread& T;
        TRunningRequest* Running;
        ~TEntered() {
            if (!Running) return;
            T.FServer.LeaveRequest(*Running);
            T.FRunning = nullptr;
        }
    } entered{*this, callback ? nullptr : &running};
    if (!callback) {
        running.Session = SessionHandle();
        running.User = session.UserName();
        running.Code = code;
        running.Since = FGoneCheckedAt;
        FServer.EnterRequest(running);
        FRunning = &running;
    }
    TLockWaitStop stop(&TServerThread::StopRequested, this);
    const std::string& user = session.UserName();
    const auto tell = [&](const std::string& how) {
        LogConnectionEvent(lcWarning, "Request " + how, user);
    };
    try {
        // Rights are the configuration's as it stands, whatever they were at the login or when a
        // database was opened; a user deleted since the login has none. What was taken under a
        // right taken away since is given up first (not under a request that is still running).
        session.RefreshRights();
        if (!callback) session.GiveUpWhatRightsNoLongerAllow();
        if (!FServer.Configuration().HasUser(session.UserName())) RaiseRefusal(KORVEL_REMOTENOUSER, session.UserName());
        (this->*found->second)(code, session);
        // Every request whose client has gone and that it changed says how it ended, once. What it
        // did in the client's transaction goes with the session (see HoldsLocks), but for what an
        // interval commit of it committed.
        if (ClientGone()) {
            if (TLockWaitStop::Landed())
                tell("completed, " + GoneCause() +
                     (session.InTransaction() ? "; what it committed is kept, the rest is rolled back with its transaction"
                                              : "; what it did is kept"));
            else if (FStopped)
                tell("stopped, " + GoneCause() + "; what it did is undone");
            else if (session.InTransaction())
                tell("completed, " + GoneCause() + "; its transaction is rolled back");
        }
    } catch (const std::exception& e) {
        if (ClientGone()) {
            if (TLockWaitStop::Landed())
                tell("failed, " + GoneCause() + "; what it committed before it failed is kept" +
                     (session.InTransaction() ? ", the rest is rolled back with its transaction [" : " [") + e.what() +
                     "]");
            else
                tell("stopped, " + GoneCause() + "; what it did is undone [" + e.what() + "]");
        }
        ReplyException(e, session.UserName(), {});
    }
}

}  // namespace korvel
