// The scoring form of a live bed against the real server: a scripted
// monitor records bed 3, the monitoring window opens the form by its button,
// and the saved results go to document_base_analyse and come back.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include "uAnalyseServerRig.h"
#include "uClientConfig.h"
#include "uFrmBaseAnalyse.h"
#include "uSocketClient.h"
#include "uSysUser.h"

using namespace BaseAnalyse;

class BaseAnalyseServer : public TAnalyseOnServer {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(StartLiveBed("baseanalyse", "[System]\nMonitorCount=4\nEvaluateNo=1")); }
    void WithForm(const std::function<void(TFrmBaseAnalyse&)>& act) {
        TAnalyseOnServer::WithForm<TFrmBaseAnalyse>(&TfrmMonitorForm::Image12Click, act);
    }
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
