#pragma once
// The system tools: backup and restore, table maintenance, configuration and version history,
// deletion of old accounts and the online update.
namespace app::shell {
class TDM;
}

namespace app::tools {

// Registers the tools' form classes for their actions.
void InstallToolForms();
// Fills the main window's start-up steps that the tools own: the column upgrade, the weekly
// maintenance and the daily backup.
void InstallStartupSteps(app::shell::TDM& dm);

}  // namespace app::tools
