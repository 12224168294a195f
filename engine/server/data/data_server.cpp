#include "engine/server/data/data_server.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <thread>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/core/btree/work_buffers.h"
#include "engine/core/engine/engine.h"
#include "engine/core/engine/engine_instance.h"
#include "engine/core/files/file_registry.h"
#include "engine/core/files/session.h"
#include "engine/lib/support/engine_error.h"
#include "engine/lib/support/keys.h"
#include "engine/lib/support/timer.h"
#include "engine/server/config/configuration.h"
#include "engine/server/data/server_session.h"
#include "engine/server/data/admin_thread.h"
#include "engine/server/data/server_thread.h"
#include "engine/server/log/server_log.h"
#include "platform/os/memory.h"
#include "platform/os/system.h"

namespace korvel {

namespace {

// What a session must have held for the heap to be given back to the system when it goes.
constexpr int64_t kGiveBackAfterBytes = int64_t{1} << 20;

constexpr uint16_t kCannotLockSession = 10243;
constexpr uint32_t kWaitTime = 10;

std::string Where(const std::string& address, uint16_t port) {
    return address.empty() ? "all addresses and port " + std::to_string(port)
                           : "address " + address + " and port " + std::to_string(port);
}

// Whether the identity a client gives matches the session's.
bool IdentityMatches(const TBaseSession& s, int32_t clientThread, const std::string& clientProcess,
                     const std::string& clientUniqueID) {
    if (!clientUniqueID.empty()) return SameTextNoCase(clientUniqueID, s.UserUniqueID());
    if (!clientProcess.empty()) return SameTextNoCase(clientProcess, s.UserProcess()) && clientThread == s.UserThread();
    return true;
}

void SleepMs(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

constexpr const char* kWorkFolderPrefix = "kvsrvr-";

// The process a work folder's name gives ("kvsrvr-<pid>-<n>"), 0 for any other name.
pid_t WorkFolderProcess(const std::string& name) {
    if (name.rfind(kWorkFolderPrefix, 0) != 0) return 0;
    const char* p = name.c_str() + std::strlen(kWorkFolderPrefix);
    char* end = nullptr;
    const long pid = std::strtol(p, &end, 10);
    return end != p && *end == '-' && pid > 0 ? static_cast<pid_t>(pid) : 0;
}

// Removes the work folders of this user's servers that are no longer running (a server killed
// leaves its temporary files behind), then makes this server's own under a fresh name nobody can
// guess or have taken beforehand, readable by its user alone. Empty, with error set, when it cannot
// be made: the server then does not start rather than put its files where others can reach them.
std::string MakeWorkFolder(const std::string& temporary, std::string& error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path base = temporary.empty() ? fs::temp_directory_path(ec) : fs::path(temporary);
    for (fs::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
        const pid_t pid = WorkFolderProcess(it->path().filename().string());
        struct stat st {};
        if (pid == 0 || ::lstat(it->path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        if (::kill(pid, 0) == 0 || errno != ESRCH) continue;
        std::error_code removal;
        fs::remove_all(it->path(), removal);
    }
    std::string own = (base / (kWorkFolderPrefix + std::to_string(::getpid()) + "-XXXXXX")).string();
    if (!::mkdtemp(own.data())) {
        error = "cannot make the server's temporary folder in '" + base.string() + "': " + std::strerror(errno);
        return {};
    }
    return own;
}
}  // namespace

TDataServer::TDataServer(TDataEngine& engine, TServerLog& log, TConfiguration& configuration,
                         const TDataServerSettings& settings, TScheduledEvents::THook eventHook, TClock clock)
    : FEngine(engine),
      FLog(log),
      FConfiguration(configuration),
      FSettings(settings),
      FClock(std::move(clock)),
      FMainPort(settings.MainPort),
      FAdminPort(settings.AdminPort) {
    if (!FClock) FClock = LocalNow;
    FWorkFolder = MakeWorkFolder(configuration.TemporaryDirectory(), FWorkFolderError);
    FServerMemory = std::make_shared<TMemoryBudget>(configuration.ServerMemoryLimit(), nullptr, "the server's sessions");
    // Work buffers kept between index builds belong to no session, and are held to a sixteenth of
    // the bound; they count within it, and go first when it is reached.
    FKeptWorkBuffers = TMemoryTracker::Make(FServerMemory->Tracker());
    SetWorkBuffersKept(static_cast<size_t>(std::min<int64_t>(int64_t{96} << 20, configuration.ServerMemoryLimit() / 16)),
                       FKeptWorkBuffers);
    FServerMemory->SetRelief(&DropWorkBuffers);
    const std::string password =
        FSettings.EncryptionPassword.empty() ? kDefaultEncryptionPassword : FSettings.EncryptionPassword;
    FMainServer = std::make_unique<TConnectionServer>(
        engine, log, configuration, [this](IConnectionHost& host, platform::Socket& socket) {
            return std::unique_ptr<TBaseThread>(std::make_unique<TServerThread>(*this, host, socket));
        });
    FAdminServer = std::make_unique<TConnectionServer>(
        engine, log, configuration, [this](IConnectionHost& host, platform::Socket& socket) {
            return std::unique_ptr<TBaseThread>(std::make_unique<TAdminThread>(*this, host, socket));
        });
    FMainServer->SetEncryptionPassword(password);
    FAdminServer->SetEncryptionPassword(password);
    FLoginGuard = std::make_unique<TLoginGuard>(FSettings.LoginGuard);
    FMainServer->SetPreLoginLimits(FSettings.PreLogin);
    FMainServer->SetCallbackWaitMs(FSettings.CallbackWaitMs);
    FMainServer->SetMessageBudget(&FMessageBudget);
    FAdminServer->SetMessageBudget(&FMessageBudget);
    // What large requests take in the heap (inflating, their items) goes back to the system when
    // freed, whichever thread freed it. What a request or a commit frees besides (a table's
    // buffers as the commit closes it) stays with the heap for the next one: a thread's heap
    // gives its free top back on its own only past two megabytes (what large work left), and
    // the heap's other free memory goes back where a bound or ended sessions ask for it
    // (CheckMemory, FreeSession), never on the way of every statement or commit.
    platform::GiveLargeBlocksBack(std::size_t{1} << 20);
    platform::KeepHeapTopUpTo(std::size_t{2} << 20);
    FMainServer->SetRequestStallMs(FSettings.RequestStallMs);
    FAdminServer->SetRequestStallMs(FSettings.RequestStallMs);
    FAdminServer->SetPreLoginLimits(FSettings.PreLogin);
    FEvents = std::make_unique<TScheduledEvents>(configuration, log, std::move(eventHook), FClock);
    if (FSettings.StartTimers) {
        FDeadSessionTimer = std::make_unique<TThreadTimer>();
        FDeadSessionTimer->SetOnTimer([this](TThreadTimer*) { CheckDeadSessions(); });
        ApplyDeadSessionInterval();
        FDeadSessionTimer->SetEnabled(true);
        FScheduledEventTimer = std::make_unique<TThreadTimer>();
        FScheduledEventTimer->SetOnTimer([this](TThreadTimer*) { CheckScheduledEvents(); });
        FScheduledEventTimer->SetInterval(60000);
        FScheduledEventTimer->SetEnabled(true);
    }
    GetFileRegistry().SetRefusedFileHook(this, [](void* server, const std::string& fileName) {
        static_cast<TDataServer*>(server)->LogRefusedFile(fileName);
    });
}

TDataServer::~TDataServer() {
    GetFileRegistry().SetRefusedFileHook(this, nullptr);
    FScheduledEventTimer.reset();
    FDeadSessionTimer.reset();
    FEvents->WaitForRuns();
    StopMainServer();
    StopAdminServer();
    TellConnectionsWithoutLogin(true);
    // Every connection thread has ended: what is left are dead sessions.
    int32_t handle = 0;
    THandleObject* object = nullptr;
    for (;;) {
        {
            std::unique_lock lock(FSessionsSection);
            handle = 0;
            if (!FSessions.NextObject(handle, object)) break;
            FSessions.RemoveObject(object, true);
        }
        delete static_cast<TBaseSession*>(object);
    }
    if (FConfiguration.IsDirty()) FConfiguration.WriteToFile();
    StopCountingWorkBuffersAgainst(FKeptWorkBuffers);
    DropWorkBuffers();
    FKeptWorkBuffers->Release();
    FEvents.reset();
    if (!FWorkFolder.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(FWorkFolder, ec);
    }
}

void TDataServer::LogRefusedFile(const std::string& fileName) {
    constexpr auto kEvery = std::chrono::minutes(1);
    constexpr size_t kMaxKept = 1024;
    const auto now = std::chrono::steady_clock::now();
    {
        std::lock_guard lock(FRefusedFilesSection);
        if (FRefusedFiles.size() >= kMaxKept) FRefusedFiles.clear();
        auto [it, added] = FRefusedFiles.try_emplace(fileName, now);
        if (!added && now - it->second < kEvery) return;
        it->second = now;
    }
    // A file with another name elsewhere (a hard link) could be read and written through that name
    // by whoever holds it: it is refused (the client sees "Access denied"), and the reason is told here.
    // The reason first: a log text holds 255 characters.
    FLog.LogServerEvent(lcWarning, leNone,
                        "Access denied to a file with more than one name (a hard link, as in a copy of a folder "
                        "made with cp -al; copy it without hard links): " +
                            fileName);
}

void TDataServer::ApplyDeadSessionInterval() {
    if (!FDeadSessionTimer) return;
    const uint32_t seconds = std::max<uint32_t>(1, FConfiguration.DeadSessionInterval());
    FDeadSessionTimer->SetInterval(seconds * 1000);
}

// ---- Starting and stopping ----------------------------------------------------------------------

bool TDataServer::StartMainServer() {
    std::lock_guard lock(FMainStartSection);
    if (!FStopped.load()) return true;
    FLog.LogServerEvent(lcInformation, leServerStart, "Starting server on " + Where(FSettings.MainAddress, FMainPort));
    // The sessions' results and work tables go to the server's own folder or nowhere.
    if (FWorkFolder.empty()) FWorkFolder = MakeWorkFolder(FConfiguration.TemporaryDirectory(), FWorkFolderError);
    if (FWorkFolder.empty()) {
        FLog.LogServerEvent(lcError, leServerStart, "Internal error starting server [" + FWorkFolderError + "]");
        return false;
    }
    // Logged-in users, connections waiting for a login (a limit of their own) and a few more.
    const int cap = FSettings.MainConnectionCap ? FSettings.MainConnectionCap
                                                : FConfiguration.MaxConnections() +
                                                      std::max(0, FSettings.PreLogin.MaxConnections) +
                                                      FSettings.ConnectionSlack;
    if (!FMainServer->Start(FSettings.MainAddress, FMainPort, FSettings.MainThreadCacheSize, cap)) {
        FLog.LogServerEvent(lcError, leServerStart,
                            "Internal error starting server [" + std::string(std::strerror(FMainServer->LastError())) + "]");
        return false;
    }
    // A restart serves on the port it got the first time.
    FMainPort = FMainServer->Port();
    WarnOfDefaultAdministrator();
    FStartTime = FClock();
    FStopped = false;
    if (FSettings.Hooks.Start) FSettings.Hooks.Start();
    return true;
}

void TDataServer::StopMainServer() {
    std::lock_guard lock(FMainStartSection);
    if (FStopped.load()) return;
    FLog.LogServerEvent(lcInformation, leServerStop, "Stopping server on " + Where(FSettings.MainAddress, FMainPort));
    FStopped = true;
    // Once the connections are shut down, a request that has not landed a write stops at its next
    // row or wait for a lock; one that has runs to its end, and the log says at once that the stop
    // waits for it. One still running after a moment has no point where it could stop: it is
    // waited for, and said so, too.
    FMainServer->Stop([this] {
        const int64_t grace = platform::MonotonicMilliseconds() + kStopGraceMs;
        while (TellRequestsWaitedFor(false) && platform::MonotonicMilliseconds() < grace)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        TellRequestsWaitedFor(true);
    });
    if (FSettings.Hooks.Stop) FSettings.Hooks.Stop();
}

void TDataServer::EnterRequest(TRunningRequest& request) {
    std::lock_guard lock(FRunningSection);
    FRunning[&request] = false;
}

void TDataServer::LeaveRequest(TRunningRequest& request) {
    std::lock_guard lock(FRunningSection);
    FRunning.erase(&request);
}

void TDataServer::DescribeRequest(TRunningRequest& request, const std::string& what) {
    std::lock_guard lock(FRunningSection);
    request.What = what;
}

bool TDataServer::TellRequestsWaitedFor(bool all) {
    std::lock_guard lock(FRunningSection);
    const int64_t now = platform::MonotonicMilliseconds();
    for (auto& [request, told] : FRunning) {
        const bool landed = request->Landed.load(std::memory_order_relaxed);
        if (told || !(landed || all)) continue;
        told = true;
        const int percent = request->Percent.load(std::memory_order_relaxed);
        std::string text = std::string("Stopping server, waiting for a request that ") +
                           (landed ? "has committed writes" : "cannot stop where it is") + ": session " +
                           std::to_string(request->Session) + ", user " + request->User + ", request " +
                           std::to_string(request->Code) + ", " +
                           (percent >= 0 ? std::to_string(percent) + " % done after " : "running for ") +
                           std::to_string((now - request->Since) / 1000) + " s";
        // A log text holds 255 characters: the statement's start names it.
        if (!request->What.empty()) {
            const std::size_t room = text.size() + 8 < 255 ? 255 - text.size() - 8 : 0;
            text += " [" + request->What.substr(0, room) + "]";
        }
        FLog.LogServerEvent(lcWarning, leServerStop, text);
    }
    return !FRunning.empty();
}

bool TDataServer::StartAdminServer() {
    std::lock_guard lock(FAdminStartSection);
    FLog.LogServerEvent(lcInformation, leServerStart,
                        "Starting admin server on " + Where(FSettings.AdminAddress, FAdminPort));
    if (FAdminServer->Active()) return true;
    if (!FAdminServer->Start(FSettings.AdminAddress, FAdminPort, FSettings.AdminThreadCacheSize,
                             std::max(1, FSettings.ConnectionSlack + std::max(0, FSettings.PreLogin.MaxConnections)))) {
        FLog.LogServerEvent(lcError, leServerStart,
                            "Internal error starting admin server [" + std::string(std::strerror(FAdminServer->LastError())) + "]");
        return false;
    }
    FAdminPort = FAdminServer->Port();
    return true;
}

void TDataServer::StopAdminServer() {
    std::lock_guard lock(FAdminStartSection);
    if (!FAdminServer->Active()) return;
    FLog.LogServerEvent(lcInformation, leServerStop,
                        "Stopping admin server on " + Where(FSettings.AdminAddress, FAdminPort));
    FAdminServer->Stop();
}

void TDataServer::WarnOfDefaultAdministrator() {
    std::string password, description;
    bool administrator = false;
    uint16_t maxConnections = 0;
    if (!FConfiguration.GetUser(kDefaultAdminUser, password, description, administrator, maxConnections) ||
        !administrator || password != kDefaultAdminPassword)
        return;
    FLog.LogServerEvent(lcWarning, leConfiguration,
                        "The administrator " + std::string(kDefaultAdminUser) +
                            " still has the server's default password, which is public: anyone who can reach "
                            "the server can administer it; change the password or delete the user");
}

uint16_t TDataServer::MainPort() const { return FMainPort.load(); }
uint16_t TDataServer::AdminPort() const { return FAdminPort.load(); }

// ---- Information ---------------------------------------------------------------------------------

double TDataServer::GetUTCDateTime() const { return platform::UtcNow(); }

int64_t TDataServer::GetUpTime() const {
    if (FStopped.load()) return -1;
    const double seconds = (FClock() - FStartTime.load()) * 86400.0;
    return seconds < 0 ? 0 : static_cast<int64_t>(std::floor(seconds + 1e-6));
}

int32_t TDataServer::GetServerSessionCount() {
    std::shared_lock lock(FSessionsSection);
    int32_t count = 0, handle = 0;
    THandleObject* object = nullptr;
    while (FSessions.NextObject(handle, object))
        if (static_cast<TBaseSession*>(object)->IncludeInScans()) ++count;
    return count;
}

int32_t TDataServer::GetConnectedServerSessionCount() {
    std::shared_lock lock(FSessionsSection);
    int32_t count = 0, handle = 0;
    THandleObject* object = nullptr;
    while (FSessions.NextObject(handle, object)) {
        auto* s = static_cast<TBaseSession*>(object);
        if (s->IncludeInScans() && s->Connected()) ++count;
    }
    return count;
}

int32_t TDataServer::SessionTableCount() {
    std::shared_lock lock(FSessionsSection);
    return FSessions.NumObjects() == 0 ? 0 : [&] {
        int32_t count = 0, handle = 0;
        THandleObject* object = nullptr;
        while (FSessions.NextObject(handle, object)) ++count;
        return count;
    }();
}

bool TDataServer::GetServerSessionInfo(int32_t sessionNum, TServerSessionInfo& info) {
    if (sessionNum < 1) return false;
    int32_t handle = 0, seen = 0;
    TBaseSession* session = nullptr;
    while (NextSession(handle, session, kWaitTime, FSettings.SessionLockTries, true, 0)) {
        if (++seen == sessionNum) {
            info.SessionID = session->Handle();
            info.CreatedOn = session->Created();
            info.LastConnectedOn = session->LastConnected();
            info.UserName = session->UserName();
            info.UserAddress = session->UserAddress();
            info.IsEncrypted = session->IsEncrypted();
            info.LastUserAddress = session->LastAddress();
            session->Unlock();
            return true;
        }
        session->Unlock();
    }
    return false;
}

bool TDataServer::CheckMaxConnections() {
    std::shared_lock lock(FSessionsSection);
    int32_t count = 0, handle = 0;
    THandleObject* object = nullptr;
    while (FSessions.NextObject(handle, object)) {
        auto* s = static_cast<TBaseSession*>(object);
        if (s->IncludeInScans() && s->Connected() && s->HasUser()) ++count;
    }
    return count < FConfiguration.MaxConnections();
}

// ---- The session table ---------------------------------------------------------------------------

void TDataServer::AddSession(TBaseSession& session, bool acquireLock) {
    try {
        std::unique_lock lock(FSessionsSection);
        FSessions.AddObject(&session, acquireLock);
        return;
    } catch (const std::exception&) {
        // The table is full: the dead sessions due to go make room now rather than at the next sweep.
    }
    CheckDeadSessions();
    std::unique_lock lock(FSessionsSection);
    FSessions.AddObject(&session, acquireLock);
}

void TDataServer::TrimDeadSessions(const std::string& user) {
    if (user.empty()) return;
    std::string password, description;
    bool administrator = false;
    uint16_t maxConnections = 0;
    FConfiguration.GetUser(user, password, description, administrator, maxConnections);
    const size_t kept = std::max<size_t>(kMinDeadSessionsPerUser, maxConnections);
    std::vector<std::pair<double, int32_t>> dead;  // last connected, handle
    {
        std::shared_lock lock(FSessionsSection);
        int32_t handle = 0;
        THandleObject* object = nullptr;
        while (FSessions.NextObject(handle, object)) {
            auto* s = static_cast<TBaseSession*>(object);
            if (s->IncludeInScans() && !s->Connected() && s->UserIs(user))
                dead.emplace_back(s->LastConnected(), handle);
        }
    }
    if (dead.size() <= kept) return;
    std::sort(dead.begin(), dead.end());
    for (size_t i = 0; i + kept < dead.size(); ++i) {
        TBaseSession* session = nullptr;
        try {
            if (!FindSession(dead[i].second, session, 0, {}, {}, false, kWaitTime, 1, true)) continue;
        } catch (const EEngineError&) {
            continue;  // held by a request: the sweep takes it later
        }
        if (!session->IncludeInScans() || session->Connected() || !SameTextNoCase(session->UserName(), user)) {
            session->Unlock();
            continue;
        }
        RemoveDeadSession(session, dead[i].second);
    }
}

void TDataServer::RemoveSession(TBaseSession& session, bool releaseLock) {
    std::unique_lock lock(FSessionsSection);
    FSessions.RemoveObject(&session, releaseLock);
}

bool TDataServer::TryLockSession(TBaseSession& session, uint32_t waitCount, uint32_t waitTime) {
    for (uint32_t i = 0;; ++i) {
        {
            std::shared_lock lock(FSessionsSection);
            if (FSessions.FindObject(session.Handle()) != &session) return false;
            if (FSessions.LockObject(&session, 1, 0)) return true;
        }
        if (i >= waitCount) return false;
        SleepMs(waitTime);
    }
}

void TDataServer::SettleRelease(TBaseSession& session) {
    CountOffConnections(session.UserName(), !session.IncludeInScans(), false, session.TakeUnsettledRelease());
}

void TDataServer::CountOffConnections(const std::string& user, bool admin, bool unbound, bool released) {
    // Each connection is counted off once, by whoever unbinds it: a disconnect, or the holder of
    // the lock after a connection let go on its own.
    if (user.empty() || admin) return;
    if (unbound) FConfiguration.DisconnectUser(user);
    if (released) FConfiguration.DisconnectUser(user);
}

void TDataServer::UnlockSession(TBaseSession& session) {
    SettleRelease(session);
    std::shared_lock lock(FSessionsSection);
    FSessions.UnlockObject(&session);
}

bool TDataServer::FindSession(int32_t handle, TBaseSession*& session, int32_t clientThread,
                              const std::string& clientProcess, const std::string& clientUniqueID, bool cancel,
                              uint32_t waitTime, uint32_t waitCount, bool acquireLock) {
    for (uint32_t tries = 0;; ++tries) {
        TBaseSession* locked = nullptr;
        {
            std::shared_lock lock(FSessionsSection);
            auto* found = static_cast<TBaseSession*>(FSessions.FindObject(handle));
            if (!found) return false;
            if (!acquireLock) {
                session = found;
                return true;
            }
            if (FSessions.LockObject(found, 1, 0)) {
                if (!IdentityMatches(*found, clientThread, clientProcess, clientUniqueID)) {
                    FSessions.UnlockObject(found);
                    return false;
                }
                locked = found;
            } else if (cancel && IdentityMatches(*found, clientThread, clientProcess, clientUniqueID)) {
                // A reconnecting client whose old connection still runs a request: close that
                // connection so that its thread lets the session go.
                found->CancelProgress();
            }
        }
        if (locked) {
            SettleRelease(*locked);
            session = locked;
            return true;
        }
        if (tries >= waitCount) {
            TErrorContext context;
            context.SessionID = handle;
            RaiseError(kCannotLockSession, context);
        }
        SleepMs(waitTime);
    }
}

bool TDataServer::NextSession(int32_t& handle, TBaseSession*& session, uint32_t waitTime, uint32_t waitCount,
                              bool lock, int32_t exceptHandle) {
    uint32_t failures = 0;
    for (;;) {
        {
            std::shared_lock section(FSessionsSection);
            int32_t h = handle;
            THandleObject* object = nullptr;
            for (;;) {
                if (!FSessions.NextObject(h, object)) return false;
                if (object && static_cast<TBaseSession*>(object)->IncludeInScans()) break;
            }
            auto* found = static_cast<TBaseSession*>(object);
            if (!lock || h == exceptHandle || FSessions.LockObject(found, 1, 0)) {
                handle = h;
                session = found;
                return true;
            }
        }
        if (++failures > waitCount) {
            TErrorContext context;
            context.SessionID = handle;
            RaiseError(kCannotLockSession, context);
        }
        SleepMs(waitTime);
    }
}

// ---- Connecting and logging in -------------------------------------------------------------------

TServerSession* TDataServer::ConnectServerSession(TBaseThread& thread) {
    auto* session = new TServerSession(*this, true);
    try {
        session->SetUserName({});
        // The engine asks the client for a table password it lacks; a reconnection points the
        // hook at the new thread (CheckCallbacks).
        if (dynamic_cast<TServerThread*>(&thread))
            session->DataSession().SetPasswordCallback(&thread, TServerThread::PasswordCallback);
        session->Connect(thread);
        session->DisplayConnect();
        {
            std::lock_guard lock(FMemoryFoldersSection);
            FMemoryFolders.insert(session->MemoryFolder());
        }
        // The session's in-memory tables, statements and results hold no more than the
        // configuration allows, also while the session waits for a reconnect; the memory goes back
        // with the session. Its user's budget takes it over at the login.
        session->SetMemoryBudget(std::make_shared<TMemoryBudget>(
            FConfiguration.SessionMemoryLimit(), FServerMemory, "the session's statements, results and in-memory tables"));
        GetFileRegistry().SetMemoryBudget(session->MemoryFolder(), session->MemoryBudget());
    } catch (...) {
        session->SetReleaseLockOnFree(true);
        delete session;
        throw;
    }
    return session;
}

TAdminSession* TDataServer::ConnectAdminSession(TBaseThread& thread) {
    auto* session = new TAdminSession(*this, true);
    try {
        session->SetUserName({});
        session->Connect(thread);
        session->DisplayConnect();
    } catch (...) {
        session->SetReleaseLockOnFree(true);
        delete session;
        throw;
    }
    return session;
}

TServerSession* TDataServer::AcquireServerSession(int32_t handle, bool acquireLock) {
    TBaseSession* session = nullptr;
    if (!FindSession(handle, session, 0, {}, {}, false, kWaitTime, FSettings.SessionLockTries, acquireLock))
        return nullptr;
    auto* server = dynamic_cast<TServerSession*>(session);
    if (!server && acquireLock) session->Unlock();
    return server;
}

TAdminSession* TDataServer::AcquireAdminSession(int32_t handle, bool acquireLock) {
    TBaseSession* session = nullptr;
    if (!FindSession(handle, session, 0, {}, {}, false, kWaitTime, FSettings.SessionLockTries, acquireLock))
        return nullptr;
    auto* admin = dynamic_cast<TAdminSession*>(session);
    if (!admin && acquireLock) session->Unlock();
    return admin;
}

TBaseSession* TDataServer::LockSessionOfClient(TBaseThread& thread, int32_t handle) {
    // Only the client that holds the session's unique ID may take it over: a process text and a
    // thread number are the client's own claims and easily guessed.
    if (handle == 0 || thread.ClientUniqueID().empty()) return nullptr;
    TBaseSession* session = nullptr;
    if (!FindSession(handle, session, thread.ClientThread(), thread.ClientProcess(), thread.ClientUniqueID(), true,
                     kWaitTime, FSettings.SessionLockTries, true))
        return nullptr;
    return session;
}

bool TDataServer::ReconnectServerSession(TBaseThread& thread, int32_t handle, TServerSession*& result,
                                         bool& userLimit, std::string& user) {
    result = nullptr;
    userLimit = false;
    TBaseSession* session = LockSessionOfClient(thread, handle);
    if (!session) return false;
    auto* server = dynamic_cast<TServerSession*>(session);
    if (!server) {
        session->Unlock();
        return false;
    }
    // The user's connection is counted before the session is bound, so that a refusal leaves
    // nothing to undo.
    if (!server->UserName().empty() && !FConfiguration.CheckUserMaxConnections(server->UserName())) {
        server->Unlock();
        userLimit = true;
        return false;
    }
    try {
        server->DataSession().CheckCallbacks(&thread);
        server->Connect(thread);
        server->DisplayReconnect();
    } catch (...) {
        server->Unlock();
        throw;
    }
    user = server->UserName();
    server->Unlock();
    result = server;
    return true;
}

bool TDataServer::ReconnectAdminSession(TBaseThread& thread, int32_t handle, TAdminSession*& result) {
    result = nullptr;
    TBaseSession* session = LockSessionOfClient(thread, handle);
    if (!session) return false;
    auto* admin = dynamic_cast<TAdminSession*>(session);
    if (!admin) {
        session->Unlock();
        return false;
    }
    try {
        admin->Connect(thread);
        admin->DisplayReconnect();
    } catch (...) {
        admin->Unlock();
        throw;
    }
    admin->Unlock();
    result = admin;
    return true;
}

std::shared_ptr<TMemoryBudget> TDataServer::UserBudget(TUserBudgets& budgets, const std::string& user, int64_t limit,
                                                      const std::shared_ptr<TMemoryBudget>& parent,
                                                      const std::string& name) {
    std::string key = user;
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    std::lock_guard lock(FUserBudgetsSection);
    std::erase_if(budgets, [](const auto& entry) { return entry.second.expired(); });
    std::weak_ptr<TMemoryBudget>& kept = budgets[key];
    if (auto budget = kept.lock()) return budget;
    auto budget = std::make_shared<TMemoryBudget>(limit, parent, name);
    kept = budget;
    return budget;
}

std::shared_ptr<TMemoryBudget> TDataServer::UserMemoryBudget(const std::string& user) {
    auto budget =
        UserBudget(FUserMemory, user, FConfiguration.UserMemoryLimit(), FServerMemory, "the sessions of user " + user);
    // One more user working: every user's share changes.
    const int64_t share = UserShare();
    std::lock_guard lock(FUserBudgetsSection);
    for (const auto& [key, kept] : FUserMemory)
        if (auto b = kept.lock()) b->SetLimit(share);
    return budget;
}

int64_t TDataServer::UserShare() {
    int64_t users = 0;
    {
        std::lock_guard lock(FUserBudgetsSection);
        for (const auto& [key, kept] : FUserMemory) users += kept.expired() ? 0 : 1;
    }
    const int64_t server = FServerMemory->Limit();
    return std::max(std::min(FConfiguration.UserMemoryLimit(), server), server / std::max<int64_t>(users, 1));
}

int64_t TDataServer::WorkBuffersKeptBytes() const { return FKeptWorkBuffers->Bytes(); }

void TDataServer::CheckMemory(TServerSession& session) {
    const std::shared_ptr<TMemoryBudget>& budget = session.MemoryBudget();
    if (!budget) return;
    // Each thread passes its counts up to the user's and the server's in steps: the work being
    // checked is counted there whole first.
    TTrackedScope::PassUpPending();
    budget->NotePeak();
    const std::shared_ptr<TMemoryBudget> user = budget->Parent();
    const bool ownUser = user && user != FServerMemory;
    // A user's share is read again only when he holds past it (it grows as users leave).
    if (ownUser && user->Used() > user->Limit()) user->SetLimit(UserShare());
    // Memory no work uses goes first: past the server's bound, the kept work buffers; past the
    // seven eighths that memory able to go to disk may take, what the allocator keeps of what was
    // freed (given back at most every 100 ms: it walks the whole heap).
    const int64_t serverHolds = FServerMemory->Used(), bound = FServerMemory->Limit();
    if (serverHolds > bound) DropWorkBuffers();
    if (serverHolds > bound - bound / 8) {
        const int64_t now = platform::MonotonicMilliseconds();
        int64_t last = FHeapGivenBackAt.load(std::memory_order_relaxed);
        if (now - last >= 100 && FHeapGivenBackAt.compare_exchange_strong(last, now, std::memory_order_relaxed))
            platform::ReleaseFreeMemory();
    }
    // Results whose memory can go to disk go there before anything is refused.
    if (budget->Used() > budget->Limit() || (ownUser && user->Used() > user->Limit()) ||
        FServerMemory->Used() > FServerMemory->Limit())
        session.LeaveResultMemory();
    if (budget->Used() > budget->Limit()) TServerSession::RaiseMemoryLimit(*budget);
    if (!user) return;
    int64_t holds = budget->Used();
    if (ownUser) {
        if (user->Used() > user->Limit()) TServerSession::RaiseMemoryLimit(*user);
        holds = user->Used();
    }
    const int64_t all = FServerMemory->Used();
    if (all <= FServerMemory->Limit()) return;
    int64_t users = 0;
    {
        std::lock_guard lock(FUserBudgetsSection);
        for (const auto& [key, kept] : FUserMemory) users += kept.expired() ? 0 : 1;
    }
    if (holds * std::max<int64_t>(users, 1) >= all) TServerSession::RaiseMemoryLimit(*FServerMemory);
}

int64_t TDataServer::UsersWithSessions() {
    int64_t users = 0;
    std::lock_guard lock(FUserBudgetsSection);
    for (const auto& [key, kept] : FUserMemory) users += kept.expired() ? 0 : 1;
    return std::max<int64_t>(users, 1);
}

const TMemoryBudget* TDataServer::RoomRefuser(TServerSession& session, int64_t bytes) {
    const std::shared_ptr<TMemoryBudget>& budget = session.MemoryBudget();
    const auto held = [](const TMemoryBudget& b) { return b.Used() + b.Reserved(); };
    const auto fits = [&](const TMemoryBudget& b) { return held(b) + bytes <= b.Limit(); };
    if (!fits(*budget)) return budget.get();
    const std::shared_ptr<TMemoryBudget> user = budget->Parent();
    const bool ownUser = user && user != FServerMemory;
    if (ownUser && !fits(*user)) {
        // A user's share grows as others leave.
        user->SetLimit(UserShare());
        if (!fits(*user)) return user.get();
    }
    if (!user || fits(*FServerMemory)) return nullptr;
    // Past the server's bound: refused only when the user (or the session without one) would
    // then hold at least an even share of what the sessions hold; one who holds less is not
    // refused for what others hold, who are refused instead.
    const int64_t holds = held(ownUser ? *user : *budget) + bytes;
    const int64_t all = held(*FServerMemory) + bytes;
    return holds * UsersWithSessions() >= all ? FServerMemory.get() : nullptr;
}

int64_t TDataServer::TakeRoomUpTo(TServerSession& session, int64_t bytes, int64_t least) {
    const std::shared_ptr<TMemoryBudget>& budget = session.MemoryBudget();
    // Only where the process measures what its holders allocate: elsewhere the bounds count only
    // what holders charge, which a block read for a reply never is, so it has no room to ask for.
    if (!budget || bytes < kRoomAfter || !TMemoryTracker::Measuring()) return 0;
    least = std::clamp<int64_t>(least, 1, bytes);
    // What this thread counted so far is seen where the room is judged.
    TTrackedScope::PassUpPending();
    std::unique_lock lock(FRoomSection);
    const TMemoryBudget* refuser = RoomRefuser(session, bytes);
    if (refuser) {
        // Memory no work uses goes first, and results that can go to disk, once.
        lock.unlock();
        if (FServerMemory->Used() > FServerMemory->Limit() - FServerMemory->Limit() / 8) DropWorkBuffers();
        session.LeaveResultMemory();
        lock.lock();
        refuser = RoomRefuser(session, bytes);
    }
    int64_t given = bytes;
    while (refuser && given > least) {
        given = std::max(least, given / 2);
        refuser = RoomRefuser(session, given);
    }
    if (refuser) {
        lock.unlock();
        TServerSession::RaiseMemoryLimit(*refuser);
    }
    budget->ReserveAnyway(given);
    return given;
}

int64_t TDataServer::TakeRoom(TServerSession& session, int64_t bytes) { return TakeRoomUpTo(session, bytes, bytes); }

void TDataServer::GiveRoomBack(TServerSession& session, int64_t bytes) {
    if (bytes <= 0 || !session.MemoryBudget()) return;
    // The block set aside for is counted by the allocator by now: seen there before the room goes.
    TTrackedScope::PassUpPending();
    session.MemoryBudget()->Unreserve(bytes);
}

std::shared_ptr<TMemoryBudget> TDataServer::UserTemporaryBudget(const std::string& user) {
    return UserBudget(FUserTemporary, user, FConfiguration.UserTemporaryLimit(), nullptr,
                      "the temporary files of user " + user);
}

void TDataServer::LoginServerSession(TServerSession& session, const std::string& user) {
    if (session.MemoryBudget()) session.MemoryBudget()->SetParent(UserMemoryBudget(user));
    session.SetTemporaryBudget(UserTemporaryBudget(user));
    session.SetUserName(user);
    session.DataSession().SetName(user + "_" + std::to_string(session.Handle()));
    session.DataSession().SetUserName(user);
    session.DisplayLogin();
}

void TDataServer::LoginAdminSession(TAdminSession& session, const std::string& user) {
    session.SetUserName(user);
    session.DisplayLogin();
}

// ---- Disconnecting and removing ------------------------------------------------------------------

void TDataServer::LogSessionEvent(uint8_t category, uint8_t eventType, const std::string& text,
                                  const TBaseThread* thread, const std::string& user, const std::string& address,
                                  int32_t session, int32_t requestCode) {
    try {
        // The thread may serve another connection than the caller's: its fields are read as a copy
        // taken under its lock.
        TConnectionIdentity identity;
        if (thread)
            identity = thread->Identity();
        else
            identity.ClientAddress = address;
        FLog.LogEvent(LocalNow(), category, eventType, text, kEngineVersion, identity.ClientVersion,
                      identity.ClientAddress, identity.ClientEncrypted, user,
                      requestCode >= 0 ? static_cast<uint16_t>(requestCode) : thread ? thread->RequestCode() : 0,
                      identity.ThreadID, session);
    } catch (...) {
        // The host's log failing must not stop the server's work.
    }
}

void TDataServer::CountConnectionWithoutLogin(const std::string& address) {
    TellConnectionsWithoutLogin(false);
    std::lock_guard lock(FWithoutLoginSection);
    TWithoutLogin& counted = FWithoutLogin[address];
    if (counted.Count++ == 0) counted.Since = platform::MonotonicMilliseconds();
}

void TDataServer::TellConnectionsWithoutLogin(bool all) {
    std::vector<std::pair<std::string, int>> told;
    {
        std::lock_guard lock(FWithoutLoginSection);
        const int64_t now = platform::MonotonicMilliseconds();
        for (auto it = FWithoutLogin.begin(); it != FWithoutLogin.end();) {
            if (all || now - it->second.Since >= kWithoutLoginIntervalMs) {
                told.emplace_back(it->first, it->second.Count);
                it = FWithoutLogin.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const auto& [address, count] : told)
        LogSessionEvent(lcInformation, leDisconnect,
                        std::to_string(count) + " connections without a login from " + address, nullptr, {}, address,
                        0);
}

void TDataServer::LogSessionEnd(TBaseSession& session, bool admin, const std::string& user, int32_t handle,
                                bool logout) {
    session.WithThread([&](const TBaseThread* thread) {
        if (thread && user.empty() && !logout)
            CountConnectionWithoutLogin(thread->Identity().ClientAddress);
        else if (thread)
            LogSessionEvent(lcInformation, leDisconnect, admin ? "Admin connection closed" : "Connection closed",
                            thread, user, {}, handle);
        if (logout && !user.empty())
            LogSessionEvent(lcInformation, leLogout, admin ? "Admin logout" : "Logout", thread, user, {}, handle);
    });
}

void TDataServer::FreeSession(TBaseSession* session, const std::string& failureText, const std::string& user,
                              const std::string& address) {
    const int32_t handle = session->Handle();
    const bool server = session->IncludeInScans();
    const std::string memory = server ? static_cast<TServerSession*>(session)->MemoryFolder() : std::string();
    int64_t held = 0;
    if (server)
        if (const auto& budget = static_cast<TServerSession*>(session)->MemoryBudget())
            held = std::max(budget->Used(), budget->Peak());
    SettleRelease(*session);
    try {
        {
            std::unique_lock lock(FSessionsSection);
            FSessions.RemoveObject(session, true);
        }
        delete session;
    } catch (const std::exception& e) {
        LogSessionEvent(lcError, leDisconnect, failureText + " [" + e.what() + "]", nullptr, user, address, handle);
    }
    if (server) {
        DeleteSessionMemoryFiles(memory, false);
        GetFileRegistry().SetMemoryBudget(memory, nullptr);
        std::lock_guard lock(FMemoryFoldersSection);
        FMemoryFolders.erase(memory);
    }
    // What a session that held much took in the heap (thousands of small blocks the allocator
    // would keep) goes back to the system with it; what sessions that held little took goes back
    // at the next sweep, together with what their connections freed as they ended (the walk of
    // the heap costs more than a logout).
    if (held >= kGiveBackAfterBytes)
        platform::ReleaseFreeMemory();
    else
        FSessionsEnded.fetch_add(1, std::memory_order_relaxed);
}

TBaseSession* TDataServer::LockSessionOfKind(int32_t handle, bool admin, const TBaseThread* owner) {
    if (handle == 0) return nullptr;
    TBaseSession* session = nullptr;
    // A session of the other kind is not touched: cancelling it could close the connection of
    // the very request that asks (an administrator naming its own session).
    {
        std::shared_lock lock(FSessionsSection);
        auto* found = static_cast<TBaseSession*>(FSessions.FindObject(handle));
        if (!found || found->IncludeInScans() == admin) return nullptr;
        // An ending connection may hold the handle of a session removed meanwhile, which a new
        // client's session may have taken: that one is not its to wait for.
        if (owner && found->Thread() != owner) return nullptr;
    }
    // An ending connection never cancels: the connection it would close is its own, or, once the
    // handle has passed to another session, a stranger's.
    if (!FindSession(handle, session, 0, {}, {}, owner == nullptr, kWaitTime, FSettings.SessionLockTries, true))
        return nullptr;
    if (session->IncludeInScans() == admin) {
        session->Unlock();
        return nullptr;
    }
    return session;
}

bool TDataServer::DisconnectSession(int32_t handle, bool admin, const TBaseThread* owner) {
    TBaseSession* session = LockSessionOfKind(handle, admin, owner);
    if (!session) return false;
    if (owner && session->Thread() != owner) {
        session->Unlock();
        return false;
    }
    const std::string user = session->UserName();
    LogSessionEnd(*session, admin, user, handle, false);
    const std::string lastAddress = session->LastAddress();
    CountOffConnections(user, admin, session->Disconnect(owner == nullptr), session->TakeUnsettledRelease());
    if (user.empty()) {
        session->SetReleaseLockOnFree(true);
        FreeSession(session, "Internal error removing session", user, lastAddress);
    } else if (!admin && static_cast<TServerSession*>(session)->HoldsLocks()) {
        // What it holds would make other users wait until the session expired: it is dead now,
        // and its transactions roll back.
        RemoveDeadSession(session, handle);
    } else {
        session->Unlock();
        if (!admin) TrimDeadSessions(user);
    }
    return true;
}

bool TDataServer::DisconnectServerSession(int32_t handle) { return DisconnectSession(handle, false, nullptr); }
bool TDataServer::DisconnectAdminSession(int32_t handle) { return DisconnectSession(handle, true, nullptr); }

void TDataServer::EndConnection(int32_t handle, bool admin, const TBaseThread& thread) {
    if (handle == 0) return;
    auto release = [&] {
        std::shared_lock lock(FSessionsSection);
        if (auto* session = static_cast<TBaseSession*>(FSessions.FindObject(handle))) session->ReleaseThread(thread);
    };
    try {
        DisconnectSession(handle, admin, &thread);
    } catch (...) {
        release();
        throw;
    }
    release();
}

bool TDataServer::RemoveSessionByHandle(int32_t handle, bool admin) {
    TBaseSession* session = LockSessionOfKind(handle, admin);
    if (!session) return false;
    const std::string user = session->UserName();
    LogSessionEnd(*session, admin, user, handle, true);
    const std::string lastAddress = session->LastAddress();
    session->SetUserName({});
    CountOffConnections(user, admin, session->Disconnect(true), session->TakeUnsettledRelease());
    session->SetReleaseLockOnFree(true);
    FreeSession(session, "Internal error removing session", user, lastAddress);
    return true;
}

bool TDataServer::RemoveServerSession(int32_t handle) { return RemoveSessionByHandle(handle, false); }
bool TDataServer::RemoveAdminSession(int32_t handle) { return RemoveSessionByHandle(handle, true); }

// ---- Sweeps --------------------------------------------------------------------------------------

void TDataServer::DeleteSessionMemoryFiles(const std::string& memoryFolder, bool onlyWhenUnused) {
    if (memoryFolder.empty()) return;
    if (onlyWhenUnused) {
        std::shared_lock lock(FSessionsSection);
        int32_t handle = 0;
        THandleObject* object = nullptr;
        while (FSessions.NextObject(handle, object)) {
            auto* s = static_cast<TBaseSession*>(object);
            if (s->IncludeInScans() && static_cast<TServerSession*>(s)->MemoryFolder() == memoryFolder) return;
        }
    }
    TFileRegistry& registry = GetFileRegistry();
    std::vector<std::string> names;
    try {
        registry.GetFileNames(true, "*", true, true, names);
    } catch (...) {
        return;
    }
    const std::string prefix1 = memoryFolder + "/", prefix2 = memoryFolder + "\\";
    for (const std::string& name : names) {
        if (name.size() <= prefix1.size()) continue;
        const std::string head = name.substr(0, prefix1.size());
        if (!SameTextNoCase(head, prefix1) && !SameTextNoCase(head, prefix2)) continue;
        try {
            registry.DeleteFile(name, true);  // an open file stays
        } catch (...) {
            // A file that cannot be deleted now is tried again at the next sweep.
        }
    }
}

void TDataServer::DeleteRemoteMemoryFiles() {
    std::set<std::string> folders;
    {
        std::lock_guard lock(FMemoryFoldersSection);
        folders = FMemoryFolders;
    }
    for (const std::string& f : folders) DeleteSessionMemoryFiles(f);
}

// Dead administration sessions are kept for a reconnect like the main server's, and expire by
// the same rules, so that they cannot fill the table both servers share.
void TDataServer::CheckDeadAdminSessions() {
    const uint16_t maxDead = FConfiguration.MaxDeadSessions();
    const uint16_t expires = FConfiguration.DeadSessionExpires();
    std::vector<int32_t> remove;
    {
        std::shared_lock lock(FSessionsSection);
        int32_t handle = 0, dead = 0;
        THandleObject* object = nullptr;
        while (FSessions.NextObject(handle, object)) {
            auto* s = static_cast<TBaseSession*>(object);
            if (s->IncludeInScans() || s->Connected()) continue;
            ++dead;
            const double age = (FClock() - s->LastConnected()) * 86400.0;
            if (dead > maxDead || (expires != 0 && std::floor(age) > expires)) remove.push_back(handle);
        }
    }
    for (int32_t handle : remove) {
        TBaseSession* session = nullptr;
        if (!FindSession(handle, session, 0, {}, {}, false, kWaitTime, 1, true)) continue;
        if (session->IncludeInScans() || session->Connected()) {
            session->Unlock();
            continue;
        }
        const std::string user = session->UserName();
        const std::string address = session->LastAddress();
        LogSessionEvent(lcWarning, leDeadSession, "Dead session removed", nullptr, user, address, handle);
        session->SetReleaseLockOnFree(true);
        FreeSession(session, "Internal error removing dead session", user, address);
    }
}

void TDataServer::RemoveDeadSession(TBaseSession* session, int32_t handle) {
    const std::string user = session->UserName();
    const std::string address = session->LastAddress();
    session->DisplayLogout();
    LogSessionEvent(lcWarning, leDeadSession, "Dead session removed", nullptr, user, address, handle);
    session->SetReleaseLockOnFree(true);
    FreeSession(session, "Internal error removing dead session", user, address);
}

void TDataServer::CheckDeadSessions() {
    TellConnectionsWithoutLogin(false);
    // The heap goes back after sessions ended, and at a few sweeps after: what their connections
    // free as they end may come after a sweep, and many sessions ending on a busy machine end over
    // several. An idle server's walk of its heap costs little.
    constexpr int kSweepsGivingBack = 4;
    if (FSessionsEnded.exchange(0, std::memory_order_relaxed) > 0)
        FSweepsGivingBack.store(kSweepsGivingBack, std::memory_order_relaxed);
    if (FSweepsGivingBack.load(std::memory_order_relaxed) > 0) {
        FSweepsGivingBack.fetch_sub(1, std::memory_order_relaxed);
        platform::ReleaseFreeMemory();
    }
    try {
        CheckDeadAdminSessions();
    } catch (...) {
        // A failed sweep of the administration sessions must not stop that of the main server's.
    }
    try {
        if (GetServerSessionCount() == 0) {
            // Only the in-memory files of remote clients: the host's own sessions may use others.
            DeleteRemoteMemoryFiles();
            return;
        }
        const uint16_t maxDead = FConfiguration.MaxDeadSessions();
        const uint16_t expires = FConfiguration.DeadSessionExpires();
        // A session held by a long request ends the sweep after a few rescans; the next tick retries.
        bool removed = true;
        int lockFailures = 0;
        while (removed && lockFailures < 10) {
            removed = false;
            int32_t handle = 0, dead = 0;
            TBaseSession* session = nullptr;
            try {
                while (NextSession(handle, session, kWaitTime, 100, true, 0)) {
                    if (session->Connected()) {
                        session->Unlock();
                        continue;
                    }
                    ++dead;
                    const double age = (FClock() - session->LastConnected()) * 86400.0;
                    if (dead > maxDead || (expires != 0 && std::floor(age) > expires)) {
                        RemoveDeadSession(session, handle);
                        removed = true;
                        break;
                    }
                    session->Unlock();
                }
            } catch (const EEngineError&) {
                removed = true;  // a session could not be locked: scan again
                ++lockFailures;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
    } catch (...) {
        // The sweep never raises.
    }
}

void TDataServer::CheckScheduledEvents() {
    try {
        FEvents->CheckScheduledEvents();
    } catch (...) {
        // The event check runs on a timer thread: a failure waits for the next minute's check.
    }
}

}  // namespace korvel
