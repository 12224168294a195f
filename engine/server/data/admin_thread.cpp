/*
 * Answers the requests of an administration connection: it reads and changes the stored users,
 * databases, procedures, events and server settings, and it controls the main server and its
 * sessions. A request passes from HandleReceive, which locks the connection's session, to
 * HandleRequest, which finds the handler in the route table, checks that the user is still an
 * administrator and calls it. Handlers decode the request, act on the configuration or the server,
 * and then pack one reply. They report a failure by raising a refusal, which HandleRequest turns
 * into the reply. A login has to come first, since a session without a user name gets no further.
 */
#include "engine/server/data/admin_thread.h"

#include "engine/core/engine/engine.h"
#include "engine/core/engine/errors.h"
#include "engine/core/engine/request_codes.h"
#include "engine/core/remote/replies.h"
#include "engine/core/remote/requests.h"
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

// The one item of a request that names a user, database, procedure or event, or gives a number.
std::string UnpackName(TMessage& m) {
    // Decoding consumes the item from the request message, so a handler calls this once and keeps
    // the result.
    TNameRequest request;
    request.DecodeFrom(m);
    // A member of a local object is not moved on return by itself; without std::move the string
    // would be copied.
    return std::move(request.Name);
}
int32_t UnpackNumber(TMessage& m) {
    TNumberRequest request;
    request.DecodeFrom(m);
    return request.Number;
}

}  // namespace

TAdminThread::TAdminThread(TDataServer& server, IConnectionHost& host, platform::Socket& socket)
    : TDataServerThread(server, host, socket, true) {}

void TAdminThread::HandleReceive(uint16_t code, bool callback) {
    // Requests that concern the connection itself are taken here, before a session is looked up,
    // because the connection may not have one yet.
    if (HandleConnectionRequest(code)) return;
    // The session is found by the handle this connection holds; with no session behind the handle
    // the request is answered as invalid.
    TAdminSession* session = FServer.AcquireAdminSession(SessionHandle(), !callback);
    if (!session) {
        ReplyInvalidRequest();
        return;
    }
    // The guard takes over the session acquired above and gets the same flag, so that acquiring
    // and releasing agree. It comes after the null check and covers the login as well as the
    // handlers.
    TSessionLock<TAdminSession> guard{session, !callback};
    // Login is dealt with ahead of the user name test below, because it is the request that gives
    // the session its user.
    if (code == REQUEST_LOGIN) {
        HandleLogin(*session);
        return;
    }
    // An empty user name means nobody has logged in, and the handler is then not run at all.
    // HandleRequest returns false just for a code without a route; a handler that failed has
    // already replied.
    if (session->UserName().empty() || !HandleRequest(code, *session)) ReplyInvalidRequest();
}

// The session is tied to this thread by passing the thread itself to the server.
TBaseSession* TAdminThread::OpenSession() { return FServer.ConnectAdminSession(*this); }

bool TAdminThread::ResumeSession(int32_t handle, std::string& user) {
    TAdminSession* session = nullptr;
    // Two steps have to succeed: the server reattaches the session to this thread, then the
    // session is acquired by its handle. The second can fail after the first, if the session has
    // gone in between, and both failures end in the same refusal.
    TAdminSession* locked =
        FServer.ReconnectAdminSession(*this, handle, session) ? FServer.AcquireAdminSession(handle, true) : nullptr;
    if (!locked) {
        Refuse(KORVEL_REMOTECONNECT, leNoSession, "Admin re-connection rejected, session not found", handle);
        return false;
    }
    TSessionLock<TAdminSession> guard{locked, true};
    // The name is read while the session is held, and it tells the caller whose session was
    // resumed.
    user = locked->UserName();
    return true;
}

