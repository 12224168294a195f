/*
 * Gives an application one object for configuring the engine and defines the callback types
 * through which the engine reports back. Settings are kept in fields here, and SetNow takes a
 * TDataEngine method so that a changed value can be passed on to the engine object in FHandle. In
 * the other direction the engine's trigger, SQL, transaction and error hooks arrive with this
 * instance as their client data, pick the matching event field and call it if it is set. Those
 * handlers work with wrapper objects for the session, database and record, not with the raw engine
 * types. Server log data crosses as one packed record whose layout has to agree with the engine's.
 */
#pragma once
// The one process-wide engine instance: it owns the storage engine's engine object, keeps every
// engine-wide setting (with the setters' clamps), starts and stops the engine, registers the
// session components and their numbers, owns the custom-function declarations and installs the
// engine's hooks as component events.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/components/functions/functions.h"
#include "engine/core/engine/engine.h"
#include "engine/core/engine/engine_instance.h"
#include "engine/lib/support/locale_string_list.h"
#include "platform/dataset/classes/strings.h"
#include "platform/dataset/variant/variant.h"

namespace korvel {

class TDataEngine;
// The session a trigger or error handler receives is a wrapper built at the first such callback
// for an engine session and stored with that session. Later callbacks reuse it, so what a handler
// sets on it is still there next time. The engine session owns the wrapper, so a handler must not
// delete it.
class TKORVELSession;
class TKORVELParams;
// Wrapped in the same way as the session, but kept with the engine's directory object. A reused
// wrapper that no longer holds that directory is given it again before the handler sees it.
class TKORVELDatabase;
class TKORVELEngineInstance;

enum class TEngineType : uint8_t { etClient, etServer };

// Statement kinds as the SQL trigger reports them.
enum class TSQLStatementType : uint8_t {
    // The values are numbered from 0 (stUnknown) to 22 (stRestore) by their order, so inserting
    // one in the middle shifts those after it.
    stUnknown, stSelect, stInsert, stUpdate, stDelete, stCreateTable, stCreateIndex, stAlterTable, stEmptyTable,
    stOptimizeTable, stExportTable, stImportTable, stVerifyTable, stRepairTable, stUpgradeTable, stDropIndex,
    stDropTable, stRenameTable, stStartTransaction, stRollbackTransaction, stCommitTransaction, stBackup, stRestore,
};
// The SQL trigger hook passes the engine's raw statement byte through this before calling the
// handler, so the engine's numbering and the enum above can differ. Pass it the engine's byte, not
// a TSQLStatementType cast back to a number.
TSQLStatementType MapSQLStatementType(uint8_t statementKind);

inline constexpr const char* kEngineVersionText = "4.43 Build 1";

// Events. Sender is the engine instance.
using TEngineNotifyEvent = std::function<void(TKORVELEngineInstance& sender)>;
using TCryptoInitEvent = std::function<void(TKORVELEngineInstance&, const uint8_t* key, int32_t keyLen,
                                            TCryptoContext& outData)>;
using TCryptoBlockEvent = std::function<void(TKORVELEngineInstance&, uint8_t* data, uint8_t* blockBuffer)>;
using TCryptoResetEvent = std::function<void(TKORVELEngineInstance&, uint8_t* data)>;
using TCompressEvent = std::function<void(TKORVELEngineInstance&, const uint8_t* inBuffer, int32_t inBytes,
                                          uint8_t level, std::vector<uint8_t>& outBuffer)>;
using TDecompressEvent = std::function<void(TKORVELEngineInstance&, const uint8_t* inBuffer, int32_t inBytes,
                                            std::vector<uint8_t>& outBuffer)>;
using TTextIndexFilterEvent = std::function<void(TKORVELEngineInstance&, const std::string& tableName,
                                                 const std::string& fieldName, std::string& textToIndex)>;
using TTextIndexTokenFilterEvent = std::function<void(TKORVELEngineInstance&, const std::string& tableName,
                                                      const std::string& fieldName, const std::string& token,
                                                      bool& include)>;
// Result starts as Null; leaving it Null or Empty gives the function the value NULL.
using TCustomFunctionEvent = std::function<void(TKORVELEngineInstance&, const std::string& functionName,
                                                TKORVELParams& functionParams, platform::TVariant& result)>;
using TStartTransactionTriggerEvent = std::function<void(TKORVELEngineInstance&, TKORVELSession& session,
                                                         TKORVELDatabase& database, const platform::TStringList* tables)>;
using TEndTransactionTriggerEvent =
    std::function<void(TKORVELEngineInstance&, TKORVELSession& session, TKORVELDatabase& database)>;
// The record handed to a trigger or error handler is a local object of the hook, built for that
// one call, so a handler must not keep its address or a reference to it after returning.
class TKORVELRecord;
using TTriggerEvent = std::function<void(TKORVELEngineInstance&, TKORVELSession& session, TKORVELDatabase& database,
                                         const std::string& tableName, TKORVELRecord& currentRecord)>;
// The data action an error handler answers.
enum class TDataAction : uint8_t { daFail, daAbort, daRetry };
using TErrorEvent = std::function<void(TKORVELEngineInstance&, TKORVELSession& session, TKORVELDatabase& database,
                                       const std::string& tableName, TKORVELRecord& currentRecord,
                                       const std::exception& e, TDataAction& action)>;
using TSQLTriggerEvent =
    std::function<void(TKORVELEngineInstance&, TKORVELSession& session, TKORVELDatabase& database,
                       TSQLStatementType statementType, const std::string& sql, double executionTime,
                       int32_t rowsAffected)>;

// The server log record as handlers see it: byte for byte the server's own 416-byte record
// (short strings are a length byte and the characters; versions are currency values, the version
// times 10,000).
enum class TLogCategory : uint8_t { lcInformation, lcWarning, lcError };
// The value is stored as one byte of the log record, so the order here is part of the record's
// format: leNone is 0 and leVersionMismatch is 17. With a fixed underlying type the field can hold
// a byte that has no name here, so a switch over it needs a default branch.
enum class TLogEventType : uint8_t {
    leNone, leServerStart, leServerStop, leConnect, leReconnect, leDisconnect, leLogin, leLogout, leDeadSession,
    leNoSession, leAddressBlock, leMaxConnect, leInvalidLogin, leLoginDenied, leConfiguration, leScheduledEvent,
    leEncryptionMismatch, leVersionMismatch,
};
#pragma pack(push, 1)
// Packing removes the padding that would otherwise precede the wider fields, so ServerVersion
// starts at offset 266 and is not aligned to 8. Read and write such fields through the struct; a
// plain int64_t pointer to one would be misaligned.
struct TLogRecord {
    double DateTime;
    TLogCategory Category;
    TLogEventType EventType;
    // Byte 0 is the length and bytes 1 to 255 hold the text, so even the largest length byte fits
    // this field.
    uint8_t Text[256];
    // A currency value is a whole number of ten-thousandths: version 4.43 is held as 44300.
    int64_t ServerVersion;
    int64_t ClientVersion;
    // Room for a length byte and 60 characters. A writer has to cut longer text itself, or it runs
    // into ClientEncrypted, which follows without a gap.
    uint8_t ClientAddress[61];
    uint8_t ClientEncrypted;  // 0 or 1
    uint8_t ClientUser[31];
    uint16_t ClientRequest;
    uint8_t ClientRequestName[31];
    int32_t ClientThread;
    int32_t ClientSession;
};
#pragma pack(pop)
// The sizes add up as 8 + 1 + 1 + 256 + 8 + 8 + 61 + 1 + 31 + 2 + 31 + 4 + 4 = 416. Only the total
// is checked: swapping two fields would still compile and yet read the wrong bytes, so keep the
// order as well.
static_assert(sizeof(TLogRecord) == std::tuple_size_v<TServerLogRecord>, "the log record is copied whole");
// The text of one of the record's short strings (a length byte above the field's room reads as the
// whole field).
template <std::size_t N>
std::string LogRecordText(const uint8_t (&field)[N]) {
    // N is the whole array, so N - 1 is the room for characters. For a 61-byte field a length byte
    // of 12 gives 12 characters, and one of 200 gives 60, which keeps the read inside the field.
    const std::size_t n = field[0] < N - 1 ? field[0] : N - 1;
    return std::string(reinterpret_cast<const char*>(field + 1), n);
}

using TServerLogEvent = std::function<void(TKORVELEngineInstance&, const TLogRecord& logRecord)>;
using TServerLogCountEvent = std::function<void(TKORVELEngineInstance&, int32_t& logCount)>;
using TServerLogRecordEvent = std::function<void(TKORVELEngineInstance&, int32_t number, TLogRecord& logRecord)>;
// The object a connect handler leaves in userData is kept with the connection and handed to the
// later events of that connection; a logout handler may let it go by clearing userData.
using TServerConnectEvent = std::function<void(TKORVELEngineInstance&, bool isEncrypted,
                                               const std::string& connectAddress, std::shared_ptr<void>& userData)>;
using TServerReconnectEvent = std::function<void(TKORVELEngineInstance&, bool isEncrypted,
                                                 const std::string& connectAddress,
                                                 const std::shared_ptr<void>& userData)>;
using TServerLoginEvent =
    std::function<void(TKORVELEngineInstance&, const std::string& userName, const std::shared_ptr<void>& userData)>;
using TServerLogoutEvent = std::function<void(TKORVELEngineInstance&, std::shared_ptr<void>& userData)>;
using TServerDisconnectEvent = std::function<void(TKORVELEngineInstance&, const std::shared_ptr<void>& userData,
                                                  const std::string& lastConnectAddress)>;
using TServerScheduledEvent =
    std::function<void(TKORVELEngineInstance&, const std::string& eventName, bool& completed)>;
// A server procedure run for a client: the session's RemoteParams hold the inputs on entry and the
// outputs the handler leaves there go back to the client.
using TServerProcedureEvent =
    std::function<void(TKORVELEngineInstance&, TKORVELSession& session, const std::string& procedureName)>;

// The word list of BuildWordList: a locale string list with the inherited partial searches.
class TKORVELStringList : public TLocaleStringList {
public:
    // Passes straight to the base class, so the result and what index holds on a miss are those of
    // TLocaleStringList.
    bool FindUsingPartials(const std::string& text, int& index) const override {
        return TLocaleStringList::FindUsingPartials(text, index);
    }
    bool FindPartial(const std::string& text, int& index, int partialLength) const override {
        return TLocaleStringList::FindPartial(text, index, partialLength);
    }
};

// The hooks turn their void pointer back into this class with a static_cast, so the client data
// registered with the engine must be a TKORVELEngineInstance pointer, not one to the
// IEngineInstance base.
class TKORVELEngineInstance final : public IEngineInstance {
public:
    TKORVELEngineInstance();
    ~TKORVELEngineInstance() override;
    // The engine's hooks hold this object's address, so the instance must stay where it is.
    // Deleting the copy operations also keeps the compiler from supplying move operations.
    TKORVELEngineInstance(const TKORVELEngineInstance&) = delete;
    TKORVELEngineInstance& operator=(const TKORVELEngineInstance&) = delete;

