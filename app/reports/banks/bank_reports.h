#pragma once
// The bank ledger's reports: the balance of every bank account at the end of a day, one line per
// account and a total, and the movement of one bank account in a period, opened by the balance of
// the day before, with a running balance per day and the final balance.
#include <QCheckBox>

#include "app/reports/common/report_form.h"

namespace app::reports {

// "Saldo das Contas Bancárias".
class TForm450 : public TReportForm {
public:
    explicit TForm450(shell::TDM& dm, QWidget* parent = nullptr);
    void FormActivate() override;

    QCheckBox* CheckBox3;  // "Incluir os cheques pré-datados"

protected:
    bool PreparaRelatorio() override;
    QString Titulo() override;
};

// "Movimentação Bancária".
class TForm455 : public TReportForm {
public:
    explicit TForm455(shell::TDM& dm, QWidget* parent = nullptr);
    void FormActivate() override;

    platform::ui::LookupCombo* T08_NUMBANCO;
    QCheckBox* CheckBox1;  // subtotals (running balance) per day
    QCheckBox* CheckBox3;  // "Incluir os cheques pré-datados"

    // The statement's lines for the post-dated cheque choice.
    static QStringList Linhas(bool postDated);

protected:
    bool PreparaRelatorio() override;
    QString Titulo() override;
};

}  // namespace app::reports
