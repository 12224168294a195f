/*
 * Turns a std::exception thrown by the callback into an error box and a false result; an exception
 * of another type passes through to the caller.
 */
#include "app/reports/common/run_guard.h"

#include <QGuiApplication>
#include <exception>

#include "app/shell/data/data_module.h"

namespace app::reports {

bool ExecutaRelatorio(shell::TDM& dm, QWidget* owner, const std::function<void()>& run) {
    try {
        run();
        return true;
    } catch (const std::exception& e) {
        while (QGuiApplication::overrideCursor()) QGuiApplication::restoreOverrideCursor();
        dm.MyMessage(shell::FromTable(e.what()), "OK", platform::ui::DialogType::Error, owner);
        return false;
    }
}

}  // namespace app::reports
