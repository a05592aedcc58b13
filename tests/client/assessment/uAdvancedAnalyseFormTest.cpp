// The expert analysis form on hand-filled records: the analysed window and
// the grids, refusals, the channel choice and the chart drag.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTableWidget>
#include <ostream>

#include "uAdvancedAnalyseRig.h"
#include "uAnalyseAlgorithm.h"
#include "uChartWidgets.h"

namespace {

// A missing grid or an unset cell reads as an empty string, so a wrong name or row shows up as a
// failed comparison and not as a null access.
QString Cell(TFrmAdvancedAnalyse& form, const char* grid, int row, int column) {
    auto* table = form.findChild<QTableWidget*>(QString::fromLatin1(grid));
    QTableWidgetItem* item = table ? table->item(row, column) : nullptr;
    return item ? item->text() : QString();
}

int Columns(TFrmAdvancedAnalyse& form) {
    return form.findChild<QTableWidget*>(QStringLiteral("StringGridResultpm"))->columnCount();
}

QString PositionText(TFrmAdvancedAnalyse& form) {
    return form.findChild<QLabel*>(QStringLiteral("LabelPostion"))->text();
}

QRadioButton* Channel(TFrmAdvancedAnalyse& form, int n) {
    return form.findChild<QRadioButton*>(QStringLiteral("RadioButton%1").arg(n));
}

// sendEvent delivers before it returns, so a caller can check the scroll bar straight away. A move
// names no button of its own but reports the left one as held; a release names the left button and
// reports none held.
void SendMouse(QWidget* widget, QEvent::Type type, QPoint at) {
    const QPointF local(at);
    const QPointF global(widget->mapToGlobal(at));
    QMouseEvent event(type, local, local, global, type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton),
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

}  // namespace

// The first two fields go in, the other four are expected. At 0.8 s a sample, the column counts
// fit windows of 750 samples (10 minutes) stepped by 150 (2 minutes): 1499 samples give (1499 -
// 750) / 150 = 4 whole steps, so 5 columns.
struct TWindowCase {
    int Samples;
    int Scroll;
    int Start;
    int Length;
    int Columns;
    int Span;
};

// gtest finds this through argument-dependent lookup, so it has to stay in the namespace of
// TWindowCase.
void PrintTo(const TWindowCase& c, std::ostream* os) {
    *os << c.Samples << " samples at " << c.Scroll;
}

class AdvancedAnalyseWindow : public ::testing::TestWithParam<TWindowCase> {};

// The cases sit on the edges of the window rules. Position 9000 of 10000 is pulled back to 8501 so
// that 1499 samples remain, a long remainder is cut at 4500, and the report span changes from 2250
// to 4500 between lengths 2249 and 2250.
TEST_P(AdvancedAnalyseWindow, StartLengthSubWindowsAndReportSpan) {
    const TWindowCase c = GetParam();
    TAdvancedAnalyseRig rig(c.Samples);
    TFrmAdvancedAnalyse& form = rig.Open();
    rig.AnalyseAt(c.Scroll);
    ASSERT_TRUE(rig.LastBoxText().isEmpty()) << rig.LastBoxText().toStdString();
    EXPECT_EQ(form.StartPos(), c.Start);
    EXPECT_EQ(form.AnalyseLen(), c.Length);
    EXPECT_EQ(form.ReportWindow(), c.Span);
    ASSERT_EQ(Columns(form), c.Columns);
    // Column headers run 10, 12, 14 and so on, with the leading space the grids put before a
    // value.
    for (int k = 0; k < c.Columns; ++k) EXPECT_EQ(Cell(form, "StringGridResultpm", 0, k), QStringLiteral(" %1").arg(10 + 2 * k));
    const TAdvancedAnalyseRun& run = form.LastRun();
    EXPECT_EQ(Cell(form, "StringGridResult", 0, 1), QStringLiteral(" %1").arg(run.Result.analysedMinutes));
    EXPECT_EQ(Cell(form, "StringGridResult", 4, 1), QStringLiteral(" %1").arg(run.Result.fhrBaseline));
    EXPECT_EQ(Cell(form, "StringGridResultpm", 4, c.Columns - 1),
              QStringLiteral(" %1").arg(run.Baseline[static_cast<size_t>(c.Columns - 1)]));
    // Short-term variation in at most three significant digits.
    const QString stv = Cell(form, "StringGridResult", 8, 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^ \\d+(\\.\\d+)?$")).match(stv).hasMatch()) << stv.toStdString();
    // Stripping everything but digits also counts a leading zero, so "0.85" already uses up the
    // three.
    EXPECT_LE(QString(stv).remove(QRegularExpression(QStringLiteral("[^0-9]"))).size(), 3);
    // The tolerance is 1% of the value but at least 0.01, which leaves room for the rounding of
    // the text: 12.34 shown as 12.3 is off by 0.04 against 0.12 allowed.
    EXPECT_LT(std::abs(stv.toDouble() - run.Result.stv), 0.01 * std::max(1.0f, run.Result.stv));
}

INSTANTIATE_TEST_SUITE_P(Cases, AdvancedAnalyseWindow,
                         ::testing::Values(TWindowCase{1000, 0, 0, 1000, 2, 2250},
                                           TWindowCase{10000, 9000, 8501, 1499, 5, 2250},
                                           TWindowCase{10000, 1000, 1000, 4500, 26, 4500},
                                           TWindowCase{2250, 0, 0, 2250, 11, 4500},
                                           TWindowCase{2249, 0, 0, 2249, 10, 2250}),
                         [](const ::testing::TestParamInfo<TWindowCase>& info) {
                             // gtest takes only letters, digits and underscores in these names,
                             // and they must be unique; the position tells the two 10000-sample
                             // cases apart.
                             return "Samples" + std::to_string(info.param.Samples) + "At" +
                                    std::to_string(info.param.Scroll);
                         });

TEST(AdvancedAnalyseForm, TextsAreRegisteredAndTheTitlesStand) {
    TAdvancedAnalyseRig rig(3000);
    TFrmAdvancedAnalyse& form = rig.Open();
    // The "?" differs from the expected text, so getting it back would fail the check.
    EXPECT_EQ(form.GetText(QStringLiteral("Conformity"), QStringLiteral("?")), QStringLiteral("该胎儿的参数指标符合专家标准。"));
    EXPECT_EQ(form.GetText(QStringLiteral("SignatureAndDate"), QStringLiteral("?")),
              QStringLiteral("签名:                   日期:"));
    EXPECT_EQ(Cell(form, "StringGridResult", 8, 0), QStringLiteral(" 短变异(毫秒)"));
    EXPECT_EQ(Cell(form, "StringGridExpert", 0, 1), QStringLiteral("符合情况"));
    EXPECT_EQ(Cell(form, "StringGridExpert", 7, 0), QStringLiteral("7.记录末期无信号丢失或错误出现；"));
    EXPECT_TRUE(Cell(form, "StringGridExpert", 0, 0).startsWith(QString(41, QLatin1Char(' ')) + QStringLiteral("Korvan")));
    EXPECT_EQ(form.findChild<QTabWidget*>(QStringLiteral("PageControlMain"))->currentIndex(), 1);
    EXPECT_EQ(form.ReportChart().size(), QSize(549, 284));
    EXPECT_EQ(form.ReportChart().format(), QImage::Format_RGB888);
}

TEST(AdvancedAnalyseForm, ShortRecordIsRefusedAndPositionReads) {
    {
        // 749 samples last 599.2 s, one sample short of the 10 minutes that 750 would give. The
        // refusal happens while the form opens and leaves it without a position, a length or any
        // columns.
        TAdvancedAnalyseRig rig(749);
        TFrmAdvancedAnalyse& form = rig.Open();
        EXPECT_EQ(rig.LastBoxText(), QStringLiteral("档案时间不足10分钟，不能分析."));
        EXPECT_EQ(PositionText(form), QString());
        EXPECT_EQ(form.AnalyseLen(), 0);
        EXPECT_FALSE(form.LastRun().Valid);
        EXPECT_EQ(Columns(form), 0);
    }
    TAdvancedAnalyseRig rig(5000);
    TFrmAdvancedAnalyse& form = rig.Open();
    EXPECT_EQ(PositionText(form), QStringLiteral("0分0秒"));
    // Minutes and the remaining seconds at 0.8 s a sample.
    rig.AnalyseAt(960);
    EXPECT_EQ(PositionText(form), QStringLiteral("12分48秒"));
    // 966 * 0.8 = 772.8 s, which is 12 minutes and 52.8 seconds; the label drops the fraction.
    rig.AnalyseAt(966);
    EXPECT_EQ(PositionText(form), QStringLiteral("12分52秒"));
}

TEST(AdvancedAnalyseForm, CriteriaMarksFollowTheResultFlags) {
    TAdvancedAnalyseRig rig(3000);
    for (int a = 0; a < 4; ++a) rig.Record().Rise(300 + 600 * a, 30, 25, 140);
    // Fill follows the edits to the record and comes before Open, because opening already runs the
    // analysis that the checks read.
    rig.Fill(3000);
    TFrmAdvancedAnalyse& form = rig.Open();
    ASSERT_TRUE(form.LastRun().Valid);
    const ansisRESULTNew& r = form.LastRun().Result;
    // The order must match rows 1 to 7 of the expert grid, since the loop pairs them by index.
    const std::uint8_t flags[] = {r.criterionHighVariation, r.criterionLostBeats, r.criterionBaselineRange,
                                  r.criterionMovements,     r.criterionStv,       r.criterionNoEndDecel,
                                  r.criterionEndSignal};
    int ticks = 0;
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(Cell(form, "StringGridExpert", i + 1, 1),
                  flags[i] ? QStringLiteral("        √") : QStringLiteral("         X"))
            << "criterion " << i + 1;
        ticks += flags[i] ? 1 : 0;
    }
    // Both marks appear on this record.
    EXPECT_GT(ticks, 0);
    EXPECT_LT(ticks, 7);
}

// A refused run keeps the grids and the kept run as they were.
TEST(AdvancedAnalyseForm, MostlyLostTraceFailsAndKeepsTheGrids) {
    TAdvancedAnalyseRig rig(10000);
    // From sample 5000 on, one sample in ten holds a rate and the rest hold 255. Opening analyses
    // at most 4500 samples from 0, so the first run stays clear of this part, while the one at
    // 6000 lies wholly inside it.
    for (int i = 5000; i < 10000; ++i) rig.Record().fhr[0][static_cast<size_t>(i)] = i % 10 == 0 ? 140 : 255;
    rig.Fill(10000);
    TFrmAdvancedAnalyse& form = rig.Open();
    ASSERT_TRUE(form.LastRun().Valid);
    const QString baseline = Cell(form, "StringGridResult", 4, 1);
    const int columns = Columns(form);
    rig.AnalyseAt(6000);
    EXPECT_EQ(rig.LastBoxText(), QStringLiteral("分析失败"));
    EXPECT_EQ(form.StartPos(), 6000);  // the members describe the refused window
    EXPECT_EQ(form.LastRun().StartPos, 0);
    EXPECT_EQ(Cell(form, "StringGridResult", 4, 1), baseline);
    EXPECT_EQ(Columns(form), columns);
}

TEST(AdvancedAnalyseForm, ChannelChoice) {
    TAdvancedAnalyseRig rig(3000, 2);
    TFrmAdvancedAnalyse& form = rig.Open();
    EXPECT_FALSE(Channel(form, 1)->isHidden());
    EXPECT_FALSE(Channel(form, 2)->isHidden());
    EXPECT_TRUE(Channel(form, 3)->isHidden());
    EXPECT_TRUE(Channel(form, 1)->isChecked());
    EXPECT_EQ(form.LastRun().FhrNo, 1);
    // The rig's two channels have different baselines, about 140 and 130, so the result shows
    // which one was really analysed.
    EXPECT_NEAR(form.LastRun().Result.fhrBaseline, 140, 3);
    Channel(form, 2)->click();
    EXPECT_EQ(form.FhrNo(), 2);
    EXPECT_EQ(form.LastRun().FhrNo, 2);
    EXPECT_NEAR(form.LastRun().Result.fhrBaseline, 130, 3);
    // The checked button again: nothing is analysed (the window would move).
    form.ChartScrollBar()->setValue(800);
    Channel(form, 2)->click();
    EXPECT_EQ(form.LastRun().StartPos, 0);
}

TEST(AdvancedAnalyseForm, DragScrollsOnlyPastTenPixelsAndAfterTheStep) {
    TAdvancedAnalyseRig rig(10000);
    TFrmAdvancedAnalyse& form = rig.Open();
    QScrollBar* bar = form.ChartScrollBar();
    bar->setValue(2000);
    QWidget* chart = form.ChartImage();
    // The press sets both the reference point, x = 500, and the start of the waiting time. The
    // rig's clock moves only through Advance, so the time limits are tested without real delays.
    SendMouse(chart, QEvent::MouseButtonPress, {500, 100});
    rig.Advance(50);
    SendMouse(chart, QEvent::MouseMove, {470, 100});  // early
    EXPECT_EQ(bar->value(), 2000);
    rig.Advance(100);
    SendMouse(chart, QEvent::MouseMove, {490, 100});  // 10 px
    EXPECT_EQ(bar->value(), 2000);
    SendMouse(chart, QEvent::MouseMove, {489, 100});  // 11 px: a step forward in time
    EXPECT_EQ(bar->value(), 2011);
    rig.Advance(10);
    SendMouse(chart, QEvent::MouseMove, {470, 100});  // within 100 ms of the step
    EXPECT_EQ(bar->value(), 2011);
    // The step moved the reference to 489, so releasing at 500 counts as 11 px back and undoes it.
    // The release scrolls although only 10 ms have passed since the step.
    SendMouse(chart, QEvent::MouseButtonRelease, {500, 100});  // 11 px back from the step
    EXPECT_EQ(bar->value(), 2000);
    // The analysis does not follow the chart.
    EXPECT_EQ(form.LastRun().StartPos, 0);
    // This move still reports the left button as held, so the form has to know from the release
    // that the drag is over.
    SendMouse(chart, QEvent::MouseMove, {300, 100});  // released: no drag
    EXPECT_EQ(bar->value(), 2000);
}
