// The expert analysis report: the page printed to a 600-dpi PDF and read
// back (text, word boxes, pixels), the chart bitmap, the print job and the
// preview.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPaintEngine>
#include <QPainter>
#include <QRadioButton>
#include <QScreen>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "uAdvancedAnalyseRig.h"
#include "uClientConfig.h"
#include "uClientDataSet.h"
#include "uClientFormRegistry.h"
#include "uClientReports.h"
#include "uClientTestSupport.h"
#include "uDateTime.h"
#include "uPdfSinkPrinter.h"
#include "uTestPrintPreview.h"

namespace {

// Resolution given to the PDF printers; a printer made with 0 instead stands for none installed.
constexpr int kDpi = 600;
// The chart bitmap's margins and scale.
constexpr int kL = 5, kT = 50, kR = 7, kB = 20, kW = 549, kH = 284;
// 214 rows are shared by 290 units, about 0.738 rows a unit. The same scale serves the FHR area
// and the TOCO area below it.
constexpr double kDy = (kH - kT - kB) / 290.0;

// Row of a heart rate in the chart bitmap, with 210 at the top edge and the fraction dropped: 140
// gives 50 + 70 * 0.738 = 101.
int FhrY(int bpm) {
    return static_cast<int>(kT + (210 - bpm) * kDy);
}

// The thresholds leave some room for smoothed edges while still rejecting the grid's silver and
// green.
bool IsBlue(QRgb p) {
    return qRed(p) < 60 && qGreen(p) < 60 && qBlue(p) > 200;
}

bool IsRed(QRgb p) {
    return qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) < 60;
}

// Blue pixels of the chart's FHR area in the columns [from, to] and rows [top, bottom].
int BlueIn(const QImage& chart, int from, int to, int top = kT, int bottom = FhrY(50)) {
    int n = 0;
    for (int x = from; x <= to; ++x)
        for (int y = top; y <= bottom; ++y) n += IsBlue(chart.pixel(x, y)) ? 1 : 0;
    return n;
}

// The grid's vertical lines crossing a row of the FHR area.
int VerticalLines(const QImage& chart) {
    // Row 70 corresponds to about 182 bpm, well above a trace near 140. Each matching pixel counts
    // as a line, so the row must not fall on a horizontal grid line and the vertical lines must be
    // one pixel wide.
    const int y = kT + 20;
    int lines = 0;
    for (int x = 0; x < chart.width(); ++x) {
        const QColor c(chart.pixel(x, y));
        if (c == QColor(192, 192, 192) || c == QColor(0, 128, 0)) ++lines;
    }
    return lines;
}

// A canvas that keeps the texts drawn on it, with their baseline points.
class TTextCanvas : public QPaintDevice {
public:
    struct TText {
        QString Text;
        QPointF At;
    };
    // Kept in drawing order, which the label test relies on when it compares whole lists.
    std::vector<TText> Texts;

    QPaintEngine* paintEngine() const override { return &m_Engine; }

protected:
    // Reports the size of the chart bitmap, and 96 dpi on both axes so that font sizes given in
    // points convert the same way in each direction.
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
        case PdmWidth: return kW;
        case PdmHeight: return kH;
        case PdmDpiX: case PdmDpiY: case PdmPhysicalDpiX: case PdmPhysicalDpiY: return 96;
        case PdmDepth: return 32;
        default: return 1;
        }
    }

private:
    // Stands in for a real drawing backend: text items are recorded, while pixmaps and integer
    // lines are dropped. begin() has to return true, or the painter would not become active and no
    // text would arrive.
    class TEngine : public QPaintEngine {
    public:
        explicit TEngine(TTextCanvas* canvas) : m_Canvas(canvas) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawLines(const QLine*, int) override {}
        void drawTextItem(const QPointF& p, const QTextItem& item) override {
            m_Canvas->Texts.push_back({item.text(), p});
        }
        Type type() const override { return User; }

    private:
        TTextCanvas* m_Canvas;
    };
    // Mutable because paintEngine() is const but has to hand out a non-const engine. The engine
    // keeps a pointer back to this canvas.
    mutable TEngine m_Engine{this};
};

}  // namespace

