#pragma once
// Cheques drawn on the bank accounts: the list of cheques written in a period (settled payables,
// opening balances and transfers that carry a cheque number, optionally the post-dated cheques due
// in the period) or of the post-dated cheques due in a period, grouped by bank account; and the
// copies of the cheques paid from one account, one block per cheque with the amount in words.
#include <QButtonGroup>
#include <QCheckBox>

#include "app/reports/common/report_form.h"

namespace platform::ui {
class CalcEdit;
}

namespace app::reports {

// The listing of cheques drawn, or of post-dated cheques due, in a period by bank account.
class TFormCheques : public TReportForm {
public:
    // postDated: "Relação dos Cheques Pré-Datados"; otherwise "Relação dos Cheques Emitidos".
    TFormCheques(shell::TDM& dm, bool postDated, QWidget* parent = nullptr);
    void FormActivate() override;

    platform::ui::LookupCombo* T08_NUMBANCO;
    QButtonGroup* RadioGroup1;       // order by date (0) or cheque number (1)
    QCheckBox* CheckBox3 = nullptr;  // "Incluir os cheques pré-datados" (cheques written only)

    static QStringList Linhas(bool postDated, bool withPostDated, bool bank, bool byCheque);

protected:
    bool PreparaRelatorio() override;
    QString Titulo() override;

private:
    const bool postDated_;
};

// "Emissão da Cópia dos Cheques".
class TForm470 : public TReportForm {
public:
    explicit TForm470(shell::TDM& dm, QWidget* parent = nullptr);
    void FormActivate() override;

    platform::ui::LookupCombo* T08_NUMBANCO;
    platform::ui::CalcEdit* frCheque1;
    platform::ui::CalcEdit* frCheque2;

    // The two lines of the amount in words on a copy.
    static std::pair<QString, QString> Extenso(double amount);

protected:
    bool PreparaRelatorio() override;
    QString Titulo() override;
};

}  // namespace app::reports
