#pragma once
// The data server: the main server, which serves remote sessions, and the administration server,
// each a listening socket with its connection threads; the session table both share, with its
// reader/writer section and slot locks; connecting, reconnecting, logging in, disconnecting and
// removing sessions; the dead-session sweep and the scheduled events run by timers; and the
// information calls of the administration.
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>

#include "engine/core/engine/server_admin.h"
#include "engine/lib/support/handles.h"
#include "engine/server/connection/base_session.h"
#include "engine/server/connection/connection_server.h"
#include "engine/server/connection/login_guard.h"
#include "engine/server/events/scheduled_events.h"

namespace korvel {

class TAdminSession;
class TMemoryBudget;
class TMemoryTracker;
class TBaseThread;
class TConfiguration;
class TServerLog;
class TServerSession;
class TThreadTimer;

// The host's notifications. Each may be empty. The object the connect notification returns is
// kept with the session and handed to the later ones; the logout notification may clear it.
struct TServerHooks {
    std::function<void()> Start;
    std::function<void()> Stop;
    std::function<std::shared_ptr<void>(bool encrypted, const std::string& address)> Connect;
    std::function<void(bool encrypted, const std::string& address, const std::shared_ptr<void>& userData)> Reconnect;
    std::function<void(const std::string& user, const std::shared_ptr<void>& userData)> Login;
    std::function<void(std::shared_ptr<void>& userData)> Logout;
    std::function<void(const std::shared_ptr<void>& userData, const std::string& lastAddress)> Disconnect;
};

struct TDataServerSettings {
    std::string Name;
    std::string Description;
    std::string MainAddress;
    uint16_t MainPort = 0;
    int MainThreadCacheSize = 10;
    std::string AdminAddress;
    uint16_t AdminPort = 0;
    int AdminThreadCacheSize = 1;
    bool EncryptedOnly = false;
    std::string EncryptionPassword;
    // Connections accepted beyond the configured maximum and those waiting for a login, so that
    // they can be told why they are refused, and so that connections whose logout the server is
    // still finishing do not crowd out new clients; the administration server takes at most this
    // many beyond those waiting for a login.
    int ConnectionSlack = 64;
    // A fixed cap of the main server's connections instead (0: the configured maximum + slack).
    int MainConnectionCap = 0;
    // Connections whose client has not logged in, on either server.
    TPreLoginLimits PreLogin;
    // The slowing down of repeated failed logins, on either server.
    TLoginGuardSettings LoginGuard;
    // Timers; tests run the sweep and the event check by hand with the timers off.
    bool StartTimers = true;
    // Tries, 10 ms apart, at a session's lock before a request gives up on it (tests shorten it).
    uint32_t SessionLockTries = 3000;
    // Milliseconds a request waits for the client's answer to a callback a program answers (a
    // filter's question, a progress report that may stop the work) before the connection is
    // closed: what the request holds meanwhile (read locks, a transaction) holds other users up
    // for no longer. A question a person answers waits the connection's time-out.
    int32_t CallbackWaitMs = 10000;
    // Bytes of requests the connections of both servers hold together beyond a megabyte each, as
    // the bytes arrive and when a compressed request inflates (up to the message limit).
    int64_t SharedMessageBytes = 256 << 20;
    // Of those, the most the connections of one user hold together: enough for one request of the
    // largest size, and (by default) three quarters left for the other users.
    int64_t UserMessageBytes = 64 << 20;
    // Milliseconds a request whose bytes began to arrive may go without a further byte before its
    // connection is closed (the whole request must also arrive within the time-out).
    int32_t RequestStallMs = 10000;
    // Slots of the session table, shared by both servers (tests lower it to fill it).
    int32_t SessionTableSize = 4096;
    TServerHooks Hooks;
};

// Information about one main-server session.
using TServerSessionInfo = TServerSessionDetails;

// A request a connection thread of the main server runs, as a stop sees it: whom it is for, what it
// is, how far it has come, and whether a write of it has landed (then it runs to its end).
struct TRunningRequest {
    int32_t Session = 0;
    std::string User;
    uint16_t Code = 0;
    int64_t Since = 0;          // monotonic ms
    std::string What;           // a statement's text; under the server's section of running requests
    std::atomic<int> Percent{-1};  // of the rows it walks, -1 while unknown
    std::atomic<bool> Landed{false};
};

class TDataServer : public ISessionTable {
public:
    using TClock = std::function<double()>;

