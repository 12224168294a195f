// The bank account forms headless: inclusion refusals, the alteration of an opening balance, and
// the deletion guard, checked by SQL on the tables.
#include "app/banks/bank_inclusion_form.h"
#include "app/banks/bank_list_forms.h"
#include "tests/app/entries/entries_fixture.h"

namespace app::banks::test {
namespace {

using platform::ui::kResultYes;

using app::entries::test::Type;

// Takes bank accounts through inclusion (TForm150), alteration (TForm152) and deletion (TForm154).
// An account is a row of T08_BANC, and its opening balance is a row of T07_APAG that carries the
// account's number and the T07_SaldoInicial flag, so the tests look at both tables. A save has to
// write both or neither, and a deletion dates T08_Exclusao and keeps the row. Where 09/01/2023 is
// expected, it is the fixture's current day.
class BankForms : public app::entries::test::EntriesTest {
protected:
    // The constructor runs before SetUp, so the flag is already off when the base prepares the
    // tables. The tests count on their own first account getting number 1.
    BankForms() { seedBank = false; }
    void SetUp() override {
        EntriesTest::SetUp();
        dm->vProgramaAberto = true;
    }
    // Each call is one complete attempt, ending with OK. The form stays open, so several attempts
    // can follow one another on it.
    void Include(TForm150& form, const QString& name, const QString& saldo, QDate date) {
        Type(form.frNome, name);
        form.T08_Saldo->setText(saldo);
        form.T08_Data->SetDate(date);
        form.BotaoOKClick();
    }
    // Moves the list to the account with this description.
    static void Pick(app::registers::TListRegisterForm& form, const char* name) {
        ASSERT_TRUE(form.ClientDS1->Locate("T08_Banco", platform::TVariant(std::string(name)), 0)) << name;
    }
};

TEST_F(BankForms, InclusionRefusesABlankOrTakenDescription) {
    auto* form = new TForm150;
    form->FormActivate();
    messages.shown.clear();
    Include(*form, "  ", "10,00", QDate(2024, 1, 1));
    Include(*form, QString::fromUtf8("SÃO JOÃO"), "10,00", QDate());  // an empty date is today
    Include(*form, QString::fromUtf8("SÃO JOÃO"), "20,00", QDate(2024, 1, 1));
    EXPECT_EQ(Texts(), (QStringList{QString::fromUtf8("O nome do banco e número da conta precisa ser informado."),
                                    QString::fromUtf8("Inclusão efetuada com sucesso."),
                                    QString::fromUtf8("Uma conta bancária com esta descrição já foi cadastrada "
                                                      "anteriormente.\rA gravação dos dados não pode ser efetuada.")}));
    // Of the three attempts only the accepted one left an opening row. Its empty date became the
    // current day, and the typed 10,00 is stored as the amount 10.00.
    EXPECT_EQ(Rows("Select T07_NumBanco, T07_Quitacao, T07_ValorPago From T07_APAG"),
              QStringList{"1|09/01/2023|10.00"});
    EXPECT_EQ(Rows("Select T08_Banco From T08_BANC"), QStringList{QString::fromUtf8("SÃO JOÃO")});
    form->close();
}

TEST_F(BankForms, AFailedOpeningBalanceStoresNoAccountAndKeepsWhatWasTyped) {
    // Provokes a real database error: the form writes its opening row with the history 'SALDO
    // INICIAL' and the typed date, and the row inserted next already holds that pair for
    // 2024-01-01.
    Exec("Create Unique Index IX_TESTE On T07_APAG (T07_Historico, T07_Emissao)");
    Exec("Insert Into T07_APAG (T07_Historico, T07_Emissao) Values ('SALDO INICIAL', '2024-01-01')");
    auto* form = new TForm150;
    form->FormActivate();
    messages.shown.clear();
    Type(form->frAgencia, "0001");
    Include(*form, "CAIXA", "10,00", QDate(2024, 1, 1));
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_TRUE(messages.shown[0].text.startsWith(
        QString::fromUtf8("Ocorreu um erro na gravação dos dados. \rMensagem de erro original: ")));
    // The opening row failed, so the account that belongs to it must not remain either.
    EXPECT_EQ(Rows("Select Count(*) From T08_BANC"), QStringList{"0"});
    EXPECT_EQ(form->frNome->text(), "CAIXA");
    EXPECT_EQ(form->frAgencia->text(), "0001");
    Exec("Drop Index T07_APAG.IX_TESTE");
    messages.shown.clear();
    // Nothing is typed again: with the index gone, the values kept in the form are enough for the
    // save to succeed.
    form->BotaoOKClick();
    EXPECT_EQ(Texts(), QStringList{QString::fromUtf8("Inclusão efetuada com sucesso.")});
    EXPECT_EQ(Rows("Select T08_NumBanco, T08_Banco, T08_AGENCIA From T08_BANC"), QStringList{"1|CAIXA|0001"});
    // The filter on the account number leaves out the row inserted by hand, which has none.
    EXPECT_EQ(Rows("Select T07_NumBanco, T07_ValorPago From T07_APAG Where T07_NumBanco = 1"),
              QStringList{"1|10.00"});
    form->close();
}

TEST_F(BankForms, AlterationChangesTheShownOpeningBalanceOnly) {
    auto* inclusion = new TForm150;
    inclusion->FormActivate();
    Include(*inclusion, "BANCO A", "500,00", QDate(2024, 1, 1));
    // A balance of zero still creates an opening row. This one takes title 2, so the row inserted
    // by SQL below becomes title 3.
    Include(*inclusion, "BANCO B", "0,00", QDate(2024, 1, 1));
    inclusion->close();
    // A second opening row for BANCO A, as the deletion of old accounts writes one.
    Exec(
        "Insert Into T07_APAG (T07_NumBanco, T07_Emissao, T07_Vencimento, T07_Quitacao, T07_Valor, T07_Total, "
        "T07_ValorPago, T07_Historico, T07_SaldoInicial) Values (1, '2024-06-01', '2024-06-01', '2024-06-01', 0, 0, "
        "0, 'SALDO ANTERIOR', True)");
    auto* form = new TForm152;
    form->FormActivate();
    form->BotaoFiltrarClick();
    ASSERT_TRUE(form->GradeVisivel());
    Pick(*form, "BANCO A");
    form->BotaoAlteraClick();
    ASSERT_TRUE(form->EmAlteracao());
    // Another account's description is refused; the account's own is not.
    Type(form->frNome, "BANCO B");
    messages.shown.clear();
    form->BotaoOKClick();
    Type(form->frNome, "BANCO A");
    form->CheckBox1->click();
    // BANCO A now has two opening rows, 500 in January and 0 in June. The form must load the
    // January one, which is also the one the save changes.
    EXPECT_EQ(form->T08_Saldo->Value(), 500.0);
    EXPECT_EQ(form->T08_Data->Date(), QDate(2024, 1, 1));
    form->T08_Saldo->setText("700,00");
    form->BotaoOKClick();
    EXPECT_EQ(Texts(), (QStringList{QString::fromUtf8("Uma conta bancária com esta descrição já foi cadastrada "
                                                      "anteriormente.\rA gravação dos dados não pode ser efetuada."),
                                    QString::fromUtf8("Alteração efetuada com sucesso.")}));
    EXPECT_FALSE(form->CheckBox1->isChecked());
    // Only title 1 moves from 500.00 to 700.00, in both amount columns. BANCO B's row and the
    // later 'SALDO ANTERIOR' row keep their values.
    EXPECT_EQ(Rows("Select T07_NumTitulo, T07_NumBanco, T07_Emissao, T07_Valor, T07_ValorPago, T07_Historico "
                   "From T07_APAG Order By T07_NumTitulo"),
              (QStringList{"1|1|01/01/2024|700.00|700.00|SALDO INICIAL", "2|2|01/01/2024|0.00|0.00|SALDO INICIAL",
                           "3|1|01/06/2024|0.00|0.00|SALDO ANTERIOR"}));
    // An account without an opening row gets one.
    Exec("Insert Into T08_BANC (T08_Banco, T08_Desativado) Values ('BANCO C', False)");
    form->BotaoCancelaClick();
    // BANCO C was inserted by SQL after the list had been filled, so it is found only if the list
    // has been read again since.
    Pick(*form, "BANCO C");
    form->BotaoAlteraClick();
    form->CheckBox1->click();
    form->T08_Saldo->setText("5,00");
    form->T08_Data->SetDate(QDate(2024, 2, 1));
    form->BotaoOKClick();
    EXPECT_EQ(Rows("Select T07_Quitacao, T07_ValorPago, T07_Historico From T07_APAG Where T07_NumBanco = 3"),
              QStringList{"01/02/2024|5.00|SALDO INICIAL"});
    form->close();
}

// The opening-balance row shown in the form was removed by another user before the save: the save
// reports the failure and writes nothing, neither the balance nor the account's other changes.
TEST_F(BankForms, AnOpeningBalanceRemovedMeanwhileFailsTheSave) {
    auto* inclusion = new TForm150;
    inclusion->FormActivate();
    Include(*inclusion, "BANCO A", "500,00", QDate(2024, 1, 1));
    inclusion->close();
    auto* form = new TForm152;
    form->FormActivate();
    form->BotaoFiltrarClick();
    Pick(*form, "BANCO A");
    form->BotaoAlteraClick();
    ASSERT_TRUE(form->EmAlteracao());
    // Ticking the box loads the opening balance into the form. It has to come before the Delete
    // below, so that the row vanishes between loading and saving.
    form->CheckBox1->click();
    ASSERT_EQ(form->T08_Saldo->Value(), 500.0);
    Exec("Delete From T07_APAG Where T07_SaldoInicial = True");
    // The name changes as well, so that the check on T08_BANC can tell whether the account's part
    // of the save was undone.
    Type(form->frNome, "BANCO NOVO");
    form->T08_Saldo->setText("700,00");
    messages.shown.clear();
    form->BotaoOKClick();
    ASSERT_EQ(Texts().size(), 1);
    EXPECT_TRUE(Texts()[0].startsWith(QString::fromUtf8("Ocorreu um erro na gravação dos dados."))) << Texts()[0].toStdString();
    EXPECT_EQ(Rows("Select T08_Banco From T08_BANC"), QStringList{"BANCO A"});
    // The save must not put back a row that it had loaded and lost, unlike the account that never
    // had one, which is given a new row.
    EXPECT_EQ(Rows("Select COUNT(*) From T07_APAG"), QStringList{"0"});
    form->close();
}

TEST_F(BankForms, DeletionIsRefusedWhileLiveEntriesUseTheAccount) {
    // The accounts get the numbers 1, 2 and 3 in this order, and the entries below refer to them
    // by number. The apostrophe in D'AVILA is doubled for the SQL text.
    for (const char* name : {"USADA", "SO SALDO", "D'AVILA"})
        Exec(QString("Insert Into T08_BANC (T08_Banco, T08_Desativado) Values ('%1', False)")
                 .arg(QString(name).replace("'", "''")));
    // Account 2 has only its opening balance, account 1 a live receivable, and account 3 a payable
    // that is already marked as deleted. Only account 1 counts as in use.
    Exec("Insert Into T07_APAG (T07_NumBanco, T07_SaldoInicial, T07_Valor) Values (2, True, 10)");
    Exec("Insert Into T06_AREC (T06_NumCliente, T06_NumBanco, T06_Valor) Values (1, 1, 10)");
    Exec("Insert Into T07_APAG (T07_NumFornec, T07_NumBanco, T07_Valor, T07_Exclusao) Values (1, 3, 10, '2023-01-01')");
    auto* form = new TForm154;
    form->FormActivate();
    // An apostrophe in the filter is taken as typed.
    Type(form->frFiltro, "D'");
    form->BotaoFiltrarClick();
    ASSERT_TRUE(form->GradeVisivel());
    // Only D'AVILA matches the filter; the empty filter that follows brings back all three
    // accounts.
    EXPECT_EQ(form->ClientDS1->RecordCount(), 1);
    Type(form->frFiltro, "");
    form->BotaoFiltrarClick();
    ASSERT_EQ(form->ClientDS1->RecordCount(), 3);
    messages.shown.clear();
    Pick(*form, "USADA");
    form->BotaoExcluiClick();
    // A single message means that the refusal came without any question to confirm the deletion.
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_TRUE(messages.shown[0].text.startsWith(QString::fromUtf8("Esta conta bancária foi utilizada")));
    for (const char* name : {"SO SALDO", "D'AVILA"}) {
        Pick(*form, name);
        messages.Answer(kResultYes);
        form->BotaoExcluiClick();
    }
    // The two deleted accounts keep their rows and gain the current day as exclusion date, while
    // USADA has none. The list, in contrast, drops them and is left with one line.
    EXPECT_EQ(Rows("Select T08_Banco, T08_Exclusao From T08_BANC Order By T08_Banco"),
              (QStringList{"D'AVILA|09/01/2023", "SO SALDO|09/01/2023", "USADA|-"}));
    EXPECT_EQ(form->ClientDS1->RecordCount(), 1);
    // The flag must be set in both rows of the configuration table once accounts have been
    // deleted.
    EXPECT_EQ(Rows("Select T03_AtualizaBanco From T03_CONF"), (QStringList{"True", "True"}));
    form->close();
}

}  // namespace
}  // namespace app::banks::test
