/*
 * Shows the update dialog and drives AutoUpgrader1, which does the checking and upgrading. The
 * constructor fills in the version data and the callbacks; no check starts until BotaoOKClick
 * runs. Visibility decides the mode: a shown form starts the full check and leaves the outcome to
 * the callbacks, while a hidden one only asks whether a newer version exists and tells the user if
 * so.
 */
#include "app/tools/update/update_form.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QTextOption>
#include <QVBoxLayout>

#include "app/shell/actions/action_list.h"
#include "app/shell/data/data_module.h"
#include "app/shell/main/main_window.h"
#include "platform/ui/message/message_service.h"

namespace app::tools {

using platform::ui::DialogType;

namespace {

const char* const kSite = "www.vermana.com.br";
const char* const kSuporte = "suporte@vermana.com.br";

}  // namespace

TForm005::TForm005(app::shell::TDM& dm, QWidget* parent) : QDialog(parent), dm_(dm) {
    setWindowTitle("Atualização do Software");
    platform::ui::KeepShownSize(*this);
    auto* layout = new QVBoxLayout(this);
    auto* note = new QPlainTextEdit(this);
    note->setReadOnly(true);
    note->setPlainText(QStringList{"LEIA COM ATENÇÃO",
                                   "",
                                   "Esta operação verifica se existe alguma atualização deste software.",
                                   "",
                                   "Se existir você será questionado se deseja realizar a atualização.",
                                   "",
                                   "Não existe o menor risco dos dados serem afetados, pois ",
                                   "somente o programa é atualizado.",
                                   "",
                                   "Para realizar esta operação, o programa não pode estar em uso",
                                   "em outro computador, no caso de estar utilizando-o em rede.",
                                   "",
                                   "É necessário estar conectado à  Internet.",
                                   "Não cancele a operação após iniciada.",
                                   "",
                                   "Se ocorrer algum erro na atualização automática, você poderá ",
                                   "fazer a atualização manual, acessando o nosso site:",
                                   QString(kSite) + " e sequindo os procedimentos da seção Atualização.",
                                   "",
                                   "Como segurança nunca é demais, faça uma cópia de segurança ",
                                   "antes (opção do menu ferramentas)",
                                   "",
                                   "Nunca reinstale o programa, pois poderá perder os dados já cadastrados.",
                                   "",
                                   "Qualquer dúvida contacte o suporte: " + QString(kSuporte)}
                           .join('\n'));
    // Each line centred, as the note was laid out.
    QTextOption centred = note->document()->defaultTextOption();
    // defaultTextOption returns a copy, so the changed option has to be set on the document again
    // to take effect.
    centred.setAlignment(Qt::AlignHCenter);
    note->document()->setDefaultTextOption(centred);
    layout->addWidget(note);
    layout->addWidget(
        new QLabel("Execute a opção \"Reordenar Arquivos\" assim que concluir esta operação.", this));
    BotaoOK = new QPushButton("Clique aqui para verificar se existe alguma atualização para este software", this);
    // Push buttons in a QDialog are auto-default, so without this pressing Enter in the dialog
    // could start the check.
    BotaoOK->setAutoDefault(false);
    layout->addWidget(BotaoOK);
    connect(BotaoOK, &QPushButton::clicked, this, [this] { BotaoOKClick(); });

    AutoUpgrader1.InfoFileUrl = platform::update::UpdateServer() + "/atualiza/Vermana10.inf";
    AutoUpgrader1.VersionNumber = kVersaoPrograma;
    // This date is a literal and does not follow kVersaoPrograma when that constant changes.
    AutoUpgrader1.VersionDate = "01/02/2023";
    AutoUpgrader1.ProgramFile = QCoreApplication::applicationFilePath();
    AutoUpgrader1.AfterUpgradeMessage =
        "Após completar a atualização, execute a opção \"Reordenar Arquivos\" do menu Ferramentas.\r\n\r\n"
        "Veja as novidadades desta versão na opção \"Histórico das Correções e Modificações\" do menu Sistemas.\r\n\r\n"
        "Atenção: O AVG 7.5, às vezes, acusa erroneamente a presença de vírus após a atualização do programa. "
        "Simplesmente ignore a mensagem e prossiga com a atualização. Os demais anti-vírus não apresentam este "
        "problema.\r\n";
    // A hidden form says nothing here, so a silent check without a connection does not interrupt
    // the user. A visible one explains the failure and closes.
    AutoUpgrader1.OnHostUnreachable = [this](const QString&, const QString&) {
        if (!isVisible()) return;
        dm_.MyMessage("Ocorreu um erro na atualização.\rCausas possíveis:\rNão existe conexão com a internet ou foi "
                      "desconectado.",
                      "OK", DialogType::Information);
        close();
    };
    // Follows the same visibility rule: "no update" is an answer only to a user who asked for the
    // check from the open dialog.
    AutoUpgrader1.OnNoUpdateAvailable = [this] {
        if (!isVisible()) return;
        dm_.MyMessage("Não existe atualização disponível no momento.", "OK", DialogType::Information);
        close();
    };
    // The restart is requested only once the upgrade has ended. Unlike the two callbacks above,
    // this one does not depend on visibility. The cast gives null when there is no main window or
    // it has another type, and then no lock is released.
    AutoUpgrader1.OnEndUpgrade = [this] {
        AutoUpgrader1.RestartApp = true;
        // The restarted program must find the single-instance lock free.
        if (auto* main = dynamic_cast<app::shell::TForm000*>(platform::ui::MessageService::MainWindow()))
            main->ReleaseInstance();
    };
}

// The visible branch returns at once after CheckUpdate, because its messages come from the
// callbacks. The hidden branch uses the result of CheckOnly directly: true leads to a notice that
// points to the menu option, false to no message from here, and neither starts an upgrade from
// this method.
void TForm005::BotaoOKClick() {
    if (isVisible()) {
        AutoUpgrader1.CheckUpdate();
        return;
    }
    if (AutoUpgrader1.CheckOnly())
        dm_.MyMessage("Existe uma nova versão disponível. Utilize a opção Atualização de Versão.", "OK",
                      DialogType::Information);
}

// The form is built but never shown, which is what makes BotaoOKClick take its hidden branch. It
// lives on the stack and is destroyed on return, so the check has to finish within that call;
// showing the form here would switch it to the full update.
void VerificaAtualizacaoSilenciosa(app::shell::TDM& dm) {
    TForm005 form(dm);
    form.BotaoOKClick();
}

// The factory looks up the TDM instance each time a form is created, not at registration, so the
// instance must exist by the time the form is opened.
void InstallUpdateForm() {
    app::shell::RegisterFormClass("TForm005", app::shell::FormFactory{{}, [](QWidget* parent) -> QDialog* {
                                                                          return new TForm005(*app::shell::TDM::Instance(),
                                                                                              parent);
                                                                      }});
}

}  // namespace app::tools
