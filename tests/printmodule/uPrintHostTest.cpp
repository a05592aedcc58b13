// The library as a host loads it: copied with the host program into a
// folder of its own (the host's program folder), loaded by full path and
// driven by a script of export calls and clicks.
#include <gtest/gtest.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

// What one host process left behind. The -1 stands until Run fills in the real exit code.
struct THostRun {
    QString out, err;
    int exitCode = -1;
};

class PrintHost : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so the folder starts empty and QFile::copy,
    // which refuses to overwrite, finds no earlier file. A failed ASSERT here keeps the test body
    // from running.
    void SetUp() override {
        ASSERT_TRUE(m_Folder.isValid());
        ASSERT_TRUE(QFile::copy(KV_PRINT_HOST, Path("kv_print_host")));
        ASSERT_TRUE(QFile::copy(KV_TRACEPRESS, Path("libTracepress.so")));
        // Run starts this copy directly, so it needs the execute bit. The call replaces the whole
        // mode the copy arrived with.
        QFile::setPermissions(Path("kv_print_host"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QString Path(const QString& name) const { return QDir(m_Folder.path()).filePath(name); }
    // Creates the parent folders first, so a name such as Dat32/Dat/R11.ire works in an empty
    // folder. An existing file is truncated, which lets one test swap its settings between runs. A
    // failed open leaves only this helper, not the calling test.
    void Write(const QString& name, const QByteArray& bytes) {
        QDir(m_Folder.path()).mkpath(QFileInfo(Path(name)).path());
        QFile f(Path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // A missing file reads as an empty string, so a caller's contains check fails instead of the
    // read itself.
    QString Read(const QString& name) const {
        QFile f(Path(name));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // The month folder comes from the date at the moment of the call: in March 2024, R11_Resp.pdf
    // is looked for under PDFFile/202403.
    QString PdfPath(const QString& name) const {
        return Path("PDFFile/" + QDate::currentDate().toString("yyyyMM") + "/" + name);
    }
    // Returns standard output only. A program that cannot be started makes waitForFinished return
    // false and so fails the test. EXPECT is used because ASSERT cannot return from a function
    // that yields a value.
    static QString Tool(const QString& program, const QStringList& args) {
        QProcess p;
        p.start(program, args);
        EXPECT_TRUE(p.waitForFinished(60000));
        return QString::fromUtf8(p.readAllStandardOutput());
    }

    // Runs one script in a new host process and waits for its end. Nothing in the folder is
    // cleared, so a second Run in the same test sees the settings and PDFs of the first and
    // replaces only script.txt. Loaded library state does not carry over, because the process is
    // new.
    THostRun Run(const QString& script, bool withApp = true) {
        QFile f(Path("script.txt"));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(script.toUtf8());
        // The bytes may still sit in the QFile buffer. Closing puts them on disk before the host
        // opens the script.
        f.close();
        QProcess host;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The offscreen platform lets the dialogs open on a machine with no display.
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
    // QTemporaryDir deletes the folder with the fixture, so printed PDFs and settings do not
    // outlive the test.
    QTemporaryDir m_Folder;
};

}  // namespace

// Compares the complete list, so an added export fails here just as a lost or renamed one does.
TEST_F(PrintHost, TheLibraryExportsExactlyItsFunctions) {
    QProcess nm;
    nm.start("nm", {"-D", "--defined-only", KV_TRACEPRESS});
    ASSERT_TRUE(nm.waitForFinished(60000));
    QStringList names;
    // An nm line has the form address, type letter, name, and the last space-separated field is
    // the name.
    for (const QString& line : QString::fromUtf8(nm.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts))
        names << line.section(' ', -1);
    // The order nm prints in does not matter after this. The expected list has to be kept in the
    // same sorted order, so ReportModelShowForQuick stands before ReportModelShowTrd.
    names.sort();
    EXPECT_EQ(names, QStringList({"CheckECGMode", "GetAFM", "GetPDFFileName", "GetTocoGain", "PrintOnlyECGCurve",
                                  "PrintPlethCurve", "PrintRespCurve", "ProcessPDFFileMsg", "ReportModelShow",
                                  "ReportModelShowForQuick", "ReportModelShowForQuickTrd", "ReportModelShowTrd",
                                  "SetBaseTocoGain", "SetNIBPData"}));
}

// Walks one dialog from opening to exit. The print button answers 0 before BitBtnSelAll is clicked
// and 1 after it, and the nested call has to come back while the first dialog is still up.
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
    // The toco line gives 21 for base code 22 at sample 150, so a gain event before that sample
    // has overruled the base. The clicks add no line of their own.
    const QStringList expected{"pdfname 0 0 []",        "toco 21",          "title 打印 modal",
                               "enabled BitBtnPrint 0", "enabled BitBtnPrint 1", "text LabelNo A7",
                               "nested returned",       "returned 0"};
    // Joining the replies into one string checks their order and number at once, and a stray extra
    // line fails too.
    EXPECT_EQ(run.out.split('\n', Qt::SkipEmptyParts).join(" | ").toStdString(), expected.join(" | ").toStdString())
        << run.err.toStdString();
    EXPECT_TRUE(QFile::exists(Path("730Config.ini"))) << "the settings went back to the host's folder";
    // The month folder is there although this job printed nothing, so it is made without waiting
    // for a PDF.
    EXPECT_TRUE(QDir(Path("PDFFile/" + QDate::currentDate().toString("yyyyMM"))).exists());
}

TEST_F(PrintHost, TheTripletDialogAndTheQuickJobReturnWithNothingLeft) {
    // The quick job follows in the same process after the dialog has ended, so it also shows that
    // the first job released its hold on printing.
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
    // The settings must be on disk before the host starts, since the quick job opens no dialog in
    // which a layout could be chosen.
    QFile config(Path("730Config.ini"));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write("[PrintPage]\nCTGOrg=6\nPrintType=1\nPaperSpeed=0\n");
    config.close();
    // The file name is document number Q1 followed by check number 1. The page itself shows the
    // same pair as Q1(1).
    const QString pdf = Path("PDFFile/" + QDate::currentDate().toString("yyyyMM") + "/Q11.pdf");
    // The two refused ranges run before the good one, while no Q11.pdf exists yet. Run later, they
    // would find the good job's file and the EXPECT_FALSE checks would fail. 600 lies past the 500
    // samples, and the refusal still ends with exit code 0.
    THostRun run = Run("quick 500 600 10\npdfname\n");
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_FALSE(QFile::exists(pdf)) << "a range past the recording is refused";
    run = Run("quick 500 -20 0\n");
    EXPECT_FALSE(QFile::exists(pdf)) << "an empty range is refused";
    run = Run("quick 500 100 10\npdfname\n");
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    ASSERT_TRUE(QFile::exists(pdf)) << run.out.toStdString() << run.err.toStdString();
    // The first number is 1 now that the named file exists. The dialog test gets 0 and empty
    // brackets before any print.
    EXPECT_TRUE(run.out.contains("pdfname 1 0 [" + pdf + "]")) << run.out.toStdString();
    QProcess info;
    info.start("pdfinfo", {pdf});
    ASSERT_TRUE(info.waitForFinished(60000));
    const QString infoText = QString::fromUtf8(info.readAllStandardOutput());
    // The newline in the pattern pins the count, so 10 or 12 pages cannot pass as 1.
    EXPECT_TRUE(infoText.contains(QRegularExpression("Pages:\\s+1\\n"))) << infoText.toStdString();
    QProcess text;
    // The closing dash sends the text to standard output, and -layout keeps words that stand side
    // by side on one line, which the page-number check relies on.
    text.start("pdftotext", {"-layout", pdf, "-"});
    ASSERT_TRUE(text.waitForFinished(60000));
    const QString out = QString::fromUtf8(text.readAllStandardOutput());
    EXPECT_TRUE(out.contains("Q1(1)")) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("第 1 页 共 1 页"))) << out.toStdString();
}

// The missing application is reported on standard error and the call returns normally, so a host
// without a GUI is neither ended nor left waiting.
TEST_F(PrintHost, WithoutAGuiApplicationTheExportsSayItAndReturn) {
    const THostRun run = Run("quick 800\n", false);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.err.contains("needs the host's QApplication")) << run.err.toStdString();
    EXPECT_EQ(run.out.trimmed(), "returned 0");
}

// A wave of n samples: a slow triangle of +-60.
QByteArray Wave(int n, int head = 0) {
    // The head bytes come in front of the samples and are not part of n: Wave(600, 16) is 616
    // bytes.
    QByteArray bytes(head, '\x07');
    // One signed byte per sample. Each value is held for two samples, so the wave climbs from -60
    // to 59 in 240 samples and then starts again at -60.
    for (int i = 0; i < n; ++i) bytes.append(static_cast<char>((i / 2) % 120 - 60));
    return bytes;
}

// Follows one respiration job through dialog, PDF and saved settings. 10000 samples give a print
// time of 80, which is 125 samples to one unit, spread over three pages.
TEST_F(PrintHost, TheRespirationPrintoutWritesItsPagesToPdfAndKeepsItsSettings) {
    Write("730Config.ini", "[PrintPage]\nPrintType=1\n[PrintResp]\nRespSpeed=0\n");
    Write("Dat32/Dat/R11.ire", Wave(10000));
    // The register line has to come before the print: it is what makes pdf-done appear among the
    // replies. The plethysmogram script leaves it out and gets no such line.
    const THostRun run = Run(
        "register\n"
        "resp 1 R1 0\n"
        "title\n"
        "enabled BitBtnPrint\n"
        "click BitBtnSelAll\n"
        "text EditPrnPage\n"
        "text EditPrnTime\n"
        "click BitBtnPrint\n"
        "click BitBtnExit\n"
        "end\n"
        "pdfname\n");
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QString pdf = PdfPath("R11_Resp.pdf");
    // "returned 1": the wait notice of the print is still up; it closes itself.
    EXPECT_EQ(run.out.split('\n', Qt::SkipEmptyParts).join(" | ").toStdString(),
              QString("registered | title 呼吸波选择 modal | enabled BitBtnPrint 0 | text EditPrnPage 3 | "
                      "text EditPrnTime 80 | pdf-done | returned 1 | pdfname 1 0 [%1]")
                  .arg(pdf)
                  .toStdString())
        << run.err.toStdString();
    const QString info = Tool("pdfinfo", {pdf});
    EXPECT_TRUE(info.contains(QRegularExpression("Pages:\\s+3\\n"))) << info.toStdString();
    EXPECT_TRUE(info.contains(QRegularExpression("Page size:\\s+595 x 842 pts \\(A4\\)"))) << info.toStdString();
    const QString text = Tool("pdftotext", {"-layout", pdf, "-"});
    for (const char* expected : {"母 亲 呼 吸 波", "走纸速度：25毫米/秒 第 1 页 共 3 页", "签名：", "R1(1)"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n" << text.toStdString();
    // The two characters of this label are drawn apart, and the width of the gap in the extracted
    // text is not fixed, hence the \s+.
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("诊\\s+断：")))) << text.toStdString();
    const QString config = Read("730Config.ini");
    EXPECT_TRUE(config.contains("RespSpeed=0")) << config.toStdString();
    // The test never wrote these two keys, so finding them shows that the job saves its defaults
    // beside the values it read.
    EXPECT_TRUE(config.contains(QRegularExpression("CTGLeftSize=13\\nCTGTopSize=9\\n"))) << config.toStdString();
}

