// The session component as a client of the server program on loopback: its remote settings,
// connecting and logging in, pinging, live settings, reconnection after a drop, and the
// administration requests with the server's refusal codes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "engine/components/params/params.h"
#include "engine/components/session/remote_params.h"
#include "engine/core/engine/errors.h"
#include "engine/core/files/session.h"
#include "engine/lib/support/engine_error.h"
#include "tests/engine/components/component_test_util.h"
#include "tests/engine/components/remote_session_probe.h"
#include "tests/engine/server/server_program.h"
#include "tests/engine/error_code.h"

namespace korvel {
namespace {

using comptest::ErrorOf;

// The server program's administrator as its default configuration holds it.
constexpr const char* kServerAdmin = "Admin";
constexpr const char* kServerAdminPassword = "kvadmin";

using vermana_test::ErrorCodeOf;

// Each test runs against a server program of its own, started in SetUp. Users, databases or
// settings that a test changes therefore stay with that test's server, and counts such as one
// connected session hold exactly.
class SessionRemote : public comptest::ComponentTest {
protected:
    void SetUp() override {
        ComponentTest::SetUp();
        // Port 0 lets the system choose a free port, so the real numbers are known only through
        // MainPort and AdminPort. The base SetUp has to run first because the configuration path
        // is built from dir. The thread cache of 4 is read back in a later test.
        program = std::make_unique<test::ServerProgram>(std::vector<std::string>{
            "--port", "0", "--admin-port", "0", "--thread-cache", "4", "--config", dir / "kvsrvr.scf"});
        // A fatal failure in SetUp keeps the test body from running, so no session tries to
        // connect to a port that was never opened.
        ASSERT_GT(program->MainPort(), 0);
        ASSERT_GT(program->AdminPort(), 0);
    }
    // A remote session component, inactive, for the main or the administration port.
    std::unique_ptr<TKORVELSession> Make(const std::string& name, bool admin) {
        // The session is handed over inactive because address and port can no longer be changed
        // once it is active.
        auto s = std::make_unique<TKORVELSession>();
        s->SetSessionName(name);
        s->SetSessionType(TSessionType::stRemote);
        s->SetRemotePort(admin ? program->AdminPort() : program->MainPort());
        // Encryption follows the port: administration sessions are encrypted and main ones are
        // not. The session information test depends on this when it expects the client to be
        // reported as unencrypted.
        s->SetRemoteEncryption(admin);
        s->SetRemoteUser(kServerAdmin);
        s->SetRemotePassword(kServerAdminPassword);
        // 60 is the lowest timeout the component keeps; a smaller value would be raised to it.
        s->SetRemoteTimeout(60);
        return s;
    }
    // Polls for something the server does in its own time, up to 1000 pauses of 10 ms, so at least
    // ten seconds before giving up. The condition is evaluated once more after the loop, which
    // makes it count when it turns true during the last pause. It returns false instead of
    // failing, so callers wrap it in an expectation.
    static bool WaitFor(const std::function<bool()>& condition) {
        for (int i = 0; i < 1000 && !condition(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return condition();
    }

    // A fixture member outlives the locals of the test body, so the sessions a test opened are
    // destroyed, and can still log out, while the server is running.
    std::unique_ptr<test::ServerProgram> program;
};

TEST_F(SessionRemote, SettingsDefaultsAndClamps) {
    TKORVELSession s;
    EXPECT_EQ(s.RemoteAddress(), "127.0.0.1");
    EXPECT_EQ(s.RemotePort(), 12005);
    EXPECT_EQ(s.RemoteEncryptionPassword(), "quinbortaxe");
    EXPECT_EQ(s.RemoteTimeout(), 300);
    EXPECT_EQ(s.RemotePingInterval(), 60);
    // The timeout has a floor of 60: 10 is raised to 60 without an error, while 61, just above the
    // floor, is kept as given.
    s.SetRemoteTimeout(10);
    EXPECT_EQ(s.RemoteTimeout(), 60);
    s.SetRemoteTimeout(61);
    EXPECT_EQ(s.RemoteTimeout(), 61);
    // The ping interval has a floor of 30 in the same way: 5 becomes 30 and 31 stays.
    s.SetRemotePingInterval(5);
    EXPECT_EQ(s.RemotePingInterval(), 30);
    s.SetRemotePingInterval(31);
    EXPECT_EQ(s.RemotePingInterval(), 31);
    platform::TStringList list;
    EXPECT_EQ(ErrorOf([&] { s.GetRemoteUserNames(list); }), "Cannot perform this operation on an inactive session");
}

// The server's version shows with two decimals at least and its build.
TEST(RemoteEngineVersionText, ShowsTheVersionWithItsBuild) {
    // The version is an integer scaled by 10000, so 44300 reads as 4.43. Trailing zeros go only
    // down to two decimals: 44000 gives 4.40, while 40510 needs a third digit and gives 4.051.
    // Build 0 is still written out.
    const struct {
        int64_t version;
        int32_t build;
        const char* text;
    } cases[] = {{44300, 1, "4.43 Build 1"}, {44000, 12, "4.40 Build 12"}, {41100, 0, "4.11 Build 0"},
                 {40510, 3, "4.051 Build 3"}};
    for (const auto& c : cases) EXPECT_EQ(RemoteEngineVersionText(c.version, c.build), c.text) << c.version;
}

TEST_F(SessionRemote, ConnectsPingsTakesLiveSettingsReconnectsAndLogsOut) {
    // The administration session is opened first as an outside observer: it asks the server what
    // it holds, independently of what the client component believes about itself.
    auto admin = Make("Watch", true);
    admin->Open();
    auto s = Make("Client", false);
    s->Open();
    ASSERT_TRUE(s->Active());
    TDataSession* handle = s->HandleIfActive();
    EXPECT_TRUE(handle->IsRemote());
    EXPECT_TRUE(handle->Connected());
    EXPECT_TRUE(handle->LoggedIn());
    EXPECT_EQ(s->CurrentRemoteUser(), kServerAdmin);
    EXPECT_GT(s->CurrentRemoteID(), 0);
    EXPECT_EQ(s->GetRemoteEngineVersion(), "4.43 Build 1");
    EXPECT_EQ(s->GetRemoteServerName(), "kvsrvr");
    comptest::PingRemote(*s->RemoteSession());
    // Two sessions are open but the count is 1, so the administration session is not counted among
    // them.
    EXPECT_EQ(admin->GetRemoteSessionCount(), 1);

    // Live settings reach the engine session at once; connection settings are refused.
    s->SetRemoteCompression(6);
    // Compression is checked at two levels, the engine session and the protocol client beneath it,
    // because a value that stopped at the first would never affect what is sent.
    EXPECT_EQ(handle->Compression(), 6);
    EXPECT_EQ(comptest::RemoteClientCompression(*s->RemoteSession()), 6);
    s->SetRemoteTimeout(120);
    EXPECT_EQ(handle->TimeOut(), 120);
    s->SetRemotePing(true);
    s->SetRemotePingInterval(30);
    // Address and port describe a connection that already exists, so the component refuses to
    // change them until the session is closed.
    EXPECT_EQ(ErrorOf([&] { s->SetRemoteAddress("10.0.0.1"); }), "Cannot perform this operation on an active session");
    EXPECT_EQ(ErrorOf([&] { s->SetRemotePort(1); }), "Cannot perform this operation on an active session");
    EXPECT_EQ(s->GetRemoteServerName(), "kvsrvr");  // compressed now

    // A dropped connection is taken up again on the next request, as the same server session.
    const int32_t id = s->CurrentRemoteID();
    // The connection is cut beneath the component without a logout, so the server still holds the
    // session. An unchanged ID and a count of 1 tell a resumed session from a fresh login, which
    // would show up as another ID or a second session.
    comptest::DropRemoteConnection(*s->RemoteSession());
    EXPECT_EQ(s->GetRemoteServerName(), "kvsrvr");
    EXPECT_EQ(s->CurrentRemoteID(), id);
    EXPECT_EQ(admin->GetRemoteSessionCount(), 1);

    s->Close();
    // After Close the component answers with its inactive values, a null engine session and ID 0,
    // instead of the last ones used.
    EXPECT_EQ(s->RemoteSession(), nullptr);
    EXPECT_EQ(s->CurrentRemoteID(), 0);
    // The server may drop the session a little after Close returns, so the count is polled, not
    // read once.
    EXPECT_TRUE(WaitFor([&] { return admin->GetRemoteSessionCount() == 0; }));
}

TEST_F(SessionRemote, LoginWithoutCredentialsAbortsUnlessTheHandlerGivesThem) {
    auto s = Make("Client", false);
    // With user and password both empty and no handler set, Open has nothing to log in with and
    // raises EAbort, leaving the session inactive so that it can be opened again.
    s->SetRemoteUser("");
    s->SetRemotePassword("");
    EXPECT_THROW(s->Open(), platform::EAbort);
    EXPECT_FALSE(s->Active());

    int asked = 0;
    // The handler fills in user and password through its reference parameters and must set
    // continueLogin for the login to go on. A count of one shows that good credentials are not
    // asked for twice.
    s->OnRemoteLogin = [&](TKORVELSession&, std::string& user, std::string& password, bool& continueLogin) {
        ++asked;
        user = kServerAdmin;
        password = kServerAdminPassword;
        continueLogin = true;
    };
    s->Open();
    EXPECT_TRUE(s->Active());
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(s->CurrentRemoteUser(), kServerAdmin);
    s->Close();

    // A refused handler leaves the session inactive.
    s->OnRemoteLogin = [&](TKORVELSession&, std::string&, std::string&, bool& continueLogin) {
        // The credentials from the earlier handler are not silently reused, or this Open would
        // succeed. Declining ends in the same EAbort as having no handler.
        continueLogin = false;
    };
    EXPECT_THROW(s->Open(), platform::EAbort);
    EXPECT_FALSE(s->Active());
}

TEST_F(SessionRemote, AdministersUsersAndDatabasesWithTheServersRefusals) {
    auto admin = Make("Admin", true);
    admin->Open();
    platform::TStringList list;
    // The stale entry shows that the request replaces the list's contents: two names come back,
    // the built-in administrator and joe, not three.
    list.Add("stale");
    admin->AddRemoteUser("joe", "pw", "clerk", false, 5);
    admin->GetRemoteUserNames(list);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list[0], "Admin");
    EXPECT_EQ(list[1], "joe");
    std::string password, description;
    // The outputs start with values other than the expected ones, so the checks below pass only if
    // the call really wrote them.
    bool isAdmin = true;
    uint16_t maxConnections = 0;
    admin->GetRemoteUser("joe", password, description, isAdmin, maxConnections);
    EXPECT_EQ(description, "clerk");
    EXPECT_FALSE(isAdmin);
    EXPECT_EQ(maxConnections, 5);
    // User names are compared without regard to case, so JOE collides with joe. An empty name is
    // refused with a code of its own.
    EXPECT_EQ(ErrorCodeOf([&] { admin->AddRemoteUser("JOE", "x", "", false, 1); }), KORVEL_REMOTEDUPUSER);
    EXPECT_EQ(ErrorCodeOf([&] { admin->AddRemoteUser("", "x", "", false, 1); }), KORVEL_REMOTEINVUSER);
    admin->DeleteRemoteUser("joe");
    // The second deletion fails because the first took effect; databases are checked the same way
    // below.
    EXPECT_EQ(ErrorCodeOf([&] { admin->DeleteRemoteUser("joe"); }), KORVEL_REMOTENOUSER);

    admin->AddRemoteDatabase("Ledger", "accounts", dir / "ledger");
    admin->GetRemoteDatabaseNames(list);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list[0], "Ledger");
    EXPECT_EQ(ErrorCodeOf([&] { admin->AddRemoteDatabase("Ledger", "", dir / "ledger"); }), KORVEL_REMOTEDUPDB);
    admin->DeleteRemoteDatabase("Ledger");
    EXPECT_EQ(ErrorCodeOf([&] { admin->DeleteRemoteDatabase("Ledger"); }), KORVEL_REMOTENODB);

