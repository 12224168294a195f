// What one user's sessions hold on the server, over many sessions and after he leaves: prepared
// statements, open results and in-memory tables count against the session's, the user's and the
// server's memory, and results spill to temporary files, which count against the user's disk. A
// read-only user past a bound gets a clear error, and the server's memory stays within it.
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "engine/core/engine/errors.h"
#include "engine/core/files/file_registry.h"
#include "engine/core/remote/params.h"
#include "engine/core/remote/remote_statement.h"
#include "engine/core/remote/requests.h"
#include "engine/server/config/configuration.h"
#include "platform/os/memory.h"
#include "tests/engine/server/database_fixture.h"
#include "tests/support/sanitized.h"

using vermana_test::kSanitized;

namespace korvel::usermemory {
namespace {


// Bytes of its own (not of files it maps) the process keeps in memory now, with what its heap
// holds free given back first.
int64_t Resident() {
    platform::ReleaseFreeMemory();
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("RssAnon:", 0) == 0) return std::stoll(line.substr(8)) * 1024;
    return 0;
}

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

bool Eventually(const std::function<bool()>& condition) {
    for (int i = 0; i < 12000 && !condition(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return condition();
}

constexpr int64_t MiB = 1 << 20;
// What a request may still allocate and keep after its last check: the reply's few values.
constexpr int64_t kReplySlack = 16 * 1024;

class UserMemoryTest : public servertest::DatabaseServerTest {
protected:
    // The server anew with the bounds given (the server's is read when it is made).
    void Restart(int64_t session, int64_t user, int64_t server, int64_t temporary = kDefaultUserTemporaryLimit) {
        config->SetSessionMemoryLimit(session);
        config->SetUserMemoryLimit(user);
        config->SetServerMemoryLimit(server);
        config->SetUserTemporaryLimit(temporary);
        TServerConfig s = config->GetServer();
        s.MaxConnections = 64;
        config->ModifyServer(s);
        this->server.reset();
        TDataServerSettings settings;
        settings.Name = "test";
        settings.MainAddress = "127.0.0.1";
        settings.StartTimers = false;
        this->server = std::make_unique<TDataServer>(engine(), log, *config, settings);
        ASSERT_TRUE(this->server->StartMainServer());
        auto admin = RemoteSession();
        TRemoteDatabase shop(*admin, "shop");
        // The database outlives a restart: its table is made once.
        if (!madeItems) {
            Sql(shop, "CREATE TABLE items (ID INTEGER, Name VARCHAR(20))");
            for (int i = 0; i < 20; ++i)
                Sql(shop, "INSERT INTO items VALUES (" + std::to_string(i) + ", 'n" + std::to_string(100 + i) + "')");
            madeItems = true;
        }
        admin->Logout();
        // The administrator's session is gone, with all it counted, before the test's users come.
        ASSERT_TRUE(Eventually([&] {
            return this->server->GetServerSessionCount() == 0 && this->SessionsHold() == 0;
        }));
    }
    bool madeItems = false;
    // What the server's sessions hold: its budget, less the work buffers it keeps between sorts
    // for no session (counted there too).
    int64_t SessionsHold() const {
        return server->ServerMemoryBudget()->Used() - server->WorkBuffersKeptBytes();
    }
    // Every dead session goes at the next sweep.
    void SweepDeadSessions() {
        ASSERT_TRUE(Eventually([&] { return server->GetConnectedServerSessionCount() == 0; }));
        TServerConfig s = config->GetServer();
        s.MaxDeadSessions = 0;
        config->ModifyServer(s);
        server->CheckDeadSessions();
        ASSERT_TRUE(Eventually([&] { return server->GetServerSessionCount() == 0; }));
        s.MaxDeadSessions = 64;
        config->ModifyServer(s);
    }
};

// Request 790 then 800 on a raw connection: the result code of the preparation (that of the
// creation when it failed).
uint16_t PrepareKept(servertest::RawSession& raw, int32_t database, const std::string& sql) {
    int32_t statement = 0;
    const uint16_t created = raw.Exchange(REQUEST_CREATESTMT, [&] { raw.client.PackValue<int32_t>(database); },
                                          [&] { statement = raw.client.UnpackValue<int32_t>(); });
    if (created != 0) return created;
    return raw.Exchange(REQUEST_PREPARESTMT, [&] {
        raw.client.PackValue<int32_t>(statement);
        TPrepareRequest{.SQL = sql, .MaxRows = -1}.EncodeTo(raw.client.Request());
    });
}

// Requests 790, 800 and 810 on a raw connection: a statement prepared and run, its result code.
uint16_t RunRaw(servertest::RawSession& raw, int32_t database, const std::string& sql) {
    int32_t statement = 0;
    uint16_t result = raw.Exchange(REQUEST_CREATESTMT, [&] { raw.client.PackValue<int32_t>(database); },
                                   [&] { statement = raw.client.UnpackValue<int32_t>(); });
    if (result == 0)
        result = raw.Exchange(REQUEST_PREPARESTMT, [&] {
            raw.client.PackValue<int32_t>(statement);
            TPrepareRequest{.SQL = sql, .MaxRows = -1}.EncodeTo(raw.client.Request());
        });
    if (result == 0)
        result = raw.Exchange(REQUEST_EXECUTESTMT, [&] {
            TMessage& m = raw.client.Request();
            m.PackValue<int32_t>(statement);
            PackParams(m, {});
            for (int flag = 0; flag < 4; ++flag) m.PackValue<uint8_t>(0);
        });
    return result;
}

// A read-only user prepares statements with long texts on five connections and keeps them: past
// the session's bound and then his own, each is refused with the memory error naming the bound,
// and the server's memory grows by no more than his bound; once his sessions go, the memory comes
// back and he may prepare again. A session past his bound (his share shrunk by another user's
// login) still settles its transaction.
TEST_F(UserMemoryTest, AUsersPreparedStatementsStayWithinHisBoundOverManySessions) {
    // Alone, the user may hold the server's bound: his share of it.
    Restart(8 * MiB, 4 * MiB, 20 * MiB);
    if (HasFatalFailure()) return;
    const std::string text = "SELECT COUNT(*) FROM items WHERE Name <> '" + std::string(100000, 'x') + "'";
    const int64_t before = Resident();
    int prepared = 0;
    std::vector<uint16_t> refusals;
    std::vector<std::unique_ptr<servertest::RawSession>> clerks;
    int32_t memory[2] = {0, 0};
    for (int c = 0; c < 5; ++c) {
        // The name as each clerk types it: one user however it is spelt.
        clerks.push_back(Connect(c % 2 ? "CLERK" : "clerk", "pw"));
        int32_t database = 0;
        // Past his share he may be refused the database already: an empty statement made before a
        // refused preparation may take him just over it.
        if (const uint16_t opened = OpenDatabase(*clerks.back(), "shop", database); opened != 0) {
            refusals.push_back(opened);
            continue;
        }
        // The first two sessions keep a transaction open: on their in-memory database, where he
        // may write.
        if (c < 2) {
            ASSERT_EQ(OpenDatabase(*clerks.back(), "Memory", memory[c]), 0);
            for (const char* sql : {"CREATE TABLE t (ID INTEGER)", "START TRANSACTION", "INSERT INTO t VALUES (1)"})
                ASSERT_EQ(RunRaw(*clerks.back(), memory[c], sql), 0) << sql;
        }
        for (int i = 0; i < 60; ++i) {
            const uint16_t result = PrepareKept(*clerks.back(), database, text);
            if (result != 0) {
                refusals.push_back(result);
                break;
            }
            ++prepared;
            // A preparation let through leaves his sessions within his share: the check at its end
            // counts all the work of the thread that served it.
            const auto user = server->UserMemoryBudget("clerk");
            EXPECT_LE(user->Used(), user->Limit() + kReplySlack) << "clerk " << c << ", statement " << i;
        }
    }
    // About 0.7 MB each as the server measures them: ten or eleven per session, twenty-odd in all.
    EXPECT_GE(prepared, 18);
    EXPECT_LE(prepared, 32);
    EXPECT_EQ(refusals, std::vector<uint16_t>(5, KORVEL_OSENOMEM));
    if (!kSanitized) {
        EXPECT_LT(Resident() - before, 24 * MiB) << (Resident() - before) / MiB << " MiB";
    }
    // The message names the bound: the session's, then the user's.
    {
        // Past his share he opens nothing new either: the database is refused at once.
        auto clerk = RemoteSession("clerk");
        const std::string refused = Refusal([&] {
            TRemoteDatabase shop(*clerk, "shop");
            Sql(shop, text);
        });
        EXPECT_EQ(refused.rfind("11016 ", 0), 0u) << refused;
        EXPECT_NE(refused.find("the sessions of user clerk have reached their memory limit (20 MiB)"), std::string::npos)
            << refused;
        clerk->Logout();
    }
    // Another user logs in: the clerk's share halves, below what his sessions hold. Past his bound,
    // a session is refused new work but settles its transaction: the first commits, the second
    // rolls back.
    {
        auto other = RemoteSession();
        EXPECT_NE(PrepareKept(*clerks[0], memory[0], "SELECT COUNT(*) FROM t"), 0) << "not past his bound";
        EXPECT_EQ(RunRaw(*clerks[0], memory[0], "COMMIT"), 0);
        EXPECT_EQ(RunRaw(*clerks[1], memory[1], "ROLLBACK"), 0);
        other->Logout();
    }
    // Gone from the line: the sessions, prepared SELECTs and all, are kept for a reconnect until
    // the sweep.
    clerks.clear();
    SweepDeadSessions();
    if (HasFatalFailure()) return;
    if (!kSanitized) {
        EXPECT_TRUE(Eventually([&] { return Resident() - before < 6 * MiB; }))
            << (Resident() - before) / MiB << " MiB";
    }
    EXPECT_TRUE(Eventually([&] { return SessionsHold() == 0; }))
        << SessionsHold();
    auto back = Connect("clerk", "pw");
    int32_t database = 0;
    ASSERT_EQ(OpenDatabase(*back, "shop", database), 0);
    EXPECT_EQ(PrepareKept(*back, database, text), 0);
}

// A read-only user keeps a sorted cross join open on each of several connections (160,000 rows,
// about 12 MB each): each result spills to its temporary files past the session's memory, so the
// server's memory grows by no more than his bound, and his temporary files stop at their bound
// with the write error of a full disk that names it; the results he got read whole and in order,
// and his temporary files go with his statements.
TEST_F(UserMemoryTest, AUsersOpenResultsSpillToDiskAndHisTemporaryFilesStayWithinTheirBound) {
    Restart(2 * MiB, 16 * MiB, 1024 * MiB, 40 * MiB);
    if (HasFatalFailure()) return;
    const std::string join =
        "SELECT a.ID, b.Name, c.ID, d.Name FROM items a, items b, items c, items d ORDER BY b.Name DESC, a.ID, d.Name, c.ID";
    // The process keeps the work buffers of a large sort for the next (at most 96 MB): one run
    // first, so that they are there before the memory is measured.
    {
        auto admin = RemoteSession(kDefaultAdminUser, 120);
        TRemoteDatabase shop(*admin, "shop");
        Sql(shop, join);
        admin->Logout();
    }
    const int64_t before = Resident();
    std::vector<std::unique_ptr<TRemoteSession>> clerks;
    std::vector<std::unique_ptr<TRemoteDatabase>> shops;
    std::vector<std::unique_ptr<TRemoteStatement>> results;
    std::string refused;
    for (int c = 0; c < 6 && refused.empty(); ++c) {
        clerks.push_back(RemoteSession("clerk", 120));
        shops.push_back(std::make_unique<TRemoteDatabase>(*clerks.back(), "shop"));
        auto s = std::make_unique<TRemoteStatement>(*shops.back());
        refused = Refusal([&] {
            s->Prepare(join);
            s->Execute();
        });
        if (refused.empty()) results.push_back(std::move(s));
    }
    EXPECT_EQ(refused.rfind("9218 ", 0), 0u) << refused;
    EXPECT_NE(refused.find(kTemporaryLimitReachedText), std::string::npos) << refused;
    ASSERT_GE(results.size(), 2u);
    EXPECT_LE(results.size(), 4u);
    if (!kSanitized) {
        EXPECT_LT(Resident() - before, 16 * MiB) << (Resident() - before) / MiB << " MiB";
    }
    // The first result whole and in order.
    TRemoteCursor& rows = *results.front()->ResultSet();
    EXPECT_EQ(rows.RecordCount(), 160000);
    std::vector<uint8_t> r(rows.RecordSize());
    rows.SetToBegin();
    ASSERT_EQ(rows.GetNextRecord(r.data()), 0);
    const TFieldDefinition& name = *rows.GetFieldDefinition(2);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.data() + name.Offset + 1), 4), "n119");
    // Gone with the statements: another result fits again.
    results.clear();
    auto s = std::make_unique<TRemoteStatement>(*shops.front());
    EXPECT_EQ(Refusal([&] {
                  s->Prepare(join);
                  s->Execute();
              }),
              "");
    s.reset();
    for (auto& clerk : clerks) clerk->Logout();
    shops.clear();
    clerks.clear();
    EXPECT_TRUE(Eventually([&] { return server->GetServerSessionCount() == 0; }));
    // A session leaves the list before it is deleted and gives back what it counted.
    EXPECT_TRUE(Eventually([&] { return SessionsHold() == 0; }))
        << SessionsHold();
}

