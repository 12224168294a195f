#pragma once
// One user's context inside the engine: lock retry settings, flush and change-detection policy,
// progress steps, the private folder for temporary tables, the table passwords given, the open
// databases and the hooks through which the engine asks the owner for passwords and reports progress.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/engine/hooks.h"
#include "engine/lib/support/handles.h"
#include "engine/lib/crypto/md5.h"

namespace korvel {

class TDataEngine;
class TDataSession;

// What a session keeps of an open database; the database class derives from it and installs its
// factory with TDataSession::SetDataDirectoryFactory.
class TSessionDataDirectory : public THandleObject {
public:
    TSessionDataDirectory(TDataSession* session, const std::string& name, const std::string& directory, bool inMemory);
    ~TSessionDataDirectory() override = default;

    // Called when the session resets or closes the database.
    virtual void Reset(bool resetCursors);
    // Points the database's hooks at new client data.
    virtual void CheckCallbacks(void* newClientData);
    // In a remote session: opens the server's database of this name (after the session set the
    // database's flags).
    virtual void OpenRemote() {}
    // Before the connection goes: the database's cursors and statements end and the server's
    // database is closed.
    virtual void CloseRemote() {}

    TDataSession* DataSession() const { return FDataSession; }
    const std::string& Name() const { return FName; }
    const std::string& Directory() const { return FDirectory; }
    bool InMemory() const { return FInMemory; }
    int32_t UseCount() const { return FUseCount; }
    void IncUseCount() { ++FUseCount; }
    void DecUseCount() {
        if (FUseCount > 0) --FUseCount;
    }
    bool KeepTablesOpen() const { return FKeepTablesOpen; }
    void SetKeepTablesOpen(bool v) { FKeepTablesOpen = v; }
    bool Resetting() const { return FResetting; }
    void SetResetting(bool v) { FResetting = v; }

protected:
    TDataSession* FDataSession;
    std::string FName;
    std::string FDirectory;
    bool FInMemory;
    int32_t FUseCount = 0;
    bool FKeepTablesOpen = false;
    bool FResetting = false;
};

// A password given in a session, with its digest and the cipher context made from that digest.
class TDataPassword {
public:
    explicit TDataPassword(TDataSession* owner) : FDataSession(owner) {}
    void Initialize(const std::string& password);
    // True when decrypting value with this password's key gives this password's digest: a table
    // stores its password as the digest encrypted with that same key.
    bool CompareDigest(const TMD5Digest& value) const;
    bool ComparePassword(const std::string& value) const { return FPassword == value; }
    // Takes the password, digest and cipher context of value; the context is shared, not owned.
    void Copy(const TDataPassword& value);

    const std::string& Password() const { return FPassword; }
    const TMD5Digest& Digest() const { return FDigest; }
    TCryptoContext* Data() const { return FData.get(); }
    int32_t DataSize() const { return FDataSize; }

private:
    TDataSession* FDataSession;
    std::string FPassword;
    TMD5Digest FDigest{};
    std::shared_ptr<TCryptoContext> FData;
    int32_t FDataSize = 0;
};

// Hooks of a local session; each is called with its client data first.
using pPasswordCallback = bool (*)(void* clientData);
using pGetPathCallback = void (*)(void* clientData, const std::string& dataDirectoryName, std::string& path);
using pGetRightsCallback = void (*)(void* clientData, const std::string& dataDirectoryName, uint32_t& rights);
using pCheckRightsCallback = void (*)(void* clientData, TSessionDataDirectory* dataDirectory, uint32_t rightToCheck);
// On a server: called before a database object of the session opens or creates anything in a
// folder; raises when the session may not reach that folder.
using pCheckFolderCallback = void (*)(void* clientData, const std::string& folder, bool inMemory);
using pProcedureProgressCallback = void (*)(void* clientData, const std::string& status, uint16_t percentDone,
                                            bool& abort);

template <class TCallback>
struct TSessionHook {
    void* ClientData = nullptr;
    TCallback Callback = nullptr;
    explicit operator bool() const { return Callback != nullptr; }
};

// A database folder: trimmed, "/" as delimiter, with a trailing "/", and for folders on disk the
// spelling found on disk, so that two spellings of one folder give one database.
std::string NormaliseFolder(const std::string& path, bool onDisk);

struct TRemoteParam;
class TRemoteSession;

class TDataSession {
public:
    static constexpr int32_t MaxDataDirectories = 512;
    using TDataDirectoryFactory = std::function<std::unique_ptr<TSessionDataDirectory>(
        TDataSession* session, const std::string& name, const std::string& directory, bool inMemory)>;

    explicit TDataSession(TDataEngine* owner);
    virtual ~TDataSession();
    TDataSession(const TDataSession&) = delete;
    TDataSession& operator=(const TDataSession&) = delete;

    // The class of the databases sessions open (the default keeps only what a session needs).
    static void SetDataDirectoryFactory(TDataDirectoryFactory factory);

