#include "app/entries/inclusion/inclusion_form.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/entries/common/entry_values.h"
#include "app/entries/common/money.h"
#include "app/shell/data/data_module.h"
#include "app/shell/utilities/utilities.h"
#include "engine/components/query/query.h"
#include "platform/dataset/clientdataset/client_dataset.h"
#include "platform/ui/binding/field_binding.h"
#include "platform/ui/message/message_service.h"
#include "platform/ui/seams/seams.h"

namespace app::entries {
namespace {
using platform::ui::DialogType;
const char* const kSingle = "Lançamento automático para mais de uma parcela";
}  // namespace

// ---- "Replicar Contas" --------------------------------------------------------------------------

TForm201::TForm201(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Replicar Contas");
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    auto* layout = new QVBoxLayout(this);
    auto* count = new QGroupBox(QString::fromUtf8(" Qtd. Parcelas "), this);
    auto* countLayout = new QHBoxLayout(count);
    frParcelas = new QSpinBox(count);
    frParcelas->setObjectName("frParcelas");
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
    GroupBoxDias->hide();
    layout->addWidget(GroupBoxDias);
    BotaoOK = new QPushButton("OK", this);
    BotaoOK->setObjectName("BotaoOK");
    layout->addWidget(BotaoOK);
    connect(Mensal, &QRadioButton::clicked, this, [this] { RadioGroup1Click(); });
    connect(NoDeDias, &QRadioButton::clicked, this, [this] { RadioGroup1Click(); });
    connect(BotaoOK, &QPushButton::clicked, this, [this] { BotaoOKClick(); });
    frParcelas->setFocus();
}

void TForm201::RadioGroup1Click() {
    GroupBoxDias->setVisible(NoDeDias->isChecked());
    (NoDeDias->isChecked() ? static_cast<QWidget*>(frPeriodic) : BotaoOK)->setFocus();
}

// ---- The inclusion form -------------------------------------------------------------------------

TEntryInclusionForm::TEntryInclusionForm(const EntryKind& k, QWidget* parent) : TForm940(parent), kind(k) {
    setWindowTitle(kind.receivable ? QString::fromUtf8("Inclusão de Contas a Receber")
                                   : QString::fromUtf8("Inclusão de Contas a Pagar"));
    auto name = [&](QWidget* w, const char* column) { w->setObjectName(kind.prefix + "_" + column); };
    auto* grid = static_cast<QGridLayout*>(GroupBox1->layout());
    // The template's name row becomes the history row, below the entry's own controls.
    grid->removeWidget(Label3);
    grid->removeWidget(frNome);
    Valor = new platform::ui::CalcEdit(GroupBox1);
    name(Valor, "VALOR");
    Emissao = new platform::ui::DateEdit(GroupBox1);
    name(Emissao, "EMISSAO");
    Vencimento = new platform::ui::DateEdit(GroupBox1);
    name(Vencimento, "VENCIMENTO");
    Documento = new platform::ui::CaseEdit(platform::ui::LetterCase::Upper, 10, GroupBox1);
    name(Documento, "DOCUMENTO");
    Parcela = new QLineEdit(GroupBox1);
    Parcela->setMaxLength(7);
    name(Parcela, "PARCELA");
    NumParte = new platform::ui::LookupCombo(GroupBox1);
    NumParte->setObjectName(kind.partyColumn.toUpper());
    NumParte->setProperty("KeyField", kind.partyKey.toUpper());
    NumParte->setMaxVisibleItems(11);
    NumPlano = new platform::ui::LookupCombo(GroupBox1);
    name(NumPlano, "NUMPLANO");
    NumPlano->setProperty("KeyField", "T10_NUMPLANO");
    NumPlano->setMaxVisibleItems(9);
    NumPlano->installEventFilter(this);
    Label3->setText(QString::fromUtf8("Histórico"));
    frNome->setMaxLength(60);
    CheckBox1 = new QCheckBox(QString::fromUtf8(kSingle), GroupBox1);
    CheckBox1->setObjectName("CheckBox1");
    CheckBox1->setFocusPolicy(Qt::NoFocus);
    CheckBox1->setStyleSheet("color: red; font-weight: bold;");
    int row = 0;
    auto add = [&](const QString& label, QWidget* w) {
        grid->addWidget(new QLabel(label, GroupBox1), row, 0);
        grid->addWidget(w, row++, 1);
    };
    add("Valor", Valor);
    add(QString::fromUtf8("Data da Emissão"), Emissao);
    add("Vencimento", Vencimento);
    add("Documento", Documento);
    add("Parcela", Parcela);
    add(kind.partyLabel, NumParte);
    add("Plano de Contas", NumPlano);
    grid->addWidget(Label3, row, 0);
    grid->addWidget(frNome, row++, 1);
    grid->addWidget(CheckBox1, row++, 0, 1, 2);
    Bind(Valor, kind.Column("VALOR").toStdString());
    Bind(Emissao, kind.Column("EMISSAO").toStdString());
    Bind(Vencimento, kind.Column("VENCIMENTO").toStdString());
    Bind(Documento, kind.Column("DOCUMENTO").toStdString());
    Bind(Parcela, kind.Column("PARCELA").toStdString());
    Bind(NumParte, kind.partyColumn.toUpper().toStdString());
    Bind(NumPlano, kind.Column("NUMPLANO").toStdString());
    Bind(frNome, kind.Column("HISTORICO").toStdString());
    Bind(frNumero, kind.Column("NUMTITULO").toStdString());
    connect(CheckBox1, &QCheckBox::clicked, this, [this] { CheckBox1Click(); });
    setFocusProxy(Valor);
}

bool TEntryInclusionForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == NumPlano && event->type() == QEvent::FocusOut) NumPlanoExit();
    return TForm940::eventFilter(watched, event);
}

