/*
 * Declares a component whose properties, events, session calls and locale calls go straight
 * through one pointer to a shared object, so a value set through one component is read back
 * through every other. The server administration works on the engine object of the active engine
 * instead, and the SQL text conversions are static and need no component at all. A small scope
 * class builds the default engine and session; it has to exist before code that relies on
 * GetDefaultEngine returning an engine.
 */
#pragma once
// The engine component: a thin front for the one engine instance. The first engine component
// creates the instance, the last one frees it (and with it every session). It also offers the
// locale-independent text forms applications use to write values into SQL text.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "engine/components/instance/engine_instance.h"
#include "engine/core/engine/server_admin.h"
#include "platform/dataset/classes/component.h"
#include "platform/runtime/calendar.h"
#include "platform/runtime/number_text.h"

namespace korvel {

// A forward declaration is enough, because sessions appear here only as pointers. Code that uses a
// session's members must include its own header.
class TKORVELSession;

// Holds no setting of its own: the inline members below pass values on unchanged, so checks and
// refusals are the instance's business. Many methods are const although they change the engine,
// since constness covers the component's pointer and not the object behind it. Destroying a
// component therefore loses no setting as long as another one remains.
class TKORVELEngine : public platform::TComponent {
public:
    // Joins the shared instance, creating it if there is none yet. It does not make this component
    // the default engine; only TComponentLayerScope does that.
    explicit TKORVELEngine(platform::TComponent* owner = nullptr);
    // If this component is the default engine, GetDefaultEngine returns nullptr afterwards.
    // References and session pointers obtained through a component must not be used once the last
    // one has been destroyed.
    ~TKORVELEngine() override;

    // Every engine component shows the one instance's settings and events.
    TKORVELEngineInstance& Instance() const { return *FInstance; }
    // Counts the living components, not instances: two components give 2 although they share one
    // instance. It can be called when none exists and then gives 0.
    static int EngineComponentCount();

