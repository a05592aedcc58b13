// The report output of the print preview against a scripted server and the
// server's own FTP service on loopback: the report upload notice, the wait
// dialog's handling of the server's answer and its retry, and the export of
// a printed report (page bitmaps, PDF, upload, notice) with the FIGO PDF.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <memory>

#include "uBedDocument.h"
#include "uClientConfig.h"
#include "uClientDataSet.h"
#include "uClientFolder.h"
#include "uClientTestSupport.h"
#include "uFrmClientMain.h"
#include "uFtpService.h"
#include "uLoadForm.h"
#include "uLog.h"
#include "uLogLineCapture.h"
#include "uMessageBoxRecorder.h"
#include "uPdfSinkPrinter.h"
#include "uPrintReportForm.h"
#include "uPrintViewBase.h"
#include "uReportNotice.h"
#include "uReportResult.h"
#include "uSaveFileChooser.h"
#include "uScriptedServerPeer.h"
#include "uSysUser.h"
#include "uTestReportRenderer.h"

namespace {

using kvtest::TPeerBytes;

// Used twice: StartFtp gives it to the service's download account and Configure writes it to the
// client's settings. The two must agree, or the client's FTP login fails.
const char* const kFtpPassword = "report-down-31";

// Builds an answer frame: the header 2, 20, 3, then the text as UTF-16 code units without a
// terminator. An empty text would leave the three header bytes alone, which is the shape of the
// last case in WaitDialogTakesTheServersAnswer.
TPeerBytes Answer(const QString& text) {
    TPeerBytes bytes{2, 20, 3};
    for (QChar c : text) {
        // The low byte goes first: '{' (U+007B) becomes 7B 00. NoticeText puts its units together
        // in the same order.
        bytes.push_back(static_cast<std::uint8_t>(c.unicode() & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(c.unicode() >> 8));
    }
    return bytes;
}

// Gives ReportNoticeBytes' result the type of a received frame, so that whole frames can be
// compared with ==.
TPeerBytes Bytes(const QByteArray& bytes) {
    return TPeerBytes(bytes.begin(), bytes.end());
}

// The notice text of a received frame.
QString NoticeText(const TPeerBytes& frame) {
    QString text;
    // The text begins after four bytes: 2, 20, 1 and the notice kind. The bound i + 1 leaves out
    // an odd last byte, and a frame of four bytes or fewer gives an empty text.
    for (size_t i = 4; i + 1 < frame.size(); i += 2)
        text.append(QChar(char16_t(frame[i] | (frame[i + 1] << 8))));
    return text;
}

// A record as the HIS import leaves it.
void FillHisRecord(TBedDocument& doc, const QString& docId, const QString& name, bool his, int postStatus) {
    TClientDataSet* d = doc.CdsDocument();
    d->Close();
    // The fields are defined afresh, so the record holds just what this function sets, whatever
    // layout the data set had before.
    d->FieldDefs().Clear();
    for (const char* text : {"doc_id", "p_HIS_check_id", "gp", "operator_id"})
        d->FieldDefs().Add(text, ftString, 40);
    d->FieldDefs().Add("IsHis", ftInteger);
    d->FieldDefs().Add("IsCloud", ftInteger);
    d->FieldDefs().Add("post_status", ftInteger);
    d->FieldDefs().Add("print_status", ftInteger);
    d->FieldDefs().Add("happen_time", ftDateTime);
    d->CreateDataSet();
    d->Append();
    d->FieldByName("doc_id")->SetAsString(docId);
    d->FieldByName("p_HIS_check_id")->SetAsString(QStringLiteral("H-77"));
    d->FieldByName("gp")->SetAsString(QStringLiteral("G2P1"));
    d->FieldByName("operator_id")->SetAsString(QStringLiteral("1"));
    // With his false the field stays unset, which is not the same as an explicit 0; a test that
    // needs the 0 sets it through SetDocumentInt. IsCloud and print_status are left unset in
    // either case.
    if (his) d->FieldByName("IsHis")->SetAsInteger(1);
    d->FieldByName("post_status")->SetAsInteger(postStatus);
    d->FieldByName("happen_time")->SetAsDateTime(EncodeDateTime(2026, 3, 10, 9, 30));
    d->Post();
    TClientDataSet* p = doc.CdsPatient();
    p->Close();
    p->FieldDefs().Clear();
    for (const char* text : {"social_id", "name", "phone"}) p->FieldDefs().Add(text, ftString, 40);
    p->FieldDefs().Add("last_menses", ftDateTime);
    p->CreateDataSet();
    p->Append();
    p->FieldByName("social_id")->SetAsString(QStringLiteral("110101199001011234"));
    p->FieldByName("name")->SetAsString(name);
    p->FieldByName("phone")->SetAsString(QStringLiteral("13800000000"));
    // 270 days and a half before: 38+4.
    p->FieldByName("last_menses")->SetAsDateTime(EncodeDateTime(2026, 3, 10, 9, 30) - 270.9);
    p->Post();
}

// Reads the live record, so it shows what the dialog or the export has written to the document so
// far.
int PostStatus(TBedDocument& doc) {
    return doc.CdsDocument()->FieldByName("post_status")->AsInteger();
}

// Asks the external pdfinfo tool. The result is -1 when the tool does not start, does not end
// within 30 seconds or prints no page line, as for a file that is not there, so a missing PDF
// fails the page check with a plain number.
int PdfPages(const QString& path) {
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {path});
    if (!info.waitForFinished(30000)) return -1;
    for (const QString& line : QString::fromUtf8(info.readAllStandardOutput()).split(QLatin1Char('\n')))
        if (line.startsWith(QStringLiteral("Pages:"))) return line.mid(6).trimmed().toInt();
    return -1;
}

TEST(ReportNotice, JoinsTenFieldsAndKeepsAnAmpersandFromSplittingThem) {
    const QString text = JoinNoticeFields({QStringLiteral("H1"), QStringLiteral("42"), QString(),
                                           QStringLiteral("王&李"), QStringLiteral("1&2&3")});
    // The empty third field keeps its place as "&&", so a reader can still count fields. An
    // ampersand inside a field turns into the full-width ＆, which leaves the four separators
    // between five fields as the sole plain ones.
    EXPECT_EQ(text, QStringLiteral("H1&42&&王＆李&1＆2＆3"));
    EXPECT_EQ(text.count(QLatin1Char('&')), 4);
    const QByteArray bytes = ReportNoticeBytes(2, QStringLiteral("a王"));
    // The frame is 2, 20 (0x14), 1, the kind, then UTF-16 with the low byte first: 王 is U+738B, so
    // 8B 73. The literal is split because "\x02a" would be read as one hex escape, and the length
    // 8 is given because the bytes contain a zero.
    EXPECT_EQ(bytes, QByteArray("\x02\x14\x01\x02"
                                "a\x00"
                                "\x8b\x73",
                                8));
    // An empty text leaves the four header bytes.
    EXPECT_EQ(ReportNoticeBytes(1, QString()), QByteArray("\x02\x14\x01\x01", 4));

    struct TAge {
        double Days;
        const char* Text;
    };
    const TDateTime happen = EncodeDateTime(2026, 5, 1, 12, 0);
    // Part days are dropped before the split into weeks: 270.9 days count as 270, which is 38 * 7
    // = 266 and 4 over, so "38+4". 280 is exactly 40 weeks and shows no "+0". Less than one full
    // week, or a last menses after the examination, gives an empty text.
    for (const TAge& c :
         {TAge{280, "40"}, TAge{270.9, "38+4"}, TAge{7, "1"}, TAge{6.5, ""}, TAge{-3, ""}, TAge{-30, ""}})
        EXPECT_EQ(GestationalAgeText(happen, happen - c.Days), QString::fromUtf8(c.Text)) << c.Days;
}

// Gives each test a main window that is connected to the scripted server and logged in. The FTP
// service is not started here, since a test may want it absent or unreachable; such tests call
// StartFtp themselves.
class ReportOutput : public ::testing::Test {
protected:
    void SetUp() override {
        // The port has to be set before the main window is made, because the window is expected to
        // connect to it without further help.
        PointMainWindowsAt(m_Peer.Port());
        m_Main = std::make_unique<TFrmClientMain>();
        ASSERT_TRUE(m_Peer.WaitConnections(1, 10000));
        ASSERT_TRUE(PumpUntil([&] { return m_Main->m_SocketClient->IsConnected(); }, 10000));
        // Replies reach the forms only once a user has logged in.
        static const std::uint8_t kVersionTag[3] = {15, 1, 1};
        // Just the login request (2, 1, 1) is answered by itself. A report notice gets no reply,
        // so a wait dialog stays open until the test sends an Answer or closes it, and the states
        // in between can be checked.
        m_Peer.SetAnswer([](const TPeerBytes& m) {
            if (m.size() >= 3 && m[0] == 2 && m[1] == 1 && m[2] == 1)
                return kvtest::TScriptedServerPeer::LoginReplies(true, kVersionTag);
            return std::vector<TPeerBytes>{};
        });
        ASSERT_TRUE(LogInAndWait(*m_Main->m_SysUser, QStringLiteral("nurse"), QStringLiteral("pw")));
    }
    void TearDown() override {
        // The window goes before the FTP service it may still be talking to. The file chooser, the
        // window link and the configuration are shared by the whole program, so they are put back
        // here; the chooser in particular may hold references to a finished test's locals.
        m_Main.reset();
        m_Service.reset();
        SetSaveFileChooser({});
        ResetMainWindowLink();
        TClientConfig::GetInstance()->LoadConfig();
    }
    // The server's FTP service; ClientConfig.ini names it (the link stays
    // on the scripted server it already has).
    void StartFtp(bool reachable = true) {
        m_ServerFolder = QDir(ClientTestFolder()).filePath(QStringLiteral("ftpserver"));
        // Emptied on each start, so a PDF found here later was uploaded after this point and is
        // not a leftover.
        QDir(m_ServerFolder).removeRecursively();
        QDir().mkpath(m_ServerFolder);
        TFtpAccounts accounts;
        accounts.UpPassword = "report-up-1";
        accounts.DownPassword = kFtpPassword;
        m_Service = std::make_unique<TFtpService>(m_ServerFolder.toStdString(), accounts);
        std::string why;
        // Port 0 lets the system pick a free port, which Port() then reports.
        ASSERT_TRUE(m_Service->Open(0, &why)) << why;
        const int port = m_Service->Port();
        // The port was read beforehand, so the settings still name it although the service is
        // gone, and the client's connection attempt fails.
        if (!reachable) m_Service.reset();
        // The settings hold the server port, and the client is expected to find FTP one above it:
        // with the service on 40001, the file says 40000.
        Configure(port - 1, "");
    }
    // Writes the whole file anew, so a later call drops the earlier [System] lines. A test that
    // wants to keep the FTP service set by StartFtp has to pass the current port again. The text
    // in system goes in as it is, for example "ReportResult=1".
    void Configure(int serverPort, const QByteArray& system) {
        WriteTextFile(ClientFilePath(QStringLiteral("ClientConfig.ini")),
                      "[Connection]\nhost=127.0.0.1\nport=" + QByteArray::number(serverPort) +
                          "\n[ReportFtp]\nReportFtpUser=korvan_down\nReportFtpPassword=" + kFtpPassword +
                          "\n[System]\n" + system + "\n");
        TClientConfig::GetInstance()->LoadConfig();
    }
    // The frames pile up over the whole test, so a test with several passes compares with the
    // count it took before, not with 1.
    std::vector<TPeerBytes> Notices() const { return m_Peer.Received({2, 20, 1}); }
    // Opens the dialog the way the export does, but without an export behind it. ShowModalThen
    // returns at once, so the test can go on to send the answer. The caller owns the dialog, and
    // the flag must outlive it because the closing callback writes through the pointer.
    TFrmLoadForm* OpenWaitDialog(TBedDocument& doc, const QString& text, bool* closed) {
        auto* dialog = new TFrmLoadForm(m_Main.get());
        dialog->SetBedDocument(&doc);
        dialog->SetNoticeKind(2);
        dialog->SetNoticeText(text);
        dialog->ShowModalThen([closed] { *closed = true; });
        return dialog;
    }
    QList<QString> BoxTexts() {
        QList<QString> texts;
        for (const auto& box : m_Boxes.Boxes()) texts << box.Text;
        return texts;
    }
    static QString ProgramFile(const QString& relative) {
        return QDir(ClientTestFolder()).filePath(relative);
    }

