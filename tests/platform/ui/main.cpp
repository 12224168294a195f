// One offscreen QApplication for every widget test, on a screen of 1280x800.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "tests/platform/ui/ui_fixture.h"

namespace platform::ui::test {

bool ShowAndActivate(QWidget& w) {
    w.show();
    w.activateWindow();
    QApplication::setActiveWindow(&w);
    return QTest::qWaitForWindowExposed(&w) && QTest::qWaitForWindowActive(&w);
}

}  // namespace platform::ui::test

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // A screen of 1280x800 for the offscreen platform, from a configuration file of our own.
    QTemporaryDir dir;
    const QString config = dir.filePath("screen.json");
    QFile file(config);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(R"({"screens":[{"name":"screen0","x":0,"y":0,"width":1280,"height":800,"logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]})");
        file.close();
    }
    QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.isEmpty() || platform == "offscreen")
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.toLocal8Bit());
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
