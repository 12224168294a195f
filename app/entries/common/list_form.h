#pragma once
// The bases of the entry forms that list entries to pick one (alteration, settlement, deletion,
// pending cheques): the list template (TForm942 or TForm944) with an entry list, to which it
// forwards the list query's opening and the filter once for every such form; and the deletion
// forms' base on top of it.
#include <type_traits>

#include "app/entries/lists/entry_list.h"
#include "app/registers/template/register_templates.h"

namespace app::entries {

// An entry list form over its list template (TForm942 or TForm944).
template <class Template>
class TEntryListForm : public Template {
public:
    EntryList* List = nullptr;

    void Query1AfterOpen() override {
        Template::Query1AfterOpen();
        List->Query1AfterOpen();
    }
    // Builds and opens the list; an alteration list shows its navigation and action with the grid.
    void BotaoFiltrarClick() override {
        Template::BotaoFiltrarClick();
        if constexpr (std::is_base_of_v<app::registers::TForm942, Template>)
            List->MontaFiltro(this->PanelNavegacao, this->BotaoAltera);
        else
            List->MontaFiltro(nullptr, nullptr);
    }

protected:
    explicit TEntryListForm(QWidget* parent) : Template(parent) {}
};

// An entry deletion form: the list of entries and the logical deletion of the chosen one, by the
// deletion button or the Delete key in the grid.
class TEntryDeletionListForm : public TEntryListForm<app::registers::TForm944> {
public:
    void FormActivate() override { List->AtivaExclusao(); }
    void BotaoExcluiClick() override {
        TForm944::BotaoExcluiClick();
        List->Exclui(*this);
    }

protected:
    explicit TEntryDeletionListForm(QWidget* parent) : TEntryListForm(parent) {
        connect(DBGrid1, &platform::ui::GridView::DeletePressed, this, [this] { BotaoExcluiClick(); });
    }
};

}  // namespace app::entries
