/*
 * Lists the live rows of T08_BANC and lets the user alter or delete one of them. BankList builds
 * the statement, fills the grid and shows or hides it for both forms, working on the ClientDS1 of
 * the form it was given. In the alteration the row is edited through bound fields, while the
 * opening balance comes from another table on request and its row number is kept in vSaldoInicial
 * until saving. Saving posts the row, then applies it and writes the balance in one transaction.
 * The deletion asks BankInUse first and goes on to the shared logical deletion when no entry is
 * found.
 */
#include "app/banks/bank_list_forms.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <stdexcept>

#include "app/banks/opening_balance.h"
#include "app/entries/common/entry_fields.h"
#include "app/entries/common/money.h"
#include "app/registers/common/party_steps.h"
#include "app/registers/common/register_steps.h"
#include "app/shell/data/data_module.h"
#include "app/shell/data/statements.h"
#include "app/shell/utilities/utilities.h"
#include "engine/components/database/database.h"
#include "platform/dataset/clientdataset/client_dataset.h"
#include "platform/dataset/provider/dataset_provider.h"
#include "platform/ui/binding/field_binding.h"
#include "platform/ui/binding/grid_binding.h"
#include "platform/ui/keys/focus_order.h"
#include "platform/ui/message/message_service.h"
#include "platform/ui/seams/seams.h"

