#pragma once
// The storage engine's one object per process: engine-wide settings (file extensions, the engine
// signature, buffer limits, lock timings), the size limits and byte-range lock layout of every data
// file and lock file, the locale list, the last-error context, the hooks, the custom-function
// definitions and the session list. Everything else reaches it through GetDataEngine().
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/core/engine/errors.h"
#include "engine/core/engine/hooks.h"
#include "engine/core/engine/locales.h"
#include "engine/core/engine/server_admin.h"
#include "engine/core/engine/textwords.h"
#include "engine/lib/support/engine_error.h"
#include "engine/lib/expr/seams.h"
#include "engine/lib/crypto/md5.h"

namespace korvel {

class TDataSession;
class IDataServer;

// The engine's default encryption password (remote traffic, server and configuration file).
inline constexpr const char* kDefaultEncryptionPassword = "quinbortaxe";
inline constexpr const char* kDefaultSignature = "KORVEL_SIG";
inline constexpr const char* kDefaultLockFileName = "korvel.lck";

// Table format versions: the version byte of a table file header.
inline constexpr uint8_t kCurrentTableVersion = 6;
bool ValidVersion(uint8_t versionByte);
// "1.00" ... "4.00" for 0 to 6; empty for any other value.
std::string VersionToStr(uint8_t versionByte);

// Arguments of Initialize that only a server process uses.
struct TServerSettings {
    std::string ServerName;
    std::string ServerDescription;
    std::string ServerMainAddress;
    int32_t ServerMainPort = 0;
    int32_t ServerMainThreadCacheSize = 0;
    std::string ServerAdminAddress;
    int32_t ServerAdminPort = 0;
    int32_t ServerAdminThreadCacheSize = 0;
    bool ServerEncryptedOnly = false;
    std::string ServerEncryptionPassword;
    std::string ServerConfigFileName;
    std::string ServerConfigPassword;
};

class TDataEngine final : public IErrorRaiser, public IExprEngineServices {
public:
    TDataEngine();
    ~TDataEngine() override;
    TDataEngine(const TDataEngine&) = delete;
    TDataEngine& operator=(const TDataEngine&) = delete;

    // Lifecycle. Initialize and Reset are serialised by the caller.
    void Initialize(const std::string& lockFile, const TServerSettings& server = {});
    void Reset();
    bool Initialized() const { return FInitialized; }

    bool IsServer() const { return FIsServer; }
    void SetIsServer(bool value) { FIsServer = value; }
    bool IsWindows95() const { return FIsWindows95; }
    IDataServer* Server() const { return FServer.get(); }

