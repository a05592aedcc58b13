// A HIS record's report from the print preview to the HIS: the real server
// on a scratch database, its FTP service and a fake of the web service. The
// PDF reaches the server's FTP folder, the notice makes the server post it,
// the HIS's answer closes the wait dialog and the record is posted in the
// client and in the database; a posted record is not sent again, and a
// refused FTP login marks the record and still sends the notice.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include "uBedDocument.h"
#include "uClientConfig.h"
#include "uClientDataSet.h"
#include "uClientOnServer.h"
#include "uLoadForm.h"
#include "uPrintViewBase.h"
#include "uTestReportRenderer.h"
#include "uWebFake.h"

namespace {

// Builds the two one-row datasets that a record needs: the document row and the patient row. The
// field definitions must be added before CreateDataSet, and the values go between Append and Post.
// The HIS check id is derived from the document id, so "4801" gives "HIS-4801". gp, social_id and
// phone are defined but stay unset.
void FillRecord(TBedDocument& doc, const QString& docId, const QString& name) {
    TClientDataSet* d = doc.CdsDocument();
    for (const char* text : {"doc_id", "p_HIS_check_id", "gp", "operator_id"})
        d->FieldDefs().Add(text, ftString, 40);
    d->FieldDefs().Add("IsHis", ftInteger);
    d->FieldDefs().Add("post_status", ftInteger);
    d->FieldDefs().Add("happen_time", ftDateTime);
    d->CreateDataSet();
    d->Append();
    d->FieldByName("doc_id")->SetAsString(docId);
    d->FieldByName("p_HIS_check_id")->SetAsString(QStringLiteral("HIS-") + docId);
    d->FieldByName("operator_id")->SetAsString(QStringLiteral("1"));
    d->FieldByName("IsHis")->SetAsInteger(1);
    d->FieldByName("post_status")->SetAsInteger(0);
    d->FieldByName("happen_time")->SetAsDateTime(EncodeDateTime(2026, 3, 10, 9, 30));
    d->Post();
    TClientDataSet* p = doc.CdsPatient();
    for (const char* text : {"social_id", "name", "phone"}) p->FieldDefs().Add(text, ftString, 40);
    p->FieldDefs().Add("last_menses", ftDateTime);
    p->CreateDataSet();
    p->Append();
    p->FieldByName("name")->SetAsString(name);
    // 280 days before happen_time is 280 / 7 = 40 full weeks, which the first test expects back as
    // gestationalAge "40". Changing either date changes that expectation.
    p->FieldByName("last_menses")->SetAsDateTime(EncodeDateTime(2026, 3, 10, 9, 30) - 280);
    p->Post();
}

// The fixture holds the fake web service and the steps that both tests share. StartHisServer comes
// first, because it creates the database and the server whose settings supply the working FTP
// password.
class ReportHisRoad : public TClientOnServer {
protected:
    // The replies are set and the rows inserted before the server starts, so its first request or
    // query already finds them. Document ids 4801 and 4802 belong to one test each, and both begin
    // with post_status 0.
    void StartHisServer() {
        m_Fake.SetBody("/post", "{\"code\":0,\"msg\":\"ok\"}");
        m_Fake.SetBody("/heart", "{\"code\":0}");
        m_Db = std::make_unique<kvtest::ScratchDatabase>("rpthis");
        MYSQL* c = m_Db->Connect();
        std::string error;
        // The result is kept and checked after mysql_close, because ASSERT_TRUE returns at once
        // and would leave the connection open.
        const bool ran = kvtest::RunScript(
            c,
            "INSERT INTO document (doc_id, p_id, bed_no, happen_time, IsHis, post_status) VALUES "
            "(4801, 1, 1, '2026-03-10 09:30:00', 1, 0), (4802, 1, 2, '2026-03-10 09:30:00', 1, 0);",
            &error);
        mysql_close(c);
        ASSERT_TRUE(ran) << error;
        m_Server = std::make_unique<kvsrv::TServerProgram>("rpthis");
        kvsrv::TServerSettings settings = kvsrv::TServerProgram::ForDatabase(m_Db->Name());
        // The port comes from the running fake, so the settings can be written only once m_Fake
        // exists, and they must be on disk before Start.
        settings.SystemLines = {"WebPort=" + m_Fake.PortText(), "WebPostHost=http://@:$/post",
                                "WebPostHeartHost=http://@:$/heart"};
        m_Server->WriteConfig(settings);
        ASSERT_GT(m_Server->Start(), 0);
        ASSERT_TRUE(m_Server->WaitListening()) << m_Server->LogText();
    }
    // The password decides the course of a test: the one from the server's settings lets the
    // upload through, any other makes the FTP login fail.
    void StartHisClient(const std::string& password) {
        StartClient("[ReportFtp]\nReportFtpUser=korvan_down\nReportFtpPassword=" +
                    QByteArray::fromStdString(password) + "\n");
    }
    // Reads the status straight from the database, apart from the client's dataset. A missing row
    // gives "?", which equals neither "0" nor "1", so a lost record cannot pass as an unposted
    // one.
    std::string DbPostStatus(const char* docId) {
        MYSQL* c = m_Db->Connect();
        const auto rows =
            kvtest::QueryRows(c, std::string("SELECT post_status FROM document WHERE doc_id = ") + docId);
        mysql_close(c);
        return rows.empty() || rows[0].empty() ? std::string("?") : rows[0][0];
    }
    void TearDown() override { StopAll(); }

