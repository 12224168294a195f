// The main window's actions open the bank and entry forms as tabs.
#include "app/banks/bank_inclusion_form.h"
#include "app/banks/bank_list_forms.h"
#include "app/entries/alteration/alteration_form.h"
#include "app/entries/born_settled/born_settled_form.h"
#include "app/entries/deletion/deletion_form.h"
#include "app/entries/inclusion/inclusion_form.h"
#include "app/entries/multiple/multiple_form.h"
#include "app/entries/settlement/settlement_form.h"
#include "app/shell/data/data_module.h"
#include "app/shell/main/main_window.h"
#include "tests/app/shell/app_fixture.h"

namespace app::entries::test {
namespace {

// Triggers main window actions by name and checks after each that one more tab exists, that the
// last tab holds the expected form and that the tab text equals the form's window title. Each case
// pairs an action name with a predicate that casts the widget to a form class and, for entry
// forms, also looks at the kind and, where open and settled entries share a class, at the rows
// listed. One window serves the whole run and its tabs are not closed in between, so a case relies
// on the earlier ones having opened exactly one tab each.
class EntryActions : public app::shell::test::AppTest {};

TEST_F(EntryActions, EachActionOpensItsFormAsATab) {
    app::shell::TDM dm;
    app::shell::TForm000 w(dm, locks.path());
    struct Case {
        const char* action;
        std::function<bool(QWidget*)> is;
    };
    // A failed dynamic_cast arrives here as null, so the pointer is tested before kind is read;
    // null counts as not receivable.
    auto receivable = [](auto* form) { return form && form->kind.receivable; };
    const Case cases[] = {
        {"BAN_Bancos_Inc", [](QWidget* f) { return dynamic_cast<app::banks::TForm150*>(f) != nullptr; }},
        {"BAN_Bancos_Alt", [](QWidget* f) { return dynamic_cast<app::banks::TForm152*>(f) != nullptr; }},
        {"BAN_Bancos_Exc", [](QWidget* f) { return dynamic_cast<app::banks::TForm154*>(f) != nullptr; }},
        {"MOV_ContasReceber_Inc", [&](QWidget* f) { return receivable(dynamic_cast<TEntryInclusionForm*>(f)); }},
        {"MOV_ContasPagar_Inc",
         [&](QWidget* f) {
             auto* x = dynamic_cast<TEntryInclusionForm*>(f);
             // The test of x is needed besides the lambda: receivable(nullptr) is false too, so
             // its negation alone would accept a widget of the wrong class as a payable form.
             return x && !receivable(x);
         }},
        {"MOV_ContasReceber_Qui", [&](QWidget* f) { return receivable(dynamic_cast<TEntrySettlementForm*>(f)); }},
        {"MOV_ContasPagar_Qui",
         [&](QWidget* f) {
             auto* x = dynamic_cast<TEntrySettlementForm*>(f);
             return x && !receivable(x);
         }},
    };
    // The forms that serve open and settled entries: kind, rows listed.
    auto twin = [&](auto* form, bool rec, ListRows rows) { return form && form->kind.receivable == rec && form->rows == rows; };
    // Comparing with rec after the null test lets one lambda serve both sides: null gives false
    // even when rec is false.
    auto kindOf = [&](auto* form, bool rec) { return form && form->kind.receivable == rec; };
    using R = ListRows;
    const Case more[] = {
        {"MOV_ContasReceber_Vis", [&](QWidget* f) { return kindOf(dynamic_cast<TEntryBornSettledForm*>(f), true); }},
        {"MOV_ContasPagar_Vis", [&](QWidget* f) { return kindOf(dynamic_cast<TEntryBornSettledForm*>(f), false); }},
        {"MOV_ContasReceber_Mul", [&](QWidget* f) { return kindOf(dynamic_cast<TEntryMultipleForm*>(f), true); }},
        {"MOV_ContasPagar_Mul", [&](QWidget* f) { return kindOf(dynamic_cast<TEntryMultipleForm*>(f), false); }},
        {"MOV_ContasReceber_Alt", [&](QWidget* f) { return twin(dynamic_cast<TEntryAlterationForm*>(f), true, R::Open); }},
        {"MOV_ContasRecebidas_Alt",
         [&](QWidget* f) { return twin(dynamic_cast<TEntryAlterationForm*>(f), true, R::Settled); }},
        {"MOV_ContasPagar_Alt", [&](QWidget* f) { return twin(dynamic_cast<TEntryAlterationForm*>(f), false, R::Open); }},
        {"MOV_ContasPagas_Alt",
         [&](QWidget* f) { return twin(dynamic_cast<TEntryAlterationForm*>(f), false, R::Settled); }},
        {"MOV_ContasReceber_Exc", [&](QWidget* f) { return twin(dynamic_cast<TEntryDeletionForm*>(f), true, R::Open); }},
        {"MOV_ContasRecebidas_Exc",
         [&](QWidget* f) { return twin(dynamic_cast<TEntryDeletionForm*>(f), true, R::Settled); }},
        {"MOV_ContasPagar_Exc", [&](QWidget* f) { return twin(dynamic_cast<TEntryDeletionForm*>(f), false, R::Open); }},
        {"MOV_ContasPagas_Exc",
         [&](QWidget* f) { return twin(dynamic_cast<TEntryDeletionForm*>(f), false, R::Settled); }},
    };
    // Both tables are joined so that a single tab count runs through all the actions.
    std::vector<Case> all(std::begin(cases), std::end(cases));
    all.insert(all.end(), std::begin(more), std::end(more));
    int tabs = 0;
    for (const Case& c : all) {
        w.Action1->Find(c.action)->trigger();
        // This has to stop the test on failure: without the new tab, the index tabs - 1 would not
        // lead to the form, and windowTitle() below dereferences that pointer. The first action
        // must give a count of 1, with its form at index 0.
        ASSERT_EQ(w.AdvOfficeMDITabSet1->count(), ++tabs) << c.action;
        QWidget* form = w.AdvOfficeMDITabSet1->widget(tabs - 1);
        EXPECT_TRUE(c.is(form)) << c.action;
        EXPECT_EQ(w.AdvOfficeMDITabSet1->tabText(tabs - 1), form->windowTitle()) << c.action;
    }
    w.close();
}

}  // namespace
}  // namespace app::entries::test
