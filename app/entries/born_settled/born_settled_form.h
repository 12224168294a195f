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
    // Leaving the adjustment or the value: the total shown follows both. Leaving the adjustment
    // (receivables also the value), a discount above the value is told, and so is a total past
    // the ceiling, naming the field left.
    void JurosExit() { TotalExit(Juros); }
    void ValorExit() { TotalExit(Valor); }
    void BotaoOKClick() override;

protected:
    bool ConfereAposValor() override;
    QString SqlInsercao() const override;

private:
    void TotalExit(platform::ui::CalcEdit* left);
    // The adjustment and the total in cents, as the checks read and formed them.
    int64_t vJuros = 0, vTotal = 0;
};

}  // namespace app::entries
