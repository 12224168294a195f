/*
 * Builds the SELECT text behind an entry list and marks the opened query's fields for writing
 * back. ListStatement starts from the text ListBase picks for the kind and row set, adds at most
 * one filter condition and appends the order. MarkListFields needs the query open, since it looks
 * the fields up by name.
 */
#include "app/entries/lists/list_statement.h"

#include "app/shell/data/statements.h"
#include "app/shell/utilities/utilities.h"
#include "platform/dataset/dataset/dataset.h"
#include "platform/dataset/fields/fields.h"

namespace app::entries {

QString ListBase(const EntryKind& kind, ListRows rows) {
    // Cheques is tested before the kind, so this row set gives the payables text even for a
    // receivable kind.
    if (rows == ListRows::Cheques)
        return "Select T07.*, T05_Fornecedor, T08_Banco From T07_APAG T07, T05_FORN T05, T08_BANC T08 Where "
               "T07_Exclusao is Null  and T07_Quitacao is Null  and T07_ChequePre = True  and T07_NumBanco  = "
               "T08_NumBanco and T07_NumFornec = T05_NumFornec ";
    if (kind.receivable)
        return rows == ListRows::Open
                   ? "Select T06.*, T04_Cliente From T06_AREC T06, T04_CLIE T04 Where T06_Exclusao is Null and "
                     "T06_Quitacao is Null and T06_NumCliente = T04_NumCliente "
                   : "Select T06.*, T04_Cliente From T06_AREC T06, T04_CLIE T04 Where T06_Exclusao is     Null and "
                     "T06_Quitacao is not Null and T06_NumCliente = T04_NumCliente ";
    return rows == ListRows::Open
               ? "Select T07.*, T05_Fornecedor From T07_APAG T07, T05_FORN T05 Where T07_Exclusao is Null   and "
                 "T07_Quitacao is Null   and T07_ChequePre  = False and T07_NumFornec  = T05_NumFornec "
               : "Select T07.*, T05_Fornecedor From T07_APAG T07, T05_FORN T05 Where T07_Exclusao is     Null and "
                 "T07_Quitacao is not Null and T07_ChequePre  = False   and T07_NumFornec  = T05_NumFornec ";
}

bool ChequeNumberFilter(const QString& text) {
    const QString number = app::shell::Trim(text);
    // Nine digits keep the number below 1000000000, which fits a signed 32-bit integer; a sign, a
    // decimal point or an inner blank is refused too.
    if (number.isEmpty() || number.size() > 9) return false;
    for (QChar c : number)
        if (c < '0' || c > '9') return false;
    return true;
}

QString ListStatement(const EntryKind& kind, ListRows rows, const ListFilter& filter, const QString& order) {
    QString sql = ListBase(kind, rows);
    // The branches exclude one another: with text and date both given and enabled, item 0 or 2
    // filters by the text and leaves the date out.
    if (rows == ListRows::Cheques && filter.item == 2 && filter.textEnabled &&
        !app::shell::Trim(filter.text).isEmpty()) {
        if (ChequeNumberFilter(filter.text)) sql += "and T07_Cheque = " + app::shell::Trim(filter.text);
    } else if (filter.textEnabled && !app::shell::Trim(filter.text).isEmpty() && (filter.item == 0 || filter.item == 2)) {
        const QString column = filter.item == 2 ? kind.Column("Documento") : kind.partyName;
        sql += "and " + column + " like " + app::shell::LikeOperand(filter.text, filter.anywhere);
    } else if (filter.dateEnabled && filter.date.isValid()) {
        sql += " and " + kind.Column(rows == ListRows::Settled ? "Quitacao" : "Vencimento") + " <= '" +
               app::shell::DataParaTexto("-", filter.date) + "'";
    }
    // Nothing is put between the two, and a cheque number or date condition ends without a blank,
    // so order has to bring a leading one.
    return sql + order;
}

void MarkListFields(platform::TDataSet& query, const EntryKind& kind) {
    if (platform::TField* name = query.FindField(kind.partyName.toStdString())) name->SetProviderFlags(0);
    if (platform::TField* bank = query.FindField("T08_Banco")) bank->SetProviderFlags(0);
    // The flag is added to those already set, so whatever part the two dates had in updates before
    // is kept.
    for (const char* column : {"Quitacao", "Exclusao"})
        if (platform::TField* f = query.FindField(kind.Column(column).toStdString()))
            f->SetProviderFlags(f->ProviderFlags() | platform::pfInKey);
}

}  // namespace app::entries
