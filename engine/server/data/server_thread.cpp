#include "engine/server/data/server_thread.h"

#include <cmath>

#include "engine/core/engine/engine.h"
#include "engine/core/engine/engine_instance.h"
#include "engine/core/engine/errors.h"
#include "engine/core/database/directory.h"
#include "engine/core/engine/request_codes.h"
#include "engine/core/files/session.h"
#include "engine/core/remote/params.h"
#include "engine/lib/support/engine_error.h"
#include "engine/lib/support/keys.h"
#include "engine/server/config/configuration.h"
#include "engine/server/data/data_server.h"
#include "engine/server/data/server_session.h"
#include "engine/server/events/scheduled_events.h"
#include "engine/server/log/server_log.h"
#include "platform/os/system.h"

namespace korvel {

namespace {

constexpr int64_t kVersionBuildNumber = 42300;
constexpr int64_t kVersionUniqueID = 43800;
constexpr int64_t kVersionMaxConnections = 40900;
constexpr const char* kEdition = "KORVELVCLCSSRC";
constexpr int32_t kMaxCredentialBlock = 1024;
constexpr int32_t kMaxListCount = 65536;

// Procedure and event refusals.
constexpr uint16_t kInvalidProcedure = 11299;
constexpr uint16_t kNoProcedure = 11300;
constexpr uint16_t kDuplicateProcedure = 11301;
constexpr uint16_t kInvalidProcedureUser = 11302;
constexpr uint16_t kNoProcedureUser = 11303;
constexpr uint16_t kDuplicateProcedureUser = 11304;
constexpr uint16_t kInvalidEvent = 11305;
constexpr uint16_t kNoEvent = 11306;
constexpr uint16_t kDuplicateEvent = 11307;

bool SameText(const std::string& a, const std::string& b) { return CompareTextNoCase(a, b) == 0; }

[[noreturn]] void Refusal(uint16_t code, const std::string& user = {}, const std::string& database = {},
                          const std::string& procedure = {}, const std::string& event = {}) {
    TErrorContext context;
    context.UserName = user;
    context.DatabaseName = database;
    context.ProcedureName = procedure;
    context.EventName = event;
    RaiseError(code, context);
}

constexpr int64_t kVersionKeepTablesOpen = 41700;
constexpr int64_t kVersionRestrictedTransactions = 40600;

bool IsMemoryDatabase(const std::string& name) { return CompareTextNoCase(name, "Memory") == 0; }

// A count of names the client announces, capped before anything is allocated for it.
int32_t UnpackNameCount(int32_t announced) {
    if (announced < 0 || announced > kMaxListCount) RaiseError(KORVEL_REMOTEINVREQUEST);
    return announced;
}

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

// Releases the slot lock of a session a request runs under.
template <class TSession>
struct TSessionLock {
    TSession* Session;
    bool Release;
    ~TSessionLock() {
        if (Session && Release) Session->Unlock();
    }
};

}  // namespace

// ==== Shared by both servers =====================================================================

TDataServerThread::TDataServerThread(TDataServer& server, IConnectionHost& host, platform::Socket& socket,
                                     bool admin)
    : TBaseThread(host, socket), FServer(server), FAdmin(admin) {}

void TDataServerThread::ReplyEmpty() {
    SetResultCode(0);
    BeginReply();
    EndReply();
}

void TDataServerThread::Refuse(uint16_t code, uint8_t eventType, const std::string& text, int32_t session,
                               const std::string& user) {
    SetResultCode(code);
    BeginReply();
    EndReply();
    FServer.LogSessionEvent(lcWarning, eventType, text, this, user, {}, session);
}

void TDataServerThread::ReplyConnected(int64_t version, int32_t handle, const std::string& uniqueID) {
    SetResultCode(0);
    BeginReply();
    PackValue<int32_t>(handle);
    PackValue<int64_t>(kEngineVersion);
    if (version >= kVersionBuildNumber) PackValue<int32_t>(1);
    PackString(kEdition);
    if (version >= kVersionUniqueID) PackString(uniqueID);
    EndReply();
}

void TDataServerThread::WaitBeforeLogin() { Pause(FServer.LoginGuard().DelayMs(ClientAddress(), FLoginFailures)); }

void TDataServerThread::RefuseLogin(uint16_t code, const std::string& text, int32_t session, const std::string& user) {
    ++FLoginFailures;
    int unlogged = 0;
    const bool log = FServer.LoginGuard().Failed(ClientAddress(), unlogged);
    SetResultCode(code);
    BeginReply();
    EndReply();
    if (!log) return;
    FServer.LogSessionEvent(lcWarning, leInvalidLogin,
                            unlogged == 0 ? text
                                          : text + " [" + std::to_string(unlogged) +
                                                " more failed logins from this address not logged]",
                            this, user, {}, session);
}

bool TDataServerThread::UnpackCredentials(std::string& user, std::string& password) {
    const auto size = UnpackValue<int32_t>();
    if (size < 0 || size > kMaxCredentialBlock) Refusal(KORVEL_REMOTEINVLOGIN);
    std::vector<uint8_t> block(static_cast<std::size_t>(size));
    if (size > 0) Unpack(block.data(), size);
    TCryptoContext cipher = FHost.CipherContext();
    return ReadCredentialBlock(FHost.Engine(), cipher, block, user, password);
}

int32_t TDataServerThread::UnpackReconnect(bool& encrypted) {
    const auto version = UnpackValue<int64_t>();
    const auto handle = UnpackValue<int32_t>();
    encrypted = UnpackValue<uint8_t>() != 0;
    std::string process, uniqueID;
    UnpackString(process);
    const auto thread = UnpackValue<int32_t>();
    if (version >= kVersionUniqueID) UnpackString(uniqueID);
    SetClientDeclaration(version, encrypted, process, thread, uniqueID);
    return handle;
}

void TDataServerThread::LeaveSession() {
    const int32_t handle = SessionHandle();
    SetSessionHandle(0);
    FServer.EndConnection(handle, FAdmin, *this);
}

void TDataServerThread::Reset() {
    TBaseThread::Reset();
    LeaveSession();
}

bool TDataServerThread::HandleConnectionRequest(uint16_t code) {
    switch (code) {
        case REQUEST_CONNECTPARAMS:
            // A connection serves one session: connecting again leaves the one it had, as closing
            // would, and starts without a login again.
            LeaveSession();
            if (LoggedIn()) SetLoggedIn(false);
            if (!HandleConnect()) SetCloseAfterSend();
            return true;
        case REQUEST_PING:
            return true;
        case REQUEST_RECONNECT:
            LeaveSession();
            if (LoggedIn()) SetLoggedIn(false);
            if (!HandleReconnect()) SetCloseAfterSend();
            return true;
        case REQUEST_LOGOUT:
            HandleLogout();
            return true;
        default:
            return false;
    }
}

// ==== The main server ============================================================================

TServerThread::TServerThread(TDataServer& server, IConnectionHost& host, platform::Socket& socket)
    : TDataServerThread(server, host, socket, false) {}

void TServerThread::HandleReceive(uint16_t code, bool callback) {
    if (callback && !AllowedDuringCallback(code) && code != REQUEST_PING) {
        ReplyInvalidRequest();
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
    HandleRequest(code, *session, callback);
}

bool TServerThread::HandleConnect() {
    try {
        const auto version = UnpackValue<int64_t>();
        const auto encrypted = UnpackValue<uint8_t>() != 0;
        std::string process;
        UnpackString(process);
        const auto thread = UnpackValue<int32_t>();
        SetClientDeclaration(version, encrypted, process, thread, {});
        if (version / 10000 != 4) {
            Refuse(KORVEL_REMOTEVERSION, leVersionMismatch, "Connection rejected, incorrect client version", 0);
            return false;
        }
        if (FServer.EncryptedOnly() && !encrypted) {
            Refuse(KORVEL_REMOTEENCRYPTREQ, leEncryptionMismatch, "Connection rejected, encrypted connection required", 0);
            return false;
        }
        if (!FServer.CheckMaxConnections()) {
            Refuse(KORVEL_REMOTEMAXCONNECT, leMaxConnect, "Connection rejected, max connections reached", 0);
            return false;
        }
        if (!FServer.Configuration().CheckIPAddress(ClientAddress())) {
            Refuse(KORVEL_REMOTEADDRESSBLOCK, leAddressBlock, "Connection rejected, address is blocked", 0);
            return false;
        }
        TServerSession* session = FServer.ConnectServerSession(*this);
        TSessionLock<TServerSession> guard{session, true};
        SetClientDeclaration(version, encrypted, process, thread, session->UserUniqueID());
        ReplyConnected(version, session->Handle(), session->UserUniqueID());
        FServer.LogSessionEvent(lcInformation, leConnect, "Connection accepted", this, {}, {}, session->Handle());
        return true;
    } catch (const std::exception& e) {
        ReplyException(e, {}, {});
        return false;
    }
}

bool TServerThread::HandleReconnect() {
    try {
        bool encrypted = false;
        const int32_t handle = UnpackReconnect(encrypted);
        if (FServer.EncryptedOnly() && !encrypted) {
            Refuse(KORVEL_REMOTEENCRYPTREQ, leEncryptionMismatch,
                   "Re-connection rejected, encrypted connection required", handle);
            return false;
        }
        if (!FServer.CheckMaxConnections()) {
            Refuse(KORVEL_REMOTEMAXCONNECT, leMaxConnect, "Re-connection rejected, max connections reached", handle);
            return false;
        }
        if (!FServer.Configuration().CheckIPAddress(ClientAddress())) {
            Refuse(KORVEL_REMOTEADDRESSBLOCK, leAddressBlock, "Re-connection rejected, address is blocked", handle);
            return false;
        }
        TServerSession* session = nullptr;
        bool userLimit = false;
        std::string user;
        if (!FServer.ReconnectServerSession(*this, handle, session, userLimit, user)) {
            if (userLimit)
                Refuse(KORVEL_REMOTEMAXCONNECT, leMaxConnect, "Connection rejected, max user connections reached",
                       handle);
            else
                Refuse(KORVEL_REMOTECONNECT, leNoSession, "Re-connection rejected, session not found", handle);
            return false;
        }
        if (!user.empty()) SetLoggedIn(true);
        ReplyEmpty();
        FServer.LogSessionEvent(lcInformation, leReconnect, "Re-connection accepted", this, user, {}, handle);
        return true;
    } catch (const std::exception& e) {
        ReplyException(e, {}, {});
        return false;
    }
}

void TServerThread::HandleLogin(TServerSession& session) {
    try {
        // A second login on a logged-in session would switch users while the databases keep the
        // rights they were opened with, and keep the first user's connection counted.
        if (!session.UserName().empty()) {
            ReplyInvalidRequest();
            return;
        }
        std::string user, password;
        const bool readable = UnpackCredentials(user, password);
        TConfiguration& config = FServer.Configuration();
        if (config.DenyLogins()) {
            Refuse(KORVEL_REMOTENOLOGIN, leLoginDenied, "Login denied", session.Handle(), user);
            return;
        }
        WaitBeforeLogin();
        if (!readable || !config.LoginUser(user, password)) {
            RefuseLogin(KORVEL_REMOTEINVLOGIN, "Invalid login", session.Handle(), user);
            return;
        }
        // Connections without a login do not count against the limit: it holds for logged-in users.
        if (!FServer.CheckMaxConnections()) {
            Refuse(KORVEL_REMOTEMAXCONNECT, leMaxConnect, "Connection rejected, max connections reached",
                   session.Handle(), user);
            return;
        }
        if (!config.CheckUserMaxConnections(user)) {
            Refuse(KORVEL_REMOTEMAXCONNECT, leMaxConnect, "Connection rejected, max user connections reached",
                   session.Handle(), user);
            return;
        }
        FServer.LoginServerSession(session, user);
        SetLoggedIn(true);
        ReplyEmpty();
        FServer.LogSessionEvent(lcInformation, leLogin, "Login", this, user, {}, session.Handle());
    } catch (const std::exception& e) {
        ReplyException(e, session.UserName(), {});
    }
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
    if (ReceiveCallback() != 1) return false;
    try {
        unpack();
        return true;
    } catch (const std::exception&) {
        return false;
    }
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

void TServerThread::HandleRequest(uint16_t code, TServerSession& session, bool) {
    TConfiguration& config = FServer.Configuration();
    TDataSession& data = session.DataSession();
    try {
        switch (code) {
            case REQUEST_SESSIONPARAMS: {
                const auto forceFlush = UnpackValue<uint8_t>() != 0;
                const auto strict = UnpackValue<uint8_t>() != 0;
                const auto retries = UnpackValue<uint8_t>();
                const auto wait = UnpackValue<uint16_t>();
                const auto protocol = UnpackValue<uint8_t>();
                const auto progress = UnpackValue<uint16_t>();
                data.SetForceBufferFlush(forceFlush);
                data.SetStrictChangeDetection(strict);
                data.SetLockRetries(retries);
                data.SetLockWait(wait);
                data.SetLockProtocol(protocol);
                data.SetProgress(progress);
                ReplyEmpty();
                return;
            }
            case REQUEST_DELALLMEMTABLES: {
                // Only the caller's own in-memory tables: the computer name it sends could name
                // other clients' processes.
                std::string computer;
                UnpackString(computer);
                FServer.DeleteSessionMemoryFiles(session.MemoryFolder(), false);
                ReplyEmpty();
                return;
            }
            case REQUEST_ADDPASSWORD:
            case REQUEST_DELPASSWORD: {
                std::string password;
                UnpackString(password);
                if (code == REQUEST_ADDPASSWORD)
                    data.AddPassword(password);
                else
                    data.DeletePassword(password);
                ReplyEmpty();
                return;
            }
            case REQUEST_DELALLPASSWORDS:
                data.DeleteAllPasswords();
                ReplyEmpty();
                return;
            case 840: {
                std::string user, password;
                UnpackString(user);
                UnpackString(password);
                if (!SameText(user, session.UserName()) || !config.ModifyUserPassword(user, password))
                    Refusal(KORVEL_REMOTENOUSER, user);
                ReplyEmpty();
                return;
            }
            case REQUEST_GETDBNAMES:
            case REQUEST_GETPROCNAMES: {
                std::vector<std::string> list;
                if (code == REQUEST_GETDBNAMES)
                    config.GetDatabaseList(session.UserName(), true, list);
                else
                    config.GetProcedureList(session.UserName(), true, list);
                SetResultCode(0);
                BeginReply();
                PackValue<int32_t>(static_cast<int32_t>(list.size()));
                for (const std::string& name : list) PackString(name);
                EndReply();
                return;
            }
            case REQUEST_GETDBUSER: {
                std::string database, user;
                UnpackString(database);
                UnpackString(user);
                if (!SameText(user, session.UserName())) Refusal(KORVEL_REMOTENODBUSER, user, database);
                std::string description, path;
                if (!config.GetDatabase(database, description, path)) Refusal(KORVEL_REMOTENODB, user, database);
                int32_t rights = 0;
                if (!config.GetDatabaseUser(database, user, rights)) Refusal(KORVEL_REMOTENODBUSER, user, database);
                SetResultCode(0);
                BeginReply();
                PackValue<int32_t>(rights);
                EndReply();
                return;
            }
            case REQUEST_OPENDATADIR: {
                std::string name;
                UnpackString(name);
                const bool keepTablesOpen =
                    ClientVersion() >= kVersionKeepTablesOpen ? UnpackValue<uint8_t>() != 0 : false;
                const bool memory = IsMemoryDatabase(name);
                std::string path;
                if (memory)
                    path = session.MemoryFolder();
                else if (!config.CheckForDatabase(session.UserName(), name, path))
                    Refusal(KORVEL_REMOTENODB, session.UserName(), name);
                TSessionDataDirectory* opened = data.OpenDataDirectory(name, path, keepTablesOpen, false, !memory);
                try {
                    auto* directory = dynamic_cast<TDataDirectory*>(opened);
                    if (!directory) RaiseError(KORVEL_REMOTEINVREQUEST);
                    // The rights are fixed at the first open; a reopen counts one more use only.
                    if (opened->UseCount() <= 1)
                        directory->SetServerRights(memory ? TConfiguration::GetAdminRights()
                                                          : config.GetDatabaseRights(session.UserName(), name));
                    SetResultCode(0);
                    BeginReply();
                    PackValue<int32_t>(opened->Handle());
                    PackValue<uint8_t>(directory->ReadOnly() ? 1 : 0);
                    EndReply();
                } catch (...) {
                    data.CloseDataDirectory(opened, false);
                    throw;
                }
                return;
            }
            case REQUEST_CLOSEDATADIR: {
                TDataDirectory& directory = GetDataDirectory(data, UnpackValue<int32_t>());
                // The last use frees the database's cursors with it.
                if (directory.UseCount() <= 1) {
                    session.ForgetStatements(directory);
                    session.ForgetCursors(directory);
                }
                data.CloseDataDirectory(&directory, false);
                ReplyEmpty();
                return;
            }
            case REQUEST_GETTABLENAMES: {
                TDataDirectory& directory = GetDataDirectory(data, UnpackValue<int32_t>());
                std::vector<std::string> names;
                directory.ListTableNames(names, false);
                SetResultCode(0);
                BeginReply();
                PackValue<int32_t>(static_cast<int32_t>(names.size()));
                for (const std::string& n : names) PackString(n);
                EndReply();
                return;
            }
            case REQUEST_TABLEEXISTS: {
                TDataDirectory& directory = GetDataDirectory(data, UnpackValue<int32_t>());
                std::string table;
                UnpackString(table);
                const bool exists = directory.DataTableExists(table, false, false);
                SetResultCode(0);
                BeginReply();
                PackValue<uint8_t>(exists ? 1 : 0);
                EndReply();
                return;
            }
            case REQUEST_STARTTRANS: {
                TDataDirectory& directory = GetDataDirectory(data, UnpackValue<int32_t>());
                std::vector<std::string> tables;
                const bool withList = ClientVersion() >= kVersionRestrictedTransactions;
                if (withList) {
                    const int32_t count = UnpackNameCount(UnpackValue<int32_t>());
                    for (int32_t i = 0; i < count; ++i) {
                        std::string name;
                        UnpackString(name);
                        tables.push_back(std::move(name));
                    }
                }
                directory.StartTransaction(false, tables.empty() ? nullptr : &tables);
                if (withList)
                    FServer.LogSessionEvent(lcInformation, leNone,
                                            tables.empty() ? "Transaction started" : "Restricted transaction started",
                                            this, session.UserName(), {}, SessionHandle());
                ReplyEmpty();
                return;
            }
            case REQUEST_COMMITTRANS: {
                TDataDirectory& directory = GetDataDirectory(data, UnpackValue<int32_t>());
                UnpackValue<uint8_t>();  // ReleaseLocks: a remote commit always releases them
                const bool forceFlush = UnpackValue<uint8_t>() != 0;
                directory.CommitTransaction(forceFlush, true, false);
                FServer.LogSessionEvent(lcInformation, leNone, "Transaction committed", this, session.UserName(), {},
                                        SessionHandle());
                ReplyEmpty();
                return;
            }
            case REQUEST_ROLLBACKTRANS: {
                TDataDirectory& directory = GetDataDirectory(data, UnpackValue<int32_t>());
                directory.RollbackTransaction(false);
                FServer.LogSessionEvent(lcInformation, leNone, "Transaction rolled back", this, session.UserName(), {},
                                        SessionHandle());
                ReplyEmpty();
                return;
            }
            case REQUEST_GETSERVERNAME:
            case REQUEST_GETSERVERDESC:
                SetResultCode(0);
                BeginReply();
                PackString(code == REQUEST_GETSERVERNAME ? FServer.Name() : FServer.Description());
                EndReply();
                return;
            case REQUEST_PROCEDURE: {
                std::string name;
                UnpackString(name);
                if (!config.CheckForProcedure(session.UserName(), name))
                    Refusal(kNoProcedure, session.UserName(), {}, name);
                const std::vector<TRemoteParam> in = UnpackParams(RequestMessage());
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
                SetResultCode(0);
                BeginReply();
                PackParams(ReplyMessage(), out);
                EndReply();
                return;
            }
            case REQUEST_GETDATETIME:
            case REQUEST_GETUTCDATETIME:
                SetResultCode(0);
                BeginReply();
                PackValue<double>(code == REQUEST_GETDATETIME ? LocalNow() : FServer.GetUTCDateTime());
                EndReply();
                return;
            default:
                if (!HandleCursorRequest(code, session) && !HandleStatementRequest(code, session) &&
                    !HandleFilterRequest(code, session) && !HandleMaintenanceRequest(code, session))
                    ReplyInvalidRequest();
                return;
        }
    } catch (const std::exception& e) {
        ReplyException(e, session.UserName(), {});
    }
}

// ==== The administration server ==================================================================

TAdminThread::TAdminThread(TDataServer& server, IConnectionHost& host, platform::Socket& socket)
    : TDataServerThread(server, host, socket, true) {}

void TAdminThread::HandleReceive(uint16_t code, bool callback) {
    if (HandleConnectionRequest(code)) return;
    TAdminSession* session = FServer.AcquireAdminSession(SessionHandle(), !callback);
    if (!session) {
        ReplyInvalidRequest();
        return;
    }
    TSessionLock<TAdminSession> guard{session, !callback};
    if (code == REQUEST_LOGIN) {
        HandleLogin(*session);
        return;
    }
    if (session->UserName().empty() || !HandleRequest(code, *session)) ReplyInvalidRequest();
}

bool TAdminThread::HandleConnect() {
    try {
        const auto version = UnpackValue<int64_t>();
        const auto encrypted = UnpackValue<uint8_t>() != 0;
        std::string process;
        UnpackString(process);
        const auto thread = UnpackValue<int32_t>();
        SetClientDeclaration(version, encrypted, process, thread, {});
        if (version / 10000 != 4) {
            Refuse(KORVEL_REMOTEVERSION, leVersionMismatch, "Admin connection rejected, incorrect client version", 0);
            return false;
        }
        if (!encrypted) {
            Refuse(KORVEL_REMOTEENCRYPTREQ, leEncryptionMismatch,
                   "Admin connection rejected, encrypted connection required", 0);
            return false;
        }
        if (!FServer.Configuration().CheckIPAddress(ClientAddress())) {
            Refuse(KORVEL_REMOTEADDRESSBLOCK, leAddressBlock, "Admin connection rejected, address is blocked", 0);
            return false;
        }
        TAdminSession* session = FServer.ConnectAdminSession(*this);
        TSessionLock<TAdminSession> guard{session, true};
        SetClientDeclaration(version, encrypted, process, thread, session->UserUniqueID());
        ReplyConnected(version, session->Handle(), session->UserUniqueID());
        FServer.LogSessionEvent(lcInformation, leConnect, "Admin connection accepted", this, {}, {}, session->Handle());
        return true;
    } catch (const std::exception& e) {
        ReplyException(e, {}, {});
        return false;
    }
}

bool TAdminThread::HandleReconnect() {
    try {
        bool encrypted = false;
        const int32_t handle = UnpackReconnect(encrypted);
        if (!encrypted) {
            Refuse(KORVEL_REMOTEENCRYPTREQ, leEncryptionMismatch,
                   "Admin re-connection rejected, encrypted connection required", handle);
            return false;
        }
        if (!FServer.Configuration().CheckIPAddress(ClientAddress())) {
            Refuse(KORVEL_REMOTEADDRESSBLOCK, leAddressBlock, "Admin re-connection rejected, address is blocked", handle);
            return false;
        }
        TAdminSession* session = nullptr;
        if (!FServer.ReconnectAdminSession(*this, handle, session)) {
            Refuse(KORVEL_REMOTECONNECT, leNoSession, "Admin re-connection rejected, session not found", handle);
            return false;
        }
        TAdminSession* locked = FServer.AcquireAdminSession(handle, true);
        if (!locked) {
            Refuse(KORVEL_REMOTECONNECT, leNoSession, "Admin re-connection rejected, session not found", handle);
            return false;
        }
        TSessionLock<TAdminSession> guard{locked, true};
        const std::string user = locked->UserName();
        if (!user.empty()) SetLoggedIn(true);
        ReplyEmpty();
        FServer.LogSessionEvent(lcInformation, leReconnect, "Admin re-connection accepted", this, user, {}, handle);
        return true;
    } catch (const std::exception& e) {
        ReplyException(e, {}, {});
        return false;
    }
}

void TAdminThread::HandleLogin(TAdminSession& session) {
    try {
        if (!session.UserName().empty()) {
            ReplyInvalidRequest();
            return;
        }
        std::string user, password;
        const bool readable = UnpackCredentials(user, password);
        TConfiguration& config = FServer.Configuration();
        WaitBeforeLogin();
        if (!readable || !config.LoginUser(user, password)) {
            RefuseLogin(KORVEL_REMOTEINVLOGIN, "Invalid admin login", session.Handle(), user);
            return;
        }
        if (!config.CheckForAdministrator(user)) {
            RefuseLogin(KORVEL_REMOTENOTADMIN, "Invalid admin login", session.Handle(), user);
            return;
        }
        FServer.LoginAdminSession(session, user);
        SetLoggedIn(true);
        ReplyEmpty();
        FServer.LogSessionEvent(lcInformation, leLogin, "Admin login", this, user, {}, session.Handle());
    } catch (const std::exception& e) {
        ReplyException(e, session.UserName(), {});
    }
}

void TAdminThread::HandleLogout() {
    FServer.RemoveAdminSession(SessionHandle());
    SetSessionHandle(0);
    ReplyEmpty();
    SetCloseAfterSend();
}

std::vector<std::string> TAdminThread::UnpackList() {
    const auto count = UnpackValue<int32_t>();
    // Each name is an item of this request: no more than it can carry.
    if (count < 0 || count > kMaxListCount || count > RemainingRequestBytes() / 4) Refusal(KORVEL_REMOTEINVREQUEST);
    std::vector<std::string> list(static_cast<std::size_t>(count));
    for (std::string& s : list) UnpackString(s);
    return list;
}

void TAdminThread::PackList(const std::vector<std::string>& list) {
    PackValue<int32_t>(static_cast<int32_t>(list.size()));
    for (const std::string& s : list) PackString(s);
}

namespace {

bool IsReservedDatabaseName(const std::string& name) {
    return name.empty() || SameText(name, "Memory") || SameText(name, "Remote_Query");
}

}  // namespace

bool TAdminThread::HandleRequest(uint16_t code, TAdminSession& session) {
    TConfiguration& config = FServer.Configuration();
    const int64_t version = ClientVersion();
    try {
        std::string name, user, description, path;
        auto replyList = [&](const std::vector<std::string>& list) {
            SetResultCode(0);
            BeginReply();
            PackList(list);
            EndReply();
        };
        auto unpackEvent = [&](TConfigEvent& e) {
            e.RunType = UnpackValue<uint8_t>();
            e.StartDate = UnpackValue<double>();
            e.EndDate = UnpackValue<double>();
            e.StartTime = UnpackValue<double>();
            e.EndTime = UnpackValue<double>();
            e.Interval = UnpackValue<uint16_t>();
            uint8_t days[7], months[12];
            Unpack(days, 7);
            e.DayOfMonth = UnpackValue<uint8_t>();
            e.DayOfWeek = UnpackValue<uint8_t>();
            Unpack(months, 12);
            for (std::size_t i = 0; i < 7; ++i) e.Days[i] = days[i] != 0;
            for (std::size_t i = 0; i < 12; ++i) e.Months[i] = months[i] != 0;
        };
        switch (code) {
            // Session parameters: the items are not read; an empty success reply.
            case REQUEST_SESSIONPARAMS:
                SetResultCode(0);
                BeginReply();
                EndReply();
                return true;
            // ---- Users ----
            case REQUEST_GETUSERNAMES: {
                std::vector<std::string> list;
                config.GetUserList(list);
                replyList(list);
                return true;
            }
            case REQUEST_ADDUSER:
            case REQUEST_MODIFYUSER: {
                UnpackString(name);
                if (code == REQUEST_ADDUSER && name.empty()) Refusal(KORVEL_REMOTEINVUSER);
                std::string password;
                UnpackString(password);
                UnpackString(description);
                const bool administrator = UnpackValue<uint8_t>() != 0;
                const uint16_t maxConnect = version >= kVersionMaxConnections ? UnpackValue<uint16_t>() : 100;
                if (code == REQUEST_ADDUSER) {
                    if (!config.AddUser(name, password, description, administrator, maxConnect))
                        Refusal(KORVEL_REMOTEDUPUSER, name);
                } else if (!config.ModifyUser(name, password, description, administrator, maxConnect)) {
                    Refusal(KORVEL_REMOTENOUSER, name);
                }
                ReplyEmpty();
                return true;
            }
            case REQUEST_DELETEUSER:
                UnpackString(name);
                if (!config.DeleteUser(name)) Refusal(KORVEL_REMOTENOUSER, name);
                ReplyEmpty();
                return true;
            case REQUEST_GETUSER: {
                UnpackString(name);
                std::string password;
                bool administrator = false;
                uint16_t maxConnect = 0;
                if (!config.GetUser(name, password, description, administrator, maxConnect))
                    Refusal(KORVEL_REMOTENOUSER, name);
                SetResultCode(0);
                BeginReply();
                PackString(password);
                PackString(description);
                PackValue<uint8_t>(administrator ? 1 : 0);
                if (version >= kVersionMaxConnections) PackValue<uint16_t>(maxConnect);
                EndReply();
                return true;
            }
            // ---- Databases ----
            case REQUEST_GETDBNAMES: {
                std::vector<std::string> list;
                config.GetDatabaseList(session.UserName(), false, list);
                replyList(list);
                return true;
            }
            case REQUEST_ADDDB:
            case REQUEST_MODIFYDB: {
                UnpackString(name);
                if (code == REQUEST_ADDDB && IsReservedDatabaseName(name)) Refusal(KORVEL_REMOTEINVDB, {}, name);
                UnpackString(description);
                UnpackString(path);
                bool directoryError = false;
                const bool done = code == REQUEST_ADDDB ? config.AddDatabase(name, description, path, directoryError)
                                                        : config.ModifyDatabase(name, description, path, directoryError);
                if (directoryError) Refusal(KORVEL_REMOTEINVDB, {}, name);
                if (!done) Refusal(code == REQUEST_ADDDB ? KORVEL_REMOTEDUPDB : KORVEL_REMOTENODB, {}, name);
                ReplyEmpty();
                return true;
            }
            case REQUEST_DELETEDB:
                UnpackString(name);
                if (!config.DeleteDatabase(name)) Refusal(KORVEL_REMOTENODB, {}, name);
                ReplyEmpty();
                return true;
            case REQUEST_GETDB:
                UnpackString(name);
                if (!config.GetDatabase(name, description, path)) Refusal(KORVEL_REMOTENODB, {}, name);
                SetResultCode(0);
                BeginReply();
                PackString(description);
                PackString(path);
                EndReply();
                return true;
            case REQUEST_GETDBUSERNAMES: {
                UnpackString(name);
                std::vector<std::string> list;
                if (!config.GetDatabaseUserList(name, list)) Refusal(KORVEL_REMOTENODB, {}, name);
                replyList(list);
                return true;
            }
            case REQUEST_ADDDBUSER:
            case REQUEST_MODIFYDBUSER:
            case REQUEST_DELETEDBUSER:
            case REQUEST_GETDBUSER: {
                UnpackString(name);
                UnpackString(user);
                if (code == REQUEST_ADDDBUSER && user.empty()) Refusal(KORVEL_REMOTEINVDBUSER, {}, name);
                int32_t rights = 0;
                if (code == REQUEST_ADDDBUSER || code == REQUEST_MODIFYDBUSER) rights = UnpackValue<int32_t>();
                if (!config.GetDatabase(name, description, path)) Refusal(KORVEL_REMOTENODB, {}, name);
                bool done = false;
                if (code == REQUEST_ADDDBUSER) done = config.AddDatabaseUser(name, user, rights);
                if (code == REQUEST_MODIFYDBUSER) done = config.ModifyDatabaseUser(name, user, rights);
                if (code == REQUEST_DELETEDBUSER) done = config.DeleteDatabaseUser(name, user);
                if (code == REQUEST_GETDBUSER) done = config.GetDatabaseUser(name, user, rights);
                if (!done)
                    Refusal(code == REQUEST_ADDDBUSER ? KORVEL_REMOTEDUPDBUSER : KORVEL_REMOTENODBUSER, user, name);
                SetResultCode(0);
                BeginReply();
                if (code == REQUEST_GETDBUSER) PackValue<int32_t>(rights);
                EndReply();
                return true;
            }
            // ---- Procedures ----
            case REQUEST_GETPROCNAMES: {
                std::vector<std::string> list;
                config.GetProcedureList(session.UserName(), true, list);
                replyList(list);
                return true;
            }
            case REQUEST_ADDPROC:
            case REQUEST_MODIFYPROC: {
                UnpackString(name);
                if (code == REQUEST_ADDPROC && name.empty()) Refusal(kInvalidProcedure);
                UnpackString(description);
                if (code == REQUEST_ADDPROC ? !config.AddProcedure(name, description)
                                            : !config.ModifyProcedure(name, description))
                    Refusal(code == REQUEST_ADDPROC ? kDuplicateProcedure : kNoProcedure, {}, {}, name);
                ReplyEmpty();
                return true;
            }
            case REQUEST_DELETEPROC:
                UnpackString(name);
                if (!config.DeleteProcedure(name)) Refusal(kNoProcedure, {}, {}, name);
                ReplyEmpty();
                return true;
            case REQUEST_GETPROC:
                UnpackString(name);
                if (!config.GetProcedure(name, description)) Refusal(kNoProcedure, {}, {}, name);
                SetResultCode(0);
                BeginReply();
                PackString(description);
                EndReply();
                return true;
            case REQUEST_GETPROCUSERNAMES: {
                UnpackString(name);
                std::vector<std::string> list;
                if (!config.GetProcedureUserList(name, list)) Refusal(kNoProcedure, {}, {}, name);
                replyList(list);
                return true;
            }
            case REQUEST_ADDPROCUSER:
            case REQUEST_MODIFYPROCUSER:
            case REQUEST_DELETEPROCUSER:
            case REQUEST_GETPROCUSER: {
                UnpackString(name);
                UnpackString(user);
                if (code == REQUEST_ADDPROCUSER && user.empty()) Refusal(kInvalidProcedureUser, {}, {}, name);
                int32_t rights = 0;
                if (code == REQUEST_ADDPROCUSER || code == REQUEST_MODIFYPROCUSER) rights = UnpackValue<int32_t>();
                if (!config.GetProcedure(name, description)) Refusal(kNoProcedure, {}, {}, name);
                bool done = false;
                if (code == REQUEST_ADDPROCUSER) done = config.AddProcedureUser(name, user, rights);
                if (code == REQUEST_MODIFYPROCUSER) done = config.ModifyProcedureUser(name, user, rights);
                if (code == REQUEST_DELETEPROCUSER) done = config.DeleteProcedureUser(name, user);
                if (code == REQUEST_GETPROCUSER) done = config.GetProcedureUser(name, user, rights);
                if (!done)
                    Refusal(code == REQUEST_ADDPROCUSER ? kDuplicateProcedureUser : kNoProcedureUser, user, {}, name);
                SetResultCode(0);
                BeginReply();
                if (code == REQUEST_GETPROCUSER) PackValue<int32_t>(rights);
                EndReply();
                return true;
            }
            // ---- Events ----
            case REQUEST_GETEVENTNAMES: {
                std::vector<std::string> list;
                config.GetEventList(list);
                replyList(list);
                return true;
            }
            case REQUEST_ADDEVENT:
            case REQUEST_MODIFYEVENT: {
                UnpackString(name);
                if (code == REQUEST_ADDEVENT && name.empty()) Refusal(kInvalidEvent);
                TConfigEvent event;
                UnpackString(event.Description);
                unpackEvent(event);
                if (code == REQUEST_ADDEVENT ? !config.AddEvent(name, event) : !config.ModifyEvent(name, event))
                    Refusal(code == REQUEST_ADDEVENT ? kDuplicateEvent : kNoEvent, {}, {}, {}, name);
                ReplyEmpty();
                return true;
            }
            case REQUEST_DELETEEVENT:
                UnpackString(name);
                if (!config.DeleteEvent(name)) Refusal(kNoEvent, {}, {}, {}, name);
                ReplyEmpty();
                return true;
            case REQUEST_GETEVENT: {
                UnpackString(name);
                TConfigEvent e;
                if (!config.GetEvent(name, e)) Refusal(kNoEvent, {}, {}, {}, name);
                SetResultCode(0);
                BeginReply();
                PackString(e.Description);
                PackValue<uint8_t>(e.RunType);
                PackValue<double>(e.StartDate);
                PackValue<double>(e.EndDate);
                PackValue<double>(e.StartTime);
                PackValue<double>(e.EndTime);
                PackValue<uint16_t>(e.Interval);
                uint8_t days[7], months[12];
                for (int i = 0; i < 7; ++i) days[i] = e.Days[static_cast<std::size_t>(i)] ? 1 : 0;
                for (int i = 0; i < 12; ++i) months[i] = e.Months[static_cast<std::size_t>(i)] ? 1 : 0;
                Pack(days, 7);
                PackValue<uint8_t>(e.DayOfMonth);
                PackValue<uint8_t>(e.DayOfWeek);
                Pack(months, 12);
                PackValue<double>(e.LastRun);
                EndReply();
                return true;
            }
            // ---- Server settings and log ----
            case REQUEST_MODIFYCONFIG: {
                TServerConfig s;
                s.DenyLogins = UnpackValue<uint8_t>() != 0;
                s.MaxConnections = UnpackValue<uint16_t>();
                s.Timeout = UnpackValue<uint16_t>();
                s.DeadSessionInterval = UnpackValue<uint16_t>();
                s.DeadSessionExpires = UnpackValue<uint16_t>();
                s.MaxDeadSessions = UnpackValue<uint16_t>();
                UnpackString(s.TemporaryDirectory);
                s.AuthorizedAddresses = UnpackList();
                s.BlockedAddresses = UnpackList();
                // A zero interval would spin the sweep's timer; no connection at all would lock
                // every client out.
                if (s.DeadSessionInterval < 1) s.DeadSessionInterval = 1;
                if (s.MaxConnections < 1) s.MaxConnections = 1;
                if (s.Timeout < 60) s.Timeout = 60;
                config.ModifyServer(s);
                FServer.ApplyDeadSessionInterval();
                ReplyEmpty();
                return true;
            }
            case REQUEST_GETCONFIG: {
                const TServerConfig s = config.GetServer();
                SetResultCode(0);
                BeginReply();
                PackValue<uint8_t>(s.DenyLogins ? 1 : 0);
                PackValue<uint16_t>(s.MaxConnections);
                PackValue<uint16_t>(s.Timeout);
                PackValue<uint16_t>(s.DeadSessionInterval);
                PackValue<uint16_t>(s.DeadSessionExpires);
                PackValue<uint16_t>(s.MaxDeadSessions);
                PackString(s.TemporaryDirectory);
                PackList(s.AuthorizedAddresses);
                PackList(s.BlockedAddresses);
                EndReply();
                return true;
            }
            case REQUEST_GETLOGCOUNT: {
                const int32_t count = FServer.Log().GetLogCount();
                SetResultCode(0);
                BeginReply();
                PackValue<int32_t>(count);
                EndReply();
                return true;
            }
            case REQUEST_GETLOGRECORD: {
                const auto number = UnpackValue<int32_t>();
                const TDataLogRecordBytes record = FServer.Log().GetLogRecord(number);
                SetResultCode(0);
                BeginReply();
                Pack(record.data(), static_cast<int32_t>(record.size()));
                EndReply();
                return true;
            }
            // ---- Server information and control ----
            case REQUEST_GETSERVERNAME:
            case REQUEST_GETSERVERDESC:
            case REQUEST_GETMAINADDRESS:
            case REQUEST_GETADMINADDRESS:
                SetResultCode(0);
                BeginReply();
                PackString(code == REQUEST_GETSERVERNAME   ? FServer.Name()
                           : code == REQUEST_GETSERVERDESC ? FServer.Description()
                           : code == REQUEST_GETMAINADDRESS ? FServer.MainAddress()
                                                            : FServer.AdminAddress());
                EndReply();
                return true;
            case REQUEST_STARTSERVER:
                if (!FServer.StartMainServer()) Refusal(KORVEL_REMOTEUNKNOWN);
                ReplyEmpty();
                return true;
            case REQUEST_STOPSERVER:
                FServer.StopMainServer();
                ReplyEmpty();
                return true;
            case REQUEST_GETUPTIME:
                SetResultCode(0);
                BeginReply();
                PackValue<int64_t>(FServer.GetUpTime());
                EndReply();
                return true;
            case REQUEST_GETMEMORYUSAGE:
                SetResultCode(0);
                BeginReply();
                PackValue<double>(FServer.GetMemoryUsage());
                EndReply();
                return true;
            case REQUEST_GETMAINPORT:
            case REQUEST_GETADMINPORT:
            case REQUEST_GETMAINTHREADCACHESIZE:
            case REQUEST_GETADMINTHREADCACHESIZE:
                SetResultCode(0);
                BeginReply();
                PackValue<int32_t>(code == REQUEST_GETMAINPORT    ? FServer.MainPort()
                                   : code == REQUEST_GETADMINPORT ? FServer.AdminPort()
                                   : code == REQUEST_GETMAINTHREADCACHESIZE ? FServer.MainThreadCacheSize()
                                                                            : FServer.AdminThreadCacheSize());
                EndReply();
                return true;
            case REQUEST_GETDATETIME:
            case REQUEST_GETUTCDATETIME:
                SetResultCode(0);
                BeginReply();
                PackValue<double>(code == REQUEST_GETDATETIME ? LocalNow() : FServer.GetUTCDateTime());
                EndReply();
                return true;
            // ---- Sessions of the main server ----
            case REQUEST_GETSESSIONS:
            case REQUEST_GETCONNECTEDSESSIONS: {
                const int32_t count = code == REQUEST_GETSESSIONS ? FServer.GetServerSessionCount()
                                                                  : FServer.GetConnectedServerSessionCount();
                SetResultCode(0);
                BeginReply();
                PackValue<int32_t>(count);
                EndReply();
                return true;
            }
            case REQUEST_GETSESSIONINFO: {
                const auto number = UnpackValue<int32_t>();
                TServerSessionInfo info;
                const bool found = FServer.GetServerSessionInfo(number, info);
                SetResultCode(0);
                BeginReply();
                PackValue<uint8_t>(found ? 1 : 0);
                if (found) {
                    PackValue<int32_t>(info.SessionID);
                    PackValue<double>(info.CreatedOn);
                    PackValue<double>(info.LastConnectedOn);
                    PackString(info.UserName);
                    PackString(info.UserAddress);
                    PackValue<uint8_t>(info.IsEncrypted ? 1 : 0);
                    PackString(info.LastUserAddress);
                }
                EndReply();
                return true;
            }
            case REQUEST_DISCONNECTSESSION:
            case REQUEST_REMOVESESSION: {
                const auto id = UnpackValue<int32_t>();
                const bool result = code == REQUEST_DISCONNECTSESSION ? FServer.DisconnectServerSession(id)
                                                                      : FServer.RemoveServerSession(id);
                SetResultCode(0);
                BeginReply();
                PackValue<uint8_t>(result ? 1 : 0);
                EndReply();
                return true;
            }
            default:
                return false;
        }
    } catch (const std::exception& e) {
        ReplyException(e, session.UserName(), {});
        return true;
    }
}

}  // namespace korvel