// One read-only user fills his own in-memory database on six connections while another user is
// logged in: the session's bound holds for each, his share of the server's for all of them (the
// configured user bound, more than half the server's), his sessions kept for a reconnect stay
// counted (a new one is refused at once), and they give it all back when they go. The other user
// is held by the server's bound, which all users share.
TEST_F(UserMemoryTest, InMemoryTablesOfAUsersSessionsStayWithinHisBoundAndTheServers) {
    Restart(4 * MiB, 10 * MiB, 13 * MiB);
    if (HasFatalFailure()) return;
    auto other = RemoteSession();
    const int64_t before = GetFileRegistry().MemoryBytes();
    // The lock files of the seven in-memory databases, not counted: a chunk each.
    constexpr int64_t kLockFiles = 7 * (64 + 1) * 1024;
    // A table filled with rows of 200 KB until a write is refused: the rows stored and the
    // refusal's text.
    const auto fill = [](TRemoteDatabase& memory, int& rows) {
        rows = 0;
        std::string refused = Refusal([&] { Sql(memory, "CREATE TABLE big (ID INTEGER, Note MEMO)"); });
        while (refused.empty() && rows < 100) {
            refused = Refusal([&] { Sql(memory, "INSERT INTO big VALUES (1, REPEAT('x', 200000))"); });
            if (refused.empty()) ++rows;
        }
        return refused;
    };
    std::vector<std::unique_ptr<TRemoteSession>> clerks;
    std::vector<std::unique_ptr<TRemoteDatabase>> memories;
    std::vector<int> counts;
    for (int c = 0; c < 6; ++c) {
        clerks.push_back(RemoteSession("clerk"));
        memories.push_back(std::make_unique<TRemoteDatabase>(*clerks.back(), "Memory"));
        int rows = 0;
        const std::string refused = fill(*memories.back(), rows);
        counts.push_back(rows);
        // The write refused, or at the user's bound already the statement that would write.
        EXPECT_TRUE(refused.rfind("9218 ", 0) == 0 || refused.rfind("11016 ", 0) == 0) << refused;
        EXPECT_LE(SessionsHold(), 10 * MiB);
        EXPECT_LE(GetFileRegistry().MemoryBytes() - before, 10 * MiB + kLockFiles);
    }
    // About fifteen rows fit a session (what its statements take counts too), fifty the user:
    // the fourth session stops short, the fifth and later take nearly nothing.
    EXPECT_GE(counts[0], 13) << ::testing::PrintToString(counts);
    EXPECT_LT(counts[3], counts[0] / 2) << ::testing::PrintToString(counts);
    EXPECT_LE(counts[5], 2);
    EXPECT_GT(GetFileRegistry().MemoryBytes() - before, 8 * MiB);
    // The other user fills up to the server's bound, short of his session's.
    {
        TRemoteDatabase memory(*other, "Memory");
        int rows = 0;
        const std::string refused = fill(memory, rows);
        EXPECT_TRUE(refused.rfind("9218 ", 0) == 0 || refused.rfind("11016 ", 0) == 0) << refused;
        EXPECT_LT(rows, counts[0] - 2);
        EXPECT_LE(SessionsHold(), 13 * MiB);
        EXPECT_LE(GetFileRegistry().MemoryBytes() - before, 13 * MiB + kLockFiles);
        EXPECT_GT(GetFileRegistry().MemoryBytes() - before, 12 * MiB);
    }
    // The clerk leaves without logging out: his sessions and their tables are kept, counted.
    memories.clear();
    for (auto& clerk : clerks) clerk->DropConnection();
    clerks.clear();
    ASSERT_TRUE(Eventually([&] { return server->GetConnectedServerSessionCount() == 1; }));
    EXPECT_GT(GetFileRegistry().MemoryBytes() - before, 8 * MiB);
    {
        auto again = RemoteSession("clerk");
        TRemoteDatabase memory(*again, "Memory");
        int rows = 0;
        const std::string refused = fill(memory, rows);
        EXPECT_TRUE(refused.rfind("9218 ", 0) == 0 || refused.rfind("11016 ", 0) == 0) << refused;
        EXPECT_LE(rows, 2);
        again->Logout();
    }
    other->Logout();
    SweepDeadSessions();
    if (HasFatalFailure()) return;
    EXPECT_TRUE(Eventually([&] { return GetFileRegistry().MemoryBytes() == before; }))
        << GetFileRegistry().MemoryBytes() - before;
    EXPECT_TRUE(Eventually([&] { return SessionsHold() == 0; }))
        << SessionsHold();
}

