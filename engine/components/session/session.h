#pragma once
// The session component: the component form of an engine session. It keeps its settings while
// inactive and writes them to the engine session it creates when it becomes active, owns the list
// of its database components, answers the engine's password requests and can name itself
// automatically ("<component name>_<number + 1>").
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/engine/server_admin.h"
#include "platform/dataset/classes/component.h"
#include "platform/dataset/classes/strings.h"
#include "platform/dataset/connection/db_session.h"

namespace korvel {

class TDataSession;
class TKORVELDatabase;
class TRemoteSession;
class TKORVELParams;
class TKORVELParam;

// Frees the parameters of server procedures (defined with the remote side of the component).
struct TRemoteParamsDeleter {
    void operator()(TKORVELParams* params) const;
};

// A server's engine version (44300 for 4.43) and build number as text: "4.43 Build 1", the
// version with at least two decimals.
std::string RemoteEngineVersionText(int64_t version, int32_t buildNumber);

enum class TLockProtocol : uint8_t { lpPessimistic, lpOptimistic };
enum class TSessionType : uint8_t { stLocal, stRemote };

class TKORVELSession : public platform::TComponent, public platform::IDBSession {
public:
    using TNotifyEvent = std::function<void(TKORVELSession&)>;
    using TPasswordEvent = std::function<void(TKORVELSession&, bool& continueRequest)>;

    // "This auto-session already exists" when the owner holds an automatic session.
    explicit TKORVELSession(platform::TComponent* owner = nullptr);
    ~TKORVELSession() override;

    std::string EngineVersion() const;
    bool Active() const { return FHandle != nullptr; }
    void SetActive(bool value);
    void Open() { SetActive(true); }
    void Close() { SetActive(false); }
    // The engine session; reading it activates the session.
    TDataSession* Handle();
    TDataSession* HandleIfActive() const { return FHandle; }
    bool AcquiredHandle() const { return FAcquiredHandle; }
    // Binds to an engine session made elsewhere (hooks, server procedures), borrowing it.
    void AcquireHandle(TDataSession* session);
    // The borrowed engine session is going away: forget it without touching it.
    void ReleaseEngineObject() {
        FHandle = nullptr;
        FAcquiredHandle = false;
    }

    const std::string& SessionName() const { return FSessionName; }
    void SetSessionName(const std::string& value);
    bool AutoSessionName() const { return FAutoSessionName; }
    void SetAutoSessionName(bool value);
    int32_t SessionNumber() const { return FSessionNumber; }
    bool IsDefault() const { return FDefault; }
    void SetDefaultFlag(bool value) { FDefault = value; }
    void SetName(const std::string& value) override;

    bool KeepConnections() const { return FKeepConnections; }
    void SetKeepConnections(bool value) { FKeepConnections = value; }
    bool ForceBufferFlush() const { return FForceBufferFlush; }
    void SetForceBufferFlush(bool value);
    bool StrictChangeDetection() const { return FStrictChangeDetection; }
    void SetStrictChangeDetection(bool value);
    uint8_t LockRetryCount() const { return FLockRetryCount; }
    void SetLockRetryCount(uint8_t value);
    uint16_t LockWaitTime() const { return FLockWaitTime; }
    void SetLockWaitTime(uint16_t value);
    TLockProtocol LockProtocol() const { return FLockProtocol; }
    void SetLockProtocol(TLockProtocol value);
    uint16_t ProgressSteps() const { return FProgressSteps; }
    void SetProgressSteps(uint16_t value);  // above 100 is ignored
    const std::string& PrivateDir() const { return FPrivateDir; }
    void SetPrivateDir(const std::string& value);
    TSessionType SessionType() const { return FSessionType; }
    void SetSessionType(TSessionType value);  // refused while active

