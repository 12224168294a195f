#include "app/entries/alteration/alteration_form.h"

#include <QGridLayout>
#include <QLabel>

#include "app/entries/common/entry_values.h"
#include "app/entries/common/money.h"
#include "app/registers/common/party_steps.h"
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
}  // namespace

TEntryAlterationForm::TEntryAlterationForm(const EntryKind& k, ListRows r, QWidget* parent)
    : TForm942(parent), kind(k), rows(r) {
    const bool open = rows == ListRows::Open;
    setWindowTitle(QString::fromUtf8(kind.receivable ? (open ? "Alteração de Contas a Receber" : "Alteração de Contas Recebidas")
                                                     : (open ? "Alteração de Contas a Pagar" : "Alteração de Contas Pagas")));
    List = new EntryList(*this, kind, rows, open ? ListColumns::Open : ListColumns::SettledAlteration,
                         " Order By " + kind.Column(open ? "Vencimento" : "Quitacao") + " ");
    PageControl1->setTabText(PageControl1->indexOf(TabSheet2), QString::fromUtf8("ALTERAÇÃO"));
    auto name = [&](QWidget* w, const char* column) { w->setObjectName(kind.prefix + "_" + column); };
    auto* grid = static_cast<QGridLayout*>(GroupBox1->layout());
    grid->removeWidget(Label3);
    grid->removeWidget(frNome);
    int row = 0;
    auto add = [&](const QString& label, QWidget* w, const char* column) {
        grid->addWidget(new QLabel(label, GroupBox1), row, 0);
        grid->addWidget(w, row++, 1);
        Bind(w, kind.Column(column).toUpper().toStdString());
    };
    Vencimento = new platform::ui::DateEdit(GroupBox1);
    name(Vencimento, "VENCIMENTO");
    if (open) {
        Valor = new platform::ui::CalcEdit(GroupBox1);
        name(Valor, "VALOR");
        Emissao = new platform::ui::DateEdit(GroupBox1);
        name(Emissao, "EMISSAO");
        add("Valor", Valor, "Valor");
        add(QString::fromUtf8("Data da Emissão"), Emissao, "Emissao");
        add("Vencimento", Vencimento, "Vencimento");
    } else {
        Quitacao = new platform::ui::DateEdit(GroupBox1);
        name(Quitacao, "QUITACAO");
        ValorPago = new platform::ui::CalcEdit(GroupBox1);
        name(ValorPago, "VALORPAGO");
        ValorPago->setEnabled(false);
        ValorPago->setReadOnly(true);
        ValorPago->setFocusPolicy(Qt::NoFocus);
        add("Vencimento", Vencimento, "Vencimento");
        add(QString::fromUtf8("Quitação"), Quitacao, "Quitacao");
        add(kind.receivable ? "Valor Recebido" : "Valor Pago", ValorPago, "ValorPago");
    }
    Documento = new platform::ui::CaseEdit(platform::ui::LetterCase::Upper, 10, GroupBox1);
    Documento->setObjectName(kind.prefix + "_Documento");
    add("Documento", Documento, "Documento");
    Parcela = new QLineEdit(GroupBox1);
    Parcela->setObjectName(kind.prefix + "_Parcela");
    Parcela->setMaxLength(7);
    add("Parcela", Parcela, "Parcela");
    NumParte = new platform::ui::LookupCombo(GroupBox1);
    NumParte->setObjectName(kind.partyColumn.toUpper());
    NumParte->setProperty("KeyField", kind.partyKey.toUpper());
    NumParte->setMaxVisibleItems(12);
    grid->addWidget(new QLabel(kind.partyLabel, GroupBox1), row, 0);
    grid->addWidget(NumParte, row++, 1);
    Bind(NumParte, kind.partyColumn.toUpper().toStdString());
    NumPlano = new platform::ui::LookupCombo(GroupBox1);
    name(NumPlano, "NUMPLANO");
    NumPlano->setProperty("KeyField", "T10_NUMPLANO");
    NumPlano->setMaxVisibleItems(9);
    add("Plano de Contas", NumPlano, "NumPlano");
    Label3->setText(QString::fromUtf8("Histórico"));
    frNome->setMaxLength(60);
    grid->addWidget(Label3, row, 0);
    grid->addWidget(frNome, row++, 1);
    Bind(frNome, kind.Column("HISTORICO").toStdString());
    Bind(frNumero, kind.Column("NUMTITULO").toStdString());
    if (!open) {
        Label2 = new QLabel(QString::fromUtf8("Obs.: O valor não poderá ser alterado."), GroupBox1);
        Label2->setObjectName("Label2");
        grid->addWidget(Label2, row++, 0, 1, 2);
    }
}

void TEntryAlterationForm::Query1AfterOpen() {
    TForm942::Query1AfterOpen();
    List->Query1AfterOpen();
}

void TEntryAlterationForm::FormActivate() {
    app::shell::TDM* dm = app::shell::TDM::Instance();
    if (!dm || !dm->vProgramaAberto) return;
    List->frFiltro2->SetDate(platform::ui::Today());
    dm->PreencheDBlookup(*NumPlano, "T10_PLAN", kind.accountMode);
    dm->PreencheDBlookup(*NumParte, kind.partyTable, "");
    EntryList::AtivaAlteracao(*this);
}

void TEntryAlterationForm::BotaoFiltrarClick() {
    TForm942::BotaoFiltrarClick();
    List->MontaFiltro(PanelNavegacao, BotaoAltera);
}

