/*
 * Checks the scoring report from the form's variables down to the pixels of the printed page. The
 * form fills named variables into the test renderer, which records them and draws them into the
 * PDF sink's jobs; the tests read back the variables, the job, its text or its image. The fixture
 * replaces the preview window by a test one and resets the printer and the score setting, which
 * are global. Most checks rest on the rig's document time of 5 March 2026, 08:30, and on its print
 * status of 0.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QRadioButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <set>

#include "uBaseAnalyseFormRig.h"
#include "uClientConfig.h"
#include "uClientDataSet.h"
#include "uClientFormRegistry.h"
#include "uClientReports.h"
#include "uClientTestSupport.h"
#include "uDateTime.h"
#include "uPdfReadBack.h"
#include "uPdfSinkPrinter.h"
#include "uPrintDocument.h"
#include "uTestPrintPreview.h"
#include "uTestReportRenderer.h"

using namespace BaseAnalyse;

namespace {

// Changes the current patient row in place. It also works while the form is open, because the form
// reads the row again at the next FillReportVariables.
void SetPatientDate(TBedDocument& doc, const char* field, double value) {
    doc.CdsPatient()->Edit();
    doc.CdsPatient()->FieldByName(QString::fromLatin1(field))->SetAsDateTime(value);
    doc.CdsPatient()->Post();
}

// Extracts the text with the external program pdftotext, which writes to standard output for "-".
// If it cannot start or takes over 30 seconds, the result is empty and the caller's text checks
// fail.
QString PdfText(const QString& file) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), file, QStringLiteral("-")});
    if (!p.waitForFinished(30000)) return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Collects the distinct names from the template in the source tree, not from the installed copy.
// The pattern allows letters, digits and dots only, so "CTG = [ComputerResult]" yields just
// "[ComputerResult]".
std::set<QString> TemplateNames() {
    QFile file(QStringLiteral(KV_SOURCE_DIR "/resources/fr3/BaseAnalyse.fr3"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    std::set<QString> names;
    QRegularExpression name(QStringLiteral("\\[[A-Za-z][A-Za-z0-9.]*\\]"));
    for (auto it = name.globalMatch(text); it.hasNext();) names.insert(it.next().captured(0));
    return names;
}

}  // namespace

struct ReportFixture : ::testing::Test {
    void SetUp() override {
        // The form opens its preview through the registry under this name, so the test's window
        // takes its place and can be examined.
        TClientFormRegistry::Register(QStringLiteral("TFrmPrintViewBase"),
                                      [](QWidget*, QWidget*) -> QWidget* { return new TTestPrintPreview; });
        // The same moment as the rig's happen_time, from which the gestation and the age are
        // reckoned.
        happen = EncodeDateTime(2026, 3, 5, 8, 30);
    }
    void TearDown() override {
        // Each test's printer is a local object, so the global pointer must not outlast the test.
        SetReportPrinter(nullptr);
        TClientFormRegistry::Unregister(QStringLiteral("TFrmPrintViewBase"));
        // The variables test sets this to 1; the other tests expect the computer score to be
        // shown.
        TClientConfig::GetInstance()->BaseReportResult = 0;
    }
    double happen = 0;
    QTemporaryDir pdfs;
};


TEST_F(ReportFixture, VariablesInOrderAndTheirCases) {
    TBaseAnalyseRig rig(3000, 2);
    // 268 days are 38 x 7 + 2, hence "38+2" below. The 266 days further down give "38" without a
    // rest, and 6 days give an empty text.
    SetPatientDate(rig.doc, "last_menses", happen - 268);
    SetPatientDate(rig.doc, "birthday", EncodeDateTime(1996, 3, 1));
    TFrmBaseAnalyse& form = rig.Open();
    form.RadioButton9Click(mKrebs);
    form.RadioButton13Click(2);
    form.ChartScrollBar()->setValue(0);
    form.findChild<QPlainTextEdit*>(QStringLiteral("Memo1"))->setPlainText(QStringLiteral("胎心监护正常"));
    form.RadioButton18Click(3);
    form.FillReportVariables();
    TTestReportRenderer& r = *rig.Renderer();
    // Only the start of the sequence is fixed; more variables may follow these fifteen.
    const std::vector<QString> order = {
        "[Yz]", "[HappenTime]", "[BeginTime]", "[TotalMinutes]", "[GStimes]", "[GSstrong]", "[GSnext]", "[GStime]",
        "[Shorttv]", "[ED]", "[LD]", "[VD]", "[Result]", "[Lx]", "[MethodName]"};
    ASSERT_GE(r.Order.size(), order.size());
    for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(r.Order[i].first, order[i]) << i;
    // No test kind has been chosen yet, so the type and the verdict are a single blank, not an
    // empty text. In the grid names the first digit is the row and the second the column. Krebs
    // covers 2250 samples, which makes 30 minutes at 75 a minute.
    const std::pair<const char*, const char*> values[] = {
        {"[Yz]", "38+2"},           {"[HappenTime]", "2026-03-05"}, {"[BeginTime]", "0分0秒"},
        {"[TotalMinutes]", "30"},   {"[Lx]", " "},                  {"[Result]", " "},
        {"[MethodName]", "KREBS评分"}, {"[Wave]", "中波浪"},          {"[Diagnose]", "胎心监护正常"},
        {"[Fhr]", "(第2胎)"},        {"[Age]", "30"},                {"[Grid.11]", "胎心率基线(bpm)"},
        {"[Grid.61]", "胎动(次)"},
    };
    for (const auto& [name, text] : values)
        EXPECT_EQ(r.Variables[QString::fromUtf8(name)], QString::fromUtf8(text)) << name;
    EXPECT_EQ(r.Variables[QStringLiteral("[ComputerResult]")], QString::number(form.Total()));
    EXPECT_EQ(r.Variables.count(QStringLiteral("CTG = [ComputerResult]")), 0u);

    // Gestation: whole weeks alone, and nothing under a week.
    SetPatientDate(rig.doc, "last_menses", happen - 266);
    form.FillReportVariables();
    EXPECT_EQ(r.Variables[QStringLiteral("[Yz]")], QStringLiteral("38"));
    SetPatientDate(rig.doc, "last_menses", happen - 6);
    form.FillReportVariables();
    EXPECT_EQ(r.Variables[QStringLiteral("[Yz]")], QString());

    // NST verdict text; a 5-row table leaves the sixth grid row empty.
    form.findChild<QComboBox*>(QStringLiteral("ComboBoxType"))->setCurrentIndex(tkNst);
    form.findChild<QRadioButton*>(QStringLiteral("RadioButton4"))->click();
    // NST has one row fewer than Krebs, so the movements move from grid row 6 to row 5, and its
    // 1500 samples give 20 minutes.
    form.RadioButton9Click(mNst);
    form.FillReportVariables();
    EXPECT_EQ(r.Variables[QStringLiteral("[Result]")], QStringLiteral("无反应"));
    EXPECT_EQ(r.Variables[QStringLiteral("[Lx]")], QStringLiteral("NST"));
    EXPECT_EQ(r.Variables[QStringLiteral("[TotalMinutes]")], QStringLiteral("20"));
    EXPECT_EQ(r.Variables[QStringLiteral("[Grid.61]")], QString());
    EXPECT_EQ(r.Variables[QStringLiteral("[Grid.51]")], QStringLiteral("胎动(次)"));

    // The hidden computer score: no total, fields 5 and 6 blank, values still there.
    TClientConfig::GetInstance()->BaseReportResult = 1;
    form.FillReportVariables();
    // The total was set by the earlier fills, so its absence shows that a new fill keeps no old
    // variables. The longer name is now set in its place, as a blank.
    EXPECT_EQ(r.Variables.count(QStringLiteral("[ComputerResult]")), 0u);
    EXPECT_EQ(r.Variables[QStringLiteral("CTG = [ComputerResult]")], QStringLiteral(" "));
    EXPECT_EQ(r.Variables[QStringLiteral("[Grid.15]")], QStringLiteral(" "));
    EXPECT_EQ(r.Variables[QStringLiteral("[Grid.16]")], QStringLiteral(" "));
    EXPECT_EQ(r.Variables[QStringLiteral("[Grid.24]")], QStringLiteral("10~30"));
    EXPECT_EQ(r.Variables[QStringLiteral("[Diagnose]")], QStringLiteral("胎心监护正常"));
}

// Every bracketed name of the shipped template is one the form sets, and back.
TEST_F(ReportFixture, TemplateAndFormAgreeOnTheNames) {
    TBaseAnalyseRig rig(3000);
    TFrmBaseAnalyse& form = rig.Open();
    form.RadioButton9Click(mKrebs);
    form.FillReportVariables();
    // Equal sets work both ways: a template name that the form forgets fails just as a variable
    // that the template does not use. The computer score is shown here, so "[ComputerResult]" is
    // the name set.
    std::set<QString> set;
    for (const auto& [name, text] : rig.Renderer()->Variables) set.insert(name);
    EXPECT_EQ(set, TemplateNames());
}

TEST_F(ReportFixture, PrintsOneJobAndMarksTheRecordPrinted) {
    TPdfSinkPrinter printer(pdfs.path(), 150);
    SetReportPrinter(&printer);
    TBaseAnalyseRig rig(3000);
    TFrmBaseAnalyse& form = rig.Open();
    form.RadioButton9Click(mKrebs);
    form.findChild<QPlainTextEdit*>(QStringLiteral("Memo1"))->setPlainText(QStringLiteral("诊断文字"));
    form.ImagePrintClick();
    ASSERT_EQ(printer.Jobs().size(), 1u);
    EXPECT_EQ(printer.Jobs()[0].Title, QStringLiteral("电脑胎儿监护分析报告单"));
    EXPECT_EQ(printer.Jobs()[0].Orientation, QPageLayout::Landscape);  // the template's
    // The job took the template's landscape format, while the printer itself must be left as it
    // was found.
    EXPECT_EQ(printer.Orientation(), QPageLayout::Portrait);           // restored
    EXPECT_EQ(rig.doc.CdsDocument()->FieldByName(QStringLiteral("print_status"))->AsInteger(), 1);
    TTestReportRenderer& r = *rig.Renderer();
    EXPECT_EQ(r.ScaleX, 59);  // trunc(150 x 0.3937)
    // Agrees with the 2025 / DataLen that the preview test expects: 2025 / 2250 = 0.9 for Krebs.
    EXPECT_DOUBLE_EQ(r.Trace().GetPaperSpeed(), 0.9);
    EXPECT_EQ(r.TraceStart, form.StartPos());
    EXPECT_TRUE(r.TemplatePath.endsWith(QStringLiteral("fr3/BaseAnalyse.fr3")));
    // The test renderer writes each variable as name=value, so the page's text shows what really
    // reached the print.
    const QString text = PdfText(printer.Jobs()[0].File);
    EXPECT_TRUE(text.contains(QStringLiteral("[Diagnose]=诊断文字"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("[TotalMinutes]=30")));
}

TEST_F(ReportFixture, DrawingErrorIsLoggedAndStillMarksPrinted) {
    TPdfSinkPrinter printer(pdfs.path(), 150);
    SetReportPrinter(&printer);
    TBaseAnalyseRig rig(3000);
    TFrmBaseAnalyse& form = rig.Open();
    // Set after Open, when the renderer of this form exists. The failing page aborts the job, yet
    // the job stays in the sink's list and the record still counts as printed.
    rig.Renderer()->FailDrawing = true;
    form.PrintReport();
    ASSERT_EQ(printer.Jobs().size(), 1u);
    EXPECT_TRUE(printer.Jobs()[0].Aborted);
    EXPECT_EQ(printer.Orientation(), QPageLayout::Portrait);
    EXPECT_EQ(rig.doc.CdsDocument()->FieldByName(QStringLiteral("print_status"))->AsInteger(), 1);
    // The log is polled for up to 5 seconds instead of being read once.
    EXPECT_TRUE(PumpUntil([] { return ClientLogText().contains(QStringLiteral("BaseAnalyse Print Error: ")); }, 5000));
}

TEST_F(ReportFixture, PlaceholderPatientNoPrinterAndNoRenderer) {
    TPdfSinkPrinter printer(pdfs.path(), 150);
    SetReportPrinter(&printer);
    {
        TBaseAnalyseRig rig(3000);
        rig.doc.CdsPatient()->Edit();
        // "1000" is the number of a patient not yet filed: printing is refused and leaves no job,
        // while the preview still opens and draws.
        rig.doc.CdsPatient()->FieldByName(QStringLiteral("p_id"))->SetAsString(QStringLiteral("1000"));
        rig.doc.CdsPatient()->Post();
        TFrmBaseAnalyse& form = rig.Open();
        form.PrintReport();
        EXPECT_EQ(rig.LastBoxText(), QStringLiteral("请先建档!"));
        EXPECT_TRUE(printer.Jobs().empty());
        form.ImagePreviewClick();
        ASSERT_EQ(TTestPrintPreview::Opened.size(), 1u);
        EXPECT_TRUE(TTestPrintPreview::Opened[0]->isVisible());
        EXPECT_EQ(rig.Renderer()->Calls.back(), QStringLiteral("DrawPage"));
        EXPECT_DOUBLE_EQ(rig.Renderer()->Trace().GetPaperSpeed(), 2025.0 / form.DataLen());
    }
    // A resolution of 0 makes the sink act as a machine without a printer.
    TPdfSinkPrinter none(pdfs.path(), 0);
    SetReportPrinter(&none);
    {
        TBaseAnalyseRig rig(3000);
        TFrmBaseAnalyse& form = rig.Open();
        form.PrintReport();
        EXPECT_EQ(rig.LastBoxText(), QStringLiteral("检查是否安装了打印机"));
    }
    // The rig is built without a renderer, so preview and print both answer with the message that
    // names the lacking function. The blocks above have ended by now, so their rigs are gone.
    TBaseAnalyseRig rig(3000, 1, false);
    TFrmBaseAnalyse& form = rig.Open();
    form.ImagePreviewClick();
    EXPECT_EQ(rig.LastBoxText(), QStringLiteral("此功能尚未提供：PrintFrxReport"));
    form.ImagePrintClick();
    EXPECT_EQ(rig.LastBoxText(), QStringLiteral("此功能尚未提供：PrintFrxReport"));
}

// The analysis mark of an acceleration prints in the trace at its sample:
// the page with the mark and the page after the marks were cleared differ
// only there.
TEST_F(ReportFixture, AccelerationMarkPrintsAtItsSample) {
    constexpr int kDpi = 150;
    TPdfSinkPrinter printer(pdfs.path(), kDpi);
    SetReportPrinter(&printer);
    TBaseAnalyseRig rig(3000);
    rig.record.Rise(900, 30, 25, 140, 0);
    // The constructor has already copied the flat trace, so the rise has to be copied again before
    // the form opens.
    rig.Fill(rig.record, 3000);
    TFrmBaseAnalyse& form = rig.Open();
    form.RadioButton9Click(mKrebs);
    ASSERT_EQ(rig.Renderer()->Marks.size(), 1u);
    const int sample = rig.Renderer()->Marks.begin()->first.second;
    // The rise begins at 900 and spans 30 samples, so its middle is 915; the analysis may place
    // the mark up to 20 samples off.
    EXPECT_NEAR(sample, 915, 20);
    form.PrintReport();
    form.Button2Click();  // re-analysis: the marks go
    ASSERT_TRUE(rig.Renderer()->Marks.empty());
    form.PrintReport();
    ASSERT_EQ(printer.Jobs().size(), 2u);
    const QImage marked = PdfPageImage(printer.Jobs()[0].File, kDpi);
    const QImage plain = PdfPageImage(printer.Jobs()[1].File, kDpi);
    ASSERT_FALSE(marked.isNull());
    // Equal sizes keep the pixel comparison below within both images.
    ASSERT_EQ(marked.size(), plain.size());
    const int top = rig.Renderer()->TraceTop;
    long sumX = 0, count = 0;
    // Starts at the top of the trace, because the text above it may change with the new analysis.
    // The mean x of the differing pixels is taken as the mark's place.
    for (int y = top; y < marked.height(); ++y)
        for (int x = 0; x < marked.width(); ++x)
            if (marked.pixel(x, y) != plain.pixel(x, y)) {
                sumX += x;
                ++count;
            }
    ASSERT_GT(count, 0);
    const int cm = static_cast<int>(kDpi * 0.39370078740157479763);
    // The trace starts one centimetre from the left, and 75 samples take 0.9 cm. At 150 dpi a
    // centimetre is cut to 59 pixels, so a mark 915 samples into the window lies at 59 + 915 x 59
    // x 0.9 / 75, about 707. Half a centimetre of deviation is allowed.
    const double expectedX = cm + (sample - form.StartPos()) * cm * 0.9 / 75.0;
    EXPECT_NEAR(static_cast<double>(sumX) / count, expectedX, cm / 2.0);
}

// A record with hospital data prints through the preview, which closes
// itself after its upload.
TEST_F(ReportFixture, HospitalRecordPrintsThroughThePreview) {
    TPdfSinkPrinter printer(pdfs.path(), 150);
    SetReportPrinter(&printer);
    TBaseAnalyseRig rig(3000);
    rig.doc.CdsDocument()->Edit();
    // This value alone turns the print click into a preview; the other tests leave the field unset
    // and print directly.
    rig.doc.CdsDocument()->FieldByName(QStringLiteral("IsHis"))->SetAsString(QStringLiteral("1"));
    rig.doc.CdsDocument()->Post();
    TFrmBaseAnalyse& form = rig.Open();
    form.ImagePrintClick();
    ASSERT_EQ(TTestPrintPreview::Opened.size(), 1u);
    EXPECT_TRUE(TTestPrintPreview::Opened[0]->CloseAfterUpload);
    // Exactly one job: the way through the preview must not print a second time, and it still
    // marks the record printed.
    EXPECT_EQ(printer.Jobs().size(), 1u);
    EXPECT_EQ(rig.doc.CdsDocument()->FieldByName(QStringLiteral("print_status"))->AsInteger(), 1);
}
