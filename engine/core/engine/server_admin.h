#pragma once
// What the engine object needs of the database server it owns in a server process: the server's
// name, its configuration (users, databases, procedures, events and settings, each call answering
// false when the named item is missing or already there), its listeners and its sessions. The
// server layer implements it; the engine turns false answers into engine errors.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace korvel {

struct TServerEventSettings {
    std::string Description;
    uint8_t RunType = 0;
    double StartDate = 0, EndDate = 0, StartTime = 0, EndTime = 0;
    uint16_t Interval = 0;
    std::array<bool, 7> Days{};     // Sunday first
    uint8_t DayOfMonth = 0;
    uint8_t DayOfWeek = 0;
    std::array<bool, 12> Months{};  // January first
    double LastRun = 0;             // read only
};

struct TServerConfigSettings {
    bool DenyLogins = false;
    uint16_t MaxConnections = 0;
    uint16_t ConnectTimeout = 0;
    uint16_t DeadSessionInterval = 0;
    uint16_t DeadSessionExpires = 0;
    uint16_t MaxDeadSessions = 0;
    std::string TempDirectory;
    std::vector<std::string> AuthorizedAddresses;
    std::vector<std::string> BlockedAddresses;
};

struct TServerSessionDetails {
    int32_t SessionID = 0;
    double CreatedOn = 0;
    double LastConnectedOn = 0;
    std::string UserName;
    std::string UserAddress;
    bool IsEncrypted = false;
    std::string LastUserAddress;
};

// The host's server hooks (answers are ignored). The object a connect hook stores in userData is
// kept with the new server session and handed to the later hooks of that session; a logout hook
// may free it by clearing it.
using TServerStartCallback = bool (*)(void* clientData);
using TServerStopCallback = bool (*)(void* clientData);
using TServerConnectCallback = bool (*)(void* clientData, bool isEncrypted, const std::string& connectAddress,
                                        std::shared_ptr<void>& userData);
using TServerReconnectCallback = bool (*)(void* clientData, bool isEncrypted, const std::string& connectAddress,
                                          const std::shared_ptr<void>& userData);
using TServerLoginCallback = bool (*)(void* clientData, const std::string& userName,
                                      const std::shared_ptr<void>& userData);
using TServerLogoutCallback = bool (*)(void* clientData, std::shared_ptr<void>& userData);
using TServerDisconnectCallback = bool (*)(void* clientData, const std::shared_ptr<void>& userData,
                                           const std::string& lastConnectAddress);
// Runs the event and reports whether it completed.
using TServerScheduledEventCallback = bool (*)(void* clientData, const std::string& eventName, bool& completed);
// The server log's records as the log hooks carry them (416 bytes, the server log's layout).
using TServerLogRecord = std::array<uint8_t, 416>;
// A record the server logs; the host keeps the records and answers their count and the record of
// a number (from 1, oldest first) when a client asks for the log.
using TServerLogEventCallback = bool (*)(void* clientData, const TServerLogRecord& logRecord);
using TServerLogCountCallback = bool (*)(void* clientData, int32_t& logCount);
using TServerLogRecordCallback = bool (*)(void* clientData, int32_t number, TServerLogRecord& logRecord);
// A server procedure run for a session: the input parameters in, the output parameters out
// (engine/core/remote/params.h).
class TDataSession;
struct TRemoteParam;
using TServerProcedureCallback = bool (*)(void* clientData, TDataSession* session, const std::string& procedureName,
                                          const std::vector<TRemoteParam>& inParams,
                                          std::vector<TRemoteParam>& outParams);

class IServerAdmin {
public:
    virtual ~IServerAdmin() = default;

    virtual std::string ServerName() const = 0;

    virtual void GetUserList(std::vector<std::string>& list) = 0;
    virtual bool GetUser(const std::string& user, std::string& password, std::string& description,
                         bool& administrator, uint16_t& maxConnections) = 0;
    virtual bool AddUser(const std::string& user, const std::string& password, const std::string& description,
                         bool administrator, uint16_t maxConnections) = 0;
    virtual bool ModifyUser(const std::string& user, const std::string& password, const std::string& description,
                            bool administrator, uint16_t maxConnections) = 0;
    virtual bool ModifyUserPassword(const std::string& user, const std::string& password) = 0;
    virtual bool DeleteUser(const std::string& user) = 0;

    virtual void GetAllDatabaseList(std::vector<std::string>& list) = 0;
    virtual bool GetDatabase(const std::string& database, std::string& description, std::string& path) = 0;
    virtual bool AddDatabase(const std::string& database, const std::string& description, const std::string& path,
                             bool& directoryError) = 0;
    virtual bool ModifyDatabase(const std::string& database, const std::string& description,
                                const std::string& path, bool& directoryError) = 0;
    virtual bool DeleteDatabase(const std::string& database) = 0;
    virtual bool GetDatabaseUserList(const std::string& database, std::vector<std::string>& list) = 0;
    virtual bool GetDatabaseUser(const std::string& database, const std::string& user, int32_t& rights) = 0;
    virtual bool AddDatabaseUser(const std::string& database, const std::string& user, int32_t rights) = 0;
    virtual bool ModifyDatabaseUser(const std::string& database, const std::string& user, int32_t rights) = 0;
    virtual bool DeleteDatabaseUser(const std::string& database, const std::string& user) = 0;

    virtual void GetAllProcedureList(std::vector<std::string>& list) = 0;
    virtual bool GetProcedure(const std::string& procedure, std::string& description) = 0;
    virtual bool AddProcedure(const std::string& procedure, const std::string& description) = 0;
    virtual bool ModifyProcedure(const std::string& procedure, const std::string& description) = 0;
    virtual bool DeleteProcedure(const std::string& procedure) = 0;
    virtual bool GetProcedureUserList(const std::string& procedure, std::vector<std::string>& list) = 0;
    virtual bool GetProcedureUser(const std::string& procedure, const std::string& user, int32_t& rights) = 0;
    virtual bool AddProcedureUser(const std::string& procedure, const std::string& user, int32_t rights) = 0;
    virtual bool ModifyProcedureUser(const std::string& procedure, const std::string& user, int32_t rights) = 0;
    virtual bool DeleteProcedureUser(const std::string& procedure, const std::string& user) = 0;

    virtual void GetEventList(std::vector<std::string>& list) = 0;
    virtual bool GetEvent(const std::string& event, TServerEventSettings& settings) = 0;
    virtual bool AddEvent(const std::string& event, const TServerEventSettings& settings) = 0;
    virtual bool ModifyEvent(const std::string& event, const TServerEventSettings& settings) = 0;
    virtual bool DeleteEvent(const std::string& event) = 0;

    virtual TServerConfigSettings GetConfig() = 0;
    // Stores the settings and sets the dead-session sweep's interval from them.
    virtual void ModifyConfig(const TServerConfigSettings& settings) = 0;

    virtual void StartAdminServer() = 0;
    virtual void StopAdminServer() = 0;
    virtual void StartMainServer() = 0;
    virtual void StopMainServer() = 0;
    virtual double GetUTCDateTime() = 0;
    virtual int64_t GetUpTime() = 0;
    virtual double GetMemoryUsage() = 0;
    virtual int32_t GetSessionCount() = 0;
    virtual int32_t GetConnectedSessionCount() = 0;
    virtual bool GetSessionInfo(int32_t sessionNum, TServerSessionDetails& details) = 0;
    virtual bool DisconnectSession(int32_t sessionID) = 0;
    virtual bool RemoveSession(int32_t sessionID) = 0;
};

}  // namespace korvel
