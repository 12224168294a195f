// The engine object's administration of the server it owns, reached through the engine's own
// methods, and seen by a remote client of the same server.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "engine/components/engine/engine_component.h"
#include "engine/core/engine/engine.h"
#include "engine/core/engine/engine_instance.h"
#include "engine/core/remote/remote_session.h"
#include "engine/server/config/configuration.h"
#include "engine/server/data/data_server.h"
#include "engine/server/data/engine_server.h"
#include "tests/engine/server/remote_login.h"
#include "tests/support/scratch.h"
#include "tests/engine/error_code.h"

namespace korvel {
namespace {

using vermana_test::ErrorCodeOf;

class EngineAdminTest : public ::testing::Test {
protected:
    void SetUp() override {
        InstallEngineServerFactory();
        FScope = std::make_unique<TEngineInstanceScope>();
        TDataEngine& engine = Engine();
        engine.SetIsServer(true);
        TServerSettings settings;
        settings.ServerName = "books";
        settings.ServerMainAddress = "127.0.0.1";
        settings.ServerAdminAddress = "127.0.0.1";
        settings.ServerConfigFileName = FDir / "server";
        engine.Initialize(FDir / "korvel.lck", settings);
        ASSERT_NE(engine.Server(), nullptr);
    }
    void TearDown() override {
        Engine().Reset();
        FScope.reset();
        InstallDataServerFactory(nullptr);
    }
    TDataEngine& Engine() { return *FScope->Handle(); }
    TEngineServer& Server() { return *dynamic_cast<TEngineServer*>(Engine().Server()); }

