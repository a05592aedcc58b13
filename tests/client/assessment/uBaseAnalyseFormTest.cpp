/*
 * Drives the scoring form through its handlers and through real mouse events, and checks the state
 * it exposes: window, inputs, scoring table, marks and message boxes. Each test builds its own
 * rig, opens the form on it and acts. The record runs at 75 samples a minute, so 750 samples are
 * the 10 minutes that an analysis needs. The client configuration is shared by the whole process,
 * so a test that changes the scoring method puts it back.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include "uBaseAnalyseFormRig.h"
#include "uChartWidgets.h"
#include "uClientConfig.h"
#include "uClientDataSet.h"
#include "uClientTestSupport.h"
#include "uDrawDocument.h"
#include "uDataSetTableModel.h"
#include "uTestReportRenderer.h"

using namespace BaseAnalyse;

namespace {

// Finds a child by its object name. A missing child is reported as a failure, but the test goes on
// with a null pointer, so callers that use the result at once rely on the name being right.
template <class T>
T* Child(QWidget& form, const char* name) {
    T* w = form.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}

}  // namespace

TEST(BaseAnalyseForm, WindowStartFollowsTheScrollPosition) {
    // Fischer and NST take 1500 samples, Krebs 2250. At scroll 600 of 2000 samples a Fischer
    // window would run past the end, so it is pulled back to 2000 - 1500 + 1 = 501. Krebs needs
    // more than the whole record, so it starts at 0 and still reports a length of 2250. 750
    // samples are the shortest record accepted.
    struct {
        int Samples, Scroll, Method, Start;
    } const cases[] = {
        {2000, 0, mKrebs, 0}, {2000, 0, mFischer, 0}, {2000, 600, mFischer, 501}, {2000, 600, mKrebs, 0},
        {750, 0, mNst, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Samples << " samples at " << c.Scroll << ", method " << c.Method);
        TBaseAnalyseRig rig(c.Samples);
        TFrmBaseAnalyse& form = rig.Open();
        // The scroll position is set before the method is chosen, because the method's click works
        // out the window from it.
        form.ChartScrollBar()->setValue(c.Scroll);
        form.RadioButton9Click(c.Method);
        EXPECT_EQ(form.StartPos(), c.Start);
        EXPECT_EQ(form.DataLen(), c.Method == mKrebs ? 2250 : 1500);
        EXPECT_NEAR(form.Inputs().Baseline, 140, 5);  // the engine ran on the 140 bpm trace
        EXPECT_TRUE(rig.boxes.Boxes().empty()) << rig.LastBoxText().toStdString();
    }
}

// Shown modally, the form waits in a loop of its own until its back button
// closes it; the thread's timers go on meanwhile.
TEST(BaseAnalyseForm, ShownModallyItWaitsUntilItsBackButtonClosesIt) {
    TBaseAnalyseRig rig(2000);
    TFrmBaseAnalyse& form = rig.Open();
    auto* back = Child<QPushButton>(form, "ImageBack");
    ASSERT_NE(back, nullptr);
    bool modal = false;
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        // Acts on the third tick alone; earlier and later ticks only count, which shows that
        // timers go on running inside the modal loop.
        if (++ticks != 3) return;
        // The modal state has to be read here, from within the loop: once ShowModal has returned,
        // the form is closed.
        modal = QApplication::activeModalWidget() == &form;
        back->click();
    });
    // Started before ShowModal, which blocks until the click made by this timer.
    ticker.start(1);
    form.hide();  // a window made modal while it is shown would not become so
    EXPECT_EQ(form.ShowModal(), 0);
    EXPECT_TRUE(modal);
    EXPECT_GE(ticks, 3);
    EXPECT_FALSE(form.isVisible());
}

TEST(BaseAnalyseForm, ShortRecordIsRefusedAndShowsNothingNew) {
    // One sample short of the 750 that make 10 minutes. The inputs stay at zero, and each further
    // try to analyse shows exactly one more box.
    TBaseAnalyseRig rig(749);
    TFrmBaseAnalyse& form = rig.Open();
    EXPECT_EQ(rig.LastBoxText(), QStringLiteral("档案时间不足10分钟，不能分析."));
    EXPECT_EQ(rig.boxes.Boxes().back().Caption, QStringLiteral("警告"));
    EXPECT_EQ(form.Inputs().Baseline, 0);
    const size_t shown = rig.boxes.Boxes().size();
    form.Button2Click();
    EXPECT_EQ(rig.boxes.Boxes().size(), shown + 1);
}

TEST(BaseAnalyseForm, PositionLabelAndTheMethodSetting) {
    TBaseAnalyseRig rig(4000);
    TFrmBaseAnalyse& form = rig.Open();
    TClientConfig* config = TClientConfig::GetInstance();
    // Kept so that the last line can restore it; the setting outlives this test.
    const int shownMethod = config->GetEvaluateNo();
    EXPECT_EQ(form.MethodTag(), shownMethod);
    form.ChartScrollBar()->setValue(1574);
    // 1574 samples at 75 a minute are 1259.2 seconds, shown as 20 minutes 59 seconds with the
    // fraction cut off.
    EXPECT_EQ(Child<QLabel>(form, "LabelPostion")->text(), QStringLiteral("20分59秒"));

    // The method read at show writes nothing; another is written at once.
    const QString ini = QDir(ClientTestFolder()).filePath(QStringLiteral("ClientConfig.ini"));
    // With the file gone, its mere existence afterwards tells whether a click wrote the setting.
    QFile::remove(ini);
    form.RadioButton9Click(shownMethod);
    EXPECT_FALSE(QFile::exists(ini));
    // Picks a method that differs from the current one, whichever that is, so that the click is a
    // real change.
    const int other = shownMethod == mFischer ? mCst : mFischer;
    form.RadioButton9Click(other);
    EXPECT_TRUE(QString::fromUtf8(ReadTextFile(ini)).contains(QStringLiteral("EvaluateNo=%1").arg(other)));
    EXPECT_EQ(Child<QLabel>(form, "LabelMethod")->text(),
              QStringLiteral("当前评分法：") + (other == mFischer ? QStringLiteral("FISCHER评分法")
                                                                 : QStringLiteral("CST评分法")));
    form.RadioButton9Click(shownMethod);
}

TEST(BaseAnalyseForm, MissingTableAndMissingChannel) {
    {
        // The block destroys this rig before the next one is built. Otherwise its destructor would
        // unregister the renderer that the second rig had just registered.
        TBaseAnalyseRig rig(2000);
        TFrmBaseAnalyse& form = rig.Open();
        // Deleted only after the form is open, so the failure belongs to the click on CST. The
        // next rig's constructor copies the table back.
        QFile::remove(QDir(ClientTestFolder()).filePath(QStringLiteral("CSTDB.dat")));
        const int total = form.Total();
        form.RadioButton9Click(mCst);
        EXPECT_EQ(rig.LastBoxText(), QStringLiteral("没有找到文件！"));
        EXPECT_FALSE(form.ScoringTable()->Active());
        EXPECT_EQ(form.Total(), total);  // nothing scored
        EXPECT_EQ(form.Model()->rowCount(), 0);
        EXPECT_EQ(Child<QLabel>(form, "LabelMethod")->text(), QStringLiteral("当前评分法：CST评分法"));
    }
    // No FHR channel: the table loads and scores the zero inputs (Krebs: only
    // "no deceleration" gives points).
    TBaseAnalyseRig rig(2000, 0);
    TFrmBaseAnalyse& form = rig.Open();
    EXPECT_EQ(form.FhrNo(), 0);
    for (const char* name : {"RadioButton13", "RadioButton14", "RadioButton15"})
        EXPECT_FALSE(Child<QRadioButton>(form, name)->isVisible()) << name;
    form.RadioButton9Click(mKrebs);
    ASSERT_TRUE(form.ScoringTable()->Active());
    EXPECT_EQ(form.Total(), 2);
    EXPECT_EQ(Child<QLabel>(form, "LDCTG")->text(), QStringLiteral("2"));
}

TEST(BaseAnalyseForm, MarksByHandOnChartAndReport) {
    TBaseAnalyseRig rig(3000);
    TFrmBaseAnalyse& form = rig.Open();
    form.RadioButton9Click(mKrebs);
    ASSERT_NE(rig.Renderer(), nullptr);
    TChartImage* image = form.ChartImage();
    TDrawDocument2* chart = form.DrawDocument();
    // The chart shows one sample per pixel, so this x stands for the sample 300 after the scroll
    // position; the same sum gives `sample` below.
    const int x = chart->GetLeftMargin() + 300;
    const int above = chart->GetTopMargin() + 5;
    // Makes sure that the point hits the area of channel 1 that yields mark kind 2, the value
    // later expected in the report's marks.
    ASSERT_EQ(chart->HitTestFhr(1, form.ChartScrollBar()->value(), x, above), 2);

    // Outside edit mode a click does nothing.
    const int accBefore = form.Inputs().AccCount;
    QTest::mouseClick(image, Qt::LeftButton, {}, QPoint(x, above));
    EXPECT_EQ(form.Inputs().AccCount, accBefore);

    Child<QPushButton>(form, "Button1")->click();
    ASSERT_TRUE(form.EditMode());
    // Item 4 of the Krebs table before the click. A mark set by hand must raise both the input
    // count and this row's result by one, so the scoring is seen to follow.
    const int krebsItem4 = [&] {
        form.ScoringTable()->Locate(QStringLiteral("Index"), 4);
        return form.ScoringTable()->FieldByName(QStringLiteral("Conclusion"))->AsInteger();
    }();
    QTest::mouseClick(image, Qt::LeftButton, {}, QPoint(x, above));
    EXPECT_EQ(form.Inputs().AccCount, accBefore + 1);
    ASSERT_TRUE(form.ScoringTable()->Locate(QStringLiteral("Index"), 4));
    EXPECT_EQ(form.ScoringTable()->FieldByName(QStringLiteral("Conclusion"))->AsInteger(), krebsItem4 + 1);
    const int sample = form.ChartScrollBar()->value() + x - chart->GetLeftMargin();
    // Counted before the lookup below, because operator[] of a map would insert a missing mark and
    // hide its absence.
    EXPECT_EQ(rig.Renderer()->Marks.count({1, sample}), 1u);
    EXPECT_EQ(rig.Renderer()->Marks[std::make_pair(1, sample)], 2);

    // The right button takes away the mark at the same spot, on the chart, in the count and in the
    // report alike.
    QTest::mouseClick(image, Qt::RightButton, {}, QPoint(x, above));
    EXPECT_EQ(form.Inputs().AccCount, accBefore);
    EXPECT_EQ(rig.Renderer()->Marks.count({1, sample}), 0u);

    // Marks set again, then "重新分析": neither chart nor report keeps any.
    QTest::mouseClick(image, Qt::LeftButton, {}, QPoint(x, above));
    ASSERT_FALSE(rig.Renderer()->Marks.empty());
    Child<QPushButton>(form, "Button2")->click();
    EXPECT_TRUE(rig.Renderer()->Marks.empty());
    EXPECT_TRUE(form.Marks().ReportMarks().empty());
    // 0 means that the chart found no mark to remove at the old spot, so it was really cleared and
    // not only the report's list.
    EXPECT_EQ(chart->RemoveMarkAt(1, form.ChartScrollBar()->value(), x, above), 0);
}

TEST(BaseAnalyseForm, ShortDragScrollsNothing) {
    TBaseAnalyseRig rig(5000);
    TFrmBaseAnalyse& form = rig.Open();
    TChartImage* image = form.ChartImage();
    form.ChartScrollBar()->setValue(1000);
    const QPoint from(600, 100);
    QTest::mousePress(image, Qt::LeftButton, {}, from);
    // Moves the rig's clock, which the form reads, so the drag seems to last 200 ms without a
    // delay. Ten pixels in that time still count as no drag.
    rig.Advance(200);
    QTest::mouseMove(image, from + QPoint(10, 0));
    QTest::mouseRelease(image, Qt::LeftButton, {}, from + QPoint(10, 0));
    EXPECT_EQ(form.ChartScrollBar()->value(), 1000);

    // Eleven pixels after 200 ms is a drag back in time.
    QTest::mousePress(image, Qt::LeftButton, {}, from);
    rig.Advance(200);
    QTest::mouseMove(image, from + QPoint(11, 0));
    QTest::mouseRelease(image, Qt::LeftButton, {}, from + QPoint(11, 0));
    // One pixel is one sample, and a pull to the right goes back: 1000 - 11 = 989.
    EXPECT_EQ(form.ChartScrollBar()->value(), 989);
}

TEST(BaseAnalyseForm, ManualValueReplacesOneInput) {
    TBaseAnalyseRig rig(3000);
    TFrmBaseAnalyse& form = rig.Open();
    form.RadioButton9Click(mKrebs);
    // Switches edit mode on, as the mark test does through the button itself.
    form.Button1Click();
    form.DBGrid2CellClick(0, 4);  // baseline row, "本例结果"
    EXPECT_TRUE(Child<QWidget>(form, "Panel11")->isVisible());
    auto* spin = Child<QSpinBox>(form, "SpinEdit1");
    // The spin box value replaces the computed baseline of about 140 once Button3Click confirms
    // it. The table is scored again with it, and 99 earns 0 points in row 1.
    spin->setValue(99);
    form.Button3Click();
    EXPECT_FALSE(Child<QWidget>(form, "Panel11")->isVisible());
    EXPECT_EQ(form.Inputs().Baseline, 99);
    ASSERT_TRUE(form.ScoringTable()->Locate(QStringLiteral("Index"), 1));
    EXPECT_EQ(form.ScoringTable()->FieldByName(QStringLiteral("Score"))->AsInteger(), 0);
}

TEST(BaseAnalyseForm, TraceTypeIsProposedOnceATestKindIsChosen) {
    TBaseAnalyseRig rig(3000);
    TFrmBaseAnalyse& form = rig.Open();
    EXPECT_GT(form.TypeLen(), 0);
    EXPECT_EQ(form.VerdictTag(), 0);  // no kind selected: nothing checked
    auto* kind = Child<QComboBox>(form, "ComboBoxType");
    // Choosing the kind triggers the proposal; until then the verdict stays 0 even though the
    // trace has been analysed.
    kind->setCurrentIndex(tkNst);
    // A flat trace without accelerations is non-reactive.
    EXPECT_EQ(form.VerdictTag(), vNonReactive);
    EXPECT_TRUE(Child<QRadioButton>(form, "RadioButton4")->isChecked());
    EXPECT_EQ(Child<QRadioButton>(form, "RadioButton4")->text(), QStringLiteral("无反应"));
    // The same radio buttons serve both kinds of test: their captions change with the kind, and
    // the fifth one is hidden for CST. The proposal is made anew as well.
    kind->setCurrentIndex(tkCst);
    EXPECT_EQ(Child<QRadioButton>(form, "RadioButton3")->text(), QStringLiteral("阴性"));
    EXPECT_EQ(Child<QRadioButton>(form, "RadioButton4")->text(), QStringLiteral("阳性"));
    EXPECT_FALSE(Child<QRadioButton>(form, "RadioButton5")->isVisible());
    // Without contractions the CST is unsatisfactory.
    EXPECT_EQ(form.VerdictTag(), vUnsatisfactory);
    EXPECT_TRUE(Child<QRadioButton>(form, "RadioButton6")->isChecked());
}
