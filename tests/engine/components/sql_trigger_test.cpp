// The SQL trigger through statements run on the engine's statement handle: the handler gets the
// component wrappers and the statement kind, and its ordinary exception becomes the SQL trigger
// error; the kinds of CREATE INDEX and DROP TABLE map to their statement types.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "engine/components/error/engine_error.h"
#include "engine/components/instance/engine_instance.h"
#include "engine/sql/statement/statement.h"
#include "tests/engine/components/table_test_util.h"

using namespace korvel;
using namespace korvel::tabletest;

namespace {

class SqlTrigger : public TableTest {
protected:
    // The handlers refer to local variables of the test body, which are gone by now. The trigger
    // is cleared before the base teardown so that no statement run there can call into them.
    void TearDown() override {
        Instance().SQLTrigger = nullptr;
        TableTest::TearDown();
    }
    // Prepares (and runs, when asked) one statement; returns its engine statement kind.
    uint8_t Run(const std::string& text, bool execute = true) {
        auto* s = new TQueryStatement(db->Handle());
        // Deletes the statement on every way out, including when execution raises, which one test
        // provokes. The return value is read before the destructor runs, so the kind is still
        // available.
        struct TFree {
            TQueryStatement* s;
            ~TFree() { delete s; }
        } release{s};
        // Parsing alone is enough to set the statement kind, and the statement's effect on the
        // tables does not take place.
        if (!execute) {
            s->ParseStatement(text);
            return s->StatementType();
        }
        s->PrepareStatement(text);
        TDataCursor* result = nullptr;
        std::string plan;
        s->ExecuteStatement(result, 0, nullptr, nullptr, false, plan, false, false, false);
        return s->StatementType();
    }
};

TEST_F(SqlTrigger, HandlerSeesEachExecutedStatementAndItsFailureIsTheSqlTriggerError) {
    MakeClients(1);
    std::vector<std::pair<TSQLStatementType, std::string>> seen;
    // The handler records kind and text in order of execution, so the checks below cover the
    // sequence as well as the values. Transaction statements reach it just as queries do.
    Instance().SQLTrigger = [&](TKORVELEngineInstance&, TKORVELSession&, TKORVELDatabase& d, TSQLStatementType type,
                                const std::string& sql, double, int32_t) {
        // The wrapper passed to the handler must stand for the same engine database the statement
        // runs on, not for another connection to it.
        EXPECT_EQ(d.Handle(), db->Handle());
        seen.emplace_back(type, sql);
    };
    Run("START TRANSACTION");
    Run("COMMIT");
    Run("SELECT T04_Cliente FROM T04_CLIE");
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].first, TSQLStatementType::stStartTransaction);
    EXPECT_EQ(seen[1].first, TSQLStatementType::stCommitTransaction);
    EXPECT_EQ(seen[2], std::make_pair(TSQLStatementType::stSelect, std::string("SELECT T04_Cliente FROM T04_CLIE")));

    // The handler raises a standard exception, not an engine error. The engine turns it into error
    // 11316: ErrorMessage keeps the bare text, here refused, while what() places it in a longer
    // sentence that names the database.
    Instance().SQLTrigger = [](TKORVELEngineInstance&, TKORVELSession&, TKORVELDatabase&, TSQLStatementType,
                               const std::string&, double, int32_t) { throw std::runtime_error("refused"); };
    try {
        Run("SELECT T04_Cliente FROM T04_CLIE");
        FAIL() << "no error";
    } catch (const EKORVELEngineError& e) {
        EXPECT_EQ(e.ErrorCode, 11316);
        EXPECT_EQ(e.ErrorMessage(), "refused");
        EXPECT_NE(std::string(e.what()).find("during an SQL trigger on the database '"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("' - refused"), std::string::npos) << e.what();
    }
}

TEST_F(SqlTrigger, ExecutedIndexAndTableDefinitionsReachTheHandlerWithTheirKinds) {
    MakeClients(2);
    std::vector<std::pair<TSQLStatementType, std::string>> seen;
    Instance().SQLTrigger = [&](TKORVELEngineInstance&, TKORVELSession&, TKORVELDatabase&, TSQLStatementType type,
                                const std::string& sql, double, int32_t) { seen.emplace_back(type, sql); };
    Run("CREATE INDEX ByCity ON T04_CLIE (T04_CIDADE)");
    {
        // Selecting the index by name proves that the statement really built it, beyond the
        // trigger being called. The cursor lives in a block of its own so that it is closed and
        // destroyed before the table is dropped.
        auto c = std::make_unique<TDataCursor>(*db->Handle());
        c->SetTableName("T04_CLIE");
        c->OpenCursor();
        c->SetIndexName("ByCity");  // raises when the index is missing
        c->CloseCursor(false);
    }
    Run("DROP TABLE T04_CLIE");
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], std::make_pair(TSQLStatementType::stCreateIndex,
                                      std::string("CREATE INDEX ByCity ON T04_CLIE (T04_CIDADE)")));
    EXPECT_EQ(seen[1], std::make_pair(TSQLStatementType::stDropTable, std::string("DROP TABLE T04_CLIE")));
    // The trigger does not replace the statement: after the handler returns normally, the table is
    // really gone.
    EXPECT_FALSE(db->Handle()->DataTableExists("T04_CLIE", false, false));
}

TEST_F(SqlTrigger, KindsOfIndexAndTableStatementsMapToTheirTypes) {
    const std::pair<const char*, TSQLStatementType> cases[] = {
        {"CREATE INDEX ByName ON T04_CLIE (T04_Cliente)", TSQLStatementType::stCreateIndex},
        {"DROP TABLE T04_CLIE", TSQLStatementType::stDropTable},
        {"DROP INDEX T04_CLIE.ByName", TSQLStatementType::stDropIndex},
        {"ALTER TABLE T04_CLIE ADD X INTEGER", TSQLStatementType::stAlterTable},
        {"EMPTY TABLE T04_CLIE", TSQLStatementType::stEmptyTable},
        {"RENAME TABLE T04_CLIE TO T04_X", TSQLStatementType::stRenameTable},
        {"ROLLBACK", TSQLStatementType::stRollbackTransaction},
    };
    // Run returns the engine's own kind number, which the mapping turns into the component's type.
    // The statements are only parsed, so DROP TABLE in the second case cannot disturb the later
    // ones that name the same table.
    for (const auto& [text, type] : cases) EXPECT_EQ(MapSQLStatementType(Run(text, false)), type) << text;
    // These two kinds are checked by number, without a statement: 23 has no type and must give
    // stUnknown instead of an unrelated value, while 21 maps to the backup type.
    EXPECT_EQ(MapSQLStatementType(23), TSQLStatementType::stUnknown);
    EXPECT_EQ(MapSQLStatementType(21), TSQLStatementType::stBackup);
}

}  // namespace
