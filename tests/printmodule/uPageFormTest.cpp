// The page-form skeleton of every layout: tool bars and hints, the analysis
// variants, the turned sheets' preview and origin, the output's page count,
// resolution and orientation, the printer's failure path and the wait notice.

#include <QDate>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <cstring>
#include <functional>
#include <fstream>
#include <stdexcept>

#include "uCodePage.h"
#include "uDialogTestSupport.h"
#include "uLandscapeCTG.h"
#include "uMessageBoxRecorder.h"
#include "uPatientHeader.h"
#include "uPdfDocument.h"
#include "uPortraitCTG.h"
#include "uPrintJob.h"
#include "uPrintSettings.h"
#include "uReportSheet.h"
#include "uSimpleCTG.h"
#include "uWaitUntil.h"

namespace {

// Needs the pdfinfo tool on the search path. If it cannot start or the file is absent, the text
// lacks the expected lines and the caller's pattern check fails.
QString PdfInfo(const QString& file) {
    QProcess p;
    p.start("pdfinfo", {file});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

class PageForms : public TDialogTest {
protected:
    // The range covers the whole recording and the page count is taken as given, not worked out
    // from n. The analysis flag is only a request; whether a form becomes an analysis report also
    // depends on the analysis file.
    TPageFormArgs Args(int n, int pages, int analysis = 0) {
        TPageFormArgs a;
        a.rangeStart = 0, a.rangeEnd = n, a.sampleCount = n, a.paperSpeed = 0;
        a.fhrScale50 = 1, a.singleFhrArea = 1, a.pageCount = pages, a.analysisReport = static_cast<uint8_t>(analysis);
        a.leftMarginMm = 20, a.topMarginMm = 9;
        return a;
    }
    // The file is zeros apart from the conclusion at byte 64, so the text ends at the first zero
    // after it. It is long enough to need two lines on the report sheet. A form looks for the file
    // while it is constructed, so this has to run first.
    void WriteAnalysisFile(const TTestRecording& r) {
        std::string bytes(1024 + 108, '\0');
        const std::string conclusion = CodePage::Utf8ToAnsi("胎心率基线正常，变异良好，有加速，无减速。建议继续观察胎动情况，"
                                                            "按时复查，如有不适及时就诊，注意休息与营养。");
        std::memcpy(&bytes[64], conclusion.data(), conclusion.size());
        WriteDataFile(std::string(r.patient.docNo) + std::to_string(r.patient.checkNo) + ".nns", bytes);
    }
    // The folder is named after the current month, so the path is worked out anew at each call.
    std::string PdfPath() const {
        return HostFolder() + "/PDFFile/" + QDate::currentDate().toString("yyyyMM").toStdString() + "/A1001.pdf";
    }
    static std::vector<QString> Placed(TPageForm& form) {
        // The tool bar's controls that are laid out, left to right.
        std::vector<std::pair<int, QString>> placed;
        for (const char* name : {"sbnFirst", "sbnPrior", "sbnNext", "sbnLast", "lblPaper", "sbnPrint", "sbnPrintThis",
                                 "sbnClose"}) {
            // The report sheet has no page buttons at all, so a missing child is skipped like a
            // hidden one.
            auto* w = form.findChild<QWidget*>(name);
            // Asks whether the control would show together with the form, so the answer does not
            // depend on the form being on screen.
            if (w && w->isVisibleTo(&form)) placed.emplace_back(w->x(), QString::fromLatin1(name));
        }
        // Pairs sort by x first, which turns the fixed order of names above into the order on
        // screen.
        std::sort(placed.begin(), placed.end());
        std::vector<QString> names;
        for (const auto& p : placed) names.push_back(p.second);
        return names;
    }
    // A failed assertion in here returns only from this helper; the calling test goes on and
    // reports its own failures too.
    static void ShowAndRender(TPageForm& form) {
        form.show();
        // Events are processed inside the condition because the form renders from its event
        // handling, not within show().
        ASSERT_TRUE(kvtest::WaitUntil([&] { QApplication::processEvents(); return form.RenderCount() > 0; }, 10000));
    }
};

}  // namespace

TEST_F(PageForms, TheAnalysisVariantsOfferPrintAndCloseOnly) {
    const TTestRecording r(2700);
    auto dialog = Open(r);
    // One row per form: what is asked for, whether the file exists, and what must come of both.
    // Eight placed controls are the full tool bar, two are print and close.
    struct Case {
        const char* what;
        std::function<TPageForm*(const TPageFormArgs&)> make;
        bool withFile;
        int asked;
        bool analysis;
        QString hint;
        std::size_t placed;
    };
    auto* printer = &dialog->jobPrinter();
    // The landscape form without a file falls back to its full bar and the plain hint. The report
    // sheet's hint follows the request instead: asked for analysis without a file, it still names
    // the analysis report although AnalysisReport() is false.
    const Case cases[] = {
        {"landscape, no analysis file", [&](const TPageFormArgs& a) { return new TfrmLandscapeCTG(a, printer); },
         false, 1, false, "打印全部", 8},
        {"landscape analysis", [&](const TPageFormArgs& a) { return new TfrmLandscapeCTG(a, printer); }, true, 1, true,
         "打印横向分析报告单", 2},
        {"simple analysis", [&](const TPageFormArgs& a) { return new TfrmSimpleCTG(a, printer); }, true, 1, true,
         "打印精简分析报告单", 2},
        {"simple 2 lays the hidden controls out too",
         [&](const TPageFormArgs& a) { return new TfrmSimpleCTG2(a, printer); }, true, 1, true, "打印精简分析报告单", 2},
        {"report sheet asked for analysis without a file",
         [&](const TPageFormArgs& a) { return new TfrmReport(a, printer); }, false, 1, false, "打印分析报告单", 2},
        {"report sheet", [&](const TPageFormArgs& a) { return new TfrmReport(a, printer); }, false, 0, false,
         "打印报告单", 2},
    };
    for (const Case& c : cases) {
        const QString dat = QString::fromStdString(HostFolder() + "/Dat32/Dat/A1001.nns");
        // The cases share one patient and so one file name; a file left by the case before would
        // turn this one into an analysis report.
        QFile::remove(dat);
        if (c.withFile) WriteAnalysisFile(r);
        std::unique_ptr<TPageForm> form(c.make(Args(2700, 3, c.asked)));
        // The unique_ptr owns the form; if closing deleted it as well, it would be freed twice.
        form->setAttribute(Qt::WA_DeleteOnClose, false);
        EXPECT_EQ(form->AnalysisReport(), c.analysis) << c.what;
        EXPECT_EQ(form->findChild<QToolButton*>("sbnPrint")->toolTip(), c.hint) << c.what;
        ShowAndRender(*form);
        const auto placed = Placed(*form);
        EXPECT_EQ(placed.size(), c.placed) << c.what;
        auto* print = form->findChild<QToolButton*>("sbnPrint");
        // The gap before the first control is a tenth of the bar's height, which is a twelfth of
        // the form, both in whole numbers: a height of 600 gives 50 and then 5.
        const int g = form->height() / 12 / 10;
        // The exception is found by the words in the case's description, so rewording that text
        // changes what is expected.
        const bool layOutHidden = std::string(c.what).find("simple 2") != std::string::npos;
        // With hidden controls left out, print moves up to the first gap. The second simple form
        // keeps their room, so its print button must stand elsewhere.
        if (c.placed == 2) EXPECT_EQ(print->x() == g, !layOutHidden) << c.what;
        form->hide();
    }
    // The report sheet's own panel names and one sheet.
    TfrmReport report(Args(2700, 3), printer);
    // The sheet is built for three pages but must report one, and its page buttons must not exist
    // rather than merely be hidden.
    EXPECT_TRUE(report.findChild<QWidget*>("PanelReport"));
    EXPECT_TRUE(report.findChild<QWidget*>("ImageReport"));
    EXPECT_FALSE(report.findChild<QWidget*>("sbnNext"));
    EXPECT_EQ(report.PageCount(), 1);
}

// The wrapping width follows the request for analysis, not whether the file was found. The lines
// land in the shared print job, so each form's result has to be read before the next form is
// constructed.
TEST_F(PageForms, TheReportSheetWrapsItsCommentAndConclusion) {
    TTestRecording r(2700);
    std::string comment;
    for (int i = 0; i < 60; ++i) comment += CodePage::Utf8ToAnsi("注");
    std::memcpy(r.patient.comment, comment.data(), comment.size());
    auto dialog = Open(r);
    std::string w450, w500, rest;
    WrapTextTwoLines(comment, 450, w450, rest);
    WrapTextTwoLines(comment, 500, w500, rest);
    // If both widths broke the text at the same place, the comparisons below could not tell 450
    // from 500.
    ASSERT_LT(w450.size(), w500.size());
    {
        TfrmReport form(Args(2700, 1, 1), &dialog->jobPrinter());
        EXPECT_FALSE(form.AnalysisReport()) << "no analysis file: the plain sheet";
        EXPECT_EQ(PrintJob().commentLine1, w500) << "wrapped at 500 all the same";
        EXPECT_TRUE(form.ConclusionLine1().empty());
    }
    WriteAnalysisFile(r);
    TfrmReport form(Args(2700, 1, 1), &dialog->jobPrinter());
    EXPECT_TRUE(form.AnalysisReport());
    EXPECT_FALSE(form.ConclusionLine1().empty());
    EXPECT_FALSE(form.ConclusionLine2().empty());
    TfrmReport plain(Args(2700, 1, 0), &dialog->jobPrinter());
    // Same patient and the file still present, but analysis not asked for: the narrower width
    // applies.
    EXPECT_EQ(PrintJob().commentLine1, w450);
    // The third simple page keeps the whole comment on one line on A4-size paper.
    TfrmSimpleCTG3 simple(Args(2700, 1), &dialog->jobPrinter());
    EXPECT_EQ(PrintJob().commentLine1, comment);
    EXPECT_TRUE(PrintJob().commentLine2.empty());
}

// The click does not return until the preview is closed, so a timer running in the preview's own
// event loop has to close it.
TEST_F(PageForms, APreviewIsShownModallyAndFreesItselfWhenClosed) {
    // The configuration is written before the dialog opens, since the dialog takes its print mode
    // from it.
    WriteConfig("[PrintPage]\nCTGOrg=6\nPrintType=1\n");
    const TTestRecording r(2700);
    auto dialog = Open(r);
    dialog->SetQuickRange(0, 10);
    QPointer<TPageForm> shown;
    int renders = 0;
    QTimer closer;
    closer.setInterval(10);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        // Until the preview is the active modal window and has rendered, the tick does nothing and
        // the next one tries again.
        auto* form = qobject_cast<TPageForm*>(QApplication::activeModalWidget());
        if (!form || form->RenderCount() == 0) return;
        // Stopped before the close click, so a later tick cannot press it again.
        closer.stop();
        shown = form;
        // Kept as a number because the form is gone by the time the test looks at it.
        renders = form->RenderCount();
        form->sbnCloseClick();
    });
    // Has to run before the click below, which blocks.
    closer.start();
    // Printing and preview share this handler; the button passed in decides between them.
    dialog->BitBtnPrintClick(dialog->BitBtnPreview);
    EXPECT_GT(renders, 0) << "the preview rendered its first page";
    EXPECT_TRUE(dialog->BitBtnPreview->isEnabled());
    EXPECT_FALSE(QFile::exists(QString::fromStdString(HostFolder() + "/PDFFile/" +
                                                      QDate::currentDate().toString("yyyyMM").toStdString() +
                                                      "/A1001.pdf")))
        << "a preview prints nothing";
    ASSERT_TRUE(kvtest::WaitUntil(
        [&] {
            // Qt holds back deleteLater() until control returns to a suitable event loop, and
            // processEvents() alone may not deliver it. Sending those events explicitly lets the
            // form go.
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return shown.isNull();
        },
        10000))
        << "the closed preview frees itself";
}

