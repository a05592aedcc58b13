#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include "uBaseForm.h"
#include "uLanguageTable.h"

int main(int argc, char** argv) {
    // Test discovery runs the program without the test environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    // The language table the window records its texts into stays out of the build folder.
    QTemporaryDir folder;
    TLanguageTable::SetFileName(QDir(folder.path()).filePath("LanguageData.xml"));
    TBaseForm::SetImagesFolder(QStringLiteral(KV_SOURCE_DIR "/resources/Images"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