    // The peer and the box recorder are declared before the main window, so they still exist when
    // the window is destroyed.
    kvtest::TScriptedServerPeer m_Peer;
    TMessageBoxRecorder m_Boxes;
    std::unique_ptr<TFrmClientMain> m_Main;
    std::unique_ptr<TFtpService> m_Service;
    // Root folder of the FTP service; uploaded reports are found below it in UpdateFile/FTP under
    // the document id.
    QString m_ServerFolder;
};

TEST_F(ReportOutput, WaitDialogTakesTheServersAnswer) {
    struct TCase {
        TPeerBytes Message;
        bool Succeeds;
        const char* Label;
        int PostStatus;
    };
    // What counts as success: code 0, a missing code, and 9999, which has its own label and leaves
    // post_status at 0. A comment ahead of the JSON is accepted. Another number, a code that is a
    // string or a boolean, an answer that is no object, text that is no JSON and an empty answer
    // all fail and leave the record unposted.
    const TCase cases[] = {
        {Answer(QStringLiteral("{\"code\":0,\"msg\":\"ok\"}")), true, "上传成功.", 1},
        {Answer(QStringLiteral("{\"code\":9999}")), true, "更新成功.", 0},
        {Answer(QStringLiteral("{\"msg\":\"x\"}")), true, "上传成功.", 1},
        {Answer(QStringLiteral("/* the HIS */ {\"code\":0}")), true, "上传成功.", 1},
        {Answer(QStringLiteral("{\"code\":1}")), false, "上传失败.", 0},
        {Answer(QStringLiteral("[1]")), false, "上传失败.", 0},
        {Answer(QStringLiteral("{\"code\":\"a\"}")), false, "上传失败.", 0},
        {Answer(QStringLiteral("{\"code\":true}")), false, "上传失败.", 0},
        {Answer(QStringLiteral("not json")), false, "上传失败.", 0},
        {{2, 20, 3}, false, "上传失败.", 0},
    };
    // Nine separators make ten fields, the last one empty. The name already carries the full-width
    // ampersand, as JoinNoticeFields would have written it.
    const QString text = QStringLiteral("H-77&4711&&王＆李&&&&&1&");
    for (const TCase& c : cases) {
        const std::string what = std::string(c.Label) + " " + std::to_string(c.Message.size());
        TBedDocument doc{nullptr, nullptr, nullptr};
        FillHisRecord(doc, QStringLiteral("4711"), QStringLiteral("王&李"), true, 0);
        bool closed = false;
        // Closing does not delete the dialog, so its label and result can still be read after the
        // answer has closed it.
        std::unique_ptr<TFrmLoadForm> dialog(OpenWaitDialog(doc, text, &closed));
        EXPECT_FALSE(dialog->Button1->isEnabled());
        const size_t sent = Notices().size();
        ASSERT_TRUE(m_Peer.SendMessage(c.Message));
        // One of two things ends the wait: success closes the dialog, failure keeps it open and
        // enables the button for a retry.
        ASSERT_TRUE(PumpUntil([&] { return closed || dialog->Button1->isEnabled(); }, 10000)) << what;
        EXPECT_EQ(closed, c.Succeeds) << what;
        EXPECT_EQ(dialog->Succeeded(), c.Succeeds) << what;
        EXPECT_EQ(dialog->Label1->text(), QString::fromUtf8(c.Label)) << what;
        EXPECT_EQ(PostStatus(doc), c.PostStatus) << what;
        if (c.Succeeds) continue;
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_FALSE(dialog->Image1->isVisible());
        // The frame of three bytes is the one without any text, so a single case takes the
        // picture.
        if (c.Message.size() == 3) SaveClientScreenshot(*dialog, QStringLiteral("reports-wait-failed"));
        // The button is the retry: the dialog goes back to its waiting state and sends its notice
        // again. No answer follows this time, so the button stays disabled.
        dialog->Button1->click();
        EXPECT_EQ(dialog->Label1->text(), QStringLiteral("上传报告中...."));
        EXPECT_FALSE(dialog->Button1->isEnabled());
        ASSERT_TRUE(PumpUntil([&] { return Notices().size() == sent + 1; }, 10000)) << what;
        EXPECT_EQ(Notices().back(), Bytes(ReportNoticeBytes(2, text))) << "the same notice again";
        dialog->close();
        EXPECT_TRUE(PumpUntil([&] { return closed; }, 10000)) << "closing by hand ends the wait";
    }
}

TEST_F(ReportOutput, EveryOpenWaitDialogReceivesTheAnswer) {
    // The answer frame names no record, so a dialog cannot tell whose answer it is; both take it
    // and both records are marked as posted.
    TBedDocument first{nullptr, nullptr, nullptr}, second{nullptr, nullptr, nullptr};
    FillHisRecord(first, QStringLiteral("1"), QStringLiteral("a"), true, 0);
    FillHisRecord(second, QStringLiteral("2"), QStringLiteral("b"), true, 0);
    bool closedA = false, closedB = false;
    std::unique_ptr<TFrmLoadForm> a(OpenWaitDialog(first, QStringLiteral("x"), &closedA));
    std::unique_ptr<TFrmLoadForm> b(OpenWaitDialog(second, QStringLiteral("y"), &closedB));
    ASSERT_TRUE(m_Peer.SendMessage(Answer(QStringLiteral("{\"code\":0}"))));
    ASSERT_TRUE(PumpUntil([&] { return closedA && closedB; }, 10000));
    EXPECT_EQ(PostStatus(first), 1);
    EXPECT_EQ(PostStatus(second), 1);
}

// Finds the wait dialog that an export opened by itself; null when none is open.
TFrmLoadForm* OpenLoadForm() {
    return TClientBaseForm::FirstOpenForm<TFrmLoadForm>();
}

TEST_F(ReportOutput, PrintedHisReportGoesToTheServerAndIsConfirmed) {
    StartFtp();
    TBedDocument doc{nullptr, nullptr, nullptr};
    FillHisRecord(doc, QStringLiteral("4711"), QStringLiteral("王&李"), true, 0);
    TTestReportRenderer renderer;
    TFrmPrintViewBase view(m_Main.get());
    int printed = 0;
    view.OnPrint = [&printed] { ++printed; };
    // The 3 is the index of the last page: pages 0 to 3, so four bitmaps and a PDF of four pages.
    // CurPage ends one past the last index, at 4. The FIGO test passes 4 and gets five.
    view.SetReportSource(&doc, &renderer, false, 3, false, 10, 0, 3000, 0);
    view.SetPageNavigationVisible(true);
    view.show();
    view.sbnPrintClick();
    EXPECT_EQ(printed, 1);
    // Both conditions are needed, because the notice arrives on the server's side and the dialog
    // opens on the client's, in no fixed order for the test. The long limit covers drawing, PDF
    // and upload together.
    ASSERT_TRUE(PumpUntil([&] { return Notices().size() == 1 && OpenLoadForm(); }, 60000))
        << BoxTexts().join("|").toStdString();
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(QFile::exists(ProgramFile(QStringLiteral("Doc/4711_%1.bmp").arg(i)))) << i;
    EXPECT_FALSE(QFile::exists(ProgramFile(QStringLiteral("Doc/4711_4.bmp"))));
    EXPECT_EQ(view.CurPage(), 4);
    EXPECT_EQ(PdfPages(QDir(m_ServerFolder).filePath(QStringLiteral("UpdateFile/FTP/4711.pdf"))), 4);
    EXPECT_FALSE(QFile::exists(ProgramFile(QStringLiteral("PDFFile/4711.pdf")))) << "removed once uploaded";
    // Ampersands inside values were replaced, so a plain split gives back the ten fields. Field 9
    // is the result text, empty here because ReportResult is not set.
    const QStringList fields = NoticeText(Notices()[0]).split(QLatin1Char('&'));
    ASSERT_EQ(fields.size(), 10) << NoticeText(Notices()[0]).toStdString();
    EXPECT_EQ(fields[0], QStringLiteral("H-77"));
    EXPECT_EQ(fields[1], QStringLiteral("4711"));
    EXPECT_EQ(fields[3], QStringLiteral("王＆李"));
    EXPECT_EQ(fields[4], QStringLiteral("13800000000"));
    EXPECT_EQ(fields[6], QStringLiteral("38+4"));
    EXPECT_EQ(fields[9], QString());
    // The fourth byte is the notice kind: 2 for a report printed by hand, 1 for the unattended
    // pass further down.
    EXPECT_EQ(Notices()[0][3], 2);
    // The export lasts until the wait dialog has ended, not just until the upload is done, so a
    // second click in between must not print again.
    EXPECT_TRUE(view.Exporting());
    view.sbnPrintClick();
    EXPECT_EQ(printed, 1) << "the print button waits for the export";
    ASSERT_TRUE(m_Peer.SendMessage(Answer(QStringLiteral("{\"code\":0}"))));
    ASSERT_TRUE(PumpUntil([&] { return !view.Exporting(); }, 10000));
    EXPECT_EQ(PostStatus(doc), 1);
    EXPECT_TRUE(BoxTexts().isEmpty()) << BoxTexts().join("|").toStdString();
}

TEST_F(ReportOutput, ExportSkipsPostedRecordsAndMarksAFailedUpload) {
    struct TCase {
        const char* What;
        bool Reachable;
        int PostStatusBefore;
        QByteArray System;
        bool Sent;
        int PostStatusAfter;
        QStringList Boxes;
    };
    // A posted record is turned away with a box unless UploadReportAgain is set. With FTP down the
    // notice is sent all the same, but post_status becomes 2 and two boxes appear, first the
    // connection error and then the failed transfer.
    const TCase cases[] = {
        {"already posted", true, 1, {}, false, 1, {QStringLiteral("His已有该档案信息，本次打印不上传至His")}},
        {"posted, upload again", true, 1, "UploadReportAgain=1", true, 1, {}},
        {"FTP down",
         false,
         0,
         {},
         true,
         2,
         {QStringLiteral("FTP cannot connect to the server."), QStringLiteral("FTP发送失败")}},
    };
    for (const TCase& c : cases) {
        StartFtp(c.Reachable);
        // StartFtp has just stored the port that belongs to this case's service. It is read back
        // so that Configure can add the [System] line without losing it.
        const int port = TClientConfig::GetInstance()->port;
        Configure(port, c.System);
        // A recorder for each case, so the boxes of the case before are not counted.
        TMessageBoxRecorder boxes;
        TBedDocument doc{nullptr, nullptr, nullptr};
        FillHisRecord(doc, QStringLiteral("4712"), QStringLiteral("a"), true, c.PostStatusBefore);
        // A file left by an earlier run would spoil the check at the end of the loop, which tells
        // a kept PDF from a removed one.
        QFile::remove(ProgramFile(QStringLiteral("PDFFile/4712.pdf")));
        auto view = std::make_unique<TFrmPrintViewBase>(m_Main.get());
        view->OnPrint = [] {};
        view->SetBedDocument(&doc);
        // No renderer is set here: the page is drawn straight onto the canvas, which makes a
        // report of one page.
        view->GetReportCanvas()->fillRect(QRect(0, 0, 100, 100), Qt::black);
        const size_t before = Notices().size();
        view->sbnPrintClick();
        if (!c.Sent) {
            // A refused export ends within the click itself, so no events need to be pumped before
            // this check.
            EXPECT_FALSE(view->Exporting()) << c.What;
            EXPECT_FALSE(OpenLoadForm()) << c.What;
        } else {
            ASSERT_TRUE(PumpUntil([&] { return Notices().size() == before + 1 && OpenLoadForm(); }, 60000))
                << c.What;
            // Closed without an answer, so post_status keeps what the export left: 1 from before
            // in the repeated upload, 2 after the failed transfer.
            OpenLoadForm()->close();
            ASSERT_TRUE(PumpUntil([&] { return !view->Exporting(); }, 10000)) << c.What;
        }
        EXPECT_EQ(PostStatus(doc), c.PostStatusAfter) << c.What;
        QStringList shown;
        for (const auto& box : boxes.Boxes()) shown << box.Text;
        EXPECT_EQ(shown, c.Boxes) << c.What;
        // A failed upload keeps the single page's PDF for the next try.
        EXPECT_EQ(QFile::exists(ProgramFile(QStringLiteral("PDFFile/4712.pdf"))), !c.Reachable) << c.What;
        if (c.Sent && c.Reachable)
            EXPECT_EQ(PdfPages(QDir(m_ServerFolder).filePath(QStringLiteral("UpdateFile/FTP/4712.pdf"))), 1);
    }
}

TEST_F(ReportOutput, ResultDialogTextGoesIntoTheNotice) {
    StartFtp();
    // With this setting the export first asks for a result text and holds back the notice until
    // the dialog is confirmed.
    Configure(TClientConfig::GetInstance()->port, "ReportResult=1");
    TBedDocument doc{nullptr, nullptr, nullptr};
    FillHisRecord(doc, QStringLiteral("4713"), QStringLiteral("a"), true, 0);
    TFrmPrintViewBase view(m_Main.get());
    view.OnPrint = [] {};
    view.SetBedDocument(&doc);
    view.SetPaperName(QStringLiteral("A4"));
    view.sbnPrintClick();
    TReportResultForm* result = nullptr;
    ASSERT_TRUE(PumpUntil(
        [&] { return (result = TClientBaseForm::FirstOpenForm<TReportResultForm>()) && result->isVisible(); },
        10000));
    EXPECT_TRUE(Notices().empty()) << "nothing goes before the result";
    result->Edit1->setText(QStringLiteral("正常&无异常"));
    SaveClientScreenshot(*result, QStringLiteral("reports-result"));
    result->Button1->click();
    ASSERT_TRUE(PumpUntil([&] { return Notices().size() == 1 && OpenLoadForm(); }, 60000));
    // The result is the last field, and its ampersand is replaced like those in the other fields.
    EXPECT_TRUE(NoticeText(Notices()[0]).endsWith(QStringLiteral("&正常＆无异常")));
    ASSERT_TRUE(m_Peer.SendMessage(Answer(QStringLiteral("{\"code\":0}"))));
    ASSERT_TRUE(PumpUntil([&] { return !view.Exporting(); }, 10000));
}

TEST_F(ReportOutput, FigoReportWritesItsBitmapsThenThePdfIntoTheChosenFolder) {
    TBedDocument doc{nullptr, nullptr, nullptr};
    FillHisRecord(doc, QStringLiteral("4714"), QStringLiteral("a"), false, 0);
    TTestReportRenderer renderer;
    const QString chosen = QDir(ClientTestFolder()).filePath(QStringLiteral("figo-out"));
    QDir(chosen).removeRecursively();
    for (bool cancel : {true, false}) {
        // Removed before each round, so the bitmaps counted in the chooser come from this round
        // and not from the one before.
        QDir(ProgramFile(QStringLiteral("FIGO"))).removeRecursively();
        TFrmPrintViewBase view(m_Main.get());
        view.OnPrint = [] {};
        view.SetReportSource(&doc, &renderer, false, 4, true, 10, 0, 3000, 0);
        // Stays at -1 if the file dialog is never asked for, which keeps that failure apart from
        // "asked, but no bitmap yet".
        int bitmapsBeforeDialog = -1;
        // Runs at the moment the export asks for a file, so it can count the bitmaps that exist by
        // then. An empty return means cancelled. Of the path returned, just the folder is used:
        // the PDF goes there as FIGO4714.pdf, not as whatever.pdf.
        SetSaveFileChooser([&](QWidget*, const QString&, const QString& filter) {
            EXPECT_EQ(filter, QStringLiteral("|*.pdf"));
            bitmapsBeforeDialog = 0;
            for (int i = 0; i < 5; ++i)
                bitmapsBeforeDialog +=
                    QFile::exists(ProgramFile(QStringLiteral("FIGO/FIGO4714_%1.bmp").arg(i)));
            return cancel ? QString() : chosen + QStringLiteral("/whatever.pdf");
        });
        // The file dialog may leave another working folder behind.
        const QString working = QDir::currentPath();
        // From here on a relative path would lead to the temporary folder, so the export must
        // build its paths from the program folder for the bitmaps to be found.
        QDir::setCurrent(QDir::tempPath());
        view.sbnPrintClick();
        ASSERT_TRUE(PumpUntil([&] { return !view.Exporting(); }, 60000));
        QDir::setCurrent(working);
        EXPECT_EQ(bitmapsBeforeDialog, 5) << cancel;
        EXPECT_EQ(view.CurPage(), 5);
        EXPECT_TRUE(Notices().empty()) << "no HIS record: nothing uploaded";
        if (cancel) {
            EXPECT_FALSE(QFile::exists(QDir(chosen).filePath(QStringLiteral("FIGO4714.pdf"))));
        } else {
            EXPECT_EQ(PdfPages(QDir(chosen).filePath(QStringLiteral("FIGO4714.pdf"))), 5);
            EXPECT_FALSE(QFile::exists(QDir(chosen).filePath(QStringLiteral("whatever.pdf"))));
        }
    }
}

}  // namespace

