// The listing of deleted entries: the statement of each kind, the rows deleted in the period (by
// deletion date), never opening balances or transfers, receivables without a cheque number, and
// the description stretching its row.
#include "app/reports/deleted/deleted_entries.h"

#include <QAbstractButton>
#include <gtest/gtest.h>

#include "engine/components/query/query.h"
#include "platform/ui/editors/date_edit.h"
#include "tests/app/reports/reports_fixture.h"

namespace app::reports::test {
namespace {

// SetUp writes deleted entries of the four kinds, together with some that must stay out of the
// lists. Texts then reads a column from the report's display list, so values are compared without
// going through a PDF.
class DeletedTest : public ReportFormTest {
protected:
    // The base class is set up first, then the supplier and the customer, because the entries
    // below refer to them by the numbers Add returns.
    void SetUp() override {
        ReportFormTest::SetUp();
        const int casa = Add("T05_FORN", [](korvel::TKORVELTable& t) { t.FieldByName("T05_Fornecedor")->SetAsString("CASA"); });
        const int ana = Add("T04_CLIE", [](korvel::TKORVELTable& t) { t.FieldByName("T04_Cliente")->SetAsString("ANA"); });
        // The field deleted is the date of deletion, and paid at 0 means that the entry is still
        // open.
        struct Payable {
            double value, paid, deleted;
            bool transfer, opening;
            const char* history;
        };
        // The transfer and the opening balance are unpaid and were deleted within the period, so
        // nothing but their own conditions in the statement keeps them out of the open payables.
        const Payable payables[] = {
            {100, 0, Day(2024, 2, 1), false, false,
             "Compra de farinha de trigo para a produção do mês de fevereiro inteiro"},
            {90, 90, Day(2024, 2, 2), false, false, "Paga"},
            {70, 0, Day(2024, 2, 3), true, false, "Transferência"},
            {80, 0, Day(2024, 2, 3), false, true, "SALDO INICIAL"},
        };
        for (const Payable& p : payables)
            Add("T07_APAG", [&](korvel::TKORVELTable& t) {
                t.FieldByName("T07_NumFornec")->SetAsInteger(casa);
                t.FieldByName("T07_Valor")->SetAsFloat(p.value);
                // The payables share cheque number 123, which the lists of kinds 0 and 1 are
                // expected to show.
                t.FieldByName("T07_Cheque")->SetAsInteger(123);
                t.FieldByName("T07_Parcela")->SetAsString("001/001");
                t.FieldByName("T07_Documento")->SetAsString("D1");
                t.FieldByName("T07_Historico")->SetAsString(shell::ToTable(QString::fromUtf8(p.history)));
                t.FieldByName("T07_Transferencia")->SetAsBoolean(p.transfer);
                t.FieldByName("T07_SaldoInicial")->SetAsBoolean(p.opening);
                t.FieldByName("T07_ChequePre")->SetAsBoolean(false);
                t.FieldByName("T07_Exclusao")->SetAsDateTime(p.deleted);
                // An open entry gets no settlement date at all, so the column stays null; that is
                // what the statement tests to tell open entries from paid ones.
                if (p.paid > 0) {
                    t.FieldByName("T07_Quitacao")->SetAsDateTime(Day(2024, 1, 30));
                    t.FieldByName("T07_ValorPago")->SetAsFloat(p.paid);
                }
            });
        struct Receivable {
            double value, paid, deleted;
        };
        // 55 is open and 66 received, both deleted in February 2024. 44 was deleted on 01/12/2023,
        // before the period, and must not appear. T06_Cheque is not a field set here; the lists of
        // receivables show an empty cheque.
        for (const Receivable& r : {Receivable{55, 0, Day(2024, 2, 4)}, Receivable{44, 0, Day(2023, 12, 1)},
                                    Receivable{66, 66, Day(2024, 2, 5)}})
            Add("T06_AREC", [&](korvel::TKORVELTable& t) {
                t.FieldByName("T06_NumCliente")->SetAsInteger(ana);
                t.FieldByName("T06_Valor")->SetAsFloat(r.value);
                t.FieldByName("T06_Vencimento")->SetAsDateTime(Day(2024, 2, 10));
                t.FieldByName("T06_Historico")->SetAsString("Venda");
                t.FieldByName("T06_Exclusao")->SetAsDateTime(r.deleted);
                if (r.paid > 0) {
                    t.FieldByName("T06_Quitacao")->SetAsDateTime(Day(2024, 1, 30));
                    t.FieldByName("T06_ValorPago")->SetAsFloat(r.paid);
                }
            });
    }
    // Gathers the texts of one element over the pages in their order. A field that wraps gives one
    // item per printed line, so the number of texts can exceed the number of entries.
    static std::vector<std::string> Texts(const platform::report::DisplayList& list, const std::string& element) {
        std::vector<std::string> out;
        for (const auto& page : list.pages)
            for (const auto& item : page.items)
                if (item.element == element) out.push_back(item.text);
        return out;
    }
};

TEST_F(DeletedTest, EachKindListsWhatWasDeletedInThePeriod) {
    // The kind serves both as the button in the radio group and as the argument of
    // LinhasExcluidos. The two lines are compared character by character, so their odd spacing has
    // to stay.
    struct Case {
        int kind;
        const char* valueLine;
        const char* settledLine;
        std::vector<std::string> values, cheques;
        const char* title;
    };
    // An open entry shows its face value and a settled one the amount paid, which is why kinds 1
    // and 3 select a different column.
    const Case cases[] = {
        {0, "       T07_VALOR      AS MEM_VALOR,", "T07_Quitacao is     Null  and ", {"100,00"}, {"123"},
         "Lançamentos excluídos de contas a pagar no período de "},
        {1, "       T07_VALORPAGO  AS MEM_VALOR,", "T07_Quitacao is not Null  and ", {"90,00"}, {"123"},
         "Lançamentos excluídos de contas pagas no período de "},
        {2, "       T06_VALOR     AS MEM_VALOR    , ", "T06_Quitacao  is     Null and ", {"55,00"}, {""},
         "Lançamentos excluídos de contas a receber no período de "},
        {3, "       T06_VALORPAGO AS MEM_VALOR    , ", "T06_Quitacao  is not Null and ", {"66,00"}, {""},
         "Lançamentos excluídos de contas recebidas no período de "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        TForm355 form(*dm);
        form.FormActivate();
        form.frData1->SetDate(QDate(2024, 1, 1));
        form.frData2->SetDate(QDate(2024, 3, 31));
        form.RadioGroup1->button(c.kind)->setChecked(true);
        form.BotaoVisualizaClick();
        const QStringList lines = LinhasExcluidos(c.kind);
        EXPECT_EQ(lines[1], c.valueLine);
        EXPECT_TRUE(lines.contains(c.settledLine));
        // Column 5 of the select list is the deletion date, as the full statement in the next test
        // shows. Moving a column before it would change the sort order without any error.
        EXPECT_EQ(lines.last(), "Order By 5                     ");
        // The statements for payables have two lines more than those for receivables.
        EXPECT_EQ(lines.size(), c.kind < 2 ? 21 : 19);
        ASSERT_TRUE(form.UltimoRelatorio());
        // The single value expected per kind also proves what is left out: 70 and 80 for the open
        // payables, 44 for the open receivables.
        EXPECT_EQ(Texts(*form.UltimoRelatorio(), "MEM_VALOR"), c.values);
        EXPECT_EQ(Texts(*form.UltimoRelatorio(), "MEM_CHEQUE"), c.cheques);
        EXPECT_EQ(form.UltimoRelatorio()->documentName, std::string(c.title) + "01/01/2024 a 31/03/2024");
    }
}

// The whole block of open payables; the description wraps onto a second line.
TEST_F(DeletedTest, OpenPayablesStatementAndStretchingDescription) {
    // The period comes in through two parameters, and the table's own conditions leave out opening
    // balances, transfers and entries that were not deleted.
    const QStringList expected{
        "Select T07_NUMTITULO  AS MEM_NUMTITULO, ", "       T07_VALOR      AS MEM_VALOR,",
        "       T08_AGENCIA    AS MEM_AGENCIA  , ", "       T08_BANCO      AS MEM_BANCO    , ",
        "       T07_EXCLUSAO   AS MEM_DATA     , ", "       T07_HISTORICO  AS MEM_HISTORICO, ",
        "       T07_DOCUMENTO  AS MEM_DOCUMENTO, ", "       T07_PARCELA    AS MEM_PARCELA  , ",
        "       T07_CHEQUE     AS MEM_CHEQUE   , ", "       T05_FORNECEDOR AS MEM_CLIEFORN   ",
        "From T07_APAG                 ", "Left outer join T08_BANC on T07_NumBanco  = T08_NumBanco  ",
        "Left outer join T05_FORN on T07_NumFornec = T05_NumFornec ", "Where ",
        "T07_SaldoInicial  = False and ", "T07_Transferencia = False and ", "T07_Exclusao is not Null  and ",
        "T07_Quitacao is     Null  and ", "T07_Exclusao >= :pData1   and ", "T07_Exclusao <= :pData2       ",
        "Order By 5                     "};
    EXPECT_EQ(LinhasExcluidos(0), expected);
    TForm355 form(*dm);
    form.FormActivate();
    // A period of one day still finds the entry deleted on 01/02, because both bounds are
    // inclusive. The paid entry and the transfer were deleted on later days.
    form.frData1->SetDate(QDate(2024, 2, 1));
    form.frData2->SetDate(QDate(2024, 2, 1));
    form.BotaoImprimeClick();
    const std::string text = PdfText(ui.file.toStdString());
    EXPECT_TRUE(HasLine(text, {"01/02/2024", "100,00", "123", "001/001", "CASA"})) << text;
    EXPECT_TRUE(HasLine(text, {"D1", "Compra de farinha"}));
    ASSERT_TRUE(form.UltimoRelatorio());
    // One entry is listed, so the two texts are the two lines of its wrapped description.
    EXPECT_EQ(Texts(*form.UltimoRelatorio(), "MEM_HISTORICO").size(), 2u);
}

TEST_F(DeletedTest, NothingDeletedInThePeriod) {
    TForm355 form(*dm);
    form.FormActivate();
    // The first date opens 180 days before 09/01/2023, which is 13/07/2022. The dates are left as
    // they open, and the earliest deletion from SetUp, on 01/12/2023, is expected to fall outside
    // them.
    EXPECT_EQ(form.frData1->Date(), QDate(2023, 1, 9).addDays(-180));
    form.BotaoVisualizaClick();
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, QString::fromUtf8("Lançamentos inexistentes no período informado."));
}

}  // namespace
}  // namespace app::reports::test
