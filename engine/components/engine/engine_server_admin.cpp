// The engine component's administration of the server its engine owns: each call checks that the
// engine is active and goes to the engine object, which acts on its server object (or does
// nothing on an engine that is no server).
#include <cstring>
#include <string>
#include <vector>

#include "engine/components/engine/engine_component.h"
#include "engine/core/engine/engine.h"
#include "platform/dataset/classes/strings.h"

namespace korvel {

namespace {

// Replaces the whole content of the list: it is cleared first, then the names go in one by one in
// the engine's order, so an empty vector leaves an empty list. The name getters collect into a
// local vector and call this last. If the engine call throws, the caller's list therefore still
// holds what it held before.
void Fill(platform::TStringList& list, const std::vector<std::string>& names) {
    list.Clear();
    for (const std::string& n : names) list.Add(n);
}

}  // namespace

// Gives the engine behind the component for a single call. CheckActive has to come before the
// dereference, because the handle is used without a null test of its own. The methods below fetch
// the reference afresh instead of keeping it, so every call repeats the check. The reference is
// not const, which is why methods marked const here can still change the server: const covers only
// the component.
TDataEngine& TKORVELEngine::ActiveEngine() const {
    FInstance->CheckActive();
    return *FInstance->Handle();
}

// The engine fills a plain vector and Fill turns it into the string list, so the engine interface
// needs no knowledge of the platform's list class. The other name getters follow the same path.
void TKORVELEngine::GetServerUserNames(platform::TStringList& list) const {
    std::vector<std::string> names;
    ActiveEngine().GetServerUserNames(names);
    Fill(list, names);
}

// The engine writes straight into the caller's variables. No defaults are set here, so an output
// the engine leaves alone keeps the value the caller put in, and a caller that must tell the
// difference should initialise all four first.
void TKORVELEngine::GetServerUser(const std::string& userName, std::string& userPassword,
                                  std::string& userDescription, bool& isAdministrator,
                                  uint16_t& maxConnections) const {
    ActiveEngine().GetServerUser(userName, userPassword, userDescription, isAdministrator, maxConnections);
}

void TKORVELEngine::AddServerUser(const std::string& userName, const std::string& userPassword,
                                  const std::string& userDescription, bool isAdministrator,
                                  uint16_t maxConnections) const {
    ActiveEngine().AddServerUser(userName, userPassword, userDescription, isAdministrator, maxConnections);
}

// The name selects the user and there is no second name parameter, so a rename cannot be expressed
// through this call. All other settings travel together, so a caller that wants to change one of
// them has to pass the others too, for example as read by GetServerUser.
void TKORVELEngine::ModifyServerUser(const std::string& userName, const std::string& userPassword,
                                     const std::string& userDescription, bool isAdministrator,
                                     uint16_t maxConnections) const {
    ActiveEngine().ModifyServerUser(userName, userPassword, userDescription, isAdministrator, maxConnections);
}

// Passes only the name and the new password, so the caller need not know the description,
// administrator flag or connection limit that ModifyServerUser asks for.
void TKORVELEngine::ModifyServerUserPassword(const std::string& userName, const std::string& userPassword) const {
    ActiveEngine().ModifyServerUserPassword(userName, userPassword);
}

void TKORVELEngine::DeleteServerUser(const std::string& userName) const { ActiveEngine().DeleteServerUser(userName); }

void TKORVELEngine::GetServerDatabaseNames(platform::TStringList& list) const {
    std::vector<std::string> names;
    ActiveEngine().GetServerDatabaseNames(names);
    Fill(list, names);
}

void TKORVELEngine::GetServerDatabase(const std::string& databaseName, std::string& databaseDescription,
                                      std::string& serverPath) const {
    ActiveEngine().GetServerDatabase(databaseName, databaseDescription, serverPath);
}

void TKORVELEngine::AddServerDatabase(const std::string& databaseName, const std::string& databaseDescription,
                                      const std::string& serverPath) const {
    ActiveEngine().AddServerDatabase(databaseName, databaseDescription, serverPath);
}

void TKORVELEngine::ModifyServerDatabase(const std::string& databaseName, const std::string& databaseDescription,
                                         const std::string& serverPath) const {
    ActiveEngine().ModifyServerDatabase(databaseName, databaseDescription, serverPath);
}

void TKORVELEngine::DeleteServerDatabase(const std::string& databaseName) const {
    ActiveEngine().DeleteServerDatabase(databaseName);
}

// The database name narrows the query and goes to the engine unchecked; the list is replaced only
// after the engine has returned.
void TKORVELEngine::GetServerDatabaseUserNames(const std::string& databaseName, platform::TStringList& list) const {
    std::vector<std::string> names;
    ActiveEngine().GetServerDatabaseUserNames(databaseName, names);
    Fill(list, names);
}

// The rights are one 32-bit integer that this layer neither interprets nor validates, here and in
// the add and modify calls. As no default is set, userRights keeps its earlier value if the engine
// does not write it.
void TKORVELEngine::GetServerDatabaseUser(const std::string& databaseName, const std::string& authorizedUser,
                                          int32_t& userRights) const {
    ActiveEngine().GetServerDatabaseUser(databaseName, authorizedUser, userRights);
}

void TKORVELEngine::AddServerDatabaseUser(const std::string& databaseName, const std::string& authorizedUser,
                                          int32_t rightsToAssign) const {
    ActiveEngine().AddServerDatabaseUser(databaseName, authorizedUser, rightsToAssign);
}

void TKORVELEngine::ModifyServerDatabaseUser(const std::string& databaseName, const std::string& authorizedUser,
                                             int32_t rightsToAssign) const {
    ActiveEngine().ModifyServerDatabaseUser(databaseName, authorizedUser, rightsToAssign);
}

void TKORVELEngine::DeleteServerDatabaseUser(const std::string& databaseName,
                                             const std::string& authorizedUser) const {
    ActiveEngine().DeleteServerDatabaseUser(databaseName, authorizedUser);
}

void TKORVELEngine::GetServerProcedureNames(platform::TStringList& list) const {
    std::vector<std::string> names;
    ActiveEngine().GetServerProcedureNames(names);
    Fill(list, names);
}

void TKORVELEngine::GetServerProcedure(const std::string& procedureName, std::string& procedureDescription) const {
    ActiveEngine().GetServerProcedure(procedureName, procedureDescription);
}

void TKORVELEngine::AddServerProcedure(const std::string& procedureName,
                                       const std::string& procedureDescription) const {
    ActiveEngine().AddServerProcedure(procedureName, procedureDescription);
}

void TKORVELEngine::ModifyServerProcedure(const std::string& procedureName,
                                          const std::string& procedureDescription) const {
    ActiveEngine().ModifyServerProcedure(procedureName, procedureDescription);
}

void TKORVELEngine::DeleteServerProcedure(const std::string& procedureName) const {
    ActiveEngine().DeleteServerProcedure(procedureName);
}

// Mirrors the database version: the procedure name selects whose users are listed, and Fill
// replaces the old content once the engine call has succeeded.
void TKORVELEngine::GetServerProcedureUserNames(const std::string& procedureName, platform::TStringList& list) const {
    std::vector<std::string> names;
    ActiveEngine().GetServerProcedureUserNames(procedureName, names);
    Fill(list, names);
}

void TKORVELEngine::GetServerProcedureUser(const std::string& procedureName, const std::string& authorizedUser,
                                           int32_t& userRights) const {
    ActiveEngine().GetServerProcedureUser(procedureName, authorizedUser, userRights);
}

void TKORVELEngine::AddServerProcedureUser(const std::string& procedureName, const std::string& authorizedUser,
                                           int32_t rightsToAssign) const {
    ActiveEngine().AddServerProcedureUser(procedureName, authorizedUser, rightsToAssign);
}

void TKORVELEngine::ModifyServerProcedureUser(const std::string& procedureName, const std::string& authorizedUser,
                                              int32_t rightsToAssign) const {
    ActiveEngine().ModifyServerProcedureUser(procedureName, authorizedUser, rightsToAssign);
}

void TKORVELEngine::DeleteServerProcedureUser(const std::string& procedureName,
                                              const std::string& authorizedUser) const {
    ActiveEngine().DeleteServerProcedureUser(procedureName, authorizedUser);
}

void TKORVELEngine::GetServerEventNames(platform::TStringList& list) const {
    std::vector<std::string> names;
    ActiveEngine().GetServerEventNames(names);
    Fill(list, names);
}

// The settings structure is filled in place by the engine and is not reset here, so a structure
// reused for several events carries over any member the engine does not write.
void TKORVELEngine::GetServerEvent(const std::string& eventName, TServerEventSettings& event) const {
    ActiveEngine().GetServerEvent(eventName, event);
}

void TKORVELEngine::AddServerEvent(const std::string& eventName, const TServerEventSettings& event) const {
    ActiveEngine().AddServerEvent(eventName, event);
}

void TKORVELEngine::ModifyServerEvent(const std::string& eventName, const TServerEventSettings& event) const {
    ActiveEngine().ModifyServerEvent(eventName, event);
}

void TKORVELEngine::DeleteServerEvent(const std::string& eventName) const { ActiveEngine().DeleteServerEvent(eventName); }

void TKORVELEngine::GetServerConfig(TServerConfigSettings& config) const { ActiveEngine().GetServerConfig(config); }

void TKORVELEngine::ModifyServerConfig(const TServerConfigSettings& config) const {
    ActiveEngine().ModifyServerConfig(config);
}

// The count and the records are fetched by separate calls, each with its own active check. Nothing
// here holds the log still in between, so a loop over the records should not assume that the count
// stays right.
int32_t TKORVELEngine::GetServerLogCount() const { return ActiveEngine().ServerLogCount(); }

// The engine delivers the record as raw bytes, which are then copied into the typed structure. The
// buffer starts zeroed, so if the engine writes nothing the result is an all-zero record and not
// stack garbage.
TLogRecord TKORVELEngine::GetServerLogRecord(int32_t number) const {
    TServerLogRecord bytes{};
    ActiveEngine().ServerLogRecord(number, bytes);
    TLogRecord record;
    // Copying with memcpy avoids the alignment and aliasing trouble of casting the buffer. It
    // relies on TLogRecord being trivially copyable and on the buffer holding at least sizeof
    // record bytes in the same layout, so the two types must change together.
    std::memcpy(&record, bytes.data(), sizeof record);
    return record;
}

// The administration and main servers have separate start and stop calls. This layer imposes no
// order between them and keeps no running state of its own; only the engine must be active.
void TKORVELEngine::StartAdminServer() const { ActiveEngine().StartAdminServer(); }
void TKORVELEngine::StopAdminServer() const { ActiveEngine().StopAdminServer(); }
void TKORVELEngine::StartMainServer() const { ActiveEngine().StartMainServer(); }
void TKORVELEngine::StopMainServer() const { ActiveEngine().StopMainServer(); }
double TKORVELEngine::GetServerUTCDateTime() const { return ActiveEngine().GetServerUTCDateTime(); }
int64_t TKORVELEngine::GetServerUpTime() const { return ActiveEngine().GetServerUpTime(); }
double TKORVELEngine::GetServerMemoryUsage() const { return ActiveEngine().GetServerMemoryUsage(); }
int32_t TKORVELEngine::GetServerSessionCount() const { return ActiveEngine().GetServerSessionCount(); }
int32_t TKORVELEngine::GetServerConnectedSessionCount() const {
    return ActiveEngine().GetServerConnectedSessionCount();
}

// Takes a session number, while the disconnect and remove calls below take a session ID. No
// translation between the two happens here. The result is the engine's own, and details should be
// read only when it is true.
bool TKORVELEngine::GetServerSessionInfo(int32_t sessionNum, TServerSessionDetails& details) const {
    return ActiveEngine().GetServerSessionInfo(sessionNum, details);
}

bool TKORVELEngine::DisconnectServerSession(int32_t sessionID) const {
    return ActiveEngine().DisconnectServerSession(sessionID);
}

bool TKORVELEngine::RemoveServerSession(int32_t sessionID) const { return ActiveEngine().RemoveServerSession(sessionID); }

}  // namespace korvel
