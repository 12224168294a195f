#include "app/entries/lists/list_statement.h"

#include "app/shell/data/statements.h"
#include "app/shell/utilities/utilities.h"
#include "platform/dataset/dataset/dataset.h"
#include "platform/dataset/fields/fields.h"

namespace app::entries {

QString ListBase(const EntryKind& kind, ListRows rows) {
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

QString ListStatement(const EntryKind& kind, ListRows rows, const ListFilter& filter, const QString& order) {
    QString sql = ListBase(kind, rows);
    if (filter.textEnabled && !app::shell::Trim(filter.text).isEmpty() && (filter.item == 0 || filter.item == 2)) {
        const QString column = filter.item == 2 ? kind.Column("Documento") : kind.partyName;
        sql += "and " + column + " like " + app::shell::LikeOperand(filter.text, filter.anywhere);
    } else if (filter.dateEnabled && filter.date.isValid()) {
        sql += " and " + kind.Column(rows == ListRows::Open ? "Vencimento" : "Quitacao") + " <= '" +
               app::shell::DataParaTexto("-", filter.date) + "'";
    }
    return sql + order;
}

void MarkListFields(platform::TDataSet& query, const EntryKind& kind) {
    if (platform::TField* name = query.FindField(kind.partyName.toStdString())) name->SetProviderFlags(0);
    for (const char* column : {"Quitacao", "Exclusao"})
        if (platform::TField* f = query.FindField(kind.Column(column).toStdString()))
            f->SetProviderFlags(f->ProviderFlags() | platform::pfInKey);
}

}  // namespace app::entries
