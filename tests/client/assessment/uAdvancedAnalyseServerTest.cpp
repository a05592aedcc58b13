// The expert analysis of a live bed against the real server: the monitoring
// window opens the form on its record, analysed; the printed report marks
// the record printed and the window saves its document row.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "uAnalyseServerRig.h"
#include "uClientReports.h"
#include "uFrmAdvancedAnalyse.h"
#include "uPdfSinkPrinter.h"

class AdvancedAnalyseServer : public TAnalyseOnServer {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(StartLiveBed("advancedanalyse", "[System]\nMonitorCount=4")); }
    void TearDown() override {
        SetReportPrinter(nullptr);
        TAnalyseOnServer::TearDown();
    }
};

TEST_F(AdvancedAnalyseServer, OpensOnTheLiveRecordAndThePrintIsSaved) {
    const std::string docId = m_Window->Document()->GetDocId().toStdString();
    const std::string sql = "SELECT print_status FROM document WHERE doc_id = '" + docId + "'";
    ASSERT_TRUE(PumpUntil([&] { return !Rows(sql).empty(); }, 15000));
    EXPECT_NE(Rows(sql)[0][0], "1");
    QTemporaryDir pdfs;
    TPdfSinkPrinter printer(pdfs.path(), 300);
    SetReportPrinter(&printer);
    WithForm<TFrmAdvancedAnalyse>(&TfrmMonitorForm::Image16Click, [&](TFrmAdvancedAnalyse& form) {
        EXPECT_TRUE(form.LastRun().Valid) << LastBox().toStdString();
        EXPECT_EQ(form.LastRun().FhrNo, 1);
        EXPECT_GE(form.AnalyseLen(), 1499);
        EXPECT_NEAR(form.LastRun().Result.fhrBaseline, 144, 6);
        form.ImagePrintClick();
    });
    ASSERT_EQ(printer.Jobs().size(), 1u);
    EXPECT_FALSE(printer.Jobs()[0].Aborted);
    EXPECT_TRUE(PumpUntil([&] { return Rows(sql)[0][0] == "1"; }, 15000)) << ClientLogText().right(2000).toStdString();
}
