// The bank balances and the bank movement over the ledger fixture, read back from their PDFs:
// balances per account with and without post-dated cheques, the previous balance row, the running
// balance per day and the final balance, and the refusals.
#include "app/reports/banks/bank_reports.h"

#include <gtest/gtest.h>

#include "platform/ui/editors/date_edit.h"
#include "platform/ui/editors/lookup_combo.h"
#include "tests/app/reports/ledger_fixture.h"

namespace app::reports::test {
namespace {

using BankReportTest = LedgerTest;

TEST_F(BankReportTest, BalancesPerAccountWithAndWithoutPostDatedCheques) {
    const double day = Day(2024, 2, 29);
    for (bool postDated : {false, true}) {
        SCOPED_TRACE(postDated);
        TForm450 form(*dm);
        form.FormActivate();
        form.frData1->SetDate(QDate(2024, 2, 29));
        form.CheckBox3->setChecked(postDated);
        form.BotaoImprimeClick();
        const std::string text = PdfText(ui.file.toStdString());
        EXPECT_TRUE(HasLine(text, {"Saldo das contas bancárias no dia 29/02/2024"})) << text;
        EXPECT_TRUE(HasLine(text, {"Nome do Banco / Conta", "Agência", "Saldo"}));
        EXPECT_TRUE(HasLine(text, {"BANCO A", "0001", Money(Balance(0, day, postDated))})) << text;
        EXPECT_TRUE(HasLine(text, {"BANCO B", "0002", Money(Balance(1, day, postDated))})) << text;
        EXPECT_TRUE(HasLine(text, {"Total", Money(Balance(-1, day, postDated))})) << text;
    }
    // The pending cheque is what tells the two apart.
    EXPECT_NE(Balance(0, day, false), Balance(0, day, true));
}

TEST_F(BankReportTest, BalancesBeforeAnyMovementAreRefused) {
    TForm450 form(*dm);
    form.FormActivate();
    form.frData1->SetDate(QDate(2023, 12, 31));
    form.BotaoVisualizaClick();
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, QString::fromUtf8("Lançamentos bancários não encontrados."));
    EXPECT_EQ(ui.previews, 0);
}

TEST_F(BankReportTest, MovementOpensWithThePreviousBalanceAndRunsPerDay) {
    for (bool postDated : {false, true}) {
        SCOPED_TRACE(postDated);
        TForm455 form(*dm);
        form.FormActivate();
        form.T08_NUMBANCO->SetKey(banks[0]);
        form.frData1->SetDate(QDate(2024, 2, 7));
        form.frData2->SetDate(QDate(2024, 2, 29));
        form.CheckBox3->setChecked(postDated);
        form.BotaoImprimeClick();
        const std::string text = PdfText(ui.file.toStdString());
        EXPECT_TRUE(HasLine(text, {"Movimentação bancária do período de 07/02/2024 a 29/02/2024"})) << text;
        EXPECT_TRUE(HasLine(text, {"Conta BANCO A"}));
        const double before = Balance(0, Day(2024, 2, 6), postDated);
        EXPECT_TRUE(HasLine(text, {"06/02/2024", Money(before), "SALDO ANTERIOR"})) << text;
        EXPECT_TRUE(HasLine(text, {"10/02/2024", "-200,00", "77", "Transferência"})) << text;
        EXPECT_TRUE(HasLine(text, {"15/02/2024", "-80,00", "10", "001/001", "CASA"}));
        EXPECT_TRUE(HasLine(text, {"DOC10", "ALUGUEL FEV"}));
        EXPECT_EQ(text.find("EXCLUIDO"), std::string::npos);
        EXPECT_EQ(text.find("CHEQUE PENDENTE") != std::string::npos, postDated);
        // One "Saldo" per day with movement (the day before the period included), each the
        // running sum; the final balance is the previous balance plus the movement.
        std::vector<double> days{Day(2024, 2, 6), Day(2024, 2, 10), Day(2024, 2, 12), Day(2024, 2, 15)};
        if (postDated) days.push_back(Day(2024, 2, 20));
        for (double d : days) EXPECT_TRUE(HasLine(text, {"Saldo", Money(Balance(0, d, postDated))})) << d;
        size_t count = 0;
        for (size_t at = text.find("Saldo "); at != std::string::npos; at = text.find("Saldo ", at + 1))
            if (at == 0 || text[at - 1] == ' ' || text[at - 1] == '\n') ++count;
        EXPECT_EQ(count, days.size() + 1) << text;  // and "Saldo Final"
        EXPECT_TRUE(HasLine(text, {"Saldo Final", Money(Balance(0, Day(2024, 2, 29), postDated))}));
    }
}

// A period that starts on a day with movement: the previous balance is the day before's, and the
// first day's movement is counted once, in the day's own balance.
TEST_F(BankReportTest, MovementOnThePeriodsFirstDayIsCountedOnce) {
    TForm455 form(*dm);
    form.FormActivate();
    form.T08_NUMBANCO->SetKey(banks[0]);
    form.frData1->SetDate(QDate(2024, 2, 10));
    form.frData2->SetDate(QDate(2024, 2, 29));
    form.BotaoImprimeClick();
    const std::string text = PdfText(ui.file.toStdString());
    const double before = Balance(0, Day(2024, 2, 9), false);
    ASSERT_NE(before, Balance(0, Day(2024, 2, 10), false));
    EXPECT_TRUE(HasLine(text, {"09/02/2024", Money(before), "SALDO ANTERIOR"})) << text;
    EXPECT_TRUE(HasLine(text, {"10/02/2024", "-200,00", "77", "Transferência"})) << text;
    EXPECT_TRUE(HasLine(text, {"Saldo", Money(Balance(0, Day(2024, 2, 10), false))})) << text;
    EXPECT_TRUE(HasLine(text, {"Saldo Final", Money(Balance(0, Day(2024, 2, 29), false))})) << text;
}

TEST_F(BankReportTest, MovementWithoutDailyBalancesAndItsRefusals) {
    TForm455 form(*dm);
    form.FormActivate();
    form.frData1->SetDate(QDate(2024, 2, 7));
    form.frData2->SetDate(QDate(2024, 2, 29));
    form.BotaoVisualizaClick();  // no bank account chosen
    form.T08_NUMBANCO->SetKey(banks[1]);
    form.frData1->SetDate(QDate(2024, 3, 1));
    form.frData2->SetDate(QDate(2024, 2, 1));
    form.BotaoVisualizaClick();  // reversed period
    form.frData1->SetDate(QDate(2024, 4, 1));
    form.frData2->SetDate(QDate(2024, 4, 30));
    form.BotaoVisualizaClick();  // a balance but no movement
    ASSERT_EQ(messages.shown.size(), 3u);
    EXPECT_EQ(messages.shown[0].text, QString::fromUtf8("É necessário a escolha do banco."));
    EXPECT_EQ(messages.shown[1].text, QString::fromUtf8("A data final tem que ser posterior à inicial."));
    EXPECT_EQ(messages.shown[2].text, QString::fromUtf8("Lançamentos inexistentes no período informado."));
    EXPECT_EQ(ui.previews, 0);

    form.frData1->SetDate(QDate(2024, 2, 1));
    form.frData2->SetDate(QDate(2024, 3, 31));
    form.CheckBox1->setChecked(false);
    form.BotaoImprimeClick();
    const std::string text = PdfText(ui.file.toStdString());
    EXPECT_TRUE(HasLine(text, {"31/01/2024", Money(Balance(1, Day(2024, 1, 31), false)), "SALDO ANTERIOR"})) << text;
    EXPECT_TRUE(HasLine(text, {"05/03/2024", "-50,00", "20", "CASA"}));
    EXPECT_FALSE(HasLine(text, {"Saldo", "820,00"}));
    EXPECT_TRUE(HasLine(text, {"Saldo Final", Money(Balance(1, Day(2024, 3, 31), false))}));
}

}  // namespace
}  // namespace app::reports::test
