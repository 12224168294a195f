/*
 * Most administrative calls pass straight through: users, databases, procedures and the event list
 * go to the configuration, while listeners, sessions and statistics go to the data server. The
 * inline forwards add no check, lock or conversion of their own, so results and output arguments
 * come back just as the part behind them left them. Callers reach that surface through Admin() as
 * an interface, or take the log, configuration and data server directly through the accessors. All
 * of these share the same three members, so a change made by one path is made to the same objects
 * the other path uses.
 */
#pragma once
// The database server as the engine object of a server process creates it: the server's log,
// its configuration read from its file, and the data server with both listeners stopped. The
// server layer installs the factory; the host reaches the parts through the engine's Server().
#include <memory>
#include <string>

#include "engine/core/engine/server_admin.h"
#include "engine/core/engine/server_factory.h"
#include "engine/server/config/configuration.h"
#include "engine/server/data/data_server.h"
#include "engine/server/log/server_log.h"

namespace korvel {

// Only a reference to it is used below, so the declaration is enough and includers of this header
// do not depend on its definition.
struct TServerSettings;

// The configuration file's name: the given one trimmed, with ".scf" appended unless it already
// ends so (in any case); an empty name gives "kvsrvr.scf".
std::string ServerConfigFileName(const std::string& given);

// One object serves both interfaces, so there is no separate administration object to create or
// keep in step. The unique_ptr member makes the class non-copyable.
class TEngineServer : public IDataServer, public IServerAdmin {
public:
    // FServer has to be set by the time construction ends, since the forwards below dereference it
    // without testing it.
    TEngineServer(TDataEngine& engine, const TServerSettings& settings);
    ~TEngineServer() override;

    // The pointer is borrowed: it is this same object seen as IServerAdmin, valid only as long as
    // the server lives and not to be deleted by the caller.
    IServerAdmin* Admin() override { return this; }

    // IServerAdmin.
    std::string ServerName() const override { return FServer->Name(); }
    void GetUserList(std::vector<std::string>& list) override { FConfiguration.GetUserList(list); }
    // The four outputs go by reference to the configuration, which alone decides what they hold
    // when the result is false. Read them only after a true result.
    bool GetUser(const std::string& user, std::string& password, std::string& description, bool& administrator,
                 uint16_t& maxConnections) override {
        return FConfiguration.GetUser(user, password, description, administrator, maxConnections);
    }
    // A name no user may have is refused as invalid (11290), not as one taken.
    bool AddUser(const std::string& user, const std::string& password, const std::string& description,
                 bool administrator, uint16_t maxConnections) override;
    bool ModifyUser(const std::string& user, const std::string& password, const std::string& description,
                    bool administrator, uint16_t maxConnections) override {
        return FConfiguration.ModifyUser(user, password, description, administrator, maxConnections);
    }
    bool ModifyUserPassword(const std::string& user, const std::string& password) override {
        return FConfiguration.ModifyUserPassword(user, password);
    }
    bool DeleteUser(const std::string& user) override { return FConfiguration.DeleteUser(user); }

    void GetAllDatabaseList(std::vector<std::string>& list) override { FConfiguration.GetAllDatabaseList(list); }
    bool GetDatabase(const std::string& database, std::string& description, std::string& path) override {
        return FConfiguration.GetDatabase(database, description, path);
    }
    // directoryError is a second outcome beside the return value. It is neither cleared nor set
    // here, so a caller that reads it should initialise it first.
    bool AddDatabase(const std::string& database, const std::string& description, const std::string& path,
                     bool& directoryError) override {
        return FConfiguration.AddDatabase(database, description, path, directoryError);
    }
    bool ModifyDatabase(const std::string& database, const std::string& description, const std::string& path,
                        bool& directoryError) override {
        return FConfiguration.ModifyDatabase(database, description, path, directoryError);
    }
    bool DeleteDatabase(const std::string& database) override { return FConfiguration.DeleteDatabase(database); }
    bool GetDatabaseUserList(const std::string& database, std::vector<std::string>& list) override {
        return FConfiguration.GetDatabaseUserList(database, list);
    }
    // rights passes as a plain 32-bit value in both directions; no range or bit is checked at this
    // level.
    bool GetDatabaseUser(const std::string& database, const std::string& user, int32_t& rights) override {
        return FConfiguration.GetDatabaseUser(database, user, rights);
    }
    bool AddDatabaseUser(const std::string& database, const std::string& user, int32_t rights) override {
        return FConfiguration.AddDatabaseUser(database, user, rights);
    }
    bool ModifyDatabaseUser(const std::string& database, const std::string& user, int32_t rights) override {
        return FConfiguration.ModifyDatabaseUser(database, user, rights);
    }
    bool DeleteDatabaseUser(const std::string& database, const std::string& user) override {
        return FConfiguration.DeleteDatabaseUser(database, user);
    }

