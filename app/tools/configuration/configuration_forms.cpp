/*
 * Lets the user edit the program's stored settings and read its version history. Values go from
 * the first row of the configuration table into the controls when the dialog first becomes active,
 * and back through one update statement in a transaction when OK is clicked. Most of them are
 * copied into the data module only after the commit, so a failed save leaves the running program
 * unchanged. The photo takes its own path: a chosen file is copied to the program folder, and then
 * its bare name is kept.
 */
#include "app/tools/configuration/configuration_forms.h"

#include <QCheckBox>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "app/shell/actions/action_list.h"
#include "app/shell/data/data_module.h"
#include "app/shell/utilities/utilities.h"
#include "engine/components/database/database.h"
#include "engine/components/query/query.h"
#include "engine/components/table/table.h"
#include "platform/dataset/fields/fields.h"
#include "platform/ui/message/message_service.h"
#include "platform/ui/seams/seams.h"

namespace app::tools {

using app::shell::FromTable;
using app::shell::ToTable;
using platform::ui::DialogType;

namespace {

// The layout makes the new row the Qt parent of both the field and the button, so they are
// destroyed with it. The stretch of 1 gives the field the spare width, while the button keeps its
// own.
QWidget* Row(QWidget* parent, QLineEdit* edit, QPushButton* button) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(edit, 1);
    layout->addWidget(button);
    return row;
}

}  // namespace

TForm010::TForm010(app::shell::TDM& dm, QWidget* parent) : QDialog(parent), dm_(dm) {
    setWindowTitle("Configuração do Sistema");
    platform::ui::KeepShownSize(*this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(" Dados para Emissão de Relatórios ", this));
    layout->addWidget(new QLabel("Rodapé", this));
    frRodape = new QLineEdit(this);
    frRodape->setMaxLength(60);
    layout->addWidget(frRodape);
    layout->addWidget(new QLabel("Margem superior nos relatórios", this));
    frMargem = new QSpinBox(this);
    // The spin box clamps whatever is set later: a stored margin of 5 shows as 10 and one of 120
    // as 90, so the value saved on OK lies within 10 to 90.
    frMargem->setRange(10, 90);
    frMargem->setValue(10);
    layout->addWidget(frMargem);
    frRecibo = new QCheckBox("Solicitar a emissão do recibo no momento da quitação", this);
    frCheckRelat = new QCheckBox("Exibir os relatórios com o mesmo tamanho da tela principal.", this);
    layout->addWidget(frRecibo);
    layout->addWidget(frCheckRelat);
    layout->addWidget(new QLabel(" Nome  do arquivo com exibição da  foto da paisagem ", this));
    frArquivo = new QLineEdit(this);
    auto* chooseFile = new QPushButton("...", this);
    layout->addWidget(Row(this, frArquivo, chooseFile));
    layout->addWidget(new QLabel("Observações: O arquivo deve estar no formato JPG. ", this));
    layout->addWidget(new QLabel(" A alteração só terá efeito na próxima vez que o programa for iniciado.", this));
    layout->addWidget(new QLabel(" Nome da pasta alternativa aonde serão gravados os backups ", this));
    frDestino3 = new QLineEdit(this);
    frDestino3->setToolTip("O caminho da pasta de destino não pode conter espaços ou caracteres especiais.");
    auto* chooseFolder = new QPushButton("...", this);
    layout->addWidget(Row(this, frDestino3, chooseFolder));
    Image1 = new QLabel(this);
    Image1->setScaledContents(false);
    Image1->hide();
    layout->addWidget(Image1);
    auto* buttons = new QHBoxLayout;
    BotaoOK = new QPushButton("OK", this);
    BotaoCancela = new QPushButton("Cancela", this);
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter in a field would
    // then click one of them. With this off, Enter can neither save nor cancel by accident.
    for (QPushButton* b : {BotaoOK, BotaoCancela, chooseFile, chooseFolder}) b->setAutoDefault(false);
    // The "..." buttons open dialogs: clicked, never stops of Enter in the middle of the fields.
    for (QPushButton* b : {chooseFile, chooseFolder}) b->setFocusPolicy(Qt::NoFocus);
    buttons->addWidget(BotaoOK);
    buttons->addWidget(BotaoCancela);
    layout->addLayout(buttons);
    connect(BotaoOK, &QPushButton::clicked, this, [this] { BotaoOKClick(); });
    connect(BotaoCancela, &QPushButton::clicked, this, &QDialog::reject);
    connect(chooseFile, &QPushButton::clicked, this, [this] {
        const QString file = QFileDialog::getOpenFileName(this, {}, platform::ui::ProgramFolder());
        if (!file.isEmpty()) CopiaFoto(file);
    });
    connect(chooseFolder, &QPushButton::clicked, this, [this] {
        const QString folder = QFileDialog::getExistingDirectory(this, {}, frDestino3->text());
        if (!folder.isEmpty()) frDestino3->setText(folder);
    });
}