void TEntryInclusionForm::FormActivate() {
    app::shell::TDM* dm = app::shell::TDM::Instance();
    if (!dm || !dm->vProgramaAberto) return;
    dm->PreencheDBlookup(*NumPlano, "T10_PLAN", kind.accountInclusionMode);
    dm->PreencheDBlookup(*NumParte, kind.partyTable, partyMode);
    if (ClientDS1->Active()) {
        frNome->setFocus();
        return;
    }
    vCampoChave = kind.Column("NumTitulo");
    if (!dm->AbreTabela(*ClientDS1, SqlInsercao(), true))
        dm->MyMessage(QString::fromUtf8("Ocorreu um erro na leitura dos dados. Tente novamente."), "OK",
                      DialogType::Error, this);
    NovoRegistro();
}

QString TEntryInclusionForm::SqlInsercao() const {
    return "Select * From " + kind.table + "   Where " + kind.Column("Exclusao") + " is Null and " +
           kind.Column("NumTitulo") + " = -1";
}

void TEntryInclusionForm::ResetCheckBox() {
    CheckBox1->setChecked(false);
    CheckBox1->setText(QString::fromUtf8(kSingle));
    CheckBox1->show();
}

void TEntryInclusionForm::NovoRegistro() {
    try {
        if (!ClientDS1->Active()) return;
        ClientDS1->Append();
        ResetCheckBox();
        vParcelas = 1;
        platform::TDateTime today = 0;
        platform::ui::ValueOfDate(platform::ui::Today(), today);
        ClientDS1->FieldByName(kind.Column("Emissao").toStdString())->SetAsDateTime(today);
        ClientDS1->FieldByName(kind.Column("Parcela").toStdString())->SetAsString("001/001");
    } catch (...) {
    }
    Valor->setFocus();
}

void TEntryInclusionForm::CheckBox1Click() {
    vParcelas = 1;
    vPeriodic = 0;
    if (CheckBox1->isChecked()) {
        TForm201 dialog(this);
        platform::ui::RunModal(dialog);
        vParcelas = dialog.frParcelas->value();
        vPeriodic = dialog.NoDeDias->isChecked() ? dialog.frPeriodic->value() : 0;
    }
    if (vParcelas > 1) {
        const QString count = QString("%1").arg(vParcelas, 3, 10, QChar('0'));
        CheckBox1->setText(QString::fromUtf8("Lançamento múltiplo (") + count + ") parcelas.");
        Parcela->setText("001/" + count);
    } else {
        CheckBox1->setChecked(false);
        CheckBox1->setText(QString::fromUtf8(kSingle));
    }
}

void TEntryInclusionForm::NumPlanoExit() {
    app::shell::TDM* dm = app::shell::TDM::Instance();
    platform::TClientDataSet* accounts = dm ? dm->LookupDataSet(kind.receivable ? 7 : 8) : nullptr;
    if (!accounts || !accounts->Active() || NumPlano->Key() < 0 || !ClientDS1->Active()) return;
    try {
        if (!accounts->Locate("T10_NumPlano", platform::TVariant(int32_t(NumPlano->Key())), 0)) return;
        const std::string obs = accounts->FieldByName("T10_Obs")->AsString();
        frNome->setText(app::shell::FromTable(obs));
        if (ClientDS1->State() == platform::TDataSetState::dsBrowse) ClientDS1->Edit();
        ClientDS1->FieldByName(kind.Column("Historico").toStdString())->SetAsString(obs);
    } catch (...) {
    }
}

