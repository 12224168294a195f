#pragma once
// Inclusion of receivables and payables ("Inclusão de Contas a Receber" / "a Pagar"): one entry, or
// a series of instalments chosen in the small dialog "Replicar Contas" (monthly or every N days),
// the whole series stored in one transaction. One class serves both twins through their kind.
#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QRadioButton>
#include <QSpinBox>
#include <cstdint>

#include "app/entries/common/entry_kind.h"
#include "app/entries/inclusion/series.h"
#include "app/registers/template/register_templates.h"
#include "platform/ui/editors/calc_edit.h"
#include "platform/ui/editors/case_edit.h"
#include "platform/ui/editors/date_edit.h"
#include "platform/ui/editors/lookup_combo.h"

namespace app::entries {

// "Replicar Contas": the count of instalments and their periodicity. Closing it in any way
// accepts the values shown.
class TForm201 : public QDialog {
public:
    explicit TForm201(QWidget* parent = nullptr);

    QSpinBox* frParcelas = nullptr;
    QGroupBox* RadioGroup1 = nullptr;
    QRadioButton* Mensal = nullptr;
    QRadioButton* NoDeDias = nullptr;
    QGroupBox* GroupBoxDias = nullptr;
    QSpinBox* frPeriodic = nullptr;
    QPushButton* BotaoOK = nullptr;

    void RadioGroup1Click();
    void BotaoOKClick() { accept(); }
};

// Inclusion of a receivable or payable, alone or as a series of instalments.
class TEntryInclusionForm : public app::registers::TForm940 {
public:
    TEntryInclusionForm(const EntryKind& kind, QWidget* parent = nullptr);

    const EntryKind& kind;
    platform::ui::CalcEdit* Valor = nullptr;
    platform::ui::DateEdit* Emissao = nullptr;
    platform::ui::DateEdit* Vencimento = nullptr;
    platform::ui::CaseEdit* Documento = nullptr;
    QLineEdit* Parcela = nullptr;
    platform::ui::LookupCombo* NumParte = nullptr;  // client or supplier
    platform::ui::LookupCombo* NumPlano = nullptr;
    QCheckBox* CheckBox1 = nullptr;

    int vParcelas = 1;
    int vPeriodic = 0;

    void FormActivate() override;
    virtual void NovoRegistro();
    void CheckBox1Click();
    // Leaving the account combo: the account's note becomes the history.
    void NumPlanoExit();
    void BotaoOKClick() override;
    void BotaoCancelaClick() override;

protected:
    // What a descendant adds: the lookup mode of the party combo, its own checks after the
    // document's (false stops the saving), the question before saving (false stops it), and its
    // own values of the first instalment and of the row, set before the row is posted.
    QString partyMode = QString::fromUtf8("Inclusão");
    // The empty result that serves as the insertion buffer.
    virtual QString SqlInsercao() const;
    virtual bool ValidaExtras() { return true; }
    virtual bool ConfirmaInclusao() { return true; }
    virtual void CompletaPrimeira(FirstInstalment&, platform::TClientDataSet&) {}
    // The entry's checks in their order, up to the duplicate-document question; the first that
    // fails is shown and its control focused. False when one failed or the user answered No.
    // Passing, they leave the value in vValor.
    bool ConfereLancamento();
    // The value in cents, as the checks read it.
    int64_t vValor = 0;
    // A check of a descendant, right after the value's.
    virtual bool ConfereAposValor() { return true; }

private:
    void ResetCheckBox();
    // Brings the first instalment back into the insertion buffer after a failed series.
    void RestoreFirst(const FirstInstalment& first, const QString& parcela);
};

}  // namespace app::entries
