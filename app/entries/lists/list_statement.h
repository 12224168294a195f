#pragma once
// The statement of an entry list: the base text of open or settled entries of a kind joined with
// their party, the optional filter (party name or document by prefix or anywhere, or a date up to
// which the entries are due or settled), and the list's order.
#include <QDate>
#include <QString>

#include "app/entries/common/entry_kind.h"

namespace platform {
class TDataSet;
}

namespace app::entries {

// Cheques: the pending post-dated cheques (payables only), joined with their bank account too.
enum class ListRows { Open, Settled, Cheques };

struct ListFilter {
    int item = 0;  // 0 party, 1 date, 2 document (the cheque number in a cheque list)
    QString text;  // the filter edit's text, when that edit is enabled
    bool textEnabled = true;
    QDate date;  // the date edit's date (null when blank), when that edit is enabled
    bool dateEnabled = false;
    bool anywhere = false;  // "localizar em qualquer parte do texto"
};

// The base text of the list of open or settled entries (live rows with a matching party; payables
// leave post-dated cheques out). It ends with blanks.
QString ListBase(const EntryKind& kind, ListRows rows);

// Whether a cheque list's filter text is a cheque number (digits only, at most nine).
bool ChequeNumberFilter(const QString& text);

// The whole list statement. The typed text goes into a quoted literal with every apostrophe
// doubled, so that the statement stays well-formed whatever is typed; a cheque number filter that
// is not a number adds no condition (the form refuses it before).
QString ListStatement(const EntryKind& kind, ListRows rows, const ListFilter& filter, const QString& order);

// After the list query opened: the joined party name is never written back, and the settlement and
// deletion dates join the key, so an update only touches a row that is still open and live.
void MarkListFields(platform::TDataSet& query, const EntryKind& kind);

}  // namespace app::entries
