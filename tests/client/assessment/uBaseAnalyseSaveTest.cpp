/*
 * Exercises saving and reloading analysis results on a form opened over a 4000-sample record, with
 * callbacks standing in for the server. Button1Click produces a result, ImageSaveClick adds it to
 * the results dataset and calls the save event, and the event's return value decides whether the
 * row stays. ImageRecordClick opens the list that loads a row back. Time is stepped with
 * rig.Advance, since a save click less than a second after an accepted one is ignored.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTableView>
#include <QElapsedTimer>
#include <QTimer>

#include "uBaseAnalyseFormRig.h"
#include "uClientDataSet.h"
#include "uClientTestSupport.h"
#include "uFrmBaseAnalyseRecord.h"
#include "uDataSetTableModel.h"

using namespace BaseAnalyse;

namespace {

// document_base_analyse as the client's dataset holds it (the field kinds
// the form sets).
void MakeResultsTable(TClientDataSet& ds) {
    // Closing and clearing first lets a dataset be built again, which the awaited-results test
    // needs to reopen the one it closed. The rebuilt table is empty, so a row found later was
    // added after this call.
    ds.Close();
    ds.FieldDefs().Clear();
    for (const char* text : {"doc_id", "operator_sysid", "operator_name", "analyse_time", "ed_times", "ld_times",
                             "vd_times", "uc_times", "uc_strong", "uc_interval", "uc_time", "short_tv",
                             "computer_result", "wave_type", "signal_quality", "diagnose", "deleted"})
        ds.FieldDefs().Add(QString::fromLatin1(text), ftString, 200);
    for (const char* number : {"fhr_no", "begin_pos", "data_len", "analyse_method", "result_type"})
        ds.FieldDefs().Add(QString::fromLatin1(number), ftInteger);
    ds.FieldDefs().Add(QStringLiteral("analyse_result"), ftBlob);
    ds.CreateDataSet();
}

}  // namespace

// Googletest builds a new fixture for each test, so counters and rows do not carry over. Form()
// dereferences rig.form and is usable only once SetUp has opened it.
struct SaveFixture : ::testing::Test {
    SaveFixture() : rig(4000) {}
    void SetUp() override {
        MakeResultsTable(*rig.doc.CdsDocumentBaseAnalyse());
        TFrmBaseAnalyse& form = rig.Open();
        form.SetSaveEvent([this] {
            ++saves;
            // Counted before the merge, which empties the change log. When the link is down the
            // log stays unmerged and the form has to withdraw its row itself.
            sentRows.push_back(rig.doc.CdsDocumentBaseAnalyse()->ChangeCount());
            if (!linkUp) return false;
            rig.doc.CdsDocumentBaseAnalyse()->MergeChangeLog();
            return true;
        });
        form.SetReloadEvent([this] { ++queries; });
    }
    TFrmBaseAnalyse& Form() { return *rig.form; }
    TClientDataSet& Results() { return *rig.doc.CdsDocumentBaseAnalyse(); }

    TBaseAnalyseRig rig;
    int saves = 0;
    int queries = 0;
    bool linkUp = true;
    std::vector<int> sentRows;
};


TEST_F(SaveFixture, SavesWhatTheFormShowsAndTheTableLoadsBack) {
    TFrmBaseAnalyse& form = Form();
    form.RadioButton9Click(mKrebs);
    // The last full Krebs window of 4000 samples starts at 4000 - 2250 + 1 = 1751, so 300 is kept
    // and comes back as begin_pos.
    form.ChartScrollBar()->setValue(300);
    form.Button1Click();
    form.RadioButton18Click(2);
    form.ImageSaveClick();
    ASSERT_EQ(saves, 1);
    ASSERT_EQ(Results().RecordCount(), 1);
    Results().First();
    auto text = [&](const char* f) { return Results().FieldByName(QString::fromLatin1(f))->AsString(); };
    EXPECT_EQ(text("doc_id"), rig.doc.GetDocId());
    EXPECT_EQ(Results().FieldByName(QStringLiteral("analyse_method"))->AsInteger(), mKrebs);
    EXPECT_EQ(Results().FieldByName(QStringLiteral("begin_pos"))->AsInteger(), 300);
    EXPECT_EQ(Results().FieldByName(QStringLiteral("data_len"))->AsInteger(), 2250);
    EXPECT_EQ(Results().FieldByName(QStringLiteral("fhr_no"))->AsInteger(), 1);
    EXPECT_EQ(text("computer_result"), form.findChild<QLabel*>(QStringLiteral("LDCTG"))->text());
    EXPECT_EQ(text("short_tv"), form.findChild<QLineEdit*>(QStringLiteral("Shorttv"))->text());
    EXPECT_EQ(text("wave_type"), QStringLiteral("2"));
    EXPECT_EQ(text("signal_quality"), QStringLiteral("0"));
    EXPECT_EQ(text("deleted"), QStringLiteral("0"));
    EXPECT_EQ(Results().FieldByName(QStringLiteral("result_type"))->AsInteger(), 0);
    // Read into a separate dataset to show that the blob alone carries the scoring table, with
    // Score values adding up to the total on the form.
    TClientDataSet table;
    table.LoadFromBytes(Results().FieldByName(QStringLiteral("analyse_result"))->AsBytes());
    EXPECT_EQ(table.RecordCount(), 6);
    EXPECT_EQ(table.FieldCount(), 7);
    int total = 0;
    for (table.First(); !table.Eof(); table.Next()) total += table.FieldByName(QStringLiteral("Score"))->AsInteger();
    EXPECT_EQ(QString::number(total), text("computer_result"));
    EXPECT_FALSE(form.Modified());
    EXPECT_TRUE(form.findChild<QPushButton*>(QStringLiteral("Button1"))->isEnabled());
}

TEST_F(SaveFixture, GuardUnchangedAndRefusals) {
    TFrmBaseAnalyse& form = Form();
    form.ImageSaveClick();
    EXPECT_EQ(rig.LastBoxText(), QStringLiteral("分析结果没有修改，不需要保存！"));
    EXPECT_EQ(saves, 0);

    // Two clicks within a second are one save.
    rig.Advance(1000);
    form.Button1Click();
    form.ImageSaveClick();
    // At 999 ms the save is still ignored, and the ignored click does not restart the interval:
    // one more millisecond, 1000 since the accepted save, is enough.
    rig.Advance(999);
    form.Button1Click();
    form.ImageSaveClick();
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(Results().RecordCount(), 1);
    rig.Advance(1);
    form.ImageSaveClick();  // a second later: accepted, but nothing changed since
    EXPECT_EQ(saves, 2);

    // Modes 1 and 2 block analysing, saving and viewing. The six texts all differ, so a box left
    // from the previous row cannot satisfy the check.
    struct {
        int Mode;
        void (TFrmBaseAnalyse::*Click)();
        const char* Text;
    } const refusals[] = {
        {1, &TFrmBaseAnalyse::Button1Click, "已经停止监护的档案请从档案管理中进行分析结果修改"},
        {2, &TFrmBaseAnalyse::Button1Click, "正在监护的档案请从监护窗口中进行分析结果修改"},
        {1, &TFrmBaseAnalyse::ImageSaveClick, "已经停止监护的档案请从档案管理中进行分析结果保存"},
        {2, &TFrmBaseAnalyse::ImageSaveClick, "正在监护的档案请从监护窗口中进行分析结果保存"},
        {1, &TFrmBaseAnalyse::ImageRecordClick, "已经停止监护的档案请从档案管理中进行分析结果查看"},
        {2, &TFrmBaseAnalyse::ImageRecordClick, "正在监护的档案请从监护窗口中进行分析结果查看"},
    };
    for (const auto& r : refusals) {
        rig.Advance(2000);
        form.SetSaveMode(r.Mode);
        (form.*r.Click)();
        EXPECT_EQ(rig.LastBoxText(), QString::fromUtf8(r.Text));
    }
    EXPECT_EQ(saves, 2);
}

// Closed results: the save asks for them and goes on when they open, the
// form's events running meanwhile; results that never open end the wait
// after its bound with "无法打开数据" and nothing sent.
TEST_F(SaveFixture, ClosedResultsAreAwaitedWithoutHoldingTheForm) {
    TFrmBaseAnalyse& form = Form();
    struct {
        int OpensAfterMs;  // < 0: never
        int Saves;
        const char* Box;
    } const cases[] = {{300, 1, nullptr}, {-1, 0, "无法打开数据"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.OpensAfterMs);
        saves = 0;
        rig.Advance(2000);
        Results().Close();
        // With 300 the dataset is rebuilt from the event loop 300 ms later, as a reply would
        // arrive; with -1 the request is counted and nothing follows.
        form.SetReloadEvent([this, &c] {
            ++queries;
            if (c.OpensAfterMs >= 0) QTimer::singleShot(c.OpensAfterMs, [this] { MakeResultsTable(Results()); });
        });
        // The timer fires only while the event loop runs, so its count shows whether the wait
        // blocks the thread. 300 ms has room for about 30 ticks; 5 is a tolerant minimum.
        int ticks = 0;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
        tick.start(10);
        const int queriesBefore = queries;
        QElapsedTimer clock;
        clock.start();
        // A new analysis makes the result modified again after the first case saved it; otherwise
        // the second save would be refused as unchanged.
        form.Button1Click();
        form.ImageSaveClick();
        EXPECT_EQ(queries, queriesBefore + 1);
        EXPECT_EQ(saves, 0) << "nothing before the results are open";
        if (c.Box)
            ASSERT_TRUE(PumpUntil([&] { return rig.LastBoxText() == QString::fromUtf8(c.Box); }, 15000));
        else
            ASSERT_TRUE(PumpUntil([&] { return saves == c.Saves; }, 15000));
        EXPECT_GE(ticks, 5) << "the window thread went on";
        if (c.Box) {
            // 2020 ms is the least time before the form gives up; the 15000 ms above only limits
            // the test.
            EXPECT_GE(clock.elapsed(), 101 * 20) << "the wait keeps its bound";
            EXPECT_EQ(saves, 0);
        } else {
            EXPECT_EQ(Results().RecordCount(), 1);
        }
    }
}

// Unsent: "保存失败", the row leaves the change log, the result stays
// modified, and the retry sends one row.
TEST_F(SaveFixture, UnsentSaveFailsAndARetrySendsOneRow) {
    TFrmBaseAnalyse& form = Form();
    linkUp = false;
    form.Button1Click();
    form.ImageSaveClick();
    EXPECT_EQ(rig.LastBoxText(), QStringLiteral("保存失败"));
    // If the failed row stayed in the log, the retry would send two rows and sentRows.back() would
    // be 2.
    EXPECT_EQ(Results().ChangeCount(), 0);
    EXPECT_EQ(Results().RecordCount(), 0);
    EXPECT_TRUE(form.Modified());
    linkUp = true;
    // Gets past the one-second guard. No new analysis is run, so the retry depends on Modified()
    // having stayed true.
    rig.Advance(1500);
    form.ImageSaveClick();
    ASSERT_EQ(saves, 2);
    EXPECT_EQ(sentRows.back(), 1);
    EXPECT_EQ(Results().RecordCount(), 1);
    EXPECT_FALSE(form.Modified());
}

TEST_F(SaveFixture, LoadingASavedResult) {
    TFrmBaseAnalyse& form = Form();
    // A Krebs result saved at 1574, verdict 10 (a button never shown).
    form.RadioButton9Click(mKrebs);
    form.ChartScrollBar()->setValue(1574);
    form.Button1Click();
    form.ImageSaveClick();
    ASSERT_EQ(Results().RecordCount(), 1);
    // Edited straight in the dataset to values the form did not compute, so the later checks for
    // 10 and 11 show that the stored row was read, not scored again.
    Results().Edit();
    Results().FieldByName(QStringLiteral("result_type"))->SetAsInteger(10);
    Results().FieldByName(QStringLiteral("computer_result"))->SetAsString(QStringLiteral("11"));
    Results().Post();

    // NST checked and the chart elsewhere; the list opens and loads the row.
    form.findChild<QRadioButton*>(QStringLiteral("RadioButton11"))->click();
    form.ChartScrollBar()->setValue(0);
    // Queued beforehand because the list has to be driven while ImageRecordClick is still running.
    // A failed ASSERT in here leaves only the lambda, not the test.
    QTimer::singleShot(0, [&] {
        auto* list = form.findChild<TFrmBaseAnalyseRecord*>();
        ASSERT_NE(list, nullptr);
        ASSERT_TRUE(PumpUntil([&] { return list->Grid()->model()->rowCount() == 1; }, 5000));
        // A sample lasts 0.8 s: 1574 samples are 1259.2 s, shown as 20 min 59 s, and the Krebs
        // window of 2250 samples is 1800 s, or 30 min.
        EXPECT_EQ(list->Grid()->model()->index(0, 2).data().toString(), QStringLiteral("20分59秒"));
        EXPECT_EQ(list->Grid()->model()->index(0, 3).data().toString(), QStringLiteral("30分"));
        list->ImageRecordClick();
    });
    form.ImageRecordClick();
    EXPECT_EQ(queries, 1);
    EXPECT_TRUE(form.FromSaved());
    EXPECT_EQ(form.ChartScrollBar()->value(), 1574);
    EXPECT_EQ(form.StartPos(), 1574);
    EXPECT_EQ(form.ScoringTable()->RecordCount(), 6);  // Krebs' table
    EXPECT_EQ(form.findChild<QLabel*>(QStringLiteral("LDCTG"))->text(), QStringLiteral("11"));
    // Loading brings in the Krebs table but leaves the method button on NST, so the button does
    // not tell which method a loaded result used.
    EXPECT_TRUE(form.findChild<QRadioButton*>(QStringLiteral("RadioButton11"))->isChecked());
    EXPECT_EQ(form.VerdictTag(), 10);
    for (const char* name : {"RadioButton3", "RadioButton4", "RadioButton5", "RadioButton6", "RadioButton27"})
        EXPECT_FALSE(form.findChild<QRadioButton*>(QString::fromLatin1(name))->isChecked()) << name;
}
