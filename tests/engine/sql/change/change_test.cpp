// INSERT, UPDATE and DELETE through the statement handle: the commit interval with an abort, a
// failure in the middle of an UPDATE, and the provider's parameterised statements inside and
// outside a caller's transaction.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/cursor/cursor.h"
#include "engine/core/files/file_registry.h"
#include "engine/core/tables/data_file.h"

#include "engine/sql/statement/statement.h"
#include "tests/engine/sql/fixture.h"
#include "tests/engine/sql/sql_test_util.h"

namespace korvel::sqltest {
namespace {

class ChangeTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(db.folder.path + "/private");
        db.session->SetPrivateDirectory(db.folder.path + "/private");
        std::vector<std::vector<Value>> rows;
        for (int32_t i = 1; i <= 100; ++i) rows.push_back({i, 0, std::string("N") + std::to_string(i)});
        MakeTable(*db.database, "Itens", {{"Id", fldINTEGER}, {"V", fldINTEGER}, {"Nome", fldSTRING, 20}}, {{1}}, rows);
        MakeTable(*db.database, "Curto", {{"Id", fldINTEGER}, {"S", fldSMALLINT}}, {{1}}, {});
    }

    // Runs a statement; parameters as integers (NULL for none) and texts.
    int32_t Run(const std::string& sql, const std::vector<Value>& params = {}) {
        std::unique_ptr<TQueryStatement> s(new TQueryStatement(db.database.get()));
        s->SetAbortProgressCallback(this, OnAbort);
        s->PrepareStatement(sql);
        std::vector<TFieldDefinition> defs(params.size());
        std::vector<const TFieldDefinition*> pointers;
        std::vector<uint8_t> record;
        for (size_t i = 0; i < params.size(); ++i) {
            TFieldDefinition& d = defs[i];
            d.Offset = static_cast<uint16_t>(record.size());
            if (const auto* n = std::get_if<int32_t>(&params[i])) {
                d.DataType = fldINTEGER;
                d.DataSize = 4;
                record.push_back(1);
                record.insert(record.end(), reinterpret_cast<const uint8_t*>(n), reinterpret_cast<const uint8_t*>(n) + 4);
            } else if (const auto* t = std::get_if<std::string>(&params[i])) {
                d.DataType = fldSTRING;
                d.DataSize = static_cast<uint16_t>(t->size() + 1);
                record.push_back(1);
                record.insert(record.end(), t->begin(), t->end());
                record.push_back(0);
            }
            pointers.push_back(&d);
        }
        TDataCursor* result = nullptr;
        std::string plan;
        s->ExecuteStatement(result, static_cast<uint16_t>(params.size()), pointers.data(), record.data(), false, plan,
                            false, false, false);
        return s->RowsAffected();
    }

    std::vector<std::string> Rows(const std::string& sql) {
        std::unique_ptr<TQueryStatement> s(new TQueryStatement(db.database.get()));
        s->PrepareStatement(sql);
        TDataCursor* result = nullptr;
        std::string plan;
        s->ExecuteStatement(result, 0, nullptr, nullptr, false, plan, false, false, false);
        return ResultLines(*result);
    }

    static bool OnAbort(void* c, uint16_t percent, bool& abort) {
        auto* self = static_cast<ChangeTest*>(c);
        if (self->AbortAt > 0 && percent >= self->AbortAt) abort = true;
        if (self->AtPercent) self->AtPercent(percent);
        return true;
    }

    TestDatabase db;
    uint16_t AbortAt = 0;
    std::function<void(uint16_t)> AtPercent;
};

