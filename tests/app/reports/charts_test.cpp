// The bar charts over the ledger fixture: one page each, the bars counted in the rendered page, the
// percentage marks read back from the PDF against shares computed from the fixture's rows.
#include "app/reports/charts/charts.h"

#include <QAbstractButton>
#include <gtest/gtest.h>

#include <regex>

#include "platform/ui/editors/date_edit.h"
#include "platform/ui/editors/lookup_combo.h"
#include "tests/app/reports/ledger_fixture.h"

namespace app::reports::test {
namespace {

using platform::report::test::CountRuns;
using platform::report::test::Runs;

// BarsOnPage counts the bars in the printed page and Marks reads the percentages from its text,
// while some tests also look at the series the form keeps. Month adds entries in years chosen by
// the tests, so the expected bars are known beforehand.
class ChartTest : public LedgerTest {
protected:
    // The most red and blue bars one row of pixels of the printed page crosses.
    Runs BarsOnPage(const std::string& name) {
        EXPECT_EQ(InfoField(RunCommand("pdfinfo '" + ui.file.toStdString() + "'"), "Pages"), "1");
        const QImage page = FirstPage(ui.file.toStdString(), name, 72);
        EXPECT_FALSE(page.isNull());
        Runs most;
        // Bars differ in height, so a row of pixels near their tops crosses fewer of them than one
        // near the base. The highest count is kept separately per colour, since the two may come
        // from different rows.
        for (int y = 0; y < page.height(); ++y) {
            const Runs runs = CountRuns(page, y);
            most.red = std::max(most.red, runs.red);
            most.blue = std::max(most.blue, runs.blue);
        }
        return most;
    }
    // The percentage marks of the printed chart.
    static std::vector<double> Marks(const std::string& text) {
        std::vector<double> marks;
        // The decimals are optional and follow a comma. "12,5 %" becomes "12.5" for stod, and "12
        // %" becomes "12.0".
        static const std::regex mark("([0-9]+)(?:,([0-9]+))? %");
        for (auto it = std::sregex_iterator(text.begin(), text.end(), mark); it != std::sregex_iterator(); ++it)
            marks.push_back(std::stod((*it)[1].str() + "." + ((*it)[2].matched ? (*it)[2].str() : "0")));
        return marks;
    }
    // Adds a receivable, and a payable when its amount is above 0, both on the 10th of the month.
    // An unsettled entry gets bank -1, settlement date 0 and paid amount 0; a settled one goes to
    // bank 0 and is paid in full on its due date.
    void Month(int year, int month, double receivable, double payable, bool settled) {
        const double day = Day(year, month, 10);
        rows.push_back({false, settled ? 0 : -1, day, settled ? day : 0, receivable, settled ? receivable : 0, 0, false,
                        false, false, "", false, 3, "MES"});
        Write(rows.back());
        if (payable <= 0) return;
        rows.push_back({true, settled ? 0 : -1, day, settled ? day : 0, payable, settled ? payable : 0, 0, false, false,
                        false, "", false, 2, "MES"});
        Write(rows.back());
    }
};

TEST_F(ChartTest, MonthlyChartShowsTwentyFourBarsOnOnePage) {
    // Receivables run from 100 in January to 1200 in December, payables from 60 to 170, so no
    // month is left without a bar in either colour.
    for (int m = 1; m <= 12; ++m) Month(2025, m, 100.0 * m, 50 + 10.0 * m, false);
    TFormGraficoMensal form(*dm, GraficoMensal::ContasAPagarEReceber);
    form.FormActivate();
    form.frAno->setValue(2025);
    form.BotaoImprimeClick();
    const Runs bars = BarsOnPage("chart400");
    EXPECT_EQ(bars.red, 12);
    EXPECT_EQ(bars.blue, 12);
    const std::string text = PdfText(ui.file.toStdString());
    EXPECT_TRUE(HasLine(text, {"Gráfico"})) << text;
    EXPECT_TRUE(HasLine(text, {"Demonstrativo de Contas a Pagar x Contas a Receber"}));
    EXPECT_TRUE(HasLine(text, {"Ano de 2025"}));
    EXPECT_TRUE(HasLine(text, {"Jan", "Fev", "Mar", "Abr", "Mai", "Jun", "Jul", "Ago", "Set", "Out", "Nov", "Dez"}));
    EXPECT_TRUE(HasLine(text, {"Contas a Pagar", "Contas a Receber"}));
    // Twelve bars per series always, the months without entries at 0; previewing again does not
    // add bars.
    form.BotaoVisualizaClick();
    ASSERT_EQ(form.Chart2().series[0].values.size(), 12u);
    // Series 0 holds the payables and series 1 the receivables: January's payable is 50 + 10 * 1 =
    // 60, and December's receivable is 100 * 12 = 1200.
    EXPECT_EQ(*form.Chart2().series[0].values[0], 60.0);
    EXPECT_EQ(*form.Chart2().series[1].values[11], 1200.0);
}

TEST_F(ChartTest, PaidAndReceivedKeepTwelveBarsWithZeros) {
    TFormGraficoMensal form(*dm, GraficoMensal::ContasPagasERecebidas);
    form.FormActivate();
    form.frAno->setValue(2024);
    form.BotaoVisualizaClick();
    // Without a report the series below would have nothing to compare, so the test stops here.
    ASSERT_TRUE(form.UltimoRelatorio());
    const auto& paid = form.Chart2().series[0].values;
    const auto& received = form.Chart2().series[1].values;
    ASSERT_EQ(paid.size(), 12u);
    ASSERT_EQ(received.size(), 12u);
    // Payments with a supplier, not cheques in waiting, transfers or opening balances.
    for (int m = 1; m <= 12; ++m) {
        double p = 0, r = 0;
        for (const LedgerRow& row : rows) {
            if (row.deleted || row.settled == 0 || row.postDated || row.transfer || row.opening) continue;
            // The month runs from its first day up to, but not including, the first day of the
            // next. December needs its own case, because month 13 is not a date.
            if (row.settled < Day(2024, m, 1) || row.settled >= (m == 12 ? Day(2025, 1, 1) : Day(2024, m + 1, 1))) continue;
            (row.payable ? p : r) += row.paid;
        }
        // Index 0 is January. A month without payments has p at 0 and must still hold a value,
        // since the entry is dereferenced.
        EXPECT_EQ(*paid[static_cast<size_t>(m - 1)], p) << m;
        EXPECT_EQ(*received[static_cast<size_t>(m - 1)], r) << m;
    }
    form.frAno->setValue(2030);
    form.BotaoVisualizaClick();
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, QString::fromUtf8("Contas inexistentes no ano informado."));
}

TEST_F(ChartTest, WithdrawalsOnlyUpToMarchGiveThreeRedBars) {
    // Receipts of 201 to 212 fill the twelve months, while payments of 80 stop after March; for
    // the other months Month returns before writing a payable.
    for (int m = 1; m <= 12; ++m) Month(2026, m, 200.0 + m, m <= 3 ? 80.0 : 0, true);
    TFormGraficoMensal form(*dm, GraficoMensal::MovimentoBancario);
    form.FormActivate();
    form.frAno->setValue(2026);
    form.BotaoImprimeClick();
    const Runs bars = BarsOnPage("chart420");
    EXPECT_EQ(bars.red, 3);
    EXPECT_EQ(bars.blue, 12);
    EXPECT_TRUE(HasLine(PdfText(ui.file.toStdString()), {"Demonstrativo da Movimentação Bancária"}));
    // Here the withdrawals series ends with its last month that has movement and is not filled up
    // with zeros, unlike the paid and received chart.
    EXPECT_EQ(form.Chart2().series[0].values.size(), 3u);

    form.frAno->setValue(2030);
    form.BotaoVisualizaClick();
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, QString::fromUtf8("Movimento bancário inexistente no ano informado."));
}