// A preparation let through leaves its user within his share, to the byte of the work that served
// it: a thread passes its counts up to the user's and the server's in steps of a quarter megabyte,
// and the check at the end of a preparation sees the steps not yet passed too. Statements of
// different sizes on one connection, at several bounds, each crossing the bound once.
TEST_F(UserMemoryTest, APreparationLetThroughLeavesItsUserWithinHisShare) {
    for (const int64_t bound : {3 * MiB, 4 * MiB + 300 * 1024, 6 * MiB + 100 * 1024}) {
        for (const size_t length : {6000u, 20000u}) {
            SCOPED_TRACE(std::to_string(bound) + " bytes, texts of " + std::to_string(length));
            Restart(64 * MiB, bound, bound);
            if (HasFatalFailure()) return;
            const std::string text = "SELECT COUNT(*) FROM items WHERE Name <> '" + std::string(length, 'x') + "'";
            auto clerk = Connect("clerk", "pw");
            int32_t database = 0;
            ASSERT_EQ(OpenDatabase(*clerk, "shop", database), 0);
            uint16_t result = 0;
            int prepared = 0;
            for (; prepared < 400; ++prepared) {
                result = PrepareKept(*clerk, database, text);
                if (result != 0) break;
                const auto user = server->UserMemoryBudget("clerk");
                ASSERT_LE(user->Used(), user->Limit() + kReplySlack) << "after statement " << prepared;
            }
            EXPECT_EQ(result, KORVEL_OSENOMEM);
            EXPECT_GT(prepared, 2);
            clerk.reset();
            SweepDeadSessions();
            if (HasFatalFailure()) return;
        }
    }
}

