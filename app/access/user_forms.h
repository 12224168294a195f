#pragma once
// The user register: inclusion (TForm060), list and alteration (TForm062) and list and deletion
// (TForm064) of the rows of T01_USUA, and the switch that makes the program ask for a login.
// User 1 is never deleted; a user's access rows stay when the user is deleted.
#include <QCheckBox>
#include <QPushButton>

#include "app/registers/template/register_templates.h"

namespace app::access {

// Inclusion.
class TForm060 : public app::registers::TForm940 {
public:
    explicit TForm060(QWidget* parent = nullptr);

    QLineEdit* frSenha = nullptr;
    QCheckBox* CheckBox1 = nullptr;  // " Exibir tela de senha ao entrar no sistema"

    void FormActivate() override;
    void CheckBox1Click();
    void NovoRegistro();
    void BotaoOKClick() override;
    void BotaoCancelaClick() override;

private:
    bool carregando_ = false;  // the box is being loaded from the configuration
};

// List and alteration.
class TForm062 : public app::registers::TForm942 {
public:
    explicit TForm062(QWidget* parent = nullptr);

    QLineEdit* frSenha = nullptr;
    QPushButton* BotaoAcessos = nullptr;

    void FormActivate() override;
    void BotaoFiltrarClick() override;
    void MontaFiltro();
    void ConfiguraGrade();
    void BotaoAlteraClick() override;
    void BotaoCancelaClick() override;
    void BotaoOKClick() override;
    void PageControl1Change() override;
    void BotaoAcessosClick();
};

// List and deletion.
class TForm064 : public app::registers::TForm944 {
public:
    explicit TForm064(QWidget* parent = nullptr);

    void FormActivate() override;
    void BotaoFiltrarClick() override;
    void MontaFiltro();
    void ConfiguraGrade();
    void BotaoExcluiClick() override;
};

}  // namespace app::access
