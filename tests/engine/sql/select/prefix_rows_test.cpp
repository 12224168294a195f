// Every word prefix of the SELECT cases, and each case with one word dropped, prepared and executed
// over the fixture tables: an engine error or a result, never a crash or a hang.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/sql/statement/statement.h"
#include "tests/engine/sql/fixture.h"
#include "tests/engine/sql/sql_test_util.h"

namespace korvel::sqltest {
namespace {

// Turns each one-line SELECT case into broken variants and runs them one after another against a
// single shared database, where an EEngineError counts as a pass but any other exception escapes
// and fails the test.
std::vector<std::string> Statements() {
    std::ifstream in(std::string(VERMANA_SQL_CASES) + "/select_rows.sql");
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);)
        if (line.rfind("SELECT", 0) == 0 && line.size() < 400) out.push_back(line);
    return out;
}

TEST(SelectVariants, PrefixesAndDroppedWordsFailCleanlyOrRun) {
    TestDatabase db;
    MakeProgramTables(*db.database);
    std::filesystem::create_directories(db.folder.path + "/private");
    db.session->SetPrivateDirectory(db.folder.path + "/private");
    const std::vector<std::string> statements = Statements();
    // A case file that cannot be opened yields an empty list, which would otherwise let the loops
    // below pass without testing anything.
    ASSERT_GT(statements.size(), 30u);
    int ran = 0;
    for (const std::string& sql : statements) {
        std::vector<std::string> words;
        std::istringstream split(sql);
        for (std::string w; split >> w;) words.push_back(w);
        std::vector<std::string> variants;
        // Starting at 1 keeps the leading SELECT in every variant. For "SELECT a FROM t", n = 2
        // gives the prefix "SELECT a" and the dropped form "SELECT a t".
        for (size_t n = 1; n < words.size(); ++n) {
            std::string prefix, dropped;
            for (size_t i = 0; i < words.size(); ++i) {
                if (i < n) prefix += (i ? " " : "") + words[i];
                if (i != n) dropped += (dropped.empty() ? "" : " ") + words[i];
            }
            variants.push_back(prefix);
            variants.push_back(dropped);
        }
        for (const std::string& text : variants) {
            SCOPED_TRACE(text);
            // A new handle per variant, freed at the end of its iteration even after a throw, so
            // the folder check at the end sees only what freed handles left.
            std::unique_ptr<TQueryStatement> s(new TQueryStatement(db.database.get()));
            try {
                s->PrepareStatement(text);
                TDataCursor* result = nullptr;
                std::string plan;
                s->ExecuteStatement(result, 0, nullptr, nullptr, true, plan, false, false, false);
                // Reading the rows is part of the trial: an engine error here is caught too, and
                // the variant is then not counted in ran.
                if (result) ResultLines(*result);
                ++ran;
            } catch (const EEngineError&) {
            }
        }
    }
    EXPECT_GT(ran, 100);
    // Nothing is left behind in the private folder.
    for (const auto& entry : std::filesystem::directory_iterator(db.folder.path + "/private"))
        EXPECT_EQ(entry.path().extension(), ".lck") << entry.path();
}

}  // namespace
}  // namespace korvel::sqltest