// A turned page swaps the roles of its margins, so both origins are checked along with the sheet
// size of preview and PDF.
TEST_F(PageForms, TurnedSheetsPreviewAndPrintTurned) {
    TMessageBoxRecorder boxes;
    const TTestRecording r(2700);
    auto dialog = Open(r);
    // Sends the output to the PDF file instead of a printer.
    PrintSettings().PrintType = true;
    // Created with new and not deleted here, because the form frees itself on closing; the
    // QPointer becomes null when that has happened.
    auto* form = new TfrmSimpleCTG3(Args(2700, 2), &dialog->jobPrinter());
    QPointer<TPageForm> alive(form);
    // Args() asks for 20 mm, and the form replaces it.
    EXPECT_EQ(form->LeftMarginMm(), 3) << "its left margin is fixed";
    // The trace area is set in the shared job by the form's constructor; the simple form at the
    // end of the test replaces it with 180 and 90.
    EXPECT_EQ(PrintJob().DefaultFhrTop, 210);
    EXPECT_EQ(PrintJob().DefaultFhrBottom, 50);
    ShowAndRender(*form);
    // 297 mm / 25.4 * 96 is 1122.5 and 210 mm gives 793.7, both cut to whole pixels.
    EXPECT_EQ(form->PreviewImage().size(), QSize(1122, 793)) << "A4 turned at 96 dpi";
    form->sbnPrintClick();
    EXPECT_TRUE(boxes.Boxes().empty());
    // The turned page's vertical origin comes from the left margin: 3 mm.
    EXPECT_EQ(form->OriginY(), 11);
    // The horizontal origin comes from the top margin in turn: 0.9 cm at about 37.76 dots a cm is
    // 33.98, cut to 33.
    EXPECT_EQ(form->OriginX(), 33);
    const QString info = PdfInfo(QString::fromStdString(PdfPath()));
    EXPECT_TRUE(info.contains(QRegularExpression("Pages:\\s+2\\n"))) << info.toStdString();
    // Width comes first, so 842 x 595 points is A4 lying on its side; the pattern allows for
    // rounding to 841 and for decimals.
    EXPECT_TRUE(info.contains(QRegularExpression("Page size:\\s+84[12](\\.\\d+)? x 595(\\.\\d+)? pts"))) << info.toStdString();
    form->sbnCloseClick();
    ASSERT_TRUE(kvtest::WaitUntil([&] { QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); return alive.isNull(); }, 10000));
    TfrmSimpleCTG simple(Args(2700, 2), &dialog->jobPrinter());
    EXPECT_EQ(PrintJob().DefaultFhrTop, 180);
    EXPECT_EQ(PrintJob().DefaultFhrBottom, 90);
}