// A user's share of the server's bound grows as the other users leave: three users work, one of
// them keeps statements until his share of the three refuses him, the two others go, and he is
// served again until the server's whole bound, and only then refused.
TEST_F(UserMemoryTest, AUsersShareGrowsAsTheOtherUsersLeave) {
    if (kSanitized) GTEST_SKIP() << "a sanitized server does not measure what a preparation allocates";
    for (const char* user : {"bookkeeper", "auditor"}) {
        ASSERT_TRUE(config->AddUser(user, "pw", "", false, 10));
        ASSERT_TRUE(config->AddDatabaseUser("shop", user, RightMask(drRead)));
    }
    constexpr int64_t kServer = 12 * MiB;
    // His own setting is below every share: a share is his bound.
    Restart(64 * MiB, 1 * MiB, kServer);
    if (HasFatalFailure()) return;
    const std::string text = "SELECT COUNT(*) FROM items WHERE Name <> '" + std::string(20000, 'x') + "'";
    auto bookkeeper = RemoteSession("bookkeeper");
    auto auditor = RemoteSession("auditor");
    auto clerk = Connect("clerk", "pw");
    int32_t database = 0;
    ASSERT_EQ(OpenDatabase(*clerk, "shop", database), 0);
    // Statements kept until one is refused: how many were kept, and the refusal's code.
    const auto keep = [&](int& kept) {
        uint16_t result = 0;
        for (kept = 0; kept < 1000; ++kept)
            if ((result = PrepareKept(*clerk, database, text)) != 0) break;
        return result;
    };
    int amongThree = 0, alone = 0;
    EXPECT_EQ(keep(amongThree), KORVEL_OSENOMEM);
    const auto user = server->UserMemoryBudget("clerk");
    EXPECT_LE(user->Used(), kServer / 3 + kReplySlack);
    EXPECT_GT(amongThree, 2);
    bookkeeper->Logout();
    auditor->Logout();
    ASSERT_TRUE(Eventually([&] { return server->GetServerSessionCount() == 1; }));
    EXPECT_EQ(keep(alone), KORVEL_OSENOMEM);
    // Refused only near the server's bound, his alone now.
    EXPECT_GT(SessionsHold(), kServer * 3 / 4) << SessionsHold();
    EXPECT_LE(user->Used(), kServer + kReplySlack);
    EXPECT_GT(alone, amongThree) << amongThree << " statements kept among three users";
    clerk.reset();
    SweepDeadSessions();
}

