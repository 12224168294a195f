// The data server in this process, with its timers off and an injected clock: the dead-session
// sweep, and the in-memory tables a client may remove.
#include "engine/server/data/data_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "engine/core/database/directory.h"
#include "engine/core/database/table.h"
#include "engine/core/engine/engine.h"
#include "engine/core/files/session.h"
#include "engine/core/engine/engine_instance.h"
#include "engine/core/engine/errors.h"
#include "engine/core/engine/request_codes.h"
#include "engine/lib/support/engine_error.h"
#include "engine/core/files/base_file.h"
#include "engine/core/files/file_registry.h"
#include "engine/core/remote/remote_session.h"
#include "engine/server/config/configuration.h"
#include "engine/server/data/server_session.h"
#include "engine/server/log/server_log.h"
#include "platform/net/socket.h"
#include "tests/engine/server/raw_session.h"
#include "tests/support/scratch.h"
#include "tests/engine/error_code.h"

namespace korvel {
namespace {

// Polls for a state the server reaches in its own time, as long as a loaded machine needs: the
// bound only ends a wait that would never end.
bool WaitFor(const std::function<bool()>& condition, int ms = 120000) {
    const int64_t end = platform::MonotonicMilliseconds() + ms;
    while (platform::MonotonicMilliseconds() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
}

using vermana_test::ErrorCodeOf;

class DataServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        log.SetEventHook(this, [](void* data, const TDataLogRecordBytes& r) {
            auto* self = static_cast<DataServerTest*>(data);
            std::lock_guard lock(self->section);
            const TDataLogRecord record = TDataLogRecord::FromBytes(r);
            self->texts.push_back(record.Text);
            self->threads.push_back(record.ClientThread);
        });
        config = std::make_unique<TConfiguration>(engine(), &log);
        config->SetConfigFile(dir / "kvsrvr.scf");
        config->ReadFromFile();
    }
    void StartServer(uint16_t maxDead, uint16_t expires, bool encryptedOnly = false) {
        TServerConfig s = config->GetServer();
        s.MaxDeadSessions = maxDead;
        s.DeadSessionExpires = expires;
        config->ModifyServer(s);
        TDataServerSettings settings;
        settings.Name = "test";
        settings.MainAddress = "127.0.0.1";
        settings.StartTimers = false;
        settings.SessionLockTries = lockTries;
        settings.EncryptedOnly = encryptedOnly;
        settings.Hooks = hooks;
        settings.SessionTableSize = sessionTableSize;
        now = LocalNow();
        server = std::make_unique<TDataServer>(engine(), log, *config, settings, nullptr, [this] { return now; });
        ASSERT_TRUE(server->StartMainServer());
    }
    std::unique_ptr<TRemoteSession> Open(const std::string& user = kDefaultAdminUser,
                                         const std::string& password = kDefaultAdminPassword) {
        TRemoteSessionSettings s;
        s.Address = "127.0.0.1";
        s.Port = server->MainPort();
        s.UserName = user;
        s.Password = password;
        s.TimeOut = 10;
        auto session = std::make_unique<TRemoteSession>(engine(), s);
        session->Connect();
        session->Login();
        return session;
    }
    int Logged(const std::string& text) {
        std::lock_guard lock(section);
        return static_cast<int>(std::count(texts.begin(), texts.end(), text));
    }
    std::vector<int32_t> SessionIDs() {
        std::vector<int32_t> ids;
        TServerSessionInfo info;
        for (int32_t n = 1; server->GetServerSessionInfo(n, info); ++n) ids.push_back(info.SessionID);
        return ids;
    }
    TDataEngine& engine() { return *scope.Handle(); }

