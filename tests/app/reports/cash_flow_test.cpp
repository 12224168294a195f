// The cash flow to be realised and realised over the ledger fixture, read back from the PDFs: the
// entries listed, the previous balance row (positive and negative), the running balance per date
// and the totals, all against sums computed from the fixture's rows.
#include "app/reports/cashflow/cash_flow.h"

#include <gtest/gtest.h>

#include "platform/ui/editors/date_edit.h"
#include "tests/app/reports/ledger_fixture.h"

namespace app::reports::test {
namespace {

// Run prints the flow and hands back its text, while Entries works out from the fixture's rows
// which amounts that text should carry. The tests add those amounts up themselves, so the
// selection in Entries has to follow the one the report makes.
class CashFlowTest : public LedgerTest {
protected:
    // The two options reach the form only for the flow to be realised; with realised set they are
    // ignored. The result is empty when neither the preview nor the dialog counter is raised,
    // which is how a refused report shows.
    std::string Run(bool realised, bool postDated, bool balance, QDate start = {2024, 2, 1},
                    QDate end = {2024, 2, 29}) {
        TFormFluxoCaixa form(*dm, realised);
        form.FormActivate();
        form.frData1->SetDate(start);
        form.frData2->SetDate(end);
        if (!realised) {
            form.CheckBox2->setChecked(postDated);
            form.CheckBox3->setChecked(balance);
        }
        form.BotaoImprimeClick();
        return ui.previews || ui.dialogs ? PdfText(ui.file.toStdString()) : std::string();
    }
    // Open (or settled) live entries with a party in February, by date: signed amounts.
    std::vector<std::pair<double, double>> Entries(bool realised, bool postDated) const {
        std::vector<std::pair<double, double>> out;
        for (const LedgerRow& r : rows) {
            if (r.deleted || r.transfer || r.opening || !r.party) continue;
            // A realised entry needs a settlement, and post-dated cheques drop out. In the other
            // flow settled rows drop out, and a post-dated cheque stays only when asked for.
            if (realised ? (r.settled == 0 || r.postDated) : (r.settled != 0 || (r.postDated && !postDated))) continue;
            const double day = realised ? r.settled : r.due;
            if (day < Day(2024, 2, 1) || day > Day(2024, 2, 29)) continue;
            const double amount = realised ? r.paid : r.value;
            out.emplace_back(day, r.payable ? -amount : amount);
        }
        // Pairs compare by day and then by amount, so on one day the expenses, being negative,
        // come before the income. The callers' running sums depend on this order.
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(CashFlowTest, ToBeRealisedWithThePreviousBalance) {
    for (bool postDated : {true, false}) {
        SCOPED_TRACE(postDated);
        const std::string text = Run(false, postDated, true);
        // The previous balance leaves post-dated cheques out in both rounds, whatever the option
        // says for the listed entries.
        const double previous = Balance(-1, Day(2024, 1, 31), false);
        EXPECT_TRUE(HasLine(text, {"31/01/2024", "** Saldo Anterior **", Money(previous)})) << text;
        EXPECT_TRUE(HasLine(text, {"18/02/2024", "ANA", "250,00"}));
        EXPECT_LT(text.find("** Saldo Anterior **"), text.find("18/02/2024"));  // first
        EXPECT_TRUE(HasLine(text, {"VENDA 2"}));
        EXPECT_TRUE(HasLine(text, {"25/02/2024", "CASA", "30,00"}));
        EXPECT_EQ(text.find("CHEQUE PENDENTE") != std::string::npos, postDated);
        EXPECT_EQ(text.find("ALUGUEL FEV"), std::string::npos);
        // A positive previous balance opens the income total as well, which keeps income less
        // expense equal to the final running balance.
        double running = previous, income = previous, expense = 0;
        EXPECT_TRUE(HasLine(text, {Money(running)}));
        for (auto [day, amount] : Entries(false, postDated)) {
            running += amount;
            (amount > 0 ? income : expense) += std::abs(amount);
            EXPECT_TRUE(HasLine(text, {Money(running)})) << day << text;
        }
        EXPECT_TRUE(HasLine(text, {"Total", Money(income), Money(expense), Money(running)})) << text;
    }
}

TEST_F(CashFlowTest, ANegativePreviousBalanceIsAnExpense) {
    // 5000 paid on 30/01, a day before the balance date, pulls the previous balance below zero.
    // The row goes into rows for Balance and through Write for the report, so both sides see it.
    rows.push_back({true, 0, Day(2024, 1, 30), Day(2024, 1, 30), 5000, 5000, 0, false, false, false, "", false, 2,
                    "GRANDE"});
    Write(rows.back());
    const double previous = Balance(-1, Day(2024, 1, 31), false);
    ASSERT_LT(previous, 0);
    const std::string text = Run(false, true, true);
    // The expense column holds it; the income column stays blank.
    EXPECT_TRUE(HasLine(text, {"31/01/2024", "** Saldo Anterior **", Money(previous)})) << text;
    // The line is cut to start at the title, so positions count from there. The title has 20
    // characters, hence the amount must begin after position 50. A missing amount would give npos
    // and pass too, which the check above rules out.
    const size_t at = text.find("** Saldo Anterior **");
    const std::string line = text.substr(at, text.find('\n', at) - at);
    EXPECT_GT(line.find(Money(previous)), std::string("** Saldo Anterior **").size() + 30) << line;
}

TEST_F(CashFlowTest, RealisedListsSettledEntriesOnly) {
    const std::string text = Run(true, false, false);
    EXPECT_TRUE(HasLine(text, {"Quitação", "Receita", "Despesa", "Saldo"})) << text;
    EXPECT_TRUE(HasLine(text, {"06/02/2024", "ANA", "300,00"}));
    EXPECT_TRUE(HasLine(text, {"12/02/2024", "CASA", "60,00"}));
    for (const char* absent : {"PARA B", "SALDO INICIAL", "EXCLUIDO", "CHEQUE PENDENTE", "Saldo Anterior"})
        EXPECT_EQ(text.find(absent), std::string::npos) << absent;
    double running = 0, income = 0, expense = 0;
    for (auto [day, amount] : Entries(true, false)) {
        running += amount;
        (amount > 0 ? income : expense) += std::abs(amount);
        EXPECT_TRUE(HasLine(text, {Money(running)})) << day;
    }
    EXPECT_TRUE(HasLine(text, {"Total", Money(income), Money(expense), Money(running)})) << text;
}

TEST_F(CashFlowTest, NothingFoundEvenWithABalance) {
    // The balance option is on, yet a month without entries is refused: the previous balance alone
    // does not make a report.
    EXPECT_EQ(Run(false, true, true, {2025, 1, 1}, {2025, 1, 31}), "");
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, QString::fromUtf8("Contas não encontradas."));
}

}  // namespace
}  // namespace app::reports::test
