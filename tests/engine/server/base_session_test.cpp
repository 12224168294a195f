/*
 * Runs one session through its life against a real handle table, engine and Unix socket pair: it
 * takes a handle, is connected to a serving thread, cancelled, disconnected, locked and freed.
 * Closing is observed from the client end of the pair, and the display hooks are counted to see
 * what a disconnect reports. A second session then takes the first one's place, which shows that
 * both the handle and its lock were given back.
 */
#include "engine/server/connection/base_session.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "engine/core/engine/engine.h"
#include "engine/core/engine/engine_instance.h"
#include "engine/lib/support/engine_error.h"
#include "engine/server/connection/base_thread.h"
#include "engine/server/log/server_log.h"
#include "platform/net/socket.h"

namespace korvel {
namespace {

// A session table over the engine's lockable handle table, as the data server keeps one.
class Table : public ISessionTable {
public:
    void AddSession(TBaseSession& s, bool acquireLock) override { objects.AddObject(&s, acquireLock); }
    void RemoveSession(TBaseSession& s, bool releaseLock) override { objects.RemoveObject(&s, releaseLock); }
    bool TryLockSession(TBaseSession& s, uint32_t waitCount, uint32_t waitTime) override {
        return objects.LockObject(&s, waitCount, waitTime);
    }
    void UnlockSession(TBaseSession& s) override { objects.UnlockObject(&s); }
    THandleObjects objects{4096, true};
};

struct Host : IConnectionHost {
    TDataEngine& Engine() override { return *scope.Handle(); }
    TServerLog& Log() override { return log; }
    uint16_t Timeout() override { return 1; }
    TCryptoContext CipherContext() override { return {}; }
    int32_t MaxMessageSize() override { return 1 << 20; }
    bool Terminated() override { return false; }
    TEngineInstanceScope scope;
    TServerLog log;
};

// Counts the display hooks instead of showing anything, so the test can tell a disconnect from a
// logout.
struct CountingSession : TBaseSession {
    using TBaseSession::TBaseSession;
    void DisplayLogout() override { ++logouts; }
    void DisplayDisconnect() override { ++disconnects; }
    int logouts = 0, disconnects = 0;
};

TEST(BaseSessionTest, ConnectDisconnectCancelAndTheSlotLock) {
    Host host;
    Table table;
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    platform::Socket serverSide(fds[0]);
    platform::Socket clientSide(fds[1]);
    TBaseThread thread(host, serverSide);
    {
        CountingSession session(table, false);
        EXPECT_EQ(session.Handle(), 1);
        EXPECT_EQ(session.UserUniqueID().size(), 38u);
        EXPECT_FALSE(session.Connected());
        session.Connect(thread);
        EXPECT_TRUE(session.Connected());
        EXPECT_EQ(thread.SessionHandle(), 1);

        // Another thread cancels the long request: the connection closes under the serving thread.
        std::thread([&] { session.CancelProgress(); }).join();
        // A closed peer makes a stream socket readable, so the wait succeeds, and the receive that
        // follows returns 0 bytes, which means end of stream.
        EXPECT_TRUE(clientSide.WaitForData(1000));
        char c;
        EXPECT_EQ(clientSide.Receive(&c, 1), 0);

        session.SetUserName("joe");
        session.Disconnect(true);
        EXPECT_FALSE(session.Connected());
        EXPECT_EQ(thread.SessionHandle(), 0);
        EXPECT_EQ(session.disconnects, 1);
        EXPECT_EQ(session.logouts, 0);

        session.Lock(1, 1);
        try {
            // The slot lock is not re-entrant: even the thread that holds it gets an error, which
            // carries the session's handle. TryLock below reports the same state by returning
            // false.
            session.Lock(2, 1);
            FAIL();
        } catch (const EEngineError& e) {
            EXPECT_EQ(e.ErrorCode, 10243);
            EXPECT_EQ(e.Context.SessionID, 1);
        }
        EXPECT_FALSE(session.TryLock(1, 1));
        session.Unlock();
        EXPECT_TRUE(session.TryLock(1, 1));
        // The lock taken just above is still held when the block ends, so freeing the session has
        // to release it; otherwise the next session could not lock slot 1.
        session.SetReleaseLockOnFree(true);
    }
    EXPECT_FALSE(table.objects.ObjectExists(1));
    CountingSession again(table, true);  // the handle and its lock are free again
    EXPECT_EQ(again.Handle(), 1);
    again.SetReleaseLockOnFree(true);
}

}  // namespace
}  // namespace korvel
