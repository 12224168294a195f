/*
 * Sets up the deletion form for one kind and one set of rows; listing, filtering and deleting are
 * left to the base class and its EntryList.
 */
#include "app/entries/deletion/deletion_form.h"

#include "app/shell/data/data_module.h"
#include "platform/dataset/clientdataset/client_dataset.h"
#include "platform/ui/binding/field_binding.h"
#include "platform/ui/message/message_service.h"
#include "platform/ui/seams/seams.h"

namespace app::entries {

// The kind is kept by reference and must outlive the form, as the two static kinds do.
TEntryDeletionForm::TEntryDeletionForm(const EntryKind& k, ListRows r, QWidget* parent)
    : TEntryDeletionListForm(parent), kind(k), rows(r) {
    const bool open = rows == ListRows::Open;
    setWindowTitle(QString::fromUtf8(kind.receivable ? (open ? "Exclusão de Contas a Receber" : "Exclusão de Contas Recebidas")
                                                     : (open ? "Exclusão de Contas a Pagar" : "Exclusão de Contas Pagas")));
    // Open entries come with the earliest due date first, settled ones with the latest settlement
    // first.
    List = new EntryList(*this, kind, rows, open ? ListColumns::Open : ListColumns::SettledDeletion,
                         open ? " Order By " + kind.Column("Vencimento") + " "
                              : " Order By " + kind.Column("Quitacao") + " Desc ");
}

}  // namespace app::entries
