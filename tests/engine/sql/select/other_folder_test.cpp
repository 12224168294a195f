// Tables named by a path into another folder than the statement's database: read, written,
// created and used as INTO tables there, with their files (and that folder's lock file) inside it.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/sql/statement/statement.h"
#include "tests/engine/sql/fixture.h"
#include "tests/engine/sql/sql_test_util.h"

namespace korvel::sqltest {
namespace {

// Statements run on one database name tables by a path into the sibling folder "other/", and the
// tests check both the rows returned and where the files land. SetUp fills the two folders, and
// each call of Run prepares and executes one statement on the database it is given. Some tests
// then reopen the other folder as a database of its own and read by plain table name, so a table
// put in the wrong place would not be found.
class OtherFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        MakeProgramTables(*db.database);
        std::filesystem::create_directories(db.folder.path + "private");
        db.session->SetPrivateDirectory(db.folder.path + "private");
        std::filesystem::create_directories(other);
        TDataDirectory otherDatabase(db.session.get(), "", other, false);
        Run(otherDatabase, "CREATE TABLE t (a INTEGER, b CHAR(10))");
        Run(otherDatabase, "INSERT INTO t VALUES (7, 'sete')");
        Run(otherDatabase, "INSERT INTO t VALUES (8, 'oito')");
    }

    // Prepares and executes on a database; the result's lines for a SELECT.
    static std::vector<std::string> Run(TDataDirectory& database, const std::string& sql) {
        std::unique_ptr<TQueryStatement> s(new TQueryStatement(&database));
        s->PrepareStatement(sql);
        TDataCursor* result = nullptr;
        std::string plan;
        s->ExecuteStatement(result, 0, nullptr, nullptr, false, plan, false, false, false);
        // The pointer stays null when a statement yields no cursor, which gives an empty list. The
        // lines are built here while the statement still exists, since it is destroyed on return.
        return result ? ResultLines(*result) : std::vector<std::string>{};
    }
    std::vector<std::string> Run(const std::string& sql) { return Run(*db.database, sql); }

    bool Exists(const std::string& name) const { return std::filesystem::exists(db.folder.path + name); }

    TestDatabase db;
    // Initialized from db, so it must stay declared after it. The trailing slash lets file names
    // be appended directly.
    std::string other = db.folder.path + "other/";
};

TEST_F(OtherFolderTest, ATableIsReadFromItsFolderWithEitherSeparator) {
    const std::vector<std::string> rows{"a|b", "7|sete", "8|oito"};
    EXPECT_EQ(Run("SELECT * FROM \"" + db.folder.path + "other/t\""), rows);
    EXPECT_EQ(Run("SELECT * FROM \"" + db.folder.path + "other\\t.dat\""), rows);
    // Joined with a table of the statement's own database.
    EXPECT_EQ(Run("SELECT o.a, c.T04_NumCliente FROM \"" + db.folder.path +
                  "other/t\" o, T04_CLIE c WHERE c.T04_NumCliente = o.a - 6"),
              (std::vector<std::string>{"a|T04_NumCliente", "7|1", "8|2"}));
    // This name would appear if folder and file name were joined without a separator.
    EXPECT_FALSE(Exists("otherkorvel.lck"));
}

TEST_F(OtherFolderTest, TablesAreWrittenCreatedAndFilledInsideTheFolder) {
    const std::string path = "\"" + db.folder.path + "other/";
    Run("SELECT T04_NumCliente INTO " + path + "res\" FROM T04_CLIE WHERE T04_NumCliente < 3");
    EXPECT_TRUE(Exists("other/res.dat"));
    EXPECT_FALSE(Exists("otherres.dat"));
    EXPECT_FALSE(Exists("otherkorvel.lck"));
    Run("CREATE TABLE " + path + "c\" (x INTEGER)");
    EXPECT_TRUE(Exists("other/c.dat"));
    Run("INSERT INTO " + path + "c\" SELECT T04_NumCliente FROM " + path + "res\"");
    // The table c holds 1 and 2 at this point, so only 2 changes, to 20.
    Run("UPDATE " + path + "c\" SET x = x * 10 WHERE x = 2");
    Run("DELETE FROM " + path + "t\" WHERE a = 8");
    TDataDirectory otherDatabase(db.session.get(), "", other, false);
    EXPECT_EQ(Run(otherDatabase, "SELECT x FROM c ORDER BY x"), (std::vector<std::string>{"x", "1", "20"}));
    EXPECT_EQ(Run(otherDatabase, "SELECT a FROM t"), (std::vector<std::string>{"a", "7"}));
    for (const auto& entry : std::filesystem::directory_iterator(db.folder.path))
        EXPECT_EQ(entry.path().filename().string().rfind("other", 0) != 0 || entry.is_directory(), true)
            << entry.path();
}

TEST_F(OtherFolderTest, AnIntoTableInAMissingFolderFails) {
    EXPECT_THROW(Run("SELECT T04_NumCliente INTO \"" + db.folder.path + "nosuch/res\" FROM T04_CLIE"), EEngineError);
    EXPECT_FALSE(Exists("nosuchres.dat"));
}

TEST_F(OtherFolderTest, MemoryNamesTheSessionsInMemoryDatabase) {
    TDataDirectory memory(db.session.get(), "Memory", "", true);
    Run(memory, "CREATE TABLE m (v INTEGER)");
    Run(memory, "INSERT INTO m VALUES (5)");
    EXPECT_EQ(Run("SELECT v FROM \"Memory\\m\""), (std::vector<std::string>{"v", "5"}));
    Run("INSERT INTO \"Memory/m\" VALUES (6)");
    // The 5 came through this database and the 6 through a path, so seeing both shows they reach
    // the same table.
    EXPECT_EQ(Run(memory, "SELECT v FROM m"), (std::vector<std::string>{"v", "5", "6"}));
}

}  // namespace
}  // namespace korvel::sqltest
