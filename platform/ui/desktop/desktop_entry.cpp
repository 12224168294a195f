/*
 * Builds the text of a desktop entry and writes it through a temporary file, so a failed write
 * leaves an existing shortcut as it was. The folder is process-wide state: SetDesktopFolder stores
 * an override, and DesktopFolder, the default argument of WriteDesktopEntry, reads it at each
 * call.
 */
#include "platform/ui/desktop/desktop_entry.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace platform::ui {
namespace {
QString& DesktopOverride() { static QString folder; return folder; }

// Quotes an Exec argument: inside double quotes, backslash, quote, backquote and dollar are escaped.
QString QuoteExec(const QString& arg) {
    QString out = "\"";
    for (QChar c : arg) {
        if (c == '\\' || c == '"' || c == '`' || c == '$') out += '\\';
        out += c;
    }
    return out + '"';
}

// Values of a desktop entry hold no line breaks.
QString OneLine(QString value) {
    value.replace('\n', ' ').replace('\r', ' ');
    return value;
}
}  // namespace

QString DesktopFolder() {
    if (!DesktopOverride().isEmpty()) return DesktopOverride();
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
}

void SetDesktopFolder(QString folder) { DesktopOverride() = std::move(folder); }

bool WriteDesktopEntry(const QString& name, const QString& program, const QString& desktopFolder) {
    // The empty check comes first because QDir takes an empty path as the current directory, which
    // would pass the existence test.
    if (desktopFolder.isEmpty() || !QDir(desktopFolder).exists()) return false;
    const QFileInfo nameInfo(name);
    // "App.exe" gives "App" and "a.b.c" gives "a.b"; a name that is only an extension, such as
    // ".exe", leaves an empty base and fails.
    const QString base = nameInfo.suffix().isEmpty() ? name : nameInfo.completeBaseName();
    if (base.isEmpty() || base.contains('/')) return false;
    const QFileInfo prog(program);
    const QString folder = prog.absolutePath();
    QString text;
    text += "[Desktop Entry]\n";
    text += "Type=Application\n";
    text += "Name=" + OneLine(base) + "\n";
    text += "Comment=" + OneLine(base) + "\n";
    text += "Exec=" + OneLine(QuoteExec(prog.absoluteFilePath())) + "\n";
    text += "Path=" + OneLine(folder) + "\n";
    text += "Terminal=false\n";
    text += "Icon=" + OneLine(QDir(folder).filePath("vermana.png")) + "\n";
    QSaveFile out(QDir(desktopFolder).filePath(base + ".desktop"));
    if (!out.open(QIODevice::WriteOnly)) return false;
    QByteArray bytes = text.toUtf8();
    if (out.write(bytes) != bytes.size()) return false;
    // Set before the commit, so the file already has its execute bits when it takes its final
    // name.
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                       QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                       QFileDevice::ExeOther);
    return out.commit();
}

}  // namespace platform::ui
