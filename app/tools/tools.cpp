/*
 * Connects the separate tools to the shell by registering their forms and supplying three start-up
 * steps.
 */
#include "app/tools/tools.h"

#include "app/shell/main/main_window.h"
#include "app/tools/backup/backup_forms.h"
#include "app/tools/configuration/configuration_forms.h"
#include "app/tools/maintenance/maintenance_forms.h"
#include "app/tools/old_accounts/old_accounts_form.h"
#include "app/tools/update/update_form.h"

namespace app::tools {

void InstallToolForms() {
    InstallBackupForms();
    InstallMaintenanceForms();
    InstallOldAccountsForm();
    InstallConfigurationForms();
    InstallUpdateForm();
}

void InstallStartupSteps(app::shell::TDM& dm) {
    // The steps are only stored here and run when called. Each holds a reference to dm, which must
    // therefore outlive them.
    app::shell::Startup().columnUpgrade = [&dm] { AtualizaColunas(dm); };
    app::shell::Startup().weeklyMaintenance = [&dm] { ReordenacaoSemanal(dm); };
    app::shell::Startup().dailyBackup = [&dm] { BackupDiario(dm); };
}

}  // namespace app::tools