void TForm010::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    // Loaded when the dialog first comes up. It becomes active again after every message box it
    // shows (the photo's among them): loading then would show that message again, for ever, and
    // would replace what the user typed with the stored values.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && !carregado_) {
        // Set before loading, not after: a message box shown from inside the load makes the dialog
        // active again and re-enters this handler while the first call is still running.
        carregado_ = true;
        CarregaConfiguracao();
    }
}

// Reads the first row and closes the table before the photo is tried, so a message about the photo
// does not keep the table open. After a failed read it reports the error and returns, and the
// controls not yet reached stay as they were.
void TForm010::CarregaConfiguracao() {
    korvel::TKORVELTable& config = dm_.Config();
    try {
        config.Open();
        config.First();
        // A column that is absent or null gives an empty text here, and false in the lambda below,
        // so a table without the newer columns still loads.
        auto text = [&](const char* name) {
            platform::TField* f = config.FindField(name);
            return f && !f->IsNull() ? FromTable(f->AsString()) : QString();
        };
        auto flag = [&](const char* name) {
            platform::TField* f = config.FindField(name);
            return f && !f->IsNull() && f->AsBoolean();
        };
        frRodape->setText(text("T03_Rodape"));
        platform::TField* margin = config.FindField("T03_MarSup");
        frMargem->setValue(margin && !margin->IsNull() ? margin->AsInteger() : 10);
        frRecibo->setChecked(flag("T03_EmiteRecibo"));
        frArquivo->setText(text("T03_ArqFoto"));
        frDestino3->setText(text("T03_PastaBackup"));
        frCheckRelat->setChecked(flag("T03_Relatorio"));
        if (dm_.vArqFoto.trimmed().isEmpty()) frArquivo->setText("foto1.jpg");
        frRodape->setFocus();
        config.Close();
    } catch (const std::exception& e) {
        if (config.Active()) config.Close();
        dm_.MyMessage(FromTable(e.what()), "OK", DialogType::Error);
        return;
    }
    // A photo that is not there (the default one never added) is no error: nothing is shown.
    if (QFileInfo::exists(platform::ui::ProgramFolder() + frArquivo->text()))
        MostraFoto();
    else
        Image1->hide();
}

void TForm010::MostraFoto() {
    // The folder and the name are joined without a separator, so ProgramFolder must end with one.
    // A null image covers both a file that is not there and one that Qt cannot decode.
    const QImage image = QImageReader(platform::ui::ProgramFolder() + frArquivo->text()).read();
    if (image.isNull()) {
        Image1->hide();
        dm_.MyMessage("Não foi possível exibir a foto selecionada. É possível que o arquivo não exista.\rou não esteja "
                      "no formato válido(JPG). Verifique e tente novamente. ",
                      "OK", DialogType::Error);
        return;
    }
    // Fits the photo into 200 by 150 and keeps its proportions: 1600 by 900 becomes 200 by 112,
    // and 800 by 800 becomes 150 by 150.
    Image1->setPixmap(QPixmap::fromImage(image.scaled(200, 150, Qt::KeepAspectRatio)));
    Image1->show();
}

void TForm010::CopiaFoto(const QString& file) {
    const QString copied = app::shell::CopiaArquivoParaPasta(file, platform::ui::ProgramFolder());
    // An empty name means nothing was copied: the field and the picture on show stay as they were.
    if (copied.isEmpty()) return;
    frArquivo->setText(QFileInfo(copied).fileName());
    MostraFoto();
}

