/*
 * Works out due dates and parcel texts and stores a series of instalments. SaveSeries owns the
 * transaction: the first row goes in through the client dataset, then GravaParcelas runs one
 * INSERT per later row on the data module's scratch query. GravaParcelas handles no errors itself;
 * what it throws reaches SaveSeries, which rolls back and returns false.
 */
#include "app/entries/inclusion/series.h"

#include "app/entries/common/entry_values.h"

#include "app/entries/common/money.h"
#include "app/shell/data/data_module.h"
#include "engine/components/database/database.h"
#include "engine/components/query/query.h"
#include "platform/dataset/clientdataset/client_dataset.h"
#include "platform/ui/binding/field_binding.h"

namespace app::entries {

// Counts from the first date, not from the previous instalment, so a day clamped in a short month
// comes back in the next long one. With periodic 10 and a first date of 05/03, k = 3 gives 25/03;
// k = 1 gives the first date itself.
QDate InstalmentDueDate(const QDate& first, int k, int periodic) {
    if (periodic == 0) return first.addMonths(k - 1);  // QDate clamps the day to the month's end
    // Widened before the multiplication, so a long series with a large period cannot overflow int.
    return first.addDays(qint64(k - 1) * periodic);
}

// k = 2 of 12 gives "002/012". Three digits is a minimum width: 1000 is written in full.
QString ParcelText(int k, int count) {
    return QString("%1/%2").arg(k, 3, 10, QChar('0')).arg(count, 3, 10, QChar('0'));
}

namespace {


// Instalments 2..count by one INSERT each on the scratch query.
void GravaParcelas(app::shell::TDM& dm, const EntryKind& kind, const FirstInstalment& first, int count,
                       int periodic) {
    korvel::TKORVELQuery& q = dm.Query0();
    const QStringList columns{kind.Column("Vencimento"), kind.Column("Parcela"), kind.Column("Emissao"),
                              kind.partyColumn,          kind.Column("Valor"),   kind.Column("Documento"),
                              kind.Column("Historico"),  kind.Column("Total"),   kind.Column("NumPlano")};
    QStringList params;
    // Parameters carry their column's name, which lets the loop below bind them by column.
    for (const QString& c : columns) params << ":" + c;
    QStringList names = columns;
    // Only a cheque series names these columns. ChequePre is a literal in the statement, so it has
    // no parameter to bind.
    if (first.cheque > 0) {
        for (const char* c : {"NumBanco", "Cheque"}) {
            names << kind.Column(c);
            params << ":" + kind.Column(c);
        }
        names << kind.Column("ChequePre");
        params << "True";
    }
    const std::string sql = app::shell::ToTable("Insert Into " + kind.table + " (" + names.join(", ") +
                                                ")\nValues (" + params.join(", ") + ")");
    const double value = RoundCents(first.valor);
    for (int k = 2; k <= count; ++k) {
        q.Close();
        q.SetSQL(sql);
        auto set = [&](const char* column) { return q.ParamByName(kind.Column(column).toStdString()); };
        set("Parcela")->SetAsString(ParcelText(k, count).toStdString());
        set("Emissao")->SetAsDate(DateValue(first.emissao));
        // partyColumn is already a whole column name and does not go through kind.Column.
        q.ParamByName(kind.partyColumn.toStdString())->SetAsInteger(first.party);
        set("Valor")->SetAsFloat(value);
        set("Total")->SetAsFloat(value);
        set("Documento")->SetAsString(app::shell::ToTable(first.documento));
        set("Historico")->SetAsString(app::shell::ToTable(first.historico));
        set("NumPlano")->SetAsInteger(first.plano);
        set("Vencimento")->SetAsDate(DateValue(InstalmentDueDate(first.vencimento, k, periodic)));
        // With a first cheque of 100, instalment 3 gets 102.
        if (first.cheque > 0) {
            set("NumBanco")->SetAsInteger(first.banco);
            set("Cheque")->SetAsInteger(first.cheque + (k - 1));
        }
        q.ExecSQL();
    }
    q.Close();
}

}  // namespace

bool SaveSeries(app::shell::TDM& dm, const EntryKind& kind, platform::TClientDataSet& ds, const FirstInstalment& first,
                int count, int periodic, bool& firstApplied) {
    firstApplied = false;
    korvel::TKORVELDatabase& db = dm.Database();
    try {
        // Checked before the transaction opens, so the handler must ask InTransaction before it
        // rolls back.
        if (ds.ChangeCount() != 1) throw std::runtime_error("no first instalment to write");
        db.StartTransaction();
        // ApplyUpdates reports rejected rows as a count; throwing sends that case down the same
        // rollback path as an exception.
        if (ds.ApplyUpdates(0) > 0) throw std::runtime_error("first instalment not applied");
        // Set before the later rows are written: if one of them fails, the rollback removes the
        // stored row but the dataset no longer holds it as pending, and the caller has to know.
        firstApplied = true;
        if (count > 1) GravaParcelas(dm, kind, first, count, periodic);
        db.Commit(true);
        return true;
    } catch (...) {
        try {
            if (db.InTransaction()) db.Rollback();
        } catch (...) {
            // Cleanup after a failure: a rollback that fails too leaves nothing more to undo.
        }
        try {
            dm.Query0().Close();
        } catch (...) {
            // Closing is best effort: nothing is read from it afterwards.
        }
        return false;
    }
}

}  // namespace app::entries
