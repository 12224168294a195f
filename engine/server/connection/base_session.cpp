/*
 * Keeps a session registered in the table for the object's whole life and ties it to one
 * connection thread at a time. Connect publishes the serving thread in FThread; Disconnect and
 * ReleaseThread clear it, while the session and its user name stay. Locking the session is passed
 * on to the table, whereas FThreadSection guards the thread pointer while a connection is closed
 * through it.
 */
#include "engine/server/connection/base_session.h"

#include "engine/core/engine/engine_instance.h"
#include "engine/lib/support/engine_error.h"
#include "engine/lib/support/keys.h"
#include "engine/server/connection/base_thread.h"
#include "engine/server/log/server_log.h"
#include "platform/os/system.h"

namespace korvel {

namespace {
constexpr uint16_t kCannotLockSession = 10243;
}

TBaseSession::TBaseSession(ISessionTable& owner, bool acquireLock, bool includeInScans)
    : FDataServer(owner), FIncludeInScans(includeInScans) {
    FCreated = LocalNow();
    FLastConnected = FCreated;
    FUserUniqueID = platform::NewGuidString();
    // Comes last because the table shows the session to other threads, which then find the times
    // and the unique ID already set.
    FDataServer.AddSession(*this, acquireLock);
}

TBaseSession::~TBaseSession() {
    try {
        FDataServer.RemoveSession(*this, FReleaseLockOnFree);
    } catch (...) {
        // A destructor must not throw; the table's owner reports its own failures.
    }
}

void TBaseSession::Connect(TBaseThread& connectThread) {
    connectThread.SetSessionHandle(Handle());
    FUserAddress = connectThread.ClientAddress();
    FLastAddress = FUserAddress;
    FUserProcess = connectThread.ClientProcess();
    FUserThread = connectThread.ClientThread();
    FIsEncrypted = connectThread.ClientEncrypted();
    FLastConnected = LocalNow();
    std::lock_guard lock(FThreadSection);
    // Stored last and with release, so that a thread that finds the session connected also sees
    // the client's values set above.
    FThread.store(&connectThread, std::memory_order_release);
}

bool TBaseSession::UserIs(const std::string& user) const {
    std::lock_guard lock(FUserNameSection);
    return SameTextNoCase(FUserName, user);
}

bool TBaseSession::Disconnect(bool closeConnection) {
    if (FUserName.empty())
        DisplayLogout();
    else if (Connected())
        DisplayDisconnect();
    std::lock_guard lock(FThreadSection);
    TBaseThread* thread = FThread.load(std::memory_order_relaxed);
    if (!thread) return false;
    if (closeConnection) thread->CloseConnection();
    thread->SetSessionHandle(0);
    FLastConnected = LocalNow();
    FUserAddress.clear();
    FIsEncrypted = false;
    // Last: the sweep reads the fields above of sessions it sees disconnected.
    FThread.store(nullptr, std::memory_order_release);
    return true;
}

void TBaseSession::Lock(uint32_t waitCount, uint32_t waitTime) {
    if (!TryLock(waitCount, waitTime)) {
        TErrorContext context;
        context.SessionID = Handle();
        RaiseError(kCannotLockSession, context);
    }
}

bool TBaseSession::TryLock(uint32_t waitCount, uint32_t waitTime) {
    return FDataServer.TryLockSession(*this, waitCount, waitTime);
}

void TBaseSession::Unlock() { FDataServer.UnlockSession(*this); }

void TBaseSession::CancelProgress() {
    std::lock_guard lock(FThreadSection);
    if (TBaseThread* thread = FThread.load(std::memory_order_relaxed)) thread->CloseConnection();
}

bool TBaseSession::ReleaseThread(const TBaseThread& thread) {
    std::lock_guard lock(FThreadSection);
    // The session may by now be served by a newer connection, which a thread that ends late must
    // not unbind.
    if (FThread.load(std::memory_order_relaxed) != &thread) return false;
    FLastConnected = LocalNow();
    // Set before the pointer is cleared, so whoever sees the session disconnected this way also
    // finds the flag.
    FUnsettledRelease = true;
    FThread.store(nullptr, std::memory_order_release);
    return true;
}

}  // namespace korvel
