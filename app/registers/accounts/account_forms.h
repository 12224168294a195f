#pragma once
// Account groups (T09_GRUP: inclusion TForm120, list and alteration TForm122, list and deletion
// TForm124) and the chart of accounts (T10_PLAN: TForm130, TForm132, TForm134). Unlike clients and
// suppliers, a group name or an account's description within its group is refused outright when a
// live row holds it; a group with live accounts and an account used by live entries cannot be
// deleted. Both are deleted logically.
#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>

#include "app/registers/template/register_templates.h"
#include "platform/ui/editors/lookup_combo.h"

namespace app::registers {

// ---- Account groups ---------------------------------------------------------------------------

// Inclusion of account groups.
class TForm120 : public TForm940 {
public:
    explicit TForm120(QWidget* parent = nullptr);
    void FormActivate() override;
    void NovoRegistro();
    void BotaoOKClick() override;
    void BotaoCancelaClick() override;
};

// List and alteration of account groups.
class TForm122 : public TForm942 {
public:
    explicit TForm122(QWidget* parent = nullptr);
    QCheckBox* CheckBoxBuscaParcial = nullptr;
    QCheckBox* T09_Desativado = nullptr;

    void FormActivate() override;
    void BotaoFiltrarClick() override;
    void BotaoOKClick() override;
    void BotaoCancelaClick() override;
};

// List and deletion of account groups without live accounts.
class TForm124 : public TForm944 {
public:
    explicit TForm124(QWidget* parent = nullptr);
    QCheckBox* CheckBoxBuscaParcial = nullptr;

    void FormActivate() override;
    void BotaoFiltrarClick() override;
    void BotaoExcluiClick() override;
};

// ---- Chart of accounts ------------------------------------------------------------------------

// The account's own controls below the description: group, type and default history.
struct AccountFields {
    void Build(TRegisterForm& form, QGroupBox* group, QLineEdit* frNome, QSpinBox* frNumero);
    // The type radio shows the row's T10_Tipo.
    void MostraTipo(TRegisterForm& form);

    platform::ui::LookupCombo* T10_NumGrupo = nullptr;
    QGroupBox* T10_TIPO = nullptr;
    QRadioButton* Despesa = nullptr;  // stores 0
    QRadioButton* Receita = nullptr;  // stores 1
    QLineEdit* T10_OBS = nullptr;
};

// Inclusion of accounts of the chart of accounts.
class TForm130 : public TForm940 {
public:
    explicit TForm130(QWidget* parent = nullptr);
    AccountFields Campos;

    void FormActivate() override;
    void NovoRegistro();
    void BotaoOKClick() override;
    void BotaoCancelaClick() override;
};

// The list part of both account list forms: " Contas de: " expenses or revenues.
class TForm132 : public TForm942 {
public:
    explicit TForm132(QWidget* parent = nullptr);
    AccountFields Campos;
    QCheckBox* CheckBoxBuscaParcial = nullptr;
    QGroupBox* RadioGroup1 = nullptr;
    QRadioButton* Items[2] = {};  // "Despesas", "Receitas"
    QCheckBox* T10_Desativado = nullptr;

    void FormActivate() override;
    void BotaoFiltrarClick() override;
    void BotaoAlteraClick() override;
    void BotaoOKClick() override;
    void BotaoCancelaClick() override;
    void Query1AfterOpen() override;
};

// List and deletion of accounts no live entry uses.
class TForm134 : public TForm944 {
public:
    explicit TForm134(QWidget* parent = nullptr);
    QCheckBox* CheckBoxBuscaParcial = nullptr;
    QGroupBox* RadioGroup1 = nullptr;
    QRadioButton* Items[2] = {};

    void FormActivate() override;
    void BotaoFiltrarClick() override;
    void BotaoExcluiClick() override;
    void Query1AfterOpen() override;
};

}  // namespace app::registers
