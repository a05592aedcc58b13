// The labour-analgesia record window on a hand-filled record with the
// shipped template (one 24-cm box, 8 minutes a page): the stretch chosen
// with the mouse on the chart, its pages and their first points, the
// header's age and weeks, a page through the test printer against its
// preview, and no printer.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <cmath>
#include <memory>

#include "uAnalgesiaRig.h"
#include "uChartWidgets.h"
#include "uClientReports.h"
#include "uDrawAnalgesia.h"
#include "uFr3Template.h"
#include "uMessageBoxRecorder.h"
#include "uPdfReadBack.h"
#include "uPdfSinkPrinter.h"
#include "uPrintAnalgesia.h"
#include "uPrintAnalgesiaForm.h"
#include "uPrintFrxReport.h"
#include "uReportPages.h"

using analgesiatest::TAnalgesiaRecord;

namespace {

// Pixels per centimetre at the primary screen's resolution. TBoxRow needs the scale the preview is
// drawn at, or its rows miss the trace.
int ScreenCm() {
    return ReportPixelsPerCm(static_cast<int>(QGuiApplication::primaryScreen()->logicalDotsPerInchX()));
}

// The wave runs between 20 and 80 and repeats about every 251 points (2 pi * 40). At 75 points a
// minute the default 6000 points last 80 minutes.
struct TFormRig {
    explicit TFormRig(int points = 6000) : record(points) {
        analgesiatest::InstallShippedTemplates();
        // A trace with a shape of its own: a slow wave in the first channel.
        for (int i = 0; i < points; ++i)
            record.Set(0, i, 50 + static_cast<int>(30 * std::sin(i / 40.0)));
    }
    // Opens the form on the record as it stands, so a test sets its patient data first. The fixed
    // size afterwards makes the chart wide enough for the column ClickPoint uses, whatever size
    // the form came up with.
    TFrmPrintAnalgesiaForm& Open() {
        form = std::make_unique<TFrmPrintAnalgesiaForm>();
        form->SetBedDocument(&record.doc);
        form->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        form->setGeometry(0, 0, 1600, 1000);
        return *form;
    }
    // A mouse-up on the chart at the column that shows point p, after
    // scrolling so that it is shown 100 columns into the area.
    void ClickPoint(int p) {
        // Point 1000 sets the bar to 900 and is then found 100 columns right of the margin. A
        // point below 100 would need a negative scroll value; 100 is the lowest the tests use.
        form->ScrollBar1->setValue(p - 100);
        const int x = form->Chart()->LeftMargin() + 100;
        QTest::mouseMove(form->ImageCTG, QPoint(x, 20));
        QTest::mouseClick(form->ImageCTG, Qt::LeftButton, {}, QPoint(x, 20));
    }
    // The clock label at the left edge of the page's box: its first point.
    QString PageClock() { return form->PagePainter().TimeLabels().at(0).Text; }
    // Evaluates the template's memo of this name against the record. A missing memo gives a
    // visible text, so it cannot be mistaken for a memo that is empty.
    QString Variable(const char* memo) {
        for (const TFr3View& view : form->Renderer().Report().Views)
            if (view.Name == QLatin1String(memo)) return form->Renderer().GetMemoText(view, &record.doc);
        return QStringLiteral("<no memo>");
    }

    // Declared first so that boxes are recorded from before the form exists until after it is
    // gone. The form comes last and is destroyed first, because it points into the record.
    TMessageBoxRecorder boxes;
    TAnalgesiaRecord record;
    std::unique_ptr<TFrmPrintAnalgesiaForm> form;
};

// The y of value v of the first channel in the page's box, and its x span, at cm pixels a centimetre.
struct TBoxRow {
    int Left, Right, Top;
    double Scale;
    explicit TBoxRow(int cm) {
        const double units = kFr3UnitsPerCm;
        // The box's corner in template units, one centimetre of margin plus 70 across and 100
        // down, turned into pixels. The sizes 907 and 440 below are in the same units.
        const double x = (10 * 0.1 * units + 70) / units * cm, y = (10 * 0.1 * units + 100) / units * cm;
        Left = static_cast<int>(x);
        Right = static_cast<int>(x + 907 / units * cm);
        Top = static_cast<int>(y);
        // The box's height is split into 360 steps, and value 100 lies at its top. With a box 360
        // pixels high the scale is 1, so value 55 is 45 pixels below Top and the first channel
        // takes up the top 100.
        Scale = (static_cast<int>(y + 440 / units * cm) - Top) / 360.0;
    }
    int Y(int v) const { return static_cast<int>((100 - v) * Scale + Top); }
};

// Counts the pixels darker than mid-grey from x0 up to but not including x1. Callers stay 2 pixels
// inside the box so that its border is left out.
int DarkInRow(const QImage& image, int y, int x0, int x1) {
    int n = 0;
    for (int x = x0; x < x1; ++x) n += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
    return n;
}

}  // namespace

