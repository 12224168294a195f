#pragma once
// A screen of 1280x800 for the offscreen platform of the Qt test programs.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>

namespace vermana_test {

// Writes the screen's configuration into dir and points the offscreen platform at it, unless
// another platform was chosen; called before the QApplication is made (dir must outlive it).
inline void UseOffscreenScreen(const QTemporaryDir& dir) {
    const QString config = dir.filePath("screen.json");
    QFile file(config);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(R"({"screens":[{"name":"screen0","x":0,"y":0,"width":1280,"height":800,"logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]})");
        file.close();
    }
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.isEmpty() || platform == "offscreen")
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.toLocal8Bit());
}

}  // namespace vermana_test