    vermana_test::TempFolder FDir;
    std::unique_ptr<TEngineInstanceScope> FScope;
};

TEST(EngineAdmin, AnEngineThatIsNoServerDoesNothing) {
    vermana_test::TempFolder dir;
    TEngineInstanceScope scope;
    TDataEngine& engine = *scope.Handle();
    engine.Initialize(dir / "korvel.lck");
    std::vector<std::string> list{"stale"};
    engine.GetServerUserNames(list);
    EXPECT_TRUE(list.empty());
    engine.AddServerUser("bob", "pw", "", false, 1);
    engine.DeleteServerUser("nobody");
    std::string description = "kept";
    engine.GetServerProcedure("p", description);
    EXPECT_EQ(description, "kept");
    EXPECT_EQ(engine.GetServerSessionCount(), 0);
    EXPECT_EQ(engine.GetServerUpTime(), 0);
    TServerSessionDetails details;
    EXPECT_FALSE(engine.GetServerSessionInfo(1, details));
    EXPECT_FALSE(engine.RemoveServerSession(1));
    engine.Reset();
}

TEST_F(EngineAdminTest, UsersAreAddedListedModifiedAndDeletedWithTheirRefusals) {
    TDataEngine& e = Engine();
    std::vector<std::string> before;
    e.GetServerUserNames(before);
    e.AddServerUser("Carla", "secret", "clerk", false, 3);
    std::vector<std::string> after{"stale"};
    e.GetServerUserNames(after);
    EXPECT_EQ(after.size(), before.size() + 1);
    EXPECT_NE(std::find(after.begin(), after.end(), "Carla"), after.end());

    std::string password, description;
    bool admin = true;
    uint16_t maxConnections = 0;
    e.GetServerUser("Carla", password, description, admin, maxConnections);
    EXPECT_EQ(password, "secret");
    EXPECT_EQ(description, "clerk");
    EXPECT_FALSE(admin);
    EXPECT_EQ(maxConnections, 3);
    e.ModifyServerUserPassword("Carla", "other");
    e.ModifyServerUser("Carla", "other", "chief", true, 5);
    e.GetServerUser("Carla", password, description, admin, maxConnections);
    EXPECT_EQ(description, "chief");
    EXPECT_TRUE(admin);

    for (const std::string name : {"", "Carla\x01", "Car\xadla"})
        EXPECT_EQ(ErrorCodeOf([&] { e.AddServerUser(name, "x", "", false, 1); }), 11290) << name;
    EXPECT_EQ(ErrorCodeOf([&] { e.AddServerUser("Carla", "x", "", false, 1); }), 11292);
    EXPECT_EQ(ErrorCodeOf([&] { e.GetServerUser("Nobody", password, description, admin, maxConnections); }), 11291);
    EXPECT_EQ(ErrorCodeOf([&] { e.ModifyServerUser("Nobody", "x", "", false, 1); }), 11291);
    EXPECT_EQ(ErrorCodeOf([&] { e.ModifyServerUserPassword("Nobody", "x"); }), 11291);
    e.DeleteServerUser("Carla");
    EXPECT_EQ(ErrorCodeOf([&] { e.DeleteServerUser("Carla"); }), 11291);
    try {
        e.DeleteServerUser("Carla");
    } catch (const EEngineError& x) {
        EXPECT_EQ(x.Context.RemoteName, "books");
        EXPECT_EQ(x.Context.UserName, "Carla");
    }
}

TEST_F(EngineAdminTest, DatabasesAndTheirUsersWithTheirRefusals) {
    TDataEngine& e = Engine();
    const std::string path = FDir / "ledger";
    e.AddServerDatabase("Ledger", "accounts", path);
    std::vector<std::string> list{"stale"};
    e.GetServerDatabaseNames(list);
    EXPECT_EQ(list, std::vector<std::string>{"Ledger"});
    std::string description, serverPath;
    e.GetServerDatabase("Ledger", description, serverPath);
    EXPECT_EQ(description, "accounts");

    for (const char* name : {"", "memory", "MEMORY", "remote_query"})
        EXPECT_EQ(ErrorCodeOf([&] { e.AddServerDatabase(name, "", path); }), 11293) << name;
    EXPECT_EQ(ErrorCodeOf([&] { e.AddServerDatabase("Ledger", "", path); }), 11295);
    EXPECT_EQ(ErrorCodeOf([&] { e.GetServerDatabase("Nowhere", description, serverPath); }), 11294);
    EXPECT_EQ(ErrorCodeOf([&] { e.ModifyServerDatabase("Nowhere", "", path); }), 11294);
    EXPECT_EQ(ErrorCodeOf([&] { e.GetServerDatabaseUserNames("Nowhere", list); }), 11294);

    e.AddServerDatabaseUser("Ledger", "Carla", 3);
    int32_t rights = 0;
    e.GetServerDatabaseUser("Ledger", "Carla", rights);
    EXPECT_EQ(rights, 3);
    e.ModifyServerDatabaseUser("Ledger", "Carla", 1024);
    e.GetServerDatabaseUser("Ledger", "Carla", rights);
    EXPECT_EQ(rights, 1024);
    e.GetServerDatabaseUserNames("Ledger", list);
    EXPECT_EQ(list, std::vector<std::string>{"Carla"});
    // The database is checked before the user.
    EXPECT_EQ(ErrorCodeOf([&] { e.GetServerDatabaseUser("Nowhere", "Nobody", rights); }), 11294);
    EXPECT_EQ(ErrorCodeOf([&] { e.GetServerDatabaseUser("Ledger", "Nobody", rights); }), 11297);
    EXPECT_EQ(ErrorCodeOf([&] { e.AddServerDatabaseUser("Ledger", "Carla", 1); }), 11298);
    EXPECT_EQ(ErrorCodeOf([&] { e.ModifyServerDatabaseUser("Ledger", "Nobody", 1); }), 11297);
    EXPECT_EQ(ErrorCodeOf([&] { e.DeleteServerDatabaseUser("Nowhere", "Carla"); }), 11294);
    e.DeleteServerDatabaseUser("Ledger", "Carla");
    EXPECT_EQ(ErrorCodeOf([&] { e.DeleteServerDatabaseUser("Ledger", "Carla"); }), 11297);
    e.DeleteServerDatabase("Ledger");
    EXPECT_EQ(ErrorCodeOf([&] { e.DeleteServerDatabase("Ledger"); }), 11294);
}

TEST_F(EngineAdminTest, ProceduresAndEventsWithTheirRefusals) {
    TDataEngine& e = Engine();
    e.AddServerProcedure("Close", "month end");
    std::string description;
    e.GetServerProcedure("Close", description);
    EXPECT_EQ(description, "month end");
    EXPECT_EQ(ErrorCodeOf([&] { e.AddServerProcedure("", ""); }), 11299);
    EXPECT_EQ(ErrorCodeOf([&] { e.AddServerProcedure("Close", ""); }), 11301);
    EXPECT_EQ(ErrorCodeOf([&] { e.ModifyServerProcedure("Open", ""); }), 11300);
    e.AddServerProcedureUser("Close", "Carla", 1);
    int32_t rights = 0;
    EXPECT_EQ(ErrorCodeOf([&] { e.GetServerProcedureUser("Open", "Carla", rights); }), 11300);
    EXPECT_EQ(ErrorCodeOf([&] { e.AddServerProcedureUser("Close", "Carla", 1); }), 11304);
    EXPECT_EQ(ErrorCodeOf([&] { e.DeleteServerProcedureUser("Close", "Nobody"); }), 11303);
    e.DeleteServerProcedure("Close");
    EXPECT_EQ(ErrorCodeOf([&] { e.DeleteServerProcedure("Close"); }), 11300);

    TServerEventSettings event;
    event.Description = "nightly";
    event.RunType = 1;
    event.Interval = 15;
    event.Days[0] = true;
    e.AddServerEvent("Sweep", event);
    std::vector<std::string> names{"stale"};
    e.GetServerEventNames(names);
    EXPECT_EQ(names, std::vector<std::string>{"Sweep"});
    TServerEventSettings read;
    e.GetServerEvent("Sweep", read);
    EXPECT_EQ(read.Description, "nightly");
    EXPECT_EQ(read.Interval, 15);
    EXPECT_TRUE(read.Days[0]);
    EXPECT_EQ(ErrorCodeOf([&] { e.AddServerEvent("", event); }), 11305);
    EXPECT_EQ(ErrorCodeOf([&] { e.AddServerEvent("Sweep", event); }), 11307);
    EXPECT_EQ(ErrorCodeOf([&] { e.ModifyServerEvent("Other", event); }), 11306);
    e.DeleteServerEvent("Sweep");
    EXPECT_EQ(ErrorCodeOf([&] { e.GetServerEvent("Sweep", read); }), 11306);
}

TEST_F(EngineAdminTest, ConfigKeepsATimeOutOfAtLeastAMinute) {
    TDataEngine& e = Engine();
    TServerConfigSettings config;
    e.GetServerConfig(config);
    config.ConnectTimeout = 30;
    config.MaxConnections = 7;
    config.BlockedAddresses = {"10.0.0.*"};
    e.ModifyServerConfig(config);
    TServerConfigSettings read;
    e.GetServerConfig(read);
    EXPECT_EQ(read.ConnectTimeout, 60);
    EXPECT_EQ(read.MaxConnections, 7);
    EXPECT_EQ(read.BlockedAddresses, std::vector<std::string>{"10.0.0.*"});
    config.ConnectTimeout = 90;
    e.ModifyServerConfig(config);
    e.GetServerConfig(read);
    EXPECT_EQ(read.ConnectTimeout, 90);
}

// The engine's call keeps the same minimums as the administration request: a zero dead-session
// interval or connection count is raised to 1.
TEST_F(EngineAdminTest, ConfigKeepsTheMinimumsOfTheAdministrationRequest) {
    TDataEngine& e = Engine();
    TServerConfigSettings config;
    e.GetServerConfig(config);
    config.DeadSessionInterval = 0;
    config.MaxConnections = 0;
    config.ConnectTimeout = 0;
    e.ModifyServerConfig(config);
    TServerConfigSettings read;
    e.GetServerConfig(read);
    EXPECT_EQ(read.DeadSessionInterval, 1);
    EXPECT_EQ(read.MaxConnections, 1);
    EXPECT_EQ(read.ConnectTimeout, 60);
    config.DeadSessionInterval = 2;
    config.MaxConnections = 3;
    e.ModifyServerConfig(config);
    e.GetServerConfig(read);
    EXPECT_EQ(read.DeadSessionInterval, 2);
    EXPECT_EQ(read.MaxConnections, 3);
}

TEST_F(EngineAdminTest, ServerControlAndSessionsSeenByARemoteClient) {
    TDataEngine& e = Engine();
    EXPECT_EQ(e.GetServerUpTime(), -1);
    e.StartMainServer();
    EXPECT_GE(e.GetServerUpTime(), 0);
    EXPECT_GT(e.GetServerUTCDateTime(), 0.0);
    e.AddServerUser("Carla", "secret", "", false, 2);

    TRemoteSessionSettings s;
    s.Address = "127.0.0.1";
    s.Port = Server().Server().MainPort();
    s.UserName = "Carla";
    s.Password = "secret";
    TRemoteSession session(e, s);
    session.Connect();
    session.Login();
    EXPECT_EQ(e.GetServerSessionCount(), 1);
    EXPECT_EQ(e.GetServerConnectedSessionCount(), 1);
    TServerSessionDetails details;
    ASSERT_TRUE(e.GetServerSessionInfo(1, details));
    EXPECT_EQ(details.UserName, "Carla");
    EXPECT_EQ(details.UserAddress, "127.0.0.1");
    EXPECT_FALSE(e.GetServerSessionInfo(2, details));

    EXPECT_TRUE(e.DisconnectServerSession(details.SessionID));
    EXPECT_EQ(e.GetServerConnectedSessionCount(), 0);
    EXPECT_EQ(e.GetServerSessionCount(), 1);
    EXPECT_TRUE(e.RemoveServerSession(details.SessionID));
    EXPECT_EQ(e.GetServerSessionCount(), 0);
    EXPECT_FALSE(e.RemoveServerSession(details.SessionID));
    e.StopMainServer();
    EXPECT_EQ(e.GetServerUpTime(), -1);
}

// What the hooks saw, in order.
struct THookLog {
    std::mutex Section;
    std::vector<std::string> Calls;
    void Add(const std::string& text) {
        std::lock_guard lock(Section);
        Calls.push_back(text);
    }
    std::vector<std::string> Snapshot() {
        std::lock_guard lock(Section);
        return Calls;
    }
};

std::string Tag(const std::shared_ptr<void>& userData) {
    return userData ? *static_cast<std::string*>(userData.get()) : "none";
}

TEST_F(EngineAdminTest, ServerNotificationsReachTheHostsHooksWithTheSessionsObject) {
    TDataEngine& e = Engine();
    THookLog log;
    e.SetServerStartCallback(&log, [](void* c) {
        static_cast<THookLog*>(c)->Add("start");
        return true;
    });
    e.SetServerStopCallback(&log, [](void* c) {
        static_cast<THookLog*>(c)->Add("stop");
        return true;
    });
    e.SetServerConnectCallback(&log, [](void* c, bool, const std::string& address, std::shared_ptr<void>& userData) {
        static_cast<THookLog*>(c)->Add("connect " + address);
        userData = std::make_shared<std::string>("tag");
        return true;
    });
    e.SetServerLoginCallback(&log, [](void* c, const std::string& user, const std::shared_ptr<void>& userData) {
        static_cast<THookLog*>(c)->Add("login " + user + " " + Tag(userData));
        return true;
    });
    e.SetServerLogoutCallback(&log, [](void* c, std::shared_ptr<void>& userData) {
        static_cast<THookLog*>(c)->Add("logout " + Tag(userData));
        userData.reset();
        return true;
    });
    e.SetServerDisconnectCallback(&log, [](void* c, const std::shared_ptr<void>& userData, const std::string&) {
        static_cast<THookLog*>(c)->Add("disconnect " + Tag(userData));
        return true;
    });
    e.StartMainServer();
    {
        TRemoteSessionSettings s;
        s.Address = "127.0.0.1";
        s.Port = Server().Server().MainPort();
        s.UserName = kDefaultAdminUser;
        s.Password = kDefaultAdminPassword;
        TRemoteSession session(e, s);
        session.Connect();
        session.Login();
        session.Logout();
    }
    for (int i = 0; i < 300 && e.GetServerSessionCount() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    e.StopMainServer();
    const std::vector<std::string> calls = log.Snapshot();
    ASSERT_GE(calls.size(), 5u);
    EXPECT_EQ(calls[0], "start");
    EXPECT_EQ(calls[1], "connect 127.0.0.1");
    EXPECT_EQ(calls[2], "login Admin tag");
    EXPECT_NE(std::find(calls.begin(), calls.end(), "logout tag"), calls.end());
    EXPECT_EQ(calls.back(), "stop");

    // Without a hook the scheduled event keeps the caller's answer; with one, the hook's.
    bool completed = true;
    e.ServerScheduledEvent("Sweep", completed);
    EXPECT_TRUE(completed);
    e.SetServerScheduledEventCallback(nullptr, [](void*, const std::string&, bool& done) {
        done = false;
        return true;
    });
    e.ServerScheduledEvent("Sweep", completed);
    EXPECT_FALSE(completed);
}

// The server's log goes to the host through the engine's log hooks, and a remote administrator
// reads what the host kept.
TEST_F(EngineAdminTest, TheServerLogReachesTheHostsHooksAndRemoteAdministrators) {
    TDataEngine& e = Engine();
    struct Kept {
        std::mutex section;
        std::vector<TServerLogRecord> records;
    } kept;
    e.SetServerLogEventCallback(&kept, [](void* c, const TServerLogRecord& r) {
        auto* k = static_cast<Kept*>(c);
        std::lock_guard lock(k->section);
        k->records.push_back(r);
        return true;
    });
    e.SetServerLogCountCallback(&kept, [](void* c, int32_t& count) {
        auto* k = static_cast<Kept*>(c);
        std::lock_guard lock(k->section);
        count = static_cast<int32_t>(k->records.size());
        return true;
    });
    e.SetServerLogRecordCallback(&kept, [](void* c, int32_t number, TServerLogRecord& r) {
        auto* k = static_cast<Kept*>(c);
        std::lock_guard lock(k->section);
        if (number >= 1 && number <= static_cast<int32_t>(k->records.size())) r = k->records[number - 1];
        return true;
    });
    e.StartMainServer();
    e.StartAdminServer();
    TRemoteSessionSettings s;
    s.Address = "127.0.0.1";
    s.Port = Server().Server().AdminPort();
    s.IsEncrypted = true;
    s.UserName = kDefaultAdminUser;
    s.Password = kDefaultAdminPassword;
    TRemoteSession admin(e, s);
    admin.Connect();
    admin.Login();
    const int32_t count = admin.GetLogCount();
    ASSERT_GE(count, 2);  // at least the admin connection and its login
    const std::vector<uint8_t> first = admin.GetLogRecord(1);
    const std::vector<uint8_t> last = admin.GetLogRecord(count);
    std::vector<TServerLogRecord> records;
    {
        // The server logs on its own threads: the host's records are read outside the requests.
        std::lock_guard lock(kept.section);
        records = kept.records;
    }
    ASSERT_GE(static_cast<int32_t>(records.size()), count);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), records[0].begin()));
    EXPECT_TRUE(std::equal(last.begin(), last.end(), records[static_cast<size_t>(count - 1)].begin()));
    const std::vector<uint8_t> none = admin.GetLogRecord(count + 50);
    EXPECT_TRUE(std::all_of(none.begin(), none.end(), [](uint8_t b) { return b == 0; }));
    admin.Logout();
    e.StopMainServer();
    e.StopAdminServer();
    // The server logs until it goes, after this test's records.
    e.SetServerLogEventCallback(nullptr, nullptr);
    e.SetServerLogCountCallback(nullptr, nullptr);
    e.SetServerLogRecordCallback(nullptr, nullptr);
}


