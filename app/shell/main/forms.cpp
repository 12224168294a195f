/*
 * Registers a factory for each form under its class name, so that a form can be created from the
 * name alone. InstallForms is the entry point and calls InstallReportForms on the way. The
 * factories registered here fill one of two slots: the first makes a form without arguments, the
 * second makes one for a given parent widget. Registering builds no form; those that need the data
 * module fetch it through TDM::Instance() when they are created.
 */
#include "app/shell/main/forms.h"

#include "app/access/login_form.h"
#include "app/access/user_forms.h"
#include "app/banks/bank_inclusion_form.h"
#include "app/cheques/cheque_forms.h"
#include "app/banks/bank_list_forms.h"
#include "app/entries/alteration/alteration_form.h"
#include "app/entries/born_settled/born_settled_form.h"
#include "app/entries/deletion/deletion_form.h"
#include "app/entries/inclusion/inclusion_form.h"
#include "app/entries/multiple/multiple_form.h"
#include "app/entries/settlement/settlement_form.h"
#include "app/registers/accounts/account_forms.h"
#include "app/registers/clients/client_forms.h"
#include "app/registers/suppliers/supplier_forms.h"
#include "app/reports/accounts/account_listing.h"
#include "app/reports/banks/bank_reports.h"
#include "app/reports/cashflow/cash_flow.h"
#include "app/reports/charts/charts.h"
#include "app/reports/cheques/cheques.h"
#include "app/reports/statements/statements.h"
#include "app/reports/deleted/deleted_entries.h"
#include "app/reports/entries/entry_listings.h"
#include "app/reports/listings/listing_forms.h"
#include "app/reports/parties/party_listings.h"
#include "app/reports/receipt/receipt.h"
#include "app/shell/actions/action_list.h"
#include "app/shell/data/data_module.h"
#include "app/shell/main/main_window.h"
#include "app/shell/style/style_window.h"
#include "app/tools/tools.h"
#include "app/transfers/transfer_form.h"

