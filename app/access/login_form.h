#pragma once
// The login window and the password change. Users and passwords are those of T01_USUA, stored
// and compared as typed, in upper case. Three failed logins, or three wrong current passwords,
// end the program: the end is asked for before the message, so no fourth attempt is possible.
// Asking for a login while T01_USUA holds no user therefore locks everyone out; the password switch
// of the user inclusion reminds the user to create one, and the stored switch is the way back.
#include <QDialog>
#include <QLabel>
#include <QPushButton>

#include "platform/ui/editors/case_edit.h"

namespace app::shell {
class TDM;
}

namespace app::access {

// The login window ("frTitulo", name and password). Closing it without a valid login, in any
// way, ends the program.
class TForm070 : public QDialog {
public:
    explicit TForm070(app::shell::TDM& dm, QWidget* parent = nullptr);

    QLabel* frTitulo = nullptr;
    platform::ui::CaseEdit* frNome = nullptr;
    platform::ui::CaseEdit* frSenha = nullptr;
    QPushButton* BotaoOK = nullptr;
    QPushButton* BotaoFim = nullptr;

    void BotaoOKClick();
    void BotaoFimClick();
    // True when a user of this name and password exists; the session values are then set.
    bool ValidaUsuario();
    bool Validado() const { return validado_; }
    int Falhas() const { return falhas_; }

    void done(int result) override;  // FormClose

private:
    app::shell::TDM& dm_;
    bool validado_ = false;
    bool encerrado_ = false;
    int falhas_ = 0;
};

// The main window's login step: shows the login window modally.
void RunLogin();

// "Mudança da Senha": the logged-in user's password.
class TForm013 : public QDialog {
public:
    explicit TForm013(app::shell::TDM& dm, QWidget* parent = nullptr);

    platform::ui::CaseEdit* frUsuario = nullptr;
    platform::ui::CaseEdit* frSenha = nullptr;
    platform::ui::CaseEdit* frNovaSenha = nullptr;
    QPushButton* BotaoOK = nullptr;
    QPushButton* BotaoFechar = nullptr;

    void BotaoOKClick();

private:
    app::shell::TDM& dm_;
    int erros_ = 0;
};

}  // namespace app::access