void TEntryAlterationForm::BotaoCancelaClick() {
    TForm942::BotaoCancelaClick();
    BotaoFiltrarClick();
}

bool TEntryAlterationForm::Confere() {
    app::shell::TDM& dm = *app::shell::TDM::Instance();
    auto fail = [&](const char* text, QWidget* control) {
        dm.MyMessage(QString::fromUtf8(text), "OK", DialogType::Error, this);
        control->setFocus();
        return false;
    };
    const QDate vencimento = Vencimento->Date();
    if (rows == ListRows::Open) {
        if (ToCents(Valor->Value()) <= 0) return fail("O valor informado precisa ser maior que zero.", Valor);
        if (Emissao->IsBlank()) return fail("A data da emissão precisa ser informada.", Emissao);
        if (Vencimento->IsBlank()) return fail("A data do vencimento precisa ser informada.", Vencimento);
        const QDate emissao = Emissao->Date();
        if (!emissao.isValid() || emissao < kFirstDay)
            return fail("A data da emissão não pode ser anterior ao ano de 2001.", Emissao);
        if (!vencimento.isValid() || vencimento < kFirstDay)
            return fail("A data de vencimento não pode ser anterior ao ano de 2001.", Vencimento);
        if (vencimento < emissao) return fail("A data do vencimento não pode ser anterior à emissão.", Emissao);
    } else {
        if (Vencimento->IsBlank()) return fail("A data do vencimento precisa ser informada.", Vencimento);
        if (Quitacao->IsBlank()) return fail("A data da quitação precisa ser informada.", Quitacao);
        const QDate quitacao = Quitacao->Date();
        if (!vencimento.isValid() || vencimento < kFirstDay)
            return fail("A data de vencimento não pode ser anterior ao ano de 2001.", Vencimento);
        if (!quitacao.isValid() || quitacao < kFirstDay)
            return fail("A data da quitação não pode ser anterior ao ano de 2001.", Quitacao);
        // The stored emission date: the page does not show it.
        QDate emissao;
        try {
            platform::TField* f = ClientDS1->FieldByName(kind.Column("Emissao").toStdString());
            if (!f->IsNull()) emissao = platform::ui::DateOf(f->AsDateTime());
        } catch (...) {
        }
        if (emissao.isValid() && quitacao < emissao)
            return fail("A data da quitação não pode ser anterior à emissão.", Quitacao);
    }
    if (NumParte->currentText().isEmpty() || NumParte->Key() < 0) {
        dm.MyMessage(kind.partyMissing, "OK", DialogType::Error, this);
        NumParte->setFocus();
        return false;
    }
    if (NumPlano->currentText().isEmpty() || NumPlano->Key() < 0)
        return fail("É necessário a escolha da conta do plano de contas.", NumPlano);
    if (app::shell::Trim(frNome->text()).isEmpty())
        return fail("É necessário informar o histórico do lançamento.", frNome);
    return true;
}

bool TEntryAlterationForm::ConfereDocumento() {
    if (app::shell::Trim(Documento->text()).isEmpty()) return true;
    app::shell::TDM& dm = *app::shell::TDM::Instance();
    int own = -1;
    try {
        own = ClientDS1->FieldByName(kind.Column("NumTitulo").toStdString())->AsInteger();
    } catch (...) {
    }
    const bool used = DocumentoEmUso(dm, kind, Documento->text(), own);
    // The alteration's question breaks its line with a carriage return alone.
    QString question = kind.duplicateDocument;
    question.replace("\n\r", "\r");
    if (used && dm.MyMessage(question, "YesNo", DialogType::Confirmation, this) == platform::ui::kResultNo) {
        Documento->setFocus();
        return false;
    }
    return true;
}

void TEntryAlterationForm::BotaoOKClick() {
    app::shell::TDM& dm = *app::shell::TDM::Instance();
    platform::TClientDataSet& ds = *ClientDS1;
    if (app::registers::SemAlteracao(*this)) return;
    if (!Confere()) return;
    if (rows == ListRows::Open && !ConfereDocumento()) return;
    try {
        if (rows == ListRows::Open) {
            // An open entry's total follows its value (with the adjustment it may carry), to the
            // cent: a total left at the old value would no longer be what is due.
            platform::TField* juros = ds.FieldByName(kind.Column("Juros").toStdString());
            const int64_t adjustment = juros->IsNull() ? 0 : ToCents(juros->AsFloat());
            const int64_t value = ToCents(Valor->Value());
            ds.FieldByName(kind.Column("Valor").toStdString())->SetAsFloat(FromCents(value));
            ds.FieldByName(kind.Column("Total").toStdString())->SetAsFloat(FromCents(value + adjustment));
        }
        ds.Post();
    } catch (...) {
    }
    int errors = 1;
    try {
        errors = ds.ApplyUpdates(0);
    } catch (...) {
    }
    if (errors <= 0) {
        dm.MyMessage(QString::fromUtf8("Alteração efetuada com sucesso."), "OK", DialogType::Information, this);
        TForm942::BotaoCancelaClick();
        PageControl1->setCurrentWidget(TabSheet1);
        IrPara(vPonteiro);
    } else {
        // The row goes back to edit with what was typed, for a correction or a cancel.
        try {
            ds.Edit();
        } catch (...) {
        }
        dm.MyMessage(QString::fromUtf8("Ocorreu um erro na gravação dos dados. Tente novamente."), "OK",
                     DialogType::Error, this);
    }
}

}  // namespace app::entries
