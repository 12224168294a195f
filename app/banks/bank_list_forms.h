#pragma once
// Alteration ("Alteração de Contas Bancárias", with the change of the opening balance) and deletion
// ("Exclusão de Contas Bancárias", refused for an account that live entries use) of bank
// accounts, over one list of live accounts filtered by the start of their description.
#include <QCheckBox>
#include <QGroupBox>

#include "app/registers/template/register_templates.h"
#include "platform/ui/editors/calc_edit.h"
#include "platform/ui/editors/case_edit.h"
#include "platform/ui/editors/date_edit.h"

namespace app::banks {

// The list both forms share: statement, opening through the data module, grid set-up.
class BankList {
public:
    BankList(app::registers::TListRegisterForm& form, const QString& label, const QString& button);
    QCheckBox* CheckBoxBuscaParcial = nullptr;
    // Opens the list; false (after the reading error) when it cannot be read.
    bool MontaFiltro(QWidget* action);

private:
    app::registers::TListRegisterForm& form_;
    QString button_;
};

// List and alteration of bank accounts, with the change of the opening balance.
class TForm152 : public app::registers::TForm942 {
public:
    explicit TForm152(QWidget* parent = nullptr);

    BankList* List = nullptr;
    platform::ui::CaseEdit* frAgencia = nullptr;
    QCheckBox* T08_DESATIVADO = nullptr;
    QCheckBox* CheckBox1 = nullptr;  // "Alterar o saldo Inicial"
    QGroupBox* GroupBox2 = nullptr;
    platform::ui::CalcEdit* T08_Saldo = nullptr;
    platform::ui::DateEdit* T08_Data = nullptr;

    void FormActivate() override;
    void BotaoFiltrarClick() override;
    void BotaoAlteraClick() override;
    void BotaoCancelaClick() override;
    void BotaoOKClick() override;
    void CheckBox1Click();

private:
    int32_t vSaldoInicial = -1;  // the opening-balance row shown, or -1
};

// List and deletion of bank accounts no live entry uses.
class TForm154 : public app::registers::TForm944 {
public:
    explicit TForm154(QWidget* parent = nullptr);

    BankList* List = nullptr;

    void FormActivate() override;
    void BotaoFiltrarClick() override;
    void BotaoExcluiClick() override;
};

}  // namespace app::banks