void TForm010::BotaoOKClick() {
    korvel::TKORVELDatabase& db = dm_.Database();
    korvel::TKORVELQuery& q = dm_.Query0();
    bool started = false;
    try {
        db.StartTransaction();
        // Set only once the transaction has begun, so the handler below does not roll back one
        // that was never started; cleared again after the commit.
        started = true;
        q.Close();
        // No condition: every configuration row keeps the same values.
        q.SetSQL(ToTable("Update T03_Conf \nSet   \nT03_Rodape      = :P00 , T03_MarSup      = :P01 , T03_EmiteRecibo = "
                         ":P02 , T03_PastaBackup = :P03 , T03_Relatorio   = :p04 , T03_ArqFoto     = :p05   "));
        q.ParamByName("P00")->SetAsString(ToTable(frRodape->text()));
        q.ParamByName("P01")->SetAsInteger(frMargem->value());
        q.ParamByName("P02")->SetAsBoolean(frRecibo->isChecked());
        q.ParamByName("P03")->SetAsString(ToTable(frDestino3->text()));
        q.ParamByName("p04")->SetAsBoolean(frCheckRelat->isChecked());
        // Drops a folder typed before the name, since the photo is looked up in the program
        // folder: "fotos/praia.jpg" is stored as "praia.jpg".
        q.ParamByName("p05")->SetAsString(ToTable(QFileInfo(frArquivo->text()).fileName()));
        q.ExecSQL();
        q.Close();
        db.Commit(true);
        started = false;
    } catch (...) {
        try {
            q.Close();
            if (started) db.Rollback();
        } catch (...) {
            // Cleanup after a failure: a rollback that fails too leaves nothing more to undo.
        }
        dm_.MyMessage("Ocorreu um erro na gravação dos dados. Tente novamente.", "OK", DialogType::Error);
        return;
    }
    // Reached only after the commit; on an error the dialog stays open and these values keep their
    // old state. The photo name is not passed on, in keeping with the note in the dialog that it
    // takes effect at the next start.
    dm_.vMargemSuperior = frMargem->value();
    dm_.vRodape = frRodape->text();
    dm_.vEmiteRecibo = frRecibo->isChecked();
    dm_.vPastaAlternat = frDestino3->text();
    dm_.vCheckRelat = frCheckRelat->isChecked();
    accept();
}

// Accept and reject both end here, as does Esc, so the shared query is closed however the dialog
// is left. The base call comes last because it hides the dialog and ends the modal loop.
void TForm010::done(int result) {
    try {
        dm_.Query0().Close();
    } catch (...) {
        // Closing is best effort: nothing is read from it afterwards.
    }
    QDialog::done(result);
}

QStringList HistoricoVersoes() {
    return {
        "10.4 - Correções diversas.",
        "10.3.1 Adicionado filtro por data de quitação nos relatórios de contas a",
        "       receber/recebidas e nos de contas a pagar/pagas.",
        "10.3 - Correções diversas.",
        "10.2 - Adicionado assinatura digital no executável do programa;",
        "      Correções diversas.",
        "10.1 - Corrigido exibição do campo \"agência\" no cadastro da conta bancária;",
        "     - Corrigido erro nas cores da legenda dos gráficos;",
        "     - Atualizado tela de visualização do relatório.",
        "10.0 - Adicionado opção de quitação múltipla de contas a pagar;",
        "     - Adicionado opção de quitação múltipla de contas a receber;",
        "     - Adicionado opção na tela de configuração para exibir os relatórios no mesmo",
        "      local e tamanho da tela principal, ao invés de ser exibido em tela maximizada;",
        "     - Adicionado opção para gravar o backup em outra pasta alternativa. Sugerimos",
        "      que seja configurado para uma pasta do Dropbox/Google drive (tela de configuração);",
        "     - Revisão geral.",
        QString(90, '='),
    };
}

TForm020::TForm020(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Histórico das Últimas Versões do Vermana");
    auto* layout = new QVBoxLayout(this);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setReadOnly(true);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setPlainText(HistoricoVersoes().join('\n'));
    layout->addWidget(Memo1);
    setFixedSize(640, 420);
    Memo1->setFocus();
}

// The data module is looked up when a factory runs, not at registration, so it need not exist yet
// when this is called; it must exist by the time TForm010 is created.
void InstallConfigurationForms() {
    app::shell::RegisterFormClass("TForm010", app::shell::FormFactory{{}, [](QWidget* parent) -> QDialog* {
                                                                          return new TForm010(*app::shell::TDM::Instance(),
                                                                                              parent);
                                                                      }});
    app::shell::RegisterFormClass(
        "TForm020", app::shell::FormFactory{{}, [](QWidget* parent) -> QDialog* { return new TForm020(parent); }});
}

}  // namespace app::tools
