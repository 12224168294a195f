#pragma once
// The base of the server-side session objects, which outlive a connection: a numbered object
// whose handle is the session ID clients see, kept in the server's session table (the table and
// its slot locks belong to the data server, reached through ISessionTable). A session is connected
// while a connection thread serves it; disconnected sessions of logged-in users stay in the table
// until the same client reconnects or they are removed.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "engine/lib/support/handles.h"

namespace korvel {

class TBaseSession;
class TBaseThread;

// What a session needs of the server's session table.
class ISessionTable {
public:
    virtual ~ISessionTable() = default;
    // Gives the session its handle; with AcquireLock the new session is locked for the caller.
    virtual void AddSession(TBaseSession& session, bool acquireLock) = 0;
    virtual void RemoveSession(TBaseSession& session, bool releaseLock) = 0;
    virtual bool TryLockSession(TBaseSession& session, uint32_t waitCount, uint32_t waitTime) = 0;
    virtual void UnlockSession(TBaseSession& session) = 0;
};

class TBaseSession : public THandleObject {
public:
    // Registers the session in the table and stamps it. includeInScans: a main-server session,
    // which the counts and lists of sessions take in (fixed before the table shows the session to
    // other threads, which may scan it while the derived part is still being built).
    TBaseSession(ISessionTable& owner, bool acquireLock, bool includeInScans = false);
    // Removes the session from the table, releasing its lock when ReleaseLockOnFree is set.
    ~TBaseSession() override;

    // Binds the session to the connection's thread and takes the client's declared values.
    virtual void Connect(TBaseThread& connectThread);
    // Unbinds the current connection, keeping the session; closeConnection closes it too (not
    // wanted by the connection's own thread, which goes on or is closing already). False when no
    // connection was bound.
    virtual bool Disconnect(bool closeConnection);
    virtual void DisplayConnect() {}
    virtual void DisplayReconnect() {}
    virtual void DisplayLogin() {}
    virtual void DisplayLogout() {}
    virtual void DisplayDisconnect() {}
    bool IncludeInScans() const { return FIncludeInScans; }

    // The slot lock: Lock raises 10243 ("Cannot lock the session (ID: %u)") when it cannot be had.
    void Lock(uint32_t waitCount, uint32_t waitTime);
    bool TryLock(uint32_t waitCount, uint32_t waitTime);
    void Unlock();
    // Closes the serving connection, if any, from any thread: the way a long request of a dead
    // connection is stopped.
    void CancelProgress();
    // The serving thread lets go of the session as it ends, whether or not it could take the
    // session's lock to disconnect it, so that the session never points at a thread that is gone.
    // False when the session was not served by thread. A connection let go of this way has not
    // been disconnected: TakeUnsettledRelease then says so once, to the next holder of the lock.
    bool ReleaseThread(const TBaseThread& thread);
    bool TakeUnsettledRelease() { return FUnsettledRelease.exchange(false); }
    // Runs fn with the serving thread (or nullptr), which cannot end meanwhile.
    template <class Fn>
    void WithThread(Fn&& fn) {
        std::lock_guard lock(FThreadSection);
        fn(static_cast<const TBaseThread*>(FThread.load(std::memory_order_relaxed)));
    }

    bool Connected() const { return FThread.load(std::memory_order_acquire) != nullptr; }
    // The serving thread, only to compare: see WithThread for using it.
    const TBaseThread* Thread() const { return FThread.load(std::memory_order_acquire); }
    double Created() const { return FCreated; }
    double LastConnected() const { return FLastConnected.load(std::memory_order_relaxed); }
    // Read by the session's own thread or under its lock; another thread that holds neither
    // (a scan of the session table) asks UserIs.
    const std::string& UserName() const { return FUserName; }
    void SetUserName(const std::string& value) {
        std::lock_guard lock(FUserNameSection);
        FUserName = value;
        FHasUser.store(!value.empty(), std::memory_order_release);
    }
    // Whether the session's user is this one, in any case; safe from any thread.
    bool UserIs(const std::string& user) const;
    // Whether a user is logged in; unlike UserName, readable without the session's lock.
    bool HasUser() const { return FHasUser.load(std::memory_order_acquire); }
    const std::string& UserAddress() const { return FUserAddress; }
    const std::string& LastAddress() const { return FLastAddress; }
    const std::string& UserUniqueID() const { return FUserUniqueID; }
    const std::string& UserProcess() const { return FUserProcess; }
    int32_t UserThread() const { return FUserThread; }
    bool IsEncrypted() const { return FIsEncrypted; }
    bool ReleaseLockOnFree() const { return FReleaseLockOnFree; }
    void SetReleaseLockOnFree(bool value) { FReleaseLockOnFree = value; }

protected:
    ISessionTable& FDataServer;

private:
    const bool FIncludeInScans;
    double FCreated = 0;
    std::atomic<double> FLastConnected{0};  // also set by a thread that lets go without the lock
    // Set and cleared under FThreadSection, which also covers every use of the thread from
    // another thread than its own.
    std::mutex FThreadSection;
    std::atomic<TBaseThread*> FThread{nullptr};
    std::atomic<bool> FUnsettledRelease{false};
    mutable std::mutex FUserNameSection;  // guards FUserName's writes against UserIs
    std::string FUserName;
    std::atomic<bool> FHasUser{false};
    std::string FUserAddress;
    std::string FLastAddress;
    std::string FUserUniqueID;
    std::string FUserProcess;
    int32_t FUserThread = 0;
    bool FIsEncrypted = false;
    bool FReleaseLockOnFree = false;
};

}  // namespace korvel