    // Lends the pointer without giving up ownership: callers must not delete it, and it is null
    // whenever FHandle is empty.
    TDataEngine* Handle() const override { return FHandle.get(); }

    bool Active();
    void SetActive(bool value);
    void CheckActive();    // "Cannot perform this operation when the engine is not active"
    void CheckInactive();  // "Cannot perform this operation when the engine is active"
    // Every setting back to its default (the engine object untouched) and no functions.
    void LoadDefaultSettings();

    // ---- Settings ----
    TEngineType EngineType() const { return FEngineType; }
    void SetEngineType(TEngineType value);
    const std::string& EngineSignature() const { return FEngineSignature; }
    void SetEngineSignature(const std::string& value);
    std::string EngineVersion() const { return kEngineVersionText; }
    bool LargeFileSupport() const { return FLargeFileSupport; }
    void SetLargeFileSupport(bool value);
    bool FilterRecordCounts() const { return FFilterRecordCounts; }
    // Only stores the flag and does not tell the engine object, so code that depends on it has to
    // ask FilterRecordCounts.
    void SetFilterRecordCounts(bool value) { FFilterRecordCounts = value; }
    // Gives direct access to the owned object, so edits through the reference change the
    // instance's own declarations. There is no null check, so FFunctions must be set before the
    // first call.
    TKORVELFunctions& Functions() { return *FFunctions; }
    // Assigns into the existing object without replacing it, so a reference taken earlier from
    // Functions still refers to the current declarations.
    void SetFunctions(const TKORVELFunctions& value) { FFunctions->Assign(value); }
    const std::string& LockFileName() const { return FLockFileName; }
    void SetLockFileName(const std::string& value);