namespace app::shell {

namespace {

// The report forms open modally over the main window; the listings kept as tables register one
// class per row of their table.
void InstallReportForms() {
    using namespace app::reports;
    // Wraps a maker into the second slot and leaves the first empty. The inner lambda states
    // QDialog* as its return type, so makers of different form classes fit the same slot, and it
    // holds its own copy of the maker because it runs long after this function has returned.
    auto modal = [](auto make) { return FormFactory{{}, [make](QWidget* parent) -> QDialog* { return make(parent); }}; };
    // The cast relies on the ids running from 0 without gaps. The limits 4 here and 6 in the next
    // loop are written out, so a row added to either table needs its limit raised as well. The id
    // is captured by value, since the loop is long over when a form is made.
    for (int i = 0; i < 4; ++i) {
        const auto id = static_cast<CadastroId>(i);
        RegisterFormClass(DefinicaoCadastro(id).forma,
                          modal([id](QWidget* p) { return new TFormCadastro(*TDM::Instance(), id, p); }));
    }
    for (int i = 0; i < 6; ++i) {
        const auto id = static_cast<ListagemId>(i);
        // The name comes from the table's own row, so changing forma there changes the name under
        // which the listing is found.
        RegisterFormClass(DefinicaoListagem(id).forma,
                          modal([id](QWidget* p) { return new TFormListagem(*TDM::Instance(), id, p); }));
    }
    // The limit is the listing table's own constant, so this loop follows it when that constant
    // changes.
    for (int i = 0; i < kListagensLancamentos; ++i) {
        const auto id = static_cast<LancamentosId>(i);
        RegisterFormClass(DefinicaoLancamentos(id).forma,
                          modal([id](QWidget* p) { return new TFormLancamentos(*TDM::Instance(), id, p); }));
    }
    RegisterFormClass("TForm355", modal([](QWidget* p) { return new TForm355(*TDM::Instance(), p); }));
    RegisterFormClass("TForm398", modal([](QWidget* p) { return new TForm398(*TDM::Instance(), p); }));
    RegisterFormClass("TForm350", modal([](QWidget* p) { return new TForm350(*TDM::Instance(), p); }));
    // One class serves two names, and the flag fixed here is the only difference between them.
    // TForm460 and TForm465 work the same way, as do TForm480 and TForm485, with false for the
    // lower number.
    RegisterFormClass("TForm330", modal([](QWidget* p) { return new TFormFluxoCaixa(*TDM::Instance(), false, p); }));
    RegisterFormClass("TForm335", modal([](QWidget* p) { return new TFormFluxoCaixa(*TDM::Instance(), true, p); }));
    RegisterFormClass("TForm450", modal([](QWidget* p) { return new TForm450(*TDM::Instance(), p); }));
    RegisterFormClass("TForm455", modal([](QWidget* p) { return new TForm455(*TDM::Instance(), p); }));
    RegisterFormClass("TForm460", modal([](QWidget* p) { return new TFormCheques(*TDM::Instance(), false, p); }));
    RegisterFormClass("TForm465", modal([](QWidget* p) { return new TFormCheques(*TDM::Instance(), true, p); }));
    RegisterFormClass("TForm470", modal([](QWidget* p) { return new TForm470(*TDM::Instance(), p); }));
    RegisterFormClass("TForm480", modal([](QWidget* p) { return new TFormDemonstrativo(*TDM::Instance(), false, p); }));
    RegisterFormClass("TForm485", modal([](QWidget* p) { return new TFormDemonstrativo(*TDM::Instance(), true, p); }));
    // The flags run the other way round from the pairs above: the lower number passes true and
    // TForm495 false. Copying the earlier pattern would swap the two forms.
    RegisterFormClass("TForm490",
                      modal([](QWidget* p) { return new TFormDemonstrativoPeriodo(*TDM::Instance(), true, p); }));
    RegisterFormClass("TForm495",
                      modal([](QWidget* p) { return new TFormDemonstrativoPeriodo(*TDM::Instance(), false, p); }));
    // Three names share this chart class, and the GraficoMensal value fixed here decides which of
    // them a form is.
    RegisterFormClass("TForm400", modal([](QWidget* p) {
                          return new TFormGraficoMensal(*TDM::Instance(), GraficoMensal::ContasAPagarEReceber, p);
                      }));
    RegisterFormClass("TForm410", modal([](QWidget* p) {
                          return new TFormGraficoMensal(*TDM::Instance(), GraficoMensal::ContasPagasERecebidas, p);
                      }));
    RegisterFormClass("TForm420", modal([](QWidget* p) {
                          return new TFormGraficoMensal(*TDM::Instance(), GraficoMensal::MovimentoBancario, p);
                      }));
    RegisterFormClass("TForm425", modal([](QWidget* p) { return new TFormGraficoContas(*TDM::Instance(), false, p); }));
    RegisterFormClass("TForm430", modal([](QWidget* p) { return new TFormGraficoContas(*TDM::Instance(), true, p); }));
}

}  // namespace

// Has to run before a form is asked for by name. The data module need not exist yet, because
// Instance() is called inside the factories, but it must exist by the time such a form is created,
// since the pointer is dereferenced there.
void InstallForms() {
    using namespace app::registers;
    // These forms take neither the module nor a parent, so they use the first slot and the second
    // stays empty.
    RegisterFormClass("TForm100", {[] { return new TForm100; }, {}});
    RegisterFormClass("TForm102", {[] { return new TForm102; }, {}});
    RegisterFormClass("TForm104", {[] { return new TForm104; }, {}});
    RegisterFormClass("TForm110", {[] { return new TForm110; }, {}});
    RegisterFormClass("TForm112", {[] { return new TForm112; }, {}});
    RegisterFormClass("TForm114", {[] { return new TForm114; }, {}});
    RegisterFormClass("TForm120", {[] { return new TForm120; }, {}});
    RegisterFormClass("TForm122", {[] { return new TForm122; }, {}});
    RegisterFormClass("TForm124", {[] { return new TForm124; }, {}});
    RegisterFormClass("TForm130", {[] { return new TForm130; }, {}});
    RegisterFormClass("TForm132", {[] { return new TForm132; }, {}});
    RegisterFormClass("TForm134", {[] { return new TForm134; }, {}});
    // This form and the next are constructed on the module and a parent, which only the second
    // slot can supply.
    RegisterFormClass("TForm080", {{}, [](QWidget* parent) { return new TForm080(*TDM::Instance(), parent); }});
    RegisterFormClass("TForm090", {{}, [](QWidget* parent) { return new TForm090(*TDM::Instance(), parent); }});
    using app::entries::EntryKind;
    RegisterFormClass("TForm150", {[] { return new app::banks::TForm150; }, {}});
    RegisterFormClass("TForm152", {[] { return new app::banks::TForm152; }, {}});
    RegisterFormClass("TForm154", {[] { return new app::banks::TForm154; }, {}});
    // Receivables and payables share their classes, and the EntryKind passed here sets them apart.
    // The payable twin of an entry form has a number higher by 20: 200 and 220, 206 and 226, down
    // to 207 and 227.
    RegisterFormClass("TForm200", {[] { return new app::entries::TEntryInclusionForm(EntryKind::Receivable()); }, {}});
    RegisterFormClass("TForm220", {[] { return new app::entries::TEntryInclusionForm(EntryKind::Payable()); }, {}});
    RegisterFormClass("TForm206", {[] { return new app::entries::TEntrySettlementForm(EntryKind::Receivable()); }, {}});
    RegisterFormClass("TForm226", {[] { return new app::entries::TEntrySettlementForm(EntryKind::Payable()); }, {}});
    {
        using app::entries::ListRows;
        using namespace app::entries;
        // The factories below capture these references and use them long after the block has
        // ended. That works only while Receivable() and Payable() return references to objects
        // that last as long as the program; if they returned values, the factories would be left
        // with dangling references.
        const EntryKind& r = EntryKind::Receivable();
        const EntryKind& p = EntryKind::Payable();
        RegisterFormClass("TForm208", {[&r] { return new TEntryBornSettledForm(r); }, {}});
        RegisterFormClass("TForm228", {[&p] { return new TEntryBornSettledForm(p); }, {}});
        RegisterFormClass("TForm209", {[&r] { return new TEntryMultipleForm(r); }, {}});
        RegisterFormClass("TForm229", {[&p] { return new TEntryMultipleForm(p); }, {}});
        // ListRows picks the rows the form works on, so each kind gets two alteration forms from
        // one class: 202 for open entries and 203 for settled ones.
        RegisterFormClass("TForm202", {[&r] { return new TEntryAlterationForm(r, ListRows::Open); }, {}});
        RegisterFormClass("TForm203", {[&r] { return new TEntryAlterationForm(r, ListRows::Settled); }, {}});
        RegisterFormClass("TForm222", {[&p] { return new TEntryAlterationForm(p, ListRows::Open); }, {}});
        RegisterFormClass("TForm223", {[&p] { return new TEntryAlterationForm(p, ListRows::Settled); }, {}});
        // The numbers are not adjacent as they are for alteration: open entries use 204 and
        // settled ones 207, because 206 is the settlement form.
        RegisterFormClass("TForm204", {[&r] { return new TEntryDeletionForm(r, ListRows::Open); }, {}});
        RegisterFormClass("TForm207", {[&r] { return new TEntryDeletionForm(r, ListRows::Settled); }, {}});
        RegisterFormClass("TForm224", {[&p] { return new TEntryDeletionForm(p, ListRows::Open); }, {}});
        RegisterFormClass("TForm227", {[&p] { return new TEntryDeletionForm(p, ListRows::Settled); }, {}});
    }
    InstallReportForms();
    RegisterFormClass("TForm013", {{}, [](QWidget* parent) { return new app::access::TForm013(*TDM::Instance(), parent); }});
    RegisterFormClass("TForm060", {[] { return new app::access::TForm060; }, {}});
    RegisterFormClass("TForm062", {[] { return new app::access::TForm062; }, {}});
    RegisterFormClass("TForm064", {[] { return new app::access::TForm064; }, {}});
    // Fills the login step only when it is still empty, so a caller that wants another login must
    // set it before calling InstallForms.
    if (!Startup().login) Startup().login = app::access::RunLogin;
    RegisterFormClass("TForm240", {[] { return new app::cheques::TForm240; }, {}});
    RegisterFormClass("TForm242", {[] { return new app::cheques::TForm242; }, {}});
    RegisterFormClass("TForm244", {[] { return new app::cheques::TForm244; }, {}});
    RegisterFormClass("TForm246", {[] { return new app::cheques::TForm246; }, {}});
    // Unlike TForm150 to TForm154, this form is built on the module and a parent, so it goes into
    // the second slot.
    RegisterFormClass("TForm156", {{}, [](QWidget* parent) { return new app::transfers::TForm156(*TDM::Instance(), parent); }});
    app::tools::InstallToolForms();
}

}  // namespace app::shell
