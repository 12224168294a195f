#pragma once
// The program's desktop shortcut: a ".desktop" file in the user's desktop folder that starts the
// program with its folder as working folder.
#include <QString>

namespace platform::ui {

// The desktop folder: the override when set, else the system's desktop location.
QString DesktopFolder();
void SetDesktopFolder(QString folder);  // empty restores the default

// Writes desktopFolder/<name>.desktop (any extension of name is replaced), overwriting an old one,
// with Exec = program, Path = its folder, mode 0755. A missing desktop folder is not created.
// Returns false on any failure; callers ignore it.
bool WriteDesktopEntry(const QString& name, const QString& program, const QString& desktopFolder = DesktopFolder());

}  // namespace platform::ui