    // Administration of the server a server process owns. On an engine that is not a server
    // (or has no server object) each does nothing: lists are only cleared, getters leave their
    // arguments alone and answer zero or false. A missing or duplicate item raises its error.
    void GetServerUserNames(std::vector<std::string>& list);
    void GetServerUser(const std::string& userName, std::string& userPassword, std::string& userDescription,
                       bool& isAdministrator, uint16_t& maxConnections);
    void AddServerUser(const std::string& userName, const std::string& userPassword,
                       const std::string& userDescription, bool isAdministrator, uint16_t maxConnections);
    void ModifyServerUser(const std::string& userName, const std::string& userPassword,
                          const std::string& userDescription, bool isAdministrator, uint16_t maxConnections);
    void ModifyServerUserPassword(const std::string& userName, const std::string& userPassword);
    void DeleteServerUser(const std::string& userName);
    void GetServerDatabaseNames(std::vector<std::string>& list);
    void GetServerDatabase(const std::string& databaseName, std::string& databaseDescription,
                           std::string& serverPath);
    void AddServerDatabase(const std::string& databaseName, const std::string& databaseDescription,
                           const std::string& serverPath);
    void ModifyServerDatabase(const std::string& databaseName, const std::string& databaseDescription,
                              const std::string& serverPath);
    void DeleteServerDatabase(const std::string& databaseName);
    void GetServerDatabaseUserNames(const std::string& databaseName, std::vector<std::string>& list);
    void GetServerDatabaseUser(const std::string& databaseName, const std::string& authorizedUser,
                               int32_t& userRights);
    void AddServerDatabaseUser(const std::string& databaseName, const std::string& authorizedUser,
                               int32_t rightsToAssign);
    void ModifyServerDatabaseUser(const std::string& databaseName, const std::string& authorizedUser,
                                  int32_t rightsToAssign);
    void DeleteServerDatabaseUser(const std::string& databaseName, const std::string& authorizedUser);
    void GetServerProcedureNames(std::vector<std::string>& list);
    void GetServerProcedure(const std::string& procedureName, std::string& procedureDescription);
    void AddServerProcedure(const std::string& procedureName, const std::string& procedureDescription);
    void ModifyServerProcedure(const std::string& procedureName, const std::string& procedureDescription);
    void DeleteServerProcedure(const std::string& procedureName);
    void GetServerProcedureUserNames(const std::string& procedureName, std::vector<std::string>& list);
    void GetServerProcedureUser(const std::string& procedureName, const std::string& authorizedUser,
                                int32_t& userRights);
    void AddServerProcedureUser(const std::string& procedureName, const std::string& authorizedUser,
                                int32_t rightsToAssign);
    void ModifyServerProcedureUser(const std::string& procedureName, const std::string& authorizedUser,
                                   int32_t rightsToAssign);
    void DeleteServerProcedureUser(const std::string& procedureName, const std::string& authorizedUser);
    void GetServerEventNames(std::vector<std::string>& list);
    void GetServerEvent(const std::string& eventName, TServerEventSettings& event);
    void AddServerEvent(const std::string& eventName, const TServerEventSettings& event);
    void ModifyServerEvent(const std::string& eventName, const TServerEventSettings& event);
    void DeleteServerEvent(const std::string& eventName);
    void GetServerConfig(TServerConfigSettings& config);
    // A connect time-out below 60 seconds is stored as 60.
    void ModifyServerConfig(const TServerConfigSettings& config);
    void StartAdminServer();
    void StopAdminServer();
    void StartMainServer();
    void StopMainServer();
    double GetServerUTCDateTime();
    int64_t GetServerUpTime();
    double GetServerMemoryUsage();
    int32_t GetServerSessionCount();
    int32_t GetServerConnectedSessionCount();
    bool GetServerSessionInfo(int32_t sessionNum, TServerSessionDetails& details);
    bool DisconnectServerSession(int32_t sessionID);
    bool RemoveServerSession(int32_t sessionID);

    // Server hooks, and the notifications the server object sends through them: each calls its
    // hook only on a server engine with the hook set.
    void SetServerStartCallback(void* clientData, TServerStartCallback callback);
    void SetServerStopCallback(void* clientData, TServerStopCallback callback);
    void SetServerConnectCallback(void* clientData, TServerConnectCallback callback);
    void SetServerReconnectCallback(void* clientData, TServerReconnectCallback callback);
    void SetServerLoginCallback(void* clientData, TServerLoginCallback callback);
    void SetServerLogoutCallback(void* clientData, TServerLogoutCallback callback);
    void SetServerDisconnectCallback(void* clientData, TServerDisconnectCallback callback);
    void SetServerScheduledEventCallback(void* clientData, TServerScheduledEventCallback callback);
    void SetServerProcedureCallback(void* clientData, TServerProcedureCallback callback);
    void SetServerLogEventCallback(void* clientData, TServerLogEventCallback callback);
    void SetServerLogCountCallback(void* clientData, TServerLogCountCallback callback);
    void SetServerLogRecordCallback(void* clientData, TServerLogRecordCallback callback);
    void ServerStart();
    void ServerStop();  // only while the server object exists
    std::shared_ptr<void> ServerConnect(bool isEncrypted, const std::string& connectAddress);
    void ServerReconnect(bool isEncrypted, const std::string& connectAddress, const std::shared_ptr<void>& userData);
    void ServerLogin(const std::string& userName, const std::shared_ptr<void>& userData);
    void ServerLogout(std::shared_ptr<void>& userData);
    void ServerDisconnect(const std::shared_ptr<void>& userData, const std::string& lastConnectAddress);
    // Without the hook, completed keeps the caller's value.
    void ServerScheduledEvent(const std::string& eventName, bool& completed);
    // The server log through the host's hooks (no hook: nothing kept, a count of 0, an empty record).
    void ServerLogEvent(const TServerLogRecord& logRecord);
    int32_t ServerLogCount();
    void ServerLogRecord(int32_t number, TServerLogRecord& logRecord);
    // Runs a server procedure through the hook (no hook, or not a server: no outputs).
    void ServerProcedure(TDataSession* session, const std::string& procedureName,
                         const std::vector<TRemoteParam>& inParams, std::vector<TRemoteParam>& outParams);

