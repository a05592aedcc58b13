// The partogram of a live bed against the real server: a scripted monitor
// records bed 3, the monitoring window opens the partogram by its button,
// "保存" sends the three tables and a reopened window shows what was saved.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <memory>

#include "uBedDocument.h"
#include "uClientDataSet.h"
#include "uClientOnServer.h"
#include "uClientTestSupport.h"
#include "uDataSetTableModel.h"
#include "uMonitorForm.h"
#include "uMonitorPackets.h"
#include "uMonitoringForms.h"
#include "uPacedMonitor.h"
#include "uPartogramRig.h"
#include "uReportForms.h"

namespace {

constexpr int kBed = 3;

kvmon::PacketHead Head() {
    kvmon::PacketHead head;
    head.machineId = kBed;
    return head;
}

}  // namespace

class PartogramServer : public TClientOnServer {
protected:
    void SetUp() override {
        TPartogramRig::InstallTemplate();
        RegisterMonitoringForms();
        RegisterReportForms();
        ASSERT_NO_FATAL_FAILURE(StartServer("partogram",
                                            "INSERT INTO sys_device (sys_id, bed_no, name, fhr_num, group_sysid) "
                                            "VALUES (103, '3', 'B3', '1', 0);"
                                            "INSERT INTO sys_role_device (role_sysid, device_sysid) VALUES (1, 103);"));
        ASSERT_NO_FATAL_FAILURE(StartClient("[System]\nMonitorCount=4", QSize(1400, 900)));
        m_Monitor = std::make_unique<kvmon::TPacedMonitor>(
            m_Server->Settings().MachinePort, Head(), std::chrono::milliseconds(200), 1500, [](int i) {
                kvmon::RealTimeRecord record;
                record.bed = kBed;
                record.subItems = {kvmon::FhrItem({static_cast<std::uint8_t>(135 + i % 7)}), kvmon::TocoItem(20),
                                   kvmon::StatusItem(1)};
                return std::vector<kvmon::Bytes>{kvmon::BuildRealTimeMessage({kvmon::BuildRealTimeItem(record)})};
            });
        ASSERT_TRUE(m_Monitor->Connected());
        ASSERT_TRUE(PumpUntil(
            [&] {
                m_Window = LiveWindow();
                return m_Window && m_Window->Document()->IsRecording() && m_Window->Document()->DocWritePos() > 5 &&
                       m_Window->Document()->CdsPatient()->Active();
            },
            90000))
            << ClientLogText().right(3000).toStdString();
        TBedDocument* doc = m_Window->Document();
        ASSERT_TRUE(RequestsAnswered(doc)) << ClientLogText().right(3000).toStdString();
        // The record filed under a patient.
        doc->CdsPatient()->Edit();
        doc->CdsPatient()->FieldByName(QStringLiteral("p_id"))->SetAsString(QStringLiteral("27"));
        doc->CdsPatient()->Post();
        doc->CdsPatient()->MergeChangeLog();
    }
    void TearDown() override {
        if (m_Monitor) m_Monitor->Stop();
        StopAll();
    }
    // Every request sent for the bed so far has been answered (the server
    // answers a connection's requests in their order).
    bool RequestsAnswered(TBedDocument* doc) {
        TClientDataSet* marker = doc->CdsGraphPartogramPoint();
        marker->Close();
        m_Main->Dispatcher()->RequestBedDataset(kBed, 29);
        return PumpUntil([&] { return marker->Active(); }, 30000);
    }
    TfrmMonitorForm* LiveWindow() const {
        for (TfrmMonitorForm* w : m_Main->findChildren<TfrmMonitorForm*>())
            if (w->Document() && w->Document()->BedNo() == kBed) return w;
        return nullptr;
    }
    // Opens the partogram by the window's button and runs act inside its modal loop.
    void WithForm(const std::function<void(TFrmPartogram&)>& act) {
        bool ran = false;
        QTimer poll;
        poll.setInterval(50);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* form = qobject_cast<TFrmPartogram*>(w); form && form->isVisible() && !ran) {
                    ran = true;
                    poll.stop();
                    act(*form);
                    form->ButtonReturn->click();
                }
        });
        poll.start();
        m_Window->Image10Click();
        EXPECT_TRUE(ran) << "the partogram did not open: " << LastBox().toStdString();
    }
    std::vector<std::vector<std::string>> Rows(const std::string& sql) {
        MYSQL* c = m_Db->Connect();
        auto rows = kvtest::QueryRows(c, sql);
        mysql_close(c);
        return rows;
    }
    QString LastBox() {
        const auto boxes = m_Boxes.Boxes();
        return boxes.empty() ? QString() : boxes.back().Text;
    }

    std::unique_ptr<kvmon::TPacedMonitor> m_Monitor;
    TfrmMonitorForm* m_Window = nullptr;
};

TEST_F(PartogramServer, SaveSendsTheThreeTablesAndAReopenedWindowShowsThem) {
    TBedDocument* doc = m_Window->Document();
    const std::string docId = doc->GetDocId().toStdString();
    WithForm([&](TFrmPartogram& form) {
        form.resize(1000, 600 + 64 + 265 + 52);
        ASSERT_TRUE(PumpUntil([&] { return form.Image1->Picture().size() == QSize(1000, 600); }, 5000));
        auto enter = [&form](QAction* item, QPoint at) {
            form.Image1MouseMove(at);
            form.Image1MouseDown(Qt::RightButton, at);
            form.PopupMenu1->hide();
            item->trigger();
        };
        enter(form.MenuItem1, {124, 245});
        enter(form.MenuItem2, {87, 465});
        form.Edit14->setText(QStringLiteral("24"));
        form.DBGrid1MouseMove(88 * 3 + 30);
        form.DBGrid1CellClick(3);
        form.Edit3->setText(QStringLiteral("120/80"));
        form.SpeedButtonConfirmClick();
        form.ButtonSave->click();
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
        form.FilterPoints(1);
        ASSERT_EQ(p->RecordCount(), 1);
        EXPECT_FLOAT_EQ(static_cast<float>(p->FieldByName(QStringLiteral("point_x"))->AsFloat()), 2.0f);
        // Nothing changed: nothing is offered again.
        form.ButtonSave->click();
        EXPECT_EQ(doc->PendingSaves(), 0) << "the same values again change nothing";
    });
}