    // ---- Databases ----
    int DatabaseCount() const { return static_cast<int>(FDatabases.size()); }
    TKORVELDatabase* GetDatabase(int index) const;
    void AddDatabase(TKORVELDatabase* database);
    void RemoveDatabase(TKORVELDatabase* database);
    TKORVELDatabase* FindDatabase(const std::string& databaseName) const;
    // As FindDatabase, for opening.
    TKORVELDatabase* FindDatabaseForOpen(const std::string& databaseName) const { return FindDatabase(databaseName); }
    TKORVELDatabase* OpenDatabase(const std::string& databaseName);
    void CloseDatabase(TKORVELDatabase* database);
    void DropConnections();
    void GetDatabaseNames(platform::TStringList& list) const;
    void GetTableNames(const std::string& databaseName, platform::TStringList& list);

    // ---- Passwords ----
    void AddPassword(const std::string& password) override;
    void RemovePassword(const std::string& password) override;
    void RemoveAllPasswords() override;
    // The answer to the engine's password request.
    bool GetPassword();

    TNotifyEvent OnStartup, OnShutdown;
    TPasswordEvent OnPassword;

    // ---- Remote sessions (session_remote.cpp) ----
    // Connection settings change only while inactive; live ones reach an active remote session.
    bool RemoteEncryption() const { return FRemoteEncryption; }
    void SetRemoteEncryption(bool value);
    const std::string& RemoteEncryptionPassword() const { return FRemoteEncryptionPassword; }
    void SetRemoteEncryptionPassword(const std::string& value);
    uint8_t RemoteCompression() const { return FRemoteCompression; }
    void SetRemoteCompression(uint8_t value);
    const std::string& RemoteHost() const { return FRemoteHost; }
    void SetRemoteHost(const std::string& value);
    const std::string& RemoteAddress() const { return FRemoteAddress; }
    void SetRemoteAddress(const std::string& value);
    int32_t RemotePort() const { return FRemotePort; }
    void SetRemotePort(int32_t value);
    const std::string& RemoteService() const { return FRemoteService; }
    void SetRemoteService(const std::string& value);
    bool RemoteTrace() const { return FRemoteTrace; }
    // Live: while set, every exchange of the active session is handed to OnRemoteTrace.
    void SetRemoteTrace(bool value);
    const std::string& RemoteUser() const { return FRemoteUser; }
    void SetRemoteUser(const std::string& value);
    const std::string& RemotePassword() const { return FRemotePassword; }
    void SetRemotePassword(const std::string& value);
    uint16_t RemoteTimeout() const { return FRemoteTimeout; }
    void SetRemoteTimeout(uint16_t seconds);  // below 60 gives 60
    bool RemotePing() const { return FRemotePing; }
    void SetRemotePing(bool value);
    uint16_t RemotePingInterval() const { return FRemotePingInterval; }
    void SetRemotePingInterval(uint16_t seconds);  // below 30 gives 30
    // The engine's remote session while a remote session is active, else null.
    TRemoteSession* RemoteSession() const { return FRemote.get(); }
    std::string CurrentRemoteUser() const;
    // The engine session's user name and client address while active and inside the engine (a
    // server session borrowed for a hook, or a session this component started), else empty.
    std::string CurrentServerUser() const;
    std::string CurrentServerUserAddress() const;
    int32_t CurrentRemoteID() const;
    // The server's engine version learnt at connect, with its build: "4.43 Build 1".
    std::string GetRemoteEngineVersion() const;

