// Cheque lists and cheque copies over the ledger fixture, read back from the PDFs: counts and
// totals against the fixture's rows, the running total across accounts, the order choices, the
// copies in ascending number with the amount in words, and the refusals.
#include "app/reports/cheques/cheques.h"

#include <QAbstractButton>
#include <gtest/gtest.h>

#include "app/shell/utilities/utilities.h"
#include "platform/ui/editors/calc_edit.h"
#include "platform/ui/editors/date_edit.h"
#include "platform/ui/editors/lookup_combo.h"
#include "tests/app/reports/ledger_fixture.h"

namespace app::reports::test {
namespace {

// Cheques picks from the fixture's rows the amounts a list should show, and Sum adds them up for
// comparison with the printed totals. Position serves the checks on order; it gives npos, the
// largest size_t, for a text that is absent.
class ChequeTest : public LedgerTest {
protected:
    // The cheques a list shows for a bank (index): settled cheques by settlement date, post-dated
    // ones by due date at face value.
    std::vector<double> Cheques(int bank, bool settled, bool postDated, double start, double end) const {
        std::vector<double> out;
        // A post-dated row is judged by its due date and the postDated flag alone, another row by
        // its settlement date and the settled flag. Both ends of the period are included. The
        // amount can be negative, as with the transfer under number 77.
        for (const LedgerRow& r : rows) {
            if (r.deleted || r.cheque == 0 || r.bank != bank) continue;
            if (r.postDated ? postDated && r.due >= start && r.due <= end
                            : settled && r.settled >= start && r.settled <= end)
                out.push_back(r.postDated ? r.value : r.paid);
        }
        return out;
    }
    static double Sum(const std::vector<double>& v) {
        double s = 0;
        for (double x : v) s += x;
        return s;
    }
    static size_t Position(const std::string& text, const std::string& what) { return text.find(what); }
};

TEST_F(ChequeTest, ChequesWrittenCountAndRunningTotalAcrossAccounts) {
    const double start = Day(2024, 2, 1), end = Day(2024, 3, 31);
    for (bool postDated : {false, true}) {
        SCOPED_TRACE(postDated);
        TFormCheques form(*dm, false);
        form.FormActivate();
        form.frData1->SetDate(QDate(2024, 2, 1));
        form.frData2->SetDate(QDate(2024, 3, 31));
        form.CheckBox3->setChecked(postDated);
        form.BotaoImprimeClick();
        const std::string text = PdfText(ui.file.toStdString());
        EXPECT_TRUE(HasLine(text, {"Cheques emitidos no período de 01/02/2024 a 31/03/2024"})) << text;
        // Bank A is printed first, and its total is carried into that of bank B. The second
        // "Total" is therefore the sum of both and equals the grand total, and the sum of bank B
        // alone must not appear.
        const auto a = Cheques(0, true, postDated, start, end), b = Cheques(1, true, postDated, start, end);
        EXPECT_TRUE(HasLine(text, {"Conta", "BANCO A"}));
        EXPECT_TRUE(HasLine(text, {"Total", Money(Sum(a))})) << text;
        EXPECT_TRUE(HasLine(text, {"Total", Money(Sum(a) + Sum(b))}));
        EXPECT_FALSE(HasLine(text, {"Total", Money(Sum(b))}));
        EXPECT_TRUE(HasLine(text, {"Total Geral", Money(Sum(a) + Sum(b))}));
        EXPECT_TRUE(HasLine(text, {"Total de cheques emitidos no período:", std::to_string(a.size() + b.size())}));
        EXPECT_TRUE(HasLine(text, {"15/02/2024", "80,00", "10", "001/001", "CASA"}));
        // The transfer is listed with its negative amount and lowers the total. Cheques 77, 12 and
        // 10 of bank A bring in -200 + 60 + 80 = -60.
        EXPECT_TRUE(HasLine(text, {"10/02/2024", "-200,00", "77"}));
        EXPECT_EQ(text.find("EXCLUIDO"), std::string::npos);
        EXPECT_EQ(text.find("CHEQUE PENDENTE") != std::string::npos, postDated);
    }
}

// With the default setting (no post-dated cheques) the first part of the statement is the one of
// opening balances and transfers; the payees of the later parts still keep their whole names.
TEST_F(ChequeTest, PayeeNamesKeepTheirLength) {
    // The name has 59 characters, one of them accented, so it is converted with ToTable on the way
    // in and with FromTable before the comparison.
    const std::string name = "IMOBILIÁRIA E ADMINISTRADORA DE BENS CENTRAL DO BRASIL LTDA";
    // The supplier is replaced before the payable with cheque 30 is written, and that cheque is
    // then expected to show the new name. The row is not added to rows, as no sum is compared in
    // this test.
    supplier = Add("T05_FORN", [&](korvel::TKORVELTable& t) { t.FieldByName("T05_Fornecedor")->SetAsString(shell::ToTable(QString::fromStdString(name))); });
    Write({true, 0, Day(2024, 3, 8), Day(2024, 3, 8), 123.45, 123.45, 30, false, false, false, "", false, 2, "ALUGUEL"});
    for (bool postDated : {false, true}) {
        SCOPED_TRACE(postDated);
        TFormCheques form(*dm, false);
        form.FormActivate();
        form.frData1->SetDate(QDate(2024, 2, 1));
        form.frData2->SetDate(QDate(2024, 3, 31));
        form.CheckBox3->setChecked(postDated);
        form.BotaoVisualizaClick();
        ASSERT_TRUE(form.UltimoRelatorio());
        // Stays false both when the name comes back cut and when cheque 30 is not listed at all.
        bool found = false;
        // The name is read from the form's dataset and not from the PDF, so the width of the
        // printed column plays no part.
        for (form.ClientDS1.First(); !form.ClientDS1.Eof(); form.ClientDS1.Next())
            if (form.ClientDS1.FieldByName("MEM_CHEQUE")->AsInteger() == 30)
                found = shell::FromTable(form.ClientDS1.FieldByName("MEM_CLIEFORN")->AsString()).toStdString() == name;
        EXPECT_TRUE(found);
    }
}

TEST_F(ChequeTest, OrderByDateOrByChequeNumberWithinTheAccount) {
    for (int order : {0, 1}) {
        TFormCheques form(*dm, false);
        form.FormActivate();
        form.frData1->SetDate(QDate(2024, 2, 1));
        form.frData2->SetDate(QDate(2024, 2, 29));
        // With bank A chosen, bank B must not show up in the text.
        form.T08_NUMBANCO->SetKey(banks[0]);
        form.RadioGroup1->button(order)->setChecked(true);
        form.BotaoImprimeClick();
        const std::string text = PdfText(ui.file.toStdString());
        EXPECT_EQ(text.find("BANCO B"), std::string::npos);
        // Positions are found by the entries' descriptions. c10 is the place of CHEQUE COMPENSADO,
        // number 12 of 12/02, and c12 that of ALUGUEL FEV, number 10 of 15/02; the comparisons
        // below read accordingly.
        const size_t c10 = Position(text, "CHEQUE COMPENSADO"), c12 = Position(text, "ALUGUEL FEV"),
                     c77 = Position(text, "PARA B");
        // In the order by number c77 is expected last, and npos would pass as the last position,
        // so its presence is checked first.
        ASSERT_NE(c77, std::string::npos) << text;
        if (order == 0) {  // 10/02 (77), 12/02 (12), 15/02 (10)
            EXPECT_LT(c77, c10);
            EXPECT_LT(c10, c12);
        } else {  // 10, 12, 77
            EXPECT_LT(c12, c10);
            EXPECT_LT(c10, c77);
        }
    }
}

TEST_F(ChequeTest, PostDatedChequesTotalEachAccount) {
    TFormCheques form(*dm, true);
    form.FormActivate();
    form.frData1->SetDate(QDate(2024, 1, 1));
    form.frData2->SetDate(QDate(2024, 12, 31));
    form.BotaoImprimeClick();
    const std::string text = PdfText(ui.file.toStdString());
    // Settled cheques are switched off here, which leaves the one post-dated cheque: number 11, of
    // 40,00, due on 20/02. The grand total is thus its face value.
    const auto a = Cheques(0, false, true, Day(2024, 1, 1), Day(2024, 12, 31));
    ASSERT_EQ(a.size(), 1u);
    EXPECT_TRUE(HasLine(text, {"Cheques pré-datados do período de 01/01/2024 a 31/12/2024"})) << text;
    EXPECT_TRUE(HasLine(text, {"20/02/2024", "40,00", "11", "CASA"}));
    EXPECT_TRUE(HasLine(text, {"Total Geral", Money(Sum(a))}));
    EXPECT_TRUE(HasLine(text, {"Total de cheques a serem quitados no período:", "1"}));
    EXPECT_EQ(text.find("ALUGUEL FEV"), std::string::npos);

    form.frData1->SetDate(QDate(2025, 1, 1));
    form.frData2->SetDate(QDate(2025, 1, 31));
    form.BotaoVisualizaClick();
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, QString::fromUtf8("Cheques inexistentes no período informado."));
}

TEST_F(ChequeTest, CopiesOneBlockPerChequeInAscendingNumber) {
    TForm470 form(*dm);
    form.FormActivate();
    form.T08_NUMBANCO->SetKey(banks[0]);
    form.frData1->SetDate(QDate(2024, 2, 1));
    form.frData2->SetDate(QDate(2024, 2, 29));
    form.BotaoImprimeClick();
    const std::string text = PdfText(ui.file.toStdString());
    // Cheques 10 and 12; the transfer (amount paid below 0) and the deleted one are not copied.
    size_t blocks = 0;
    // The heading appears once per copied cheque, so counting it counts the blocks.
    for (size_t at = text.find("Cópia do Cheque:"); at != std::string::npos; at = text.find("Cópia do Cheque:", at + 1))
        ++blocks;
    EXPECT_EQ(blocks, 2u) << text;
    // The copies follow the number, not the date: cheque 10 was settled on 15/02 and cheque 12 on
    // 12/02, so an order by date would turn them round.
    EXPECT_LT(text.find("ALUGUEL FEV"), text.find("CHEQUE COMPENSADO"));
    EXPECT_TRUE(HasLine(text, {"Cópia do Cheque:", "10", "BANCO A"}));
    EXPECT_TRUE(HasLine(text, {"80,00"}));
    EXPECT_TRUE(HasLine(text, {"Oitenta Reais***"})) << text;
    EXPECT_TRUE(HasLine(text, {"Sessenta Reais***"}));
    // These amounts fit on the first line in words, so the second line is filled with asterisks.
    EXPECT_TRUE(HasLine(text, {std::string(80, '*')}));
    EXPECT_TRUE(HasLine(text, {"a", "CASA"}));
    EXPECT_TRUE(HasLine(text, {"Documento:", "DOC10"}));
    EXPECT_TRUE(HasLine(text, {"Plano Contas:", "ALUGUEL"}));
    EXPECT_EQ(text.find("Padaria Exemplo"), std::string::npos);  // no page header
    EXPECT_GT(DarkPixelsOfFirstPage(ui.file.toStdString(), "cheque-copies"), 1000);

    // A range of one number copies that cheque alone.
    TForm470 one(*dm);
    one.FormActivate();
    one.T08_NUMBANCO->SetKey(banks[0]);
    // First and last number are the same, and no period is set on this form.
    one.frCheque1->SetValue(12);
    one.frCheque2->SetValue(12);
    one.BotaoImprimeClick();
    // The file is read again, since the second form has printed since the first text was taken.
    const std::string single = PdfText(ui.file.toStdString());
    EXPECT_NE(single.find("CHEQUE COMPENSADO"), std::string::npos);
    EXPECT_EQ(single.find("ALUGUEL FEV"), std::string::npos);
}

TEST_F(ChequeTest, CopyRefusals) {
    TForm470 form(*dm);
    form.FormActivate();
    // The clicks meet the refusals one after another, and the messages are checked below by that
    // order. No account is chosen yet, which gives the first.
    form.BotaoVisualizaClick();
    form.T08_NUMBANCO->SetKey(banks[0]);
    form.frCheque1->SetValue(12);
    form.frCheque2->SetValue(11);
    form.BotaoVisualizaClick();
    // Puts the range back in order, 0 to 11, so that the reversed dates are what gets refused
    // next.
    form.frCheque1->SetValue(0);
    form.frData1->SetDate(QDate(2024, 3, 1));
    form.frData2->SetDate(QDate(2024, 2, 1));
    form.BotaoVisualizaClick();
    form.frData1->SetDate(QDate(2025, 1, 1));
    form.frData2->SetDate(QDate(2025, 1, 31));
    form.BotaoVisualizaClick();
    // A number beyond the cheque column is refused by the field's name, not taken as another.
    for (platform::ui::CalcEdit* field : {form.frCheque1, form.frCheque2}) {
        // The number is above 2147483647, the top of a signed 32-bit integer. It is set as text,
        // as if typed, and put back to 0 afterwards so that the second round is refused for its
        // own field.
        field->setText("3000000001");
        form.BotaoVisualizaClick();
        field->SetValue(0);
    }
    ASSERT_EQ(messages.shown.size(), 6u);
    for (int i : {4, 5})
        EXPECT_EQ(messages.shown[i].text, QString::fromUtf8("O valor informado em \"ou o intervalo de cheques\" não é válido."));
    EXPECT_EQ(messages.shown[0].text, QString::fromUtf8("A conta bancária precisa ser informada."));
    EXPECT_EQ(messages.shown[1].text, QString::fromUtf8("o número do cheque final precisa ser igual ou posterior ao inicial."));
    EXPECT_EQ(messages.shown[2].text, QString::fromUtf8("A data final não pode ser anterior à inicial."));
    EXPECT_EQ(messages.shown[3].text, QString::fromUtf8("Não existem cheques para o período ou intervalo informado."));
    EXPECT_EQ(ui.previews, 0);
}

// Words that do not fit on the first line go on to the second (cut where the line ends) instead
// of being lost.
TEST_F(ChequeTest, LongAmountInWordsLosesNothing) {
    // 80 stays on the first line, while 777777777.77 needs the second as well.
    for (double amount : {80.0, 777777777.77}) {
        const auto [first, second] = TForm470::Extenso(amount);
        EXPECT_LE(first.size(), 86);
        EXPECT_EQ(second.size(), 90);
        QString words = QString(first + " " + second);
        // A word cut at the end of the first line gets a space in the middle when the two are
        // joined. Spaces are therefore dropped on both sides, along with the filling asterisks and
        // the difference in capitals.
        words = words.remove('*').remove(' ').toLower();
        EXPECT_EQ(words, shell::ValorPorExtensoTexto("", amount, "", 0).remove(' ').toLower()) << amount;
    }
    // An amount beyond the words' range prints no words rather than wrong ones.
    const auto [first, second] = TForm470::Extenso(1000000000.0);
    // The lines may still carry asterisks; what counts is that nothing else is left.
    EXPECT_EQ(QString(first + second).remove('*'), "");
}

}  // namespace
}  // namespace app::reports::test
