/*
 * Drives the assessment form as a user would and reads the outcome back from its widgets, which
 * are looked up by object name. A rig supplies the record and the opened form; a test then aims at
 * a sample, calls a click handler and checks labels, radio buttons, marks or the last message box.
 * Positions are sample numbers, 75 to a minute, so 1500 samples are 20 minutes. The rig must be
 * opened before a position is computed, and the position must be set before the command that uses
 * it.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>

#include "uAnalyseResult.h"
#include "uClientConfig.h"
#include "uDrawDocument.h"
#include "uThreeAnalyseRig.h"

using namespace ThreeAnalyse;

namespace {

// A wrong name or widget type fails the expectation but doesn't stop the test: the null pointer is
// still returned. Text() and IsChecked() guard against it, while direct uses of Child(...)-> rely
// on the name being right.
template <class T>
T* Child(QWidget& form, const char* name) {
    T* w = form.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}

QString Text(QWidget& form, const char* edit) {
    QLineEdit* e = Child<QLineEdit>(form, edit);
    return e ? e->text() : QString();
}

// A missing button counts as unchecked, so a negative check relies on the failure Child() has
// already recorded.
bool IsChecked(QWidget& form, const char* name) {
    QRadioButton* b = Child<QRadioButton>(form, name);
    return b && b->isChecked();
}

// The pop-up's command at a record sample.
void AtSample(TThreeAnalyseRig& rig, int sample) {
    // XOf() takes the current scroll position into account, so scroll the chart first and call
    // this afterwards.
    rig.form->SetClickX(rig.XOf(sample));
}

}  // namespace

// The default window, the pop-up's start and end, and the manual length's limits.
TEST(ThreeAnalyseForm, WindowPlacement) {
    {
        SCOPED_TRACE("1000 samples, 20 minutes");
        // Fewer than 1500 samples: the window shrinks to 1 to 999, the last index, but the label
        // still names the chosen 20 minutes.
        TThreeAnalyseRig rig(1000);
        TFrmThreeAnalyse& form = rig.Open();
        EXPECT_EQ(form.StartPos(), 1);
        EXPECT_EQ(form.EndPos(), 999);
        EXPECT_EQ(Child<QLabel>(form, "Label4")->text(), QStringLiteral("20min"));
    }
    {
        SCOPED_TRACE("a start 100 samples before the end changes nothing");
        TThreeAnalyseRig rig(6000);
        TFrmThreeAnalyse& form = rig.Open();
        ASSERT_EQ(form.StartPos(), 5999 - 1500);
        const TChoiceState before = form.Choices();
        const QString startLabel = Child<QLabel>(form, "LabelStartTime1")->text();
        // A start at 5900 would need an end at 7400, past the last sample 5999, so the command
        // leaves window, label and choices as they were.
        AtSample(rig, 5900);
        form.BTClick();
        EXPECT_EQ(form.StartPos(), 4499);
        EXPECT_EQ(form.EndPos(), 5999);
        EXPECT_EQ(form.DrawDocument()->GetAnalyseEnd(), 5999);
        EXPECT_EQ(Child<QLabel>(form, "LabelStartTime1")->text(), startLabel);
        EXPECT_EQ(form.Choices().Checked, before.Checked);
        // Here the whole window fits: 1000 + 1500 = 2500.
        AtSample(rig, 1000);
        form.BTClick();
        EXPECT_EQ(form.StartPos(), 1000);
        EXPECT_EQ(form.EndPos(), 2500);
        EXPECT_NE(Child<QLabel>(form, "LabelStartTime1")->text(), startLabel);
    }
    {
        SCOPED_TRACE("manual window: 749 refused, 750 and 4500 pass");
        TThreeAnalyseRig rig(9000);
        TFrmThreeAnalyse& form = rig.Open([](TClientConfig& c) { c.AnalyseTime = 3; });
        // Scrolls to the record's beginning before x values for samples around 1000 are computed.
        form.ChartScrollBar()->setValue(0);
        AtSample(rig, 1000);
        form.BTClick();
        // Guards the back() call below, which is undefined on an empty list.
        ASSERT_FALSE(rig.boxes.Boxes().empty());
        EXPECT_EQ(rig.boxes.Boxes().back().TimeoutMs, 1000);
        EXPECT_EQ(rig.LastBoxText(), QStringLiteral("请选择结束时间"));
        EXPECT_FALSE(form.DrawDocument()->GetShowAnalyseEnd());
        const int endBefore = form.EndPos();
        // 1749 - 1000 = 749 samples, one short of the 750 that make 10 minutes.
        AtSample(rig, 1749);
        form.ETClick();
        EXPECT_EQ(rig.LastBoxText(), QStringLiteral("分析时长范围:10min~60min."));
        EXPECT_EQ(rig.boxes.Boxes().back().TimeoutMs, 1000);
        EXPECT_EQ(form.EndPos(), endBefore);
        EXPECT_EQ(Text(form, "NTOCOtimes"), QStringLiteral("0"));  // the earlier window's values stay
        // Both ends of the allowed range: 1750 gives 750 samples or 10 minutes, 5500 gives 4500 or
        // 60 minutes. 5500 comes last because the label and the refusal below build on it.
        for (int end : {1750, 5500}) {
            AtSample(rig, end);
            form.ETClick();
            EXPECT_EQ(form.StartPos(), 1000);
            EXPECT_EQ(form.EndPos(), end);
            EXPECT_TRUE(form.DrawDocument()->GetShowAnalyseEnd());
        }
        EXPECT_EQ(Child<QLabel>(form, "Label61")->text(), QStringLiteral("60min"));
        // One sample over 60 minutes; the accepted end 5500 has to survive the refusal.
        AtSample(rig, 5501);
        form.ETClick();
        EXPECT_EQ(form.EndPos(), 5500);
    }
}

// Manual marks and contractions: the window's edges, removal, counts and the
// late-deceleration rule shared with the fill.
TEST(ThreeAnalyseForm, ManualMarks) {
    TThreeAnalyseRig rig(3000);
    TFrmThreeAnalyse& form = rig.Open([](TClientConfig& c) { c.CSTNo = 1; });
    const int start = form.StartPos();
    ASSERT_EQ(Text(form, "FED"), QStringLiteral("0"));
    // A mark 19 samples into the window is dropped and one at 20 is taken, so the edge is tested
    // from both sides.
    AtSample(rig, start + 19);
    form.EDClick();
    EXPECT_EQ(Text(form, "FED"), QStringLiteral("0"));
    EXPECT_TRUE(form.Marks().ReportMarks().empty());
    AtSample(rig, start + 20);
    form.EDClick();
    EXPECT_EQ(Text(form, "FED"), QStringLiteral("1"));
    EXPECT_TRUE(IsChecked(form, "RadioButtonF9"));
    ASSERT_EQ(form.Marks().ReportMarks().size(), 1u);
    // The click that removes the mark uses the position the form stored for it.
    const int markAt = form.Marks().ReportMarks().begin()->second;
    form.ChartLeftClick(rig.XOf(markAt), rig.FhrY());
    EXPECT_EQ(Text(form, "FED"), QStringLiteral("0"));
    EXPECT_TRUE(IsChecked(form, "RadioButtonF10"));
    EXPECT_TRUE(form.Marks().ReportMarks().empty());

    // Contractions by right click in the TOCO area; none within 25 samples of another.
    const QPoint anywhere(10, 10);
    // The contractions land 200, 500, 800 and 1100 samples after the start, all inside the
    // 1500-sample window.
    for (int k = 0; k < 4; ++k) form.ChartRightClick(rig.XOf(start + 200 + 300 * k), rig.TocoY(), anywhere);
    // Only 10 samples from the first contraction, so it is refused and both pages still count
    // four.
    form.ChartRightClick(rig.XOf(start + 210), rig.TocoY(), anywhere);
    EXPECT_EQ(Text(form, "FTOCOtimes"), QStringLiteral("4"));
    EXPECT_EQ(Text(form, "NTOCOtimes"), QStringLiteral("4"));

    // Late decelerations by hand follow the fill's rule for the same counts.
    for (int late = 1; late <= 2; ++late) {
        SCOPED_TRACE(late);
        AtSample(rig, start + 100 + 400 * late);
        form.LDClick();
        // Builds the same counts as an engine result, so that Fill() gives the expected choice.
        // With four contractions, one late deceleration is a quarter and two are half, which
        // crosses into the recurrent choice.
        ansisRESULTNew r;
        r.deceleration3Min.lateCount = late;
        r.contraction.units.resize(4);
        TChoiceState s;
        TFillInput in;
        in.Length = 1500;
        in.Result = &r;
        Fill(s, in);
        EXPECT_EQ(form.Choices()[gFigoLate], s[gFigoLate]);
    }
    EXPECT_TRUE(IsChecked(form, "RadioButtonF13"));
    EXPECT_TRUE(IsChecked(form, "RadioButtonG3"));
}

// Value edits take digits only; the short-term variation takes anything.
TEST(ThreeAnalyseForm, ValueEditsTakeDigitsOnly) {
    TThreeAnalyseRig rig(2000);
    TFrmThreeAnalyse& form = rig.Open();
    form.Button1Click();
    QLineEdit* times = Child<QLineEdit>(form, "NTOCOtimes");
    ASSERT_TRUE(times->isEnabled());
    times->setText(QStringLiteral("3"));
    // Puts the cursor behind the 3, so an accepted digit is appended.
    times->setCursorPosition(1);
    QTest::keyClicks(times, QStringLiteral("a7x"));
    // Backspace is swallowed like the letters; if it worked, the text would be 3 instead of 37.
    QTest::keyClick(times, Qt::Key_Backspace);
    EXPECT_EQ(times->text(), QStringLiteral("37"));
    QLineEdit* stv = Child<QLineEdit>(form, "NShorttv");
    stv->setText(QString());
    QTest::keyClicks(stv, QStringLiteral("4.5"));
    EXPECT_EQ(stv->text(), QStringLiteral("4.5"));
}

// Pages, their editing state and the refusals of the save modes.
TEST(ThreeAnalyseForm, PagesAndChangeButtons) {
    TThreeAnalyseRig rig(2000);
    TFrmThreeAnalyse& form = rig.Open([](TClientConfig& c) { c.ThreeAnalyseType = 1; });
    EXPECT_EQ(form.Pages()->currentWidget()->objectName(), QStringLiteral("TabSheet2"));
    EXPECT_FALSE(form.Pages()->isTabVisible(form.Pages()->indexOf(Child<QWidget>(form, "FIGO"))));
    EXPECT_TRUE(IsChecked(form, "RadioButton5"));
    QPushButton* b2 = Child<QPushButton>(form, "Button2");
    form.Button2Click();
    EXPECT_FALSE(b2->isEnabled());
    EXPECT_TRUE(Child<QWidget>(form, "Panel11")->isEnabled());
    EXPECT_TRUE(form.CstChanged());
    // Leaving the page ends its editing: the change button comes back, the panel locks, and the
    // configuration takes the new page as its type.
    form.Pages()->setCurrentIndex(0);
    EXPECT_TRUE(b2->isEnabled());
    EXPECT_FALSE(Child<QWidget>(form, "Panel11")->isEnabled());
    EXPECT_EQ(form.m_ClientConfig->ThreeAnalyseType, 0);
    EXPECT_FALSE(Child<QWidget>(form, "Panel6")->isEnabled());

    form.SetSaveMode(1);
    form.Button1Click();
    EXPECT_EQ(rig.LastBoxText(), QStringLiteral("已经停止监护的档案请从档案管理中进行分析结果修改"));
    EXPECT_FALSE(form.NstChanged());
    form.SetSaveMode(2);
    form.imgSaveClick();
    EXPECT_EQ(rig.LastBoxText(), QStringLiteral("正在监护的档案请从监护窗口中进行分析结果保存"));
    // The form reads its time from the rig, so this moves its clock on between the two clicks
    // without waiting.
    rig.now += 2000;
    form.imgRecordClick();
    EXPECT_EQ(rig.LastBoxText(), QStringLiteral("正在监护的档案请从监护窗口中进行分析结果查看"));
}

// The filled page of a normal trace: values shown, every page classified.
TEST(ThreeAnalyseForm, FillShowsTheAssessment) {
    TThreeAnalyseRig rig(3000);
    TFrmThreeAnalyse& form = rig.Open();
    EXPECT_NE(Text(form, "FBL"), QStringLiteral("N/A"));
    EXPECT_NEAR(Text(form, "FBL").toInt(), 140, 5);
    EXPECT_TRUE(IsChecked(form, "RadioButtonN1"));
    EXPECT_TRUE(IsChecked(form, "RadioButtonR1"));
    int results = 0;
    // Adds up the checked buttons, since the test asks for exactly one result, whichever it is.
    for (const char* name : {"RadioButtonT1", "RadioButtonT2", "RadioButtonT3"}) results += IsChecked(form, name);
    EXPECT_EQ(results, 1);
    // The under-32-week accelerations are off at 39 weeks.
    EXPECT_TRUE(form.Over32Weeks());
    QWidget* panel = Child<QWidget>(form, "Panel5");
    // isEnabledTo() ignores the state of the panel itself, so the check holds whether or not the
    // page is being edited.
    EXPECT_FALSE(Child<QRadioButton>(form, "RadioButtonN17")->isEnabledTo(panel));
    EXPECT_TRUE(Child<QRadioButton>(form, "RadioButtonN14")->isEnabledTo(panel));
    // A sinusoidal pattern checked by hand makes CST/OCT category III.
    Child<QRadioButton>(form, "RadioButtonR22")->setChecked(true);
    EXPECT_TRUE(IsChecked(form, "RadioButtonC3"));
}