// A block of records takes the room its user has at the moment it is read, and no more: a clerk
// whose session's bound is below the block is served it in smaller blocks, every row once and
// right; a clerk whose share was halved while a report's user was logged in has the server's
// whole bound again once that user has gone, and is served the block whole. Past the server's
// bound the block is cut for the user who would then hold at least an even share of what the
// sessions hold (the clerk, beside a report holding little), not for one who would hold less
// (beside a report holding much), counting only the users still logged in.
TEST_F(UserMemoryTest, ABlockOfRecordsTakesTheRoomItsUserHasNow) {
    if (kSanitized) GTEST_SKIP() << "a sanitized server does not measure its memory (the sanitizer's heap stands in)";
    constexpr int kRows = 4096;  // of about 4 KB: a block of all of them is 16 MiB, twice that held
    // The block wanted: its buffers and its reply, about 30 MiB.
    const struct {
        const char* name;
        int64_t session, user, server;
        // A report's user logs in before the clerk, filling his in-memory tables to reportHolds
        // (-1: he does not log in), and stays or logs out before the read.
        int64_t reportHolds;
        bool reportStays;
        bool adminLeaves;  // the administrator, logged in before the clerk, logs out before the read
        bool whole;        // the first block holds every row
    } cases[] = {
        {"the session's bound below the block", 4 * MiB, 64 * MiB, 256 * MiB, -1, false, false, false},
        {"the share grown back as the report's user left", 256 * MiB, 4 * MiB, 48 * MiB, 0, false, false, true},
        {"past the server's bound beside a report holding little", 256 * MiB, 64 * MiB, 40 * MiB, 16 * MiB, true,
         false, false},
        {"past the server's bound beside a report holding much", 256 * MiB, 64 * MiB, 48 * MiB, 40 * MiB, true, true,
         true},
    };
    bool made = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Restart(c.session, c.user, c.server);
        if (HasFatalFailure()) return;
        if (!made) {
            auto admin = RemoteSession();
            TRemoteDatabase shop(*admin, "shop");
            std::string columns, values;
            for (char letter = 'A'; letter <= 'G'; ++letter) {
                columns += std::string(", ") + letter + " VARCHAR(500)";
                values += std::string(", REPEAT('") + letter + "', 500)";
            }
            Sql(shop, "CREATE TABLE wide (ID INTEGER" + columns + ")");
            Sql(shop, "INSERT INTO wide VALUES (0" + values + ")");
            for (int n = 1; n < kRows; n *= 2)
                Sql(shop, "INSERT INTO wide SELECT ID + " + std::to_string(n) + ", A, B, C, D, E, F, G FROM wide");
            admin->Logout();
            made = true;
        }
        std::unique_ptr<TRemoteSession> admin, report;
        if (c.adminLeaves) admin = RemoteSession();
        if (c.reportHolds >= 0) {
            report = RemoteSession("stranger");
            TRemoteDatabase memory(*report, "Memory");
            Sql(memory, "CREATE TABLE kept (ID INTEGER, Note MEMO)");
            for (int i = 0; i < 400 && SessionsHold() < c.reportHolds; ++i)
                Sql(memory, "INSERT INTO kept VALUES (" + std::to_string(i) + ", REPEAT('r', 250000))");
            ASSERT_GE(SessionsHold(), c.reportHolds);
        }
        auto clerk = RemoteSession("clerk");
        if (report && !c.reportStays) {
            report->Logout();
            report.reset();
        }
        if (admin) {
            admin->Logout();
            admin.reset();
        }
        int32_t first = 0, next = 0;
        std::string e;
        {
            TRemoteDatabase shop(*clerk, "shop");
            TRemoteCursor cursor(shop);
            cursor.SetTableName("wide");
            cursor.OpenCursor();
            const int32_t size = cursor.RecordSize();
            const uint16_t idAt = cursor.GetFieldDefinition(1)->Offset + 1;
            std::vector<uint8_t> records(static_cast<size_t>(size) * kRows), bookmarks(static_cast<size_t>(cursor.BookmarkSize()) * kRows);
            for (bool start = true; e.empty() && next < kRows; start = false) {
                int32_t n = kRows;
                uint16_t status = 0;
                e = Refusal([&] {
                    status = start ? cursor.ReadFirstRecordBlock(n, records.data(), bookmarks.data())
                                   : cursor.ReadNextRecordBlock(n, records.data(), bookmarks.data());
                });
                if (start) first = n;
                for (int32_t k = 0; k < n && e.empty(); ++k, ++next) {
                    int32_t id = -1;
                    std::memcpy(&id, records.data() + static_cast<size_t>(k) * size + idAt, 4);
                    if (id != next) e = "row " + std::to_string(next) + " read as " + std::to_string(id);
                }
                if (status != 0 || n == 0) break;
            }
        }
        EXPECT_EQ(e, "");
        EXPECT_EQ(next, kRows);
        if (c.whole) {
            EXPECT_EQ(first, kRows);
        } else {
            EXPECT_LT(first, kRows);
        }
        clerk->Logout();
        if (report) report->Logout();
    }
}

