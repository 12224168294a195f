// The engine's remote session against the server program on loopback: the connection lifecycle,
// reconnection, administration, rights, and a bounded load of concurrent clients.
#include "engine/core/remote/remote_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "engine/core/engine/engine.h"
#include "engine/core/engine/engine_instance.h"
#include "engine/core/engine/errors.h"
#include "engine/core/engine/request_codes.h"
#include "engine/lib/support/engine_error.h"
#include "engine/server/config/configuration.h"
#include "engine/server/log/server_log.h"
#include "tests/engine/server/raw_client.h"
#include "tests/engine/server/remote_login.h"
#include "tests/engine/server/server_program.h"
#include "platform/os/system.h"
#include "tests/support/scratch.h"
#include "tests/engine/error_code.h"

namespace korvel {
namespace {

using vermana_test::ErrorCodeOf;

// Polls for a state the server reaches in its own time, as long as a loaded machine needs: the
// bound only ends a wait that would never end.
bool WaitFor(const std::function<bool()>& condition, int ms = 120000) {
    // The deadline comes from the monotonic clock, so setting the wall clock during a test neither
    // cuts the wait short nor stretches it.
    const int64_t end = platform::MonotonicMilliseconds() + ms;
    while (platform::MonotonicMilliseconds() < end) {
        if (condition()) return true;
        // The pause of 10 ms keeps the poll from loading the server it waits for, since many
        // conditions passed here send a request themselves.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A last check after the deadline counts a condition that came true during the final sleep. It
    // also means that a wait of 0 ms still tests the condition once.
    return condition();
}

// The fixture gives a test its own server process, its own engine instance and a temporary folder
// for the server's configuration. Members are destroyed in reverse order, so the program goes
// first, then the engine, then the folder: keep dir declared before program, whose configuration
// file lies in it. Sessions are locals of the test bodies and are gone before any of the three.
class RemoteServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Port 0 leaves the choice of free ports to the system, so tests can run side by side; the
        // real numbers come from MainPort and AdminPort. The thread cache of 4 is the same 4 that
        // the load test allows on top of its thread count, so change them together.
        program = std::make_unique<test::ServerProgram>(std::vector<std::string>{
            "--port", "0", "--admin-port", "0", "--thread-cache", "4", "--config", dir / "kvsrvr.scf"},
            std::getenv("KVSRVR_TEST_LOG") ? std::getenv("KVSRVR_TEST_LOG") : "/dev/null");
        // A fatal failure in SetUp makes googletest skip the test body, so no test goes on to open
        // sessions on a port that was not assigned.
        ASSERT_GT(program->MainPort(), 0);
        ASSERT_GT(program->AdminPort(), 0);
    }
    std::unique_ptr<TRemoteSession> Open(uint16_t port, bool encrypted, const std::string& user = kDefaultAdminUser,
                                         const std::string& password = kDefaultAdminPassword) {
        return test::OpenRemote(engine(), port, encrypted, user, password);
    }
    // The administration port refuses a plain session with KORVEL_REMOTEENCRYPTREQ, hence the
    // fixed true here, while Main opens plain ones.
    std::unique_ptr<TRemoteSession> Admin() { return Open(program->AdminPort(), true); }
    std::unique_ptr<TRemoteSession> Main(const std::string& user = kDefaultAdminUser,
                                         const std::string& password = kDefaultAdminPassword) {
        return Open(program->MainPort(), false, user, password);
    }
    static std::vector<TDataLogRecord> Log(TRemoteSession& admin) {
        std::vector<TDataLogRecord> records;
        // The count is taken once and the records are numbered from 1, so the loop runs to and
        // including count. Records the server adds during the loop wait for the next call.
        const int32_t count = admin.GetLogCount();
        for (int32_t i = 1; i <= count; ++i) {
            const std::vector<uint8_t> bytes = admin.GetLogRecord(i);
            TDataLogRecordBytes raw{};
            std::copy(bytes.begin(), bytes.end(), raw.begin());
            records.push_back(TDataLogRecord::FromBytes(raw));
        }
        return records;
    }
    // The texts logged for one session, in order.
    static std::vector<std::string> SessionTexts(TRemoteSession& admin, int32_t session) {
        std::vector<std::string> texts;
        // The whole log is fetched again at each call, one request per record, because other
        // sessions write to it too. The order of the log is kept, which lets a test compare the
        // texts with a literal list.
        for (const auto& r : Log(admin))
            if (r.ClientSession == session) texts.push_back(r.Text);
        return texts;
    }
    // Sessions opened through the fixture share this one engine, including the concurrent ones of
    // the load test.
    TDataEngine& engine() { return *scope.Handle(); }