TEST_F(PageForms, OnePageToPdfAtThePdfResolution) {
    const TTestRecording r(2700);
    auto dialog = Open(r);
    PrintSettings().PrintType = true;
    TfrmPortraitCTG form(Args(2700, 1), &dialog->jobPrinter());
    // The form lives on the stack, so closing must not delete it.
    form.setAttribute(Qt::WA_DeleteOnClose, false);
    ShowAndRender(form);
    // The count is taken before the page buttons are pressed; a click that leads nowhere must not
    // even draw the same page again.
    const int renders = form.RenderCount();
    form.sbnNextClick();
    form.sbnLastClick();
    EXPECT_EQ(form.RenderCount(), renders) << "one page: nowhere to go";
    form.sbnPrintClick();
    // The PDF page is 793 units across 21 cm. The same factor gives the origin: 0.9 * 37.76 =
    // 33.98, cut to 33.
    EXPECT_DOUBLE_EQ(form.DotsPerCmX(), 793.0 / 21.0);
    EXPECT_EQ(form.OriginY(), 33) << "9 mm at the PDF's 37.76 units a cm";
    EXPECT_TRUE(PdfInfo(QString::fromStdString(PdfPath())).contains(QRegularExpression("Pages:\\s+1\\n")));
}

// The form turns the dialog's own printer object for its sheet, so later jobs would come out
// turned if it were not set back on both paths.
TEST_F(PageForms, APrinterGetsItsOrientationBackAfterSuccessAndFailure) {
    TMessageBoxRecorder boxes;
    // Set up before the dialog opens, as the dialog has to find this printer.
    UsePrinterOfSize(210, 297, 300);
    const TTestRecording r(2700);
    auto dialog = Open(r);
    TJobPrinter& printer = dialog->jobPrinter();
    ASSERT_TRUE(printer.HasPrinter());
    QTemporaryDir out;
    printer.SetOrientation(QPageLayout::Portrait);
    // With a file name set, QPrinter writes a PDF, so the sheet it would have printed can be
    // examined.
    printer.Printer()->setOutputFileName(out.filePath("landscape.pdf"));
    TfrmLandscapeCTG form(Args(2700, 1), &printer);
    form.setAttribute(Qt::WA_DeleteOnClose, false);
    form.sbnPrintClick();
    EXPECT_TRUE(boxes.Boxes().empty());
    // 300 dots an inch times 0.3937 inch a cm is 118.11 dots a cm, in place of the PDF's 37.76.
    EXPECT_NEAR(form.DotsPerCmX(), 300 * 0.3937007874, 1e-9) << "the printer's resolution";
    EXPECT_EQ(printer.Orientation(), QPageLayout::Portrait);
    // The sheet itself is landscape although the printer reads portrait again: it was turned for
    // the job and then turned back.
    EXPECT_TRUE(PdfInfo(out.filePath("landscape.pdf")).contains(QRegularExpression("Page size:\\s+84[12](\\.\\d+)? x 595")));
    // A document that cannot begin: the error is shown, the orientation restored.
    printer.Printer()->setOutputFileName(out.filePath("missing/folder/x.pdf"));
    form.sbnPrintClick();
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].Icon, QMessageBox::Critical);
    EXPECT_EQ(printer.Orientation(), QPageLayout::Portrait);
}

