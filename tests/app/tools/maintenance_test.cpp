// Column upgrade of tables in older layouts, re-indexing and the weekly rule, on real table files.
#include <map>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QCheckBox>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTcpServer>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

#include "app/shell/main/main_window.h"
#include "app/tools/maintenance/maintenance_forms.h"
#include "app/tools/tools.h"
#include "engine/components/table/table.h"
#include "engine/core/engine/errors.h"
#include "engine/core/files/base_file.h"
#include "platform/update/auto_upgrader.h"
#include "tests/app/entries/entries_fixture.h"
#include "tests/app/shell/write_trace.h"
#include "tests/engine/core/maintenance/old_tables.h"

namespace app::tools::test {
namespace {

int Fields(const char* table) {
    korvel::TKORVELTable t;
    t.SetDatabaseName("Database1");
    t.SetTableName(table);
    t.Open();
    const int n = t.Fields().Count();
    t.Close();
    return n;
}

std::vector<std::string> IndexNames(const char* table) {
    korvel::TKORVELTable t;
    t.SetDatabaseName("Database1");
    t.SetTableName(table);
    t.Open();
    std::vector<std::string> names;
    t.GetIndexNames(names);
    t.Close();
    return names;
}

std::string VersionOf(const char* table) {
    korvel::TKORVELTable t;
    t.SetDatabaseName("Database1");
    t.SetTableName(table);
    return t.VersionNum();
}

void RemoveTableFiles(const QString& folder, const QString& table) {
    QDir dir(folder);
    for (const QString& f : dir.entryList({table + ".*"}, QDir::Files)) QFile::remove(dir.filePath(f));
}

// A program folder whose tables an older version wrote.
class LegacyTest : public app::shell::test::AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        for (const char* t : {"T03_CONF", "T04_CLIE", "T05_FORN", "T06_AREC", "T07_APAG", "T08_BANC"})
            RemoveTableFiles(folder, t);
        app::tables::WriteSchema(
            app::tables::ReadSchemaFile(std::string(VERMANA_SOURCE_DIR) + "/tests/app/tools/legacy_schema.sql"),
            dir.path().toStdString());
    }
    void Start() {
        dm = std::make_unique<app::shell::TDM>();
        dm->Activate(folder);
    }
    void TearDown() override {
        dm.reset();
        AppTest::TearDown();
    }
    std::unique_ptr<app::shell::TDM> dm;
    // The columns of the current layout, with the values the upgrade gives the rows of the old one.
    void ExpectCurrentColumnsWithTheirValues() {
        const std::pair<const char*, int> expected[] = {{"T03_CONF", 19}, {"T04_CLIE", 31}, {"T05_FORN", 21},
                                                        {"T06_AREC", 16}, {"T07_APAG", 21}, {"T08_BANC", 5}};
        for (const auto& [table, count] : expected) EXPECT_EQ(Fields(table), count) << table;
        // Settled entries get their total as the amount paid; open ones keep the default.
        EXPECT_EQ(Rows("Select T06_NumTitulo, T06_Historico, T06_ValorPago, T06_NumBanco, T06_NumPlano, T06_OrigemParcial "
                       "From T06_AREC Order By T06_NumTitulo"),
                  (QStringList{"1|Recebida|110.50|0|1|0", "2|Em aberto|0.00|0|1|0"}));
        EXPECT_EQ(Rows("Select T07_ValorPago, T07_NumPlano, T07_ChequePre, T07_SaldoInicial From T07_APAG"),
                  QStringList{"30.25|2|False|False"});
        EXPECT_EQ(Rows("Select T04_NumCliente, T04_Cliente, T04_Sexo2 From T04_CLIE Order By T04_NumCliente"),
                  (QStringList{"1|JOÃO|M", "2|MARIA|F", "3|EMPRESA|-"}));
        EXPECT_EQ(Rows("Select T03_Rodape, T03_EmiteRecibo, T03_Skin, T03_Relatorio, T03_UltReordena From T03_CONF"),
                  QStringList{"Rodapé antigo|True|4|True|-"});
        EXPECT_EQ(Rows("Select T05_Desativado From T05_FORN"), QStringList{"False"});
        EXPECT_EQ(Rows("Select T08_Banco, T08_Desativado From T08_BANC"), QStringList{"CAIXA|False"});
    }
};