    bool Active() const { return FInstance->Active(); }
    // Switches the shared instance, so activating or deactivating through one component does so
    // for every other component in the program.
    void SetActive(bool value) { FInstance->SetActive(value); }
    std::string EngineVersion() const { return FInstance->EngineVersion(); }
    TEngineType EngineType() const { return FInstance->EngineType(); }
    // The type decides how the server administration methods below behave, and it is shared like
    // the other settings: making one component a server makes all of them one.
    void SetEngineType(TEngineType v) { FInstance->SetEngineType(v); }
    const std::string& EngineSignature() const { return FInstance->EngineSignature(); }
    void SetEngineSignature(const std::string& v) { FInstance->SetEngineSignature(v); }
    // Hands out a modifiable reference even from a const component. Changing it edits the
    // instance's set in place and bypasses SetFunctions.
    TKORVELFunctions& Functions() const { return FInstance->Functions(); }
    void SetFunctions(const TKORVELFunctions& v) { FInstance->SetFunctions(v); }
    bool LargeFileSupport() const { return FInstance->LargeFileSupport(); }
    void SetLargeFileSupport(bool v) { FInstance->SetLargeFileSupport(v); }
    bool FilterRecordCounts() const { return FInstance->FilterRecordCounts(); }
    void SetFilterRecordCounts(bool v) { FInstance->SetFilterRecordCounts(v); }
    // The result refers to the instance's own string and is not a copy. Take a copy if the value
    // has to survive a later change of the setting or the end of the last component.
    const std::string& LockFileName() const { return FInstance->LockFileName(); }
    void SetLockFileName(const std::string& v) { FInstance->SetLockFileName(v); }
    // Table buffers are limited separately for data, indexes and blobs, each by a size and by a
    // count. Setting one of the six passes nothing on to the others, so related limits have to be
    // adjusted one by one.
    int32_t MaxTableDataBufferSize() const { return FInstance->MaxTableDataBufferSize(); }
    void SetMaxTableDataBufferSize(int32_t v) { FInstance->SetMaxTableDataBufferSize(v); }
    int32_t MaxTableDataBufferCount() const { return FInstance->MaxTableDataBufferCount(); }
    void SetMaxTableDataBufferCount(int32_t v) { FInstance->SetMaxTableDataBufferCount(v); }
    int32_t MaxTableIndexBufferSize() const { return FInstance->MaxTableIndexBufferSize(); }
    void SetMaxTableIndexBufferSize(int32_t v) { FInstance->SetMaxTableIndexBufferSize(v); }
    int32_t MaxTableIndexBufferCount() const { return FInstance->MaxTableIndexBufferCount(); }
    void SetMaxTableIndexBufferCount(int32_t v) { FInstance->SetMaxTableIndexBufferCount(v); }
    int32_t MaxTableBlobBufferSize() const { return FInstance->MaxTableBlobBufferSize(); }
    void SetMaxTableBlobBufferSize(int32_t v) { FInstance->SetMaxTableBlobBufferSize(v); }
    int32_t MaxTableBlobBufferCount() const { return FInstance->MaxTableBlobBufferCount(); }
    void SetMaxTableBlobBufferCount(int32_t v) { FInstance->SetMaxTableBlobBufferCount(v); }
    const std::string& TableDataExtension() const { return FInstance->TableDataExtension(); }
    void SetTableDataExtension(const std::string& v) { FInstance->SetTableDataExtension(v); }
    const std::string& TableIndexExtension() const { return FInstance->TableIndexExtension(); }
    void SetTableIndexExtension(const std::string& v) { FInstance->SetTableIndexExtension(v); }
    const std::string& TableBlobExtension() const { return FInstance->TableBlobExtension(); }
    void SetTableBlobExtension(const std::string& v) { FInstance->SetTableBlobExtension(v); }
    // Selects the extension by a TExtension value, for callers that handle several kinds in a loop
    // or keep the kind in a variable. The named pairs above are separate calls into the instance.
    const std::string& TableExtension(TKORVELEngineInstance::TExtension which) const {
        return FInstance->TableExtension(which);
    }
    void SetTableExtension(TKORVELEngineInstance::TExtension which, const std::string& v) {
        FInstance->SetTableExtension(which, v);
    }
    bool CreateTempTablesInDatabase() const { return FInstance->CreateTempTablesInDatabase(); }
    void SetCreateTempTablesInDatabase(bool v) { FInstance->SetCreateTempTablesInDatabase(v); }
    // Read, write and transaction locks each have their own wait time and retry count. The values
    // are 16 bits wide, and a larger integer wraps on the way in: 70000 would arrive as 70000 -
    // 65536 = 4464.
    uint16_t TableReadLockWaitTime() const { return FInstance->TableReadLockWaitTime(); }
    void SetTableReadLockWaitTime(uint16_t v) { FInstance->SetTableReadLockWaitTime(v); }
    uint16_t TableReadLockRetryCount() const { return FInstance->TableReadLockRetryCount(); }
    void SetTableReadLockRetryCount(uint16_t v) { FInstance->SetTableReadLockRetryCount(v); }
    uint16_t TableWriteLockWaitTime() const { return FInstance->TableWriteLockWaitTime(); }
    void SetTableWriteLockWaitTime(uint16_t v) { FInstance->SetTableWriteLockWaitTime(v); }
    uint16_t TableWriteLockRetryCount() const { return FInstance->TableWriteLockRetryCount(); }
    void SetTableWriteLockRetryCount(uint16_t v) { FInstance->SetTableWriteLockRetryCount(v); }
    uint16_t TableTransLockWaitTime() const { return FInstance->TableTransLockWaitTime(); }
    void SetTableTransLockWaitTime(uint16_t v) { FInstance->SetTableTransLockWaitTime(v); }
    uint16_t TableTransLockRetryCount() const { return FInstance->TableTransLockRetryCount(); }
    void SetTableTransLockRetryCount(uint16_t v) { FInstance->SetTableTransLockRetryCount(v); }
    // An 8-bit value with a range of 0 to 255; passing 300 would arrive as 300 - 256 = 44, so
    // check wider input before calling.
    uint8_t TableFilterIndexThreshhold() const { return FInstance->TableFilterIndexThreshhold(); }
    void SetTableFilterIndexThreshhold(uint8_t v) { FInstance->SetTableFilterIndexThreshhold(v); }
    uint16_t TableMaxReadLockCount() const { return FInstance->TableMaxReadLockCount(); }
    void SetTableMaxReadLockCount(uint16_t v) { FInstance->SetTableMaxReadLockCount(v); }

