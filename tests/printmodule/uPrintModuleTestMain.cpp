#include <gtest/gtest.h>

#include <QApplication>

#include "uMessageBoxRecorder.h"

int main(int argc, char** argv) {
    // Test discovery runs the program without the test environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TMessageBoxRecorder boxes;  // no test waits on a box
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
