#pragma once
// Deletion of stored entries ("Exclusão de Contas a Receber" / "Recebidas", "a Pagar" / "Pagas"):
// the list of open or settled entries, and the logical deletion of the chosen one (its deletion
// date set to today). One class serves the four forms through the kind and the rows listed.
#include "app/entries/common/entry_kind.h"
#include "app/entries/common/list_form.h"
#include "app/entries/lists/entry_list.h"
#include "app/registers/template/register_templates.h"

namespace app::entries {

// List and logical deletion of open or settled receivables or payables.
class TEntryDeletionForm : public TEntryDeletionListForm {
public:
    TEntryDeletionForm(const EntryKind& kind, ListRows rows, QWidget* parent = nullptr);

    const EntryKind& kind;
    const ListRows rows;
};

}  // namespace app::entries