    // The server settings are reachable on every component, whatever the engine type. The main and
    // the administration side each have their own address, port and thread cache size, so changing
    // one side here passes nothing to the other.
    const std::string& ServerName() const { return FInstance->ServerName(); }
    void SetServerName(const std::string& v) { FInstance->SetServerName(v); }
    const std::string& ServerDescription() const { return FInstance->ServerDescription(); }
    void SetServerDescription(const std::string& v) { FInstance->SetServerDescription(v); }
    const std::string& ServerMainAddress() const { return FInstance->ServerMainAddress(); }
    void SetServerMainAddress(const std::string& v) { FInstance->SetServerMainAddress(v); }
    int32_t ServerMainPort() const { return FInstance->ServerMainPort(); }
    void SetServerMainPort(int32_t v) { FInstance->SetServerMainPort(v); }
    int32_t ServerMainThreadCacheSize() const { return FInstance->ServerMainThreadCacheSize(); }
    void SetServerMainThreadCacheSize(int32_t v) { FInstance->SetServerMainThreadCacheSize(v); }
    const std::string& ServerAdminAddress() const { return FInstance->ServerAdminAddress(); }
    void SetServerAdminAddress(const std::string& v) { FInstance->SetServerAdminAddress(v); }
    int32_t ServerAdminPort() const { return FInstance->ServerAdminPort(); }
    void SetServerAdminPort(int32_t v) { FInstance->SetServerAdminPort(v); }
    int32_t ServerAdminThreadCacheSize() const { return FInstance->ServerAdminThreadCacheSize(); }
    void SetServerAdminThreadCacheSize(int32_t v) { FInstance->SetServerAdminThreadCacheSize(v); }
    bool ServerEncryptedOnly() const { return FInstance->ServerEncryptedOnly(); }
    void SetServerEncryptedOnly(bool v) { FInstance->SetServerEncryptedOnly(v); }
    const std::string& ServerEncryptionPassword() const { return FInstance->ServerEncryptionPassword(); }
    void SetServerEncryptionPassword(const std::string& v) { FInstance->SetServerEncryptionPassword(v); }
    const std::string& ServerConfigFileName() const { return FInstance->ServerConfigFileName(); }
    void SetServerConfigFileName(const std::string& v) { FInstance->SetServerConfigFileName(v); }
    const std::string& ServerConfigPassword() const { return FInstance->ServerConfigPassword(); }
    void SetServerConfigPassword(const std::string& v) { FInstance->SetServerConfigPassword(v); }

