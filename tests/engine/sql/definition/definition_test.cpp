// Definition statements through the statement handle: the definitions ALTER TABLE prepares, and
// the data-loss reports of alterations and index builds, which go to the statement's callback and
// without one stop the work and keep the table.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/cursor/cursor.h"
#include "engine/core/restructure/alter_table.h"
#include "engine/sql/definition/definition.h"
#include "engine/sql/statement/statement.h"
#include "tests/engine/core/maintenance/old_tables.h"
#include "tests/engine/sql/sql_test_util.h"

namespace korvel::sqltest {
namespace {

// Runs SQL text through prepared statements on a throwaway database and checks the outcome by
// reading structure, files, cursors or error texts back. Prepared parses a statement and binds it
// to the fixture's database, Execute runs it, and Run does both for setup steps. Tests that need
// callbacks keep the statement from Prepared, set the callback on it and only then call Execute.
// Callbacks share state with a test through the client data pointer, which must outlive the
// execution. The fixture is built anew for each test, so tables named t in different tests never
// meet.
class DefinitionTest : public ::testing::Test {
protected:
    // The statement keeps working on the fixture's database, so it must be destroyed before the
    // fixture; a local in the test body is. Errors found while preparing leave here as
    // EEngineError, which some tests rely on.
    std::unique_ptr<TQueryStatement> Prepared(const std::string& sql) {
        std::unique_ptr<TQueryStatement> s(new TQueryStatement(db.database.get()));
        s->PrepareStatement(sql);
        return s;
    }
    // Can be called repeatedly on one statement, since it prepares nothing itself. The result
    // cursor and plan are required arguments that these tests ignore.
    static void Execute(TQueryStatement& s) {
        TDataCursor* result = nullptr;
        std::string plan;
        s.ExecuteStatement(result, 0, nullptr, nullptr, false, plan, false, false, false);
    }
    void Run(const std::string& sql) { Execute(*Prepared(sql)); }
    // A table t (a INTEGER, s VARCHAR(10)) with the rows given as "a;s" lines.
    void MakeTable(const std::vector<std::string>& rows) {
        Run("CREATE TABLE t (a INTEGER, s VARCHAR(10))");
        // The stream is a temporary, destroyed at the end of this statement, so the file is
        // flushed and closed before the import below opens it. The rows "1;um" and "2;dois" become
        // two lines ending in CR LF.
        std::ofstream(db.folder.path + "rows.txt") << [&] {
            std::string text;
            for (const std::string& row : rows) text += row + "\r\n";
            return text;
        }();
        Run("IMPORT TABLE t FROM \"" + db.folder.path + "rows.txt\" DELIMITER ';'");
    }
    // Gives the numeric data type as text, or "none" when the column is missing. The statement is
    // prepared but never executed, so asking does not change the table.
    std::string FieldType(const std::string& name) {
        auto s = Prepared("ALTER TABLE t DESCRIPTION ''");  // preparation reads the table's structure
        for (const auto& f : s->DataQuery()->Definition->Fields)
            if (f.FieldName == name) return std::to_string(f.DataType);
        return "none";
    }

