#include "app/shell/main/forms.h"

#include "app/banks/bank_inclusion_form.h"
#include "app/banks/bank_list_forms.h"
#include "app/entries/inclusion/inclusion_form.h"
#include "app/entries/settlement/settlement_form.h"
#include "app/registers/clients/client_forms.h"
#include "app/shell/actions/action_list.h"
#include "app/shell/data/data_module.h"
#include "app/shell/style/style_window.h"

namespace app::shell {

void InstallForms() {
    using namespace app::registers;
    RegisterFormClass("TForm100", {[] { return new TForm100; }, {}});
    RegisterFormClass("TForm102", {[] { return new TForm102; }, {}});
    RegisterFormClass("TForm104", {[] { return new TForm104; }, {}});
    RegisterFormClass("TForm080", {{}, [](QWidget* parent) { return new TForm080(*TDM::Instance(), parent); }});
    RegisterFormClass("TForm090", {{}, [](QWidget* parent) { return new TForm090(*TDM::Instance(), parent); }});
    using app::entries::EntryKind;
    RegisterFormClass("TForm150", {[] { return new app::banks::TForm150; }, {}});
    RegisterFormClass("TForm152", {[] { return new app::banks::TForm152; }, {}});
    RegisterFormClass("TForm154", {[] { return new app::banks::TForm154; }, {}});
    RegisterFormClass("TForm200", {[] { return new app::entries::TEntryInclusionForm(EntryKind::Receivable()); }, {}});
    RegisterFormClass("TForm220", {[] { return new app::entries::TEntryInclusionForm(EntryKind::Payable()); }, {}});
    RegisterFormClass("TForm206", {[] { return new app::entries::TEntrySettlementForm(EntryKind::Receivable()); }, {}});
    RegisterFormClass("TForm226", {[] { return new app::entries::TEntrySettlementForm(EntryKind::Payable()); }, {}});
}

}  // namespace app::shell
