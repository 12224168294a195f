// A SELECT and a writer in another process on one folder: the SELECT reads its source tables under
// one read lock, so a short statement sees one state of the table, and a long one lets a waiting
// writer in between two rows once it has held the lock past the bound.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/cursor/cursor.h"
#include "engine/core/files/file_registry.h"
#include "engine/sql/select/select.h"
#include "engine/sql/statement/statement.h"
#include "tests/engine/core/database/lock_test_util.h"
#include "tests/engine/sql/fixture.h"
#include "tests/engine/sql/sql_test_util.h"

namespace korvel::sqltest {
namespace {

constexpr int32_t kRows = 5000;

// Runs sql in a child process with its own files and session. A byte on ready once the statement
// is prepared (from then on the child is polling for the table) and on done once it has run, for
// each of them that is given (not -1). The child's exit code: 0 when the statement ran, 2 on an error.
pid_t ChildRuns(TDataEngine* engine, const std::string& folder, const std::string& sql, int done, int ready = -1) {
    return ForkSession(engine, folder, [&](TDataDirectory& d) {
        char byte = 1;
        {
            std::unique_ptr<TQueryStatement> st(new TQueryStatement(&d));
            st->PrepareStatement(sql);
            if (ready >= 0 && ::write(ready, &byte, 1) != 1) throw std::runtime_error("no byte on the pipe");
            TDataCursor* result = nullptr;
            std::string plan;
            st->ExecuteStatement(result, 0, nullptr, nullptr, false, plan, false, false, false);
        }
        if (done >= 0 && ::write(done, &byte, 1) != 1) throw std::runtime_error("no byte on the pipe");
    });
}

// Whether a byte arrives on fd within the time.
bool Arrives(int fd, int milliseconds) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, milliseconds) == 1;
}

class ReadLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(db.folder.path + "/private");
        db.session->SetPrivateDirectory(db.folder.path + "/private");
        // More rows than the data cache holds, so that the statement reads the table as it goes.
        std::vector<std::vector<Value>> rows;
        for (int32_t i = 1; i <= kRows; ++i) rows.push_back({i, 0, std::string("Nome ") + std::to_string(i)});
        MakeTable(*db.database, "Itens", {{"Id", fldINTEGER}, {"V", fldINTEGER}, {"Nome", fldSTRING, 30}}, {{1}}, rows);
        ASSERT_EQ(::pipe(done), 0);
        // One progress report per percent of the driving rows.
        db.session->SetProgress(100);
    }
    void TearDown() override {
        SetStatementReadLockBound(200);
        for (int fd : done) ::close(fd);
    }

    // A SELECT whose progress reports call AtPercent, executed; result is its result.
    std::unique_ptr<TQueryStatement> Executed(const std::string& sql, TDataCursor*& result) {
        std::unique_ptr<TQueryStatement> s(new TQueryStatement(db.database.get()));
        s->SetAbortProgressCallback(this, OnProgress);
        s->PrepareStatement(sql);
        std::string plan;
        s->ExecuteStatement(result, 0, nullptr, nullptr, false, plan, false, false, false);
        return s;
    }

    // The rows of such a SELECT.
    std::vector<std::string> Rows(const std::string& sql) {
        TDataCursor* result = nullptr;
        std::unique_ptr<TQueryStatement> s = Executed(sql, result);
        return ResultLines(*result);
    }

    static bool OnProgress(void* c, uint16_t percent, bool&) {
        auto* self = static_cast<ReadLockTest*>(c);
        if (self->AtPercent) self->AtPercent(percent);
        return true;
    }

    TestDatabase db;
    int done[2] = {-1, -1};
    std::function<void(uint16_t)> AtPercent;
};

TEST_F(ReadLockTest, AShortSelectSeesOneStateOfTheTableWhileAWriterWaits) {
    SetStatementReadLockBound(60000);
    // Halfway through the SELECT another process updates the last rows, which the SELECT has not read
    // yet; it waits for the SELECT's end. So it does where the SELECT's own process has just written
    // to the table from the progress callback, through another cursor: that write has the table to
    // itself for its time only, and the SELECT holds its read lock again after it. Likewise once the
    // SELECT has asked its client something and had the answer: the locks it let go meanwhile are
    // held again.
    struct TCase {
        const char* what;
        bool ownWrite, asked;
    };
    for (const TCase& t : {TCase{"no write of its own", false, false}, TCase{"after a write of its own", true, false},
                           TCase{"after an answer of its client", false, true}}) {
        SCOPED_TRACE(t.what);
        AtPercent = nullptr;
        RunStatement(*db.database, "UPDATE Itens SET V = 0 WHERE V <> 0");
        pid_t writer = -1;
        bool writtenDuring = false;
        AtPercent = [&](uint16_t percent) {
            if (percent < 50 || writer >= 0) return;
            if (t.ownWrite) RunStatement(*db.database, "UPDATE Itens SET V = 2 WHERE Id = 1");
            if (t.asked) AskWithoutReadHold([] {});
            writer = ChildRuns(db.engine, db.folder.path, "UPDATE Itens SET V = 1 WHERE Id > 4900", done[1]);
            writtenDuring = Arrives(done[0], 400);
        };
        const std::vector<std::string> rows = Rows("SELECT Id, V FROM Itens");
        ASSERT_GE(writer, 0);
        EXPECT_FALSE(writtenDuring);
        ASSERT_EQ(rows.size(), static_cast<size_t>(kRows + 1));
        for (size_t i = 1; i < rows.size(); ++i) ASSERT_EQ(rows[i], std::to_string(i) + "|0") << "row " << i;
        // Once the SELECT has ended the writer gets in.
        EXPECT_EQ(ChildExitCode(writer), 0);
        char byte = 0;
        ASSERT_EQ(::read(done[0], &byte, 1), 1);
        AtPercent = nullptr;
        EXPECT_EQ(Rows("SELECT COUNT(*) AS n FROM Itens WHERE V = 1"), (std::vector<std::string>{"n", "100"}));
    }
}

