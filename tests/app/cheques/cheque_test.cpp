// Post-dated cheques headless through their forms: a series numbered consecutively with due dates
// clamped to the months' ends, the list's cheque-number filter, clearing into an ordinary settled
// payable counted by the bank on its clearing date, and deleting one cheque of a series.
#include "app/cheques/cheque_forms.h"
#include "app/entries/common/money.h"
#include "tests/app/entries/entries_fixture.h"

namespace app::cheques::test {
namespace {

using app::entries::TForm201;
using app::entries::test::Choose;
using app::entries::test::Type;
using platform::ui::kResultYes;

class Cheques : public app::entries::test::EntriesTest {
protected:
    void SetUp() override {
        EntriesTest::SetUp();
        dm->vProgramaAberto = true;
        Exec("Insert Into T10_PLAN (T10_Plano, T10_Tipo, T10_NumGrupo, T10_Desativado) Values ('ALUGUEL', 0, 1, False)");
        onModal = [](QDialog& d) {
            auto& dialog = dynamic_cast<TForm201&>(d);
            dialog.frParcelas->setValue(3);
            return int(QDialog::Accepted);
        };
    }
    // Types a cheque into the inclusion form; a series of three when asked.
    void Include(TForm240& form, int cheque, bool series) {
        Type(form.Valor, "100,50");
        form.Vencimento->SetDate(QDate(2024, 1, 31));
        Choose(form.NumParte, 1);
        form.NumPlano->setCurrentIndex(0);
        emit form.NumPlano->activated(0);
        Choose(form.NumBanco, 1);
        form.Cheque->setValue(cheque);
        Type(form.frNome, QString::fromUtf8("ALUGUEL DE JOÃO"));
        if (series) form.CheckBox1->click();
        messages.Answer(kResultYes);
        form.BotaoOKClick();
    }
    void IncludeSeries() {
        auto* form = new TForm240;
        form->FormActivate();
        Include(*form, 1001, true);
        form->close();
    }
    int64_t Balance(QDate date, bool pending = false) {
        dm->SelecionaMovBancaria(date, 1, pending);
        korvel::TKORVELQuery& q = dm->Query1();
        q.Open();
        int64_t cents = 0;
        for (q.First(); !q.Eof(); q.Next()) cents += app::entries::ToCents(q.FieldByName("MEM_VALOR")->AsFloat());
        q.Close();
        return cents;
    }
};

TEST_F(Cheques, ASeriesNumbersConsecutivelyAndClampsToMonthEnds) {
    auto* form = new TForm240;
    form->FormActivate();
    // The insertion buffer's statement as the payables' forms write it.
    EXPECT_EQ(form->ClientDS1->CommandText(),
              "Select * From T07_APAG    Where T07_Exclusao is Null  and T07_ChequePre = False and "
              "T07_NumTitulo = -1        ");
    messages.shown.clear();
    Include(*form, 0, false);
    EXPECT_EQ(Texts(), QStringList{QString::fromUtf8("O número do cheque precisa ser informado.")});
    messages.shown.clear();
    Choose(form->NumBanco, -1);
    form->BotaoOKClick();
    EXPECT_EQ(Texts(), QStringList{QString::fromUtf8("É necessário a escolha do banco.")});
    EXPECT_EQ(Rows("Select Count(*) From T07_APAG"), QStringList{"0"});
    messages.shown.clear();
    Include(*form, 1001, true);
    EXPECT_EQ(Texts(), (QStringList{QString::fromUtf8("Confirma a inclusão do cheque ?"),
                                    QString::fromUtf8("Inclusão efetuada com sucesso.")}));
    form->close();
    EXPECT_EQ(Rows("Select T07_Cheque, T07_Vencimento, T07_Parcela, T07_Valor, T07_Total, T07_NumBanco, "
                   "T07_ChequePre, T07_Quitacao, T07_Historico From T07_APAG Order By T07_Cheque")
                  .join("\n"),
              QString::fromUtf8("1001|31/01/2024|001/003|100.50|100.50|1|True|-|ALUGUEL DE JOÃO\n"
                                "1002|29/02/2024|002/003|100.50|100.50|1|True|-|ALUGUEL DE JOÃO\n"
                                "1003|31/03/2024|003/003|100.50|100.50|1|True|-|ALUGUEL DE JOÃO"));
}

TEST_F(Cheques, ClearingMakesAnOrdinarySettledPayable) {
    IncludeSeries();
    auto* form = new TForm246;
    form->FormActivate();
    form->BotaoFiltrarClick();
    ASSERT_EQ(form->ClientDS1->RecordCount(), 3);
    // A cheque number filter takes numbers only.
    form->List->SetItemIndex(2);
    Type(form->frFiltro, "10' OR 1=1");
    messages.shown.clear();
    form->BotaoFiltrarClick();
    EXPECT_EQ(Texts(), QStringList{QString::fromUtf8("O filtro por No.Cheque aceita somente números.")});
    Type(form->frFiltro, "1002");
    form->BotaoFiltrarClick();
    ASSERT_EQ(form->ClientDS1->RecordCount(), 1);
    EXPECT_EQ(form->ClientDS1->FieldByName("T07_Cheque")->AsInteger(), 1002);
    // Pending, the cheques count only when the pending cheques are asked for, by their due dates.
    EXPECT_EQ(Balance(QDate(2024, 12, 31)), 0);
    EXPECT_EQ(Balance(QDate(2024, 2, 29), true), -2 * 10050);
    form->BotaoAlteraClick();
    ASSERT_TRUE(form->EmAlteracao());
    EXPECT_EQ(form->Quitacao->Date(), QDate(2023, 1, 9));  // today proposed
    form->Quitacao->SetDate(QDate(2024, 3, 5));
    messages.shown.clear();
    messages.Answer(kResultYes);
    form->BotaoOKClick();
    EXPECT_EQ(Texts(), (QStringList{QString::fromUtf8("Confirma a quitação do cheque ?"),
                                    QString::fromUtf8("Quitação efetuada com sucesso.")}));
    EXPECT_EQ(Rows("Select T07_Cheque, T07_ChequePre, T07_Quitacao, T07_ValorPago, T07_Total, T07_Juros From T07_APAG "
                   "Where T07_Quitacao is not Null"),
              QStringList{"1002|False|05/03/2024|100.50|100.50|0.00"});
    // The cleared cheque left the list; the bank counts it on its clearing date.
    EXPECT_EQ(form->ClientDS1->RecordCount(), 0);
    EXPECT_EQ(Balance(QDate(2024, 3, 4)), 0);
    EXPECT_EQ(Balance(QDate(2024, 3, 5)), -10050);
    // Cleared, it is counted once, by its clearing date, also among the pending ones.
    EXPECT_EQ(Balance(QDate(2024, 3, 5), true), -2 * 10050);
    EXPECT_EQ(Balance(QDate(2024, 3, 31), true), -3 * 10050);
    form->close();
}

TEST_F(Cheques, AlterationKeepsTheChequePending) {
    IncludeSeries();
    Exec("Update T07_APAG Set T07_Documento = 'NF1' Where T07_Cheque = 1001");
    auto* form = new TForm242;
    form->FormActivate();
    form->BotaoFiltrarClick();
    ASSERT_EQ(form->ClientDS1->RecordCount(), 3);
    form->ClientDS1->First();
    form->BotaoAlteraClick();
    ASSERT_TRUE(form->EmAlteracao());
    // OK with nothing changed goes back to the list without a message.
    messages.shown.clear();
    form->BotaoOKClick();
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_FALSE(form->EmAlteracao());
    form->BotaoAlteraClick();
    form->Cheque->setValue(0);
    form->BotaoOKClick();
    EXPECT_EQ(Texts(), QStringList{QString::fromUtf8("O número do cheque precisa ser informado.")});
    // The cheque's own document is no duplicate: no question is asked.
    form->Cheque->setValue(2001);
    Type(form->Valor, "80,00");
    messages.shown.clear();
    form->BotaoOKClick();
    EXPECT_EQ(Texts(), QStringList{QString::fromUtf8("Alteração efetuada com sucesso.")});
    EXPECT_EQ(Rows("Select T07_Cheque, T07_Valor, T07_ChequePre, T07_Quitacao, T07_Documento From T07_APAG "
                   "Where T07_Documento = 'NF1'"),
              QStringList{"2001|80.00|True|-|NF1"});
    form->close();
}

TEST_F(Cheques, DeletingOneOfASeriesLeavesTheOthersPending) {
    IncludeSeries();
    auto* form = new TForm244;
    form->FormActivate();
    form->BotaoFiltrarClick();
    ASSERT_EQ(form->ClientDS1->RecordCount(), 3);
    form->List->SetItemIndex(1);
    form->List->frFiltro2->SetDate(QDate(2024, 2, 29));
    form->BotaoFiltrarClick();
    ASSERT_EQ(form->ClientDS1->RecordCount(), 2);
    form->ClientDS1->Last();
    messages.Answer(kResultYes);
    form->BotaoExcluiClick();
    EXPECT_EQ(Rows("Select T07_Cheque From T07_APAG Where T07_Exclusao is Null Order By T07_Cheque"),
              (QStringList{"1001", "1003"}));
    form->close();
}

}  // namespace
}  // namespace app::cheques::test