namespace {

// The shipped report templates in the program folder.
void InstallReportTemplates() {
    const QDir folder(ClientTestFolder());
    QDir().mkpath(folder.filePath(QStringLiteral("fr3")));
    for (const QString& name : QDir(QStringLiteral(KV_SOURCE_DIR "/resources/fr3")).entryList(QDir::Files)) {
        // QFile::copy does not overwrite, so an older template has to go first or it would stay in
        // use.
        QFile::remove(folder.filePath(QStringLiteral("fr3/") + name));
        QFile::copy(QStringLiteral(KV_SOURCE_DIR "/resources/fr3/") + name, folder.filePath(QStringLiteral("fr3/") + name));
    }
}

// minutes of a steady trace with a 10-bpm wave on every FHR channel.
void FillTrace(TBedDocument& doc, int minutes, int channels) {
    // 75 samples make a minute, so 40 minutes are 3000 samples.
    const int samples = minutes * 75;
    for (int i = 0; i < samples; ++i) {
        for (int c = 0; c < channels; ++c)
            doc.Channels().SetPoint(kChannelFhr1 + c, i, static_cast<std::uint8_t>(140 - 10 * c + (i / 8 % 2 ? 5 : -5)));
        doc.Channels().SetPoint(kChannelToco, i, 20);
    }
    // The position tells the document how far the trace reaches, and the count how many FHR
    // channels to report.
    doc.SetDocWritePos(samples);
    doc.SetFhrCount(channels);
}

// Changes one field of the record that FillHisRecord made. A value set here, 0 included, counts as
// set, unlike a field that was never written.
void SetDocumentInt(TBedDocument& doc, const char* field, int value) {
    doc.CdsDocument()->Edit();
    doc.CdsDocument()->FieldByName(QString::fromLatin1(field))->SetAsInteger(value);
    doc.CdsDocument()->Post();
}

}  // namespace