    vermana_test::TempFolder dir;
    TEngineInstanceScope scope;
    std::unique_ptr<test::ServerProgram> program;
};

// Walks one plain session through its whole life while an administration session watches from the
// other port. The watcher stays connected throughout, so the end of the first session can be seen
// from outside it.
TEST_F(RemoteServerTest, ConnectLoginPingSessionParametersLogout) {
    auto admin = Admin();
    auto session = Main();
    EXPECT_GT(session->RemoteID(), 0);
    EXPECT_EQ(session->RemoteEngineVersion(), 44300);
    EXPECT_EQ(session->RemoteEngineBuildNumber(), 1);
    EXPECT_FALSE(session->RemoteUniqueID().empty());
    session->Ping();
    TRemoteSessionParams params;
    params.LockRetries = 3;
    params.LockWait = 7;
    session->SetSessionParams(params);
    EXPECT_EQ(session->GetServerName(), "kvsrvr");
    // The times are counted in days, so 1.0 / 24 / 60 is one minute, about 0.00069. That covers
    // the time the request takes without hiding a time zone offset.
    EXPECT_NEAR(session->GetServerUTCDateTime(), platform::UtcNow(), 1.0 / 24 / 60);
    // Two sessions are open but the count is 1: administration sessions are left out of it. The
    // waits for a count of 0 below and in other tests depend on this, as their admin session is
    // still open.
    EXPECT_EQ(admin->GetSessionCount(), 1);
    // The number is kept before the logout because the log is searched by it afterwards.
    const int32_t id = session->RemoteID();
    session->Logout();
    EXPECT_FALSE(session->Connected());
    // The log is compared after the session has gone from the server. Comparing right after Logout
    // could miss the last texts, which the server writes in its own time.
    EXPECT_TRUE(WaitFor([&] { return admin->GetSessionCount() == 0; }));
    EXPECT_EQ(SessionTexts(*admin, id),
              (std::vector<std::string>{"Connection accepted", "Login", "Connection closed", "Logout"}));
}

// Cuts connections without a logout and checks that the owner gets its session back by itself,
// that others naming the same session are turned away, and that the log tells the two apart.
TEST_F(RemoteServerTest, ReconnectsToTheSameSessionAndRefusesAnyoneElse) {
    auto admin = Admin();
    auto session = Main();
    const int32_t id = session->RemoteID();
    // The connection is cut without a logout request, so the server keeps the session. The next
    // request then has to reconnect before it can be answered.
    session->DropConnection();
    EXPECT_EQ(session->GetServerName(), "kvsrvr");  // reconnects on the way
    EXPECT_EQ(session->RemoteID(), id);
    EXPECT_EQ(admin->GetSessionCount(), 1);
    // A cut connection and its replacement may overlap on the server, so the connected count is
    // polled, not read once.
    EXPECT_TRUE(WaitFor([&] { return admin->GetConnectedSessionCount() == 1; }));

    // Another client naming the session: a wrong unique ID, or none (an older client declaring the
    // same process and thread) is refused and the session is left as it was.
    auto reconnect = [&](int64_t version, const std::string& uniqueID) {
        // The request is built by hand over a bare socket because TRemoteSession would send its
        // own unique ID. Here the caller chooses the version and the ID while the handle, process
        // and thread are the ones of the real session.
        auto s = platform::Socket::Connect("127.0.0.1", program->MainPort(), 2000);
        std::vector<rawclient::Bytes> items = {rawclient::ItemOf<int64_t>(version), rawclient::ItemOf<int32_t>(id),
                                               rawclient::ItemOf<uint8_t>(0),
                                               rawclient::Item(TRemoteSession::ProcessIdentity()),
                                               rawclient::ItemOf<int32_t>(platform::ThreadId())};
        // The unique ID is an item of the request from version 43800 on. The call with 44300
        // therefore sends six items and the one with 43000 sends five.
        if (version >= 43800) items.push_back(rawclient::Item(uniqueID));
        const rawclient::Bytes request = rawclient::Request(REQUEST_RECONNECT, items);
        s->SendAll(request.data(), static_cast<int64_t>(request.size()));
        auto reply = rawclient::ReadReply(*s, 3000);
        // No reply within three seconds becomes 0, which differs from the expected error code, so
        // silence does not pass for a refusal.
        return reply ? reply->Result : uint16_t{0};
    };
    EXPECT_EQ(reconnect(44300, "{00000000-0000-0000-0000-000000000000}"), KORVEL_REMOTECONNECT);
    EXPECT_EQ(reconnect(43000, ""), KORVEL_REMOTECONNECT);
    // The owner carries on after both attempts, and the connected count of 1 shows that neither
    // attempt took its place.
    EXPECT_EQ(session->GetServerName(), "kvsrvr");
    EXPECT_EQ(admin->GetConnectedSessionCount(), 1);
    const auto texts = SessionTexts(*admin, id);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Re-connection accepted"), texts.end());
    // Exactly two rejections are expected, one for each call of reconnect above; the owner's own
    // reconnection is logged with the other text.
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Re-connection rejected, session not found"), 2);
    session->Logout();
    // The administration session resumes too, still logged in; a main-server handle is not one.
    admin->DropConnection();
    // The server ends the logged-out session after its reply, so the count may lag a moment.
    EXPECT_TRUE(WaitFor([&] { return admin->GetSessionCount() == 0; }));
    // Administration sessions are logged under their own number. The reconnection itself took
    // place at the first GetSessionCount of the wait above, the first request after the drop.
    const auto adminTexts = SessionTexts(*admin, admin->RemoteID());
    EXPECT_NE(std::find(adminTexts.begin(), adminTexts.end(), "Admin re-connection accepted"), adminTexts.end());
}

// Takes users, databases, procedures and events through the same round: empty name, add,
// duplicate, unknown name, change, read back, list and delete. Each group deletes what it made, so
// the lists of names can be compared as a whole.
TEST_F(RemoteServerTest, AdministrationOfUsersDatabasesProceduresAndEvents) {
    EXPECT_EQ(ErrorCodeOf([&] { Open(program->AdminPort(), false); }), KORVEL_REMOTEENCRYPTREQ);
    auto admin = Admin();
    // Users.
    admin->AddUser("joe", "pw", "clerk", false, 5);
    EXPECT_EQ(admin->GetUserNames(), (std::vector<std::string>{"Admin", "joe"}));
    // Names are compared without regard to case, so JOE collides with joe; accounts, purge and
    // nightly test the same below.
    EXPECT_EQ(ErrorCodeOf([&] { admin->AddUser("JOE", "x", "", false, 1); }), KORVEL_REMOTEDUPUSER);
    EXPECT_EQ(ErrorCodeOf([&] { admin->AddUser("", "x", "", false, 1); }), KORVEL_REMOTEINVUSER);
    EXPECT_EQ(ErrorCodeOf([&] { admin->ModifyUser("nobody", "x", "", false, 1); }), KORVEL_REMOTENOUSER);
    // A change replaces the four settings together. All four differ from those given to AddUser,
    // so one left unchanged shows in the checks that follow.
    admin->ModifyUser("joe", "pw2", "chief", true, 9);
    std::string password, description;
    bool administrator = false;
    uint16_t maxConnections = 0;
    admin->GetUser("joe", password, description, administrator, maxConnections);
    EXPECT_EQ(password, "pw2");
    EXPECT_EQ(description, "chief");
    EXPECT_TRUE(administrator);
    EXPECT_EQ(maxConnections, 9);
    admin->DeleteUser("joe");
    EXPECT_EQ(ErrorCodeOf([&] { admin->DeleteUser("joe"); }), KORVEL_REMOTENOUSER);
    EXPECT_EQ(ErrorCodeOf([&] { admin->GetUser("joe", password, description, administrator, maxConnections); }),
              KORVEL_REMOTENOUSER);
    // Databases and their users.
    for (const char* reserved : {"", "memory", "Remote_Query"})
        EXPECT_EQ(ErrorCodeOf([&] { admin->AddDatabase(reserved, "", dir.Path()); }), KORVEL_REMOTEINVDB) << reserved;
    admin->AddDatabase("Accounts", "books", dir.Path());
    EXPECT_EQ(ErrorCodeOf([&] { admin->AddDatabase("accounts", "", dir.Path()); }), KORVEL_REMOTEDUPDB);
    EXPECT_EQ(ErrorCodeOf([&] { admin->ModifyDatabase("Nope", "", dir.Path()); }), KORVEL_REMOTENODB);
    std::string path;
    admin->GetDatabase("Accounts", description, path);
    EXPECT_EQ(description, "books");
    EXPECT_EQ(ErrorCodeOf([&] { admin->AddDatabaseUser("Accounts", "", RightMask(drRead)); }), KORVEL_REMOTEINVDBUSER);
    EXPECT_EQ(ErrorCodeOf([&] { admin->AddDatabaseUser("Nope", "joe", RightMask(drRead)); }), KORVEL_REMOTENODB);
    // The user joe was deleted from the user list above, yet the grant is accepted: the names in a
    // database's rights are kept apart from the list of users.
    admin->AddDatabaseUser("Accounts", "joe", RightMask(drRead));
    EXPECT_EQ(ErrorCodeOf([&] { admin->AddDatabaseUser("Accounts", "joe", RightMask(drRead)); }), KORVEL_REMOTEDUPDBUSER);
    // The new mask replaces the old one; the read right has to be named again to be kept.
    admin->ModifyDatabaseUser("Accounts", "joe", RightMask(drRead, drInsert));
    EXPECT_EQ(admin->GetDatabaseUser("Accounts", "joe"), RightMask(drRead, drInsert));
    EXPECT_EQ(admin->GetDatabaseUserNames("Accounts"), (std::vector<std::string>{"joe"}));
    EXPECT_EQ(admin->GetDatabaseNames(), (std::vector<std::string>{"Accounts"}));
    admin->DeleteDatabaseUser("Accounts", "joe");
    EXPECT_EQ(ErrorCodeOf([&] { admin->GetDatabaseUser("Accounts", "joe"); }), KORVEL_REMOTENODBUSER);
    admin->DeleteDatabase("Accounts");
    EXPECT_EQ(ErrorCodeOf([&] { admin->GetDatabase("Accounts", description, path); }), KORVEL_REMOTENODB);
    // Procedures and their users.
    EXPECT_EQ(ErrorCodeOf([&] { admin->AddProcedure("", ""); }), 11299);
    // The numbers are the engine's error codes for procedures, as these calls raise them: 11299
    // for an empty name, 11300 for an unknown one, 11301 for a duplicate, then 11302, 11303 and
    // 11304 for an empty, an unknown and a duplicate user.
    admin->AddProcedure("Purge", "old rows");
    EXPECT_EQ(ErrorCodeOf([&] { admin->AddProcedure("purge", ""); }), 11301);
    EXPECT_EQ(ErrorCodeOf([&] { admin->ModifyProcedure("Nope", ""); }), 11300);
    EXPECT_EQ(admin->GetProcedure("Purge"), "old rows");
    EXPECT_EQ(ErrorCodeOf([&] { admin->AddProcedureUser("Purge", "", 1); }), 11302);
    // The name with its asterisk is stored as written, and it is read, listed and deleted by that
    // same text.
    admin->AddProcedureUser("Purge", "j*", 1);
    EXPECT_EQ(ErrorCodeOf([&] { admin->AddProcedureUser("Purge", "j*", 1); }), 11304);
    EXPECT_EQ(admin->GetProcedureUser("Purge", "j*"), 1);
    EXPECT_EQ(admin->GetProcedureUserNames("Purge"), (std::vector<std::string>{"j*"}));
    admin->DeleteProcedureUser("Purge", "j*");
    EXPECT_EQ(ErrorCodeOf([&] { admin->GetProcedureUser("Purge", "j*"); }), 11303);
    EXPECT_EQ(admin->GetProcedureNames(), (std::vector<std::string>{"Purge"}));
    admin->DeleteProcedure("Purge");
    EXPECT_EQ(ErrorCodeOf([&] { admin->GetProcedure("Purge"); }), 11300);
    // Events.
    TServerEventSettings e;
    e.Description = "nightly";
    e.RunType = 3;
    e.StartDate = 46000;
    // The dates and times are halves and quarters, which a double holds exactly, so they can be
    // compared with EXPECT_EQ after the round trip.
    e.EndDate = 47000.5;
    e.StartTime = 0.25;
    e.EndTime = 0.75;
    e.Interval = 2;
    // Set and unset elements are both checked on the way back, so an array that came back entirely
    // true would fail as well.
    e.Days[1] = e.Days[6] = true;
    e.DayOfMonth = 34;
    e.DayOfWeek = 5;
    e.Months[0] = e.Months[11] = true;
    EXPECT_EQ(ErrorCodeOf([&] { admin->AddEvent("", e); }), 11305);
    admin->AddEvent("Nightly", e);
    EXPECT_EQ(ErrorCodeOf([&] { admin->AddEvent("nightly", e); }), 11307);
    EXPECT_EQ(ErrorCodeOf([&] { admin->ModifyEvent("Nope", e); }), 11306);
    const TServerEventSettings back = admin->GetEvent("Nightly");
    EXPECT_EQ(back.Description, "nightly");
    EXPECT_EQ(back.RunType, 3);
    EXPECT_EQ(back.EndDate, 47000.5);
    EXPECT_EQ(back.EndTime, 0.75);
    EXPECT_EQ(back.Interval, 2);
    EXPECT_TRUE(back.Days[1] && back.Days[6] && !back.Days[0]);
    EXPECT_EQ(back.DayOfMonth, 34);
    EXPECT_EQ(back.DayOfWeek, 5);
    EXPECT_TRUE(back.Months[0] && back.Months[11] && !back.Months[5]);
    EXPECT_EQ(back.LastRun, 0);
    EXPECT_EQ(admin->GetEventNames(), (std::vector<std::string>{"Nightly"}));
    admin->DeleteEvent("Nightly");
    EXPECT_EQ(ErrorCodeOf([&] { admin->GetEvent("Nightly"); }), 11306);
}

TEST_F(RemoteServerTest, ConfigurationLogSessionsAndTheMainServer) {
    auto admin = Admin();
    // Settings round trip; a time-out under a minute is raised to one.
    TServerConfigSettings c = admin->GetServerConfig();
    c.ConnectTimeout = 10;
    c.MaxDeadSessions = 7;
    c.DeadSessionExpires = 600;
    c.TempDirectory = dir / "tmp";
    c.AuthorizedAddresses = {"127.0.0.*", "10.*"};
    c.BlockedAddresses = {"10.0.0.66"};
    // The settings are sent as a whole. Starting from GetServerConfig keeps those the test does
    // not touch, such as DenyLogins, at what the server had.
    admin->ModifyServerConfig(c);
    const TServerConfigSettings back = admin->GetServerConfig();
    EXPECT_EQ(back.ConnectTimeout, 60);
    EXPECT_EQ(back.MaxDeadSessions, 7);
    EXPECT_EQ(back.DeadSessionExpires, 600);
    EXPECT_EQ(back.TempDirectory, dir / "tmp");
    EXPECT_EQ(back.AuthorizedAddresses, c.AuthorizedAddresses);
    EXPECT_EQ(back.BlockedAddresses, c.BlockedAddresses);
    // The log.
    ASSERT_GE(admin->GetLogCount(), 3);
    // A search with rfind from position 0 matches at the very start or not at all, so 0 means that
    // the text begins with these words. The port after them differs from run to run.
    EXPECT_EQ(Log(*admin)[0].Text.rfind("Starting server on address 127.0.0.1 and port ", 0), 0u);
    // Sessions: information, disconnect, removal.
    auto session = Main();
    TServerSessionDetails info;
    // Sessions are numbered from 1 for this request. With one main session open, 0 and 2 lie just
    // outside the range on either side, and the administration session has no number in it.
    EXPECT_FALSE(admin->GetSessionInfo(0, info));
    EXPECT_FALSE(admin->GetSessionInfo(2, info));
    ASSERT_TRUE(admin->GetSessionInfo(1, info));
    EXPECT_EQ(info.SessionID, session->RemoteID());
    EXPECT_EQ(info.UserName, "Admin");
    EXPECT_EQ(info.UserAddress, "127.0.0.1");
    // Disconnecting and removing are two steps. The first leaves a session without a connection,
    // so the count stays 1 while the connected count drops to 0; the second takes the session
    // itself away, and a repeat finds nothing.
    EXPECT_TRUE(admin->DisconnectSession(info.SessionID));
    EXPECT_EQ(admin->GetSessionCount(), 1);
    EXPECT_EQ(admin->GetConnectedSessionCount(), 0);
    EXPECT_TRUE(admin->RemoveSession(info.SessionID));
    EXPECT_FALSE(admin->RemoveSession(info.SessionID));
    EXPECT_EQ(admin->GetSessionCount(), 0);
    EXPECT_FALSE(admin->DisconnectSession(admin->RemoteID()));  // an administration session is not named
    // Stopping and starting the main server.
    EXPECT_GE(admin->GetUpTime(), 0);
    // The main server stops while its administration port goes on answering, which is how the same
    // session can start it again. A negative up time marks the stopped state.
    admin->StopMainServer();
    EXPECT_EQ(admin->GetUpTime(), -1);
    EXPECT_EQ(ErrorCodeOf([&] { Main(); }), KORVEL_REMOTECONNECT);
    admin->StartMainServer();
    // The restarted server is back on the port the fixture already knows, so Main works again
    // without a new lookup.
    EXPECT_EQ(admin->GetMainPort(), program->MainPort());
    EXPECT_EQ(Main()->GetServerName(), "kvsrvr");
}

// A connection through the exchange alone, to send requests the session does not make.
class RawSession {
public:
    // Connects and introduces itself in the constructor, but does not log in, so that a test can
    // send requests in that state too. The four items are those of TConnectRequest: version,
    // encryption flag, host and a number. The initializing mark surrounds this one exchange and is
    // cleared before the first ordinary request.
    RawSession(TDataEngine& engine, uint16_t port, bool encrypted) : client(engine) {
        client.Attach(platform::Socket::Connect("127.0.0.1", port, 2000));
        client.SetEncryption(encrypted, kDefaultEncryptionPassword);
        client.SetRemoteEngineVersion(44300);
        client.SetInitializingConnection(true);
        Exchange(REQUEST_CONNECTPARAMS, [&] {
            client.PackValue<int64_t>(44300);
            client.PackValue<uint8_t>(encrypted ? 1 : 0);
            client.PackString("rawhost1");
            client.PackValue<int32_t>(1);
        });
        client.SetInitializingConnection(false);
    }
    // Sends one request, waits for its reply and returns the result code instead of throwing, so
    // refusals can be compared directly. The code is read before EndRemoteRequest closes the
    // request. Without pack the request goes out with no items.
    uint16_t Exchange(uint16_t code, const std::function<void()>& pack = nullptr) {
        client.StartRemoteRequest();
        client.SetRequestCode(code);
        client.BeginPack();
        if (pack) pack();
        client.EndPack();
        client.Send();
        uint16_t callbackType = 0;
        client.Receive(callbackType);
        const uint16_t result = client.GetResultCode();
        client.EndRemoteRequest();
        return result;
    }
    // The credentials travel as one enciphered block, its length first. The cipher is built from
    // the default encryption password on plain sessions as well, so the block does not depend on
    // the encrypted flag of the connection.
    uint16_t Login(TDataEngine& engine, const std::string& user, const std::string& password) {
        TCryptoContext cipher = TRemoteSession::TrafficCipher(engine, kDefaultEncryptionPassword);
        const std::vector<uint8_t> block = BuildCredentialBlock(engine, cipher, user, password);
        return Exchange(REQUEST_LOGIN, [&] {
            client.PackValue<int32_t>(static_cast<int32_t>(block.size()));
            client.Pack(block.data(), static_cast<int32_t>(block.size()));
        });
    }
    // Public, so that a test can pack items from the function it hands to Exchange.
    TRemoteClient client;
};

// Denied logins hold on the main server only: the administrator still gets in to lift them.
// Each server's refusals come in its own order: a wrong password is told as such only where
// logins are allowed, and a non-administrator learns so only with the right password.
TEST_F(RemoteServerTest, DeniedLoginsHoldOnTheMainServerOnly) {
    auto admin = Admin();
    admin->AddUser("clerk", "pw", "", false, 10);
    TServerConfigSettings config = admin->GetServerConfig();
    config.DenyLogins = true;
    admin->ModifyServerConfig(config);
    // Connecting still works while logins are denied; the refusal comes with the login request.
    // The same connection logs in at the end of the test, after two refusals.
    RawSession main(engine(), program->MainPort(), false);
    // A wrong password and the administrator's right one get the same answer, so the denial is
    // decided before the credentials count.
    EXPECT_EQ(main.Login(engine(), "clerk", "wrong"), KORVEL_REMOTENOLOGIN);
    EXPECT_EQ(main.Login(engine(), "Admin", kDefaultAdminPassword), KORVEL_REMOTENOLOGIN);
    RawSession second(engine(), program->AdminPort(), true);
    // On the administration port the same wrong password is told as such. A failed login leaves
    // the session open for another try, which the next line makes.
    EXPECT_EQ(second.Login(engine(), "clerk", "wrong"), KORVEL_REMOTEINVLOGIN);
    EXPECT_EQ(second.Login(engine(), "Admin", kDefaultAdminPassword), 0);
    config.DenyLogins = false;
    admin->ModifyServerConfig(config);
    EXPECT_EQ(main.Login(engine(), "clerk", "pw"), 0);
}

TEST_F(RemoteServerTest, RightsHold) {
    auto admin = Admin();
    admin->AddUser("clerk", "pw", "", false, 10);
    // A user without administration rights does not get in, and every administration request
    // of a session without an administrator is refused.
    EXPECT_EQ(ErrorCodeOf([&] { Open(program->AdminPort(), true, "clerk", "pw"); }), KORVEL_REMOTENOTADMIN);
    RawSession raw(engine(), program->AdminPort(), true);
    EXPECT_EQ(raw.Login(engine(), "clerk", "pw"), KORVEL_REMOTENOTADMIN);
    EXPECT_EQ(raw.Login(engine(), "clerk", "wrong"), KORVEL_REMOTEINVLOGIN);
    // Each code goes out without items. The expected answer is the refusal itself, not the
    // KORVEL_UNCOMPRESS a decoder gives for missing items, so the rights have to be checked before
    // the request is read.
    const uint16_t codes[] = {40,   850,  860,  870,  880,  890,  900,  901,  910,  911,  920,  921,  930,
                              931,  940,  941,  950,  951,  960,  961,  970,  971,  980,  981,  990,  991,
                              1000, 1010, 1020, 1030, 1040, 1050, 1060, 1070, 1080, 1090, 1100, 1110, 1120,
                              1130, 1140, 1150, 1160, 1170, 1171, 1180, 1181, 1190, 1200, 1210, 1220, 1230,
                              1240, 1250};
    for (uint16_t code : codes) EXPECT_EQ(raw.Exchange(code), KORVEL_REMOTEINVREQUEST) << code;
    // The two users are Admin and clerk. This line and the next show that the refused requests
    // left the user list alone and the main server running.
    EXPECT_EQ(admin->GetUserNames().size(), 2u);
    EXPECT_EQ(admin->GetUpTime() >= 0, true);
    // The main server answers no administration request, whoever asks.
    RawSession main(engine(), program->MainPort(), false);
    EXPECT_EQ(main.Login(engine(), "Admin", kDefaultAdminPassword), 0);
    for (uint16_t code : {850, 1050, 1120, 1190, 1230}) EXPECT_EQ(main.Exchange(code), KORVEL_REMOTEINVREQUEST) << code;
    // A second login on a logged-in session is refused: it keeps the first user.
    RawSession clerk(engine(), program->MainPort(), false);
    EXPECT_EQ(clerk.Login(engine(), "clerk", "pw"), 0);
    EXPECT_EQ(clerk.Login(engine(), "Admin", kDefaultAdminPassword), KORVEL_REMOTEINVREQUEST);
    TServerSessionDetails info;
    // The sessions are numbered in the order they came to the main server: main is 1 and clerk is
    // 2. The raw session on the administration port is not among them.
    ASSERT_TRUE(admin->GetSessionInfo(2, info));
    EXPECT_EQ(info.UserName, "clerk");
    // The user's own password only: another user's is refused.
    EXPECT_EQ(clerk.Exchange(840, [&] {
        clerk.client.PackString("Admin");
        clerk.client.PackString("stolen");
    }),
              KORVEL_REMOTENOUSER);
    // The administrator still gets in with the old password, so the refused change had no effect;
    // 0 means that nothing was thrown.
    EXPECT_EQ(ErrorCodeOf([&] { Main("Admin", kDefaultAdminPassword); }), 0);
}

TEST_F(RemoteServerTest, LoadOfConcurrentClientsLeavesNothingBehind) {
    auto admin = Admin();
    // Both counts are taken with the administration session already open, so its descriptor and
    // thread belong to the base and need no allowance later.
    const int baseDescriptors = program->Descriptors();
    const int baseThreads = program->Threads();
    constexpr int kClients = 50;
    std::atomic<int> rounds{0}, failures{0};
    // A plain string is enough: the one thread whose increment brings failures to 1 writes it, and
    // it is read after all threads are joined.
    std::string firstFailure;
    const int64_t end = platform::MonotonicMilliseconds() + 3000;
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.emplace_back([&] {
            const char* step = "";
            // Each client runs until the time is up, and at least one round however long a loaded
            // machine takes for it.
            for (bool first = true; first || platform::MonotonicMilliseconds() < end; first = false) {
                try {
                    TRemoteSessionSettings s;
                    s.Address = "127.0.0.1";
                    s.Port = program->MainPort();
                    s.UserName = kDefaultAdminUser;
                    s.Password = kDefaultAdminPassword;
                    s.TimeOut = 20;
                    // A round makes a new session, so connecting and ending are part of the load,
                    // not just the requests between them.
                    TRemoteSession session(engine(), s);
                    step = "connect";
                    session.Connect();
                    step = "login";
                    session.Login();
                    step = "params";
                    session.SetSessionParams({});
                    step = "name";
                    if (session.GetServerName() != "kvsrvr") ++failures;
                    step = "date";
                    session.GetServerDateTime();
                    step = "logout";
                    session.Logout();
                    ++rounds;
                } catch (const std::exception& e) {
                    // The increment returns the new value, so a single thread can see 1 and later
                    // failures do not overwrite the first text. The step tells which call threw.
                    if (++failures == 1) firstFailure = std::string(step) + ": " + e.what();
                }
            }
        });
    }
    for (auto& t : clients) t.join();
    EXPECT_EQ(failures, 0) << firstFailure;
    // Each client completes at least one round unless it fails, so 50 clients give 50 rounds or
    // more even when the three seconds are long over.
    EXPECT_GE(rounds, kClients);
    // The server ends the sessions (the logouts are not answered) and their threads in its own time.
    EXPECT_TRUE(WaitFor([&] { return admin->GetSessionCount() == 0; }, 120000));
    // The sessions are waited for first, as they hold the sockets and threads counted here. The
    // comparison allows fewer than before, because the base may include something the server has
    // closed since.
    EXPECT_TRUE(WaitFor([&] { return program->Descriptors() <= baseDescriptors; }, 120000))
        << program->Descriptors() << " descriptors, " << baseDescriptors << " before";
    // Idle threads the thread cache keeps (4) at most.
    EXPECT_TRUE(WaitFor([&] { return program->Threads() <= baseThreads + 4; }, 120000))
        << program->Threads() << " threads, " << baseThreads << " before";
    EXPECT_EQ(program->Stop(), 0);
}

}  // namespace
}  // namespace korvel