    kvtest::TWebFake m_Fake;
};

TEST_F(ReportHisRoad, PreviewReportReachesTheHisAndIsPosted) {
    StartHisServer();
    StartHisClient(m_Server->Settings().FtpDownPassword);
    TBedDocument doc{nullptr, nullptr, nullptr};
    // The ampersand in the name is the ordinary one, while the posted report is expected to carry
    // the full-width form, so the name must be converted on the way.
    FillRecord(doc, QStringLiteral("4801"), QStringLiteral("王&李"));
    TTestReportRenderer renderer;
    TFrmPrintViewBase view(m_Main.get());
    view.OnPrint = [] {};
    view.SetReportSource(&doc, &renderer, false, 3, false, 10, 0, 3000, 0);
    view.SetPageNavigationVisible(true);
    view.show();
    view.sbnPrintClick();
    // Exporting turns false once the whole exchange is over, so the checks below need no waits of
    // their own.
    ASSERT_TRUE(PumpUntil([&] { return !view.Exporting(); }, 60000)) << m_Server->LogText();
    EXPECT_EQ(doc.CdsDocument()->FieldByName("post_status")->AsInteger(), 1);
    EXPECT_EQ(DbPostStatus("4801"), "1");
    // This is an ASSERT because the next statement takes element 0 of the list.
    ASSERT_EQ(m_Fake.Requests("/post").size(), 1u);
    const QJsonObject report =
        QJsonDocument::fromJson(QByteArray::fromStdString(m_Fake.Requests("/post")[0].Decoded)).object();
    EXPECT_EQ(report.value(QStringLiteral("name")).toString(), QStringLiteral("王＆李"));
    EXPECT_EQ(report.value(QStringLiteral("archiveId")).toString(), QStringLiteral("4801"));
    EXPECT_EQ(report.value(QStringLiteral("gestationalAge")).toString(), QStringLiteral("40"));
    const QString pdf = QDir(ClientTestFolder()).filePath(QStringLiteral("his-4801.pdf"));
    // The report travels as hexadecimal text inside the JSON. It is turned back into bytes and
    // stored as a file so that pdfinfo can open it.
    WriteTextFile(pdf, QByteArray::fromHex(report.value(QStringLiteral("reportData")).toString().toLatin1()));
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {pdf});
    ASSERT_TRUE(info.waitForFinished(30000));
    // The line end after the 4 belongs to the pattern: without it a count such as 40 would match
    // too.
    EXPECT_TRUE(QString::fromUtf8(info.readAllStandardOutput())
                    .contains(QRegularExpression(QStringLiteral("Pages:\\s+4\\n"))));
    EXPECT_TRUE(m_Boxes.Boxes().empty());

    // Posted now: a warning, and nothing goes out.
    view.sbnPrintClick();
    // Nothing is pumped after the second click, so the refusal must happen inside the click
    // itself.
    EXPECT_FALSE(view.Exporting());
    ASSERT_EQ(m_Boxes.Boxes().size(), 1u);
    EXPECT_EQ(m_Boxes.Boxes()[0].Text, QStringLiteral("His已有该档案信息，本次打印不上传至His"));
    EXPECT_EQ(m_Fake.Requests("/post").size(), 1u);
}

TEST_F(ReportHisRoad, RefusedFtpLoginMarksTheRecordAndStillSendsTheNotice) {
    StartHisServer();
    StartHisClient("not-the-password");
    TBedDocument doc{nullptr, nullptr, nullptr};
    FillRecord(doc, QStringLiteral("4802"), QStringLiteral("a"));
    TFrmPrintViewBase view(m_Main.get());
    view.OnPrint = [] {};
    view.SetBedDocument(&doc);
    view.SetPaperName(QStringLiteral("A4"));
    view.sbnPrintClick();
    TFrmLoadForm* wait = nullptr;
    // The predicate stores the form it finds, so wait points to the open dialog when the pump
    // ends. That the dialog appears shows that the failed upload did not stop the export.
    ASSERT_TRUE(
        PumpUntil([&] { return (wait = TClientBaseForm::FirstOpenForm<TFrmLoadForm>()) != nullptr; }, 60000));
    // The client marks the failed upload with 2 in its own dataset, while the database row is
    // still 0 at the end of the test.
    EXPECT_EQ(doc.CdsDocument()->FieldByName("post_status")->AsInteger(), 2);
    QStringList texts;
    for (const auto& box : m_Boxes.Boxes()) texts << box.Text;
    // The order counts: the connection error comes first, then the message that the sending
    // failed.
    EXPECT_EQ(texts, QStringList({QStringLiteral("FTP cannot connect to the server."),
                                  QStringLiteral("FTP发送失败")}));
    // The rendered PDF is still in the client's PDFFile folder after the failed upload, named
    // after the document id.
    EXPECT_TRUE(QFile::exists(QDir(ClientTestFolder()).filePath(QStringLiteral("PDFFile/4802.pdf"))));
    // The server finds no PDF of the record and does not answer: the user closes the dialog.
    wait->close();
    ASSERT_TRUE(PumpUntil([&] { return !view.Exporting(); }, 10000));
    EXPECT_TRUE(m_Fake.Requests("/post").empty());
    EXPECT_EQ(DbPostStatus("4802"), "0");
    // The rejected password must not turn up in the server's log.
    EXPECT_EQ(m_Server->LogText().find("not-the-password"), std::string::npos);
}

}  // namespace