    // Events: every engine component shows the instance's. The first nine go through the instance's
    // setters, which install the engine hook only while a handler is assigned; the others are
    // stored in the instance.
    const TCryptoInitEvent& OnCryptoInit() const { return FInstance->OnCryptoInit(); }
    // The setters take the handler by value and move it on: a caller passing a variable keeps its
    // own copy, and a temporary is handed over without another one.
    void SetOnCryptoInit(TCryptoInitEvent v) { FInstance->SetOnCryptoInit(std::move(v)); }
    const TCryptoBlockEvent& OnEncryptBlock() const { return FInstance->OnEncryptBlock(); }
    void SetOnEncryptBlock(TCryptoBlockEvent v) { FInstance->SetOnEncryptBlock(std::move(v)); }
    const TCryptoBlockEvent& OnDecryptBlock() const { return FInstance->OnDecryptBlock(); }
    void SetOnDecryptBlock(TCryptoBlockEvent v) { FInstance->SetOnDecryptBlock(std::move(v)); }
    const TCryptoResetEvent& OnCryptoReset() const { return FInstance->OnCryptoReset(); }
    void SetOnCryptoReset(TCryptoResetEvent v) { FInstance->SetOnCryptoReset(std::move(v)); }
    const TCompressEvent& OnCompress() const { return FInstance->OnCompress(); }
    void SetOnCompress(TCompressEvent v) { FInstance->SetOnCompress(std::move(v)); }
    const TDecompressEvent& OnDecompress() const { return FInstance->OnDecompress(); }
    void SetOnDecompress(TDecompressEvent v) { FInstance->SetOnDecompress(std::move(v)); }
    const TTextIndexFilterEvent& OnTextIndexFilter() const { return FInstance->OnTextIndexFilter(); }
    void SetOnTextIndexFilter(TTextIndexFilterEvent v) { FInstance->SetOnTextIndexFilter(std::move(v)); }
    const TTextIndexTokenFilterEvent& OnTextIndexTokenFilter() const { return FInstance->OnTextIndexTokenFilter(); }
    void SetOnTextIndexTokenFilter(TTextIndexTokenFilterEvent v) {
        FInstance->SetOnTextIndexTokenFilter(std::move(v));
    }
    const TCustomFunctionEvent& OnCustomFunction() const { return FInstance->OnCustomFunction(); }
    void SetOnCustomFunction(TCustomFunctionEvent v) { FInstance->SetOnCustomFunction(std::move(v)); }
    // From here on the accessor returns the instance's event member itself, so a handler is
    // installed by assigning to the result. There is one slot per event for all components:
    // assigning replaces what another component had set, and code that wants both must keep the
    // old handler and call it.
    TTriggerEvent& BeforeInsertTrigger() const { return FInstance->BeforeInsertTrigger; }
    TTriggerEvent& AfterInsertTrigger() const { return FInstance->AfterInsertTrigger; }
    TErrorEvent& OnInsertError() const { return FInstance->OnInsertError; }
    TTriggerEvent& BeforeUpdateTrigger() const { return FInstance->BeforeUpdateTrigger; }
    TTriggerEvent& AfterUpdateTrigger() const { return FInstance->AfterUpdateTrigger; }
    TErrorEvent& OnUpdateError() const { return FInstance->OnUpdateError; }
    TTriggerEvent& BeforeDeleteTrigger() const { return FInstance->BeforeDeleteTrigger; }
    TTriggerEvent& AfterDeleteTrigger() const { return FInstance->AfterDeleteTrigger; }
    TErrorEvent& OnDeleteError() const { return FInstance->OnDeleteError; }
    TStartTransactionTriggerEvent& StartTransactionTrigger() const { return FInstance->StartTransactionTrigger; }
    TEndTransactionTriggerEvent& CommitTrigger() const { return FInstance->CommitTrigger; }
    TEndTransactionTriggerEvent& RollbackTrigger() const { return FInstance->RollbackTrigger; }
    TSQLTriggerEvent& SQLTrigger() const { return FInstance->SQLTrigger; }
    TEngineNotifyEvent& OnServerStart() const { return FInstance->OnServerStart; }
    TEngineNotifyEvent& OnServerStop() const { return FInstance->OnServerStop; }
    TServerLogEvent& OnServerLogEvent() const { return FInstance->OnServerLogEvent; }
    TServerLogCountEvent& OnServerLogCount() const { return FInstance->OnServerLogCount; }
    TServerLogRecordEvent& OnServerLogRecord() const { return FInstance->OnServerLogRecord; }
    TServerConnectEvent& OnServerConnect() const { return FInstance->OnServerConnect; }
    TServerReconnectEvent& OnServerReconnect() const { return FInstance->OnServerReconnect; }
    TServerLoginEvent& OnServerLogin() const { return FInstance->OnServerLogin; }
    TServerLogoutEvent& OnServerLogout() const { return FInstance->OnServerLogout; }
    TServerDisconnectEvent& OnServerDisconnect() const { return FInstance->OnServerDisconnect; }
    TServerScheduledEvent& OnServerScheduledEvent() const { return FInstance->OnServerScheduledEvent; }
    TServerProcedureEvent& OnServerProcedure() const { return FInstance->OnServerProcedure; }
    TEngineNotifyEvent& OnStartup() const { return FInstance->OnStartup; }
    TEngineNotifyEvent& OnShutdown() const { return FInstance->OnShutdown; }

