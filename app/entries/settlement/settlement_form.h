#pragma once
// Settlement of receivables and payables ("Quitação de Contas a Receber" / "a Pagar"): the list of
// open entries, and the page "QUITAÇÃO" where one entry is settled in full or in part with its
// date, adjustment, bank account and amount. One class serves both twins through their kind.
#include <QSpinBox>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/entries/common/entry_kind.h"
#include "app/entries/common/list_form.h"
#include "app/entries/lists/entry_list.h"
#include "app/entries/settlement/settlement.h"
#include "app/registers/template/register_templates.h"
#include "platform/dataset/variant/variant.h"
#include "platform/ui/editors/calc_edit.h"
#include "platform/ui/editors/case_edit.h"
#include "platform/ui/editors/date_edit.h"
#include "platform/ui/editors/lookup_combo.h"

namespace app::entries {

// List of open receivables or payables and the settlement of one, in full or in part.
class TEntrySettlementForm : public TEntryListForm<app::registers::TForm942> {
public:
    TEntrySettlementForm(const EntryKind& kind, QWidget* parent = nullptr);

    const EntryKind& kind;
    platform::ui::DateEdit* Quitacao = nullptr;
    platform::ui::DateEdit* Emissao = nullptr;
    platform::ui::DateEdit* Vencimento = nullptr;
    platform::ui::LookupCombo* NumParte = nullptr;
    platform::ui::LookupCombo* NumPlano = nullptr;
    platform::ui::LookupCombo* NumBanco = nullptr;
    platform::ui::CalcEdit* Valor = nullptr;
    platform::ui::CalcEdit* Juros = nullptr;
    platform::ui::CalcEdit* Total = nullptr;
    platform::ui::CalcEdit* ValorPago = nullptr;
    platform::ui::CaseEdit* Documento = nullptr;
    QLineEdit* Parcela = nullptr;
    QSpinBox* Cheque = nullptr;  // payables only

    void FormActivate() override;
    void BotaoAlteraClick() override;
    void BotaoCancelaClick() override;
    void BotaoOKClick() override;
    void JurosExit();
    void ValorPagoExit();

private:
    // What the page shows, to tell whether anything was changed since the entry was taken up.
    QStringList PageValues() const;
    // The value of the entry taken, in cents, as its row holds it; nothing without a row.
    std::optional<int64_t> ValorDaConta() const;
    // The page's values; nothing when an amount field holds no amount (its refusal is shown).
    std::optional<SettlementValues> Values();
    // Puts an amount into the edited row's column, when the row is in edit.
    void SetRowAmount(const char* column, int64_t cents);
    // The edited row's field values as the page shows them, and their return to the page (in edit
    // state) after a save that stored nothing.
    std::vector<std::pair<std::string, platform::TVariant>> Pagina();
    void RestauraPagina(const std::vector<std::pair<std::string, platform::TVariant>>& page);
    QStringList taken_;
};

}  // namespace app::entries