    // Signature and its MD5 digest (recomputed on every write).
    const std::string& Signature() const { return FSignature; }
    void SetSignature(const std::string& value);
    const TMD5Digest& SignatureDigest() const { return FSignatureDigest; }

    // File extensions.
    std::string DataExtension() override { return FDataExtension; }
    void SetDataExtension(const std::string& v) { FDataExtension = v; }
    const std::string& IndexExtension() const { return FIndexExtension; }
    void SetIndexExtension(const std::string& v) { FIndexExtension = v; }
    const std::string& BlobExtension() const { return FBlobExtension; }
    void SetBlobExtension(const std::string& v) { FBlobExtension = v; }
    const std::string& DataBackupExtension() const { return FDataBackupExtension; }
    void SetDataBackupExtension(const std::string& v) { FDataBackupExtension = v; }
    const std::string& IndexBackupExtension() const { return FIndexBackupExtension; }
    void SetIndexBackupExtension(const std::string& v) { FIndexBackupExtension = v; }
    const std::string& BlobBackupExtension() const { return FBlobBackupExtension; }
    void SetBlobBackupExtension(const std::string& v) { FBlobBackupExtension = v; }
    const std::string& DataUpgradeExtension() const { return FDataUpgradeExtension; }
    void SetDataUpgradeExtension(const std::string& v) { FDataUpgradeExtension = v; }
    const std::string& IndexUpgradeExtension() const { return FIndexUpgradeExtension; }
    void SetIndexUpgradeExtension(const std::string& v) { FIndexUpgradeExtension = v; }
    const std::string& BlobUpgradeExtension() const { return FBlobUpgradeExtension; }
    void SetBlobUpgradeExtension(const std::string& v) { FBlobUpgradeExtension = v; }
    const std::string& DataTempExtension() const { return FDataTempExtension; }
    void SetDataTempExtension(const std::string& v) { FDataTempExtension = v; }
    const std::string& IndexTempExtension() const { return FIndexTempExtension; }
    void SetIndexTempExtension(const std::string& v) { FIndexTempExtension = v; }
    const std::string& BlobTempExtension() const { return FBlobTempExtension; }
    void SetBlobTempExtension(const std::string& v) { FBlobTempExtension = v; }

    bool TempTablesInDataDirectory() const { return FTempTablesInDataDirectory; }
    void SetTempTablesInDataDirectory(bool v) { FTempTablesInDataDirectory = v; }

    // Buffer limits of each data, index and BLOB file's cache.
    int32_t MaxDataBufferSize() const { return FMaxDataBufferSize; }
    void SetMaxDataBufferSize(int32_t v) { FMaxDataBufferSize = v; }
    int32_t MaxDataBufferCount() const { return FMaxDataBufferCount; }
    void SetMaxDataBufferCount(int32_t v) { FMaxDataBufferCount = v; }
    int32_t MaxIndexBufferSize() const { return FMaxIndexBufferSize; }
    void SetMaxIndexBufferSize(int32_t v) { FMaxIndexBufferSize = v; }
    int32_t MaxIndexBufferCount() const { return FMaxIndexBufferCount; }
    void SetMaxIndexBufferCount(int32_t v) { FMaxIndexBufferCount = v; }
    int32_t MaxBlobBufferSize() const { return FMaxBlobBufferSize; }
    void SetMaxBlobBufferSize(int32_t v) { FMaxBlobBufferSize = v; }
    int32_t MaxBlobBufferCount() const { return FMaxBlobBufferCount; }
    void SetMaxBlobBufferCount(int32_t v) { FMaxBlobBufferCount = v; }

    uint8_t FilterIndexThreshhold() const { return FFilterIndexThreshhold; }
    void SetFilterIndexThreshhold(uint8_t v) { FFilterIndexThreshhold = v; }