TEST_F(ChartTest, PercentagesPerAccountAndPerGroupAddUpToOneHundred) {
    // One chart to print: by group or by account, for revenues or expenses. The bars must stand in
    // the order the marks are printed, because marks and totals are compared index by index.
    struct Case {
        bool groups, revenues;
        std::vector<std::pair<const char*, std::vector<int>>> bars;  // label, accounts summed
    };
    const Case cases[] = {
        {false, false, {{"ALUGUEL", {2}}, {"DESPESAS DIVERSAS", {1}}}},
        {true, true, {{"FIXAS", {3}}, {"GERAL", {0}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.groups);
        TFormGraficoContas form(*dm, c.groups);
        form.FormActivate();
        form.RadioGroup1->button(c.revenues ? 1 : 0)->setChecked(true);
        form.frData1->SetDate(QDate(2024, 1, 1));
        form.frData2->SetDate(QDate(2024, 12, 31));
        form.BotaoImprimeClick();
        EXPECT_EQ(InfoField(RunCommand("pdfinfo '" + ui.file.toStdString() + "'"), "Pages"), "1");
        const std::string text = PdfText(ui.file.toStdString());
        EXPECT_TRUE(HasLine(text, {std::string(c.revenues ? "RECEITAS" : "DESPESAS") + " - Demonstrativo por " +
                                   (c.groups ? "Grupos de Contas" : "Conta") + " - 01/01/2024 a 31/12/2024"}))
            << text;
        std::vector<double> totals;
        double all = 0;
        for (const auto& [label, accounts] : c.bars) {
            double sum = 0;
            // Rebuilds a bar from settled rows that went through a bank, without transfers,
            // opening balances or deleted entries. Comparing payable with revenues for inequality
            // keeps payables for the expenses chart and receivables for the revenues chart.
            for (const LedgerRow& r : rows)
                for (int a : accounts)
                    if (r.account == a && r.payable != c.revenues && !r.deleted && r.settled && r.bank >= 0 &&
                        !r.transfer && !r.opening)
                        sum += r.paid;
            totals.push_back(sum);
            all += sum;
            EXPECT_NE(text.find(label), std::string::npos) << label;
        }
        const std::vector<double> marks = Marks(text);
        // One mark per bar is required before indexing; another percentage anywhere in the text
        // would shift the comparison.
        ASSERT_EQ(marks.size(), c.bars.size()) << text;
        double printed = 0;
        for (size_t i = 0; i < marks.size(); ++i) {
            printed += marks[i];
            // Rounding to two decimals moves a mark by at most 0.005, so 0.006 lets that through
            // and little more. With two marks the sum can be off by 0.01, inside the 0.02 allowed
            // below.
            EXPECT_NEAR(marks[i], totals[i] / all * 100, 0.006) << i;
        }
        EXPECT_NEAR(printed, 100, 0.02);
    }
}

TEST_F(ChartTest, GroupFilterTitleAndNothingFound) {
    TFormGraficoContas form(*dm, false);
    form.FormActivate();
    form.frData1->SetDate(QDate(2024, 1, 1));
    form.frData2->SetDate(QDate(2024, 12, 31));
    form.T09_NUMGRUPO->SetKey(1);  // GERAL
    form.BotaoImprimeClick();
    const std::string text = PdfText(ui.file.toStdString());
    EXPECT_TRUE(HasLine(text, {"Demonstrativo das contas do grupo GERAL"})) << text;
    EXPECT_EQ(text.find("ALUGUEL"), std::string::npos);
    // The share is taken of the chosen group's total, not of the whole period, so the single bar
    // left stands at 100 %.
    EXPECT_EQ(Marks(text), std::vector<double>{100}) << text;

    // A second form, by group this time, on a period without entries. The single message expected
    // below also shows that the first form printed without a refusal.
    TFormGraficoContas empty(*dm, true);
    empty.FormActivate();
    empty.frData1->SetDate(QDate(2030, 1, 1));
    empty.frData2->SetDate(QDate(2030, 1, 31));
    empty.BotaoVisualizaClick();
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, QString::fromUtf8("Lançamentos não encontrados."));
}

}  // namespace
}  // namespace app::reports::test
