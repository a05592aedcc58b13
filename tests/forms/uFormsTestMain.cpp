#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>

#include "uBaseForm.h"
#include "uFormsTestSupport.h"
#include "uLanguageTable.h"
#include "uLog.h"
#include "uMessageBoxRecorder.h"
#include "uSampleForm.h"

namespace {
QString g_FormsTestFolder;
}

QString FormsTestFolder() {
    return g_FormsTestFolder;
}
QString FormsTestTableFile() {
    return QDir(g_FormsTestFolder).filePath("LanguageData.xml");
}

namespace {

void UseFormsTestFolder(const QString& folder, const QString& tableFile) {
    g_FormsTestFolder = folder;
    TLogOptions options;
    options.baseFolder = folder.toStdString();
    options.appTitle = "forms_test";
    TLog::Configure(options);
    TLanguageTable::SetFileName(tableFile);
    TBaseForm::SetImagesFolder(QStringLiteral(KV_SOURCE_DIR "/resources/Images"));
}

// A program start of its own: create the sample form once and describe it.
int RunLanguageChild(int argc, char** argv) {
    if (argc < 4) return 2;
    UseFormsTestFolder(QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[2]));
    TMessageBoxRecorder boxes;
    TFrmSampleForm form;
    if (argc > 4) form.GetText(QString::fromLocal8Bit(argv[4]), QStringLiteral("子进程"));
    const QByteArray text = FormatSampleDescription(DescribeSampleForm(form)).toUtf8();
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Test discovery runs the program without the test environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], "--language-child") == 0) return RunLanguageChild(argc, argv);

    QTemporaryDir folder;
    if (!folder.isValid()) return 3;
    UseFormsTestFolder(folder.path(), QDir(folder.path()).filePath("LanguageData.xml"));
    // Nothing in a test may wait on a box: the standard service would only
    // log on the offscreen platform, but a test that forgets its recorder
    // should still not depend on that.
    TMessageBoxRecorder boxes;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