    TDataEngine* DataEngine() const { return FDataEngine; }
    const std::string& Name() const { return FName; }
    void SetName(const std::string& v) { FName = v; }

    // The six settings below follow on the server: a changed value on a logged-in remote session
    // sends them all (SendSessionParams).
    bool ForceBufferFlush() const { return FForceBufferFlush; }
    void SetForceBufferFlush(bool v) { SetSent(FForceBufferFlush, v); }
    bool StrictChangeDetection() const { return FStrictChangeDetection; }
    void SetStrictChangeDetection(bool v) { SetSent(FStrictChangeDetection, v); }
    uint8_t LockRetries() const { return FLockRetries; }
    void SetLockRetries(uint8_t v) { SetSent(FLockRetries, v); }
    uint16_t LockWait() const { return FLockWait; }
    void SetLockWait(uint16_t v) { SetSent(FLockWait, v); }
    uint8_t LockProtocol() const { return FLockProtocol; }
    void SetLockProtocol(uint8_t v) { SetSent(FLockProtocol, v); }
    uint16_t Progress() const { return FProgress; }
    void SetProgress(uint16_t v) { SetSent(FProgress, v); }
    // Sends the six session settings to the server session (nothing when not logged in remotely).
    void SendSessionParams();
    // The percentage step between progress reports: 100 div Progress, 100 when Progress is 0.
    uint16_t ProgressPercent() const { return FProgress == 0 ? 100 : static_cast<uint16_t>(100 / FProgress); }

    // The stored folder, or the current folder when none is stored; always with a trailing "/".
    std::string PrivateDirectory() const;
    // Empty clears; otherwise trimmed, "\" made "/", with a trailing "/".
    void SetPrivateDirectory(const std::string& value);

    bool IsRemote() const { return FIsRemote; }
    void SetIsRemote(bool v) {
        if (!FConnected) FIsRemote = v;
    }
    bool IsEncrypted() const { return FIsEncrypted; }
    void SetIsEncrypted(bool v) {
        if (!FConnected) FIsEncrypted = v;
    }
    const std::string& EncryptPassword() const { return FEncryptPassword; }
    void SetEncryptPassword(const std::string& v) {
        if (!FConnected) FEncryptPassword = v;
    }
    uint8_t Compression() const { return FCompression; }
    void SetCompression(uint8_t v) { FCompression = v; }
    uint16_t TimeOut() const { return FTimeOut; }
    void SetTimeOut(uint16_t v) { FTimeOut = v; }
    bool Ping() const { return FPing; }
    uint16_t PingInterval() const { return FPingInterval; }
    const std::string& Host() const { return FHost; }
    void SetHost(const std::string& v) { FHost = v; }
    const std::string& Address() const { return FAddress; }
    void SetAddress(const std::string& v) { FAddress = v; }
    int32_t Port() const { return FPort; }
    void SetPort(int32_t v) { FPort = v; }
    const std::string& Service() const { return FService; }
    void SetService(const std::string& v) { FService = v; }
    const std::string& UserName() const { return FUserName; }
    void SetUserName(const std::string& v) { FUserName = v; }
    const std::string& Password() const { return FPassword; }
    void SetPassword(const std::string& v) { FPassword = v; }
    bool Connected() const { return FConnected; }
    bool LoggedIn() const { return FLoggedIn; }
    // The connection of a remote session, through which its databases, cursors and statements send
    // their requests (set by the owner once logged in, cleared before it goes; not owned).
    TRemoteSession* RemoteConnection() const { return FRemoteConnection; }
    void SetRemoteConnection(TRemoteSession* v) { FRemoteConnection = v; }
    // Kept by the remote session that serves this session once it connects, logs in and out.
    void SetRemoteState(bool connected, bool loggedIn) {
        FConnected = connected;
        FLoggedIn = loggedIn;
    }
    int32_t SessionLastAutoInc() const { return FSessionLastAutoInc; }
    void SetSessionLastAutoInc(int32_t v) { FSessionLastAutoInc = v; }
    // An object the owner hands to hooks to stand for the session; freed with the session.
    const std::shared_ptr<void>& CallbackSessionObject() const { return FCallbackSessionObject; }
    void SetCallbackSessionObject(std::shared_ptr<void> v) { FCallbackSessionObject = std::move(v); }

    // Set while one of the engine's own hooks runs on this session; keeps the password hook aside.
    bool InsideEngine() const { return FInsideEngine; }
    void SetInsideEngine(bool value);
    // True when the engine runs as a server and no engine hook is running on the session.
    bool IsServer() const;

    // Databases.
    TSessionDataDirectory* OpenDataDirectory(const std::string& dataDirectoryName, const std::string& dataDirectoryPath,
                                             bool keepSharedTablesOpen, bool noRemoteCall, bool compareNames);
    void CloseDataDirectory(TSessionDataDirectory* existingDataDirectory, bool noRemoteCall);
    void ResetDirectories(bool resetCursors);
    bool HasOpenDirectories() const { return CountDirectories() > 0; }
    // Open databases in handle order.
    std::vector<TSessionDataDirectory*> DataDirectories() const;

