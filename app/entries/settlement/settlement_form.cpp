/*
 * Takes one row of the open-entry list through its settlement: the row is put into edit with
 * proposed values, leaving the adjustment or the paid amount recalculates it, and OK checks, asks,
 * stores and reports. BotaoAlteraClick has to come before BotaoOKClick, because it fills taken_,
 * the snapshot that tells an untouched page from a changed one. The page and the current row of
 * ClientDS1 hold the same values, so amounts are written to both. Calculations use whole cents;
 * floating values appear only at the row and the receipt.
 */
#include "app/entries/settlement/settlement_form.h"

#include "app/entries/common/entry_fields.h"
#include "app/entries/common/money.h"
#include "app/reports/receipt/receipt.h"
#include "app/shell/data/data_module.h"
#include "platform/dataset/clientdataset/client_dataset.h"
#include "platform/ui/binding/field_binding.h"
#include "platform/ui/message/message_service.h"
#include "platform/ui/seams/seams.h"

namespace app::entries {
namespace {
using platform::ui::DialogType;
}  // namespace

// The form keeps a reference to the kind, not a copy, so the EntryKind passed in must outlive the
// form.
TEntrySettlementForm::TEntrySettlementForm(const EntryKind& k, QWidget* parent)
    : TEntryListForm(parent), kind(k) {
    setWindowTitle(kind.receivable ? QString::fromUtf8("Quitação de Contas a Receber")
                                   : QString::fromUtf8("Quitação de Contas a Pagar"));
    List =
        new EntryList(*this, kind, ListRows::Open, ListColumns::Open, " Order By " + kind.Column("Vencimento") + " ");
    PageControl1->setTabText(PageControl1->indexOf(TabSheet2), QString::fromUtf8("QUITAÇÃO"));
    BotaoAltera->setToolTip(QString::fromUtf8("Quitação"));
    BotaoOK->setToolTip(QString::fromUtf8("Efetiva a quitação da conta."));
    BotaoCancela->setToolTip(QString::fromUtf8("Cancela a quitação da conta."));
    auto column = [&](const char* name) { return kind.Column(name); };
    EntryFields fields(this, GroupBox1, Label3, frNome);
    fields.Date(Quitacao, column("Quitacao"), QString::fromUtf8("Quitação"));
    fields.Date(Emissao, column("EMISSAO"), QString::fromUtf8("Data da Emissão"));
    fields.Date(Vencimento, column("VENCIMENTO"), "Vencimento");
    // The party's column, label and key are taken from the kind as they stand, while the other
    // columns are derived from a bare name through kind.Column.
    fields.Lookup(NumParte, kind.partyColumn.toUpper(), kind.partyLabel, kind.partyKey.toUpper());
    fields.Lookup(NumPlano, column("NUMPLANO"), "Plano de Contas", "T10_NUMPLANO");
    fields.Lookup(NumBanco, column("NUMBANCO"), QString::fromUtf8("Conta Bancária / Caixa"), "T08_NUMBANCO");
    fields.Calc(Valor, column("VALOR"), "Valor");
    fields.Calc(Juros, column("JUROS"), QString::fromUtf8("Desconto/Acréscimo"));
    fields.Calc(Total, column("TOTAL"), "Total");
    fields.Calc(ValorPago, column("VALORPAGO"), "Valor Recebido");
    fields.Documento(Documento, column("Documento"));
    fields.Parcela(Parcela, column("Parcela"));
    fields.Historico(column("HISTORICO"));
    // For receivables Cheque stays null, so code that uses it has to test it first, as PageValues
    // does.
    if (!kind.receivable) fields.Cheque(Cheque, "T07_Cheque");
    Bind(frNumero, column("NUMTITULO").toStdString());
    // What the entry holds is shown, not changed.
    for (QWidget* w : std::initializer_list<QWidget*>{Emissao, Vencimento, NumParte, Valor, Total})
        platform::ui::MakeDisplayOnly(w);
    OnExit(Juros, [this] { JurosExit(); });
    OnExit(ValorPago, [this] { ValorPagoExit(); });
}

void TEntrySettlementForm::FormActivate() {
    app::shell::TDM* dm = app::shell::TDM::Instance();
    if (!dm || !dm->vProgramaAberto) return;
    // Seven days ahead: on the 10th the filter date becomes the 17th. It is set before
    // AtivaAlteracao brings up the list.
    List->frFiltro2->SetDate(platform::ui::Today().addDays(7));
    dm->PreencheDBlookup(*NumPlano, "T10_PLAN", kind.accountMode);
    dm->PreencheDBlookup(*NumParte, kind.partyTable, "");
    dm->PreencheDBlookup(*NumBanco, "T08_BANC", QString::fromUtf8("Inclusão"));
    EntryList::AtivaAlteracao(*this);
}

void TEntrySettlementForm::BotaoAlteraClick() {
    TForm942::BotaoAlteraClick();
    // The base class may decline to open the page; then no row is being altered and nothing may be
    // proposed.
    if (!EmAlteracao()) return;
    PropoeQuitacao(kind, *ClientDS1);
    // Taken after the proposal, so the proposed date and amounts do not count as changes made by
    // the user.
    taken_ = PageValues();
    Quitacao->Edit()->setFocus();
}

void TEntrySettlementForm::BotaoCancelaClick() {
    TEntryListForm::BotaoCancelaClick();
    BotaoFiltrarClick();
}

QStringList TEntrySettlementForm::PageValues() const {
    // Lookups are compared by key and the other controls by text or number. The display-only
    // controls are left out because the user cannot change them; Total follows from the
    // adjustment, which is in the list.
    QStringList values{Quitacao->Edit()->text(),
                       QString::number(NumPlano->Key()),
                       QString::number(NumBanco->Key()),
                       Juros->text(),
                       ValorPago->text(),
                       Documento->text(),
                       Parcela->text(),
                       frNome->text()};
    if (Cheque) values << QString::number(Cheque->value());
    return values;
}

std::optional<int64_t> TEntrySettlementForm::ValorDaConta() const {
    try {
        // A null value and a failed read both come back as nothing, which callers must keep apart
        // from a value of zero. A stored 150.25 comes back as 15025.
        const platform::TField* field = ClientDS1->FieldByName(kind.Column("Valor").toStdString());
        if (!field->IsNull()) return ToCents(field->AsFloat());
    } catch (...) {
        // No row: no value.
    }
    return std::nullopt;
}

std::optional<SettlementValues> TEntrySettlementForm::Values() {
    SettlementValues v;
    v.quitacao = Quitacao->Date();
    v.emissao = Emissao->Date();
    // The entry's value is the row's: the box only shows it.
    const std::optional<int64_t> valor = ValorDaConta();
    if (!valor) return std::nullopt;
    v.valor = *valor;
    // Each control is paired with the member it fills. The adjustment is read first, and the first
    // refusal ends the reading, so one refusal is dealt with at a time.
    const std::pair<platform::ui::CalcEdit*, int64_t*> amounts[] = {{Juros, &v.juros}, {ValorPago, &v.valorPago}};
    for (const auto& [field, cents] : amounts) {
        const std::optional<int64_t> read = LeValor(this, field);
        if (!read) return std::nullopt;
        *cents = *read;
    }
    // A choice needs both a key of zero or more and a visible text; a key left behind under an
    // emptied box does not count.
    v.planoChosen = NumPlano->Key() >= 0 && !NumPlano->currentText().isEmpty();
    v.bancoChosen = NumBanco->Key() >= 0 && !NumBanco->currentText().isEmpty();
    v.historico = frNome->text();
    return v;
}

void TEntrySettlementForm::SetRowAmount(const char* column, int64_t cents) {
    try {
        platform::TClientDataSet& ds = *ClientDS1;
        // Outside edit state the amount is dropped silently, so leaving a field never puts a row
        // into edit by itself.
        if (ds.State() == platform::TDataSetState::dsEdit)
            ds.FieldByName(kind.Column(column).toStdString())->SetAsFloat(FromCents(cents));
    } catch (...) {
        // The page shows the amount; the row gets it again when it is saved.
    }
}

// An entry of 10000 cents with an adjustment of -500 gets 9500 as total and as amount paid. The
// amount paid is overwritten each time the adjustment is left, so a partial amount has to be typed
// after it.
void TEntrySettlementForm::JurosExit() {
    if (!EmAlteracao()) return;
    const std::optional<int64_t> valor = ValorDaConta(), juros = Juros->Units();
    if (!valor || !juros) return;  // the field holding no amount says so itself
    // The box shows value + adjustment to the cent whatever its size; only a total the program
    // holds goes into the row and becomes the amount proposed.
    Total->SetUnits(*valor + *juros);
    const std::optional<int64_t> total = ConfereTotal(this, {*valor, *juros}, Juros);
    if (!total) return;
    SetRowAmount("Total", *total);
    SetRowAmount("ValorPago", *total);
    Total->SetUnits(*total);
    ValorPago->SetUnits(*total);
    // An adjustment of -12000 on 10000 gives -2000. Row and boxes already hold that total here,
    // and the focus goes back to the adjustment so that it can be corrected.
    if (*total < 0) {
        app::shell::TDM::Instance()->MyMessage(
            QString::fromUtf8("O valor do desconto não pode ser superior ao valor da conta."), "OK", DialogType::Error,
            this);
        Juros->setFocus();
    }
}

void TEntrySettlementForm::ValorPagoExit() {
    if (!EmAlteracao()) return;
    const std::optional<int64_t> valor = ValorDaConta(), juros = Juros->Units(), paid = ValorPago->Units();
    if (!valor || !juros || !paid) return;
    // A total past the ceiling is the adjustment's to correct; its refusal names it.
    const std::optional<int64_t> total = TotalCents({*valor, *juros});
    if (!total) return;
    // Zero up to the total is accepted. With a total of 9500, a payment of 4000 stays as a partial
    // settlement, while 9600 or -1 is replaced by 9500.
    if (*paid > *total || *paid < 0) {
        app::shell::TDM::Instance()->MyMessage(kind.amountInvalid, "OK", DialogType::Error, this);
        SetRowAmount("ValorPago", *total);
        ValorPago->SetUnits(*total);
    }
}

std::vector<std::pair<std::string, platform::TVariant>> TEntrySettlementForm::Pagina() {
    std::vector<std::pair<std::string, platform::TVariant>> page;
    try {
        // What the controls still hold must reach the row first, or the copy would miss the latest
        // typing.
        if (ClientDS1->State() == platform::TDataSetState::dsEdit) ClientDS1->UpdateRecord();
        platform::TFields& fields = ClientDS1->Fields();
        for (int i = 0; i < fields.Count(); ++i) page.emplace_back(fields[i]->FieldName(), fields[i]->Value());
    } catch (...) {
        // A page that cannot be read is not put back; the list shows the stored row.
    }
    return page;
}

void TEntrySettlementForm::RestauraPagina(const std::vector<std::pair<std::string, platform::TVariant>>& page) {
    try {
        // The move comes before the edit, because the values are set on whichever row is current.
        IrPara(vPonteiro);
        if (ClientDS1->State() != platform::TDataSetState::dsEdit) ClientDS1->Edit();
        for (const auto& [name, value] : page) ClientDS1->FieldByName(name)->SetValue(value);
    } catch (...) {
        // The row is gone from the list: show the list again.
        BotaoFiltrarClick();
        return;
    }
    Quitacao->Edit()->setFocus();
}

void TEntrySettlementForm::BotaoOKClick() {
    app::shell::TDM& dm = *app::shell::TDM::Instance();
    // An untouched page means there is nothing to settle: back to the list, with no checks and no
    // write.
    if (PageValues() == taken_) {
        PageControl1->setCurrentWidget(TabSheet1);
        return;
    }
    const std::optional<SettlementValues> values = Values();
    if (!values) return;
    const SettlementValues& v = *values;
    if (auto problem = CheckSettlement(kind, v)) {
        dm.MyMessage(problem->message, "OK", DialogType::Error, this);
        // The order must match SettlementControl, whose value is the index: Juros is 1 and picks
        // the second control. A new enumerator needs its control at the same place here.
        QWidget* controls[] = {Quitacao->Edit(), Juros, ValorPago, NumPlano, NumBanco, frNome};
        controls[int(problem->control)]->setFocus();
        return;
    }
    if (dm.MyMessage(SettlementQuestion(v), "YesNo", DialogType::Confirmation, this) == platform::ui::kResultNo) {
        Quitacao->Edit()->setFocus();
        return;
    }
    // What the receipt shows, taken before the list is read again.
    const QDate receiptDate = v.quitacao;
    const QString receiptReferente = v.historico, receiptName = NumParte->currentText(),
                  receiptDocument = Documento->text();
    const double receiptValue = FromCents(v.valorPago);
    // Copied before the write, since a failed settlement cancels the pending changes and with them
    // what was typed.
    const std::vector<std::pair<std::string, platform::TVariant>> page = Pagina();
    switch (ApplySettlement(dm, kind, *ClientDS1, v)) {
        case SettleOutcome::Settled:
            break;
        case SettleOutcome::NoLongerOpen:
            dm.MyMessage(NoLongerOpenMessage(), "OK", DialogType::Error, this);
            // The typed values are not put back here: the row can no longer be settled, so the
            // list is read again.
            BotaoFiltrarClick();
            return;
        case SettleOutcome::Failed:
            dm.MyMessage(QString::fromUtf8("Ocorreu um erro na gravação dos dados. Tente novamente."), "OK",
                         DialogType::Error, this);
            // Nothing was stored; the page keeps what the user typed, for another try.
            RestauraPagina(page);
            return;
    }
    // The receipt question already announces the success, so the plain message is shown only when
    // no receipt is offered. The receipt carries the amount paid, not the total: 40.00 for a
    // payment of 4000 cents on 9500.
    if (kind.receivable && dm.vEmiteRecibo) {
        if (dm.MyMessage(QString::fromUtf8("Quitação efetuada com sucesso.\rDeseja imprimir um recibo ?"), "YesNo",
                         DialogType::Confirmation, this) == platform::ui::kResultYes)
            app::reports::EmiteRecibo(dm, receiptDate, receiptReferente, receiptValue, receiptName, receiptDocument,
                                      this);
    } else {
        dm.MyMessage(QString::fromUtf8("Quitação efetuada com sucesso."), "OK", DialogType::Information, this);
    }
    BotaoFiltrarClick();
}

}  // namespace app::entries