TEST(AnalgesiaRecordPages, ArithmeticOfTheStretch) {
    struct TCase {
        int A, B, Width, Minutes, Pages;
    };
    // 3000 points at 75 a minute are 40 minutes. A 24-cm page holds 8 minutes, or 600 points, so
    // the stretch fills 5 pages and a sixth starts at its end point. Swapped ends give the same
    // result; an empty stretch or a width of 0 gives one page.
    for (const TCase& c : {TCase{1000, 4000, 24, 40, 6}, TCase{4000, 1000, 24, 40, 6}, TCase{1000, 1600, 24, 8, 2},
                           TCase{0, 0, 24, 0, 1}, TCase{1000, 4000, 0, 40, 1}}) {
        EXPECT_EQ(TFrmPrintAnalgesiaForm::PrintMinutes(c.A, c.B), c.Minutes) << c.A << "-" << c.B;
        EXPECT_EQ(TFrmPrintAnalgesiaForm::PageCount(c.A, c.B, c.Width), c.Pages) << c.A << "-" << c.B;
    }
    // Page 2 starts at 1000 + 600. With the ends swapped the pages still count from the lower one:
    // 1000 + 5 * 600 = 4000. A width of 0 leaves every page at the start.
    EXPECT_EQ(TFrmPrintAnalgesiaForm::PageStart(1000, 4000, 24, 2), 1600);
    EXPECT_EQ(TFrmPrintAnalgesiaForm::PageStart(4000, 1000, 24, 6), 4000);
    EXPECT_EQ(TFrmPrintAnalgesiaForm::PageStart(1000, 4000, 0, 3), 1000);
}

TEST(AnalgesiaRecordForm, StretchChosenOnTheChartGivesItsPagesInEitherOrder) {
    TFormRig rig;
    TFrmPrintAnalgesiaForm& form = rig.Open();
    EXPECT_EQ(form.Renderer().GetAnalgesiaWidth(), 24);
    EXPECT_EQ(form.PageCountShown(), 1) << "no stretch yet: one page from the first point";
    EXPECT_EQ(rig.PageClock(), QStringLiteral("8:30"));

    // The first mouse-up after opening chooses nothing.
    rig.ClickPoint(1000);
    EXPECT_EQ(form.SelState(), 0);
    // The second pass begins with a stretch already chosen, so its first click also shows that a
    // new choice replaces the old one.
    for (const auto& [first, second] : {std::pair{1000, 4000}, std::pair{4000, 1000}}) {
        rig.ClickPoint(first);
        ASSERT_EQ(form.SelState(), 1);
        EXPECT_EQ(form.SelStartPos(), first);
        EXPECT_EQ(form.ImageCTG->cursor().shape(), Qt::SizeHorCursor);
        rig.ClickPoint(second);
        ASSERT_EQ(form.SelState(), 2);
        EXPECT_EQ(form.SelEndPos(), second);
        EXPECT_EQ(form.LabelPrnTime->text(), QStringLiteral("40"));
        EXPECT_EQ(form.LabelPrnPage->text(), QStringLiteral("6"));
        EXPECT_EQ(form.lblPaper->text(), QStringLiteral("1/6"));
        // The clock drops the seconds: 1000 / 75 is 13.3 minutes after 8:30, point 1600 is 21.3
        // and point 4000 is 53.3.
        EXPECT_EQ(rig.PageClock(), QStringLiteral("8:43")) << "page 1 from point 1000 (13.3 min)";
        form.sbnNext->click();
        EXPECT_EQ(form.CurPage(), 2);
        EXPECT_EQ(rig.PageClock(), QStringLiteral("8:51")) << "page 2 from point 1600";
        EXPECT_EQ(rig.Variable("MemoPage"), QStringLiteral("第2页 共6页"));
        form.sbnLast->click();
        EXPECT_EQ(form.lblPaper->text(), QStringLiteral("6/6"));
        EXPECT_EQ(rig.PageClock(), QStringLiteral("9:23")) << "page 6 from point 4000";
        // Next on the last page stays there.
        form.sbnNext->click();
        EXPECT_EQ(form.CurPage(), 6);
        form.sbnFirst->click();
        EXPECT_EQ(form.CurPage(), 1);
    }
    // A right click clears the band; the points stay.
    QTest::mouseClick(form.ImageCTG, Qt::RightButton, {}, QPoint(200, 20));
    EXPECT_EQ(form.SelState(), 0);
    // The second pass ended at point 1000, and that end outlives the cleared band.
    EXPECT_EQ(form.SelEndPos(), 1000);
}