    // Retrying lock-file locks.
    uint16_t ReadLockWaitTime() const { return FReadLockWaitTime; }
    void SetReadLockWaitTime(uint16_t v) { FReadLockWaitTime = v; }
    uint16_t ReadLockRetries() const { return FReadLockRetries; }
    void SetReadLockRetries(uint16_t v) { FReadLockRetries = v; }
    uint16_t WriteLockWaitTime() const { return FWriteLockWaitTime; }
    void SetWriteLockWaitTime(uint16_t v) { FWriteLockWaitTime = v; }
    uint16_t WriteLockRetries() const { return FWriteLockRetries; }
    void SetWriteLockRetries(uint16_t v) { FWriteLockRetries = v; }
    uint16_t TransLockWaitTime() const { return FTransLockWaitTime; }
    void SetTransLockWaitTime(uint16_t v) { FTransLockWaitTime = v; }
    uint16_t TransLockRetries() const { return FTransLockRetries; }
    void SetTransLockRetries(uint16_t v) { FTransLockRetries = v; }
    uint16_t MaxReadLockCount() const { return FMaxReadLockCount; }
    void SetMaxReadLockCount(uint16_t v) { FMaxReadLockCount = v; }

    const std::string& LockFileName() const { return FLockFileName; }

    // Limits and lock layout, computed by Initialize from LargeFileSupport.
    bool LargeFileSupport() const { return FLargeFileSupport; }
    void SetLargeFileSupport(bool v) { FLargeFileSupport = v; }
    int64_t MaximumFileSize() const { return FMaximumFileSize; }
    int32_t MaximumNumRecords() const { return FMaximumNumRecords; }
    int64_t FileLockByte() const { return FFileLockByte; }
    int64_t RecordLockByte() const { return FRecordLockByte; }
    int64_t FileLockRange() const { return FFileLockRange; }
    int64_t TransLockRange() const { return FTransLockRange; }
    int64_t ReadLockRange() const { return FReadLockRange; }
    int64_t WriteLockRange() const { return FWriteLockRange; }
    int64_t TransWriteLockRange() const { return FTransWriteLockRange; }
    int64_t RecordLockRange() const { return FRecordLockRange; }
    int64_t TransLockByte() const { return FTransLockByte; }
    int64_t ReadLockByte() const { return FReadLockByte; }
    int64_t WriteLockByte() const { return FWriteLockByte; }
    int64_t TransWriteLockByte() const { return FTransWriteLockByte; }
    int64_t SemaphoreLockByte() const { return FSemaphoreLockByte; }
    int64_t SemaphoreLockRange() const { return FSemaphoreLockRange; }

    // Sessions.
    TDataSession* StartDataSession();
    void CloseDataSession(TDataSession* value);
    std::size_t DataSessionCount() const;

    // ---- Errors --------------------------------------------------------------------------------
    // Records the context and raises EKORVELEngineError; never returns.
    [[noreturn]] void RaiseError(uint16_t errorCode, const std::string& errorRemoteName = {},
                                 const std::string& errorUserName = {}, const std::string& errorDatabaseName = {},
                                 const std::string& errorTableName = {}, const std::string& errorFieldName = {},
                                 const std::string& errorIndexName = {}, const std::string& errorMessage = {},
                                 const std::string& errorProcedureName = {},
                                 const std::string& errorScheduledEventName = {}, int32_t errorLine = 0,
                                 int32_t errorColumn = 0, int32_t errorSessionID = 0);
    [[noreturn]] void RaiseError(uint16_t code, const TErrorContext& context) override;
    // The code's message composed from the last-error context, at most 254 characters.
    std::string GetErrorString(uint16_t errorCode) const;
    // Maps the calling thread's last operating-system error to an engine code and keeps the
    // operating system's number as the pending OS error number of this thread.
    uint16_t OSError();
    // Pending numbers of the calling thread, consumed by its next RaiseError.
    int32_t PendingOSErrorNumber() const;
    void SetPendingSocketErrorNumber(int32_t value);
    int32_t PendingSocketErrorNumber() const;