// Fills in what is particular to an admin login and leaves the sequence to LoginSession. The
// lambdas hold references to the session and this thread, so the course must not be kept beyond
// this call.
void TAdminThread::HandleLogin(TAdminSession& session) {
    TLoginCourse course;
    course.InvalidText = "Invalid admin login";
    course.Admit = [&](const std::string& user) {
        // The right to administer is asked of the configuration, so a valid user who is no
        // administrator is refused here. The refusal is sent before false is returned.
        if (FServer.Configuration().CheckForAdministrator(user)) return true;
        RefuseLogin(KORVEL_REMOTENOTADMIN, "Invalid admin login", session.Handle(), user);
        return false;
    };
    course.LogIn = [&](const std::string& user) { FServer.LoginAdminSession(session, user); };
    course.EventText = "Admin login";
    LoginSession(session, course);
}

void TAdminThread::HandleLogout() {
    // The session is removed while the handle still names it; clearing the handle first would
    // leave nothing to remove it by. The closing is requested after the reply has been made, so
    // the client still gets its answer.
    FServer.RemoveAdminSession(SessionHandle());
    SetSessionHandle(0);
    ReplyEmpty();
    SetCloseAfterSend();
}

namespace {

// Names a new database may not take, compared without case: memory and REMOTE_QUERY are refused as
// well as the empty name. OnAddOrModifyDatabase asks this when adding; a change to a database
// looks the name up instead.
bool IsReservedDatabaseName(const std::string& name) {
    return name.empty() || SameTextNoCase(name, "Memory") || SameTextNoCase(name, "Remote_Query");
}

}  // namespace

void TAdminThread::ReplyList(const std::vector<std::string>& list) {
    ReplyWith([&] { PackNames(ReplyMessage(), list); });
}

// Session parameters: the items are not read; an empty success reply.
void TAdminThread::OnSessionParams(uint16_t, TAdminSession&) {
    ReplyEmpty();
}

// ---- Users ----
void TAdminThread::OnGetUserNames(uint16_t, TAdminSession&) {
    TConfiguration& config = FServer.Configuration();
    // The list is completed before any packing begins, as in the other name handlers, and
    // ReplyList then writes it in one go.
    std::vector<std::string> list;
    config.GetUserList(list);
    ReplyList(list);
}

void TAdminThread::OnAddOrModifyUser(uint16_t code, TAdminSession&) {
    TConfiguration& config = FServer.Configuration();
    TUserRequest request;
    // The client's version goes into the decoding here and into the encoding in OnGetUser, so both
    // directions use the layout that client knows. Passing it to one of them alone would make them
    // disagree.
    request.DecodeFrom(RequestMessage(), ClientVersion());
    const std::string& name = request.Name;
    const TUserSettings& s = request.Settings;
    // The name's form is checked for a new user; a badly formed name in a change simply matches no
    // user and is refused below. RaiseRefusal leaves the handler by an exception, so nothing after
    // it runs.
    if (code == REQUEST_ADDUSER && !ValidUserName(name)) RaiseRefusal(KORVEL_REMOTEINVUSER);
    if (code == REQUEST_ADDUSER) {
        // A false result is reported as a duplicate when adding and as an unknown user when
        // modifying, since the configuration returns no further reason.
        if (!config.AddUser(name, s.Password, s.Description, s.Administrator, s.MaxConnections))
            RaiseRefusal(KORVEL_REMOTEDUPUSER, name);
    } else if (!config.ModifyUser(name, s.Password, s.Description, s.Administrator, s.MaxConnections)) {
        RaiseRefusal(KORVEL_REMOTENOUSER, name);
    }
    ReplyEmpty();
}

void TAdminThread::OnDeleteUser(uint16_t, TAdminSession&) {
    TConfiguration& config = FServer.Configuration();
    const std::string name = UnpackName(RequestMessage());
    // Deleting an unknown user raises the refusal, HandleRequest catches it and replies with it,
    // and the empty success reply below is not reached.
    if (!config.DeleteUser(name)) RaiseRefusal(KORVEL_REMOTENOUSER, name);
    ReplyEmpty();
}