    int32_t MaxTableDataBufferSize() const { return FMaxTableDataBufferSize; }
    void SetMaxTableDataBufferSize(int32_t value);
    int32_t MaxTableDataBufferCount() const { return FMaxTableDataBufferCount; }
    void SetMaxTableDataBufferCount(int32_t value);
    int32_t MaxTableIndexBufferSize() const { return FMaxTableIndexBufferSize; }
    void SetMaxTableIndexBufferSize(int32_t value);
    int32_t MaxTableIndexBufferCount() const { return FMaxTableIndexBufferCount; }
    void SetMaxTableIndexBufferCount(int32_t value);
    int32_t MaxTableBlobBufferSize() const { return FMaxTableBlobBufferSize; }
    void SetMaxTableBlobBufferSize(int32_t value);
    int32_t MaxTableBlobBufferCount() const { return FMaxTableBlobBufferCount; }
    void SetMaxTableBlobBufferCount(int32_t value);

    // File extensions: "." is put in front of a value without one; an empty value is refused.
    enum TExtension {
        // The values index FExtensions and exCount, which is 12, sizes it. A new kind of file must
        // therefore go before exCount.
        exData, exIndex, exBlob, exDataBackup, exIndexBackup, exBlobBackup, exDataUpgrade, exIndexUpgrade,
        exBlobUpgrade, exDataTemp, exIndexTemp, exBlobTemp, exCount
    };
    // The index is not checked, so which must be below exCount; exCount itself is one past the
    // last element.
    const std::string& TableExtension(TExtension which) const { return FExtensions[which]; }
    void SetTableExtension(TExtension which, const std::string& value);
    // The data, index and BLOB extensions have named accessors over the same array; the backup,
    // upgrade and temporary ones are reached through TableExtension and SetTableExtension.
    const std::string& TableDataExtension() const { return FExtensions[exData]; }
    void SetTableDataExtension(const std::string& v) { SetTableExtension(exData, v); }
    const std::string& TableIndexExtension() const { return FExtensions[exIndex]; }
    void SetTableIndexExtension(const std::string& v) { SetTableExtension(exIndex, v); }
    const std::string& TableBlobExtension() const { return FExtensions[exBlob]; }
    void SetTableBlobExtension(const std::string& v) { SetTableExtension(exBlob, v); }