    // The last-error context; each accessor reads it under its lock and returns a copy.
    TLastErrorContext LastErrorContext() const;
    uint16_t LastErrorNumber() const;
    int32_t LastOSErrorNumber() const;
    int32_t LastSocketErrorNumber() const;
    std::string LastErrorRemoteName() const;
    std::string LastErrorUserName() const;
    std::string LastErrorDatabaseName() const;
    std::string LastErrorTableName() const;
    std::string LastErrorFieldName() const;
    std::string LastErrorIndexName() const;
    std::string LastErrorMessage() const;
    std::string LastErrorProcedureName() const;
    std::string LastErrorEventName() const;
    int32_t LastErrorLine() const;
    int32_t LastErrorColumn() const;
    int32_t LastErrorSessionID() const;

    // ---- Locales -------------------------------------------------------------------------------
    // Entry 0 is "ANSI Standard"; the rest sorted by name. Built by Initialize, freed by Reset.
    const std::vector<std::unique_ptr<TDataLocale>>& LocaleList() const { return FLocaleList; }
    void PopulateLocales();
    bool IsValidLocale(int32_t localeID) const;
    bool IsValidLocaleConstant(const std::string& localeConstant) const;
    int32_t ConvertLocaleConstantToID(const std::string& localeConstant) const;
    std::string ConvertIDToLocaleConstant(int32_t localeID) const;
    // The map of the locale, or of "ANSI Standard" when the list has no such ID.
    const TLocaleCharMap& GetLocaleCharMap(int32_t localeID);
    // Names in list order, each with its ID.
    void GetLocaleNames(std::vector<std::pair<std::string, int32_t>>& list) const;
    void LockLocaleSettings();
    void UnlockLocaleSettings();
    void GetDefaultLocaleSettings(int32_t localeID, TLocaleSettings& localeSettings) const;
    void GetLocaleSettings(TLocaleSettings& localeSettings) const;
    void SetLocaleSettings(const TLocaleSettings& newLocaleSettings);

    // ---- Text-index words ----------------------------------------------------------------------
    // Clears WordList and fills it with the words of the text: in occurrence mode each word with its
    // number of occurrences, otherwise with the offset of its first occurrence. With PartialWords a
    // "*" belongs to the word.
    void BuildWordList(const std::string& tableName, const std::string& fieldName, const uint8_t* wordBuffer,
                       int32_t wordBufferSize, TLocaleStringList& wordList, const TCharSet& spaceChars,
                       const TCharSet& includeChars, bool occurrences, bool partialWords);

    // ---- Hooks ---------------------------------------------------------------------------------
    void SetCryptoInitCallback(void* clientData, TCryptoInitCallback callback);
    void SetEncryptBlockCallback(void* clientData, TCryptoBlockCallback callback);
    void SetDecryptBlockCallback(void* clientData, TCryptoBlockCallback callback);
    void SetCryptoResetCallback(void* clientData, TCryptoResetCallback callback);
    void SetCompressCallback(void* clientData, TCompressCallback callback);
    void SetDecompressCallback(void* clientData, TDecompressCallback callback);
    void SetTextIndexFilterCallback(void* clientData, TTextIndexFilterCallback callback);
    void SetTextIndexTokenFilterCallback(void* clientData, TTextIndexTokenFilterCallback callback);
    void SetCustomFunctionCallback(void* clientData, TCustomFunctionCallback callback);
    void SetGetCustomFunctionsCallback(void* clientData, TGetCustomFunctionsCallback callback);
    void SetTriggerCallback(void* clientData, TTriggerCallback callback);
    void SetErrorCallback(void* clientData, TErrorCallback callback);
    void SetTransactionTriggerCallback(void* clientData, TTransactionTriggerCallback callback);
    void SetSQLTriggerCallback(void* clientData, TSQLTriggerCallback callback);