    // Session registry.
    int SessionCount() const { return FInstance->SessionCount(); }
    // The pointer refers to a session registered with the shared instance, so the same session can
    // be reached through any engine component. Do not keep it beyond the life of the last one.
    TKORVELSession* GetSession(int index) const { return FInstance->GetSession(index); }
    TKORVELSession* FindSession(const std::string& name) const { return FInstance->FindSession(name); }
    TKORVELSession* GetSessionByName(const std::string& name) const { return FInstance->GetSessionByName(name); }
    void GetSessionNames(platform::TStringList& list) const { FInstance->GetSessionNames(list); }
    TKORVELSession* OpenSession(const std::string& name) const { return FInstance->OpenSession(name); }

    // Administration of the server an engine of type etServer owns, through the engine object: each
    // needs an active engine; on a client engine lists are only cleared, getters leave their
    // arguments alone or answer 0, and the rest do nothing. Rights travel as bit masks.
    void GetServerUserNames(platform::TStringList& list) const;
    // The answers come back through the reference arguments. Give them known values before the
    // call, because on a client engine that is the only way to tell that nothing was filled in.
    void GetServerUser(const std::string& userName, std::string& userPassword, std::string& userDescription,
                       bool& isAdministrator, uint16_t& maxConnections) const;
    void AddServerUser(const std::string& userName, const std::string& userPassword,
                       const std::string& userDescription, bool isAdministrator, uint16_t maxConnections) const;
    // The arguments carry the complete set of values. To change just one of them, first read the
    // others with GetServerUser and pass them along.
    void ModifyServerUser(const std::string& userName, const std::string& userPassword,
                          const std::string& userDescription, bool isAdministrator, uint16_t maxConnections) const;
    // Needs only the name and the new password, so the caller does not have to read the
    // description, the administrator flag or the connection limit first.
    void ModifyServerUserPassword(const std::string& userName, const std::string& userPassword) const;
    void DeleteServerUser(const std::string& userName) const;
    void GetServerDatabaseNames(platform::TStringList& list) const;
    // Fills two separate strings, the description and the path. The users of a database are not
    // part of the answer; they have their own calls below.
    void GetServerDatabase(const std::string& databaseName, std::string& databaseDescription,
                           std::string& serverPath) const;
    void AddServerDatabase(const std::string& databaseName, const std::string& databaseDescription,
                           const std::string& serverPath) const;
    void ModifyServerDatabase(const std::string& databaseName, const std::string& databaseDescription,
                              const std::string& serverPath) const;
    void DeleteServerDatabase(const std::string& databaseName) const;
    void GetServerDatabaseUserNames(const std::string& databaseName, platform::TStringList& list) const;
    // Rights belong to a pair of database and user, so both names are needed. To add one right,
    // read the mask, set the bit with a bitwise or, and pass the result to
    // ModifyServerDatabaseUser.
    void GetServerDatabaseUser(const std::string& databaseName, const std::string& authorizedUser,
                               int32_t& userRights) const;
    void AddServerDatabaseUser(const std::string& databaseName, const std::string& authorizedUser,
                               int32_t rightsToAssign) const;
    void ModifyServerDatabaseUser(const std::string& databaseName, const std::string& authorizedUser,
                                  int32_t rightsToAssign) const;
    void DeleteServerDatabaseUser(const std::string& databaseName, const std::string& authorizedUser) const;
    void GetServerProcedureNames(platform::TStringList& list) const;
    void GetServerProcedure(const std::string& procedureName, std::string& procedureDescription) const;
    void AddServerProcedure(const std::string& procedureName, const std::string& procedureDescription) const;
    void ModifyServerProcedure(const std::string& procedureName, const std::string& procedureDescription) const;
    void DeleteServerProcedure(const std::string& procedureName) const;
    void GetServerProcedureUserNames(const std::string& procedureName, platform::TStringList& list) const;
    // Procedures keep rights per user in the same shape as databases, but under the procedure's
    // name, so the two sets are read and changed independently.
    void GetServerProcedureUser(const std::string& procedureName, const std::string& authorizedUser,
                                int32_t& userRights) const;
    void AddServerProcedureUser(const std::string& procedureName, const std::string& authorizedUser,
                                int32_t rightsToAssign) const;
    void ModifyServerProcedureUser(const std::string& procedureName, const std::string& authorizedUser,
                                   int32_t rightsToAssign) const;
    void DeleteServerProcedureUser(const std::string& procedureName, const std::string& authorizedUser) const;
    void GetServerEventNames(platform::TStringList& list) const;
    // An event's settings travel as one structure. Reading it, changing members and passing it to
    // ModifyServerEvent keeps the members the caller does not know about.
    void GetServerEvent(const std::string& eventName, TServerEventSettings& event) const;
    void AddServerEvent(const std::string& eventName, const TServerEventSettings& event) const;
    void ModifyServerEvent(const std::string& eventName, const TServerEventSettings& event) const;
    void DeleteServerEvent(const std::string& eventName) const;
    // As with events, the configuration is exchanged as a whole: start from the structure read
    // here and change single members before calling ModifyServerConfig.
    void GetServerConfig(TServerConfigSettings& config) const;
    void ModifyServerConfig(const TServerConfigSettings& config) const;
    // The server log as the engine's log hooks give it (the OnServerLogCount and OnServerLogRecord
    // events); a record past the log is all zero.
    int32_t GetServerLogCount() const;
    // The record is returned by value and stays valid whatever happens to the log later. Since a
    // number past the end raises no error, bound a loop by GetServerLogCount.
    TLogRecord GetServerLogRecord(int32_t number) const;
    // The administration server and the main server are started and stopped by separate calls, so
    // one can be requested without the other.
    void StartAdminServer() const;
    void StopAdminServer() const;
    void StartMainServer() const;
    void StopMainServer() const;
    double GetServerUTCDateTime() const;
    int64_t GetServerUpTime() const;
    double GetServerMemoryUsage() const;
    int32_t GetServerSessionCount() const;
    int32_t GetServerConnectedSessionCount() const;
    // False when there is no such session; the details are written only when true.
    bool GetServerSessionInfo(int32_t sessionNum, TServerSessionDetails& details) const;
    bool DisconnectServerSession(int32_t sessionID) const;
    bool RemoveServerSession(int32_t sessionID) const;

