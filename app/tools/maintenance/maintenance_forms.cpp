/*
 * Keeps the data tables in working order: upgrades those in the older engine format, adds columns
 * they lack, verifies and repairs them, and rebuilds their indexes. TForm040 does the work through
 * one exclusive table object and the data module's shared query, in that order, since a column
 * must exist before an index can use it. TForm041 decides from the date in the configuration row
 * whether the weekly run is due, drives a TForm040 that is never shown, and stores the new date.
 * The column upgrade can also run alone, through AtualizaColunas.
 */
#include "app/tools/maintenance/maintenance_forms.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextDocument>
#include <QVBoxLayout>
#include <algorithm>

#include "app/shell/actions/action_list.h"
#include "app/shell/data/data_module.h"
#include "app/shell/utilities/utilities.h"
#include "app/tables/schema.h"
#include "app/tools/update/update_form.h"
#include "engine/components/database/database.h"
#include "engine/components/query/query.h"
#include "engine/core/engine/errors.h"
#include "engine/lib/support/engine_error.h"
#include "engine/components/table/table.h"
#include "platform/dataset/fields/defs.h"
#include "platform/dataset/fields/fields.h"
#include "platform/ui/binding/field_binding.h"
#include "platform/ui/message/message_service.h"
#include "platform/ui/seams/seams.h"