// A client gone from the line while holding a SELECT's result (kept in memory): his session is kept
// for a reconnect, and what it holds stays counted against the server's memory (his user's
// within it) as long as it is kept; all of it is back once the session is given up.
TEST_F(UserMemoryTest, ASessionKeptForAReconnectStaysCountedWithItsResultUntilGivenUp) {
    Restart(kDefaultSessionMemoryLimit, kDefaultUserMemoryLimit, kDefaultServerMemoryLimit);
    if (HasFatalFailure()) return;
    EXPECT_EQ(SessionsHold(), 0);
    auto clerk = Connect("clerk", "pw");
    int32_t database = 0, statement = 0;
    ASSERT_EQ(OpenDatabase(*clerk, "shop", database), 0);
    ASSERT_EQ(clerk->Exchange(REQUEST_CREATESTMT, [&] { clerk->client.PackValue<int32_t>(database); },
                              [&] { statement = clerk->client.UnpackValue<int32_t>(); }),
              0);
    // 80,000 rows of about 50 bytes: within a result's memory stage.
    ASSERT_EQ(clerk->Exchange(REQUEST_PREPARESTMT,
                              [&] {
                                  clerk->client.PackValue<int32_t>(statement);
                                  TPrepareRequest{.SQL = "SELECT a.ID, b.Name, c.ID, d.Name FROM items a, items b, "
                                                         "items c, items d WHERE d.ID < 10",
                                                  .MaxRows = -1}
                                      .EncodeTo(clerk->client.Request());
                              }),
              0);
    ASSERT_EQ(clerk->Exchange(REQUEST_EXECUTESTMT,
                              [&] {
                                  clerk->client.PackValue<int32_t>(statement);
                                  TExecuteRequest{}.EncodeTo(clerk->client.Request(), 44300);
                              }),
              0);
    const int64_t held = SessionsHold();
    EXPECT_GT(held, 2 * MiB) << held;
    // Gone without a word: the session waits for a reconnect.
    clerk.reset();
    ASSERT_TRUE(Eventually([&] { return server->GetConnectedServerSessionCount() == 0; }));
    EXPECT_EQ(server->GetServerSessionCount(), 1);
    EXPECT_GE(SessionsHold(), held - held / 8);
    EXPECT_GE(server->UserMemoryBudget("clerk")->Used(), held - held / 8);
    SweepDeadSessions();
    if (HasFatalFailure()) return;
    EXPECT_TRUE(Eventually([&] { return SessionsHold() == 0; }))
        << SessionsHold();
}

}  // namespace
}  // namespace korvel::usermemory
