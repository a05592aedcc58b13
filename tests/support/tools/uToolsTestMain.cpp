// The main of the tools' tests: an offscreen application for the windows and
// the process log in a folder of the test run's own, read back by LogText.
#include <gtest/gtest.h>

#include <QApplication>

#include "uLog.h"
#include "uToolsTestSupport.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Test discovery runs the program outside CTest's environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    toolstest::TempDir logFolder;
    TLogOptions options;
    options.baseFolder = logFolder.Path().string();
    options.appTitle = "tools_test";
    TLog::Configure(options);
    QApplication app(argc, argv);
    const int code = RUN_ALL_TESTS();
    TLog::GetInstance()->Flush();
    return code;
}
