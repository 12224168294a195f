// A server session's own in-memory database ("Memory", where every user has every right) holds no
// more than the configured memory, over the wire as a client fills it.
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "engine/core/files/file_registry.h"
#include "engine/core/remote/remote_statement.h"
#include "engine/server/config/configuration.h"
#include "tests/engine/server/database_fixture.h"
#include "tests/engine/server/server_program.h"

namespace korvel {
namespace {

void Sql(TRemoteDatabase& db, const std::string& text) {
    TRemoteStatement s(db);
    s.Prepare(text);
    s.Execute();
}

// The first column of the first row of a SELECT, an integer.
int32_t FirstInt(TRemoteDatabase& db, const std::string& text) {
    TRemoteStatement s(db);
    s.Prepare(text);
    s.Execute();
    TRemoteCursor& c = *s.ResultSet();
    std::vector<uint8_t> r(c.RecordSize());
    c.SetToBegin();
    if (c.GetNextRecord(r.data()) != 0) return -1;
    int32_t v = 0;
    std::memcpy(&v, r.data() + c.GetFieldDefinition(1)->Offset + 1, 4);
    return v;
}

// The error a statement raises as "code message", empty when none.
std::string Refusal(TRemoteDatabase& db, const std::string& text) {
    try {
        Sql(db, text);
        return {};
    } catch (const EEngineError& e) {
        return std::to_string(e.ErrorCode) + " " + e.what();
    }
}

bool Eventually(const std::function<bool()>& condition) {
    for (int i = 0; i < 2000 && !condition(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return condition();
}

class SessionMemoryTest : public servertest::DatabaseServerTest {};

constexpr int64_t kLimit = 4 << 20;

// A read-only user doubles a memo in the session's own in-memory table, on its own and inside a
// transaction (which also adds a row to two small tables), then adds rows: past the limit each
// write is refused with the engine's write error naming the limit, nothing of it written (the memo
// and the rows as before in every table, the table whole), the memory the session's tables hold
// stays within the limit, and another user's in-memory tables are not held back by it. A dropped table gives its memory back, and all of it comes back when
// the session goes, also from a session that waited for a reconnect (counted meanwhile).
TEST_F(SessionMemoryTest, InMemoryTablesStayWithinTheLimitAndGoWithTheSession) {
    config->SetSessionMemoryLimit(kLimit);
    const int64_t before = GetFileRegistry().MemoryBytes();
    for (const bool dropped : {false, true}) {
        SCOPED_TRACE(dropped ? "connection dropped" : "logout");
        auto clerk = RemoteSession("clerk", 120);
        {
            TRemoteDatabase memory(*clerk, "Memory");
            Sql(memory, "CREATE TABLE big (ID INTEGER, Note MEMO)");
            // Small tables named before and after it, so that one of them is written before it
            // whatever order a commit takes the tables in.
            for (const char* table : {"audit", "tally"}) {
                Sql(memory, std::string("CREATE TABLE ") + table + " (ID INTEGER)");
                Sql(memory, std::string("INSERT INTO ") + table + " VALUES (1)");
            }
            Sql(memory, "INSERT INTO big VALUES (1, REPEAT('x', 1000))");
            Sql(memory, "INSERT INTO big VALUES (2, 'y')");
            int32_t length = 1000;
            std::string refused;
            for (int i = 0; i < 20 && refused.empty(); ++i) {
                refused = Refusal(memory, "UPDATE big SET Note = Note || Note WHERE ID = 1");
                if (refused.empty()) length *= 2;
            }
            EXPECT_EQ(refused.rfind("9218 ", 0), 0u) << refused;
            // The text says which bound refused.
            EXPECT_NE(refused.find(std::string(kMemoryLimitReachedText) +
                                   " (the session's statements, results and in-memory tables, 4 MiB)"),
                      std::string::npos)
                << refused;
            EXPECT_GE(length, 512000);
            const int64_t held = GetFileRegistry().MemoryBytes() - before;
            EXPECT_LE(held, kLimit);
            // A refused commit rolls its transaction back whole, over every table it wrote.
            Sql(memory, "START TRANSACTION");
            Sql(memory, "INSERT INTO audit VALUES (2)");
            Sql(memory, "INSERT INTO tally VALUES (2)");
            refused = Refusal(memory, "UPDATE big SET Note = Note || Note || Note || Note WHERE ID = 1");
            if (refused.empty()) refused = Refusal(memory, "COMMIT");
            EXPECT_EQ(refused.rfind("9218 ", 0), 0u) << refused;
            Refusal(memory, "ROLLBACK");
            EXPECT_LE(GetFileRegistry().MemoryBytes() - before, kLimit);
            EXPECT_EQ(FirstInt(memory, "SELECT LENGTH(Note) FROM big WHERE ID = 1"), length);
            EXPECT_EQ(FirstInt(memory, "SELECT COUNT(*) FROM big"), 2);
            EXPECT_EQ(FirstInt(memory, "SELECT ID FROM big WHERE Note = 'y'"), 2);
            EXPECT_EQ(FirstInt(memory, "SELECT COUNT(*) FROM audit"), 1);
            EXPECT_EQ(FirstInt(memory, "SELECT COUNT(*) FROM tally"), 1);
            // Filled to the brim by rows, the table still reads and changes; a new table is refused
            // whole (nothing of it listed); dropping the full one gives its memory back.
            refused.clear();
            int rows = 2;
            for (; rows < 400 && refused.empty(); ++rows)
                refused = Refusal(memory, "INSERT INTO big VALUES (3, REPEAT('z', 20000))");
            EXPECT_EQ(refused.rfind("9218 ", 0), 0u) << refused;
            EXPECT_EQ(FirstInt(memory, "SELECT COUNT(*) FROM big"), rows - 1);
            Sql(memory, "DELETE FROM big WHERE ID = 3");
            EXPECT_EQ(FirstInt(memory, "SELECT COUNT(*) FROM big"), 2);
            refused = Refusal(memory, "CREATE TABLE kept (ID INTEGER, Note MEMO)");
            EXPECT_EQ(refused.rfind("9218 ", 0), 0u) << refused;
            std::vector<std::string> names;
            memory.ListTableNames(names);
            EXPECT_EQ(names, (std::vector<std::string>{"audit", "big", "tally"}));
            Sql(memory, "DROP TABLE big");
            EXPECT_LT(GetFileRegistry().MemoryBytes() - before, kLimit / 8);
            Sql(memory, "CREATE TABLE kept (ID INTEGER, Note MEMO)");
            Sql(memory, "INSERT INTO kept VALUES (1, REPEAT('k', 600000))");

            auto admin = RemoteSession(kDefaultAdminUser, 120);
            TRemoteDatabase theirs(*admin, "Memory");
            Sql(theirs, "CREATE TABLE other (ID INTEGER, Note MEMO)");
            EXPECT_EQ(Refusal(theirs, "INSERT INTO other VALUES (1, REPEAT('z', 600000))"), "");
            admin->Logout();
        }
        if (dropped) {
            clerk->DropConnection();
            ASSERT_TRUE(Eventually([&] { return server->GetConnectedServerSessionCount() == 0; }));
            // Kept for a reconnect with its tables, still counted.
            EXPECT_GT(GetFileRegistry().MemoryBytes() - before, kLimit / 8);
            TServerConfig s = config->GetServer();
            s.MaxDeadSessions = 0;
            config->ModifyServer(s);
            server->CheckDeadSessions();
        } else {
            clerk->Logout();
        }
        EXPECT_TRUE(Eventually([&] { return server->GetServerSessionCount() == 0; }));
        // A session leaves the list before its in-memory files are deleted.
        EXPECT_TRUE(Eventually([&] { return GetFileRegistry().MemoryBytes() == before; }))
            << GetFileRegistry().MemoryBytes() - before;
    }
}

// The work on a table of the session's own in-memory database that copies it (an index build's
// backup, an alteration's new table, an optimisation's work table and kept copies) at every fill
// up to the limit: each refusal is the engine's write error naming the limit (never "records could
// not be carried across") and leaves the session holding what it held before the statement, and
// once the table is dropped its session holds nothing more than before it was made.
TEST_F(SessionMemoryTest, WorkOnAFullTableIsRefusedWithTheWriteErrorAndLeavesNothingCounted) {
    config->SetSessionMemoryLimit(1 << 20);
    auto clerk = RemoteSession("clerk", 120);
    TRemoteDatabase memory(*clerk, "Memory");
    Sql(memory, "CREATE TABLE warm (ID INTEGER)");
    Sql(memory, "DROP TABLE warm");
    struct Work {
        const char* name;
        const char* statement;
        const char* undo;  // run when the work went through, so that the next fill finds the same table
    };
    const Work works[] = {
        {"CREATE INDEX", "CREATE INDEX byName ON t (Name)", "DROP INDEX t.byName"},
        {"ALTER TABLE", "ALTER TABLE t ADD Extra INTEGER", "ALTER TABLE t DROP Extra"},
        {"OPTIMIZE", "OPTIMIZE TABLE t", nullptr},
    };
    for (const Work& work : works) {
        SCOPED_TRACE(work.name);
        const int64_t before = GetFileRegistry().MemoryBytes();
        Sql(memory, "CREATE TABLE t (ID INTEGER, Name VARCHAR(200), PRIMARY KEY (ID, Name))");
        int refusals = 0, done = 0;
        std::string full;
        for (int32_t id = 1; id < 40000 && full.empty(); ++id) {
            full = Refusal(memory, "INSERT INTO t VALUES (" + std::to_string(id) + ", REPEAT('n', 190) || '" +
                                       std::to_string(id) + "')");
            if (id % 50 != 0 && full.empty()) continue;
            const int64_t held = GetFileRegistry().MemoryBytes();
            const std::string refused = Refusal(memory, work.statement);
            if (refused.empty()) {
                ++done;
                if (work.undo) Sql(memory, work.undo);
                continue;
            }
            ++refusals;
            EXPECT_EQ(refused.rfind("9218 ", 0), 0u) << "at row " << id << ": " << refused;
            EXPECT_NE(refused.find(kMemoryLimitReachedText), std::string::npos) << refused;
            EXPECT_EQ(GetFileRegistry().MemoryBytes(), held) << "at row " << id;
        }
        EXPECT_EQ(full.rfind("9218 ", 0), 0u) << full;
        EXPECT_GT(refusals, 0);
        EXPECT_GT(done, 0);
        Sql(memory, "DROP TABLE t");
        EXPECT_EQ(GetFileRegistry().MemoryBytes() - before, 0);
    }
}

// The server program takes the limit from its command line and keeps it in its configuration.
TEST(SessionMemoryProgramTest, TheLimitComesFromTheCommandLineAndIsKept) {
    vermana_test::TempFolder dir;
    TEngineInstanceScope scope;
    servertest::StartEngine(*scope.Handle());
    test::ServerProgram program({"--port", "0", "--no-admin", "--config", dir / "kvsrvr.scf", "--session-memory", "1"});
    ASSERT_GT(program.MainPort(), 0);
    {
        auto session = test::OpenRemote(*scope.Handle(), program.MainPort(), false);
        TRemoteDatabase memory(*session, "Memory");
        Sql(memory, "CREATE TABLE big (ID INTEGER, Note MEMO)");
        std::string refused;
        int rows = 0;
        for (; rows < 10 && refused.empty(); ++rows) refused = Refusal(memory, "INSERT INTO big VALUES (1, REPEAT('x', 100000))");
        EXPECT_EQ(refused.rfind("9218 ", 0), 0u) << refused;
        EXPECT_GE(rows, 2) << rows;
        EXPECT_LE(rows, 12) << rows;
        session->Logout();
    }
    EXPECT_EQ(program.Stop(), 0);
    TConfiguration kept(*scope.Handle(), nullptr);
    kept.SetConfigFile(dir / "kvsrvr.scf");
    kept.SetPassword(kDefaultEncryptionPassword);
    kept.ReadFromFile();
    ASSERT_FALSE(kept.ReadFailed());
    EXPECT_EQ(kept.SessionMemoryLimit(), int64_t{1} << 20);
    TDataDirectory::SetSharedTableFactory(nullptr);
    TDataSession::SetDataDirectoryFactory(nullptr);
}

}  // namespace
}  // namespace korvel
