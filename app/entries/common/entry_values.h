#pragma once
// Small steps the entry forms share: a date as a parameter value, and the search for another live
// entry holding a document.
#include <QDate>
#include <QString>

#include "app/entries/common/entry_kind.h"
#include "platform/runtime/calendar.h"

namespace app::shell {
class TDM;
}
namespace platform::ui {
class CalcEdit;
}

namespace app::entries {

// No entry date may lie before this day.
inline const QDate kFirstDay(2001, 1, 1);

// A cheque number field: at most 10 digits typed, a whole number from 0 to the largest that the
// integer column T07_Cheque holds; a bigger one is refused by the field's name.
void ChequeNumberField(platform::ui::CalcEdit& field);

// The day as a date value; throws on an invalid date.
platform::TDateTime DateValue(const QDate& date);

// Whether a live entry of the kind other than number `own` (none when own < 0) holds document,
// read on the data module's Query0. A failed search counts as none.
bool DocumentoEmUso(app::shell::TDM& dm, const EntryKind& kind, const QString& document, int own);

}  // namespace app::entries
