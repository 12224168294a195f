#include "engine/server/connection/base_session.h"

#include "engine/core/engine/engine_instance.h"
#include "engine/lib/support/engine_error.h"
#include "engine/server/connection/base_thread.h"
#include "engine/server/log/server_log.h"
#include "platform/os/system.h"

namespace korvel {

namespace {
constexpr uint16_t kCannotLockSession = 10243;
}

TBaseSession::TBaseSession(ISessionTable& owner, bool acquireLock) : FDataServer(owner) {
    FCreated = LocalNow();
    FLastConnected = FCreated;
    FUserUniqueID = platform::NewGuidString();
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
    FThread.store(&connectThread, std::memory_order_release);
}

void TBaseSession::Disconnect() {
    TBaseThread* thread = Thread();
    if (FUserName.empty())
        DisplayLogout();
    else if (thread)
        DisplayDisconnect();
    if (!thread) return;
    thread->CloseConnection();
    FLastConnected = LocalNow();
    thread->SetSessionHandle(0);
    FUserAddress.clear();
    FIsEncrypted = false;
    FThread.store(nullptr, std::memory_order_release);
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
    if (TBaseThread* thread = Thread()) thread->CloseConnection();
}

}  // namespace korvel