TEST(AnalgesiaRecordForm, SelectedWaveOnlyLeavesThePageAfterAnEightMinuteStretchEmpty) {
    TFormRig rig;
    TFrmPrintAnalgesiaForm& form = rig.Open();
    rig.ClickPoint(100);  // arms the chart
    rig.ClickPoint(1000);
    rig.ClickPoint(1600);
    ASSERT_EQ(form.PageCountShown(), 2);
    const TBoxRow row(ScreenCm());
    // A flat stretch of 50 in the first channel on both pages.
    for (int i = 0; i < 6000; ++i) rig.record.Set(0, i, 55);
    // The samples were changed behind the form's back, so turning the page is what draws them.
    // Page 2 covers points 1600 to 2200, all past the chosen stretch, yet it shows the line while
    // the box is unticked.
    form.sbnNext->click();
    ASSERT_EQ(form.CurPage(), 2);
    EXPECT_GT(DarkInRow(form.PreviewImage(), row.Y(55), row.Left + 2, row.Right - 2), (row.Right - row.Left) / 2);
    form.CheckBoxSelectOnly->click();
    ASSERT_TRUE(form.CheckBoxSelectOnly->isChecked());
    // The end of drawing moves to the end of the stretch, which is also where page 2 starts, so no
    // trace is left for it.
    EXPECT_EQ(form.PagePainter().EndPos(), 1600);
    EXPECT_LT(DarkInRow(form.PreviewImage(), row.Y(55), row.Left + 2, row.Right - 2), 60) << "grid dots only";
    form.sbnFirst->click();
    // Page 1 holds points 1000 to 1600, the stretch itself, and keeps its line with the box still
    // ticked.
    EXPECT_GT(DarkInRow(form.PreviewImage(), row.Y(55), row.Left + 2, row.Right - 2), (row.Right - row.Left) / 2);
}

TEST(AnalgesiaRecordForm, AgeAndWeeksInTheHeaderAndOnThePage) {
    struct TCase {
        int Years;
        int Days;
        const char* Label;
        const char* Printed;
        const char* Weeks;
    };
    // The header leaves out an age of 80 that the page prints, and at 100 the page prints a single
    // space. Weeks are whole weeks plus the days left over: 275 = 39 * 7 + 2 gives 39+2, while 273
    // and 280 leave no remainder and show no plus sign.
    for (const TCase& c : {TCase{29, 275, "29", "29", "39+2"}, TCase{80, 273, "", "80", "39"},
                           TCase{100, 280, "", " ", "40"}}) {
        TFormRig rig(1000);
        const QDate day = DateTimeToQDateTime(rig.record.happen).date();
        // The birthday falls on the day of the recording, so the age has just been reached. Both
        // dates must be set before the form opens and reads them.
        rig.record.SetPatientDate("birthday", DateTimeFromQDateTime(day.addYears(-c.Years).startOfDay()));
        rig.record.SetPatientDate("last_menses", rig.record.happen - c.Days);
        TFrmPrintAnalgesiaForm& form = rig.Open();
        EXPECT_EQ(form.LabelAge->text(), QString::fromUtf8(c.Label)) << c.Years;
        EXPECT_EQ(form.LabelYz->text(), QString::fromUtf8(c.Weeks)) << c.Days;
        EXPECT_EQ(rig.Variable("Memo7"), QString::fromUtf8(c.Printed)) << c.Years;
        EXPECT_EQ(rig.Variable("Memo9"), QString::fromUtf8(c.Weeks)) << c.Days;
        EXPECT_EQ(form.LabelName->text(), QStringLiteral("李娜"));
        EXPECT_EQ(form.LabelNo->text(), QStringLiteral("5120"));
        EXPECT_EQ(form.LabelTimes->text(), QStringLiteral("2"));
    }
}

