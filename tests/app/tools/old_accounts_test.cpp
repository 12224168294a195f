// Deletion of old settled accounts: bank balances kept, one opening row per account, all or nothing.
#include <QCalendarWidget>
#include <QFile>

#include "app/entries/common/money.h"
#include "app/tools/old_accounts/old_accounts_form.h"
#include "engine/components/query/query.h"
#include "platform/ui/ini/ini_file.h"
#include "platform/ui/editors/date_edit.h"
#include "tests/app/entries/entries_fixture.h"

namespace app::tools::test {
namespace {

// Fills the fixture's tables with settled, open and bankless entries, runs the deletion form up to
// a cut-off date, and compares the tables and bank balances with those taken beforehand. SetUp
// inserts the rows, Run drives a fresh form with its answer already given, and Balances reads the
// result back through the data module's shared query. The main rule is that removing old rows must
// not move a balance on the cut-off day or after it. The second test stops the form before it acts
// and expects both tables unchanged.
class OldAccountsTest : public app::entries::test::EntriesTest {
protected:
    void SetUp() override {
        EntriesTest::SetUp();
        Exec("Insert Into T08_BANC (T08_Banco, T08_Desativado) Values ('BANCO DO BRASIL', False)");
        Exec("Insert Into T08_BANC (T08_Banco, T08_Desativado, T08_Exclusao) Values ('FECHADO', False, '2022-12-01')");
        // The rows surround a cut-off of 2023-01-10: settled before it, on it and one day after
        // it, plus an open receipt and an unsettled cheque that are due before it. One receipt has
        // bank 0 and one payment has no operation code, so the deletion also meets rows that lack
        // these values.
        const char* rows[] = {
            "Insert Into T07_APAG (T07_Emissao, T07_Quitacao, T07_Valor, T07_Total, T07_ValorPago, T07_NumBanco, "
            "T07_Historico, T07_SaldoInicial) Values ('2023-01-01', '2023-01-01', 1000, 1000, 1000, 1, 'SALDO INICIAL', True)",
            "Insert Into T06_AREC (T06_NumCliente, T06_Historico, T06_Total, T06_ValorPago, T06_Quitacao, T06_NumBanco) "
            "Values (1, 'Inclusão', 200.1, 200.1, '2023-01-05', 1)",
            "Insert Into T06_AREC (T06_NumCliente, T06_Historico, T06_Total, T06_ValorPago, T06_Quitacao, T06_NumBanco) "
            "Values (1, 'NO DIA', 50, 50, '2023-01-10', 1)",
            "Insert Into T06_AREC (T06_NumCliente, T06_Historico, T06_Total, T06_ValorPago, T06_Quitacao, T06_NumBanco) "
            "Values (1, 'DIA SEGUINTE', 30, 30, '2023-01-11', 1)",
            "Insert Into T06_AREC (T06_NumCliente, T06_Historico, T06_Total, T06_Vencimento) "
            "Values (1, 'ABERTA', 70, '2023-01-02')",
            "Insert Into T06_AREC (T06_NumCliente, T06_Historico, T06_Total, T06_ValorPago, T06_Quitacao, T06_NumBanco) "
            "Values (1, 'SEM BANCO', 9, 9, '2023-01-03', 0)",
            "Insert Into T07_APAG (T07_NumFornec, T07_Historico, T07_Total, T07_ValorPago, T07_Quitacao, T07_NumBanco, "
            "T07_Operacao) Values (1, 'PAGAMENTO', 80.55, 80.55, '2023-01-06', 2, 'Pag')",
            "Insert Into T07_APAG (T07_NumFornec, T07_Historico, T07_Total, T07_ValorPago, T07_Quitacao, T07_NumBanco) "
            "Values (1, 'PAGAMENTO SEM CODIGO', 10, 10, '2023-01-04', 1)",
            "Insert Into T07_APAG (T07_Historico, T07_Total, T07_ValorPago, T07_Quitacao, T07_NumBanco, T07_Operacao) "
            "Values ('DEPOSITO', 500, 500, '2023-01-07', 2, 'Dep')",
            "Insert Into T07_APAG (T07_NumFornec, T07_Historico, T07_Valor, T07_Total, T07_Vencimento, T07_NumBanco, "
            "T07_ChequePre) Values (1, 'CHEQUE PRE', 40, 40, '2023-01-08', 2, True)",
            "Insert Into T07_APAG (T07_Historico, T07_Total, T07_ValorPago, T07_Quitacao, T07_NumBanco, "
            "T07_Transferencia) Values ('TRANSF SAIDA', -100, -100, '2023-01-08', 1, True)",
            "Insert Into T07_APAG (T07_Historico, T07_Total, T07_ValorPago, T07_Quitacao, T07_NumBanco, "
            "T07_Transferencia) Values ('TRANSF ENTRADA', 100, 100, '2023-01-08', 2, True)",
        };
        // The literals hold accented text such as 'Inclusão', so they are decoded as UTF-8 before
        // they reach the database.
        for (const char* sql : rows) Exec(QString::fromUtf8(sql));
    }
    // SelecionaMovBancaria prepares the movement query in Query1, which this method opens, sums
    // and closes. The query belongs to the data module and is reused by the next call, so it must
    // not stay open.
    int64_t Balance(const QDate& day, int bank) {
        dm->SelecionaMovBancaria(day, bank, false);
        korvel::TKORVELQuery& q = dm->Query1();
        q.Open();
        int64_t cents = 0;
        // Each amount is turned into whole cents before it is added, so 200.1 counts as 20010 and
        // the sums can be compared exactly, with no floating-point drift.
        for (q.First(); !q.Eof(); q.Next()) cents += app::entries::ToCents(q.FieldByName("MEM_Valor")->AsFloat());
        q.Close();
        return cents;
    }
    // Nine values come out, with the day in the outer loop and the bank in the inner one: index 0
    // is bank 1 on the 10th, index 3 is bank 1 on the 11th.
    std::vector<int64_t> Balances() {
        std::vector<int64_t> out;
        for (const QDate& d : {QDate(2023, 1, 10), QDate(2023, 1, 11), QDate(2023, 2, 1)})
            for (int bank : {1, 2, 3}) out.push_back(Balance(d, bank));
        return out;
    }
    void Run(const QDate& date) {
        TForm050 form(*dm);
        form.frData1->SetDate(date);
        // The answer is given before Exclui because the form asks for confirmation inside that
        // call.
        messages.Answer(platform::ui::kResultYes);
        form.Exclui();
    }
};

TEST_F(OldAccountsTest, KeepsEveryLaterBalanceAndLeavesOneOpeningRowPerAccount) {
    // The balances must be read before the first run, since the rows they come from are deleted by
    // it.
    const std::vector<int64_t> before = Balances();
    // Bank 1 on the 10th: opening, two receipts, a payment, a transfer out.
    EXPECT_EQ(before[0], 100000 + 20010 + 5000 - 1000 - 10000);
    Run(QDate(2023, 1, 10));
    // The last message is taken because the confirmation question comes first.
    EXPECT_EQ(Texts().last(), "Exclusão realizada com sucesso.");
    EXPECT_EQ(Balances(), before);
    const QStringList opening = Rows("Select T07_NumBanco, T07_Emissao, T07_Vencimento, T07_Quitacao, T07_Valor, "
                                     "T07_Total, T07_ValorPago From T07_APAG Where T07_Historico = 'SALDO INICIAL' "
                                     "Order By T07_NumBanco");
    ASSERT_EQ(opening.size(), 3);
    // The opening row from SetUp was dated 2023-01-01, so finding the cut-off date here shows it
    // was replaced. The amount is covered by the balance comparison.
    EXPECT_TRUE(opening[0].startsWith("1|10/01/2023|10/01/2023|10/01/2023|"));
    EXPECT_TRUE(opening[2].startsWith("3|10/01/2023|10/01/2023|10/01/2023|0.00|0.00|0.00"));  // a deleted account
    // The cut-off day is included: 'NO DIA', settled on the 10th, is gone. 'SEM BANCO' goes too
    // although no bank balance takes it up, while 'ABERTA' stays because it was never settled,
    // even though it fell due on the 2nd.
    EXPECT_EQ(Rows("Select T06_Historico From T06_AREC Order By T06_Historico"),
              (QStringList{"ABERTA", "DIA SEGUINTE"}));
    // The post-dated cheque has no settlement date, so it survives a due date before the cut-off.
    EXPECT_EQ(Rows("Select T07_Historico From T07_APAG Where T07_Historico <> 'SALDO INICIAL'"),
              QStringList{"CHEQUE PRE"});
    EXPECT_TRUE(platform::ui::ReadIniString(app::shell::TDM::IniPath(), "Zera", "Data").startsWith("Lançamentos excluídos em "));
    // A second run with the same date replaces the opening rows instead of adding to them.
    const QString openingSql = "Select T07_NumBanco, T07_Valor From T07_APAG Where T07_Historico = 'SALDO INICIAL' "
                               "Order By T07_NumBanco";
    const QStringList first = Rows(openingSql);
    Run(QDate(2023, 1, 10));
    EXPECT_EQ(Rows(openingSql), first);
    // Counting by the flag instead of the description also finds an opening row written under
    // another text.
    EXPECT_EQ(Rows("Select Count(*) From T07_APAG Where T07_SaldoInicial = True").value(0), "3");
    EXPECT_EQ(Balances(), before);
}

TEST_F(OldAccountsTest, NoDateOrNoConfirmationChangesNothing) {
    // Whole rows of both tables are kept, so a change in a single column would show up as well as
    // a missing row.
    const QStringList before = Rows("Select * From T07_APAG") + Rows("Select * From T06_AREC");
    {
        TForm050 form(*dm);
        // This form's calendar has its own title, with a small "d".
        form.frData1->OpenCalendar();
        ASSERT_NE(form.frData1->Calendar(), nullptr);
        EXPECT_EQ(form.frData1->Calendar()->windowTitle(), "Selecione a data");
        form.frData1->Calendar()->close();
        // No answer is prepared for this call, because the missing date is refused before the
        // question is asked.
        form.Exclui();  // empty date
        form.frData1->SetDate(QDate(2023, 1, 10));
        messages.Answer(platform::ui::kResultNo);
        form.Exclui();
    }
    // Exactly two messages are expected, so a success message after the refusal would fail the
    // test.
    EXPECT_EQ(Texts(), (QStringList{"A data precisa ser informada.",
                                    "Confirma a exclusão de todas as contas pagas e recebidas até a data informada ?"}));
    EXPECT_EQ(Rows("Select * From T07_APAG") + Rows("Select * From T06_AREC"), before);
}

}  // namespace
}  // namespace app::tools::test