TEST_F(LegacyTest, OlderLayoutsGainTheCurrentColumnsWithTheirValues) {
    Start();
    EXPECT_EQ(Fields("T06_AREC"), 10);
    AtualizaColunas(*dm);
    EXPECT_TRUE(messages.shown.empty());
    ExpectCurrentColumnsWithTheirValues();
    // A second start finds nothing to do.
    AtualizaColunas(*dm);
    EXPECT_EQ(Fields("T06_AREC"), 16);
    EXPECT_EQ(Rows("Select T06_NumTitulo, T06_ValorPago From T06_AREC Order By T06_NumTitulo"),
              (QStringList{"1|110.50", "2|0.00"}));
    EXPECT_TRUE(messages.shown.empty());
}

// A program folder whose tables a 3.x engine wrote: the start-up upgrades each one to the current
// format before it adds the current columns, and every row reads back.
TEST_F(LegacyTest, TablesOfTheOlderFormatAreUpgradedAtStartUp) {
    const char* const old[] = {"T01_USUA", "T02_ACES", "T03_CONF", "T04_CLIE",
                               "T05_FORN", "T06_AREC", "T07_APAG", "T08_BANC"};
    Start();
    std::map<std::string, QStringList> before;
    for (const char* t : old) before[t] = Rows(QString("Select * From %1 Order By 1").arg(t));
    dm->Deactivate();
    QDir dir(folder);
    for (const char* t : old) {
        const QStringList dat = dir.entryList({QString(t) + ".DAT"}, QDir::Files);
        const QStringList idx = dir.entryList({QString(t) + ".IDX"}, QDir::Files);
        ASSERT_EQ(dat.size() + idx.size(), 2) << t;
        korvel::maintest::RewriteAsVersion5(dir.filePath(dat[0]).toStdString(), dir.filePath(idx[0]).toStdString());
    }
    dm->Activate(folder);
    for (const char* t : old) EXPECT_EQ(VersionOf(t), "3.00") << t;
    // The program starts: its window is made (reading the stored style) and shown (upgrading).
    InstallStartupSteps(*dm);
    {
        app::shell::TForm000 w(*dm, locks.path());
        ASSERT_TRUE(w.InstanceOk());
        w.show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return modals.contains("Apresentação"); }));
    }
    app::shell::Startup() = {};
    // The first activation's daily backup says so; nothing else is said.
    for (const auto& m : messages.shown)
        if (!m.text.startsWith("Backup diário realizado com sucesso.")) ADD_FAILURE() << m.text.toStdString();
    for (const char* t : old) {
        EXPECT_EQ(VersionOf(t), "4.00") << t;
        // The columns the table had come back with every row; added columns follow them.
        const int columns = before[t].isEmpty() ? 0 : int(before[t][0].count('|')) + 1;
        QStringList after;
        for (const QString& row : Rows(QString("Select * From %1 Order By 1").arg(t)))
            after << row.section('|', 0, columns - 1);
        EXPECT_EQ(after, before[t]) << t;
    }
    ExpectCurrentColumnsWithTheirValues();
    // The old files kept by the upgrade are work files the same start-up removes.
    EXPECT_TRUE(dir.entryList({"T*.DUP", "T*.IUP"}, QDir::Files).isEmpty());
}