TEST_F(ReportOutput, ReportWindowPrintsAHisRecordAndUploadsItsPages) {
    StartFtp();
    InstallReportTemplates();
    QTemporaryDir pdfs;
    TPdfSinkPrinter printer(pdfs.path(), 100);
    // The printer is a local object behind a program-wide pointer, so the pointer is cleared again
    // at the end of the test, before the object goes.
    SetReportPrinter(&printer);
    TBedDocument doc{nullptr, nullptr, nullptr};
    FillHisRecord(doc, QStringLiteral("4720"), QStringLiteral("王芳"), true, 0);
    FillTrace(doc, 40, 1);
    for (int i = 0; i < 8; ++i) QFile::remove(ProgramFile(QStringLiteral("Doc/4720_%1.bmp").arg(i)));
    auto form = std::make_unique<TFrmPrintReportForm>(m_Main.get());
    form->SetBedDocument(&doc);
    form->show();
    std::int64_t now = 5000000;
    // The form's time stands still and moves when the test changes now, so the gap between two
    // clicks does not depend on how fast the machine is.
    form->SetClock([&now] { return now; });
    form->BitBtnSelAllClick();
    ASSERT_EQ(form->PageCount(), 6);
    form->sbnPrintClick();
    EXPECT_FALSE(form->sbnPrint->isEnabled()) << "disabled while the pass runs";
    ASSERT_TRUE(PumpUntil([&] { return Notices().size() == 1 && OpenLoadForm(); }, 60000))
        << BoxTexts().join("|").toStdString();
    // Each page is a print job of its own, so six pages make six jobs.
    EXPECT_EQ(printer.Jobs().size(), 6u);
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(QFile::exists(ProgramFile(QStringLiteral("Doc/4720_%1.bmp").arg(i)))) << i;
    EXPECT_EQ(PdfPages(QDir(m_ServerFolder).filePath(QStringLiteral("UpdateFile/FTP/4720.pdf"))), 6);
    EXPECT_EQ(Notices()[0][3], 2);
    form->close();
    EXPECT_TRUE(form->isVisible()) << "the window waits for the upload to end";
    ASSERT_TRUE(m_Peer.SendMessage(Answer(QStringLiteral("{\"code\":0}"))));
    ASSERT_TRUE(PumpUntil([&] { return !form->Printing(); }, 10000));
    EXPECT_EQ(PostStatus(doc), 1);
    EXPECT_EQ(doc.CdsDocument()->FieldByName(QStringLiteral("print_status"))->AsInteger(), 1);
    EXPECT_TRUE(form->sbnPrint->isEnabled());
    EXPECT_TRUE(BoxTexts().isEmpty()) << BoxTexts().join("|").toStdString();

    // Posted already: the warning, the pages, nothing sent.
    const size_t jobs = printer.Jobs().size();
    now += 1500;
    form->sbnPrintClick();
    ASSERT_TRUE(PumpUntil([&] { return !form->Printing(); }, 60000));
    EXPECT_EQ(printer.Jobs().size(), jobs + 6);
    EXPECT_EQ(Notices().size(), 1u);
    EXPECT_EQ(BoxTexts(), QList<QString>{QStringLiteral("His已有该档案信息，本次打印不上传至His")});
    SetReportPrinter(nullptr);
}