    // The configuration must have been read; the server keeps references to engine, log and
    // configuration, which outlive it. Both servers stay stopped.
    TDataServer(TDataEngine& engine, TServerLog& log, TConfiguration& configuration,
                const TDataServerSettings& settings, TScheduledEvents::THook eventHook = nullptr,
                TClock clock = nullptr);
    ~TDataServer() override;
    TDataServer(const TDataServer&) = delete;
    TDataServer& operator=(const TDataServer&) = delete;

    TDataEngine& Engine() { return FEngine; }
    TServerLog& Log() { return FLog; }
    TConfiguration& Configuration() { return FConfiguration; }
    const std::string& Name() const { return FSettings.Name; }
    const std::string& Description() const { return FSettings.Description; }
    bool EncryptedOnly() const { return FSettings.EncryptedOnly; }
    double Now() const { return FClock(); }
    const TServerHooks& Hooks() const { return FSettings.Hooks; }
    const std::string& MainAddress() const { return FSettings.MainAddress; }
    const std::string& AdminAddress() const { return FSettings.AdminAddress; }
    int32_t MainThreadCacheSize() const { return FSettings.MainThreadCacheSize; }
    int32_t AdminThreadCacheSize() const { return FSettings.AdminThreadCacheSize; }

    // Starting and stopping; false when the socket cannot be bound (logged). A stop stops every
    // running request that has not landed a write (its work undone, as when its client leaves),
    // waits for those that have, and logs once each request it waits for and how far it is.
    bool StartMainServer();
    void StopMainServer();
    bool StartAdminServer();
    void StopAdminServer();
    bool MainStarted() const { return !FStopped.load(); }
    uint16_t MainPort() const;
    uint16_t AdminPort() const;

    double GetUTCDateTime() const;
    // -1 while the main server is stopped, else whole seconds since it started.
    int64_t GetUpTime() const;
    double GetMemoryUsage() const { return 0.0; }
    int32_t GetServerSessionCount();
    int32_t GetConnectedServerSessionCount();
    // The shared bytes of requests no connection holds now.
    int64_t MessageBytesLeft() { return FMessageBudget.Left(); }
    // sessionNum counts from 1 in handle order; false beyond the count.
    bool GetServerSessionInfo(int32_t sessionNum, TServerSessionInfo& info);
    // Whether another user may log in: connections without a login have a limit of their own and
    // do not count here.
    bool CheckMaxConnections();
    TLoginGuard& LoginGuard() { return *FLoginGuard; }
    TConnectionServer& MainConnections() { return *FMainServer; }
    TConnectionServer& AdminConnections() { return *FAdminServer; }

    // Sessions.
    TServerSession* ConnectServerSession(TBaseThread& thread);
    TAdminSession* ConnectAdminSession(TBaseThread& thread);
    TServerSession* AcquireServerSession(int32_t handle, bool acquireLock);
    TAdminSession* AcquireAdminSession(int32_t handle, bool acquireLock);
    // userLimit is set (and false returned) when the session's user has no connection left; the
    // session is then left as it was.
    // user receives the session's user name.
    bool ReconnectServerSession(TBaseThread& thread, int32_t handle, TServerSession*& session, bool& userLimit,
                                std::string& user);
    bool ReconnectAdminSession(TBaseThread& thread, int32_t handle, TAdminSession*& session);
    void LoginServerSession(TServerSession& session, const std::string& user);
    void LoginAdminSession(TAdminSession& session, const std::string& user);
    bool DisconnectServerSession(int32_t handle);
    bool DisconnectAdminSession(int32_t handle);
    // A connection thread lets go of the session it served (as it ends, or connects again): the
    // session is disconnected while it is still that thread's (one removed meanwhile may have left
    // its handle to another client's), and in any case keeps no pointer to the thread, even when
    // its lock cannot be had.
    void EndConnection(int32_t handle, bool admin, const TBaseThread& thread);
    bool RemoveServerSession(int32_t handle);
    bool RemoveAdminSession(int32_t handle);

