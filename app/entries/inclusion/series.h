#pragma once
// A series of instalments: their due dates and parcel texts, and the writing of the whole series
// (the first instalment through the form's client dataset, the others by explicit statements) in
// one database transaction, so that a series is stored whole or not at all.
#include <QDate>
#include <QString>

#include "app/entries/common/entry_kind.h"

namespace platform {
class TClientDataSet;
}

namespace app::shell {
class TDM;
}

namespace app::entries {

// The due date of instalment k (1-based). Monthly (periodic 0): the first due date advanced by
// k-1 calendar months, the day clamped to the end of a shorter month (31/01 gives 29/02 in a
// leap year, then 31/03). Otherwise periodic days after the previous instalment.
QDate InstalmentDueDate(const QDate& first, int k, int periodic);

// "kkk/NNN", both zero-filled to three digits.
QString ParcelText(int k, int count);

// The values of the first instalment that every later one repeats.
struct FirstInstalment {
    QDate vencimento, emissao;
    int party = 0;
    double valor = 0;
    QString documento, historico;
    int plano = 0;
    // A post-dated cheque series: the bank account and the first cheque's number (0: not cheques);
    // each later cheque is numbered one above the previous one and born pending.
    int banco = 0;
    int cheque = 0;
};

// Applies the client dataset's posted first instalment (its only pending change) and inserts instalments 2..count (each
// with the full value) in one transaction on the data module's database, committed with the
// buffers forced to disk. On any failure everything is rolled back, nothing of the series stays
// and false is returned; the dataset's change log then still holds the first row only when its
// own application failed (firstApplied tells which).
bool SaveSeries(app::shell::TDM& dm, const EntryKind& kind, platform::TClientDataSet& ds, const FirstInstalment& first,
                int count, int periodic, bool& firstApplied);

}  // namespace app::entries
