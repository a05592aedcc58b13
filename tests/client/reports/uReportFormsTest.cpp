// The scoring form's report with the real renderer and preview in place,
// as the program registers them: the printed page and the preview's page.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QToolButton>

#include "uBaseAnalyseFormRig.h"
#include "uClientFormRegistry.h"
#include "uClientReports.h"
#include "uClientTestSupport.h"
#include "uPdfSinkPrinter.h"
#include "uPrintViewBase.h"
#include "uReportForms.h"

namespace {

// The "-" makes pdftotext write to standard output. If the tool cannot run, the result is an empty
// string, and the checks for expected texts fail.
QString PdfText(const QString& file) {
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {file, QStringLiteral("-")});
    text.waitForFinished(60000);
    return QString::fromUtf8(text.readAllStandardOutput());
}

// The form under test opens the preview itself and hands out no pointer, so it is looked up among
// the application's windows. Hidden previews are passed over.
TFrmPrintViewBase* OpenPreview() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* view = qobject_cast<TFrmPrintViewBase*>(w); view && view->isVisible()) return view;
    return nullptr;
}

TEST(ReportForms, ScoringReportPrintsAndPreviewsThroughTheRenderer) {
    QTemporaryDir pdfs;
    TPdfSinkPrinter printer(pdfs.path(), 150);
    // The reports now hold the address of a local object, so it has to be taken back before the
    // test ends.
    SetReportPrinter(&printer);
    TBaseAnalyseRig rig(3000, 1, false);
    RegisterReportForms();
    TFrmBaseAnalyse& form = rig.Open();
    form.RadioButton9Click(BaseAnalyse::mKrebs);
    form.findChild<QPlainTextEdit*>(QStringLiteral("Memo1"))->setPlainText(QStringLiteral("诊断文字"));
    form.ImagePrintClick();
    ASSERT_EQ(printer.Jobs().size(), 1u);
    EXPECT_EQ(printer.Jobs()[0].Orientation, QPageLayout::Portrait);  // the template's
    const QString text = PdfText(printer.Jobs()[0].File);
    EXPECT_TRUE(text.contains(QStringLiteral("电脑胎儿监护分析报告单"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("诊断：诊断文字")));
    EXPECT_TRUE(text.contains(QStringLiteral("王芳"))) << "the patient's name from its dataset";
    // The placeholder's name must not be left in the page once its value has been filled in.
    EXPECT_FALSE(text.contains(QStringLiteral("[Diagnose]")));
    EXPECT_TRUE(rig.boxes.Boxes().empty()) << rig.LastBoxText().toStdString();

    form.ImagePreviewClick();
    // The preview is awaited through the event loop and need not be open when the click returns.
    // The ASSERT also protects the dereference that follows.
    ASSERT_TRUE(PumpUntil([] { return OpenPreview() != nullptr; }, 10000));
    TFrmPrintViewBase& view = *OpenPreview();
    const QImage& page = view.PageImage();
    EXPECT_EQ(page.size(), QSize(793, 1122));
    int dark = 0;
    for (int y = 0; y < page.height(); y += 2)
        for (int x = 0; x < page.width(); x += 2) dark += qGray(page.pixel(x, y)) < 128;
    EXPECT_GT(dark, 500) << "the page is drawn";
    EXPECT_TRUE(view.sbnPrint->isVisible());
    EXPECT_FALSE(view.btnNext->isVisible());
    view.close();
    SetReportPrinter(nullptr);
    // The registry is shared by the whole process, so the real preview is removed again and later
    // tests do not open it.
    TClientFormRegistry::Unregister(QStringLiteral("TFrmPrintViewBase"));
}

}  // namespace