TEST_F(ReportOutput, ReportWindowAsksForTheResultOnlyWhereTheRecordIsAHisOne) {
    StartFtp();
    Configure(TClientConfig::GetInstance()->port, "ReportResult=1");
    InstallReportTemplates();
    QTemporaryDir pdfs;
    TPdfSinkPrinter printer(pdfs.path(), 100);
    SetReportPrinter(&printer);
    TBedDocument doc{nullptr, nullptr, nullptr};
    FillHisRecord(doc, QStringLiteral("4721"), QStringLiteral("a"), false, 0);
    // IsHis was left unset by FillHisRecord; this makes it an explicit 0.
    SetDocumentInt(doc, "IsHis", 0);
    FillTrace(doc, 10, 1);
    auto form = std::make_unique<TFrmPrintReportForm>(m_Main.get());
    form->SetBedDocument(&doc);
    form->show();
    std::int64_t now = 5000000;
    form->SetClock([&now] { return now; });
    form->sbnPrintClick();
    ASSERT_TRUE(PumpUntil([&] { return Notices().size() == 1 && OpenLoadForm(); }, 60000));
    EXPECT_EQ(TClientBaseForm::FirstOpenForm<TReportResultForm>(), nullptr) << "IsHis 0: print all asks nothing";
    // Closing without an answer leaves post_status at 0, so the next print is not turned away as
    // already posted.
    OpenLoadForm()->close();
    ASSERT_TRUE(PumpUntil([&] { return !form->Printing(); }, 10000));
    now += 2000;
    // Unlike print all, this button does ask for the result on the same record. The text must then
    // show up both at the end of the second notice and on the printed page.
    form->sbnPrintThisClick();
    TReportResultForm* result = nullptr;
    ASSERT_TRUE(PumpUntil(
        [&] { return (result = TClientBaseForm::FirstOpenForm<TReportResultForm>()) && result->isVisible(); },
        10000));
    result->Edit1->setText(QStringLiteral("正常"));
    result->Button1->click();
    ASSERT_TRUE(PumpUntil([&] { return Notices().size() == 2 && OpenLoadForm(); }, 60000));
    EXPECT_TRUE(NoticeText(Notices()[1]).endsWith(QStringLiteral("&正常")));
    QProcess text;
    // The "-" makes pdftotext write to standard output, where the test reads the text of the last
    // job.
    text.start(QStringLiteral("pdftotext"), {printer.Jobs().back().File, QStringLiteral("-")});
    text.waitForFinished(60000);
    EXPECT_TRUE(QString::fromUtf8(text.readAllStandardOutput()).contains(QStringLiteral("检查结果：正常")));
    OpenLoadForm()->close();
    ASSERT_TRUE(PumpUntil([&] { return !form->Printing(); }, 10000));
    SetReportPrinter(nullptr);
}