QByteArray FileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// An encrypted table of the older format cannot be read to be upgraded: the start-up explains it
// once in the program's words, leaves its files as they are, and upgrades the other tables.
TEST_F(LegacyTest, AnEncryptedTableOfTheOlderFormatIsExplainedOnceAndLeftAsItIs) {
    Start();
    dm->Deactivate();
    QDir dir(folder);
    const QString dat = dir.filePath(dir.entryList({"T05_FORN.DAT"}, QDir::Files).value(0));
    const QString idx = dir.filePath(dir.entryList({"T05_FORN.IDX"}, QDir::Files).value(0));
    korvel::maintest::RewriteAsVersion5(dat.toStdString(), idx.toStdString());
    {
        QFile f(dat);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.seek(86);  // the older header's encryption flag
        f.write(QByteArray(1, '\x01'));
    }
    const QByteArray datBefore = FileBytes(dat), idxBefore = FileBytes(idx);
    dm->Activate(folder);
    AtualizaColunas(*dm);
    AtualizaColunas(*dm);  // the weekly run passes over it again
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text,
              "A tabela T05_FORN.DAT foi gravada com criptografia por uma versão antiga do programa e não pode ser "
              "atualizada para o formato atual.\rEla foi mantida como está. Entre em contato com o suporte.");
    EXPECT_EQ(FileBytes(dat), datBefore);
    EXPECT_EQ(FileBytes(idx), idxBefore);
    EXPECT_EQ(Fields("T08_BANC"), 5);
    EXPECT_EQ(Fields("T06_AREC"), 16);
}

TEST_F(LegacyTest, AMissingTableIsSkippedAndTheOthersStillUpgrade) {
    RemoveTableFiles(folder, "T05_FORN");
    QFile(folder + "TXX_SOBRA.IUP").open(QIODevice::WriteOnly);  // a leftover work file
    Start();
    AtualizaColunas(*dm);
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(Fields("T08_BANC"), 5);
    EXPECT_EQ(Fields("T04_CLIE"), 31);
    EXPECT_FALSE(QFile::exists(folder + "TXX_SOBRA.IUP"));
}

TEST_F(LegacyTest, AFailingStatementStopsTheUpgradeUntilTheNextStart) {
    // A client table so old that it lacks the sex code the upgrade carries over.
    RemoveTableFiles(folder, "T04_CLIE");
    QFile(folder + "TXX_SOBRA.IUP").open(QIODevice::WriteOnly);
    Start();
    korvel::TKORVELQuery q;
    q.SetDatabaseName("Database1");
    q.SetSQL("CREATE TABLE T04_CLIE (T04_NumCliente AUTOINC, T04_Cliente VARCHAR(60), PRIMARY KEY (T04_NumCliente))");
    q.ExecSQL();
    AtualizaColunas(*dm);
    EXPECT_EQ(QStringList{messages.shown.size() == 1 ? messages.shown[0].text : QString()},
              QStringList{"Não foi possível adicionar novo campo na tabela T04_CLIE.DAT\rTente novamente. Se essa "
                          "mensagem persistir contacte o suporte."});
    EXPECT_EQ(Fields("T06_AREC"), 16);  // the tables before it were upgraded
    EXPECT_EQ(Fields("T05_FORN"), 18);  // the ones after it wait for the next start
    EXPECT_EQ(Fields("T08_BANC"), 4);
    EXPECT_TRUE(QFile::exists(folder + "TXX_SOBRA.IUP"));
}

TEST_F(LegacyTest, StartUpRunsTheUpgradeThroughTheMainWindowsStep) {
    Start();
    InstallStartupSteps(*dm);
    ASSERT_TRUE(app::shell::Startup().columnUpgrade);
    app::shell::Startup().columnUpgrade();
    EXPECT_EQ(Fields("T07_APAG"), 21);
    app::shell::Startup() = {};
}

class ReindexTest : public app::entries::test::EntriesTest {};