    admin->AddRemoteProcedure("Close", "month end");
    admin->GetRemoteProcedureNames(list);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(admin->GetRemoteProcedure("Close"), "month end");
    admin->DeleteRemoteProcedure("Close");
    // Reading a procedure that is gone gives 11300, the code that a refused procedure call also
    // gives.
    EXPECT_EQ(ErrorCodeOf([&] { admin->GetRemoteProcedure("Close"); }), 11300);

    // The main port grants no administration.
    auto client = Make("Client", false);
    // This client logs in with the same administrator account, so only the port can be the reason
    // for the refusal that follows.
    client->Open();
    EXPECT_NE(ErrorCodeOf([&] { client->GetRemoteUserNames(list); }), 0);
    // The list still held a procedure name before the request, so it is emptied even when the
    // request fails.
    EXPECT_EQ(list.Count(), 0);

    // The administrator sees the client's session, ends its connection and removes it.
    int32_t id = 0;
    double created = 0, lastConnected = 0;
    std::string userName, userAddress = "kept", lastAddress;
    bool encrypted = true;
    // Positions count from 1. With one session present, 2 is past the end: the call returns false
    // and leaves its outputs untouched, which the preset address shows.
    EXPECT_FALSE(admin->GetRemoteSessionInfo(2, id, created, lastConnected, userName, userAddress, encrypted,
                                             lastAddress));
    EXPECT_EQ(userAddress, "kept");
    ASSERT_TRUE(admin->GetRemoteSessionInfo(1, id, created, lastConnected, userName, userAddress, encrypted,
                                            lastAddress));
    EXPECT_EQ(id, client->CurrentRemoteID());
    EXPECT_EQ(userName, kServerAdmin);
    EXPECT_FALSE(encrypted);
    // Disconnecting and removing are separate steps. Ending the connection brings the connected
    // count to 0, but the server keeps the session, so the removal afterwards still finds it and
    // returns true.
    EXPECT_TRUE(admin->DisconnectRemoteSession(id));
    EXPECT_TRUE(WaitFor([&] { return admin->GetRemoteConnectedSessionCount() == 0; }));
    EXPECT_TRUE(admin->RemoveRemoteSession(id));
    EXPECT_EQ(admin->GetRemoteSessionCount(), 0);
    // Removing a session that no longer exists is reported by the return value, not by an
    // exception.
    EXPECT_FALSE(admin->RemoveRemoteSession(id));
}

TEST_F(SessionRemote, ReadsTheServersListenersAndMemoryAndLetsAUserChangeTheirOwnPassword) {
    auto admin = Make("Admin", true);
    admin->Open();
    EXPECT_EQ(admin->GetRemoteMainAddress(), "127.0.0.1");
    EXPECT_EQ(admin->GetRemoteMainPort(), program->MainPort());
    // 4 is the value given on the command line in SetUp. No administration cache size is passed
    // there, so the 1 read further down is the server's own setting.
    EXPECT_EQ(admin->GetRemoteMainThreadCacheSize(), 4);
    EXPECT_EQ(admin->GetRemoteAdminAddress(), "127.0.0.1");
    EXPECT_EQ(admin->GetRemoteAdminPort(), program->AdminPort());
    EXPECT_EQ(admin->GetRemoteAdminThreadCacheSize(), 1);
    EXPECT_EQ(admin->GetRemoteMemoryUsage(), 0.0);  // the server keeps no figure
    EXPECT_EQ(admin->CurrentServerUser(), kServerAdmin);
    EXPECT_EQ(admin->CurrentServerUserAddress(), "127.0.0.1");
    admin->RemoteParams().CreateParam(platform::TFieldType::ftInteger, "Mes");
    // Parameters are found without regard to case, but keep the spelling they were created with.
    ASSERT_NE(admin->RemoteParamByName("mes"), nullptr);
    EXPECT_EQ(admin->RemoteParamByName("mes")->Name(), "Mes");

    admin->AddRemoteUser("joe", "old", "", false, 5);
    auto joe = Make("Joe", false);
    joe->SetRemoteUser("joe");
    joe->SetRemotePassword("old");
    joe->Open();
    // Only the user's own password, and only on the main server.
    EXPECT_EQ(ErrorCodeOf([&] { joe->ModifyRemoteUserPassword(kServerAdmin, "mine"); }), KORVEL_REMOTENOUSER);
    EXPECT_EQ(ErrorCodeOf([&] { admin->ModifyRemoteUserPassword("joe", "other"); }), KORVEL_REMOTEINVREQUEST);
    joe->ModifyRemoteUserPassword("joe", "new");
    joe->Close();
    // The failed login must leave the session inactive, since the same component is then given the
    // new password and opened again.
    EXPECT_ANY_THROW(joe->Open());  // the old one no longer logs in
    EXPECT_FALSE(joe->Active());
    joe->SetRemotePassword("new");
    joe->Open();
    EXPECT_EQ(joe->CurrentRemoteUser(), "joe");
    std::string password, description;
    bool isAdmin = true;
    uint16_t maxConnections = 0;
    admin->GetRemoteUser("joe", password, description, isAdmin, maxConnections);
    // The administration request returns the stored password as plain text, which confirms that
    // the change reached the server's user record.
    EXPECT_EQ(password, "new");
}

// Procedure users, scheduled events, the configuration and the log through the component, and
// its trace and progress events.
TEST_F(SessionRemote, AdministersProcedureUsersEventsConfigurationAndLogAndReportsItsExchanges) {
    // Declared first: the session's logout, when it goes, still reports its exchange.
    std::vector<uint8_t> kinds;
    int sent = 0, received = 0;
    auto admin = Make("Admin", true);
    admin->OnRemoteTrace = [&](TKORVELSession&, const TKORVELSession::TTraceRecord& record) {
        kinds.push_back(record[8]);  // the event type
    };
    // Progress is counted whether or not tracing is on, so these counters also take in the
    // administration requests below.
    admin->OnRemoteSendProgress = [&](TKORVELSession&, int32_t, uint16_t) { ++sent; };
    admin->OnRemoteReceiveProgress = [&](TKORVELSession&, int32_t, uint16_t) { ++received; };
    admin->Open();
    platform::TStringList list;
    admin->AddRemoteUser("joe", "pw", "", false, 5);
    admin->AddRemoteProcedure("Close", "month end");
    admin->AddRemoteProcedureUser("Close", "joe", 1);
    admin->GetRemoteProcedureUserNames("Close", list);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list[0], "joe");
    // The value given with a procedure user comes back as it was set, 1 and then 0. A user with 0
    // is still an entry; only after deletion does reading it raise 11303, a different code from
    // that of a missing procedure.
    EXPECT_EQ(admin->GetRemoteProcedureUser("Close", "joe"), 1);
    admin->ModifyRemoteProcedureUser("Close", "joe", 0);
    EXPECT_EQ(admin->GetRemoteProcedureUser("Close", "joe"), 0);
    admin->DeleteRemoteProcedureUser("Close", "joe");
    EXPECT_EQ(ErrorCodeOf([&] { admin->GetRemoteProcedureUser("Close", "joe"); }), 11303);