// In a child process with its own files: locks the record of Itens at the given position (from 1)
// and, when release is a pipe, holds the lock until a byte arrives on it. The child's exit code:
// 0 when the lock failed with 10258, 1 when it was taken, 2 on anything else.
pid_t ChildLocksRow(TDataEngine* engine, const std::string& folder, int32_t position, int ready = -1,
                    int release = -1) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    int code = 2;
    try {
        GetFileRegistry().ForgetInheritedFiles();
        TDataSession s(engine);
        s.SetLockRetries(2);
        s.SetLockWait(1);
        TDataDirectory d(&s, "outro", folder + "/", false);
        TDataCursor c(d);
        c.SetTableName("Itens");
        c.OpenCursor();
        c.SetToBegin();
        std::vector<uint8_t> r(c.RecordSize(), 0);
        for (int32_t i = 0; i < position; ++i) c.GetNextRecord(r.data());
        try {
            c.LockRecord();
            code = 1;
        } catch (const EEngineError& e) {
            code = e.ErrorCode == 10258 ? 0 : 2;
        }
        char byte = 0;
        if (ready >= 0 && ::write(ready, &byte, 1) != 1) code = 2;
        if (release >= 0 && ::read(release, &byte, 1) != 1) code = 2;
        if (code == 1) c.UnlockRecord();
        c.CloseCursor(false);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "child: %s\n", e.what());
        code = 2;
    }
    ::_exit(code);
}

int ExitCode(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return 3;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 3;
}

TEST_F(ChangeTest, AnAbortKeepsTheRowsOfTheLastIntermediateCommit) {
    // One progress step per row of the 100: the abort comes before the 26th row.
    db.session->SetProgress(100);
    AbortAt = 26;
    EXPECT_EQ(Run("UPDATE Itens SET V = V + 1 COMMIT INTERVAL 10"), 20);
    EXPECT_EQ(Rows("SELECT COUNT(*) AS n FROM Itens WHERE V = 1"), (std::vector<std::string>{"n", "20"}));
    EXPECT_EQ(Run("DELETE FROM Itens WHERE V = 0 COMMIT INTERVAL 10"), 20);
    EXPECT_EQ(Rows("SELECT COUNT(*) AS n FROM Itens"), (std::vector<std::string>{"n", "80"}));
    // An interval of 0 commits only at the end: the abort keeps nothing.
    EXPECT_EQ(Run("UPDATE Itens SET V = 5 COMMIT INTERVAL 0"), 0);
    EXPECT_EQ(Rows("SELECT COUNT(*) AS n FROM Itens WHERE V = 5"), (std::vector<std::string>{"n", "0"}));
    AbortAt = 0;
    EXPECT_EQ(Run("UPDATE Itens SET V = 5 COMMIT INTERVAL 7"), 80);
    EXPECT_EQ(Rows("SELECT COUNT(*) AS n FROM Itens WHERE V = 5"), (std::vector<std::string>{"n", "80"}));
}

TEST_F(ChangeTest, AFailureInTheMiddleOfAnUpdateRollsBackItsRows) {
    for (int32_t i = 1; i <= 40; ++i) Run("INSERT INTO Curto VALUES (?, 0)", {i});
    // Row 33 gives 33000, which a smallint cannot hold: nothing of the statement stays.
    try {
        Run("UPDATE Curto SET S = Id * 1000");
        ADD_FAILURE() << "no error";
    } catch (const EEngineError& e) {
        EXPECT_EQ(ErrorText(e), "SQL execution error - Internal error: type mismatch between column S and constant "
                                "value Id * 1000 in UPDATE statement");
    }
    EXPECT_EQ(Rows("SELECT COUNT(*) AS n FROM Curto WHERE S = 0"), (std::vector<std::string>{"n", "40"}));
    // With a key violation on the way the same holds for INSERT ... SELECT.
    EXPECT_THROW(Run("INSERT INTO Curto SELECT Id + 30, 1 FROM Itens"), EEngineError);
    EXPECT_EQ(Rows("SELECT COUNT(*) AS n FROM Curto"), (std::vector<std::string>{"n", "40"}));
}