TEST_F(ReindexTest, RebuildsEveryIndexWithoutLosingARowAlsoOnADamagedIndexFile) {
    for (int i = 0; i < 50; ++i)
        Exec(QString("Insert Into T06_AREC (T06_NumCliente, T06_Historico, T06_Valor, T06_Total, T06_Vencimento) "
                     "Values (1, 'Inclusão %1', %1, %1, '2023-02-%2')")
                 .arg(i)
                 .arg(1 + i % 28, 2, 10, QChar('0')));
    const QStringList before = Rows("Select * From T06_AREC Order By T06_NumTitulo");
    dm->Deactivate();
    // Garbage over the receivables' index file.
    QDir dir(folder);
    const QStringList idx = dir.entryList({"T06_AREC.IDX"}, QDir::Files);
    ASSERT_EQ(idx.size(), 1);
    QFile damaged(dir.filePath(idx[0]));
    ASSERT_TRUE(damaged.open(QIODevice::ReadWrite));
    damaged.seek(100);
    damaged.write(QByteArray(4000, '\x5a'));
    damaged.close();
    dm->Activate(folder);
    TForm040 form(*dm);
    form.Marcar[3]->setChecked(false);  // "Clientes"
    form.BotaoOKClick();
    EXPECT_TRUE(messages.shown.empty()) << Texts().join("/").toStdString();
    EXPECT_EQ(form.Status[5]->text(), "OK");
    EXPECT_EQ(form.Status[3]->text(), "");
    EXPECT_EQ(Rows("Select * From T06_AREC Order By T06_NumTitulo"), before);
    EXPECT_EQ(Rows("Select Count(*) From T06_AREC Where T06_Vencimento = '2023-02-03'").value(0), "2");
    EXPECT_EQ(IndexNames("T06_AREC"), (std::vector<std::string>{"", "I06_NUMCLIENTE", "I06_VENCIMENTO", "I06_QUITACAO",
                                                                "I06_NUMBANCO", "I06_NUMPLANO"}));
    EXPECT_EQ(IndexNames("T10_PLAN"), (std::vector<std::string>{"", "I10_PLANO", "I10_NUMGRUPO"}));
    // The unticked table keeps its index file: its secondary index is there and its primary key
    // still refuses a number already taken.
    EXPECT_EQ(IndexNames("T04_CLIE"), (std::vector<std::string>{"", "I04_CLIENTE"}));
    EXPECT_ANY_THROW(Exec("Insert Into T04_CLIE (T04_NumCliente, T04_Cliente) Values (1, 'DUPLICADO')"));
    EXPECT_EQ(Rows("Select T04_Cliente From T04_CLIE Where T04_Cliente = 'ACME'"), QStringList{"ACME"});
    EXPECT_EQ(form.Contagem[5]->text(), "50");
    EXPECT_EQ(form.Contagem[2]->text(), "2");
}

// The window's note keeps its own line breaks: every line on a row of its own, shown whole.
TEST_F(ReindexTest, TheNoteShowsEachOfItsLinesWhole) {
    TForm040 form(*dm);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    auto* note = form.findChild<QPlainTextEdit*>();
    ASSERT_NE(note, nullptr);
    for (QTextBlock b = note->document()->begin(); b.isValid(); b = b.next())
        EXPECT_EQ(b.layout()->lineCount(), 1) << b.text().toStdString();
    EXPECT_EQ(note->horizontalScrollBar()->maximum(), 0);
    EXPECT_EQ(note->verticalScrollBar()->maximum(), 0);
}

// A table whose index file went missing is refused, naming that file, instead of opening without
// its indexes; the re-index makes the file and every index anew.
TEST_F(ReindexTest, AMissingIndexFileIsRefusedUntilTheReindexRebuildsIt) {
    dm->Deactivate();
    QDir dir(folder);
    const QStringList idx = dir.entryList({"T04_CLIE.IDX"}, QDir::Files);
    ASSERT_EQ(idx.size(), 1);
    ASSERT_TRUE(QFile::remove(dir.filePath(idx[0])));
    dm->Activate(folder);
    try {
        Rows("Select T04_Cliente From T04_CLIE");
        ADD_FAILURE() << "the table opened without its index file";
    } catch (const std::exception& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains("T04_CLIE.IDX", Qt::CaseInsensitive)) << e.what();
    }
    EXPECT_FALSE(QFile::exists(dir.filePath(idx[0])));
    TForm040 form(*dm);
    form.BotaoOKClick();
    EXPECT_TRUE(messages.shown.empty()) << Texts().join("/").toStdString();
    EXPECT_EQ(form.Status[3]->text(), "OK");
    EXPECT_EQ(IndexNames("T04_CLIE"), (std::vector<std::string>{"", "I04_CLIENTE"}));
    EXPECT_ANY_THROW(Exec("Insert Into T04_CLIE (T04_NumCliente, T04_Cliente) Values (1, 'DUPLICADO')"));
    EXPECT_EQ(Rows("Select T04_Cliente From T04_CLIE"), QStringList{"ACME"});
}

