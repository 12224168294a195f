/*
 * Moves an amount between two accounts by inserting a pair of rows into T07_APAG. The constructor
 * builds the widgets and connects the buttons; the first show then fills both account combos and
 * blanks the fields. BotaoOKClick checks the fields one after another, asks for confirmation and
 * hands both inserts to the data module as a single unit of work. BotaoNovoClick is the common
 * reset: it runs after loading, after a stored transfer and on Escape, and the focus it sets
 * decides what the next Escape does.
 */
#include "app/transfers/transfer_form.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <stdexcept>

#include "app/entries/common/entry_values.h"
#include "app/entries/common/money.h"
#include "app/shell/data/data_module.h"
#include "app/shell/utilities/utilities.h"
#include "engine/components/database/database.h"
#include "engine/components/query/query.h"
#include "platform/ui/editors/field_check.h"
#include "platform/ui/message/message_service.h"
#include "platform/ui/binding/field_binding.h"
#include "platform/ui/seams/seams.h"

namespace app::transfers {
namespace {

using platform::ui::DialogType;

// Throws when the conversion fails, so the initial 0 can never be taken for a real date.
platform::TDateTime DateValue(const QDate& date) {
    platform::TDateTime value = 0;
    if (!platform::ui::ValueOfDate(date, value)) throw std::runtime_error("invalid date");
    return value;
}

}  // namespace

TForm156::TForm156(app::shell::TDM& dm, QWidget* parent) : QDialog(parent), dm_(dm) {
    setWindowTitle(QString::fromUtf8("Transferência entre contas"));
    platform::ui::KeepShownSize(*this);
    auto* layout = new QVBoxLayout(this);
    auto* saque = new QGroupBox(" Saque ", this);
    auto* gs = new QGridLayout(saque);
    frNumBancoSaq = new platform::ui::LookupCombo(saque);
    frNumBancoSaq->setObjectName("frNumBancoSaq");
    frNumBancoSaq->setProperty("KeyField", "T08_NUMBANCO");
    frNumBancoSaq->setMaxVisibleItems(6);
    frCheque = new platform::ui::CalcEdit(saque, 0);
    frCheque->setObjectName("frCheque");
    app::entries::ChequeNumberField(*frCheque);
    gs->addWidget(new QLabel("Informe a conta", saque), 0, 0);
    gs->addWidget(frNumBancoSaq, 0, 1);
    gs->addWidget(new QLabel("No. do Cheque", saque), 1, 0);
    gs->addWidget(frCheque, 1, 1);
    auto* deposito = new QGroupBox(QString::fromUtf8(" Depósito "), this);
    auto* gd = new QGridLayout(deposito);
    frNumBancoDep = new platform::ui::LookupCombo(deposito);
    frNumBancoDep->setObjectName("frNumBancoDep");
    frNumBancoDep->setProperty("KeyField", "T08_NUMBANCO");
    frNumBancoDep->setMaxVisibleItems(6);
    gd->addWidget(new QLabel("Informe a conta", deposito), 0, 0);
    gd->addWidget(frNumBancoDep, 0, 1);
    auto* dados = new QWidget(this);
    auto* g = new QGridLayout(dados);
    frDATA = new platform::ui::DateEdit(dados);
    frDATA->setObjectName("frDATA");
    // IsValid in BotaoOKClick depends on this minimum, and the message there spells the day out,
    // so the two must change together.
    frDATA->SetMinimumDate(app::entries::kFirstDay);
    frVALOR = new platform::ui::CalcEdit(dados);
    frVALOR->setObjectName("frVALOR");
    frHistorico = new QLineEdit(dados);
    frHistorico->setObjectName("frHistorico");
    frHistorico->setMaxLength(60);
    g->addWidget(new QLabel("Data", dados), 0, 0);
    g->addWidget(frDATA, 0, 1);
    g->addWidget(new QLabel("Valor", dados), 1, 0);
    g->addWidget(frVALOR, 1, 1);
    g->addWidget(new QLabel(QString::fromUtf8("Histórico da Transferência"), dados), 2, 0);
    g->addWidget(frHistorico, 2, 1);
    BotaoOK = new QPushButton("OK", this);
    BotaoCancela = new QPushButton("Cancela", this);
    // Push buttons in a QDialog are auto-default unless told otherwise; without these two lines
    // Enter in a field could press one of them.
    BotaoOK->setAutoDefault(false);
    BotaoCancela->setAutoDefault(false);
    auto* botoes = new QHBoxLayout;
    botoes->addWidget(BotaoOK);
    botoes->addWidget(BotaoCancela);
    layout->addWidget(saque);
    layout->addWidget(deposito);
    layout->addWidget(dados);
    layout->addLayout(botoes);
    layout->addWidget(new QLabel(
        QString::fromUtf8("Atenção: As transferências não podem ser alteradas ou excluídas posteriomente."), this));
    // The general input check runs before the handler. A direct call of BotaoOKClick bypasses it,
    // which is why the handler tests the fields again itself.
    connect(BotaoOK, &QPushButton::clicked, this, [this] {
        if (!platform::ui::RefuseInvalidInput(this)) BotaoOKClick();
    });
    connect(BotaoCancela, &QPushButton::clicked, this, [this] { BotaoCancelaClick(); });
}

TForm156::~TForm156() = default;

// Qt sends a show event each time the dialog appears. The flag limits the loading to the first
// one, so a later show keeps what was typed, and it is set before the call so that a nested show
// event cannot load twice.
void TForm156::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!activated_) {
        activated_ = true;
        FormActivate();
    }
}