TEST_F(ReadLockTest, ALongSelectLetsAWaitingWriterInAndReadsOnInItsWrites) {
    // Against a bound of 200 ms, each percent of rows takes a tenth of a second until the writer,
    // started early, has written: a SELECT that never lets it in holds it out for the ten seconds
    // the rows then take, long enough for a loaded machine's writer, and the rows read after its
    // write show it.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t writer = -1;
    int writtenAt = -1;
    AtPercent = [&](uint16_t percent) {
        if (percent >= 5 && writer < 0) {
            writer = ChildRuns(db.engine, db.folder.path, "UPDATE Itens SET V = 1 WHERE Id > 4900", done[1], ready[1]);
            // From here on the writer is polling for the table.
            EXPECT_TRUE(Arrives(ready[0], 60000));
        } else if (writer >= 0 && writtenAt < 0) {
            if (Arrives(done[0], 0))
                writtenAt = percent;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    };
    const std::vector<std::string> rows = Rows("SELECT Id, V FROM Itens");
    for (int fd : ready) ::close(fd);
    ASSERT_GE(writer, 0);
    EXPECT_EQ(ChildExitCode(writer), 0);
    EXPECT_GE(writtenAt, 5) << "the writer got in only after the SELECT";
    ASSERT_EQ(rows.size(), static_cast<size_t>(kRows + 1));
    for (size_t i = 1; i < rows.size(); ++i)
        ASSERT_EQ(rows[i], std::to_string(i) + (i > 4900 ? "|1" : "|0")) << "row " << i;
}

// One driving row joined to every row of a large table is held to the bound as a run of driving
// rows is: a writer of another process that starts waiting at that row gets in between two of its
// joined rows, and the joined rows read after its write show it.
TEST_F(ReadLockTest, OneDrivingRowWithALargeFanOutLetsAWaitingWriterIn) {
    MakeTable(*db.database, "Motor", {{"K", fldINTEGER}}, {{}}, {{100000}, {0}});
    SetStatementReadLockBound(1);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t writer = -1;
    // The first report comes at the second driving row, the one with every row of Itens.
    AtPercent = [&](uint16_t) {
        if (writer >= 0) return;
        // Prepared first: once the byte is sent, the writer is polling for the table at once.
        writer = ChildRuns(db.engine, db.folder.path, "UPDATE Itens SET V = 1 WHERE Id > 4900", -1, ready[1]);
        EXPECT_TRUE(Arrives(ready[0], 60000));
    };
    const std::vector<std::string> rows =
        Rows("SELECT Motor.K, Itens.Id, Itens.V FROM Motor LEFT OUTER JOIN Itens ON Itens.Id > Motor.K");
    for (int fd : ready) ::close(fd);
    ASSERT_GE(writer, 0);
    EXPECT_EQ(ChildExitCode(writer), 0);
    ASSERT_EQ(rows.size(), static_cast<size_t>(kRows + 2));
    EXPECT_EQ(rows[1], "100000|<null>|<null>");
    EXPECT_EQ(rows.back(), "0|5000|1") << "the writer waited for the end of the driving row";
}

// A statement run again finds the lock its last execution kept; a writer of another process gets in
// once the statements stop, and one of this process at once, and the next execution reads their rows.
TEST_F(ReadLockTest, AStatementRunAgainReadsWhatWritersWroteSinceItsLastExecution) {
    db.session->SetProgress(0);
    std::unique_ptr<TQueryStatement> select(new TQueryStatement(db.database.get()));
    select->PrepareStatement("SELECT V FROM Itens WHERE Id = 4999");
    auto value = [&] { return ExecutedLines(*select); };
    for (int i = 0; i < 3; ++i) ASSERT_EQ(value(), (std::vector<std::string>{"V", "0"}));
    const pid_t writer = ChildRuns(db.engine, db.folder.path, "UPDATE Itens SET V = 1 WHERE Id = 4999", done[1]);
    EXPECT_TRUE(Arrives(done[0], 5000)) << "the writer waited on a lock no statement uses";
    EXPECT_EQ(ChildExitCode(writer), 0);
    EXPECT_EQ(value(), (std::vector<std::string>{"V", "1"}));

    // Another database object of this process on the folder, whose writer would give up at once.
    db.engine->SetWriteLockRetries(0);
    TDataDirectory other(db.session.get(), "outro", db.folder.path, false);
    std::unique_ptr<TQueryStatement> update(new TQueryStatement(&other));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(value(), (std::vector<std::string>{"V", std::to_string(i + 1)}));
        TDataCursor* result = nullptr;
        std::string plan;
        update->PrepareStatement("UPDATE Itens SET V = " + std::to_string(i + 2) + " WHERE Id = 4999");
        EXPECT_NO_THROW(update->ExecuteStatement(result, 0, nullptr, nullptr, false, plan, false, false, false));
    }
    EXPECT_EQ(value(), (std::vector<std::string>{"V", "4"}));
}