    bool CreateTempTablesInDatabase() const { return FCreateTempTablesInDatabase; }
    void SetCreateTempTablesInDatabase(bool value);
    uint8_t TableFilterIndexThreshhold() const { return FTableFilterIndexThreshhold; }
    // A wider argument is narrowed to the parameter's type before the body runs, so no limit
    // applied inside can see the original number: 256 arrives as 0. The same holds for the
    // uint16_t lock setters below, where 65536 arrives as 0.
    void SetTableFilterIndexThreshhold(uint8_t value);
    uint16_t TableReadLockWaitTime() const { return FTableReadLockWaitTime; }
    void SetTableReadLockWaitTime(uint16_t value);
    uint16_t TableReadLockRetryCount() const { return FTableReadLockRetryCount; }
    void SetTableReadLockRetryCount(uint16_t value);
    uint16_t TableWriteLockWaitTime() const { return FTableWriteLockWaitTime; }
    void SetTableWriteLockWaitTime(uint16_t value);
    uint16_t TableWriteLockRetryCount() const { return FTableWriteLockRetryCount; }
    void SetTableWriteLockRetryCount(uint16_t value);
    uint16_t TableTransLockWaitTime() const { return FTableTransLockWaitTime; }
    void SetTableTransLockWaitTime(uint16_t value);
    uint16_t TableTransLockRetryCount() const { return FTableTransLockRetryCount; }
    void SetTableTransLockRetryCount(uint16_t value);
    uint16_t TableMaxReadLockCount() const { return FTableMaxReadLockCount; }
    void SetTableMaxReadLockCount(uint16_t value);

