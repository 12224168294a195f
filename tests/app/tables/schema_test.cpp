/*
 * Exercises the schema script from text to tables on disk: ParseSchema or ReadSchemaFile yields
 * statements, WriteSchema turns them into tables in a folder and returns the names it created. The
 * tests then read that folder back through the engine's own components, run the writer again over
 * a partly filled folder, and feed it broken scripts. Each test that writes uses its own temporary
 * folder, so none depends on another's files or on run order.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <map>
#include <memory>
#include <set>

#include "app/tables/schema.h"
#include "engine/components/database/database.h"
#include "engine/components/engine/engine_component.h"
#include "engine/components/table/table.h"

namespace app::tables {
namespace {

std::string SchemaPath() { return std::string(VERMANA_SOURCE_DIR) + "/app/tables/schema.sql"; }

TEST(Schema, FreshFolderGetsTheTenTablesWithTheirIndexesAndSeedRows) {
    // Declared first so that it is destroyed last: the folder is deleted only after the tables and
    // the database below have gone.
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    const std::vector<std::string> created = WriteSchema(ReadSchemaFile(SchemaPath()), folder);
    EXPECT_EQ(created.size(), 10u);

    korvel::TComponentLayerScope scope;
    korvel::TKORVELDatabase db;
    db.SetDatabaseName("Vermana");
    db.SetDirectory(folder);
    db.Open();
    // A table finds its database by name, so this must match the name given to db above. The
    // returned tables are locals declared after db and are therefore destroyed before it.
    auto open = [&](const std::string& name) {
        auto t = std::make_unique<korvel::TKORVELTable>();
        t->SetDatabaseName("Vermana");
        t->SetTableName(name);
        t->Open();
        return t;
    };
    const std::map<std::string, int> columns = {{"T01_USUA", 3}, {"T02_ACES", 4}, {"T03_CONF", 19}, {"T04_CLIE", 31},
                                                {"T05_FORN", 21}, {"T06_AREC", 16}, {"T07_APAG", 21}, {"T08_BANC", 5},
                                                {"T09_GRUP", 4}, {"T10_PLAN", 7}};
    const std::map<std::string, std::set<std::string>> indexes = {
        {"T01_USUA", {}}, {"T02_ACES", {}}, {"T03_CONF", {}}, {"T04_CLIE", {"I04_CLIENTE"}},
        {"T05_FORN", {"I05_FORNECEDOR"}},
        {"T06_AREC", {"I06_NUMCLIENTE", "I06_VENCIMENTO", "I06_QUITACAO", "I06_NUMBANCO", "I06_NUMPLANO"}},
        {"T07_APAG", {"I07_NUMFORNEC", "I07_VENCIMENTO", "I07_QUITACAO", "I07_NUMBANCO", "I07_NUMPLANO"}},
        {"T08_BANC", {"I08_BANCO"}}, {"T09_GRUP", {"I09_GRUPO"}}, {"T10_PLAN", {"I10_PLANO", "I10_NUMGRUPO"}}};
    // Both maps need the same keys: a name present in columns but not in indexes makes at() throw.
    for (const auto& [name, count] : columns) {
        auto t = open(name);
        EXPECT_EQ(t->FieldCount(), count) << name;
        std::vector<std::string> names;
        t->GetIndexNames(names);
        std::set<std::string> secondary;
        // An entry with an empty name is dropped, so a table without named indexes compares equal
        // to the empty set. Using sets makes the listing order irrelevant, while a missing or
        // extra index still fails.
        for (const std::string& n : names)
            if (!n.empty()) secondary.insert(n);
        EXPECT_EQ(secondary, indexes.at(name)) << name;
    }

    auto conf = open("T03_CONF");
    EXPECT_EQ(conf->RecordCount(), 2);
    // Both rows must carry the same values. In the city literal the hex escape ends at the O
    // because O is no hex digit; a letter from A to F there would be swallowed into the escape.
    for (conf->First(); !conf->Eof(); conf->Next()) {
        EXPECT_FALSE(conf->FieldByName("T03_PedeSenha")->AsBoolean());
        EXPECT_TRUE(conf->FieldByName("T03_EmiteRecibo")->AsBoolean());  // column default
        EXPECT_EQ(conf->FieldByName("T03_Skin")->AsInteger(), 4);
        EXPECT_EQ(conf->FieldByName("T03_MarSup")->AsInteger(), 10);
        // Windows-1252 in the table: one byte for the accented letter.
        EXPECT_EQ(conf->FieldByName("T03_Cidade")->AsString(), "S\xC3O PAULO");
    }

    auto plan = open("T10_PLAN");
    EXPECT_EQ(plan->RecordCount(), 2);
    // The checks rely on plan 1 coming before plan 2 in the table's default order.
    plan->First();
    EXPECT_EQ(plan->FieldByName("T10_NumPlano")->AsInteger(), 1);
    EXPECT_EQ(plan->FieldByName("T10_Tipo")->AsInteger(), 1);  // income
    EXPECT_EQ(plan->FieldByName("T10_NumGrupo")->AsInteger(), 1);
    plan->Next();
    EXPECT_EQ(plan->FieldByName("T10_NumPlano")->AsInteger(), 2);
    EXPECT_EQ(plan->FieldByName("T10_Tipo")->AsInteger(), 0);  // expense
    auto group = open("T09_GRUP");
    EXPECT_EQ(group->RecordCount(), 1);
    EXPECT_EQ(group->FieldByName("T09_NumGrupo")->AsInteger(), 1);
    EXPECT_EQ(open("T04_CLIE")->RecordCount(), 0);
}

TEST(Schema, ExistingTablesAreNeverOverwritten) {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    const auto schema = ReadSchemaFile(SchemaPath());
    ASSERT_EQ(WriteSchema(schema, folder).size(), 10u);
    // Either spelling of the extension will do, but one removal must succeed, or the table would
    // still exist and the next write would have nothing to create.
    ASSERT_TRUE(QFile::remove(dir.filePath("T09_GRUP.dat")) || QFile::remove(dir.filePath("T09_GRUP.DAT")));
    // The results are ignored, so a table that has no such side file does not fail the test.
    QFile::remove(dir.filePath("T09_GRUP.idx"));
    QFile::remove(dir.filePath("T09_GRUP.blb"));
    EXPECT_EQ(WriteSchema(schema, folder), std::vector<std::string>{"T09_GRUP"});
    // The lower-case name must find the table that the script spells in capitals.
    EXPECT_TRUE(TableExists(folder, "t09_grup"));
    EXPECT_TRUE(WriteSchema(schema, folder).empty());
}

TEST(Schema, FaultsInTheScriptNameTheirLine) {
    const struct { const char* text; const char* error; } cases[] = {
        {"-- x\nSELECT * FROM A;\n", "schema line 2: a statement that creates no table, index or row"},
        {"CREATE INDEX I ON A (X);\n", "schema line 1: table A not created before"},
        {"CREATE TABLE A (X INTEGER);\n\nINSERT INTO B (X) VALUES (1);\n", "schema line 3: table B not created before"},
        {"CREATE TABLE A (X INTEGER);\ncreate table a (Y INTEGER);\n", "schema line 2: table a created twice"},
        {"CREATE TABLE A (X INTEGER);\nINSERT INTO A (X)\n  VALUES (1)\n", "schema line 2: a statement without its \";\""},
    };
    for (const auto& c : cases) {
        // Only runtime_error is caught here; another exception type would leave the loop and fail
        // the whole test.
        try {
            ParseSchema(c.text);
            ADD_FAILURE() << c.text;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
    }
    // A ";" inside a text ends nothing; comments and blank lines are skipped.
    const auto statements = ParseSchema("-- c\nCREATE TABLE A (X VARCHAR(9));\n\nINSERT INTO A (X)\n  VALUES ('a;b');\n");
    ASSERT_EQ(statements.size(), 2u);
    EXPECT_EQ(statements[1].table, "A");
    EXPECT_EQ(statements[1].line, 4);
    // The inner line break is kept, the closing semicolon is not.
    EXPECT_EQ(statements[1].sql, "INSERT INTO A (X)\n  VALUES ('a;b')");
}

TEST(Schema, AFailingStatementLeavesNoTableBehind) {
    QTemporaryDir dir;
    // February 2024 has 29 days, so the date is invalid, yet the script must still parse: this
    // call stands outside the try, and the error is expected from WriteSchema.
    const auto schema = ParseSchema(
        "CREATE TABLE A (X INTEGER, D DATE);\nINSERT INTO A (X, D) VALUES (1, '2024-02-30');\nCREATE TABLE B (Y INTEGER);\n");
    try {
        WriteSchema(schema, dir.path().toStdString());
        ADD_FAILURE();
    } catch (const std::exception& e) {
        // rfind with position 0 can match only at the start, which makes this a prefix test; the
        // rest of the message is left open.
        EXPECT_EQ(std::string(e.what()).rfind("schema line 2: ", 0), 0u) << e.what();
    }
    // A's own CREATE comes before the failing row, so its absence shows that earlier work is not
    // left in the folder.
    EXPECT_FALSE(TableExists(dir.path().toStdString(), "A"));
    EXPECT_FALSE(TableExists(dir.path().toStdString(), "B"));
}

}  // namespace
}  // namespace app::tables