TEST_F(ReindexTest, AnUnusableTableIsReportedAndTheOthersAreStillReindexed) {
    Exec("Insert Into T08_BANC (T08_Banco) Values ('BANCO DO BRASIL')");
    dm->Deactivate();
    QDir dir(folder);
    const QStringList dat = dir.entryList({"T05_FORN.DAT"}, QDir::Files);
    ASSERT_EQ(dat.size(), 1);
    QFile damaged(dir.filePath(dat[0]));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
    damaged.write(QByteArray(3000, '\x07'));
    damaged.close();
    dm->Activate(folder);
    TForm040 form(*dm);
    form.BotaoOKClick();
    EXPECT_EQ(form.Status[4]->text(), "Erro");
    // The engine refuses the garbage as it opens the table for the verification: the table is
    // damaged beyond repair, not in use.
    EXPECT_EQ(Texts().value(0), "A tabela T05_FORN.DAT está corrompida. \rSerá necessário que você restaure a cópia "
                                "de segurança.");
    EXPECT_EQ(Texts().value(1), "Ocorreu um erro ao abrir a tabela T05_Forn.DAT.\rTente novamente.");
    EXPECT_TRUE(form.Contagem[4]->text().isEmpty());
    for (int i : {0, 1, 2, 3, 5, 6, 7, 8, 9}) EXPECT_EQ(form.Status[i]->text(), "OK") << i;
    EXPECT_EQ(IndexNames("T08_BANC"), (std::vector<std::string>{"", "I08_BANCO"}));
    EXPECT_EQ(Rows("Select T08_Banco From T08_BANC Order By T08_Banco"), (QStringList{"BANCO DO BRASIL", "CAIXA"}));
}

bool FailWorkTableWrites(korvel::TFileOperation operation, const std::string& fileName) {
    return (operation == korvel::TFileOperation::Write || operation == korvel::TFileOperation::Create) &&
           QString::fromStdString(fileName).contains("_work", Qt::CaseInsensitive);
}

// A disk that fills up while a table is checked and repaired (the repair writes its work copy)
// is named as the failure it is: nothing tells the user the table is corrupted or to restore a
// backup, and the table is whole for the next run.
TEST_F(ReindexTest, AFullDiskDuringTheCheckIsNamedAndAsksForNoRestore) {
    const QStringList before = Rows("Select * From T06_AREC Order By T06_NumTitulo");
    TForm040 form(*dm);
    for (int i = 0; i < kMaintenanceTables; ++i) form.Marcar[i]->setChecked(i == 5);  // "Contas a Receber"
    // The re-index deletes the table's index file: the check finds it missing and repairs.
    korvel::SetFileFaultHook(FailWorkTableWrites);
    form.BotaoOKClick();
    korvel::SetFileFaultHook(nullptr);
    EXPECT_EQ(form.Status[5]->text(), "Erro");
    ASSERT_FALSE(messages.shown.empty());
    const QString shown = messages.shown[0].text;
    EXPECT_TRUE(shown.startsWith("Não foi possível verificar a tabela T06_AREC.DAT:\r")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("disk", Qt::CaseInsensitive) || shown.contains("space", Qt::CaseInsensitive))
        << shown.toStdString();
    for (const QString& text : Texts()) {
        EXPECT_FALSE(text.contains("corrompida")) << text.toStdString();
        EXPECT_FALSE(text.contains("cópia de segurança")) << text.toStdString();
    }
    messages.shown.clear();
    form.BotaoOKClick();
    EXPECT_TRUE(messages.shown.empty()) << Texts().join("/").toStdString();
    EXPECT_EQ(form.Status[5]->text(), "OK");
    EXPECT_EQ(Rows("Select * From T06_AREC Order By T06_NumTitulo"), before);
}