    // The sweep of dead sessions (run by its timer every DeadSessionInterval seconds).
    void CheckDeadSessions();
    // The per-minute test of the scheduled events.
    void CheckScheduledEvents();
    TScheduledEvents& ScheduledEvents() { return *FEvents; }
    // Sets the sweep's interval from the configuration (at least one second).
    void ApplyDeadSessionInterval();

    // Deletes the unopened in-memory files of one server session's "Memory" database (the folder
    // TServerSession::MemoryFolder names); with onlyWhenUnused, nothing while that session is in
    // the table.
    void DeleteSessionMemoryFiles(const std::string& memoryFolder, bool onlyWhenUnused = true);

    // A log entry tied to a connection.
    // requestCode: the request the entry is of (-1: the one the thread serves now).
    void LogSessionEvent(uint8_t category, uint8_t eventType, const std::string& text, const TBaseThread* thread,
                         const std::string& user, const std::string& address, int32_t session,
                         int32_t requestCode = -1);

    // ISessionTable.
    void AddSession(TBaseSession& session, bool acquireLock) override;
    void RemoveSession(TBaseSession& session, bool releaseLock) override;
    bool TryLockSession(TBaseSession& session, uint32_t waitCount, uint32_t waitTime) override;
    void UnlockSession(TBaseSession& session) override;

    // Sessions of either kind in the table (tests: nothing leaks).
    int32_t SessionTableCount();

    // The folder of the server's own temporary files (its sessions' results and work tables), made
    // for it under a fresh name in the configured temporary folder, readable by the server's user
    // alone, and removed when the server ends; folders that servers since dead left there are
    // removed when one starts. Empty while it cannot be made: the main server then does not start.
    const std::string& WorkFolder() const { return FWorkFolder; }

