#pragma once
// The cash flow of a period: receivables and payables in one chronological statement with an
// income column, an expense column and a running balance. To be realised: open entries by due
// date, optionally opened by the total bank balance of the day before the period. Realised:
// settled entries by settlement date.
#include <QCheckBox>

#include "app/reports/common/report_form.h"

namespace app::reports {

// The cash flow report of a period, to be realised or realised.
class TFormFluxoCaixa : public TReportForm {
public:
    // realised: "Fluxo de Caixa Realizado"; otherwise "Fluxo de Caixa a Realizar".
    TFormFluxoCaixa(shell::TDM& dm, bool realised, QWidget* parent = nullptr);
    void FormActivate() override;

    QCheckBox* CheckBox1;            // subtotals (the running balance) per date
    QCheckBox* CheckBox2 = nullptr;  // "Incluir cheques pré-datados" (to be realised only)
    QCheckBox* CheckBox3 = nullptr;  // "Incluir saldo anterior" (to be realised only)

    static QStringList Linhas(bool realised, bool postDated);

protected:
    bool PreparaRelatorio() override;
    QString Titulo() override;

private:
    const bool realised_;
};

}  // namespace app::reports
