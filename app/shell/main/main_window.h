#pragma once
// The main window: ribbon, tab strip of register and entry forms, background picture and a status
// bar of three panels (folder, program file, date). Its creation checks for a running copy,
// connects the database in the program folder and applies the stored visual style; its first
// showing loads the configuration and shows the about window; its first activation switches on
// the overlay that dims it behind every later modal window; closing it ends the program.
#include <QLabel>
#include <QMainWindow>
#include <functional>
#include <memory>

#include "platform/ui/instance/single_instance.h"
#include "platform/ui/ribbon/action_table.h"
#include "platform/ui/ribbon/ribbon.h"
#include "platform/ui/tabs/tab_host.h"

namespace platform::ui {
class KeyNavigator;
class ModalOverlay;
}  // namespace platform::ui

namespace app::shell {

class TDM;

// The start-up steps that other parts of the program own, run by the main window in this order:
// column upgrade and weekly maintenance when it is shown (before the login), the login when a
// password is asked, and the daily backup at its first activation (after the login). An empty
// step is skipped.
struct StartupSteps {
    std::function<void()> columnUpgrade;      // failures are ignored
    std::function<void()> weeklyMaintenance;
    std::function<void()> login;              // a failed login ends the program by itself
    std::function<void()> dailyBackup;
};
StartupSteps& Startup();

// The main window: ribbon, tabs of forms, background picture and status bar.
class TForm000 : public QMainWindow {
public:
    // lockFolder: where the single-instance lock lives (empty: the system's default).
    explicit TForm000(TDM& dm, const QString& lockFolder = {});
    ~TForm000() override;

    // False when another copy holds the lock: the window then does no show or activation work.
    bool VerificaInstancia();
    bool InstanceOk() const { return instanceOk_; }
    // Gives the single-instance lock up, so that a restarted program may take it.
    void ReleaseInstance() { instance_.Release(); }
    bool vFlag = false;

    // Opens a tab form, or activates the tab with this caption.
    QWidget* AbreFormulario(const QString& caption, const std::function<QWidget*()>& create);

    platform::ui::Ribbon* Ribbon1 = nullptr;
    platform::ui::TabHost* AdvOfficeMDITabSet1 = nullptr;
    QLabel* Image1 = nullptr;
    QLabel* StatusPanels[3] = {nullptr, nullptr, nullptr};
    platform::ui::ActionTable* Action1 = nullptr;
    platform::ui::ModalOverlay* Overlay() const { return overlay_; }

    void Image1DblClick();
    void btAjudaClick();
    // Runs the action of this name (its "Execute" handler): opens its form as a tab or modally.
    // An action whose form is not registered opens nothing.
    void ExecuteAction(const QString& name);
    // Widens a status bar panel whose text does not fit its design width.
    void AjustaPaineis();
    // Disables the actions named by the access rows of user TDM.vNumUsuario.
    void AplicaAcessos();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    void FormShow();
    void FormActivate();
    void BuildRibbon();
    void BuildActions();
    // The background picture while no tab is open, the tabs otherwise.
    void MostraFundo();

    TDM& dm_;
    platform::ui::SingleInstance instance_;
    bool instanceOk_ = false;
    bool shown_ = false;
    platform::ui::ModalOverlay* overlay_ = nullptr;
    platform::ui::KeyNavigator* keys_ = nullptr;
};

// Whether a window whose client area has this size fits, with a window manager's frame, into a
// screen's free area (the screen less its panels).
bool FitsOnScreen(const QSize& client, const QRect& available);

// The main block: style "Cyan Night", Portuguese standard texts, data module, main window, message
// loop. Returns the program's exit code.
int RunProgram(int argc, char** argv);

}  // namespace app::shell
