// The server program's memory bounds as an office meets them, on loopback: what a session holds is
// what its requests really allocated, a bound refuses new work of the session or user holding
// the most and never an office's light work, and what a bound refuses leaves the server within it.
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <functional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "engine/core/cursor/cursor.h"
#include "engine/core/engine/errors.h"
#include "engine/core/remote/params.h"
#include "engine/core/remote/remote_cursor.h"
#include "engine/core/remote/remote_statement.h"
#include "engine/server/config/configuration.h"
#include "tests/engine/server/database_fixture.h"
#include "tests/engine/server/remote_login.h"
#include "tests/engine/server/server_program.h"
#include "tests/support/sanitized.h"

using vermana_test::kSanitized;

namespace korvel::servermemory {
namespace {

constexpr int64_t MiB = 1 << 20;

void Sql(TRemoteDatabase& db, const std::string& text) {
    TRemoteStatement s(db);
    s.Prepare(text);
    s.Execute();
}

// The error a call raises as "code message", empty when none.
std::string Refusal(const std::function<void()>& call) {
    try {
        call();
        return {};
    } catch (const EEngineError& e) {
        return std::to_string(e.ErrorCode) + " " + e.what();
    }
}

// A value of /proc/<pid>/status in bytes (VmRSS, VmHWM).
int64_t Status(pid_t pid, const char* key) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0) return std::stoll(line.substr(std::strlen(key))) * 1024;
    return 0;
}

// The page faults the process has taken so far, all its threads together (/proc/<pid>/stat).
int64_t PageFaults(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    const std::string line((std::istreambuf_iterator<char>(stat)), {});
    // The fields after the name, which may hold spaces, closed by the last ')': state, ppid,
    // pgrp, session, tty, tpgid, flags, then minflt.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    for (int i = 0; i < 7; ++i) fields >> field;
    int64_t minor = 0;
    fields >> minor;
    return minor;
}

// The server program on a configuration of its own: database "shop" with tables "items" (400
// customers' rows) and "ledger" (rows enough for a clerk's slice), the user "clerk" with the
// rights to read and add rows.
class ServerMemoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (kSanitized) GTEST_SKIP() << "a sanitized server does not measure its memory (the sanitizer's heap stands in)";
        servertest::StartEngine(engine());
        std::filesystem::create_directories(dir / "db");
        TConfiguration c(engine(), nullptr);
        c.SetConfigFile(dir / "kvsrvr.scf");
        c.ReadFromFile();
        bool directoryError = false;
        ASSERT_TRUE(c.AddDatabase("shop", "", dir / "db", directoryError));
        ASSERT_TRUE(c.AddUser("clerk", "pw", "", false, 100));
        ASSERT_TRUE(c.AddDatabaseUser("shop", "clerk", RightMask(drRead) | RightMask(drInsert)));
        ASSERT_TRUE(c.AddUser("keeper", "pw", "", false, 100));
        ASSERT_TRUE(c.AddDatabaseUser("shop", "keeper", RightMask(drRead)));
        TServerConfig settings = c.GetServer();
        settings.TemporaryDirectory = temp.Path();
        settings.MaxConnections = 100;
        c.ModifyServer(settings);
        c.WriteToFile();
    }
    void TearDown() override {
        TDataDirectory::SetSharedTableFactory(nullptr);
        TDataSession::SetDataDirectoryFactory(nullptr);
    }
    // The program started with the extra arguments given (bounds in MiB); its log in log.txt.
    void Start(const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args{"--port", "0", "--admin-port", "0", "--config", dir / "kvsrvr.scf"};
        args.insert(args.end(), extra.begin(), extra.end());
        program = std::make_unique<test::ServerProgram>(args, dir / "log.txt");
        ASSERT_GT(program->MainPort(), 0);
    }
    std::unique_ptr<TRemoteSession> Session(const std::string& user = "clerk", const std::string& password = "pw") {
        return test::OpenRemote(engine(), program->MainPort(), false, user, password, 120);
    }
    // "items" of 400 rows and "ledger" of ledgerHundreds x 400 rows (ids 0.., a note each), made through the
    // server by its administrator.
    void MakeTables(int ledgerHundreds) {
        auto admin = Session(kDefaultAdminUser, kDefaultAdminPassword);
        TRemoteDatabase shop(*admin, "shop");
        Sql(shop, "CREATE TABLE items (ID INTEGER, Name VARCHAR(20), Customer INTEGER)");
        Sql(shop, "CREATE TABLE ledger (ID INTEGER, Customer INTEGER, Note VARCHAR(60), Amount INTEGER)");
        Sql(shop, "CREATE TABLE digits (D INTEGER)");
        for (int d = 0; d < 20; ++d) Sql(shop, "INSERT INTO digits VALUES (" + std::to_string(d) + ")");
        Sql(shop, "INSERT INTO items SELECT a.D * 20 + b.D, 'item ' || CAST(a.D * 20 + b.D AS VARCHAR(10)), b.D "
                  "FROM digits a, digits b");
        for (int h = 0; h < ledgerHundreds; ++h)
            Sql(shop, "INSERT INTO ledger SELECT " + std::to_string(h * 400) + " + ID, Customer, "
                      "'payment of customer ' || CAST(ID * 7919 + " + std::to_string(h * 13) + " AS VARCHAR(12)), ID FROM items");
        admin->Logout();
    }
    TDataEngine& engine() { return *scope.Handle(); }

    vermana_test::TempFolder dir, temp;
    TEngineInstanceScope scope;
    std::unique_ptr<test::ServerProgram> program;
};

// One clerk of an office: four prepared statements and three open results (a customer's rows, a
// slice of the ledger sorted by note, a GROUP BY), on a connection of his own.
struct TClerk {
    std::unique_ptr<TRemoteSession> Session;
    std::unique_ptr<TRemoteDatabase> Shop;
    std::vector<std::unique_ptr<TRemoteStatement>> Statements;
};

