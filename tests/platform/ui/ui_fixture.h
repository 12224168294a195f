#pragma once
// Helpers of the widget tests: the offscreen application (one per process, created by main) and
// a scratch folder.
#include <QApplication>
#include <QTemporaryDir>
#include <QWidget>

namespace platform::ui::test {

// Shows a top-level widget and waits until it is exposed, so that focus and key events work.
bool ShowAndActivate(QWidget& w);

}  // namespace platform::ui::test
