// The main window's actions open the bank and entry forms as tabs.
#include "app/banks/bank_inclusion_form.h"
#include "app/banks/bank_list_forms.h"
#include "app/entries/inclusion/inclusion_form.h"
#include "app/entries/settlement/settlement_form.h"
#include "app/shell/data/data_module.h"
#include "app/shell/main/main_window.h"
#include "tests/app/shell/app_fixture.h"

namespace app::entries::test {
namespace {

class EntryActions : public app::shell::test::AppTest {};

TEST_F(EntryActions, EachActionOpensItsFormAsATab) {
    app::shell::TDM dm;
    app::shell::TForm000 w(dm, locks.path());
    struct Case {
        const char* action;
        std::function<bool(QWidget*)> is;
    };
    auto receivable = [](auto* form) { return form && form->kind.receivable; };
    const Case cases[] = {
        {"BAN_Bancos_Inc", [](QWidget* f) { return dynamic_cast<app::banks::TForm150*>(f) != nullptr; }},
        {"BAN_Bancos_Alt", [](QWidget* f) { return dynamic_cast<app::banks::TForm152*>(f) != nullptr; }},
        {"BAN_Bancos_Exc", [](QWidget* f) { return dynamic_cast<app::banks::TForm154*>(f) != nullptr; }},
        {"MOV_ContasReceber_Inc", [&](QWidget* f) { return receivable(dynamic_cast<TEntryInclusionForm*>(f)); }},
        {"MOV_ContasPagar_Inc",
         [&](QWidget* f) {
             auto* x = dynamic_cast<TEntryInclusionForm*>(f);
             return x && !receivable(x);
         }},
        {"MOV_ContasReceber_Qui", [&](QWidget* f) { return receivable(dynamic_cast<TEntrySettlementForm*>(f)); }},
        {"MOV_ContasPagar_Qui",
         [&](QWidget* f) {
             auto* x = dynamic_cast<TEntrySettlementForm*>(f);
             return x && !receivable(x);
         }},
    };
    int tabs = 0;
    for (const Case& c : cases) {
        w.Action1->Find(c.action)->trigger();
        ASSERT_EQ(w.AdvOfficeMDITabSet1->count(), ++tabs) << c.action;
        QWidget* form = w.AdvOfficeMDITabSet1->widget(tabs - 1);
        EXPECT_TRUE(c.is(form)) << c.action;
        EXPECT_EQ(w.AdvOfficeMDITabSet1->tabText(tabs - 1), form->windowTitle()) << c.action;
    }
    w.close();
}

}  // namespace
}  // namespace app::entries::test
