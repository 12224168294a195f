/*
 * Checks how TDM asks questions, creates its settings file, changes configuration flags, flushes
 * writes and opens client datasets. Each test builds its own module, and those that touch tables
 * activate it on the scratch folder first. Results are read back through separate cursors, the
 * file itself or a file hook, and the scripted messages show whether the module spoke to the user.
 * Failures are expected to come back quietly, with no message and no transaction left open.
 */
#include <QFile>

#include "app/shell/data/data_module.h"
#include "engine/components/database/database.h"
#include "engine/components/query/query.h"
#include "engine/components/table/table.h"
#include "engine/core/files/base_file.h"
#include "platform/dataset/clientdataset/client_dataset.h"
#include "platform/dataset/provider/dataset_provider.h"
#include "platform/ui/ini/ini_file.h"
#include "tests/app/shell/app_fixture.h"

namespace app::shell::test {
namespace {

class DataModuleTest : public AppTest {};

TEST_F(DataModuleTest, MyMessageAnswersOkYesAndNo) {
    TDM dm;
    // Answers are queued before the calls and used up in order, one for each message.
    messages.Answer(1);
    messages.Answer(6);
    messages.Answer(7);
    EXPECT_EQ(dm.MyMessage("a", "ok", platform::ui::DialogType::Information), 1);
    EXPECT_EQ(dm.MyMessage("b", "YesNo", platform::ui::DialogType::Confirmation), 6);
    EXPECT_EQ(dm.MyMessage("c", "SimNão", platform::ui::DialogType::Confirmation), 7);
    ASSERT_EQ(messages.shown.size(), 3u);
    EXPECT_FALSE(messages.shown[0].YesNo());
    EXPECT_TRUE(messages.shown[1].YesNo());
    EXPECT_EQ(messages.shown[2].text, "c");
    // Counts messages that found no scripted answer; zero shows that three calls asked exactly
    // three times.
    EXPECT_EQ(messages.unanswered, 0);
}

TEST_F(DataModuleTest, SettingsFileIsWrittenOnlyWhenMissing) {
    const QString ini = folder + "Vermana10.ini";
    {
        // Building and destroying the module is enough to create the file, without Activate. The
        // scope ends before the file is read so that nothing of the module is still at work on it.
        TDM dm;
    }
    QFile f(ini);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(platform::ui::ReadIniString(ini, "INDICE", "Local"), "9");
    f.close();
    // An existing file is left as it stands.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Local differs from the default 9, and the whole content is compared afterwards, so a rewrite
    // of even one key would show.
    f.write("[INDICE]\nLocal=3\n[Zera]\nData=01/01/2023\n");
    f.close();
    {
        TDM dm;
    }
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "[INDICE]\nLocal=3\n[Zera]\nData=01/01/2023\n");
}

TEST_F(DataModuleTest, ChangeFlagsChangeBothConfigurationRows) {
    TDM dm;
    dm.Activate(folder);
    // Reads one column from every configuration row through a fresh cursor, so it sees what is
    // stored in the table. The result has one entry per row, hence the pairs below.
    auto flags = [&](const std::string& column) {
        std::vector<bool> v;
        korvel::TKORVELTable t;
        t.SetDatabaseName("Database1");
        t.SetTableName("T03_CONF");
        t.Open();
        for (t.First(); !t.Eof(); t.Next()) v.push_back(t.FieldByName(column)->AsBoolean());
        return v;
    };
    for (const char* option : {"AtualizaGrupo", "AtualizaPlano", "AtualizaBanco", "AtualizaCliente", "AtualizaFornec"}) {
        // The option is the column name without its prefix: "AtualizaGrupo" is kept in
        // T03_AtualizaGrupo.
        const std::string column = std::string("T03_") + option;
        EXPECT_EQ(flags(column), (std::vector<bool>{false, false})) << option;
        dm.AtualizaFlagBancoDados(option, true);
        EXPECT_EQ(flags(column), (std::vector<bool>{true, true})) << option;
    }
    dm.AtualizaFlagBancoDados("AtualizaCliente", false);
    EXPECT_EQ(flags("T03_AtualizaCliente"), (std::vector<bool>{false, false}));
    // Exact names only; an unknown one changes nothing and says nothing.
    dm.AtualizaFlagBancoDados("atualizacliente", true);
    dm.AtualizaFlagBancoDados("Desconhecido", true);
    EXPECT_EQ(flags("T03_AtualizaCliente"), (std::vector<bool>{false, false}));
    // Neither the known nor the unknown names may leave a transaction behind.
    EXPECT_FALSE(dm.Database().InTransaction());
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(DataModuleTest, ChangeFlagFailureRollsBackSilently) {
    TDM dm;
    dm.Activate(folder);
    // The configuration table held exclusively by another cursor: the write fails and is swallowed.
    korvel::TKORVELTable other;
    other.SetDatabaseName("Database1");
    other.SetTableName("T03_CONF");
    // Must be set before Open, and the cursor stays open during the call so that the module cannot
    // get at the table.
    other.SetExclusive(true);
    other.Open();
    dm.AtualizaFlagBancoDados("AtualizaGrupo", true);
    EXPECT_FALSE(dm.Database().InTransaction());
    EXPECT_TRUE(messages.shown.empty());
    // Read through the cursor that holds the table, since no other could open it now.
    for (other.First(); !other.Eof(); other.Next()) EXPECT_FALSE(other.FieldByName("T03_AtualizaGrupo")->AsBoolean());
}

// Upper-case names of the files flushed so far, shared by the hook, FlushedConfig and the test,
// which empties it before each write it examines.
std::vector<std::string> gFlushed;
// Records flushes only, and answers false for every operation.
bool RecordFlush(korvel::TFileOperation operation, const std::string& fileName) {
    if (operation == korvel::TFileOperation::Flush) gFlushed.push_back(QString::fromStdString(fileName).toUpper().toStdString());
    return false;
}
// Looks for the name within the path, as the folder in front of it changes with each run.
bool FlushedConfig() {
    return std::any_of(gFlushed.begin(), gFlushed.end(),
                       [](const std::string& f) { return f.find("T03_CONF.DAT") != std::string::npos; });
}

// The program's session flushes what it writes to disk also outside a transaction: the statements
// of the scratch queries and the edits of a table the forms open on "Database1" each sync the
// table's file before they return.
TEST_F(DataModuleTest, WritesOutsideATransactionAreFlushedToDisk) {
    TDM dm;
    dm.Activate(folder);
    korvel::SetFileFaultHook(RecordFlush);
    // Removes the hook on every way out of the test, including an exception. Being declared after
    // dm, it is destroyed first, so closing the module is no longer recorded.
    struct HookOff {
        ~HookOff() { korvel::SetFileFaultHook(nullptr); }
    } off;
    gFlushed.clear();
    korvel::TKORVELQuery& q = dm.Query0();
    q.Close();
    q.SetSQL("Update T03_CONF Set T03_Rodape = 'Novo rodape'");
    q.ExecSQL();
    q.Close();
    EXPECT_TRUE(FlushedConfig()) << ::testing::PrintToString(gFlushed);
    // Without this the flush of the statement above would satisfy the second check too.
    gFlushed.clear();
    korvel::TKORVELTable t;
    t.SetDatabaseName("Database1");
    t.SetTableName("T03_CONF");
    t.Open();
    t.Edit();
    t.FieldByName("T03_MarSup")->SetAsInteger(17);
    t.Post();
    EXPECT_TRUE(FlushedConfig()) << ::testing::PrintToString(gFlushed);
    t.Close();
    EXPECT_FALSE(dm.Database().InTransaction());
}

}  // namespace
}  // namespace app::shell::test

