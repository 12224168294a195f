// The monthly, annual, half-year and per-period statements over the ledger fixture, read back from
// the PDFs: realised amounts per account, group and type totals, the previous balance and the final
// balance against sums computed from the fixture's rows, the month columns of the half year.
#include "app/reports/statements/statements.h"

#include <gtest/gtest.h>

#include "platform/ui/editors/date_edit.h"
#include "platform/ui/editors/lookup_combo.h"
#include "tests/app/reports/ledger_fixture.h"

namespace app::reports::test {
namespace {

// Prints the statement forms to a PDF, reads the text back and looks in it for amounts that
// Realised recomputes from the ledger rows held in memory. Monthly takes one form from activation
// to text, while the half-year and per-period tests drive their forms themselves. Each print goes
// to the same file, ui.file, so its text has to be read before the next print replaces it. Amounts
// are searched as formatted text on the line of their label, and only the August test also checks
// the column.
class StatementTest : public LedgerTest {
protected:
    // Received minus paid through a bank account (index, -1 all) between two days, for one account
    // of the chart (index, -1 all); opening balances and transfers never count.
    double Realised(double start, double end, int account = -1, int bank = -1) const {
        double sum = 0;
        for (const LedgerRow& r : rows) {
            // A row needs a bank and a settlement day to count: a negative bank index or a settled
            // day of 0 leaves it out.
            if (r.deleted || r.bank < 0 || r.opening || r.transfer || r.settled == 0) continue;
            // Both ends belong to the period, so February 2024 is asked for as the 1st to the
            // 29th.
            if (r.settled < start || r.settled > end) continue;
            if ((account >= 0 && r.account != account) || (bank >= 0 && r.bank != bank)) continue;
            // Payments go in negative: 100 received and 30 paid give 70, and an account with
            // payments alone gives a negative amount.
            sum += r.payable ? -r.paid : r.paid;
        }
        return sum;
    }
    std::string Monthly(bool annual, int month, int year, bool previous, bool groups = true, int bank = -1) {
        TFormDemonstrativo form(*dm, annual);
        // Activation comes before the fields are filled, so nothing it puts into them can replace
        // the test's values.
        form.FormActivate();
        if (!annual) form.frMes->setValue(month);
        form.frAno->setValue(year);
        form.CheckBox1->setChecked(previous);
        form.CheckBox2->setChecked(groups);
        // The bank arrives as an index into the fixture's banks and is turned into its key here;
        // -1 leaves the field as activation left it, for all banks.
        if (bank >= 0) form.T08_NUMBANCO->SetKey(banks[static_cast<size_t>(bank)]);
        form.BotaoImprimeClick();
        return PdfText(ui.file.toStdString());
    }
    static size_t Count(const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }
};

TEST_F(StatementTest, MonthlyTotalsPreviousAndFinalBalance) {
    const double feb1 = Day(2024, 2, 1), feb29 = Day(2024, 2, 29);
    const std::string text = Monthly(false, 2, 2024, true);
    EXPECT_TRUE(HasLine(text, {"Demonstrativo mensal de 02/2024"})) << text;
    // The lower bound 0 takes in every earlier settlement, and feb1 - 1 is 31 January, so no row
    // counts both here and in the month.
    const double previous = Realised(0, feb1 - 1);
    EXPECT_TRUE(HasLine(text, {"Saldo Anterior"}));
    EXPECT_TRUE(HasLine(text, {Money(previous)}));
    EXPECT_TRUE(HasLine(text, {"ALUGUEL", Money(Realised(feb1, feb29, 2))}));
    EXPECT_TRUE(HasLine(text, {"VENDAS", Money(Realised(feb1, feb29, 3))}));
    // Every group of the chart has its header; groups that sum to 0 show no total.
    for (const char* header : {"Des", "Rec"})
        for (const char* group : {"GERAL", "FIXAS"}) EXPECT_TRUE(HasLine(text, {header, group})) << header << group;
    // Two kinds with two groups give four headers, but only two groups have a sum other than 0.
    EXPECT_EQ(Count(text, "Total do Grupo:"), 2u) << text;
    EXPECT_TRUE(HasLine(text, {"Total do Grupo:", Money(Realised(feb1, feb29, 2))}));
    // The leading blank matters: without it a total such as 100,00 would match, since it ends in
    // 0,00.
    EXPECT_FALSE(HasLine(text, {"Total do Grupo:", " 0,00"}));
    EXPECT_EQ(text.find("RECEITAS DIVERSAS"), std::string::npos);  // no movement, no line
    EXPECT_TRUE(HasLine(text, {"Saldo Final:", Money(previous + Realised(feb1, feb29))})) << text;

    // Switching the groups off removes their totals but must leave the final balance as it was.
    const std::string plain = Monthly(false, 2, 2024, true, false);
    EXPECT_EQ(Count(plain, "Total do Grupo:"), 0u);
    EXPECT_TRUE(HasLine(plain, {"Saldo Final:", Money(previous + Realised(feb1, feb29))}));
}

TEST_F(StatementTest, AMonthWithoutMovementPrintsTheGroupHeadersOnly) {
    const std::string text = Monthly(false, 4, 2024, true);
    for (const char* group : {"GERAL", "FIXAS"}) EXPECT_TRUE(HasLine(text, {"Des", group}));
    for (const char* account : {"ALUGUEL", "VENDAS", "RECEITAS DIVERSAS", "DESPESAS DIVERSAS"})
        EXPECT_EQ(text.find(account), std::string::npos) << account;
    // April adds nothing, so the final balance is the previous one, everything settled up to 31
    // March.
    EXPECT_TRUE(HasLine(text, {"Saldo Final:", Money(Realised(0, Day(2024, 3, 31)))})) << text;
}

TEST_F(StatementTest, AnnualAndBankFilter) {
    const double jan1 = Day(2024, 1, 1), dec31 = Day(2024, 12, 31);
    // The month is ignored for the annual form, and without the previous balance the final one is
    // the year's movement alone.
    std::string text = Monthly(true, 0, 2024, false);
    EXPECT_TRUE(HasLine(text, {"Demonstrativo anual de 2024"})) << text;
    for (int account : {0, 1, 2, 3})
        EXPECT_TRUE(HasLine(text, {Money(Realised(jan1, dec31, account))})) << account;
    EXPECT_TRUE(HasLine(text, {"Saldo Final:", Money(Realised(jan1, dec31))}));

    text = Monthly(false, 3, 2024, true, true, 1);
    EXPECT_TRUE(HasLine(text, {"Demonstrativo mensal de 03/2024 - Conta Bancária BANCO B"})) << text;
    // With a bank chosen, the previous balance is limited to that bank too, not only the month's
    // rows.
    const double previous = Realised(0, Day(2024, 2, 29), -1, 1);
    EXPECT_TRUE(HasLine(text, {"DESPESAS DIVERSAS", Money(Realised(Day(2024, 3, 1), Day(2024, 3, 31), 1, 1))}));
    EXPECT_TRUE(HasLine(text, {"Saldo Final:", Money(previous + Realised(Day(2024, 3, 1), Day(2024, 3, 31), -1, 1))}));
}

// An expense account that also received money keeps both amounts.
TEST_F(StatementTest, AnAccountWithReceiptsAndPaymentsKeepsBoth) {
    rows.push_back({false, 0, Day(2024, 2, 9), Day(2024, 2, 9), 10, 10, 0, false, false, false, "", false, 2, "ESTORNO"});
    // The row goes both into rows, which Realised sums, and into the table the form reads; with
    // only one of them the two sides would differ by 10.
    Write(rows.back());
    const std::string text = Monthly(false, 2, 2024, false);
    EXPECT_TRUE(HasLine(text, {"ALUGUEL", Money(Realised(Day(2024, 2, 1), Day(2024, 2, 29), 2))})) << text;
    EXPECT_TRUE(HasLine(text, {"Saldo Final:", Money(Realised(Day(2024, 2, 1), Day(2024, 2, 29)))}));
}

TEST_F(StatementTest, HalfYearPutsAnAugustEntryUnderAgosto) {
    TFormDemonstrativoPeriodo form(*dm, true);
    form.FormActivate();
    form.frSemestre->setValue(2);
    form.frAno->setValue(2024);
    form.BotaoImprimeClick();
    const std::string text = PdfText(ui.file.toStdString());
    EXPECT_TRUE(HasLine(text, {"Demonstrativo semestral: 2 Semestre de 2024"})) << text;
    // This is A4 landscape in points, 297 x 210 mm; the nine characters kept cut off the unit that
    // pdfinfo adds.
    EXPECT_EQ(InfoField(RunCommand("pdfinfo '" + ui.file.toStdString() + "'"), "Page size").substr(0, 9), "842 x 595");
    // The column of the amount ends where "Agosto" ends in the header.
    size_t header = text.find("Agosto");
    ASSERT_NE(header, std::string::npos);
    // The distance from the line break plus the six letters of "Agosto" gives the column where the
    // word ends.
    const size_t headerColumn = header - text.rfind('\n', header) + 6;
    const size_t line = text.find("VENDAS");
    ASSERT_NE(line, std::string::npos);
    const size_t lineStart = text.rfind('\n', line);
    const size_t amount = text.find(Money(700), line);
    // "700,00" has six characters as well, so both right ends are compared; the tolerance of 1.5
    // lets the layout be one column off but not two.
    EXPECT_NEAR(static_cast<double>(amount - lineStart + 6), static_cast<double>(headerColumn), 1.5) << text;
    // The amount is wanted twice, in its month and in the total column; HasLine searches on after
    // each match, so one amount cannot serve for both.
    EXPECT_TRUE(HasLine(text, {"Rec", "VENDAS", Money(700), Money(700)}));

    form.frAno->setValue(2023);
    form.BotaoVisualizaClick();
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, QString::fromUtf8("Não existem lançamentos no período."));
}

TEST_F(StatementTest, FirstHalfAndPeriodTotals) {
    const double jan1 = Day(2024, 1, 1), jun30 = Day(2024, 6, 30);
    TFormDemonstrativoPeriodo half(*dm, true);
    half.FormActivate();
    half.frSemestre->setValue(1);
    half.frAno->setValue(2024);
    half.BotaoImprimeClick();
    std::string text = PdfText(ui.file.toStdString());
    EXPECT_TRUE(HasLine(text, {"Janeiro", "Fevereiro", "Março", "Junho", "Total"})) << text;
    EXPECT_TRUE(HasLine(text, {"Des", "ALUGUEL", Money(Realised(jan1, jun30, 2))}));
    EXPECT_LT(text.find("ALUGUEL"), text.find("VENDAS"));  // expenses first
    // The totals line holds January, February, March and then the half year's sum, in that order;
    // April to June are not checked.
    EXPECT_TRUE(HasLine(text, {Money(Realised(jan1, Day(2024, 1, 31))), Money(Realised(Day(2024, 2, 1), Day(2024, 2, 29))),
                               Money(Realised(Day(2024, 3, 1), Day(2024, 3, 31))), Money(Realised(jan1, jun30))}))
        << text;

    TFormDemonstrativoPeriodo period(*dm, false);
    period.FormActivate();
    period.frData1->SetDate(QDate(2024, 1, 1));
    period.frData2->SetDate(QDate(2024, 3, 31));
    period.BotaoImprimeClick();
    // The period print has overwritten the half-year PDF, whose text was checked before.
    text = PdfText(ui.file.toStdString());
    EXPECT_TRUE(HasLine(text, {"Demonstrativo do período de 01/01/2024 a 31/03/2024"})) << text;
    EXPECT_TRUE(HasLine(text, {"Rec", "VENDAS", Money(Realised(jan1, Day(2024, 3, 31), 3))}));
    EXPECT_TRUE(HasLine(text, {Money(Realised(jan1, Day(2024, 3, 31)))}));
    EXPECT_EQ(text.find("Janeiro"), std::string::npos);
}

// The per-period statement refuses missing or reversed dates with its own texts.
TEST_F(StatementTest, PeriodStatementDateMessages) {
    TFormDemonstrativoPeriodo period(*dm, false);
    period.FormActivate();
    // Each click meets one fault: no first date, then no last date, then 1 February after a start
    // of 1 March. The three messages therefore come in this order.
    period.frData1->Edit()->clear();
    period.BotaoVisualizaClick();
    period.frData1->SetDate(QDate(2024, 3, 1));
    period.frData2->Edit()->clear();
    period.BotaoVisualizaClick();
    period.frData2->SetDate(QDate(2024, 2, 1));
    period.BotaoVisualizaClick();
    ASSERT_EQ(messages.shown.size(), 3u);
    EXPECT_EQ(messages.shown[0].text, QString::fromUtf8("A data inicial precisa ser preenchida."));
    EXPECT_EQ(messages.shown[1].text, QString::fromUtf8("A data final precisa ser preenchida."));
    EXPECT_EQ(messages.shown[2].text, QString::fromUtf8("A data final não pode ser anterior à inicial."));
    EXPECT_EQ(ui.previews, 0);
}

}  // namespace
}  // namespace app::reports::test
