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

std::string SchemaPath() { return std::string(VERMANA_SOURCE_DIR) + "/app/tables/schema.txt"; }

TEST(Schema, FreshFolderGetsTheTenTablesWithTheirIndexesAndSeedRows) {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    const std::vector<std::string> created = WriteSchema(ReadSchemaFile(SchemaPath()), folder);
    EXPECT_EQ(created.size(), 10u);

    korvel::TComponentLayerScope scope;
    korvel::TKORVELDatabase db;
    db.SetDatabaseName("Vermana");
    db.SetDirectory(folder);
    db.Open();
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
    for (const auto& [name, count] : columns) {
        auto t = open(name);
        EXPECT_EQ(t->FieldCount(), count) << name;
        std::vector<std::string> names;
        t->GetIndexNames(names);
        std::set<std::string> secondary;
        for (const std::string& n : names)
            if (!n.empty()) secondary.insert(n);
        EXPECT_EQ(secondary, indexes.at(name)) << name;
    }

    auto conf = open("T03_CONF");
    EXPECT_EQ(conf->RecordCount(), 2);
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
    ASSERT_TRUE(QFile::remove(dir.filePath("T09_GRUP.dat")) || QFile::remove(dir.filePath("T09_GRUP.DAT")));
    QFile::remove(dir.filePath("T09_GRUP.idx"));
    QFile::remove(dir.filePath("T09_GRUP.blb"));
    EXPECT_EQ(WriteSchema(schema, folder), std::vector<std::string>{"T09_GRUP"});
    EXPECT_TRUE(TableExists(folder, "t09_grup"));
    EXPECT_TRUE(WriteSchema(schema, folder).empty());
}

TEST(Schema, FaultsInTheDescriptionNameTheirLine) {
    const struct { const char* text; const char* error; } cases[] = {
        {"T01 INTEGER\n", "schema line 1: a column outside a table"},
        {"TABLE A\nX NUMBER\n", "schema line 2: a column needs a known type"},
        {"TABLE A\nX VARCHAR\n", "schema line 2: VARCHAR needs a width"},
        {"TABLE A\nX VARCHAR 0\n", "schema line 2: bad width 0"},
        {"TABLE A\nX INTEGER\nINDEX I X\nINDEX J Y\n", "schema line 4: unknown column Y"},
        {"TABLE A\nX INTEGER\nROW Y=1\n", "schema line 3: unknown column Y"},
        {"TABLE A\nX INTEGER\nX DATE\n", "schema line 3: duplicate column X"},
    };
    for (const auto& c : cases) {
        try {
            ParseSchema(c.text);
            ADD_FAILURE() << c.text;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
    }
}

TEST(Schema, BadSeedValueIsReportedNotStored) {
    QTemporaryDir dir;
    const auto schema = ParseSchema("TABLE A\nX INTEGER\nD DATE\nROW X=1|D=2024-02-30\n");
    try {
        WriteSchema(schema, dir.path().toStdString());
        ADD_FAILURE();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "bad value for A.D: 2024-02-30");
    }
    EXPECT_FALSE(TableExists(dir.path().toStdString(), "A"));
}

}  // namespace
}  // namespace app::tables
