// EXPORT and IMPORT file names: a session that runs for a remote client reaches only files inside
// its database's folder; a local session's names are used as given.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "engine/sql/definition/definition.h"
#include "engine/sql/statement/statement.h"
#include "tests/engine/sql/sql_test_util.h"

namespace korvel::sqltest {
namespace {

// Checks where EXPORT and IMPORT file names may lead, first by calling ResolveInterchangeFileName
// directly and then through whole statements. Both tests switch the engine to server mode to get
// the restricted behaviour. Refusal turns either outcome into text, so one comparison covers
// acceptance and the exact error.
std::string Refusal(TDataDirectory& database, const std::string& name) {
    try {
        // An accepted name yields text that cannot equal the expected error, and the failure then
        // shows the resolved path.
        return "accepted as " + ResolveInterchangeFileName(database, name);
    } catch (const EEngineError& e) {
        return ErrorText(e);
    }
}

TEST(InterchangeFileNames, ARemoteClientsNamesStayInsideTheDatabaseFolder) {
    TestDatabase db;
    TDataDirectory& database = *db.database;
    EXPECT_EQ(ResolveInterchangeFileName(database, "/etc/passwd"), "/etc/passwd");  // local: as given
    db.engine->SetIsServer(true);
    EXPECT_EQ(ResolveInterchangeFileName(database, "out.txt"), db.folder.path + "out.txt");
    // Backslashes count as separators and come out as slashes. The dots in a..b.txt are part of a
    // name, not a step to the parent folder.
    EXPECT_EQ(ResolveInterchangeFileName(database, "sub\\a..b.txt"), db.folder.path + "sub/a..b.txt");
    // Covers rooted paths, drive prefixes with and without a separator, and parent steps.
    // sub\..\x.txt is refused although it would end inside the folder, and the message repeats
    // each name as given.
    for (const char* name : {"/etc/passwd", "\\etc\\passwd", "c:\\x.txt", "c:x.txt", "../x.txt", "sub/../../x.txt",
                             "sub\\..\\x.txt", "..", "", "sub/"})
        EXPECT_EQ(Refusal(database, name), std::string("SQL execution error - The file ") + name +
                                               " is outside the folder of the database")
            << name;
}

TEST(InterchangeFileNames, AnExportForARemoteClientIsRefusedBeforeAnyFileIsWritten) {
    TestDatabase db;
    db.engine->SetIsServer(true);
    // Returns an empty string on success, and the error text whether preparing or executing
    // failed.
    auto run = [&](const std::string& sql) {
        std::unique_ptr<TQueryStatement> s(new TQueryStatement(db.database.get()));
        try {
            s->PrepareStatement(sql);
            TDataCursor* result = nullptr;
            std::string plan;
            s->ExecuteStatement(result, 0, nullptr, nullptr, false, plan, false, false, false);
        } catch (const EEngineError& e) {
            return ErrorText(e);
        }
        return std::string();
    };
    ASSERT_EQ(run("CREATE TABLE t (a INTEGER)"), "");
    vermana_test::TempFolder outside;
    const std::string target = outside.path + "stolen.txt";
    EXPECT_EQ(run("EXPORT TABLE t TO \"" + target + "\""),
              "SQL execution error - The file " + target + " is outside the folder of the database");
    // The error alone would not show that nothing was created before the refusal.
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_EQ(run("EXPORT TABLE t TO \"inside.txt\""), "");
    // A relative name lands in the database's folder, not the process's working folder, and the
    // import below finds it there.
    EXPECT_TRUE(std::filesystem::exists(db.folder.path + "inside.txt"));
    EXPECT_EQ(run("IMPORT TABLE t FROM \"inside.txt\""), "");
}

}  // namespace
}  // namespace korvel::sqltest
