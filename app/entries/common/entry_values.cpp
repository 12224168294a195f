/*
 * Turns dates into parameter values, limits cheque numbers and looks for a document already used
 * by another entry of the same kind.
 */
#include "app/entries/common/entry_values.h"

#include <cstdint>
#include <limits>
#include <stdexcept>

#include "app/shell/data/data_module.h"
#include "engine/components/query/query.h"
#include "platform/ui/binding/field_binding.h"
#include "platform/ui/editors/calc_edit.h"

namespace app::entries {

void ChequeNumberField(platform::ui::CalcEdit& field) {
    field.SetMaxDigits(10);
    field.SetRange(0, std::numeric_limits<int32_t>::max());
}

platform::TDateTime DateValue(const QDate& date) {
    platform::TDateTime value = 0;
    if (!platform::ui::ValueOfDate(date, value)) throw std::runtime_error("invalid date");
    return value;
}

// Logically deleted entries do not count, as their deletion date is filled. Query0 is shared, so
// whatever it had open is closed here.
bool DocumentoEmUso(app::shell::TDM& dm, const EntryKind& kind, const QString& document, int own) {
    try {
        korvel::TKORVELQuery& q = dm.Query0();
        q.Close();
        QString sql = "Select * From " + kind.table + " Where " + kind.Column("Exclusao") + " is Null and " +
                      kind.Column("Documento") + " = :P0";
        // An entry being altered must not be found as its own duplicate; a new one passes -1 and
        // skips this condition.
        if (own >= 0) sql += " and " + kind.Column("NumTitulo") + " <> :P1";
        q.SetSQL(app::shell::ToTable(sql));
        // The document goes as a parameter, so quotes in it cannot break the statement.
        q.ParamByName("P0")->SetAsString(app::shell::ToTable(document));
        if (own >= 0) q.ParamByName("P1")->SetAsInteger(own);
        q.Open();
        const bool used = !q.Eof();
        q.Close();
        return used;
    } catch (...) {
        return false;
    }
}

}  // namespace app::entries
