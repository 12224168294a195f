#include "app/entries/born_settled/born_settled_form.h"

#include <QGridLayout>

#include "app/entries/common/entry_fields.h"
#include "app/entries/common/entry_values.h"
#include "app/entries/common/money.h"
#include "app/reports/receipt/receipt.h"
#include "app/shell/data/data_module.h"
#include "app/shell/utilities/utilities.h"
#include "platform/dataset/clientdataset/client_dataset.h"
#include "platform/ui/binding/field_binding.h"
#include "platform/ui/message/message_service.h"
#include "platform/ui/seams/seams.h"

namespace app::entries {
namespace {
using platform::ui::DialogType;
const char* const kDiscountAboveValue = "O valor do desconto não pode ser superior ao valor da conta.";
}  // namespace

TEntryBornSettledForm::TEntryBornSettledForm(const EntryKind& k, QWidget* parent) : TEntryInclusionForm(k, parent) {
    setWindowTitle(QString::fromUtf8(kind.receivable ? "Inclusão de Contas a Receber - à Vista"
                                                     : "Inclusão de Contas a Pagar - à Vista"));
    CheckBox1->hide();
    GroupBox3 = new QGroupBox(GroupBox1);
    GroupBox3->setObjectName("GroupBox3");
    new QGridLayout(GroupBox3);
    auto column = [&](const char* name) { return kind.Column(name); };
    EntryFields fields(this, GroupBox3);
    fields.Calc(Juros, column("JUROS"), QString::fromUtf8("Desconto/Acréscimo"));
    fields.Calc(Total, column("TOTAL"), "Total");
    fields.Lookup(NumBanco, column("NUMBANCO"), QString::fromUtf8("Conta Bancária / Caixa"), "T08_NUMBANCO");
    fields.Date(Quitacao, column("QUITACAO"), QString::fromUtf8("Data da Quitação"));
    if (!kind.receivable) fields.Cheque(Cheque, "T07_Cheque");
    // The total follows the value and the adjustment.
    platform::ui::MakeDisplayOnly(Total);
    auto* outer = static_cast<QGridLayout*>(GroupBox1->layout());
    outer->addWidget(GroupBox3, outer->rowCount(), 0, 1, 2);
    OnExit(Juros, [this] { JurosExit(); });
    OnExit(Valor, [this] { ValorExit(); });
}

void TEntryBornSettledForm::FormActivate() {
    app::shell::TDM* dm = app::shell::TDM::Instance();
    if (!dm || !dm->vProgramaAberto) return;
    dm->PreencheDBlookup(*NumBanco, "T08_BANC", QString::fromUtf8("Inclusão"));
    TEntryInclusionForm::FormActivate();
}

QString TEntryBornSettledForm::SqlInsercao() const {
    if (kind.receivable) return TEntryInclusionForm::SqlInsercao();
    return "Select * From T07_APAG    Where T07_Exclusao is Null  and T07_ChequePre = False and T07_NumTitulo = -1";
}

void TEntryBornSettledForm::NovoRegistro() {
    TEntryInclusionForm::NovoRegistro();
    CheckBox1->hide();
    try {
        if (!ClientDS1->Active()) return;
        platform::TDateTime today = 0;
        platform::ui::ValueOfDate(platform::ui::Today(), today);
        ClientDS1->FieldByName(kind.Column("Juros").toStdString())->SetAsFloat(0);
        ClientDS1->FieldByName(kind.Column("Quitacao").toStdString())->SetAsDateTime(today);
        if (Cheque) ClientDS1->FieldByName("T07_Cheque")->SetAsInteger(0);
    } catch (...) {
        // The new row keeps its defaults; saving checks every value anyway.
    }
    // A new receivable shows no bank; a new payable has none either.
    if (kind.receivable) NumBanco->SetKey(0);
    Valor->setFocus();
}

void TEntryBornSettledForm::TotalExit(platform::ui::CalcEdit* left) {
    const std::optional<int64_t> valor = Valor->Units(), juros = Juros->Units();
    if (!valor || !juros) return;  // the field holding no amount says so itself
    // The box follows the value and the adjustment to the cent whatever its size; only a total
    // the program holds goes into the row.
    Total->SetUnits(*valor + *juros);
    const std::optional<int64_t> total = TotalCents({*valor, *juros});
    if (total) {
        try {
            if (ClientDS1->Active()) {
                if (ClientDS1->State() == platform::TDataSetState::dsBrowse) ClientDS1->Edit();
                ClientDS1->FieldByName(kind.Column("Total").toStdString())->SetAsFloat(FromCents(*total));
            }
        } catch (...) {
            // The total is shown either way; the row gets it again when it is saved.
        }
        Total->SetUnits(*total);
    }
    // A payable's value only moves the figure shown: its checks run on leaving the adjustment.
    if (left == Valor && !kind.receivable) return;
    if (!total) return void(ConfereTotal(this, {*valor, *juros}, left));
    if (*total < 0) {
        app::shell::TDM::Instance()->MyMessage(QString::fromUtf8(kDiscountAboveValue), "OK", DialogType::Error, this);
        Juros->setFocus();
    }
}

bool TEntryBornSettledForm::ConfereAposValor() {
    const std::optional<int64_t> juros = LeValor(this, Juros);
    if (!juros) return false;
    if (vValor + *juros <= 0) return Falha(this, kDiscountAboveValue, Juros);
    // Past the ceiling, the adjustment is what pushes the total there (the value alone is within it).
    const std::optional<int64_t> total = ConfereTotal(this, {vValor, *juros}, Juros);
    if (!total) return false;
    vJuros = *juros;
    vTotal = *total;
    return true;
}

void TEntryBornSettledForm::BotaoOKClick() {
    app::shell::TDM& dm = *app::shell::TDM::Instance();
    if (!ConfereLancamento()) return;
    if (NumBanco->currentText().isEmpty() || NumBanco->Key() <= 0)
        return void(Falha(this, "É necessário a escolha do banco.", NumBanco));
    if (Quitacao->IsBlank()) return void(Falha(this, "A data da quitação precisa ser informada.", Quitacao));
    const QDate quitacao = Quitacao->Date();
    if (!ConfereAno(this, quitacao, EntryDate::Quitacao, Quitacao)) return;
    if (Emissao->Date() > quitacao)
        return void(Falha(this, "A data da quitação não pode ser anterior à emissão.", Quitacao));
    if (dm.MyMessage(QString::fromUtf8("Confirma a quitação da conta ?"), "YesNo", DialogType::Confirmation, this) ==
        platform::ui::kResultNo) {
        frNome->setFocus();
        return;
    }
    // What the receipt shows, kept before the row is posted.
    const QDate receiptDate = Emissao->Date();
    const QString receiptReferente = frNome->text(), receiptName = NumParte->currentText(),
                  receiptDocument = Documento->text();
    const int64_t total = vTotal;
    try {
        platform::TClientDataSet& ds = *ClientDS1;
        if (ds.State() == platform::TDataSetState::dsBrowse) ds.Edit();
        ds.FieldByName(kind.Column("Valor").toStdString())->SetAsFloat(FromCents(vValor));
        ds.FieldByName(kind.Column("Juros").toStdString())->SetAsFloat(FromCents(vJuros));
        ds.FieldByName(kind.Column("Total").toStdString())->SetAsFloat(FromCents(total));
        ds.FieldByName(kind.Column("ValorPago").toStdString())->SetAsFloat(FromCents(total));
        ds.Post();
    } catch (...) {
        // A value the row refuses stays out of it; applying the changes next reports the failure.
    }
    int errors = 1;
    try {
        errors = ClientDS1->ApplyUpdates(0);
    } catch (...) {
        // An exception is a failed write: errors stays above zero and the failure is told.
    }
    if (errors >= 1) {
        dm.MyMessage(QString::fromUtf8("Ocorreu um erro na gravação dos dados. Tente novamente."), "OK",
                     DialogType::Error, this);
        frNome->setFocus();
        return;
    }
    if (kind.receivable && dm.vEmiteRecibo) {
        if (dm.MyMessage(QString::fromUtf8("Inclusão efetuada com sucesso.\rDeseja imprimir um recibo ?"), "YesNo",
                         DialogType::Confirmation, this) == platform::ui::kResultYes)
            app::reports::EmiteRecibo(dm, receiptDate, receiptReferente, FromCents(total), receiptName,
                                      receiptDocument, this);
    } else {
        dm.MyMessage(QString::fromUtf8("Inclusão efetuada com sucesso."), "OK", DialogType::Information, this);
    }
    try {
        ClientDS1->Refresh();
    } catch (...) {
        // A list that cannot be read again keeps the rows it shows.
    }
    NovoRegistro();
}

}  // namespace app::entries
