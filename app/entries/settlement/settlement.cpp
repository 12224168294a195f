/*
 * Checks a settlement, writes it to the client dataset and reports how it ended. CheckSettlement
 * is meant to pass before ApplySettlement, which itself refuses only a missing total up front. A
 * payment below the total settles the entry and appends a second, open row for the remainder; both
 * go out in the same ApplyUpdates. Sums are made in integer cents and turned into floats only when
 * stored in a field.
 */
#include "app/entries/settlement/settlement.h"

#include "app/entries/common/money.h"
#include "app/shell/data/data_module.h"
#include "app/shell/utilities/utilities.h"
#include "engine/components/query/query.h"
#include "platform/dataset/clientdataset/client_dataset.h"
#include "platform/dataset/fields/fields.h"
#include "platform/ui/binding/field_binding.h"
#include "platform/ui/seams/seams.h"

namespace app::entries {
// juros is signed, a discount being negative: 100.00 with a discount of 15.00 is 10000 - 1500 =
// 8500 cents. No value comes back when the sum is past the ceiling, so callers have to test for
// it.
std::optional<int64_t> SettlementValues::Total() const { return TotalCents({valor, juros}); }

bool SettlementValues::Partial() const {
    const std::optional<int64_t> total = Total();
    return total && valorPago < *total;
}

// The first problem found is returned with the control to correct; an empty result means the
// settlement may go on. The order matters: the tests on the amount paid read *total and so have to
// stay after the one that refuses a missing total.
std::optional<SettlementProblem> CheckSettlement(const EntryKind& kind, const SettlementValues& v) {
    using C = SettlementControl;
    const std::optional<int64_t> total = v.Total();
    const int64_t paid = v.valorPago;
    if (!v.quitacao.isValid())
        return SettlementProblem{QString::fromUtf8("A data da quitação precisa ser informada."), C::Quitacao};
    if (v.emissao.isValid() && v.quitacao < v.emissao)
        return SettlementProblem{QString::fromUtf8("A data da quitação não pode ser anterior à emissão."), C::Quitacao};
    if (total && *total <= 0)
        return SettlementProblem{QString::fromUtf8("O valor do desconto não pode ser superior ao valor da conta."),
                                 C::Juros};
    // A total past the ceiling: the adjustment is what the user changes to bring it back.
    if (!total)
        return SettlementProblem{QString::fromUtf8("O valor informado em \"Desconto/Acréscimo\" não é válido."),
                                 C::Juros};
    if (paid <= 0) return SettlementProblem{kind.amountNotPositive, C::ValorPago};
    if (paid > *total) return SettlementProblem{kind.amountAboveTotal, C::ValorPago};
    if (!v.planoChosen)
        return SettlementProblem{QString::fromUtf8("É necessário a escolha da conta do plano de contas."), C::Plano};
    if (!v.bancoChosen) return SettlementProblem{QString::fromUtf8("É necessário a escolha do banco."), C::Banco};
    if (app::shell::Trim(v.historico).isEmpty())
        return SettlementProblem{QString::fromUtf8("É necessário informar o histórico do lançamento."), C::Historico};
    return std::nullopt;
}

QString SettlementQuestion(const SettlementValues& values) {
    return values.Partial() ? QString::fromUtf8("Confirma a quitação parcial da conta ?")
                            : QString::fromUtf8("Confirma a quitação da conta ?");
}

QString NoLongerOpenMessage() {
    return QString::fromUtf8("Esta conta já foi quitada ou excluída por outro usuário.\rA quitação não foi efetuada.");
}

namespace {

// Whether the entry is still open and live in the table.
bool StillOpen(app::shell::TDM& dm, const EntryKind& kind, int32_t number) {
    korvel::TKORVELQuery& q = dm.Query0();
    q.Close();
    q.SetSQL(("Select " + kind.Column("NumTitulo") + " From " + kind.table + " Where " + kind.Column("NumTitulo") +
              " = :P0 and " + kind.Column("Quitacao") + " is Null and " + kind.Column("Exclusao") + " is Null")
                 .toStdString());
    q.ParamByName("P0")->SetAsInteger(number);
    q.Open();
    const bool open = !q.Eof();
    q.Close();
    return open;
}

// The settled row's values that the remainder row repeats: dates, party, texts and account.
struct Kept {
    platform::TVariant vencimento, emissao, party, documento, historico, parcela, plano;
};

// Appends and posts the open remainder row of a partial settlement.
void GravaSaldoParcial(const EntryKind& kind, platform::TClientDataSet& ds, const Kept& kept, double rest) {
    auto field = [&](const char* name) { return ds.FieldByName(kind.Column(name).toStdString()); };
    ds.Append();
    field("Vencimento")->SetValue(kept.vencimento);
    field("Emissao")->SetValue(kept.emissao);
    ds.FieldByName(kind.partyColumn.toStdString())->SetValue(kept.party);
    // The remainder becomes both value and total of the new row: 100.00 with 60.00 paid leaves
    // 40.00 in each. No settlement date or amount paid is set here, as the row is still open.
    field("Valor")->SetAsFloat(rest);
    field("Total")->SetAsFloat(rest);
    field("Documento")->SetValue(kept.documento);
    field("Historico")->SetValue(kept.historico);
    field("Parcela")->SetValue(kept.parcela);
    field("NumPlano")->SetValue(kept.plano);
    ds.Post();
}

}  // namespace

// Stages the settled row, and for a partial payment the remainder row, in ds and then applies them
// together. Once editing has begun, a failure throws away the pending changes, including those
// typed on the page.
SettleOutcome ApplySettlement(app::shell::TDM& dm, const EntryKind& kind, platform::TClientDataSet& ds,
                              const SettlementValues& v) {
    auto field = [&](const char* name) { return ds.FieldByName(kind.Column(name).toStdString()); };
    int32_t number = 0;
    // The total is formed, and checked, before anything is written.
    const std::optional<int64_t> total = v.Total();
    if (!total) return SettleOutcome::Failed;
    try {
        if (ds.State() != platform::TDataSetState::dsEdit) ds.Edit();
        number = field("NumTitulo")->AsInteger();
        // The settlement date is not written from v here; it has to be in the row already, as
        // PropoeQuitacao puts it there.
        field("Juros")->SetAsFloat(FromCents(v.juros));
        field("Total")->SetAsFloat(FromCents(*total));
        field("ValorPago")->SetAsFloat(FromCents(v.valorPago));
        ds.Post();  // also stores what was typed on the page
        // Taken after Post, so that what was typed on the page is included, and before the append,
        // which makes another row current.
        const Kept kept{field("Vencimento")->Value(),
               field("Emissao")->Value(),
               ds.FieldByName(kind.partyColumn.toStdString())->Value(),
               field("Documento")->Value(),
               field("Historico")->Value(),
               field("Parcela")->Value(),
               field("NumPlano")->Value()};
        if (v.Partial()) GravaSaldoParcial(kind, ds, kept, FromCents(*total - v.valorPago));
    } catch (...) {
        // Cancel drops the row in edit and CancelUpdates the ones already posted, so a settled row
        // is not left behind without its remainder.
        ds.Cancel();
        ds.CancelUpdates();
        return SettleOutcome::Failed;
    }
    if (ds.ApplyUpdates(0) == 0) return SettleOutcome::Settled;
    ds.CancelUpdates();
    try {
        if (!StillOpen(dm, kind, number)) return SettleOutcome::NoLongerOpen;
    } catch (...) {
        // Whether the entry is still open cannot be told: the plain failure is reported.
    }
    return SettleOutcome::Failed;
}

// Fills the row with a full settlement dated today: a value of 120.00 gives no adjustment and
// 120.00 as both total and amount paid. Nothing is posted; the row stays in edit for the user to
// change and for ApplySettlement to store.
void PropoeQuitacao(const EntryKind& kind, platform::TClientDataSet& ds) {
    try {
        if (ds.State() != platform::TDataSetState::dsEdit) ds.Edit();
        platform::TDateTime today = 0;
        platform::ui::ValueOfDate(platform::ui::Today(), today);
        const double valor = RoundCents(ds.FieldByName(kind.Column("Valor").toStdString())->AsFloat());
        ds.FieldByName(kind.Column("Quitacao").toStdString())->SetAsDateTime(today);
        ds.FieldByName(kind.Column("Juros").toStdString())->SetAsFloat(0);
        ds.FieldByName(kind.Column("Total").toStdString())->SetAsFloat(valor);
        ds.FieldByName(kind.Column("ValorPago").toStdString())->SetAsFloat(valor);
    } catch (...) {
        // Values the row refuses stay as stored; the page shows them and saving checks them.
    }
}

}  // namespace app::entries
