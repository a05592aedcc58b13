// The CTG report window on a hand-filled record with the shipped templates
// and the real page renderer: its page arithmetic, the three-category
// ticks, the template list, the range band on the overview driven with the
// mouse, and print all into the test printer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QSpinBox>
#include <QFile>
#include <QProcess>
#include <QRadioButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "uBedDocument.h"
#include "uChartWidgets.h"
#include "uClientDataSet.h"
#include "uClientTestSupport.h"
#include "uCtgTraces.h"
#include "uDrawDocument.h"
#include "uClientFolder.h"
#include "uFr3Template.h"
#include "uIniFile.h"
#include "uLog.h"
#include "uLogCapture.h"
#include "uMessageBoxRecorder.h"
#include "uPdfSinkPrinter.h"
#include "uPrintFrxReport.h"
#include "uPrintReportForm.h"
#include "uReportPages.h"
#include "uThreeClassTicks.h"

namespace {

// Drives the report window through its slots and through real mouse events, and reads the results
// from its labels, canvas, renderer and a PDF printer. The form tests call InstallTemplates first,
// then build a TReportRig with a synthetic record of 75 samples a minute, and only then Open the
// window, so that it finds its templates and data. The rig holds the document, the window, the
// message box answers and the clock together. Tests that print put a local printer in place with
// SetReportPrinter and take it out again before it is destroyed. Two tests need no window and
// check the page and tick functions alone.
const auto* const g_Log = kvtest::LogIntoTempFolder(LOG_INFO);

// Screenshots go beside the other reports' ones in the build folder, never into the source tree.
void SaveReportScreenshot(QWidget& form, const QString& name) {
    const QString folder = QStringLiteral(KV_BUILD_DIR "/screenshots/reports");
    QDir().mkpath(folder);
    EXPECT_TRUE(form.grab().save(QDir(folder).filePath(name + QStringLiteral(".png"))));
}

// Builds the table anew from the given names and types and leaves it ready for Append. The size of
// 60 is passed for each field, whatever its type.
void MakeTable(TClientDataSet& table, std::initializer_list<std::pair<const char*, TFieldType>> fields) {
    table.Close();
    table.FieldDefs().Clear();
    for (const auto& [name, type] : fields) table.FieldDefs().Add(QString::fromLatin1(name), type, 60);
    table.CreateDataSet();
}

// A null text keeps the shipped PrintReport.ini; any other text replaces it, even an empty one.
// Copying the shipped files again also undoes template settings that an earlier test saved.
void InstallTemplates(const QString& ini) {
    const QDir folder(ClientTestFolder());
    QDir().mkpath(folder.filePath(QStringLiteral("fr3")));
    for (const QString& name : QDir(QStringLiteral(KV_SOURCE_DIR "/resources/fr3")).entryList(QDir::Files)) {
        // QFile::copy does not overwrite, so without this line an old copy would stay in place.
        QFile::remove(folder.filePath(QStringLiteral("fr3/") + name));
        QFile::copy(QStringLiteral(KV_SOURCE_DIR "/resources/fr3/") + name, folder.filePath(QStringLiteral("fr3/") + name));
    }
    if (!ini.isNull()) {
        QFile file(folder.filePath(QStringLiteral("fr3/PrintReport.ini")));
        file.remove();
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(ini.toUtf8());
    }
}

// One record with its window. The channels get baselines of 140 and 130, and the tables hold a
// single row each with the dates of birth and last menses left unset, for a test to fill in when
// it needs them.
struct TReportRig {
    explicit TReportRig(int samples, int channels = 1) {
        kvtest::TCtgRecord record;
        record.fhrCount = channels;
        for (int c = 0; c < channels; ++c) record.Baseline(0, samples, 140 - 10 * c, c);
        record.Tone(0, samples, 10);
        for (int i = 0; i < samples; ++i) {
            for (int c = 0; c < 3; ++c)
                doc.Channels().SetPoint(kChannelFhr1 + c, i, record.fhr[c][static_cast<size_t>(i)]);
            doc.Channels().SetPoint(kChannelToco, i, record.toco[static_cast<size_t>(i)]);
        }
        doc.SetDocWritePos(samples);
        doc.SetFhrCount(channels);
        MakeTable(*doc.CdsPatient(), {{"name", ftString}, {"last_menses", ftDateTime}, {"birthday", ftDateTime}});
        doc.CdsPatient()->Append();
        doc.CdsPatient()->FieldByName(QStringLiteral("name"))->SetAsString(QStringLiteral("王芳"));
        doc.CdsPatient()->Post();
        MakeTable(*doc.CdsDocument(), {{"doc_id", ftString},
                                       {"times", ftString},
                                       {"happen_time", ftDateTime},
                                       {"print_status", ftInteger},
                                       {"post_status", ftInteger},
                                       {"IsHis", ftInteger},
                                       {"IsCloud", ftInteger}});
        doc.CdsDocument()->Append();
        doc.CdsDocument()->FieldByName(QStringLiteral("doc_id"))->SetAsString(QStringLiteral("4711"));
        doc.CdsDocument()->FieldByName(QStringLiteral("happen_time"))->SetAsDateTime(happen);
        // Starts at 0 so that the change to 1 after printing can be seen.
        doc.CdsDocument()->FieldByName(QStringLiteral("print_status"))->SetAsInteger(0);
        doc.CdsDocument()->Post();
    }
    // Writes one date into the patient row. The tests call it before Open, so the window shows the
    // new value when it binds the record.
    void SetPatientDate(const char* field, double value) {
        doc.CdsPatient()->Edit();
        doc.CdsPatient()->FieldByName(QString::fromLatin1(field))->SetAsDateTime(value);
        doc.CdsPatient()->Post();
    }
    void SetDocInt(const char* field, int value) {
        doc.CdsDocument()->Edit();
        doc.CdsDocument()->FieldByName(QString::fromLatin1(field))->SetAsInteger(value);
        doc.CdsDocument()->Post();
    }
    // Creates the window, gives it the document and waits until it is on screen. The rig keeps
    // ownership, so the reference is good only while the rig lives.
    TFrmPrintReportForm& Open() {
        form = std::make_unique<TFrmPrintReportForm>();
        form->SetBedDocument(&doc);
        form->resize(1600, 1000);
        form->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        // A window manager may move or resize a window as it appears. The tests aim at fixed
        // pixels, so the geometry is set once more after that.
        form->setGeometry(0, 0, 1600, 1000);
        // From here the window's time is the rig's counter, which moves only when a test adds to
        // it.
        form->SetClock([this] { return now; });
        return *form;
    }