    vermana_test::TempFolder dir;
    TEngineInstanceScope scope;
    TServerLog log;
    std::mutex section;
    std::vector<std::string> texts;
    std::vector<int32_t> threads;  // of each entry of texts
    std::unique_ptr<TConfiguration> config;
    double now = 0;
    uint32_t lockTries = 3000;
    int32_t sessionTableSize = 4096;
    TServerHooks hooks;
    std::unique_ptr<TDataServer> server;
};

TEST_F(DataServerTest, HostNotificationsFollowTheSession) {
    std::vector<std::string> seen;
    std::mutex seenSection;
    auto note = [&](const std::string& text) {
        std::lock_guard lock(seenSection);
        seen.push_back(text);
    };
    auto tag = [](const std::shared_ptr<void>& data) { return data ? std::to_string(*static_cast<int*>(data.get())) : "-"; };
    hooks.Start = [&] { note("start"); };
    hooks.Stop = [&] { note("stop"); };
    hooks.Connect = [&](bool, const std::string& address) {
        note("connect " + address);
        return std::static_pointer_cast<void>(std::make_shared<int>(7));
    };
    hooks.Reconnect = [&](bool, const std::string& address, const std::shared_ptr<void>& d) {
        note("reconnect " + address + " " + tag(d));
    };
    hooks.Login = [&](const std::string& user, const std::shared_ptr<void>& d) { note("login " + user + " " + tag(d)); };
    hooks.Logout = [&](std::shared_ptr<void>& d) {
        note("logout " + tag(d));
        d.reset();
    };
    hooks.Disconnect = [&](const std::shared_ptr<void>& d, const std::string& last) {
        note("disconnect " + tag(d) + " " + last);
    };
    StartServer(64, 600);
    auto session = Open();
    session->DropConnection();
    ASSERT_TRUE(WaitFor([&] { return server->GetConnectedServerSessionCount() == 0; }));
    EXPECT_EQ(session->GetServerName(), "test");
    session->Logout();
    ASSERT_TRUE(WaitFor([&] { return server->GetServerSessionCount() == 0; }));
    server.reset();
    std::lock_guard lock(seenSection);
    EXPECT_EQ(seen, (std::vector<std::string>{"start", "connect 127.0.0.1", "login Admin 7", "disconnect 7 127.0.0.1",
                                              "reconnect 127.0.0.1 7", "logout 7", "stop"}));
}

TEST_F(DataServerTest, DeadSessionSweep) {
    struct Case {
        uint16_t maxDead;
        uint16_t expires;
        int advanceSeconds;
        int deadKept;  // the first ones in handle order
    };
    const Case cases[] = {
        {64, 600, 0, 3},     {64, 600, 590, 3}, {64, 600, 610, 0}, {2, 600, 0, 2},
        {2, 0, 1000000, 2},  {0, 0, 0, 0},      {1, 600, 610, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "max " << c.maxDead << " expires " << c.expires << " after "
                                          << c.advanceSeconds << " s");
        texts.clear();
        StartServer(c.maxDead, c.expires);
        std::vector<std::unique_ptr<TRemoteSession>> sessions;
        for (int i = 0; i < 4; ++i) sessions.push_back(Open());
        // The last one stays connected; the others lose their connections.
        for (int i = 0; i < 3; ++i) sessions[static_cast<std::size_t>(i)]->DropConnection();
        ASSERT_TRUE(WaitFor([&] { return server->GetConnectedServerSessionCount() == 1; }));
        ASSERT_EQ(server->GetServerSessionCount(), 4);
        now += c.advanceSeconds / 86400.0;
        server->CheckDeadSessions();
        std::vector<int32_t> expected;
        for (int i = 0; i < c.deadKept; ++i) expected.push_back(sessions[static_cast<std::size_t>(i)]->RemoteID());
        expected.push_back(sessions[3]->RemoteID());
        EXPECT_EQ(SessionIDs(), expected);
        EXPECT_EQ(Logged("Dead session removed"), 3 - c.deadKept);
        // The connected session is never swept, and reconnecting a kept one works.
        EXPECT_EQ(sessions[3]->GetServerName(), "test");
        if (c.deadKept > 0) {
            EXPECT_EQ(sessions[0]->GetServerName(), "test");
        }
        for (auto& s : sessions) s->Logout();
        ASSERT_TRUE(WaitFor([&] { return server->SessionTableCount() == 0; }));
        server.reset();
    }
}

// A full session table is swept before a new session is refused: dead sessions past their time make
// room at once; while none is due, the new session is refused (11279) and the dead ones stay.
TEST_F(DataServerTest, AFullSessionTableIsSweptBeforeANewSessionIsRefused) {
    sessionTableSize = 4;
    StartServer(64, 600);
    std::vector<std::unique_ptr<TRemoteSession>> sessions;
    for (int i = 0; i < 4; ++i) sessions.push_back(Open());
    for (int i = 0; i < 3; ++i) sessions[static_cast<std::size_t>(i)]->DropConnection();
    ASSERT_TRUE(WaitFor([&] { return server->GetConnectedServerSessionCount() == 1; }));
    ASSERT_EQ(server->SessionTableCount(), 4);
    EXPECT_EQ(ErrorCodeOf([&] { Open(); }), 11279);
    EXPECT_EQ(server->SessionTableCount(), 4);
    EXPECT_EQ(Logged("Dead session removed"), 0);
    now += 610 / 86400.0;
    auto fresh = Open();
    EXPECT_EQ(fresh->GetServerName(), "test");
    EXPECT_EQ(Logged("Dead session removed"), 3);
    EXPECT_EQ(server->SessionTableCount(), 2);
}

// Dead administration sessions expire like the main server's, so they cannot fill the table.
TEST_F(DataServerTest, DeadAdministrationSessionsExpire) {
    StartServer(64, 600);
    ASSERT_TRUE(server->StartAdminServer());
    TRemoteSessionSettings s;
    s.Address = "127.0.0.1";
    s.Port = server->AdminPort();
    s.IsEncrypted = true;
    s.UserName = kDefaultAdminUser;
    s.Password = kDefaultAdminPassword;
    TRemoteSession admin(engine(), s);
    admin.Connect();
    admin.Login();
    EXPECT_EQ(admin.GetSessionCount(), 0);  // administration sessions are not counted
    admin.DropConnection();
    ASSERT_TRUE(WaitFor([&] { return Logged("Admin connection closed") == 1; }));
    server->CheckDeadSessions();
    EXPECT_EQ(server->SessionTableCount(), 1);  // kept for a reconnection
    now += 610 / 86400.0;
    // The closing is logged just before the session is let go: the sweep may come in between.
    ASSERT_TRUE(WaitFor([&] {
        server->CheckDeadSessions();
        return server->SessionTableCount() == 0;
    }));
    EXPECT_EQ(Logged("Dead session removed"), 1);
}

// A connection declaring its own process identity and version.
using servertest::RawSession;

TEST_F(DataServerTest, ConnectRefusalsAndRequestsBeforeLogin) {
    StartServer(64, 600);
    struct Case {
        int64_t version;
        uint16_t result;
    };
    for (const Case& c : {Case{30000, KORVEL_REMOTEVERSION}, Case{50000, KORVEL_REMOTEVERSION},
                          Case{40000, 0}, Case{44300, 0}}) {
        RawSession raw(engine(), server->MainPort(), "hostV", c.version);
        EXPECT_EQ(raw.ConnectResult, c.result) << c.version;
    }
    EXPECT_EQ(Logged("Connection rejected, incorrect client version"), 2);
    {
        RawSession raw(engine(), server->MainPort(), "hostL");
        EXPECT_EQ(raw.Exchange(REQUEST_GETDBNAMES), KORVEL_REMOTEINVREQUEST);  // not logged in
        // A ping gets no answer: the next reply is the login's.
        raw.client.StartRemoteRequest();
        raw.client.SetRequestCode(REQUEST_PING);
        raw.client.BeginPack();
        raw.client.EndPack();
        raw.client.Send();
        raw.client.EndRemoteRequest();
        EXPECT_EQ(raw.Login(kDefaultAdminUser, "wrong"), KORVEL_REMOTEINVLOGIN);
        EXPECT_EQ(raw.Login(kDefaultAdminUser, kDefaultAdminPassword), 0);
        EXPECT_EQ(raw.Exchange(REQUEST_GETDBNAMES), 0);
        EXPECT_EQ(raw.Exchange(REQUEST_CALLBACKRESPONSE), KORVEL_REMOTEINVREQUEST);
        EXPECT_EQ(raw.Exchange(770), KORVEL_REMOTEINVREQUEST);
    }
    // Limits and addresses.
    TServerConfig s = config->GetServer();
    s.MaxConnections = 1;
    config->ModifyServer(s);
    // The raw sessions above are let go by the server after their connections close.
    ASSERT_TRUE(WaitFor([&] { return server->GetConnectedServerSessionCount() == 0; }));
    auto first = Open();
    EXPECT_EQ(RawSession(engine(), server->MainPort(), "hostM").ConnectResult, KORVEL_REMOTEMAXCONNECT);
    first->Logout();
    ASSERT_TRUE(WaitFor([&] { return server->GetConnectedServerSessionCount() == 0; }));
    s.MaxConnections = 100;
    s.BlockedAddresses = {"127.0.0.*"};
    config->ModifyServer(s);
    EXPECT_EQ(RawSession(engine(), server->MainPort(), "hostB").ConnectResult, KORVEL_REMOTEADDRESSBLOCK);
    EXPECT_EQ(Logged("Connection rejected, max connections reached"), 1);
    EXPECT_EQ(Logged("Connection rejected, address is blocked"), 1);
    server.reset();
    s.BlockedAddresses.clear();
    config->ModifyServer(s);
    StartServer(64, 600, true);
    EXPECT_EQ(RawSession(engine(), server->MainPort(), "hostE").ConnectResult, KORVEL_REMOTEENCRYPTREQ);
}

// A log entry of a connection names the thread that serves it, whichever thread writes the entry.
TEST_F(DataServerTest, LogEntriesOfAConnectionNameItsThread) {
    StartServer(64, 600);
    auto client = Open();
    ASSERT_TRUE(server->DisconnectServerSession(client->RemoteID()));  // from this thread
    auto threadOf = [&](const std::string& text) {
        std::lock_guard lock(section);
        const auto at = std::find(texts.begin(), texts.end(), text);
        return at == texts.end() ? -1 : threads[static_cast<size_t>(at - texts.begin())];
    };
    EXPECT_GT(threadOf("Connection accepted"), 0);
    EXPECT_EQ(threadOf("Connection closed"), threadOf("Connection accepted"));
}

// Administrators restart the main server and disconnect sessions while clients connect: the port
// stays the one bound first for every reader, and a log entry that another thread writes of a
// connection reads that connection's client as a whole (the ThreadSanitizer build checks both).
TEST_F(DataServerTest, RestartsAndDisconnectsWhileClientsConnect) {
    StartServer(64, 600);
    const uint16_t port = server->MainPort();
    ASSERT_NE(port, 0);
    std::atomic<bool> done{false};
    std::thread clients([&] {
        while (!done.load()) {
            try {
                RawSession raw(engine(), port, "hostR");
                raw.Connect("hostR");
            } catch (...) {
                // The server was stopped or closed the connection meanwhile: the next one tries again.
            }
        }
    });
    std::thread reader([&] {
        while (!done.load()) {
            EXPECT_EQ(server->MainPort(), port);
            server->GetUpTime();
        }
    });
    for (int round = 0; round < 30; ++round) {
        for (int32_t id : SessionIDs()) server->DisconnectServerSession(id);
        if (round % 10 == 9) {
            server->StopMainServer();
            EXPECT_TRUE(server->StartMainServer());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    done = true;
    clients.join();
    reader.join();
    EXPECT_EQ(server->MainPort(), port);
    ASSERT_TRUE(WaitFor([&] { return server->GetConnectedServerSessionCount() == 0; }));
}

// A connection serves one session: connecting again on it leaves the session it had (removed
// without a user, kept for a reconnection with one), so that no session is left pointing at the
// connection once it is gone.
TEST_F(DataServerTest, ConnectingAgainOnOneConnectionLeavesTheFirstSession) {
    StartServer(64, 600);
    int32_t loggedIn = 0;
    {
        RawSession raw(engine(), server->MainPort(), "hostC");
        ASSERT_EQ(raw.ConnectResult, 0);
        ASSERT_EQ(raw.Connect("hostC"), 0);
        EXPECT_EQ(server->SessionTableCount(), 1);
        ASSERT_EQ(raw.Login(), 0);
        loggedIn = raw.Handle;
        ASSERT_EQ(raw.Connect("hostC"), 0);
        EXPECT_NE(raw.Handle, loggedIn);
        EXPECT_EQ(server->SessionTableCount(), 2);
        EXPECT_EQ(server->GetConnectedServerSessionCount(), 1);
        EXPECT_EQ(raw.Exchange(REQUEST_GETSERVERNAME), KORVEL_REMOTEINVREQUEST);  // the new one has no user
    }
    ASSERT_TRUE(WaitFor([&] { return server->SessionTableCount() == 1; }));
    EXPECT_EQ(server->GetConnectedServerSessionCount(), 0);
    // Removing the kept session touches no connection.
    EXPECT_TRUE(server->RemoveServerSession(loggedIn));
    EXPECT_EQ(server->SessionTableCount(), 0);
}

// A connection that ends while another thread holds its session's lock cannot disconnect the
// session; it lets go of it all the same, the session is left as a dead one, and the holder of the
// lock counts the user's connection off.
TEST_F(DataServerTest, AConnectionEndingWhileItsSessionIsLockedLeavesNoTraceInIt) {
    lockTries = 50;
    StartServer(64, 600);
    ASSERT_TRUE(config->AddUser("solo", "pw", "", false, 1));
    auto client = Open("solo", "pw");
    const int32_t id = client->RemoteID();
    TServerSession* held = server->AcquireServerSession(id, true);
    ASSERT_NE(held, nullptr);
    client->DropConnection();
    ASSERT_TRUE(WaitFor([&] { return server->GetConnectedServerSessionCount() == 0; }));
    held->Unlock();
    auto other = Open("solo", "pw");  // the user's one connection is free
    other->Logout();
    ASSERT_TRUE(WaitFor([&] { return server->GetServerSessionCount() == 1; }));  // the logout is not answered
    EXPECT_EQ(client->GetServerName(), "test");  // reconnects
    EXPECT_EQ(server->GetConnectedServerSessionCount(), 1);
    EXPECT_TRUE(server->RemoveServerSession(id));
    EXPECT_EQ(server->SessionTableCount(), 0);
    EXPECT_NO_THROW(Open("solo", "pw")->Logout());
}

// A connection that ends holding a handle which has meanwhile passed to another client's session
// (its own session removed while it was being shut down) leaves that session alone, even while the
// session is locked, as a new client's is while it connects: it neither closes that client's
// connection nor waits for its lock.
TEST_F(DataServerTest, AnEndingConnectionLeavesALockedSessionThatIsNotItsOwnAlone) {
    lockTries = 20;
    StartServer(64, 600);
    auto client = Open();
    const int32_t id = client->RemoteID();
    platform::Socket unused;
    TBaseThread ending(server->MainConnections(), unused);
    TServerSession* held = server->AcquireServerSession(id, true);
    ASSERT_NE(held, nullptr);
    EXPECT_NO_THROW(server->EndConnection(id, false, ending));
    held->Unlock();
    EXPECT_EQ(client->GetServerName(), "test");
    EXPECT_EQ(server->GetConnectedServerSessionCount(), 1);
    EXPECT_EQ(Logged("Re-connection accepted"), 0);
    EXPECT_EQ(Logged("Connection closed"), 0);
}

// A reconnection refused for the user's connection limit leaves the user's count as it was.
TEST_F(DataServerTest, RefusedReconnectKeepsTheUsersConnectionCount) {
    StartServer(64, 600);
    ASSERT_TRUE(config->AddUser("solo", "pw", "", false, 1));
    auto a = Open("solo", "pw");
    a->DropConnection();
    ASSERT_TRUE(WaitFor([&] { return server->GetConnectedServerSessionCount() == 0; }));
    auto b = Open("solo", "pw");
    EXPECT_EQ(ErrorCodeOf([&] { a->GetServerName(); }), KORVEL_REMOTEMAXCONNECT);
    b->Logout();
    ASSERT_TRUE(WaitFor([&] { return server->GetServerSessionCount() == 1; }));
    // One connection of the user is free again, and only one.
    auto c = Open("solo", "pw");
    EXPECT_EQ(ErrorCodeOf([&] { Open("solo", "pw"); }), KORVEL_REMOTEMAXCONNECT);
    c->Logout();
}

// "Memory" is the server session's own: two clients that declare the same process identity (or
// one that names another's) do not reach each other's in-memory tables.
TEST_F(DataServerTest, InMemoryTablesBelongToTheServerSession) {
    TDataDirectory::InstallSessionFactory();
    TDataTable::Install();
    StartServer(64, 600);
    TFileRegistry& registry = GetFileRegistry();
    auto make = [&](const std::string& name) {
        TBaseFile* file = nullptr;
        const int32_t handle = registry.CreateFile(name, true, file, false, false);
        ASSERT_GE(handle, 0) << name;
        registry.CloseFile(file, true, handle);
    };
    auto names = [&] {
        std::vector<std::string> list;
        registry.GetFileNames(true, "*", true, true, list);
        // Tables only: a session's open "Memory" database keeps its lock file.
        std::erase_if(list, [](const std::string& n) { return n.ends_with(".lck"); });
        std::sort(list.begin(), list.end());
        return list;
    };
    RawSession a(engine(), server->MainPort(), "hostA77");
    RawSession b(engine(), server->MainPort(), "hostA77");
    ASSERT_EQ(a.Login(), 0);
    ASSERT_EQ(b.Login(), 0);
    ASSERT_FALSE(a.UniqueID.empty());
    ASSERT_NE(a.UniqueID, b.UniqueID);
    const std::string folderA = "session-" + a.UniqueID, folderB = "session-" + b.UniqueID;
    make(folderA + "/orders.dat");
    make(folderB + "/lines.dat");
    make("hostA77/orders.dat");  // where the declared identity used to lead
    auto memoryTables = [&](RawSession& raw) {
        int32_t handle = 0;
        std::vector<std::string> list;
        EXPECT_EQ(raw.Exchange(
                      REQUEST_OPENDATADIR,
                      [&] {
                          raw.client.PackString("Memory");
                          raw.client.PackValue<uint8_t>(0);
                      },
                      [&] { handle = raw.client.UnpackValue<int32_t>(); }),
                  0);
        EXPECT_EQ(raw.Exchange(
                      REQUEST_GETTABLENAMES, [&] { raw.client.PackValue<int32_t>(handle); },
                      [&] {
                          const int32_t count = raw.client.UnpackValue<int32_t>();
                          for (int32_t i = 0; i < count; ++i) raw.client.UnpackString(list.emplace_back());
                      }),
                  0);
        EXPECT_EQ(raw.Exchange(REQUEST_CLOSEDATADIR, [&] { raw.client.PackValue<int32_t>(handle); }), 0);
        return list;
    };
    EXPECT_EQ(memoryTables(a), std::vector<std::string>{"orders"});
    EXPECT_EQ(memoryTables(b), std::vector<std::string>{"lines"});
    // A names B's computer: only A's own tables go.
    EXPECT_EQ(a.Exchange(REQUEST_DELALLMEMTABLES, [&] { a.client.PackString("hostA77"); }), 0);
    EXPECT_EQ(names(), (std::vector<std::string>{"hostA77/orders.dat", folderB + "/lines.dat"}));
    EXPECT_TRUE(memoryTables(a).empty());
    // A session that ends takes its tables with it, and only its own.
    EXPECT_TRUE(server->RemoveServerSession(b.Handle));
    ASSERT_TRUE(WaitFor([&] { return server->GetServerSessionCount() == 1; }));
    EXPECT_EQ(names(), std::vector<std::string>{"hostA77/orders.dat"});
    registry.DeleteFile("hostA77/orders.dat", true);
    TDataDirectory::SetSharedTableFactory(nullptr);
    TDataSession::SetDataDirectoryFactory(nullptr);
}

}  // namespace
}  // namespace korvel