// An office of clerks logged in under one user name, each holding what his screens show, is
// served every new statement and every INSERT at the default bounds: a bound counts what the
// server holds for them, shared by the users working, and never refuses an office's light work.
TEST_F(ServerMemoryTest, AnOfficeUnderOneLoginIsServedEveryStatementAndInsert) {
    Start();
    if (HasFatalFailure()) return;
    // A slice of 40,000 rows from each clerk's own start (about 3 MB sorted).
    MakeTables(250);
    for (const int clerks : {40, 60}) {
        SCOPED_TRACE(std::to_string(clerks) + " clerks");
        std::vector<TClerk> office(clerks);
        for (int c = 0; c < clerks; ++c) {
            TClerk& clerk = office[c];
            clerk.Session = Session();
            clerk.Shop = std::make_unique<TRemoteDatabase>(*clerk.Session, "shop");
            const std::string from = std::to_string(c * 1000);
            for (const std::string& text :
                 {"SELECT * FROM items WHERE Customer = " + std::to_string(c % 20),
                  "SELECT * FROM ledger WHERE ID >= " + from + " AND ID < " + from + " + 40000 ORDER BY Note",
                  std::string("SELECT ID, COUNT(*), SUM(Amount) FROM ledger WHERE ID < 400 GROUP BY ID"),
                  std::string("SELECT COUNT(*) FROM items")}) {
                auto s = std::make_unique<TRemoteStatement>(*clerk.Shop);
                const std::string refused = Refusal([&] {
                    s->Prepare(text);
                    s->Execute();
                });
                ASSERT_EQ(refused, "") << "clerk " << c << ": " << text;
                clerk.Statements.push_back(std::move(s));
            }
        }
        int served = 0, refusedCount = 0;
        std::string firstRefusal;
        for (int c = 0; c < clerks; ++c) {
            for (const std::string& text :
                 {std::string("SELECT Name FROM items WHERE ID = ") + std::to_string(c),
                  std::string("INSERT INTO ledger VALUES (-1, ") + std::to_string(c) + ", 'paid', 1)"}) {
                TRemoteStatement s(*office[c].Shop);
                const std::string refused = Refusal([&] {
                    s.Prepare(text);
                    s.Execute();
                });
                if (refused.empty()) {
                    ++served;
                } else {
                    ++refusedCount;
                    if (firstRefusal.empty()) firstRefusal = refused;
                }
            }
        }
        EXPECT_EQ(served, 2 * clerks) << firstRefusal;
        EXPECT_EQ(refusedCount, 0) << firstRefusal;
        for (TClerk& clerk : office) {
            clerk.Statements.clear();
            clerk.Shop.reset();
            clerk.Session->Logout();
        }
    }
}

// A client holding the result of a large sorted SELECT (spilled to disk) runs a small statement
// on the same connection, at a session bound far below the result: a result whose memory can go
// to disk never refuses its session's light work.
TEST_F(ServerMemoryTest, AConnectionHoldingALargeOpenResultRunsASmallStatement) {
    Start({"--session-memory", "4"});
    if (HasFatalFailure()) return;
    MakeTables(kSanitized ? 20 : 200);
    auto clerk = Session();
    TRemoteDatabase shop(*clerk, "shop");
    for (const std::string& report : {std::string("SELECT * FROM ledger ORDER BY Note DESC, ID"),
                                      std::string("SELECT ID, COUNT(*) FROM ledger GROUP BY ID")}) {
        SCOPED_TRACE(report);
        TRemoteStatement open(shop);
        ASSERT_EQ(Refusal([&] {
                      open.Prepare(report);
                      open.Execute();
                  }),
                  "");
        EXPECT_EQ(open.ResultSet()->RecordCount(), (kSanitized ? 20 : 200) * 400);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(Refusal([&] { Sql(shop, "SELECT COUNT(*) FROM items"); }), "");
    }
    clerk->Logout();
}

