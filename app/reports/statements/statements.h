#pragma once
// Statements of the money received and paid per account of the chart of accounts. Monthly and
// annual: every account of the chart grouped by type and account group, with group and type
// totals, an optional previous balance and the final balance. Half-year and per period: the
// accounts with settled entries only, per month of the half year or for the whole period.
#include <QCheckBox>
#include <QSpinBox>

#include "app/reports/common/report_form.h"

namespace app::reports {

// "Demonstrativo Mensal" and "Demonstrativo Anual".
class TFormDemonstrativo : public TReportForm {
public:
    TFormDemonstrativo(shell::TDM& dm, bool annual, QWidget* parent = nullptr);
    void FormActivate() override;

    QSpinBox* frMes = nullptr;  // monthly only
    QSpinBox* frAno;
    platform::ui::LookupCombo* T08_NUMBANCO;
    QCheckBox* CheckBox1;  // previous balance
    QCheckBox* CheckBox2;  // "Totalizar por Grupo de Contas"

protected:
    bool PreparaRelatorio() override;
    QString Titulo() override;

private:
    // Adds each row's total of Query0 to its account's realised amount.
    void AtualizaRealizado();
    const bool annual_;
};

// "Demonstrativo Semestral" (landscape, one column per month) and "Demonstrativo por Período".
class TFormDemonstrativoPeriodo : public TReportForm {
public:
    TFormDemonstrativoPeriodo(shell::TDM& dm, bool halfYear, QWidget* parent = nullptr);
    void FormActivate() override;

    QSpinBox* frSemestre = nullptr;  // half year only
    QSpinBox* frAno = nullptr;
    platform::ui::LookupCombo* T08_NUMBANCO;

protected:
    bool PreparaRelatorio() override;
    QString Titulo() override;

private:
    const bool halfYear_;
};

}  // namespace app::reports