void TForm156::FormActivate() {
    frDATA->SetDate(platform::ui::Today());
    try {
        dm_.PreencheDBlookup(*frNumBancoSaq, "T08_BANC", "");
        dm_.PreencheDBlookup(*frNumBancoDep, "T08_BANC2", "");
    } catch (...) {
        dm_.MyMessage(QString::fromUtf8("Não foi possível acessar os arquivos de dados. Tente novamente."), "OK",
                      DialogType::Error, this);
        // This runs inside the show event, so the close waits until control is back in the event
        // loop. Having this as context cancels it if the dialog is destroyed first. The method
        // still goes on to reset the fields.
        QTimer::singleShot(0, this, [this] { close(); });
    }
    BotaoNovoClick();
}

// Key -1 stands for no account chosen, which BotaoOKClick refuses. Leaving the focus on the
// debited account also arms Escape to close the dialog.
void TForm156::BotaoNovoClick() {
    frNumBancoSaq->SetKey(-1);
    frNumBancoDep->SetKey(-1);
    frCheque->SetValue(0);
    frVALOR->SetValue(0);
    frDATA->SetDate(platform::ui::Today());
    frHistorico->clear();
    frNumBancoSaq->setFocus();
}

// Escape works in two steps: from another field it discards the input and moves to the debited
// account, and from there it closes the dialog.
void TForm156::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        if (frNumBancoSaq->hasFocus())
            close();
        else
            BotaoNovoClick();
        // The base class would answer Escape by rejecting the dialog, closing it even when only
        // the fields were to be cleared.
        return;
    }
    QDialog::keyPressEvent(event);
}

void TForm156::closeEvent(QCloseEvent* event) {
    try {
        dm_.Query0().Close();
    } catch (...) {
        // Closing is best effort: nothing is read from it afterwards.
    }
    QDialog::closeEvent(event);
}

