#pragma once
// The listing of the chart of accounts ("Listagem do Plano de Contas"): the live, active accounts
// grouped by account group and, within a group, by kind (expenses, income), with their count.
#include <QButtonGroup>
#include <QStringList>

#include "app/reports/common/report_form.h"

namespace app::reports {

// The statement for " Exibir somente as contas de: " (0 expenses, 1 income, 2 all).
QStringList LinhasPlanoDeContas(int escolha);

// "Listagem do Plano de Contas": the chart of accounts by group and kind.
class TForm398 : public TReportForm {
public:
    explicit TForm398(shell::TDM& dm, QWidget* parent = nullptr);
    QButtonGroup* RadioGroup1;

protected:
    bool PreparaRelatorio() override;
    QString Titulo() override { return "Listagem do plano de contas"; }
};

}  // namespace app::reports