namespace app::banks {
namespace {
using platform::ui::DialogType;

app::shell::TDM& DM() { return *app::shell::TDM::Instance(); }

// A failed update reaches the caller as an exception carrying the update's message.
void RaiseUpdateErrors(platform::TDataSetProvider& provider) {
    provider.OnUpdateError = [](platform::EUpdateError& error, platform::TUpdateKind, platform::TResolverResponse&) {
        throw std::runtime_error(error.what());
    };
}
}  // namespace

// ---- The shared list ----------------------------------------------------------------------------

BankList::BankList(app::registers::TListRegisterForm& form, const QString& label, const QString& button)
    : form_(form), button_(button) {
    form.Label1->setText(label);
    form.frFiltro->setText("");
    CheckBoxBuscaParcial = new QCheckBox("localizar em qualquer parte do texto", form.Panel6);
    CheckBoxBuscaParcial->setObjectName("CheckBoxBuscaParcial");
    CheckBoxBuscaParcial->setFocusPolicy(Qt::TabFocus);  // Tab reaches it, Enter passes it by
    platform::ui::SetTabOnly(CheckBoxBuscaParcial);
    // The cast relies on Panel6 being laid out by a QHBoxLayout; index 2 is the third place in the
    // row, counting from zero.
    static_cast<QHBoxLayout*>(form.Panel6->layout())->insertWidget(2, CheckBoxBuscaParcial);
}

// Reads the filter text and the partial-search box at each call, so it has to run again whenever
// either should take effect.
bool BankList::MontaFiltro(QWidget* action) {
    QStringList sql{"Select * From T08_BANC Where T08_Exclusao is Null"};
    // A blank filter adds no condition and the whole live list is read. Otherwise the operand
    // becomes part of the statement's text, shaped by the box's state.
    if (!app::shell::Trim(form_.frFiltro->text()).isEmpty())
        sql << "and T08_Banco like " +
                   app::shell::LikeOperand(form_.frFiltro->text(), CheckBoxBuscaParcial->isChecked());
    sql << " Order By T08_Banco ";
    form_.vCampoChave = "T08_NumBanco";
    if (!DM().AbreTabela(*form_.ClientDS1, sql.join('\n'), true)) {
        DM().MyMessage(QString::fromUtf8("Ocorreu um erro na leitura dos dados. Tente novamente."), "OK",
                       DialogType::Error, &form_);
        return false;
    }
    using platform::ui::GridColumn;
    // button_ completes the heading: in the alteration form it ends with clique em "Altera", in
    // the deletion form with "Exclui".
    form_.GridLink->SetColumns(
        {GridColumn("T08_Banco", QString::fromUtf8("Selec. a conta bancária e clique em \"") + button_ + "\""),
         GridColumn("T08_Desativado", "Desativado", Qt::AlignCenter, true)});
    const bool empty = form_.ClientDS1->IsEmpty();
    form_.DBGrid1->setVisible(!empty);
    // The action widget follows the grid, so an empty list offers nothing to act with; a null
    // pointer means the caller has no such widget to manage.
    if (action) action->setVisible(!empty);
    // A hidden grid cannot take the focus, so an empty result sends it back to the filter for
    // another try. An empty list still counts as read, and the method returns true.
    if (empty) {
        form_.frAviso->setText(QString::fromUtf8("Não há informações cadastradas que atendam ao filtro solicitado."));
        form_.frFiltro->setFocus();
    } else {
        form_.frAviso->setText("");
        form_.DBGrid1->setFocus();
    }
    return true;
}

// ---- Alteration ---------------------------------------------------------------------------------

TForm152::TForm152(QWidget* parent) : TForm942(parent) {
    setWindowTitle(QString::fromUtf8("Alteração de Contas Bancárias"));
    List = new BankList(*this, QString::fromUtf8("Filtro: Informe as iniciais da conta bancária a ser alterada"),
                        "Altera");
    PageControl1->setTabText(PageControl1->indexOf(TabSheet2), QString::fromUtf8("ALTERAÇÃO"));
    Label3->setText(QString::fromUtf8("Nome do Banco e Número da Conta"));
    frNome->setMaxLength(40);
    platform::ui::SetLetterCase(*frNome, platform::ui::LetterCase::Upper);
    // The number is shown but cannot be typed over: the name check and the loading and writing of
    // the balance all take the account's key from this field.
    frNumero->show();
    frNumero->setReadOnly(true);
    auto* grid = static_cast<QGridLayout*>(GroupBox1->layout());
    frAgencia = new platform::ui::CaseEdit(platform::ui::LetterCase::Upper, 10, GroupBox1);
    frAgencia->setObjectName("frAgencia");
    T08_DESATIVADO = new QCheckBox("Desativar conta", GroupBox1);
    T08_DESATIVADO->setObjectName("T08_DESATIVADO");
    CheckBox1 = new QCheckBox("Alterar o saldo Inicial", GroupBox1);
    CheckBox1->setObjectName("CheckBox1");
    GroupBox2 = new QGroupBox(GroupBox1);
    GroupBox2->setObjectName("GroupBox2");
    auto* balance = new QGridLayout(GroupBox2);
    T08_Saldo = new platform::ui::CalcEdit(GroupBox2);
    T08_Saldo->setObjectName("T08_Saldo");
    T08_Data = new platform::ui::DateEdit(GroupBox2);
    T08_Data->setObjectName("T08_Data");
    balance->addWidget(new QLabel("Saldo Inicial", GroupBox2), 0, 0);
    balance->addWidget(T08_Saldo, 0, 1);
    balance->addWidget(new QLabel("Data", GroupBox2), 1, 0);
    balance->addWidget(T08_Data, 1, 1);
    GroupBox2->hide();
    grid->addWidget(frNumero, 1, 1);
    grid->addWidget(new QLabel(QString::fromUtf8("Agência"), GroupBox1), 2, 0);
    grid->addWidget(frAgencia, 2, 1);
    grid->addWidget(T08_DESATIVADO, 3, 1);
    grid->addWidget(CheckBox1, 4, 1);
    grid->addWidget(GroupBox2, 5, 0, 1, 2);
    Bind(frNumero, "T08_NUMBANCO");
    Bind(frNome, "T08_BANCO");
    Bind(frAgencia, "T08_AGENCIA");
    Bind(T08_DESATIVADO, "T08_DESATIVADO");
    // With this, a refused update lands in the catch of BotaoOKClick with its own message instead
    // of just an error count.
    RaiseUpdateErrors(*DSprovider1);
    // Qt emits clicked for the user's click but not for setChecked, so code that changes the box
    // must call CheckBox1Click itself.
    connect(CheckBox1, &QCheckBox::clicked, this, [this] { CheckBox1Click(); });
}

void TForm152::FormActivate() { app::registers::AtivaAlteracao(*this); }

void TForm152::BotaoFiltrarClick() {
    TForm942::BotaoFiltrarClick();
    List->MontaFiltro(BotaoAltera);
    PanelNavegacao->hide();
}

void TForm152::BotaoAlteraClick() {
    TForm942::BotaoAlteraClick();
    // Each alteration starts with the balance part closed, so that a balance loaded for one
    // account is not carried over to the next.
    CheckBox1->setChecked(false);
    CheckBox1Click();
    PanelNavegacao->hide();
}

void TForm152::BotaoCancelaClick() {
    TForm942::BotaoCancelaClick();
    CheckBox1->setChecked(false);
    CheckBox1Click();
    // Filtering again reads the list anew from the table after the cancelled alteration.
    BotaoFiltrarClick();
}

// Opens or closes the balance part according to the box. Opening hides the box, so the user cannot
// untick it; starting, cancelling or saving an alteration unticks it in code and calls this method
// to close the part.
void TForm152::CheckBox1Click() {
    if (CheckBox1->isChecked()) {
        GroupBox2->show();
        CheckBox1->hide();
        // Reset before the reading, so a failure cannot leave an earlier row's number here. On
        // saving, -1 makes WriteOpeningBalance insert a row, while a number from 0 up makes it
        // update that row.
        vSaldoInicial = -1;
        double saldo = 0;
        QDate data;
        try {
            vSaldoInicial = LoadOpeningBalance(DM(), frNumero->value(), saldo, data);
        } catch (...) {
            // An opening balance that cannot be read is left as none (vSaldoInicial stays -1).
        }
        if (vSaldoInicial >= 0) {
            T08_Saldo->SetValue(saldo);
            T08_Data->SetDate(data);
        }
        T08_Saldo->setFocus();
    } else {
        CheckBox1->show();
        GroupBox2->hide();
        T08_Saldo->SetValue(0);
        vSaldoInicial = -1;
    }
}

// The checks come first and write nothing. After them the row is posted locally, and one
// transaction covers both the account and its balance, so that neither is stored without the
// other.
void TForm152::BotaoOKClick() {
    app::shell::TDM& dm = DM();
    const int32_t number = frNumero->value();
    const QString name = frNome->text();
    if (app::shell::Trim(name).isEmpty()) {
        dm.MyMessage(QString::fromUtf8("O nome do banco e número da conta precisa ser informado."), "OK",
                     DialogType::Error, this);
        frNome->setFocus();
        return;
    }
    // The account's own number is left out of the search: account 7 may keep its name, but may not
    // take the name of live account 9.
    if (RecusaNomeUsado(dm, this, frNome, number)) return;
    // The opening balance to write, or a refusal by the field's name before anything is posted.
    std::optional<int64_t> saldo;
    // With the box unticked the optional stays empty, which is what skips the balance further
    // down. An amount of 0 is still a value and is written.
    if (CheckBox1->isChecked() && !(saldo = app::entries::LeValor(this, T08_Saldo))) return;
    try {
        if (ClientDS1->State() == platform::TDataSetState::dsEdit) ClientDS1->Post();
    } catch (...) {
        // A value the row refuses stays out of it; applying the changes next reports the failure.
    }
    korvel::TKORVELDatabase& db = dm.Database();
    try {
        db.StartTransaction();
        // Any error left in the count becomes an exception here, so the balance is not written for
        // an account row that failed.
        if (ClientDS1->ApplyUpdates(0) > 0) throw std::runtime_error("The bank account could not be written");
        if (saldo) {
            // An empty date is taken as today, as in the inclusion.
            const QDate data = T08_Data->IsBlank() ? platform::ui::Today() : T08_Data->Date();
            WriteOpeningBalance(dm, number, vSaldoInicial, app::entries::FromCents(*saldo), data);
        }
        db.Commit(true);
    } catch (const std::exception& e) {
        try {
            ClientDS1->CancelUpdates();
            // The test is needed because StartTransaction may itself be what failed, leaving
            // nothing to roll back.
            if (db.InTransaction()) db.Rollback();
        } catch (...) {
            // Cleanup after a failure: a rollback that fails too leaves nothing more to undo.
        }
        dm.MyMessage(QString::fromUtf8("Ocorreu um erro na gravação dos dados. \rMensagem de erro original: ") +
                         app::shell::FromTable(e.what()),
                     "OK", DialogType::Error, this);
        return;
    }
    // Reached after the commit, so the flag is not raised for a change that was undone.
    dm.AtualizaFlagBancoDados("AtualizaBanco", true);
    dm.MyMessage(QString::fromUtf8("Alteração efetuada com sucesso."), "OK", DialogType::Information, this);
    // Closing the part also forgets vSaldoInicial. The number of a balance row just inserted is
    // unknown to the form, so a second change must load it first or it would insert another row.
    CheckBox1->setChecked(false);
    CheckBox1Click();
}

// ---- Deletion -----------------------------------------------------------------------------------

TForm154::TForm154(QWidget* parent) : TForm944(parent) {
    setWindowTitle(QString::fromUtf8("Exclusão de Contas Bancárias"));
    List = new BankList(*this, QString::fromUtf8("Filtro: Informe as iniciais da conta bancária a ser excluída"),
                        "Exclui");
}

void TForm154::FormActivate() { app::registers::AtivaExclusao(*this); }

void TForm154::BotaoFiltrarClick() {
    TForm944::BotaoFiltrarClick();
    // No widget is passed, so the list shows or hides just the grid here.
    List->MontaFiltro(nullptr);
}

void TForm154::BotaoExcluiClick() {
    TForm944::BotaoExcluiClick();
    // The base step has run by now; without its go-ahead in vExclui, or with no grid on view,
    // there is no row to delete.
    if (!vExclui || !GradeVisivel()) return;
    app::shell::TDM& dm = DM();
    platform::TClientDataSet& ds = *ClientDS1;
    const int32_t number = ds.FieldByName("T08_NumBanco")->AsInteger();
    bool used = true;
    try {
        used = BankInUse(dm, number);
    } catch (...) {
        // A search that fails counts as an account in use: nothing is deleted on its word.
    }
    if (used) {
        dm.MyMessage(
            QString::fromUtf8(
                "Esta conta bancária foi utilizada no cadastro de contas a pagar ou a receber.\rPara evitar que "
                "ela seja utilizada novamente, você poderá \rdesativá-la ao invés de excluí-la.\r\rA desativação "
                "é realizada na janela de Alteração de Contas Bancárias."),
            "OK", DialogType::Error, this);
        PosicionaRegistroDBgrid();
        return;
    }
    // T08_Exclusao is the column that the list and the name check require to be null, so a row
    // where it is filled drops out of both.
    app::registers::ExcluiLogicamente(*this, "T08_Exclusao", "AtualizaBanco");
}

}  // namespace app::banks