// Right after a short statement its read lock is still held for the next one; a long one lets go of
// it at its end.
TEST_F(ReadLockTest, OnlyAShortStatementKeepsItsLockForTheNextOne) {
    // Locks of the lock file's map held right after an execution: all but the share lock every
    // opener holds.
    auto heldAfter = [&](const std::string& sql) {
        TDataCursor* result = nullptr;
        std::unique_ptr<TQueryStatement> s = Executed(sql, result);
        int n = 0;
        for (const auto& l : dbtest::ProcLocksOf(db.folder.path + "korvel.lck")) n += l.first != 0x4000000000000000;
        return n;
    };
    db.session->SetProgress(0);
    // A thread stalled for two reaper ticks (two milliseconds) sees the lock go meanwhile, and a
    // loaded machine's may be, again and again: tries for up to half a minute.
    bool kept = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!kept && std::chrono::steady_clock::now() < until)
        kept = heldAfter("SELECT V FROM Itens WHERE Id = 1") > 0;
    EXPECT_TRUE(kept);
    // About a tenth of a second of rows.
    db.session->SetProgress(100);
    AtPercent = [](uint16_t) { std::this_thread::sleep_for(std::chrono::milliseconds(1)); };
    EXPECT_EQ(heldAfter("SELECT Id, V FROM Itens"), 0);
}

// Another process updates two rows together again and again while this one runs a short statement
// back to back, taking its lock back each time: every execution sees both rows at one count, the
// counts never go back, the writer gets through, and the execution after it sees its last count.
TEST_F(ReadLockTest, StatementsBackToBackSeeEveryWriteOfAnotherProcessWhole) {
    db.session->SetProgress(0);
    constexpr int kWrites = 150;
    const pid_t writer = ForkSession(db.engine, db.folder.path, [&](TDataDirectory& d) {
        std::unique_ptr<TQueryStatement> st(new TQueryStatement(&d));
        st->PrepareStatement("UPDATE Itens SET V = V + 1 WHERE Id IN (2, 4999)");
        for (int i = 0; i < kWrites; ++i) {
            TDataCursor* result = nullptr;
            std::string plan;
            st->ExecuteStatement(result, 0, nullptr, nullptr, false, plan, false, false, false);
        }
    });
    ASSERT_GT(writer, 0);
    std::unique_ptr<TQueryStatement> select(new TQueryStatement(db.database.get()));
    select->PrepareStatement("SELECT Id, V FROM Itens WHERE Id IN (2, 4999) ORDER BY Id");
    // "2|n" and "4999|n": the count after the bar.
    auto countOf = [](const std::string& line) { return line.substr(line.find('|') + 1); };
    int last = 0, executions = 0, status = 0;
    bool ended = false;
    const auto start = std::chrono::steady_clock::now();
    while (!ended && std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) {
        const std::vector<std::string> rows = ExecutedLines(*select);
        ASSERT_EQ(rows.size(), 3u);
        ASSERT_EQ(countOf(rows[1]), countOf(rows[2])) << "a write seen half-way, after " << executions << " executions";
        const int count = std::stoi(countOf(rows[1]));
        ASSERT_GE(count, last) << "an older state read after a newer one";
        last = count;
        ++executions;
        ended = ::waitpid(writer, &status, WNOHANG) == writer;
    }
    if (!ended) ::waitpid(writer, &status, 0);
    EXPECT_TRUE(ended) << "the writer did not get through the statements";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::string n = std::to_string(kWrites);
    EXPECT_EQ(ExecutedLines(*select), (std::vector<std::string>{"Id|V", "2|" + n, "4999|" + n}));
}

}  // namespace
}  // namespace korvel::sqltest