    // What the sessions of one user (dead ones included) hold in memory together, within what
    // all sessions of the server hold (ServerMemoryBudget); made while a session of the user lives,
    // with the configuration's limits of that time.
    std::shared_ptr<TMemoryBudget> UserMemoryBudget(const std::string& user);
    // The same for the bytes the temporary files of a user's sessions take on disk.
    std::shared_ptr<TMemoryBudget> UserTemporaryBudget(const std::string& user);
    const std::shared_ptr<TMemoryBudget>& ServerMemoryBudget() const { return FServerMemory; }
    // What the work buffers kept between sorts hold (counted in ServerMemoryBudget).
    int64_t WorkBuffersKeptBytes() const;
    // The bound of one user's sessions: an even share of the server's bound among the users who
    // have sessions, and never less than the configured user bound (nor more than the server's).
    int64_t UserShare();
    // Raises the memory error (11016) when the session should take on no new work for what is
    // held: the session past its bound, its user past his share, or the server's sessions past the
    // server's bound while its user holds at least an even share of what they hold. A session
    // that holds little is never refused for what others hold.
    void CheckMemory(TServerSession& session);
    // A large block about to be taken for the session's request (a BLOB's value, a reply): sets
    // bytes aside in the session's, its user's and the server's bounds and gives the count set
    // aside, or raises 11016 naming the bound without room for them (nothing set aside). At the
    // server's bound only a session whose user would then hold at least an even share of what
    // the sessions hold is refused; another is given the room. Blocks below kRoomAfter are
    // not looked at (0). GiveRoomBack(session, n) gives back what was set aside.
    int64_t TakeRoom(TServerSession& session, int64_t bytes);
    // Like TakeRoom, for a reply that may be served in a smaller piece: the most of bytes, at
    // least least, that there is room for (set aside: what is given), or raises for least.
    int64_t TakeRoomUpTo(TServerSession& session, int64_t bytes, int64_t least);
    void GiveRoomBack(TServerSession& session, int64_t bytes);
    static constexpr int64_t kRoomAfter = int64_t{1} << 20;

private:
    friend class TServerThread;
    // Looks a session up; with AcquireLock takes its slot lock, checking the client identity given
    // (unique ID, else process and thread). Raises 10243 when the lock cannot be had.
    bool FindSession(int32_t handle, TBaseSession*& session, int32_t clientThread, const std::string& clientProcess,
                     const std::string& clientUniqueID, bool cancel, uint32_t waitTime, uint32_t waitCount,
                     bool acquireLock);
    bool NextSession(int32_t& handle, TBaseSession*& session, uint32_t waitTime, uint32_t waitCount, bool lock,
                     int32_t exceptHandle);
    // The session of handle, locked, when the thread's client holds its unique ID; nullptr otherwise.
    TBaseSession* LockSessionOfClient(TBaseThread& thread, int32_t handle);
    // The session of handle, locked, when it is of the kind asked for (admin or not); nullptr otherwise.
    // Without owner, a connection that holds the session meanwhile is closed (the way a long
    // request of a dead connection is stopped); with owner (the connection's own ending thread),
    // nothing is closed and only a session owner serves is waited for.
    TBaseSession* LockSessionOfKind(int32_t handle, bool admin, const TBaseThread* owner = nullptr);
    // With owner (the connection's own thread): only while the session is still owner's, and
    // without closing the connection; without: closing the serving connection.
    bool DisconnectSession(int32_t handle, bool admin, const TBaseThread* owner);
    // The lock holder's part of a connection that ended without the session's lock (see
    // TBaseSession::ReleaseThread): the user's connection is counted off.
    void SettleRelease(TBaseSession& session);
    void CountOffConnections(const std::string& user, bool admin, bool unbound, bool released);
    bool RemoveSessionByHandle(int32_t handle, bool admin);
    // Logs the closing of the session's connection, when it has one, and with logout the user's logout.
    void LogSessionEnd(TBaseSession& session, bool admin, const std::string& user, int32_t handle, bool logout);
    // A connection that ended without a login is counted for its address, not logged: one line a
    // minute per address tells how many there were. all: every count kept so far is told now.
    void CountConnectionWithoutLogin(const std::string& address);
    void TellConnectionsWithoutLogin(bool all);
    void FreeSession(TBaseSession* session, const std::string& failureText, const std::string& user,
                     const std::string& address);
    void DeleteRemoteMemoryFiles();
    // Logs a warning while the default administrator keeps its known password.
    void WarnOfDefaultAdministrator();
    // Logs and frees a dead main-server session the caller has locked.
    void RemoveDeadSession(TBaseSession* session, int32_t handle);
    // Frees the oldest dead sessions of a user beyond the user's connection limit (at least
    // kMinDeadSessionsPerUser), so that one user's dropped connections cannot fill the table.
    void TrimDeadSessions(const std::string& user);
    static constexpr size_t kMinDeadSessionsPerUser = 8;
    void CheckDeadAdminSessions();
    // A file of a database folder refused for having more than one name: the log says why, once a
    // minute for each file.
    void LogRefusedFile(const std::string& fileName);

    // The requests running on the main server's connections, for a stop to tell what it waits for.
    void EnterRequest(TRunningRequest& request);
    void LeaveRequest(TRunningRequest& request);
    void DescribeRequest(TRunningRequest& request, const std::string& what);
    // Logs each running request not logged yet that has landed a write (all of them when all),
    // once: what the stop waits for. Whether any request runs.
    bool TellRequestsWaitedFor(bool all);