// The engine component's administration reaches the server its engine owns: what it sets up, a
// client of that server sees, and what the clients do, it sees.
TEST(EngineComponentAdmin, AdministersTheServerOfItsEngineAsItsClientsSeeIt) {
    InstallEngineServerFactory();
    vermana_test::TempFolder dir;
    {
        TComponentLayerScope layer;
        TKORVELEngine& engine = *GetDefaultEngine();
        platform::TStringList list;
        EXPECT_THROW(engine.GetServerUserNames(list), platform::EDatabaseError);
        engine.SetEngineType(TEngineType::etServer);
        engine.SetServerMainAddress("127.0.0.1");
        engine.SetServerAdminAddress("127.0.0.1");
        engine.SetServerMainPort(0);
        engine.SetServerAdminPort(0);
        engine.SetServerConfigFileName(dir / "server");
        engine.SetActive(true);
        TDataEngine& core = *engine.Instance().Handle();
        // The log is the host's, reached through its events.
        engine.OnServerLogCount() = [](TKORVELEngineInstance&, int32_t& count) { count = 2; };
        engine.OnServerLogRecord() = [](TKORVELEngineInstance&, int32_t number, TLogRecord& record) {
            record.ClientSession = number * 10;
        };
        EXPECT_EQ(engine.GetServerLogCount(), 2);
        EXPECT_EQ(engine.GetServerLogRecord(2).ClientSession, 20);
        TDataServer& server = dynamic_cast<TEngineServer&>(*core.Server()).Server();

        engine.AddServerUser("Carla", "secret", "clerk", false, 2);
        engine.ModifyServerUser("Carla", "secret", "chief", false, 3);
        engine.ModifyServerUserPassword("Carla", "other");
        std::string password, description;
        bool administrator = true;
        uint16_t maxConnections = 0;
        engine.GetServerUser("Carla", password, description, administrator, maxConnections);
        EXPECT_EQ(password + " " + description + " " + std::to_string(maxConnections), "other chief 3");
        EXPECT_EQ(ErrorCodeOf([&] { engine.AddServerUser("Carla", "x", "", false, 1); }), 11292);
        engine.AddServerDatabase("shop", "store", dir.Path());
        engine.ModifyServerDatabase("shop", "shop floor", dir.Path());
        engine.AddServerDatabaseUser("shop", "Carla", 1);
        engine.ModifyServerDatabaseUser("shop", "Carla", 3);
        int32_t rights = 0;
        engine.GetServerDatabaseUser("shop", "Carla", rights);
        EXPECT_EQ(rights, 3);
        engine.GetServerDatabase("shop", description, password);
        EXPECT_EQ(description, "shop floor");
        engine.GetServerDatabaseUserNames("shop", list);
        EXPECT_EQ(list.Count(), 1);
        engine.AddServerProcedure("Close", "month");
        engine.ModifyServerProcedure("Close", "month end");
        engine.AddServerProcedureUser("Close", "Carla", 1);
        engine.ModifyServerProcedureUser("Close", "Carla", 0);
        engine.GetServerProcedureUser("Close", "Carla", rights);
        EXPECT_EQ(rights, 0);
        engine.GetServerProcedure("Close", description);
        EXPECT_EQ(description, "month end");
        engine.GetServerProcedureNames(list);
        EXPECT_EQ(list.Count(), 1);
        engine.GetServerProcedureUserNames("Close", list);
        EXPECT_EQ(list.Count(), 1);
        TServerEventSettings event;
        event.Description = "nightly";
        event.RunType = 2;
        engine.AddServerEvent("Sweep", event);
        event.Description = "twice";
        engine.ModifyServerEvent("Sweep", event);
        TServerEventSettings back;
        engine.GetServerEvent("Sweep", back);
        EXPECT_EQ(back.Description, "twice");
        engine.GetServerEventNames(list);
        EXPECT_EQ(list.Count(), 1);
        engine.DeleteServerEvent("Sweep");
        TServerConfigSettings config;
        engine.GetServerConfig(config);
        config.MaxConnections = 33;
        engine.ModifyServerConfig(config);
        engine.GetServerConfig(config);
        EXPECT_EQ(config.MaxConnections, 33);

        // Both listeners started through the component; the new user logs in with the new password
        // and sees the database, the administrator sees that user.
        engine.StartMainServer();
        engine.StartAdminServer();
        EXPECT_GE(engine.GetServerUpTime(), 0);
        EXPECT_GT(engine.GetServerUTCDateTime(), 0.0);
        EXPECT_EQ(engine.GetServerMemoryUsage(), 0.0);
        auto client = test::OpenRemote(core, server.MainPort(), false, "Carla", "other");
        EXPECT_EQ(client->GetDatabaseNames(), std::vector<std::string>{"shop"});
        {
            auto admin = test::OpenRemote(core, server.AdminPort(), true);
            const std::vector<std::string> users = admin->GetUserNames();
            EXPECT_NE(std::find(users.begin(), users.end(), "Carla"), users.end());
            admin->Logout();
        }
        EXPECT_EQ(engine.GetServerSessionCount(), 1);
        EXPECT_EQ(engine.GetServerConnectedSessionCount(), 1);
        TServerSessionDetails details;
        ASSERT_TRUE(engine.GetServerSessionInfo(1, details));
        EXPECT_EQ(details.UserName, "Carla");
        EXPECT_TRUE(engine.DisconnectServerSession(details.SessionID));
        EXPECT_TRUE(engine.RemoveServerSession(details.SessionID));
        EXPECT_EQ(engine.GetServerSessionCount(), 0);
        engine.StopAdminServer();
        EXPECT_ANY_THROW(test::OpenRemote(core, server.AdminPort(), true));
        engine.StopMainServer();
        EXPECT_EQ(engine.GetServerUpTime(), -1);

        engine.DeleteServerProcedureUser("Close", "Carla");
        engine.DeleteServerProcedure("Close");
        engine.DeleteServerDatabaseUser("shop", "Carla");
        engine.DeleteServerDatabase("shop");
        engine.DeleteServerUser("Carla");
        engine.GetServerDatabaseNames(list);
        EXPECT_EQ(list.Count(), 0);
        engine.GetServerUserNames(list);
        EXPECT_EQ(list.Count(), 1);  // the administrator
        engine.SetActive(false);
    }
    InstallDataServerFactory(nullptr);
}

}  // namespace
}  // namespace korvel