    // Remote administration: each needs an active remote session and clears its list first.
    void GetRemoteUserNames(platform::TStringList& list);
    void GetRemoteUser(const std::string& userName, std::string& userPassword, std::string& userDescription,
                       bool& isAdministrator, uint16_t& maxConnections);
    void AddRemoteUser(const std::string& userName, const std::string& userPassword,
                       const std::string& userDescription, bool isAdministrator, uint16_t maxConnections);
    void ModifyRemoteUser(const std::string& userName, const std::string& userPassword,
                          const std::string& userDescription, bool isAdministrator, uint16_t maxConnections);
    // The logged-in user's own new password (main server only).
    void ModifyRemoteUserPassword(const std::string& userName, const std::string& userPassword);
    void DeleteRemoteUser(const std::string& userName);
    void GetRemoteDatabaseNames(platform::TStringList& list);
    void GetRemoteDatabase(const std::string& databaseName, std::string& databaseDescription,
                           std::string& serverPath);
    void AddRemoteDatabase(const std::string& databaseName, const std::string& databaseDescription,
                           const std::string& serverPath);
    void ModifyRemoteDatabase(const std::string& databaseName, const std::string& databaseDescription,
                              const std::string& serverPath);
    void DeleteRemoteDatabase(const std::string& databaseName);
    void GetRemoteDatabaseUserNames(const std::string& databaseName, platform::TStringList& list);
    int32_t GetRemoteDatabaseUser(const std::string& databaseName, const std::string& authorizedUser);
    void AddRemoteDatabaseUser(const std::string& databaseName, const std::string& authorizedUser, int32_t rights);
    void ModifyRemoteDatabaseUser(const std::string& databaseName, const std::string& authorizedUser, int32_t rights);
    void DeleteRemoteDatabaseUser(const std::string& databaseName, const std::string& authorizedUser);
    void GetRemoteProcedureNames(platform::TStringList& list);
    std::string GetRemoteProcedure(const std::string& procedureName);
    void AddRemoteProcedure(const std::string& procedureName, const std::string& procedureDescription);
    void ModifyRemoteProcedure(const std::string& procedureName, const std::string& procedureDescription);
    void DeleteRemoteProcedure(const std::string& procedureName);
    void GetRemoteProcedureUserNames(const std::string& procedureName, platform::TStringList& list);
    int32_t GetRemoteProcedureUser(const std::string& procedureName, const std::string& authorizedUser);
    void AddRemoteProcedureUser(const std::string& procedureName, const std::string& authorizedUser, int32_t rights);
    void ModifyRemoteProcedureUser(const std::string& procedureName, const std::string& authorizedUser,
                                   int32_t rights);
    void DeleteRemoteProcedureUser(const std::string& procedureName, const std::string& authorizedUser);
    void GetRemoteEventNames(platform::TStringList& list);
    TServerEventSettings GetRemoteEvent(const std::string& eventName);
    void AddRemoteEvent(const std::string& eventName, const TServerEventSettings& event);
    void ModifyRemoteEvent(const std::string& eventName, const TServerEventSettings& event);
    void DeleteRemoteEvent(const std::string& eventName);
    TServerConfigSettings GetRemoteConfig();
    void ModifyRemoteConfig(const TServerConfigSettings& config);
    int32_t GetRemoteLogCount();
    // The 416-byte record of the server log's entry Number (from 1, oldest first).
    std::vector<uint8_t> GetRemoteLogRecord(int32_t number);
    void StartRemoteServer();
    void StopRemoteServer();
    int64_t GetRemoteUpTime();
    double GetRemoteMemoryUsage();
    std::string GetRemoteMainAddress();
    int32_t GetRemoteMainPort();
    int32_t GetRemoteMainThreadCacheSize();
    std::string GetRemoteAdminAddress();
    int32_t GetRemoteAdminPort();
    int32_t GetRemoteAdminThreadCacheSize();
    // False when there is no such session; the texts are written only when true.
    bool GetRemoteSessionInfo(int32_t sessionNum, int32_t& sessionID, double& createdOn, double& lastConnectedOn,
                              std::string& userName, std::string& userAddress, bool& encrypted,
                              std::string& lastUserAddress);
    bool DisconnectRemoteSession(int32_t sessionID);
    bool RemoveRemoteSession(int32_t sessionID);
    std::string GetRemoteServerName();
    std::string GetRemoteServerDescription();
    double GetRemoteDateTime();
    double GetRemoteUTCDateTime();
    int32_t GetRemoteSessionCount();
    int32_t GetRemoteConnectedSessionCount();
    void RemoveAllRemoteMemoryTables();

