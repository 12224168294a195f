#pragma once
// A remote session of the engine: one connection to a database server (main or administration
// port), the exchange that opens the server session, login and logout, the session parameters,
// reconnection to the same server session after a lost connection (silently or after asking the
// owner), the keep-alive ping, and the requests of server administration and of the server's
// clock and names. Each request is one exchange of TRemoteClient.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/engine/server_admin.h"  // the settings, events and session details moved
#include "engine/core/remote/client.h"
#include "engine/core/remote/params.h"

namespace korvel {

class TDataEngine;

// What the owner sets before connecting.
struct TRemoteSessionSettings {
    std::string Host;
    std::string Address;
    uint16_t Port = 12005;
    bool IsEncrypted = false;
    std::string EncryptPassword;  // empty: the engine's default
    uint8_t Compression = 0;
    uint16_t TimeOut = 300;
    std::string UserName;
    std::string Password;
    bool Ping = false;
    uint16_t PingInterval = 60;
};

// The session parameters sent after login.
struct TRemoteSessionParams {
    bool ForceBufferFlush = false;
    bool StrictChangeDetection = false;
    uint8_t LockRetries = 15;
    uint16_t LockWait = 100;
    uint8_t LockProtocol = 0;
    uint16_t Progress = 10;
};

class TRemoteSession : public IRemoteConnection {
public:
    // Asked before an interactive reconnection: Continue false gives up (a silent abort), and
    // StopAsking makes every later loss give up at once.
    using TReconnectHook = std::function<void(bool& continueConnecting, bool& stopAsking)>;
    // Asked for the user name and password when the stored ones are missing or refused; false
    // gives up.
    using TLoginHook = std::function<bool(std::string& user, std::string& password)>;

    TRemoteSession(TDataEngine& engine, const TRemoteSessionSettings& settings);
    ~TRemoteSession() override;
    TRemoteSession(const TRemoteSession&) = delete;
    TRemoteSession& operator=(const TRemoteSession&) = delete;

    TRemoteClient& Client() { return FClient; }
    void SetReconnectHook(TReconnectHook hook) { FReconnectHook = std::move(hook); }
    void SetLoginHook(TLoginHook hook) { FLoginHook = std::move(hook); }

    bool Connected() const;
    bool LoggedIn() const { return FLoggedIn; }
    int32_t RemoteID() const { return FRemoteID; }
    const std::string& RemoteUniqueID() const { return FRemoteUniqueID; }
    int64_t RemoteEngineVersion() const { return FRemoteEngineVersion; }
    int32_t RemoteEngineBuildNumber() const { return FRemoteEngineBuildNumber; }
    std::string RemoteLocation() const;
    // The traffic cipher made from a password (the login block is always enciphered with it).
    static TCryptoContext TrafficCipher(TDataEngine& engine, const std::string& password);
    // The process identity sent to the server: computer name followed by the process id.
    static std::string ProcessIdentity();

    // ---- Connection lifecycle ------------------------------------------------------------------
    void Connect();
    // Re-establishes a lost connection to the same server session.
    void Reconnect();
    void Disconnect() override;
    void HandleReconnect() override;
    void CheckForConnection(bool interactive);
    void Login();
    void Logout();
    void SetSessionParams(const TRemoteSessionParams& params);
    void RemoveAllRemoteMemoryTables();
    // Table passwords of the server session (requests 80, 90 and 100).
    void AddPassword(const std::string& password);
    void DeletePassword(const std::string& password);
    void DeleteAllPasswords();
    // Pinging (on while logged in when Ping is set).
    void SetPing(bool value);
    void SetPingInterval(uint16_t seconds);
    // One keep-alive ping now (the server does not answer it).
    void Ping();
    // Drops the socket as a network failure would (tests).
    void DropConnection();

    // ---- Server clock and names -----------------------------------------------------------------
    double GetServerDateTime();
    double GetServerUTCDateTime();
    std::string GetServerName();
    std::string GetServerDescription();

    // ---- Server procedures -----------------------------------------------------------------------
    // Runs a procedure on the server with the input parameters; the outputs come back. Progress the
    // procedure reports goes to the client's procedure-progress hook, which may stop it.
    void CallRemoteProcedure(const std::string& procedureName, const std::vector<TRemoteParam>& inParams,
                             std::vector<TRemoteParam>& outParams);

