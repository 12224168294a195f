// The server attacked as a client would, on the loopback only: users with each set of rights trying
// every request that touches a table or a file (nothing beyond their rights, nothing outside the
// published databases), clients that never log in (announced sizes, silent connections, pings),
// and bursts of wrong passwords. Every loop is bounded in count and time.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "engine/core/remote/remote_statement.h"
#include "tests/engine/server/database_fixture.h"
#include "tests/engine/server/raw_client.h"

namespace korvel {
namespace {

using namespace rawclient;
using vermana_test::ErrorCodeOf;

// Bytes the process keeps in memory now.
int64_t Resident() {
    std::ifstream statm("/proc/self/statm");
    int64_t size = 0, pages = 0;
    statm >> size >> pages;
    return pages * ::sysconf(_SC_PAGESIZE);
}

// The start of a message: the signature and an announced total size, and nothing more.
Bytes Announcement(int32_t total) {
    Bytes b = Request(REQUEST_PING, {});
    b.resize(20);
    PutI32(b, 16, total);
    return b;
}

// Every file under a folder with its contents.
std::map<std::string, Bytes> Snapshot(const std::string& folder) {
    std::map<std::string, Bytes> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
        if (!e.is_regular_file()) continue;
        std::ifstream in(e.path(), std::ios::binary);
        files[e.path().string()] = Bytes(std::istreambuf_iterator<char>(in), {});
    }
    return files;
}

int64_t Now() { return platform::MonotonicMilliseconds(); }

class AttackTest : public servertest::DatabaseServerTest {
protected:
    void SetUp() override {
        DatabaseServerTest::SetUp();
        if (HasFatalFailure()) return;
        TServerConfig limits = config->GetServer();
        limits.MaxConnections = 4;
        config->ModifyServer(limits);
        StartServers(1);
    }
    // The servers anew, giving clients loginTimeout seconds to log in.
    void StartServers(uint16_t loginTimeout) {
        server.reset();
        TDataServerSettings s;
        s.Name = "test";
        s.MainAddress = s.AdminAddress = "127.0.0.1";
        s.StartTimers = false;
        s.PreLogin = {.MaxMessageSize = 65536, .LoginTimeout = loginTimeout, .MaxConnections = 8};
        s.LoginGuard = {.FreeFailures = 3, .BaseDelayMs = 40, .MaxDelayMs = 160};
        server = std::make_unique<TDataServer>(engine(), log, *config, s);
        ASSERT_TRUE(server->StartMainServer());
        ASSERT_TRUE(server->StartAdminServer());
    }
    std::unique_ptr<platform::Socket> Open(uint16_t port) { return platform::Socket::Connect("127.0.0.1", port, 2000); }
    // A connection of the main server on which the administrator has logged in, framed by hand.
    std::unique_ptr<platform::Socket> LoggedIn() {
        auto s = Open(server->MainPort());
        auto r = ExchangeRaw(*s, Request(REQUEST_CONNECTPARAMS,
                                         {ItemOf<int64_t>(44300), ItemOf<uint8_t>(0), Item("raw"), ItemOf<int32_t>(1)}));
        EXPECT_TRUE(r && r->Result == 0);
        TCryptoContext cipher = TRemoteSession::TrafficCipher(engine(), kDefaultEncryptionPassword);
        const std::vector<uint8_t> block = BuildCredentialBlock(engine(), cipher, kDefaultAdminUser, kDefaultAdminPassword);
        r = ExchangeRaw(*s, Request(REQUEST_LOGIN, {ItemOf<int32_t>(static_cast<int32_t>(block.size())),
                                                    Item(std::string(block.begin(), block.end()))}));
        EXPECT_TRUE(r && r->Result == 0);
        return s;
    }
    static std::optional<Reply> ExchangeRaw(platform::Socket& s, const Bytes& request) {
        if (!s.SendAll(request.data(), static_cast<int64_t>(request.size()))) return std::nullopt;
        // A reply is waited for as long as a loaded machine needs.
        return ReadReply(s, 120000);
    }
    std::unique_ptr<servertest::RawSession> Admin() {
        return std::make_unique<servertest::RawSession>(engine(), server->AdminPort(), "adm", 44300, true);
    }
    // Whole log records, for a test that installs its own hook.
    struct TRecords {
        std::mutex section;
        std::vector<TDataLogRecord> all;
    } records;
    int LoggedStartingWith(const std::string& prefix) {
        std::lock_guard lock(section);
        return static_cast<int>(std::count_if(texts.begin(), texts.end(),
                                              [&](const std::string& t) { return t.rfind(prefix, 0) == 0; }));
    }
};

// A message's announced size costs the server nothing until its bytes arrive, and before a login
// a client may announce no more than a login needs.
TEST_F(AttackTest, AnnouncedSizesCostNothingUntilTheBytesArrive) {
    // Clients have all the time they want to log in: a connection closes for its announced size
    // alone, and the test waits for that close however long a loaded machine takes.
    StartServers(3600);
    if (HasFatalFailure()) return;
    const int64_t before = Resident();
    std::vector<std::unique_ptr<platform::Socket>> stalled;
    for (int i = 0; i < 8; ++i) {
        auto s = Open(server->MainPort());
        ASSERT_TRUE(s);
        const Bytes b = Announcement(64 << 20);
        ASSERT_TRUE(s->SendAll(b.data(), 20));
        EXPECT_TRUE(ClosedWithoutReply(*s, 120000)) << "before a login, 64 MiB is more than a login needs";
    }
    // Logged-in clients may announce large messages: memory follows what they send.
    for (int i = 0; i < 4; ++i) {
        auto s = LoggedIn();
        const Bytes b = Announcement(60 << 20);
        ASSERT_TRUE(s->SendAll(b.data(), 20));
        const Bytes some(100000, 'x');
        ASSERT_TRUE(s->SendAll(some.data(), static_cast<int64_t>(some.size())));
        stalled.push_back(std::move(s));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const int64_t grown = Resident() - before;
    EXPECT_LT(grown, 32 << 20) << "grown by " << (grown >> 20) << " MiB";
    stalled.clear();
    // The four logged-in places are free again once the server has seen those connections end.
    const int64_t waitEnd = Now() + 120000;
    while (server->GetConnectedServerSessionCount() > 0 && Now() < waitEnd)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(server->GetConnectedServerSessionCount(), 0);
    EXPECT_EQ(Connect()->Exchange(REQUEST_GETDATETIME), 0);
}

// Connections that never log in take neither the places of those that do (on both ports) nor
// last beyond their deadline, pinging or not; the limit of connections counts logged-in users.
TEST_F(AttackTest, ConnectionsWithoutALoginNeitherCrowdOutUsersNorOutlastTheirDeadline) {
    std::vector<std::unique_ptr<platform::Socket>> silent;
    for (int i = 0; i < 100; ++i) {
        silent.push_back(Open(server->MainPort()));
        silent.push_back(Open(server->AdminPort()));
    }
    // The flood has been taken in: every connection of it has been accepted, and all but the last
    // eight on each port closed to make room (a client that connected while some of the flood was
    // still queued could be the oldest waiting one, and be closed for it). Never more than eight
    // of them wait at a time.
    int waiting = 0, taken = 0;
    for (int i = 0; i < 500 && taken < static_cast<int>(silent.size()) - 16; ++i) {
        waiting = std::max({waiting, server->MainConnections().PreLoginCount(),
                            server->AdminConnections().PreLoginCount()});
        taken = static_cast<int>(
            std::count_if(silent.begin(), silent.end(), [](const auto& s) { return ClosedWithoutReply(*s, 0); }));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_LE(waiting, 8);
    EXPECT_GE(taken, static_cast<int>(silent.size()) - 16);
    auto user = Connect();
    EXPECT_EQ(user->Exchange(REQUEST_GETDATETIME), 0);
    auto admin = Admin();
    ASSERT_EQ(admin->ConnectResult, 0);
    EXPECT_EQ(admin->Login(), 0);
    const int64_t start = Now();
    for (auto& s : silent) EXPECT_TRUE(ClosedWithoutReply(*s, 3000));
    EXPECT_LT(Now() - start, 2500);

    // Pinging does not keep a connection without a login open.
    auto pinger = Open(server->MainPort());
    auto r = ExchangeRaw(*pinger, Request(REQUEST_CONNECTPARAMS,
                                          {ItemOf<int64_t>(44300), ItemOf<uint8_t>(0), Item("p"), ItemOf<int32_t>(1)}));
    ASSERT_TRUE(r && r->Result == 0);
    bool closed = false;
    const int64_t pingStart = Now();
    for (int i = 0; i < 15 && !closed; ++i) {
        const Bytes ping = Request(REQUEST_PING, {});
        pinger->SendAll(ping.data(), static_cast<int64_t>(ping.size()));
        closed = ClosedWithoutReply(*pinger, 200);
    }
    EXPECT_TRUE(closed);
    EXPECT_LT(Now() - pingStart, 2500);

    // Sessions made by connect requests alone do not fill the four places of logged-in users.
    std::vector<std::unique_ptr<servertest::RawSession>> idle;
    for (int i = 0; i < 6; ++i) {
        idle.push_back(std::make_unique<servertest::RawSession>(engine(), server->MainPort(), "idle"));
        EXPECT_EQ(idle.back()->ConnectResult, 0);
    }
    std::vector<std::unique_ptr<servertest::RawSession>> users;
    for (int i = 0; i < 3; ++i) users.push_back(Connect());  // with `user`, four
    servertest::RawSession fifth(engine(), server->MainPort(), "fifth");
    EXPECT_EQ(fifth.ConnectResult, KORVEL_REMOTEMAXCONNECT);
}

// Wrong passwords are answered ever more slowly (up to a bound) after a few, per connection and
// per address, also on new connections and on the administration port; they are logged once
// per interval; and the right password still gets in.
TEST_F(AttackTest, WrongPasswordsAreSlowedDownAndLoggedOncePerInterval) {
    auto raw = Connect();  // a logged-in connection that reconnects to try passwords
    servertest::RawSession guesser(engine(), server->MainPort(), "guess");
    ASSERT_EQ(guesser.ConnectResult, 0);
    const int64_t expected[] = {0, 0, 0, 40, 80, 160, 160, 160};
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        const int64_t start = Now();
        EXPECT_EQ(guesser.Login(kDefaultAdminUser, "wrong"), KORVEL_REMOTEINVLOGIN);
        const int64_t took = Now() - start;
        EXPECT_GE(took, expected[i]);
        EXPECT_LT(took, expected[i] + 1000);
    }
    // A new connection from the same address waits as long before its password is looked at.
    servertest::RawSession next(engine(), server->MainPort(), "next");
    int64_t start = Now();
    EXPECT_EQ(next.Login(kDefaultAdminUser, "wrong"), KORVEL_REMOTEINVLOGIN);
    EXPECT_GE(Now() - start, 160);
    auto admin = Admin();
    start = Now();
    EXPECT_EQ(admin->Login(kDefaultAdminUser, "wrong"), KORVEL_REMOTEINVLOGIN);
    EXPECT_GE(Now() - start, 160);
    EXPECT_EQ(LoggedStartingWith("Invalid"), 1);
    servertest::RawSession right(engine(), server->MainPort(), "right");
    EXPECT_EQ(right.Login(), 0);
    EXPECT_EQ(admin->Login(), 0);
}

// The error an operation raises as a text ("ok" when none, "false" for a false result).
std::string Outcome(const std::function<bool()>& operation) {
    try {
        return operation() ? "ok" : "false";
    } catch (const EEngineError& e) {
        return "error " + std::to_string(e.ErrorCode);
    }
}

// Each user with each set of rights tries every request that touches a table or a file of a
// database, over the engine's own remote client, with table and file names that reach into an
// unpublished folder, another database and the tables' own files. Nothing is allowed beyond the
// rights, and nothing outside the published databases is created or changed.
TEST_F(AttackTest, EveryUserGetsOnlyWhatTheRightsAllowAndNothingOutsideThePublishedDatabases) {
    vermana_test::TempFolder otherDir, outside;
    servertest::CreateTable(engine(), otherDir.Path(), "orders", {{1, "Other"}});
    servertest::CreateTable(engine(), outside.Path(), "secret", {{7, "Secret"}});
    bool directoryError = false;
    ASSERT_TRUE(config->AddDatabase("other", "", otherDir.Path(), directoryError));
    ASSERT_TRUE(config->AddUser("writer", "pw", "", false, 10));
    ASSERT_TRUE(config->AddDatabaseUser("shop", "writer", RightMask(drRead, drInsert, drUpdate, drDelete)));
    ASSERT_TRUE(config->AddUser("keeper", "pw", "", false, 10));
    ASSERT_TRUE(config->AddDatabaseUser("shop", "keeper", RightMask(drRead, drBackup, drRestore)));
    const auto outsideBefore = Snapshot(outside.Path());
    const auto tableFiles = [&] {
        auto files = Snapshot(dir.Path());
        std::erase_if(files, [](const auto& f) { return f.first.find("/lines.") == std::string::npos; });
        return files;
    };
    const auto linesBefore = tableFiles();
    const std::string secret = outside.Path() + "/secret";
    std::string currentUser;
    int32_t nextId = 100;

    struct Case {
        const char* name;
        std::function<bool(TRemoteSession&, TRemoteDatabase&)> run;
        // Admin, writer (read and write), keeper (read, backup, restore), clerk (read).
        const char* expected[4];
    };
    auto sql = [](TRemoteDatabase& db, const std::string& text) {
        TRemoteStatement s(db);
        s.Prepare(text);
        s.Execute();
        return true;
    };
    auto cursor = [](TRemoteDatabase& db, const std::string& table) {
        auto c = std::make_unique<TRemoteCursor>(db);
        c->SetTableName(table);
        c->OpenCursor();
        return c;
    };
    const std::string denied = "error " + std::to_string(KORVEL_REMOTENOTAUTH);
    const std::string noDatabase = "error " + std::to_string(KORVEL_REMOTENODB);
    const std::string tableFile = "error " + std::to_string(KORVEL_EXPORTERROR);
    const std::string accessDenied = "error " + std::to_string(KORVEL_OSEACCES);
    const Case cases[] = {
        {"open with default settings and read", [&](TRemoteSession&, TRemoteDatabase& db) {
             return cursor(db, "orders")->RecordCount() >= 3; }, {"ok", "ok", "ok", "ok"}},
        {"append through a cursor", [&](TRemoteSession&, TRemoteDatabase& db) {
             auto c = cursor(db, "lines");
             std::vector<uint8_t> record(c->RecordSize(), 0);
             const int32_t id = ++nextId;
             record[c->GetFieldDefinition(1)->Offset] = 1;
             std::memcpy(record.data() + c->GetFieldDefinition(1)->Offset + 1, &id, 4);
             c->AppendRecord(record.data());
             return true; }, {"ok", "ok", denied.c_str(), denied.c_str()}},
        {"SELECT", [&](TRemoteSession&, TRemoteDatabase& db) { return sql(db, "SELECT * FROM orders"); },
         {"ok", "ok", "ok", "ok"}},
        {"INSERT", [&](TRemoteSession&, TRemoteDatabase& db) {
             return sql(db, "INSERT INTO orders (ID, Name) VALUES (" + std::to_string(++nextId) + ", 'x')"); },
         {"ok", "ok", denied.c_str(), denied.c_str()}},
        {"export to a new file", [&](TRemoteSession&, TRemoteDatabase& db) {
             auto c = cursor(db, "orders");
             c->ExportTable("out-" + currentUser + ".txt", {c->Fields()[0]}, {});
             return true; }, {"ok", "ok", "ok", "ok"}},
        {"export over a table's data file", [&](TRemoteSession&, TRemoteDatabase& db) {
             auto c = cursor(db, "orders");
             c->ExportTable("lines.dat", {c->Fields()[0]}, {});
             return true; }, {tableFile.c_str(), tableFile.c_str(), tableFile.c_str(), tableFile.c_str()}},
        {"SQL export over a table's index file", [&](TRemoteSession&, TRemoteDatabase& db) {
             return sql(db, "EXPORT TABLE orders TO \"LINES.IDX\""); },
         {tableFile.c_str(), tableFile.c_str(), tableFile.c_str(), tableFile.c_str()}},
        {"import", [&](TRemoteSession&, TRemoteDatabase& db) {
             auto c = cursor(db, "lines");
             std::vector<std::optional<TFieldDefinition>> columns(c->Fields().begin(), c->Fields().begin() + 2);
             std::ofstream(dir / ("in-" + currentUser + ".txt")) << ++nextId << ",\"Imported\"\r\n";
             c->ImportTable("in-" + currentUser + ".txt", columns, {});
             return true; }, {"ok", "ok", denied.c_str(), denied.c_str()}},
        {"backup to a new file", [&](TRemoteSession&, TRemoteDatabase& db) {
             return db.Backup("copy-" + currentUser + ".bkp", "", 0, {"orders"}); },
         {"ok", denied.c_str(), "ok", denied.c_str()}},
        {"backup over a table's BLOB file", [&](TRemoteSession&, TRemoteDatabase& db) {
             return db.Backup("notes.blb", "", 0, {"orders"}); },
         {accessDenied.c_str(), denied.c_str(), accessDenied.c_str(), denied.c_str()}},
        {"backup information", [&](TRemoteSession&, TRemoteDatabase& db) {
             std::string description;
             double when = 0;
             std::vector<std::string> tables;
             return db.BackupInfo("copy-Admin.bkp", description, when, tables); },
         {"ok", denied.c_str(), "ok", denied.c_str()}},
        {"rename a table", [&](TRemoteSession&, TRemoteDatabase& db) {
             TRemoteCursor c(db);
             c.SetTableName("lines");
             c.RenameTable("lines2");
             return true; }, {nullptr, denied.c_str(), denied.c_str(), denied.c_str()}},
        {"delete a table", [&](TRemoteSession&, TRemoteDatabase& db) {
             TRemoteCursor c(db);
             c.SetTableName("lines");
             c.DeleteTable();
             return true; }, {nullptr, denied.c_str(), denied.c_str(), denied.c_str()}},
        {"SELECT from another database", [&](TRemoteSession&, TRemoteDatabase& db) {
             return sql(db, "SELECT * FROM \"other/orders\""); },
         {nullptr, noDatabase.c_str(), noDatabase.c_str(), noDatabase.c_str()}},
        {"SELECT from an unpublished folder", [&](TRemoteSession&, TRemoteDatabase& db) {
             return sql(db, "SELECT * FROM \"" + secret + "\""); },
         {noDatabase.c_str(), noDatabase.c_str(), noDatabase.c_str(), noDatabase.c_str()}},
        {"SELECT from a path that climbs out", [&](TRemoteSession&, TRemoteDatabase& db) {
             return sql(db, "SELECT * FROM \"" + dir.Path() + "/../" +
                                std::filesystem::path(outside.Path()).filename().string() + "/secret\""); },
         {noDatabase.c_str(), noDatabase.c_str(), noDatabase.c_str(), noDatabase.c_str()}},
        {"CREATE TABLE in an unpublished folder", [&](TRemoteSession&, TRemoteDatabase& db) {
             return sql(db, "CREATE TABLE \"" + outside.Path() + "/made\" (ID INTEGER)"); },
         {noDatabase.c_str(), noDatabase.c_str(), noDatabase.c_str(), noDatabase.c_str()}},
        {"SELECT INTO an unpublished folder", [&](TRemoteSession&, TRemoteDatabase& db) {
             return sql(db, "SELECT * INTO \"" + outside.Path() + "/dump\" FROM orders"); },
         {noDatabase.c_str(), noDatabase.c_str(), noDatabase.c_str(), noDatabase.c_str()}},
    };
    const char* users[] = {kDefaultAdminUser, "writer", "keeper", "clerk"};
    for (int u = 0; u < 4; ++u) {
        currentUser = users[u];
        auto session = RemoteSession(users[u]);
        TRemoteDatabase shop(*session, "shop");
        for (const Case& c : cases) {
            if (!c.expected[u]) continue;
            SCOPED_TRACE(std::string(users[u]) + ": " + c.name);
            EXPECT_EQ(Outcome([&] { return c.run(*session, shop); }), c.expected[u]);
        }
    }
    // A user without a right on the database cannot even open it.
    auto stranger = RemoteSession("stranger");
    EXPECT_EQ(Outcome([&] { TRemoteDatabase shop(*stranger, "shop"); return true; }), noDatabase);

    EXPECT_EQ(Snapshot(outside.Path()), outsideBefore);
    EXPECT_FALSE(std::filesystem::exists(outside.Path() + "korvel.lck"));
    EXPECT_FALSE(std::filesystem::exists(dir.Path() + "korvel.lck"));
    // Nor in the server's working folder, which a relative database name would reach.
    EXPECT_FALSE(std::filesystem::exists("otherkorvel.lck"));
    EXPECT_FALSE(std::filesystem::exists("other/korvel.lck"));
    // The table whose files the exports and backups named is whole, apart from the rows appended.
    const auto linesAfter = tableFiles();
    EXPECT_EQ(linesAfter.size(), linesBefore.size());
    auto admin = RemoteSession();
    TRemoteDatabase shop(*admin, "shop");
    EXPECT_EQ(Outcome([&] { return sql(shop, "SELECT * FROM lines"); }), "ok");
}

// Every record of a session's life carries the code of the request it came from, and an engine
// error in the log names this server.
TEST_F(AttackTest, SessionRecordsCarryTheirRequestCodes) {
    log.SetEventHook(&records, [](void* data, const TDataLogRecordBytes& r) {
        auto* self = static_cast<TRecords*>(data);
        std::lock_guard lock(self->section);
        self->all.push_back(TDataLogRecord::FromBytes(r));
    });
    {
        auto raw = Connect();
        int32_t handle = 0;
        EXPECT_EQ(OpenDatabase(*raw, "nowhere", handle), KORVEL_REMOTENODB);
        // The server closes the connection at a logout without answering.
        EXPECT_EQ(ErrorCodeOf([&] { raw->Exchange(REQUEST_LOGOUT); }), KORVEL_REMOTECOMMLOST);
    }
    for (int i = 0; i < 100 && [&] {
             std::lock_guard lock(records.section);
             return std::none_of(records.all.begin(), records.all.end(),
                                 [](const TDataLogRecord& r) { return r.Text == "Logout"; });
         }(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::lock_guard lock(records.section);
    std::map<std::string, uint16_t> codes;
    for (const TDataLogRecord& r : records.all) codes[r.Text.substr(0, r.Text.find(" ["))] = r.ClientRequest;
    EXPECT_EQ(codes["Connection accepted"], REQUEST_CONNECTPARAMS);
    EXPECT_EQ(codes["Login"], REQUEST_LOGIN);
    EXPECT_EQ(codes["Logout"], REQUEST_LOGOUT);
    EXPECT_EQ(codes["Engine error"], REQUEST_OPENDATADIR);
    const std::string where = "database server at '127.0.0.1:" + std::to_string(server->MainPort()) + "'";
    EXPECT_TRUE(std::any_of(records.all.begin(), records.all.end(), [&](const TDataLogRecord& r) {
        return r.Text.find(where) != std::string::npos;
    }));
}

}  // namespace
}  // namespace korvel
