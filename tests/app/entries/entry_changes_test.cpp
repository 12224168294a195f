// Entries born settled, multiple settlement, alteration and deletion, headless through the forms
// and checked by SQL on the tables.
#include <QTableView>
#include <QTest>
#include "app/entries/alteration/alteration_form.h"
#include "app/entries/born_settled/born_settled_form.h"
#include "app/entries/deletion/deletion_form.h"
#include "app/entries/multiple/multiple_form.h"
#include "app/reports/receipt/receipt.h"
#include "tests/app/entries/entries_fixture.h"

namespace app::entries::test {
namespace {

using platform::ui::kResultNo;
using platform::ui::kResultYes;

// Drives the entry forms for receivables and payables without a user and checks what they leave in
// tables T06_AREC and T07_APAG. A test seeds rows through the fixture's helpers, queues the
// answers to the coming questions, calls the form's handlers directly, then compares the messages
// shown and the rows read back by SQL. Messages shown accumulate, so a test clears them before a
// step whose messages it compares afresh. The expected dates treat 9 January 2023 as today, and
// expected entry numbers follow the order of insertion, starting at 1.
class EntryChanges : public EntriesTest {
protected:
    // The base SetUp has to run first, because the lines after it already use dm. The receipt flag
    // is on for the whole fixture, so a test that sees no receipt owes that to the form or to the
    // answer given.
    void SetUp() override {
        EntriesTest::SetUp();
        dm->vProgramaAberto = true;
        dm->vEmiteRecibo = true;
        // Stands in for the user whenever a modal dialog opens: a receipt form has its fields
        // copied into one line of text before the dialog is dismissed. A receipt without a value
        // would read -1.00, which cannot be mistaken for an amount.
        onModal = [this](QDialog& d) {
            if (auto* receipt = dynamic_cast<app::reports::TForm350*>(&d))
                receipts << receipt->frData->Date().toString("dd/MM/yyyy") + "|" + receipt->frReferente->text() + "|" +
                                QString::number(receipt->frValor->Value().value_or(-1), 'f', 2) + "|" + receipt->frNome->text() +
                                "|" + receipt->frObs1->text();
            // Any dialog, receipt or not, ends as rejected, so a test does not wait for someone to
            // close it.
            return int(QDialog::Rejected);
        };
    }
    // An open receivable of the client "ACME" booked to the income account.
    void Receivable(const QString& due, const QString& value, const QString& document, const QString& settled = {}) {
        // One argument decides four things: without a settlement date the row gets paid value 0, a
        // null date and bank 0; with one it gets the full value as paid, that date and bank 1. The
        // adjustment is 0, so total equals value. The value goes into the SQL unquoted and needs a
        // decimal point, as in 10.10.
        Exec("Insert Into T06_AREC (T06_NumCliente, T06_Documento, T06_Parcela, T06_Emissao, T06_Vencimento, "
             "T06_Valor, T06_Juros, T06_Total, T06_ValorPago, T06_Quitacao, T06_Historico, T06_NumBanco, T06_NumPlano) "
             "Values (1, '" + document + "', '001/001', '2023-01-02', '" + due + "', " + value + ", 0, " + value +
             ", " + (settled.isEmpty() ? "0" : value) + ", " + (settled.isEmpty() ? "Null" : "'" + settled + "'") +
             ", 'VENDA Nº 1 À PRAZO', " + (settled.isEmpty() ? "0" : "1") + ", 1)");
    }
    void Payable(const QString& due, const QString& value, const QString& document) {
        // Names no adjustment, payment, settlement, bank or cheque column, so those take the
        // table's defaults and the row counts as open. It is booked to account 2, where
        // receivables use account 1.
        Exec("Insert Into T07_APAG (T07_NumFornec, T07_Documento, T07_Parcela, T07_Emissao, T07_Vencimento, "
             "T07_Valor, T07_Total, T07_Historico, T07_NumPlano) Values (1, '" + document + "', '001/001', "
             "'2023-01-02', '" + due + "', " + value + ", " + value + ", 'COMPRA DE MATERIAL', 2)");
    }
    // One line per receipt opened during the test, in order: date|reference|value|name|first note.
    QStringList receipts;
};

// ---- Born settled -------------------------------------------------------------------------------

TEST_F(EntryChanges, BornSettledReceivableGoesStraightToTheSettledListsWithItsReceipt) {
    auto* form = new TEntryBornSettledForm(EntryKind::Receivable());
    form->FormActivate();
    // The form has not been shown at this point, so plain isVisible would be false for any child.
    // isVisibleTo asks whether the control would appear once the form does.
    EXPECT_FALSE(form->CheckBox1->isVisibleTo(form));
    EXPECT_EQ(form->Quitacao->Date(), QDate(2023, 1, 9));
    EXPECT_TRUE(form->NumBanco->currentText().isEmpty());
    Type(form->Valor, "100,10");
    // Emission (5th), due date (20th) and the proposed settlement date (9th) all differ, so a
    // mix-up between them would show in the stored row or on the receipt.
    form->Emissao->SetDate(QDate(2023, 1, 5));
    form->Vencimento->SetDate(QDate(2023, 1, 20));
    Type(form->Documento, "NF7");
    Choose(form->NumParte, 1);
    Choose(form->NumPlano, 1);
    Type(form->frNome, "VENDA À VISTA");
    Type(form->Juros, "-0,20");
    // Called by hand because no real focus change takes place here. It forms the total from value
    // and adjustment: 100.10 - 0.20 = 99.90.
    form->JurosExit();
    EXPECT_EQ(form->Total->Value(), 99.9);
    // No bank chosen yet: refused after the confirmation-free checks.
    form->BotaoOKClick();
    EXPECT_EQ(Texts(), QStringList{QString::fromUtf8("É necessário a escolha do banco.")});
    Choose(form->NumBanco, 1);
    messages.shown.clear();
    // Answers are queued before the click and used up in the order the questions come, so the
    // first goes to the settlement and the second to the receipt.
    messages.Answer(kResultYes);  // settle
    messages.Answer(kResultYes);  // receipt
    form->BotaoOKClick();
    EXPECT_EQ(Texts(), (QStringList{QString::fromUtf8("Confirma a quitação da conta ?"),
                                    QString::fromUtf8("Inclusão efetuada com sucesso.\rDeseja imprimir um recibo ?")}));
    // The paid value follows the total, 99.90, and not the value typed, 100.10. The parcel was not
    // typed and is stored as 001/001.
    EXPECT_EQ(Rows("Select T06_Emissao, T06_Valor, T06_Juros, T06_Total, T06_ValorPago, T06_Quitacao, T06_NumBanco, "
                   "T06_Historico, T06_Parcela From T06_AREC"),
              QStringList{"05/01/2023|100.10|-0.20|99.90|99.90|09/01/2023|1|VENDA À VISTA|001/001"});
    // The receipt carries the emission date, not the settlement date.
    EXPECT_EQ(receipts, QStringList{QString::fromUtf8("05/01/2023|VENDA À VISTA|99.90|ACME|Documento NF7")});
    // A fresh row waits for the next entry.
    EXPECT_EQ(form->ClientDS1->State(), platform::TDataSetState::dsInsert);

    // The same entry seen from both lists: the open one finds no row and keeps its grid hidden,
    // the settled one finds exactly this row.
    auto* open = new TEntryAlterationForm(EntryKind::Receivable(), ListRows::Open);
    open->FormActivate();
    open->BotaoFiltrarClick();
    EXPECT_FALSE(open->GradeVisivel());
    auto* settled = new TEntryAlterationForm(EntryKind::Receivable(), ListRows::Settled);
    settled->FormActivate();
    settled->BotaoFiltrarClick();
    ASSERT_TRUE(settled->GradeVisivel());
    EXPECT_EQ(settled->ClientDS1->RecordCount(), 1);
    form->close();
    open->close();
    settled->close();
}

TEST_F(EntryChanges, BornSettledChecksInTheirOrder) {
    auto* form = new TEntryBornSettledForm(EntryKind::Receivable());
    form->FormActivate();
    Type(form->Valor, "50,00");
    Type(form->Juros, "-60,00");
    // A discount of 60.00 on 50.00 would leave -10.00, which is refused as soon as the adjustment
    // field is left.
    form->JurosExit();
    EXPECT_EQ(Texts(), QStringList{QString::fromUtf8("O valor do desconto não pode ser superior ao valor da conta.")});
    messages.shown.clear();
    // Party, account, description and bank are still empty, yet only the discount is reported, so
    // the total is checked ahead of them and the first failure ends the checks.
    form->BotaoOKClick();  // the total is checked right after the value
    EXPECT_EQ(Texts(), QStringList{QString::fromUtf8("O valor do desconto não pode ser superior ao valor da conta.")});
    // A value and a surcharge each within the fields' range whose total is beyond it: refused by the
    // adjustment's name, the field that brings it back.
    Type(form->Valor, "69.999.999.999.999,99");
    // 69,999,999,999,999.99 + 0.02 = 70,000,000,000,000.01, one cent past the ceiling. JurosExit
    // is not called this time and the messages are cleared after typing, so the refusal comes from
    // BotaoOKClick.
    Type(form->Juros, "0,02");
    messages.shown.clear();
    form->BotaoOKClick();
    EXPECT_EQ(Texts(), QStringList{QString::fromUtf8("O valor informado em \"Desconto/Acréscimo\" não é válido.")});
    Type(form->Valor, "50,00");
    Type(form->Juros, "0");
    form->Emissao->SetDate(QDate(2023, 1, 5));
    form->Vencimento->SetDate(QDate(2023, 1, 5));
    Choose(form->NumParte, 1);
    Choose(form->NumPlano, 1);
    Type(form->frNome, "VENDA");
    Choose(form->NumBanco, 1);
    // One day before the emission of 5 January, with everything else filled in, so the settlement
    // date is the one thing left to refuse.
    form->Quitacao->SetDate(QDate(2023, 1, 4));
    messages.shown.clear();
    form->BotaoOKClick();
    EXPECT_EQ(Texts(), QStringList{QString::fromUtf8("A data da quitação não pode ser anterior à emissão.")});
    // This date is both before the emission and before 2001, but the message names the year, which
    // shows that the year is checked before the emission.
    form->Quitacao->SetDate(QDate(2000, 12, 31));
    messages.shown.clear();
    form->BotaoOKClick();
    EXPECT_EQ(Texts(), QStringList{QString::fromUtf8("A data da quitação não pode ser anterior ao ano de 2001.")});
    // Answering No to the confirmation writes nothing.
    form->Quitacao->SetDate(QDate(2023, 2, 1));  // after today: accepted
    messages.shown.clear();
    messages.Answer(kResultNo);
    form->BotaoOKClick();
    EXPECT_EQ(Texts(), QStringList{QString::fromUtf8("Confirma a quitação da conta ?")});
    EXPECT_TRUE(Rows("Select T06_NumTitulo From T06_AREC").isEmpty());
    // The form still holds the entry after the refusal, so the same click can be repeated without
    // typing anything again. The first answer settles, the second declines the receipt.
    messages.Answer(kResultYes);
    messages.Answer(kResultNo);  // no receipt
    form->BotaoOKClick();
    // The future date is stored as given, and with an adjustment of 0 the paid value is the plain
    // 50.00.
    EXPECT_EQ(Rows("Select T06_Quitacao, T06_ValorPago From T06_AREC"), QStringList{"01/02/2023|50.00"});
    EXPECT_TRUE(receipts.isEmpty());
    form->close();
}

TEST_F(EntryChanges, BornSettledPayableStoresItsChequeAndOffersNoReceipt) {
    auto* form = new TEntryBornSettledForm(EntryKind::Payable());
    form->FormActivate();
    // Asserted rather than expected because the pointer is dereferenced further down.
    ASSERT_NE(form->Cheque, nullptr);
    // Entry numbers start at 1, so -1 matches nothing: the query supplies the columns for a new
    // row without loading existing ones. The comparison is literal, down to the repeated spaces.
    EXPECT_EQ(form->ClientDS1->CommandText(),
              "Select * From T07_APAG    Where T07_Exclusao is Null  and T07_ChequePre = False and T07_NumTitulo = -1");
    Type(form->Valor, "30,00");
    form->Vencimento->SetDate(QDate(2023, 1, 9));
    Choose(form->NumParte, 1);
    Choose(form->NumPlano, 2);
    Type(form->frNome, "COMPRA À VISTA");
    Choose(form->NumBanco, 1);
    form->Cheque->setValue(1234);
    // A single answer is enough here, since the success message for a payable is a plain notice
    // and not a question, even though the fixture has receipts turned on.
    messages.Answer(kResultYes);
    form->BotaoOKClick();
    EXPECT_EQ(Texts(), (QStringList{QString::fromUtf8("Confirma a quitação da conta ?"),
                                    QString::fromUtf8("Inclusão efetuada com sucesso.")}));
    // A cheque number alone does not make the row a post-dated cheque: T07_ChequePre stays False,
    // which the form's own query also requires.
    EXPECT_EQ(Rows("Select T07_Total, T07_ValorPago, T07_Quitacao, T07_NumBanco, T07_Cheque, T07_ChequePre, "
                   "T07_Historico From T07_APAG"),
              QStringList{QString::fromUtf8("30.00|30.00|09/01/2023|1|1234|False|COMPRA À VISTA")});
    EXPECT_TRUE(receipts.isEmpty());
    form->close();
}

// ---- Multiple settlement ------------------------------------------------------------------------

TEST_F(EntryChanges, MultipleSettlementWritesEveryTickedRowOrNone) {
    Receivable("2023-01-03", "10.10", "A1");
    Receivable("2023-01-06", "20.20", "A2");
    Receivable("2023-01-09", "30.30", "A3");
    Receivable("2023-01-10", "40.40", "A4");  // due after today: not listed by the date filter
    auto* form = new TEntryMultipleForm(EntryKind::Receivable());
    form->FormActivate();
    form->BotaoFiltrarClick();
    ASSERT_TRUE(form->GradeVisivel());
    EXPECT_TRUE(form->PanelQuitacao->isVisibleTo(form));
    ASSERT_EQ(form->ClientDS1->RecordCount(), 3);
    // Tick and untick the second row: the total comes back to the cent.
    form->ClientDS1->First();
    // Each call toggles the tick of the current row, so the dataset cursor decides which row is
    // meant and must be moved first.
    form->DBGrid1CellClick();
    form->ClientDS1->Next();
    form->DBGrid1CellClick();
    // 10.10 + 20.20 = 30.30, held as 3030 cents. Unticking the second row takes 2020 off again and
    // leaves 1010.
    EXPECT_EQ(form->TotalCents(), 3030);
    form->DBGrid1CellClick();
    EXPECT_EQ(form->TotalCents(), 1010);
    form->DBGrid1CellClick();
    form->ClientDS1->Next();
    form->DBGrid1CellClick();
    // With all three listed rows ticked, 1010 + 2020 + 3030 = 6060 cents, and the field shows the
    // same amount as 60.6.
    EXPECT_EQ(form->TotalCents(), 6060);
    EXPECT_EQ(form->frValor->Value(), 60.6);

    // Tomorrow is refused after the confirmation (asked by the action button), and so is a missing bank.
    form->frQuitacao->SetDate(QDate(2023, 1, 10));
    messages.Answer(kResultYes);
    // Clicks the real button, so its connection to the settlement is exercised too. The second
    // attempt calls the handler directly and asks the same question.
    form->BotaoAltera->click();
    form->frQuitacao->SetDate(QDate(2023, 1, 9));
    messages.Answer(kResultYes);
    form->BotaoOKClick();
    EXPECT_EQ(Texts(), (QStringList{QString::fromUtf8("Confirma a quitação múltipla ?"),
                                    QString::fromUtf8("A quitação não pode ser realizada com data posterior ao dia de hoje."),
                                    QString::fromUtf8("Confirma a quitação múltipla ?"),
                                    QString::fromUtf8("A conta bancária precisa ser informada.")}));
    // Only the bank was still missing; the ticks and the date survive the two refusals.
    Choose(form->frNumBanco, 1);

    // Another user settles the second row meanwhile: its update finds nothing to settle, and the
    // first row's update, already made, is rolled back with it.
    Exec("Update T06_AREC Set T06_Quitacao = '2023-01-08', T06_ValorPago = 5, T06_NumBanco = 1 Where T06_NumTitulo = 2");
    messages.shown.clear();
    messages.Answer(kResultYes);
    form->BotaoOKClick();
    // Asserted because the next line reads the second message. Only its beginning is compared, as
    // the rest is the database's own error text.
    ASSERT_EQ(Texts().size(), 2);
    EXPECT_TRUE(Texts()[1].startsWith(QString::fromUtf8("Ocorreu um erro na gravação do registro no banco de dados.\r"
                                                        "Mensagem de erro original: ")));
    // A null date reads as "-". Row 1 is still open with 0.00 paid, which proves the rollback, and
    // row 2 keeps the other user's 5.00.
    EXPECT_EQ(Rows("Select T06_NumTitulo, T06_Quitacao, T06_ValorPago From T06_AREC Order By T06_NumTitulo"),
              (QStringList{"1|-|0.00", "2|08/01/2023|5.00", "3|-|0.00", "4|-|0.00"}));

    // The list read again shows the two still open; both ticked are settled in full.
    form->BotaoFiltrarClick();
    EXPECT_EQ(form->TotalCents(), 0);
    ASSERT_EQ(form->ClientDS1->RecordCount(), 2);
    // Ticks both remaining rows, 1 and 3. Running the filter again had dropped the old ticks and
    // brought the total back to 0.
    for (form->ClientDS1->First(); !form->ClientDS1->Eof(); form->ClientDS1->Next()) form->DBGrid1CellClick();
    messages.shown.clear();
    messages.Answer(kResultYes);
    form->BotaoOKClick();
    EXPECT_EQ(Texts(), (QStringList{QString::fromUtf8("Confirma a quitação múltipla ?"),
                                    QString::fromUtf8("Quitação realizada com sucesso.")}));
    // Row 2 keeps the other user's date and payment of 5.00 against a total of 20.20, and row 4,
    // which was not listed, is untouched.
    EXPECT_EQ(Rows("Select T06_NumTitulo, T06_Quitacao, T06_Total, T06_ValorPago, T06_NumBanco From T06_AREC "
                   "Order By T06_NumTitulo"),
              (QStringList{"1|09/01/2023|10.10|10.10|1", "2|08/01/2023|20.20|5.00|1", "3|09/01/2023|30.30|30.30|1",
                           "4|-|40.40|0.00|0"}));
    // The settled rows left the list.
    EXPECT_FALSE(form->GradeVisivel());
    EXPECT_FALSE(form->PanelQuitacao->isVisibleTo(form));
    form->close();
}

TEST_F(EntryChanges, MultipleSettlementOfPayablesWritesTheChequeAndFiltersByDocument) {
    Payable("2023-01-03", "15.00", "NF10");
    Payable("2023-01-04", "25.00", "NF20");
    Payable("2023-01-05", "35.00", "X120");
    auto* form = new TEntryMultipleForm(EntryKind::Payable());
    form->FormActivate();
    // Index 2 selects the filter by document, which makes the date field irrelevant and disables
    // it.
    form->SetItemIndex(2);
    EXPECT_FALSE(form->frData->isEnabled());
    // Of NF10, NF20 and X120 only the last contains "12", and not at its start, so a match on the
    // beginning of the document would find nothing.
    Type(form->frFiltro, "12");  // anywhere in the document
    form->BotaoFiltrarClick();
    ASSERT_EQ(form->ClientDS1->RecordCount(), 1);
    // An empty document filter restricts nothing, so all three rows come back.
    Type(form->frFiltro, "");
    form->BotaoFiltrarClick();
    ASSERT_EQ(form->ClientDS1->RecordCount(), 3);
    form->ClientDS1->First();
    form->DBGrid1CellClick();
    form->ClientDS1->Next();
    form->DBGrid1CellClick();
    Choose(form->frNumBanco, 1);
    // One cheque number serves the whole settlement: 77 is written to both ticked rows, while the
    // unticked X120 keeps 0.
    form->Cheque->setValue(77);
    messages.Answer(kResultYes);
    form->BotaoOKClick();
    EXPECT_EQ(Rows("Select T07_NumTitulo, T07_Documento, T07_Quitacao, T07_ValorPago, T07_Cheque From T07_APAG "
                   "Order By T07_NumTitulo"),
              (QStringList{"1|NF10|09/01/2023|15.00|77", "2|NF20|09/01/2023|25.00|77", "3|X120|-|0.00|0"}));
    form->close();
}

// The running total is formed from cents and shown from them: at 70 trillion a row it is exact to
// the cent after every tick, where a float would show 140.000.000.001.000,00 for
// 140.000.000.000.999,99. A row whose stored value the program does not hold is refused, by the
// column's name, before anything is stored.
TEST_F(EntryChanges, MultipleSettlementTotalIsExactToTheCentAtAnySize) {
    // Due dates rise from G1 to G4, and the expected totals below rely on the list showing them in
    // that order as rows 1 to 4.
    Receivable("2023-01-02", "70000000000000", "G1");
    Receivable("2023-01-03", "69999999999999.99", "G2");
    Receivable("2023-01-04", "0.01", "G3");
    Receivable("2023-01-05", "1000", "G4");
    auto* form = new TEntryMultipleForm(EntryKind::Receivable());
    form->resize(1024, 600);  // a window 1024 wide
    form->show();
    // Column widths are meaningful only once the window has been laid out, so the test waits until
    // it is really on screen before filling the list.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    form->FormActivate();
    form->BotaoFiltrarClick();
    ASSERT_EQ(form->ClientDS1->RecordCount(), 4);
    // The value column shows the widest value whole (70.000.000.000.000,00, first row), the tick
    // column no wider than it needs: the grid's own measure of its cells.
    QCoreApplication::processEvents();
    // Sharing the model and font but sizing its columns to their contents, this view tells how
    // wide columns 0 and 2 need to be without disturbing the form's own grid.
    QTableView measure;  // the grid's cells measured by a grid of their own
    measure.setModel(form->DBGrid1->model());
    measure.setFont(form->DBGrid1->font());
    measure.resize(form->DBGrid1->size());
    measure.resizeColumnToContents(0);
    measure.resizeColumnToContents(2);
    EXPECT_GE(form->DBGrid1->columnWidth(2), measure.columnWidth(2));
    // The tick column is allowed some slack, up to twice its content width, since only a clear
    // waste of space matters.
    EXPECT_LE(form->DBGrid1->columnWidth(0), 2 * measure.columnWidth(0));
    // Each entry toggles a row and gives the total expected afterwards. Rows 1, 2, 3 and 4 are
    // added in turn: 70 trillion, then 69,999,999,999,999.99, 0.01 and 1,000.00. Then rows 3, 1
    // and 4 are removed and row 4 is ticked again. Rows 2 and 4 end up ticked:
    // 69,999,999,999,999.99 + 1,000.00 = 70,000,000,000,999.99.
    const struct {
        int row;  // 1-based, in the list's order
        const char* shown;
    } ticks[] = {
        {1, "70.000.000.000.000,00"},  {2, "139.999.999.999.999,99"}, {3, "140.000.000.000.000,00"},
        {4, "140.000.000.001.000,00"}, {3, "140.000.000.000.999,99"}, {1, "70.000.000.000.999,99"},
        {4, "69.999.999.999.999,99"},  {4, "70.000.000.000.999,99"},
    };
    for (const auto& t : ticks) {
        form->ClientDS1->First();
        // MoveBy counts from the current row, so the cursor returns to the first one beforehand;
        // row 1 then moves by 0.
        form->ClientDS1->MoveBy(t.row - 1);
        form->DBGrid1CellClick();
        EXPECT_EQ(form->frValor->text(), t.shown) << "row " << t.row;
    }
    Choose(form->frNumBanco, 1);
    messages.Answer(kResultYes);
    form->BotaoOKClick();
    // The running total, 70,000,000,000,999.99, is past the ceiling, yet both rows settle: the
    // limit applies to each row's amount and not to the sum.
    EXPECT_EQ(Rows("Select T06_Documento, T06_Total, T06_ValorPago From T06_AREC Where T06_Quitacao is not Null "
                   "Order By T06_Documento"),
              (QStringList{"G2|69999999999999.99|69999999999999.99", "G4|1000.00|1000.00"}));
    // A value stored past the ceiling (by another program, or before it was kept) is no total.
    Receivable("2023-01-06", "80000000000000", "G5");
    // G1 and G3, still open, are listed together with the new G5.
    form->BotaoFiltrarClick();
    ASSERT_EQ(form->ClientDS1->RecordCount(), 3);
    for (form->ClientDS1->First(); !form->ClientDS1->Eof(); form->ClientDS1->Next()) form->DBGrid1CellClick();
    messages.shown.clear();
    messages.Answer(kResultYes);
    form->BotaoOKClick();
    EXPECT_EQ(Texts(), (QStringList{QString::fromUtf8("Confirma a quitação múltipla ?"),
                                    QString::fromUtf8("O valor informado em \"Valor\" não é válido.")}));
    // G1 and G3 were ticked too and are valid, but they stay open as well: the count is still the
    // 2 rows settled earlier.
    EXPECT_EQ(Rows("Select Count(*) From T06_AREC Where T06_Quitacao is not Null"), QStringList{"2"});
    form->close();
}

// ---- Alteration ---------------------------------------------------------------------------------

TEST_F(EntryChanges, AlterationOfAnOpenEntry) {
    Receivable("2023-01-20", "100.00", "NF1");
    Receivable("2023-01-25", "50.00", "NF9");
    auto* form = new TEntryAlterationForm(EntryKind::Receivable(), ListRows::Open);
    form->FormActivate();
    form->BotaoFiltrarClick();
    ASSERT_EQ(form->ClientDS1->RecordCount(), 2);
    form->ClientDS1->First();
    form->BotaoAlteraClick();
    ASSERT_TRUE(form->EmAlteracao());
    // Nothing changed: back to the list, nothing asked.
    form->BotaoOKClick();
    EXPECT_FALSE(form->EmAlteracao());
    EXPECT_TRUE(Texts().isEmpty());
    form->BotaoAlteraClick();
    // Blanks alone count as a missing description.
    Type(form->frNome, "   ");
    form->BotaoOKClick();
    EXPECT_EQ(Texts(), QStringList{QString::fromUtf8("É necessário informar o histórico do lançamento.")});
    // Its own document unchanged raises no question; the total follows the value.
    Type(form->frNome, "VENDA ALTERADA Ç");
    // The stored adjustment is 0, so the total must become 80.00 along with the value although
    // only the value is typed.
    Type(form->Valor, "80,00");
    messages.shown.clear();
    form->BotaoOKClick();
    EXPECT_EQ(Texts(), QStringList{QString::fromUtf8("Alteração efetuada com sucesso.")});
    EXPECT_FALSE(form->EmAlteracao());
    EXPECT_EQ(Rows("Select T06_Valor, T06_Total, T06_Documento, T06_Historico From T06_AREC Where T06_NumTitulo = 1"),
              QStringList{QString::fromUtf8("80.00|80.00|NF1|VENDA ALTERADA Ç")});
    // Another live entry's document asks; Yes saves.
    form->ClientDS1->First();
    form->BotaoAlteraClick();
    // NF9 belongs to entry 2, which is still live at this point, so the form asks before saving
    // the duplicate.
    Type(form->Documento, "NF9");
    messages.shown.clear();
    messages.Answer(kResultYes);
    form->BotaoOKClick();
    EXPECT_EQ(Texts(), (QStringList{QString::fromUtf8("O número do documento já foi cadastrado em outra conta a "
                                                      "receber.\rDeseja prosseguir com o cadastramento ?"),
                                    QString::fromUtf8("Alteração efetuada com sucesso.")}));
    EXPECT_EQ(Rows("Select T06_Documento From T06_AREC Where T06_NumTitulo = 1"), QStringList{"NF9"});
    // Deleted by another user meanwhile: the write fails and the page stays open for another try.
    form->ClientDS1->Last();
    form->BotaoAlteraClick();
    Exec("Update T06_AREC Set T06_Exclusao = '2023-01-08' Where T06_NumTitulo = 2");
    Type(form->frNome, "TARDE DEMAIS");
    messages.shown.clear();
    messages.Answer(kResultYes);  // its document is also entry 1's now
    form->BotaoOKClick();
    ASSERT_FALSE(Texts().isEmpty());
    EXPECT_EQ(Texts().last(), QString::fromUtf8("Ocorreu um erro na gravação dos dados. Tente novamente."));
    EXPECT_TRUE(form->EmAlteracao());
    // The stored description is still the original one, so the failed write left no part of the
    // change behind.
    EXPECT_EQ(Rows("Select T06_Historico From T06_AREC Where T06_NumTitulo = 2"),
              QStringList{QString::fromUtf8("VENDA Nº 1 À PRAZO")});
    form->close();
}

// An open entry's total is its new value with the adjustment it carries, formed and checked before
// anything is stored: past the ceiling the value, the one amount the page changes, is refused by
// its name and nothing changes; a total exactly at the ceiling is stored whole.
TEST_F(EntryChanges, AlterationFormsTheTotalWithTheStoredAdjustmentWithinTheCeiling) {
    // At an adjustment of 100, a value of 69,999,999,999,900.00 totals exactly
    // 70,000,000,000,000.00 and passes, while one cent more is refused. The adjustment of 0.01
    // tests the same edge by a single cent. With -100, a value at the ceiling itself totals
    // 69,999,999,999,900.00, so that case has nothing to refuse.
    const struct {
        bool receivable;
        const char* adjustment;
        const char* refused;   // a value whose total passes the ceiling, or nothing
        const char* accepted;  // one whose total is within it
        const char* stored;    // value|adjustment|total
    } cases[] = {
        {true, "100", "70.000.000.000.000,00", "69.999.999.999.900,00", "69999999999900.00|100.00|70000000000000.00"},
        {false, "100", "69.999.999.999.900,01", "69.999.999.999.900,00", "69999999999900.00|100.00|70000000000000.00"},
        {false, "0.01", "70.000.000.000.000,00", "69.999.999.999.999,99", "69999999999999.99|0.01|70000000000000.00"},
        // A discount lets a value at the ceiling through.
        {true, "-100", nullptr, "70.000.000.000.000,00", "70000000000000.00|-100.00|69999999999900.00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.receivable ? "receivable " : "payable ") + c.adjustment);
        const EntryKind& kind = c.receivable ? EntryKind::Receivable() : EntryKind::Payable();
        // Each case starts from an empty table, because the list must hold exactly one row and the
        // later queries have no Where clause.
        Exec("Delete From " + kind.table);
        const QString p = kind.prefix;
        // Table and column names come from the kind, so one statement serves both tables. The
        // adjustment is spliced in as a number: for -100 the total reads 1000 + -100, which gives
        // 900.
        Exec("Insert Into " + kind.table + " (" + kind.partyColumn + ", " + p + "_Documento, " + p + "_Parcela, " + p +
             "_Emissao, " + p + "_Vencimento, " + p + "_Valor, " + p + "_Juros, " + p + "_Total, " + p +
             "_Historico, " + p + "_NumPlano) Values (1, 'NF-JUR', '001/001', '2023-01-02', '2023-01-05', 1000, " +
             c.adjustment + ", 1000 + " + c.adjustment + ", 'COM JUROS', " + (c.receivable ? "1" : "2") + ")");
        const QString stored = "Select " + p + "_Valor, " + p + "_Juros, " + p + "_Total From " + kind.table;
        // Kept to show that a refused value changes none of the three amounts.
        const QStringList before = Rows(stored);
        auto* form = new TEntryAlterationForm(kind, ListRows::Open);
        form->FormActivate();
        form->BotaoFiltrarClick();
        ASSERT_EQ(form->ClientDS1->RecordCount(), 1);
        form->BotaoAlteraClick();
        if (c.refused) {
            Type(form->Valor, c.refused);
            messages.shown.clear();
            form->BotaoOKClick();
            EXPECT_EQ(Texts(), QStringList{QString::fromUtf8("O valor informado em \"Valor\" não é válido.")});
            EXPECT_TRUE(form->EmAlteracao());
            EXPECT_EQ(Rows(stored), before);
        }
        // The page is still open after a refusal, so the accepted value is typed over the refused
        // one in the same alteration.
        Type(form->Valor, c.accepted);
        messages.shown.clear();
        form->BotaoOKClick();
        EXPECT_EQ(Texts(), QStringList{QString::fromUtf8("Alteração efetuada com sucesso.")});
        EXPECT_EQ(Rows(stored), QStringList{c.stored});
        form->close();
    }
}

TEST_F(EntryChanges, AlterationOfAnOpenPayableAsksInItsOwnWords) {
    Payable("2023-01-20", "15.00", "P1");
    Payable("2023-01-21", "25.00", "P2");
    auto* form = new TEntryAlterationForm(EntryKind::Payable(), ListRows::Open);
    form->FormActivate();
    form->BotaoFiltrarClick();
    ASSERT_EQ(form->ClientDS1->RecordCount(), 2);
    form->ClientDS1->First();
    form->BotaoAlteraClick();
    Type(form->Documento, "P2");
    // Declining the duplicate keeps the page open, so the document can be corrected, and the
    // stored row still says P1.
    messages.Answer(kResultNo);
    form->BotaoOKClick();
    EXPECT_EQ(Texts(), QStringList{QString::fromUtf8("O número do documento já foi cadastrado em outra conta a pagar.\r"
                                                     "Deseja prosseguir com o cadastramento ?")});
    EXPECT_TRUE(form->EmAlteracao());
    EXPECT_EQ(Rows("Select T07_Documento From T07_APAG Where T07_NumTitulo = 1"), QStringList{"P1"});
    form->close();
}

TEST_F(EntryChanges, AlterationOfASettledEntryKeepsItsAmounts) {
    Receivable("2023-01-05", "70.00", "NF3", "2023-01-06");
    auto* form = new TEntryAlterationForm(EntryKind::Receivable(), ListRows::Settled);
    // A settled entry's page has no value field at all, so code shared with the open page must
    // allow for a null pointer here. The paid value is shown but cannot be edited.
    EXPECT_EQ(form->Valor, nullptr);
    EXPECT_FALSE(form->ValorPago->isEnabled());
    form->FormActivate();
    form->BotaoFiltrarClick();
    ASSERT_EQ(form->ClientDS1->RecordCount(), 1);
    form->BotaoAlteraClick();
    ASSERT_TRUE(form->EmAlteracao());
    form->Quitacao->SetDate(QDate(2023, 1, 1));  // before the stored emission, 02/01/2023
    // Setting a date from code does not make a line edit emit textEdited, which Qt reserves for
    // changes by the user. The signal is emitted by hand so that the form treats the new date as
    // typed.
    emit form->Quitacao->Edit()->textEdited(form->Quitacao->Edit()->text());
    form->BotaoOKClick();
    EXPECT_EQ(Texts(), QStringList{QString::fromUtf8("A data da quitação não pode ser anterior à emissão.")});
    form->Quitacao->SetDate(QDate(2023, 1, 7));
    emit form->Quitacao->Edit()->textEdited(form->Quitacao->Edit()->text());
    Type(form->frNome, "RECEBIDO");
    messages.shown.clear();
    form->BotaoOKClick();
    EXPECT_EQ(Texts(), QStringList{QString::fromUtf8("Alteração efetuada com sucesso.")});
    // Only the settlement date and the description change; value, total and paid value all stay at
    // 70.00.
    EXPECT_EQ(Rows("Select T06_Quitacao, T06_Valor, T06_Total, T06_ValorPago, T06_Historico From T06_AREC"),
              QStringList{"07/01/2023|70.00|70.00|70.00|RECEBIDO"});
    form->close();
}

// ---- Deletion -----------------------------------------------------------------------------------

TEST_F(EntryChanges, DeletionIsLogicalAndTheLastRowReRunsTheList) {
    // Two open entries and one already settled. The list of open rows must hold only D1 and D2,
    // leaving D3 for the second form.
    Receivable("2023-01-20", "10.00", "D1");
    Receivable("2023-01-21", "20.00", "D2");
    Receivable("2023-01-05", "30.00", "D3", "2023-01-06");
    auto* form = new TEntryDeletionForm(EntryKind::Receivable(), ListRows::Open);
    form->FormActivate();
    form->BotaoFiltrarClick();
    ASSERT_EQ(form->ClientDS1->RecordCount(), 2);
    form->ClientDS1->First();
    messages.Answer(kResultNo);
    form->BotaoExcluiClick();
    EXPECT_EQ(Rows("Select T06_NumTitulo From T06_AREC Where T06_Exclusao is not Null"), QStringList{});
    EXPECT_EQ(form->ClientDS1->RecordCount(), 2);
    messages.Answer(kResultYes);
    form->BotaoExcluiClick();
    // Deleting stamps the row with today's date instead of removing it, and the row then leaves
    // the list on screen.
    EXPECT_EQ(Rows("Select T06_NumTitulo, T06_Exclusao From T06_AREC Where T06_Exclusao is not Null"),
              QStringList{"1|09/01/2023"});
    ASSERT_EQ(form->ClientDS1->RecordCount(), 1);
    // Settled by another user meanwhile: the deletion fails, the row stays as it was.
    Exec("Update T06_AREC Set T06_Quitacao = '2023-01-08' Where T06_NumTitulo = 2");
    messages.shown.clear();
    messages.Answer(kResultYes);
    form->BotaoExcluiClick();
    EXPECT_EQ(Texts(), (QStringList{QString::fromUtf8("Confirma a exclusão ?"),
                                    QString::fromUtf8("Ocorreu um erro na exclusão do registro. Tente novamente.")}));
    // The failed deletion must not leave its date in the dataset in memory either, or the row
    // would look deleted on screen while still live in the table.
    EXPECT_TRUE(form->ClientDS1->FieldByName("T06_Exclusao")->IsNull());
    EXPECT_EQ(Rows("Select T06_NumTitulo From T06_AREC Where T06_Exclusao is not Null"), QStringList{"1"});
    // Opens the entry again, so the same row, still current in the form, can now be deleted
    // without running the filter again.
    Exec("Update T06_AREC Set T06_Quitacao = Null Where T06_NumTitulo = 2");
    messages.shown.clear();
    messages.Answer(kResultYes);
    form->BotaoExcluiClick();
    // That was the last listed row. The list is run again, finds nothing, and the grid gives way
    // to the notice for an empty result.
    EXPECT_FALSE(form->GradeVisivel());
    EXPECT_EQ(form->frAviso->text(),
              QString::fromUtf8("Não há informações cadastradas que atendam ao filtro solicitado."));
    // The settled list is the other form's; deleting there hides it from the settled lists.
    auto* settled = new TEntryDeletionForm(EntryKind::Receivable(), ListRows::Settled);
    settled->FormActivate();
    settled->BotaoFiltrarClick();
    ASSERT_EQ(settled->ClientDS1->RecordCount(), 1);
    messages.Answer(kResultYes);
    settled->BotaoExcluiClick();
    // All three entries now carry a deletion date, yet the count that follows still finds 3 rows,
    // so nothing was physically removed.
    EXPECT_EQ(Rows("Select T06_NumTitulo From T06_AREC Where T06_Exclusao is Null"), QStringList{});
    EXPECT_EQ(Rows("Select Count(*) From T06_AREC"), QStringList{"3"});
    form->close();
    settled->close();
}

}  // namespace
}  // namespace app::entries::test
