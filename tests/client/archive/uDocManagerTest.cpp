// The archive window on replies of the test, offscreen: the list texts and
// the requests' texts, the record's ranges and channels, replay, drag, the
// value line and the report the server asks for.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableView>
#include <QPointer>
#include <QTest>
#include <functional>
#include <memory>
#include <vector>

#include "uArchiveTestSupport.h"
#include "uBedDocument.h"
#include "uBedDocumentForm.h"
#include "uChartWidgets.h"
#include "uDocSearch.h"
#include "uClientFormRegistry.h"
#include "uClientTestSupport.h"
#include "uDataSetTableModel.h"
#include "uDocListTexts.h"
#include "uDocManager.h"
#include "uDocRequests.h"
#include "uClientConfig.h"
#include "uColor.h"
#include "uDrawAnalgesia.h"
#include "uDrawDocument.h"
#include "uSampleChannels.h"

using namespace archivetest;

namespace {

// Reads two bytes per character, the low one first, and ignores an odd byte at the end. The casts
// keep bytes from 0x80 up from turning negative: 张 is U+5F20 and arrives as 20 5F.
QString Utf16Text(const QByteArray& bytes, int from) {
    QString text;
    for (int i = from; i + 1 < bytes.size(); i += 2)
        text += QChar(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                            (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    return text;
}

}  // namespace

// ---- texts ----

TEST(DocListTexts, DurationGestationAndAge) {
    const TDurationWords words;
    // No points give a plain "0" without a unit. 4500 points at 0.8 seconds are 3600 seconds, and
    // parts that are zero are left out, so one hour stands alone.
    EXPECT_EQ(MonitorDotsText(0, words), "0");
    EXPECT_EQ(MonitorDotsText(4500, words), "1小时");
    // DurationText takes seconds, not points: 3930 = 3600 + 5 * 60 + 30.
    EXPECT_EQ(DurationText(3930, words), "1小时5分钟30秒");
    EXPECT_EQ(DurationText(59, words), "59秒");
    const TDateTime start = EncodeDateTime(2026, 3, 4, 10, 0, 0);
    // The list and the information text differ at the edges: 280 days, or 40 weeks, is "40" in one
    // and "40+0" in the other, and 3 days "+3" against "0+3". No days are blank in both, while 365
    // days are 52+1 in the list and blank in the information.
    struct {
        int Days;
        const char* List;
        const char* Info;
    } gestation[] = {{268, "38+2", "38+2"}, {280, "40", "40+0"}, {283, "40+3", "40+3"}, {3, "+3", "0+3"},
                     {1, "+1", "0+1"},       {0, "", ""},         {365, "52+1", ""}};
    for (const auto& g : gestation) {
        SCOPED_TRACE(g.Days);
        // A TDateTime counts days, so subtracting the number gives the date of the last menses
        // directly.
        EXPECT_EQ(GestationListText(start - g.Days, start), QString::fromUtf8(g.List));
        EXPECT_EQ(GestationInfoText(start - g.Days, start), QString::fromUtf8(g.Info));
    }
    // An age a hair below a birthday, 30.995 years, counts as 31, while 30.5 stays 30. Half a year
    // and 100 years both give a blank.
    EXPECT_EQ(AgeText(start - 30.995 * 365.25, start), "31");
    EXPECT_EQ(AgeText(start - 30.5 * 365.25, start), "30");
    EXPECT_EQ(AgeText(start - 0.5 * 365.25, start), "");
    EXPECT_EQ(AgeText(start - 100 * 365.25, start), "");
    EXPECT_EQ(PaperSpeedText(2), "2cm/min");
}

TEST(DocRequests, TextsOnTheWire) {
    EXPECT_EQ(PatientRecordsCondition("12"), "a.p_id like '12'");
    EXPECT_EQ(PatientRecordsCondition("-1"), "a.p_id like '-1'");
    // A "%" in a record number is passed on and stays a wildcard, unlike the patient's condition,
    // which adds none. A quote in a text, as below, is doubled.
    EXPECT_EQ(RecordNumberCondition("2026%"), "doc_id like '2026%'");
    EXPECT_EQ(RecentPatientsOrdering(), "order by p_id = '1000' desc, last_time desc");
    EXPECT_EQ(LastTimeBetweenCondition("2026-03-01", "2026-03-04"),
              "last_time between '2026-03-01' and '2026-03-04'");
    EXPECT_EQ(ContainsCondition("name", "O'Neil _ %"), "name like '%O''Neil _ %%'");
    const QByteArray document = DocumentRequest(TDocSearchMode::PatientId, QStringLiteral("张"));
    // Four bytes of header and two for the single character.
    ASSERT_EQ(document.size(), 6);
    EXPECT_EQ(document.left(4), QByteArray("\x02\x04\x01\x04", 4));
    EXPECT_EQ(Utf16Text(document, 4), "张");
    EXPECT_EQ(PatientRequest(TDocSearchMode::Recent, "x").left(4), QByteArray("\x02\x04\x04\x08", 4));
    // Three bytes of header, one fewer than the list requests have, then ten characters of two
    // bytes.
    EXPECT_EQ(CountRequest("2026-03-04").size(), 3 + 20);
    // The key follows the table number with its low byte first, then two zero bytes. The length is
    // given because a literal with zeros in it would otherwise end at the first one.
    EXPECT_EQ(RecordTableRequest(12, 0x01020304), QByteArray("\x02\x04\x03\x0c\x04\x03\x02\x01\x00\x00", 10));
}

// ---- the window on replies of the test ----

class DocManagerOffline : public ::testing::Test {
protected:
    void SetUp() override {
        m_Form = std::make_unique<TFrmDocManager>(nullptr);
        m_Form->resize(1280, 900);
        // The form is really shown, if offscreen, because the tests ask isVisible of its parts,
        // which is false below a hidden parent.
        m_Form->show();
        m_Form->SetClock([this] { return m_Now; });
    }
    void Reply(const TBytes& bytes) {
        // Enters where a server message would, so the tests run the form's own unpacking and
        // dispatch without a connection.
        m_Form->ProcessServerReply(bytes.data(), static_cast<int>(bytes.size()));
    }
    // A record list of one record, its data blocks of n points loaded.
    void LoadRecord(const QString& docId, int points, std::uint8_t fhr = 140, std::uint8_t toco = 20) {
        // The replies come in the order of a real load: the list that makes the record current,
        // its own row, then the data. Data for a record that is not the current one would not
        // reach the channels.
        Reply(Packed({2, 4, 1}, *RecordList({{docId, "1001", "张三", points, EncodeDateTime(2026, 3, 4, 10)}})));
        auto document = ParamTable({{"doc_id", ftString}, {"monitor_dots", ftInteger}, {"times", ftInteger}},
                                   {{docId, points, 1}});
        Reply(Packed({2, 4, 3, 11}, *document));
        Reply(Packed({2, 4, 3, 12},
                     *DataBlocks(docId, QByteArray(points, static_cast<char>(fhr)),
                                 QByteArray(points, static_cast<char>(toco)))));
        // The points are not all there when Reply returns, so their count is awaited. If this
        // fails, only LoadRecord is left and the calling test goes on with its checks.
        ASSERT_TRUE(PumpUntil([&] { return m_Form->Document()->DocWritePos() == points; }, 5000));
        QCoreApplication::processEvents();  // the end-of-loading message
    }
    // Declared before the form and so destroyed after it: the form's clock reads this value until
    // the form is gone.
    std::int64_t m_Now = 1000;
    std::unique_ptr<TFrmDocManager> m_Form;
};

TEST_F(DocManagerOffline, EndOfLoadingSetsTheRangeFromThePointCount) {
    LoadRecord("71", 100);
    // A short record gets its full point count as the range, and a long one ends 150 earlier: 1000
    // - 150 = 850. Both scroll bars follow the same rule.
    EXPECT_EQ(m_Form->ScrollBar1->maximum(), 100);
    LoadRecord("72", 1000);
    EXPECT_EQ(m_Form->ScrollBar1->maximum(), 850);
    EXPECT_EQ(m_Form->ScrollBar2->maximum(), 850);
    // No analgesia data: the analgesia tab goes and the CTG tab is shown.
    EXPECT_FALSE(m_Form->RzPageControl1->isTabVisible(m_Form->RzPageControl1->indexOf(m_Form->TabSheetAnalgesia)));
    EXPECT_EQ(m_Form->RzPageControl1->currentWidget(), m_Form->TabSheetBed);
}

TEST_F(DocManagerOffline, AnalgesiaRecordShowsItsThreeChannelsOnItsTab) {
    const QString docId = QStringLiteral("81");
    const int points = 600;
    Reply(Packed({2, 4, 1}, *RecordList({{docId, "1001", "张三", points, EncodeDateTime(2026, 3, 4, 10)}})));
    Reply(Packed({2, 4, 3, 11}, *ParamTable({{"doc_id", ftString}, {"monitor_dots", ftInteger}, {"times", ftInteger}},
                                            {{docId, points, 1}})));
    // The first channel at 25 up to point 54 and at 75 from 55; the others at 45 and 85.
    QByteArray hand(points, char(25));
    // The step at point 55 lets the test see which point a column shows once the chart has been
    // scrolled.
    for (int i = 55; i < points; ++i) hand[i] = char(75);
    // One row per channel, told apart by data_type. Types 13, 14 and 15 are the three traces of
    // the analgesia tab, top to bottom; their presence is what brings the tab up.
    Reply(Packed({2, 4, 3, 12},
                 *ParamTable({{"doc_id", ftString}, {"data_type", ftInteger}, {"order_no", ftInteger},
                              {"doc_data", ftBlob}},
                             {{docId, 1, 1, QByteArray(points, char(140))},
                              {docId, 4, 1, QByteArray(points, char(20))},
                              {docId, 5, 1, QByteArray(points, char(0))},
                              {docId, 13, 1, hand},
                              {docId, 14, 1, QByteArray(points, char(45))},
                              {docId, 15, 1, QByteArray(points, char(85))}})));
    ASSERT_TRUE(PumpUntil([&] { return m_Form->Document()->DocWritePos() == points; }, 5000));
    // The end of loading: the ranges from the point count, the analgesia tab shown.
    ASSERT_TRUE(PumpUntil([&] { return m_Form->ScrollBar2->maximum() == points - 150; }, 5000));
    ASSERT_TRUE(m_Form->RzPageControl1->isTabVisible(m_Form->RzPageControl1->indexOf(m_Form->TabSheetAnalgesia)));
    // The chart has to be in front before its canvas is read, so the tab is chosen and its
    // visibility awaited.
    m_Form->RzPageControl1->setCurrentWidget(m_Form->TabSheetAnalgesia);
    ASSERT_TRUE(PumpUntil([&] { return m_Form->ImageAnalgesia->isVisible(); }, 5000));
    TDrawAnalgesia* chart = m_Form->AnalgesiaDrawer();
    ASSERT_NE(chart, nullptr);
    const QColor trace = ColorFromTColor(TClientConfig::GetInstance()->ColorFhrLine1);
    // Computes where a value lies, with 100 at the top of its band and the bands 130 units apart,
    // and compares that pixel with the trace colour. The column counts from the left margin, so
    // the point shown there is the column plus the start position.
    auto shown = [&](int column, int band, int value) {
        const int y = static_cast<int>((100 - value) * chart->Scale() + TDrawAnalgesia::kTopMargin +
                                       130 * band * chart->Scale());
        return m_Form->ImageAnalgesia->Canvas().pixelColor(chart->LeftMargin() + column, y) == trace;
    };
    EXPECT_TRUE(shown(10, 0, 25));
    EXPECT_TRUE(shown(10, 1, 45));
    EXPECT_TRUE(shown(10, 2, 85));
    // Nothing may be drawn at the later level yet, or the check after scrolling would prove
    // nothing.
    EXPECT_FALSE(shown(10, 0, 75));
    // The scroll bar moves the trace: column 10 then shows point 60.
    m_Form->ScrollBar2->setValue(50);
    EXPECT_EQ(chart->StartPos(), 50);
    EXPECT_TRUE(shown(10, 0, 75));
    EXPECT_FALSE(shown(10, 0, 25));
    EXPECT_TRUE(shown(10, 2, 85));
}

TEST_F(DocManagerOffline, AnotherRecordsDataLeavesTheChannels) {
    LoadRecord("71", 300, 150);
    // A late reply for record 99 while 71 is the current one: longer and with other values, so a
    // single point taken over would show in the count or in the value.
    Reply(Packed({2, 4, 3, 12}, *DataBlocks("99", QByteArray(500, char(120)), QByteArray(500, char(5)))));
    EXPECT_EQ(m_Form->Document()->DocWritePos(), 300);
    EXPECT_EQ(m_Form->Document()->Channels().Point(kChannelFhr1, 10), 150);
    EXPECT_EQ(m_Form->Document()->CdsDocumentData()->RecordCount(), 3) << "the dataset takes the rows";
    // A reply that does not unpack is dropped; the list stays.
    const TBytes broken{2, 4, 1, 9, 9, 9, 9, 1, 2};
    Reply(broken);
    EXPECT_EQ(m_Form->CdsSearchDocument()->RecordCount(), 1);
}

TEST_F(DocManagerOffline, ValueLineReadsOnlyInsideTheRecord) {
    // 255 and 120 lie outside what the line accepts as a heart rate and a UC value, so dashes
    // appear although the points exist.
    LoadRecord("71", 200, 255, 120);
    EXPECT_TRUE(m_Form->ValueLineText(10).startsWith("Fhr1:----，")) << m_Form->ValueLineText(10).toStdString();
    EXPECT_TRUE(m_Form->ValueLineText(10).endsWith("，UC:----"));
    const QString none = "Fhr1:----，Fhr2:----，Fhr3:----，UC:----";
    // Two limits apply. Position 201 fails against monitor_dots, which is 200; position 200 passes
    // that test but has no point, as the points run from 0 to 199.
    EXPECT_EQ(m_Form->ValueLineText(201), none) << "beyond monitor_dots";
    EXPECT_EQ(m_Form->ValueLineText(200), none) << "past the last point, inside monitor_dots";
    LoadRecord("72", 200, 133, 44);
    EXPECT_TRUE(m_Form->ValueLineText(199).startsWith("Fhr1:133，"));
    EXPECT_TRUE(m_Form->ValueLineText(199).endsWith("，UC:44"));
    // The line: shown at the margin, following the mouse, hidden with the tools.
    m_Form->popShowFhrUcNumClick();
    EXPECT_TRUE(m_Form->pnlPosLine->isVisible());
    EXPECT_TRUE(m_Form->ValueLineTracking());
    // A mouse position left of the chart's margin is held at the margin, so the line cannot leave
    // the drawing.
    m_Form->TrackValueLine(-50);
    EXPECT_EQ(m_Form->pnlPosLine->x() - m_Form->ImageCTG->x(), m_Form->ValueLineMargin());
    // A click on the line ends the following and hides its text but leaves the line in place;
    // hiding the tools then removes the line itself.
    m_Form->pnlPosLineClick();
    EXPECT_FALSE(m_Form->ValueLineTracking());
    EXPECT_FALSE(m_Form->lbImageCTGPos->isVisible());
    m_Form->HideAnalysisTools();
    EXPECT_FALSE(m_Form->pnlPosLine->isVisible());
}

TEST_F(DocManagerOffline, ValueLineOfAFullRecordStopsAtItsLastPoint) {
    // The largest record the channels can hold: 216000 points at 0.8 seconds are 48 hours. Its
    // last valid index is one below, and reading at the count itself would run past the channels.
    LoadRecord("73", kDocMaxPoints, 128, 33);
    EXPECT_TRUE(m_Form->ValueLineText(kDocMaxPoints - 1).startsWith("Fhr1:128，"));
    // monitor_dots (216000) admits the sample; the channels end before it.
    EXPECT_EQ(m_Form->ValueLineText(kDocMaxPoints), "Fhr1:----，Fhr2:----，Fhr3:----，UC:----");
}

TEST_F(DocManagerOffline, ReplayStepsAndStopsAtBothEnds) {
    LoadRecord("71", 1000);
    ASSERT_EQ(m_Form->ScrollBar1->maximum(), 850);
    // Play at the end stops at once with only the replay button.
    m_Form->ScrollBar1->setValue(850);
    m_Form->m_Button_PlayClick();
    // While one direction runs, the button for the other is disabled.
    EXPECT_FALSE(m_Form->Button_replay->isEnabled());
    // The timer's handler is called directly, so one step is taken without waiting for real time.
    m_Form->CTGTimerTimer();
    EXPECT_FALSE(m_Form->CTGTimer->isActive());
    EXPECT_FALSE(m_Form->m_Button_Play->isEnabled());
    EXPECT_TRUE(m_Form->Button_replay->isEnabled());
    // Replay at 0 stops at once with only the play button.
    m_Form->ScrollBar1->setValue(0);
    m_Form->Button_replayClick();
    m_Form->CTGTimerTimer();
    EXPECT_FALSE(m_Form->CTGTimer->isActive());
    EXPECT_TRUE(m_Form->m_Button_Play->isEnabled());
    EXPECT_FALSE(m_Form->Button_replay->isEnabled());
    EXPECT_EQ(m_Form->m_Button_Play->text(), "播放");
    // The three speeds, forward.
    for (int step : {5, 10, 30}) {
        // Each click moves on to the next speed, so the steps 5, 10 and 30 come in this order and
        // the last one stays in force for the rest of the test.
        m_Form->m_Button_PlaySpeedClick();
        EXPECT_EQ(m_Form->ReplayStep(), step);
        m_Form->ScrollBar1->setValue(100);
        m_Form->m_Button_PlayClick();
        m_Form->CTGTimerTimer();
        EXPECT_EQ(m_Form->ScrollBar1->value(), 100 + step);
        // The drawing must start where the scroll bar stands; a step that moved only one of them
        // would fail here.
        EXPECT_EQ(m_Form->Drawer()->GetStartPos(), 100 + step);
        // A second click pauses the playing, so that the click in the next round starts it again.
        m_Form->m_Button_PlayClick();
    }
    EXPECT_EQ(m_Form->m_Button_PlaySpeed->text(), "3速速度");
    // Backwards to the start: the step is clamped and the replay stops there.
    m_Form->ScrollBar1->setValue(20);
    m_Form->Button_replayClick();
    m_Form->CTGTimerTimer();
    // The step is still 30, and 20 - 30 would be below the start, so the position is held at 0.
    EXPECT_EQ(m_Form->ScrollBar1->value(), 0);
    EXPECT_FALSE(m_Form->CTGTimer->isActive());
    // Forward to the end.
    m_Form->ScrollBar1->setValue(840);
    m_Form->m_Button_PlayClick();
    m_Form->CTGTimerTimer();
    // 840 + 30 = 870 is beyond the range and is held at its end, 850. The replay stops there in
    // the same tick.
    EXPECT_EQ(m_Form->ScrollBar1->value(), 850);
    EXPECT_FALSE(m_Form->CTGTimer->isActive());
    EXPECT_TRUE(m_Form->Button_replay->isEnabled());
}

TEST_F(DocManagerOffline, DragMovesOnlyAfter100msAnd10px) {
    LoadRecord("71", 3000);
    m_Form->ScrollBar1->setValue(500);
    QWidget* chart = m_Form->ImageCTG;
    const QPoint start(400, 100);
    QTest::mousePress(chart, Qt::LeftButton, {}, start);
    m_Now += 50;
    // 40 pixels would be far enough, but only 50 ms have passed since the press.
    QTest::mouseMove(chart, start - QPoint(40, 0));
    EXPECT_EQ(m_Form->ScrollBar1->value(), 500) << "under 100 ms";
    m_Now += 100;
    QTest::mouseMove(chart, start - QPoint(8, 0));
    EXPECT_EQ(m_Form->ScrollBar1->value(), 500) << "under 10 px";
    QTest::mouseMove(chart, start - QPoint(30, 0));
    // Measured from the press, 30 pixels to the left add 30 positions. The moves ignored before
    // have not shifted the starting point: counted from the 8-pixel one the result would be 522.
    EXPECT_EQ(m_Form->ScrollBar1->value(), 530) << "to the left advances";
    m_Now += 10;
    QTest::mouseRelease(chart, Qt::LeftButton, {}, start - QPoint(50, 0));
    // The release takes the remaining 20 pixels, from 30 to 50, though only 10 ms have passed
    // since the last step.
    EXPECT_EQ(m_Form->ScrollBar1->value(), 550) << "the release's step";
    QTest::mousePress(chart, Qt::LeftButton, {}, start);
    QTest::mouseRelease(chart, Qt::LeftButton, {}, start + QPoint(5, 0));
    // A press and release 5 pixels apart without time between them is a click and leaves the
    // position alone.
    EXPECT_EQ(m_Form->ScrollBar1->value(), 550);
}

// ---- the report the server asks for ----

namespace {

struct TReportSeen {
    int Made = 0;
    int Printed = 0;
    // The -1 marks a value that was never written, so a table without rows reads differently from
    // a pass that did not run.
    int DataRows = -1, PatientRows = -1, DocumentRows = -1, EventRows = -1;
    int Points = -1;
    int Fhr = -1;
    bool Hold = false;                  // the pass runs on until Held is called
    IBedDocumentForm::TEvent Held;
    // A QPointer turns null when its widget is deleted, which is how the tests see that a form has
    // been freed.
    std::vector<QPointer<QWidget>> Forms;
};
// Global because the factories and the report double both write to it; the tests that use it reset
// it first.
TReportSeen g_Report;

class TReportDouble : public QWidget, public IBedDocumentForm {
public:
    void SetBedDocument(TBedDocument* doc) override { m_Doc = doc; }
    int ShowModal() override { return 0; }
    void AutoPrintAndUpload(TEvent finished) override {
        ++g_Report.Printed;
        // Everything is read before finished runs, since the end of the pass allows the record to
        // be freed.
        g_Report.DataRows = m_Doc->CdsDocumentData()->RecordCount();
        g_Report.PatientRows = m_Doc->CdsPatient()->RecordCount();
        g_Report.DocumentRows = m_Doc->CdsDocument()->RecordCount();
        g_Report.EventRows = m_Doc->CdsDocumentAnalyseEvent()->RecordCount();
        g_Report.Points = m_Doc->DocWritePos();
        g_Report.Fhr = m_Doc->Channels().Point(kChannelFhr1, 5);
        if (g_Report.Hold)
            g_Report.Held = std::move(finished);
        else
            finished();
    }

private:
    TBedDocument* m_Doc = nullptr;
};

// done, the deleteLater's objects freed first as the application's loop does.
template <typename F>
std::function<bool()> FreedAnd(F done) {
    // Deferred deletions are not carried out by merely processing events outside a running loop,
    // so they are sent here before the condition is looked at, on each poll.
    return [done] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return done();
    };
}

// Builds the server's message: two command bytes, four lengths, then the four streams. With
// lengths given, those go into the header in place of the true sizes, which makes messages whose
// header does not fit the body.
TBytes ReportRequest(int points, std::uint32_t* lengths = nullptr) {
    TBytes streams[4] = {
        Packed({}, *DataBlocks("81", QByteArray(points, char(137)), QByteArray(points, char(9)))),
        Packed({}, *ParamTable({{"p_id", ftString}, {"name", ftString}}, {{"1001", "张三"}})),
        Packed({}, *ParamTable({{"doc_id", ftString}, {"post_status", ftInteger}}, {{"81", 0}})),
        Packed({}, *ParamTable({{"doc_id", ftString}, {"doc_pos", ftInteger}}, {{"81", 10}, {"81", 20}})),
    };
    TBytes message(18, 0);
    message[0] = 1;
    message[1] = 118;
    for (int i = 0; i < 4; ++i) {
        const auto n = lengths ? lengths[i] : static_cast<std::uint32_t>(streams[i].size());
        for (int b = 0; b < 4; ++b) message[2 + 4 * i + b] = static_cast<std::uint8_t>(n >> (8 * b));
        message.insert(message.end(), streams[i].begin(), streams[i].end());
    }
    return message;
}

}  // namespace

TEST_F(DocManagerOffline, ReportRequestMakesOneBedDocumentForTheReportForm) {
    TClientFormRegistry::Register(QStringLiteral("TFrmPrintReportForm"), [](QWidget*, QWidget*) {
        ++g_Report.Made;
        auto* form = new TReportDouble;
        g_Report.Forms.emplace_back(form);
        return form;
    });
    g_Report = {};
    const TBytes good = ReportRequest(400);
    // Refused: too short, another command, lengths past the end or wrapping.
    TBytes shortOne(good.begin(), good.begin() + 17);
    TBytes otherCommand = good;
    otherCommand[1] = 117;
    TBytes pastEnd = good;
    pastEnd[2] = static_cast<std::uint8_t>(pastEnd[2] + 1);
    // In 32 bits 0xFFFFFFF0 + 0x20 comes to 0x10, a small sum that would seem to fit the message.
    // The lengths have to be checked so that such a wrap is caught.
    std::uint32_t wrapping[4] = {0xFFFFFFF0u, 0x20u, 0, 0};
    const TBytes wraps = ReportRequest(400, wrapping);
    for (const TBytes* bad : std::initializer_list<const TBytes*>{&shortOne, &otherCommand, &pastEnd, &wraps})
        m_Form->PrintRequestedReport(bad->data(), static_cast<int>(bad->size()));
    EXPECT_EQ(g_Report.Made, 0);
    m_Form->PrintRequestedReport(good.data(), static_cast<int>(good.size()));
    EXPECT_EQ(g_Report.Made, 1);
    EXPECT_EQ(g_Report.Printed, 1);
    EXPECT_EQ(g_Report.DataRows, 3);
    EXPECT_EQ(g_Report.PatientRows, 1);
    EXPECT_EQ(g_Report.DocumentRows, 1);
    EXPECT_EQ(g_Report.EventRows, 2);
    EXPECT_EQ(g_Report.Points, 400);
    EXPECT_EQ(g_Report.Fhr, 137);
    // The double ended its pass inside the call, so the window is already free for another
    // request.
    EXPECT_FALSE(m_Form->MakingRequestedReport());
    // The form is released by a deferred deletion, not during its own callback, so its end has to
    // be awaited.
    ASSERT_TRUE(PumpUntil(FreedAnd([] { return !g_Report.Forms[0]; }), 10000)) << "the form is freed after its pass";
    TClientFormRegistry::Unregister(QStringLiteral("TFrmPrintReportForm"));
    // Unregistered: nothing is made, no box.
    m_Form->PrintRequestedReport(good.data(), static_cast<int>(good.size()));
    EXPECT_EQ(g_Report.Made, 1);
}

TEST_F(DocManagerOffline, ReportRequestsWhileOneRunsWaitTheirTurn) {
    TClientFormRegistry::Register(QStringLiteral("TFrmPrintReportForm"), [](QWidget*, QWidget*) {
        ++g_Report.Made;
        auto* form = new TReportDouble;
        g_Report.Forms.emplace_back(form);
        return form;
    });
    g_Report = {};
    // Set after the reset, which would clear it. The double now keeps its callback, and the pass
    // runs until the test calls it.
    g_Report.Hold = true;
    const TBytes first = ReportRequest(400);
    const TBytes second = ReportRequest(300);
    m_Form->PrintRequestedReport(first.data(), static_cast<int>(first.size()));
    m_Form->PrintRequestedReport(second.data(), static_cast<int>(second.size()));
    EXPECT_EQ(g_Report.Made, 1);
    EXPECT_TRUE(m_Form->MakingRequestedReport());
    // The second request is kept with its bytes and makes no form yet, so two reports never run at
    // once.
    EXPECT_EQ(m_Form->WaitingReportRequests(), 1);
    PumpUntil([] { return false; }, 200);
    ASSERT_TRUE(g_Report.Forms[0]) << "the running pass keeps its form and record";
    EXPECT_EQ(g_Report.Made, 1);

    // Taken out before the call because ending this pass starts the next one, which stores its own
    // callback in Held. The later check that Held is filled then speaks for the second pass.
    auto firstDone = std::move(g_Report.Held);
    g_Report.Held = nullptr;
    firstDone();
    ASSERT_TRUE(PumpUntil(FreedAnd([] { return g_Report.Made == 2 && !g_Report.Forms[0]; }), 10000));
    // 300 points identify the second message; the first had 400.
    EXPECT_EQ(g_Report.Points, 300);
    EXPECT_TRUE(m_Form->MakingRequestedReport());
    EXPECT_EQ(m_Form->WaitingReportRequests(), 0);
    ASSERT_TRUE(g_Report.Held);
    g_Report.Held();
    ASSERT_TRUE(PumpUntil(FreedAnd([] { return !g_Report.Forms[1]; }), 10000));
    EXPECT_FALSE(m_Form->MakingRequestedReport());
    // Drops the callback of the finished pass, so the global does not carry it beyond the form it
    // belongs to.
    g_Report.Held = nullptr;
    TClientFormRegistry::Unregister(QStringLiteral("TFrmPrintReportForm"));
}