class AdvancedReport : public ::testing::Test {
protected:
    // Puts the test preview under the name the form looks up. The hospital name belongs to a
    // process-wide configuration object, so it is saved here and put back in TearDown.
    void SetUp() override {
        TClientFormRegistry::Register(QStringLiteral("TFrmPrintViewBase"),
                                      [](QWidget*, QWidget*) -> QWidget* { return new TTestPrintPreview; });
        m_Hospital = TClientConfig::GetInstance()->HospitalName;
    }
    void TearDown() override {
        // The report printer is a global pointer, and the printers it refers to live no longer
        // than the test; clearing it keeps the next test from reaching a destroyed one.
        SetReportPrinter(nullptr);
        TClientFormRegistry::Unregister(QStringLiteral("TFrmPrintViewBase"));
        TClientConfig::GetInstance()->HospitalName = m_Hospital;
    }
    // Prints the form's page; the PDF of the job.
    QString Print(TFrmAdvancedAnalyse& form) {
        // Each call makes a new printer, so its job list holds this call's job alone, even when a
        // test prints several times in a loop.
        m_Printer = std::make_unique<TPdfSinkPrinter>(m_Pdfs.path(), kDpi);
        SetReportPrinter(m_Printer.get());
        form.ImagePrintClick();
        // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value;
        // the next line therefore copes with an empty list by returning an empty path.
        EXPECT_EQ(m_Printer->Jobs().size(), 1u);
        return m_Printer->Jobs().empty() ? QString() : m_Printer->Jobs().back().File;
    }
    // Must equal the rig's default happen_time, as ages and gestation are worked out from the
    // distance to it.
    double Happen() const { return EncodeDateTime(2026, 3, 5, 8, 30); }

    // Declared before the printer, so the directory is removed after the printer is gone.
    QTemporaryDir m_Pdfs;
    std::unique_ptr<TPdfSinkPrinter> m_Printer;
    QString m_Hospital;
};

TEST_F(AdvancedReport, TitleForTheChannelAndHospitalNameCut) {
    TClientConfig::GetInstance()->HospitalName = QStringLiteral("Maternity-0123456789-abcdefghij-ABCDEFGHIJ-klmnopqrst-UVWX");
    // The name has 58 characters; the first 48 end in "klmno". Requiring the title directly after
    // them shows that nothing of the rest is printed.
    const QString cut = TClientConfig::GetInstance()->HospitalName.left(48);
    struct TCase {
        int Channels;
        int Chosen;
        const char* Title;
    };
    for (const TCase c : {TCase{1, 1, "电脑胎儿监护高级分析报告单档案号"}, TCase{2, 2, "电脑胎儿监护高级分析报告单(第二胎)档案号"}}) {
        TAdvancedAnalyseRig rig(3000, c.Channels);
        TFrmAdvancedAnalyse& form = rig.Open();
        // Channel 1 is already chosen when the form opens, and clicking a checked button analyses
        // nothing, so only another channel needs the click.
        if (c.Chosen != 1) form.findChild<QRadioButton*>(QStringLiteral("RadioButton%1").arg(c.Chosen))->click();
        const QString text = PdfPlainText(Print(form));
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.Title))) << text.left(200).toStdString();
        EXPECT_TRUE(text.startsWith(cut + QStringLiteral("电脑"))) << text.left(200).toStdString();
    }
}

TEST_F(AdvancedReport, PatientFieldsAgeAndGestation) {
    struct TCase {
        double BirthdayYears;  // before the record's start; negative: after it
        int PregnancyDays;
        const char* Age;
        const char* Weeks;
    };
    // An age of 30.995 years prints as 31 but 30.5 prints as 30, and a birthday after the record
    // gives the size of the gap. 280 days are 40 whole weeks and print without a remainder, 268
    // days print as 38+2, and 3 days leave the field empty.
    const TCase cases[] = {{30.995, 280, "31", "40"}, {30.5, 3, "30", ""}, {-30.5, 38 * 7 + 2, "30", "38+2"}};
    for (const TCase& c : cases) {
        TAdvancedAnalyseRig rig(3000);
        rig.SetPatient("birthday", Happen() - c.BirthdayYears * 365.25);
        rig.SetPatient("last_menses", Happen() - c.PregnancyDays);
        TFrmAdvancedAnalyse& form = rig.Open();
        const QString text = PdfPlainText(Print(form));
        // The extracted text has no gaps between labels and values, so one string checks the order
        // of the fields too; an empty gestation puts the next label right behind its own.
        const QString expected = QStringLiteral("档案号：4711姓名:王芳监护日期:2026-03-05年龄:") + QString::fromUtf8(c.Age) +
                                 QStringLiteral("门诊号:MZ778孕周:") + QString::fromUtf8(c.Weeks) +
                                 QStringLiteral("G/P:2/1床号:B12住院编号:ZY991备注:");
        EXPECT_TRUE(text.contains(expected)) << c.Age << " " << c.Weeks << ": " << text.left(300).toStdString();
    }
}

