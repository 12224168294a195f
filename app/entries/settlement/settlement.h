#pragma once
// Settling one open entry in full or in part: the checks of the settlement page in their order,
// and the write of the settled row (with the remainder row of a partial settlement) through the
// form's client dataset in one application. Amounts are taken to the cent. The update of the
// settled row is keyed on its number and on its being still open and live, so an entry that
// another process settled or deleted meanwhile is refused instead of being settled twice.
#include <QDate>
#include <QString>
#include <cstdint>
#include <optional>

#include "app/entries/common/entry_kind.h"
#include "app/entries/lists/list_statement.h"

namespace platform {
class TClientDataSet;
class TDataSet;
}  // namespace platform

namespace app::shell {
class TDM;
}

namespace app::entries {

// The page's values; amounts in cents.
struct SettlementValues {
    QDate quitacao, emissao;
    int64_t valor = 0, juros = 0, valorPago = 0;
    bool planoChosen = false, bancoChosen = false;
    QString historico;

    std::optional<int64_t> Total() const;  // valor + juros; nothing past the ceiling
    bool Partial() const;                  // less than the total received
};

// The control a failed check points at.
enum class SettlementControl { Quitacao, Juros, ValorPago, Plano, Banco, Historico };
struct SettlementProblem {
    QString message;
    SettlementControl control;
};

// The first failing check, or nothing.
std::optional<SettlementProblem> CheckSettlement(const EntryKind& kind, const SettlementValues& values);

// "Confirma a quitação da conta ?" or, for a partial settlement, "Confirma a quitação parcial da conta ?".
QString SettlementQuestion(const SettlementValues& values);

// The text shown when the entry is no longer open: settled or deleted by someone else meanwhile.
QString NoLongerOpenMessage();

// The settlement the page proposes for the current row of ds, put into edit: today as the
// settlement date, no adjustment, and the entry's value (to the cent) as total and amount paid.
// Values the row refuses stay as stored; the page shows them and saving checks them.
void PropoeQuitacao(const EntryKind& kind, platform::TClientDataSet& ds);

enum class SettleOutcome { Settled, Failed, NoLongerOpen };

// The current row of ds is the entry being settled, in edit or browse state, holding the page's
// values (bank, account, texts, date). Sets the adjustment, total and amount to the cent, posts,
// appends the remainder row when the amount is less than the total, and applies both in one
// transaction. On failure every pending change is cancelled: nothing is stored.
SettleOutcome ApplySettlement(app::shell::TDM& dm, const EntryKind& kind, platform::TClientDataSet& ds,
                              const SettlementValues& values);

}  // namespace app::entries