TEST_F(PrintHost, ModeTwoOpensTheSmallDataDialogOnTheRspFileAndLeavesTheSpeedAlone) {
    Write("730Config.ini", "[PrintResp]\nRespSpeed=1\n");
    // Two files for the same record differ in length so that the dialog shows which one it read.
    // EditStop 600 means the .rsp file, with its 16 head bytes left out of the count; the .ire
    // file would give another number.
    Write("Dat32/Dat/S21.rsp", Wave(600, 16));
    Write("Dat32/Dat/S21.ire", Wave(9000));
    const THostRun run = Run(
        "resp 2 S2 0\n"
        "has GroupBoxECG250\n"
        "click BitBtnSelAll\n"
        "text EditStop\n"
        "text EditPrnTime\n"
        "click BitBtnExit\n"
        "end\n");
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // 600 samples make a print time of 10 here, 60 to one unit, against 125 in the respiration
    // test on the .ire file.
    EXPECT_EQ(run.out.split('\n', Qt::SkipEmptyParts).join(" | ").toStdString(),
              "has GroupBoxECG250 0 | text EditStop 600 | text EditPrnTime 10 | returned 0");
    EXPECT_TRUE(Read("730Config.ini").contains("RespSpeed=1")) << Read("730Config.ini").toStdString();
}