    // Creates a cipher context from a key (callers pass the 16-byte MD5 digest of a password).
    void CryptoInit(const uint8_t* key, int32_t keyLen, TCryptoContext& outData);
    void EncryptBlock(TCryptoContext& data, uint8_t* blockBuffer);
    void DecryptBlock(TCryptoContext& data, uint8_t* blockBuffer);
    void CryptoReset(TCryptoContext& data);
    // Transform the whole 8-byte blocks of a buffer in place; the tail stays as it is. Always end
    // with CryptoReset, so every buffer starts from the initial chain value.
    void Encrypt(TCryptoContext& data, uint8_t* buffer, int32_t bufferSize);
    void Decrypt(TCryptoContext& data, uint8_t* buffer, int32_t bufferSize);
    // zlib (or the hooks); any failure raises 15001 / 15002.
    void Compress(const uint8_t* inBuffer, int32_t inBytes, uint8_t level, std::vector<uint8_t>& outBuffer);
    // maxSize caps the decompressed size (0: the engine's cap of 64 MiB); a larger result fails
    // with 15002 before more than the cap is allocated.
    void Decompress(const uint8_t* inBuffer, int32_t inBytes, std::vector<uint8_t>& outBuffer,
                    std::size_t maxSize = 0);
    // The same into space the caller gives, with no copy: grow(wanted, given) returns the start of
    // the space, which keeps what it held before (it may move), and sets given to its size: wanted
    // bytes or fewer, but more than before; nullptr (or no more) when no more may be had, which
    // fails with 15002. The result is the decompressed size.
    std::size_t DecompressInto(const uint8_t* inBuffer, int32_t inBytes, const TInflateSpace& grow,
                               std::size_t maxSize = 0);
    // Lets the host rewrite text before it is split into words. Without the hook (or when it raises)
    // the result is the input itself; otherwise it is the hook's text, kept in storage.
    std::string_view TextIndexFilter(const std::string& tableName, const std::string& fieldName,
                                     std::string_view in, std::string& storage);
    // Lets the host drop a word; true without the hook or when the hook raises.
    bool TextIndexTokenFilter(const std::string& tableName, const std::string& fieldName,
                              const std::string& textIndexToken);

    // Custom functions.
    void LoadFunctionDefinitions();
    void FreeFunctionDefinitions();
    uint16_t FunctionCount() const { return FFunctionCount; }
    // 1-based; nullptr for 0 and positions above FunctionCount.
    const TFunctionDefinition* GetFunctionDefinitionByPos(uint16_t functionIndex) const;
    const TFunctionDefinition* GetFunctionDefinitionByName(const std::string& nameOfFunction) override;
    // ResultBuffer is empty unless the hook is set and produced a result.
    void CustomFunction(const std::string& functionName, uint16_t inParamCount,
                        const TFieldDefinition* const* inParamDefinitions, const uint8_t* inRecordBuffer,
                        uint8_t resultDataType, uint8_t resultSubType, int32_t& resultSize,
                        std::unique_ptr<uint8_t[]>& resultBuffer);

    // Observing hooks, run with the session marked as inside the engine.
    void Trigger(uint8_t triggerType, TDataSession* dataSession, TDataDirectory* dataDirectory,
                 TDataCursor* dataCursor, int32_t recordNumber, const uint8_t* recordBuffer,
                 const uint8_t* oldRecordBuffer);
    void Error(uint8_t errorType, TDataSession* dataSession, TDataDirectory* dataDirectory, TDataCursor* dataCursor,
               int32_t recordNumber, const uint8_t* recordBuffer, const std::exception& e, uint8_t& response);
    void TransactionTrigger(uint8_t triggerType, TDataSession* dataSession, TDataDirectory* dataDirectory,
                            const std::vector<std::string>* tables);
    void SQLTrigger(TDataSession* dataSession, TDataDirectory* dataDirectory, uint8_t statementType,
                    const std::string& sql, double executionTime, int32_t rowsAffected);

private:
    [[noreturn]] void RaiseWithContext(uint16_t code, TLastErrorContext context);
    IServerAdmin* ServerAdmin() const;
    void ComputeLockLayout();
    void FreeAllSessions();
    void ResetFileRegistry();

    bool FInitialized = false;
    bool FIsServer = false;
    std::recursive_mutex FLocaleSection;
    bool FIsWindows95 = false;
    std::unique_ptr<IDataServer> FServer;

    mutable std::recursive_mutex FErrorSection;
    TLastErrorContext FLastError;

    std::vector<std::unique_ptr<TDataLocale>> FLocaleList;