    // Table passwords: a remote session's passwords are the server session's (requests 80, 90 and
    // 100), so that the server can open its encrypted tables.
    void AddPassword(const std::string& value);
    void DeletePassword(const std::string& value);
    void DeleteAllPasswords();
    bool CheckForPassword(const std::string& value) const;
    TDataPassword* GetDataPassword(const std::string& value) const;
    TDataPassword* GetDataPasswordByDigest(const TMD5Digest& digest) const;
    bool AskForPassword();
    size_t PasswordCount() const { return FPasswordList.size(); }

    // Hooks.
    void SetPasswordCallback(void* clientData, pPasswordCallback callback) { FPasswordHook = {clientData, callback}; }
    void SetGetPathCallback(void* clientData, pGetPathCallback callback) { FGetPathHook = {clientData, callback}; }
    void SetGetRightsCallback(void* clientData, pGetRightsCallback callback) { FGetRightsHook = {clientData, callback}; }
    void SetCheckRightsCallback(void* clientData, pCheckRightsCallback callback) {
        FCheckRightsHook = {clientData, callback};
    }
    void SetCheckFolderCallback(void* clientData, pCheckFolderCallback callback) {
        FCheckFolderHook = {clientData, callback};
    }
    // Whether a host confines the session to the folders it allows (a server's session for a
    // client): its files are then those folders' own, never what a link in them leads to.
    bool ConfinedToFolders() const { return static_cast<bool>(FCheckFolderHook); }
    void SetProcedureProgressCallback(void* clientData, pProcedureProgressCallback callback) {
        FProcedureProgressHook = {clientData, callback};
    }
    void DoGetPath(const std::string& dataDirectoryName, std::string& path);
    void DoGetRights(const std::string& dataDirectoryName, uint32_t& rights);
    void DoCheckRights(TSessionDataDirectory* dataDirectory, uint32_t rightToCheck);
    void DoCheckFolder(const std::string& folder, bool inMemory);
    void DoProcedureProgress(const std::string& status, uint16_t percentDone, bool& abort);
    // Runs a server procedure for this session through the engine's procedure hook.
    void ServerProcedure(const std::string& procedureName, const std::vector<TRemoteParam>& inParams,
                         std::vector<TRemoteParam>& outParams);
    // Replaces the client data of the installed password and procedure-progress hooks and of every
    // open database's hooks.
    void CheckCallbacks(void* newClientData);
    void* PasswordClientData() const { return FPasswordHook.ClientData; }

private:
    int32_t CountDirectories() const;
    // The connection when this session is remote and logged in, else null.
    TRemoteSession* LoggedInConnection() const { return FIsRemote && FLoggedIn ? FRemoteConnection : nullptr; }
    template <class T>
    void SetSent(T& field, T value) {
        if (field == value) return;
        field = value;
        SendSessionParams();
    }

    TDataEngine* FDataEngine;
    std::string FName;
    THandleObjects FDataDirectories;
    std::string FPrivateDirectory;
    uint16_t FProgress = 20;
    std::vector<std::unique_ptr<TDataPassword>> FPasswordList;
    std::vector<std::unique_ptr<TDataPassword>> FPasswordStack;
    bool FForceBufferFlush = false;
    bool FStrictChangeDetection = false;
    uint8_t FLockRetries = 15;
    uint16_t FLockWait = 100;
    uint8_t FLockProtocol = 0;
    bool FIsRemote = false;
    bool FInsideEngine = false;
    bool FPing = false;
    uint16_t FPingInterval = 60;
    bool FIsEncrypted = false;
    std::string FEncryptPassword;
    uint8_t FCompression = 0;
    uint16_t FTimeOut = 300;
    bool FConnected = false;
    TRemoteSession* FRemoteConnection = nullptr;
    bool FLoggedIn = false;
    std::string FHost;
    std::string FAddress = "127.0.0.1";
    int32_t FPort = 12005;
    std::string FService;
    std::string FUserName;
    std::string FPassword;
    int32_t FSessionLastAutoInc = 0;
    std::shared_ptr<void> FCallbackSessionObject;

    TSessionHook<pPasswordCallback> FPasswordHook;
    TSessionHook<pPasswordCallback> FSavedPasswordHook;
    TSessionHook<pGetPathCallback> FGetPathHook;
    TSessionHook<pGetRightsCallback> FGetRightsHook;
    TSessionHook<pCheckRightsCallback> FCheckRightsHook;
    TSessionHook<pCheckFolderCallback> FCheckFolderHook;
    TSessionHook<pProcedureProgressCallback> FProcedureProgressHook;
};

}  // namespace korvel
