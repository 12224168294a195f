#include "engine/core/engine/engine.h"

#include <chrono>
#include <cstdlib>
#include <random>

#include "engine/core/engine/engine_instance.h"
#include "engine/core/files/file_registry.h"
#include "engine/core/engine/server_factory.h"
#include "engine/lib/support/os.h"

namespace korvel {

namespace {

// Pending OS and socket error numbers of the calling thread, consumed by its next RaiseError: one
// thread's failure never leaks into another thread's error.
thread_local int32_t t_pendingOSErrorNumber = 0;
thread_local int32_t t_pendingSocketErrorNumber = 0;

constexpr const char* kVersionNames[] = {"1.00", "1.02", "1.04", "1.08", "2.00", "3.00", "4.00"};

}  // namespace

bool ValidVersion(uint8_t versionByte) { return versionByte < std::size(kVersionNames); }

std::string VersionToStr(uint8_t versionByte) {
    return ValidVersion(versionByte) ? std::string(kVersionNames[versionByte]) : std::string();
}

TDataEngine::TDataEngine() {
    SetSignature(kDefaultSignature);
    InstallErrorRaiser(this);
    InstallExprEngineServices(this);
}

TDataEngine::~TDataEngine() {
    try {
        Reset();
    } catch (...) {
        // A destructor must not throw; whatever could not be released is gone with the process.
    }
    // Hand the seams back to the installed instance's engine, if another one is left.
    TDataEngine* remaining = GetDataEngine();
    if (remaining == this) remaining = nullptr;
    if (InstalledErrorRaiser() == this) InstallErrorRaiser(remaining);
    if (InstalledExprEngineServices() == this) InstallExprEngineServices(remaining);
}

void TDataEngine::SetSignature(const std::string& value) {
    FSignature = value;
    FSignatureDigest = MD5DigestOfString(value);
}

void TDataEngine::ComputeLockLayout() {
    if (FLargeFileSupport) {
        FMaximumFileSize = 128000000000LL;
        FMaximumNumRecords = 1000000000;
        FFileLockByte = 0x7FFFFFFFFFFFFFFFLL;
        FRecordLockByte = 0x7FFFFFFFFFFFFFFFLL;
    } else {
        FMaximumFileSize = 4000000000LL;
        FMaximumNumRecords = 200000000;
        FFileLockByte = 0xFFFFFFFFLL;
        FRecordLockByte = 0xFFFFFFFFLL;
    }
    FFileLockRange = 0xFFFF;
    FTransLockRange = 0x1000;
    FReadLockRange = 0xFFFF;
    FWriteLockRange = 0xFFFF;
    FTransWriteLockRange = 0x1000 * FWriteLockRange;
    FRecordLockRange = FMaximumNumRecords;
    FTransLockByte = FFileLockByte - FFileLockRange;
    FReadLockByte = FTransLockByte - FTransLockRange;
    FWriteLockByte = FReadLockByte;
    FTransWriteLockByte = FReadLockByte;
    FSemaphoreLockByte = FRecordLockByte - FRecordLockRange;
    FSemaphoreLockRange = 1024;
}

void TDataEngine::Initialize(const std::string& lockFile, const TServerSettings& server) {
    PopulateLocales();
    // The lock file's random read-lock bytes come from this generator; mixing in the process and
    // thread ids keeps two processes started in the same tick from drawing the same bytes.
    std::random_device entropy;
    const auto now = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    std::srand(static_cast<unsigned>(now ^ (now >> 32) ^ entropy() ^
                                     (static_cast<uint32_t>(CurrentProcessID()) << 16) ^
                                     static_cast<uint32_t>(CurrentThreadID())));
    // The Windows 9x case-mapping path never applies here.
    FIsWindows95 = false;
    FLockFileName = lockFile;
    ComputeLockLayout();
    LoadFunctionDefinitions();
    if (FIsServer && !FServer) {
        if (TDataServerFactory factory = InstalledDataServerFactory()) FServer = factory(*this, server);
    }
    FInitialized = true;
}

void TDataEngine::Reset() {
    if (FIsServer) FServer.reset();
    FreeAllSessions();
    FreeFunctionDefinitions();
    ResetFileRegistry();
    FLocaleList.clear();
    FInitialized = false;
}

void TDataEngine::ResetFileRegistry() {
    // Frees every registered file object, on disk and in memory (the in-memory files' contents are
    // lost; files on disk stay).
    GetFileRegistry().Reset();
}

// ---- Errors -------------------------------------------------------------------------------------

void TDataEngine::RaiseWithContext(uint16_t code, TLastErrorContext context) {
    std::lock_guard guard(FErrorSection);
    context.ErrorNumber = code;
    context.OSErrorNumber = t_pendingOSErrorNumber;
    // A write error raised straight after the failed call, without the error mapped: the call's
    // own OS error (a full disk is told apart by it).
    if (context.OSErrorNumber == 0 && code == KORVEL_WRITEERR) context.OSErrorNumber = LastOSError();
    context.SocketErrorNumber = t_pendingSocketErrorNumber;
    t_pendingOSErrorNumber = 0;
    t_pendingSocketErrorNumber = 0;
    FLastError = std::move(context);
    // Built while the section is held, so the exception shows exactly this context.
    throw EKORVELEngineError(code, FLastError);
}

void TDataEngine::RaiseError(uint16_t errorCode, const std::string& errorRemoteName, const std::string& errorUserName,
                             const std::string& errorDatabaseName, const std::string& errorTableName,
                             const std::string& errorFieldName, const std::string& errorIndexName,
                             const std::string& errorMessage, const std::string& errorProcedureName,
                             const std::string& errorScheduledEventName, int32_t errorLine, int32_t errorColumn,
                             int32_t errorSessionID) {
    TLastErrorContext c;
    c.RemoteName = errorRemoteName;
    c.UserName = errorUserName;
    c.DatabaseName = errorDatabaseName;
    c.TableName = errorTableName;
    c.FieldName = errorFieldName;
    c.IndexName = errorIndexName;
    c.Message = errorMessage;
    c.ProcedureName = errorProcedureName;
    c.EventName = errorScheduledEventName;
    c.Line = errorLine;
    c.Column = errorColumn;
    c.SessionID = errorSessionID;
    RaiseWithContext(errorCode, std::move(c));
}

void TDataEngine::RaiseError(uint16_t code, const TErrorContext& context) {
    TLastErrorContext c;
    static_cast<TErrorContext&>(c) = context;
    RaiseWithContext(code, std::move(c));
}

std::string TDataEngine::GetErrorString(uint16_t errorCode) const {
    std::lock_guard guard(FErrorSection);
    return FormatErrorMessage(errorCode, FLastError);
}

uint16_t TDataEngine::OSError() {
    const int32_t osError = LastOSError();
    t_pendingOSErrorNumber = osError;
    return MapOSErrorCode(osError);
}

int32_t TDataEngine::PendingOSErrorNumber() const { return t_pendingOSErrorNumber; }
void TDataEngine::SetPendingSocketErrorNumber(int32_t value) { t_pendingSocketErrorNumber = value; }
int32_t TDataEngine::PendingSocketErrorNumber() const { return t_pendingSocketErrorNumber; }

TLastErrorContext TDataEngine::LastErrorContext() const {
    std::lock_guard guard(FErrorSection);
    return FLastError;
}

#define KORVEL_LAST_ERROR_ACCESSOR(Type, Name, Field) \
    Type TDataEngine::Name() const {                   \
        std::lock_guard guard(FErrorSection);          \
        return FLastError.Field;                       \
    }
KORVEL_LAST_ERROR_ACCESSOR(uint16_t, LastErrorNumber, ErrorNumber)
KORVEL_LAST_ERROR_ACCESSOR(int32_t, LastOSErrorNumber, OSErrorNumber)
KORVEL_LAST_ERROR_ACCESSOR(int32_t, LastSocketErrorNumber, SocketErrorNumber)
KORVEL_LAST_ERROR_ACCESSOR(std::string, LastErrorRemoteName, RemoteName)
KORVEL_LAST_ERROR_ACCESSOR(std::string, LastErrorUserName, UserName)
KORVEL_LAST_ERROR_ACCESSOR(std::string, LastErrorDatabaseName, DatabaseName)
KORVEL_LAST_ERROR_ACCESSOR(std::string, LastErrorTableName, TableName)
KORVEL_LAST_ERROR_ACCESSOR(std::string, LastErrorFieldName, FieldName)
KORVEL_LAST_ERROR_ACCESSOR(std::string, LastErrorIndexName, IndexName)
KORVEL_LAST_ERROR_ACCESSOR(std::string, LastErrorMessage, Message)
KORVEL_LAST_ERROR_ACCESSOR(std::string, LastErrorProcedureName, ProcedureName)
KORVEL_LAST_ERROR_ACCESSOR(std::string, LastErrorEventName, EventName)
KORVEL_LAST_ERROR_ACCESSOR(int32_t, LastErrorLine, Line)
KORVEL_LAST_ERROR_ACCESSOR(int32_t, LastErrorColumn, Column)
KORVEL_LAST_ERROR_ACCESSOR(int32_t, LastErrorSessionID, SessionID)
#undef KORVEL_LAST_ERROR_ACCESSOR

}  // namespace korvel
