// One offscreen QApplication for every program test, on a screen of 1280x800.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

#include "tests/support/offscreen_screen.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    QTemporaryDir dir;
    vermana_test::UseOffscreenScreen(dir);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
