/*
 * Runs the engine object that an application configures, activates and uses to reach its sessions,
 * and passes the storage engine's callbacks on to the application's event handlers. Setters keep a
 * copy of each setting and, for many of them, hand the value to the engine handle at once; a real
 * change is refused while the engine is active. Activation passes the lock file name and server
 * settings to the handle, and deactivation closes sessions before the handle is reset. FSection
 * guards the active state, while FSessionSection guards the session list and the session numbers.
 */
#include "engine/components/instance/engine_instance.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "engine/components/instance/hook_wrappers.h"
#include "engine/components/params/params.h"
#include "engine/components/session/session.h"
#include "engine/core/database/directory.h"
#include "engine/core/database/table.h"
#include "engine/core/engine/field_sizes.h"
#include "engine/core/engine/textwords.h"
#include "engine/lib/support/convert.h"
#include "engine/lib/support/types.h"
#include "engine/lib/support/keys.h"
#include "engine/lib/support/locale_string_list.h"
#include "engine/lib/support/strings.h"

namespace korvel {

namespace {

// Returns a reference to the pointer, so the constructor and destructor assign through the same
// call that readers use. The function-local static is set up on first use, which keeps it valid
// even if another file's static initializer asks for it early.
TKORVELEngineInstance*& CurrentInstance() {
    static TKORVELEngineInstance* instance = nullptr;
    return instance;
}

// The cast is unchecked: clientData must be the instance pointer given when the callback was set,
// which is why the setters pass this itself and no other object.
TKORVELEngineInstance& Self(void* clientData) { return *static_cast<TKORVELEngineInstance*>(clientData); }

// Reads the declarations again at each call, so the engine gets the functions as they stand at
// that moment. A missing result or parameter type raises out of BuildFunctionDefinitions and
// through this hook.
bool GetCustomFunctions(void* clientData, uint16_t& functionCount, TFunctionDefinitionSlots& definitions) {
    functionCount = Self(clientData).Functions().BuildFunctionDefinitions(definitions);
    return true;
}

// This hook and the other simple ones below share a pattern: turn the client pointer back into the
// instance, call the event if one is set, and answer true. The event is tested here as well as in
// its setter, because an empty one cannot be called.
bool CryptoInitHook(void* c, const uint8_t* key, int32_t keyLen, TCryptoContext& outData) {
    if (Self(c).OnCryptoInit()) Self(c).OnCryptoInit()(Self(c), key, keyLen, outData);
    return true;
}
bool EncryptBlockHook(void* c, uint8_t* data, uint8_t* block) {
    if (Self(c).OnEncryptBlock()) Self(c).OnEncryptBlock()(Self(c), data, block);
    return true;
}
bool DecryptBlockHook(void* c, uint8_t* data, uint8_t* block) {
    if (Self(c).OnDecryptBlock()) Self(c).OnDecryptBlock()(Self(c), data, block);
    return true;
}
// Stores a custom function's result the way the engine reads a function value: a text for string
// and BLOB results, else an intermediate value by the result's kind converted to the wanted type.
void StoreCustomFunctionResult(const platform::TVariant& result, uint8_t resultDataType, uint8_t resultSubType,
                               int32_t& resultSize, std::unique_ptr<uint8_t[]>& resultBuffer) {
    using platform::TVarType;
    resultSize = 0;
    // Both outputs are cleared first and filled again only once a value is complete. Every early
    // return below therefore reports NULL, meaning size 0 and no buffer, whether the cause is a
    // null result, an unsupported kind or a failed conversion.
    resultBuffer.reset();
    if (result.IsEmptyOrNull()) return;
    const bool isText = result.Type() == TVarType::AnsiString || result.Type() == TVarType::String;
    constexpr size_t kShortResult = 512;
    // BLOB results and string results over 512 bytes get a buffer of their own length. For
    // example, a 600-byte text for a string result is reported as 601 bytes, counting its ending
    // zero.
    if (resultDataType == fldBLOB ||
        (resultDataType == fldSTRING && (isText ? result.AsString().size() : 0) > kShortResult)) {
        // Nothing is converted to a BLOB here: an integer returned for a BLOB result becomes NULL,
        // while the same integer for a string result goes through the conversion further down.
        if (!isText) return;
        const std::string text = result.AsString();
        // Strings and memo BLOBs carry an ending zero that counts in the size, so "abc" gives 4
        // bytes; for other BLOB subtypes it gives exactly 3.
        const bool zeroEnded = resultDataType == fldSTRING || resultSubType == fldstMEMO;
        const size_t size = text.size() + (zeroEnded ? 1 : 0);
        if (size > static_cast<size_t>(INT32_MAX)) return;
        // An empty text for a BLOB without an ending zero has size 0 but still gets a one-byte
        // buffer. The result is then an empty value with a buffer set, unlike the NULL paths,
        // which leave the buffer reset.
        auto buffer = std::make_unique<uint8_t[]>(std::max<size_t>(size, 1));
        std::memcpy(buffer.get(), text.data(), text.size());
        if (zeroEnded) buffer[text.size()] = 0;
        resultSize = static_cast<int32_t>(size);
        resultBuffer = std::move(buffer);
        return;
    }
    constexpr size_t kBufferSize = 513;
    auto buffer = std::make_unique<uint8_t[]>(kBufferSize);
    std::memset(buffer.get(), 0, kBufferSize);
    uint8_t type = 0;
    uint16_t size = 0;
    // Each case writes the value in the engine's form for the variant's own kind and records that
    // type and size. The type the function was declared with plays no part until the conversion
    // after the switch.
    switch (result.Type()) {
        case TVarType::SmallInt:
        case TVarType::Byte: {
            const int16_t v = static_cast<int16_t>(result.AsInteger());
            std::memcpy(buffer.get(), &v, sizeof v);
            type = fldSMALLINT, size = 2;
            break;
        }
        case TVarType::Integer: {
            const int32_t v = result.AsInteger();
            std::memcpy(buffer.get(), &v, sizeof v);
            type = fldINTEGER, size = 4;
            break;
        }
        case TVarType::Single:
        case TVarType::Double: {
            const double v = result.AsDouble();
            std::memcpy(buffer.get(), &v, sizeof v);
            type = fldFLOAT, size = 8;
            break;
        }
        case TVarType::Currency: {
            TBcd bcd{};
            // A currency value that cannot be turned into BCD leaves the function before the
            // outputs are set, so the result is NULL. The date case below does the same.
            if (!CurrencyToBcd(4, bcd, result.AsCurrency())) return;
            static_assert(sizeof(TBcd) <= kBufferSize);
            std::memcpy(buffer.get(), &bcd, sizeof bcd);
            type = fldBCD, size = 34;
            break;
        }
        case TVarType::Date: {
            double v = 0;
            if (!TryDateTimeToTimeStampValue(result.AsDateTime(), v)) return;
            std::memcpy(buffer.get(), &v, sizeof v);
            type = fldTIMESTAMP, size = 8;
            break;
        }
        case TVarType::Boolean: {
            const uint16_t v = NormalizeBoolean(result.AsBoolean() ? 1 : 0);
            std::memcpy(buffer.get(), &v, sizeof v);
            type = fldBOOLEAN, size = 2;
            break;
        }
        case TVarType::Int64: {
            const int64_t v = result.AsInt64();
            std::memcpy(buffer.get(), &v, sizeof v);
            type = fldLARGEINT, size = 8;
            break;
        }
        case TVarType::AnsiString:
        case TVarType::String: {
            const std::string text = result.AsString();  // at most 512 bytes here
            std::memcpy(buffer.get(), text.data(), text.size());
            buffer[text.size()] = 0;
            type = fldSTRING, size = static_cast<uint16_t>(text.size() + 1);
            break;
        }
        default: return;  // kinds the engine has no value for: NULL
    }
    // The conversion works in place, so the wanted type's largest size must also fit this buffer.
    // An integer result of a function declared as integer skips the step and keeps its 4 bytes; a
    // size of 0, a size over 513 or a failed conversion gives NULL.
    if (type != resultDataType) {
        const uint16_t wantedSize = GetDataTypeMaxSize(resultDataType, resultSubType);
        if (wantedSize == 0 || wantedSize > kBufferSize ||
            !ConvertFieldValue(type, size, 4, resultDataType, wantedSize, 4, buffer.get()))
            return;
        // The engine copies exactly the reported size: report the converted value's whole size.
        size = resultDataType == fldSTRING
                   ? static_cast<uint16_t>(strnlen(reinterpret_cast<const char*>(buffer.get()), kBufferSize - 1) + 1)
                   : wantedSize;
    }
    resultSize = size;
    resultBuffer = std::move(buffer);
}

// Runs the application's handler for one call of a custom function: it loads the engine's
// parameter record into a parameter list, lets the handler set a variant, and has
// StoreCustomFunctionResult turn that into engine bytes. Without a handler the result is NULL. An
// exception from the handler is not caught here, unlike in the text index hooks.
bool CustomFunctionHook(void* c, const std::string& functionName, uint16_t paramCount,
                        const TFieldDefinition* const* paramDefinitions, const uint8_t* paramRecord,
                        uint8_t resultDataType, uint8_t resultSubType, int32_t& resultSize,
                        std::unique_ptr<uint8_t[]>& resultBuffer) {
    resultSize = 0;
    resultBuffer.reset();
    if (!Self(c).OnCustomFunction()) return true;
    // The record ends after the last parameter's flag byte and value.
    size_t recordSize = 0;
    // The furthest end of all parameters counts, so the definitions need not be in offset order. A
    // parameter at offset 10 with 4 data bytes ends at 10 + 1 + 4 = 15. Null definitions are
    // skipped, and with no definition array the size stays 0.
    for (uint16_t i = 0; i < paramCount; ++i)
        if (const TFieldDefinition* d = paramDefinitions ? paramDefinitions[i] : nullptr)
            recordSize = std::max(recordSize, static_cast<size_t>(d->Offset) + 1 + d->DataSize);
    platform::TVariant result;
    {
        // The list lives only in this inner block and is freed before the result is stored, also
        // when the handler raises. A handler must not keep a reference to it after returning.
        auto params = std::make_unique<TKORVELParams>();
        params->LoadFromParamDefinitions(paramCount, paramDefinitions, paramRecord, recordSize);
        // Starting from Null means that a handler which does not know functionName and sets
        // nothing returns NULL.
        result = platform::TVariant::Null();
        Self(c).OnCustomFunction()(Self(c), functionName, *params, result);
    }
    StoreCustomFunctionResult(result, resultDataType, resultSubType, resultSize, resultBuffer);
    return true;
}
bool CryptoResetHook(void* c, uint8_t* data) {
    if (Self(c).OnCryptoReset()) Self(c).OnCryptoReset()(Self(c), data);
    return true;
}
bool CompressHook(void* c, const uint8_t* in, int32_t inBytes, uint8_t level, std::vector<uint8_t>& out) {
    if (Self(c).OnCompress()) Self(c).OnCompress()(Self(c), in, inBytes, level, out);
    return true;
}
bool DecompressHook(void* c, const uint8_t* in, int32_t inBytes, std::vector<uint8_t>& out) {
    if (Self(c).OnDecompress()) Self(c).OnDecompress()(Self(c), in, inBytes, out);
    return true;
}
bool TextIndexFilterHook(void* c, const std::string& table, const std::string& field, std::string& text) {
    if (!Self(c).OnTextIndexFilter()) return true;
    // A failing handler leaves the text as it was, so the engine indexes the unfiltered text.
    std::string filtered = text;
    // The handler works on the copy, so even a change made before it raised is dropped. Only
    // exceptions derived from std::exception are absorbed; others pass through to the engine.
    try {
        Self(c).OnTextIndexFilter()(Self(c), table, field, filtered);
    } catch (const std::exception&) {
        return true;
    }
    text = std::move(filtered);
    return true;
}
bool TextIndexTokenFilterHook(void* c, const std::string& table, const std::string& field, const std::string& token,
                              bool& include) {
    if (!Self(c).OnTextIndexTokenFilter()) return true;
    // The handler starts with the engine's own answer, so one that leaves the flag alone keeps
    // that decision. The local copy keeps a half-finished answer out of include if the handler
    // raises.
    bool answer = include;
    try {
        Self(c).OnTextIndexTokenFilter()(Self(c), table, field, token, answer);
    } catch (const std::exception&) {
        include = true;  // a failing handler includes the word
        return true;
    }
    include = answer;
    return true;
}

// Gives "dat" and ".dat" the same stored form, ".dat". An empty value would become a lone dot, so
// the caller must refuse it first.
std::string WithDot(const std::string& value) { return value[0] == '.' ? value : "." + value; }

}  // namespace

// The engine's statement number is the position in the table, so the order of the entries is the
// contract: 0 is unknown, 1 select, 5 create table and 22 restore. Inserting an entry in the
// middle would shift all later statements.
TSQLStatementType MapSQLStatementType(uint8_t kind) {
    static const TSQLStatementType map[] = {
        TSQLStatementType::stUnknown,         TSQLStatementType::stSelect,          TSQLStatementType::stInsert,
        TSQLStatementType::stUpdate,          TSQLStatementType::stDelete,          TSQLStatementType::stCreateTable,
        TSQLStatementType::stAlterTable,      TSQLStatementType::stEmptyTable,      TSQLStatementType::stOptimizeTable,
        TSQLStatementType::stExportTable,     TSQLStatementType::stImportTable,     TSQLStatementType::stVerifyTable,
        TSQLStatementType::stRepairTable,     TSQLStatementType::stUpgradeTable,    TSQLStatementType::stDropTable,
        TSQLStatementType::stRenameTable,     TSQLStatementType::stCreateIndex,     TSQLStatementType::stDropIndex,
        TSQLStatementType::stStartTransaction, TSQLStatementType::stRollbackTransaction,
        TSQLStatementType::stCommitTransaction, TSQLStatementType::stBackup,        TSQLStatementType::stRestore,
    };
    // The bound comes from the table itself, so it follows when entries are added at the end. With
    // the present 23 entries, kind 23 and above give stUnknown.
    return kind < sizeof(map) / sizeof(map[0]) ? map[kind] : TSQLStatementType::stUnknown;
}

TKORVELEngineInstance* GetKORVELEngineInstance() { return CurrentInstance(); }

// The order matters: the hooks need FHandle, and LoadDefaultSettings clears FFunctions, so both
// objects must exist before those calls. The instance is made reachable for others last, once it
// is fully set up, and takes the place of an instance registered earlier.
TKORVELEngineInstance::TKORVELEngineInstance() {
    // The storage engine's own factories: directories of sessions and shared tables of directories.
    TDataDirectory::InstallSessionFactory();
    TDataTable::Install();
    FHandle = std::make_unique<TDataEngine>();
    FFunctions = std::make_unique<TKORVELFunctions>();
    InstallAlwaysHooks();
    LoadDefaultSettings();
    CurrentInstance() = this;
    InstallEngineInstance(this);
}

TKORVELEngineInstance::~TKORVELEngineInstance() {
    try {
        // Closing sessions or the OnShutdown handler may raise, and an exception leaving a
        // destructor would end the program, so it is swallowed and the teardown goes on.
        SetActive(false);
    } catch (...) {
        // The engine resets below in any case.
    }
    // Sessions go while the handle still exists, since their own cleanup may need it. Every
    // session still registered is deleted here, so code that created one must not delete it
    // afterwards.
    FreeAllSessions();
    // The registrations are cleared only if they still point here; a newer instance that has
    // replaced this one stays registered.
    if (GetEngineInstance() == this) InstallEngineInstance(nullptr);
    if (CurrentInstance() == this) CurrentInstance() = nullptr;
    FHandle.reset();
}

// These hooks stay installed for the life of the handle, unlike the event hooks below, which come
// and go with their handlers.
void TKORVELEngineInstance::InstallAlwaysHooks() {
    FHandle->SetGetCustomFunctionsCallback(this, GetCustomFunctions);
    InstallTriggerHooks(*this, *FHandle);
    InstallServerHooks(*this, *FHandle);
}

// Writes the fields directly and does not call the handle. A setter given an equal value later
// returns before applying it, so changing a default here does not by itself reach the engine.
void TKORVELEngineInstance::LoadDefaultSettings() {
    FEngineType = TEngineType::etClient;
    FEngineSignature = kDefaultSignature;
    FLargeFileSupport = false;
    FFilterRecordCounts = true;
    FLockFileName = "korvel.lck";
    FMaxTableDataBufferSize = 32768;
    FMaxTableDataBufferCount = 8192;
    FMaxTableIndexBufferSize = 65536;
    FMaxTableIndexBufferCount = 8192;
    FMaxTableBlobBufferSize = 32768;
    FMaxTableBlobBufferCount = 8192;
    // The defaults are placed by index, so their order must follow TExtension. The last three
    // repeat the first three.
    static const char* const defaults[exCount] = {".dat", ".idx", ".blb", ".dbk", ".ibk", ".bbk",
                                                  ".dup", ".iup", ".bup", ".dat", ".idx", ".blb"};
    for (int i = 0; i < exCount; ++i) FExtensions[i] = defaults[i];
    FCreateTempTablesInDatabase = false;
    FTableFilterIndexThreshhold = 1;
    FTableReadLockWaitTime = 3;
    FTableReadLockRetryCount = 32768;
    FTableWriteLockWaitTime = 3;
    FTableWriteLockRetryCount = 32768;
    FTableTransLockWaitTime = 3;
    FTableTransLockRetryCount = 32768;
    FTableMaxReadLockCount = 100;
    // Assigning a fresh TServerSettings first returns every server setting not named below to its
    // own default.
    FServer = TServerSettings{};
    FServer.ServerName = "KVSRVR";
    FServer.ServerDescription = "KORVEL Database Server";
    FServer.ServerMainPort = 12005;
    FServer.ServerMainThreadCacheSize = 10;
    FServer.ServerAdminPort = 12006;
    FServer.ServerAdminThreadCacheSize = 1;
    FServer.ServerEncryptedOnly = false;
    FServer.ServerEncryptionPassword = "quinbortaxe";
    FServer.ServerConfigFileName = "kvsrvr.scf";
    FServer.ServerConfigPassword = "quinbortaxe";
    FFunctions->Clear();
}

// ---- Activation -----------------------------------------------------------------------------

bool TKORVELEngineInstance::Active() {
    // The handle is asked directly and no separate flag is kept, so the answer cannot drift from
    // the engine's state. The mutex must be recursive: a setter called from an OnStartup handler
    // comes back here on the thread that already holds it.
    std::lock_guard<std::recursive_mutex> lock(FSection);
    return FHandle->Initialized();
}

// Setting the present state again does nothing and fires no event. The lock is held during the
// whole change, so another thread that asks for Active waits until the startup or shutdown has
// finished.
void TKORVELEngineInstance::SetActive(bool value) {
    std::lock_guard<std::recursive_mutex> lock(FSection);
    if (value) {
        if (FHandle->Initialized()) return;
        // The handler runs while the engine is still inactive, so it can still change settings,
        // and Initialize then uses them. If it raises, the engine stays inactive.
        if (OnStartup) OnStartup(*this);
        FHandle->Initialize(FLockFileName, FServer);
    } else {
        if (!FHandle->Initialized()) return;
        // Sessions close before the reset because they work through the engine. OnShutdown comes
        // after it, so its handler already finds the engine inactive.
        CloseAllSessions();
        FHandle->Reset();
        if (OnShutdown) OnShutdown(*this);
    }
}

void TKORVELEngineInstance::CheckActive() {
    if (!Active()) throw platform::EDatabaseError("Cannot perform this operation when the engine is not active");
}

void TKORVELEngineInstance::CheckInactive() {
    if (Active()) throw platform::EDatabaseError("Cannot perform this operation when the engine is active");
}

// ---- Settings -------------------------------------------------------------------------------

template <class T>
void TKORVELEngineInstance::SetNow(T& field, T value, void (TDataEngine::*apply)(T)) {
    if (field == value) return;
    CheckInactive();
    field = value;
    if (apply) (FHandle.get()->*apply)(value);
}

// Only stores the text. The lock file name set this way reaches the engine when SetActive hands it
// to Initialize.
void TKORVELEngineInstance::SetText(std::string& field, const std::string& value) {
    if (field == value) return;
    CheckInactive();
    field = value;
}

void TKORVELEngineInstance::SetInt(int32_t& field, int32_t value) {
    if (field == value) return;
    CheckInactive();
    field = value;
}

void TKORVELEngineInstance::SetEngineType(TEngineType value) {
    if (value == FEngineType) return;
    CheckInactive();
    FEngineType = value;
    // The handle knows only whether it is a server, so the engine type is reduced to that flag.
    FHandle->SetIsServer(value == TEngineType::etServer);
}

void TKORVELEngineInstance::SetEngineSignature(const std::string& value) {
    if (value == FEngineSignature) return;
    CheckInactive();
    FEngineSignature = value;
    FHandle->SetSignature(value);
}

void TKORVELEngineInstance::SetLargeFileSupport(bool value) { SetNow(FLargeFileSupport, value, &TDataEngine::SetLargeFileSupport); }
void TKORVELEngineInstance::SetLockFileName(const std::string& value) { SetText(FLockFileName, value); }
void TKORVELEngineInstance::SetServerEncryptedOnly(bool value) {
    if (value == FServer.ServerEncryptedOnly) return;
    CheckInactive();
    FServer.ServerEncryptedOnly = value;
}

// The limit is applied before the comparison in SetNow, so asking for 100 while 8192 is stored
// counts as no change and does not raise even when active. The other buffer setters below work the
// same way with their own minimums.
void TKORVELEngineInstance::SetMaxTableDataBufferSize(int32_t v) {
    SetNow(FMaxTableDataBufferSize, std::max(v, 8192), &TDataEngine::SetMaxDataBufferSize);
}
void TKORVELEngineInstance::SetMaxTableDataBufferCount(int32_t v) {
    SetNow(FMaxTableDataBufferCount, std::max(v, 16), &TDataEngine::SetMaxDataBufferCount);
}
void TKORVELEngineInstance::SetMaxTableIndexBufferSize(int32_t v) {
    SetNow(FMaxTableIndexBufferSize, std::max(v, 32768), &TDataEngine::SetMaxIndexBufferSize);
}
void TKORVELEngineInstance::SetMaxTableIndexBufferCount(int32_t v) {
    SetNow(FMaxTableIndexBufferCount, std::max(v, 8), &TDataEngine::SetMaxIndexBufferCount);
}
void TKORVELEngineInstance::SetMaxTableBlobBufferSize(int32_t v) {
    SetNow(FMaxTableBlobBufferSize, std::max(v, 8192), &TDataEngine::SetMaxBlobBufferSize);
}
void TKORVELEngineInstance::SetMaxTableBlobBufferCount(int32_t v) {
    SetNow(FMaxTableBlobBufferCount, std::max(v, 32), &TDataEngine::SetMaxBlobBufferCount);
}

void TKORVELEngineInstance::SetTableExtension(TExtension which, const std::string& value) {
    if (value.empty()) throw platform::EDatabaseError("A table file extension cannot be empty");
    // The dot is added before the comparison, so "dat" against a stored ".dat" is no change and
    // passes even while the engine is active.
    const std::string stored = WithDot(value);
    if (stored == FExtensions[which]) return;
    CheckInactive();
    FExtensions[which] = stored;
    ApplyExtension(which);
}

void TKORVELEngineInstance::ApplyExtension(TExtension which) {
    const std::string& v = FExtensions[which];
    switch (which) {
        case exData: FHandle->SetDataExtension(v); break;
        case exIndex: FHandle->SetIndexExtension(v); break;
        case exBlob: FHandle->SetBlobExtension(v); break;
        case exDataBackup: FHandle->SetDataBackupExtension(v); break;
        case exIndexBackup: FHandle->SetIndexBackupExtension(v); break;
        case exBlobBackup: FHandle->SetBlobBackupExtension(v); break;
        case exDataUpgrade: FHandle->SetDataUpgradeExtension(v); break;
        case exIndexUpgrade: FHandle->SetIndexUpgradeExtension(v); break;
        case exBlobUpgrade: FHandle->SetBlobUpgradeExtension(v); break;
        case exDataTemp: FHandle->SetDataTempExtension(v); break;
        case exIndexTemp: FHandle->SetIndexTempExtension(v); break;
        case exBlobTemp: FHandle->SetBlobTempExtension(v); break;
        // exCount is the number of extensions and not one of them, so there is nothing to apply.
        case exCount: break;
    }
}

void TKORVELEngineInstance::SetCreateTempTablesInDatabase(bool v) {
    SetNow(FCreateTempTablesInDatabase, v, &TDataEngine::SetTempTablesInDataDirectory);
}

void TKORVELEngineInstance::SetTableFilterIndexThreshhold(uint8_t value) {
    if (value == FTableFilterIndexThreshhold) return;
    CheckInactive();
    if (value <= 100) FTableFilterIndexThreshhold = value;  // above 100 keeps the old value
    // The handle gets the stored value even when the new one was refused: with 1 stored, a call
    // with 101 sends 1 again. While the engine is active such a call raises instead, since the
    // check comes first.
    FHandle->SetFilterIndexThreshhold(FTableFilterIndexThreshhold);
}

void TKORVELEngineInstance::SetTableReadLockWaitTime(uint16_t v) { SetNow(FTableReadLockWaitTime, v, &TDataEngine::SetReadLockWaitTime); }
void TKORVELEngineInstance::SetTableReadLockRetryCount(uint16_t v) { SetNow(FTableReadLockRetryCount, v, &TDataEngine::SetReadLockRetries); }
void TKORVELEngineInstance::SetTableWriteLockWaitTime(uint16_t v) { SetNow(FTableWriteLockWaitTime, v, &TDataEngine::SetWriteLockWaitTime); }
void TKORVELEngineInstance::SetTableWriteLockRetryCount(uint16_t v) { SetNow(FTableWriteLockRetryCount, v, &TDataEngine::SetWriteLockRetries); }
void TKORVELEngineInstance::SetTableTransLockWaitTime(uint16_t v) { SetNow(FTableTransLockWaitTime, v, &TDataEngine::SetTransLockWaitTime); }
void TKORVELEngineInstance::SetTableTransLockRetryCount(uint16_t v) { SetNow(FTableTransLockRetryCount, v, &TDataEngine::SetTransLockRetries); }

void TKORVELEngineInstance::SetTableMaxReadLockCount(uint16_t value) {
    if (value == FTableMaxReadLockCount) return;
    CheckInactive();
    // The test stands after CheckInactive, so 0 is ignored only while the engine is inactive and
    // raises otherwise.
    if (value == 0) return;  // 0 is ignored
    FTableMaxReadLockCount = value;
    FHandle->SetMaxReadLockCount(value);
}

// ---- Events that install hooks --------------------------------------------------------------

void TKORVELEngineInstance::SetOnCryptoInit(TCryptoInitEvent value) {
    FOnCryptoInit = std::move(value);
    FHandle->SetCryptoInitCallback(FOnCryptoInit ? this : nullptr, FOnCryptoInit ? CryptoInitHook : nullptr);
}
void TKORVELEngineInstance::SetOnEncryptBlock(TCryptoBlockEvent value) {
    FOnEncryptBlock = std::move(value);
    FHandle->SetEncryptBlockCallback(FOnEncryptBlock ? this : nullptr, FOnEncryptBlock ? EncryptBlockHook : nullptr);
}
void TKORVELEngineInstance::SetOnDecryptBlock(TCryptoBlockEvent value) {
    FOnDecryptBlock = std::move(value);
    FHandle->SetDecryptBlockCallback(FOnDecryptBlock ? this : nullptr, FOnDecryptBlock ? DecryptBlockHook : nullptr);
}
void TKORVELEngineInstance::SetOnCryptoReset(TCryptoResetEvent value) {
    FOnCryptoReset = std::move(value);
    FHandle->SetCryptoResetCallback(FOnCryptoReset ? this : nullptr, FOnCryptoReset ? CryptoResetHook : nullptr);
}
void TKORVELEngineInstance::SetOnCustomFunction(TCustomFunctionEvent value) {
    FOnCustomFunction = std::move(value);
    FHandle->SetCustomFunctionCallback(FOnCustomFunction ? this : nullptr,
                                       FOnCustomFunction ? CustomFunctionHook : nullptr);
}
void TKORVELEngineInstance::SetOnCompress(TCompressEvent value) {
    FOnCompress = std::move(value);
    FHandle->SetCompressCallback(FOnCompress ? this : nullptr, FOnCompress ? CompressHook : nullptr);
}
void TKORVELEngineInstance::SetOnDecompress(TDecompressEvent value) {
    FOnDecompress = std::move(value);
    FHandle->SetDecompressCallback(FOnDecompress ? this : nullptr, FOnDecompress ? DecompressHook : nullptr);
}
void TKORVELEngineInstance::SetOnTextIndexFilter(TTextIndexFilterEvent value) {
    FOnTextIndexFilter = std::move(value);
    FHandle->SetTextIndexFilterCallback(FOnTextIndexFilter ? this : nullptr,
                                        FOnTextIndexFilter ? TextIndexFilterHook : nullptr);
}
void TKORVELEngineInstance::SetOnTextIndexTokenFilter(TTextIndexTokenFilterEvent value) {
    FOnTextIndexTokenFilter = std::move(value);
    FHandle->SetTextIndexTokenFilterCallback(FOnTextIndexTokenFilter ? this : nullptr,
                                             FOnTextIndexTokenFilter ? TextIndexTokenFilterHook : nullptr);
}

// ---- Sessions -------------------------------------------------------------------------------

void TKORVELEngineInstance::AddSession(TKORVELSession* session) {
    std::lock_guard<std::recursive_mutex> lock(FSessionSection);
    // The first session added to an empty list becomes the default one; this also applies after
    // all earlier sessions have gone.
    if (FSessions.empty()) session->SetDefaultFlag(true);
    FSessions.push_back(session);
}

void TKORVELEngineInstance::RemoveSession(TKORVELSession* session) {
    std::lock_guard<std::recursive_mutex> lock(FSessionSection);
    // Removing a session that is not in the list changes nothing, so a repeated call does no harm.
    FSessions.erase(std::remove(FSessions.begin(), FSessions.end(), session), FSessions.end());
}

int TKORVELEngineInstance::SessionCount() {
    std::lock_guard<std::recursive_mutex> lock(FSessionSection);
    return static_cast<int>(FSessions.size());
}

TKORVELSession* TKORVELEngineInstance::GetSession(int index) {
    std::lock_guard<std::recursive_mutex> lock(FSessionSection);
    if (index < 0 || index >= static_cast<int>(FSessions.size())) platform::ListIndexError(index);
    // The lock ends with this call and protects the lookup only, not the session behind the
    // returned pointer.
    return FSessions[static_cast<size_t>(index)];
}

// An empty name means the default session; other names are compared without regard to case, so
// "main" finds "Main". The first match in order of registration wins, and null means none was
// found.
TKORVELSession* TKORVELEngineInstance::FindSession(const std::string& sessionName) {
    if (sessionName.empty()) return GetDefaultSession();
    std::lock_guard<std::recursive_mutex> lock(FSessionSection);
    for (TKORVELSession* s : FSessions)
        if (CompareTextNoCase(s->SessionName(), sessionName) == 0) return s;
    return nullptr;
}

TKORVELSession* TKORVELEngineInstance::GetSessionByName(const std::string& sessionName) {
    if (TKORVELSession* s = FindSession(sessionName)) return s;
    throw platform::EDatabaseError("Session name '" + sessionName + "' is not valid");
}

void TKORVELEngineInstance::GetSessionNames(platform::TStringList& list) {
    std::lock_guard<std::recursive_mutex> lock(FSessionSection);
    list.BeginUpdate();
    list.Clear();
    // The names come in list order, so position i matches GetSession(i) as long as no session is
    // added or removed in between.
    for (TKORVELSession* s : FSessions) list.Add(s->SessionName());
    list.EndUpdate();
}

// Finds a session by name or creates one without an owner, then activates it. An already existing
// session is returned as it is, also when it was active before.
TKORVELSession* TKORVELEngineInstance::OpenSession(const std::string& sessionName) {
    TKORVELSession* s = FindSession(sessionName);
    if (!s) {
        s = new TKORVELSession(nullptr);
        try {
            s->SetSessionName(sessionName);
        } catch (...) {
            // Only the naming is guarded: a refused name deletes the new session and passes the
            // error on. If the activation below raises, the session continues to exist.
            delete s;
            throw;
        }
    }
    s->SetActive(true);
    return s;
}

// Hands out the lowest free number, starting at 0. With 0 and 2 in use it returns 1; with 0 and 1
// in use it grows the list and returns 2.
int32_t TKORVELEngineInstance::AllocSessionNumber() {
    std::lock_guard<std::recursive_mutex> lock(FSessionSection);
    for (size_t i = 0; i < FSessionNumbers.size(); ++i)
        if (!FSessionNumbers[i]) {
            FSessionNumbers[i] = true;
            return static_cast<int32_t>(i);
        }
    FSessionNumbers.push_back(true);
    return static_cast<int32_t>(FSessionNumbers.size() - 1);
}

void TKORVELEngineInstance::ReleaseSessionNumber(int32_t number) {
    std::lock_guard<std::recursive_mutex> lock(FSessionSection);
    // Numbers out of range are ignored. The list never shrinks; a released entry is just marked
    // free for the next AllocSessionNumber.
    if (number >= 0 && static_cast<size_t>(number) < FSessionNumbers.size())
        FSessionNumbers[static_cast<size_t>(number)] = false;
}

// Sessions whose handle was acquired from elsewhere are left open. SetActive calls this while
// holding FSection, so the lock order is FSection first and FSessionSection second; taking them
// the other way round on another thread could deadlock.
void TKORVELEngineInstance::CloseAllSessions() {
    std::lock_guard<std::recursive_mutex> lock(FSessionSection);
    for (size_t i = FSessions.size(); i-- > 0;) {
        // Closing a session can lead to others leaving the list. If closing index 4 leaves only
        // two sessions, indexes 3 and 2 are skipped here and the loop goes on at 1.
        if (i >= FSessions.size()) continue;
        TKORVELSession* s = FSessions[i];
        if (!s->AcquiredHandle()) s->SetActive(false);
    }
}

void TKORVELEngineInstance::FreeAllSessions() {
    std::lock_guard<std::recursive_mutex> lock(FSessionSection);
    while (!FSessions.empty()) {
        TKORVELSession* s = FSessions.back();
        delete s;  // unregisters itself
        // Compares the pointer without using the deleted object. It drops the entry if the session
        // did not remove itself, as the loop would otherwise delete it again. The mutex is
        // recursive so that RemoveSession can lock it during the delete.
        if (!FSessions.empty() && FSessions.back() == s) FSessions.pop_back();
    }
}

// ---- Locales and text indexes ----------------------------------------------------------------

bool TKORVELEngineInstance::IsValidLocale(int32_t id) const { return FHandle->IsValidLocale(id); }
bool TKORVELEngineInstance::IsValidLocaleConstant(const std::string& name) const {
    return FHandle->IsValidLocaleConstant(name);
}
int32_t TKORVELEngineInstance::ConvertLocaleConstantToID(const std::string& name) const {
    return FHandle->ConvertLocaleConstantToID(name);
}
std::string TKORVELEngineInstance::ConvertIDToLocaleConstant(int32_t id) const {
    return FHandle->ConvertIDToLocaleConstant(id);
}
void TKORVELEngineInstance::GetLocaleNames(platform::TStringList& list) const {
    std::vector<std::pair<std::string, int32_t>> names;
    FHandle->GetLocaleNames(names);
    list.BeginUpdate();
    list.Clear();
    // The handle returns pairs of name and number; only the name is passed on.
    // ConvertLocaleConstantToID and its counterpart deal with locale constants instead.
    for (const auto& n : names) list.Add(n.first);
    list.EndUpdate();
}

void TKORVELEngineInstance::BuildWordList(const std::string& tableName, const std::string& fieldName,
                                          const std::string& wordBuffer, TKORVELStringList& wordList,
                                          const std::string& spaceChars, const std::string& includeChars,
                                          bool occurrences, bool partialWords) {
    // The text goes in as bytes with an explicit length, so a zero byte inside it does not end it.
    // The two character strings are turned into sets first.
    FHandle->BuildWordList(tableName, fieldName, reinterpret_cast<const uint8_t*>(wordBuffer.data()),
                           static_cast<int32_t>(wordBuffer.size()), wordList, StringToCharSet(spaceChars),
                           StringToCharSet(includeChars), occurrences, partialWords);
}

void TKORVELEngineInstance::GetDefaultTextIndexParams(platform::TStringList& stopWords, std::string& spaceChars,
                                                      std::string& includeChars) const {
    TLocaleStringList words;
    TCharSet space, include;
    // The namespace must be written out: inside this method the plain name would find the member
    // itself, which hides the free function.
    korvel::GetDefaultTextIndexParams(words, space, include);
    stopWords.BeginUpdate();
    stopWords.Clear();
    for (int i = 0; i < words.Count(); ++i) stopWords.Add(words[i]);
    stopWords.EndUpdate();
    // The sets are returned as strings, the form BuildWordList takes for its spaceChars and
    // includeChars.
    spaceChars = CharSetToString(space);
    includeChars = CharSetToString(include);
}

}  // namespace korvel
