// Statements run by the server for the engine's remote statement: the reports of a running
// statement reach the hooks the caller set (progress that may stop the work, progress, steps, log
// lines, questions about lost records), and a result saved into "Memory" lands in the client
// session's own in-memory database.
#include <algorithm>

#include "engine/core/remote/remote_statement.h"
#include "tests/engine/server/database_fixture.h"

namespace korvel {
namespace {

using StatementReportsTest = servertest::DatabaseServerTest;
using vermana_test::ErrorCodeOf;

// Runs one statement on the database.
void Execute(TRemoteDatabase& db, const std::string& sql) {
    TRemoteStatement s(db);
    s.Prepare(sql);
    s.Execute();
}

int32_t Count(TRemoteDatabase& db, const std::string& table) {
    TRemoteStatement s(db);
    s.Prepare("SELECT COUNT(*) FROM " + table);
    s.Execute();
    std::vector<uint8_t> record(s.ResultSet()->RecordSize(), 0);
    s.ResultSet()->SetToBegin();
    if (s.ResultSet()->GetNextRecord(record.data()) != 0) return -1;
    const TFieldDefinition& d = *s.ResultSet()->GetFieldDefinition(1);
    int32_t n = 0;
    std::memcpy(&n, record.data() + d.Offset + 1, 4);
    return n;
}

class StatementReports : public StatementReportsTest {
protected:
    void SetUp() override {
        StatementReportsTest::SetUp();
        session = RemoteSession();
        shop = std::make_unique<TRemoteDatabase>(*session, "shop");
        // Forty lines, every name twice.
        for (int32_t i = 1; i <= 40; ++i)
            Execute(*shop, "INSERT INTO lines (ID, Name) VALUES (" + std::to_string(i) + ", 'n" + std::to_string(i % 20) +
                           "')");
    }
    std::unique_ptr<TRemoteSession> session;
    std::unique_ptr<TRemoteDatabase> shop;
};

TEST_F(StatementReports, ReadingAndChangingRowsReportProgressThatMayStopThem) {
    TRemoteStatement select(*shop);
    std::vector<uint16_t> percents;
    bool stop = false;
    select.Reports().AbortProgress = [&](uint16_t percent, bool& abort) {
        percents.push_back(percent);
        abort = stop;
    };
    select.Prepare("SELECT ID, Name FROM lines WHERE ID > 0");
    select.Execute();
    EXPECT_EQ(select.RowsAffected(), 40);
    ASSERT_GE(percents.size(), 2u);
    EXPECT_EQ(percents.back(), 100);
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    // Stopped at the first report, the result holds what was read until then.
    stop = true;
    percents.clear();
    select.Execute();
    EXPECT_EQ(percents.size(), 1u);
    EXPECT_LT(select.RowsAffected(), 40);

    // A change is stopped the same way; the session goes on.
    TRemoteStatement update(*shop);
    int reports = 0;
    update.Reports().AbortProgress = [&](uint16_t, bool& abort) {
        ++reports;
        abort = true;
    };
    update.Prepare("UPDATE lines SET Name = 'x'");
    update.Execute();
    EXPECT_GE(reports, 1);
    EXPECT_LT(update.RowsAffected(), 40);
    EXPECT_EQ(Count(*shop, "lines WHERE Name = 'x'"), update.RowsAffected());
    // Without a hook no report is asked for and the statement runs to its end.
    TRemoteStatement quiet(*shop);
    quiet.Prepare("UPDATE lines SET Name = 'y'");
    quiet.Execute();
    EXPECT_EQ(quiet.RowsAffected(), 40);
}

TEST_F(StatementReports, DefinitionAndMaintenanceStatementsReportTheirOwnKinds) {
    // An index build asks about the records it would lose; "no" keeps them and fails.
    std::vector<std::string> questions;
    bool keep = true;
    auto build = [&] {
        TRemoteStatement s(*shop);
        std::vector<uint16_t> percents;
        s.Reports().Progress = [&](uint16_t percent) { percents.push_back(percent); };
        s.Reports().DataLost = [&](uint8_t cause, const std::string&, bool& doContinue, bool& stopAsking) {
            questions.push_back("cause " + std::to_string(cause));
            doContinue = !keep;
            stopAsking = true;
        };
        s.Prepare("CREATE UNIQUE INDEX ByName ON lines (Name)");
        s.Execute();
        return percents;
    };
    EXPECT_NE(ErrorCodeOf([&] { build(); }), 0);
    EXPECT_EQ(questions, std::vector<std::string>{"cause 1"});
    EXPECT_EQ(Count(*shop, "lines"), 40);
    // Without the hook nothing is asked and nothing lost.
    {
        TRemoteStatement s(*shop);
        s.Prepare("CREATE UNIQUE INDEX ByName ON lines (Name)");
        EXPECT_NE(ErrorCodeOf([&] { s.Execute(); }), 0);
        EXPECT_EQ(Count(*shop, "lines"), 40);
    }
    keep = false;
    questions.clear();
    const std::vector<uint16_t> percents = build();
    EXPECT_EQ(questions.size(), 1u);  // asked once, then told to stop asking
    EXPECT_EQ(Count(*shop, "lines"), 20);
    ASSERT_FALSE(percents.empty());
    EXPECT_EQ(percents.back(), 100);

    // A verification reports its steps and its log lines.
    TRemoteStatement verify(*shop);
    std::vector<std::string> steps, lines;
    verify.Reports().SteppedProgress = [&](const std::string& step, uint16_t) {
        if (steps.empty() || steps.back() != step) steps.push_back(step);
    };
    verify.Reports().Log = [&](const std::string& line) { lines.push_back(line); };
    verify.Prepare("VERIFY TABLE lines");
    verify.Execute();
    EXPECT_FALSE(steps.empty());
    EXPECT_FALSE(lines.empty());
    // An optimisation reports plain progress.
    TRemoteStatement optimize(*shop);
    std::vector<uint16_t> optimized;
    optimize.Reports().Progress = [&](uint16_t percent) { optimized.push_back(percent); };
    optimize.Prepare("OPTIMIZE TABLE lines");
    optimize.Execute();
    ASSERT_FALSE(optimized.empty());
    EXPECT_EQ(optimized.back(), 100);
}

TEST_F(StatementReports, AResultSavedIntoMemoryIsTheSessionsOwn) {
    TRemoteStatement select(*shop);
    select.Prepare("SELECT ID, Name FROM lines WHERE ID <= 5");
    select.Execute();
    std::vector<uint16_t> percents;
    select.Reports().Progress = [&](uint16_t percent) { percents.push_back(percent); };
    // Saved before the client opened "Memory" itself, and after.
    select.SaveResultToTable("Memory", "firstfive");
    ASSERT_FALSE(percents.empty());
    EXPECT_EQ(percents.back(), 100);
    TRemoteDatabase memory(*session, "Memory");
    EXPECT_TRUE(memory.DataTableExists("firstfive"));
    EXPECT_EQ(Count(memory, "firstfive"), 5);
    select.SaveResultToTable("memory", "again");
    EXPECT_EQ(Count(memory, "again"), 5);

    // Another client's "Memory" and the engine's own in-memory database do not have them.
    auto other = RemoteSession();
    TRemoteDatabase theirs(*other, "Memory");
    EXPECT_FALSE(theirs.DataTableExists("firstfive"));
    TDataSession* local = engine().StartDataSession();
    auto* engineMemory = static_cast<TDataDirectory*>(local->OpenDataDirectory("Memory", "", false, true, true));
    EXPECT_FALSE(engineMemory->DataTableExists("firstfive", false, false));
    local->CloseDataDirectory(engineMemory, true);
    engine().CloseDataSession(local);

    // The statement's own database by an empty name; a database the user may not use, never.
    select.SaveResultToTable("", "firstfive");
    EXPECT_EQ(Count(*shop, "firstfive"), 5);
    EXPECT_EQ(ErrorCodeOf([&] { select.SaveResultToTable("nowhere", "x"); }), KORVEL_REMOTENODB);
}

}  // namespace
}  // namespace korvel
