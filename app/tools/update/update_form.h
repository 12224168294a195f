#pragma once
// The online update dialog: the visible check runs the update component's full check and wizard;
// the silent check (weekly maintenance) speaks only when a newer version exists.
#include <QDialog>

#include "platform/update/auto_upgrader.h"

class QPushButton;

namespace app::shell {
class TDM;
}

namespace app::tools {

// The program's own version number, compared with the one the update server announces.
constexpr int kVersaoPrograma = 13;

// The online update dialog.
class TForm005 : public QDialog {
public:
    explicit TForm005(app::shell::TDM& dm, QWidget* parent = nullptr);

    platform::update::AutoUpgrader AutoUpgrader1;
    QPushButton* BotaoOK = nullptr;

    // Visible: the full check and wizard. Not visible: the check alone, a message when newer.
    void BotaoOKClick();

private:
    app::shell::TDM& dm_;
};

// The silent check of the weekly maintenance.
void VerificaAtualizacaoSilenciosa(app::shell::TDM& dm);

void InstallUpdateForm();

}  // namespace app::tools