    // The server settings sit together in FServer. Their text and integer setters pass the field
    // itself by reference to SetText or SetInt, so one helper of each kind serves them all, and a
    // new setting of these types needs a field and a pair of one-line accessors.
    const std::string& ServerName() const { return FServer.ServerName; }
    void SetServerName(const std::string& value) { SetText(FServer.ServerName, value); }
    const std::string& ServerDescription() const { return FServer.ServerDescription; }
    void SetServerDescription(const std::string& value) { SetText(FServer.ServerDescription, value); }
    const std::string& ServerMainAddress() const { return FServer.ServerMainAddress; }
    void SetServerMainAddress(const std::string& value) { SetText(FServer.ServerMainAddress, value); }
    int32_t ServerMainPort() const { return FServer.ServerMainPort; }
    void SetServerMainPort(int32_t value) { SetInt(FServer.ServerMainPort, value); }
    int32_t ServerMainThreadCacheSize() const { return FServer.ServerMainThreadCacheSize; }
    void SetServerMainThreadCacheSize(int32_t value) { SetInt(FServer.ServerMainThreadCacheSize, value); }
    const std::string& ServerAdminAddress() const { return FServer.ServerAdminAddress; }
    void SetServerAdminAddress(const std::string& value) { SetText(FServer.ServerAdminAddress, value); }
    int32_t ServerAdminPort() const { return FServer.ServerAdminPort; }
    void SetServerAdminPort(int32_t value) { SetInt(FServer.ServerAdminPort, value); }
    int32_t ServerAdminThreadCacheSize() const { return FServer.ServerAdminThreadCacheSize; }
    void SetServerAdminThreadCacheSize(int32_t value) { SetInt(FServer.ServerAdminThreadCacheSize, value); }
    bool ServerEncryptedOnly() const { return FServer.ServerEncryptedOnly; }
    // A bool fits neither SetText nor SetInt, so this setter has a body of its own.
    void SetServerEncryptedOnly(bool value);
    const std::string& ServerEncryptionPassword() const { return FServer.ServerEncryptionPassword; }
    void SetServerEncryptionPassword(const std::string& value) { SetText(FServer.ServerEncryptionPassword, value); }
    const std::string& ServerConfigFileName() const { return FServer.ServerConfigFileName; }
    void SetServerConfigFileName(const std::string& value) { SetText(FServer.ServerConfigFileName, value); }
    const std::string& ServerConfigPassword() const { return FServer.ServerConfigPassword; }
    void SetServerConfigPassword(const std::string& value) { SetText(FServer.ServerConfigPassword, value); }

    // ---- Sessions ----
    void AddSession(TKORVELSession* session);
    void RemoveSession(TKORVELSession* session);
    int SessionCount();
    TKORVELSession* GetSession(int index);  // list index error outside the list
    // Empty name: the default session; else the first session of that name (case-insensitive).
    TKORVELSession* FindSession(const std::string& sessionName);
    TKORVELSession* GetSessionByName(const std::string& sessionName);  // "Session name '%s' is not valid"
    void GetSessionNames(platform::TStringList& list);
    TKORVELSession* OpenSession(const std::string& sessionName);
    int32_t AllocSessionNumber();
    void ReleaseSessionNumber(int32_t number);
    void CloseAllSessions();
    void FreeAllSessions();

