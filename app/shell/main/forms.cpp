#include "app/shell/main/forms.h"

#include "app/banks/bank_inclusion_form.h"
#include "app/banks/bank_list_forms.h"
#include "app/entries/inclusion/inclusion_form.h"
#include "app/entries/settlement/settlement_form.h"
#include "app/registers/clients/client_forms.h"
#include "app/reports/accounts/account_listing.h"
#include "app/reports/deleted/deleted_entries.h"
#include "app/reports/entries/entry_listings.h"
#include "app/reports/listings/listing_forms.h"
#include "app/reports/parties/party_listings.h"
#include "app/reports/receipt/receipt.h"
#include "app/shell/actions/action_list.h"
#include "app/shell/data/data_module.h"
#include "app/shell/style/style_window.h"
#include "app/tools/tools.h"

namespace app::shell {

namespace {

// The report forms open modally over the main window; the listings kept as tables register one
// class per row of their table.
void InstallReportForms() {
    using namespace app::reports;
    auto modal = [](auto make) { return FormFactory{{}, [make](QWidget* parent) -> QDialog* { return make(parent); }}; };
    for (int i = 0; i < 4; ++i) {
        const auto id = static_cast<CadastroId>(i);
        RegisterFormClass(DefinicaoCadastro(id).forma,
                          modal([id](QWidget* p) { return new TFormCadastro(*TDM::Instance(), id, p); }));
    }
    for (int i = 0; i < 6; ++i) {
        const auto id = static_cast<ListagemId>(i);
        RegisterFormClass(DefinicaoListagem(id).forma,
                          modal([id](QWidget* p) { return new TFormListagem(*TDM::Instance(), id, p); }));
    }
    for (int i = 0; i < kListagensLancamentos; ++i) {
        const auto id = static_cast<LancamentosId>(i);
        RegisterFormClass(DefinicaoLancamentos(id).forma,
                          modal([id](QWidget* p) { return new TFormLancamentos(*TDM::Instance(), id, p); }));
    }
    RegisterFormClass("TForm355", modal([](QWidget* p) { return new TForm355(*TDM::Instance(), p); }));
    RegisterFormClass("TForm398", modal([](QWidget* p) { return new TForm398(*TDM::Instance(), p); }));
    RegisterFormClass("TForm350", modal([](QWidget* p) { return new TForm350(*TDM::Instance(), p); }));
}

}  // namespace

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
    InstallReportForms();
    app::tools::InstallToolForms();
}

}  // namespace app::shell
