#pragma once
// Multiple settlement ("Quitação Múltipla de Contas a Receber" / "a Pagar"): a list of open entries
// kept in memory, where clicking a row ticks or unticks it and a running total shows the sum of
// the ticked ones; one settlement date and bank account (payables also a cheque number) settle
// every ticked entry in full, one UPDATE each, all in one transaction. One class serves both twins.
#include <QFrame>
#include <QGroupBox>
#include <QRadioButton>
#include <QSpinBox>
#include <cstdint>

#include "app/entries/common/entry_kind.h"
#include "app/registers/template/register_templates.h"
#include "platform/ui/editors/calc_edit.h"
#include "platform/ui/editors/date_edit.h"
#include "platform/ui/editors/lookup_combo.h"

namespace app::entries {

// Settlement in full of every ticked open receivable or payable at once.
class TEntryMultipleForm : public app::registers::TForm942 {
public:
    TEntryMultipleForm(const EntryKind& kind, QWidget* parent = nullptr);

    const EntryKind& kind;
    QGroupBox* RadioGroup1 = nullptr;
    QRadioButton* Items[3] = {};  // party, due date, document
    platform::ui::DateEdit* frData = nullptr;
    QFrame* PanelQuitacao = nullptr;
    QLabel* Label2 = nullptr;
    platform::ui::CalcEdit* frValor = nullptr;  // the running total
    platform::ui::DateEdit* frQuitacao = nullptr;
    platform::ui::LookupCombo* frNumBanco = nullptr;
    QSpinBox* Cheque = nullptr;  // payables only

    int ItemIndex() const;
    void SetItemIndex(int index);
    void RadioGroup1Click();
    void FormActivate() override;
    void BotaoFiltrarClick() override;
    // Ticks or unticks the current row and moves the running total with it.
    void DBGrid1CellClick();
    // Settles the ticked rows (bound to the action button).
    void BotaoOKClick() override;
    // The form has no edit page: Enter and a double click on the grid open nothing.
    void BotaoAlteraClick() override {}
    void BotaoCancelaClick() override;
    // The running total, in cents.
    int64_t TotalCents() const { return total_; }

protected:
    // Space on the grid ticks or unticks the current row, as a click does.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString Field(const char* column) const;
    void SetTotal(int64_t cents);
    int64_t total_ = 0;
};

}  // namespace app::entries