namespace app::tools {

using app::shell::ToTable;
using platform::ui::DialogType;

namespace {

// Override cursors form a stack in Qt, so instances may be nested, and the destructor brings back
// the former cursor also when an exception leaves the scope.
struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

struct Secondary {
    const char* name;
    const char* column;
};

// The tables in the order they are re-indexed, with the indexes the program creates.
struct IndexRow {
    const char* caption;
    const char* file;
    const char* primary;  // empty: no index at all
    std::vector<Secondary> secondary;
    const char* failure;
};

// The position of a row is its identity: the check boxes, status labels and count fields of
// TForm040, and the list of counted files in BotaoOKClick, use the same number. A table added or
// moved here must be added or moved there too, and there must be at least kMaintenanceTables rows,
// since the loops index them without a check.
const std::vector<IndexRow>& IndexTable() {
    static const std::vector<IndexRow> rows = {
        {"Usuários", "T01_USUA.DAT", "T01_NUMUSUARIO", {}, "Ocorreu um erro na criação do arquivo de índice da tabela de T01_USUA.DAT"},
        {"Opções de Acesso", "T02_ACES.DAT", "T02_NUMACESSO", {}, "Ocorreu um erro na criação do arquivo de índice da tabela de T02_ACES.DAT"},
        {"Configuração", "T03_CONF.DAT", "", {}, "Ocorreu um erro na criação do arquivo de índice da tabela de T03_CONF.DAT"},
        {"Clientes", "T04_CLIE.DAT", "T04_NUMCLIENTE", {{"I04_CLIENTE", "T04_CLIENTE"}},
         "Ocorreu um erro na criação do arquivo de índice da tabela de T04_CLIE.DAT"},
        {"Fornecedores", "T05_FORN.DAT", "T05_NUMFORNEC", {{"I05_FORNECEDOR", "T05_FORNECEDOR"}},
         "Ocorreu um erro na criação dos arquivos de índices da tabela de T05_FORN.DAT"},
        {"Contas a Receber", "T06_AREC.DAT", "T06_NUMTITULO",
         {{"I06_NUMCLIENTE", "T06_NUMCLIENTE"}, {"I06_VENCIMENTO", "T06_VENCIMENTO"}, {"I06_QUITACAO", "T06_QUITACAO"},
          {"I06_NUMBANCO", "T06_NUMBANCO"}, {"I06_NUMPLANO", "T06_NUMPLANO"}},
         "Ocorreu um erro na criação dos arquivos de índices da tabela de T06_AREC.DAT"},
        {"Contas a Pagar", "T07_APAG.DAT", "T07_NUMTITULO",
         {{"I07_NUMFORNEC", "T07_NUMFORNEC"}, {"I07_VENCIMENTO", "T07_VENCIMENTO"}, {"I07_QUITACAO", "T07_QUITACAO"},
          {"I07_NUMBANCO", "T07_NUMBANCO"}, {"I07_NUMPLANO", "T07_NUMPLANO"}},
         "Ocorreu um erro na criação dos arquivos de índices da tabela de T07_APAG.DAT"},
        {"Bancos", "T08_BANC.DAT", "T08_NUMBANCO", {{"I08_BANCO", "T08_BANCO"}},
         "Ocorreu um erro na criação dos arquivos de índices da tabela de T08_BANC.DAT"},
        {"Grupos de Contas", "T09_GRUP.DAT", "T09_NUMGRUPO", {{"I09_GRUPO", "T09_GRUPO"}},
         "Ocorreu um erro na criação dos arquivos de índices da tabela de T09_GRUP.DAT"},
        {"Plano de Contas", "T10_PLAN.DAT", "T10_NUMPLANO", {{"I10_PLANO", "T10_PLANO"}, {"I10_NUMGRUPO", "T10_NUMGRUPO"}},
         "Ocorreu um erro na criação dos arquivos de índices da tabela de T10_PLAN.DAT"},
    };
    return rows;
}

QString Lines(std::initializer_list<const char*> lines) {
    QStringList out;
    for (const char* l : lines) out << QString::fromUtf8(l);
    return out.join('\n');
}

QString UpgradeFailure(const char* file, bool plural) {
    return QString("Não foi possível adicionar ") + (plural ? "novos campos" : "novo campo") + " na tabela " + file +
           "\rTente novamente. Se essa mensagem persistir contacte o suporte.";
}

// The table's field count, read with the table opened (exclusively when asked); -1 when it
// cannot be read.
int FieldCount(const QString& table, bool exclusive) {
    // A separate table object leaves the dialog's table_ alone. The caller takes -1 as a reason to
    // skip the table.
    korvel::TKORVELTable t;
    t.SetDatabaseName("Database1");
    t.SetTableName(ToTable(table));
    t.SetExclusive(exclusive);
    try {
        t.Open();
        const int count = t.Fields().Count();
        t.Close();
        return count;
    } catch (...) {
        return -1;
    }
}

// Engine errors of a table that another user or program has open or locked.
bool TableHeldElsewhere(uint16_t code) {
    switch (code) {
        case 10031:            // the table is already in use
        case 10221: case 10223: case 10225: case 10227: case 10229:  // a lock cannot be had
        case 10241:            // the table cannot be locked
        case 10253:            // it must be opened exclusively
        case 11013:            // access denied to its files
            return true;
        default:
            return false;
    }
}

}  // namespace

// Of the errors the engine throws, only these lead VerificaTabela to advise restoring the backup
// copy; that would not help against a lock or a full disk.
bool TableDamaged(uint16_t code) {
    switch (code) {
        case korvel::KORVEL_BADSIGNATURE:
        case korvel::KORVEL_HEADERCORRUPT:
        case korvel::KORVEL_FILECORRUPT:
        case korvel::KORVEL_MEMOCORRUPT:
        case korvel::KORVEL_INDEXCORRUPT:
            return true;
        default:
            return false;
    }
}

TForm040::TForm040(app::shell::TDM& dm, QWidget* parent)
    : QDialog(parent), dm_(dm), table_(std::make_unique<korvel::TKORVELTable>()) {
    setWindowTitle("Reordena Arquivos");
    platform::ui::KeepShownSize(*this);
    table_->SetDatabaseName("Database1");
    table_->SetExclusive(true);
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    for (int i = 0; i < kMaintenanceTables; ++i) {
        Marcar[i] = new QCheckBox(QString::fromUtf8(IndexTable()[i].caption), this);
        Marcar[i]->setChecked(true);
        Status[i] = new QLabel(this);
        Contagem[i] = new QLineEdit(this);
        Contagem[i]->setReadOnly(true);
        grid->addWidget(Marcar[i], i, 0);
        grid->addWidget(Status[i], i, 1);
        grid->addWidget(Contagem[i], i, 2);
    }
    layout->addLayout(grid);
    auto* note = new QPlainTextEdit(this);
    note->setReadOnly(true);
    note->setPlainText(Lines({"Esta rotina irá reordenar os seus  arquivos ", "de dados, ", "recriando os arquivos de índices. ",
                              "Utilize-a pelo menos uma vez por semana ", "e sempre após uma",
                              "queda de energia elétrica. ", "", "Não esqueça ainda de realizar ", "frequentemente uma",
                              "cópia de segurança dos arquivos de dados ", "para um pendrive ou CD.", "",
                              "Para executar esta operação o programa ", "não pode estar em uso em outro ",
                              "computador da rede local."}));
    // The note keeps its own line breaks: no wrapping, and room for its longest line and all
    // its lines.
    note->setLineWrapMode(QPlainTextEdit::NoWrap);
    const QFontMetrics metrics(note->font());
    int longest = 0;
    for (const QString& line : note->toPlainText().split('\n')) longest = std::max(longest, metrics.horizontalAdvance(line));
    const int margins = 2 * (note->frameWidth() + int(note->document()->documentMargin())) + 8;
    // With a line spacing of 16, a frame of 1 and a document margin of 4, margins is 2 * 5 + 8 =
    // 18 and the 15 lines need 15 * 16 + 18 = 258 pixels. The scroll bar's width is added so that
    // it would not take room from the longest line.
    note->setMinimumSize(longest + margins + note->verticalScrollBar()->sizeHint().width(),
                         note->blockCount() * metrics.lineSpacing() + margins);
    layout->addWidget(note);
    BotaoOK = new QPushButton("OK", this);
    BotaoFechar = new QPushButton("Fechar", this);
    for (QPushButton* b : {BotaoOK, BotaoFechar}) {
        b->setAutoDefault(false);
        layout->addWidget(b);
    }
    connect(BotaoOK, &QPushButton::clicked, this, [this] { BotaoOKClick(); });
    connect(BotaoFechar, &QPushButton::clicked, this, &QDialog::reject);
    BotaoOK->setFocus();
}

// Defined here, where the engine's table type is complete, because unique_ptr needs that to delete
// it.
TForm040::~TForm040() = default;

// Takes a data file and its index file. Only a version whose first character is 3 leads to action:
// "3.30" would be upgraded, while "4.08" or an empty text changes nothing.
void TForm040::AtualizaTabelasVersao4(const QString& vTabela, const QString& vIndice) {
    try {
        table_->Close();
        table_->SetTableName(ToTable(vTabela));
        const std::string version = table_->VersionNum();
        if (!version.empty() && version[0] == '3' && table_->Encrypted()) {
            // The engine cannot read an encrypted table of the older format to upgrade it: the table
            // and its index file stay as they are, and the user is told why, once.
            if (dm_.PrimeiraVez("criptografada:" + vTabela.toUpper()))
                dm_.MyMessage("A tabela " + vTabela +
                                  " foi gravada com criptografia por uma versão antiga do programa e não pode ser "
                                  "atualizada para o formato atual.\rEla foi mantida como está. Entre em contato "
                                  "com o suporte.",
                              "OK", DialogType::Warning);
            return;
        }
        if (!version.empty() && version[0] == '3') {
            // The encrypted case has returned above, so the index file is deleted only when the
            // upgrade follows at once.
            QDir(platform::ui::ProgramFolder()).remove(vIndice);
            table_->UpgradeTable();
        }
    } catch (...) {
        // A table that cannot be upgraded stays at its version; opening it reports the failure.
    }
}

// Brings the files to the current engine format first and then adds columns table by table.
// Returns false at the first statement that fails, leaving later tables as they are. A true result
// does not mean that each table was reached, as absent or unreadable ones are skipped.
bool TForm040::NovosCamposNasTabelas() {
    for (const char* t : {"T01_USUA", "T02_ACES", "T03_CONF", "T04_CLIE", "T05_FORN", "T06_AREC", "T07_APAG", "T08_BANC"})
        AtualizaTabelasVersao4(QString(t) + ".DAT", QString(t) + ".IDX");

    const QString arec = UpgradeFailure("T06_AREC.DAT", true);
    const QString apag = UpgradeFailure("T07_APAG.DAT", true);
    const QString conf = UpgradeFailure("T03_CONF.DAT", false);
    const QString clie = UpgradeFailure("T04_CLIE.DAT", false);
    const QString forn = UpgradeFailure("T05_FORN.DAT", false);
    const QString banc = UpgradeFailure("T08_BANC.DAT", false);
    struct Step {
        int below;   // the statements run when the count is below this (exact: equal to it)
        // An exact step runs for one field count alone, so the totals it copies into T06_VALORPAGO
        // or T07_VALORPAGO are not written again once those columns are there.
        bool exact;
        std::vector<std::pair<QString, QString>> statements;  // text, parameter P0 (empty: none)
    };
    struct Table {
        const char* name;
        bool exclusive;
        QString failure;
        std::vector<Step> steps;
    };
    // Common head of two updates, ending in a bare Where to which each adds its condition. Code 0
    // becomes M and code 1 becomes F in the new text column; other codes are not touched.
    const QString sexo = Lines({"Update T04_CLIE ", "Set             ", "T04_SEXO2 = :P0 ", "Where "});
    // The bounds fit the columns added: T06_AREC with 10 fields gets 2 and then 4, which makes 16,
    // and T07_APAG gets 2 and then 9, which makes 21. A new column needs a higher last bound, or a
    // table already at the old bound never receives it.
    const std::vector<Table> tables = {
        {"T06_AREC", true, arec,
         {{10, true,
           {{Lines({"Alter Table T06_AREC  ", "Add IF NOT EXISTS T06_ORIGEMPARCIAL INTEGER DEFAULT 0 ,",
                    "Add IF NOT EXISTS T06_VALORPAGO     FLOAT   DEFAULT 0  "}),
             {}},
            {Lines({"Update T06_AREC ", "Set             ", "T06_ValorPago = T06_Total ", "Where ",
                    "T06_Quitacao is Not Null  "}),
             {}}}},
          {16, false,
           {{Lines({"Alter Table T06_AREC   ", "Add IF NOT EXISTS T06_PARCELA VARCHAR(10),",
                    "Add IF NOT EXISTS T06_EXCLUSAO DATE      ,", "Add IF NOT EXISTS T06_NUMBANCO INTEGER DEFAULT 0, ",
                    "Add IF NOT EXISTS T06_NUMPLANO INTEGER DEFAULT 1  "}),
             {}}}}}},
        {"T07_APAG", true, apag,
         {{10, true,
           {{Lines({"Alter Table T07_APAG ", "Add IF NOT EXISTS T07_ORIGEMPARCIAL INTEGER DEFAULT 0 ,",
                    "Add IF NOT EXISTS T07_VALORPAGO     FLOAT   DEFAULT 0  "}),
             {}},
            {Lines({"Update T07_APAG ", "Set             ", "T07_ValorPago = T07_Total ", "Where ",
                    "T07_Quitacao is Not Null  "}),
             {}}}},
          {21, false,
           {{Lines({"Alter Table T07_APAG   ", "Add IF NOT EXISTS T07_EXCLUSAO      DATE                 , ",
                    "Add IF NOT EXISTS T07_PARCELA       VARCHAR(10)          , ",
                    "Add IF NOT EXISTS T07_NUMBANCO      INTEGER DEFAULT 0    , ",
                    "Add IF NOT EXISTS T07_CHEQUE        INTEGER DEFAULT 0    , ",
                    "Add IF NOT EXISTS T07_CHEQUEPRE     BOOLEAN DEFAULT FALSE, ",
                    "Add IF NOT EXISTS T07_TRANSFERENCIA BOOLEAN DEFAULT FALSE, ",
                    "Add IF NOT EXISTS T07_SALDOINICIAL  BOOLEAN DEFAULT FALSE, ",
                    "Add IF NOT EXISTS T07_OPERACAO      VARCHAR(03),           ",
                    "Add IF NOT EXISTS T07_NUMPLANO      INTEGER DEFAULT 2      "}),
             {}}}}}},
        {"T03_CONF", false, conf,
         {{11, false,
           {{Lines({"Alter Table T03_CONF ", "Add IF NOT EXISTS T03_EMITERECIBO BOOLEAN DEFAULT TRUE , ",
                    "Add IF NOT EXISTS T03_CNPJ        VARCHAR(40)          , ",
                    "Add IF NOT EXISTS T03_SKIN        SMALLINT DEFAULT 4   , ",
                    "Add IF NOT EXISTS T03_ARQFOTO     VARCHAR(60)          , ",
                    "Add IF NOT EXISTS T03_EXIGIRBANCO BOOLEAN DEFAULT TRUE   "}),
             {}}}},
          {19, false,
           {{Lines({"Alter Table T03_CONF ", "Add IF NOT EXISTS T03_ULTREORDENA     DATE                  ,",
                    "Add IF NOT EXISTS T03_ATUALIZACLIENTE BOOLEAN DEFAULT FALSE ,",
                    "Add IF NOT EXISTS T03_ATUALIZAFORNEC  BOOLEAN DEFAULT FALSE ,",
                    "Add IF NOT EXISTS T03_ATUALIZAGRUPO   BOOLEAN DEFAULT FALSE ,",
                    "Add IF NOT EXISTS T03_ATUALIZAPLANO   BOOLEAN DEFAULT FALSE ,",
                    "Add IF NOT EXISTS T03_ATUALIZABANCO   BOOLEAN DEFAULT FALSE ,",
                    "Add IF NOT EXISTS T03_PASTABACKUP     Varchar(100)          ,",
                    "Add IF NOT EXISTS T03_RELATORIO       Boolean DEFAULT TRUE   "}),
             {}}}}}},
        {"T04_CLIE", false, clie,
         {{30, false,
           {{Lines({"Alter Table T04_CLIE   ", "Add IF NOT EXISTS T04_SEXO2 VARCHAR(01),",
                    "Add IF NOT EXISTS T04_SITE  VARCHAR(40) "}),
             {}},
            {sexo + "\nT04_SEXO  = 0   ", "M"},
            {sexo + "\nT04_SEXO  = 1   ", "F"}}}}},
        {"T05_FORN", false, forn,
         {{19, false,
           {{Lines({"Alter Table T05_FORN         ", "Add IF NOT EXISTS T05_PONTOREFER VARCHAR(40) ,",
                    "Add IF NOT EXISTS T05_SITE       VARCHAR(40) ,",
                    "Add IF NOT EXISTS T05_DESATIVADO BOOLEAN DEFAULT FALSE "}),
             {}}}}}},
        {"T08_BANC", false, banc,
         {{5, false, {{Lines({"Alter Table T08_BANC ", "Add IF NOT EXISTS T08_DESATIVADO BOOLEAN DEFAULT FALSE "}), {}}}}}},
    };
    const std::string folder = ToTable(platform::ui::ProgramFolder());
    for (const Table& table : tables) {
        if (!app::tables::TableExists(folder, table.name)) continue;
        // Read once, before the first step, and not again between steps. So T06_AREC with 10
        // fields passes 10 == 10 and then 10 < 16 and runs both steps; with 12 it runs only the
        // second, and with 16 neither.
        const int count = FieldCount(table.name, table.exclusive);
        if (count < 0) continue;
        for (const Step& step : table.steps) {
            if (step.exact ? count != step.below : count >= step.below) continue;
            try {
                korvel::TKORVELQuery& q = dm_.Query0();
                // The order inside a step matters: the columns are added first, because the
                // updates after that write to them.
                for (const auto& [sql, p0] : step.statements) {
                    q.Close();
                    q.SetSQL(ToTable(sql));
                    if (!p0.isEmpty()) q.ParamByName("P0")->SetAsString(ToTable(p0));
                    q.ExecSQL();
                }
                q.Close();
            } catch (...) {
                dm_.MyMessage(table.failure, "OK", DialogType::Error);
                return false;
            }
        }
    }
    // Reached only when no step failed; the false return above leaves these files in place.
    for (const char* mask : {"T*.DBK", "T*.IBK", "T*.DUP", "T*.IUP", "T09_LCTO.*"}) app::shell::ExcluiArquivos(mask);
    return true;
}

// Shows its own message for each failure, so the caller only has to mark the row. TableExists is
// asked without the extension: "T06_AREC.DAT" becomes "T06_AREC".
bool TForm040::VerificaTabela(const QString& file) {
    table_->Close();
    table_->SetTableName(ToTable(file));
    if (!app::tables::TableExists(ToTable(platform::ui::ProgramFolder()), ToTable(QFileInfo(file).completeBaseName()))) {
        dm_.MyMessage("A tabela " + file + " não foi encontrada na pasta atual.", "OK", DialogType::Error);
        return false;
    }
    const QString inUse = "Não foi possível acessar com exclusividade a tabela " + file +
                          "\rEsta tabela não pode estar em uso neste momento.";
    try {
        // A repair counts only when the check after it passes, and there are at most three rounds,
        // which makes up to four checks. An engine error that TableDamaged recognises ends the
        // rounds and falls through to the message at the end, the same as three repairs without
        // success.
        if (table_->VerifyTable()) return true;
        for (int attempt = 0; attempt < 3; ++attempt) {
            table_->RepairTable(false);
            if (table_->VerifyTable()) return true;
        }
    } catch (const korvel::EEngineError& e) {
        // A table held elsewhere is an access problem and damaged files are the table's own; any
        // other failure (a full disk among them) names itself and leaves the table as it was.
        if (TableHeldElsewhere(e.ErrorCode)) {
            dm_.MyMessage(inUse, "OK", DialogType::Error);
            return false;
        }
        if (!TableDamaged(e.ErrorCode)) {
            dm_.MyMessage("Não foi possível verificar a tabela " + file + ":\r" + app::shell::FromTable(e.what()),
                          "OK", DialogType::Error);
            return false;
        }
    } catch (...) {
        dm_.MyMessage(inUse, "OK", DialogType::Error);
        return false;
    }
    dm_.MyMessage("A tabela " + file + " está corrompida. \rSerá necessário que você restaure a cópia de segurança.",
                  "OK", DialogType::Error);
    return false;
}

// Leaves table_ open on success for the caller to read; the next call, or the Close at the end of
// BotaoOKClick, closes it. On failure the user has already been told.
bool TForm040::AbreTabelaExclusiva(const QString& name) {
    try {
        table_->Close();
        table_->SetTableName(ToTable(name));
        table_->SetExclusive(true);
        table_->Open();
        return true;
    } catch (...) {
        dm_.MyMessage("Ocorreu um erro ao abrir a tabela " + name + ".\rTente novamente.", "OK", DialogType::Error);
        return false;
    }
}

// Starts with the columns because some indexes rebuilt further down, such as I06_NUMBANCO and
// I07_NUMPLANO, lie on columns the upgrade may have to add. The work runs in the calling thread,
// so the window does not react while a table is being processed.
void TForm040::BotaoOKClick() {
    NovosCamposNasTabelas();
    // The index files are deleted while the data module is deactivated, and it is activated again
    // on the program folder before the tables are checked. Keep the deletion between the two
    // calls.
    dm_.Deactivate();
    // Only the index files of the tables rebuilt below go: an unticked table keeps its indexes.
    for (int i = 0; i < kMaintenanceTables; ++i)
        if (Marcar[i]->isChecked())
            app::shell::ExcluiArquivos(QFileInfo(IndexTable()[i].file).completeBaseName() + ".IDX");
    dm_.Activate(platform::ui::ProgramFolder());
    WaitCursor wait;
    for (QLabel* label : Status) label->clear();
    // An index failure is caught inside the loop, so the next table still gets its turn; this
    // outer block takes what escapes from there or from the counting.
    try {
        const auto& rows = IndexTable();
        for (int i = 0; i < kMaintenanceTables; ++i) {
            if (!Marcar[i]->isChecked()) continue;
            const IndexRow& row = rows[i];
            // Set in advance and replaced by "Erro" when the check or an index fails. An unticked
            // row, cleared above, stays blank.
            Status[i]->setText("OK");
            if (VerificaTabela(row.file)) {
                try {
                    // Clears the indexes first, so the table ends up with those of IndexTable and
                    // no others. T03_CONF.DAT has an empty primary and no secondary rows, so it is
                    // left with none.
                    table_->DeleteAllIndexes();
                    if (*row.primary) table_->AddIndex("", row.primary, platform::ixPrimary);
                    for (const Secondary& s : row.secondary) table_->AddIndex(s.name, s.column, 0);
                } catch (...) {
                    Status[i]->setText("Erro");
                    dm_.MyMessage(QString::fromUtf8(row.failure), "OK", DialogType::Error);
                }
            } else {
                Status[i]->setText("Erro");
            }
        }
        const QLocale locale(QLocale::Portuguese, QLocale::Brazil);
        // In the order of IndexTable, as the number i links a file to its count field. Tables are
        // counted whether ticked or not, and the Brazilian format groups thousands with a point:
        // 12345 records show as 12.345.
        const char* counted[] = {"T01_Usua.DAT", "T02_Aces.DAT", "T03_Conf.DAT", "T04_Clie.DAT", "T05_Forn.DAT",
                                 "T06_ARec.DAT", "T07_APag.DAT", "T08_Banc.DAT", "T09_Grup.DAT", "T10_Plan.DAT"};
        for (int i = 0; i < kMaintenanceTables; ++i) {
            // A table that cannot be opened shows no count.
            Contagem[i]->setText(AbreTabelaExclusiva(counted[i]) ? locale.toString(table_->RecordCount()) : QString());
        }
    } catch (...) {
        // A failure midway leaves the remaining rows unmarked; the table is closed below.
    }
    // Releases the last counted table, which would otherwise stay open exclusively while the
    // dialog is up.
    table_->Close();
}

// Works on a dialog that was never shown, as TForm041 uses it: the boxes hold the choice of tables
// even when nobody sees them.
void TForm040::ReordenaSemanal() {
    for (QCheckBox* box : Marcar) box->setChecked(true);
    BotaoOKClick();
}

// Due from the eighth day after the last run: after a run on 1 March, 8 March is not yet due and 9
// March is. A null date, meaning that no run was recorded, is due at once.
bool ReordenacaoDevida(const QDate& lastRun, const QDate& today) {
    return lastRun.isNull() || today > lastRun.addDays(7);
}

namespace {

bool ConfigExists() {
    return app::tables::TableExists(ToTable(platform::ui::ProgramFolder()), "T03_CONF");
}

}  // namespace

// Only the date is read here; the work waits until the dialog is shown. When there is no
// configuration table, or reading it fails, due_ keeps its initial value.
TForm041::TForm041(app::shell::TDM& dm, QWidget* parent) : QDialog(parent, Qt::FramelessWindowHint), dm_(dm) {
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Reordenando as tabelas do banco de dados, aguarde ...", this));
    if (!ConfigExists()) return;
    korvel::TKORVELTable& config = dm_.Config();
    try {
        config.Open();
        config.First();
        platform::TField* last = config.FindField("T03_UltReordena");
        const QDate date = last && !last->IsNull() ? platform::ui::DateOf(last->AsDateTime()) : QDate();
        config.Close();
        due_ = ReordenacaoDevida(date, platform::ui::Today());
    } catch (...) {
        if (config.Active()) config.Close();
    }
}

void TForm041::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Queued so that showEvent can return first: the work then starts from the event loop, with
    // the modal loop already running for accept to end.
    QMetaObject::invokeMethod(this, [this] { FormActivate(); }, Qt::QueuedConnection);
}

