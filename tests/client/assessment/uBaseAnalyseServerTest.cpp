// The scoring form of a live bed against the real server: a scripted
// monitor records bed 3, the monitoring window opens the form by its button,
// and the saved results go to document_base_analyse and come back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <memory>

#include "uBaseAnalyseFormRig.h"
#include "uBedDocument.h"
#include "uClientDataSet.h"
#include "uClientOnServer.h"
#include "uClientTestSupport.h"
#include "uDataProcessorUser.h"
#include "uFrmBaseAnalyse.h"
#include "uMonitorForm.h"
#include "uMonitorPackets.h"
#include "uMonitoringForms.h"
#include "uAssessmentForms.h"
#include "uPacedMonitor.h"
#include "uClientConfig.h"
#include "uSocketClient.h"
#include "uSysUser.h"

using namespace BaseAnalyse;

namespace {

constexpr int kBed = 3;

kvmon::PacketHead Head() {
    kvmon::PacketHead head;
    head.machineId = kBed;
    return head;
}

}  // namespace

class BaseAnalyseServer : public TClientOnServer {
protected:
    void SetUp() override {
        TBaseAnalyseRig::InstallAssessmentFiles();
        RegisterMonitoringForms();
        RegisterAssessmentForms();
        ASSERT_NO_FATAL_FAILURE(StartServer("baseanalyse",
                                            "INSERT INTO sys_device (sys_id, bed_no, name, fhr_num, group_sysid) "
                                            "VALUES (103, '3', 'B3', '1', 0);"
                                            "INSERT INTO sys_role_device (role_sysid, device_sysid) VALUES (1, 103);"));
        ASSERT_NO_FATAL_FAILURE(StartClient("[System]\nMonitorCount=4\nEvaluateNo=1", QSize(1400, 900)));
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
        // The bed's first messages ask for its patient twice (and the window may ask
        // again): an answer still on its way would undo the filing below.
        ASSERT_TRUE(RequestsAnswered(doc)) << ClientLogText().right(3000).toStdString();
        // The record filed under a patient, and topped up to 2000 samples.
        doc->CdsPatient()->Edit();
        doc->CdsPatient()->FieldByName(QStringLiteral("p_id"))->SetAsString(QStringLiteral("27"));
        doc->CdsPatient()->Post();
        doc->CdsPatient()->MergeChangeLog();
        for (int i = 0; i < 2000; ++i) {
            doc->Channels().SetPoint(kChannelFhr1, i, static_cast<std::uint16_t>(140 + (i % 18 < 9 ? i % 9 : 9 - i % 9)));
            doc->Channels().SetPoint(kChannelToco, i, 15);
        }
        doc->SetDocWritePos(std::max(2000, doc->DocWritePos()));
    }
    void TearDown() override {
        if (m_Monitor) m_Monitor->Stop();
        StopAll();
    }
    // Every request sent for the bed so far has been answered: the server answers
    // a connection's requests in their order, so the answer to one more, of a
    // table that nothing else asks for here, comes after all of them.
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
    // Opens the form by the window's button and runs act inside its modal loop.
    void WithForm(const std::function<void(TFrmBaseAnalyse&)>& act) {
        bool ran = false;
        QTimer poll;
        poll.setInterval(50);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* form = qobject_cast<TFrmBaseAnalyse*>(w); form && form->isVisible() && !ran) {
                    ran = true;
                    poll.stop();
                    act(*form);
                    form->close();
                }
        });
        poll.start();
        // The form opens once the record's analysis events came.
        m_Window->Image12Click();
        EXPECT_TRUE(PumpUntil([&] { return ran; }, 30000)) << "the form did not open: " << m_Boxes.Boxes().size() << " boxes "
                         << (m_Boxes.Boxes().empty() ? std::string() : m_Boxes.Boxes().back().Text.toStdString());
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