// Each error that reports a table's own files damaged, whichever file it is, asks for the backup;
// a failure of the disk, a lock or a key is named as itself instead.
TEST(TableCheck, DamagedFilesAreToldApartFromOtherFailures) {
    const std::pair<uint16_t, bool> codes[] = {
        {korvel::KORVEL_BADSIGNATURE, true}, {korvel::KORVEL_HEADERCORRUPT, true}, {korvel::KORVEL_FILECORRUPT, true},
        {korvel::KORVEL_MEMOCORRUPT, true},  {korvel::KORVEL_INDEXCORRUPT, true},  {korvel::KORVEL_WRITEERR, false},
        {korvel::KORVEL_LOCKED, false},      {korvel::KORVEL_KEYVIOL, false},      {11013, false},
    };
    for (const auto& [code, damaged] : codes) EXPECT_EQ(app::tools::TableDamaged(code), damaged) << code;
}

TEST(WeeklyRule, DueOnlyMoreThanSevenDaysAfterTheLastRun) {
    struct Case {
        QDate last, today;
        bool due;
    } cases[] = {{QDate(2023, 3, 1), QDate(2023, 3, 8), false},
                 {QDate(2023, 3, 1), QDate(2023, 3, 9), true},
                 {QDate(2023, 3, 1), QDate(2023, 3, 1), false},
                 {QDate(), QDate(2023, 3, 1), true}};
    for (const Case& c : cases) EXPECT_EQ(ReordenacaoDevida(c.last, c.today), c.due) << c.today.toString().toStdString();
}

TEST_F(ReindexTest, WeeklyRunStoresItsDateAndIsNotDueAgain) {
    // The silent update check that follows finds no server and stays silent.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    platform::update::SetUpdateServer("http://127.0.0.1:" + QString::number(probe.serverPort()));
    probe.close();
    Exec("Update T03_CONF Set T03_UltReordena = '2023-01-01'");
    onModal = [](QDialog& d) {
        static_cast<TForm041&>(d).FormActivate();
        return int(QDialog::Accepted);
    };
    ReordenacaoSemanal(*dm);
    EXPECT_EQ(modals.size(), 1);
    EXPECT_EQ(Rows("Select T03_UltReordena From T03_CONF").value(0), "09/01/2023");
    ReordenacaoSemanal(*dm);
    EXPECT_EQ(modals.size(), 1);
    EXPECT_EQ(Rows("Select T03_UltReordena From T03_CONF").value(0), "09/01/2023");
    EXPECT_TRUE(messages.shown.empty());
    platform::update::SetUpdateServer("");
}

// The weekly run's date reaches the configuration table in a transaction synced at commit.
TEST_F(ReindexTest, WeeklyRunWritesItsDateInATransactionSyncedAtCommit) {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    platform::update::SetUpdateServer("http://127.0.0.1:" + QString::number(probe.serverPort()));
    probe.close();
    Exec("Update T03_CONF Set T03_UltReordena = '2023-01-01'");
    app::shell::test::WriteTrace trace(dm->Database());
    onModal = [](QDialog& d) {
        static_cast<TForm041&>(d).FormActivate();
        return int(QDialog::Accepted);
    };
    ReordenacaoSemanal(*dm);
    EXPECT_EQ(Rows("Select T03_UltReordena From T03_CONF").value(0), "09/01/2023");
    EXPECT_TRUE(trace.LastWriteSyncedInTransaction()) << ::testing::PrintToString(trace.events);
    platform::update::SetUpdateServer("");
}

}  // namespace
}  // namespace app::tools::test