void TAdminThread::OnGetUser(uint16_t, TAdminSession&) {
    TConfiguration& config = FServer.Configuration();
    const std::string name = UnpackName(RequestMessage());
    TUserSettings s;
    if (!config.GetUser(name, s.Password, s.Description, s.Administrator, s.MaxConnections))
        RaiseRefusal(KORVEL_REMOTENOUSER, name);
    // The settings are fetched before the reply is begun, so an unknown user leaves no half-packed
    // reply behind.
    ReplyWith([&] { s.EncodeTo(ReplyMessage(), ClientVersion()); });
}

// ---- Databases ----
void TAdminThread::OnGetDatabaseNames(uint16_t, TAdminSession& session) {
    TConfiguration& config = FServer.Configuration();
    std::vector<std::string> list;
    // The session's user goes into the query, as it does for procedures; the lists of users and
    // events are asked for without one.
    config.GetDatabaseList(session.UserName(), false, list);
    ReplyList(list);
}

void TAdminThread::OnAddOrModifyDatabase(uint16_t code, TAdminSession&) {
    TConfiguration& config = FServer.Configuration();
    TDatabaseRequest request;
    request.DecodeFrom(RequestMessage());
    const std::string& name = request.Name;
    // The arguments after the code are by position: user, database, procedure, event. An empty
    // pair of braces skips one, so here the name lands in the database place.
    if (code == REQUEST_ADDDB && IsReservedDatabaseName(name)) RaiseRefusal(KORVEL_REMOTEINVDB, {}, name);
    // Set by the configuration when the path is at fault, which the plain result cannot tell apart
    // from a name that is taken or unknown.
    bool directoryError = false;
    const bool done = code == REQUEST_ADDDB
                          ? config.AddDatabase(name, request.Description, request.Path, directoryError)
                          : config.ModifyDatabase(name, request.Description, request.Path, directoryError);
    // Tested before the result: otherwise adding a new name with a bad path would be refused as a
    // duplicate database.
    if (directoryError) RaiseRefusal(KORVEL_REMOTEINVDB, {}, name);
    if (!done) RaiseRefusal(code == REQUEST_ADDDB ? KORVEL_REMOTEDUPDB : KORVEL_REMOTENODB, {}, name);
    ReplyEmpty();
}

void TAdminThread::OnDeleteDatabase(uint16_t, TAdminSession&) {
    TConfiguration& config = FServer.Configuration();
    const std::string name = UnpackName(RequestMessage());
    if (!config.DeleteDatabase(name)) RaiseRefusal(KORVEL_REMOTENODB, {}, name);
    ReplyEmpty();
}

void TAdminThread::OnGetDatabase(uint16_t, TAdminSession&) {
    TConfiguration& config = FServer.Configuration();
    const std::string name = UnpackName(RequestMessage());
    TDatabaseInfoReply reply;
    // The description and path are written straight into the reply structure, which is encoded
    // once the database has been found.
    if (!config.GetDatabase(name, reply.Description, reply.Path)) RaiseRefusal(KORVEL_REMOTENODB, {}, name);
    ReplyWith([&] { reply.EncodeTo(ReplyMessage()); });
}

void TAdminThread::OnGetDatabaseUserNames(uint16_t, TAdminSession&) {
    TConfiguration& config = FServer.Configuration();
    const std::string name = UnpackName(RequestMessage());
    std::vector<std::string> list;
    // False means the database does not exist; a database without users gives an empty list, which
    // is a normal reply.
    if (!config.GetDatabaseUserList(name, list)) RaiseRefusal(KORVEL_REMOTENODB, {}, name);
    ReplyList(list);
}