TEST_F(AdvancedReport, ShortCommentOnTheSecondLineLongOneFromTheLabel) {
    // 0.6 cm is about 17 points, the unit of the word boxes.
    const double lineGap = 0.6 / 2.54 * 72;  // points between the label's line and the next
    for (const bool longComment : {false, true}) {
        TAdvancedAnalyseRig rig(3000);
        // 120 copies of one character make each printed line start with the same two characters,
        // so the search below finds both lines of the long comment.
        const QString comment = longComment ? QString(120, QChar(0x6D4B)) : QStringLiteral("羊水清亮");
        rig.SetDocument("comment", comment);
        TFrmAdvancedAnalyse& form = rig.Open();
        const auto words = PdfWords(Print(form));
        double labelY = -1;
        std::vector<double> commentY;
        for (const TPdfWord& w : words) {
            // The label is found by its first character, which the PDF yields as a word of its
            // own.
            if (w.Text == QStringLiteral("备")) labelY = w.YMin;
            if (w.Text.startsWith(comment.left(2))) commentY.push_back(w.YMin);
        }
        ASSERT_GE(labelY, 0);
        ASSERT_FALSE(commentY.empty());
        if (!longComment) {
            ASSERT_EQ(commentY.size(), 1u);
            EXPECT_NEAR(commentY[0] - labelY, lineGap, 2.0);
        } else {
            // The long comment fills exactly two lines: the first level with the label, the second
            // one line gap lower.
            ASSERT_EQ(commentY.size(), 2u);
            EXPECT_NEAR(commentY[0], labelY, 2.0);
            EXPECT_NEAR(commentY[1] - labelY, lineGap, 2.0);
        }
    }
}

TEST_F(AdvancedReport, ChartSpanGridAndTraceWidth) {
    struct TCase {
        int Samples;
        int Lines;
        double Filled;  // share of the chart's width the trace covers
    };
    // Grid lines stand 5 minutes apart with one at each end: a span of 2250 samples is 30 minutes
    // and has 7, a span of 4500 is 60 minutes and has 13. 2000 samples in a span of 2250 cover
    // 0.89 of the width.
    for (const TCase c : {TCase{2000, 7, 2000.0 / 2250}, TCase{3000, 13, 3000.0 / 4500}, TCase{4500, 13, 1.0}}) {
        TAdvancedAnalyseRig rig(c.Samples);
        TFrmAdvancedAnalyse& form = rig.Open();
        ASSERT_TRUE(form.LastRun().Valid);
        // The small page is only a target for the painter. The checks read the chart bitmap, which
        // drawing the page refreshes as a side effect.
        QImage page(100, 100, QImage::Format_RGB32);
        QPainter painter(&page);
        form.DrawReportPage(painter);
        const QImage& chart = form.ReportChart();
        EXPECT_EQ(VerticalLines(chart), c.Lines) << c.Samples;
        // Ends as the last column that holds a trace pixel; the tolerance of 0.02 is about 10 of
        // the 537 usable columns.
        int right = 0;
        for (int x = 0; x < kW; ++x)
            if (BlueIn(chart, x, x, kT, FhrY(50)) > 0) right = x;
        EXPECT_NEAR(static_cast<double>(right - kL) / (kW - kL - kR), c.Filled, 0.02) << c.Samples;
    }
}