void TForm041::FormActivate() {
    // The dialog can receive more than one show event, and the work must not repeat. The flag is
    // set before the work because message boxes inside it run an event loop of their own.
    if (ran_ || !ConfigExists()) return;
    ran_ = true;
    korvel::TKORVELTable& config = dm_.Config();
    try {
        WaitCursor wait;
        {
            // The inner scope destroys the form and its table object before the configuration
            // table is opened for editing.
            TForm040 form(dm_, this);
            form.ReordenaSemanal();
        }
        config.Open();
        config.First();
        platform::TDateTime today = 0;
        platform::ui::ValueOfDate(platform::ui::Today(), today);
        // The configuration row is written in a transaction synced at commit.
        dm_.GravaEmTransacao([&] {
            config.Edit();
            config.FieldByName("T03_UltReordena")->SetAsDateTime(today);
            config.Post();
        });
        // Comes last, so the date of the run is already saved whatever the update check does.
        VerificaAtualizacaoSilenciosa(dm_);
    } catch (...) {
        // The weekly maintenance is tried again at the next start: its failure must not stop the program.
    }
    try {
        if (config.Active()) config.Close();
    } catch (...) {
        // Closing is best effort: nothing is read from it afterwards.
    }
    if (isVisible()) accept();
}

void AtualizaColunas(app::shell::TDM& dm) {
    // A dialog made only for its method and never shown. The result is not needed, since a failed
    // step has already shown its message.
    TForm040 form(dm);
    form.NovosCamposNasTabelas();
}

void ReordenacaoSemanal(app::shell::TDM& dm) {
    // Built even when nothing is due, because the constructor is what reads the date; only showing
    // it starts the work.
    TForm041 form(dm);
    if (form.Devida()) platform::ui::RunModal(form);
}

// The data module is fetched when the factory runs, so it must exist then, not yet at
// registration. TForm041 is not registered here: ReordenacaoSemanal creates it directly.
void InstallMaintenanceForms() {
    app::shell::RegisterFormClass("TForm040", app::shell::FormFactory{{}, [](QWidget* parent) -> QDialog* {
                                                                          return new TForm040(*app::shell::TDM::Instance(),
                                                                                              parent);
                                                                      }});
}

}  // namespace app::tools