TEST(AnalgesiaRecordForm, PrintedPageThreeMatchesItsPreview) {
    QTemporaryDir pdfs;
    const int dpi = static_cast<int>(QGuiApplication::primaryScreen()->logicalDotsPerInchX());
    // Printing at the screen's resolution gives the paper and the preview the same pixel grid, so
    // the same coordinates can be compared below.
    TPdfSinkPrinter printer(pdfs.path(), dpi);
    SetReportPrinter(&printer);
    TFormRig rig;
    TFrmPrintAnalgesiaForm& form = rig.Open();
    rig.ClickPoint(100);
    rig.ClickPoint(500);
    // The first click arms the chart; 500 to 3500 is again 3000 points and 6 pages. Page 3 starts
    // at 500 + 2 * 600 = 1700.
    rig.ClickPoint(3500);
    ASSERT_EQ(form.PageCountShown(), 6);
    form.sbnNext->click();
    form.sbnNext->click();
    ASSERT_EQ(form.CurPage(), 3);
    // A deep copy, so that nothing the form draws while printing changes the picture compared.
    const QImage preview = form.PreviewImage().copy();
    form.sbnPrintThis->click();
    SetReportPrinter(nullptr);
    ASSERT_EQ(printer.Jobs().size(), 1u);
    const TPdfSinkPrinter::TJob& job = printer.Jobs()[0];
    EXPECT_FALSE(job.Aborted);
    EXPECT_EQ(job.Orientation, QPageLayout::Landscape);
    EXPECT_EQ(printer.Orientation(), QPageLayout::Portrait) << "the printer's orientation comes back";
    const QImage page = PdfPageImage(job.File, dpi);
    ASSERT_FALSE(page.isNull());
    // At probes along the box, off the grid's columns and levels: the top of
    // the first channel's trace on paper and on screen.
    const TBoxRow row(ScreenCm());
    // Horizontal grid lines lie at each tenth value; rows within a pixel of one are skipped so
    // that the grid is not taken for the trace.
    auto onLevel = [&row](int y) {
        for (int v = 0; v <= 100; v += 10)
            if (std::abs(y - row.Y(v)) <= 1) return true;
        return false;
    };
    int probes = 0;
    for (int x = row.Left + 13; x < row.Right - 5; x += 37) {
        // Scans a column downwards from value 100 towards 0 and returns the first dark row off the
        // grid levels, or -1 if there is none.
        auto top = [&](const QImage& image) {
            for (int y = row.Y(100) + 2; y < row.Y(0) - 2; ++y)
                if (!onLevel(y) && qGray(image.pixel(x, y)) < 170) return y;
            return -1;
        };
        const int onScreen = top(preview);
        // A column without a trace in the preview is passed over. One that has it on screen but
        // not on paper fails, since -1 is far from the row found.
        if (onScreen < 0) continue;
        EXPECT_NEAR(top(page), onScreen, 1) << x;
        ++probes;
    }
    // Keeps the test from passing on skipped columns alone; at 96 dpi the box gives about 24
    // probes.
    EXPECT_GE(probes, 15);
    const QString text = PdfPlainText(job.File);
    // The form's memo has a space between the two parts, but the text read back from the PDF is
    // matched without it.
    EXPECT_TRUE(text.contains(QStringLiteral("第3页共6页"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("李娜")));
}

TEST(AnalgesiaRecordForm, NoPrinterPrintsNothingAndSaysSo) {
    QTemporaryDir pdfs;
    // A resolution of 0 makes this printer act as if none were installed.
    TPdfSinkPrinter none(pdfs.path(), 0);
    SetReportPrinter(&none);
    TFormRig rig;
    TFrmPrintAnalgesiaForm& form = rig.Open();
    // No stretch is chosen, but there is still one page to print, so the missing printer is what
    // stops the job.
    form.sbnPrintThis->click();
    SetReportPrinter(nullptr);
    EXPECT_TRUE(none.Jobs().empty());
    ASSERT_FALSE(rig.boxes.Boxes().empty());
    EXPECT_EQ(rig.boxes.Boxes().back().Text, QStringLiteral("检查是否安装了打印机"));
}
