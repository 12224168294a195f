/*
 * Adds new receivables or payables, one at a time or as a series of instalments. FormActivate
 * opens the dataset and NovoRegistro appends the row that the bound controls fill. BotaoOKClick
 * runs the checks, posts that first row and hands it to SaveSeries together with the instalment
 * count and interval; then it starts a fresh row or, if the series fails, brings the first one
 * back. The checks leave the amount in vValor, and the replication dialog leaves its answers in
 * vParcelas and vPeriodic, so both must have run before the row is written.
 */
#include "app/entries/inclusion/inclusion_form.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/entries/common/entry_fields.h"
#include "app/entries/common/entry_values.h"
#include "app/entries/common/money.h"
#include "app/shell/data/data_module.h"
#include "app/shell/utilities/utilities.h"
#include "engine/components/query/query.h"
#include "platform/dataset/clientdataset/client_dataset.h"
#include "platform/ui/binding/field_binding.h"
#include "platform/ui/keys/focus_order.h"
#include "platform/ui/message/message_service.h"
#include "platform/ui/seams/seams.h"

namespace app::entries {
namespace {
using platform::ui::DialogType;
// The caption for a single entry, put back whenever a series is given up; it is UTF-8 and needs
// fromUtf8 at each use.
const char* const kSingle = "Lançamento automático para mais de uma parcela";
}  // namespace

// ---- "Replicar Contas" --------------------------------------------------------------------------

TForm201::TForm201(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Replicar Contas");
    platform::ui::KeepShownSize(*this);
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    auto* layout = new QVBoxLayout(this);
    auto* count = new QGroupBox(QString::fromUtf8(" Qtd. Parcelas "), this);
    auto* countLayout = new QHBoxLayout(count);
    frParcelas = new QSpinBox(count);
    frParcelas->setObjectName("frParcelas");
    // Up to 999, so that the count fits the three digits of "001/999" and the 7 characters of the
    // instalment field.
    frParcelas->setRange(1, 999);
    frParcelas->setValue(1);
    countLayout->addWidget(frParcelas);
    layout->addWidget(count);
    RadioGroup1 = new QGroupBox(" Periodicidade ", this);
    RadioGroup1->setObjectName("RadioGroup1");
    auto* radios = new QHBoxLayout(RadioGroup1);
    Mensal = new QRadioButton("Mensal", RadioGroup1);
    NoDeDias = new QRadioButton("No. de Dias", RadioGroup1);
    Mensal->setChecked(true);
    radios->addWidget(Mensal);
    radios->addWidget(NoDeDias);
    layout->addWidget(RadioGroup1);
    GroupBoxDias = new QGroupBox(" Periodicidade (em dias) ", this);
    auto* daysLayout = new QHBoxLayout(GroupBoxDias);
    frPeriodic = new QSpinBox(GroupBoxDias);
    frPeriodic->setObjectName("frPeriodic");
    frPeriodic->setRange(1, 999);
    frPeriodic->setValue(30);
    daysLayout->addWidget(frPeriodic);
    // Monthly is the initial choice, so the number of days stays hidden until the other button is
    // clicked.
    GroupBoxDias->hide();
    layout->addWidget(GroupBoxDias);
    BotaoOK = new QPushButton("OK", this);
    BotaoOK->setObjectName("BotaoOK");
    layout->addWidget(BotaoOK);
    // Connected to clicked, which setChecked does not emit: the handler answers the user and not
    // the initial choice above.
    connect(Mensal, &QRadioButton::clicked, this, [this] { RadioGroup1Click(); });
    connect(NoDeDias, &QRadioButton::clicked, this, [this] { RadioGroup1Click(); });
    connect(BotaoOK, &QPushButton::clicked, this, [this] { BotaoOKClick(); });
    frParcelas->setFocus();
}

// The focus moves to what is left to do: the number of days when it applies, otherwise the OK
// button.
void TForm201::RadioGroup1Click() {
    GroupBoxDias->setVisible(NoDeDias->isChecked());
    (NoDeDias->isChecked() ? static_cast<QWidget*>(frPeriodic) : BotaoOK)->setFocus();
}

// ---- The inclusion form -------------------------------------------------------------------------

TEntryInclusionForm::TEntryInclusionForm(const EntryKind& k, QWidget* parent) : TForm940(parent), kind(k) {
    setWindowTitle(kind.receivable ? QString::fromUtf8("Inclusão de Contas a Receber")
                                   : QString::fromUtf8("Inclusão de Contas a Pagar"));
    // Names come out as "T06_VALOR" or "T07_VALOR" by kind; they serve both as object name and as
    // bound column.
    auto column = [&](const char* name) { return kind.Column(name); };
    // The template's name row becomes the history row, below the entry's own controls.
    EntryFields fields(this, GroupBox1, Label3, frNome);
    fields.Calc(Valor, column("VALOR"), "Valor");
    fields.Date(Emissao, column("EMISSAO"), QString::fromUtf8("Data da Emissão"));
    fields.Date(Vencimento, column("VENCIMENTO"), "Vencimento");
    fields.Documento(Documento, column("DOCUMENTO"));
    fields.Parcela(Parcela, column("PARCELA"));
    fields.Lookup(NumParte, kind.partyColumn.toUpper(), kind.partyLabel, kind.partyKey.toUpper(), 11);
    fields.Lookup(NumPlano, column("NUMPLANO"), "Plano de Contas", "T10_NUMPLANO", 9);
    // Takes the next free row, so it must follow the entry's own fields and precede the check box.
    fields.Historico(column("HISTORICO"));
    CheckBox1 = new QCheckBox(QString::fromUtf8(kSingle), GroupBox1);
    CheckBox1->setObjectName("CheckBox1");
    // Out of the typing order that Enter follows, but Tab reaches it and Space ticks it; a click
    // leaves the focus where it was.
    CheckBox1->setFocusPolicy(Qt::TabFocus);
    platform::ui::SetTabOnly(CheckBox1);
    CheckBox1->setStyleSheet("color: red; font-weight: bold;");
    fields.Span(CheckBox1);
    // The entry number's control comes from the template, so it is bound here and not through the
    // builder.
    Bind(frNumero, column("NUMTITULO").toStdString());
    OnExit(NumPlano, [this] { NumPlanoExit(); });
    connect(CheckBox1, &QCheckBox::clicked, this, [this] { CheckBox1Click(); });
    // Focus given to the form itself lands on the amount, the first field to fill.
    setFocusProxy(Valor);
}

// Runs at each activation. The combos are filled again every time, so newly registered parties and
// accounts can show up, but the dataset is opened just once.
void TEntryInclusionForm::FormActivate() {
    app::shell::TDM* dm = app::shell::TDM::Instance();
    if (!dm || !dm->vProgramaAberto) return;
    dm->PreencheDBlookup(*NumPlano, "T10_PLAN", kind.accountInclusionMode);
    dm->PreencheDBlookup(*NumParte, kind.partyTable, partyMode);
    // Coming back to a form already open must not append again: the row being typed stays as it
    // is.
    if (ClientDS1->Active()) {
        frNome->setFocus();
        return;
    }
    vCampoChave = kind.Column("NumTitulo");
    if (!dm->AbreTabela(*ClientDS1, SqlInsercao(), true))
        dm->MyMessage(QString::fromUtf8("Ocorreu um erro na leitura dos dados. Tente novamente."), "OK",
                      DialogType::Error, this);
    // Also reached after a failed opening; NovoRegistro returns at once while the dataset is
    // inactive.
    NovoRegistro();
}

// Asks for number -1 to open the dataset with the table's columns and no stored rows, ready for
// Append.
QString TEntryInclusionForm::SqlInsercao() const {
    return "Select * From " + kind.table + "   Where " + kind.Column("Exclusao") + " is Null and " +
           kind.Column("NumTitulo") + " = -1";
}

void TEntryInclusionForm::ResetCheckBox() {
    CheckBox1->setChecked(false);
    CheckBox1->setText(QString::fromUtf8(kSingle));
    CheckBox1->show();
}

// Appends before writing the defaults, since they belong to the new row. It is called on opening,
// after a successful inclusion and after a cancellation.
void TEntryInclusionForm::NovoRegistro() {
    try {
        if (!ClientDS1->Active()) return;
        ClientDS1->Append();
        ResetCheckBox();
        // Without this the instalment count of the previous entry would carry over to the next
        // one.
        vParcelas = 1;
        platform::TDateTime today = 0;
        platform::ui::ValueOfDate(platform::ui::Today(), today);
        ClientDS1->FieldByName(kind.Column("Emissao").toStdString())->SetAsDateTime(today);
        ClientDS1->FieldByName(kind.Column("Parcela").toStdString())->SetAsString("001/001");
    } catch (...) {
        // The new row keeps its defaults; saving checks every value anyway.
    }
    Valor->setFocus();
}

// Ticking the box asks for the series; unticking it goes back to one instalment, because both
// values are reset before the box is read.
void TEntryInclusionForm::CheckBox1Click() {
    vParcelas = 1;
    vPeriodic = 0;
    if (CheckBox1->isChecked()) {
        TForm201 dialog(this);
        platform::ui::RunModal(dialog);
        // The values are read however the dialog was closed; left at the initial 1, the entry
        // stays single.
        vParcelas = dialog.frParcelas->value();
        // An interval of 0 days stands for monthly instalments.
        vPeriodic = dialog.NoDeDias->isChecked() ? dialog.frPeriodic->value() : 0;
    }
    // The box keeps its width whatever the caption says: a shorter one must not narrow the group
    // and its combos.
    CheckBox1->setMinimumWidth(std::max(CheckBox1->minimumWidth(), CheckBox1->width()));
    if (vParcelas > 1) {
        // Padded to three digits: 12 becomes "012", and the instalment field shows "001/012".
        const QString count = QString("%1").arg(vParcelas, 3, 10, QChar('0'));
        CheckBox1->setText(QString::fromUtf8("Lançamento múltiplo (") + count + ") parcelas.");
        Parcela->setText("001/" + count);
    } else {
        // A count of 1 is no series, so the tick is taken back even if the user has just set it.
        CheckBox1->setChecked(false);
        CheckBox1->setText(QString::fromUtf8(kSingle));
    }
}

// Copies the note of the chosen account into the history, replacing what was there, even when the
// note is empty. An account that is not chosen or not found leaves the history alone.
void TEntryInclusionForm::NumPlanoExit() {
    app::shell::TDM* dm = app::shell::TDM::Instance();
    platform::TClientDataSet* accounts = dm ? dm->LookupDataSet(kind.receivable ? 7 : 8) : nullptr;
    if (!accounts || !accounts->Active() || NumPlano->Key() < 0 || !ClientDS1->Active()) return;
    try {
        if (!accounts->Locate("T10_NumPlano", platform::TVariant(int32_t(NumPlano->Key())), 0)) return;
        const std::string obs = accounts->FieldByName("T10_Obs")->AsString();
        // The control takes the text converted for display, while the field below takes it as the
        // table stores it.
        frNome->setText(app::shell::FromTable(obs));
        // A field can be written only while the row is being edited or inserted; a row in browse
        // state is switched to editing first.
        if (ClientDS1->State() == platform::TDataSetState::dsBrowse) ClientDS1->Edit();
        ClientDS1->FieldByName(kind.Column("Historico").toStdString())->SetAsString(obs);
    } catch (...) {
        // Without the account's note the history stays as typed.
    }
}

// Checks in a fixed order, stopping at the first failure, which has then been told and has the
// focus. Nothing is written to the dataset here.
bool TEntryInclusionForm::ConfereLancamento() {
    app::shell::TDM& dm = *app::shell::TDM::Instance();
    const std::optional<int64_t> valor = LeValor(this, Valor);
    if (!valor) return false;
    // An empty amount reads as 0 and is refused here.
    if (*valor <= 0) return Falha(this, "O valor informado precisa ser maior que zero.", Valor);
    // Set before the hook below, so that an override can work with the amount, and kept for
    // BotaoOKClick to store.
    vValor = *valor;
    if (!ConfereAposValor()) return false;
    // Blank dates are caught first, so that they get their own message and not the one about the
    // year.
    if (Emissao->IsBlank()) return Falha(this, "A data da emissão precisa ser informada.", Emissao);
    if (Vencimento->IsBlank())
        return Falha(this, "A data do vencimento precisa ser informada.", Vencimento);
    const QDate emissao = Emissao->Date(), vencimento = Vencimento->Date();
    if (!ConfereAno(this, emissao, EntryDate::Emissao, Emissao) ||
        !ConfereAno(this, vencimento, EntryDate::Vencimento, Vencimento))
        return false;
    // A due date equal to the issue date is accepted.
    if (vencimento < emissao)
        return Falha(this, "A data do vencimento não pode ser anterior à emissão.", Emissao);
    if (!ConfereClassificacao(this, kind, NumParte, NumPlano, frNome)) return false;
    // The document is optional, and a repeated one is a question, not a refusal: the inclusion
    // goes on unless the user answers No.
    if (!app::shell::Trim(Documento->text()).isEmpty()) {
        // The new row has no number yet, so -1 leaves no entry out of the search.
        const bool used = DocumentoEmUso(dm, kind, Documento->text(), -1);
        if (used &&
            dm.MyMessage(kind.duplicateDocument, "YesNo", DialogType::Confirmation, this) == platform::ui::kResultNo) {
            Documento->setFocus();
            return false;
        }
    }
    return true;
}

// Stores the entry in two steps: the first instalment is posted to the dataset, then SaveSeries
// applies it and adds the others. Success is told only after SaveSeries succeeds.
void TEntryInclusionForm::BotaoOKClick() {
    app::shell::TDM& dm = *app::shell::TDM::Instance();
    // Evaluated left to right: the extra checks wait for the common ones, and the confirmation
    // comes last, once the values have passed.
    if (!ConfereLancamento() || !ValidaExtras() || !ConfirmaInclusao()) return;
    const QDate emissao = Emissao->Date(), vencimento = Vencimento->Date();
    // The first instalment's values, which every later one repeats.
    FirstInstalment first;
    first.vencimento = vencimento;
    first.emissao = emissao;
    first.party = int(NumParte->Key());
    // Taken from the checked cents and not read again from the control: 1030 is stored as 10.30.
    first.valor = FromCents(vValor);
    first.documento = Documento->text();
    first.historico = frNome->text();
    first.plano = int(NumPlano->Key());
    // A series needs both the tick and a count above 1; otherwise one row is stored.
    const int count = CheckBox1->isChecked() && vParcelas > 1 ? vParcelas : 1;
    // In a series the first number is worked out from the count, whatever was typed; a single
    // entry keeps the typed text.
    const QString parcela = count > 1 ? ParcelText(1, count) : Parcela->text();
    try {
        platform::TClientDataSet& ds = *ClientDS1;
        if (ds.State() == platform::TDataSetState::dsBrowse) ds.Edit();
        if (count > 1) ds.FieldByName(kind.Column("Parcela").toStdString())->SetAsString(app::shell::ToTable(parcela));
        ds.FieldByName(kind.Column("Valor").toStdString())->SetAsFloat(first.valor);
        // The total starts equal to the amount, as the common form has no adjustment.
        ds.FieldByName(kind.Column("Total").toStdString())->SetAsFloat(first.valor);
        // Runs after the common columns and before Post, so what it sets goes into the same row.
        CompletaPrimeira(first, ds);
        ds.Post();
    } catch (...) {
        // A value the row refuses stays out of it; applying the changes next reports the failure.
    }
    bool firstApplied = false;
    // firstApplied comes back through the reference and tells the two failures apart: whether the
    // first instalment had already been applied when the series failed.
    if (!SaveSeries(dm, kind, *ClientDS1, first, count, vPeriodic, firstApplied)) {
        if (firstApplied) {
            // The series was rolled back with its first instalment: it comes back for another attempt.
            RestoreFirst(first, parcela);
            dm.MyMessage(QString::fromUtf8("Ocorreu um erro na gravação das parcelas."), "OK", DialogType::Error, this);
        } else {
            dm.MyMessage(QString::fromUtf8("Ocorreu um erro na gravação dos dados. Tente novamente."), "OK",
                         DialogType::Error, this);
        }
        frNome->setFocus();
        return;
    }
    dm.MyMessage(QString::fromUtf8("Inclusão efetuada com sucesso."), "OK", DialogType::Information, this);
    // Has its own try because the entry is already stored: a failed refresh must not look like a
    // failed inclusion.
    try {
        ClientDS1->Refresh();
    } catch (...) {
        // A list that cannot be read again keeps the rows it shows.
    }
    NovoRegistro();
}

// Reopens the dataset with its own command and types the first instalment into a new row. The row
// is not posted: it waits for the next OK, which checks it again and writes the amount and the
// total.
void TEntryInclusionForm::RestoreFirst(const FirstInstalment& first, const QString& parcela) {
    app::shell::TDM& dm = *app::shell::TDM::Instance();
    try {
        // The command text is held in the table's encoding and is converted back before being used
        // again.
        if (!dm.AbreTabela(*ClientDS1, app::shell::FromTable(ClientDS1->CommandText()), true)) return;
        platform::TClientDataSet& ds = *ClientDS1;
        ds.Append();
        auto field = [&](const char* column) { return ds.FieldByName(kind.Column(column).toStdString()); };
        platform::TDateTime day = 0;
        // A date that cannot be converted is skipped and leaves its column unset.
        if (platform::ui::ValueOfDate(first.vencimento, day)) field("Vencimento")->SetAsDateTime(day);
        if (platform::ui::ValueOfDate(first.emissao, day)) field("Emissao")->SetAsDateTime(day);
        ds.FieldByName(kind.partyColumn.toStdString())->SetAsInteger(first.party);
        field("Valor")->SetAsFloat(first.valor);
        // An empty document is left unset in the row, not written as an empty text.
        if (!first.documento.isEmpty()) field("Documento")->SetAsString(app::shell::ToTable(first.documento));
        field("Historico")->SetAsString(app::shell::ToTable(first.historico));
        field("NumPlano")->SetAsInteger(first.plano);
        field("Parcela")->SetAsString(app::shell::ToTable(parcela));
        platform::TClientDataSet& row = ds;
        // The hook works on a copy, so the captured values stay as they were.
        FirstInstalment again = first;
        CompletaPrimeira(again, row);
    } catch (...) {
        // The failure was told; the form then shows an empty row instead of the first instalment.
    }
}

// Cancelling drops the typed row but keeps the form open on a new one.
void TEntryInclusionForm::BotaoCancelaClick() {
    app::shell::TDM& dm = *app::shell::TDM::Instance();
    if (dm.MyMessage(QString::fromUtf8("Confirma o cancelamento da inclusão ?"), "YesNo", DialogType::Confirmation,
                     this) == platform::ui::kResultYes) {
        try {
            ClientDS1->Cancel();
        } catch (...) {
            // Dropping the pending change is best effort: none of it was stored.
        }
        // Runs even if Cancel failed, so the user gets a fresh row to type in where the dataset
        // allows it.
        NovoRegistro();
    } else {
        // Any answer but Yes keeps the row and what was typed.
        Valor->setFocus();
    }
}

}  // namespace app::entries
