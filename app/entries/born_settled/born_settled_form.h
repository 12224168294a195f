#pragma once
// Entries born settled ("Inclusão de Contas a Receber - à Vista" / "a Pagar - à Vista"): the
// inclusion form without the instalment series, plus the settlement group (date, bank account or
// cash box, adjustment, total); the row is stored already settled in one application. A receivable
// may then be printed as a receipt. One class serves both twins through their kind.
#include <QGroupBox>
#include <QSpinBox>

#include "app/entries/inclusion/inclusion_form.h"

namespace app::entries {

// Inclusion of a receivable or payable stored already settled.
class TEntryBornSettledForm : public TEntryInclusionForm {
public:
    TEntryBornSettledForm(const EntryKind& kind, QWidget* parent = nullptr);

    QGroupBox* GroupBox3 = nullptr;
    platform::ui::CalcEdit* Juros = nullptr;
    platform::ui::CalcEdit* Total = nullptr;
    platform::ui::LookupCombo* NumBanco = nullptr;
    platform::ui::DateEdit* Quitacao = nullptr;
    QSpinBox* Cheque = nullptr;  // payables only

    void FormActivate() override;
    void NovoRegistro() override;
    // Leaving the adjustment (receivables also the value): the total follows, and a discount
    // above the value is told.
    void JurosExit();
    void BotaoOKClick() override;

protected:
    bool ConfereAposValor() override;
    QString SqlInsercao() const override;

private:
    int64_t TotalCents() const;
};

}  // namespace app::entries
