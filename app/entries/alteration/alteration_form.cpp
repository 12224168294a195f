#include "app/entries/alteration/alteration_form.h"

#include <QLabel>

#include "app/entries/common/entry_fields.h"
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
    : TEntryListForm(parent), kind(k), rows(r) {
    const bool open = rows == ListRows::Open;
    setWindowTitle(QString::fromUtf8(kind.receivable ? (open ? "Alteração de Contas a Receber" : "Alteração de Contas Recebidas")
                                                     : (open ? "Alteração de Contas a Pagar" : "Alteração de Contas Pagas")));
    List = new EntryList(*this, kind, rows, open ? ListColumns::Open : ListColumns::SettledAlteration,
                         " Order By " + kind.Column(open ? "Vencimento" : "Quitacao") + " ");
    PageControl1->setTabText(PageControl1->indexOf(TabSheet2), QString::fromUtf8("ALTERAÇÃO"));
    auto column = [&](const char* name) { return kind.Column(name); };
    EntryFields fields(this, GroupBox1, Label3, frNome);
    if (open) {
        fields.Calc(Valor, column("VALOR"), "Valor");
        fields.Date(Emissao, column("EMISSAO"), QString::fromUtf8("Data da Emissão"));
        fields.Date(Vencimento, column("VENCIMENTO"), "Vencimento");
    } else {
        fields.Date(Vencimento, column("VENCIMENTO"), "Vencimento");
        fields.Date(Quitacao, column("QUITACAO"), QString::fromUtf8("Quitação"));
        fields.Calc(ValorPago, column("VALORPAGO"), kind.receivable ? "Valor Recebido" : "Valor Pago");
        // A settled entry's amount is shown, never changed here.
        platform::ui::MakeDisplayOnly(ValorPago);
        ValorPago->setReadOnly(true);
    }
    fields.Documento(Documento, column("Documento"));
    fields.Parcela(Parcela, column("Parcela"));
    fields.Lookup(NumParte, kind.partyColumn.toUpper(), kind.partyLabel, kind.partyKey.toUpper(), 12);
    fields.Lookup(NumPlano, column("NUMPLANO"), "Plano de Contas", "T10_NUMPLANO", 9);
    fields.Historico(column("HISTORICO"));
    Bind(frNumero, column("NUMTITULO").toStdString());
    if (!open) {
        Label2 = new QLabel(QString::fromUtf8("Obs.: O valor não poderá ser alterado."), GroupBox1);
        Label2->setObjectName("Label2");
        fields.Span(Label2);
    }
}

void TEntryAlterationForm::FormActivate() {
    app::shell::TDM* dm = app::shell::TDM::Instance();
    if (!dm || !dm->vProgramaAberto) return;
    List->frFiltro2->SetDate(platform::ui::Today());
    dm->PreencheDBlookup(*NumPlano, "T10_PLAN", kind.accountMode);
    dm->PreencheDBlookup(*NumParte, kind.partyTable, "");
    EntryList::AtivaAlteracao(*this);
}

void TEntryAlterationForm::BotaoCancelaClick() {
    TEntryListForm::BotaoCancelaClick();
    BotaoFiltrarClick();
}

bool TEntryAlterationForm::Confere() {
    const QDate vencimento = Vencimento->Date();
    if (rows == ListRows::Open) {
        const std::optional<int64_t> valor = LeValor(this, Valor);
        if (!valor) return false;
        if (*valor <= 0) return Falha(this, "O valor informado precisa ser maior que zero.", Valor);
        if (Emissao->IsBlank()) return Falha(this, "A data da emissão precisa ser informada.", Emissao);
        if (Vencimento->IsBlank()) return Falha(this, "A data do vencimento precisa ser informada.", Vencimento);
        const QDate emissao = Emissao->Date();
        if (!ConfereAno(this, emissao, EntryDate::Emissao, Emissao) ||
            !ConfereAno(this, vencimento, EntryDate::Vencimento, Vencimento))
            return false;
        if (vencimento < emissao) return Falha(this, "A data do vencimento não pode ser anterior à emissão.", Emissao);
    } else {
        if (Vencimento->IsBlank()) return Falha(this, "A data do vencimento precisa ser informada.", Vencimento);
        if (Quitacao->IsBlank()) return Falha(this, "A data da quitação precisa ser informada.", Quitacao);
        const QDate quitacao = Quitacao->Date();
        if (!ConfereAno(this, vencimento, EntryDate::Vencimento, Vencimento) ||
            !ConfereAno(this, quitacao, EntryDate::Quitacao, Quitacao))
            return false;
        // The stored emission date: the page does not show it.
        QDate emissao;
        try {
            platform::TField* f = ClientDS1->FieldByName(kind.Column("Emissao").toStdString());
            if (!f->IsNull()) emissao = platform::ui::DateOf(f->AsDateTime());
        } catch (...) {
            // An unreadable emission date skips the comparison with it.
        }
        if (emissao.isValid() && quitacao < emissao)
            return Falha(this, "A data da quitação não pode ser anterior à emissão.", Quitacao);
    }
    if (!ConfereClassificacao(this, kind, NumParte, NumPlano, frNome)) return false;
    return true;
}

bool TEntryAlterationForm::ConfereDocumento() {
    if (app::shell::Trim(Documento->text()).isEmpty()) return true;
    app::shell::TDM& dm = *app::shell::TDM::Instance();
    int own = -1;
    try {
        own = ClientDS1->FieldByName(kind.Column("NumTitulo").toStdString())->AsInteger();
    } catch (...) {
        // Without the entry's number every live entry counts in the search.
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
    // An open entry's total follows its value with the adjustment it carries, to the cent: a total
    // left at the old value would no longer be what is due. It is formed and checked before
    // anything is stored; past the ceiling the value, the one amount the page changes, is refused.
    std::optional<int64_t> valor, total;
    if (rows == ListRows::Open) {
        if (!(valor = LeValor(this, Valor))) return;
        int64_t adjustment = 0;
        try {
            platform::TField* juros = ds.FieldByName(kind.Column("Juros").toStdString());
            if (!juros->IsNull()) adjustment = ToCents(juros->AsFloat());
        } catch (...) {
            // A list read without the column carries no adjustment.
        }
        if (!(total = ConfereTotal(this, {*valor, adjustment}, Valor))) return;
    }
    if (rows == ListRows::Open && !ConfereDocumento()) return;
    try {
        if (rows == ListRows::Open) {
            ds.FieldByName(kind.Column("Valor").toStdString())->SetAsFloat(FromCents(*valor));
            ds.FieldByName(kind.Column("Total").toStdString())->SetAsFloat(FromCents(*total));
        }
        ds.Post();
    } catch (...) {
        // A value the row refuses stays out of it; applying the changes next reports the failure.
    }
    int errors = 1;
    try {
        errors = ds.ApplyUpdates(0);
    } catch (...) {
        // An exception is a failed write: errors stays above zero and the failure is told.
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
            // A row that cannot return to edit is shown as stored; the failure is told next.
        }
        dm.MyMessage(QString::fromUtf8("Ocorreu um erro na gravação dos dados. Tente novamente."), "OK",
                     DialogType::Error, this);
    }
}

}  // namespace app::entries