TEST_F(ChangeTest, AnotherProcessMeetsTheLocksOfTheRowsAStatementWrites) {
    db.session->SetLockRetries(2);
    db.session->SetLockWait(1);
    // While another process holds row 50, a statement that does not touch it still runs, and one
    // that does fails with the record-lock error and leaves nothing.
    int ready[2], release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t holder = ChildLocksRow(db.engine, db.folder.path, 50, ready[1], release[0]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    EXPECT_EQ(Run("UPDATE Itens SET V = 1 WHERE Id < 40"), 39);
    EXPECT_EQ(Run("DELETE FROM Itens WHERE Id > 90"), 10);
    try {
        Run("UPDATE Itens SET V = 2");
        ADD_FAILURE() << "no error";
    } catch (const EEngineError& e) {
        EXPECT_EQ(e.ErrorCode, 10258);
    }
    EXPECT_EQ(Rows("SELECT V, COUNT(*) AS n FROM Itens GROUP BY V"),
              (std::vector<std::string>{"V|n", "0|51", "1|39"}));
    ASSERT_EQ(::write(release[1], &byte, 1), 1);
    EXPECT_EQ(ExitCode(holder), 1);
    for (int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);

    // Halfway through a statement no other process can lock a row, written or not; once it has
    // ended it can.
    db.session->SetProgress(100);
    int during = -1;
    AtPercent = [&](uint16_t percent) {
        if (percent >= 50 && during < 0) during = ExitCode(ChildLocksRow(db.engine, db.folder.path, 80));
    };
    EXPECT_EQ(Run("UPDATE Itens SET V = 3"), 90);
    EXPECT_EQ(during, 0);
    during = -1;
    EXPECT_EQ(Run("DELETE FROM Itens WHERE Id < 20"), 19);
    EXPECT_EQ(during, 0);
    AtPercent = nullptr;
    EXPECT_EQ(ExitCode(ChildLocksRow(db.engine, db.folder.path, 10)), 1);
    EXPECT_EQ(Rows("SELECT COUNT(*) AS n FROM Itens WHERE V = 3"), (std::vector<std::string>{"n", "71"}));
}

TEST_F(ChangeTest, TheProviderStatementsCountTheirRowsInsideAndOutsideATransaction) {
    EXPECT_EQ(Run("INSERT INTO Itens (Id, V, Nome) VALUES (?, ?, ?)", {101, 7, std::string("NOVO")}), 1);
    EXPECT_EQ(Run("UPDATE Itens SET Nome = ?, V = V + 1 WHERE Id = ?", {std::string("MUDADO"), 101}), 1);
    EXPECT_EQ(Rows("SELECT Id, V, Nome FROM Itens WHERE Id = 101"), (std::vector<std::string>{"Id|V|Nome", "101|8|MUDADO"}));
    EXPECT_EQ(Run("DELETE FROM Itens WHERE Id = ?", {101}), 1);
    EXPECT_EQ(Run("DELETE FROM Itens WHERE Id = ?", {101}), 0);

    // In the caller's transaction the rows are counted as written; its rollback undoes them all.
    db.database->StartTransaction(false, nullptr);
    EXPECT_EQ(Run("INSERT INTO Itens (Id, V, Nome) VALUES (?, ?, ?)", {102, 1, std::string("T")}), 1);
    EXPECT_EQ(Run("UPDATE Itens SET V = 9 WHERE Id <= ?", {10}), 10);
    EXPECT_EQ(Run("DELETE FROM Itens WHERE Id = ?", {5}), 1);
    db.database->RollbackTransaction(false);
    EXPECT_EQ(Rows("SELECT COUNT(*) AS n, SUM(V) AS v FROM Itens"), (std::vector<std::string>{"n|v", "100|0"}));

    db.database->StartTransaction(false, nullptr);
    EXPECT_EQ(Run("UPDATE Itens SET V = 9 WHERE Id <= ?", {10}), 10);
    db.database->CommitTransaction(false, true, false);
    EXPECT_EQ(Rows("SELECT COUNT(*) AS n, SUM(V) AS v FROM Itens"), (std::vector<std::string>{"n|v", "100|90"}));
}

// The caller's transaction spans every row of a statement, however many: no commit every interval
// rows, so a rollback undoes all of it (the engine's small buffer makes the interval 100 or so rows).
TEST_F(ChangeTest, ACallersRollbackUndoesStatementsLongerThanTheCommitInterval) {
    const int32_t size = db.engine->MaxDataBufferSize();
    db.engine->SetMaxDataBufferSize(4096);
    for (int32_t i = 101; i <= 1000; ++i) Run("INSERT INTO Itens (Id, V, Nome) VALUES (?, 0, 'N')", {i});
    db.database->StartTransaction(false, nullptr);
    EXPECT_EQ(Run("UPDATE Itens SET V = 1"), 1000);
    db.database->RollbackTransaction(false);
    EXPECT_EQ(Rows("SELECT COUNT(*) AS n FROM Itens WHERE V = 0"), (std::vector<std::string>{"n", "1000"}));
    db.database->StartTransaction(false, nullptr);
    EXPECT_EQ(Run("DELETE FROM Itens WHERE Id > 10"), 990);
    db.database->RollbackTransaction(false);
    EXPECT_EQ(Rows("SELECT COUNT(*) AS n FROM Itens"), (std::vector<std::string>{"n", "1000"}));
    db.engine->SetMaxDataBufferSize(size);
}

// Prepared once, executed with integer parameters: the provider's way with INSERT and UPDATE.
class TPreparedChange {
public:
    TPreparedChange(TDataDirectory& database, const std::string& sql) : FStatement(new TQueryStatement(&database)) {
        FStatement->PrepareStatement(sql);
    }
    int32_t Run(std::vector<int32_t> values) {
        std::vector<TFieldDefinition> defs(values.size());
        std::vector<const TFieldDefinition*> pointers;
        std::vector<uint8_t> record;
        for (size_t i = 0; i < values.size(); ++i) {
            defs[i].DataType = fldINTEGER;
            defs[i].DataSize = 4;
            defs[i].Offset = static_cast<uint16_t>(record.size());
            record.push_back(1);
            const auto* bytes = reinterpret_cast<const uint8_t*>(&values[i]);
            record.insert(record.end(), bytes, bytes + 4);
            pointers.push_back(&defs[i]);
        }
        TDataCursor* result = nullptr;
        std::string plan;
        FStatement->ExecuteStatement(result, static_cast<uint16_t>(values.size()), pointers.data(), record.data(),
                                     false, plan, false, false, false);
        return FStatement->RowsAffected();
    }

private:
    std::unique_ptr<TQueryStatement> FStatement;
};

// Two processes take turns on one table, each with its statements prepared once: a one-row INSERT
// (its own commit) right after the other process's writes, then an UPDATE by key of the row the
// other process inserted on its last turn.
// Each write lands on the table as the other process left it: no appended row takes the place of
// another, and every UPDATE finds the row just inserted elsewhere.
TEST_F(ChangeTest, TwoProcessesTakingTurnsSeeEachOnesOneRowCommits) {
    constexpr int32_t kTurns = 12;
    int toChild[2], toParent[2];
    ASSERT_EQ(::pipe(toChild), 0);
    ASSERT_EQ(::pipe(toParent), 0);
    // Turn t of a process: insert its row t, then mark the other's last row (its own rows count
    // from first, the other's from other).
    auto takeTurns = [](TDataDirectory& database, int32_t first, int32_t other, bool startsFirst, int in,
                        int out) -> std::string {
        TPreparedChange insert(database, "INSERT INTO Itens (Id, V, Nome) VALUES (?, 0, 'x')");
        TPreparedChange mark(database, "UPDATE Itens SET V = ? WHERE Id = ?");
        char byte = 0;
        for (int32_t t = 0; t < kTurns; ++t) {
            if ((t > 0 || !startsFirst) && ::read(in, &byte, 1) != 1) return "no turn " + std::to_string(t);
            if (insert.Run({first + t}) != 1) return "row " + std::to_string(first + t) + " not inserted";
            if (!startsFirst || t > 0) {
                const int32_t theirs = other + t - (startsFirst ? 1 : 0);
                if (mark.Run({first, theirs}) != 1) return "row " + std::to_string(theirs) + " not found";
            }
            if (::write(out, &byte, 1) != 1) return "no hand-over";
        }
        // The one who began waits for the other's last turn.
        if (startsFirst && ::read(in, &byte, 1) != 1) return "no last turn";
        return std::string();
    };
    const pid_t child = ::fork();
    if (child == 0) {
        std::string failure;
        ::close(toChild[1]);
        ::close(toParent[0]);
        try {
            GetFileRegistry().ForgetInheritedFiles();
            TDataSession session(db.engine);
            TDataDirectory other(&session, "outro", db.folder.path + "/", false);
            failure = takeTurns(other, 2000, 1000, false, toChild[0], toParent[1]);
        } catch (const std::exception& e) {
            failure = e.what();
        }
        if (!failure.empty()) std::fprintf(stderr, "child: %s\n", failure.c_str());
        ::_exit(failure.empty() ? 0 : 1);
    }
    ASSERT_GT(child, 0);
    // Each end only in the process that uses it: a peer that stops ends the other's wait.
    ::close(toChild[0]);
    ::close(toParent[1]);
    EXPECT_EQ(takeTurns(*db.database, 1000, 2000, true, toParent[0], toChild[1]), "");
    ::close(toChild[1]);
    ::close(toParent[0]);
    EXPECT_EQ(ExitCode(child), 0);
    // Every row of the parent was marked by the child (V 2000), the child's but its last by the parent.
    EXPECT_EQ(Rows("SELECT V, COUNT(*) AS n FROM Itens WHERE Id > 100 GROUP BY V"),
              (std::vector<std::string>{"V|n", "0|1", "1000|11", "2000|12"}));
    EXPECT_EQ(Rows("SELECT COUNT(*) AS n FROM Itens"), (std::vector<std::string>{"n", "124"}));
}

// An UPDATE of every tenth row of a table far larger than its cache changes those records' bytes
// in the data file and no others (the rows between them may go out with them, unchanged).
TEST_F(ChangeTest, AnUpdateOfEveryTenthRowChangesOnlyThoseRecordsOnDisk) {
    constexpr int32_t kRows = 20000;
    std::vector<std::vector<Value>> rows;
    for (int32_t i = 1; i <= kRows; ++i) rows.push_back({i, i % 10 == 3 ? 0 : 1, std::string("N") + std::to_string(i)});
    MakeTable(*db.database, "Muitos", {{"Id", fldINTEGER}, {"V", fldINTEGER}, {"Nome", fldSTRING, 20}}, {{1}}, rows);
    const auto bytes = [&] {
        std::ifstream in(db.folder.path + "/Muitos.dat", std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const std::vector<uint8_t> before = bytes();
    ASSERT_GE(before.size(), static_cast<size_t>(kTableHeaderSize));
    const TDataHeader h = UnpackDataHeader(before.data());
    EXPECT_EQ(Run("UPDATE Muitos SET V = 7 WHERE V = 0"), kRows / 10);
    const std::vector<uint8_t> after = bytes();
    ASSERT_EQ(after.size(), before.size());
    // Records are in the order appended: record n holds row n.
    const size_t first = kTableHeaderSize + static_cast<size_t>(kFieldDefinitionSize) * h.FieldCount;
    std::vector<int32_t> changed;
    for (size_t k = first; k < before.size(); ++k)
        if (before[k] != after[k] && (changed.empty() || changed.back() != static_cast<int32_t>((k - first) / h.RecordLength) + 1))
            changed.push_back(static_cast<int32_t>((k - first) / h.RecordLength) + 1);
    ASSERT_EQ(changed.size(), static_cast<size_t>(kRows / 10));
    for (int32_t n : changed) ASSERT_EQ(n % 10, 3) << "record " << n;
    EXPECT_EQ(Rows("SELECT V, COUNT(*) AS n FROM Muitos GROUP BY V"),
              (std::vector<std::string>{"V|n", "1|" + std::to_string(kRows - kRows / 10), "7|" + std::to_string(kRows / 10)}));
}

}  // namespace
}  // namespace korvel::sqltest