    TestDatabase db;
};

// What OnLost shares with a test: the causes received, in order, and the answer to give each time.
// The default answer lets the work go on.
struct LostCalls {
    std::vector<uint8_t> Causes;
    bool Continue = true;
};

// The return value is the same either way; the decision to go on or stop travels through
// doContinue.
bool OnLost(void* clientData, uint8_t cause, const std::string&, bool& doContinue, bool&) {
    auto* calls = static_cast<LostCalls*>(clientData);
    calls->Causes.push_back(cause);
    doContinue = calls->Continue;
    return true;
}

TEST_F(DefinitionTest, AnAddedColumnTakesANumberAboveEveryOtherWhereverItGoes) {
    Run("CREATE TABLE t (a INTEGER, b INTEGER, c INTEGER)");
    // AT sets the position in the list, while FieldNum says which field it is. The table has 1 to
    // 3, so the new columns take 4 and 5; the 3 of the dropped c is not reused, although c is gone
    // from the result.
    auto s = Prepared("ALTER TABLE t DROP c, ADD d INTEGER AT 1, ADD e INTEGER AT 2");
    std::vector<std::string> fields;
    for (const auto& f : s->DataQuery()->Definition->Fields) fields.push_back(f.FieldName + "#" + std::to_string(f.FieldNum));
    EXPECT_EQ(fields, (std::vector<std::string>{"d#4", "e#5", "a#1", "b#2"}));
    EXPECT_TRUE(s->DataQuery()->StructureAltered);
}

// Every rewrite numbers the fields by position again: a prepared alteration run a second time
// starts from the table as it is then, not from the numbers it had at preparation.
TEST_F(DefinitionTest, APreparedAlterationRunTwiceLeavesEveryValueInItsColumn) {
    MakeTable({"1;um", "2;dois"});
    // The first run turns the order a, s into s, a, so the second run meets a table whose numbers
    // differ from those seen at preparation.
    auto s = Prepared("ALTER TABLE t REDEFINE s AT 1");
    Execute(*s);
    Execute(*s);
    // IF NOT EXISTS lets the second run succeed, as n is already there. The final order is n, s,
    // a, hence export lines with an empty n first, such as ;"um";1.
    auto add = Prepared("ALTER TABLE t ADD IF NOT EXISTS n INTEGER AT 1");
    Execute(*add);
    Execute(*add);
    Run("EXPORT TABLE t TO \"" + db.folder.path + "out.txt\" DELIMITER ';'");
    // Binary mode keeps the CR LF pairs, which the comparison below includes.
    std::ifstream in(db.folder.path + "out.txt", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, ";\"um\";1\r\n;\"dois\";2\r\n");
}

TEST_F(DefinitionTest, AnAlterationThatWouldLoseValuesStopsWithoutACallbackAndAsksWithOne) {
    // "12" converts to an integer and "abc" does not, so exactly one loss is reported further
    // down.
    MakeTable({"1;12", "2;abc"});
    auto s = Prepared("ALTER TABLE t REDEFINE s INTEGER");
    try {
        Execute(*s);
        ADD_FAILURE() << "no error";
    } catch (const EEngineError& e) {
        EXPECT_EQ(ErrorText(e), "SQL execution error - The table t was not altered: records could not be carried "
                                "across without losing data");
    }
    EXPECT_EQ(FieldType("s"), "1");  // still a string

    LostCalls calls;
    s = Prepared("ALTER TABLE t REDEFINE s INTEGER");
    s->SetDataLostCallback(&calls, OnLost);
    Execute(*s);
    EXPECT_EQ(calls.Causes, (std::vector<uint8_t>{dlFieldConversion}));
    EXPECT_EQ(FieldType("s"), "6");
}

// Two of the three rows share a = 1, so the unique index can keep only one of them. The three
// attempts cover no callback, a callback that says stop and one that says continue.
TEST_F(DefinitionTest, AUniqueIndexOverDuplicatesIsRefusedUnlessTheCallbackLetsTheRecordGo) {
    MakeTable({"1;x", "1;y", "2;z"});
    EXPECT_THROW(Run("CREATE UNIQUE INDEX u ON t (a)"), EEngineError);
    // A fresh preparation reads the structure again, showing that the failed build left no index
    // behind.
    EXPECT_EQ(Prepared("ALTER TABLE t DESCRIPTION ''")->DataQuery()->Definition->IndexCount, 0);
    LostCalls calls;
    calls.Continue = false;
    auto s = Prepared("CREATE UNIQUE INDEX u ON t (a)");
    s->SetDataLostCallback(&calls, OnLost);
    EXPECT_THROW(Execute(*s), EEngineError);
    EXPECT_EQ(calls.Causes, (std::vector<uint8_t>{dlKeyViolation}));
    calls.Continue = true;
    s = Prepared("CREATE UNIQUE INDEX u ON t (a)");
    s->SetDataLostCallback(&calls, OnLost);
    Execute(*s);
    s = Prepared("EMPTY TABLE t");
    Execute(*s);
    // Emptying the table counts the rows it held: 3 less the one given up for the index makes 2.
    EXPECT_EQ(s->RowsAffected(), 2);
}

TEST_F(DefinitionTest, AnEncryptedTableOpensOnlyWithItsPasswordAndAnAlterationKeepsIt) {
    Run("CREATE TABLE t (a INTEGER ENCRYPTED WITH 'segredo')");  // the creator's session learns it
    Run("ALTER TABLE t ADD b INTEGER");
    // Without this the session would still hold the password and the open below would succeed. The
    // ALTER TABLE above had to come first, as it needs the password too.
    db.session->DeletePassword("segredo");
    auto* cursor = new TDataCursor(*db.database);
    cursor->SetTableName("t");
    EXPECT_THROW(cursor->OpenCursor(), EEngineError);
    db.session->AddPassword("segredo");
    // The same cursor is used again after its failed open; only the session's passwords have
    // changed.
    cursor->OpenCursor();
    EXPECT_TRUE(cursor->Encrypted());
    EXPECT_EQ(cursor->FieldCount(), 2);
    cursor->CloseCursor(false);
    delete cursor;
}

TEST_F(DefinitionTest, AColumnsListLongerThanATableCanBeIsRefused) {
    MakeTable({"1;x"});
    std::string columns = "a";
    // Starting from "a", 1023 repeats make exactly 1024 names, which is accepted; the extra ", a"
    // below makes 1025. Repeating columns reaches the limit with a table of just two.
    for (int i = 1; i < 1024; ++i) columns += ", s";
    const std::string file = "\"" + db.folder.path + "cols.txt\"";
    Run("EXPORT TABLE t TO " + file + " COLUMNS (" + columns + ")");
    try {
        Run("EXPORT TABLE t TO " + file + " COLUMNS (" + columns + ", a)");
        ADD_FAILURE() << "no error";
    } catch (const EEngineError& e) {
        EXPECT_EQ(ErrorText(e), "SQL execution error - Maximum number of columns (1024) exceeded");
    }
}

// Definition records have room for 31 indexes besides the text index and 128 key columns each.
TEST_F(DefinitionTest, MoreIndexesOrKeyColumnsThanTheDefinitionsHoldAreRefused) {
    // Only prepares, so the limits are shown to be enforced before execution. No table is created
    // either, which lets every statement here use the name t.
    auto error = [&](const std::string& sql) {
        try {
            Prepared(sql);
        } catch (const EEngineError& e) {
            return ErrorText(e);
        }
        return std::string("no error");
    };
    std::string columns = "c0 INTEGER PRIMARY KEY";
    // Adds c1 to c30, so with the primary key there are 31 indexes. The 30 in the message counts
    // those besides the primary key, and c31 is one too many.
    for (int i = 1; i < 31; ++i) columns += ", c" + std::to_string(i) + " INTEGER UNIQUE";
    EXPECT_EQ(error("CREATE TABLE t (" + columns + ")"), "no error");
    EXPECT_EQ(error("CREATE TABLE t (" + columns + ", c31 INTEGER UNIQUE)"),
              "SQL parsing error - Maximum number of indexes (30) exceeded in CREATE TABLE SQL statement at line 1, "
              "column " + std::to_string(16 + columns.size() + 15));
    // Makes 129 key columns, one above the limit. The error points at the start of PRIMARY, in
    // column 28, not at the surplus name.
    std::string keys = "a";
    for (int i = 1; i < 129; ++i) keys += ", a";
    EXPECT_EQ(error("CREATE TABLE t (a INTEGER, PRIMARY KEY (" + keys + "))"),
              "SQL parsing error - Maximum number of index columns (128) exceeded in CREATE TABLE SQL statement at "
              "line 1, column 28");
}

TEST_F(DefinitionTest, OnAServerATableOfADatabaseTheServerDoesNotKnowIsRefused) {
    // Turns the fixture's engine into a server before preparing, since the name check depends on
    // it.
    db.engine->SetIsServer(true);
    try {
        Prepared("CREATE TABLE other\\t (a INTEGER)");
        ADD_FAILURE() << "no error";
    } catch (const EEngineError& e) {
        EXPECT_EQ(ErrorText(e), "SQL execution error - The database other does not exist");
    }
    Run("CREATE TABLE dados\\t (a INTEGER)");  // the statement's own database by its name
    // Dropping t without a database name shows that the qualified CREATE put it in this database.
    Run("DROP TABLE t");
}

// The client data must be the vector that collects the lines.
bool OnLog(void* clientData, const std::string& line) {
    static_cast<std::vector<std::string>*>(clientData)->push_back(line);
    return true;
}

TEST_F(DefinitionTest, UpgradeTableBringsAnOlderFormatToTheCurrentOneAndKeepsItsRows) {
    maintest::TOldTableWriter(5).Write(db.folder.path + "old",
                                      {{1, "um", "", 10, 150, ""}, {2, "dois", "memo", 20, 250, ""}});
    std::vector<std::string> log;
    auto s = Prepared("UPGRADE TABLE old");
    s->SetLogCallback(&log, OnLog);
    Execute(*s);
    EXPECT_FALSE(log.empty());
    auto* cursor = new TDataCursor(*db.database);
    cursor->SetTableName("old");
    cursor->OpenCursor();
    EXPECT_EQ(cursor->VersionNum(), "4.00");
    EXPECT_EQ(cursor->RecordCount(), 2);
    cursor->CloseCursor(false);
    delete cursor;
    // The next check compares the whole log, so the lines of the first upgrade must go.
    log.clear();
    s = Prepared("UPGRADE TABLE old");
    s->SetLogCallback(&log, OnLog);
    Execute(*s);
    EXPECT_EQ(log, (std::vector<std::string>{"old is already at the highest table version of 4.00, upgrade aborted"}));
}

// Counts calls and ignores the reported value; returning true lets the work continue.
bool OnProgress(void* clientData, uint16_t) {
    ++*static_cast<int*>(clientData);
    return true;
}

TEST_F(DefinitionTest, ACursorSavedToATableKeepsItsRowsAndIndexesAndReportsProgress) {
    MakeTable({"1;um", "2;dois", "3;tres"});
    Run("CREATE INDEX bys ON t (s)");
    // It is never executed, so t keeps its three rows for the copy.
    auto s = Prepared("EMPTY TABLE t");  // any statement: its query carries the callbacks
    int reports = 0;
    s->SetProgressCallback(&reports, OnProgress);
    auto* source = new TDataCursor(*db.database);
    source->SetTableName("t");
    source->OpenCursor();
    SaveCursorToTable(*s->DataQuery(), *source, "", "saved", true);
    source->CloseCursor(false);
    delete source;
    EXPECT_GT(reports, 0);
    auto* copy = new TDataCursor(*db.database);
    copy->SetTableName("saved");
    copy->OpenCursor();
    EXPECT_EQ(copy->RecordCount(), 3);
    EXPECT_TRUE(copy->IndexExists("bys"));
    copy->CloseCursor(false);
    delete copy;
}

// A definition or maintenance statement tells how long it ran (here at least the 30 ms its progress
// report waits).
TEST_F(DefinitionTest, ADefinitionStatementReportsItsExecutionTime) {
    MakeTable({"1;um", "2;dois"});
    // Imports the file MakeTable left behind a second time. The count of 2 below is this import's
    // own, not the four rows then in the table.
    auto s = Prepared("IMPORT TABLE t FROM \"" + db.folder.path + "rows.txt\" DELIMITER ';'");
    // One report is enough to reach the 0.03 seconds checked below. The lambda uses no client
    // data, hence the null pointer.
    s->SetProgressCallback(nullptr, [](void*, uint16_t) {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        return true;
    });
    Execute(*s);
    EXPECT_EQ(s->RowsAffected(), 2);
    EXPECT_GE(s->ExecutionTime(), 0.03);
}

}  // namespace
}  // namespace korvel::sqltest