namespace {

// An unattended pass as the archive runs it: the form freed when it ends.
// The window thread's turns while it runs: their count and the longest gap.
struct TUnattendedPass {
    bool Finished = false;
    // Tells a pass that ended inside the call, as for a posted record, from one that went on in
    // the event loop.
    bool FinishedOnReturn = false;
    bool Freed = false;
    int Turns = 0;
    // A long gap means the window thread was held up for that time by one piece of work.
    qint64 LongestGapMs = 0;
};

TUnattendedPass RunUnattended(QWidget* owner, TBedDocument& doc) {
    TUnattendedPass pass;
    // A QPointer turns null when the form is destroyed, and that is how the end of the form is
    // noticed below.
    QPointer<TFrmPrintReportForm> form = new TFrmPrintReportForm(owner);
    form->SetBedDocument(&doc);
    QElapsedTimer gap;
    QTimer turn;
    // An interval of 0 fires each time the event loop comes round, so the timer counts how often
    // the window thread gets its turn.
    turn.setInterval(0);
    QObject::connect(&turn, &QTimer::timeout, [&] {
        // Turns after the end do not count, so freeing the form cannot raise the number.
        if (pass.Finished) return;
        ++pass.Turns;
        // restart() returns the time since the last turn and starts the next measurement in one
        // step.
        pass.LongestGapMs = std::max(pass.LongestGapMs, gap.restart());
    });
    gap.start();
    turn.start();
    QPointer<TFrmPrintReportForm> made = form;
    // The callback writes to the local pass, so this function must not return while the form can
    // still call it; the wait below sees to that.
    form->AutoPrintAndUpload([&pass, made] {
        pass.Finished = true;
        if (made) {
            made->close();
            // Deleted later and not at once, because the callback is called from the form's own
            // code, which still has to return.
            made->deleteLater();
        }
    });
    pass.FinishedOnReturn = pass.Finished;
    // The archive runs in the application's loop, which frees deleteLater's objects.
    pass.Freed = PumpUntil(
        [&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return pass.Finished && !form;
        },
        60000);
    return pass;
}

}  // namespace

