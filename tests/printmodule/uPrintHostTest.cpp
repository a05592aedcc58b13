// The library as a host loads it: copied with the host program into a
// folder of its own (the host's program folder), loaded by full path and
// driven by a script of export calls and clicks.
#include <gtest/gtest.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

struct THostRun {
    QString out, err;
    int exitCode = -1;
};

class PrintHost : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_Folder.isValid());
        ASSERT_TRUE(QFile::copy(KV_PRINT_HOST, Path("kv_print_host")));
        ASSERT_TRUE(QFile::copy(KV_TRACEPRESS, Path("libTracepress.so")));
        QFile::setPermissions(Path("kv_print_host"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QString Path(const QString& name) const { return QDir(m_Folder.path()).filePath(name); }

    THostRun Run(const QString& script, bool withApp = true) {
        QFile f(Path("script.txt"));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(script.toUtf8());
        f.close();
        QProcess host;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        host.setProcessEnvironment(env);
        QStringList args{Path("libTracepress.so"), Path("script.txt")};
        if (!withApp) args << "--no-app";
        host.start(Path("kv_print_host"), args);
        EXPECT_TRUE(host.waitForFinished(120000));
        return {QString::fromUtf8(host.readAllStandardOutput()), QString::fromUtf8(host.readAllStandardError()),
                host.exitCode()};
    }

private:
    QTemporaryDir m_Folder;
};

}  // namespace

TEST_F(PrintHost, TheLibraryExportsExactlyItsFunctions) {
    QProcess nm;
    nm.start("nm", {"-D", "--defined-only", KV_TRACEPRESS});
    ASSERT_TRUE(nm.waitForFinished(60000));
    QStringList names;
    for (const QString& line : QString::fromUtf8(nm.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts))
        names << line.section(' ', -1);
    names.sort();
    EXPECT_EQ(names, QStringList({"CheckECGMode", "GetAFM", "GetPDFFileName", "GetTocoGain", "ProcessPDFFileMsg",
                                  "ReportModelShow", "ReportModelShowForQuick", "ReportModelShowForQuickTrd",
                                  "ReportModelShowTrd", "SetBaseTocoGain"}));
}

TEST_F(PrintHost, ADialogJobRunsModallyTurnsAwayANestedJobAndLeavesNothingBehind) {
    const THostRun run = Run(
        "pdfname\n"
        "toco 22 1 150\n"
        "show 3000 1 0 A7\n"
        "title\n"
        "click RadioButtonLandscape\n"
        "enabled BitBtnPrint\n"
        "click BitBtnSelAll\n"
        "enabled BitBtnPrint\n"
        "text LabelNo\n"
        "nested\n"
        "click BitBtnExit\n"
        "end\n");
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QStringList expected{"pdfname 0 0 []",        "toco 21",          "title 打印 modal",
                               "enabled BitBtnPrint 0", "enabled BitBtnPrint 1", "text LabelNo A7",
                               "nested returned",       "returned 0"};
    EXPECT_EQ(run.out.split('\n', Qt::SkipEmptyParts).join(" | ").toStdString(), expected.join(" | ").toStdString())
        << run.err.toStdString();
    EXPECT_TRUE(QFile::exists(Path("730Config.ini"))) << "the settings went back to the host's folder";
    EXPECT_TRUE(QDir(Path("PDFFile/" + QDate::currentDate().toString("yyyyMM"))).exists());
}

TEST_F(PrintHost, TheTripletDialogAndTheQuickJobReturnWithNothingLeft) {
    const THostRun run = Run(
        "show 800 2 0 T1\n"
        "enabled CheckBoxSeparateCTG\n"
        "click BitBtnExit\n"
        "end\n"
        "quick 800\n");
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out.split('\n', Qt::SkipEmptyParts).join(" | ").toStdString(),
              "enabled CheckBoxSeparateCTG 1 | returned 0 | returned 0");
}

TEST_F(PrintHost, AQuickPrintWritesTheSavedLayoutToPdfAndAnEmptyRangeWritesNothing) {
    QFile config(Path("730Config.ini"));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write("[PrintPage]\nCTGOrg=6\nPrintType=1\nPaperSpeed=0\n");
    config.close();
    const QString pdf = Path("PDFFile/" + QDate::currentDate().toString("yyyyMM") + "/Q11.pdf");
    THostRun run = Run("quick 500 600 10\npdfname\n");
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_FALSE(QFile::exists(pdf)) << "a range past the recording is refused";
    run = Run("quick 500 -20 0\n");
    EXPECT_FALSE(QFile::exists(pdf)) << "an empty range is refused";
    run = Run("quick 500 100 10\npdfname\n");
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    ASSERT_TRUE(QFile::exists(pdf)) << run.out.toStdString() << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("pdfname 1 0 [" + pdf + "]")) << run.out.toStdString();
    QProcess info;
    info.start("pdfinfo", {pdf});
    ASSERT_TRUE(info.waitForFinished(60000));
    const QString infoText = QString::fromUtf8(info.readAllStandardOutput());
    EXPECT_TRUE(infoText.contains(QRegularExpression("Pages:\\s+1\\n"))) << infoText.toStdString();
    QProcess text;
    text.start("pdftotext", {"-layout", pdf, "-"});
    ASSERT_TRUE(text.waitForFinished(60000));
    const QString out = QString::fromUtf8(text.readAllStandardOutput());
    EXPECT_TRUE(out.contains("Q1(1)")) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("第 1 页 共 1 页"))) << out.toStdString();
}

TEST_F(PrintHost, WithoutAGuiApplicationTheExportsSayItAndReturn) {
    const THostRun run = Run("quick 800\n", false);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.err.contains("needs the host's QApplication")) << run.err.toStdString();
    EXPECT_EQ(run.out.trimmed(), "returned 0");
}
