/*
 * Turns the payables' forms into those for post-dated cheques, which are T07_APAG rows whose
 * T07_ChequePre stays true until they are cleared. The inclusion fills in hooks of the inherited
 * form: extra fields, extra checks, the question and the cheque's own columns. Alteration and
 * clearing share one list and edit page. Each takes up a row, checks the page, posts into
 * ClientDS1 and lets Aplica write the change and report it, so the page closes only after a
 * successful write. The deletion adds just its title and the same kind of list.
 */
#include "app/cheques/cheque_forms.h"

#include <QGridLayout>

#include "app/entries/common/entry_fields.h"
#include "app/entries/common/money.h"
#include "app/entries/settlement/settlement.h"
#include "app/shell/data/data_module.h"
#include "app/shell/utilities/utilities.h"
#include "engine/components/query/query.h"
#include "platform/dataset/clientdataset/client_dataset.h"
#include "platform/ui/binding/field_binding.h"
#include "platform/ui/message/message_service.h"
#include "platform/ui/seams/seams.h"

namespace app::cheques {
namespace {

using app::entries::EntryDate;
using app::entries::EntryFields;
using app::entries::EntryKind;
using app::entries::EntryList;
using app::entries::Falha;
using app::entries::ConfereAno;
using app::entries::ListColumns;
using app::entries::ListRows;
using platform::ui::DialogType;
// Shared by the edit list and the deletion list, so both show cheques by due date; cheques due on
// the same day have no fixed order among themselves.
const char* const kOrder = " Order By T07_Vencimento ";

// Dereferences the instance unchecked, so it needs an existing data module. The FormActivate
// methods test the pointer themselves instead of calling this.
app::shell::TDM& DM() { return *app::shell::TDM::Instance(); }

// Applies the posted change and says how it went; true when it was written.
bool Aplica(app::registers::TRegisterForm& form, const char* success) {
    int errors = 1;
    try {
        errors = form.ClientDS1->ApplyUpdates(0);
    } catch (...) {
        // An exception is a failed write: errors stays above zero and the failure is told.
    }
    if (errors > 0) {
        DM().MyMessage(QString::fromUtf8("Ocorreu um erro na gravação dos dados. Tente novamente."), "OK",
                       DialogType::Error, &form);
        // The callers return on false without leaving the edit page, so what was typed stays there
        // for another try.
        return false;
    }
    DM().MyMessage(QString::fromUtf8(success), "OK", DialogType::Information, &form);
    return true;
}

// The member is taken by reference to the pointer, so the combo created here lands in the form's
// own field. The row's column is T07_NUMBANCO, while the list is keyed by T08_NUMBANCO.
void BankField(EntryFields& fields, platform::ui::LookupCombo*& member) {
    fields.Lookup(member, "T07_NUMBANCO", QString::fromUtf8("Conta Bancária / Caixa"), "T08_NUMBANCO");
}

// Both tests are needed: key 0 passes the first one, so a combo with key 0 and no text is refused
// only by its empty text.
bool Chosen(const platform::ui::LookupCombo* combo) { return combo->Key() >= 0 && !combo->currentText().isEmpty(); }

// Whether another live payable holds this document (the row `except` aside); asks whether to go on.
bool DocumentoAceito(QWidget* form, const QString& documento, int except) {
    // A blank document is not compared with others, so several payables may go without one.
    if (app::shell::Trim(documento).isEmpty()) return true;
    bool used = false;
    try {
        korvel::TKORVELQuery& q = DM().Query0();
        q.Close();
        // P1 exists in the statement only when there is a row to leave out, and it is bound below
        // under the same condition. With except = 12, row 12 does not clash with itself; with 0 or
        // -1 every live row counts.
        q.SetSQL(std::string("Select * From T07_APAG Where T07_Exclusao is Null and T07_Documento = :P0") +
                 (except > 0 ? " and T07_NumTitulo <> :P1" : ""));
        q.ParamByName("P0")->SetAsString(app::shell::ToTable(documento));
        if (except > 0) q.ParamByName("P1")->SetAsInteger(except);
        q.Open();
        used = !q.Eof();
        q.Close();
    } catch (...) {
        // A search that fails counts as no other cheque holding the document.
    }
    // The question is asked only when the document is used, and only an explicit No refuses it;
    // any other result lets the save go on.
    return !used || DM().MyMessage(EntryKind::Payable().duplicateDocument, "YesNo", DialogType::Confirmation, form) !=
                        platform::ui::kResultNo;
}

}  // namespace

// ---- Inclusion ----------------------------------------------------------------------------------

TForm240::TForm240(QWidget* parent) : TEntryInclusionForm(EntryKind::Payable(), parent) {
    setWindowTitle(QString::fromUtf8("Inclusão de Cheque Pré-Datado"));
    partyMode = "";
    // The bank and the cheque number go below the payable's own rows.
    auto* grid = static_cast<QGridLayout*>(GroupBox1->layout());
    EntryFields fields(this, GroupBox1);
    // Row numbers start at 0, so rowCount is the first row after the inherited ones: with rows 0
    // to 5 taken, the bank goes to row 6. Without this the new fields could land on the payable's
    // own.
    fields.SetRow(grid->rowCount());
    BankField(fields, NumBanco);
    fields.Cheque(Cheque, "T07_Cheque");
}

void TForm240::FormActivate() {
    app::shell::TDM* dm = app::shell::TDM::Instance();
    if (!dm || !dm->vProgramaAberto) return;
    // The bank list is filled before the inherited activation, so the combo already has its
    // choices when that runs.
    dm->PreencheDBlookup(*NumBanco, "T08_BANC", "");
    TEntryInclusionForm::FormActivate();
}

QString TForm240::SqlInsercao() const {
    // The number -1 matches no stored entry, so the dataset opens with the table's columns but no
    // rows, ready for an insertion.
    return "Select * From T07_APAG    Where T07_Exclusao is Null  and T07_ChequePre = False and T07_NumTitulo = -1"
           "        ";
}

bool TForm240::ValidaExtras() {
    if (!Chosen(NumBanco)) return Falha(this, "É necessário a escolha do banco.", NumBanco);
    // Zero means no cheque number, so numbers start at 1.
    if (Cheque->value() <= 0) return Falha(this, "O número do cheque precisa ser informado.", Cheque);
    return true;
}

bool TForm240::ConfirmaInclusao() {
    // Only Yes confirms; any other result goes back to the history field with the page as it was.
    if (DM().MyMessage(QString::fromUtf8("Confirma a inclusão do cheque ?"), "YesNo", DialogType::Confirmation,
                       this) == platform::ui::kResultYes)
        return true;
    frNome->setFocus();
    return false;
}

void TForm240::CompletaPrimeira(app::entries::FirstInstalment& first, platform::TClientDataSet& ds) {
    // A first instalment that already carries a cheque number keeps its own number and bank.
    // Otherwise both come from the page and are written back into first, where the caller can read
    // them: with 0 there and 101 on the page, first.cheque becomes 101.
    if (first.cheque <= 0) {
        first.banco = int(NumBanco->Key());
        first.cheque = Cheque->value();
    }
    ds.FieldByName("T07_NumBanco")->SetAsInteger(first.banco);
    ds.FieldByName("T07_Cheque")->SetAsInteger(first.cheque);
    // This flag is what makes the payable a pending cheque; the clearing sets it back to false.
    ds.FieldByName("T07_ChequePre")->SetAsBoolean(true);
    ds.FieldByName("T07_Juros")->SetAsFloat(0);
}

// ---- The list and the edit page -----------------------------------------------------------------

TChequeEditForm::TChequeEditForm(bool clearing, QWidget* parent) : TEntryListForm(parent), clearing_(clearing) {
    List = new EntryList(*this, EntryKind::Payable(), ListRows::Cheques, ListColumns::Cheques, kOrder);
    EntryFields fields(this, GroupBox1, Label3, frNome);
    // Stays null in the alteration, so shared code must test Quitacao before using it.
    if (clearing) fields.Date(Quitacao, "T07_Quitacao", QString::fromUtf8("Quitação"));
    fields.Calc(Valor, "T07_VALOR", "Valor");
    fields.Date(Emissao, "T07_EMISSAO", QString::fromUtf8("Data da Emissão"));
    fields.Date(Vencimento, "T07_VENCIMENTO", "Vencimento");
    fields.Documento(Documento, "T07_DOCUMENTO");
    fields.Parcela(Parcela, "T07_PARCELA");
    fields.Lookup(NumFornec, "T07_NUMFORNEC", "Nome do Fornecedor", "T05_NUMFORNEC");
    fields.Lookup(NumPlano, "T07_NUMPLANO", "Plano de Contas", "T10_NUMPLANO");
    BankField(fields, NumBanco);
    fields.Cheque(Cheque, "T07_Cheque");
    fields.Historico("T07_HISTORICO");
    Bind(frNumero, "T07_NUMTITULO");
    // Clearing shows what the cheque holds; only its date, account, bank and number change.
    if (clearing)
        for (QWidget* w : std::initializer_list<QWidget*>{Emissao, Vencimento, Valor, NumFornec})
            platform::ui::MakeDisplayOnly(w);
}

void TChequeEditForm::FormActivate() {
    app::shell::TDM* dm = app::shell::TDM::Instance();
    if (!dm || !dm->vProgramaAberto) return;
    // The clearing looks a week ahead: opened on the 10th, it sets this filter date to the 17th,
    // while the alteration sets it to the 10th.
    List->frFiltro2->SetDate(platform::ui::Today().addDays(clearing_ ? 7 : 0));
    dm->PreencheDBlookup(*NumPlano, "T10_PLAN", "Despesas");
    dm->PreencheDBlookup(*NumFornec, "T05_FORN", "");
    dm->PreencheDBlookup(*NumBanco, "T08_BANC", "");
    app::entries::EntryList::AtivaAlteracao(*this);
}

void TChequeEditForm::BotaoCancelaClick() {
    TEntryListForm::BotaoCancelaClick();
    BotaoFiltrarClick();
}

// Compares as text what the page shows, with lookups by key. An amount written differently
// therefore counts as a change even when its value is the same.
QStringList TChequeEditForm::PageValues() const {
    QStringList values{Valor->text(),
                       Emissao->Edit()->text(),
                       Vencimento->Edit()->text(),
                       Documento->text(),
                       Parcela->text(),
                       QString::number(NumFornec->Key()),
                       QString::number(NumPlano->Key()),
                       QString::number(NumBanco->Key()),
                       QString::number(Cheque->value()),
                       frNome->text()};
    if (Quitacao) values << Quitacao->Edit()->text();
    return values;
}

// Stops at the first failing check, because Falha returns false after telling the user; the order
// of the lines decides which message comes first.
bool TChequeEditForm::ValidaComuns() {
    if (!Chosen(NumPlano)) return Falha(this, "É necessário a escolha da conta do plano de contas.", NumPlano);
    if (!Chosen(NumBanco)) return Falha(this, "É necessário a escolha do banco.", NumBanco);
    if (Cheque->value() <= 0) return Falha(this, "O número do cheque precisa ser informado.", Cheque);
    if (app::shell::Trim(frNome->text()).isEmpty())
        return Falha(this, "É necessário informar o histórico do lançamento.", frNome);
    return true;
}

// ---- Alteration ---------------------------------------------------------------------------------

TForm242::TForm242(QWidget* parent) : TChequeEditForm(false, parent) {
    setWindowTitle(QString::fromUtf8("Alteração de Cheque Pré-Datado"));
}

void TForm242::BotaoAlteraClick() {
    TForm942::BotaoAlteraClick();
    // Must follow the inherited click, which brings the row onto the page; taken earlier, the
    // snapshot would hold the former contents and BotaoOKClick would see a change where there is
    // none.
    taken_ = PageValues();
}

void TForm242::BotaoOKClick() {
    if (PageValues() == taken_) {
        MostraAlteracao(false);
        PageControl1->setCurrentWidget(TabSheet1);
        return;
    }
    // The amount is handled in whole cents and turned back only when stored: 150.25 is 15025 here.
    const std::optional<int64_t> valor = app::entries::LeValor(this, Valor);
    if (!valor) return;
    if (*valor <= 0) return void(Falha(this, "O valor informado precisa ser maior que zero.", Valor));
    if (Emissao->IsBlank()) return void(Falha(this, "A data da emissão precisa ser informada.", Emissao));
    if (Vencimento->IsBlank()) return void(Falha(this, "A data do vencimento precisa ser informada.", Vencimento));
    const QDate emissao = Emissao->Date(), vencimento = Vencimento->Date();
    if (!ConfereAno(this, emissao, EntryDate::Emissao, Emissao) ||
        !ConfereAno(this, vencimento, EntryDate::Vencimento, Vencimento))
        return;
    // A cheque due on the day it is issued passes.
    if (vencimento < emissao) return void(Falha(this, "A data do vencimento não pode ser anterior à emissão.", Emissao));
    if (!Chosen(NumFornec)) return void(Falha(this, "É necessário a escolha do fornecedor.", NumFornec));
    if (!ValidaComuns()) return;
    // The cheque's own number is left out of the search, so keeping its document raises no
    // question.
    if (!DocumentoAceito(this, Documento->text(), int(frNumero->value()))) {
        Documento->setFocus();
        return;
    }
    try {
        platform::TClientDataSet& ds = *ClientDS1;
        if (ds.State() == platform::TDataSetState::dsBrowse) ds.Edit();
        ds.FieldByName("T07_Valor")->SetAsFloat(app::entries::FromCents(*valor));
        ds.Post();
    } catch (...) {
        // A value the row refuses stays out of it; applying the changes next reports the failure.
    }
    if (!Aplica(*this, "Alteração efetuada com sucesso.")) return;
    MostraAlteracao(false);
    PageControl1->setCurrentWidget(TabSheet1);
}

// ---- Clearing -----------------------------------------------------------------------------------

TForm246::TForm246(QWidget* parent) : TChequeEditForm(true, parent) {
    setWindowTitle(QString::fromUtf8("Quitação de Cheque Pré-Datado"));
    PageControl1->setTabText(PageControl1->indexOf(TabSheet2), QString::fromUtf8("QUITAÇÃO"));
    BotaoAltera->setToolTip(QString::fromUtf8("Quitação"));
    BotaoOK->setToolTip(QString::fromUtf8("Efetiva a quitação da conta."));
}

void TForm246::BotaoAlteraClick() {
    TForm942::BotaoAlteraClick();
    // When the inherited click did not open the edit, there is no row to receive the proposed
    // values.
    if (!EmAlteracao()) return;
    app::entries::PropoeQuitacao(EntryKind::Payable(), *ClientDS1);
    Quitacao->Edit()->setFocus();
}

void TForm246::BotaoOKClick() {
    // The proposed clearing values are themselves the change; a row no longer in edit has none.
    if (!EmAlteracao() || ClientDS1->State() != platform::TDataSetState::dsEdit) {
        MostraAlteracao(false);
        PageControl1->setCurrentWidget(TabSheet1);
        return;
    }
    if (Quitacao->IsBlank())
        return void(Falha(this, "A data da quitação precisa ser informada.", Quitacao->Edit()));
    const QDate quitacao = Quitacao->Date();
    // Clearing on the day of issue passes. An invalid issue date refuses nothing, since Qt orders
    // it before every valid date.
    if (!quitacao.isValid() || quitacao < Emissao->Date())
        return void(Falha(this, "A data da quitação não pode ser anterior à emissão.", Quitacao->Edit()));
    if (!ValidaComuns()) return;
    if (DM().MyMessage(QString::fromUtf8("Confirma a quitação do cheque ?"), "YesNo", DialogType::Confirmation,
                       this) != platform::ui::kResultYes) {
        Quitacao->Edit()->setFocus();
        return;
    }
    try {
        platform::TClientDataSet& ds = *ClientDS1;
        if (ds.State() == platform::TDataSetState::dsBrowse) ds.Edit();
        // Read from the row, as the page only displays the amount. Rounding once gives the paid
        // amount and the total the same cents: 150.249999 becomes 150.25 in both.
        const double valor = app::entries::RoundCents(ds.FieldByName("T07_Valor")->AsFloat());
        // From here the row is no longer a pending cheque but a settled payable.
        ds.FieldByName("T07_ChequePre")->SetAsBoolean(false);
        ds.FieldByName("T07_ValorPago")->SetAsFloat(valor);
        ds.FieldByName("T07_Total")->SetAsFloat(valor);
        ds.Post();
    } catch (...) {
        // A value the row refuses stays out of it; applying the changes next reports the failure.
    }
    if (!Aplica(*this, "Quitação efetuada com sucesso.")) return;
    MostraAlteracao(false);
    // The filter runs again so that the cleared cheque leaves the list of pending ones.
    BotaoFiltrarClick();
}

// ---- Deletion -----------------------------------------------------------------------------------

TForm244::TForm244(QWidget* parent) : TEntryDeletionListForm(parent) {
    setWindowTitle(QString::fromUtf8("Exclusão de Cheque Pré-Datado"));
    List = new EntryList(*this, EntryKind::Payable(), ListRows::Cheques, ListColumns::Cheques, kOrder);
}

}  // namespace app::cheques