TEST_F(ReportOutput, UnattendedReportOfACloudTwinUploadsEveryPageWithoutWaiting) {
    StartFtp();
    InstallReportTemplates();
    TBedDocument doc{nullptr, nullptr, nullptr};
    // post_status 2, the mark of a failed upload, does not stop a new one; 1 does, as the second
    // pass below shows.
    FillHisRecord(doc, QStringLiteral("4722"), QStringLiteral("a"), false, 2);
    SetDocumentInt(doc, "IsCloud", 1);
    FillTrace(doc, 25, 2);
    for (int i = 0; i < 8; ++i) QFile::remove(ProgramFile(QStringLiteral("Doc/4722_%1.bmp").arg(i)));
    const TUnattendedPass pass = RunUnattended(m_Main.get(), doc);
    ASSERT_TRUE(pass.Freed) << "the pass ends and its form is freed";
    EXPECT_FALSE(pass.FinishedOnReturn) << "the pass runs on after the call";
    // 4 trace pages and a page a fetus, each a turn of its own, then the
    // PDF and its transfer on a worker.
    EXPECT_GE(pass.Turns, 6) << "the window thread turns while the report is made";
    EXPECT_LT(pass.LongestGapMs, 5000);
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(QFile::exists(ProgramFile(QStringLiteral("Doc/4722_%1.bmp").arg(i)))) << i;
    EXPECT_FALSE(QFile::exists(ProgramFile(QStringLiteral("Doc/4722_6.bmp"))));
    EXPECT_EQ(PdfPages(QDir(m_ServerFolder).filePath(QStringLiteral("UpdateFile/FTP/4722.pdf"))), 6);
    // The notice may reach the server a little after the pass has ended on the client, so it is
    // waited for separately.
    ASSERT_TRUE(PumpUntil([&] { return Notices().size() == 1; }, 10000));
    EXPECT_EQ(Notices()[0][3], 1);
    EXPECT_EQ(OpenLoadForm(), nullptr);
    EXPECT_EQ(doc.CdsDocument()->FieldByName(QStringLiteral("print_status"))->AsInteger(), 1);
    EXPECT_TRUE(BoxTexts().isEmpty()) << BoxTexts().join("|").toStdString();
    // Posted: nothing at all, and the pass ends at once.
    SetDocumentInt(doc, "post_status", 1);
    // Put back to 0, so that the check after the second pass can show that a skipped report leaves
    // the print mark alone.
    SetDocumentInt(doc, "print_status", 0);
    const TUnattendedPass posted = RunUnattended(m_Main.get(), doc);
    EXPECT_TRUE(posted.FinishedOnReturn);
    EXPECT_TRUE(posted.Freed);
    EXPECT_EQ(doc.CdsDocument()->FieldByName(QStringLiteral("print_status"))->AsInteger(), 0);
    EXPECT_EQ(Notices().size(), 1u);
}

