#pragma once
// Alteration of stored entries ("Alteração de Contas a Receber" / "Recebidas", "a Pagar" /
// "Pagas"): the list of open or settled entries, and the page "ALTERAÇÃO" where the chosen entry's
// dates, document, instalment, party, account and history are corrected. A settled entry's amounts
// are never changed here. One class serves the four forms through the kind and the rows listed.
#include "app/entries/common/entry_kind.h"
#include "app/entries/common/list_form.h"
#include "app/entries/lists/entry_list.h"
#include "app/registers/template/register_templates.h"
#include "platform/ui/editors/calc_edit.h"
#include "platform/ui/editors/case_edit.h"
#include "platform/ui/editors/date_edit.h"
#include "platform/ui/editors/lookup_combo.h"

namespace app::entries {

// List and alteration of open or settled receivables or payables.
class TEntryAlterationForm : public TEntryListForm<app::registers::TForm942> {
public:
    TEntryAlterationForm(const EntryKind& kind, ListRows rows, QWidget* parent = nullptr);

    const EntryKind& kind;
    const ListRows rows;
    platform::ui::CalcEdit* Valor = nullptr;       // open entries only
    platform::ui::DateEdit* Emissao = nullptr;     // open entries only
    platform::ui::DateEdit* Quitacao = nullptr;    // settled entries only
    platform::ui::CalcEdit* ValorPago = nullptr;   // settled entries only, read-only
    QLabel* Label2 = nullptr;                      // settled entries only
    platform::ui::DateEdit* Vencimento = nullptr;
    platform::ui::CaseEdit* Documento = nullptr;
    QLineEdit* Parcela = nullptr;
    platform::ui::LookupCombo* NumParte = nullptr;
    platform::ui::LookupCombo* NumPlano = nullptr;

    void FormActivate() override;
    void BotaoCancelaClick() override;
    void BotaoOKClick() override;

private:
    // The first failing check of the page, shown and focused; false when one failed.
    bool Confere();
    // The duplicate-document question of open entries; false when the user answers No.
    bool ConfereDocumento();
};

}  // namespace app::entries
