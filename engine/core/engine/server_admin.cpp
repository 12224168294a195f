// The engine object's administration of the server it owns: each operation forwards to the
// server's administration and turns a false answer into the engine error of the item concerned,
// with the server's name as the error's remote name.
#include "engine/core/engine/server_admin.h"

#include "engine/core/engine/engine.h"
#include "engine/core/engine/server_factory.h"
#include "engine/lib/support/keys.h"

namespace korvel {

namespace {

// Every error context in this unit starts here, so each raised error carries the remote name. The
// item-specific helpers further down add the database, procedure, event or user name to it.
TErrorContext ServerContext(IServerAdmin& admin) {
    TErrorContext c;
    c.RemoteName = admin.ServerName();
    return c;
}

}  // namespace

// Null in three cases: the engine is not in server mode, no server object has been created, or the
// server offers no administration. Callers treat all three alike and do nothing or answer zero,
// false or an empty list, with no error raised. The pointer belongs to the server object, so
// callers use it for the one call and do not keep it.
IServerAdmin* TDataEngine::ServerAdmin() const {
    if (!FIsServer || !FServer) return nullptr;
    return FServer->Admin();
}

// ---- Users ------------------------------------------------------------------------------------

void TDataEngine::GetServerUserNames(std::vector<std::string>& list) {
    // Emptied before the check for a server, so a caller without one gets an empty list and not
    // the names left from an earlier call.
    list.clear();
    if (IServerAdmin* a = ServerAdmin()) a->GetUserList(list);
}

// The results come back through the four reference parameters. Without an administration they keep
// the values the caller passed in, and no error tells the caller so.
void TDataEngine::GetServerUser(const std::string& userName, std::string& userPassword, std::string& userDescription,
                                bool& isAdministrator, uint16_t& maxConnections) {
    IServerAdmin* a = ServerAdmin();
    if (!a) return;
    // The only failure a false answer can express is a missing user, so it maps to one error code
    // that names the user asked for.
    if (!a->GetUser(userName, userPassword, userDescription, isAdministrator, maxConnections)) {
        TErrorContext c = ServerContext(*a);
        c.UserName = userName;
        RaiseError(KORVEL_REMOTENOUSER, c);
    }
}

void TDataEngine::AddServerUser(const std::string& userName, const std::string& userPassword,
                                const std::string& userDescription, bool isAdministrator, uint16_t maxConnections) {
    IServerAdmin* a = ServerAdmin();
    if (!a) return;
    // An empty name is refused before the server sees it. The context carries the server's name
    // alone, since there is no user name to report.
    if (userName.empty()) RaiseError(KORVEL_REMOTEINVUSER, ServerContext(*a));
    // With empty names already refused, a false answer here is read as a name that is already
    // taken.
    if (!a->AddUser(userName, userPassword, userDescription, isAdministrator, maxConnections)) {
        TErrorContext c = ServerContext(*a);
        c.UserName = userName;
        RaiseError(KORVEL_REMOTEDUPUSER, c);
    }
}

// The user name selects the entry and the other arguments replace its settings, password included.
// There is no parameter for a new name, so this call cannot rename a user.
void TDataEngine::ModifyServerUser(const std::string& userName, const std::string& userPassword,
                                   const std::string& userDescription, bool isAdministrator,
                                   uint16_t maxConnections) {
    IServerAdmin* a = ServerAdmin();
    if (!a) return;
    if (!a->ModifyUser(userName, userPassword, userDescription, isAdministrator, maxConnections)) {
        TErrorContext c = ServerContext(*a);
        c.UserName = userName;
        RaiseError(KORVEL_REMOTENOUSER, c);
    }
}

// Changes the password alone, so the caller need not first read and resend the description, the
// administrator flag and the connection limit as ModifyServerUser requires.
void TDataEngine::ModifyServerUserPassword(const std::string& userName, const std::string& userPassword) {
    IServerAdmin* a = ServerAdmin();
    if (!a) return;
    if (!a->ModifyUserPassword(userName, userPassword)) {
        TErrorContext c = ServerContext(*a);
        c.UserName = userName;
        RaiseError(KORVEL_REMOTENOUSER, c);
    }
}

// Deleting a user who is not listed is an error, not a silent success, so a caller that repeats a
// delete must expect KORVEL_REMOTENOUSER.
void TDataEngine::DeleteServerUser(const std::string& userName) {
    IServerAdmin* a = ServerAdmin();
    if (!a) return;
    if (!a->DeleteUser(userName)) {
        TErrorContext c = ServerContext(*a);
        c.UserName = userName;
        RaiseError(KORVEL_REMOTENOUSER, c);
    }
}

// ---- Databases --------------------------------------------------------------------------------

namespace {

// The user stays empty for errors about the database itself. The database user operations pass it,
// so that their errors name both the database and the user.
TErrorContext DatabaseContext(IServerAdmin& a, const std::string& database, const std::string& user = {}) {
    TErrorContext c = ServerContext(a);
    c.DatabaseName = database;
    c.UserName = user;
    return c;
}

// True for names that may not be given to a new database. The comparison ignores case, so "memory"
// and "MEMORY" are refused just like "Memory". The empty name is included so that the caller needs
// a single test.
bool IsReservedDatabaseName(const std::string& name) {
    return name.empty() || CompareTextNoCase(name, "Memory") == 0 || CompareTextNoCase(name, "Remote_Query") == 0;
}

}  // namespace

// Lists the databases of the whole server, not those a particular user may open; no user is passed
// along.
void TDataEngine::GetServerDatabaseNames(std::vector<std::string>& list) {
    list.clear();
    if (IServerAdmin* a = ServerAdmin()) a->GetAllDatabaseList(list);
}

// Answers the description and the path through the reference parameters, which stay as they were
// when there is no administration.
void TDataEngine::GetServerDatabase(const std::string& databaseName, std::string& databaseDescription,
                                    std::string& serverPath) {
    IServerAdmin* a = ServerAdmin();
    if (!a) return;
    if (!a->GetDatabase(databaseName, databaseDescription, serverPath))
        RaiseError(KORVEL_REMOTENODB, DatabaseContext(*a, databaseName));
}

void TDataEngine::AddServerDatabase(const std::string& databaseName, const std::string& databaseDescription,
                                    const std::string& serverPath) {
    IServerAdmin* a = ServerAdmin();
    if (!a) return;
    // The name is tested only when a database is added. The other operations look a name up, and
    // an unknown one fails there with KORVEL_REMOTENODB.
    if (IsReservedDatabaseName(databaseName)) RaiseError(KORVEL_REMOTEINVDB, ServerContext(*a));
    // Tells the two reasons for a false answer apart. It starts as false, so an implementation
    // that leaves it alone reports a duplicate name, while one that sets it reports an invalid
    // database. Both errors carry the database name, unlike the one for a reserved name.
    bool directoryError = false;
    if (!a->AddDatabase(databaseName, databaseDescription, serverPath, directoryError))
        RaiseError(directoryError ? KORVEL_REMOTEINVDB : KORVEL_REMOTEDUPDB, DatabaseContext(*a, databaseName));
}

// Replaces the description and path of an existing entry; the name serves as the key and cannot be
// changed here.
void TDataEngine::ModifyServerDatabase(const std::string& databaseName, const std::string& databaseDescription,
                                       const std::string& serverPath) {
    IServerAdmin* a = ServerAdmin();
    if (!a) return;
    // Same flag as when adding, but here the other reason for a false answer is a missing
    // database, so an unset flag leads to KORVEL_REMOTENODB.
    bool directoryError = false;
    if (!a->ModifyDatabase(databaseName, databaseDescription, serverPath, directoryError))
        RaiseError(directoryError ? KORVEL_REMOTEINVDB : KORVEL_REMOTENODB, DatabaseContext(*a, databaseName));
}

// The error for a missing entry is built only after the server has answered false, so no separate
// existence check comes first.
void TDataEngine::DeleteServerDatabase(const std::string& databaseName) {
    IServerAdmin* a = ServerAdmin();
    if (!a) return;
    if (!a->DeleteDatabase(databaseName)) RaiseError(KORVEL_REMOTENODB, DatabaseContext(*a, databaseName));
}

void TDataEngine::GetServerDatabaseUserNames(const std::string& databaseName, std::vector<std::string>& list) {
    list.clear();
    IServerAdmin* a = ServerAdmin();
    if (!a) return;
    // A false answer can only concern the database here, as no user is named; hence there is no
    // DatabaseExists call before it, unlike in the operations on a single database user.
    if (!a->GetDatabaseUserList(databaseName, list)) RaiseError(KORVEL_REMOTENODB, DatabaseContext(*a, databaseName));
}

namespace {

// The database must exist before its user entries are looked at.
bool DatabaseExists(IServerAdmin& a, const std::string& database) {
    // Both strings are thrown away; GetDatabase is used for its answer alone, because the
    // interface has no plain existence test.
    std::string description, path;
    return a.GetDatabase(database, description, path);
}

}  // namespace

// Reads one user's rights on one database into userRights, a mask as RightMask builds it. For
// example, 5 is 1 | 4, the bits of drRead (ordinal 0) and drUpdate (ordinal 2).
void TDataEngine::GetServerDatabaseUser(const std::string& databaseName, const std::string& authorizedUser,
                                        int32_t& userRights) {
    IServerAdmin* a = ServerAdmin();
    if (!a) return;
    // GetDatabaseUser answers false without saying which of the two names is missing. Testing the
    // database first lets a false answer below be reported as a missing user. The add, modify and
    // delete operations keep this same order.
    if (!DatabaseExists(*a, databaseName)) RaiseError(KORVEL_REMOTENODB, DatabaseContext(*a, databaseName));
    if (!a->GetDatabaseUser(databaseName, authorizedUser, userRights))
        RaiseError(KORVEL_REMOTENODBUSER, DatabaseContext(*a, databaseName, authorizedUser));
}

// Enters a user for the database with a starting set of rights. RightMask(drRead, drInsert), for
// instance, gives 1 | 2 = 3. The mask is handed on unchanged and no bit of it is tested here.
void TDataEngine::AddServerDatabaseUser(const std::string& databaseName, const std::string& authorizedUser,
                                        int32_t rightsToAssign) {
    IServerAdmin* a = ServerAdmin();
    if (!a) return;
    if (!DatabaseExists(*a, databaseName)) RaiseError(KORVEL_REMOTENODB, DatabaseContext(*a, databaseName));
    // Since the database was found just before, a false answer is taken to mean that the user
    // already has an entry for it.
    if (!a->AddDatabaseUser(databaseName, authorizedUser, rightsToAssign))
        RaiseError(KORVEL_REMOTEDUPDBUSER, DatabaseContext(*a, databaseName, authorizedUser));
}

// Passes the complete new mask and not a difference. To add drDelete (8) to a user holding 3, the
// caller passes 11.
void TDataEngine::ModifyServerDatabaseUser(const std::string& databaseName, const std::string& authorizedUser,
                                           int32_t rightsToAssign) {
    IServerAdmin* a = ServerAdmin();
    if (!a) return;
    if (!DatabaseExists(*a, databaseName)) RaiseError(KORVEL_REMOTENODB, DatabaseContext(*a, databaseName));
    if (!a->ModifyDatabaseUser(databaseName, authorizedUser, rightsToAssign))
        RaiseError(KORVEL_REMOTENODBUSER, DatabaseContext(*a, databaseName, authorizedUser));
}

// Removes the user's entry for this database; the server's own user of that name is handled
// separately by DeleteServerUser.
void TDataEngine::DeleteServerDatabaseUser(const std::string& databaseName, const std::string& authorizedUser) {
    IServerAdmin* a = ServerAdmin();
    if (!a) return;
    if (!DatabaseExists(*a, databaseName)) RaiseError(KORVEL_REMOTENODB, DatabaseContext(*a, databaseName));
    if (!a->DeleteDatabaseUser(databaseName, authorizedUser))
        RaiseError(KORVEL_REMOTENODBUSER, DatabaseContext(*a, databaseName, authorizedUser));
}

// ---- Procedures -------------------------------------------------------------------------------

namespace {

// Procedure counterpart of DatabaseContext: the user stays empty unless the error concerns a
// procedure's user entry.
TErrorContext ProcedureContext(IServerAdmin& a, const std::string& procedure, const std::string& user = {}) {
    TErrorContext c = ServerContext(a);
    c.ProcedureName = procedure;
    c.UserName = user;
    return c;
}

// Lets the procedure user operations report a missing procedure separately from a missing or
// duplicate user entry. The description is read and dropped.
bool ProcedureExists(IServerAdmin& a, const std::string& procedure) {
    std::string description;
    return a.GetProcedure(procedure, description);
}

}  // namespace

// As with the other name lists, a process without a server gets an empty list and no error.
void TDataEngine::GetServerProcedureNames(std::vector<std::string>& list) {
    list.clear();
    if (IServerAdmin* a = ServerAdmin()) a->GetAllProcedureList(list);
}

// The description is the only thing answered for a procedure; its code is not held here but run
// through the host's procedure hook.
void TDataEngine::GetServerProcedure(const std::string& procedureName, std::string& procedureDescription) {
    IServerAdmin* a = ServerAdmin();
    if (!a) return;
    if (!a->GetProcedure(procedureName, procedureDescription))
        RaiseError(KORVEL_REMOTENOPROC, ProcedureContext(*a, procedureName));
}

void TDataEngine::AddServerProcedure(const std::string& procedureName, const std::string& procedureDescription) {
    IServerAdmin* a = ServerAdmin();
    if (!a) return;
    // Only the empty name is refused. Procedures have no reserved names such as those
    // IsReservedDatabaseName tests for databases.
    if (procedureName.empty()) RaiseError(KORVEL_REMOTEINVPROC, ServerContext(*a));
    if (!a->AddProcedure(procedureName, procedureDescription))
        RaiseError(KORVEL_REMOTEDUPPROC, ProcedureContext(*a, procedureName));
}

// Changes the description of the named procedure, which must already be listed; it does not add a
// missing one.
void TDataEngine::ModifyServerProcedure(const std::string& procedureName, const std::string& procedureDescription) {
    IServerAdmin* a = ServerAdmin();
    if (!a) return;
    if (!a->ModifyProcedure(procedureName, procedureDescription))
        RaiseError(KORVEL_REMOTENOPROC, ProcedureContext(*a, procedureName));
}

// The hook that runs procedures is not touched by this; only the server's configuration entry is
// deleted.
void TDataEngine::DeleteServerProcedure(const std::string& procedureName) {
    IServerAdmin* a = ServerAdmin();
    if (!a) return;
    if (!a->DeleteProcedure(procedureName)) RaiseError(KORVEL_REMOTENOPROC, ProcedureContext(*a, procedureName));
}

// The list is cleared before the lookup, so when the procedure is missing the caller does not keep
// the users of a previously read one.
void TDataEngine::GetServerProcedureUserNames(const std::string& procedureName, std::vector<std::string>& list) {
    list.clear();
    IServerAdmin* a = ServerAdmin();
    if (!a) return;
    if (!a->GetProcedureUserList(procedureName, list))
        RaiseError(KORVEL_REMOTENOPROC, ProcedureContext(*a, procedureName));
}

void TDataEngine::GetServerProcedureUser(const std::string& procedureName, const std::string& authorizedUser,
                                         int32_t& userRights) {
    IServerAdmin* a = ServerAdmin();
    if (!a) return;
    // Checked first so that an unknown procedure gives KORVEL_REMOTENOPROC, and only an unknown
    // user under a known procedure gives KORVEL_REMOTENOPROCUSER.
    if (!ProcedureExists(*a, procedureName)) RaiseError(KORVEL_REMOTENOPROC, ProcedureContext(*a, procedureName));
    if (!a->GetProcedureUser(procedureName, authorizedUser, userRights))
        RaiseError(KORVEL_REMOTENOPROCUSER, ProcedureContext(*a, procedureName, authorizedUser));
}

// Needs a listed procedure and a user without an entry for it. Either condition failing raises its
// own error, the second one naming both procedure and user.
void TDataEngine::AddServerProcedureUser(const std::string& procedureName, const std::string& authorizedUser,
                                         int32_t rightsToAssign) {
    IServerAdmin* a = ServerAdmin();
    if (!a) return;
    if (!ProcedureExists(*a, procedureName)) RaiseError(KORVEL_REMOTENOPROC, ProcedureContext(*a, procedureName));
    if (!a->AddProcedureUser(procedureName, authorizedUser, rightsToAssign))
        RaiseError(KORVEL_REMOTEDUPPROCUSER, ProcedureContext(*a, procedureName, authorizedUser));
}

// The given rights replace those of an existing entry; a user without one is an error, and
// AddServerProcedureUser is the call for that case.
void TDataEngine::ModifyServerProcedureUser(const std::string& procedureName, const std::string& authorizedUser,
                                            int32_t rightsToAssign) {
    IServerAdmin* a = ServerAdmin();
    if (!a) return;
    if (!ProcedureExists(*a, procedureName)) RaiseError(KORVEL_REMOTENOPROC, ProcedureContext(*a, procedureName));
    if (!a->ModifyProcedureUser(procedureName, authorizedUser, rightsToAssign))
        RaiseError(KORVEL_REMOTENOPROCUSER, ProcedureContext(*a, procedureName, authorizedUser));
}

// A missing procedure and a missing user entry are reported by different codes, so the caller can
// tell which of the two names was wrong.
void TDataEngine::DeleteServerProcedureUser(const std::string& procedureName, const std::string& authorizedUser) {
    IServerAdmin* a = ServerAdmin();
    if (!a) return;
    if (!ProcedureExists(*a, procedureName)) RaiseError(KORVEL_REMOTENOPROC, ProcedureContext(*a, procedureName));
    if (!a->DeleteProcedureUser(procedureName, authorizedUser))
        RaiseError(KORVEL_REMOTENOPROCUSER, ProcedureContext(*a, procedureName, authorizedUser));
}

// ---- Events -----------------------------------------------------------------------------------

namespace {

// Has no user parameter, because events have no user entries.
TErrorContext EventContext(IServerAdmin& a, const std::string& event) {
    TErrorContext c = ServerContext(a);
    c.EventName = event;
    return c;
}

}  // namespace

void TDataEngine::GetServerEventNames(std::vector<std::string>& list) {
    list.clear();
    if (IServerAdmin* a = ServerAdmin()) a->GetEventList(list);
}

// Fills the whole settings structure, LastRun included, which callers can read here to see when
// the event last ran.
void TDataEngine::GetServerEvent(const std::string& eventName, TServerEventSettings& event) {
    IServerAdmin* a = ServerAdmin();
    if (!a) return;
    if (!a->GetEvent(eventName, event)) RaiseError(KORVEL_REMOTENOEVENT, EventContext(*a, eventName));
}

// The settings are passed on as given: run type, dates, interval and day fields are not checked
// against each other here. Only the name is, and it must not be empty.
void TDataEngine::AddServerEvent(const std::string& eventName, const TServerEventSettings& event) {
    IServerAdmin* a = ServerAdmin();
    if (!a) return;
    if (eventName.empty()) RaiseError(KORVEL_REMOTEINVEVENT, ServerContext(*a));
    if (!a->AddEvent(eventName, event)) RaiseError(KORVEL_REMOTEDUPEVENT, EventContext(*a, eventName));
}

// Takes a full settings structure, so a caller changing one field should start from what
// GetServerEvent returned.
void TDataEngine::ModifyServerEvent(const std::string& eventName, const TServerEventSettings& event) {
    IServerAdmin* a = ServerAdmin();
    if (!a) return;
    if (!a->ModifyEvent(eventName, event)) RaiseError(KORVEL_REMOTENOEVENT, EventContext(*a, eventName));
}

// An unknown event name raises an error that carries the event name along with the server's.
void TDataEngine::DeleteServerEvent(const std::string& eventName) {
    IServerAdmin* a = ServerAdmin();
    if (!a) return;
    if (!a->DeleteEvent(eventName)) RaiseError(KORVEL_REMOTENOEVENT, EventContext(*a, eventName));
}

// ---- Settings, control and status -------------------------------------------------------------

void TDataEngine::GetServerConfig(TServerConfigSettings& config) {
    // The two address lists are emptied even without an administration; the remaining fields then
    // keep the caller's values. With one, the assignment below replaces the whole structure.
    config.AuthorizedAddresses.clear();
    config.BlockedAddresses.clear();
    if (IServerAdmin* a = ServerAdmin()) config = a->GetConfig();
}

void TDataEngine::ModifyServerConfig(const TServerConfigSettings& config) {
    IServerAdmin* a = ServerAdmin();
    if (!a) return;
    // Works on a copy because the caller's settings are const and must not show the raised
    // timeout.
    TServerConfigSettings s = config;
    // Sets a floor of 60: a ConnectTimeout of 15 is stored as 60, while 90 stays 90. This is the
    // only setting adjusted here. A later GetServerConfig can therefore answer a larger value than
    // the one passed in.
    if (s.ConnectTimeout < 60) s.ConnectTimeout = 60;
    a->ModifyConfig(s);
}

// The administration and main listeners are started and stopped separately, so one can be down
// while the other runs. All four calls do nothing when there is no administration.
void TDataEngine::StartAdminServer() {
    if (IServerAdmin* a = ServerAdmin()) a->StartAdminServer();
}

void TDataEngine::StopAdminServer() {
    if (IServerAdmin* a = ServerAdmin()) a->StopAdminServer();
}

void TDataEngine::StartMainServer() {
    if (IServerAdmin* a = ServerAdmin()) a->StartMainServer();
}

// Returns nothing, so a caller cannot learn from this call whether there was a server to stop.
void TDataEngine::StopMainServer() {
    if (IServerAdmin* a = ServerAdmin()) a->StopMainServer();
}

// Zero stands for "no server" in this and the following status calls. They raise no error, so a
// caller can poll them in any process.
double TDataEngine::GetServerUTCDateTime() {
    IServerAdmin* a = ServerAdmin();
    return a ? a->GetUTCDateTime() : 0.0;
}

int64_t TDataEngine::GetServerUpTime() {
    IServerAdmin* a = ServerAdmin();
    return a ? a->GetUpTime() : 0;
}

double TDataEngine::GetServerMemoryUsage() {
    IServerAdmin* a = ServerAdmin();
    return a ? a->GetMemoryUsage() : 0.0;
}

// Counts the server's sessions; GetServerConnectedSessionCount asks separately for the connected
// ones, since a session can outlast its connection.
int32_t TDataEngine::GetServerSessionCount() {
    IServerAdmin* a = ServerAdmin();
    return a ? a->GetSessionCount() : 0;
}

int32_t TDataEngine::GetServerConnectedSessionCount() {
    IServerAdmin* a = ServerAdmin();
    return a ? a->GetConnectedSessionCount() : 0;
}

// False means either no administration or no such session. The && stops at a null pointer, and
// details is then left untouched. The details carry the SessionID that the two calls below take,
// which is not the same as sessionNum.
bool TDataEngine::GetServerSessionInfo(int32_t sessionNum, TServerSessionDetails& details) {
    IServerAdmin* a = ServerAdmin();
    return a && a->GetSessionInfo(sessionNum, details);
}

// Addresses the session by its ID. Disconnecting and removing are separate requests, and this one
// does not ask for the session to be removed.
bool TDataEngine::DisconnectServerSession(int32_t sessionID) {
    IServerAdmin* a = ServerAdmin();
    return a && a->DisconnectSession(sessionID);
}

// Unlike the operations on users or databases, an unknown session is answered with false and not
// with an engine error.
bool TDataEngine::RemoveServerSession(int32_t sessionID) {
    IServerAdmin* a = ServerAdmin();
    return a && a->RemoveSession(sessionID);
}

// ---- Hooks ------------------------------------------------------------------------------------

void TDataEngine::SetServerStartCallback(void* c, TServerStartCallback f) { FServerStart = {c, f}; }
// Each setter stores the host's pointer together with its function and replaces any earlier pair.
// The pointer is handed back untouched as the hook's first argument, so the host must keep what it
// points to alive as long as the hook is set.
void TDataEngine::SetServerStopCallback(void* c, TServerStopCallback f) { FServerStop = {c, f}; }
void TDataEngine::SetServerConnectCallback(void* c, TServerConnectCallback f) { FServerConnect = {c, f}; }
void TDataEngine::SetServerReconnectCallback(void* c, TServerReconnectCallback f) { FServerReconnect = {c, f}; }
void TDataEngine::SetServerLoginCallback(void* c, TServerLoginCallback f) { FServerLogin = {c, f}; }
void TDataEngine::SetServerLogoutCallback(void* c, TServerLogoutCallback f) { FServerLogout = {c, f}; }
void TDataEngine::SetServerDisconnectCallback(void* c, TServerDisconnectCallback f) { FServerDisconnect = {c, f}; }
void TDataEngine::SetServerScheduledEventCallback(void* c, TServerScheduledEventCallback f) {
    FServerScheduledEvent = {c, f};
}

void TDataEngine::SetServerProcedureCallback(void* c, TServerProcedureCallback f) { FServerProcedure = {c, f}; }

// Hands a procedure call to the host. With no hook set, nothing runs and outParams keeps what the
// caller put in it; no error is raised.
void TDataEngine::ServerProcedure(TDataSession* session, const std::string& procedureName,
                                  const std::vector<TRemoteParam>& inParams, std::vector<TRemoteParam>& outParams) {
    if (FIsServer && FServerProcedure)
        FServerProcedure.Callback(FServerProcedure.ClientData, session, procedureName, inParams, outParams);
}

void TDataEngine::SetServerLogEventCallback(void* c, TServerLogEventCallback f) { FServerLogEvent = {c, f}; }
void TDataEngine::SetServerLogCountCallback(void* c, TServerLogCountCallback f) { FServerLogCount = {c, f}; }
void TDataEngine::SetServerLogRecordCallback(void* c, TServerLogRecordCallback f) { FServerLogRecord = {c, f}; }

// Logging goes entirely to the host: without a hook the record is dropped, as the engine keeps no
// copy here.
void TDataEngine::ServerLogEvent(const TServerLogRecord& logRecord) {
    if (FIsServer && FServerLogEvent) FServerLogEvent.Callback(FServerLogEvent.ClientData, logRecord);
}

int32_t TDataEngine::ServerLogCount() {
    // Starts at zero, so a missing hook, or one that leaves the count alone, reads as an empty
    // log.
    int32_t count = 0;
    if (FIsServer && FServerLogCount) FServerLogCount.Callback(FServerLogCount.ClientData, count);
    // A host answering -3 is reported as 0, so code that loops up to the count never sees a
    // negative number.
    return count < 0 ? 0 : count;
}

void TDataEngine::ServerLogRecord(int32_t number, TServerLogRecord& logRecord) {
    // Cleared first, so the caller gets 416 zero bytes, not leftover data, when no hook is set or
    // the hook fills in only part of the record.
    logRecord.fill(0);
    if (FIsServer && FServerLogRecord) FServerLogRecord.Callback(FServerLogRecord.ClientData, number, logRecord);
}

void TDataEngine::ServerStart() {
    if (FIsServer && FServerStart) FServerStart.Callback(FServerStart.ClientData);
}

void TDataEngine::ServerStop() {
    // Also requires the server object, which the start hook does not: the host is not told of a
    // stop when there is no server to stop.
    if (FIsServer && FServer && FServerStop) FServerStop.Callback(FServerStop.ClientData);
}

// Returns the object the host attached to the new connection, or null when there is no hook or it
// stored nothing. The caller holds on to it and passes it to the later hooks of the session.
std::shared_ptr<void> TDataEngine::ServerConnect(bool isEncrypted, const std::string& connectAddress) {
    std::shared_ptr<void> userData;
    if (FIsServer && FServerConnect) FServerConnect.Callback(FServerConnect.ClientData, isEncrypted, connectAddress, userData);
    return userData;
}

// Takes the object by const reference: the hook may use what ServerConnect returned but cannot
// exchange it for another.
void TDataEngine::ServerReconnect(bool isEncrypted, const std::string& connectAddress,
                                  const std::shared_ptr<void>& userData) {
    if (FIsServer && FServerReconnect)
        FServerReconnect.Callback(FServerReconnect.ClientData, isEncrypted, connectAddress, userData);
}

void TDataEngine::ServerLogin(const std::string& userName, const std::shared_ptr<void>& userData) {
    if (FIsServer && FServerLogin) FServerLogin.Callback(FServerLogin.ClientData, userName, userData);
}

// The one later hook given the object by non-const reference, so that clearing it also clears the
// caller's pointer. Hooks called afterwards with that pointer then receive null.
void TDataEngine::ServerLogout(std::shared_ptr<void>& userData) {
    if (FIsServer && FServerLogout) FServerLogout.Callback(FServerLogout.ClientData, userData);
}

// Gets the last connect address as an argument, because the connection itself may already be gone.
void TDataEngine::ServerDisconnect(const std::shared_ptr<void>& userData, const std::string& lastConnectAddress) {
    if (FIsServer && FServerDisconnect)
        FServerDisconnect.Callback(FServerDisconnect.ClientData, userData, lastConnectAddress);
}

// The hook reports its result through completed. Its bool answer is ignored, and without a hook
// completed keeps the value the caller gave it, so the caller has to set it beforehand.
void TDataEngine::ServerScheduledEvent(const std::string& eventName, bool& completed) {
    if (FIsServer && FServerScheduledEvent)
        FServerScheduledEvent.Callback(FServerScheduledEvent.ClientData, eventName, completed);
}

}  // namespace korvel
