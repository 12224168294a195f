#pragma once
// Bar charts. Monthly: two series of twelve monthly bars for one year (open payables against open
// receivables by due date, amounts paid against amounts received, or bank withdrawals against
// deposits by settlement date). Per account or per account group: one horizontal bar per account
// or group with its share of the money settled in a period.
#include <QButtonGroup>
#include <QSpinBox>
#include <memory>

#include "app/reports/common/report_form.h"
#include "platform/report/chart/chart.h"

namespace app::reports {

enum class GraficoMensal { ContasAPagarEReceber, ContasPagasERecebidas, MovimentoBancario };

// The monthly bar chart of one year: two series of twelve bars.
class TFormGraficoMensal : public TReportForm {
public:
    TFormGraficoMensal(shell::TDM& dm, GraficoMensal kind, QWidget* parent = nullptr);
    void FormActivate() override;

    QSpinBox* frAno;
    platform::report::Chart& Chart2() { return *chart_; }

protected:
    bool PreparaRelatorio() override;
    QString Titulo() override;

private:
    bool PreparaContas();
    bool PreparaMovimento();
    const GraficoMensal kind_;
    std::shared_ptr<platform::report::Chart> chart_;
};

// The bar chart of the money settled in a period per account or account group.
class TFormGraficoContas : public TReportForm {
public:
    // groups: one bar per account group; otherwise one per account.
    TFormGraficoContas(shell::TDM& dm, bool groups, QWidget* parent = nullptr);
    void FormActivate() override;

    QButtonGroup* RadioGroup1;                        // "Despesas" (0) or "Receitas" (1)
    platform::ui::LookupCombo* T09_NUMGRUPO = nullptr;  // per account only
    platform::report::Chart& Chart1() { return *chart_; }

protected:
    bool PreparaRelatorio() override;
    QString Titulo() override;

private:
    const bool groups_;
    std::shared_ptr<platform::report::Chart> chart_;
};

}  // namespace app::reports