    // ---- Locales and text indexes ----
    bool IsValidLocale(int32_t localeID) const;
    bool IsValidLocaleConstant(const std::string& name) const;
    int32_t ConvertLocaleConstantToID(const std::string& name) const;
    std::string ConvertIDToLocaleConstant(int32_t localeID) const;
    void GetLocaleNames(platform::TStringList& list) const;
    // Splits the text as the full-text index does (space and include characters given as texts).
    void BuildWordList(const std::string& tableName, const std::string& fieldName, const std::string& wordBuffer,
                       TKORVELStringList& wordList, const std::string& spaceChars, const std::string& includeChars,
                       bool occurrences, bool partialWords);
    void GetDefaultTextIndexParams(platform::TStringList& stopWords, std::string& textSpaceChars,
                                   std::string& textIncludeChars) const;

    // ---- Events ----
    TEngineNotifyEvent OnStartup, OnShutdown;
    // The events from here to OnCustomFunction are private behind setters, so assigning one runs
    // code of this class. The triggers and error events below are plain fields, which their hooks
    // test at each call, so assigning a field is enough to connect a handler.
    const TCryptoInitEvent& OnCryptoInit() const { return FOnCryptoInit; }
    void SetOnCryptoInit(TCryptoInitEvent value);
    const TCryptoBlockEvent& OnEncryptBlock() const { return FOnEncryptBlock; }
    void SetOnEncryptBlock(TCryptoBlockEvent value);
    const TCryptoBlockEvent& OnDecryptBlock() const { return FOnDecryptBlock; }
    void SetOnDecryptBlock(TCryptoBlockEvent value);
    const TCryptoResetEvent& OnCryptoReset() const { return FOnCryptoReset; }
    void SetOnCryptoReset(TCryptoResetEvent value);
    const TCompressEvent& OnCompress() const { return FOnCompress; }
    void SetOnCompress(TCompressEvent value);
    const TDecompressEvent& OnDecompress() const { return FOnDecompress; }
    void SetOnDecompress(TDecompressEvent value);
    const TTextIndexFilterEvent& OnTextIndexFilter() const { return FOnTextIndexFilter; }
    void SetOnTextIndexFilter(TTextIndexFilterEvent value);
    const TTextIndexTokenFilterEvent& OnTextIndexTokenFilter() const { return FOnTextIndexTokenFilter; }
    void SetOnTextIndexTokenFilter(TTextIndexTokenFilterEvent value);
    const TCustomFunctionEvent& OnCustomFunction() const { return FOnCustomFunction; }
    void SetOnCustomFunction(TCustomFunctionEvent value);
    // The tables argument is null when the engine gives no table list. Otherwise it points to a
    // list the hook fills for this one call, so a handler that needs the names later must copy
    // them.
    TStartTransactionTriggerEvent StartTransactionTrigger;
    // An ordinary exception from a start, commit or rollback handler is raised again as engine
    // error 11315, with the database name and the handler's text as the nested message. An
    // EKORVELEngineError passes through unchanged.
    TEndTransactionTriggerEvent CommitTrigger, RollbackTrigger;
    // Exceptions are handled as for the transaction triggers, but under error code 11316. The hook
    // returns true whether or not a handler is set, so raising is the way for a handler to report
    // failure.
    TSQLTriggerEvent SQLTrigger;
    // The record works directly on the engine's buffer. In the three before-triggers it is put
    // into edit state first, and FinishEdit runs whether the handler returns or raises; if both
    // fail, the handler's error is the one that goes on, as engine error 11314. The hook calls the
    // handler through a reference to the field, so a handler must not reassign its own event while
    // it runs.
    TTriggerEvent BeforeInsertTrigger, AfterInsertTrigger, BeforeUpdateTrigger, AfterUpdateTrigger,
        BeforeDeleteTrigger, AfterDeleteTrigger;
    // The action starts as daFail, so a handler that leaves it alone lets the operation fail. With
    // daRetry the operation uses the record as the handler left it, because FinishEdit runs before
    // the answer goes back. Unlike trigger handlers, an exception raised here reaches the engine
    // as it is, without an added error code, and skips that FinishEdit.
    TErrorEvent OnInsertError, OnUpdateError, OnDeleteError;
    // Server events (a server engine only).
    TEngineNotifyEvent OnServerStart, OnServerStop;
    TServerLogEvent OnServerLogEvent;
    TServerLogCountEvent OnServerLogCount;
    // A handler filling the record's texts must write the length byte as well as the characters:
    // for "abc", Text[0] is 3 and Text[1] to Text[3] hold the letters. LogRecordText reads exactly
    // this form and does not look for a terminating zero.
    TServerLogRecordEvent OnServerLogRecord;
    // A shared_ptr<void> remembers how to destroy the object it was created with, so a handler can
    // store the result of std::make_shared of its own type here. Later handlers get it back with
    // std::static_pointer_cast to that same type.
    TServerConnectEvent OnServerConnect;
    // The pointer comes as a const reference, so this handler can use the connection's object but
    // cannot replace or clear it.
    TServerReconnectEvent OnServerReconnect;
    TServerLoginEvent OnServerLogin;
    TServerLogoutEvent OnServerLogout;
    TServerDisconnectEvent OnServerDisconnect;
    TServerScheduledEvent OnServerScheduledEvent;
    TServerProcedureEvent OnServerProcedure;

private:
    template <class T>
    void SetNow(T& field, T value, void (TDataEngine::*apply)(T));
    void SetText(std::string& field, const std::string& value);
    void SetInt(int32_t& field, int32_t value);
    void ApplyExtension(TExtension which);
    void InstallAlwaysHooks();