namespace app::shell::test {
namespace {

// The provider reads from a table here, so AbreTabela receives table names. One client dataset is
// used throughout to show that each call replaces what the previous one left.
TEST_F(DataModuleTest, AbreTabelaOpensOnTheNewSourceOrAnswersFalse) {
    TDM dm;
    dm.Activate(folder);
    korvel::TKORVELTable source;
    source.SetDatabaseName("Database1");
    platform::TDataSetProvider provider;
    provider.SetDataSet(&source);
    platform::TClientDataSet ds;
    ds.SetProvider(&provider);
    ASSERT_TRUE(dm.AbreTabela(ds, "T10_PLAN", false));
    EXPECT_TRUE(ds.Active());
    EXPECT_EQ(ds.RecordCount(), 2);
    EXPECT_FALSE(source.Active());  // the source is free again
    // Gives the next call an index name to clear; it passes true and must leave the name empty.
    ds.SetIndexName("DEFAULT ORDER");
    ASSERT_TRUE(dm.AbreTabela(ds, "T09_GRUP", true));
    EXPECT_EQ(ds.IndexName(), "");
    // One group against the two accounts loaded before: the rows come from the new table.
    EXPECT_EQ(ds.RecordCount(), 1);
    // A table that does not exist gives false and a closed dataset, again without a message.
    EXPECT_FALSE(dm.AbreTabela(ds, "T99_NADA", false));
    EXPECT_FALSE(ds.Active());
    EXPECT_TRUE(messages.shown.empty());
}

}  // namespace
}  // namespace app::shell::test
