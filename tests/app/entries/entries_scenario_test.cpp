// The main road through the forms, headless: a bank account with its opening balance, a series of
// receivable instalments, a partial settlement with a surcharge, the bank balance, the lists under
// a due-date filter, and a series every 30 days; checked by SQL on the tables.
#include <QLineEdit>
#include <map>

#include "app/banks/bank_inclusion_form.h"
#include "app/entries/common/money.h"
#include "app/entries/inclusion/inclusion_form.h"
#include "app/reports/receipt/receipt.h"
#include "app/entries/settlement/settlement_form.h"
#include "engine/components/query/query.h"
#include "engine/core/files/file_registry.h"
#include "tests/app/entries/entries_fixture.h"
#include "tests/support/scratch.h"

namespace app::entries::test {
namespace {

using platform::ui::kResultYes;

// Drives the bank, inclusion and settlement forms as a user would, by filling fields and calling
// their click and exit handlers, and compares the messages shown and the table rows with what is
// expected. The fixture answers modal dialogs itself: the receipt form is recorded and dismissed,
// and the instalment dialog is filled from series. Questions take their replies from a queue, so
// answers must be queued before the handler that asks runs. Texts() accumulates, so tests clear
// messages.shown before the step they look at.
class EntryScenario : public EntriesTest {
protected:
    // Set in the constructor because SetUp reads it. The main scenario creates its bank through
    // the form and expects it to get number 1; tests that only need a bank insert one by SQL.
    EntryScenario() { seedBank = false; }
    void SetUp() override {
        // The base has to run first: it creates and activates dm, which the next lines use.
        EntriesTest::SetUp();
        dm->vProgramaAberto = true;
        // Turns on the receipt question after a receivable is settled; a test that wants no such
        // question switches it off again.
        dm->vEmiteRecibo = true;
        // The receipt form records what it was opened with; the instalment dialog answers with the
        // series the test asks for.
        onModal = [this](QDialog& d) {
            if (auto* receipt = dynamic_cast<app::reports::TForm350*>(&d)) {
                // An empty amount is recorded as -1, which no expected receipt has, so it cannot
                // pass for a real value.
                receipts.push_back({receipt->frData->Date(), receipt->frReferente->text(), receipt->frValor->Value().value_or(-1),
                                    receipt->frNome->text(), receipt->frObs1->text()});
                return int(QDialog::Rejected);
            }
            // A cast to a reference throws std::bad_cast on a mismatch, so an unexpected dialog
            // makes the test fail instead of being answered wrongly.
            auto& dialog = dynamic_cast<TForm201&>(d);
            dialog.frParcelas->setValue(series.count);
            // With days at 0 the dialog keeps its monthly default. setChecked does not emit
            // clicked, so the group's handler is called by hand before the number of days is
            // filled in.
            if (series.days > 0) {
                dialog.NoDeDias->setChecked(true);
                dialog.RadioGroup1Click();
                dialog.frPeriodic->setValue(series.days);
            }
            return int(QDialog::Accepted);
        };
    }
    // Types one entry into the inclusion form and saves it; count > 1 asks for a series.
    void Include(TEntryInclusionForm& form, const QString& value, QDate due, const QString& document, int count,
                 int days) {
        Type(form.Valor, value);
        form.Vencimento->SetDate(due);
        Type(form.Documento, document);
        Choose(form.NumParte, 1);
        Choose(form.NumPlano, 1);
        // Leaving the account can put its note into the history field, so the history has to be
        // typed after this call.
        form.NumPlanoExit();
        Type(form.frNome, "VENDA NO CRÉDITO");
        // Must be set before the click below, since the click opens the dialog and the dialog is
        // answered from series at once.
        series = {count, days};
        if (count > 1) form.CheckBox1->click();
        form.BotaoOKClick();
    }
    // Adds up the bank movements that the data module selects for a bank up to a date. Each row is
    // turned into cents before adding, so the result can be compared exactly; money out comes as a
    // negative amount.
    double Balance(int bank, QDate date) {
        dm->SelecionaMovBancaria(date, bank, false);
        korvel::TKORVELQuery& q = dm->Query1();
        q.Open();
        int64_t cents = 0;
        for (q.First(); !q.Eof(); q.Next()) cents += ToCents(q.FieldByName("MEM_VALOR")->AsFloat());
        q.Close();
        return FromCents(cents);
    }
    // What the instalment dialog will be told: how many instalments, and the step in days, where 0
    // means monthly.
    struct {
        int count = 1, days = 0;
    } series;
    struct Receipt {
        QDate date;
        QString referente;
        double value;
        QString name, obs1;
    };
    std::vector<Receipt> receipts;
};

TEST_F(EntryScenario, BankSeriesPartialSettlementBalanceListsAndEveryThirtyDays) {
    // 1. The bank account "CAIXA" with an opening balance of 1.000,00.
    auto* bank = new app::banks::TForm150;
    // No main window hosts the form here, so the test calls the activation handler itself; this is
    // repeated for the other forms.
    bank->FormActivate();
    Type(bank->frNome, "CAIXA");
    bank->T08_Saldo->setText("1.000,00");
    bank->T08_Data->SetDate(QDate(2024, 1, 1));
    bank->BotaoOKClick();
    ASSERT_EQ(Texts(), QStringList{QString::fromUtf8("Inclusão efetuada com sucesso.")});
    EXPECT_EQ(Rows("Select T08_NumBanco, T08_Banco, T08_Desativado From T08_BANC"), QStringList{"1|CAIXA|False"});
    // The opening balance is kept as an already settled row of T07_APAG marked T07_SaldoInicial.
    // That makes it a bank movement dated 01/01/2024, which the balance in step 4 picks up.
    EXPECT_EQ(Rows("Select T07_NumBanco, T07_Quitacao, T07_ValorPago, T07_Historico, T07_SaldoInicial From T07_APAG"),
              QStringList{"1|01/01/2024|1000.00|SALDO INICIAL|True"});
    EXPECT_EQ(Rows("Select T03_AtualizaBanco From T03_CONF"), (QStringList{"True", "True"}));
    // A closed form is freed later, when TearDown delivers the deferred deletes, and that happens
    // before the data module goes away.
    bank->close();

    // 2. A receivable of 100,00 in 3 monthly instalments from 31/01/2024.
    auto* inclusion = new TEntryInclusionForm(EntryKind::Receivable());
    inclusion->FormActivate();
    messages.shown.clear();
    Include(*inclusion, "100,00", QDate(2024, 1, 31), "NF1", 3, 0);
    // The caption is the plain one again after the save, so the form no longer holds the series
    // and step 6 can use it for a new one.
    EXPECT_EQ(inclusion->CheckBox1->text(), QString::fromUtf8("Lançamento automático para mais de uma parcela"));
    ASSERT_EQ(Texts(), QStringList{QString::fromUtf8("Inclusão efetuada com sucesso.")});
    EXPECT_EQ(Rows("Select T06_Vencimento, T06_Parcela, T06_Valor, T06_Total, T06_NumCliente, T06_Documento, "
                   "T06_Historico, T06_Quitacao From T06_AREC Order By T06_Vencimento"),
              (QStringList{"31/01/2024|001/003|100.00|100.00|1|NF1|VENDA NO CRÉDITO|-",
                           "29/02/2024|002/003|100.00|100.00|1|NF1|VENDA NO CRÉDITO|-",
                           "31/03/2024|003/003|100.00|100.00|1|NF1|VENDA NO CRÉDITO|-"}));

    // 3. Instalment 1 settled with +10,00 and 50,00 received.
    auto* settlement = new TEntrySettlementForm(EntryKind::Receivable());
    settlement->FormActivate();
    // The settlement form lists nothing until the filter is run, even when no condition is set.
    settlement->BotaoFiltrarClick();
    ASSERT_TRUE(settlement->GradeVisivel());
    ASSERT_EQ(settlement->ClientDS1->RecordCount(), 3);
    settlement->ClientDS1->First();
    settlement->BotaoAlteraClick();
    ASSERT_TRUE(settlement->EmAlteracao());
    EXPECT_EQ(settlement->Total->Value(), 100.0);
    Type(settlement->Juros, "10,00");
    // Leaving the adjustment recalculates the total, 100 + 10 = 110, and proposes all of it as the
    // amount received.
    settlement->JurosExit();
    EXPECT_EQ(settlement->ValorPago->Value(), 110.0);
    Type(settlement->ValorPago, "120,00");  // above the total: refused and put back
    messages.shown.clear();
    settlement->ValorPagoExit();
    EXPECT_EQ(Texts(), QStringList{QString::fromUtf8("O valor recebido não é válido.")});
    EXPECT_EQ(settlement->ValorPago->Value(), 110.0);
    Type(settlement->ValorPago, "50,00");
    settlement->ValorPagoExit();
    Choose(settlement->NumBanco, 1);
    settlement->FormActivate();  // back to the tab: the lists are read again, the choices stay
    EXPECT_TRUE(settlement->EmAlteracao());
    EXPECT_EQ(settlement->NumBanco->currentText(), "CAIXA");
    messages.shown.clear();
    // The replies are used in the order of the questions, and both are asked within the single
    // BotaoOKClick below.
    messages.Answer(kResultYes);  // partial settlement
    messages.Answer(kResultYes);  // receipt
    settlement->BotaoOKClick();
    EXPECT_EQ(Texts(), (QStringList{QString::fromUtf8("Confirma a quitação parcial da conta ?"),
                                    QString::fromUtf8("Quitação efetuada com sucesso.\rDeseja imprimir um recibo ?")}));
    ASSERT_EQ(receipts.size(), 1u);
    // The receipt is for the 50,00 received, not for the total of 110,00.
    EXPECT_EQ(receipts[0].value, 50.0);
    EXPECT_EQ(receipts[0].name, "ACME");
    EXPECT_EQ(receipts[0].obs1, "Documento NF1");
    // No settlement date was entered, so the page's own default, 09/01/2023 in these tests,
    // appears on the receipt and in the stored row.
    EXPECT_EQ(receipts[0].date, QDate(2023, 1, 9));
    // 110.00 less the 50.00 received leaves 60.00, stored as row 4 because 1 to 3 belong to the
    // series. It keeps the due date, instalment text and document, so it can still be recognised
    // as the rest of instalment 1.
    EXPECT_EQ(
        Rows("Select T06_NumTitulo, T06_Vencimento, T06_Valor, T06_Juros, T06_Total, T06_ValorPago, T06_Quitacao, "
             "T06_NumBanco, T06_Parcela, T06_Documento From T06_AREC Where T06_Parcela = '001/003' "
             "Order By T06_NumTitulo"),
        (QStringList{"1|31/01/2024|100.00|10.00|110.00|50.00|09/01/2023|1|001/003|NF1",
                     "4|31/01/2024|60.00|-|60.00|0.00|-|0|001/003|NF1"}));
    // The list shows the remainder in the settled row's place.
    EXPECT_FALSE(settlement->EmAlteracao());
    // One row left the list and one joined it: 3 - 1 + 1.
    EXPECT_EQ(settlement->ClientDS1->RecordCount(), 3);

    // 4. The bank balance: 1.000,00 opening + 50,00 received.
    EXPECT_EQ(Balance(1, QDate(2024, 12, 31)), 1050.0);
    // The day before the settlement of 09/01/2023 shows nothing, and the opening balance is dated
    // later still, so the date limit really cuts off movements.
    EXPECT_EQ(Balance(1, QDate(2023, 1, 8)), 0.0);

    // 5. The lists under a due-date filter.
    settlement->List->SetItemIndex(1);
    // The limit is inclusive: the instalment due on 29/02 is listed and the one due on 31/03 is
    // not. Instalment 1 appears with 60, the remainder, because its settled row is no longer open.
    settlement->List->frFiltro2->SetDate(QDate(2024, 2, 29));
    settlement->BotaoFiltrarClick();
    QStringList listed;
    for (settlement->ClientDS1->First(); !settlement->ClientDS1->Eof(); settlement->ClientDS1->Next())
        listed << QString::fromStdString(settlement->ClientDS1->FieldByName("T06_Parcela")->AsString()) + " " +
                      QString::number(settlement->ClientDS1->FieldByName("T06_Valor")->AsFloat());
    EXPECT_EQ(listed, (QStringList{"001/003 60", "002/003 100"}));
    // One day before the earliest due date, so nothing matches: the grid and the edit button give
    // way to the notice.
    settlement->List->frFiltro2->SetDate(QDate(2024, 1, 30));
    settlement->BotaoFiltrarClick();
    EXPECT_FALSE(settlement->GradeVisivel());
    // isVisibleTo asks whether the button would show if the form did; isVisible would also be
    // false just because the form is not on screen.
    EXPECT_FALSE(settlement->BotaoAltera->isVisibleTo(settlement));
    EXPECT_EQ(settlement->frAviso->text(),
              QString::fromUtf8("Não há informações cadastradas que atendam ao filtro solicitado."));
    settlement->close();

    // 6. Every 30 days from 10/01/2024.
    messages.shown.clear();
    // The same form takes the second series. Thirty days from 10/01/2024 is 09/02, and sixty is
    // 10/03 because February has 29 days.
    Include(*inclusion, "25,00", QDate(2024, 1, 10), "NF2", 3, 30);
    ASSERT_EQ(Texts(), QStringList{QString::fromUtf8("Inclusão efetuada com sucesso.")});
    EXPECT_EQ(
        Rows("Select T06_Vencimento, T06_Parcela From T06_AREC Where T06_Documento = 'NF2' Order By T06_Vencimento"),
        (QStringList{"10/01/2024|001/003", "09/02/2024|002/003", "10/03/2024|003/003"}));
    inclusion->close();
}

TEST_F(EntryScenario, InclusionChecksInTheirOrderAndTheSeriesDialog) {
    // Gives account 1 a note for the later step on leaving the account. The cases in the table
    // never call NumPlanoExit, so the note does not touch them.
    Exec("Update T10_PLAN Set T10_Obs = 'RECEITA DE VENDAS' Where T10_NumPlano = 1");
    auto* form = new TEntryInclusionForm(EntryKind::Receivable());
    form->FormActivate();
    struct Case {
        std::function<void(TEntryInclusionForm&)> change;
        const char* message;
    };
    // The due date of 31/12/2000 is also earlier than the emission of 09/01/2023, so its message
    // shows that the check on the year comes before the comparison of the two dates. The
    // comparison itself is tried one day off, with 08/01/2023.
    const Case cases[] = {
        {[](TEntryInclusionForm& f) { Type(f.Valor, "0,00"); }, "O valor informado precisa ser maior que zero."},
        // A third decimal is no amount: refused by the field's name, never read as zero.
        {[](TEntryInclusionForm& f) { Type(f.Valor, "0,004"); }, "O valor informado em \"Valor\" não é válido."},
        {[](TEntryInclusionForm& f) { f.Emissao->SetDate({}); }, "A data da emissão precisa ser informada."},
        {[](TEntryInclusionForm& f) { f.Vencimento->SetDate({}); }, "A data do vencimento precisa ser informada."},
        {[](TEntryInclusionForm& f) { f.Emissao->SetDate(QDate(2000, 12, 31)); },
         "A data da emissão não pode ser anterior ao ano de 2001."},
        {[](TEntryInclusionForm& f) { f.Vencimento->SetDate(QDate(2000, 12, 31)); },
         "A data de vencimento não pode ser anterior ao ano de 2001."},
        {[](TEntryInclusionForm& f) { f.Vencimento->SetDate(QDate(2023, 1, 8)); },
         "A data do vencimento não pode ser anterior à emissão."},
        {[](TEntryInclusionForm& f) { Choose(f.NumParte, -1); }, "É necessário a escolha do cliente."},
        {[](TEntryInclusionForm& f) { Choose(f.NumPlano, -1); }, "É necessário a escolha da conta do plano de contas."},
        {[](TEntryInclusionForm& f) { Type(f.frNome, "  "); }, "É necessário informar o histórico do lançamento."},
    };
    for (const Case& c : cases) {
        // A refused form keeps what was typed, so all the fields are filled again for each case;
        // otherwise the fault of the previous case would still be there.
        Type(form->Valor, "10,00");
        form->Emissao->SetDate(QDate(2023, 1, 9));
        form->Vencimento->SetDate(QDate(2023, 2, 9));
        Choose(form->NumParte, 1);
        Choose(form->NumPlano, 1);
        Type(form->frNome, "X");
        c.change(*form);
        messages.shown.clear();
        form->BotaoOKClick();
        // Exactly one message is expected: the checks stop at the first problem and no success
        // text follows.
        EXPECT_EQ(Texts(), QStringList{QString::fromUtf8(c.message)});
    }
    EXPECT_EQ(Rows("Select Count(*) From T06_AREC"), QStringList{"0"});
    // Leaving the account puts its note into the history.
    Choose(form->NumPlano, 1);
    form->NumPlanoExit();
    // The last case left only blanks in the history, and the account's note takes their place.
    // This also makes the form complete again for the save further down.
    EXPECT_EQ(form->frNome->text(), "RECEITA DE VENDAS");
    // A count of 1 in the dialog is a single entry again.
    series = {12, 0};
    // click() both toggles the box and runs its handler, so the dialog opens here and answers 12;
    // the caption and the instalment text follow from it.
    form->CheckBox1->click();
    EXPECT_EQ(form->CheckBox1->text(), QString::fromUtf8("Lançamento múltiplo (012) parcelas."));
    EXPECT_EQ(form->Parcela->text(), "001/012");
    series = {1, 0};
    form->CheckBox1->click();  // unticks: no dialog
    form->CheckBox1->click();  // ticks: the dialog answers 1
    // A series of one is no series: the box clears itself and the form is back at a single
    // instalment.
    EXPECT_FALSE(form->CheckBox1->isChecked());
    EXPECT_EQ(form->CheckBox1->text(), QString::fromUtf8("Lançamento automático para mais de uma parcela"));
    EXPECT_EQ(form->vParcelas, 1);
    // A document already used by a live entry is asked about; No stops.
    Exec("Insert Into T06_AREC (T06_NumCliente, T06_Documento) Values (1, 'NF5')");
    // The other fields are valid by now, so the save gets past the checks and reaches the question
    // about the document.
    Type(form->Documento, "NF5");
    messages.shown.clear();
    messages.Answer(platform::ui::kResultNo);
    form->BotaoOKClick();
    EXPECT_EQ(Texts(), QStringList{EntryKind::Receivable().duplicateDocument});
    // The one row is the one inserted above; answering No stored nothing.
    EXPECT_EQ(Rows("Select Count(*) From T06_AREC"), QStringList{"1"});
    form->close();
}

TEST_F(EntryScenario, AFailedSeriesStoresNothingAndNeverReportsSuccess) {
    Exec("Create Unique Index IX_TESTE On T06_AREC (T06_Documento, T06_Parcela)");
    // The row is marked as deleted, yet the unique index still counts it. So document NF9 is free
    // to use, but instalment 002/002 cannot be written, and the save fails after its first row.
    Exec(
        "Insert Into T06_AREC (T06_Documento, T06_Parcela, T06_NumCliente, T06_Exclusao) Values ('NF9', '002/002', 1, "
        "'2023-01-01')");
    auto* inclusion = new TEntryInclusionForm(EntryKind::Receivable());
    inclusion->FormActivate();
    messages.shown.clear();
    Include(*inclusion, "80,00", QDate(2024, 1, 31), "NF9", 2, 0);  // a deleted entry's document is no duplicate
    EXPECT_EQ(Texts(), QStringList{QString::fromUtf8("Ocorreu um erro na gravação das parcelas.")});
    // Only the row inserted beforehand is left, so the first instalment was taken back along with
    // the failed second one.
    EXPECT_EQ(Rows("Select Count(*) From T06_AREC"), QStringList{"1"});
    // The first instalment is back in the form for another attempt, which stores the whole series.
    EXPECT_EQ(inclusion->Valor->Value(), 80.0);
    // The form still stands at 001/002, so the next OK saves the series of two without the dialog
    // being asked again.
    EXPECT_EQ(inclusion->Parcela->text(), "001/002");
    Exec("Drop Index T06_AREC.IX_TESTE");
    messages.shown.clear();
    inclusion->BotaoOKClick();
    EXPECT_EQ(Texts().last(), QString::fromUtf8("Inclusão efetuada com sucesso."));
    // The deleted row is still in the table and has to be filtered out to see the new series
    // alone.
    EXPECT_EQ(Rows("Select T06_Vencimento, T06_Parcela, T06_Valor From T06_AREC Where T06_Exclusao is Null Order By "
                   "T06_Parcela"),
              (QStringList{"31/01/2024|001/002|80.00", "29/02/2024|002/002|80.00"}));
    inclusion->close();
}

TEST_F(EntryScenario, APayableSettledInFullIsMoneyOutOfTheBank) {
    Exec("Insert Into T08_BANC (T08_Banco, T08_Desativado) Values ('CAIXA', False)");
    // The payable form needs an account to choose from; the test goes on only if its list offers
    // at least one.
    Exec("Insert Into T10_PLAN (T10_Plano, T10_Tipo, T10_NumGrupo, T10_Desativado) Values ('ALUGUEL', 0, 1, False)");
    auto* inclusion = new TEntryInclusionForm(EntryKind::Payable());
    inclusion->FormActivate();
    Type(inclusion->Valor, "10,10");
    inclusion->Vencimento->SetDate(QDate(2024, 1, 31));
    // For a payable the party is looked up among the suppliers, so key 1 is FORNECEDOR here, not
    // the client ACME.
    Choose(inclusion->NumParte, 1);
    ASSERT_GE(inclusion->NumPlano->count(), 1);
    // The first account is taken by position because its key is not known here. setCurrentIndex
    // does not emit activated, the signal that tells the form a user made a choice, so it is sent
    // by hand.
    inclusion->NumPlano->setCurrentIndex(0);
    emit inclusion->NumPlano->activated(0);
    Type(inclusion->frNome, "ALUGUEL");
    messages.shown.clear();
    inclusion->BotaoOKClick();
    ASSERT_EQ(Texts(), QStringList{QString::fromUtf8("Inclusão efetuada com sucesso.")});
    inclusion->close();

    // A post-dated cheque is never listed among the payables.
    Exec(
        "Insert Into T07_APAG (T07_NumFornec, T07_Valor, T07_Total, T07_Vencimento, T07_ChequePre) "
        "Values (1, 99, 99, '2024-01-15', True)");
    auto* settlement = new TEntrySettlementForm(EntryKind::Payable());
    settlement->FormActivate();
    settlement->BotaoFiltrarClick();
    // Two unsettled rows are in T07_APAG by now, and the cheque must be the one left out.
    ASSERT_EQ(settlement->ClientDS1->RecordCount(), 1);
    // One form class serves both kinds, so the column heading has to follow the kind and name the
    // supplier.
    EXPECT_EQ(settlement->DBGrid1->Model()->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(),
              "Nome do Fornecedor");
    settlement->BotaoAlteraClick();
    // OK with nothing changed goes back to the list without writing.
    messages.shown.clear();
    settlement->BotaoOKClick();
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_FALSE(settlement->EmAlteracao());
    settlement->BotaoAlteraClick();
    Type(settlement->Juros, "0,20");
    settlement->JurosExit();
    // 10,10 + 0,20 gives exactly 10,30, and the whole of it is proposed as paid, which makes this
    // a full settlement.
    EXPECT_EQ(settlement->ValorPago->text(), "10,30");
    Choose(settlement->NumBanco, 1);
    settlement->Cheque->setValue(1234);
    // One answer is enough: the settlement of a payable is confirmed and then reported, with no
    // question about a receipt although vEmiteRecibo is on.
    messages.Answer(kResultYes);
    settlement->BotaoOKClick();
    EXPECT_EQ(Texts(), (QStringList{QString::fromUtf8("Confirma a quitação da conta ?"),
                                    QString::fromUtf8("Quitação efetuada com sucesso.")}));
    EXPECT_EQ(
        Rows("Select T07_Total, T07_ValorPago, T07_Cheque, T07_Quitacao From T07_APAG Where T07_ChequePre = False"),
        QStringList{"10.30|10.30|1234|09/01/2023"});
    // Comparing with = in SQL finds the row only if the stored amount is the exact cent value and
    // not a sum that is slightly off.
    EXPECT_EQ(Rows("Select T07_NumTitulo From T07_APAG Where T07_ValorPago = 10.30"), QStringList{"1"});
    // This bank has no opening balance, so the payment alone makes the balance, as a negative
    // amount.
    EXPECT_EQ(Balance(1, QDate(2023, 12, 31)), -10.30);
    // The only listed entry has been settled, so the list is empty and the grid is hidden.
    EXPECT_FALSE(settlement->GradeVisivel());
    settlement->close();
}

TEST_F(EntryScenario, ADiscountUpToTheWholeValueIsRefused) {
    Exec("Insert Into T08_BANC (T08_Banco, T08_Desativado) Values ('CAIXA', False)");
    // Inserted directly, with fixed dates: the emission of 02/01/2023 is what the date check at
    // the end of the test compares with.
    Exec(
        "Insert Into T06_AREC (T06_NumCliente, T06_Emissao, T06_Vencimento, T06_Valor, T06_Total, T06_Parcela, "
        "T06_Historico, T06_NumPlano) Values (1, '2023-01-02', '2023-01-31', 100, 100, '001/001', 'VENDA', 1)");
    auto* settlement = new TEntrySettlementForm(EntryKind::Receivable());
    settlement->FormActivate();
    settlement->BotaoFiltrarClick();
    settlement->BotaoAlteraClick();
    Choose(settlement->NumBanco, 1);
    messages.shown.clear();
    Type(settlement->Juros, "-100,00");
    settlement->JurosExit();  // a total of 0 is not below 0
    EXPECT_TRUE(messages.shown.empty());
    // Here the total of 0 is refused. OK is stricter than leaving the field, which lets 100 - 100
    // pass.
    settlement->BotaoOKClick();
    Type(settlement->Juros, "-120,00");
    // 100 - 120 is below 0, so this time the refusal comes on leaving the field. The two equal
    // messages therefore come from two different handlers.
    settlement->JurosExit();
    const QString refused = QString::fromUtf8("O valor do desconto não pode ser superior ao valor da conta.");
    EXPECT_EQ(Texts(), (QStringList{refused, refused}));
    EXPECT_TRUE(settlement->EmAlteracao());
    // The settlement date may not come before the emission.
    settlement->Quitacao->SetDate(QDate(2023, 1, 1));
    // The discount is taken back so that the date, one day before the emission, is the only thing
    // left to refuse.
    Type(settlement->Juros, "0");
    settlement->JurosExit();
    messages.shown.clear();
    settlement->BotaoOKClick();
    EXPECT_EQ(Texts(), QStringList{QString::fromUtf8("A data da quitação não pode ser anterior à emissão.")});
    EXPECT_EQ(Rows("Select Count(*) From T06_AREC Where T06_Quitacao is not Null"), QStringList{"0"});
    // Cancelling goes back to the list, which still shows the entry.
    settlement->BotaoCancelaClick();
    EXPECT_FALSE(settlement->EmAlteracao());
    EXPECT_EQ(settlement->ClientDS1->RecordCount(), 1);
    settlement->close();
}

// A save that fails stores nothing and leaves the page as typed: the date, the adjustment, the
// amount and the bank stay for another try, which then succeeds.
TEST_F(EntryScenario, AFailedSettlementKeepsThePage) {
    Exec("Insert Into T08_BANC (T08_Banco, T08_Desativado) Values ('CAIXA', False)");
    Exec(
        "Insert Into T06_AREC (T06_NumCliente, T06_Emissao, T06_Vencimento, T06_Valor, T06_Total, T06_Parcela, "
        "T06_Historico, T06_NumPlano) Values (1, '2023-01-02', '2023-01-31', 100, 100, '001/001', 'VENDA', 1)");
    // The remainder row of a partial settlement repeats the history, which this index refuses.
    Exec("Create Unique Index IX_TESTE On T06_AREC (T06_Historico)");
    auto* settlement = new TEntrySettlementForm(EntryKind::Receivable());
    settlement->FormActivate();
    settlement->BotaoFiltrarClick();
    settlement->BotaoAlteraClick();
    // Date, adjustment, amount and bank are all set to something other than what the page starts
    // with, so a page reloaded after the failure would be noticed.
    settlement->Quitacao->SetDate(QDate(2023, 1, 5));
    Type(settlement->Juros, "-10,00");
    settlement->JurosExit();
    Type(settlement->ValorPago, "40,00");
    Choose(settlement->NumBanco, 1);
    // Clearing shown on the next line drops only the recorded messages; the queued answer is still
    // there for the question.
    messages.Answer(kResultYes);
    messages.shown.clear();
    settlement->BotaoOKClick();
    EXPECT_EQ(Texts(), (QStringList{QString::fromUtf8("Confirma a quitação parcial da conta ?"),
                                    QString::fromUtf8("Ocorreu um erro na gravação dos dados. Tente novamente.")}));
    // The row reads as it was inserted: the settlement of the entry was undone together with the
    // remainder that could not be written.
    EXPECT_EQ(Rows("Select T06_Quitacao, T06_ValorPago, T06_Total From T06_AREC"), QStringList{"-|0.00|100.00"});
    EXPECT_TRUE(settlement->EmAlteracao());
    EXPECT_EQ(settlement->Quitacao->Date(), QDate(2023, 1, 5));
    EXPECT_EQ(settlement->Juros->text(), "-10,00");
    EXPECT_EQ(settlement->ValorPago->text(), "40,00");
    EXPECT_EQ(settlement->NumBanco->Key(), 1);
    // Without the index the same page settles.
    Exec("Drop Index T06_AREC.IX_TESTE");
    messages.Answer(kResultYes);
    messages.shown.clear();
    settlement->BotaoOKClick();
    EXPECT_EQ(Texts().value(0), QString::fromUtf8("Confirma a quitação parcial da conta ?"));
    // 100 - 10 gives a total of 90; 40 is received and 50 remains open. The remainder gets number
    // 2, so the failed attempt left no gap in the numbering.
    EXPECT_EQ(Rows("Select T06_NumTitulo, T06_Quitacao, T06_ValorPago, T06_Total From T06_AREC "
                   "Order By T06_NumTitulo"),
              (QStringList{"1|05/01/2023|40.00|90.00", "2|-|0.00|50.00"}));
    settlement->close();
}

TEST_F(EntryScenario, TwoProcessesSettlingOneEntryStoreOneSettlement) {
    Exec("Insert Into T08_BANC (T08_Banco, T08_Desativado) Values ('CAIXA', False)");
    Exec(
        "Insert Into T06_AREC (T06_NumCliente, T06_Emissao, T06_Vencimento, T06_Valor, T06_Total, T06_Parcela, "
        "T06_Historico, T06_NumPlano) Values (1, '2023-01-02', '2023-01-31', 100, 100, '001/001', 'VENDA', 1)");
    // Without the receipt question one queued answer is enough for each process, and the success
    // text stands alone, which the comparison in the child relies on.
    dm->vEmiteRecibo = false;
    auto* settlement = new TEntrySettlementForm(EntryKind::Receivable());
    settlement->FormActivate();
    settlement->BotaoFiltrarClick();
    ASSERT_EQ(settlement->ClientDS1->RecordCount(), 1);
    settlement->BotaoAlteraClick();
    Type(settlement->ValorPago, "40,00");
    Choose(settlement->NumBanco, 1);
    messages.shown.clear();
    // Queued before the child starts, so both processes have the filled page and an answer
    // waiting, and each uses up its own copy.
    messages.Answer(kResultYes);
    // Another copy of the program on the same folder, with the same page filled in, settles first.
    const int other = vermana_test::InChild([&] {
        // The child lets go of the inherited folder and opens it afresh before it settles. Its
        // result is 0 for the success message, 1 for some other last message and 2 for an
        // exception.
        try {
            dm->Deactivate();
            korvel::GetFileRegistry().ForgetInheritedFiles();
            dm->Activate(folder);
            settlement->BotaoOKClick();
            return Texts().last() == QString::fromUtf8("Quitação efetuada com sucesso.") ? 0 : 1;
        } catch (...) {
            return 2;
        }
    });
    // The rest makes sense only if the other process did settle the entry, so the test stops here
    // otherwise.
    ASSERT_EQ(other, 0);
    // The page still shows the entry as open, so the question is asked and answered as usual; the
    // refusal comes from what the table holds when the save is tried.
    settlement->BotaoOKClick();
    EXPECT_EQ(Texts(),
              (QStringList{QString::fromUtf8("Confirma a quitação parcial da conta ?"), NoLongerOpenMessage()}));
    // 100 - 40 leaves one remainder of 60. A second settlement that got through would have added
    // another row.
    EXPECT_EQ(Rows("Select T06_NumTitulo, T06_Total, T06_ValorPago, T06_Quitacao From T06_AREC Order By T06_NumTitulo"),
              (QStringList{"1|100.00|40.00|09/01/2023", "2|60.00|0.00|-"}));
    // The list shows what is open now: the other copy's remainder.
    ASSERT_EQ(settlement->ClientDS1->RecordCount(), 1);
    // The refusal also reads the list again: entry 1 is gone, and entry 2, which this process did
    // not write, is there instead.
    EXPECT_EQ(settlement->ClientDS1->FieldByName("T06_NumTitulo")->AsInteger(), 2);
    EXPECT_FALSE(settlement->EmAlteracao());
    settlement->close();
}

}  // namespace
}  // namespace app::entries::test
