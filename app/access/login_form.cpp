/*
 * Checks a name and password against T01_Usua and lets the logged-in user change that password.
 * RunLogin shows the login window modally; a match puts the user's number, name and password into
 * the TDM session fields, and the change dialog later works from those instead of reading the user
 * again. Leaving the login window without a match leads to platform::ui::Terminate, with validado_
 * and encerrado_ deciding whether that request is still due. The login query runs on the shared
 * Query0 and stays open after a check, so the ways out of the window close it.
 */
#include "app/access/login_form.h"

#include <QGridLayout>
#include <QHBoxLayout>

#include "app/shell/data/data_module.h"
#include "app/shell/utilities/utilities.h"
#include "engine/components/database/database.h"
#include "engine/components/query/query.h"
#include "platform/dataset/fields/fields.h"
#include "platform/ui/keys/key_navigator.h"
#include "platform/ui/message/message_service.h"
#include "platform/ui/seams/seams.h"

namespace app::access {
namespace {

using platform::ui::DialogType;

// Used for the password boxes of both dialogs, so a new password goes through the same upper-case
// rule as the one typed at login. If the two differed, a changed password might no longer match.
platform::ui::CaseEdit* PasswordEdit(QWidget* parent, const char* name) {
    auto* edit = new platform::ui::CaseEdit(platform::ui::LetterCase::Upper, 20, parent);
    edit->setObjectName(name);
    edit->setEchoMode(QLineEdit::Password);
    return edit;
}

}  // namespace

TForm070::TForm070(app::shell::TDM& dm, QWidget* parent) : QDialog(parent), dm_(dm) {
    // Gives a title bar without a close button. reject() remains possible and ends in the done
    // override.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setWindowTitle("Vermana");
    platform::ui::KeepShownSize(*this);
    auto* grid = new QGridLayout(this);
    frTitulo = new QLabel(dm.vCabecalho + " - " + dm.vDataVersao, this);
    frTitulo->setObjectName("frTitulo");
    frNome = new platform::ui::CaseEdit(platform::ui::LetterCase::Upper, 20, this);
    frNome->setObjectName("frNome");
    frSenha = PasswordEdit(this, "frSenha");
    BotaoOK = new QPushButton("OK", this);
    BotaoFim = new QPushButton("Fim", this);
    // An auto-default button would be pressed by Enter in a line edit, in conflict with the
    // navigator set up below.
    BotaoOK->setAutoDefault(false);
    BotaoFim->setAutoDefault(false);
    grid->addWidget(frTitulo, 0, 0, 1, 2);
    grid->addWidget(new QLabel(QString::fromUtf8("Informe o nome do usuário e a senha de acesso ao sistema."), this),
                    1, 0, 1, 2);
    grid->addWidget(new QLabel(QString::fromUtf8("Usuário"), this), 2, 0);
    grid->addWidget(frNome, 2, 1);
    grid->addWidget(new QLabel("Senha", this), 3, 0);
    grid->addWidget(frSenha, 3, 1);
    auto* botoes = new QHBoxLayout;
    botoes->addWidget(BotaoOK);
    botoes->addWidget(BotaoFim);
    grid->addLayout(botoes, 4, 0, 1, 2);
    connect(BotaoOK, &QPushButton::clicked, this, [this] { BotaoOKClick(); });
    connect(BotaoFim, &QPushButton::clicked, this, [this] { BotaoFimClick(); });
    // Enter moves from the name to the password, as in every other form; Enter in the password
    // logs in.
    new platform::ui::KeyNavigator(this);
    platform::ui::KeyNavigator::SetEnterButton(frSenha, BotaoOK);
}

bool TForm070::ValidaUsuario() {
    korvel::TKORVELQuery& q = dm_.Query0();
    // The previous attempt leaves the query open, so it is closed before the SQL is set again.
    q.Close();
    q.SetSQL("Select * From T01_Usua  \nWhere \nT01_Usuario = :P00 and  \nT01_Senha   = :P01      ");
    q.ParamByName("P00")->SetAsString(app::shell::ToTable(frNome->text()));
    q.ParamByName("P01")->SetAsString(app::shell::ToTable(frSenha->text()));
    q.Open();
    // Without a matching row the session fields keep their earlier values.
    if (q.Eof()) return false;
    dm_.vNumUsuario = q.FieldByName("T01_NumUsuario")->AsInteger();
    dm_.vUsuario = app::shell::FromTable(q.FieldByName("T01_Usuario")->AsString());
    // TForm013 compares the current password with this copy, which makes it part of the session
    // and not just a by-product of the check.
    dm_.vSenha = app::shell::FromTable(q.FieldByName("T01_Senha")->AsString());
    dm_.vLogado = "S";
    return true;
}

void TForm070::BotaoOKClick() {
    bool valido = false;
    try {
        valido = ValidaUsuario();
    } catch (...) {
        // A check that fails to read the users refuses the login, like a wrong password.
    }
    if (valido) {
        validado_ = true;
        accept();
        return;
    }
    // Failures 1 and 2 just show the message; the third makes falhas_ 3 and goes through
    // BotaoFimClick first.
    if (++falhas_ >= 3) BotaoFimClick();
    dm_.MyMessage(QString::fromUtf8("Usuário inexistente ou senha inválida."), "OK", DialogType::Error, this);
    frSenha->clear();
    frNome->setFocus();
}

void TForm070::BotaoFimClick() {
    try {
        dm_.Query0().Close();
    } catch (...) {
        // Closing is best effort: nothing is read from it afterwards.
    }
    if (!encerrado_) {
        // Set before the request, so that a done() arriving as a consequence does not ask a second
        // time.
        encerrado_ = true;
        platform::ui::Terminate(0);
    }
    // Calls the base version directly, because the work of the override has just been done here.
    // The visibility test keeps a dialog that is already closed from being finished twice.
    if (isVisible()) QDialog::done(Rejected);
}

// accept() and reject() both pass through this virtual function, so the query is closed and a
// missing login noticed whichever of them closes the window.
void TForm070::done(int result) {
    try {
        dm_.Query0().Close();
    } catch (...) {
        // Closing is best effort: nothing is read from it afterwards.
    }
    if (!validado_ && !encerrado_) {
        encerrado_ = true;
        platform::ui::Terminate(0);
    }
    QDialog::done(result);
}

// Dereferences the TDM instance, so the data module must exist before this is called.
void RunLogin() {
    TForm070 form(*app::shell::TDM::Instance());
    platform::ui::RunModal(form);
    // A window closed without running its own close (a scripted modal answer) is a refusal too.
    if (!form.Validado()) form.done(QDialog::Rejected);
}

TForm013::TForm013(app::shell::TDM& dm, QWidget* parent) : QDialog(parent), dm_(dm) {
    setWindowTitle(QString::fromUtf8("Mudança da Senha"));
    platform::ui::KeepShownSize(*this);
    auto* grid = new QGridLayout(this);
    frUsuario = new platform::ui::CaseEdit(platform::ui::LetterCase::Upper, 20, this);
    frUsuario->setObjectName("frUsuario");
    frUsuario->setReadOnly(true);
    frUsuario->setText(dm.vUsuario);
    frSenha = PasswordEdit(this, "frSenha");
    frNovaSenha = PasswordEdit(this, "frNovaSenha");
    BotaoOK = new QPushButton("OK", this);
    BotaoOK->setToolTip(QString::fromUtf8("Efetua a gravação dos dados."));
    BotaoFechar = new QPushButton("Fechar", this);
    BotaoOK->setAutoDefault(false);
    BotaoFechar->setAutoDefault(false);
    grid->addWidget(new QLabel(QString::fromUtf8("Usuário"), this), 0, 0);
    grid->addWidget(frUsuario, 0, 1);
    grid->addWidget(new QLabel("Senha Atual", this), 1, 0);
    grid->addWidget(frSenha, 1, 1);
    grid->addWidget(new QLabel("Nova Senha", this), 2, 0);
    grid->addWidget(frNovaSenha, 2, 1);
    auto* botoes = new QHBoxLayout;
    botoes->addWidget(BotaoOK);
    botoes->addWidget(BotaoFechar);
    grid->addLayout(botoes, 3, 0, 1, 2);
    connect(BotaoOK, &QPushButton::clicked, this, [this] { BotaoOKClick(); });
    connect(BotaoFechar, &QPushButton::clicked, this, [this] { reject(); });
}

void TForm013::BotaoOKClick() {
    // Compares with the password kept at login, not with the table. Wrong entries are counted for
    // this dialog object, so a newly opened dialog starts again at 0.
    if (frSenha->text() != dm_.vSenha) {
        if (++erros_ >= 3) platform::ui::Terminate(0);
        dm_.MyMessage(QString::fromUtf8("Senha atual incorreta."), "OK", DialogType::Error, this);
        frSenha->setFocus();
        return;
    }
    // Trimming serves the blank test alone: three spaces are refused, but " ABC" is passed on with
    // its leading space.
    if (app::shell::Trim(frNovaSenha->text()).isEmpty()) {
        dm_.MyMessage(QString::fromUtf8("Informe a nova senha."), "OK", DialogType::Error, this);
        frNovaSenha->setFocus();
        return;
    }
    const bool written = dm_.EmTransacao([&](korvel::TKORVELQuery& q) {
        q.SetSQL("Update T01_Usua \nSet   \nT01_Senha      = :P00 \nWhere \nT01_NumUsuario = :P01 ");
        q.ParamByName("P00")->SetAsString(app::shell::ToTable(frNovaSenha->text()));
        q.ParamByName("P01")->SetAsInteger(dm_.vNumUsuario);
        q.ExecSQL();
    });
    if (!written) {
        dm_.MyMessage(
            QString::fromUtf8(
                "Ocorreu um erro na gravação dos dados. Tente novamente. Se o erro persistir contacte o suporte."),
            "OK", DialogType::Error, this);
        return;
    }
    dm_.MyMessage(QString::fromUtf8("Senha alterada com sucesso."), "OK", DialogType::Information, this);
    // Updated after the write has succeeded, so a second change in the same session is checked
    // against the new password, and a failed write leaves the old one in force.
    dm_.vSenha = frNovaSenha->text();
    accept();
}

}  // namespace app::access