// Doors that no path counted before: a constant the preparation sizes, and a large BLOB parameter
// kept by a statement. Past the session's bound the next is refused with the memory error naming
// it, and the server holds within a quarter more than the bound; all of it is back when the
// client leaves.
TEST_F(ServerMemoryTest, ConstantsAndParametersAStatementKeepsStayWithinTheSessionsBound) {
    constexpr int kBoundMiB = 32;
    Start({"--session-memory", std::to_string(kBoundMiB)});
    if (HasFatalFailure()) return;
    MakeTables(1);
    const int64_t start = Status(program->Pid(), "VmRSS:");
    const auto check = [&](const std::function<void(TRemoteDatabase&, std::vector<std::unique_ptr<TRemoteStatement>>&)>& make) {
        auto clerk = Session();
        auto shop = std::make_unique<TRemoteDatabase>(*clerk, "shop");
        std::vector<std::unique_ptr<TRemoteStatement>> kept;
        std::string refused;
        for (int i = 0; i < 8 && refused.empty(); ++i) refused = Refusal([&] { make(*shop, kept); });
        EXPECT_EQ(refused.rfind("11016 ", 0), 0u) << refused;
        EXPECT_NE(refused.find("the session's statements, results and in-memory tables have reached their memory limit (" +
                               std::to_string(kBoundMiB) + " MiB)"),
                  std::string::npos)
            << refused;
        EXPECT_GE(kept.size(), 1u) << refused;
        EXPECT_LE(kept.size(), 2u);
        // The session is refused new work, not what frees it: a statement let go, another fits.
        if (!kept.empty()) {
            kept.pop_back();
            EXPECT_EQ(Refusal([&] { make(*shop, kept); }), "");
        }
        if (!kSanitized) {
            const int64_t held = Status(program->Pid(), "VmRSS:") - start;
            EXPECT_LT(held, kBoundMiB * MiB * 5 / 4) << held / MiB << " MiB";
        }
        kept.clear();
        shop.reset();
        clerk->Logout();
    };
    {
        SCOPED_TRACE("a long constant");
        check([](TRemoteDatabase& shop, std::vector<std::unique_ptr<TRemoteStatement>>& kept) {
            auto s = std::make_unique<TRemoteStatement>(shop);
            s->Prepare("SELECT COUNT(*) FROM items WHERE Name <> REPEAT('x', 20000000)");
            kept.push_back(std::move(s));
        });
    }
    {
        SCOPED_TRACE("a large parameter");
        check([](TRemoteDatabase& shop, std::vector<std::unique_ptr<TRemoteStatement>>& kept) {
            auto s = std::make_unique<TRemoteStatement>(shop);
            s->Prepare("SELECT COUNT(*) FROM items WHERE Name <> ?");
            TRemoteParam memo;
            memo.Definition.DataType = fldBLOB;
            memo.Definition.SubType = fldstMEMO;
            memo.Value.assign(12 * MiB, 'b');
            s->Execute({memo});
            kept.push_back(std::move(s));
        });
    }
    // The server's log says which bound refused, first.
    {
        std::ifstream in(dir / "log.txt");
        const std::string log(std::istreambuf_iterator<char>(in), {});
        EXPECT_NE(log.find("Refused at a memory bound: the session's statements, results and in-memory tables have "
                           "reached their memory limit (" + std::to_string(kBoundMiB) + " MiB)"),
                  std::string::npos);
    }
    if (!kSanitized) {
        // What the program's heap keeps free is not given back at once: a while to settle.
        int64_t after = 0;
        for (int i = 0; i < 100; ++i) {
            after = Status(program->Pid(), "VmRSS:") - start;
            if (after < 8 * MiB) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_LT(after, 8 * MiB) << after / MiB << " MiB";
    }
}

// Cursors opened by the thousand on many connections, with no statement: once the user holds his
// share of the server's bound (alone: all of it) every further open is refused, and the server
// holds within a quarter more than the bound; what his sessions held is back once they go.
TEST_F(ServerMemoryTest, CursorsOpenedByTheThousandStayWithinTheServersBound) {
    constexpr int kBoundMiB = 24;
    Start({"--server-memory", std::to_string(kBoundMiB), "--user-memory", "8"});
    if (HasFatalFailure()) return;
    MakeTables(1);
    const int64_t start = Status(program->Pid(), "VmRSS:");
    const std::string bound =
        "the sessions of user clerk have reached their memory limit (" + std::to_string(kBoundMiB) + " MiB)";
    struct TConnection {
        std::unique_ptr<TRemoteSession> Session;
        std::unique_ptr<TRemoteDatabase> Shop;
        std::vector<std::unique_ptr<TRemoteCursor>> Cursors;
    };
    std::vector<TConnection> connections(8);
    size_t opened = 0;
    std::string refused;
    for (TConnection& c : connections) {
        c.Session = Session();
        c.Shop = std::make_unique<TRemoteDatabase>(*c.Session, "shop");
        // Cursors on "items" until one is refused or 1000 are open on the connection.
        while (refused.empty() && c.Cursors.size() < 1000) {
            auto cursor = std::make_unique<TRemoteCursor>(*c.Shop);
            cursor->SetTableName("items");
            refused = Refusal([&] { cursor->OpenCursor(); });
            if (refused.empty()) c.Cursors.push_back(std::move(cursor));
        }
        opened += c.Cursors.size();
        if (!refused.empty()) break;
    }
    EXPECT_EQ(refused.rfind("11016 ", 0), 0u) << refused;
    EXPECT_NE(refused.find(bound), std::string::npos) << refused;
    EXPECT_GT(opened, 1000u);
    if (!kSanitized) {
        const int64_t held = Status(program->Pid(), "VmRSS:") - start;
        EXPECT_LT(held, kBoundMiB * MiB * 5 / 4) << held / MiB << " MiB, " << opened << " cursors";
    }
    for (TConnection& c : connections) {
        if (!c.Session) continue;
        c.Cursors.clear();
        c.Shop.reset();
        c.Session->Logout();
    }
    connections.clear();
    if (!kSanitized) {
        int64_t after = 0;
        for (int i = 0; i < 100; ++i) {
            after = Status(program->Pid(), "VmRSS:") - start;
            if (after < 8 * MiB) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_LT(after, 8 * MiB) << after / MiB << " MiB";
    }
}

// The work of many sessions of one user at once, at a server bound below what it would take
// unbounded: sorts of a join (their held keys go into the result's index, and the result's cache
// to disk, before the user's share is passed), in-memory tables filled by doubling (each refused
// whole once the user holds his share) and statements holding long IN lists (refused once he
// holds it). The server's own memory stays within a quarter more than the bound, every sort gives
// its whole result in order, and the memory is back once the sessions go.
TEST_F(ServerMemoryTest, ManySessionsSortingFillingAndListingStayWithinTheServersBound) {
    constexpr int kBoundMiB = 256;
    Start({"--server-memory", std::to_string(kBoundMiB)});
    if (HasFatalFailure()) return;
    MakeTables(50);
    // The server's own memory: what it allocated, without the pages of the files it maps to read
    // them (the system's cache, given back under pressure).
    const auto own = [&] { return Status(program->Pid(), "RssAnon:"); };
    const int64_t start = own();
    // Runs work on sessions connections at once; the server's peak above start while they ran,
    // sampled every few milliseconds.
    const auto together = [&](int sessions, const std::function<void(TRemoteSession&, int)>& work) {
        std::vector<std::unique_ptr<TRemoteSession>> clerks;
        for (int i = 0; i < sessions; ++i) clerks.push_back(Session());
        std::atomic<bool> done{false};
        int64_t peak = 0;
        std::thread sampler([&] {
            while (!done) {
                peak = std::max(peak, own() - start);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        std::vector<std::thread> threads;
        for (int i = 0; i < sessions; ++i) threads.emplace_back([&, i] { work(*clerks[static_cast<size_t>(i)], i); });
        for (std::thread& t : threads) t.join();
        done = true;
        sampler.join();
        for (auto& clerk : clerks) clerk->Logout();
        return peak;
    };
    // Back once the sessions go, but for the work buffers the server keeps between sorts (a
    // sixteenth of its bound) and what the allocator keeps of its own.
    const auto memoryBack = [&] {
        const int64_t kept = kBoundMiB * MiB / 16 + 8 * MiB;
        int64_t after = 0;
        for (int i = 0; i < 100; ++i) {
            after = own() - start;
            if (after < kept) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_LT(after, kept) << after / MiB << " MiB";
    };
    {
        SCOPED_TRACE("8 sorts of a join of 400,000 rows");
        std::atomic<int> whole{0};
        std::vector<std::string> errors(8);
        const int64_t peak = together(8, [&](TRemoteSession& clerk, int i) {
            TRemoteDatabase shop(clerk, "shop");
            errors[static_cast<size_t>(i)] = Refusal([&] {
                TRemoteStatement s(shop);
                s.Prepare("SELECT l.Note, l.ID, i.ID FROM ledger l, items i WHERE l.Customer = i.Customer "
                          "ORDER BY l.Note DESC, l.ID, i.ID");
                s.Execute();
                TRemoteCursor& rows = *s.ResultSet();
                if (rows.RecordCount() != 400000) return;
                // The result in its order: notes never rising, and the first and last rows right.
                // Read in blocks, as a client's dataset reads (a request per row would make this
                // test's time that of 3.2 million round trips).
                constexpr int32_t kBlock = 1000;
                const size_t recordSize = static_cast<size_t>(rows.RecordSize());
                std::vector<uint8_t> records(recordSize * kBlock),
                    bookmarks(static_cast<size_t>(rows.BookmarkSize()) * kBlock);
                const uint16_t offset = rows.GetFieldDefinition(1)->Offset + 1;
                std::string previous, first;
                int64_t read = 0;
                bool ordered = true;
                for (bool start = true;; start = false) {
                    int32_t n = kBlock;
                    const uint16_t status = start ? rows.ReadFirstRecordBlock(n, records.data(), bookmarks.data())
                                                  : rows.ReadNextRecordBlock(n, records.data(), bookmarks.data());
                    for (int32_t r = 0; r < n; ++r) {
                        std::string note(reinterpret_cast<const char*>(records.data() + r * recordSize + offset));
                        if (read > 0 && note > previous) ordered = false;
                        if (read == 0) first = note;
                        previous = std::move(note);
                        ++read;
                    }
                    if (status != 0 || n == 0) break;
                }
                if (ordered && read == 400000 && first == "payment of customer 998431" && previous == "payment of customer 0")
                    ++whole;
            });
        });
        for (const std::string& e : errors) EXPECT_EQ(e, "");
        EXPECT_EQ(whole.load(), 8);
        EXPECT_LT(peak, kBoundMiB * MiB * 5 / 4) << peak / MiB << " MiB";
        memoryBack();
    }
    {
        SCOPED_TRACE("16 in-memory tables doubled until refused");
        std::vector<std::string> refusals(16);
        const int64_t peak = together(16, [&](TRemoteSession& clerk, int i) {
            TRemoteDatabase memory(clerk, "Memory");
            std::string& refused = refusals[static_cast<size_t>(i)];
            refused = Refusal([&] {
                Sql(memory, "CREATE TABLE t (ID INTEGER, Note VARCHAR(200))");
                Sql(memory, "INSERT INTO t VALUES (1, REPEAT('n', 200))");
            });
            for (int d = 0; d < 24 && refused.empty(); ++d)
                refused = Refusal([&] { Sql(memory, "INSERT INTO t SELECT ID + 1, Note FROM t"); });
        });
        for (const std::string& refused : refusals)
            EXPECT_TRUE(refused.rfind("9218 ", 0) == 0 || refused.rfind("11016 ", 0) == 0) << refused;
        EXPECT_LT(peak, kBoundMiB * MiB * 5 / 4) << peak / MiB << " MiB";
        memoryBack();
    }
    {
        SCOPED_TRACE("statements holding long IN lists");
        std::string list;
        for (int v = 0; v < 100000; ++v) list += (v ? ", " : "") + std::to_string(v * 3);
        const std::string text = "SELECT COUNT(*) FROM items WHERE ID IN (" + list + ")";
        std::vector<std::string> refusals(4);
        const int64_t peak = together(4, [&](TRemoteSession& clerk, int i) {
            TRemoteDatabase shop(clerk, "shop");
            std::vector<std::unique_ptr<TRemoteStatement>> kept;
            std::string& refused = refusals[static_cast<size_t>(i)];
            while (refused.empty() && kept.size() < 400) {
                auto s = std::make_unique<TRemoteStatement>(shop);
                refused = Refusal([&] {
                    s->Prepare(text);
                    s->Execute();
                });
                if (refused.empty()) kept.push_back(std::move(s));
            }
        });
        for (const std::string& refused : refusals) EXPECT_EQ(refused.rfind("11016 ", 0), 0u) << refused;
        EXPECT_LT(peak, kBoundMiB * MiB * 5 / 4) << peak / MiB << " MiB";
        memoryBack();
    }
}

// A result's row count, and whether its first and last rows read.
std::tuple<int32_t, bool, bool> Ends(TRemoteCursor& rows) {
    std::vector<uint8_t> r(rows.RecordSize());
    rows.SetToBegin();
    const bool first = rows.GetNextRecord(r.data()) == 0;
    rows.SetToEnd();
    const bool last = rows.GetPriorRecord(r.data()) == 0;
    return {rows.RecordCount(), first, last};
}

// A clerk holds open results small enough to stay in memory, together over half his session's
// bound; a statement that needs more than the rest of it (a long constant, sized as it is
// prepared) is served all the same: the results go to disk first, and read whole afterwards.
TEST_F(ServerMemoryTest, OpenResultsInMemoryGoToDiskBeforeTheirSessionsWorkIsRefused) {
    constexpr int kBoundMiB = 64;
    Start({"--session-memory", std::to_string(kBoundMiB)});
    if (HasFatalFailure()) return;
    MakeTables(1);
    auto clerk = Session();
    TRemoteDatabase shop(*clerk, "shop");
    // Twelve results of 159,600 rows, about 3 MB each in memory (over half the bound together,
    // and what a result keeps beside its rows, 1 MB or so, stays when they go to disk).
    std::vector<std::unique_ptr<TRemoteStatement>> results;
    for (int r = 0; r < 12; ++r) {
        auto s = std::make_unique<TRemoteStatement>(shop);
        ASSERT_EQ(Refusal([&] {
                      s->Prepare("SELECT a.ID, a.Name, b.Name FROM items a, items b WHERE a.ID <> " +
                                 std::to_string(r));
                      s->Execute();
                  }),
                  "")
            << r;
        results.push_back(std::move(s));
    }
    TRemoteStatement constant(shop);
    EXPECT_EQ(Refusal([&] {
                  constant.Prepare("SELECT COUNT(*) FROM items WHERE Name <> REPEAT('x', 36000000)");
                  constant.Execute();
              }),
              "");
    for (auto& result : results) EXPECT_EQ(Ends(*result->ResultSet()), std::make_tuple(399 * 400, true, true));
    results.clear();
    clerk->Logout();
}

// An execution refused at the session's bound for the parameter values it was given keeps none of
// them, whatever their number and size, while its statement stays prepared: the session's next
// work is served, and the statement runs again with other values.
TEST_F(ServerMemoryTest, AnExecutionRefusedForItsParametersKeepsNoneOfThem) {
    constexpr int kBoundMiB = 8;
    Start({"--session-memory", std::to_string(kBoundMiB)});
    if (HasFatalFailure()) return;
    MakeTables(1);
    const auto memo = [](size_t bytes) {
        TRemoteParam p;
        p.Definition.DataType = fldBLOB;
        p.Definition.SubType = fldstMEMO;
        p.Value.assign(bytes, 'p');
        return p;
    };
    struct Case {
        int count;
        size_t bytes;  // each
    } cases[] = {{1, 12 * MiB}, {3, 4 * MiB}, {2, 9 * MiB}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " x " + std::to_string(c.bytes));
        auto clerk = Session();
        TRemoteDatabase shop(*clerk, "shop");
        TRemoteStatement s(shop);
        std::string text = "SELECT COUNT(*) FROM items WHERE Name <> ?";
        for (int i = 1; i < c.count; ++i) text += " AND Name <> ?";
        s.Prepare(text);
        const std::string refused = Refusal([&] { s.Execute(std::vector<TRemoteParam>(c.count, memo(c.bytes))); });
        EXPECT_EQ(refused.rfind("11016 ", 0), 0u) << refused;
        EXPECT_NE(refused.find("the session's statements, results and in-memory tables have reached their memory limit (" +
                               std::to_string(kBoundMiB) + " MiB)"),
                  std::string::npos)
            << refused;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(Refusal([&] { Sql(shop, "SELECT COUNT(*) FROM items"); }), "");
        EXPECT_EQ(Refusal([&] { s.Execute(std::vector<TRemoteParam>(c.count, memo(10))); }), "");
        EXPECT_EQ(s.ResultSet() ? s.ResultSet()->RecordCount() : -1, 1);
        clerk->Logout();
    }
}

// A user's bound is the larger of his own setting and his share of the server's among the users
// working, as given on the command line: with two users working, the refusal of the one holding
// much names that bound, and the settings are kept as given. With a user's setting above the
// server's bound, the server's bound refuses the one holding much (a report), never the other (a
// clerk holding little).
TEST_F(ServerMemoryTest, AUsersBoundIsTheLargerOfHisSettingAndHisShareOfTheServers) {
    constexpr int kServerMiB = 24;
    struct Case {
        int userMiB, boundMiB;
        std::string bound;  // what the refusal names
    } cases[] = {{20, 20, "the sessions of user clerk"},
                 {8, kServerMiB / 2, "the sessions of user clerk"},
                 {40, kServerMiB, "the server's sessions"}};
    for (const Case& c : cases) {
        SCOPED_TRACE("--user-memory " + std::to_string(c.userMiB));
        Start({"--server-memory", std::to_string(kServerMiB), "--user-memory", std::to_string(c.userMiB)});
        if (HasFatalFailure()) return;
        if (&c == cases) MakeTables(1);
        {
            auto keeper = Session("keeper");
            TRemoteDatabase kept(*keeper, "shop");
            struct TConnection {
                std::unique_ptr<TRemoteSession> Session;
                std::unique_ptr<TRemoteDatabase> Shop;
                std::vector<std::unique_ptr<TRemoteCursor>> Cursors;
            };
            std::vector<TConnection> connections(8);
            std::string refused;
            for (TConnection& t : connections) {
                t.Session = Session();
                t.Shop = std::make_unique<TRemoteDatabase>(*t.Session, "shop");
                while (refused.empty() && t.Cursors.size() < 1000) {
                    auto cursor = std::make_unique<TRemoteCursor>(*t.Shop);
                    cursor->SetTableName("items");
                    refused = Refusal([&] { cursor->OpenCursor(); });
                    if (refused.empty()) t.Cursors.push_back(std::move(cursor));
                }
                if (!refused.empty()) break;
            }
            EXPECT_EQ(refused.rfind("11016 ", 0), 0u) << refused;
            EXPECT_NE(refused.find(c.bound + " have reached their memory limit (" + std::to_string(c.boundMiB) + " MiB)"),
                      std::string::npos)
                << refused;
            // The other user, holding little, is served.
            TRemoteCursor light(kept);
            light.SetTableName("items");
            EXPECT_EQ(Refusal([&] { light.OpenCursor(); }), "");
            light.CloseCursor();
            for (TConnection& t : connections) {
                if (!t.Session) continue;
                t.Cursors.clear();
                t.Shop.reset();
                t.Session->Logout();
            }
            keeper->Logout();
        }
        ASSERT_EQ(program->Stop(), 0);
        program.reset();
        TConfiguration kept(engine(), nullptr);
        kept.SetConfigFile(dir / "kvsrvr.scf");
        kept.SetPassword(kDefaultEncryptionPassword);
        kept.ReadFromFile();
        ASSERT_FALSE(kept.ReadFailed());
        EXPECT_EQ(kept.UserMemoryLimit(), c.userMiB * MiB);
        EXPECT_EQ(kept.ServerMemoryLimit(), kServerMiB * MiB);
        EXPECT_EQ(kept.SessionMemoryLimit(), kDefaultSessionMemoryLimit);
    }
}



// One client's requests repeated a thousand times take about the same pages from the system each
// time whatever their kind: what a request or a commit frees (a table's buffers as the commit
// closes it) stays with the heap for the next one, instead of going back to the system to be
// faulted in again. Memory goes back where a bound or an ended session asks for it, never on the
// way of every request.
TEST_F(ServerMemoryTest, OneClientsRepeatedRequestsTakeNoNewPagesEachTime) {
    Start();
    if (HasFatalFailure()) return;
    {
        auto maker = Session(kDefaultAdminUser, kDefaultAdminPassword);
        TRemoteDatabase shop(*maker, "shop");
        Sql(shop, "CREATE TABLE counters (ID INTEGER, N INTEGER, PRIMARY KEY (ID))");
        Sql(shop, "CREATE TABLE log (ID AUTOINC, Counter INTEGER, PRIMARY KEY (ID))");
        for (int i = 1; i <= 50; ++i) Sql(shop, "INSERT INTO counters (ID, N) VALUES (" + std::to_string(i) + ", 0)");
        // A log of some days' work already (125,000 rows).
        Sql(shop, "INSERT INTO log (Counter) SELECT a.ID FROM counters a, counters b, counters c");
        maker->Logout();
    }
    // A client of its own, whose tables nobody else holds open: each commit closes them.
    auto admin = Session(kDefaultAdminUser, kDefaultAdminPassword);
    TRemoteDatabase shop(*admin, "shop");
    int n = 0;
    const std::pair<const char*, std::function<void()>> shapes[] = {
        {"a counter updated and a row logged in a transaction",
         [&] {
             shop.StartTransaction();
             Sql(shop, "UPDATE counters SET N = N + 1 WHERE ID = " + std::to_string(1 + n % 50));
             Sql(shop, "INSERT INTO log (Counter) VALUES (" + std::to_string(1 + n % 50) + ")");
             shop.CommitTransaction();
         }},
        {"a row logged on its own",
         [&] { Sql(shop, "INSERT INTO log (Counter) VALUES (" + std::to_string(1 + n % 50) + ")"); }},
        {"a counter read by its key",
         [&] {
             TRemoteStatement q(shop);
             q.Prepare("SELECT ID, N FROM counters WHERE ID = " + std::to_string(1 + n % 50));
             q.Execute();
             ASSERT_EQ(q.ResultSet()->RecordCount(), 1);
         }},
    };
    for (const auto& [name, request] : shapes) {
        SCOPED_TRACE(name);
        // Warmed up first: the heap holds what the request takes at most.
        for (int i = 0; i < 100; ++i, ++n) request();
        const int64_t before = PageFaults(program->Pid());
        constexpr int kTimes = 1000;
        for (int i = 0; i < kTimes; ++i, ++n) request();
        const double each = static_cast<double>(PageFaults(program->Pid()) - before) / kTimes;
        // At most about two a time (the mapped header of each table read as it opens); eight
        // when each commit gives its tables' buffers back to the system, ten to thirty when each
        // request gives the heap back.
        EXPECT_LT(each, 4.0) << each << " page faults a time";
    }
    admin->Logout();
}

// A thousand clerks logged in at once, each holding no more than an open database, give the
// server's memory back when they go, though none of them held much on his own: their threads'
// stacks as the threads end, the heap at the next sweep.
TEST_F(ServerMemoryTest, ManyLightSessionsGiveTheirMemoryBackWhenTheyGo) {
    {
        TConfiguration c(engine(), nullptr);
        c.SetConfigFile(dir / "kvsrvr.scf");
        c.SetPassword(kDefaultEncryptionPassword);
        c.ReadFromFile();
        ASSERT_FALSE(c.ReadFailed());
        ASSERT_TRUE(c.ModifyUser("clerk", "pw", "", false, 1100));
        TServerConfig settings = c.GetServer();
        settings.MaxConnections = 1100;
        settings.DeadSessionInterval = 1;
        c.ModifyServer(settings);
        c.WriteToFile();
    }
    Start({"--max-connections", "1100"});
    if (HasFatalFailure()) return;
    MakeTables(1);
    const auto own = [&] { return Status(program->Pid(), "RssAnon:"); };
    const int64_t start = own();
    std::vector<std::unique_ptr<TRemoteSession>> clerks;
    std::vector<std::unique_ptr<TRemoteDatabase>> shops;
    for (int i = 0; i < 1000; ++i) {
        clerks.push_back(Session());
        shops.push_back(std::make_unique<TRemoteDatabase>(*clerks.back(), "shop"));
    }
    const int64_t held = own() - start;
    shops.clear();
    for (auto& clerk : clerks) clerk->Logout();
    clerks.clear();
    // Back but for what each of the heap's arenas keeps at least (a few hundred kilobytes each, up
    // to 64 of them): 16 MiB stay when only the stacks go, 55 MiB when neither goes.
    int64_t after = 0;
    for (int i = 0; i < 200; ++i) {
        after = own() - start;
        if (after < 12 * MiB) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_LT(after, 12 * MiB) << after / MiB << " MiB still held of " << held / MiB << " MiB";
}


// Many connections of one read-only user making the server hold large replies over and over (a
// BLOB read whole, a block of wide records), while a clerk of another user works: the server's
// memory stays within its bound, what does not fit is served in a smaller piece or refused with
// 11016 (never another error), the clerk is served every statement, and every session that was
// refused is served again once the crowd has gone.
class LargeReadsTest : public ServerMemoryTest {
protected:
    static constexpr int64_t kBoundMiB = 256;
    static constexpr int kReaders = 16;

    struct TCrowd {
        int64_t Peak = 0;      // the server's anonymous memory above its start, at its most
        int Served = 0;        // reads served whole and right
        int Refused = 0;       // reads refused with 11016
        std::vector<bool> RefusedReader;  // by reader: refused at least once
        std::string Refusal;   // the text of one of them
        std::vector<std::string> Errors;  // anything else
        int ClerkStatements = 0;
        std::vector<std::string> ClerkErrors;
    };

    // Runs read(session, i) on each reader's session over and over for a few seconds (at most
    // rounds times each), a clerk running statements meanwhile. read gives "" when served whole
    // and right, else the error ("code text").
    TCrowd Crowd(std::vector<std::unique_ptr<TRemoteSession>>& readers,
                 const std::function<std::string(TRemoteSession&, int)>& read, int rounds = 40) {
        TCrowd crowd;
        crowd.RefusedReader.assign(readers.size(), false);
        const auto own = [&] { return Status(program->Pid(), "RssAnon:"); };
        const int64_t start = own();
        auto clerk = Session();
        std::atomic<bool> done{false};
        std::thread sampler([&] {
            while (!done) {
                crowd.Peak = std::max(crowd.Peak, own() - start);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        std::thread clerkThread([&] {
            TRemoteDatabase shop(*clerk, "shop");
            for (int n = 0; !done; ++n) {
                const std::string e = Refusal([&] {
                    Sql(shop, "INSERT INTO ledger VALUES (" + std::to_string(900000 + n) + ", 1, 'counted meanwhile', 1)");
                    TRemoteStatement q(shop);
                    q.Prepare("SELECT Customer, COUNT(*) FROM items GROUP BY Customer");
                    q.Execute();
                    if (q.ResultSet()->RecordCount() != 20) throw std::runtime_error("wrong groups");
                });
                if (e.empty())
                    ++crowd.ClerkStatements;
                else
                    crowd.ClerkErrors.push_back(e);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        std::mutex section;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        std::vector<std::thread> threads;
        for (int i = 0; i < kReaders; ++i)
            threads.emplace_back([&, i] {
                for (int r = 0; r < rounds && std::chrono::steady_clock::now() < until; ++r) {
                    std::string e;
                    // A refusal may come at any request of the read (opening the cursor, the
                    // first record), not only at the large one.
                    try {
                        e = read(*readers[static_cast<size_t>(i)], i);
                    } catch (const EEngineError& x) {
                        e = std::to_string(x.ErrorCode) + " " + x.what();
                    } catch (const std::exception& x) {
                        e = x.what();
                    }
                    std::lock_guard lock(section);
                    if (e.empty())
                        ++crowd.Served;
                    else if (e.rfind("11016 ", 0) == 0) {
                        ++crowd.Refused;
                        crowd.RefusedReader[static_cast<size_t>(i)] = true;
                        crowd.Refusal = e;
                    } else
                        crowd.Errors.push_back(e);
                }
            });
        for (std::thread& t : threads) t.join();
        done = true;
        clerkThread.join();
        sampler.join();
        clerk->Logout();
        return crowd;
    }

    void Judge(const TCrowd& crowd) {
        for (const std::string& e : crowd.Errors) ADD_FAILURE() << e;
        for (const std::string& e : crowd.ClerkErrors) ADD_FAILURE() << "the clerk: " << e;
        EXPECT_GT(crowd.ClerkStatements, 3);
        // The defence refuses what does not fit, not every large read.
        EXPECT_GE(crowd.Served, 2);
        EXPECT_LT(crowd.Peak, kBoundMiB * MiB * 5 / 4) << crowd.Peak / MiB << " MiB at the peak; " << crowd.Served
                                                       << " served, " << crowd.Refused << " refused";
        if (crowd.Refused > 0) {
            EXPECT_NE(crowd.Refusal.find("have reached their memory limit"), std::string::npos);
        }
    }

    // After the crowd: every reader refused during it is served a small request, and the first
    // two readers (one of them refused, when any was) are served a large read whole on their own.
    void ServedAfter(std::vector<std::unique_ptr<TRemoteSession>>& readers, const TCrowd& crowd,
                     const std::function<std::string(TRemoteSession&, int)>& read) {
        std::vector<size_t> whole{0, 1};
        for (size_t i = 0; i < readers.size(); ++i) {
            if (!crowd.RefusedReader[i]) continue;
            TRemoteDatabase shop(*readers[i], "shop");
            EXPECT_EQ(Refusal([&] {
                TRemoteStatement q(shop);
                q.Prepare("SELECT COUNT(*) FROM items");
                q.Execute();
            }), "") << "reader " << i;
            whole[0] = i;
        }
        if (whole[0] == whole[1]) whole[1] = 0;
        for (const size_t i : whole) EXPECT_EQ(read(*readers[i], static_cast<int>(i)), "") << "reader " << i;
        for (auto& reader : readers) reader->Logout();
    }

    std::vector<std::unique_ptr<TRemoteSession>> Readers() {
        std::vector<std::unique_ptr<TRemoteSession>> readers;
        for (int i = 0; i < kReaders; ++i) readers.push_back(Session("keeper"));
        return readers;
    }
};

// The bytes of the picture: no run of them repeats, so that a piece sent twice or skipped shows.
std::vector<uint8_t> Picture(int32_t size) {
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    uint32_t x = 2463534242u;
    for (auto& b : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<uint8_t>(x);
    }
    return bytes;
}

// Reads the picture of the first row whole on its own cursor: "" when all of it came right.
std::string ReadPicture(TRemoteSession& session, const std::vector<uint8_t>& picture) {
    TRemoteDatabase shop(session, "shop");
    TRemoteCursor c(shop);
    c.SetTableName("pictures");
    c.OpenCursor();
    std::vector<uint8_t> record(c.RecordSize());
    c.SetToBegin();
    if (c.GetNextRecord(record.data()) != 0) return "no row";
    int32_t size = 0;
    std::string e = Refusal([&] { c.OpenBlob(2, record.data(), kBlobOpenRead, false, size); });
    if (!e.empty()) return e;
    std::vector<uint8_t> got(static_cast<size_t>(std::max(size, 0)));
    int32_t read = 0;
    e = Refusal([&] { c.GetBlob(2, record.data(), 0, got.data(), size, read); });
    c.FreeBlob(2, record.data());
    if (!e.empty()) return e;
    if (size != static_cast<int32_t>(picture.size()) || read != size || got != picture)
        return "a picture of " + std::to_string(read) + " of " + std::to_string(size) + " bytes, not the one stored";
    return {};
}

TEST_F(LargeReadsTest, ReadersOfALargeBlobStayWithinTheServersBound) {
    Start({"--server-memory", std::to_string(kBoundMiB)});
    if (HasFatalFailure()) return;
    MakeTables(1);
    const std::vector<uint8_t> picture = Picture(16 << 20);
    {
        auto admin = Session(kDefaultAdminUser, kDefaultAdminPassword);
        TRemoteDatabase shop(*admin, "shop");
        Sql(shop, "CREATE TABLE pictures (ID INTEGER, Picture BLOB)");
        TRemoteCursor c(shop);
        c.SetTableName("pictures");
        c.OpenCursor();
        std::vector<uint8_t> record(c.RecordSize(), 0);
        const TFieldDefinition& id = *c.GetFieldDefinition(1);
        record[id.Offset] = 1;
        record[id.Offset + 1] = 1;
        int32_t size = 0;
        c.OpenBlob(2, record.data(), kBlobOpenWrite, false, size);
        for (int32_t at = 0; at < static_cast<int32_t>(picture.size()); at += 4 << 20)
            c.PutBlob(2, record.data(), at, picture.data() + at, 4 << 20);
        c.AppendRecord(record.data());
        admin->Logout();
    }
    auto readers = Readers();
    const auto read = [&](TRemoteSession& s, int) { return ReadPicture(s, picture); };
    const TCrowd crowd = Crowd(readers, read);
    Judge(crowd);
    ServedAfter(readers, crowd, read);
}

TEST_F(LargeReadsTest, FetchersOfALargeRecordBlockStayWithinTheServersBound) {
    Start({"--server-memory", std::to_string(kBoundMiB)});
    if (HasFatalFailure()) return;
    MakeTables(11);
    constexpr int kRows = 4096;
    {
        auto admin = Session(kDefaultAdminUser, kDefaultAdminPassword);
        TRemoteDatabase shop(*admin, "shop");
        // Records of about 4 KB: a block of all of them is 16 MiB.
        std::string columns, values;
        for (char c = 'A'; c <= 'G'; ++c) {
            columns += std::string(", ") + c + " VARCHAR(500)";
            values += std::string(", REPEAT('") + c + "', 500)";
        }
        Sql(shop, "CREATE TABLE wide (ID INTEGER" + columns + ", H VARCHAR(500))");
        Sql(shop, "INSERT INTO wide SELECT ID" + values + ", CAST(ID AS VARCHAR(10)) || REPEAT('h', 490) FROM ledger "
                  "WHERE ID < " + std::to_string(kRows));
        admin->Logout();
    }
    // Reads the whole table in blocks as large as the client may ask for, each row checked: ""
    // when every row came once, in order, and right.
    const auto fetch = [&](TRemoteSession& session, int) -> std::string {
        TRemoteDatabase shop(session, "shop");
        TRemoteCursor c(shop);
        c.SetTableName("wide");
        c.OpenCursor();
        const int32_t size = c.RecordSize();
        const uint16_t idAt = c.GetFieldDefinition(1)->Offset + 1;
        const uint16_t hAt = c.GetFieldDefinition(9)->Offset + 1;
        std::vector<uint8_t> records(static_cast<size_t>(size) * kRows), bookmarks(static_cast<size_t>(c.BookmarkSize()) * kRows);
        int32_t next = 0;
        std::string e;
        bool first = true;
        while (e.empty() && next < kRows) {
            int32_t n = kRows;
            uint16_t status = 0;
            e = Refusal([&] {
                status = first ? c.ReadFirstRecordBlock(n, records.data(), bookmarks.data())
                               : c.ReadNextRecordBlock(n, records.data(), bookmarks.data());
            });
            first = false;
            if (!e.empty()) break;
            for (int32_t k = 0; k < n; ++k, ++next) {
                const uint8_t* r = records.data() + static_cast<size_t>(k) * size;
                int32_t id = 0;
                std::memcpy(&id, r + idAt, 4);
                const std::string h(reinterpret_cast<const char*>(r + hAt), 500);
                if (id != next || h.substr(0, h.find('\0')) != std::to_string(next) + std::string(490, 'h'))
                    return "row " + std::to_string(next) + " read as " + std::to_string(id);
            }
            if (status != 0 || n == 0) break;
        }
        if (e.empty() && next != kRows) return std::to_string(next) + " rows of " + std::to_string(kRows);
        return e;
    };
    auto readers = Readers();
    const TCrowd crowd = Crowd(readers, fetch);
    Judge(crowd);
    ServedAfter(readers, crowd, fetch);
}

}  // namespace
}  // namespace korvel::servermemory