void TForm156::BotaoOKClick() {
    // Returns nothing, so each check can report, move the focus and leave the handler in one
    // return statement.
    auto refuse = [this](const QString& text, QWidget* focus) {
        dm_.MyMessage(text, "OK", DialogType::Error, this);
        focus->setFocus();
    };
    // A cheque number or an amount the fields do not hold is refused by the field's name first, as
    // the OK button does, never stored as another number.
    const std::optional<int64_t> cheque = frCheque->Units(), cents = frVALOR->Units();
    if (!cheque) return refuse(frCheque->InvalidText(), frCheque);
    if (!cents) return refuse(frVALOR->InvalidText(), frVALOR);
    // An empty text or a negative key alone is enough to count as no choice.
    if (frNumBancoSaq->currentText().isEmpty() || frNumBancoSaq->Key() < 0)
        return refuse("É necessário a escolha da conta a ser debitada.", frNumBancoSaq);
    if (frNumBancoDep->currentText().isEmpty() || frNumBancoDep->Key() < 0)
        return refuse("É necessário a escolha da conta a ser creditada.", frNumBancoDep);
    // With one account on both sides the two rows would merely cancel each other out.
    if (frNumBancoSaq->Key() == frNumBancoDep->Key())
        return refuse("As contas não podem serem as mesmas.", frNumBancoSaq);
    // Tested before validity, so that an empty date gets its own message.
    if (frDATA->IsBlank()) return refuse("É necessário informar a data da operação.", frDATA);
    // The date edit's minimum: an impossible date, or one before 01/01/2001, is not stored.
    if (!frDATA->IsValid())
        return refuse("A data informada não é válida. Informe uma data a partir de 01/01/2001.", frDATA);
    // A negative amount would turn the transfer round: -5.00 would be written as +5.00 paid on the
    // debited account.
    if (*cents <= 0) return refuse("É necessário informar o valor da transferência.", frVALOR);
    // Trimming serves this test only; the text is handed on for storage as typed.
    if (app::shell::Trim(frHistorico->text()).isEmpty())
        return refuse("É necessário informar o histórico da operação.", frHistorico);
    // Any answer but Yes leaves the fields filled and writes nothing.
    if (dm_.MyMessage(QString::fromUtf8("Confirma a transferência ?"), "YesNo", DialogType::Confirmation, this) !=
        platform::ui::kResultYes) {
        frNumBancoSaq->setFocus();
        return;
    }
    const double valor = app::entries::FromCents(*cents);
    const bool written = dm_.EmTransacao([&](korvel::TKORVELQuery& q) {
        const platform::TDateTime dia = DateValue(frDATA->Date());
        const std::string historico = app::shell::ToTable(frHistorico->text());
        q.SetSQL(
            "Insert Into T07_APAG (T07_Cheque, T07_Emissao, T07_Vencimento, T07_Quitacao, T07_Historico, T07_Total, "
            "T07_Valor, T07_ValorPago, T07_NumBanco, T07_Operacao, T07_Transferencia)\n"
            "Values (:T07_Cheque, :T07_Emissao, :T07_Vencimento, :T07_Quitacao, :T07_Historico, :T07_Total, "
            ":T07_Valor, :T07_ValorPago, :T07_NumBanco, :T07_Operacao, True)");
        // Parameters are bound by position, in the order of the Values list, so a column added or
        // moved there shifts these indexes. A cheque field left at 0 stores 0, as no check demands
        // a number.
        q.Params().ItemAt(0)->SetAsInteger(static_cast<int>(*cheque));
        for (int i = 1; i <= 3; ++i) q.Params().ItemAt(i)->SetAsDateTime(dia);
        q.Params().ItemAt(4)->SetAsString(historico);
        q.Params().ItemAt(5)->SetAsFloat(valor);
        q.Params().ItemAt(6)->SetAsFloat(valor);
        // Only the paid value carries the sign. For 100.00 this row holds 100, 100 and -100 and
        // the deposit row three times 100, so the paid values of the pair add up to zero.
        q.Params().ItemAt(7)->SetAsFloat(-valor);
        q.Params().ItemAt(8)->SetAsInteger(static_cast<int>(frNumBancoSaq->Key()));
        q.Params().ItemAt(9)->SetAsString("Saq");
        q.ExecSQL();
        // The same query object carries the second statement, so the first is closed before its
        // text is replaced.
        q.Close();
        q.SetSQL(
            "Insert Into T07_APAG (T07_NumBanco, T07_Emissao, T07_Vencimento, T07_Quitacao, T07_Historico, "
            "T07_Total, T07_Valor, T07_ValorPago, T07_Operacao, T07_Transferencia)\n"
            "Values (:T07_NumBanco, :T07_Emissao, :T07_Vencimento, :T07_Quitacao, :T07_Historico, :T07_Total, "
            ":T07_Valor, :T07_ValorPago, :T07_Operacao, True)");
        // This statement has no cheque column and starts with the account, so index 0 now means
        // the account and the operation moves from 9 to 8.
        q.Params().ItemAt(0)->SetAsInteger(static_cast<int>(frNumBancoDep->Key()));
        for (int i = 1; i <= 3; ++i) q.Params().ItemAt(i)->SetAsDateTime(dia);
        q.Params().ItemAt(4)->SetAsString(historico);
        for (int i = 5; i <= 7; ++i) q.Params().ItemAt(i)->SetAsFloat(valor);
        q.Params().ItemAt(8)->SetAsString("Dep");
        q.ExecSQL();
    });
    // The fields stay as they are, so the user can try again without retyping.
    if (!written) {
        dm_.MyMessage(QString::fromUtf8("Ocorreu um erro na gravação dos dados. Tente novamente."), "OK",
                      DialogType::Error, this);
        return;
    }
    dm_.MyMessage(QString::fromUtf8("Transferência realizada com sucesso."), "OK", DialogType::Information, this);
    // Blanking the accounts also keeps a second click on OK from storing the same transfer twice.
    BotaoNovoClick();
}

}  // namespace app::transfers
