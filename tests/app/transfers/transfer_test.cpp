// The transfer form headless: its refusals, the two rows a transfer writes and their effect on the
// bank balances, and a failure on the second row leaving neither, checked by SQL on the tables.
#include <QApplication>
#include <QTest>
#include <tuple>
#include <utility>

#include "app/entries/common/money.h"
#include "app/transfers/transfer_form.h"
#include "tests/app/entries/entries_fixture.h"

namespace app::transfers::test {
namespace {

using app::entries::test::Choose;
using app::entries::test::Type;
using platform::ui::kResultNo;
using platform::ui::kResultYes;

class Transfers : public app::entries::test::EntriesTest {
protected:
    void SetUp() override {
        EntriesTest::SetUp();
        dm->vProgramaAberto = true;
        Exec(QString::fromUtf8("Insert Into T08_BANC (T08_Banco, T08_Desativado) Values ('BANCO SÃO JOÃO', True)"));
        Exec("Insert Into T08_BANC (T08_Banco, T08_Desativado, T08_Exclusao) Values ('APAGADO', False, '2024-01-01')");
        form = std::make_unique<TForm156>(*dm);
        form->FormActivate();
    }
    void TearDown() override {
        form.reset();
        EntriesTest::TearDown();
    }
    void Fill(qint64 saq, qint64 dep, const QString& valor, const QString& historico, const QString& cheque = "0") {
        Choose(form->frNumBancoSaq, saq);
        Choose(form->frNumBancoDep, dep);
        form->frCheque->setText(cheque);
        form->frVALOR->setText(valor);
        form->frHistorico->setText(historico);
        form->frDATA->SetDate(QDate(2024, 3, 10));
    }
    std::unique_ptr<TForm156> form;
};

TEST_F(Transfers, RefusalsComeBeforeTheConfirmation) {
    // The deactivated account is listed, the deleted one is not.
    EXPECT_EQ(form->frNumBancoDep->count(), 2);
    struct Case {
        qint64 saq, dep;
        const char* valor;
        const char* historico;
        const char* message;
    } cases[] = {
        {-1, 2, "10,00", "X", "É necessário a escolha da conta a ser debitada."},
        {1, -1, "10,00", "X", "É necessário a escolha da conta a ser creditada."},
        {2, 2, "10,00", "X", "As contas não podem serem as mesmas."},
        {1, 2, "0,00", "X", "É necessário informar o valor da transferência."},
        {1, 2, "-5,00", "X", "É necessário informar o valor da transferência."},
        {1, 2, "10,00", "   ", "É necessário informar o histórico da operação."},
    };
    for (const Case& c : cases) {
        messages.shown.clear();
        Fill(c.saq, c.dep, c.valor, c.historico);
        form->BotaoOKClick();
        EXPECT_EQ(Texts(), QStringList{QString::fromUtf8(c.message)}) << c.message;
    }
    // A cheque number too large for the column, or an amount too large for the program, is refused
    // by the field's name, not cut.
    for (auto [cheque, valor, field] : {std::tuple{"9999999999", "10,00", "No. do Cheque"},
                                        std::tuple{"-1", "10,00", "No. do Cheque"},
                                        std::tuple{"0", "123456789012345678,99", "Valor"}}) {
        Fill(1, 2, valor, "X", cheque);
        messages.shown.clear();
        form->BotaoOKClick();
        EXPECT_EQ(Texts(), QStringList{QString::fromUtf8("O valor informado em \"%1\" não é válido.").arg(field)})
            << cheque << " " << valor;
    }
    Fill(1, 2, "10,00", "X");
    form->frDATA->SetDate(QDate());
    messages.shown.clear();
    form->BotaoOKClick();
    EXPECT_EQ(Texts(), QStringList{QString::fromUtf8("É necessário informar a data da operação.")});
    // The date's minimum is 01/01/2001: the day before and an impossible date are refused, the
    // minimum itself passes on to the confirmation.
    for (const char* typed : {"31/12/2000", "15/06/1999", "31/02/2024"}) {
        Fill(1, 2, "10,00", "X");
        form->frDATA->Edit()->setText(typed);
        messages.shown.clear();
        form->BotaoOKClick();
        EXPECT_EQ(Texts(), QStringList{QString::fromUtf8(
                               "A data informada não é válida. Informe uma data a partir de 01/01/2001.")})
            << typed;
    }
    Fill(1, 2, "10,00", "X");
    form->frDATA->SetDate(QDate(2001, 1, 1));
    messages.shown.clear();
    messages.Answer(kResultNo);
    form->BotaoOKClick();
    EXPECT_EQ(Texts(), QStringList{QString::fromUtf8("Confirma a transferência ?")});
    Fill(1, 2, "10,00", "X");
    messages.Answer(kResultNo);
    form->BotaoOKClick();
    EXPECT_EQ(Rows("Select Count(*) From T07_APAG"), QStringList{"0"});
}

TEST_F(Transfers, WritesTwoSettledRowsThatMoveTheBalances) {
    Fill(1, 2, "1.234,56", QString::fromUtf8("  PARA O SÃO JOÃO "));
    messages.Answer(kResultYes);
    messages.shown.clear();
    form->BotaoOKClick();
    EXPECT_EQ(Texts(), (QStringList{QString::fromUtf8("Confirma a transferência ?"),
                                    QString::fromUtf8("Transferência realizada com sucesso.")}));
    EXPECT_EQ(Rows("Select T07_NumBanco, T07_Cheque, T07_Emissao, T07_Vencimento, T07_Quitacao, T07_Historico, "
                   "T07_Total, T07_Valor, T07_ValorPago, T07_Operacao, T07_Transferencia From T07_APAG "
                   "Order By T07_NumBanco")
                  .join("\n"),
              (QStringList{QString::fromUtf8("1|0|10/03/2024|10/03/2024|10/03/2024|  PARA O SÃO JOÃO|1234.56|"
                                             "1234.56|-1234.56|Saq|True"),
                           QString::fromUtf8("2|0|10/03/2024|10/03/2024|10/03/2024|  PARA O SÃO JOÃO|1234.56|"
                                             "1234.56|1234.56|Dep|True")})
                  .join("\n"));
    EXPECT_EQ(Rows("Select Sum(T07_ValorPago) From T07_APAG"), QStringList{"0.00"});
    // The form is cleared for the next transfer.
    EXPECT_EQ(form->frNumBancoSaq->Key(), -1);
    EXPECT_TRUE(form->frHistorico->text().isEmpty());
    // The bank movement sees the debited account fall and the credited one rise.
    dm->SelecionaMovBancaria(QDate(2024, 3, 10), 2, false);
    dm->Query1().Open();
    int64_t total = 0;
    for (dm->Query1().First(); !dm->Query1().Eof(); dm->Query1().Next())
        total += app::entries::ToCents(dm->Query1().FieldByName("MEM_VALOR")->AsFloat());
    dm->Query1().Close();
    EXPECT_EQ(total, 123456);
}

// A cheque number of nine or ten digits typed into its field is shown whole with its thousands
// marks and stored as typed.
TEST_F(Transfers, AChequeNumberTypedIsShownWholeAndStoredAsTyped) {
    form->show();
    form->activateWindow();
    QApplication::setActiveWindow(form.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    for (auto [typed, shown] : {std::pair{"123456789", "123.456.789"}, std::pair{"2147483647", "2.147.483.647"}}) {
        SCOPED_TRACE(typed);
        Fill(1, 2, "10,00", typed);
        form->frCheque->clear();
        form->frCheque->setFocus();
        QTest::keyClicks(form->frCheque, typed);
        form->frVALOR->setFocus();
        EXPECT_EQ(form->frCheque->text(), shown);
        messages.Answer(kResultYes);
        messages.shown.clear();
        form->BotaoOKClick();
        EXPECT_EQ(Texts().value(1), QString::fromUtf8("Transferência realizada com sucesso."));
    }
    EXPECT_EQ(Rows("Select T07_Historico, T07_Cheque From T07_APAG Where T07_Operacao = 'Saq' Order By T07_Cheque"),
              (QStringList{"123456789|123456789", "2147483647|2147483647"}));
}

TEST_F(Transfers, AFailureOnTheSecondRowLeavesNeither) {
    // A unique index that only the deposit row breaks.
    Exec("Insert Into T07_APAG (T07_Historico, T07_Operacao) Values ('FALHA', 'Dep')");
    Exec("Create Unique Index IX_TESTE On T07_APAG (T07_Historico, T07_Operacao)");
    Fill(1, 2, "50,00", "FALHA", "123");
    messages.Answer(kResultYes);
    messages.shown.clear();
    form->BotaoOKClick();
    EXPECT_EQ(Texts(), (QStringList{QString::fromUtf8("Confirma a transferência ?"),
                                    QString::fromUtf8("Ocorreu um erro na gravação dos dados. Tente novamente.")}));
    EXPECT_EQ(Rows("Select T07_Operacao From T07_APAG"), QStringList{"Dep"});
    EXPECT_EQ(form->frHistorico->text(), "FALHA");  // what was typed stays
    EXPECT_EQ(form->frNumBancoSaq->Key(), 1);
}

}  // namespace
}  // namespace app::transfers::test