TEST_F(PrintHost, ThePlethysmogramWithTheFixedFileFlagReadsTheFixedFile) {
    Write("730Config.ini", "[PrintPage]\nPrintType=1\n");
    // The record's own file is 25 times longer, so a stop of 1200 can only come from the fixed
    // file. The PDF is still named after the record, P91.
    Write("Dat32/Dat/00000000.spo", Wave(1200));
    Write("Dat32/Dat/P91.spo", Wave(30000));
    const THostRun run = Run(
        "pleth P9 1\n"
        "title\n"
        "click BitBtnSelAll\n"
        "text EditStop\n"
        "click BitBtnPrint\n"
        "click BitBtnExit\n"
        "end\n");
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out.split('\n', Qt::SkipEmptyParts).join(" | ").toStdString(),
              "title 血容积波选择 modal | text EditStop 1200 | returned 1");
    const QString pdf = PdfPath("P91_Pleth.pdf");
    ASSERT_TRUE(QFile::exists(pdf));
    const QString text = Tool("pdftotext", {"-layout", pdf, "-"});
    for (const char* expected : {"母 亲 血 容 积 波", "6毫米/秒 第 1 页 共 1 页"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n" << text.toStdString();
    const QString config = Read("730Config.ini");
    // The settings file had no such section before the job. Matching it as one string checks its
    // keys, values and order together.
    EXPECT_TRUE(config.contains("[PrintPleth]\nPlethGain=5\nPlethSpeed=0\nPrnOnlySel=0\n")) << config.toStdString();
    EXPECT_TRUE(config.contains(QRegularExpression("CTGTopSize=9\\nPrintSpace=0\\nPrintHint=0\\n")))
        << config.toStdString();
}

namespace {

// Raw ECG words (no head, 28 above the wave), bytes in all.
QByteArray RawEcg(int bytes) {
    QByteArray data;
    // Two bytes make one word, in the byte order of the machine. The first 20 of every 500 words
    // are 108 and the rest 28, so RawEcg(100000) holds 50000 words with 100 pulses.
    for (int i = 0; i < bytes / 2; ++i) {
        const int16_t v = static_cast<int16_t>(28 + (i % 500 < 20 ? 80 : 0));
        data.append(reinterpret_cast<const char*>(&v), 2);
    }
    return data;
}

}  // namespace

// Each of the three files has its own length, so the print time tells which was opened: 25000
// words give 50, 50000 give 100 and 10000 give 20, at 500 words to one unit.
TEST_F(PrintHost, TheEcgPrintoutReadsTheFileItsHeaderNamesAndPrintsItToPdf) {
    Write("730Config.ini", "[PrintPage]\nPrintType=1\n[OnlyECG]\nECGSpeed=2\n");
    Write("Dat32/Dat/E11.ecg", RawEcg(100000));
    Write("Dat32/Dat/E11.ecg2", RawEcg(50000));
    Write("Dat32/Dat/00000000.ecg", RawEcg(20000));
    const QString selectAll = "click BitBtnSelAll\ntext EditPrnTime\n";
    // Three dialogs run one after another in one host, each closed by its own end line. Only the
    // middle one prints, so E11_ECG.pdf comes from the plain file.
    const THostRun run = Run("ecg 2 1 0 E1\n" + selectAll + "click BitBtnExit\nend\n" +
                             "ecg 1 1 0 E1\ntitle\n" + selectAll + "text EditPrnPage\nclick BitBtnPrint\n" +
                             "click BitBtnExit\nend\n" + "ecg 3 0 1 E1\n" + selectAll + "click BitBtnExit\nend\n");
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
    // The filter keeps the text replies alone, so the title and return lines do not disturb the
    // comparison.
    EXPECT_EQ(lines.filter("text ").join(" | ").toStdString(),
              "text EditPrnTime 50 | text EditPrnTime 100 | text EditPrnPage 3 | text EditPrnTime 20")
        << "the second channel, the plain file past the short header's garbage, the fixed file";
    EXPECT_TRUE(lines.contains("title 心电图选择 modal")) << run.out.toStdString();
    const QString pdf = PdfPath("E11_ECG.pdf");
    const QString info = Tool("pdfinfo", {pdf});
    EXPECT_TRUE(info.contains(QRegularExpression("Pages:\\s+3\\n"))) << info.toStdString();
    const QString text = Tool("pdftotext", {"-layout", pdf, "-"});
    for (const char* expected : {"母 亲 心 电 图", "25毫米/秒", "签名："})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n" << text.toStdString();
    EXPECT_TRUE(Read("730Config.ini").contains("[OnlyECG]\nECGSpeed=2\nECGGain=5\nPrnOnlySel=0\n"))
        << Read("730Config.ini").toStdString();
}

TEST_F(PrintHost, TheBloodPressureListTakesItsResultsAndPrintsThemInKpaToPdf) {
    Write("730Config.ini", "[PrintPage]\nPrintType=1\n[SystemConfig]\nBPUnit=1\n");
    // The first call hands over 5 results and the second 40. The dialog then counts 40, not 45, so
    // a new call replaces the earlier list.
    const THostRun run = Run(
        "nibp 5 0 N1\n"
        "nibp 40 1 N1\n"
        "title\n"
        "text LabelTotal\n"
        "text ComboBoxUnit\n"
        "click ButtonAll\n"
        "text EditStop\n"
        "click ButtonPrint\n"
        "click ButtonExit\n"
        "end\n");
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
    // value(0) gives an empty string when the host printed nothing, so the check fails cleanly
    // where an index would abort.
    EXPECT_EQ(lines.value(0), "returned 0") << "no dialog asked for, none opened";
    for (const char* expected :
         {"title 选择打印血压列表 modal", "text LabelTotal 共有40次血压结果列表", "text EditStop 40"})
        EXPECT_TRUE(lines.contains(QString::fromUtf8(expected))) << expected << "\n" << run.out.toStdString();
    const QString pdf = PdfPath("N11_BP.pdf");
    const QString info = Tool("pdfinfo", {pdf});
    EXPECT_TRUE(info.contains(QRegularExpression("Pages:\\s+2\\n"))) << info.toStdString();
    const QString text = Tool("pdftotext", {"-layout", pdf, "-"});
    for (const char* expected : {"血压测量结果列表", "(kPa)", "16.1", "13.3", "(P:1/2)", "(P:2/2)", "36.8"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n" << text.toStdString();
    EXPECT_TRUE(Read("730Config.ini").contains("[SystemConfig]\nBPUnit=1\n")) << Read("730Config.ini").toStdString();
}

TEST_F(PrintHost, TheSimplePagesThroughTheHost) {
    const QString pdf = PdfPath("Q11.pdf");
    // The quick job in layout four: one turned page with the NST checklist;
    // the base TOCO gain prints nothing.
    Write("730Config.ini", "[PrintPage]\nCTGOrg=9\nPrintType=1\nCTGSpeed=0\n");
    // The base gain is set in the same script because it lives in the host process and would be
    // gone in a new Run.
    THostRun run = Run("basegain 21 1\nquick 3000 0 20\n");
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    ASSERT_TRUE(QFile::exists(pdf)) << run.out.toStdString() << run.err.toStdString();
    QString info = Tool("pdfinfo", {pdf});
    EXPECT_TRUE(info.contains(QRegularExpression("Pages:\\s+1\\n"))) << info.toStdString();
    // A4 is about 595 by 842 points. The larger figure first means the page is turned, and the
    // pattern allows for rounding and decimals.
    EXPECT_TRUE(info.contains(QRegularExpression("Page size:\\s+84[12](\\.\\d+)? x 595"))) << info.toStdString();
    QString text = Tool("pdftotext", {"-layout", pdf, "-"});
    for (const char* expected : {"正常NST(先前的“有反应型”)", "BPP评分", "第1页 共1页"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n" << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("宫缩增益"))) << text.toStdString();

    // Layout one with the NST sheet through the dialog: three sheets and the evaluation page.
    Write("730Config.ini", "[PrintPage]\nCTGOrg=4\nPrintType=1\nCTGSpeed=0\n[Display]\nRptType=1\n");
    const QString shown = PdfPath("D11.pdf");
    run = Run("show 9000 0 0 D1\nclick BitBtnSelAll\nclick BitBtnPrint\nclick BitBtnExit\nend\n");
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    ASSERT_TRUE(QFile::exists(shown)) << run.out.toStdString() << run.err.toStdString();
    info = Tool("pdfinfo", {shown});
    EXPECT_TRUE(info.contains(QRegularExpression("Pages:\\s+4\\n"))) << info.toStdString();
    // Both -f and -l are 4, so only the last page is extracted and the report is proved to stand
    // there and not on a curve sheet.
    text = Tool("pdftotext", {"-layout", "-f", "4", "-l", "4", shown, "-"});
    EXPECT_TRUE(text.contains(QStringLiteral("胎儿电子监护评估报告(NST)"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("BPP评分"))) << text.toStdString();
    // The next job writes the same D11.pdf. Without the removal, its exists check could be met by
    // this old file.
    QFile::remove(shown);

    // Layout three: its result sheet on every sheet.
    Write("730Config.ini", "[PrintPage]\nCTGOrg=8\nPrintType=1\nCTGSpeed=0\n");
    run = Run("show 9000 0 0 D1\nclick BitBtnSelAll\nclick BitBtnPrint\nclick BitBtnExit\nend\n");
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    ASSERT_TRUE(QFile::exists(shown));
    // The same 9000 samples now fill three pages, one fewer than before, as there is no separate
    // evaluation page.
    info = Tool("pdfinfo", {shown});
    EXPECT_TRUE(info.contains(QRegularExpression("Pages:\\s+3\\n"))) << info.toStdString();
    // Each page is extracted alone, since the text of the whole file could not show that none of
    // the sheets lacks the result. pdftotext counts pages from 1.
    for (int page = 1; page <= 3; ++page) {
        text = Tool("pdftotext", {"-f", QString::number(page), "-l", QString::number(page), shown, "-"});
        EXPECT_TRUE(text.contains(QStringLiteral("CST/OCT评估结果"))) << page << "\n" << text.toStdString();
    }
}
