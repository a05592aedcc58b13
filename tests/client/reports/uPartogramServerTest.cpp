// The partogram of a live bed against the real server: a scripted monitor
// records bed 3, the monitoring window opens the partogram by its button,
// "保存" sends the three tables and a reopened window shows what was saved.
#include <gtest/gtest.h>

#include <QAction>
#include <QDate>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include "uAnalyseServerRig.h"
#include "uBedDocument.h"
#include "uClientDataSet.h"
#include "uClientTestSupport.h"
#include "uDataSetTableModel.h"
#include "uMonitorForm.h"
#include "uPartogramRig.h"
#include "uReportForms.h"

class PartogramServer : public TAnalyseOnServer {
protected:
    // The template and the forms are in place before the live bed starts, because its window opens
    // the partogram later. The macro ends the set-up if starting the bed fails fatally.
    void SetUp() override {
        TPartogramRig::InstallTemplate();
        RegisterReportForms();
        ASSERT_NO_FATAL_FAILURE(StartLiveBed("partogram", "[System]\nMonitorCount=4"));
    }
    // Hides the base template of the same name and fixes both the form type and the button handler
    // that opens it, so the tests pass just their actions.
    void WithForm(const std::function<void(TFrmPartogram&)>& act) {
        TAnalyseOnServer::WithForm<TFrmPartogram>(&TfrmMonitorForm::Image10Click, act);
    }
};

TEST_F(PartogramServer, SaveSendsTheThreeTablesAndAReopenedWindowShowsThem) {
    TBedDocument* doc = m_Window->Document();
    const std::string docId = doc->GetDocId().toStdString();
    WithForm([&](TFrmPartogram& form) {
        form.resize(1000, 600 + 64 + 265 + 52);
        // The pixel positions below hold only for a 1000 x 600 picture with 37 px hours and 55 px
        // rows, so the test waits for that size.
        ASSERT_TRUE(PumpUntil([&] { return form.Image1->Picture().size() == QSize(1000, 600); }, 5000));
        // Calls the mouse handlers directly instead of sending pointer events. The item is
        // triggered without a position, so the point comes from what the form kept of the
        // preceding calls.
        auto enter = [&form](QAction* item, QPoint at) {
            form.Image1MouseMove(at);
            form.Image1MouseDown(Qt::RightButton, at);
            form.PopupMenu1->hide();
            item->trigger();
        };
        // (124, 245) is hour 2, row 4, and (87, 465) is hour 1, row 8: 50 + 37 = 87 and 25 + 8 *
        // 55 = 465. The queries below expect these numbers.
        enter(form.MenuItem1, {124, 245});
        enter(form.MenuItem2, {87, 465});
        form.Edit14->setText(QStringLiteral("24"));
        // Columns are 88 px wide, so x = 294 lies in column 3, which is hour 2 and database column
        // t2.
        form.DBGrid1MouseMove(88 * 3 + 30);
        form.DBGrid1CellClick(3);
        form.Edit3->setText(QStringLiteral("120/80"));
        form.SpeedButtonConfirmClick();
        form.ButtonSave->click();
        // Read before events are pumped, while the three answers are still outstanding. The change
        // count is already zero by then: the log is merged on sending, not on the answer.
        EXPECT_EQ(doc->PendingSaves(), 3) << LastBox().toStdString();
        EXPECT_EQ(doc->CdsGraphPartogramPoint()->ChangeCount(), 0);
        EXPECT_TRUE(PumpUntil([&] { return doc->PendingSaves() == 0; }, 15000)) << "the answers count down";
        EXPECT_TRUE(doc->SaveSucceeded());
    });
    const auto partogram =
        Rows("SELECT interspinal_diameter, due_date FROM graph_partogram WHERE doc_id = '" + docId + "'");
    ASSERT_EQ(partogram.size(), 1u);
    EXPECT_EQ(partogram[0][0], "24");
    EXPECT_EQ(QString::fromStdString(partogram[0][1]), QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
    const auto time = Rows("SELECT item_id, description, t2 FROM graph_partogram_time WHERE doc_id = '" + docId +
                           "' ORDER BY item_id");
    // Eight rows are stored although one hour was filled, since a new record gets its full set.
    // Index 1 is item 2 because the query sorts by item_id.
    ASSERT_EQ(time.size(), 8u);
    EXPECT_EQ(time[1][1], "血压");
    EXPECT_EQ(time[1][2], "120/80");
    const auto points = Rows("SELECT type, order_id, point_x, point_y, description FROM graph_partogram_point "
                             "WHERE doc_id = '" + docId + "' ORDER BY type");
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0][0], "1");
    EXPECT_EQ(points[0][1], "1");
    EXPECT_EQ(points[0][2], "2");
    EXPECT_EQ(points[0][3], "4");
    EXPECT_EQ(points[0][4], "宫口开张");
    EXPECT_EQ(points[1][0], "2");
    EXPECT_EQ(points[1][2], "1");
    EXPECT_EQ(points[1][3], "8");

    WithForm([&](TFrmPartogram& form) {
        EXPECT_EQ(form.Edit14->text(), QStringLiteral("24"));
        EXPECT_EQ(form.TimeModel()->rowCount(), 8);
        EXPECT_EQ(form.TimeModel()->Text(1, 3), QStringLiteral("120/80"));
        TClientDataSet* p = doc->CdsGraphPartogramPoint();
        // Narrows the dataset to dilatation points, so that the count and the current record
        // concern that type alone.
        form.FilterPoints(1);
        ASSERT_EQ(p->RecordCount(), 1);
        EXPECT_FLOAT_EQ(static_cast<float>(p->FieldByName(QStringLiteral("point_x"))->AsFloat()), 2.0f);
        // Nothing changed: nothing is offered again.
        form.ButtonSave->click();
        EXPECT_EQ(doc->PendingSaves(), 0) << "the same values again change nothing";
    });
}