TEST_F(BaseAnalyseServer, SavedResultGoesToTheDatabaseSignedAndLoadsBack) {
    const std::string docId = m_Window->Document()->GetDocId().toStdString();
    const std::string sql = "SELECT analyse_method, computer_result, result_type, wave_type, deleted, "
                            "operator_sysid, data_len, analyse_result FROM document_base_analyse WHERE doc_id = '" +
                            docId + "'";
    QString shownTotal;
    WithForm([&](TFrmBaseAnalyse& form) {
        // Both clicks come within the same second.
        form.SetClock([] { return std::int64_t{1000000}; });
        EXPECT_EQ(form.MethodTag(), mKrebs);
        form.findChild<QPushButton*>(QStringLiteral("Button1"))->click();
        shownTotal = form.findChild<QLabel*>(QStringLiteral("LDCTG"))->text();
        // The save asks for the record's results and goes on when they came.
        form.findChild<QPushButton*>(QStringLiteral("ImageSave"))->click();
        // A second click within the second saves nothing more.
        form.Button1Click();
        form.findChild<QPushButton*>(QStringLiteral("ImageSave"))->click();
        // The form stays open until the row went out.
        ASSERT_TRUE(PumpUntil([&] { return !Rows(sql).empty(); }, 15000)) << LastBox().toStdString();
    });
    const auto rows = Rows(sql);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], "1");
    EXPECT_EQ(QString::fromStdString(rows[0][1]), shownTotal);
    EXPECT_EQ(rows[0][2], "0");
    EXPECT_EQ(rows[0][3], "0");
    EXPECT_EQ(rows[0][4], "0");
    EXPECT_EQ(rows[0][5], "1");  // the administrator's sys_id
    EXPECT_EQ(rows[0][6], "2250");
    TClientDataSet table;
    table.LoadFromBytes(QByteArray::fromStdString(rows[0][7]));
    EXPECT_EQ(table.RecordCount(), 6);

    // The window's dataset holds the row again, and the form loads it back.
    TClientDataSet* results = m_Window->Document()->CdsDocumentBaseAnalyse();
    ASSERT_TRUE(PumpUntil([&] { return results->Active() && results->RecordCount() == 1; }, 15000));
    WithForm([&](TFrmBaseAnalyse& form) {
        form.RadioButton9Click(mNst);
        results->First();
        form.LoadSavedResult();
        EXPECT_EQ(form.ScoringTable()->RecordCount(), 6);
        EXPECT_EQ(form.findChild<QLabel*>(QStringLiteral("LDCTG"))->text(), shownTotal);
        // No change since: nothing to save.
        form.findChild<QPushButton*>(QStringLiteral("ImageSave"))->click();
        EXPECT_EQ(LastBox(), QStringLiteral("分析结果没有修改，不需要保存！"));
    });
}

TEST_F(BaseAnalyseServer, LinkDownFailsTheSaveAndTheRetrySendsOneRow) {
    const std::string docId = m_Window->Document()->GetDocId().toStdString();
    const std::string sql = "SELECT COUNT(*) FROM document_base_analyse WHERE doc_id = '" + docId + "'";
    // The record's results are in (none yet) before the link goes.
    m_Window->ReloadBaseAnalysis();
    TClientDataSet* results = m_Window->Document()->CdsDocumentBaseAnalyse();
    ASSERT_TRUE(PumpUntil([&] { return results->Active(); }, 15000));
    WithForm([&](TFrmBaseAnalyse& form) {
        std::int64_t now = 1000000;
        form.SetClock([&] { return now; });
        form.Button1Click();
        // The link down: the client reconnects to a port where nobody listens.
        TClientConfig* config = m_Main->m_ClientConfig;
        const int port = config->port;
        config->port = 1;
        m_Main->m_SocketClient->Close();
        ASSERT_TRUE(PumpUntil([&] { return !m_Main->m_SocketClient->IsConnected(); }, 10000));
        form.ImageSaveClick();
        EXPECT_EQ(LastBox(), QStringLiteral("保存失败"));
        EXPECT_TRUE(form.Modified());
        EXPECT_EQ(results->ChangeCount(), 0);  // nothing unsent looks saved
        EXPECT_EQ(results->RecordCount(), 0);
        config->port = port;
        ASSERT_TRUE(PumpUntil([&] { return m_Main->m_SocketClient->IsConnected(); }, 30000));
        ASSERT_TRUE(PumpUntil([&] { return m_Main->m_SysUser->LoggedIn(); }, 10000));
        now += 2000;
        form.ImageSaveClick();
        EXPECT_TRUE(PumpUntil([&] { return Rows(sql)[0][0] == "1"; }, 15000));
    });
    EXPECT_EQ(Rows(sql)[0][0], "1");
}