    void GetAllProcedureList(std::vector<std::string>& list) override { FConfiguration.GetAllProcedureList(list); }
    bool GetProcedure(const std::string& procedure, std::string& description) override {
        return FConfiguration.GetProcedure(procedure, description);
    }
    bool AddProcedure(const std::string& procedure, const std::string& description) override {
        return FConfiguration.AddProcedure(procedure, description);
    }
    bool ModifyProcedure(const std::string& procedure, const std::string& description) override {
        return FConfiguration.ModifyProcedure(procedure, description);
    }
    bool DeleteProcedure(const std::string& procedure) override { return FConfiguration.DeleteProcedure(procedure); }
    bool GetProcedureUserList(const std::string& procedure, std::vector<std::string>& list) override {
        return FConfiguration.GetProcedureUserList(procedure, list);
    }
    bool GetProcedureUser(const std::string& procedure, const std::string& user, int32_t& rights) override {
        return FConfiguration.GetProcedureUser(procedure, user, rights);
    }
    bool AddProcedureUser(const std::string& procedure, const std::string& user, int32_t rights) override {
        return FConfiguration.AddProcedureUser(procedure, user, rights);
    }
    bool ModifyProcedureUser(const std::string& procedure, const std::string& user, int32_t rights) override {
        return FConfiguration.ModifyProcedureUser(procedure, user, rights);
    }
    bool DeleteProcedureUser(const std::string& procedure, const std::string& user) override {
        return FConfiguration.DeleteProcedureUser(procedure, user);
    }

    void GetEventList(std::vector<std::string>& list) override { FConfiguration.GetEventList(list); }
    // An event travels as one settings struct, where users, databases and procedures pass their
    // items as separate arguments.
    bool GetEvent(const std::string& event, TServerEventSettings& settings) override;
    bool AddEvent(const std::string& event, const TServerEventSettings& settings) override;
    bool ModifyEvent(const std::string& event, const TServerEventSettings& settings) override;
    bool DeleteEvent(const std::string& event) override { return FConfiguration.DeleteEvent(event); }

    // The settings come back by value, so editing the result changes nothing here until it is
    // handed to ModifyConfig.
    TServerConfigSettings GetConfig() override;
    void ModifyConfig(const TServerConfigSettings& settings) override;

    // The administration and main listeners have separate start and stop calls, and none of these
    // four calls another. A caller that wants both running or both stopped must make two calls.
    void StartAdminServer() override { FServer->StartAdminServer(); }
    void StopAdminServer() override { FServer->StopAdminServer(); }
    void StartMainServer() override { FServer->StartMainServer(); }
    void StopMainServer() override { FServer->StopMainServer(); }
    double GetUTCDateTime() override { return FServer->GetUTCDateTime(); }
    int64_t GetUpTime() override { return FServer->GetUpTime(); }
    double GetMemoryUsage() override { return FServer->GetMemoryUsage(); }
    // This count and the connected count are two separate calls to the server, so sessions may
    // come or go between them. Do not rely on their difference being exact.
    int32_t GetSessionCount() override { return FServer->GetServerSessionCount(); }
    int32_t GetConnectedSessionCount() override { return FServer->GetConnectedServerSessionCount(); }
    // This takes a sessionNum, while the two calls below take a sessionID. Both are int32_t, so
    // the compiler will not notice if one is passed for the other.
    bool GetSessionInfo(int32_t sessionNum, TServerSessionDetails& details) override;
    bool DisconnectSession(int32_t sessionID) override { return FServer->DisconnectServerSession(sessionID); }
    bool RemoveSession(int32_t sessionID) override { return FServer->RemoveServerSession(sessionID); }

    // These three accessors hand out references to members, not copies. They must not be kept
    // beyond the life of this object.
    TServerLog& Log() { return FLog; }
    TConfiguration& Configuration() { return FConfiguration; }
    TDataServer& Server() { return *FServer; }

private:
    // Members are built in this order and destroyed in reverse: the data server goes first, then
    // the configuration, then the log. Keep the order, so that the log and configuration still
    // exist while the data server is being destroyed.
    TServerLog FLog;
    TConfiguration FConfiguration;
    std::unique_ptr<TDataServer> FServer;
};

// Makes the engine object of a server process create a TEngineServer.
void InstallEngineServerFactory();

}  // namespace korvel