// Serves four requests that share one layout of names: add, modify, delete and get the rights of a
// user on a database. The code picks the configuration call, the refusal and whether the reply has
// a body.
void TAdminThread::OnDatabaseUser(uint16_t code, TAdminSession&) {
    TConfiguration& config = FServer.Configuration();
    TGrantRequest request;
    // The code is passed along because the four requests do not all need the rights.
    request.DecodeFrom(RequestMessage(), code);
    const std::string& name = request.Name;
    const std::string& user = request.User;
    int32_t rights = request.Rights;
    if (code == REQUEST_ADDDBUSER && user.empty()) RaiseRefusal(KORVEL_REMOTEINVDBUSER, {}, name);
    std::string description, path;
    // Called just to learn whether the database exists; the description and path are dropped.
    // Without this check a missing database would be reported as a missing or duplicate user.
    if (!config.GetDatabase(name, description, path)) RaiseRefusal(KORVEL_REMOTENODB, {}, name);
    // The routes send four codes here and each matches one line below. A further code routed here
    // without a line of its own would keep this false and be refused.
    bool done = false;
    if (code == REQUEST_ADDDBUSER) done = config.AddDatabaseUser(name, user, rights);
    if (code == REQUEST_MODIFYDBUSER) done = config.ModifyDatabaseUser(name, user, rights);
    if (code == REQUEST_DELETEDBUSER) done = config.DeleteDatabaseUser(name, user);
    // Here the rights are an output: the stored value replaces the decoded one and is what the
    // reply carries.
    if (code == REQUEST_GETDBUSER) done = config.GetDatabaseUser(name, user, rights);
    if (!done)
        RaiseRefusal(code == REQUEST_ADDDBUSER ? KORVEL_REMOTEDUPDBUSER : KORVEL_REMOTENODBUSER, user, name);
    // A get answers with the rights as 32 bits; the other three answer with an empty body.
    ReplyWith([&] { if (code == REQUEST_GETDBUSER) PackValue<int32_t>(rights); });
}

// ---- Procedures ----
void TAdminThread::OnGetProcedureNames(uint16_t, TAdminSession& session) {
    TConfiguration& config = FServer.Configuration();
    std::vector<std::string> list;
    // The result is made for the session's user, so two administrators need not be given the same
    // list.
    config.GetProcedureList(session.UserName(), true, list);
    ReplyList(list);
}

void TAdminThread::OnAddOrModifyProcedure(uint16_t code, TAdminSession&) {
    TConfiguration& config = FServer.Configuration();
    TProcedureRequest request;
    request.DecodeFrom(RequestMessage());
    const std::string& name = request.Name;
    if (code == REQUEST_ADDPROC && name.empty()) RaiseRefusal(KORVEL_REMOTEINVPROC);
    // One of the two calls is made, chosen by the code, and its result is negated. A failed add
    // becomes a duplicate and a failed change an unknown procedure, with the name in the third
    // place of the refusal.
    if (code == REQUEST_ADDPROC ? !config.AddProcedure(name, request.Description)
                                : !config.ModifyProcedure(name, request.Description))
        RaiseRefusal(code == REQUEST_ADDPROC ? KORVEL_REMOTEDUPPROC : KORVEL_REMOTENOPROC, {}, {}, name);
    ReplyEmpty();
}

void TAdminThread::OnDeleteProcedure(uint16_t, TAdminSession&) {
    TConfiguration& config = FServer.Configuration();
    const std::string name = UnpackName(RequestMessage());
    if (!config.DeleteProcedure(name)) RaiseRefusal(KORVEL_REMOTENOPROC, {}, {}, name);
    ReplyEmpty();
}

void TAdminThread::OnGetProcedure(uint16_t, TAdminSession&) {
    TConfiguration& config = FServer.Configuration();
    const std::string name = UnpackName(RequestMessage());
    std::string description;
    // The refusal comes before ReplyText, so an empty text in a reply means a procedure without a
    // description, not a missing one.
    if (!config.GetProcedure(name, description)) RaiseRefusal(KORVEL_REMOTENOPROC, {}, {}, name);
    ReplyText(description);
}

void TAdminThread::OnGetProcedureUserNames(uint16_t, TAdminSession&) {
    TConfiguration& config = FServer.Configuration();
    const std::string name = UnpackName(RequestMessage());
    std::vector<std::string> list;
    if (!config.GetProcedureUserList(name, list)) RaiseRefusal(KORVEL_REMOTENOPROC, {}, {}, name);
    ReplyList(list);
}