// The time labels under the chart: the start minute, then every 5 minutes.
TEST_F(AdvancedReport, GridLabelsFromTheStartMinute) {
    for (const int samples : {2500, 6000}) {
        TAdvancedAnalyseRig rig(samples);
        TFrmAdvancedAnalyse& form = rig.Open();
        rig.AnalyseAt(900);
        // 900 samples are 12 minutes, which fixes the first label. From there 1600 samples remain
        // in the shorter record and fit the 30-minute span, with labels 12 to 42; the longer one
        // fills 60 minutes, with labels 12 to 72.
        ASSERT_EQ(form.LastRun().StartPos, 900);
        TTextCanvas canvas;
        {
            // The painter ends with this block, before the canvas is read and long before it is
            // destroyed.
            QPainter painter(&canvas);
            form.DrawReportGrid(painter, kL, kT, kR, kB, kW, kH);
        }
        QStringList labels;
        for (const auto& t : canvas.Texts) labels << t.Text;
        QStringList expected;
        for (int m = 12; m <= (samples == 2500 ? 42 : 72); m += 5) expected << QStringLiteral("+%1' ").arg(m);
        EXPECT_EQ(labels, expected) << samples;
    }
}

// The mark byte's bits draw their symbols in their colours above the traces.
TEST_F(AdvancedReport, MarkBitsDrawTheirSymbols) {
    TAdvancedAnalyseRig rig(2000);
    // The marks are 400 samples apart, about 95 columns, so the search windows of 11 columns
    // cannot overlap.
    const std::pair<int, std::uint8_t> marks[] = {{400, 0x02}, {800, 0x08}, {1200, 0x20}, {1600, 0x04}};
    for (const auto& [at, bits] : marks) rig.Record().marks[static_cast<size_t>(at)] = bits;
    rig.Fill(2000);
    TFrmAdvancedAnalyse& form = rig.Open();
    ASSERT_TRUE(form.LastRun().Valid);
    QImage page(100, 100, QImage::Format_RGB32);
    QPainter painter(&page);
    form.DrawReportPage(painter);
    const QImage& chart = form.ReportChart();
    // Samples per pixel column, 2250 / 536 or about 4.2; sample 400 lands in column 5 + 95 = 100.
    // It holds for the 30-minute span, which a record of 2000 samples gets.
    const double s = 2250.0 / (kW - kL - kR - 1);
    // Pixels of the colour around the sample's column; black: the grey of the small
    // smoothed glyph (not the silver grid).
    auto count = [&](int sample, int top, int bottom, const QColor& colour) {
        const int x = kL + static_cast<int>(sample / s);
        int n = 0;
        for (int cx = x - 5; cx <= x + 5; ++cx)
            for (int y = top; y <= bottom; ++y) {
                const QColor p(chart.pixel(cx, y));
                // Equal channels make a grey; 240 and above is taken as background and exactly 192
                // is the grid. The other colours have to match a pixel exactly.
                const bool grey = p.red() == p.green() && p.green() == p.blue() && p.red() < 240 && p.red() != 192;
                n += (colour == Qt::black ? grey : p == colour) ? 1 : 0;
            }
        return n;
    };
    // Row 264, from which the TOCO bands are measured upwards in the same units as the heart rate.
    const int tocoBase = kH - kB;
    EXPECT_GE(count(400, FhrY(160), FhrY(145), QColor(0, 128, 0)), 9);   // a green cross 10 units above
    EXPECT_GE(count(800, FhrY(132), FhrY(125), QColor(128, 0, 0)), 7);   // a maroon dash 12 units below
    EXPECT_GE(count(1200, static_cast<int>(tocoBase - 118 * kDy), static_cast<int>(tocoBase - 113 * kDy),
                    QColor(0, 0, 255)), 3);                               // a movement line over the TOCO
    EXPECT_GE(count(1600, static_cast<int>(tocoBase - 113 * kDy), static_cast<int>(tocoBase - 102 * kDy),
                    Qt::black), 3);                                       // a black "×"
    for (int other : {600, 1000, 1400})  // no symbols where the byte is 0
        EXPECT_EQ(count(other, static_cast<int>(tocoBase - 118 * kDy), static_cast<int>(tocoBase - 102 * kDy),
                        Qt::black), 0) << other;
}

