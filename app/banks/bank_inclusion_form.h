#pragma once
// Inclusion of bank accounts ("Inclusão de Contas Bancárias"): the account's description and branch,
// and its opening balance with its date, written together in one transaction.
#include <QLabel>

#include "app/registers/template/register_templates.h"
#include "platform/ui/editors/calc_edit.h"
#include "platform/ui/editors/case_edit.h"
#include "platform/ui/editors/date_edit.h"

namespace app::banks {

// Inclusion of a bank account with its opening balance.
class TForm150 : public app::registers::TForm940 {
public:
    explicit TForm150(QWidget* parent = nullptr);

    platform::ui::CaseEdit* frAgencia = nullptr;
    platform::ui::CalcEdit* T08_Saldo = nullptr;
    platform::ui::DateEdit* T08_Data = nullptr;

    void FormActivate() override;
    void NovoRegistro();
    void BotaoOKClick() override;
    void BotaoCancelaClick() override;
};

}  // namespace app::banks