    TDataEngine& FEngine;
    TServerLog& FLog;
    std::string FWorkFolder;
    std::string FWorkFolderError;  // why the work folder could not be made
    TConfiguration& FConfiguration;
    TDataServerSettings FSettings;
    TClock FClock;
    std::unique_ptr<TLoginGuard> FLoginGuard;
    TMessageBudget FMessageBudget{FSettings.SharedMessageBytes, FSettings.UserMessageBytes};
    std::unique_ptr<TConnectionServer> FMainServer;
    std::unique_ptr<TConnectionServer> FAdminServer;
    // Starting and stopping each server is one step at a time: administrators may ask for both at
    // once, on connections of their own.
    std::mutex FMainStartSection;
    std::mutex FAdminStartSection;
    std::atomic<bool> FStopped{true};
    std::atomic<double> FStartTime{0};
    // The ports served on (a restart keeps the one bound first); read by any connection thread.
    std::atomic<uint16_t> FMainPort{0};
    std::atomic<uint16_t> FAdminPort{0};
    THandleObjects FSessions{FSettings.SessionTableSize, true};
    std::shared_mutex FSessionsSection;
    // How long connections without a login from one address are counted before a line tells them.
    static constexpr int64_t kWithoutLoginIntervalMs = 60000;
    std::mutex FWithoutLoginSection;
    struct TWithoutLogin {
        int64_t Since = 0;  // monotonic ms: the first of the minute's connections
        int Count = 0;
    };
    std::map<std::string, TWithoutLogin> FWithoutLogin;  // by address
    std::mutex FMemoryFoldersSection;
    std::set<std::string> FMemoryFolders;  // the "Memory" folders of the server sessions
    std::shared_ptr<TMemoryBudget> FServerMemory;
    // What the work buffers kept between sorts hold, within the server's bound.
    TMemoryTracker* FKeptWorkBuffers = nullptr;
    // When the heap was last given back for the bound (monotonic milliseconds; -1000: never).
    std::atomic<int64_t> FHeapGivenBackAt{-1000};
    // Sessions that held little ended since the last sweep (which gives the heap back).
    std::atomic<int64_t> FSessionsEnded{0};
    // How many more sweeps give the heap back after sessions ended.
    std::atomic<int> FSweepsGivingBack{0};
    std::mutex FUserBudgetsSection;
    // Judging room and setting it aside are one step for the large blocks that ask at once.
    std::mutex FRoomSection;
    // The room a session's user has for bytes more: whether they fit within the session's bound,
    // the user's and the server's (what each holds and has set aside counted), and which refuses.
    const TMemoryBudget* RoomRefuser(TServerSession& session, int64_t bytes);
    int64_t UsersWithSessions();
    using TUserBudgets = std::map<std::string, std::weak_ptr<TMemoryBudget>>;  // by the user's name in upper case
    TUserBudgets FUserMemory, FUserTemporary;
    std::shared_ptr<TMemoryBudget> UserBudget(TUserBudgets& budgets, const std::string& user, int64_t limit,
                                              const std::shared_ptr<TMemoryBudget>& parent, const std::string& name);
    std::unique_ptr<TScheduledEvents> FEvents;
    std::unique_ptr<TThreadTimer> FDeadSessionTimer;
    std::unique_ptr<TThreadTimer> FScheduledEventTimer;
    // How long a stop lets running requests reach a point where they can stop before it says it
    // waits for them too.
    static constexpr int64_t kStopGraceMs = 2000;
    std::mutex FRunningSection;
    std::map<TRunningRequest*, bool> FRunning;  // each with whether a stop has told it
    std::mutex FRefusedFilesSection;
    std::map<std::string, std::chrono::steady_clock::time_point> FRefusedFiles;  // when each was logged
};

}  // namespace korvel