// The counterpart of OnDatabaseUser for procedures, with the same order of checks: empty user on
// adding, then the procedure, then the user's entry. A change to one usually belongs in the other.
void TAdminThread::OnProcedureUser(uint16_t code, TAdminSession&) {
    TConfiguration& config = FServer.Configuration();
    TGrantRequest request;
    request.DecodeFrom(RequestMessage(), code);
    const std::string& name = request.Name;
    const std::string& user = request.User;
    int32_t rights = request.Rights;
    if (code == REQUEST_ADDPROCUSER && user.empty()) RaiseRefusal(KORVEL_REMOTEINVPROCUSER, {}, {}, name);
    std::string description;
    // The description is not used; the call separates an unknown procedure from an unknown user of
    // a known one.
    if (!config.GetProcedure(name, description)) RaiseRefusal(KORVEL_REMOTENOPROC, {}, {}, name);
    bool done = false;
    if (code == REQUEST_ADDPROCUSER) done = config.AddProcedureUser(name, user, rights);
    if (code == REQUEST_MODIFYPROCUSER) done = config.ModifyProcedureUser(name, user, rights);
    if (code == REQUEST_DELETEPROCUSER) done = config.DeleteProcedureUser(name, user);
    if (code == REQUEST_GETPROCUSER) done = config.GetProcedureUser(name, user, rights);
    if (!done)
        RaiseRefusal(code == REQUEST_ADDPROCUSER ? KORVEL_REMOTEDUPPROCUSER : KORVEL_REMOTENOPROCUSER, user, {}, name);
    // Only the get request has a value to return, and the client has to expect an empty body for
    // the others.
    ReplyWith([&] { if (code == REQUEST_GETPROCUSER) PackValue<int32_t>(rights); });
}

// ---- Events ----
void TAdminThread::OnGetEventNames(uint16_t, TAdminSession&) {
    TConfiguration& config = FServer.Configuration();
    std::vector<std::string> list;
    config.GetEventList(list);
    ReplyList(list);
}

void TAdminThread::OnAddOrModifyEvent(uint16_t code, TAdminSession&) {
    TConfiguration& config = FServer.Configuration();
    TEventRequest request;
    request.DecodeFrom(RequestMessage());
    const std::string& name = request.Name;
    if (code == REQUEST_ADDEVENT && name.empty()) RaiseRefusal(KORVEL_REMOTEINVEVENT);
    // The event arrives in its wire form and is converted once, so adding and modifying store the
    // same thing. OnGetEvent converts the other way.
    const TConfigEvent event = ToConfigEvent(request.Event);
    if (code == REQUEST_ADDEVENT ? !config.AddEvent(name, event) : !config.ModifyEvent(name, event))
        RaiseRefusal(code == REQUEST_ADDEVENT ? KORVEL_REMOTEDUPEVENT : KORVEL_REMOTENOEVENT, {}, {}, {}, name);
    ReplyEmpty();
}

void TAdminThread::OnDeleteEvent(uint16_t, TAdminSession&) {
    TConfiguration& config = FServer.Configuration();
    const std::string name = UnpackName(RequestMessage());
    if (!config.DeleteEvent(name)) RaiseRefusal(KORVEL_REMOTENOEVENT, {}, {}, {}, name);
    ReplyEmpty();
}

void TAdminThread::OnGetEvent(uint16_t, TAdminSession&) {
    TConfiguration& config = FServer.Configuration();
    const std::string name = UnpackName(RequestMessage());
    TConfigEvent e;
    if (!config.GetEvent(name, e)) RaiseRefusal(KORVEL_REMOTENOEVENT, {}, {}, {}, name);
    ReplyWith([&] {
        EncodeEventSettings(ReplyMessage(), ToEventSettings(e));
        // The last run follows the settings as a double, so the client has to read it after them.
        PackValue<double>(e.LastRun);
    });
}

