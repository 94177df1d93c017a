// The main of the GoogleTest suites that create widgets: one QApplication lives
// for the whole run. GUI suites run under a display (xvfb-run in CI).
#include "platform/LeakCheck.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // ctest lists the cases at build time, where there may be no display.
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    tavrel::platform::KeepGlDriverForLeakCheck();
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
