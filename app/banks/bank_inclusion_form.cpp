#include "app/banks/bank_inclusion_form.h"

#include <QGridLayout>
#include <stdexcept>

#include "app/banks/opening_balance.h"
#include "app/entries/common/entry_fields.h"
#include "app/entries/common/money.h"
#include "app/registers/common/party_steps.h"
#include "app/shell/data/data_module.h"
#include "app/shell/utilities/utilities.h"
#include "platform/dataset/clientdataset/client_dataset.h"
#include "platform/dataset/provider/dataset_provider.h"
#include "platform/ui/seams/seams.h"

namespace app::banks {
namespace {
using platform::ui::DialogType;
}  // namespace

TForm150::TForm150(QWidget* parent) : TForm940(parent) {
    setWindowTitle(QString::fromUtf8("Inclusão de Contas Bancárias"));
    Label3->setText(QString::fromUtf8("Nome do Banco e Número da Conta"));
    frNome->setMaxLength(40);
    platform::ui::SetLetterCase(*frNome, platform::ui::LetterCase::Upper);
    auto* grid = static_cast<QGridLayout*>(GroupBox1->layout());
    frAgencia = new platform::ui::CaseEdit(platform::ui::LetterCase::Upper, 10, GroupBox1);
    frAgencia->setObjectName("frAgencia");
    T08_Saldo = new platform::ui::CalcEdit(GroupBox1);
    T08_Saldo->setObjectName("T08_Saldo");
    T08_Data = new platform::ui::DateEdit(GroupBox1);
    T08_Data->setObjectName("T08_Data");
    grid->addWidget(new QLabel(QString::fromUtf8("Agência"), GroupBox1), 1, 0);
    grid->addWidget(frAgencia, 1, 1);
    grid->addWidget(new QLabel("Saldo Inicial", GroupBox1), 2, 0);
    grid->addWidget(T08_Saldo, 2, 1);
    grid->addWidget(new QLabel("Data", GroupBox1), 3, 0);
    grid->addWidget(T08_Data, 3, 1);
    Bind(frNome, "T08_BANCO");
    Bind(frAgencia, "T08_AGENCIA");
    Bind(frNumero, "T08_NUMBANCO");
    // A failed update reaches the caller as an exception carrying the update's message.
    DSprovider1->OnUpdateError = [](platform::EUpdateError& error, platform::TUpdateKind,
                                    platform::TResolverResponse&) { throw std::runtime_error(error.what()); };
}

void TForm150::FormActivate() {
    app::shell::TDM* dm = app::shell::TDM::Instance();
    if (!dm || !dm->vProgramaAberto) return;
    if (!ClientDS1->Active()) {
        vCampoChave = "T08_NumBanco";
        if (!dm->AbreTabela(*ClientDS1, "Select * From T08_BANC   Where T08_Exclusao is Null and T08_NumBanco = -1 ",
                            true))
            dm->MyMessage(QString::fromUtf8("Ocorreu um erro na leitura dos dados. Tente novamente."), "OK",
                          DialogType::Error, this);
    }
    NovoRegistro();
}

void TForm150::NovoRegistro() {
    try {
        if (ClientDS1->Active()) ClientDS1->Append();
    } catch (...) {
        // Without a new row the page stays empty, and saving it reports the failure.
    }
    T08_Data->SetDate(platform::ui::Today());
    T08_Saldo->SetValue(0);
    frNome->setFocus();
}

void TForm150::BotaoOKClick() {
    app::shell::TDM& dm = *app::shell::TDM::Instance();
    const QString name = frNome->text();
    if (app::shell::Trim(name).isEmpty()) {
        dm.MyMessage(QString::fromUtf8("O nome do banco e número da conta precisa ser informado."), "OK",
                     DialogType::Error, this);
        PageControl1->setCurrentWidget(TabSheet2);
        frNome->setFocus();
        return;
    }
    if (T08_Data->IsBlank()) T08_Data->SetDate(platform::ui::Today());
    if (RecusaNomeUsado(dm, this, frNome)) return;
    // The opening balance as typed, or a refusal by the field's name before anything is posted.
    const std::optional<int64_t> saldo = app::entries::LeValor(this, T08_Saldo);
    if (!saldo) return;
    const QString agencia = frAgencia->text();
    try {
        if (ClientDS1->State() == platform::TDataSetState::dsBrowse) ClientDS1->Edit();
        ClientDS1->FieldByName("T08_Desativado")->SetAsBoolean(false);
        ClientDS1->Post();
    } catch (...) {
        // A value the row refuses stays out of it; applying the changes next reports the failure.
    }
    QString error;
    if (!IncludeBankAccount(dm, *ClientDS1, app::entries::FromCents(*saldo), T08_Data->Date(), error)) {
        dm.MyMessage(QString::fromUtf8("Ocorreu um erro na gravação dos dados. \rMensagem de erro original: ") + error,
                     "OK", DialogType::Error, this);
        // The cancelled row comes back with what was typed, for another attempt.
        try {
            ClientDS1->Append();
            ClientDS1->FieldByName("T08_BANCO")->SetAsString(app::shell::ToTable(name));
            if (!agencia.isEmpty()) ClientDS1->FieldByName("T08_AGENCIA")->SetAsString(app::shell::ToTable(agencia));
        } catch (...) {
            // The failure was told; the form then shows an empty row instead of what was typed.
        }
        return;
    }
    dm.AtualizaFlagBancoDados("AtualizaBanco", true);
    dm.MyMessage(QString::fromUtf8("Inclusão efetuada com sucesso."), "OK", DialogType::Information, this);
    try {
        ClientDS1->Refresh();
    } catch (...) {
        // A list that cannot be read again keeps the rows it shows.
    }
    NovoRegistro();
}

void TForm150::BotaoCancelaClick() {
    app::registers::CancelaInclusao(*this, [this] { NovoRegistro(); });
}

}  // namespace app::banks