    using TLoginEvent = std::function<void(TKORVELSession&, std::string& userName, std::string& password,
                                           bool& continueLogin)>;
    using TReconnectEvent = std::function<void(TKORVELSession&, bool& continueConnecting, bool& stopAsking)>;
    // No reply within RemoteTimeout: StayConnected (false) keeps waiting when set.
    using TTimeoutEvent = std::function<void(TKORVELSession&, bool& stayConnected)>;
    using TSendReceiveProgressEvent = std::function<void(TKORVELSession&, int32_t numBytes, uint16_t percentDone)>;
    // One exchange of a traced session: the engine's 1567-byte trace record.
    using TTraceRecord = std::array<uint8_t, 1567>;
    using TTraceEvent = std::function<void(TKORVELSession&, const TTraceRecord& traceRecord)>;
    using TProcedureProgressEvent =
        std::function<void(TKORVELSession&, const std::string& status, uint16_t percentDone, bool& abort)>;
    // ---- Server procedures ----
    // The parameters of server procedures: the inputs before a call, the outputs after it.
    TKORVELParams& RemoteParams();
    TKORVELParam* RemoteParamByName(const std::string& value);
    // Runs the procedure on the server with RemoteParams as inputs and loads the outputs into them.
    void CallRemoteProcedure(const std::string& procedureName);
    // Inside a server procedure (a session that borrows a server session), sends a progress callback
    // to the calling client and takes its abort back; anywhere else it does nothing.
    void SendProcedureProgress(const std::string& status, uint16_t percentDone, bool& abort);

    TLoginEvent OnRemoteLogin;
    TTimeoutEvent OnRemoteTimeout;
    TSendReceiveProgressEvent OnRemoteSendProgress;
    TSendReceiveProgressEvent OnRemoteReceiveProgress;
    TTraceEvent OnRemoteTrace;
    TReconnectEvent OnRemoteReconnect;
    TProcedureProgressEvent OnRemoteProcedureProgress;

protected:
    void Notification(platform::TComponent* component, platform::TOperation operation) override;

private:
    void CheckInactive() const;
    void ConnectRemote();
    void DisconnectRemote();
    TRemoteSession& ActiveRemote();
    void CheckActive() const;
    void Activate();
    void Deactivate();
    void UpdateAutoSessionName();
    void PropagateSessionName();
    static platform::TComponent* CheckedOwner(platform::TComponent* owner);
    static void CheckOwnerSessions(platform::TComponent* owner, const TKORVELSession* except, bool creating);

    TDataSession* FHandle = nullptr;
    bool FAcquiredHandle = false;
    std::vector<TKORVELDatabase*> FDatabases;
    bool FKeepConnections = true;
    bool FDefault = false;
    bool FAutoSessionName = false;
    bool FUpdatingAutoSessionName = false;
    bool FRegistered = false;
    std::string FSessionName;
    int32_t FSessionNumber = -1;
    std::string FPrivateDir;
    uint16_t FProgressSteps = 20;
    bool FForceBufferFlush = false;
    bool FStrictChangeDetection = false;
    uint8_t FLockRetryCount = 15;
    uint16_t FLockWaitTime = 100;
    TLockProtocol FLockProtocol = TLockProtocol::lpPessimistic;
    TSessionType FSessionType = TSessionType::stLocal;

    std::unique_ptr<TRemoteSession> FRemote;
    bool FRemoteEncryption = false;
    std::string FRemoteEncryptionPassword = "quinbortaxe";
    uint8_t FRemoteCompression = 0;
    std::string FRemoteHost;
    std::string FRemoteAddress = "127.0.0.1";
    int32_t FRemotePort = 12005;
    std::string FRemoteService;
    bool FRemoteTrace = false;
    std::string FRemoteUser;
    std::string FRemotePassword;
    uint16_t FRemoteTimeout = 300;
    bool FRemotePing = false;
    uint16_t FRemotePingInterval = 60;
    std::unique_ptr<TKORVELParams, TRemoteParamsDeleter> FRemoteParams;
};

// The session named "Default" that the component-layer scope creates; nullptr outside one.
TKORVELSession* GetDefaultSession();
void SetDefaultSession(TKORVELSession* session);

}  // namespace korvel
