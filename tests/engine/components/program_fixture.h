#pragma once
// The program's ten tables, made through the database's Execute from the statements of
// tests/sql/fixtures/program_tables.txt (one a line), in a database "Dados" on a scratch folder. The
// files are UTF-8; the component layer takes Windows-1252, as the program's data module gives it.
#include <fstream>
#include <string>

#include "engine/components/query/query.h"
#include "platform/locale/code_page.h"
#include "tests/engine/components/component_test_util.h"

namespace korvel::comptest {

// The statement files of the SQL case files' fixtures (tests/sql/fixtures).
inline std::string SqlFixturesDir() { return VERMANA_SQL_FIXTURES; }

// Runs every statement line of the file (lines starting with "#" and empty ones skipped).
inline void RunStatementLines(TKORVELDatabase& db, const std::string& fileName) {
    std::ifstream in(fileName);
    ASSERT_TRUE(in) << fileName;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        ASSERT_NO_THROW(db.Execute(platform::Utf8ToCp1252(line))) << line;
    }
}

class ProgramTablesTest : public ComponentTest {
protected:
    void SetUp() override {
        ComponentTest::SetUp();
        db = std::make_unique<TKORVELDatabase>();
        db->SetDatabaseName("Dados");
        db->SetDirectory(dir.Path());
        db->Open();
        RunStatementLines(*db, SqlFixturesDir() + "/program_tables.txt");
    }
    void TearDown() override { db.reset(); }
    std::unique_ptr<TKORVELQuery> Query(const std::string& sql) {
        auto q = std::make_unique<TKORVELQuery>();
        q->SetDatabaseName("Dados");
        q->SetSQL(sql);
        return q;
    }
    std::unique_ptr<TKORVELDatabase> db;
};

}  // namespace korvel::comptest