    // Text indexes and locales.
    void BuildWordList(const std::string& tableName, const std::string& fieldName, const std::string& wordBuffer,
                       TKORVELStringList& wordList, const std::string& spaceChars, const std::string& includeChars,
                       bool occurrences, bool partialWords) const {
        // The words come back in wordList, which the caller owns and passes in; the other
        // arguments only describe the text and how to split it.
        FInstance->BuildWordList(tableName, fieldName, wordBuffer, wordList, spaceChars, includeChars, occurrences,
                                 partialWords);
    }
    void GetDefaultTextIndexParams(platform::TStringList& stopWords, std::string& spaceChars,
                                   std::string& includeChars) const {
        // All three arguments are outputs, so the caller supplies the list and both strings.
        FInstance->GetDefaultTextIndexParams(stopWords, spaceChars, includeChars);
    }
    bool IsValidLocale(int32_t id) const { return FInstance->IsValidLocale(id); }
    bool IsValidLocaleConstant(const std::string& name) const { return FInstance->IsValidLocaleConstant(name); }
    // Works with the name of a locale constant; ConvertIDToLocaleConstant goes the other way.
    // IsValidLocaleConstant lets a caller test a name before converting it.
    int32_t ConvertLocaleConstantToID(const std::string& name) const {
        return FInstance->ConvertLocaleConstantToID(name);
    }
    std::string ConvertIDToLocaleConstant(int32_t id) const { return FInstance->ConvertIDToLocaleConstant(id); }
    void GetLocaleNames(platform::TStringList& list) const { FInstance->GetLocaleNames(list); }