// The notice has no one to close it, so the test just keeps events flowing until its timer has
// done so and the object is gone.
TEST_F(PageForms, TheWaitNoticeClosesItselfOnItsFourthTick) {
    auto* wait = new TfrmWait;
    QPointer<TfrmWait> alive(wait);
    wait->show();
    EXPECT_TRUE(wait->windowFlags() & Qt::WindowStaysOnTopHint);
    ASSERT_TRUE(kvtest::WaitUntil(
        [&] {
            QApplication::processEvents();
            // Needed on top of processEvents() because the closed window waits for its deferred
            // deletion.
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return alive.isNull();
        },
        20000));
}

// The output folder's place is taken by a plain file, so the folder cannot be made and the print
// fails for a reason the dialog does not control.
TEST_F(PageForms, AFailedPrintThroughTheDialogEnablesItsButtonAgain) {
    TMessageBoxRecorder boxes;
    WriteConfig("[PrintPage]\nCTGOrg=6\nPrintType=1\n");
    const TTestRecording r(2700);
    auto dialog = Open(r);
    // Guards the set-up: without this mode from the configuration the click below would test
    // another path.
    ASSERT_EQ(dialog->printMode(), 6);
    // Earlier output may have made the folder, and a file of that name can only be written once it
    // is gone.
    QDir(QString::fromStdString(HostFolder() + "/PDFFile")).removeRecursively();
    // The temporary stream closes at the end of this statement, so the file is on disk before the
    // click.
    std::ofstream(HostFolder() + "/PDFFile") << "not a folder";
    dialog->SetQuickRange(0, 10);
    // An exception that left the handler before its end would leave the button disabled; the last
    // check covers that.
    dialog->BitBtnPrintClick(dialog->BitBtnPrint);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].Icon, QMessageBox::Critical);
    EXPECT_TRUE(dialog->BitBtnPrint->isEnabled());
}