// ---- Server settings and log ----
void TAdminThread::OnModifyConfig(uint16_t, TAdminSession&) {
    TConfiguration& config = FServer.Configuration();
    TServerConfigSettings settings;
    DecodeServerConfig(RequestMessage(), settings);
    // The minimums are applied before the settings are stored, so a value below its minimum is
    // raised rather than refused. A client that wants to know what was stored asks for the
    // configuration again.
    config.ModifyServer(WithServerMinimums(ToServerConfig(settings)));
    // Comes after the settings are stored, so that the running server takes up the new interval
    // and not the previous one.
    FServer.ApplyDeadSessionInterval();
    ReplyEmpty();
}

void TAdminThread::OnGetConfig(uint16_t, TAdminSession&) {
    TConfiguration& config = FServer.Configuration();
    // The settings are converted to their wire form before the reply is begun, and the lambda just
    // encodes that copy.
    const TServerConfigSettings s = ToConfigSettings(config.GetServer());
    ReplyWith([&] { EncodeServerConfig(ReplyMessage(), s); });
}

void TAdminThread::OnGetLogCount(uint16_t, TAdminSession&) {
    const int32_t count = FServer.Log().GetLogCount();
    ReplyValue<int32_t>(count);
}

void TAdminThread::OnGetLogRecord(uint16_t, TAdminSession&) {
    const int32_t number = UnpackNumber(RequestMessage());
    // The number is passed on as it came; what happens outside the log's range is up to the log.
    const TDataLogRecordBytes record = FServer.Log().GetLogRecord(number);
    // The record goes out as its raw bytes, with no field by field encoding, so the client must
    // know the record's layout.
    ReplyWith([&] { Pack(record.data(), static_cast<int32_t>(record.size())); });
}

// ---- Server information and control ----
void TAdminThread::OnGetServerText(uint16_t code, TAdminSession&) {
    ReplyWith([&] {
        // The last branch has no test of its own: any further code routed here would be answered
        // with the admin address until it gets a branch.
        PackString(code == REQUEST_GETSERVERNAME   ? FServer.Name()
                   : code == REQUEST_GETSERVERDESC ? FServer.Description()
                   : code == REQUEST_GETMAINADDRESS ? FServer.MainAddress()
                                                    : FServer.AdminAddress());
    });
}

void TAdminThread::OnStartServer(uint16_t, TAdminSession&) {
    // A failed start gives no cause to pass on, hence the general code.
    if (!FServer.StartMainServer()) RaiseRefusal(KORVEL_REMOTEUNKNOWN);
    ReplyEmpty();
}

void TAdminThread::OnStopServer(uint16_t, TAdminSession&) {
    // It is the main server that stops, not the one this connection belongs to, so the reply can
    // still be sent afterwards.
    FServer.StopMainServer();
    ReplyEmpty();
}

void TAdminThread::OnGetUpTime(uint16_t, TAdminSession&) {
    ReplyValue<int64_t>(FServer.GetUpTime());
}

void TAdminThread::OnGetMemoryUsage(uint16_t, TAdminSession&) {
    ReplyValue<double>(FServer.GetMemoryUsage());
}

void TAdminThread::OnGetServerNumber(uint16_t code, TAdminSession&) {
    ReplyWith([&] {
        // Ports and cache sizes all go out as 32 bits, whatever type the server keeps them in. As
        // with the texts, the last one is the answer for a code not tested.
        PackValue<int32_t>(code == REQUEST_GETMAINPORT    ? FServer.MainPort()
                           : code == REQUEST_GETADMINPORT ? FServer.AdminPort()
                           : code == REQUEST_GETMAINTHREADCACHESIZE ? FServer.MainThreadCacheSize()
                                                                    : FServer.AdminThreadCacheSize());
    });
}

void TAdminThread::OnGetDateTime(uint16_t code, TAdminSession&) {
    // Both times have the same form in the reply, so the request code is all that tells the client
    // which one it has.
    ReplyValue<double>(code == REQUEST_GETDATETIME ? LocalNow() : FServer.GetUTCDateTime());
}