    // SQL text forms, independent of the user's regional settings. Readers raise
    // platform::EConvertError ("'%s' is not a valid date", "... time", "... date and time",
    // "... boolean", "... floating point value").
    static std::string QuotedSQLStr(const std::string& value);
    // Like the other text functions it is static and reads nothing from the instance, so it works
    // before any engine component exists. The result includes the surrounding quotes and can be
    // placed in SQL text as it stands.
    static std::string DateToAnsiStr(platform::TDateTime value);
    // The flag is handed to the SQL text helper unchanged; DateTimeToAnsiStr treats its own in the
    // same way, while a date alone needs none.
    static std::string TimeToAnsiStr(platform::TDateTime value, bool militaryTime);
    static std::string DateTimeToAnsiStr(platform::TDateTime value, bool militaryTime);
    static platform::TDateTime AnsiStrToDate(const std::string& value);
    static platform::TDateTime AnsiStrToTime(const std::string& value);
    // Accepts a date and a time separated by a blank, a time alone or a date alone. Only the first
    // blank separates, so everything after it is read as the time.
    static platform::TDateTime AnsiStrToDateTime(const std::string& value);
    static std::string BooleanToAnsiStr(bool value);
    static bool AnsiStrToBoolean(const std::string& value);
    static std::string FloatToAnsiStr(double value);
    // Expects a point as decimal separator, whatever the user's regional settings use, so text
    // from FloatToAnsiStr can be read on a machine with other settings.
    static double AnsiStrToFloat(const std::string& value);
    static std::string CurrToAnsiStr(platform::Currency value);
    // Shares the wording of its error with AnsiStrToFloat, so a message about a floating point
    // value can come from either.
    static platform::Currency AnsiStrToCurr(const std::string& value);

private:
    // The active engine's engine object, for the server administration.
    TDataEngine& ActiveEngine() const;

    // Set by the constructor and never changed afterwards, so the inline members use it without a
    // null test. No single component owns the object: it stays alive until the component count
    // falls to 0.
    TKORVELEngineInstance* FInstance;
};

// The engine component the component-layer scope creates; nullptr outside one.
TKORVELEngine* GetDefaultEngine();

// The component layer's lifetime, held by main() and by test fixtures: creates the default engine
// and the default session "Default", and frees the default engine at the end (the last engine
// component frees the instance and every session with it).
class TComponentLayerScope {
public:
    // Either completes or throws with its engine freed again, so a caller never has to clean up
    // after a failed start.
    TComponentLayerScope();
    // Other engine components may outlive the scope; the shared instance then stays until the last
    // of them is destroyed.
    ~TComponentLayerScope();
    // A copy would hold the same engine pointer, and the first of the two to end would free the
    // engine while the other was still in use.
    TComponentLayerScope(const TComponentLayerScope&) = delete;
    TComponentLayerScope& operator=(const TComponentLayerScope&) = delete;

private:
    // Kept for comparison with the default engine at the end. The engine may have been freed by
    // then, so the pointer must not be followed before that test has succeeded.
    TKORVELEngine* FEngine = nullptr;
};

}  // namespace korvel