TEST_F(ReportOutput, UnattendedReportThatCannotStoreItsPagesEndsItsPassWithALogLine) {
    StartFtp();
    InstallReportTemplates();
    TBedDocument doc{nullptr, nullptr, nullptr};
    FillHisRecord(doc, QStringLiteral("4723"), QStringLiteral("a"), false, 0);
    SetDocumentInt(doc, "IsCloud", 1);
    FillTrace(doc, 10, 1);
    // A folder where the first page bitmap goes: it cannot be written.
    QFile::remove(ProgramFile(QStringLiteral("Doc/4723_0.bmp")));
    ASSERT_TRUE(QDir().mkpath(ProgramFile(QStringLiteral("Doc/4723_0.bmp"))));
    fwtest::TLogCapture log;
    const TUnattendedPass pass = RunUnattended(m_Main.get(), doc);
    EXPECT_EQ(log.Count("AutoPrintAndUpload the report is not finished: the page bitmap cannot be written"), 1)
        << log.Text();
    // Done before the assertion, which would leave the test early and keep the folder in the way
    // of later runs.
    QDir(ProgramFile(QStringLiteral("Doc/4723_0.bmp"))).removeRecursively();
    ASSERT_TRUE(pass.Freed);
    // The condition is never true, so this just lets events run for 300 ms; a notice sent late
    // would then be seen by the next check.
    PumpUntil([] { return false; }, 300);
    EXPECT_TRUE(Notices().empty());
    EXPECT_EQ(doc.CdsDocument()->FieldByName(QStringLiteral("print_status"))->AsInteger(), 0);
    EXPECT_TRUE(BoxTexts().isEmpty()) << "nobody is there to read a box";
}