namespace {

// A turned page whose second page cannot be printed.
class TFailingPage : public TfrmLandscapeCTG {
public:
    using TfrmLandscapeCTG::TfrmLandscapeCTG;

protected:
    // Pages count from zero, so index 1 is the second page. It fails for output only, which lets a
    // test leaf past it in the preview.
    void DrawPage(TPageCanvas&, bool forPreview) override {
        if (currentPage == 1 && !forPreview) throw std::runtime_error("画布错误");
    }
};

// Counts the events of one type that reach it, standing in for the window that wants to hear about
// finished PDFs.
struct TNotices : QObject {
    explicit TNotices(int type) : type(type) {}
    bool event(QEvent* e) override {
        // The comparison adds 1 or 0; the event still goes on to QObject as usual.
        count += e->type() == type;
        return QObject::event(e);
    }
    int type;
    int count = 0;
};

}  // namespace

// Prints a good document first, then one for the same patient that breaks on its second page, and
// compares the file and the notices after both.
TEST_F(PageForms, AFailedPageAbortsThePdfAndKeepsAnEarlierFileWhole) {
    TMessageBoxRecorder boxes;
    const TTestRecording r(2700);
    WriteAnalysisFile(r);
    auto dialog = Open(r);
    PrintSettings().PrintType = true;
    // A type Qt has reserved for this use cannot be confused with the other events the receiver
    // gets.
    const int type = QEvent::registerEventType();
    TNotices host(type);
    RegisterPdfNotification(&host, static_cast<unsigned>(type));
    {
        // The analysis variant still prints every page.
        TfrmLandscapeCTG form(Args(2700, 3, 1), &dialog->jobPrinter());
        form.setAttribute(Qt::WA_DeleteOnClose, false);
        ASSERT_TRUE(form.AnalysisReport());
        form.sbnPrintClick();
        // Delivers a posted notice before the count is read.
        QApplication::processEvents();
        // One notice for the whole document, not one for each of its three pages.
        EXPECT_EQ(host.count, 1);
        EXPECT_TRUE(PdfInfo(QString::fromStdString(PdfPath())).contains(QRegularExpression("Pages:\\s+3\\n")));
    }
    QFile earlier(QString::fromStdString(PdfPath()));
    ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
    // Read in full and closed again before the second print, so an open handle cannot stand in the
    // way of replacing the file.
    const QByteArray before = earlier.readAll();
    earlier.close();
    // Same patient and month, so this document aims at the path just read.
    TFailingPage form(Args(2700, 5), &dialog->jobPrinter());
    form.setAttribute(Qt::WA_DeleteOnClose, false);
    // Three steps from page 0 lead to page 3, a place the print run does not reach, so the later
    // check shows the page was put back.
    form.sbnNextClick(), form.sbnNextClick(), form.sbnNextClick();
    form.sbnPrintClick();
    // Gives a wrongly posted notice the chance to arrive; without this the unchanged count would
    // prove nothing.
    QApplication::processEvents();
    // The receiver is a local object, so it is taken off before it goes out of scope.
    RegisterPdfNotification(nullptr, 0);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_TRUE(boxes.Boxes()[0].Text.contains(QStringLiteral("画布错误")));
    EXPECT_EQ(host.count, 1) << "no notice for the aborted document";
    EXPECT_EQ(form.CurrentPage(), 3) << "the page shown before the print";
    ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
    EXPECT_EQ(earlier.readAll(), before) << "the earlier PDF of that name is whole";
}
