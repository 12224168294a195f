#pragma once
// Transfer between bank accounts ("Transferência entre contas"): a withdrawal row on the debited
// account and a deposit row on the credited one, both settled on the transfer date and written in
// one transaction, so that a transfer is stored whole or not at all.
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>

#include "platform/ui/editors/calc_edit.h"
#include "platform/ui/editors/date_edit.h"
#include "platform/ui/editors/lookup_combo.h"

namespace app::shell {
class TDM;
}

namespace app::transfers {

// The transfer of an amount between two bank accounts.
class TForm156 : public QDialog {
public:
    explicit TForm156(app::shell::TDM& dm, QWidget* parent = nullptr);
    ~TForm156() override;

    platform::ui::LookupCombo* frNumBancoSaq = nullptr;
    platform::ui::CalcEdit* frCheque = nullptr;
    platform::ui::LookupCombo* frNumBancoDep = nullptr;
    platform::ui::DateEdit* frDATA = nullptr;
    platform::ui::CalcEdit* frVALOR = nullptr;
    QLineEdit* frHistorico = nullptr;
    QPushButton* BotaoOK = nullptr;
    QPushButton* BotaoCancela = nullptr;

    void FormActivate();
    void BotaoNovoClick();
    void BotaoOKClick();
    void BotaoCancelaClick() { close(); }

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    app::shell::TDM& dm_;
    bool activated_ = false;
};

}  // namespace app::transfers