TEST_F(AdvancedReport, LostSamplesAndJumpsBreakTheTrace) {
    TAdvancedAnalyseRig rig(2000);
    // The gap of 100 samples is about 24 columns wide. The check looks from 810 to 890, keeping a
    // little away from the trace at both ends.
    for (int i = 800; i < 900; ++i) rig.Record().fhr[0][static_cast<size_t>(i)] = 255;
    rig.Record().Flat(1200, 200, 175);
    rig.Fill(2000);
    TFrmAdvancedAnalyse& form = rig.Open();
    ASSERT_TRUE(form.LastRun().Valid) << rig.LastBoxText().toStdString();
    QImage page(100, 100, QImage::Format_RGB32);
    QPainter painter(&page);
    form.DrawReportPage(painter);
    const QImage& chart = form.ReportChart();
    const double s = 2250.0 / (kW - kL - kR - 1);
    auto column = [&](int sample) { return kL + static_cast<int>(sample / s); };
    EXPECT_GT(BlueIn(chart, column(600), column(610)), 0);
    EXPECT_EQ(BlueIn(chart, column(810), column(890)), 0);
    // Up to 175 and back: no line joins the two levels.
    for (int edge : {1200, 1400})
        EXPECT_EQ(BlueIn(chart, column(edge) - 2, column(edge) + 2, FhrY(168), FhrY(148)), 0) << edge;
    EXPECT_GT(BlueIn(chart, column(1300), column(1310), FhrY(178), FhrY(172)), 0);
}

TEST_F(AdvancedReport, VerdictBlueWhenTheCriteriaAreMetRedOtherwise) {
    std::vector<int> met;
    for (const bool rich : {true, false}) {
        TAdvancedAnalyseRig rig(3000);
        if (rich) {
            // Wide, fast variability (26 bpm a cycle) and fetal movements.
            for (int i = 0; i < 3000; ++i)
                rig.Record().fhr[0][static_cast<size_t>(i)] =
                    static_cast<std::uint8_t>(140 + std::lround(13 * std::sin(i * 2 * 3.14159265 / 18)));
            // These marks are part of what makes the record meet the criteria; the flat record of
            // the other pass has none.
            for (int m : {260, 800, 1400, 2000}) rig.Record().marks[static_cast<size_t>(m)] = 0x10;
        } else {
            rig.Record().Flat(0, 3000, 140);
        }
        rig.Fill(3000);
        TFrmAdvancedAnalyse& form = rig.Open();
        ASSERT_TRUE(form.LastRun().Valid) << rig.LastBoxText().toStdString();
        const ansisRESULTNew& r = form.LastRun().Result;
        const bool isMet = r.criteriaMet == 1;
        met.push_back(isMet);
        const QString pdf = Print(form);
        const QString verdict = isMet ? QStringLiteral("该胎儿的参数指标符合专家标准。")
                                      : QStringLiteral("该胎儿的参数指标不符合专家标准。");
        const TPdfWord* word = nullptr;
        // Kept in a named variable because the pointer to the matching word refers into it until
        // the pixels have been counted.
        const auto words = PdfWords(pdf);
        for (const TPdfWord& w : words)
            if (w.Text == verdict) word = &w;
        ASSERT_NE(word, nullptr) << rich;
        const QImage image = PdfPageImage(pdf, 150);
        // Word boxes are in points, 72 to the inch, and the image has 150 pixels to the inch, so
        // coordinates are scaled by about 2.08.
        const double px = 150 / 72.0;
        int blue = 0, red = 0;
        for (int y = static_cast<int>(word->YMin * px); y <= static_cast<int>(word->YMax * px); ++y)
            for (int x = static_cast<int>(word->XMin * px); x <= static_cast<int>(word->XMax * px); ++x) {
                blue += IsBlue(image.pixel(x, y)) ? 1 : 0;
                red += IsRed(image.pixel(x, y)) ? 1 : 0;
            }
        if (isMet) {
            EXPECT_GT(blue, 50);
            EXPECT_EQ(red, 0);
        } else {
            EXPECT_GT(red, 50);
            EXPECT_EQ(blue, 0);
        }
    }
    // The two records give both verdicts.
    EXPECT_EQ(met, (std::vector<int>{1, 0}));
}