    // ---- Administration -------------------------------------------------------------------------
    std::vector<std::string> GetUserNames();
    void AddUser(const std::string& user, const std::string& password, const std::string& description,
                 bool administrator, uint16_t maxConnections);
    void ModifyUser(const std::string& user, const std::string& password, const std::string& description,
                    bool administrator, uint16_t maxConnections);
    void DeleteUser(const std::string& user);
    void GetUser(const std::string& user, std::string& password, std::string& description, bool& administrator,
                 uint16_t& maxConnections);
    std::vector<std::string> GetDatabaseNames();
    void AddDatabase(const std::string& name, const std::string& description, const std::string& path);
    void ModifyDatabase(const std::string& name, const std::string& description, const std::string& path);
    void DeleteDatabase(const std::string& name);
    void GetDatabase(const std::string& name, std::string& description, std::string& path);
    std::vector<std::string> GetDatabaseUserNames(const std::string& name);
    void AddDatabaseUser(const std::string& name, const std::string& user, int32_t rights);
    void ModifyDatabaseUser(const std::string& name, const std::string& user, int32_t rights);
    void DeleteDatabaseUser(const std::string& name, const std::string& user);
    int32_t GetDatabaseUser(const std::string& name, const std::string& user);
    std::vector<std::string> GetProcedureNames();
    void AddProcedure(const std::string& name, const std::string& description);
    void ModifyProcedure(const std::string& name, const std::string& description);
    void DeleteProcedure(const std::string& name);
    std::string GetProcedure(const std::string& name);
    std::vector<std::string> GetProcedureUserNames(const std::string& name);
    void AddProcedureUser(const std::string& name, const std::string& user, int32_t rights);
    void ModifyProcedureUser(const std::string& name, const std::string& user, int32_t rights);
    void DeleteProcedureUser(const std::string& name, const std::string& user);
    int32_t GetProcedureUser(const std::string& name, const std::string& user);
    std::vector<std::string> GetEventNames();
    void AddEvent(const std::string& name, const TServerEventSettings& event);
    void ModifyEvent(const std::string& name, const TServerEventSettings& event);
    void DeleteEvent(const std::string& name);
    TServerEventSettings GetEvent(const std::string& name);
    void ModifyServerConfig(const TServerConfigSettings& config);
    TServerConfigSettings GetServerConfig();
    int32_t GetLogCount();
    std::vector<uint8_t> GetLogRecord(int32_t number);  // the 416-byte record
    void StartMainServer();
    void StopMainServer();
    int64_t GetUpTime();
    int32_t GetMainPort();
    int32_t GetAdminPort();
    std::string GetMainAddress();
    std::string GetAdminAddress();
    int32_t GetMainThreadCacheSize();
    int32_t GetAdminThreadCacheSize();
    double GetMemoryUsage();
    // A user's own new password (main server; the server accepts it only for the session's user).
    void ModifyUserPassword(const std::string& user, const std::string& password);
    int32_t GetSessionCount();
    int32_t GetConnectedSessionCount();
    bool GetSessionInfo(int32_t number, TServerSessionDetails& info);
    bool DisconnectSession(int32_t sessionID);
    bool RemoveSession(int32_t sessionID);

    // One exchange: packs with `pack`, sends, checks the result and reads with `unpack`; a lost
    // connection is re-established (asking the owner) and the request sent once more. While the
    // server sends callbacks of types 1 to 6 and 8 instead of the reply, `callback` serves
    // each (its items are next in the reply, and it answers those that wait for one).
    void Call(uint16_t code, const std::function<void()>& pack, const std::function<void()>& unpack = nullptr,
              const std::function<void(uint16_t type)>& callback = nullptr);
    // A list the server sends as a count and strings (the count bounded before anything is read).
    std::vector<std::string> UnpackList();

private:
    // One exchange without items whose reply is one number or one text.
    int32_t CallNumber(uint16_t code);
    std::string CallText(uint16_t code);
    void OpenSocket();
    void SendConnectParams();
    void SendReconnect();
    void StartPinging();
    void StopPinging();
    void PingLoop();
    void SendPing();

    TDataEngine& FEngine;
    TRemoteSessionSettings FSettings;
    TRemoteClient FClient;
    TCryptoContext FCredentialCipher;
    TReconnectHook FReconnectHook;
    TLoginHook FLoginHook;
    bool FLoggedIn = false;
    bool FReconnectStopAsking = false;
    int32_t FRemoteID = 0;
    std::string FRemoteUniqueID;
    int64_t FRemoteEngineVersion = 0;
    int32_t FRemoteEngineBuildNumber = 0;

    std::mutex FPingSection;
    std::condition_variable FPingWake;
    bool FPingStop = false;
    std::thread FPingThread;
};

}  // namespace korvel
