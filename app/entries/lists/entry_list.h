#pragma once
// The list part shared by the entry forms that pick one entry to alter, settle or delete: the
// filter panel (party, date or document; partial search), the list statement opened through the
// data module, and the grid's columns, labels and formats once it is open.
#include <QCheckBox>
#include <QGroupBox>
#include <QObject>
#include <QRadioButton>

#include "app/entries/common/entry_kind.h"
#include "app/entries/lists/list_statement.h"
#include "platform/ui/editors/date_edit.h"

namespace app::registers {
class TListRegisterForm;
class TForm942;
class TForm944;
}

namespace app::entries {

// Which columns the grid shows: open entries, settled entries to alter, settled entries to delete.
enum class ListColumns { Open, SettledAlteration, SettledDeletion, Cheques };

// The filter panel and list of an entry form that picks one entry.
class EntryList : public QObject {
public:
    // Adds the filter controls to the form's filter panel.
    EntryList(app::registers::TListRegisterForm& form, const EntryKind& kind, ListRows rows, ListColumns columns,
              QString order);

    QGroupBox* RadioGroup1 = nullptr;
    QRadioButton* Items[3] = {};  // party, date, document
    platform::ui::DateEdit* frFiltro2 = nullptr;
    QCheckBox* CheckBoxBuscaParcial = nullptr;

    int ItemIndex() const;
    void SetItemIndex(int index);
    // The date item enables the date edit, the others the text filter.
    void RadioGroup1Click();
    // Builds and opens the list; on success lays the grid out (ConfiguraGrade), on failure shows
    // the reading error. navigation and action are shown with the grid (null: none).
    bool MontaFiltro(QWidget* navigation, QWidget* action);
    // Marks the list query's fields after it opened: the party name is never written back.
    void Query1AfterOpen();

    // The activation of a list and alteration form, after its lookups are filled: on the list page
    // the list is read again when it shows rows; otherwise the alteration page is hidden and the
    // filter focused.
    static void AtivaAlteracao(app::registers::TForm942& form);
    // The activation of a deletion form: the date filter gets today; the list is read again when
    // it shows rows, otherwise the filter is focused.
    void AtivaExclusao();
    // The deletion button's work once a row is chosen: "Confirma a exclusão ?", then the entry's
    // deletion date set to today and applied; a failure cancels the change and says so. The list
    // is read again when it held only this row, otherwise refreshed, and the grid returns to the row.
    void Exclui(app::registers::TForm944& form);

private:
    void ConfiguraGrade(QWidget* navigation, QWidget* action);

    app::registers::TListRegisterForm& form_;
    const EntryKind& kind_;
    ListRows rows_;
    ListColumns columns_;
    QString order_;
};

}  // namespace app::entries
