// The tools' actions open their forms from the main window, and the start-up steps are filled.
#include <QTest>

#include "app/shell/data/data_module.h"
#include "app/shell/main/main_window.h"
#include "app/tools/tools.h"
#include "tests/app/shell/app_fixture.h"

namespace app::tools::test {
namespace {

// Triggers the tool actions of a real main window and compares the titles of the modal forms in
// order, then installs the start-up steps and runs the daily backup by hand.
class ToolsActionsTest : public app::shell::test::AppTest {};

TEST_F(ToolsActionsTest, EveryToolActionOpensItsFormModally) {
    app::shell::TDM dm;
    app::shell::TForm000 w(dm, locks.path());
    const char* actions[] = {"FER_Backup", "FER_Restore", "FER_Reordena", "FER_ExcluiContasAntigas",
                             "SIS_Configura", "SIS_Historico", "SIS_Atualiza"};
    // The result of Find is used at once, so each name must exist in the window's action list.
    for (const char* action : actions) w.Action1->Find(action)->trigger();
    EXPECT_EQ(modals, (QStringList{"Realiza Cópia de Segurança (Backup)", "Restaura Cópia de Segurança (Restore)",
                                   "Reordena Arquivos", "Exclusão de Contas Antigas (somente as quitadas)",
                                   "Configuração do Sistema", "Histórico das Últimas Versões do Vermana",
                                   "Atualização do Software"}));
    EXPECT_TRUE(dm.vProgramaAberto);
    w.close();
}

TEST_F(ToolsActionsTest, StartUpStepsAreFilledAndTheDailyBackupRunsAtFirstActivation) {
    app::shell::TDM dm;
    InstallStartupSteps(dm);
    EXPECT_TRUE(app::shell::Startup().columnUpgrade);
    EXPECT_TRUE(app::shell::Startup().weeklyMaintenance);
    // This one must stop the test when empty, because the step is called below.
    ASSERT_TRUE(app::shell::Startup().dailyBackup);
    // The data module is activated on the test folder first, and the backup is then expected under
    // that folder.
    dm.Activate(folder);
    app::shell::Startup().dailyBackup();
    EXPECT_TRUE(QFileInfo::exists(folder + "Backup/b10VQ-2023-01-09.bkp"));
    // Startup() is shared by the whole process, so the steps are emptied to keep them out of later
    // tests.
    app::shell::Startup() = {};
}

}  // namespace
}  // namespace app::tools::test
