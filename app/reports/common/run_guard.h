#pragma once
// Runs a report's preparation and layout; a failure (an engine error, a damaged table, a configured
// margin that leaves no room) is told to the user through the data module's message box, the
// cursor is restored and false is returned: the form stays open and nothing is printed.
#include <functional>

class QWidget;

namespace app::shell {
class TDM;
}

namespace app::reports {

bool ExecutaRelatorio(shell::TDM& dm, QWidget* owner, const std::function<void()>& run);

}  // namespace app::reports
