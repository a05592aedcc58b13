#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

#include "uMessageBoxRecorder.h"
#include "uOffscreenScreen.h"

int main(int argc, char** argv) {
    // One screen of 1920 x 1080, the size the dialog is laid out for on the
    // ward's stations.
    QTemporaryDir config;
    kvtest::UseOffscreenScreen(config.path(), 1920, 1080);
    QApplication app(argc, argv);
    TMessageBoxRecorder boxes;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