    bool FLargeFileSupport = false;
    int64_t FMaximumFileSize = 0;
    int32_t FMaximumNumRecords = 0;
    std::string FLockFileName = kDefaultLockFileName;
    int64_t FFileLockByte = 0;
    int64_t FRecordLockByte = 0;
    int64_t FFileLockRange = 0;
    int64_t FTransLockRange = 0;
    int64_t FReadLockRange = 0;
    int64_t FWriteLockRange = 0;
    int64_t FTransWriteLockRange = 0;
    int64_t FRecordLockRange = 0;
    int64_t FTransLockByte = 0;
    int64_t FReadLockByte = 0;
    int64_t FWriteLockByte = 0;
    int64_t FTransWriteLockByte = 0;
    int64_t FSemaphoreLockByte = 0;
    int64_t FSemaphoreLockRange = 0;

    std::string FSignature;
    TMD5Digest FSignatureDigest{};

    std::string FDataExtension = ".dat";
    std::string FIndexExtension = ".idx";
    std::string FBlobExtension = ".blb";
    std::string FDataBackupExtension = ".dbk";
    std::string FIndexBackupExtension = ".ibk";
    std::string FBlobBackupExtension = ".bbk";
    std::string FDataUpgradeExtension = ".dup";
    std::string FIndexUpgradeExtension = ".iup";
    std::string FBlobUpgradeExtension = ".bup";
    std::string FDataTempExtension = ".dat";
    std::string FIndexTempExtension = ".idx";
    std::string FBlobTempExtension = ".blb";

    bool FTempTablesInDataDirectory = false;

    int32_t FMaxDataBufferSize = 32768;
    int32_t FMaxDataBufferCount = 8192;
    int32_t FMaxIndexBufferSize = 65536;
    int32_t FMaxIndexBufferCount = 8192;
    int32_t FMaxBlobBufferSize = 32768;
    int32_t FMaxBlobBufferCount = 8192;

    uint8_t FFilterIndexThreshhold = 1;
    uint16_t FReadLockWaitTime = 3;
    uint16_t FReadLockRetries = 32768;
    uint16_t FWriteLockWaitTime = 3;
    uint16_t FWriteLockRetries = 32768;
    uint16_t FTransLockWaitTime = 3;
    uint16_t FTransLockRetries = 32768;
    uint16_t FMaxReadLockCount = 100;

    uint16_t FFunctionCount = 0;
    TFunctionDefinitionSlots FFunctionDefinitions;

    THook<TCryptoInitCallback> FCryptoInit;
    THook<TCryptoBlockCallback> FEncryptBlock;
    THook<TCryptoBlockCallback> FDecryptBlock;
    THook<TCryptoResetCallback> FCryptoReset;
    THook<TCompressCallback> FCompress;
    THook<TDecompressCallback> FDecompress;
    THook<TTextIndexFilterCallback> FTextIndexFilter;
    THook<TTextIndexTokenFilterCallback> FTextIndexTokenFilter;
    THook<TCustomFunctionCallback> FCustomFunction;
    THook<TGetCustomFunctionsCallback> FGetCustomFunctions;
    THook<TTriggerCallback> FTrigger;
    THook<TErrorCallback> FError;
    THook<TTransactionTriggerCallback> FTransactionTrigger;
    THook<TSQLTriggerCallback> FSQLTrigger;
    THook<TServerStartCallback> FServerStart;
    THook<TServerStopCallback> FServerStop;
    THook<TServerConnectCallback> FServerConnect;
    THook<TServerReconnectCallback> FServerReconnect;
    THook<TServerLoginCallback> FServerLogin;
    THook<TServerLogoutCallback> FServerLogout;
    THook<TServerDisconnectCallback> FServerDisconnect;
    THook<TServerScheduledEventCallback> FServerScheduledEvent;
    THook<TServerProcedureCallback> FServerProcedure;
    THook<TServerLogEventCallback> FServerLogEvent;
    THook<TServerLogCountCallback> FServerLogCount;
    THook<TServerLogRecordCallback> FServerLogRecord;

    std::vector<TDataSession*> FDataSessionList;
    mutable std::recursive_mutex FDataSessionSection;
};

}  // namespace korvel
