// One offscreen QApplication for every widget test, on a screen of 1280x800.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

#include "tests/platform/ui/ui_fixture.h"
#include "tests/support/offscreen_screen.h"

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
    QTemporaryDir dir;
    vermana_test::UseOffscreenScreen(dir);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