// A refused run after an accepted one: the page still shows the accepted
// run (its values, its date); without any accepted run no values at all.
TEST_F(AdvancedReport, PageKeepsTheAcceptedRun) {
    {
        TAdvancedAnalyseRig rig(10000);
        // A start at 23:30 puts the refused window, 80 minutes later, at 00:50 on the next day. A
        // page that took its date from the refused window would print 2026-03-06.
        rig.SetDocument("happen_time", EncodeDateTime(2026, 3, 5, 23, 30));
        for (int i = 5000; i < 10000; ++i) rig.Record().fhr[0][static_cast<size_t>(i)] = i % 10 == 0 ? 140 : 255;
        rig.Fill(10000);
        TFrmAdvancedAnalyse& form = rig.Open();
        ASSERT_TRUE(form.LastRun().Valid);
        const int baseline = form.LastRun().Result.fhrBaseline;
        rig.AnalyseAt(6000);  // 80 minutes on: past midnight
        ASSERT_EQ(rig.LastBoxText(), QStringLiteral("分析失败"));
        const QString text = PdfPlainText(Print(form));
        EXPECT_TRUE(text.contains(QStringLiteral("监护日期:2026-03-05"))) << text.left(200).toStdString();
        // The extracted text gives the labels of a row before its values, so the baseline follows
        // the label of the next field.
        EXPECT_TRUE(text.contains(QStringLiteral("胎心率基线(bpm)宫缩次数%1").arg(baseline))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("专家标准。")));
    }
    TAdvancedAnalyseRig rig(749);
    TFrmAdvancedAnalyse& form = rig.Open();
    const QString text = PdfPlainText(Print(form));
    // Four labels with nothing between them show that no values were printed.
    EXPECT_TRUE(text.contains(QStringLiteral("胎心率基线(bpm)宫缩次数加速次数宫缩强度"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("专家标准。")));
    EXPECT_TRUE(text.contains(QStringLiteral("姓名:王芳")));
    // The chart: its grid, no trace and no data-loss text.
    EXPECT_EQ(VerticalLines(form.ReportChart()), 7);
    EXPECT_EQ(BlueIn(form.ReportChart(), 0, kW - 1, 0, kH - 1), 0);
}

TEST_F(AdvancedReport, RefusalsOfThePrint) {
    TPdfSinkPrinter printer(m_Pdfs.path(), kDpi);
    SetReportPrinter(&printer);
    {
        TAdvancedAnalyseRig rig(3000);
        // With this p_id the form asks for a record to be created first. No job may start, and
        // print_status has to stay 0.
        rig.SetPatient("p_id", QStringLiteral("1000"));
        TFrmAdvancedAnalyse& form = rig.Open();
        form.ImagePrintClick();
        EXPECT_EQ(rig.LastBoxText(), QStringLiteral("请先建档!"));
        EXPECT_TRUE(printer.Jobs().empty());
        EXPECT_EQ(rig.Doc().CdsDocument()->FieldByName(QStringLiteral("print_status"))->AsInteger(), 0);
    }
    // A resolution of 0 makes the form report that no printer is installed, again without marking
    // the document as printed.
    TPdfSinkPrinter none(m_Pdfs.path(), 0);
    SetReportPrinter(&none);
    TAdvancedAnalyseRig rig(3000);
    TFrmAdvancedAnalyse& form = rig.Open();
    form.ImagePrintClick();
    EXPECT_EQ(rig.LastBoxText(), QStringLiteral("检查是否安装了打印机"));
    EXPECT_EQ(rig.Doc().CdsDocument()->FieldByName(QStringLiteral("print_status"))->AsInteger(), 0);
}

TEST_F(AdvancedReport, OnePortraitJobAndTheOrientationRestored) {
    TPdfSinkPrinter printer(m_Pdfs.path(), kDpi);
    // Starting from landscape makes both halves visible: the job has to switch to portrait, and
    // the printer has to be back in landscape afterwards.
    printer.SetOrientation(QPageLayout::Landscape);
    SetReportPrinter(&printer);
    TAdvancedAnalyseRig rig(3000);
    TFrmAdvancedAnalyse& form = rig.Open();
    form.ImagePrintClick();
    ASSERT_EQ(printer.Jobs().size(), 1u);
    EXPECT_EQ(printer.Jobs()[0].Title, QStringLiteral("电脑胎儿监护分析报告单"));
    EXPECT_EQ(printer.Jobs()[0].Orientation, QPageLayout::Portrait);
    EXPECT_FALSE(printer.Jobs()[0].Aborted);
    EXPECT_EQ(printer.Orientation(), QPageLayout::Landscape);
    EXPECT_EQ(rig.Doc().CdsDocument()->FieldByName(QStringLiteral("print_status"))->AsInteger(), 1);
    const QImage page = PdfPageImage(printer.Jobs()[0].File, 100);
    EXPECT_NEAR(page.width(), 827, 2);  // A4 portrait at 100 dpi
    EXPECT_NEAR(page.height(), 1169, 2);
}

