// The server attacked as a client would, on the loopback only: users with each set of rights trying
// every request that touches a table or a file (nothing beyond their rights, nothing outside the
// published databases), clients that never log in (announced sizes, silent connections, pings),
// and bursts of wrong passwords. Every loop is bounded in count and time.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include "engine/core/remote/params.h"
#include "engine/core/remote/remote_statement.h"
#include "engine/core/remote/requests.h"
#include "engine/lib/crypto/md5.h"
#include "platform/os/memory.h"
#include "tests/engine/server/database_fixture.h"
#include "tests/engine/server/flood.h"
#include "tests/support/sanitized.h"
#include "tests/engine/server/raw_client.h"
#include "tests/engine/server/server_program.h"

using vermana_test::kSanitized;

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

// A statement run to its end on a remote database.
bool Sql(TRemoteDatabase& db, const std::string& text) {
    TRemoteStatement s(db);
    s.Prepare(text);
    s.Execute();
    return true;
}

// Waits up to waitMs for a condition the server reaches on its own; whether it did.
bool Eventually(const std::function<bool()>& condition, int64_t waitMs = 10000) {
    const int64_t end = Now() + waitMs;
    while (!condition()) {
        if (Now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class AttackTest : public servertest::DatabaseServerTest {
protected:
    void SetUp() override {
        DatabaseServerTest::SetUp();
        if (HasFatalFailure()) return;
        TServerConfig limits = config->GetServer();
        limits.MaxConnections = 4;
        config->ModifyServer(limits);
        // As long as a loaded machine needs to log in; a test of the deadline sets its own.
        StartServers(60);
    }
    // The servers anew, giving clients loginTimeout seconds to log in, preLogin of them at a time,
    // with cap places on the main server (0: the configured maximum and more).
    void StartServers(uint16_t loginTimeout,
                      TLoginGuardSettings guard = {.FreeFailures = 3, .BaseDelayMs = 40, .MaxDelayMs = 160},
                      int preLogin = 8, int cap = 0) {
        server.reset();
        TDataServerSettings s;
        s.Name = "test";
        s.MainAddress = s.AdminAddress = "127.0.0.1";
        s.StartTimers = false;
        s.PreLogin = {.MaxMessageSize = 65536, .LoginTimeout = loginTimeout, .MaxConnections = preLogin};
        s.LoginGuard = guard;
        s.CallbackWaitMs = 500;
        s.SharedMessageBytes = sharedMessageBytes;
        s.UserMessageBytes = userMessageBytes;
        s.RequestStallMs = requestStallMs;
        s.MainConnectionCap = cap;
        server = std::make_unique<TDataServer>(engine(), log, *config, s);
        ASSERT_TRUE(server->StartMainServer());
        ASSERT_TRUE(server->StartAdminServer());
    }
    // Room for count logged-in connections.
    void AllowConnections(uint16_t count) {
        TServerConfig limits = config->GetServer();
        limits.MaxConnections = count;
        config->ModifyServer(limits);
    }
    // What StartServers gives the server's requests.
    int64_t sharedMessageBytes = 8 << 20;
    int64_t userMessageBytes = 64 << 20;
    int32_t requestStallMs = 10000;
    std::unique_ptr<platform::Socket> Open(uint16_t port) { return platform::Socket::Connect("127.0.0.1", port, 2000); }
    // A connection of the main server on which the user (by default the administrator) has logged
    // in, framed by hand.
    std::unique_ptr<platform::Socket> LoggedIn(const std::string& user = kDefaultAdminUser,
                                               const std::string& password = kDefaultAdminPassword) {
        auto s = Open(server->MainPort());
        auto r = ExchangeRaw(*s, Request(REQUEST_CONNECTPARAMS,
                                         {ItemOf<int64_t>(44300), ItemOf<uint8_t>(0), Item("raw"), ItemOf<int32_t>(1)}));
        EXPECT_TRUE(r && r->Result == 0);
        TCryptoContext cipher = TRemoteSession::TrafficCipher(engine(), kDefaultEncryptionPassword);
        const std::vector<uint8_t> block = BuildCredentialBlock(engine(), cipher, user, password);
        r = ExchangeRaw(*s, Request(REQUEST_LOGIN, {ItemOf<int32_t>(static_cast<int32_t>(block.size())),
                                                    Item(std::string(block.begin(), block.end()))}));
        EXPECT_TRUE(r && r->Result == 0);
        return s;
    }
    // A connection of the main server whose connect request has been answered.
    std::unique_ptr<platform::Socket> ConnectedSocket(const std::string& process) {
        auto s = Open(server->MainPort());
        if (!s) return s;
        const auto r = ExchangeRaw(*s, Request(REQUEST_CONNECTPARAMS, {ItemOf<int64_t>(44300), ItemOf<uint8_t>(0),
                                                                       Item(process), ItemOf<int32_t>(1)}));
        EXPECT_TRUE(r && r->Result == 0);
        return s;
    }
    // Whether "clerk" connects, logs in and logs out again on the main server, as a real client
    // does (the connect request, then the login at once).
    // why (optional) is told what kept the clerk out; refused (optional) is told whether the
    // server answered the request it kept him out at with the cap's refusal (11282), rather than
    // closing the connection unanswered.
    bool ClerkLogsIn(std::string* why = nullptr, bool* refused = nullptr) {
        if (refused) *refused = false;
        auto s = Open(server->MainPort());
        if (!s) {
            if (why) *why = "no connection";
            return false;
        }
        auto r = ExchangeRaw(*s, Request(REQUEST_CONNECTPARAMS, {ItemOf<int64_t>(44300), ItemOf<uint8_t>(0),
                                                                 Item("user"), ItemOf<int32_t>(1)}));
        if (!r && why) *why = "closed before the connect reply";
        if (r && r->Result != 0 && why) *why = "connect refused " + std::to_string(r->Result);
        if (r && r->Result == 0) {
            r = ExchangeRaw(*s, LoginRequest("clerk", "pw"));
            if (!r && why) *why = "closed before the login reply";
            if (r && r->Result != 0 && why) *why = "login refused " + std::to_string(r->Result);
        }
        if (refused) *refused = r && r->Result == KORVEL_REMOTEMAXCONNECT;
        if (!r || r->Result != 0) return false;
        ExchangeRaw(*s, Request(REQUEST_LOGOUT, {}));  // the user's place is free again at once
        return true;
    }
    Bytes LoginRequest(const std::string& user, const std::string& password) {
        TCryptoContext cipher = TRemoteSession::TrafficCipher(engine(), kDefaultEncryptionPassword);
        const std::vector<uint8_t> block = BuildCredentialBlock(engine(), cipher, user, password);
        return Request(REQUEST_LOGIN, {ItemOf<int32_t>(static_cast<int32_t>(block.size())),
                                       Item(std::string(block.begin(), block.end()))});
    }
    // A writable cursor on the orders table, opened exclusively or shared.
    static std::unique_ptr<TRemoteCursor> OpenOrders(TRemoteDatabase& db, bool exclusive) {
        auto c = std::make_unique<TRemoteCursor>(db);
        c->SetTableName("orders");
        c->SetExclusive(exclusive);
        c->SetReadOnly(false);
        c->OpenCursor();
        return c;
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

// ThreadSanitizer keeps shadow memory beside every byte the process touches.
#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitized = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kThreadSanitized = true;
#else
constexpr bool kThreadSanitized = false;
#endif
#else
constexpr bool kThreadSanitized = false;
#endif
constexpr int64_t kResidentFactor = kThreadSanitized ? 4 : 1;

// The highest bytes the process has held since the last reset (which this starts anew).
int64_t PeakResident(bool reset) {
    if (reset) std::ofstream("/proc/self/clear_refs") << "5";
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
    return 0;
}

// Compressed requests that inflate to 48 MiB, sent by four logged-in clients at once, take no
// more of the server's memory than the bytes its connections share and a megabyte each: none is
// served once it would inflate beyond what it got (it gets an error), and the server serves on.
TEST_F(AttackTest, CompressedRequestsInflateWithinWhatTheServerShares) {
    const Bytes bomb = Request(REQUEST_GETDATETIME, {Item(std::string(48 << 20, '\0'))}, 9);
    ASSERT_LT(bomb.size(), 1u << 20);
    std::vector<std::unique_ptr<platform::Socket>> clients;
    for (int i = 0; i < 4; ++i) clients.push_back(LoggedIn());
    const int64_t before = PeakResident(true);
    std::vector<std::thread> senders;
    std::atomic<int> served{0};
    for (auto& c : clients)
        senders.emplace_back([&, socket = c.get()] {
            const auto r = ExchangeRaw(*socket, bomb);
            if (r && r->Result == 0) ++served;
        });
    for (auto& t : senders) t.join();
    const int64_t grown = PeakResident(false) - before;
    EXPECT_LT(grown, kResidentFactor * (32 << 20)) << "grown by " << (grown >> 20) << " MiB";
    EXPECT_EQ(served, 0);
    clients.clear();
    ASSERT_TRUE(Eventually([&] { return server->GetConnectedServerSessionCount() == 0; }));
    EXPECT_EQ(Connect()->Exchange(REQUEST_GETDATETIME), 0);
}

// A request refused because it would inflate beyond the bytes the server's connections could
// give it gets an error the client reports, on a connection that serves on, and is logged as that
// refusal (a warning naming the bytes), not as an internal error, so that an administrator tells
// an attack on the memory from a fault.
TEST_F(AttackTest, RequestsRefusedForTheSharedBytesAreLoggedAsSuch) {
    const Bytes bomb = Request(REQUEST_GETDATETIME, {Item(std::string(48 << 20, '\0'))}, 9);
    auto s = LoggedIn();
    const auto r = ExchangeRaw(*s, bomb);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Result, KORVEL_REMOTEUNKNOWN);
    const auto next = ExchangeRaw(*s, Request(REQUEST_GETDATETIME, {}));
    EXPECT_TRUE(next && next->Result == 0);
    ASSERT_TRUE(Eventually([&] { return LoggedStartingWith("Request refused") == 1; }, 120000));
    std::lock_guard lock(section);
    for (const std::string& text : texts) {
        EXPECT_EQ(text.find("Internal error"), std::string::npos) << text;
        if (text.rfind("Request refused", 0) == 0) {
            EXPECT_NE(text.find(std::to_string(9 << 20)), std::string::npos) << text;
        }
    }
}

// The server's temporary folder gets a fresh name that nobody could take beforehand: folders of
// its process's name pattern made by someone else are left as they are; and a server that cannot
// make its folder does not start, rather than put its files in the shared folder.
TEST_F(AttackTest, TheServersTemporaryFolderIsAFreshOneOrTheServerDoesNotStart) {
    namespace fs = std::filesystem;
    vermana_test::TempFolder base;
    std::vector<std::string> taken;
    for (int n = 0; n < 256; ++n) {
        taken.push_back(base / ("kvsrvr-" + std::to_string(::getpid()) + "-" + std::to_string(n)));
        fs::create_directories(taken.back());
        std::ofstream(taken.back() + "/mine.txt") << "someone else's";
    }
    TServerConfig settings = config->GetServer();
    settings.TemporaryDirectory = base.Path();
    config->ModifyServer(settings);
    StartServers(30);
    if (HasFatalFailure()) return;
    const std::string own = server->WorkFolder();
    EXPECT_EQ(fs::path(own).parent_path(), fs::path(base.Path()));
    EXPECT_EQ(std::count(taken.begin(), taken.end(), own), 0);
    struct stat st {};
    ASSERT_EQ(::stat(own.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    for (const std::string& folder : taken) EXPECT_TRUE(fs::exists(folder + "/mine.txt")) << folder;
    EXPECT_EQ(Connect()->Exchange(REQUEST_GETDATETIME), 0);
    server.reset();
    EXPECT_FALSE(fs::exists(own));

    // A temporary folder that is a file: no folder can be made in it.
    const std::string file = base / "a file";
    std::ofstream(file) << "not a folder";
    settings.TemporaryDirectory = file;
    config->ModifyServer(settings);
    TDataServerSettings s;
    s.MainAddress = s.AdminAddress = "127.0.0.1";
    s.StartTimers = false;
    server = std::make_unique<TDataServer>(engine(), log, *config, s);
    EXPECT_TRUE(server->WorkFolder().empty());
    EXPECT_FALSE(server->StartMainServer());
    EXPECT_EQ(LoggedStartingWith("Internal error starting server [cannot make the server's temporary folder"), 1);
}

// Requests sent as they are take from the same shared bytes as their bytes arrive: four logged-in
// clients that each send 40 MiB of a 60 MiB request and stall hold no more of the server's memory
// than those bytes and a megabyte each; each is refused once it would hold more (the rest of its
// bytes are read past and kept nowhere) and closed as its bytes stop coming, and the server serves
// on.
TEST_F(AttackTest, PlainRequestsArriveWithinWhatTheServerShares) {
    std::vector<std::unique_ptr<platform::Socket>> clients;
    for (int i = 0; i < 4; ++i) clients.push_back(LoggedIn());
    const Bytes start = Announcement(60 << 20);
    const Bytes part(40 << 20, 'x');
    const int64_t before = PeakResident(true);
    std::vector<std::thread> senders;
    for (auto& c : clients)
        senders.emplace_back([&, socket = c.get()] {
            if (socket->SendAll(start.data(), 20)) socket->SendAll(part.data(), static_cast<int64_t>(part.size()));
        });
    for (auto& t : senders) t.join();
    // None can hold 39 MiB of the 8 MiB shared.
    for (auto& c : clients) EXPECT_TRUE(ClosedWithoutReply(*c, 120000));
    const int64_t grown = PeakResident(false) - before;
    EXPECT_LT(grown, kResidentFactor * (64 << 20)) << "grown by " << (grown >> 20) << " MiB";
    clients.clear();
    ASSERT_TRUE(Eventually([&] { return server->GetConnectedServerSessionCount() == 0; }, 120000));
    EXPECT_EQ(Connect()->Exchange(REQUEST_GETDATETIME), 0);
}

// A plain request of exactly total bytes (its padding cut), one item the server does not read.
Bytes PlainRequestOf(int32_t total) {
    Bytes b = Request(REQUEST_GETDATETIME, {Item(std::string(total - 31, 'x'))});
    b.resize(total);
    PutI32(b, 16, total);
    return b;
}

// Each connection holds a megabyte of a request of its own and takes the rest from the 8 MiB the
// connections share: a request of 8 MiB on an idle server, or of just what a connection can hold,
// is served; one byte more is refused with an error the client reports, warned of in the log with
// the bytes it could be given, and the connection serves on; every byte taken goes back.
TEST_F(AttackTest, PlainRequestsAreServedUpToWhatAConnectionCanHoldAndRefusedWithAnErrorBeyond) {
    const int32_t most = (1 << 20) + (8 << 20);
    const struct {
        const char* name;
        int32_t total;
        uint16_t result;
    } cases[] = {
        {"8 MiB", 8 << 20, 0},
        {"what a connection can hold", most, 0},
        {"a byte more", most + 1, KORVEL_REMOTEUNKNOWN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = LoggedIn();
        const auto r = ExchangeRaw(*s, PlainRequestOf(c.total));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->Result, c.result);
        const auto next = ExchangeRaw(*s, Request(REQUEST_GETDATETIME, {}));
        EXPECT_TRUE(next && next->Result == 0);
        EXPECT_EQ(server->MessageBytesLeft(), 8 << 20);
    }
    std::lock_guard lock(section);
    EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                            [&](const std::string& t) {
                                return t.rfind("Request refused", 0) == 0 &&
                                       t.find(std::to_string(most)) != std::string::npos;
                            }),
              1);
}

// One user's unfinished requests, however many connections and spellings of the name they come
// on, hold no more than the user's share of the shared bytes: another user's large request in a
// transaction is served meanwhile, and that user's own request beyond the share gets an error that
// leaves the connection and the transaction as they were.
TEST_F(AttackTest, OneUsersUnfinishedRequestsLeaveRoomForAnotherUsersInATransaction) {
    userMessageBytes = 2 << 20;
    requestStallMs = 600000;  // the unfinished requests stay for the whole test
    AllowConnections(8);
    StartServers(30);
    if (HasFatalFailure()) return;
    auto author = RemoteSession();
    TRemoteDatabase shop(*author, "shop");
    shop.StartTransaction();
    Sql(shop, "INSERT INTO orders (ID, Name) VALUES (600, 'in the transaction')");

    // The reader sends 2.5 MiB of a 4 MiB request on each of five connections and stops there: the
    // first holds the reader's share, and each of the others is refused once it would hold more,
    // also those logged in as "CLERK".
    std::vector<std::unique_ptr<platform::Socket>> held;
    const Bytes start = Announcement(4 << 20);
    const Bytes part((5 << 19) - 20, 'x');
    for (int i = 0; i < 5; ++i) {
        held.push_back(LoggedIn(i % 2 ? "CLERK" : "clerk", "pw"));
        ASSERT_TRUE(held.back()->SendAll(start.data(), 20));
        ASSERT_TRUE(held.back()->SendAll(part.data(), static_cast<int64_t>(part.size())));
        if (i == 0) {
            ASSERT_TRUE(Eventually([&] { return server->MessageBytesLeft() <= (13 << 19); }, 120000));
        }
    }
    EXPECT_TRUE(Eventually([&] { return LoggedStartingWith("Request refused") == 4; }, 120000));

    const auto memo = [](int mib2) { return std::string(static_cast<std::size_t>(mib2) << 19, 'm'); };
    const std::string served = memo(5);   // 2.5 MiB
    const std::string beyond = memo(7);   // 3.5 MiB: more than the author's share
    EXPECT_EQ(ErrorCodeOf([&] {
                  Sql(shop, "INSERT INTO notes (ID, Name, Notes) VALUES (1, 'served', '" + served + "')");
              }),
              0);
    EXPECT_EQ(ErrorCodeOf([&] {
                  Sql(shop, "INSERT INTO notes (ID, Name, Notes) VALUES (2, 'refused', '" + beyond + "')");
              }),
              KORVEL_REMOTEUNKNOWN);
    shop.CommitTransaction();
    TRemoteCursor notes(shop);
    notes.SetTableName("notes");
    notes.OpenCursor();
    EXPECT_EQ(notes.RecordCount(), 1);
    TRemoteCursor orders(shop);
    orders.SetTableName("orders");
    orders.OpenCursor();
    EXPECT_EQ(orders.RecordCount(), 4) << "the row the transaction wrote before the refusal";
    // The four of the reader's requests beyond its share, and the author's.
    EXPECT_TRUE(Eventually([&] { return LoggedStartingWith("Request refused") == 5; }));
}

// A request refused for the shared bytes gives back what it took at once, while the rest of its
// bytes is still read past: a client that sends the end of an oversize request slowly (here not at
// all) keeps no other client's large request from being served meanwhile.
TEST_F(AttackTest, ARefusedRequestHoldsNoSharedBytesWhileItsRestIsReadPast) {
    requestStallMs = 600000;  // its rest may come for the whole test
    StartServers(30);
    if (HasFatalFailure()) return;
    auto refused = LoggedIn();
    const Bytes start = Announcement(16 << 20);
    const Bytes part((12 << 20) - 20, 'x');  // beyond the 9 MiB a connection can hold
    ASSERT_TRUE(refused->SendAll(start.data(), 20));
    ASSERT_TRUE(refused->SendAll(part.data(), static_cast<int64_t>(part.size())));
    ASSERT_TRUE(Eventually([&] { return LoggedStartingWith("Request refused") == 1; }, 120000));
    EXPECT_TRUE(Eventually([&] { return server->MessageBytesLeft() == (8 << 20); }));
    auto other = LoggedIn();
    const auto r = ExchangeRaw(*other, PlainRequestOf(8 << 20));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Result, 0);
}

// A request whose bytes stop coming half-way has its connection closed once they have stopped
// for the request's own stall limit (here 2 s), not after the connection's time-out (5 minutes),
// and gives back what it held; one whose bytes keep coming, however slowly overall, is served.
TEST_F(AttackTest, AHalfSentRequestIsClosedOnceItsBytesStopComing) {
    requestStallMs = 2000;
    StartServers(30);
    if (HasFatalFailure()) return;
    const Bytes whole = PlainRequestOf(2 << 20);
    auto slow = LoggedIn();
    for (std::size_t at = 0; at < whole.size(); at += 128 << 10) {
        ASSERT_TRUE(slow->SendAll(whole.data() + at, std::min<std::size_t>(128 << 10, whole.size() - at)));
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    const auto r = ReadReply(*slow, 120000);
    EXPECT_TRUE(r && r->Result == 0) << "16 pieces 150 ms apart: 2.4 s in all";

    auto stalled = LoggedIn();
    ASSERT_TRUE(stalled->SendAll(whole.data(), whole.size() / 2));
    const int64_t start = Now();
    EXPECT_TRUE(ClosedWithoutReply(*stalled, 120000));
    EXPECT_LT(Now() - start, 60000);
    EXPECT_TRUE(Eventually([&] { return server->MessageBytesLeft() == (8 << 20); }));
}


// Sixteen connections sending large requests, plain and compressed, four each at once, leave the
// server's memory near where it was before them once they are gone: no buffer grows by copies that
// stay behind, and what large requests took goes back to the system.
TEST_F(AttackTest, TheServersMemoryReturnsNearItsStartAfterManyLargeRequests) {
    if (kSanitized) GTEST_SKIP() << "the sanitizers' allocators keep freed memory";
    sharedMessageBytes = userMessageBytes = 256 << 20;
    AllowConnections(20);
    StartServers(30);
    if (HasFatalFailure()) return;
    const Bytes plain = PlainRequestOf(8 << 20);
    const Bytes packed = Request(REQUEST_GETDATETIME, {Item(std::string((8 << 20) - 64, 'z'))}, 1);
    std::vector<std::unique_ptr<platform::Socket>> clients;
    for (int i = 0; i < 16; ++i) {
        clients.push_back(LoggedIn());
        EXPECT_TRUE(ExchangeRaw(*clients.back(), Request(REQUEST_GETDATETIME, {})));
    }
    platform::ReleaseFreeMemory();  // what making the requests left in the heap is not counted
    const int64_t before = Resident();
    std::atomic<int> served{0};
    std::vector<std::thread> senders;
    for (int i = 0; i < 16; ++i)
        senders.emplace_back([&, i, socket = clients[i].get()] {
            for (int round = 0; round < 4; ++round) {
                const auto r = ExchangeRaw(*socket, (i + round) % 2 ? packed : plain);
                if (r && r->Result == 0) ++served;
            }
        });
    for (auto& t : senders) t.join();
    EXPECT_EQ(served, 64);
    clients.clear();
    ASSERT_TRUE(Eventually([&] { return server->GetConnectedServerSessionCount() == 0; }, 120000));
    const int64_t grown = Resident() - before;
    EXPECT_LT(grown, 24 << 20) << "grown by " << (grown >> 20) << " MiB after 512 MiB of requests";
}

// "count": as many memo values in as it likes; their number out.
bool CountProcedure(void*, TDataSession*, const std::string& name, const std::vector<TRemoteParam>& in,
                    std::vector<TRemoteParam>& out) {
    if (name != "count") RaiseError(KORVEL_REMOTEINVREQUEST);
    TRemoteParam count;
    count.Definition.DataType = fldINTEGER;
    count.Definition.DataSize = 4;
    count.Value.resize(4);
    const int32_t n = static_cast<int32_t>(in.size());
    std::memcpy(count.Value.data(), &n, 4);
    out.push_back(count);
    return true;
}

// Requests made of many blocks each below the size a heap block is taken from the system on its own
// (a procedure's 32 memo values of 256 KiB), sent by sixteen connections at once, leave the server's
// memory near where it was before them too: what their blocks took in the heap goes back to the
// system once they are served.
TEST_F(AttackTest, TheServersMemoryReturnsNearItsStartAfterRequestsOfManySmallBlocks) {
    if (kSanitized) GTEST_SKIP() << "the sanitizers' allocators keep freed memory";
    sharedMessageBytes = userMessageBytes = 256 << 20;
    AllowConnections(20);
    StartServers(30);
    if (HasFatalFailure()) return;
    engine().SetServerProcedureCallback(nullptr, CountProcedure);
    ASSERT_TRUE(config->AddProcedure("count", "the number of values"));
    ASSERT_TRUE(config->AddUser("bulk", "pw", "", false, 20));
    ASSERT_TRUE(config->AddProcedureUser("count", "bulk", prExecute));
    std::vector<TRemoteParam> memos(32);
    for (TRemoteParam& p : memos) {
        p.Definition.DataType = fldBLOB;
        p.Definition.SubType = fldstMEMO;
        p.Value.assign(256 << 10, 'm');
    }
    std::vector<std::unique_ptr<TRemoteSession>> clients;
    for (int i = 0; i < 16; ++i) clients.push_back(RemoteSession("bulk", 120));
    platform::ReleaseFreeMemory();  // what making the clients left in the heap is not counted
    const int64_t before = Resident();
    std::atomic<int> served{0};
    std::vector<std::thread> senders;
    for (auto& c : clients)
        senders.emplace_back([&, session = c.get()] {
            for (int round = 0; round < 4; ++round) {
                std::vector<TRemoteParam> out;
                session->CallRemoteProcedure("count", memos, out);
                int32_t n = 0;
                if (out.size() == 1 && out[0].Value.size() == 4) std::memcpy(&n, out[0].Value.data(), 4);
                if (n == 32) ++served;
            }
        });
    for (auto& t : senders) t.join();
    EXPECT_EQ(served, 64);
    for (auto& c : clients) c->Logout();
    clients.clear();
    ASSERT_TRUE(Eventually([&] { return server->GetConnectedServerSessionCount() == 0; }, 120000));
    const int64_t grown = Resident() - before;
    EXPECT_LT(grown, 24 << 20) << "grown by " << (grown >> 20) << " MiB after 512 MiB of requests";
    engine().SetServerProcedureCallback(nullptr, nullptr);
}

// A compressed request inflates straight into its own buffer: the server's memory grows by what
// it inflates to, within the bytes the shared budget counts for it (the connection's own megabyte
// and what it took besides, doubling as it inflated), one request alone and four at once.
TEST_F(AttackTest, CompressedRequestsTakeNoMoreMemoryThanTheirBytesCount) {
    if (kSanitized) GTEST_SKIP() << "the sanitizers' allocators keep freed memory";
    sharedMessageBytes = userMessageBytes = 256 << 20;
    StartServers(30);
    if (HasFatalFailure()) return;
    // Inflates to 20 MiB: counted up to 32 MiB.
    const Bytes packed = Request(REQUEST_GETDATETIME, {Item(std::string((20 << 20) - 64, 'z'))}, 9);
    constexpr int64_t kCounted = 32 << 20;
    std::vector<std::unique_ptr<platform::Socket>> clients;
    for (int i = 0; i < 4; ++i) clients.push_back(LoggedIn());
    for (const size_t senders : {size_t{1}, clients.size()}) {
        SCOPED_TRACE(senders);
        platform::ReleaseFreeMemory();
        const int64_t before = PeakResident(true);
        std::atomic<int> served{0};
        std::vector<std::thread> threads;
        for (size_t i = 0; i < senders; ++i)
            threads.emplace_back([&, socket = clients[i].get()] {
                const auto r = ExchangeRaw(*socket, packed);
                if (r && r->Result == 0) ++served;
            });
        for (auto& t : threads) t.join();
        const int64_t grown = PeakResident(false) - before;
        EXPECT_EQ(served, static_cast<int>(senders));
        EXPECT_LT(grown, static_cast<int64_t>(senders) * kCounted) << "grown by " << (grown >> 20) << " MiB";
    }
}

// The shared bytes a compressed request inflated into go back once its items are read, not when
// it ends: while a reader's statement that came in a request inflating to 6 MiB runs on (for hours,
// until the server stops), another client's request inflating to 6 MiB is served.
TEST_F(AttackTest, ARunningStatementHoldsNoSharedBytes) {
    auto author = RemoteSession();
    TRemoteDatabase shop(*author, "shop");
    Sql(shop, "CREATE TABLE big (ID INTEGER)");
    for (int i = 1; i <= 80; ++i) Sql(shop, "INSERT INTO big (ID) VALUES (" + std::to_string(i) + ")");
    auto reader = Connect("clerk", "pw");
    int32_t database = 0, statement = 0;
    ASSERT_EQ(OpenDatabase(*reader, "shop", database), 0);
    ASSERT_EQ(reader->Exchange(REQUEST_CREATESTMT, [&] { reader->client.PackValue<int32_t>(database); },
                               [&] { statement = reader->client.UnpackValue<int32_t>(); }),
              0);
    ASSERT_EQ(reader->Exchange(REQUEST_PREPARESTMT,
                               [&] {
                                   reader->client.PackValue<int32_t>(statement);
                                   TPrepareRequest{.SQL = "SELECT * FROM big a, big b, big c, big d, big e", .MaxRows = -1}.EncodeTo(
                                       reader->client.Request());
                               }),
              0);
    std::thread running([&] {
        reader->client.SetCompression(1);
        try {
            reader->Exchange(REQUEST_EXECUTESTMT, [&] {
                TMessage& m = reader->client.Request();
                m.PackValue<int32_t>(statement);
                PackParams(m, {});
                for (int flag = 0; flag < 4; ++flag) m.PackValue<uint8_t>(0);
                const std::string padding(6 << 20, '\0');
                m.PackString(padding);  // read by nobody
            });
        } catch (...) {
            // The connection ends with the server.
        }
    });
    // The statement runs once its result grows in the server's work folder.
    EXPECT_TRUE(Eventually([&] {
        std::error_code ec;
        for (std::filesystem::recursive_directory_iterator it(server->WorkFolder(), ec), end; !ec && it != end;
             it.increment(ec))
            if (it->is_regular_file(ec) && it->file_size(ec) > 65536) return true;
        return false;
    }, 120000));
    auto other = LoggedIn();
    const auto r = ExchangeRaw(*other, Request(REQUEST_GETDATETIME, {Item(std::string(6 << 20, '\0'))}, 9));
    EXPECT_TRUE(r && r->Result == 0);
    other.reset();
    server.reset();  // ends the statement
    running.join();
}

// Connections that never log in take neither the places of those that do (on both ports) nor
// last beyond their deadline, pinging or not; the limit of connections counts logged-in users.
TEST_F(AttackTest, ConnectionsWithoutALoginNeitherCrowdOutUsersNorOutlastTheirDeadline) {
    // Five seconds to log in: the user's own login must fit in them on a loaded machine too.
    StartServers(5);
    if (HasFatalFailure()) return;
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
    // Past their five-second deadline; one that outlasted it would stay for the five-minute time-out.
    const int64_t start = Now();
    for (auto& s : silent) EXPECT_TRUE(ClosedWithoutReply(*s, 120000));
    EXPECT_LT(Now() - start, 60000);

    // Pinging does not keep a connection without a login open.
    auto pinger = Open(server->MainPort());
    auto r = ExchangeRaw(*pinger, Request(REQUEST_CONNECTPARAMS,
                                          {ItemOf<int64_t>(44300), ItemOf<uint8_t>(0), Item("p"), ItemOf<int32_t>(1)}));
    ASSERT_TRUE(r && r->Result == 0);
    bool closed = false;
    const int64_t pingStart = Now();
    while (!closed && Now() - pingStart < 120000) {
        const Bytes ping = Request(REQUEST_PING, {});
        pinger->SendAll(ping.data(), static_cast<int64_t>(ping.size()));
        closed = ClosedWithoutReply(*pinger, 200);
    }
    EXPECT_TRUE(closed);
    EXPECT_LT(Now() - pingStart, 60000);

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
    // Doubling on past 160 ms, the last try would wait 41 seconds.
    const int64_t expected[] = {0, 0, 0, 40, 80, 160, 160, 160, 160, 160, 160, 160, 160, 160};
    for (int i = 0; i < 14; ++i) {
        SCOPED_TRACE(i);
        const int64_t start = Now();
        EXPECT_EQ(guesser.Login(kDefaultAdminUser, "wrong"), KORVEL_REMOTEINVLOGIN);
        const int64_t took = Now() - start;
        EXPECT_GE(took, expected[i]);
        EXPECT_LT(took, expected[i] + 30000);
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

// Failed logins slow down the user they were for, not the other users of the address; and a
// connection waiting out such a delay is the first to go when connections without a login need
// room (its password never looked at, its login answered with the cap's refusal), so that waits
// cannot be used to hold places.
TEST_F(AttackTest, WrongPasswordsSlowDownTheirUserAloneAndWaitingLoginsMakeRoomFirst) {
    StartServers(120, {.FreeFailures = 3, .BaseDelayMs = 60000, .MaxDelayMs = 60000});
    if (HasFatalFailure()) return;
    servertest::RawSession guesser(engine(), server->MainPort(), "guess");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(guesser.Login(kDefaultAdminUser, "wrong"), KORVEL_REMOTEINVLOGIN);
    int64_t start = Now();
    servertest::RawSession clerk(engine(), server->MainPort(), "clerk");
    EXPECT_EQ(clerk.Login("clerk", "pw"), 0);
    EXPECT_LT(Now() - start, 30000) << "the clerk waited for the administrator's failures";

    // Seven of the eight places of connections without a login taken, then the administrator's
    // login, which waits out its delay: the connections that come next close it, not each other.
    std::vector<std::unique_ptr<platform::Socket>> flood;
    for (int i = 0; i < 7; ++i) flood.push_back(ConnectedSocket("flood"));
    auto admin = ConnectedSocket("adm");
    ASSERT_TRUE(admin);
    const Bytes login = LoginRequest(kDefaultAdminUser, kDefaultAdminPassword);
    ASSERT_TRUE(admin->SendAll(login.data(), static_cast<int64_t>(login.size())));
    start = Now();
    std::optional<Reply> told;
    for (int i = 0; i < 400 && !told; ++i) {
        flood.push_back(ConnectedSocket("flood"));
        if (admin->WaitForData(50)) told = ReadReply(*admin, 120000);
    }
    ASSERT_TRUE(told) << "the waiting login kept its place, or was closed unanswered";
    EXPECT_EQ(told->Result, KORVEL_REMOTEMAXCONNECT);
    EXPECT_TRUE(ClosedWithoutReply(*admin, 120000));
    EXPECT_LT(Now() - start, 50000) << "closed only once its delay was over";
}

// Logins for a name whose failures earned a long delay, sent over many connections at once from
// one address, hold no more than a few connections (the others are refused at once, their
// passwords not looked at, and closed), so that a user who has not failed still gets in, on both
// ports, and so that many connections guess no faster than a few.
TEST_F(AttackTest, ThrottledLoginsHoldAFewConnectionsAndShutNobodyOut) {
    // The few tries that wait are held for ten minutes, longer than any step of the test takes on a
    // loaded machine, so that none of them is over while the test counts on them waiting; and as
    // many connections may wait for a login as there are tries, so that no try that waits is closed
    // to make room for the next ones (which a loaded server, slow to answer them, would need).
    StartServers(120, {.FreeFailures = 1, .BaseDelayMs = 600000, .MaxDelayMs = 600000, .MaxWaiting = 4}, 100);
    if (HasFatalFailure()) return;
    servertest::RawSession guesser(engine(), server->MainPort(), "guess");
    EXPECT_EQ(guesser.Login("ghost", "wrong"), KORVEL_REMOTEINVLOGIN);
    // Nearly as many as may wait for a login, from one address.
    std::vector<std::unique_ptr<platform::Socket>> tries;
    const Bytes login = LoginRequest("ghost", "guess");
    for (int i = 0; i < 90; ++i) {
        auto s = Open(server->MainPort());
        ASSERT_TRUE(s);
        // A connection the server did not take is closed without a reply.
        const auto r = ExchangeRaw(*s, Request(REQUEST_CONNECTPARAMS, {ItemOf<int64_t>(44300), ItemOf<uint8_t>(0),
                                                                       Item("try"), ItemOf<int32_t>(1)}));
        if (r) s->SendAll(login.data(), static_cast<int64_t>(login.size()));
        tries.push_back(std::move(s));
    }
    // Each try is answered (a refusal, then the close) or closed, but for the few that wait; those
    // wait for ten minutes.
    std::vector<platform::Socket*> waiting;
    for (auto& s : tries) waiting.push_back(s.get());
    const int64_t end = Now() + 120000;
    while (waiting.size() > 4 && Now() < end) {
        std::erase_if(waiting, [](platform::Socket* s) { return s->WaitForData(0); });
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_LE(waiting.size(), 4u);
    // While the address has as many waiting as may wait, the right password of a user whose
    // failure earned a delay gets nowhere: it is not looked at.
    servertest::RawSession wrong(engine(), server->MainPort(), "wrong");
    EXPECT_EQ(wrong.Login("stranger", "wrong"), KORVEL_REMOTEINVLOGIN);
    for (int i = 0; i < 8; ++i) {
        auto s = ConnectedSocket("right");
        ASSERT_TRUE(s);
        const auto r = ExchangeRaw(*s, LoginRequest("stranger", "pw"));
        ASSERT_TRUE(r);
        ASSERT_EQ(r->Result, KORVEL_REMOTEINVLOGIN);
        EXPECT_TRUE(ClosedWithoutReply(*s, 120000));
    }
    for (int i = 0; i < 3; ++i) {
        servertest::RawSession clerk(engine(), server->MainPort(), "clerk");
        ASSERT_EQ(clerk.ConnectResult, 0);
        EXPECT_EQ(clerk.Login("clerk", "pw"), 0);
        auto admin = Admin();
        ASSERT_EQ(admin->ConnectResult, 0);
        EXPECT_EQ(admin->Login(), 0);
    }
}

using test::OpenFrom;

// Many connections from one address that keep sending a login the guard holds back fill the
// places of connections without a login and more than the server takes at all; a user logging
// in from another address still gets in every time, since room is made by closing connections of
// the address that holds the most.
TEST_F(AttackTest, AFloodFromOneAddressShutsOutNoLoginFromAnother) {
    StartServers(120, {.FreeFailures = 1, .BaseDelayMs = 60000, .MaxDelayMs = 60000, .MaxWaiting = 4});
    if (HasFatalFailure()) return;
    const uint16_t port = server->MainPort();
    Bytes attempt = Request(REQUEST_CONNECTPARAMS, {ItemOf<int64_t>(44300), ItemOf<uint8_t>(0), Item("flood"),
                                                    ItemOf<int32_t>(1)});
    const Bytes login = LoginRequest("ghost", "guess");
    attempt.insert(attempt.end(), login.begin(), login.end());
    // Eight threads of 24 connections each (the server takes 76), each opened anew as soon as the
    // server closes it; five minutes at most. A sanitized build, whose server and flood share a
    // process many times slower, floods with four (96 connections, still more than it takes).
    std::atomic<bool> stop{false};
    std::atomic<int> opened{0};
    std::vector<std::thread> flood;
    for (int t = 0, threads = kSanitized ? 4 : 8; t < threads; ++t)
        flood.emplace_back([&] {
            std::vector<std::unique_ptr<platform::Socket>> slots(24);
            uint8_t sink[4096];
            for (const int64_t end = Now() + 300000; !stop && Now() < end;) {
                for (auto& s : slots) {
                    if (s && (!s->WaitForData(0) || s->Receive(sink, sizeof sink) > 0)) continue;
                    s = OpenFrom("127.0.0.2", port);
                    if (s && s->SendAll(attempt.data(), static_cast<int64_t>(attempt.size()))) ++opened;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    // The flood has filled the places of connections without a login.
    EXPECT_TRUE(Eventually([&] { return opened > 500 && server->MainConnections().PreLoginCount() >= 8; }, 120000));
    int in = 0;
    for (int i = 0; i < 40; ++i) in += ClerkLogsIn() ? 1 : 0;
    const int flooded = opened;
    stop = true;
    for (auto& t : flood) t.join();
    EXPECT_EQ(in, 40) << "while the flood opened " << flooded << " connections";
}

// A flood from many addresses, of connections that send nothing, that send a connect request and
// then nothing, or that keep sending logins for made-up names, keeps no user from logging in, nor
// three clerks of one office behind one address logging in together: room is made among the
// connections whose client's turn it is, the silent ones first, never by closing the newcomer, one
// whose request waits for the server or is being read, or one answered a moment ago. A try that
// does not get in is told why (11282), never closed unanswered, and the connections closed for
// room are counted in the log, not written one by one.
TEST_F(AttackTest, AFloodFromManyAddressesShutsOutNoLogin) {
    StartServers(120);
    if (HasFatalFailure()) return;
    const uint16_t port = server->MainPort();
    const Bytes connect = Request(REQUEST_CONNECTPARAMS, {ItemOf<int64_t>(44300), ItemOf<uint8_t>(0), Item("flood"),
                                                          ItemOf<int32_t>(1)});
    const auto linesNow = [&] {
        std::lock_guard lock(section);
        return texts.size();
    };
    const size_t linesBefore = linesNow();
    long floodedAll = 0;
    enum TKind { kSilent, kConnectOnly, kWrongLogins };
    for (const TKind kind : {kSilent, kConnectOnly, kWrongLogins}) {
        SCOPED_TRACE(kind);
        // 500 threads, each with one connection at a time from 127.0.0.2 ... 127.0.0.250, opened
        // anew as soon as the server closes it; five minutes at most. A sanitized build, whose
        // server and flood share a process many times slower (and whose thread sanitizer slows
        // with every thread), floods with 100 (still more connections than the server takes).
        std::vector<Bytes> wrong;
        for (int t = 0; t < 500; ++t) wrong.push_back(LoginRequest("ghost" + std::to_string(t), "guess"));
        const auto send = [](platform::Socket& s, const Bytes& b) { s.SendAll(b.data(), static_cast<int64_t>(b.size())); };
        test::TFloodShape shape;
        shape.Threads = kSanitized ? 100 : 500;
        if (kind == kConnectOnly || kind == kWrongLogins)
            shape.Opened = [&](platform::Socket& s, int t) {
                send(s, connect);
                if (kind == kWrongLogins) send(s, wrong[t]);
            };
        if (kind == kWrongLogins) shape.Answered = [&](platform::Socket& s, int t) { send(s, wrong[t]); };
        test::Flood flood(port, shape);
        EXPECT_TRUE(Eventually([&] { return flood.Opened() > 500 && server->MainConnections().PreLoginCount() >= 8; }, 120000));
        int in = 0, refused = 0, unanswered = 0;
        std::mutex lost;
        std::string reasons;
        // Whether one try got in; one kept out is counted as refused (told 11282) or unanswered.
        const auto tryOnce = [&] {
            std::string why;
            bool told = false;
            if (ClerkLogsIn(&why, &told)) return true;
            std::lock_guard lock(lost);
            ++(told ? refused : unanswered);
            reasons += why + "; ";
            return false;
        };
        // The silent flood at length (a user's twenty tries, an office's ten), the others briefly.
        const int tries = kind == kSilent ? 20 : 10, rounds = kind == kSilent ? 10 : 3;
        for (int i = 0; i < tries; ++i) in += tryOnce() ? 1 : 0;
        // Three clerks of one office, behind one address, together.
        int together = 0;
        for (int round = 0; round < rounds; ++round) {
            std::atomic<int> three{0};
            std::vector<std::thread> clerks;
            for (int i = 0; i < 3; ++i)
                clerks.emplace_back([&] { three += tryOnce() ? 1 : 0; });
            for (auto& t : clerks) t.join();
            together += three == 3 ? 1 : 0;
        }
        const long flooded = flood.Stop();
        floodedAll += flooded;
        const std::string told = "while the flood opened " + std::to_string(flooded) + " connections, " +
                                 std::to_string(refused) + " tries refused, " + std::to_string(unanswered) +
                                 " closed unanswered: " + reasons;
        // Every try that spoke is answered: the login, or the refusal that says why.
        EXPECT_EQ(unanswered, 0) << told;
        // Nearly every time: a login is lost only when the user's own client is slower to answer
        // than the flood is to fill every place.
        EXPECT_GE(in, tries - 1) << told;
        EXPECT_GE(together, rounds - 1) << told;
    }
    // The connections closed for room are told a minute at a time (and at the stop), a line each
    // time, not one for each of them.
    server.reset();
    std::lock_guard lock(section);
    const auto closed = std::count_if(texts.begin() + static_cast<std::ptrdiff_t>(linesBefore), texts.end(),
                                      [](const std::string& t) { return t.find(" closed to make room") != std::string::npos; });
    EXPECT_GE(closed, 1);
    EXPECT_LE(closed, 12) << "for " << floodedAll << " connections of the flood";
}

// Room among connections without a login is made by closing silent ones first: a client answered
// more than a second ago, whose login is slow to come, keeps its place while connections that
// never sent anything come and go (below the cap, from other addresses), and while connections
// taken a moment ago, that may yet turn out silent, wait to be judged (over the cap, from its own
// address: the newcomer is refused or waits rather than the answered client closed).
TEST_F(AttackTest, SilentConnectionsMakeRoomBeforeAClientThatWasAnswered) {
    const struct {
        const char* name;
        int cap;          // of the main server's connections (0: none to speak of)
        bool sameAddress;  // the silent ones and the newcomers from the client's address
        int silent, later;
        int silentForMs;  // before the newcomers come
    } cases[] = {
        {"silent for a while, below the cap", 0, false, 7, 10, 500},
        {"taken a moment ago, over the cap", 4, true, 3, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StartServers(120, {.FreeFailures = 3, .BaseDelayMs = 40, .MaxDelayMs = 160}, 8, c.cap);
        if (HasFatalFailure()) return;
        const auto from = [&](int i) { return c.sameAddress ? std::string("127.0.0.5") : "127.0.0." + std::to_string(i); };
        auto slow = OpenFrom(from(1), server->MainPort());
        ASSERT_TRUE(slow);
        auto r = ExchangeRaw(*slow, Request(REQUEST_CONNECTPARAMS, {ItemOf<int64_t>(44300), ItemOf<uint8_t>(0),
                                                                    Item("slow"), ItemOf<int32_t>(1)}));
        ASSERT_TRUE(r && r->Result == 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        std::vector<std::unique_ptr<platform::Socket>> silent, later;
        for (int i = 0; i < c.silent; ++i) {
            silent.push_back(OpenFrom(from(2 + i), server->MainPort()));
            ASSERT_TRUE(silent.back());
        }
        ASSERT_TRUE(Eventually([&] { return server->MainConnections().PreLoginCount() == c.silent + 1; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(c.silentForMs));
        for (int i = 0; i < c.later; ++i) {
            later.push_back(OpenFrom(from(20 + i), server->MainPort()));
            ASSERT_TRUE(later.back());
            // Over the cap the newcomer asks to connect: its answer tells it was judged.
            if (c.cap) {
                const Bytes connect = Request(REQUEST_CONNECTPARAMS, {ItemOf<int64_t>(44300), ItemOf<uint8_t>(0),
                                                                      Item("later"), ItemOf<int32_t>(1)});
                ASSERT_TRUE(later.back()->SendAll(connect.data(), static_cast<int64_t>(connect.size())));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (c.cap == 0) {
            EXPECT_TRUE(Eventually([&] {
                return std::all_of(silent.begin(), silent.end(), [](const auto& s) { return ClosedWithoutReply(*s, 0); });
            })) << "the silent connections kept their places";
        } else {
            // The newcomer has been judged: refused, or let in once a silent one made room.
            EXPECT_TRUE(Eventually([&] { return later.back()->WaitForData(0); }));
        }
        EXPECT_FALSE(slow->WaitForData(0)) << "closed or answered before silent connections";
        r = ExchangeRaw(*slow, LoginRequest("clerk", "pw"));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->Result, 0);
    }
}

// The cap of the main server's connections counts logged-in ones and others alike, whatever their
// address: one address logs in up to the cap; beyond it a connect request is refused as the server
// refuses at its limit (result 11282 and a warning in the log), also while another address crowds
// the places of refusals, and a place given up is taken again.
TEST_F(AttackTest, OneAddressLogsInUpToTheCapAndTheNextIsToldWhy) {
    AllowConnections(100);
    StartServers(60, {.FreeFailures = 3, .BaseDelayMs = 40, .MaxDelayMs = 160}, 8, 40);
    if (HasFatalFailure()) return;
    std::vector<std::unique_ptr<platform::Socket>> users;
    for (int i = 0; i < 40; ++i) {
        SCOPED_TRACE(i);
        users.push_back(LoggedIn());
        if (HasFailure()) return;
    }
    // Another address's connections over the cap that say nothing take no more than its share of
    // the places on which refusals are told.
    std::vector<std::unique_ptr<platform::Socket>> crowd;
    for (int i = 0; i < 2 * TConnectionServer::kRefusalPlaces; ++i) {
        crowd.push_back(OpenFrom("127.0.0.9", server->MainPort()));
        ASSERT_TRUE(crowd.back());
    }
    const Bytes connect = Request(REQUEST_CONNECTPARAMS, {ItemOf<int64_t>(44300), ItemOf<uint8_t>(0), Item("late"),
                                                          ItemOf<int32_t>(1)});
    auto late = Open(server->MainPort());
    ASSERT_TRUE(late);
    const auto r = ExchangeRaw(*late, connect);
    ASSERT_TRUE(r) << "closed without a reply";
    EXPECT_EQ(r->Result, KORVEL_REMOTEMAXCONNECT);
    EXPECT_TRUE(ClosedWithoutReply(*late, 120000));
    EXPECT_EQ(LoggedStartingWith("Connection rejected, max connections reached"), 1);
    // A logged-in user's place is not taken for a newcomer; one given up is.
    ExchangeRaw(*users.back(), Request(REQUEST_LOGOUT, {}));
    users.pop_back();
    ASSERT_TRUE(Eventually([&] { return server->MainConnections().Sockets().ConnectionCount() < 40; }, 60000));
    auto next = LoggedIn();
    for (auto& u : users) EXPECT_FALSE(ClosedWithoutReply(*u, 0));
}

// Clerks of one address connecting together beside others of it logged in up to the cap: each
// connect request is answered, with the login or with 11282 and the log's warning, never with
// the connection closed unanswered.
TEST_F(AttackTest, EveryConnectRequestRefusedAtTheCapIsAnswered) {
    AllowConnections(100);
    StartServers(60, {.FreeFailures = 3, .BaseDelayMs = 40, .MaxDelayMs = 160}, 8, 40);
    if (HasFatalFailure()) return;
    std::vector<std::unique_ptr<platform::Socket>> users;
    for (int i = 0; i < 38; ++i) {
        users.push_back(LoggedIn());
        if (HasFailure()) return;
    }
    const Bytes connect = Request(REQUEST_CONNECTPARAMS, {ItemOf<int64_t>(44300), ItemOf<uint8_t>(0), Item("clerk"),
                                                          ItemOf<int32_t>(1)});
    int in = 0, refused = 0, unanswered = 0;
    for (int round = 0; round < 10; ++round) {
        std::mutex m;
        std::vector<std::unique_ptr<platform::Socket>> logged;
        std::vector<std::thread> clerks;
        for (int i = 0; i < 3; ++i)
            clerks.emplace_back([&] {
                auto s = Open(server->MainPort());
                std::optional<Reply> r;
                if (s) r = ExchangeRaw(*s, connect);
                if (r && r->Result == 0) r = ExchangeRaw(*s, LoginRequest(kDefaultAdminUser, kDefaultAdminPassword));
                std::lock_guard lock(m);
                if (!r)
                    ++unanswered;
                else if (r->Result == 0)
                    ++in, logged.push_back(std::move(s));
                else if (r->Result == KORVEL_REMOTEMAXCONNECT)
                    ++refused;
                else
                    ADD_FAILURE() << "result " << r->Result;
            });
        for (auto& t : clerks) t.join();
        for (auto& s : logged) ExchangeRaw(*s, Request(REQUEST_LOGOUT, {}));
        logged.clear();
        ASSERT_TRUE(Eventually([&] { return server->MainConnections().Sockets().ConnectionCount() <= 38; }, 60000));
    }
    EXPECT_EQ(unanswered, 0) << in << " logged in, " << refused << " refused";
    EXPECT_GE(refused, 10);
    EXPECT_EQ(LoggedStartingWith("Connection rejected, max connections reached"), refused);
}

// A flood of connect requests from one address over the cap is refused or closed at once, so
// that a clerk of another address is neither kept waiting behind it nor shut out.
TEST_F(AttackTest, AFloodFromOneAddressOverTheCapKeepsNoOtherWaiting) {
    AllowConnections(100);
    StartServers(120, {.FreeFailures = 3, .BaseDelayMs = 40, .MaxDelayMs = 160}, 8, 24);
    if (HasFatalFailure()) return;
    const uint16_t port = server->MainPort();
    const Bytes connect = Request(REQUEST_CONNECTPARAMS, {ItemOf<int64_t>(44300), ItemOf<uint8_t>(0), Item("flood"),
                                                          ItemOf<int32_t>(1)});
    // Eight threads of eight connections from 127.0.0.2, each opened anew as soon as the server
    // closes it; two minutes at most.
    std::atomic<bool> stop{false};
    std::atomic<int> opened{0};
    std::vector<std::thread> flood;
    for (int t = 0; t < 8; ++t)
        flood.emplace_back([&] {
            std::vector<std::unique_ptr<platform::Socket>> slots(8);
            uint8_t sink[4096];
            for (const int64_t end = Now() + 120000; !stop && Now() < end;) {
                for (auto& s : slots) {
                    if (s && (!s->WaitForData(0) || s->Receive(sink, sizeof sink) > 0)) continue;
                    s = OpenFrom("127.0.0.2", port);
                    if (s && s->SendAll(connect.data(), static_cast<int64_t>(connect.size()))) ++opened;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    EXPECT_TRUE(Eventually([&] { return opened > 500; }, 60000));
    int in = 0;
    int64_t longest = 0;
    for (int i = 0; i < 10; ++i) {
        const int64_t start = Now();
        in += ClerkLogsIn() ? 1 : 0;
        longest = std::max(longest, Now() - start);
    }
    const int flooded = opened;
    stop = true;
    for (auto& t : flood) t.join();
    EXPECT_EQ(in, 10) << "while the flood opened " << flooded << " connections";
    // Waiting behind the flood's newcomers, each of which waits for room, takes many seconds.
    EXPECT_LT(longest, 4000);
}

// Connections that send a connect request and never log in write no line each: one line a minute
// per address counts them, while a login keeps its lines.
TEST_F(AttackTest, ConnectionsWithoutALoginAreCountedNotLoggedOneByOne) {
    StartServers(60);
    if (HasFatalFailure()) return;
    const auto lines = [&] {
        std::lock_guard lock(section);
        return texts.size();
    };
    const size_t before = lines();
    for (int i = 0; i < 200; ++i) {
        SCOPED_TRACE(i);
        auto s = ConnectedSocket("flood");
        ASSERT_TRUE(s);
    }
    ASSERT_TRUE(Eventually([&] { return server->GetServerSessionCount() == 0; }, 60000));
    EXPECT_LE(lines() - before, 2u) << "lines for 200 connections without a login";
    EXPECT_TRUE(ClerkLogsIn());
    EXPECT_EQ(Logged("Connection accepted"), 1);
    EXPECT_EQ(Logged("Login"), 1);
    server.reset();
    EXPECT_EQ(Logged("200 connections without a login from 127.0.0.1"), 1);
}

// One user has one name: a name with a control character, or with one the comparison of names
// passes over, logs in as nobody (an administrator's neither, on either port) and is given to no
// new user; and the failures of every spelling of a user count as that user's.
TEST_F(AttackTest, OneUserHasOneName) {
    StartServers(120);
    if (HasFatalFailure()) return;
    const struct {
        std::string name, password;
    } variants[] = {{"clerk\x01", "pw"},  {"c\x01lerk", "pw"}, {"clerk\x7f", "pw"}, {"cl\xad" "erk", "pw"},
                    {"\tclerk", "pw"},     {"clerk\x1f", "pw"}, {std::string("clerk\0", 6), "pw"},
                    {"Admin\x01", kDefaultAdminPassword}};
    for (const auto& v : variants) {
        SCOPED_TRACE(v.name);
        servertest::RawSession main(engine(), server->MainPort(), "variant");
        EXPECT_EQ(main.Login(v.name, v.password), KORVEL_REMOTEINVLOGIN);
        auto admin = Admin();
        EXPECT_NE(admin->Login(v.name, v.password), 0);
    }
    auto admin = Admin();
    ASSERT_EQ(admin->Login(), 0);
    for (const std::string name : {"eve\x01", "e\xadve", "\x7f"}) {
        const uint16_t added = admin->Exchange(REQUEST_ADDUSER, [&] {
            TUserRequest{name, {"pw", "", false, 4}}.EncodeTo(admin->client.Request(), 44300);
        });
        EXPECT_EQ(added, KORVEL_REMOTEINVUSER);
    }
    EXPECT_FALSE(config->HasUser("eve"));
    // Letter case is no name of its own either: it finds the user, as every spelling does.
    servertest::RawSession upper(engine(), server->MainPort(), "upper");
    EXPECT_EQ(upper.Login("CLERK", "pw"), 0);

    // Three free failures for one spelling; the next try, with another, waits.
    StartServers(120, {.FreeFailures = 3, .BaseDelayMs = 3000, .MaxDelayMs = 3000});
    if (HasFatalFailure()) return;
    ASSERT_TRUE(config->AddUser("jos\xe9", "pw", "", false, 4));
    for (const std::string name : {"jos\xe9", "Jos\xe9", "JOS\xc9"}) {
        servertest::RawSession guess(engine(), server->MainPort(), "guess");
        EXPECT_EQ(guess.Login(name, "wrong"), KORVEL_REMOTEINVLOGIN);
    }
    servertest::RawSession right(engine(), server->MainPort(), "right");
    const int64_t start = Now();
    EXPECT_EQ(right.Login("jOS\xc9", "pw"), 0);
    EXPECT_GE(Now() - start, 3000) << "another spelling of the user got free tries of its own";
}

// One user who keeps dropping logged-in connections keeps no more dead sessions than the user may
// have connections (at least eight), the oldest going first, so that the session table the
// servers share does not fill; other users still get in.
TEST_F(AttackTest, OneUserDroppingConnectionsKeepsFewDeadSessions) {
    ASSERT_TRUE(config->AddUser("dropper", "pw", "", false, 2));
    for (int i = 0; i < 30; ++i) {
        {
            servertest::RawSession dropped(engine(), server->MainPort(), "drop");
            ASSERT_EQ(dropped.ConnectResult, 0);
            ASSERT_EQ(dropped.Login("dropper", "pw"), 0);
        }  // gone without a logout
        ASSERT_TRUE(Eventually([&] { return server->GetConnectedServerSessionCount() == 0; }));
    }
    // The last dead session is trimmed just after its connection is counted gone.
    EXPECT_TRUE(Eventually([&] { return server->GetServerSessionCount() == 8; }))
        << server->GetServerSessionCount() << " sessions kept";
    EXPECT_EQ(Connect()->Exchange(REQUEST_GETDATETIME), 0);
}

// The error an operation raises as a text ("ok" when none, "false" for a false result).
std::string Outcome(const std::function<bool()>& operation) {
    try {
        return operation() ? "ok" : "false";
    } catch (const EEngineError& e) {
        return "error " + std::to_string(e.ErrorCode);
    }
}

// A reader takes none of the locks that would make writers wait (a transaction by request or in
// SQL, an exclusive open, a table lock, a record lock through a cursor asked for writing): each
// is refused, and a writer's insert goes through at once while the reader is still there.
TEST_F(AttackTest, AReaderTakesNoLockThatHoldsWritersUp) {
    auto admin = RemoteSession();
    TRemoteDatabase adminShop(*admin, "shop");
    int32_t nextId = 200;
    const auto insert = [&] {
        return Outcome([&] {
            return Sql(adminShop, "INSERT INTO orders (ID, Name) VALUES (" + std::to_string(++nextId) + ", 'w')");
        });
    };
    struct Case {
        const char* name;
        std::function<void(TRemoteDatabase&, std::unique_ptr<TRemoteCursor>&)> take;
    };
    const Case cases[] = {
        {"transaction", [](TRemoteDatabase& db, auto&) { db.StartTransaction(); }},
        {"SQL transaction", [](TRemoteDatabase& db, auto&) { Sql(db, "START TRANSACTION"); }},
        {"exclusive open", [&](TRemoteDatabase& db, auto& held) { held = OpenOrders(db, true); }},
        {"table lock", [&](TRemoteDatabase& db, auto& held) {
             held = OpenOrders(db, false);
             held->LockTable();
         }},
        {"record lock", [&](TRemoteDatabase& db, auto& held) {
             held = OpenOrders(db, false);
             std::vector<uint8_t> record(held->RecordSize(), 0);
             held->SetToBegin();
             ASSERT_EQ(held->GetNextRecord(record.data()), 0);
             held->GetCurrentRecord(record.data(), true);
         }},
    };
    const std::string denied = "error " + std::to_string(KORVEL_REMOTENOTAUTH);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto clerk = RemoteSession("clerk");
        TRemoteDatabase shop(*clerk, "shop");
        std::unique_ptr<TRemoteCursor> held;
        EXPECT_EQ(Outcome([&] {
                      c.take(shop, held);
                      return true;
                  }),
                  denied);
        EXPECT_EQ(insert(), "ok");
    }
}

// A reader's live SELECT result is a cursor of the reader's like one the reader opens: it takes
// neither a table lock nor a record lock, and a writer's insert goes through meanwhile.
TEST_F(AttackTest, AReadersLiveResultTakesNoLock) {
    auto admin = RemoteSession();
    TRemoteDatabase adminShop(*admin, "shop");
    auto clerk = RemoteSession("clerk");
    TRemoteDatabase shop(*clerk, "shop");
    TRemoteStatement select(shop);
    select.Prepare("SELECT * FROM orders", true);
    select.Execute();
    ASSERT_TRUE(select.IsLiveResult());
    TRemoteCursor& result = *select.ResultSet();
    const std::string denied = "error " + std::to_string(KORVEL_REMOTENOTAUTH);
    EXPECT_EQ(Outcome([&] {
                  result.LockTable();
                  return true;
              }),
              denied);
    std::vector<uint8_t> record(result.RecordSize(), 0);
    result.SetToBegin();
    ASSERT_EQ(result.GetNextRecord(record.data()), 0);
    EXPECT_EQ(Outcome([&] { return result.GetCurrentRecord(record.data(), true) == 0; }), denied);
    EXPECT_EQ(Outcome([&] { return Sql(adminShop, "INSERT INTO orders (ID, Name) VALUES (800, 'w')"); }), "ok");
}

// What a user took under the right to write is given up at the user's next request (a ping
// included) once the administrator has taken the right away: the transaction rolls back, the
// table and record locks go, and the exclusive open ends; a writer then gets through.
TEST_F(AttackTest, RightsTakenAwayReachWhatWasTakenUnderThem) {
    ASSERT_TRUE(config->AddUser("temp", "pw", "", false, 10));
    auto admin = RemoteSession();
    admin->SetSessionParams({.LockRetries = 2, .LockWait = 50});  // a write in the way fails soon
    TRemoteDatabase adminShop(*admin, "shop");
    // A write of every row: whatever the user holds is in its way.
    const auto write = [&] { return Outcome([&] { return Sql(adminShop, "UPDATE orders SET Name = 'w'"); }); };
    struct Case {
        const char* name;
        std::function<void(TRemoteDatabase&, std::unique_ptr<TRemoteCursor>&)> take;
        bool ping;  // the next request is a ping, else a request that is answered
    };
    // The exclusive open first: the writer's statements keep the table open after.
    const Case cases[] = {
        {"exclusive open", [&](TRemoteDatabase& db, auto& held) { held = OpenOrders(db, true); }, false},
        {"transaction", [](TRemoteDatabase& db, auto&) {
             db.StartTransaction();
             Sql(db, "UPDATE orders SET Name = 't' WHERE ID = 10");
         }, false},
        {"table lock", [&](TRemoteDatabase& db, auto& held) {
             held = OpenOrders(db, false);
             held->LockTable();
         }, true},
        {"record lock", [&](TRemoteDatabase& db, auto& held) {
             held = OpenOrders(db, false);
             std::vector<uint8_t> record(held->RecordSize(), 0);
             held->SetToBegin();
             ASSERT_EQ(held->GetNextRecord(record.data()), 0);
             ASSERT_EQ(held->GetCurrentRecord(record.data(), true), 0);
         }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        config->DeleteDatabaseUser("shop", "temp");
        ASSERT_TRUE(config->AddDatabaseUser("shop", "temp", RightMask(drRead, drInsert, drUpdate, drDelete)));
        auto temp = RemoteSession("temp");
        TRemoteDatabase shop(*temp, "shop");
        std::unique_ptr<TRemoteCursor> held;
        c.take(shop, held);
        ASSERT_NE(write(), "ok") << "what the user holds is in the way";
        ASSERT_TRUE(config->ModifyDatabaseUser("shop", "temp", RightMask(drRead)));
        if (c.ping) {
            temp->Ping();
            // A ping has no reply: the writer tries until the server has served it.
            EXPECT_TRUE(Eventually([&] { return write() == "ok"; }, 120000));
        } else {
            temp->GetServerDateTime();
            EXPECT_EQ(write(), "ok");
        }
    }
}

// A client that leaves the server's callback unanswered (a filter's question about a record) holds
// the read lock of the request that asks no longer than the callback wait: its connection is
// closed, and a writer's insert goes through within its own lock wait.
TEST_F(AttackTest, AnUnansweredCallbackHoldsWritersUpNoLongerThanTheCallbackWait) {
    std::atomic<bool> asked{false}, release{false};
    std::thread reader([&] {
        try {
            auto clerk = RemoteSession("clerk");
            TRemoteDatabase shop(*clerk, "shop");
            TRemoteCursor c(shop);
            c.SetTableName("orders");
            c.OpenCursor();
            const int32_t filter = c.AddCallbackFilter([&](int32_t, const uint8_t*) {
                asked = true;
                Eventually([&] { return release.load(); }, 60000);
                return true;
            });
            c.ActivateFilter(filter);
            c.SetToBegin();
            std::vector<uint8_t> record(c.RecordSize(), 0);
            c.GetNextRecord(record.data());
        } catch (...) {
            // The server closed the connection of the unanswered callback.
        }
    });
    ASSERT_TRUE(Eventually([&] { return asked.load(); }));
    auto admin = RemoteSession();
    TRemoteDatabase shop(*admin, "shop");
    EXPECT_EQ(Outcome([&] { return Sql(shop, "INSERT INTO orders (ID, Name) VALUES (700, 'w')"); }), "ok");
    release = true;
    reader.join();
}

// A SELECT whose client is slow to answer its progress question does not keep writers waiting
// meanwhile: its read locks are let go while it waits for the answer, and the writer's insert goes
// through within its own short lock wait.
TEST_F(AttackTest, AStatementWaitingForAnAnswerHoldsNoReadLock) {
    server->MainConnections().SetCallbackWaitMs(120000);  // the reader takes its time
    std::atomic<bool> asked{false}, release{false};
    std::thread reader([&] {
        auto clerk = RemoteSession("clerk");
        TRemoteDatabase shop(*clerk, "shop");
        TRemoteStatement select(shop);
        select.Reports().AbortProgress = [&](uint16_t, bool& abort) {
            if (!asked.exchange(true)) Eventually([&] { return release.load(); }, 120000);
            abort = false;
        };
        select.Prepare("SELECT * FROM orders");
        EXPECT_EQ(ErrorCodeOf([&] { select.Execute(); }), 0);
    });
    ASSERT_TRUE(Eventually([&] { return asked.load(); }, 120000));
    auto admin = RemoteSession();
    admin->SetSessionParams({.LockRetries = 2, .LockWait = 50});
    TRemoteDatabase shop(*admin, "shop");
    EXPECT_EQ(Outcome([&] { return Sql(shop, "INSERT INTO orders (ID, Name) VALUES (710, 'w')"); }), "ok");
    release = true;
    reader.join();
}

// A question a person answers (whether an index may lose a record) waits for the answer as long as
// the connection's time-out, not the short wait of a program's answers: one given after four
// times that wait still counts, and the connection stays.
TEST_F(AttackTest, AQuestionAPersonAnswersWaitsTheConnectionsTimeOut) {
    auto admin = RemoteSession();
    TRemoteDatabase shop(*admin, "shop");
    TRemoteCursor c(shop);
    c.SetTableName("orders");
    c.SetExclusive(true);
    c.OpenCursor();
    std::vector<uint8_t> record(c.RecordSize(), 0);
    c.SetToBegin();
    ASSERT_EQ(c.GetNextRecord(record.data()), 0);
    const int32_t newID = 40;
    std::memcpy(record.data() + c.GetFieldDefinition(1)->Offset + 1, &newID, 4);
    c.AppendRecord(record.data());  // a second record of the first one's name
    TIndexDefinition unique;
    unique.IndexName = "UniqueName";
    unique.KeyFields[0] = 2;
    unique.KeyUnique = true;
    int asked = 0;
    c.Reports().DataLost = [&](uint8_t, const std::string&, bool& doContinue, bool&) {
        ++asked;
        std::this_thread::sleep_for(std::chrono::milliseconds(4 * 500));  // the callback wait is 500 ms
        doContinue = true;
    };
    EXPECT_EQ(ErrorCodeOf([&] { c.AddSecondaryIndex(unique); }), 0);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(c.RecordCount(), 3);
}

// A connection that drops while its session holds a transaction (and the locks of the rows it
// wrote) leaves nothing that makes others wait: the session is given up at once and its
// transaction rolled back, where a session without locks stays for a reconnect.
TEST_F(AttackTest, AConnectionLostInATransactionHoldsNothingUp) {
    auto idle = RemoteSession();
    TRemoteDatabase idleShop(*idle, "shop");
    idle->Disconnect();
    ASSERT_TRUE(Eventually([&] { return server->GetConnectedServerSessionCount() == 0; }));
    EXPECT_EQ(server->GetServerSessionCount(), 1) << "kept for a reconnect";
    auto dropped = RemoteSession();
    TRemoteDatabase shop(*dropped, "shop");
    shop.StartTransaction();
    Sql(shop, "INSERT INTO orders (ID, Name) VALUES (500, 'never committed')");
    dropped->Disconnect();
    EXPECT_TRUE(Eventually([&] { return server->GetServerSessionCount() == 1; }));
    auto other = RemoteSession();
    TRemoteDatabase otherShop(*other, "shop");
    EXPECT_EQ(Outcome([&] { return Sql(otherShop, "INSERT INTO orders (ID, Name) VALUES (501, 'w')"); }), "ok");
    TRemoteCursor orders(otherShop);
    orders.SetTableName("orders");
    orders.OpenCursor();
    EXPECT_EQ(orders.RecordCount(), 4) << "three rows, the new one, and not the dropped one";
    EXPECT_EQ(Logged("Dead session removed"), 1);
}

// A statement whose client gave up while it waited for another session's transaction stops at its
// next try of the lock, rather than run on for nobody once the transaction ends: it changes
// nothing, and the log says why it stopped.
TEST_F(AttackTest, AStatementItsClientGaveUpOnChangesNothing) {
    auto holder = RemoteSession();
    TRemoteDatabase held(*holder, "shop");
    held.StartTransaction();
    Sql(held, "INSERT INTO orders (ID, Name) VALUES (600, 'held')");
    // This client gives up on a reply after two seconds, closes its connection and does not
    // connect again.
    auto quitter = RemoteSession(kDefaultAdminUser, 2);
    quitter->SetReconnectHook([](bool& continueConnecting, bool&) { continueConnecting = false; });
    TRemoteDatabase shop(*quitter, "shop");
    bool done = false;
    try {
        done = Sql(shop, "UPDATE orders SET Name = 'late' WHERE ID = 10");
    } catch (...) {
    }
    EXPECT_FALSE(done);
    // Without the stop the statement would wait out the lock's tries (over a minute and a half).
    EXPECT_TRUE(
        Eventually([&] { return LoggedStartingWith("Request stopped, its client's connection is gone") == 1; }, 60000));
    held.CommitTransaction();
    auto reader = RemoteSession();
    TRemoteDatabase shopAgain(*reader, "shop");
    const auto rows = [&](const std::string& where) {
        TRemoteStatement s(shopAgain);
        s.Prepare("SELECT ID FROM orders WHERE " + where);
        s.Execute();
        return s.ResultSet() ? s.ResultSet()->RecordCount() : -1;
    };
    EXPECT_EQ(rows("ID = 600"), 1) << "the transaction's own row";
    EXPECT_EQ(rows("Name = 'late'"), 0) << "the statement the client gave up on";
    EXPECT_EQ(rows("ID = 10 AND Name = 'Ana'"), 1);
}

// A statement whose client gave up while it waited for a table's read lock (a writer of another
// session holds the table) stops at its next try too, rather than wait out every try (over a
// minute and a half) and then run for nobody.
TEST_F(AttackTest, AStatementWaitingForAReadLockStopsWhenItsClientLeaves) {
    TDataSession* local = engine().StartDataSession();
    auto* folder = static_cast<TDataDirectory*>(local->OpenDataDirectory("local", dir.Path(), false, true, true));
    {
        TDataCursor writer(*folder);
        writer.SetTableName("orders");
        writer.OpenCursor();
        writer.WriteLockTable();
        auto quitter = RemoteSession(kDefaultAdminUser, 2);
        quitter->SetReconnectHook([](bool& continueConnecting, bool&) { continueConnecting = false; });
        TRemoteDatabase shop(*quitter, "shop");
        try {
            TRemoteStatement s(shop);
            s.Prepare("SELECT ID FROM orders");
            s.Execute();
            ADD_FAILURE() << "read while the table was write-locked";
        } catch (...) {
        }
        EXPECT_TRUE(Eventually(
            [&] { return LoggedStartingWith("Request stopped, its client's connection is gone") == 1; }, 60000));
        writer.WriteUnlockTable();
    }
    engine().CloseDataSession(local);
}

// A statement that writes many rows, whose client gives up on it after a second and closes its
// connection, lands whole or not at all, and the log says which: outside a transaction it is
// stopped only while stopping undoes it (its own transaction has committed nothing yet) and runs to
// its end once it has committed rows; in the client's transaction it is stopped, and the
// transaction goes with the session.
TEST_F(AttackTest, AStatementWhoseClientLeavesLandsWholeOrNotAtAll) {
    // A sanitized build is many times slower: fewer rows outlast the second there.
    const int kRows = kSanitized ? 65536 : 524288;
    auto admin = RemoteSession(kDefaultAdminUser, 600);
    TRemoteDatabase shop(*admin, "shop");
    // Wide rows, so that the statements outlast the client's second on a fast machine too.
    Sql(shop, "CREATE TABLE big (ID INTEGER, Amount INTEGER, Note VARCHAR(250))");
    Sql(shop, "CREATE TABLE copy (ID INTEGER, Amount INTEGER, Note VARCHAR(250))");
    Sql(shop, "INSERT INTO big VALUES (0, 1, '" + std::string(240, 'n') + "')");
    for (int n = 1; n < kRows; n *= 2)
        Sql(shop, "INSERT INTO big SELECT ID + " + std::to_string(n) + ", Amount, Note FROM big");
    const auto rows = [&](const std::string& select) {
        TRemoteStatement s(shop);
        s.Prepare(select);
        s.Execute();
        return s.ResultSet() ? s.ResultSet()->RecordCount() : -1;
    };
    ASSERT_EQ(rows("SELECT ID FROM big"), kRows);
    const struct {
        std::string sql, counted;
        bool inTransaction;
    } cases[] = {
        {"INSERT INTO copy SELECT * FROM big", "SELECT ID FROM copy", false},
        {"UPDATE big SET Amount = Amount + 1000000", "SELECT ID FROM big WHERE Amount > 1000000", false},
        {"UPDATE big SET Amount = Amount + 1000000", "SELECT ID FROM big WHERE Amount > 1000000", true},
        {"DELETE FROM big", "SELECT ID FROM big", false},
    };
    int quick = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql + (c.inTransaction ? " in a transaction" : ""));
        const int before = rows(c.counted);
        const auto undoneLines = [&] {
            return LoggedStartingWith("Request stopped, its client's connection is gone; what it did is undone") +
                   LoggedStartingWith("Request completed, its client's connection is gone; its transaction is rolled back");
        };
        const auto keptLines = [&] {
            return LoggedStartingWith("Request completed, its client's connection is gone; what it did is kept");
        };
        const int stopped = undoneLines(), completed = keptLines();
        auto quitter = RemoteSession(kDefaultAdminUser, 1);
        quitter->SetReconnectHook([](bool& continueConnecting, bool&) { continueConnecting = false; });
        TRemoteDatabase db(*quitter, "shop");
        if (c.inTransaction) db.StartTransaction();
        std::string outcome = "gave up";
        try {
            outcome = Outcome([&] { return Sql(db, c.sql); });
        } catch (...) {
        }
        if (outcome == "ok") {
            // Done within the client's second: nothing to look at in this case.
            ++quick;
            continue;
        }
        ASSERT_TRUE(Eventually([&] { return undoneLines() > stopped || keptLines() > completed; }, 300000))
            << "nothing logged";
        const bool undone = undoneLines() > stopped;
        EXPECT_NE(undone, keptLines() > completed);
        if (c.inTransaction) {
            EXPECT_TRUE(undone);
        }
        // The session and its transaction are given up once the request is over.
        if (c.inTransaction) {
            ASSERT_TRUE(Eventually([&] { return server->GetConnectedServerSessionCount() == 1; }));
        }
        const int after = rows(c.counted);
        EXPECT_TRUE(after == before || after == (c.sql.starts_with("DELETE") ? 0 : kRows))
            << after << " rows of " << kRows;
        EXPECT_EQ(after == before, undone) << "the log says " << (undone ? "undone" : "completed");
        // The next case starts from whole tables.
        if (after != kRows && !c.sql.starts_with("DELETE")) {
            if (c.sql.starts_with("INSERT")) Sql(shop, "INSERT INTO copy SELECT * FROM big");
            if (c.sql.starts_with("UPDATE")) Sql(shop, "UPDATE big SET Amount = Amount + 1000000");
        }
    }
    EXPECT_LE(quick, 1) << "statements done within their client's second";
}

// Whether an operation of a client fails (its connection gone, or an error).
bool Fails(const std::function<void()>& operation) {
    try {
        operation();
    } catch (...) {
        return true;
    }
    return false;
}

// Lines of the log that tell how a request whose client has gone ended.
struct TGoneLines {
    int stopped = 0, completed = 0, failed = 0;
    bool operator==(const TGoneLines&) const = default;
};

// A client that asked for progress reports and leaves as it is asked whether to go on (its
// connection drops before it answers) gets what every client that leaves gets: a statement that
// has committed nothing yet is undone whole, one that has committed rows runs to its end, and in
// the client's transaction what it committed is kept while the rest goes with the transaction.
// The log says which, once. A client that stays connected but answers a report with an answer the
// server cannot read has its connection closed and is treated as one that left.
TEST_F(AttackTest, AClientWithProgressReportsThatLeavesGetsAllOrNone) {
    constexpr int kRows = 16384;  // commits every 5,000 rows: at 31 %, 61 % and 92 % of them
    auto admin = RemoteSession(kDefaultAdminUser, 600);
    TRemoteDatabase shop(*admin, "shop");
    Sql(shop, "CREATE TABLE big (ID INTEGER, Amount INTEGER)");
    Sql(shop, "CREATE TABLE copy (ID INTEGER, Amount INTEGER)");
    Sql(shop, "INSERT INTO big VALUES (0, 0)");
    for (int n = 1; n < kRows; n *= 2) Sql(shop, "INSERT INTO big SELECT ID + " + std::to_string(n) + ", 0 FROM big");
    const auto rows = [&](const std::string& select) {
        TRemoteStatement s(shop);
        s.Prepare(select);
        s.Execute();
        return s.ResultSet() ? s.ResultSet()->RecordCount() : -1;
    };
    const auto lines = [&] {
        return TGoneLines{LoggedStartingWith("Request stopped, its client's connection is gone"),
                          LoggedStartingWith("Request completed, its client's connection is gone"),
                          LoggedStartingWith("Request failed, its client's connection is gone")};
    };
    enum TLanding { kNone, kWhole, kCommitted };
    const struct {
        std::string sql;
        bool inTransaction;
        uint16_t leaveAt;  // percent
        TLanding landing;
        std::string line;
        // Rather than leave, the client stays connected and answers a progress report with an
        // answer the server cannot read: it is as gone.
        bool malformed = false;
    } cases[] = {
        {"UPDATE big SET Amount = 1 COMMIT INTERVAL 5000", false, 10, kNone,
         "Request stopped, its client's connection is gone; what it did is undone"},
        {"UPDATE big SET Amount = 2 COMMIT INTERVAL 5000", false, 70, kWhole,
         "Request completed, its client's connection is gone; what it did is kept"},
        {"DELETE FROM copy COMMIT INTERVAL 5000", false, 20, kNone,
         "Request stopped, its client's connection is gone; what it did is undone"},
        {"DELETE FROM copy COMMIT INTERVAL 5000", false, 40, kWhole,
         "Request completed, its client's connection is gone; what it did is kept"},
        {"UPDATE big SET Amount = 5 COMMIT INTERVAL 5000", true, 20, kNone,
         "Request stopped, its client's connection is gone; what it did is undone"},
        // The rows after the third commit (15,000) go with the transaction.
        {"UPDATE big SET Amount = 6 COMMIT INTERVAL 5000", true, 50, kCommitted,
         "Request completed, its client's connection is gone; what it committed is kept, the rest is rolled back "
         "with its transaction"},
        {"UPDATE big SET Amount = 7 COMMIT INTERVAL 5000", false, 10, kNone,
         "Request stopped, its client's connection is gone; what it did is undone", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql + " left at " + std::to_string(c.leaveAt) + " %" + (c.inTransaction ? " in a transaction" : ""));
        const bool deletes = c.sql.starts_with("DELETE");
        if (deletes && rows("SELECT ID FROM copy") != kRows) {
            Sql(shop, "DELETE FROM copy");
            Sql(shop, "INSERT INTO copy SELECT * FROM big");
        }
        // The rows the statement changes: those it deletes, or those it sets to its own amount.
        const std::string amount = deletes ? "" : c.sql.substr(c.sql.find("= ") + 2, 1);
        const auto changed = [&] {
            return deletes ? kRows - rows("SELECT ID FROM copy") : rows("SELECT ID FROM big WHERE Amount = " + amount);
        };
        ASSERT_EQ(changed(), 0);
        const TGoneLines before = lines();
        const int named = LoggedStartingWith(c.line);
        if (c.malformed) {
            auto raw = Connect();
            int32_t database = 0, statement = 0;
            ASSERT_EQ(OpenDatabase(*raw, "shop", database), 0);
            ASSERT_EQ(raw->Exchange(REQUEST_CREATESTMT, [&] { raw->client.PackValue<int32_t>(database); },
                                    [&] { statement = raw->client.UnpackValue<int32_t>(); }),
                      0);
            ASSERT_EQ(raw->Exchange(REQUEST_PREPARESTMT, [&] {
                raw->client.PackValue<int32_t>(statement);
                TPrepareRequest{.SQL = c.sql, .MaxRows = -1}.EncodeTo(raw->client.Request());
            }), 0);
            // Run with progress reports; answered as asked until the percent, then with no answer
            // item at all.
            raw->client.StartRemoteRequest();
            raw->client.SetRequestCode(REQUEST_EXECUTESTMT);
            raw->client.BeginPack();
            raw->client.PackValue<int32_t>(statement);
            PackParams(raw->client.Request(), {});
            for (const uint8_t flag : {0, 1, 0, 0}) raw->client.PackValue<uint8_t>(flag);
            raw->client.EndPack();
            raw->client.Send();
            bool closed = false;
            int reports = 0;
            try {
                for (;;) {
                    uint16_t type = 0;
                    raw->client.Receive(type);
                    if (raw->client.GetResultCode() != KORVEL_REMOTECALLBACK) break;
                    ++reports;
                    const auto percent = raw->client.UnpackValue<uint16_t>();
                    if (percent >= c.leaveAt)
                        raw->client.SendCallbackAnswer(nullptr);
                    else
                        raw->client.SendCallbackAnswer([&] { raw->client.PackValue<uint8_t>(0); });
                }
            } catch (...) {
                closed = true;
            }
            EXPECT_TRUE(closed) << "the connection stayed after " << reports << " reports";
            EXPECT_GE(reports, 1);
        }
        if (!c.malformed) {
            auto client = RemoteSession(kDefaultAdminUser, 600);
            client->SetReconnectHook([](bool& continueConnecting, bool&) { continueConnecting = false; });
            TRemoteDatabase db(*client, "shop");
            if (c.inTransaction) db.StartTransaction();
            TRemoteStatement s(db);
            int reports = 0;
            s.Reports().AbortProgress = [&](uint16_t percent, bool&) {
                ++reports;
                if (percent >= c.leaveAt) client->DropConnection();
            };
            s.Prepare(c.sql);
            EXPECT_TRUE(Fails([&] { s.Execute(); })) << "the client did not leave";
            EXPECT_GE(reports, 1);
        }
        ASSERT_TRUE(Eventually([&] { return !(lines() == before); }, 60000)) << "nothing logged";
        // The session and its transaction are given up once the request is over.
        ASSERT_TRUE(Eventually([&] { return server->GetConnectedServerSessionCount() == 1; }));
        const TGoneLines after = lines();
        EXPECT_EQ(after.stopped + after.completed + after.failed,
                  before.stopped + before.completed + before.failed + 1) << "logged once";
        EXPECT_EQ(LoggedStartingWith(c.line), named + 1) << "the line that says which";
        const int expected = c.landing == kNone ? 0 : c.landing == kWhole ? kRows : 15000;
        EXPECT_EQ(changed(), expected);
        if (!deletes && changed() != 0) Sql(shop, "UPDATE big SET Amount = 0");
    }
}

// A request stopped because its client left, before it changed anything that lands, says so in the
// log once, whatever it was: a statement that only reads, one stopped while it reads what it will
// write, one stopped in the client's transaction.
TEST_F(AttackTest, EveryRequestStoppedBecauseItsClientLeftIsLoggedOnce) {
    auto admin = RemoteSession(kDefaultAdminUser, 600);
    TRemoteDatabase shop(*admin, "shop");
    // 8,192 rows: their pairs take many seconds to walk, the client leaves after one.
    Sql(shop, "CREATE TABLE t (ID INTEGER, Amount INTEGER)");
    Sql(shop, "CREATE TABLE u (ID INTEGER, Amount INTEGER)");
    Sql(shop, "INSERT INTO t VALUES (0, 0)");
    for (int n = 1; n < 8192; n *= 2) Sql(shop, "INSERT INTO t SELECT ID + " + std::to_string(n) + ", 0 FROM t");
    const std::string pairs = "SELECT a.ID FROM t a, t b WHERE a.ID + b.ID < 0";
    const struct {
        std::string sql;
        bool inTransaction;
    } cases[] = {
        {pairs, false},
        {"SELECT COUNT(*) FROM t a, t b WHERE a.ID + b.ID < 0", false},
        {"INSERT INTO u SELECT a.ID, a.Amount FROM t a, t b WHERE a.ID + b.ID < 0", false},
        {"UPDATE t SET Amount = 1 WHERE ID IN (" + pairs + ")", false},
        {"DELETE FROM t WHERE ID IN (" + pairs + ")", false},
        {"UPDATE t SET Amount = 1 WHERE ID IN (" + pairs + ")", true},
    };
    const auto lines = [&] {
        return TGoneLines{LoggedStartingWith("Request stopped, its client's connection is gone; what it did is undone"),
                          LoggedStartingWith("Request completed, its client's connection is gone"),
                          LoggedStartingWith("Request failed, its client's connection is gone")};
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql + (c.inTransaction ? " in a transaction" : ""));
        const TGoneLines before = lines();
        auto quitter = RemoteSession(kDefaultAdminUser, 1);
        quitter->SetReconnectHook([](bool& continueConnecting, bool&) { continueConnecting = false; });
        {
            TRemoteDatabase db(*quitter, "shop");
            if (c.inTransaction) db.StartTransaction();
            EXPECT_TRUE(Fails([&] { Sql(db, c.sql); })) << "done within its client's second";
        }
        ASSERT_TRUE(Eventually([&] { return !(lines() == before); }, 60000)) << "nothing logged";
        ASSERT_TRUE(Eventually([&] { return server->GetConnectedServerSessionCount() == 1; }));
        const TGoneLines after = lines();
        EXPECT_EQ(after.stopped, before.stopped + 1);
        EXPECT_EQ(after.completed, before.completed);
        EXPECT_EQ(after.failed, before.failed);
    }
    TRemoteStatement s(shop);
    s.Prepare("SELECT ID FROM t WHERE Amount = 0");
    s.Execute();
    EXPECT_EQ(s.ResultSet()->RecordCount(), 8192) << "nothing changed";
    EXPECT_EQ(ErrorCodeOf([&] { Sql(shop, "DELETE FROM u"); }), 0);
}

// A client holding a prepared SELECT, executed or not, that loses its connection gets its session
// back on reconnecting and reads its result on; a session holding what keeps others out (a
// transaction, a table lock) is given up at once.
TEST_F(AttackTest, AClientHoldingASelectGetsItsSessionBack) {
    auto other = RemoteSession();
    TRemoteDatabase otherShop(*other, "shop");
    for (const bool executed : {false, true}) {
        SCOPED_TRACE(executed ? "executed" : "prepared");
        auto client = RemoteSession();
        TRemoteDatabase shop(*client, "shop");
        TRemoteStatement s(shop);
        s.Prepare("SELECT ID, Name FROM orders ORDER BY ID");
        std::vector<uint8_t> record;
        if (executed) {
            s.Execute();
            ASSERT_TRUE(s.ResultSet());
            record.resize(s.ResultSet()->RecordSize());
            s.ResultSet()->SetToBegin();
            EXPECT_EQ(s.ResultSet()->GetNextRecord(record.data()), 0);
        }
        const int sessions = server->GetServerSessionCount();
        client->Disconnect();
        ASSERT_TRUE(Eventually([&] { return server->GetConnectedServerSessionCount() == 1; }));
        EXPECT_EQ(server->GetServerSessionCount(), sessions) << "the dead session was not kept";
        EXPECT_EQ(Logged("Dead session removed"), 0);
        // Another user writes meanwhile: the dead session keeps nobody out.
        EXPECT_EQ(Outcome([&] { return Sql(otherShop, "UPDATE orders SET Name = 'x' WHERE ID = 99"); }), "ok");
        EXPECT_EQ(ErrorCodeOf([&] { client->Reconnect(); }), 0);
        if (!executed) {
            s.Execute();
            ASSERT_TRUE(s.ResultSet());
            record.resize(s.ResultSet()->RecordSize());
            s.ResultSet()->SetToBegin();
            EXPECT_EQ(s.ResultSet()->GetNextRecord(record.data()), 0);
        }
        // The rest of the result, from where the client was.
        int rest = 0;
        while (s.ResultSet()->GetNextRecord(record.data()) == 0 && rest < 10) ++rest;
        EXPECT_EQ(rest, 2);
    }
    auto locker = RemoteSession();
    TRemoteDatabase lockerShop(*locker, "shop");
    auto orders = OpenOrders(lockerShop, false);
    orders->LockTable();
    locker->Disconnect();
    EXPECT_TRUE(Eventually([&] { return Logged("Dead session removed") == 1; }));
}

// Rights and powers are read from the configuration at every request: a right taken from a
// logged-in user, or given, holds from the next request on the database already open; a deleted
// user keeps none; an administrator demoted or deleted while logged in has no powers left.
TEST_F(AttackTest, RightsAreReadAtEveryRequest) {
    ASSERT_TRUE(config->AddUser("temp", "pw", "", false, 10));
    ASSERT_TRUE(config->AddDatabaseUser("shop", "temp", RightMask(drRead)));
    auto temp = RemoteSession("temp");
    TRemoteDatabase shop(*temp, "shop");
    const std::string denied = "error " + std::to_string(KORVEL_REMOTENOTAUTH);
    const auto select = [&] { return Outcome([&] { return Sql(shop, "SELECT * FROM orders"); }); };
    const auto insert = [&](int id) {
        return Outcome([&] { return Sql(shop, "INSERT INTO orders (ID, Name) VALUES (" + std::to_string(id) + ", 't')"); });
    };
    EXPECT_EQ(select(), "ok");
    EXPECT_EQ(insert(600), denied);
    ASSERT_TRUE(config->ModifyDatabaseUser("shop", "temp", RightMask(drRead, drInsert)));
    EXPECT_EQ(insert(601), "ok");
    ASSERT_TRUE(config->ModifyDatabaseUser("shop", "temp", RightMask(drInsert)));
    EXPECT_EQ(select(), denied);
    ASSERT_TRUE(config->ModifyDatabaseUser("shop", "temp", RightMask(drRead)));
    EXPECT_EQ(insert(602), denied);
    ASSERT_TRUE(config->DeleteUser("temp"));
    EXPECT_EQ(select(), "error " + std::to_string(KORVEL_REMOTENOUSER));

    ASSERT_TRUE(config->AddUser("boss", "pw", "", true, 10));
    auto boss = Admin();
    ASSERT_EQ(boss->ConnectResult, 0);
    ASSERT_EQ(boss->Login("boss", "pw"), 0);
    EXPECT_EQ(boss->Exchange(REQUEST_GETUSERNAMES), 0);
    ASSERT_TRUE(config->ModifyUser("boss", "pw", "", false, 10));
    EXPECT_EQ(boss->Exchange(REQUEST_GETUSERNAMES), KORVEL_REMOTENOTADMIN);
    EXPECT_EQ(boss->Exchange(REQUEST_STOPSERVER), KORVEL_REMOTENOTADMIN);
    EXPECT_TRUE(server->MainStarted());
    ASSERT_TRUE(config->ModifyUser("boss", "pw", "", true, 10));
    EXPECT_EQ(boss->Exchange(REQUEST_GETUSERNAMES), 0);
    ASSERT_TRUE(config->DeleteUser("boss"));
    EXPECT_EQ(boss->Exchange(REQUEST_GETUSERNAMES), KORVEL_REMOTENOTADMIN);
}

// The digest of a file's contents ("" when there is none).
std::string Digest(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(in), {});
    return bytes.empty() ? std::string() : MD5DigestToHexString(MD5DigestOfString(bytes));
}

// Only a user who may change a database replaces a file in its folder: a reader's export (SQL or
// request) over the administrator's backup is refused and the backup stays whole, where the
// administrator may export over a file of its own.
TEST_F(AttackTest, AReaderReplacesNoFileOfTheDatabase) {
    // The backup and the exports write and flush files: their replies are waited for as long as a
    // busy disk needs.
    constexpr uint16_t kWait = 300;
    const std::string backup = dir.Path() + "/nightly.bkp";
    {
        auto admin = RemoteSession(kDefaultAdminUser, kWait);
        TRemoteDatabase shop(*admin, "shop");
        ASSERT_TRUE(shop.Backup("nightly.bkp", "", 0, {"orders"}));
        EXPECT_EQ(Outcome([&] { return Sql(shop, "EXPORT TABLE orders TO \"mine.txt\""); }), "ok");
        EXPECT_EQ(Outcome([&] { return Sql(shop, "EXPORT TABLE orders TO \"mine.txt\""); }), "ok");
    }
    const std::string before = Digest(backup);
    ASSERT_FALSE(before.empty());
    auto clerk = RemoteSession("clerk", kWait);
    TRemoteDatabase shop(*clerk, "shop");
    const std::string denied = "error " + std::to_string(KORVEL_REMOTENOTAUTH);
    EXPECT_EQ(Outcome([&] { return Sql(shop, "EXPORT TABLE orders TO \"nightly.bkp\""); }), denied);
    EXPECT_EQ(Outcome([&] {
                  TRemoteCursor c(shop);
                  c.SetTableName("orders");
                  c.OpenCursor();
                  c.ExportTable("nightly.bkp", {c.Fields()[0]}, {});
                  return true;
              }),
              denied);
    EXPECT_EQ(Digest(backup), before);
    EXPECT_EQ(Outcome([&] { return Sql(shop, "EXPORT TABLE orders TO \"clerk.txt\""); }), "ok");
}

// Links inside a database's folder that lead out of it are not followed: an export through one
// creates nothing outside, an import reads nothing from outside, and a table whose files are
// links to another folder's table, symbolic or hard, is neither read nor written. A file a client names is opened
// following no link at all, so a link within the folder is refused too; the plain file serves.
TEST_F(AttackTest, LinksOutOfTheFolderAreNotFollowed) {
    vermana_test::TempFolder outside;
    servertest::CreateTable(engine(), outside.Path(), "secret", {{7, "Secret"}});
    std::ofstream(outside / "rows.txt") << "99,\"Outside\"\r\n";
    const auto outsideBefore = Snapshot(outside.Path());
    namespace fs = std::filesystem;
    fs::create_symlink(outside / "leak.txt", dir / "leak.txt");  // names nothing yet
    fs::create_symlink(outside / "rows.txt", dir / "rows.txt");
    for (const char* extension : {".dat", ".idx"}) {
        fs::create_symlink(outside / (std::string("secret") + extension), dir / (std::string("linked") + extension));
        fs::create_hard_link(outside / (std::string("secret") + extension), dir / (std::string("twin") + extension));
    }
    std::ofstream(dir / "plain.txt") << "98,\"Inside\"\r\n";
    fs::create_symlink(dir / "plain.txt", dir / "near.txt");

    auto admin = RemoteSession();
    TRemoteDatabase shop(*admin, "shop");
    const std::string refused = "error " + std::to_string(KORVEL_OSEACCES);
    const auto lines = [&] {
        auto c = std::make_unique<TRemoteCursor>(shop);
        c->SetTableName("lines");
        c->OpenCursor();
        return c;
    };
    const std::vector<std::optional<TFieldDefinition>> columns = [&] {
        auto c = lines();
        return std::vector<std::optional<TFieldDefinition>>(c->Fields().begin(), c->Fields().begin() + 2);
    }();
    struct Case {
        const char* name;
        std::function<bool()> run;
        std::string expected;
    };
    const Case cases[] = {
        {"SQL export through a link", [&] { return Sql(shop, "EXPORT TABLE orders TO \"leak.txt\""); }, refused},
        {"export through a link", [&] {
             auto c = lines();
             c->ExportTable("leak.txt", {c->Fields()[0]}, {});
             return true;
         }, refused},
        {"import through a link", [&] {
             lines()->ImportTable("rows.txt", columns, {});
             return true;
         }, refused},
        {"SQL import through a link", [&] { return Sql(shop, "IMPORT TABLE lines FROM \"rows.txt\""); }, refused},
        {"backup through a link", [&] { return shop.Backup("leak.txt", "", 0, {"orders"}); }, refused},
        {"SELECT from a linked table", [&] { return Sql(shop, "SELECT * FROM linked"); }, refused},
        {"INSERT into a linked table", [&] { return Sql(shop, "INSERT INTO linked (ID, Name) VALUES (8, 'x')"); },
         refused},
        {"open a linked table", [&] {
             TRemoteCursor c(shop);
             c.SetTableName("linked");
             c.OpenCursor();
             return true;
         }, refused},
        {"SELECT from a table whose files have a second name", [&] { return Sql(shop, "SELECT * FROM twin"); },
         refused},
        {"INSERT into a table whose files have a second name",
         [&] { return Sql(shop, "INSERT INTO twin (ID, Name) VALUES (9, 'x')"); }, refused},
        {"import through a link within the folder", [&] {
             lines()->ImportTable("near.txt", columns, {});
             return true;
         }, refused},
        {"import of the plain file", [&] {
             lines()->ImportTable("plain.txt", columns, {});
             return true;
         }, "ok"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Outcome(c.run), c.expected);
    }
    EXPECT_EQ(Snapshot(outside.Path()), outsideBefore);
    EXPECT_FALSE(fs::exists(outside / "leak.txt"));
    EXPECT_EQ(lines()->RecordCount(), 1) << "only the row read inside the folder";
}

// A table the server's own process holds open by name (a local program's, opened before the folder
// was served) is shared with a client only when it is the folder's own: through links to another
// folder's table it is refused to the client, which reads nothing of it; a plain table is shared.
TEST_F(AttackTest, ATableTheServersProcessOpenedByNameThroughALinkIsNotShared) {
    vermana_test::TempFolder outside;
    servertest::CreateTable(engine(), outside.Path(), "secret", {{7, "Secret"}});
    namespace fs = std::filesystem;
    for (const char* extension : {".dat", ".idx"})
        fs::create_symlink(outside / (std::string("secret") + extension), dir / (std::string("linked") + extension));
    TDataSession* local = engine().StartDataSession();
    auto* folder = static_cast<TDataDirectory*>(local->OpenDataDirectory("local", dir.Path(), false, true, true));
    {
        std::vector<std::unique_ptr<TDataCursor>> held;
        for (const char* name : {"linked", "orders"}) {
            held.push_back(std::make_unique<TDataCursor>(*folder));
            held.back()->SetTableName(name);
            held.back()->OpenCursor();
        }
        auto admin = RemoteSession();
        TRemoteDatabase shop(*admin, "shop");
        // The IDs a cursor of the client's reads, or the error its open raises.
        const auto ids = [&](const std::string& table) {
            std::string read;
            const std::string outcome = Outcome([&] {
                TRemoteCursor c(shop);
                c.SetTableName(table);
                c.OpenCursor();
                std::vector<uint8_t> record(c.RecordSize(), 0);
                c.SetToBegin();
                while (c.GetNextRecord(record.data()) == 0) {
                    int32_t id = 0;
                    std::memcpy(&id, record.data() + c.GetFieldDefinition(1)->Offset + 1, 4);
                    read += std::to_string(id) + " ";
                }
                return true;
            });
            return outcome == "ok" ? read : outcome;
        };
        const std::string refused = "error " + std::to_string(KORVEL_OSEACCES);
        EXPECT_EQ(ids("linked"), refused);
        EXPECT_EQ(Outcome([&] { return Sql(shop, "SELECT * FROM linked"); }), refused);
        EXPECT_EQ(ids("orders"), "10 20 30 ");
        admin->Logout();
    }
    local->CloseDataDirectory(folder, true);
    engine().CloseDataSession(local);
}

// The files the engine keeps beside the tables (the commit journal, the record of a swap, the note
// of a restore, the lock file) put there as links to an outside file or another database's table
// by a client who can make links in the folder: taken for ones a dead writer left, or for an empty
// lock file to mend, they are neither replayed, written, emptied, nor removed through the link; a
// restore meeting one is refused.
TEST_F(AttackTest, TheEnginesOwnFilesAsLinksReachNothingOutside) {
    vermana_test::TempFolder outside, otherDir;
    servertest::CreateTable(engine(), outside.Path(), "secret", {{7, "Secret"}});
    std::ofstream(outside / "empty");
    servertest::CreateTable(engine(), otherDir.Path(), "orders", {{1, "Other"}});
    bool directoryError = false;
    ASSERT_TRUE(config->AddDatabase("other", "", otherDir.Path(), directoryError));
    const auto outsideBefore = Snapshot(outside.Path());
    const auto otherBefore = Snapshot(otherDir.Path());
    namespace fs = std::filesystem;
    {
        auto admin = RemoteSession(kDefaultAdminUser, 300);
        TRemoteDatabase shop(*admin, "shop");
        ASSERT_TRUE(shop.Backup("nightly.bkp", "", 0, {"orders"}));
    }
    int32_t nextId = 600;
    // Each case's work runs in a session of its own: the database is opened anew (its lock file
    // read, or mended when empty) with the link in place.
    const auto insertAndSelect = [&](TRemoteDatabase& shop) {
        Outcome([&] { return Sql(shop, "INSERT INTO orders (ID, Name) VALUES (" + std::to_string(++nextId) + ", 'w')"); });
        return Outcome([&] { return Sql(shop, "SELECT * FROM orders"); });
    };
    const auto restore = [&](TRemoteDatabase& shop) {
        return Outcome([&] { return shop.Restore("nightly.bkp", {"orders"}); });
    };
    struct Case {
        const char* name;    // the engine's file
        fs::path target;     // what the link leads to
        std::function<std::string(TRemoteDatabase&)> work;
        const char* expected;  // the work's outcome; nullptr: any
    };
    const Case cases[] = {
        {"korvel.jnl", outside / "secret.dat", insertAndSelect, nullptr},
        {"korvel.swp", outside / "secret.dat", insertAndSelect, nullptr},
        {"korvel.restore", outside / "secret.dat", restore, "false"},
        {"korvel.restore", otherDir / "orders.dat", restore, "false"},
        {"korvel.lck", outside / "empty", insertAndSelect, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " to " + c.target.string());
        fs::remove(dir / c.name);  // an emptied journal kept for the next commit, the lock file
        fs::create_symlink(c.target, dir / c.name);
        {
            auto admin = RemoteSession(kDefaultAdminUser, 300);
            TRemoteDatabase shop(*admin, "shop");
            const std::string outcome = c.work(shop);
            if (c.expected) {
                EXPECT_EQ(outcome, c.expected);
            }
        }
        fs::remove(dir / c.name);
        EXPECT_EQ(Snapshot(outside.Path()), outsideBefore);
        EXPECT_EQ(Snapshot(otherDir.Path()), otherBefore);
    }
    // Without the links the restore goes through, and the other database's table reads as before.
    auto admin = RemoteSession(kDefaultAdminUser, 300);
    TRemoteDatabase shop(*admin, "shop");
    EXPECT_EQ(restore(shop), "ok");
    TRemoteDatabase other(*admin, "other");
    EXPECT_EQ(Outcome([&] { return Sql(other, "SELECT * FROM orders"); }), "ok");
}

// A reader may export to a new file of the database's folder, but never under a name the engine
// keeps for itself there, in any case (its lock file, journal, swap record, a swap's note and
// staged files, a table file staged while made); and files of such names in another case, left by
// someone who can write the folder, hold up no alteration or optimisation, also once the server
// has started anew.
TEST_F(AttackTest, NoExportTakesAnEngineFilesNameAndNoOtherCaseOfOneStopsAnAlteration) {
    namespace fs = std::filesystem;
    const auto exportAs = [](TRemoteDatabase& db, const std::string& name) {
        return Outcome([&] { return Sql(db, "EXPORT TABLE orders TO \"" + name + "\""); });
    };
    {
        auto clerk = RemoteSession("clerk", 300);
        TRemoteDatabase shop(*clerk, "shop");
        const std::string refused = exportAs(shop, "korvel.jnl");
        ASSERT_NE(refused, "ok");
        for (const char* name : {"korvel.swp", "KORVEL.SWP", "korvel.restore", "Korvel.Restore", "korvel.backup",
                                 "orders.dat.swapnew", "ORDERS.DAT.SWAPOLD", "items.swapold", "orders.idx.new",
                                 "KORVEL.LCK", "korvel.jnl"}) {
            SCOPED_TRACE(name);
            EXPECT_EQ(exportAs(shop, name), refused);
            if (std::string(name) != "korvel.jnl") {
                EXPECT_FALSE(fs::exists(dir / name));
            }
        }
        EXPECT_EQ(exportAs(shop, "orders.txt"), "ok");
        EXPECT_EQ(exportAs(shop, "new.txt"), "ok");
    }
    for (const char* name : {"KORVEL.SWP", "Korvel.Restore", "ORDERS.DAT.SWAPNEW", "Orders.Idx.SwapOld"})
        std::ofstream(dir / name) << "not the engine's";
    for (const bool restarted : {false, true}) {
        SCOPED_TRACE(restarted ? "after a restart" : "at once");
        if (restarted) StartServers(60);
        auto admin = RemoteSession(kDefaultAdminUser, 300);
        TRemoteDatabase shop(*admin, "shop");
        const char* alter = restarted ? "ALTER TABLE orders DROP Extra" : "ALTER TABLE orders ADD Extra INTEGER";
        EXPECT_EQ(Outcome([&] { return Sql(shop, alter); }), "ok");
        EXPECT_EQ(Outcome([&] { return Sql(shop, "OPTIMIZE TABLE orders"); }), "ok");
        TRemoteCursor c(shop);
        c.SetTableName("orders");
        c.OpenCursor();
        EXPECT_EQ(c.RecordCount(), 3);
    }
}

// A copy of a database's folder made with hard links (cp -al, as some backup tools make one)
// published as a database: its files are also the first folder's, so no file of either is served
// (each table answers "Access denied") while both names stand, and the server's log says why,
// naming the file, once a minute for each.
TEST_F(AttackTest, AFolderCopiedWithHardLinksIsRefusedAndTheLogSaysWhy) {
    namespace fs = std::filesystem;
    vermana_test::TempFolder snapshot;
    for (const auto& e : fs::directory_iterator(dir.Path()))
        if (e.is_regular_file()) fs::create_hard_link(e.path(), snapshot / e.path().filename());
    bool directoryError = false;
    ASSERT_TRUE(config->AddDatabase("snapshot", "", snapshot.Path(), directoryError));
    const std::string reason = "Access denied to a file with more than one name";
    const auto toldOf = [&](const std::string& file) {
        std::lock_guard lock(section);
        return std::count_if(texts.begin(), texts.end(), [&](const std::string& t) {
            return t.rfind(reason, 0) == 0 && t.find(file) != std::string::npos;
        });
    };
    auto admin = RemoteSession();
    TRemoteDatabase copy(*admin, "snapshot");
    const std::string denied = "error " + std::to_string(KORVEL_OSEACCES);
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(Outcome([&] { return Sql(copy, "SELECT * FROM orders"); }), denied);
        EXPECT_EQ(Outcome([&] { return Sql(copy, "INSERT INTO lines (ID, Name) VALUES (1, 'x')"); }), denied);
    }
    EXPECT_EQ(toldOf(snapshot.Path() + "/orders.dat"), 1);
    EXPECT_EQ(toldOf(snapshot.Path() + "/lines.dat"), 1);
    // The first folder's files have the same two names: it is refused as well until the copy goes.
    {
        TRemoteDatabase shop(*admin, "shop");
        EXPECT_EQ(Outcome([&] { return Sql(shop, "SELECT * FROM orders"); }), denied);
        EXPECT_EQ(toldOf(dir.Path() + "/orders.dat"), 1);
    }
    fs::remove_all(snapshot.Path());
    TRemoteDatabase shop(*admin, "shop");
    EXPECT_EQ(Outcome([&] { return Sql(shop, "SELECT * FROM orders"); }), "ok");
}

// A client who can make links in the folder swaps a table's files with links to another folder's
// table, over and over, while a user opens, reads and writes the table: whatever moment a swap
// falls on, no read sees the other table's row and no write reaches the other folder.
TEST_F(AttackTest, TableFilesSwappedForLinksDuringOpensLeadNowhere) {
    vermana_test::TempFolder outside;
    servertest::CreateTable(engine(), outside.Path(), "secret", {{7, "Secret"}});
    const auto outsideBefore = Snapshot(outside.Path());
    namespace fs = std::filesystem;
    const char* extensions[] = {".dat", ".idx"};
    for (const char* extension : extensions)
        fs::create_symlink(outside / (std::string("secret") + extension), dir / (std::string("bait") + extension));
    // Each exchange is atomic: the table's names always exist, as a file or as a link.
    const auto exchange = [&] {
        for (const char* extension : extensions)
            ::renameat2(AT_FDCWD, (dir / (std::string("orders") + extension)).c_str(), AT_FDCWD,
                        (dir / (std::string("bait") + extension)).c_str(), RENAME_EXCHANGE);
    };
    std::atomic<bool> stop{false};
    std::atomic<int64_t> swaps{0};
    std::thread swapper([&] {
        while (!stop.load()) {
            exchange();
            swaps.fetch_add(1);
        }
        if (swaps.load() % 2 != 0) exchange();  // the table's own files back under its names
    });
    auto admin = RemoteSession();
    TRemoteDatabase shop(*admin, "shop");
    int32_t seen = 0, opened = 0;
    const int64_t end = Now() + 60000;
    for (int32_t i = 0; i < 1000 && Now() < end; ++i) {
        try {
            TRemoteCursor c(shop);
            c.SetTableName("orders");
            c.OpenCursor();
            ++opened;
            std::vector<uint8_t> record(c.RecordSize(), 0);
            c.SetToBegin();
            const uint32_t offset = c.GetFieldDefinition(1)->Offset + 1;
            while (c.GetNextRecord(record.data()) == 0) {
                int32_t id = 0;
                std::memcpy(&id, record.data() + offset, 4);
                seen += id == 7;
            }
        } catch (const EEngineError&) {
            // Refused (a link in the way) or damaged (an index of the other table beside the data
            // file of this one): either way nothing of the other folder.
        }
        Outcome([&] { return Sql(shop, "INSERT INTO orders (ID, Name) VALUES (" + std::to_string(1000 + i) + ", 'w')"); });
    }
    stop.store(true);
    swapper.join();
    EXPECT_GT(opened, 0) << "the table opened between swaps";
    EXPECT_GT(swaps.load(), 0);
    EXPECT_EQ(seen, 0) << "reads of the other folder's row";
    EXPECT_EQ(Snapshot(outside.Path()), outsideBefore);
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

// The server program on a configuration of its own: database "shop" with table "big" of 80 rows,
// its temporary folder a scratch folder of the test's (where servers make their work folders).
class ProgramAttackTest : public ::testing::Test {
protected:
    void SetUp() override {
        servertest::StartEngine(engine());
        std::filesystem::create_directories(dir / "db");
        std::vector<std::pair<int32_t, std::string>> rows;
        for (int32_t i = 1; i <= 80; ++i) rows.emplace_back(i, "row " + std::to_string(i));
        servertest::CreateTable(engine(), dir / "db", "big", rows);
        TConfiguration c(engine(), nullptr);
        c.SetConfigFile(dir / "kvsrvr.scf");
        c.ReadFromFile();
        bool directoryError = false;
        ASSERT_TRUE(c.AddDatabase("shop", "", dir / "db", directoryError));
        TServerConfig settings = c.GetServer();
        settings.TemporaryDirectory = temp.Path();
        c.ModifyServer(settings);
        c.WriteToFile();
    }
    void TearDown() override {
        TDataDirectory::SetSharedTableFactory(nullptr);
        TDataSession::SetDataDirectoryFactory(nullptr);
    }
    // The program started; its log in log.txt.
    std::unique_ptr<test::ServerProgram> Start() {
        return std::make_unique<test::ServerProgram>(
            std::vector<std::string>{"--port", "0", "--admin-port", "0", "--config", dir / "kvsrvr.scf"},
            dir / "log.txt");
    }
    // The folder's files, with their sizes.
    static std::vector<std::pair<std::string, uintmax_t>> Files(const std::string& folder) {
        std::vector<std::pair<std::string, uintmax_t>> files;
        std::error_code ec;
        for (std::filesystem::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            if (it->is_regular_file(ec)) files.emplace_back(it->path().string(), it->file_size(ec));
        return files;
    }
    // The work folder a server process made in the temporary folder (empty: none).
    std::string WorkFolderOf(pid_t pid) {
        const std::string prefix = "kvsrvr-" + std::to_string(pid) + "-";
        std::error_code ec;
        for (std::filesystem::directory_iterator it(temp.Path(), ec), end; !ec && it != end; it.increment(ec))
            if (it->path().filename().string().rfind(prefix, 0) == 0) return it->path().string();
        return {};
    }
    TDataEngine& engine() { return *scope.Handle(); }

    vermana_test::TempFolder dir, temp;
    TEngineInstanceScope scope;
};

// A stop (SIGTERM, or an administrator's stop request) ends a statement that would run for hours
// (within seconds; the test allows what a loaded machine needs); the server keeps its temporary files in a folder of its own that only its
// user may enter, removes it when it ends, and at its start removes what a killed server left.
TEST_F(ProgramAttackTest, AStopEndsRunningStatementsAndTheirTemporaryFiles) {
    namespace fs = std::filesystem;
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ASSERT_GT(gone, 0);
    ::waitpid(gone, nullptr, 0);
    const std::string leftover = temp / ("kvsrvr-" + std::to_string(gone) + "-0");
    fs::create_directories(leftover);
    std::ofstream(leftover + "/result.dat") << "rows of a killed server";

    for (const bool byAdministrator : {false, true}) {
        SCOPED_TRACE(byAdministrator ? "administrator's stop" : "SIGTERM");
        auto program = Start();
        ASSERT_GT(program->MainPort(), 0);
        EXPECT_FALSE(fs::exists(leftover));
        const std::string own = WorkFolderOf(program->Pid());
        struct stat st {};
        ASSERT_EQ(::stat(own.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        std::atomic<bool> ended{false};
        std::thread client([&] {
            try {
                auto session = test::OpenRemote(engine(), program->MainPort(), false);
                TRemoteDatabase shop(*session, "shop");
                Sql(shop, "SELECT * FROM big a, big b, big c, big d, big e");
            } catch (...) {
                // The connection ends with the server.
            }
            ended = true;
        });
        // The statement runs once its result grows in the server's own folder.
        EXPECT_TRUE(Eventually([&] {
            const auto files = Files(own);
            return std::any_of(files.begin(), files.end(), [](const auto& f) { return f.second > 65536; });
        }, 120000));
        EXPECT_FALSE(ended);
        // The statement would run for hours: a stop that waits for it takes far longer than this.
        constexpr int64_t kStopsWithin = 120000;
        const int64_t start = Now();
        if (byAdministrator) {
            servertest::RawSession admin(engine(), program->AdminPort(), "adm", 44300, true);
            ASSERT_EQ(admin.ConnectResult, 0);
            ASSERT_EQ(admin.Login(), 0);
            EXPECT_EQ(admin.Exchange(REQUEST_STOPSERVER), 0);
            EXPECT_LT(Now() - start, kStopsWithin);
        }
        EXPECT_EQ(program->Stop(kStopsWithin), 0);
        EXPECT_LT(Now() - start, kStopsWithin);
        client.join();
        EXPECT_FALSE(fs::exists(own));
    }
}

// A stop with only idle sessions, each holding what an office's screens show (open results of
// SELECTs begun to be read: a customer's rows, a sorted slice of a ledger, a GROUP BY), ends within
// seconds: nothing of theirs is waited for.
TEST_F(ProgramAttackTest, AStopWithIdleSessionsHoldingResultsEndsWithinSeconds) {
    // Each session holds a sorted slice of 40,000 wide rows (8 MB; a stop that wrote out every
    // result before deleting it took 15 s here); a sanitized build, many times slower, 4,000.
    const int slice = kSanitized ? 4000 : 40000;
    auto program = Start();
    ASSERT_GT(program->MainPort(), 0);
    {
        // The ledger's inserts take many seconds each under ThreadSanitizer on busy cores: the
        // administrator waits for their replies as long as the clerks wait for theirs.
        auto admin = test::OpenRemote(engine(), program->MainPort(), false, kDefaultAdminUser, kDefaultAdminPassword, 60);
        TRemoteDatabase shop(*admin, "shop");
        // Wide rows: what a session's results hold is mostly their notes.
        const std::string pad = " " + std::string(180, 'p');
        Sql(shop, "CREATE TABLE ledger (ID INTEGER, Customer INTEGER, Note VARCHAR(200), Amount INTEGER)");
        Sql(shop, "INSERT INTO ledger SELECT ID, ID, 'payment ' || CAST(ID * 7919 AS VARCHAR(12)) || '" + pad +
                      "', ID FROM big");
        for (int n = 80; n < slice + 60 * 300; n *= 2)
            Sql(shop, "INSERT INTO ledger SELECT ID + " + std::to_string(n) + ", Customer + 1, 'payment ' || CAST((ID + " +
                          std::to_string(n) + ") * 7919 AS VARCHAR(12)) || '" + pad + "', Amount FROM ledger");
    }
    struct TClerk {
        std::unique_ptr<TRemoteSession> Session;
        std::unique_ptr<TRemoteDatabase> Shop;
        std::vector<std::unique_ptr<TRemoteStatement>> Statements;
    };
    std::vector<TClerk> office(60);
    for (int c = 0; c < 60; ++c) {
        TClerk& clerk = office[c];
        clerk.Session = test::OpenRemote(engine(), program->MainPort(), false, kDefaultAdminUser, kDefaultAdminPassword, 60);
        clerk.Shop = std::make_unique<TRemoteDatabase>(*clerk.Session, "shop");
        const std::string from = std::to_string(c * 300);
        for (const std::string& text :
             {"SELECT * FROM ledger WHERE Customer = " + std::to_string(c % 10 + 1),
              "SELECT * FROM ledger WHERE ID >= " + from + " AND ID < " + from + " + " + std::to_string(slice) + " ORDER BY Note",
              std::string("SELECT Customer, COUNT(*), SUM(Amount) FROM ledger GROUP BY Customer")}) {
            auto s = std::make_unique<TRemoteStatement>(*clerk.Shop);
            s->Prepare(text);
            s->Execute();
            std::vector<uint8_t> record(s->ResultSet()->RecordSize());
            s->ResultSet()->SetToBegin();
            ASSERT_EQ(s->ResultSet()->GetNextRecord(record.data()), 0);
            clerk.Statements.push_back(std::move(s));
        }
    }
    // Idle sessions hold nothing a stop waits for: far below the quarter minute a stuck stop took.
    // Under ThreadSanitizer, whose server does every step many times slower, freeing the 180
    // results alone took 15 to 75 s on two busy cores: there the stop must only end; the line of
    // seconds is held by the other builds.
    const int64_t start = Now();
    EXPECT_EQ(program->Stop(120000), 0);
    if (!kThreadSanitized) {
        EXPECT_LT(Now() - start, 5000);
    }
}

// A stop stops every request that has not landed a write, waits for one that has (an UPDATE that
// has committed rows, whose client has gone) or one that cannot stop where it is (a long index
// build), and says once which request it waits for and how far it is; the UPDATE lands whole.
TEST_F(ProgramAttackTest, AStopWaitsForALandedStatementAndSaysWhichAndHowFar) {
    constexpr int kRows = 131072;
    enum TKind { kLandedUpdate, kIndexBuild };
    for (const TKind kind : {kLandedUpdate, kIndexBuild}) {
        SCOPED_TRACE(kind == kLandedUpdate ? "an UPDATE that landed" : "an index build");
        std::filesystem::remove(dir / "log.txt");
        auto program = Start();
        ASSERT_GT(program->MainPort(), 0);
        auto admin = test::OpenRemote(engine(), program->MainPort(), false, kDefaultAdminUser, kDefaultAdminPassword, 600);
        if (kind == kLandedUpdate) {
            TRemoteDatabase shop(*admin, "shop");
            Sql(shop, "CREATE TABLE wide (ID INTEGER, Note VARCHAR(200))");
            Sql(shop, "INSERT INTO wide VALUES (0, 'n')");
            for (int n = 1; n < kRows; n *= 2) Sql(shop, "INSERT INTO wide SELECT ID + " + std::to_string(n) + ", Note FROM wide");
        } else if (!kSanitized) {
            // An index build that outlasts the stop's first moments many times over (on a fast
            // machine too; a sanitized server is slow enough with half the rows).
            TRemoteDatabase shop(*admin, "shop");
            for (int n = kRows; n < 2 * kRows; n *= 2)
                Sql(shop, "INSERT INTO wide SELECT ID + " + std::to_string(n) + ", Note FROM wide");
        }
        // A reader whose statement has written nothing when the stop comes.
        std::atomic<bool> readerRunning{false};
        std::thread reader([&] {
            try {
                auto session = test::OpenRemote(engine(), program->MainPort(), false, kDefaultAdminUser,
                                                kDefaultAdminPassword, 600);
                TRemoteDatabase shop(*session, "shop");
                readerRunning = true;
                // Not on the table an index build needs alone.
                Sql(shop, kind == kLandedUpdate ? "SELECT a.ID FROM wide a, big b, big c WHERE a.ID + b.ID + c.ID < 0"
                                                : "SELECT a.ID FROM big a, big b, big c, big d WHERE a.ID + b.ID + c.ID + d.ID < 0");
            } catch (...) {
                // The connection ends with the server.
            }
        });
        ASSERT_TRUE(Eventually([&] { return readerRunning.load(); }, 60000));
        const std::string update = "UPDATE wide SET Note = '" + std::string(150, 'u') + "' COMMIT INTERVAL 1000";
        const std::string index = "CREATE INDEX byNote ON wide (Note, ID)";
        std::thread builder;
        if (kind == kLandedUpdate) {
            // The writer leaves once a fifth of its rows are written, and committed.
            auto writer = test::OpenRemote(engine(), program->MainPort(), false, kDefaultAdminUser,
                                           kDefaultAdminPassword, 600);
            writer->SetReconnectHook([](bool& continueConnecting, bool&) { continueConnecting = false; });
            TRemoteDatabase shop(*writer, "shop");
            TRemoteStatement s(shop);
            s.Reports().AbortProgress = [&](uint16_t percent, bool&) {
                if (percent >= 20) writer->DropConnection();
            };
            s.Prepare(update);
            try {
                s.Execute();
            } catch (...) {
            }
        } else {
            std::atomic<bool> started{false};
            builder = std::thread([&] {
                try {
                    TRemoteDatabase shop(*admin, "shop");
                    TRemoteStatement s(shop);
                    s.Prepare(index);
                    started = true;
                    s.Execute();
                } catch (...) {
                    // The connection ends with the server.
                }
            });
            ASSERT_TRUE(Eventually([&] { return started.load(); }, 60000));
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        EXPECT_EQ(program->Stop(120000), 0);
        reader.join();
        if (builder.joinable()) builder.join();
        std::ifstream in(dir / "log.txt");
        const std::string log(std::istreambuf_iterator<char>(in), {});
        std::vector<std::string> waits;
        for (std::size_t at = log.find("waiting for"); at != std::string::npos; at = log.find("waiting for", at + 1)) {
            const std::size_t begin = log.rfind('\n', at) + 1;
            waits.push_back(log.substr(begin, log.find('\n', at) - begin));
        }
        ASSERT_EQ(waits.size(), 1u) << log;
        EXPECT_NE(log.find("Request stopped, the server is stopping; what it did is undone"), std::string::npos) << log;
        if (kind == kIndexBuild) {
            EXPECT_NE(waits[0].find("waiting for a request that cannot stop where it is"), std::string::npos) << waits[0];
            EXPECT_NE(waits[0].find(index), std::string::npos) << waits[0];
            continue;
        }
        EXPECT_NE(waits[0].find("waiting for a request that has committed writes"), std::string::npos) << waits[0];
        EXPECT_NE(waits[0].find("UPDATE wide SET Note"), std::string::npos) << waits[0];
        EXPECT_NE(waits[0].find(" % done"), std::string::npos) << waits[0];
        // Its client has gone and the server stops: either is why it has no one to answer.
        EXPECT_TRUE(log.find("Request completed, its client's connection is gone; what it did is kept") != std::string::npos ||
                    log.find("Request completed, the server is stopping; what it did is kept") != std::string::npos)
            << log;
        // The UPDATE landed whole.
        auto again = Start();
        ASSERT_GT(again->MainPort(), 0);
        {
            auto session = test::OpenRemote(engine(), again->MainPort(), false);
            TRemoteDatabase shop(*session, "shop");
            TRemoteStatement count(shop);
            count.Prepare("SELECT ID FROM wide WHERE Note = 'n'");
            count.Execute();
            EXPECT_EQ(count.ResultSet()->RecordCount(), 0);
        }
        EXPECT_EQ(again->Stop(), 0);
    }
}

// A server whose administrator keeps the known default password says so in its log at every
// start, and says nothing once the password is changed.
TEST_F(ProgramAttackTest, TheDefaultAdministratorPasswordIsWarnedOfAtEveryStart) {
    const std::string warning = "still has the server's default password";
    const auto started = [&] {
        auto program = Start();
        EXPECT_GT(program->MainPort(), 0);
        EXPECT_EQ(program->Stop(), 0);
        std::ifstream in(dir / "log.txt");
        const std::string log(std::istreambuf_iterator<char>(in), {});
        int count = 0;
        for (auto at = log.find(warning); at != std::string::npos; at = log.find(warning, at + 1)) ++count;
        return count;
    };
    EXPECT_EQ(started(), 1);
    EXPECT_EQ(started(), 1);
    {
        TConfiguration c(engine(), nullptr);
        c.SetConfigFile(dir / "kvsrvr.scf");
        c.ReadFromFile();
        ASSERT_TRUE(c.ModifyUserPassword(kDefaultAdminUser, "a password of our own"));
        c.WriteToFile();
    }
    EXPECT_EQ(started(), 0);
}

}  // namespace
}  // namespace korvel