    TMessageBoxRecorder boxes;
    double happen = EncodeDateTime(2026, 3, 5, 8, 30);
    TBedDocument doc{nullptr, nullptr, nullptr};
    // Declared after the document, so it is destroyed before the document it points to.
    std::unique_ptr<TFrmPrintReportForm> form;
    std::int64_t now = 1000000;
};

TEST(ReportPages, CountsStartsAndTexts) {
    struct TCase {
        int Minutes;
        double Speed;
        int Width;
        int Pages;
    };
    // Centimetres of paper divided by the page width, rounded up: 40 minutes at 3 make 120 cm and
    // 6 pages, 41 make 123 cm and 7, and 40 at 2.7 make 108 cm and 6. An empty range or a width of
    // 0 still counts as one page.
    for (const TCase& c : {TCase{0, 3, 20, 1}, TCase{40, 3, 20, 6}, TCase{41, 3, 20, 7}, TCase{40, 2.7, 20, 6},
                           TCase{40, 3, 0, 1}})
        EXPECT_EQ(ReportPageCount(c.Minutes, c.Speed, c.Width), c.Pages) << c.Minutes << " " << c.Speed;
    // The ends may come in either order, and only full minutes count: 3000 / 75 is 40, and 3074 /
    // 75 is 40.99, also 40.
    EXPECT_EQ(RangeMinutes(3000, 0), 40);
    EXPECT_EQ(RangeMinutes(0, 3074), 40);
    // 20 cm at 3 cm a minute hold 6.67 minutes, or 500 samples. Pages count from 1, so page 3
    // starts at 1000 + 2 * 500.
    EXPECT_EQ(PageStartSample(1000, 20, 3, 3), 2000);
    EXPECT_EQ(PageStartSample(1000, 20, 3, 1), 1000);
    EXPECT_EQ(PageStartSample(0, 20, 2.7, 2), 556);  // 555.55… rounded up
    // Dots per inch over 2.54, with the fraction dropped: 96 gives 37.8 and so 37, 600 gives 236.2
    // and so 236.
    EXPECT_EQ(ReportPixelsPerCm(96), 37);
    EXPECT_EQ(ReportPixelsPerCm(600), 236);
    // Returns the default text unchanged, so the checks see the built-in wording.
    auto text = [](const QString&, const QString& def) { return def; };
    // With 1 as the second argument the speed decides the text: 1.8 gives 10 seconds a grid, not
    // the 20 that a third argument of 2 selects when the second is 7.
    EXPECT_EQ(PaperSpeedText(1.8, 1, 2, text), QStringLiteral("10秒/格"));
    EXPECT_EQ(PaperSpeedText(2.7, 1, 2, text), QStringLiteral("3厘米/分钟"));
    EXPECT_EQ(PaperSpeedText(1, 1, 2, text), QStringLiteral("1厘米/分钟"));
    const char* grids[] = {"10秒/格", "15秒/格", "20秒/格", "30秒/格"};
    for (int g = 0; g < 4; ++g) EXPECT_EQ(PaperSpeedText(2, 7, g, text), QString::fromUtf8(grids[g]));
    EXPECT_EQ(ReportIniNumber(QStringLiteral("2.7")), 2.7);
    // Text that is no number reads as 0 instead of failing.
    EXPECT_EQ(ReportIniNumber(QStringLiteral("abc")), 0);
    EXPECT_EQ(ReportIniNumberText(3), QStringLiteral("3"));
    EXPECT_EQ(ReportIniNumberText(2.7), QStringLiteral("2.7"));
}

TEST(ThreeClass, TicksWindowsAndConclusion) {
    auto ticks = [](TThreeClassFindings f) {
        QStringList l;
        for (const QString& t : ThreeClassTicks(f)) l << t;
        return l.join(QLatin1Char(' '));
    };
    EXPECT_EQ(ticks({105, 0, 0, 0, 1, 0, 0}), QStringLiteral("[R14] [R25] [R32] [R42] [R51] [R63] [R83]"));
    // This case and the next differ only in the first number. Going from 140 to 170 turns R11 into
    // R12 and also moves the last tick from R81 to R82.
    EXPECT_EQ(ticks({140, 10, 0, 0, 0, 0, 2}), QStringLiteral("[R11] [R21] [R31] [R42] [R51] [R61] [R81]"));
    EXPECT_EQ(ticks({170, 10, 0, 0, 0, 0, 2}), QStringLiteral("[R12] [R21] [R31] [R42] [R51] [R61] [R82]"));
    EXPECT_EQ(ticks({140, 10, 0, 0, 0, 1, 2}), QStringLiteral("[R11] [R21] [R31] [R42] [R53] [R61] [R82]"));
    EXPECT_EQ(ticks({140, 3, 1, 2, 1, 0, 0}), QStringLiteral("[R11] [R23] [R32] [R41] [R52] [R62] [R82]"));
    EXPECT_EQ(ThreeClassVariables().size(), 31u);
    int start = 0, length = 0;
    // At 75 samples a minute, 749 is one sample short of ten minutes, and there is no window.
    EXPECT_FALSE(ThreeClassWindow(749, 0, start, length));
    ASSERT_TRUE(ThreeClassWindow(2250, 300, start, length));
    EXPECT_EQ(start, 300);
    EXPECT_EQ(length, 2250);
    EXPECT_EQ(ThreeClassAccelerationEntry(length), 10);
    ASSERT_TRUE(ThreeClassWindow(6750, 70 * 75, start, length));
    // The start asked for, 5250, is not kept; the window begins further back, at 2251.
    EXPECT_EQ(start, 6750 - 4499);
    EXPECT_EQ(ThreeClassAccelerationEntry(length), 25);
}

TEST(PrintReportForm, ReadsTheTemplateListAndBindsTheRecord) {
    // Section 4 is left out on purpose: the list ends at the gap with three entries, and section 5
    // is not reached.
    InstallTemplates(QStringLiteral("[Report1]\nReportName=A\nFileName=HorzCTG.fr3\nPaperSpeed=2\nChecked=1\n"
                                    "[Report2]\nReportName=B\nFileName=SingleHorzCTG.fr3\nPaperSpeed=2.7\nChecked=1\n"
                                    "[Report3]\nReportName=C\nFileName=20bpm.fr3\n"
                                    "[Report5]\nReportName=E\nFileName=HorzCTG.fr3\n"));
    TReportRig rig(3000, 2);
    // This is 10956.5 days back, a day less than thirty average years of 365.25 days, and the age
    // still has to read 30.
    rig.SetPatientDate("birthday", rig.happen - 30 * 365.25 + 1);
    // 283 days are 40 weeks and 3 days.
    rig.SetPatientDate("last_menses", rig.happen - 283);
    TFrmPrintReportForm& form = rig.Open();
    ASSERT_EQ(form.ReportList().size(), 3u);
    // The ini names HorzCTG.fr3; for a twin record the list holds its twin form instead.
    EXPECT_EQ(form.ReportList()[0]->FileName, QStringLiteral("HorzCTG_Two.fr3"));
    ASSERT_TRUE(form.CurReport());
    EXPECT_EQ(form.CurReport()->Index, 2) << "the later checked section";
    EXPECT_TRUE(form.ReportButtons()[1]->isChecked());
    EXPECT_TRUE(form.RzRadioButton3->isChecked()) << "2.7 cm/min shows as 3";
    EXPECT_EQ(form.LabelAge->text(), QStringLiteral("30"));
    EXPECT_EQ(form.LabelYz->text(), QStringLiteral("40+3"));
    EXPECT_EQ(form.cbbFhrChoose->count(), 3);
    EXPECT_EQ(form.PageCount(), 1) << "no range yet";
}

TEST(PrintReportForm, TheBandFollowsTheMouseAndPrintAllPrintsEveryPage) {
    InstallTemplates(QString());
    QTemporaryDir pdfs;
    TPdfSinkPrinter printer(pdfs.path(), 150);
    SetReportPrinter(&printer);
    // The 20 extra samples do not make another minute, so the whole record still counts as 40
    // minutes.
    TReportRig rig(40 * 75 + 20);
    TFrmPrintReportForm& form = rig.Open();
    ASSERT_TRUE(form.CurReport());
    EXPECT_EQ(form.CurReport()->FileName, QStringLiteral("HorzCTG.fr3"));
    EXPECT_EQ(form.Renderer().GetTraceWidth(), 20);

    TChartImage& chart = *form.ImageCTG;
    // A deep copy of the canvas without a band, the reference for the pixel checks below.
    const QImage before = chart.Canvas().copy();
    const int y = chart.height() / 2;
    // The first click fixes one end (state 1), moving drags the other along, and a second click
    // closes the range (state 2). A right click clears it (state 0).
    QTest::mouseClick(&chart, Qt::LeftButton, {}, QPoint(100, y));
    QTest::mouseMove(&chart, QPoint(300, y));
    // Lets pending events run before the canvas is read.
    QApplication::processEvents();
    EXPECT_EQ(form.SelState(), 1);
    // The complement flips the alpha byte as well, so it is set back to opaque: white, 0xFFFFFFFF,
    // becomes 0x00000000 and then 0xFF000000, black.
    EXPECT_EQ(chart.Canvas().pixel(200, y), ~before.pixel(200, y) | 0xFF000000u) << "inverted inside the band";
    EXPECT_EQ(chart.Canvas().pixel(400, y), before.pixel(400, y));
    QTest::mouseMove(&chart, QPoint(150, y));
    QApplication::processEvents();
    EXPECT_EQ(chart.Canvas().pixel(200, y), before.pixel(200, y)) << "moving back restores";
    QTest::mouseClick(&chart, Qt::LeftButton, {}, QPoint(300, y));
    EXPECT_EQ(form.SelState(), 2);
    SaveReportScreenshot(form, QStringLiteral("report_form"));
    // Scrolling moves the band with the chart; its ends keep their samples.
    const int startSample = form.SelStartPos();
    form.ScrollBar1->setValue(50);
    EXPECT_EQ(form.SelStartPos(), startSample);
    // The band ran from 100 to 300 and now runs from 50 to 250, so column 70, outside it before,
    // lies inside.
    EXPECT_EQ(chart.Canvas().pixel(70, y), ~before.pixel(70, y) | 0xFF000000u) << "the band moved 50 px left";
    form.ScrollBar1->setValue(0);
    // Which member holds the smaller sample depends on the direction of the drag, so the ends are
    // sorted before they are compared.
    const int low = std::min(form.SelStartPos(), form.SelEndPos());
    const int high = std::max(form.SelStartPos(), form.SelEndPos());
    // Right to left gives the same range.
    QTest::mouseClick(&chart, Qt::LeftButton, {}, QPoint(300, y));
    QTest::mouseMove(&chart, QPoint(100, y));
    QTest::mouseClick(&chart, Qt::LeftButton, {}, QPoint(100, y));
    EXPECT_EQ(std::min(form.SelStartPos(), form.SelEndPos()), low);
    EXPECT_EQ(std::max(form.SelStartPos(), form.SelEndPos()), high);
    QTest::mouseClick(&chart, Qt::RightButton, {}, QPoint(200, y));
    EXPECT_EQ(form.SelState(), 0);

    form.BitBtnSelAllClick();
    EXPECT_EQ(form.SelState(), 2);
    EXPECT_EQ(form.PageCount(), 6) << "40 minutes at 3 cm/min in 20 cm a page";
    form.sbnNextClick();
    form.sbnNextClick();
    EXPECT_EQ(form.lblPaper->text(), QStringLiteral("3/6"));
    form.sbnLastClick();
    EXPECT_EQ(form.CurPage(), 6);

    form.sbnPrintClick();
    // Printing goes on after the click returns, so the event loop has to run until the window
    // reports the end, for a minute at most.
    ASSERT_TRUE(PumpUntil([&] { return !form.Printing(); }, 60000));
    // Each page goes out as a job of its own, so job 2, read further down, is page 3.
    ASSERT_EQ(printer.Jobs().size(), 6u);
    EXPECT_EQ(printer.Jobs()[0].Orientation, QPageLayout::Landscape);
    EXPECT_EQ(rig.doc.CdsDocument()->FieldByName(QStringLiteral("print_status"))->AsInteger(), 1);
    EXPECT_FALSE(QFile::exists(QDir(ClientTestFolder()).filePath(QStringLiteral("Doc/4711_0.bmp"))))
        << "a plain record writes no bitmap";
    QProcess text;
    // Needs the pdftotext program on the machine; without it the text is empty and the checks
    // below fail.
    text.start(QStringLiteral("pdftotext"), {printer.Jobs()[2].File, QStringLiteral("-")});
    text.waitForFinished(60000);
    const QString page3 = QString::fromUtf8(text.readAllStandardOutput());
    EXPECT_TRUE(page3.contains(QStringLiteral("王芳"))) << page3.toStdString();
    EXPECT_TRUE(page3.contains(QStringLiteral("第3页/共6页"))) << page3.toStdString();

    // A second click within 1500 ms does nothing, on either button.
    form.sbnPrintThisClick();
    ASSERT_TRUE(PumpUntil([&] { return !form.Printing(); }, 60000));
    EXPECT_EQ(printer.Jobs().size(), 6u);
    // Exactly 1500 ms is already enough for the next click to print.
    rig.now += 1500;
    form.sbnPrintThisClick();
    ASSERT_TRUE(PumpUntil([&] { return !form.Printing(); }, 60000));
    EXPECT_EQ(printer.Jobs().size(), 7u);
    // The printer is a local object, so the report code must let go of it before the test ends.
    SetReportPrinter(nullptr);
}

TEST(PrintReportForm, ACloudTwinEndsWithOneAssessmentPageAFetus) {
    InstallTemplates(QString());
    QTemporaryDir pdfs;
    TPdfSinkPrinter printer(pdfs.path(), 100);
    SetReportPrinter(&printer);
    TReportRig rig(25 * 75, 2);
    rig.SetDocInt("IsCloud", 1);
    // Fetus 1 accelerates every five minutes; fetus 2 stays flat.
    kvtest::TCtgRecord record;
    record.fhrCount = 2;
    record.Baseline(0, 25 * 75, 140, 0);
    // Rises start at minutes 2, 7, 12, 17 and 22, five in all. Each lasts 30 * 75 / 60 = 37
    // samples, the half being dropped, and goes 25 above the baseline of 140.
    for (int m = 2; m < 25; m += 5) record.Rise(m * 75, 30 * 75 / 60, 25, 140, 0);
    record.Flat(0, 25 * 75, 130, 1);
    record.Tone(0, 25 * 75, 10);
    for (int i = 0; i < 25 * 75; ++i)
        for (int c = 0; c < 2; ++c)
            rig.doc.Channels().SetPoint(kChannelFhr1 + c, i, record.fhr[c][static_cast<size_t>(i)]);
    TFrmPrintReportForm& form = rig.Open();
    TFr3View mark;
    // Asks the renderer for the text of one template variable and compares it with the tick. The
    // answer belongs to the page shown at that moment, so it is asked anew after each page change.
    auto ticked = [&form, &rig, &mark](const char* name) {
        mark.Text = QString::fromLatin1(name);
        return form.Renderer().GetMemoText(mark, &rig.doc) == QStringLiteral("√");
    };
    form.BitBtnSelAllClick();
    // 75 cm over pages of 20 cm is 3.75, rounded up to 4; each fetus then adds a page.
    EXPECT_EQ(form.PageCount(), 4 + 2) << "25 minutes: 75 cm in 4 trace pages, and two assessment pages";
    form.sbnNextClick();
    form.sbnNextClick();
    form.sbnNextClick();
    form.sbnNextClick();
    EXPECT_EQ(form.CurPage(), 5) << "fetus 1";
    EXPECT_TRUE(ticked("[R31]")) << "fetus 1 accelerates";
    EXPECT_TRUE(ticked("[R11]"));
    form.sbnNextClick();
    EXPECT_FALSE(ticked("[R31]")) << "fetus 2's page keeps none of fetus 1's marks";
    EXPECT_TRUE(ticked("[R32]"));
    EXPECT_TRUE(ticked("[R22]")) << "a flat trace has no variability";
    // Goes from page 1 straight to page 6, so fetus 2's ticks have to be right without page 5
    // having been shown just before.
    form.sbnFirstClick();
    form.sbnLastClick();
    EXPECT_EQ(form.CurPage(), 6);
    EXPECT_TRUE(ticked("[R32]")) << "the last page is fetus 2's";
    form.sbnPriorClick();
    EXPECT_EQ(form.CurPage(), 5);
    EXPECT_TRUE(ticked("[R31]"));
    SaveReportScreenshot(form, QStringLiteral("three_class_page"));
    form.sbnPrintClick();
    ASSERT_TRUE(PumpUntil([&] { return !form.Printing(); }, 60000));
    // Print all includes the assessment pages: 4 + 2 jobs.
    EXPECT_EQ(printer.Jobs().size(), 6u);
    SetReportPrinter(nullptr);
}

TEST(PrintReportForm, AShortRecordGetsNoTicks) {
    InstallTemplates(QString());
    // 675 samples are nine minutes, less than the 749 for which ThreeClassWindow already finds no
    // window.
    TReportRig rig(9 * 75, 1);
    rig.SetDocInt("IsCloud", 1);
    TFrmPrintReportForm& form = rig.Open();
    form.SetAssessmentTicks(1);
    TFr3View mark;
    for (const QString& name : ThreeClassVariables()) {
        mark.Text = name;
        // A variable without a tick prints as three blanks, not as its own name.
        EXPECT_EQ(form.Renderer().GetMemoText(mark, &rig.doc), QStringLiteral("   ")) << name.toStdString();
    }
}

TEST(PrintReportForm, SettingsChangeTheTemplateOrOnlyTheOverviewAndAreSaved) {
    InstallTemplates(QString());
    TReportRig rig(40 * 75);
    TFrmPrintReportForm& form = rig.Open();
    const QString ini = QDir(ClientTestFolder()).filePath(QStringLiteral("fr3/PrintReport.ini"));
    // Index 6 keeps its paper speed: the overview changes, the default box frees.
    form.ReportButtons()[5]->click();
    EXPECT_EQ(form.CurReport()->Index, 6);
    EXPECT_TRUE(form.CheckBox1->isEnabled());
    EXPECT_FALSE(form.CheckBox1->isChecked());
    form.RzRadioButton2->click();
    // The overview takes the new speed of 2 while the template stays at 3, as the next line
    // checks.
    EXPECT_EQ(form.DrawDocument()->GetPaperSpeed(), 2);
    EXPECT_EQ(form.CurReport()->PaperSpeed, 3.0);
    // Index 5 keeps its scale standard.
    form.ReportButtons()[4]->click();
    const float standard = form.CurReport()->CTGChartStandard;
    form.RzRadioButton7->click();
    EXPECT_EQ(form.DrawDocument()->GetCTGStandard(), 0);
    EXPECT_EQ(form.CurReport()->CTGChartStandard, standard);
    // Easy mode on 50 to 210 gives 4, off gives 1.
    form.ReportButtons()[1]->click();
    form.RzRadioButton5->click();
    form.rzCheckBoxEasyMode->click();
    EXPECT_EQ(form.CurReport()->CTGChartStandard, 4.0f);
    form.rzCheckBoxEasyMode->click();
    EXPECT_EQ(form.CurReport()->CTGChartStandard, 1.0f);
    form.RzRadioButton1->click();
    EXPECT_EQ(form.CurReport()->PaperSpeed, 1.0);
    // Spin limits.
    form.RzSpinEdit2->setValue(40);
    // The spin box holds the value at its upper limit of 30, which is also what is saved as
    // PreviewTime below.
    EXPECT_EQ(form.RzSpinEdit2->value(), 30);
    form.RzSpinEdit1->setValue(0);
    EXPECT_EQ(form.RzSpinEdit1->value(), 1);

    // Cancel writes nothing; OK writes the templates and the line size.
    const QByteArray unchanged = [&ini] {
        QFile f(ini);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    // Sets the answer that the recorder gives to the question Button2Click asks.
    rig.boxes.SetAnswer(QMessageBox::Cancel);
    form.Button2Click();
    QFile read(ini);
    ASSERT_TRUE(read.open(QIODevice::ReadOnly));
    EXPECT_EQ(read.readAll(), unchanged);
    read.close();
    rig.boxes.SetAnswer(QMessageBox::Ok);
    form.RzSpinEdit1->setValue(7);
    form.Button2Click();
    TIniFile saved(ini.toStdString());
    EXPECT_EQ(saved.ReadString("Report2", "PaperSpeed", ""), "1");
    EXPECT_EQ(saved.ReadString("Report2", "CTGChartStandard", ""), "1");
    // The default given is the opposite of the expected value, here and in the next line, so a
    // missing key fails the test instead of passing it.
    EXPECT_TRUE(saved.ReadBool("Report2", "Checked", false));
    EXPECT_FALSE(saved.ReadBool("Report1", "Checked", true));
    EXPECT_EQ(saved.ReadString("Report2", "ReportName", ""), "横向报告(单段)") << "names stay";
    EXPECT_EQ(saved.ReadInteger("Setting", "PreviewTime", 0), 30);
    // The line size is kept in the client's own configuration, apart from the template list.
    TIniFile config(ClientFilePath(QStringLiteral("ClientConfig.ini")).toStdString());
    EXPECT_EQ(config.ReadInteger("PrintConfig", "LineSize", 0), 7);
}

TEST(PrintReportForm, AFixedLengthRangeTakesOnePress) {
    InstallTemplates(QString());
    TReportRig rig(60 * 75);
    TFrmPrintReportForm& form = rig.Open();
    // With the box checked, a single press sets both ends, the second one 20 minutes after the
    // first.
    form.RzCheckBox1->setChecked(true);
    form.RzSpinEdit2->setValue(20);
    TChartImage& chart = *form.ImageCTG;
    const QImage before = chart.Canvas().copy();
    const int y = chart.height() / 2;
    const int x = form.DrawDocument()->GetLeftMargin() + 10;
    QTest::mousePress(&chart, Qt::LeftButton, {}, QPoint(x, y));
    QTest::mouseRelease(&chart, Qt::LeftButton, {}, QPoint(x, y));
    EXPECT_EQ(form.SelState(), 2);
    EXPECT_EQ(form.LabelPrnTime->text(), QStringLiteral("20"));
    // 20 minutes at 75 samples a minute are 1500 samples, and the overview draws one sample per
    // pixel.
    EXPECT_EQ(form.SelEndPos() - form.SelStartPos(), 20 * 75);
    EXPECT_EQ(chart.Canvas().pixel(x + 1500, y), ~before.pixel(x + 1500, y) | 0xFF000000u) << "a 1500-px band";
    EXPECT_EQ(chart.Canvas().pixel(x + 1501, y), before.pixel(x + 1501, y));
    // The pressed column itself stays as it was. The band covers x + 1 to x + 1500, which makes
    // exactly 1500 columns.
    EXPECT_EQ(chart.Canvas().pixel(x, y), before.pixel(x, y));
    // The FHR choice keeps the overview where it is.
    form.ScrollBar1->setValue(300);
    const int first = form.DrawDocument()->GetStartPos();
    form.cbbFhrChooseChange(0);
    EXPECT_EQ(form.DrawDocument()->GetStartPos(), first);
}

TEST(PrintReportForm, WithoutTheTemplateListNothingPrints) {
    InstallTemplates(QString());
    // InstallTemplates has just copied the list, so it is taken away again before the window
    // opens.
    QFile::remove(QDir(ClientTestFolder()).filePath(QStringLiteral("fr3/PrintReport.ini")));
    TReportRig rig(10 * 75);
    TFrmPrintReportForm& form = rig.Open();
    EXPECT_TRUE(form.ReportButtons().empty());
    EXPECT_EQ(form.CurReport(), nullptr);
    EXPECT_FALSE(form.sbnPrint->isEnabled());
    EXPECT_FALSE(form.sbnPrintThis->isEnabled());
    // Selecting everything has to work without a current template too.
    form.BitBtnSelAllClick();
    EXPECT_NE(kvtest::CapturedLogText().find("PrintReport.ini is missing"), std::string::npos);
    // Saving then keeps only the line size.
    form.RzSpinEdit1->setValue(9);
    form.Button2Click();
    // Saving must not create a template list where there was none.
    EXPECT_FALSE(QFile::exists(QDir(ClientTestFolder()).filePath(QStringLiteral("fr3/PrintReport.ini"))));
    TIniFile config(ClientFilePath(QStringLiteral("ClientConfig.ini")).toStdString());
    EXPECT_EQ(config.ReadInteger("PrintConfig", "LineSize", 0), 9);
}

TEST(PrintReportForm, OnlyTheSelectionStopsTheLastPagesTrace) {
    InstallTemplates(QString());
    TReportRig rig(60 * 75);
    TFrmPrintReportForm& form = rig.Open();
    // Calls the handlers directly with a column, without real mouse events: two releases, at 200
    // and at 400, close the range.
    form.ImageCTGMouseUp(Qt::LeftButton, 200);
    form.ImageCTGMouseMove(400);
    form.ImageCTGMouseUp(Qt::LeftButton, 400);
    const int end = std::max(form.SelStartPos(), form.SelEndPos());
    form.sbnLastClick();
    // Copied, because the preview is drawn again when the box is clicked.
    const QImage full = form.PreviewImage().copy();
    form.CheckBoxSelectOnly->click();
    const QImage stopped = form.PreviewImage().copy();
    EXPECT_NE(full, stopped) << "the trace past the range's end is left out";
    form.CheckBoxSelectOnly->click();
    // Unchecking has to bring back the very same image, so the option leaves nothing behind in the
    // renderer.
    EXPECT_EQ(form.PreviewImage(), full);
    EXPECT_GT(end, 0);
}

}  // namespace