    TServerEventSettings event;
    event.Description = "nightly";
    event.RunType = 2;
    event.Interval = 1;
    event.Days.fill(true);
    admin->AddRemoteEvent("Sweep", event);
    admin->GetRemoteEventNames(list);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list[0], "Sweep");
    // The modification sends the whole settings record, so the same structure is reused with one
    // field changed and the schedule stays as it was.
    event.Description = "twice";
    admin->ModifyRemoteEvent("Sweep", event);
    EXPECT_EQ(admin->GetRemoteEvent("Sweep").Description, "twice");
    admin->DeleteRemoteEvent("Sweep");
    EXPECT_NE(ErrorCodeOf([&] { admin->GetRemoteEvent("Sweep"); }), 0);

    // The configuration is also written as a whole. It is read first and sent back with two
    // changes, because a fresh structure would replace the other settings with its defaults.
    TServerConfigSettings config = admin->GetRemoteConfig();
    config.MaxConnections = 33;
    config.BlockedAddresses = {"10.9.9.9"};
    admin->ModifyRemoteConfig(config);
    const TServerConfigSettings back = admin->GetRemoteConfig();
    EXPECT_EQ(back.MaxConnections, 33);
    EXPECT_EQ(back.BlockedAddresses, std::vector<std::string>{"10.9.9.9"});