    // Members are destroyed in reverse order of declaration, so left to itself the engine would go
    // last, after the event fields that its hooks read through this instance. Keep that in mind
    // when changing the destructor or moving this field.
    std::unique_ptr<TDataEngine> FHandle;
    // Recursive, so a method that holds it can call another one that locks it on the same thread.
    std::recursive_mutex FSection;
    TEngineType FEngineType = TEngineType::etClient;
    std::string FEngineSignature;
    // Plain pointers, so the vector deletes no session. One destroyed while still listed would
    // leave a dangling entry.
    std::vector<TKORVELSession*> FSessions;
    // Separate from FSection. Code that needs both must take them in the same order everywhere, or
    // two threads can block each other for good.
    std::recursive_mutex FSessionSection;
    std::vector<bool> FSessionNumbers;
    std::unique_ptr<TKORVELFunctions> FFunctions;

    // The initial values here only make the fields defined from construction on. Resetting to
    // defaults is the work of LoadDefaultSettings, so a new setting has to be added there too.
    bool FLargeFileSupport = false;
    bool FFilterRecordCounts = true;
    std::string FLockFileName;
    int32_t FMaxTableDataBufferSize = 0, FMaxTableDataBufferCount = 0;
    int32_t FMaxTableIndexBufferSize = 0, FMaxTableIndexBufferCount = 0;
    int32_t FMaxTableBlobBufferSize = 0, FMaxTableBlobBufferCount = 0;
    std::string FExtensions[exCount];
    bool FCreateTempTablesInDatabase = false;
    uint8_t FTableFilterIndexThreshhold = 1;
    uint16_t FTableReadLockWaitTime = 0, FTableReadLockRetryCount = 0;
    uint16_t FTableWriteLockWaitTime = 0, FTableWriteLockRetryCount = 0;
    uint16_t FTableTransLockWaitTime = 0, FTableTransLockRetryCount = 0;
    uint16_t FTableMaxReadLockCount = 0;
    TServerSettings FServer;

    // An empty std::function means that no handler is set. Calling one throws
    // std::bad_function_call, so a hook has to test the event first, as the trigger and error
    // hooks do.
    TCryptoInitEvent FOnCryptoInit;
    TCryptoBlockEvent FOnEncryptBlock, FOnDecryptBlock;
    TCryptoResetEvent FOnCryptoReset;
    TCompressEvent FOnCompress;
    TDecompressEvent FOnDecompress;
    TTextIndexFilterEvent FOnTextIndexFilter;
    TTextIndexTokenFilterEvent FOnTextIndexTokenFilter;
    TCustomFunctionEvent FOnCustomFunction;
};

// The current instance: nullptr before the first engine component exists and after the last is
// gone.
TKORVELEngineInstance* GetKORVELEngineInstance();

}  // namespace korvel