// ---- Sessions of the main server ----
void TAdminThread::OnGetSessionCount(uint16_t code, TAdminSession&) {
    const int32_t count = code == REQUEST_GETSESSIONS ? FServer.GetServerSessionCount()
                                                      : FServer.GetConnectedServerSessionCount();
    ReplyValue<int32_t>(count);
}

void TAdminThread::OnGetSessionInfo(uint16_t, TAdminSession&) {
    const int32_t number = UnpackNumber(RequestMessage());
    TSessionInfoReply reply;
    // A number without a session is no error here: the reply is sent with Found false, and the
    // client looks at that before the rest.
    reply.Found = FServer.GetServerSessionInfo(number, reply.Session);
    ReplyWith([&] { reply.EncodeTo(ReplyMessage()); });
}

void TAdminThread::OnDisconnectOrRemoveSession(uint16_t code, TAdminSession&) {
    const int32_t id = UnpackNumber(RequestMessage());
    // The two requests share the session id and the form of the answer. A false result is sent as
    // 0 and raises no refusal.
    const bool result = code == REQUEST_DISCONNECTSESSION ? FServer.DisconnectServerSession(id)
                                                          : FServer.RemoveServerSession(id);
    ReplyValue<uint8_t>(result ? 1 : 0);
}

std::span<const TAdminThread::TRoute> TAdminThread::Routes() {
    // Each code appears once, and several codes may share a handler, which then tells them apart
    // by the code it is given. Login is missing on purpose of the flow: HandleReceive takes it
    // before this table is consulted.
    static const TRoute routes[] = {
        {REQUEST_SESSIONPARAMS, &TAdminThread::OnSessionParams},
        {REQUEST_GETUSERNAMES, &TAdminThread::OnGetUserNames},
        {REQUEST_ADDUSER, &TAdminThread::OnAddOrModifyUser},
        {REQUEST_MODIFYUSER, &TAdminThread::OnAddOrModifyUser},
        {REQUEST_DELETEUSER, &TAdminThread::OnDeleteUser},
        {REQUEST_GETUSER, &TAdminThread::OnGetUser},
        {REQUEST_GETDBNAMES, &TAdminThread::OnGetDatabaseNames},
        {REQUEST_ADDDB, &TAdminThread::OnAddOrModifyDatabase},
        {REQUEST_MODIFYDB, &TAdminThread::OnAddOrModifyDatabase},
        {REQUEST_DELETEDB, &TAdminThread::OnDeleteDatabase},
        {REQUEST_GETDB, &TAdminThread::OnGetDatabase},
        {REQUEST_GETDBUSERNAMES, &TAdminThread::OnGetDatabaseUserNames},
        {REQUEST_ADDDBUSER, &TAdminThread::OnDatabaseUser},
        {REQUEST_MODIFYDBUSER, &TAdminThread::OnDatabaseUser},
        {REQUEST_DELETEDBUSER, &TAdminThread::OnDatabaseUser},
        {REQUEST_GETDBUSER, &TAdminThread::OnDatabaseUser},
        {REQUEST_GETPROCNAMES, &TAdminThread::OnGetProcedureNames},
        {REQUEST_ADDPROC, &TAdminThread::OnAddOrModifyProcedure},
        {REQUEST_MODIFYPROC, &TAdminThread::OnAddOrModifyProcedure},
        {REQUEST_DELETEPROC, &TAdminThread::OnDeleteProcedure},
        {REQUEST_GETPROC, &TAdminThread::OnGetProcedure},
        {REQUEST_GETPROCUSERNAMES, &TAdminThread::OnGetProcedureUserNames},
        {REQUEST_ADDPROCUSER, &TAdminThread::OnProcedureUser},
        {REQUEST_MODIFYPROCUSER, &TAdminThread::OnProcedureUser},
        {REQUEST_DELETEPROCUSER, &TAdminThread::OnProcedureUser},
        {REQUEST_GETPROCUSER, &TAdminThread::OnProcedureUser},
        {REQUEST_GETEVENTNAMES, &TAdminThread::OnGetEventNames},
        {REQUEST_ADDEVENT, &TAdminThread::OnAddOrModifyEvent},
        {REQUEST_MODIFYEVENT, &TAdminThread::OnAddOrModifyEvent},
        {REQUEST_DELETEEVENT, &TAdminThread::OnDeleteEvent},
        {REQUEST_GETEVENT, &TAdminThread::OnGetEvent},
        {REQUEST_MODIFYCONFIG, &TAdminThread::OnModifyConfig},
        {REQUEST_GETCONFIG, &TAdminThread::OnGetConfig},
        {REQUEST_GETLOGCOUNT, &TAdminThread::OnGetLogCount},
        {REQUEST_GETLOGRECORD, &TAdminThread::OnGetLogRecord},
        {REQUEST_GETSERVERNAME, &TAdminThread::OnGetServerText},
        {REQUEST_GETSERVERDESC, &TAdminThread::OnGetServerText},
        {REQUEST_GETMAINADDRESS, &TAdminThread::OnGetServerText},
        {REQUEST_GETADMINADDRESS, &TAdminThread::OnGetServerText},
        {REQUEST_STARTSERVER, &TAdminThread::OnStartServer},
        {REQUEST_STOPSERVER, &TAdminThread::OnStopServer},
        {REQUEST_GETUPTIME, &TAdminThread::OnGetUpTime},
        {REQUEST_GETMEMORYUSAGE, &TAdminThread::OnGetMemoryUsage},
        {REQUEST_GETMAINPORT, &TAdminThread::OnGetServerNumber},
        {REQUEST_GETADMINPORT, &TAdminThread::OnGetServerNumber},
        {REQUEST_GETMAINTHREADCACHESIZE, &TAdminThread::OnGetServerNumber},
        {REQUEST_GETADMINTHREADCACHESIZE, &TAdminThread::OnGetServerNumber},
        {REQUEST_GETDATETIME, &TAdminThread::OnGetDateTime},
        {REQUEST_GETUTCDATETIME, &TAdminThread::OnGetDateTime},
        {REQUEST_GETSESSIONS, &TAdminThread::OnGetSessionCount},
        {REQUEST_GETCONNECTEDSESSIONS, &TAdminThread::OnGetSessionCount},
        {REQUEST_GETSESSIONINFO, &TAdminThread::OnGetSessionInfo},
        {REQUEST_DISCONNECTSESSION, &TAdminThread::OnDisconnectOrRemoveSession},
        {REQUEST_REMOVESESSION, &TAdminThread::OnDisconnectOrRemoveSession},
    };
    // The span points into the array, which has to stay static to outlive the call.
    return routes;
}

bool TAdminThread::HandleRequest(uint16_t code, TAdminSession& session) {
    // Built on the first request and then shared by all admin threads; the language makes that
    // first construction happen once, and afterwards the table is just read.
    static const auto handlers = RequestHandlers<TAdminThread, TAdminSession>({Routes()});
    const auto found = handlers.find(code);
    // Nothing has been replied at this point, so the caller can still answer the request as
    // invalid.
    if (found == handlers.end()) return false;
    // The administrator check is inside the try as well, so its refusal reaches the client in the
    // same way as one raised by a handler.
    try {
        // Powers are the configuration's as it stands: an administrator demoted or deleted since
        // the login has none left.
        if (!FServer.Configuration().CheckForAdministrator(session.UserName()))
            RaiseRefusal(KORVEL_REMOTENOTADMIN, session.UserName());
        (this->*found->second)(code, session);
    } catch (const std::exception& e) {
        // Handlers pack their replies last, so a refusal they raise beforehand becomes the one
        // reply to the request.
        ReplyException(e, session.UserName(), {});
    }
    // True also after an exception, because the request has been answered; false would make
    // HandleReceive send a second reply.
    return true;
}

}  // namespace korvel