    const int32_t count = admin->GetRemoteLogCount();
    ASSERT_GT(count, 0);
    // The count itself is a valid record number, which it could not be if records were numbered
    // from 0. A record is a fixed block of 416 bytes.
    EXPECT_EQ(admin->GetRemoteLogRecord(count).size(), 416u);

    // Nothing is traced until tracing is on; then each exchange is a request and a reply.
    EXPECT_TRUE(kinds.empty());
    // The same request is made with tracing on and again with it off. Exactly one pair, 3 for the
    // request and 4 for the reply, shows that only the first was traced and that switching off
    // takes effect at once.
    admin->SetRemoteTrace(true);
    admin->GetRemoteServerName();
    admin->SetRemoteTrace(false);
    admin->GetRemoteServerName();
    EXPECT_EQ(kinds, (std::vector<uint8_t>{3, 4}));
    EXPECT_GT(sent, 0);
    EXPECT_GT(received, 0);
}

// The parameter components' packed form survives the trip through the remote form: values, nulls
// and BLOB contents.
TEST(RemoteParamsTest, PackedParametersTravelWhole) {
    TKORVELParams params;
    params.CreateParam(platform::TFieldType::ftInteger, "Count")->SetAsInteger(42);
    params.CreateParam(platform::TFieldType::ftString, "Name")->SetAsString("Ana");
    // The length is passed explicitly because the text contains a zero byte: 4 + 1 + 4 = 9 bytes.
    // Built from the bare literal, the string would end after the first four.
    params.CreateParam(platform::TFieldType::ftMemo, "Notes")->SetAsBlob(std::string("long\0text", 9));
    // This parameter is never given a value, so it travels as null and must not come back as zero.
    params.CreateParam(platform::TFieldType::ftInteger, "Missing");
    TPackedParams packed;
    params.BuildParamDefinitions(packed);
    // Packed parameters are definitions that point into one shared buffer, while each remote
    // parameter carries its own value and null flag. The test goes from packed to remote and back,
    // then loads the result into a new set and compares by position.
    const std::vector<TRemoteParam> remote =
        ToRemoteParams(packed.Count(), packed.Defs(), packed.Data(), packed.Buffer.size());
    ASSERT_EQ(remote.size(), 4u);
    EXPECT_EQ(std::string(remote[2].Value.begin(), remote[2].Value.end()), std::string("long\0text", 9));
    EXPECT_TRUE(remote[3].IsNull);
    TPackedParams back;
    FromRemoteParams(remote, back);
    TKORVELParams loaded;
    loaded.LoadFromParamDefinitions(back.Count(), back.Defs(), back.Data(), back.Buffer.size());
    ASSERT_EQ(loaded.Count(), 4);
    EXPECT_EQ(loaded.ItemAt(0)->AsInteger(), 42);
    EXPECT_EQ(loaded.ItemAt(1)->AsString(), "Ana");
    EXPECT_EQ(loaded.ItemAt(2)->AsString(), std::string("long\0text", 9));
    EXPECT_TRUE(loaded.ItemAt(3)->IsNull());
    // A definition whose value lies beyond the buffer is refused.
    EXPECT_EQ(ErrorCodeOf([&] { ToRemoteParams(packed.Count(), packed.Defs(), packed.Data(), packed.Buffer.size() - 1); }),
              KORVEL_REMOTEINVREQUEST);
}

// The server program has no handler for procedures: one it knows is refused as one it does not
// know is, rather than answered as run.
TEST_F(SessionRemote, CallsServerProcedures) {
    auto admin = Make("Admin", true);
    admin->Open();
    // Close is registered with the server and Open is not. Both are only procedure names here and
    // have nothing to do with the session methods of the same names.
    admin->AddRemoteProcedure("Close", "month end");
    auto client = Make("Client", false);
    // An inactive session raises before any server can answer, so only the general exception type
    // is expected and not a server code.
    EXPECT_THROW(client->CallRemoteProcedure("Close"), std::exception);  // not active
    client->Open();
    client->RemoteParams().CreateParam(platform::TFieldType::ftInteger, "Month")->SetAsInteger(12);
    EXPECT_EQ(ErrorCodeOf([&] { client->CallRemoteProcedure("Close"); }), 11300);
    EXPECT_EQ(ErrorCodeOf([&] { client->CallRemoteProcedure("Open"); }), 11300);
}

}  // namespace
}  // namespace korvel