bool TEntryInclusionForm::ConfereLancamento() {
    app::shell::TDM& dm = *app::shell::TDM::Instance();
    auto fail = [&](const QString& text, QWidget* control) {
        dm.MyMessage(text, "OK", DialogType::Error, this);
        control->setFocus();
        return false;
    };
    if (ToCents(Valor->Value()) <= 0) return fail(QString::fromUtf8("O valor informado precisa ser maior que zero."), Valor);
    if (!ConfereAposValor()) return false;
    if (Emissao->IsBlank()) return fail(QString::fromUtf8("A data da emissão precisa ser informada."), Emissao);
    if (Vencimento->IsBlank())
        return fail(QString::fromUtf8("A data do vencimento precisa ser informada."), Vencimento);
    const QDate emissao = Emissao->Date(), vencimento = Vencimento->Date();
    if (!emissao.isValid() || emissao < kFirstDay)
        return fail(QString::fromUtf8("A data da emissão não pode ser anterior ao ano de 2001."), Emissao);
    if (!vencimento.isValid() || vencimento < kFirstDay)
        return fail(QString::fromUtf8("A data de vencimento não pode ser anterior ao ano de 2001."), Vencimento);
    if (vencimento < emissao)
        return fail(QString::fromUtf8("A data do vencimento não pode ser anterior à emissão."), Emissao);
    if (NumParte->currentText().isEmpty() || NumParte->Key() < 0) return fail(kind.partyMissing, NumParte);
    if (NumPlano->currentText().isEmpty() || NumPlano->Key() < 0)
        return fail(QString::fromUtf8("É necessário a escolha da conta do plano de contas."), NumPlano);
    if (app::shell::Trim(frNome->text()).isEmpty())
        return fail(QString::fromUtf8("É necessário informar o histórico do lançamento."), frNome);
    if (!app::shell::Trim(Documento->text()).isEmpty()) {
        const bool used = DocumentoEmUso(dm, kind, Documento->text(), -1);
        if (used &&
            dm.MyMessage(kind.duplicateDocument, "YesNo", DialogType::Confirmation, this) == platform::ui::kResultNo) {
            Documento->setFocus();
            return false;
        }
    }
    return true;
}

void TEntryInclusionForm::BotaoOKClick() {
    app::shell::TDM& dm = *app::shell::TDM::Instance();
    if (!ConfereLancamento() || !ValidaExtras() || !ConfirmaInclusao()) return;
    const double value = Valor->Value();
    const QDate emissao = Emissao->Date(), vencimento = Vencimento->Date();
    // The first instalment's values, which every later one repeats.
    FirstInstalment first;
    first.vencimento = vencimento;
    first.emissao = emissao;
    first.party = int(NumParte->Key());
    first.valor = RoundCents(value);
    first.documento = Documento->text();
    first.historico = frNome->text();
    first.plano = int(NumPlano->Key());
    const int count = CheckBox1->isChecked() && vParcelas > 1 ? vParcelas : 1;
    const QString parcela = count > 1 ? ParcelText(1, count) : Parcela->text();
    try {
        platform::TClientDataSet& ds = *ClientDS1;
        if (ds.State() == platform::TDataSetState::dsBrowse) ds.Edit();
        if (count > 1) ds.FieldByName(kind.Column("Parcela").toStdString())->SetAsString(app::shell::ToTable(parcela));
        ds.FieldByName(kind.Column("Valor").toStdString())->SetAsFloat(first.valor);
        ds.FieldByName(kind.Column("Total").toStdString())->SetAsFloat(first.valor);
        CompletaPrimeira(first, ds);
        ds.Post();
    } catch (...) {
    }
    bool firstApplied = false;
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
    try {
        ClientDS1->Refresh();
    } catch (...) {
    }
    NovoRegistro();
}

void TEntryInclusionForm::RestoreFirst(const FirstInstalment& first, const QString& parcela) {
    app::shell::TDM& dm = *app::shell::TDM::Instance();
    try {
        if (!dm.AbreTabela(*ClientDS1, app::shell::FromTable(ClientDS1->CommandText()), true)) return;
        platform::TClientDataSet& ds = *ClientDS1;
        ds.Append();
        auto field = [&](const char* column) { return ds.FieldByName(kind.Column(column).toStdString()); };
        platform::TDateTime day = 0;
        if (platform::ui::ValueOfDate(first.vencimento, day)) field("Vencimento")->SetAsDateTime(day);
        if (platform::ui::ValueOfDate(first.emissao, day)) field("Emissao")->SetAsDateTime(day);
        ds.FieldByName(kind.partyColumn.toStdString())->SetAsInteger(first.party);
        field("Valor")->SetAsFloat(first.valor);
        if (!first.documento.isEmpty()) field("Documento")->SetAsString(app::shell::ToTable(first.documento));
        field("Historico")->SetAsString(app::shell::ToTable(first.historico));
        field("NumPlano")->SetAsInteger(first.plano);
        field("Parcela")->SetAsString(app::shell::ToTable(parcela));
        platform::TClientDataSet& row = ds;
        FirstInstalment again = first;
        CompletaPrimeira(again, row);
    } catch (...) {
    }
}

void TEntryInclusionForm::BotaoCancelaClick() {
    app::shell::TDM& dm = *app::shell::TDM::Instance();
    if (dm.MyMessage(QString::fromUtf8("Confirma o cancelamento da inclusão ?"), "YesNo", DialogType::Confirmation,
                     this) == platform::ui::kResultYes) {
        try {
            ClientDS1->Cancel();
        } catch (...) {
        }
        NovoRegistro();
    } else {
        Valor->setFocus();
    }
}

}  // namespace app::entries
