// Every form that reads an amount field, given a text the field does not hold (past its range,
// negative beyond it, or with a third decimal) and saved by its own OK handler, as a script or a
// shortcut reaches it without the button's check: the field is refused by its name and nothing is
// stored. Checked by SQL on the tables.
#include <functional>

#include "app/banks/bank_inclusion_form.h"
#include "app/banks/bank_list_forms.h"
#include "app/cheques/cheque_forms.h"
#include "app/entries/alteration/alteration_form.h"
#include "app/entries/born_settled/born_settled_form.h"
#include "app/entries/inclusion/inclusion_form.h"
#include "app/entries/settlement/settlement_form.h"
#include "app/reports/receipt/receipt.h"
#include "app/transfers/transfer_form.h"
#include "tests/app/entries/entries_fixture.h"

namespace app::entries::test {
namespace {

using platform::ui::CalcEdit;

// Seeds rows for the list forms to take into edit and offers the helpers that bring a form to the
// point where one bad field is all that can stop its save.
class AmountFields : public EntriesTest {
protected:
    void SetUp() override {
        EntriesTest::SetUp();
        dm->vProgramaAberto = true;
        dm->vEmiteRecibo = false;
        // The transfer cases withdraw from account 1 and deposit into account 2, so a second
        // account has to exist.
        Exec("Insert Into T08_BANC (T08_Banco, T08_Desativado) Values ('BANCO', False)");
        // T06_Quitacao is left null, so this receivable is still unsettled and the settlement form
        // can take it.
        Exec("Insert Into T06_AREC (T06_NumCliente, T06_Documento, T06_Parcela, T06_Emissao, T06_Vencimento, "
             "T06_Valor, T06_Juros, T06_Total, T06_Historico, T06_NumPlano) Values (1, 'R1', '001/001', "
             "'2023-01-02', '2023-01-05', 100, 0, 100, 'VENDA', 1)");
        Exec("Insert Into T07_APAG (T07_NumFornec, T07_Documento, T07_Parcela, T07_Emissao, T07_Vencimento, "
             "T07_Valor, T07_Juros, T07_Total, T07_Historico, T07_NumPlano) Values (1, 'P1', '001/001', "
             "'2023-01-02', '2023-01-05', 100, 0, 100, 'COMPRA', 2)");
        // T07_ChequePre = True together with a null T07_Quitacao makes this payable a pending
        // cheque, the kind of row the cheque alteration form lists.
        Exec("Insert Into T07_APAG (T07_NumFornec, T07_Documento, T07_Parcela, T07_Emissao, T07_Vencimento, "
             "T07_Valor, T07_Juros, T07_Total, T07_Historico, T07_NumPlano, T07_NumBanco, T07_Cheque, "
             "T07_ChequePre) Values (1, 'C1', '001/001', '2023-01-02', '2023-01-05', 100, 0, 100, 'CHEQUE', 2, 1, "
             "1001, True)");
    }
    // What the tables hold, amounts summed.
    QStringList Stored() {
        // The counts reveal an added or removed row and the sums a changed amount. With the seeded
        // payables, for example, the second line starts with 2 rows and a T07_Valor sum of 200; a
        // stored 10,00 entry would make that 3 and 210.
        return Rows("Select Count(*), Sum(T06_Valor), Sum(T06_Juros), Sum(T06_Total), Sum(T06_ValorPago) From T06_AREC") +
               Rows("Select Count(*), Sum(T07_Valor), Sum(T07_Juros), Sum(T07_Total), Sum(T07_ValorPago) From T07_APAG") +
               Rows("Select Count(*) From T08_BANC");
    }
    // A form's entry page: the first row of its list taken into edit.
    template <class Form>
    static void Take(Form& form) {
        // The order matters: the filter loads the list, First picks the row in it, and only then
        // can BotaoAlteraClick take that row into edit.
        form.FormActivate();
        form.BotaoFiltrarClick();
        form.ClientDS1->First();
        form.BotaoAlteraClick();
    }
    static void FillEntry(TEntryInclusionForm& f) {
        // A valid amount to begin with. Cases that test Valor type over it afterwards; the
        // adjustment case leaves it, so that a refusal there can only come from Juros.
        Type(f.Valor, "10,00");
        f.Emissao->SetDate(QDate(2023, 1, 9));
        f.Vencimento->SetDate(QDate(2023, 2, 9));
        Choose(f.NumParte, 1);
        f.NumPlano->setCurrentIndex(0);
        // In Qt, setCurrentIndex does not emit activated, which is sent for a user's choice, so
        // the signal is emitted by hand to run whatever the form does on one.
        emit f.NumPlano->activated(0);
        Type(f.frNome, "X");
    }
};

TEST_F(AmountFields, AnAmountAFieldDoesNotHoldIsRefusedByItsNameAndNothingIsStored) {
    // Opens the form, fills every other field so that the save would go through, puts text into
    // the field under test and runs the form's OK handler.
    using Run = std::function<void(const QString& text)>;
    // One field of one form. The form text merely labels failures, while caption has to match the
    // refusal's wording exactly, accents included.
    struct Case {
        const char* form;
        const char* caption;  // the field's name, as the refusal gives it
        bool chequeNumber;    // a whole number from 0 to the integer column's largest
        Run run;
    };
    const Case cases[] = {
        {"inclusion", "Valor", false,
         [&](const QString& text) {
             auto* f = new TEntryInclusionForm(EntryKind::Receivable());
             f->FormActivate();
             FillEntry(*f);
             // Typed after FillEntry, which would otherwise put 10,00 back over the text under
             // test.
             Type(f->Valor, text);
             f->BotaoOKClick();
             f->close();
         }},
        {"à vista, value", "Valor", false,
         [&](const QString& text) {
             auto* f = new TEntryBornSettledForm(EntryKind::Receivable());
             f->FormActivate();
             FillEntry(*f);
             Choose(f->NumBanco, 1);
             Type(f->Valor, text);
             f->BotaoOKClick();
             f->close();
         }},
        {"à vista, adjustment", "Desconto/Acréscimo", false,
         [&](const QString& text) {
             // The payable kind here and the receivable kind in the value case above have both
             // kinds of entry pass through this form.
             auto* f = new TEntryBornSettledForm(EntryKind::Payable());
             f->FormActivate();
             FillEntry(*f);
             Choose(f->NumBanco, 1);
             Type(f->Juros, text);
             f->BotaoOKClick();
             f->close();
         }},
        {"settlement, adjustment", "Desconto/Acréscimo", false,
         [&](const QString& text) {
             auto* f = new TEntrySettlementForm(EntryKind::Receivable());
             Take(*f);
             Choose(f->NumBanco, 1);
             Type(f->Juros, text);
             f->BotaoOKClick();
             f->close();
         }},
        {"settlement, amount", "Valor Recebido", false,
         [&](const QString& text) {
             // The expected caption is Valor Recebido although the entry taken here is a payable.
             auto* f = new TEntrySettlementForm(EntryKind::Payable());
             Take(*f);
             Choose(f->NumBanco, 1);
             Type(f->ValorPago, text);
             f->BotaoOKClick();
             f->close();
         }},
        {"alteration", "Valor", false,
         [&](const QString& text) {
             auto* f = new TEntryAlterationForm(EntryKind::Payable(), ListRows::Open);
             Take(*f);
             Type(f->Valor, text);
             f->BotaoOKClick();
             f->close();
         }},
        {"bank inclusion", "Saldo Inicial", false,
         [&](const QString& text) {
             auto* f = new app::banks::TForm150;
             f->FormActivate();
             Type(f->frNome, "BANCO NOVO");
             f->T08_Saldo->setText(text);
             f->BotaoOKClick();
             f->close();
         }},
        {"bank alteration", "Saldo Inicial", false,
         [&](const QString& text) {
             auto* f = new app::banks::TForm152;
             Take(*f);
             Type(f->frNome, "BANCO ALTERADO");
             f->CheckBox1->click();
             f->T08_Saldo->setText(text);
             f->BotaoOKClick();
             f->close();
         }},
        {"cheque inclusion", "Valor", false,
         [&](const QString& text) {
             auto* f = new app::cheques::TForm240;
             f->FormActivate();
             FillEntry(*f);
             // A cheque number of 0 and a missing bank each have a refusal of their own, so both
             // are filled in to let the amount be the reason. 2001 also differs from the seeded
             // cheque 1001.
             f->Cheque->setValue(2001);
             Choose(f->NumBanco, 1);
             Type(f->Valor, text);
             f->BotaoOKClick();
             f->close();
         }},
        {"cheque alteration", "Valor", false,
         [&](const QString& text) {
             auto* f = new app::cheques::TForm242;
             Take(*f);
             Type(f->Valor, text);
             f->BotaoOKClick();
             f->close();
         }},
        {"transfer, amount", "Valor", false,
         [&](const QString& text) {
             // This form lives on the stack and is destroyed when the lambda returns, so there is
             // no close() as in the cases that use new.
             app::transfers::TForm156 f(*dm);
             f.FormActivate();
             Choose(f.frNumBancoSaq, 1);
             Choose(f.frNumBancoDep, 2);
             f.frHistorico->setText("X");
             f.frDATA->SetDate(QDate(2023, 1, 9));
             f.frVALOR->setText(text);
             f.BotaoOKClick();
         }},
        {"transfer, cheque", "No. do Cheque", true,
         [&](const QString& text) {
             app::transfers::TForm156 f(*dm);
             f.FormActivate();
             Choose(f.frNumBancoSaq, 1);
             Choose(f.frNumBancoDep, 2);
             f.frHistorico->setText("X");
             f.frDATA->SetDate(QDate(2023, 1, 9));
             // The amount is valid here, which leaves the cheque number as the one field to
             // refuse.
             f.frVALOR->setText("10,00");
             f.frCheque->setText(text);
             f.BotaoOKClick();
         }},
    };
    for (const Case& c : cases) {
        const QStringList texts = c.chequeNumber ? QStringList{"3.000.000.000", "-1", "1,5"}
                                                 : QStringList{"70.000.000.000.000,01", "-70.000.000.000.000,01",
                                                               "80000000000000", "1,005"};
        for (const QString& text : texts) {
            SCOPED_TRACE(std::string(c.form) + ": " + text.toStdString());
            // Read anew for each text, so that a case which does store something fails once and
            // does not make the following ones fail with it.
            const QStringList before = Stored();
            messages.shown.clear();
            c.run(text);
            // The list must hold exactly this one message, so a confirmation question or a success
            // message shown besides the refusal fails the test too.
            EXPECT_EQ(Texts(), QStringList{QString::fromUtf8("O valor informado em \"%1\" não é válido.")
                                               .arg(QString::fromUtf8(c.caption))});
            EXPECT_EQ(Stored(), before);
        }
    }
    // The receipt has limits of its own, and says them.
    for (const char* text : {"70.000.000.000.000,01", "1,005"}) {
        // 1,005 lies between the two limits the message names, yet its third decimal brings the
        // same message. PreparaRecibo is called directly and has to return false as well as show
        // it.
        app::reports::TForm350 receipt(*dm);
        receipt.frValor->setText(text);
        messages.shown.clear();
        EXPECT_FALSE(receipt.PreparaRecibo()) << text;
        EXPECT_EQ(Texts(), QStringList{QString::fromUtf8("O valor do recibo deve estar entre 0,01 e 99.999.999,00.")});
    }
}

}  // namespace
}  // namespace app::entries::test