namespace {

// A printer whose canvas fails once the job has begun.
class TFailingPrinter : public TPdfSinkPrinter {
public:
    using TPdfSinkPrinter::TPdfSinkPrinter;
    // The throw comes after the job has been opened, so the form has to end that job as well as
    // handle the error.
    QPainter* Painter() override { throw std::runtime_error("the canvas is gone"); }
};

}  // namespace

TEST_F(AdvancedReport, DrawingErrorIsLoggedAbortsAndStillMarksPrinted) {
    TFailingPrinter printer(m_Pdfs.path(), kDpi);
    SetReportPrinter(&printer);
    TAdvancedAnalyseRig rig(3000);
    TFrmAdvancedAnalyse& form = rig.Open();
    form.ImagePrintClick();
    ASSERT_EQ(printer.Jobs().size(), 1u);
    EXPECT_TRUE(printer.Jobs()[0].Aborted);
    EXPECT_FALSE(printer.Printing());
    EXPECT_EQ(rig.Doc().CdsDocument()->FieldByName(QStringLiteral("print_status"))->AsInteger(), 1);
    // The log is polled for a while and not read once, since the line may turn up after the click
    // has returned.
    EXPECT_TRUE(PumpUntil(
        [] { return ClientLogText().contains(QStringLiteral("BaseAnalyse Print Error: the canvas is gone")); }, 5000));
}

TEST_F(AdvancedReport, PreviewShowsThePageAndPrintsIt) {
    TPdfSinkPrinter printer(m_Pdfs.path(), kDpi);
    SetReportPrinter(&printer);
    TAdvancedAnalyseRig rig(3000);
    TFrmAdvancedAnalyse& form = rig.Open();
    form.ImagePreviewClick();
    ASSERT_EQ(TTestPrintPreview::Opened.size(), 1u);
    TTestPrintPreview& preview = *TTestPrintPreview::Opened[0];
    EXPECT_EQ(preview.PaperName, QStringLiteral("A4"));
    EXPECT_FALSE(preview.NavigationVisible);
    EXPECT_EQ(preview.Document, &rig.Doc());
    EXPECT_TRUE(preview.isVisible());
    // The same page as drawn on an image at the screen's resolution.
    const int cm = PixelsPerCm(static_cast<int>(QGuiApplication::primaryScreen()->logicalDotsPerInchX()));
    // Same size and format as the preview's page, because the images are compared as a whole. A
    // new QImage starts uninitialised, so a match also needs the drawing to cover the full page.
    QImage page(preview.Page.size(), preview.Page.format());
    {
        QPainter painter(&page);
        form.SetReportScale(cm, cm);
        form.DrawReportPage(painter);
    }
    EXPECT_TRUE(page == preview.Page);
    // Printing from the preview goes to the same report printer and has to produce one job.
    preview.sbnPrintClick();
    EXPECT_EQ(printer.Jobs().size(), 1u);
    // A second preview reuses the form's preview window.
    form.ImagePreviewClick();
    EXPECT_EQ(TTestPrintPreview::Opened.size(), 1u);
}

TEST_F(AdvancedReport, NoPreviewRegistered) {
    // Undoes the registration made in SetUp, so the form finds no preview under the name and has
    // to say so in a message that includes it.
    TClientFormRegistry::Unregister(QStringLiteral("TFrmPrintViewBase"));
    TAdvancedAnalyseRig rig(3000);
    TFrmAdvancedAnalyse& form = rig.Open();
    form.ImagePreviewClick();
    EXPECT_EQ(rig.LastBoxText(), QStringLiteral("此功能尚未提供：TFrmPrintViewBase"));
}
