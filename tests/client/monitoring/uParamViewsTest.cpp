// The multi-parameter record form, record manager and display settings of
// the real client window between the real server and the link proxy, which
// plays the multi-parameter records of the server ([2,10] and [2,11]).
#include <gtest/gtest.h>
#include <signal.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <memory>
#include <mutex>

#include "uChartWidgets.h"
#include "uClientDataSet.h"
#include "uClientFolder.h"
#include "uClientLinkProxy.h"
#include "uClientTestSupport.h"
#include "uDateTime.h"
#include "uDisplayConfig.h"
#include "uDrawParam.h"
#include "uFrmClientMain.h"
#include "uMessageBoxRecorder.h"
#include "uMessageBoxService.h"
#include "uMessageNumbers.h"
#include "uMonitorConfig.h"
#include "uParamConfig.h"
#include "uParamDocument.h"
#include "uParamForms.h"
#include "uDataSetTableModel.h"
#include "uParamInfo.h"
#include "uParamIntake.h"
#include "uParamManager.h"
#include "uParamMessages.h"
#include "uParamMonitorForm.h"
#include "uParamPanel.h"
#include "uParamPlacement.h"
#include "uWarnProcessor.h"
#include "uServerProgram.h"
#include "uShownTexts.h"
#include "uSysUser.h"
#include "uTestDatabase.h"

using kvtest::TClientLinkProxy;
using TBytes = TClientLinkProxy::TBytes;

namespace {

// A param_document table of one row (none when docId is empty).
std::unique_ptr<TClientDataSet> ViewsRecordTable(const QString& docId, const QString& pId,
                                                 const QString& name = QStringLiteral("李娜")) {
    // The values follow the order of the columns listed below, so a new column needs a value at
    // the same position here.
    std::vector<std::vector<QVariant>> rows;
    if (!docId.isEmpty())
        rows.push_back({docId, pId, 1, 0, QStringLiteral("2"), QStringLiteral("12"), name,
                        QStringLiteral("Z88"), 29, QStringLiteral("M7"), QString(),
                        EncodeDateTime(2026, 3, 4, 11, 31, 27), 3725});
    return ParamTable({{"doc_id", ftString},
                       {"p_id", ftString},
                       {"times", ftInteger},
                       {"deleted", ftInteger},
                       {"net_id", ftString},
                       {"bed_no", ftString},
                       {"name", ftString},
                       {"inpatient_id", ftString},
                       {"age", ftInteger},
                       {"outpatient_id", ftString},
                       {"comment", ftString},
                       {"start_time", ftDateTime},
                       {"monitor_dots", ftInteger}},
                      rows);
}

TBytes ViewsPacked(TBytes head, const TClientDataSet& table) {
    // The five bytes of this reply's own head are cut off, so a head of another length can take
    // their place: {2, 10, 0, 0} has four bytes and {2, 10, 1, 102, 0} has five.
    const TBytes reply = ParamTableReply(0, 0, table);  // [2,11,1,0,0] + stream
    head.insert(head.end(), reply.begin() + 5, reply.end());
    return head;
}

// Besides writing the picture this is a check: the calling test fails if ControlsShowingTheirNames
// reports a control of the widget.
void SaveMonitoringShot(QWidget& widget, const QString& name) {
    const QString folder = QStringLiteral(KV_BUILD_DIR "/screenshots/monitoring");
    QDir().mkpath(folder);
    widget.grab().save(QDir(folder).filePath(name + QStringLiteral(".png")));
    EXPECT_TRUE(kvtest::ControlsShowingTheirNames(widget).isEmpty())
        << name.toStdString() << ": "
        << kvtest::ControlsShowingTheirNames(widget).join(QLatin1Char(' ')).toStdString();
}

// Typed as an input method commits Chinese text.
void TypeText(QWidget* edit, const QString& text) {
    QInputMethodEvent commit;
    commit.setCommitString(text);
    // sendEvent delivers the event before it returns, so a test can read the text right after
    // typing.
    QApplication::sendEvent(edit, &commit);
}

// Compares a prefix: further bytes of the request are ignored and a shorter request does not
// match. {2, 11, 3} therefore matches the requests for both ids, 104 and 105.
bool IsRequest(const TBytes& r, std::initializer_list<int> head) {
    if (r.size() < head.size()) return false;
    size_t i = 0;
    for (int b : head)
        if (r[i++] != b) return false;
    return true;
}

// Counts over the whole list it is given, so the expectations are totals for the test so far and
// not since the last step. A short head adds up several kinds: {2, 11} counts the live-bed
// requests of every kind.
int CountRequests(const std::vector<TBytes>& all, std::initializer_list<int> head) {
    int n = 0;
    for (const TBytes& r : all) n += IsRequest(r, head) ? 1 : 0;
    return n;
}

}  // namespace

// The real window, logged in, with a proxy whose answers each test chooses. A request leaves the
// client, the proxy hands it to the test's script, and the returned messages come back as if the
// server had sent them. Since the client lives on the test's thread, every wait for it has to pump
// events; a blocking wait would stop the very thing waited for.
class ParamViews : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterParamForms();
        m_Db = std::make_unique<kvtest::ScratchDatabase>("paramviews");
        m_Server = std::make_unique<kvsrv::TServerProgram>("paramviews");
        m_Server->WriteConfig(kvsrv::TServerProgram::ForDatabase(m_Db->Name()));
        ASSERT_GT(m_Server->Start(), 0);
        ASSERT_TRUE(m_Server->WaitListening()) << m_Server->LogText();
        m_Proxy = std::make_unique<TClientLinkProxy>("127.0.0.1", m_Server->Settings().ClientPort);
        // The proxy keeps this one script, which passes requests on to m_Script, so a test can
        // change the answers while the link is up. The lock is held while the test's script runs,
        // so that script must not call SetScript: the mutex is not recursive.
        m_Proxy->SetScript([this](const TBytes& request) {
            std::lock_guard<std::mutex> guard(m_ScriptLock);
            // Calling an empty std::function would throw, so without a script the answer is an
            // empty list.
            return m_Script ? m_Script(request) : std::vector<TBytes>{};
        });
        WriteTextFile(ClientFilePath(QStringLiteral("ClientConfig.ini")),
                      "[Connection]\nhost=127.0.0.1\nport=" + QByteArray::number(m_Proxy->Port()) + "\n");
        TSocketClient::TOptions link;
        link.RetryPauseMs = 300;
        TDataProcessorUser::THeartbeat heartbeat;
        heartbeat.FirstDelayMs = 200;
        heartbeat.PeriodMs = 100;
        // Static timing, to be set before the window is constructed; TearDown restores the
        // defaults for other tests.
        TMainBaseForm::SetLinkTiming(link, heartbeat);
        m_Main = std::make_unique<TFrmClientMain>();
        m_Intake = InstallParamIntake(*m_Main, *m_Main);
        m_Main->resize(1280, 800);
        ASSERT_TRUE(
            PumpUntil([&] { return m_Main->m_SocketClient->IsConnected() && m_Proxy->Connected(); }, 10000));
        ASSERT_TRUE(LogInAndWait(*m_Main->m_SysUser, QStringLiteral("admin"), QStringLiteral("admin")));
    }
    void TearDown() override {
        m_Main.reset();
        m_Proxy.reset();
        TMainBaseForm::SetLinkTiming({}, {});
        WriteTextFile(ClientFilePath(QStringLiteral("ClientConfig.ini")), "[Connection]\nport=1\n");
        if (m_Server) {
            m_Server->Signal(SIGTERM);
            m_Server->WaitExit(30000);
        }
    }

    // Waits for a script that is just running, so once this returns the old script makes no
    // further answers.
    void SetScript(TClientLinkProxy::TScript script) {
        std::lock_guard<std::mutex> guard(m_ScriptLock);
        m_Script = std::move(script);
    }
    // Bed 2 on line: its document exists.
    TParamDocument* BedTwo() {
        // EXPECT and not ASSERT, because ASSERT can be used only in functions returning void.
        // Callers that need the document have to allow for null.
        EXPECT_TRUE(m_Proxy->Inject({1, 129, 2, 1}));
        EXPECT_TRUE(PumpUntil([&] { return m_Intake->Document(2) != nullptr; }, 10000));
        return m_Intake->Document(2);
    }
    // Searches the boxes recorded since the test began, so a text shown earlier satisfies it too.
    // It tells a new box apart only if the text has not been used before in the test.
    bool WaitBox(const QString& text, int timeoutMs = 10000) {
        return PumpUntil(
            [&] {
                for (const auto& box : m_Boxes.Boxes())
                    if (box.Text == text) return true;
                return false;
            },
            timeoutMs);
    }
    // The client runs while it waits (the proxy's own wait would stop it).
    bool WaitRequests(const std::function<bool(const std::vector<TBytes>&)>& done, int timeoutMs) {
        return PumpUntil([&] { return done(m_Proxy->Requests()); }, timeoutMs);
    }
    // Looked up on each call and not kept, because the form may not exist yet; the cast then gives
    // null.
    TFrmParamInfo* InfoForm() { return qobject_cast<TFrmParamInfo*>(m_Main->ParamInfoForm()); }
    // The record form shows once its record came.
    bool InfoFormShown() {
        return PumpUntil([&] { return InfoForm() && InfoForm()->isVisible(); }, 10000);
    }

    std::unique_ptr<kvtest::ScratchDatabase> m_Db;
    std::unique_ptr<kvsrv::TServerProgram> m_Server;
    std::unique_ptr<TClientLinkProxy> m_Proxy;
    // Guards m_Script, and also the flags that some tests share with their script by reference.
    std::mutex m_ScriptLock;
    TClientLinkProxy::TScript m_Script;
    TMessageBoxRecorder m_Boxes;
    std::unique_ptr<TFrmClientMain> m_Main;
    TParamIntake* m_Intake = nullptr;
};

// ---- record form ----

TEST_F(ParamViews, ANewRecordAsksForBothIdsAndSavesTheRowWithThem) {
    SetScript([](const TBytes& r) {
        std::vector<TBytes> out;
        if (IsRequest(r, {2, 11, 1, 2, 101}))
            out.push_back(ViewsPacked({2, 11, 1, 2, 101}, *ViewsRecordTable({}, {})));
        if (IsRequest(r, {2, 11, 1, 2, 107}))
            out.push_back(ViewsPacked({2, 11, 1, 2, 107}, *ParamWarnTable()));
        // The id follows the head as four bytes, low byte first: 0x39 + 0x30 * 256 = 57 + 12288 =
        // 12345.
        if (IsRequest(r, {2, 11, 3, 2, 104})) out.push_back({2, 11, 3, 2, 104, 0x39, 0x30, 0, 0});  // 12345
        if (IsRequest(r, {2, 11, 3, 2, 105})) out.push_back({2, 11, 3, 2, 105, 0x2A, 0, 0, 0});     // 42
        return out;
    });
    TParamDocument* doc = BedTwo();
    ASSERT_NE(doc, nullptr);
    doc->SetTag(1);
    m_Main->OpenParamInfo(doc);
    ASSERT_TRUE(InfoFormShown());
    TFrmParamInfo* form = InfoForm();
    EXPECT_EQ(form->PageControlMain->currentWidget(), form->TabSheet3) << "Tag 1: the alarm page";
    EXPECT_EQ(form->LabelInfo->text(), QStringLiteral("编号:2  "));
    EXPECT_TRUE(form->btnNew->isEnabled());
    // The record table came without rows, so there is nothing to modify: a new record is the one
    // way forward, and the fields stay locked until it is begun.
    EXPECT_FALSE(form->btnModify->isEnabled());
    EXPECT_FALSE(form->Panel10->isEnabled());

    form->PageControlMain->setCurrentWidget(form->TabSheet1);
    QTest::mouseClick(form->btnNew, Qt::LeftButton);
    TClientDataSet* records = doc->CdsParamDocument();
    // "New" makes the row locally with both ids "0". The real ids are asked for when the record is
    // saved, so an abandoned record uses up none.
    ASSERT_EQ(records->RecordCount(), 1);
    for (const auto& [field, value] :
         {std::pair{"doc_id", "0"}, std::pair{"p_id", "0"}, std::pair{"times", "1"},
          std::pair{"deleted", "0"}, std::pair{"net_id", "2"}})
        EXPECT_EQ(records->FieldByName(QString::fromLatin1(field))->AsString(), QString::fromLatin1(value))
            << field;
    EXPECT_EQ(records->FieldByName(QStringLiteral("start_time"))->AsDateTime(), doc->StartTime());
    EXPECT_TRUE(form->Panel10->isEnabled());
    TypeText(form->edName, QStringLiteral("张敏"));
    TypeText(form->edInpatient, QStringLiteral("Z100"));
    SaveMonitoringShot(*form, QStringLiteral("param_record_form"));

    QTest::mouseClick(form->btnOk, Qt::LeftButton);
    EXPECT_TRUE(WaitBox(QStringLiteral("保存成功")));
    ASSERT_TRUE(WaitRequests(
        [](const auto& all) {
            return CountRequests(all, {2, 11, 2, 2, 101}) == 1;
        },
        10000));
    // Taken after the save request arrived. The ids have to be known before the row can be sent,
    // so both id requests are in this list by now.
    const auto requests = m_Proxy->Requests();
    EXPECT_EQ(CountRequests(requests, {2, 11, 3, 2, 104}), 1);
    EXPECT_EQ(CountRequests(requests, {2, 11, 3, 2, 105}), 1);
    for (const TBytes& r : requests)
        if (IsRequest(r, {2, 11, 3})) {
            // An id request is its five-byte head alone, without the four key bytes that a table
            // request carries.
            EXPECT_EQ(r.size(), 5u);
        }
    EXPECT_EQ(doc->GetDocId(), QStringLiteral("12345"));
    EXPECT_EQ(doc->GetPatientId(), QStringLiteral("42"));
    EXPECT_EQ(records->FieldByName(QStringLiteral("name"))->AsString(), QStringLiteral("张敏"));
    EXPECT_EQ(records->FieldByName(QStringLiteral("doc_id"))->AsString(), QStringLiteral("12345"));
    EXPECT_EQ(form->DBEdit1->text(), QStringLiteral("12345"));
    // The script has no answer for [2, 11, 2], so the saves stay open, and yet the form already
    // reports success and locks its fields.
    EXPECT_EQ(doc->PendingSaves(), 2);
    EXPECT_FALSE(form->Panel10->isEnabled());
}

// The script answers the record table but neither id request, so the save has to give up by
// itself, send no row and leave what was typed in place.
TEST_F(ParamViews, SilentIdsFailTheSaveAndKeepTheEdits) {
    SetScript([](const TBytes& r) {
        std::vector<TBytes> out;
        if (IsRequest(r, {2, 11, 1, 2, 101}))
            out.push_back(ViewsPacked({2, 11, 1, 2, 101}, *ViewsRecordTable({}, {})));
        return out;
    });
    TParamDocument* doc = BedTwo();
    m_Main->OpenParamInfo(doc);
    ASSERT_TRUE(InfoFormShown());
    TFrmParamInfo* form = InfoForm();
    EXPECT_EQ(form->PageControlMain->currentWidget(), form->TabSheet1);
    form->btnNewClick();
    // A name of blanks is refused before anything is asked.
    TypeText(form->edName, QStringLiteral("   "));
    form->btnOkClick();
    EXPECT_TRUE(WaitBox(QStringLiteral("姓名填写不正确！"), 100));
    // A committed text is inserted into what is already there, so the blanks have to go before the
    // real name is typed.
    form->edName->clear();
    TypeText(form->edName, QStringLiteral("周雪"));
    QElapsedTimer clock;
    clock.start();
    form->btnOkClick();
    EXPECT_TRUE(WaitBox(QStringLiteral("保存失败，无法生成编号"), 20000));
    // The save waits about three seconds for the ids; 100 ms are allowed for timers that fire
    // early.
    EXPECT_GE(clock.elapsed(), 2900);
    EXPECT_TRUE(form->btnOk->isEnabled());
    EXPECT_EQ(doc->CdsParamDocument()->FieldByName(QStringLiteral("name"))->AsString(),
              QStringLiteral("周雪"));
    // A row with id 0 must not reach the server: no save request of any table was sent.
    EXPECT_EQ(CountRequests(m_Proxy->Requests(), {2, 11, 2}), 0);
    // "返回" on a record never filed asks for its table again, key 0.
    form->RzButton1Click();
    EXPECT_FALSE(form->isVisible());
    // The last request has to match in all nine bytes, including the zero key. empty() is tested
    // first because back() on an empty vector is undefined.
    ASSERT_TRUE(WaitRequests(
        [](const auto& all) { return !all.empty() && all.back() == TBytes{2, 11, 1, 2, 101, 0, 0, 0, 0}; },
        10000));
}

TEST_F(ParamViews, APlaceholderPatientCannotBeSavedAndASilentServerTimesOut) {
    bool answer = true;
    SetScript([&answer](const TBytes& r) {
        std::vector<TBytes> out;
        // The record has a document id but the patient id "1000", which the form does not accept
        // as a real patient: it shows the record and yet leaves the save button disabled.
        if (answer && IsRequest(r, {2, 11, 1, 2, 101}))
            out.push_back(ViewsPacked({2, 11, 1, 2, 101},
                                      *ViewsRecordTable(QStringLiteral("3001"), QStringLiteral("1000"))));
        return out;
    });
    TParamDocument* doc = BedTwo();
    m_Main->OpenParamInfo(doc);
    ASSERT_TRUE(InfoFormShown());
    TFrmParamInfo* form = InfoForm();
    EXPECT_EQ(form->LabelInfo->text(), QStringLiteral("编号:2    姓名:李娜  档案号:3001"));
    EXPECT_FALSE(form->btnOk->isEnabled());
    EXPECT_TRUE(form->btnNew->isEnabled());
    EXPECT_FALSE(form->btnModify->isEnabled());
    // Called directly, since a mouse click on the disabled button would have no effect. This
    // reaches the check inside the save, behind the one made by disabling the buttons.
    form->btnModifyClick();
    EXPECT_TRUE(form->Panel10->isEnabled());
    form->btnOkClick();
    EXPECT_TRUE(WaitBox(QStringLiteral("孕妇号不正确,请退出当前界面重新进入"), 100));
    form->hide();
    {
        // The script reads this flag while it answers, so it is changed under the script's lock.
        std::lock_guard<std::mutex> guard(m_ScriptLock);
        answer = false;
    }
    // The record is asked for again on each opening. Without an answer the hidden form has to stay
    // hidden and not come up with the record it showed before.
    m_Main->OpenParamInfo(doc);
    EXPECT_TRUE(WaitBox(QStringLiteral("系统超时，请重新操作！"), 20000));
    EXPECT_FALSE(form->isVisible());
}

// ---- record manager ----

namespace {

// Row i has document 7001 + i and patient 500 + i. The monitoring times repeat after five rows, so
// row 3 has 150 s and row 9, document 7010, has 5000 s.
std::unique_ptr<TClientDataSet> ViewsList(int rows) {
    std::vector<std::vector<QVariant>> values;
    const int dots[] = {3725, 60, 0, 150, 5000};
    for (int i = 0; i < rows; ++i)
        values.push_back({QString::number(7001 + i), QString::number(500 + i),
                          QStringLiteral("病人") + QString::number(i), 1, 30, QStringLiteral("3"),
                          dots[i % 5], EncodeDateTime(2026, 3, 4, 11, 31, 27), QString::number(2),
                          QStringLiteral("Z"), QStringLiteral("M")});
    return ParamTable({{"doc_id", ftString},
                       {"p_id", ftString},
                       {"name", ftString},
                       {"times", ftInteger},
                       {"age", ftInteger},
                       {"bed_no", ftString},
                       {"monitor_dots", ftInteger},
                       {"start_time", ftDateTime},
                       {"net_id", ftString},
                       {"inpatient_id", ftString},
                       {"outpatient_id", ftString}},
                      values);
}

// Blocks of 60 s of each type 1-5 and 99 from second `from`.
std::unique_ptr<TClientDataSet> ViewsBlock(const QString& docId, int order, int from, int seconds) {
    std::vector<std::vector<QVariant>> rows;
    for (int type : {1, 2, 3, 4, 5, 99}) {
        QByteArray bytes;
        for (int s = from; s < from + seconds; ++s) {
            // Type 1 rises from 70 to 109 and starts again every 40 s, which gives its trend a
            // shape; the others are constant. Type 5 is 36.8 degrees in tenths.
            const int v = type == 1 ? 70 + (s % 40) : type == 4 ? 95 : type == 5 ? 368 : 20;
            // One byte a second for type 99, two for the rest with the low byte first: 368 is
            // 0x0170 and is stored as 0x70, 0x01.
            if (type == 99)
                bytes.append(char(0));
            else
                bytes.append(static_cast<char>(v & 0xFF)).append(static_cast<char>(v >> 8));
        }
        rows.push_back({docId, type, order, bytes});
    }
    return ParamTable(
        {{"doc_id", ftString}, {"data_type", ftInteger}, {"order_no", ftInteger}, {"doc_data", ftBlob}},
        rows);
}

}  // namespace

// Follows one row from selection to drawing: the selection starts Timer1, the timer's end requests
// the record and its blocks, and the last block fills the trends and enables the list again.
TEST_F(ParamViews, TheManagerLoadsTheRowReachedLastAndDrawsItsTrends) {
    bool lastBlock = true;
    SetScript([&lastBlock](const TBytes& r) {
        std::vector<TBytes> out;
        if (IsRequest(r, {2, 10, 0})) out.push_back(ViewsPacked({2, 10, 0, 0}, *ViewsList(10)));
        if (IsRequest(r, {2, 10, 1, 101}))
            out.push_back(ViewsPacked({2, 10, 1, 101},
                                      *ViewsRecordTable(QStringLiteral("7010"), QStringLiteral("509"))));
        if (IsRequest(r, {2, 10, 1, 102})) {
            // Byte 4 of a block reply marks the last one: 0 means that more follow, 1 ends the
            // row. The first block covers 600 s and the second 300 s.
            out.push_back(ViewsPacked({2, 10, 1, 102, 0}, *ViewsBlock(QStringLiteral("7010"), 0, 0, 600)));
            if (lastBlock)
                out.push_back(
                    ViewsPacked({2, 10, 1, 102, 1}, *ViewsBlock(QStringLiteral("7010"), 1, 600, 300)));
        }
        return out;
    });
    m_Main->show();
    m_Main->PageControlMain->setCurrentWidget(m_Main->TabSheetParamManager);
    // The page makes its manager at once; the list's reply is not taken yet.
    TFrmParamManager* manager = TClientBaseForm::FirstOpenForm<TFrmParamManager>();
    ASSERT_NE(manager, nullptr);
    // The load timer is held back while the list comes and the selection
    // moves, so that no pause of a busy machine lets it run early.
    EXPECT_EQ(manager->Timer1->interval(), TFrmParamManager::kLoadDelayMs);
    // A day is long enough that the timer cannot end during the moves, however slowly they run.
    manager->Timer1->setInterval(24 * 3600 * 1000);
    ASSERT_TRUE(WaitRequests([](const auto& all) { return CountRequests(all, {2, 10, 0, 0}) == 1; }, 10000));
    EXPECT_EQ(m_Proxy->Requests().front(), (TBytes{2, 10, 0, 0}));
    ASSERT_TRUE(PumpUntil([&] { return manager->ListModel()->rowCount() == 10; }, 10000));
    // The monitoring time as minutes and seconds.
    EXPECT_EQ(manager->ListModel()->Text(0, 6), QStringLiteral("62分5秒"));
    EXPECT_EQ(manager->ListModel()->Text(1, 6), QStringLiteral("1分"));
    EXPECT_EQ(manager->ListModel()->Text(2, 6), QString());
    EXPECT_TRUE(manager->Timer1->isActive()) << "the list's arrival waits to load its first row";

    // Ten quick moves: only the row reached last is asked for.
    for (int row = 0; row < 10; ++row) {
        // Each move has to leave the timer running and must not load anything itself, which the
        // request counts below confirm.
        manager->DBGrid1->selectRow(row);
        QCoreApplication::processEvents();
        EXPECT_TRUE(manager->Timer1->isActive()) << row;
    }
    // Its own delay from the last move on, then the load.
    manager->Timer1->setInterval(TFrmParamManager::kLoadDelayMs);
    ASSERT_TRUE(PumpUntil(
        [&] {
            // The stopped timer shows that the load began, the enabled panel that the last block
            // came, and the trend length that the data reached the drawer. One of them alone could
            // hold too early.
            return !manager->Timer1->isActive() && manager->Panel6->isEnabled() &&
                   manager->Drawer()->TrendLength() > 0;
        },
        10000));
    // Loaded and no move since: no request can follow.
    const auto requests = m_Proxy->Requests();
    EXPECT_EQ(CountRequests(requests, {2, 10, 1, 101}), 1);
    EXPECT_EQ(CountRequests(requests, {2, 10, 1, 102}), 1);
    // The key is sent low byte first: 7010 is 0x1B62, hence 0x62, 0x1B. Row 9 was the last one
    // selected, and 7001 + 9 = 7010.
    EXPECT_TRUE(CountRequests(requests, {2, 10, 1, 101, 0x62, 0x1B, 0, 0, 0, 0}) == 1) << "key 7010";
    EXPECT_EQ(manager->Drawer()->TrendLength(), 900) << "both blocks";
    // Two blocks with one row for each of the six data types.
    EXPECT_EQ(manager->Document()->CdsParamData()->RecordCount(), 12);
    EXPECT_EQ(manager->ScrollBar1->maximum(), 4800) << "monitor_dots 5000";
    // The labels stand four minutes apart, counted from start_time 11:31:27: label 1 is 240 s
    // later at 11:35:27, and label 4 is 960 s later at 11:47:27.
    EXPECT_EQ(manager->LabelTime[0]->text(), QStringLiteral("11:31:27"));
    EXPECT_EQ(manager->LabelTime[1]->text(), QStringLiteral("11:35:27"));
    EXPECT_EQ(manager->LabelTime[4]->text(), QStringLiteral("11:47:27"));
    // One scroll unit is one second.
    manager->ScrollBar1->setValue(120);
    EXPECT_EQ(manager->LabelTime[0]->text(), QStringLiteral("11:33:27"));
    manager->ScrollBar1->setValue(60);
    EXPECT_EQ(manager->LabelTime[0]->text(), QStringLiteral("11:32:27"));
    SaveMonitoringShot(*manager, QStringLiteral("param_manager"));
    // A wide page: the trends reach its right edge, in whole cells, drawn
    // again; the scale numbers of two strips stand apart.
    manager->resize(1800, manager->height());
    // The space from the left edge of the trend picture to the right edge of the visible area.
    const int room = manager->ScrollBox1->viewport()->width() - manager->ImageHR->x();
    // More than room less one cell and at most room: the picture fits, and not one more whole cell
    // would.
    EXPECT_GT(manager->ImageHR->width(), room - TDrawParam::kCell);
    EXPECT_LE(manager->ImageHR->width(), room);
    EXPECT_EQ(manager->ImageHR->width() % TDrawParam::kCell, 0);
    EXPECT_EQ(manager->ImagePR->width(), manager->ImageHR->width());
    SaveMonitoringShot(*manager, QStringLiteral("param_manager_wide"));
    // The strips from top to bottom. In each, the label ending in Scale0 is the topmost number and
    // the one ending in Scale3 the lowest, so neighbours are the Scale3 of one and the Scale0 of
    // the next.
    const char* const strips[5] = {"Panel10", "Panel5", "Panel13", "Panel15", "Panel17"};
    for (int i = 0; i + 1 < 5; ++i) {
        auto* bottom = manager->findChild<QLabel*>(QString::fromLatin1(strips[i]) + QStringLiteral("Scale3"));
        auto* top = manager->findChild<QLabel*>(QString::fromLatin1(strips[i + 1]) + QStringLiteral("Scale0"));
        ASSERT_TRUE(bottom && top) << strips[i];
        // The labels belong to different panels, so their positions can be compared only after
        // both are mapped to the manager.
        const int gap = top->mapTo(manager, QPoint(0, 0)).y() - (bottom->mapTo(manager, QPoint(0, 0)).y() + bottom->height());
        EXPECT_GE(gap, 8) << bottom->text().toStdString() << " over " << top->text().toStdString();
        // A label lower than its font would cut off the digits, which would let the gap look wide
        // enough.
        EXPECT_GE(bottom->height(), bottom->fontMetrics().height());
    }

    // A row of 150 s scrolls over all of them.
    manager->DBGrid1->selectRow(3);
    ASSERT_TRUE(PumpUntil([&] { return manager->ScrollBar1->maximum() == 150; }, 5000));
    // Its last block enables the list again.
    ASSERT_TRUE(PumpUntil([&] { return manager->Panel6->isEnabled(); }, 10000));

    // Saving without a change sends nothing and counts as saved: a request
    // sent after it reaches the server with nothing before it.
    EXPECT_TRUE(manager->SaveDocumentTable(101, manager->Document()->CdsParamDocument()));
    // 7004 is the document of row 3, selected above. The script has no answer for table 103, so
    // this request serves purely as the marker after the save.
    ASSERT_TRUE(manager->RequestDocumentTable(103, 7004));
    ASSERT_TRUE(WaitRequests(
        [](const auto& all) {
            return CountRequests(all, {2, 10, 1, 103}) == 1;
        },
        10000));
    EXPECT_EQ(CountRequests(m_Proxy->Requests(), {2, 10, 2}), 0);

    // The last block never comes: the list stays disabled until a new list.
    {
        // Changed under the lock, since the script reads the flag while it answers.
        std::lock_guard<std::mutex> guard(m_ScriptLock);
        lastBlock = false;
    }
    manager->DBGrid1->selectRow(5);
    // Loading a row disables the list so that no other row is chosen meanwhile. Waiting for this
    // first keeps the later check from passing before the load began.
    ASSERT_TRUE(PumpUntil([&] { return !manager->Panel6->isEnabled(); }, 5000));
    // Both replies of the row are taken: its record and its only block.
    ASSERT_TRUE(PumpUntil(
        [&] {
            return manager->Document()->CdsParamDocument()->Active() &&
                   manager->Document()->CdsParamData()->Active() &&
                   manager->Document()->CdsParamData()->RecordCount() == 6;
        },
        10000));
    // Six rows are one block of the six types. It came with byte 4 at 0, so the manager still
    // expects more and keeps the list disabled.
    EXPECT_FALSE(manager->Panel6->isEnabled());
    manager->Refresh();
    EXPECT_TRUE(PumpUntil([&] { return manager->Panel6->isEnabled(); }, 5000))
        << "a list reply enables the list";
}

// The form is the one used for live beds, but opened from the manager it works on the manager's
// document and its requests start with [2, 10] in place of [2, 11].
TEST_F(ParamViews, TheManagerOpensTheRecordFormWithItsOwnRequestsAndCopiesASaveBack) {
    SetScript([](const TBytes& r) {
        std::vector<TBytes> out;
        if (IsRequest(r, {2, 10, 0})) out.push_back(ViewsPacked({2, 10, 0, 0}, *ViewsList(1)));
        if (IsRequest(r, {2, 10, 1, 101}))
            out.push_back(ViewsPacked({2, 10, 1, 101},
                                      *ViewsRecordTable(QStringLiteral("7001"), QStringLiteral("500"))));
        // A single block of 120 s that is marked as the last, so the load is complete with one
        // message.
        if (IsRequest(r, {2, 10, 1, 102}))
            out.push_back(ViewsPacked({2, 10, 1, 102, 1}, *ViewsBlock(QStringLiteral("7001"), 0, 0, 120)));
        if (IsRequest(r, {2, 10, 1, 107})) out.push_back(ViewsPacked({2, 10, 1, 107}, *ParamWarnTable()));
        // Answers the save of the record table with a 1 in byte 4.
        if (IsRequest(r, {2, 10, 2, 101})) out.push_back({2, 10, 2, 101, 1});
        return out;
    });
    m_Main->show();
    m_Main->PageControlMain->setCurrentWidget(m_Main->TabSheetParamManager);
    ASSERT_TRUE(
        PumpUntil([&] { return TClientBaseForm::FirstOpenForm<TFrmParamManager>() != nullptr; }, 5000));
    TFrmParamManager* manager = TClientBaseForm::FirstOpenForm<TFrmParamManager>();
    ASSERT_TRUE(PumpUntil(
        [&] { return manager->Panel6->isEnabled() && manager->Drawer()->TrendLength() == 120; }, 10000));
    QTest::mouseClick(manager->Image4, Qt::LeftButton);
    ASSERT_TRUE(InfoFormShown());
    TFrmParamInfo* form = InfoForm();
    // Both hold the same document object, so an edit in the form is an edit of what the manager
    // has loaded.
    EXPECT_EQ(form->Document(), manager->Document());
    EXPECT_EQ(form->PageControlMain->currentWidget(), form->TabSheet1);
    form->btnModifyClick();
    form->edName->clear();
    TypeText(form->edName, QStringLiteral("李娜娜"));
    form->btnOkClick();
    ASSERT_TRUE(WaitRequests(
        [](const auto& all) {
            return CountRequests(all, {2, 10, 2, 101}) == 1;
        },
        10000));
    EXPECT_TRUE(WaitBox(QStringLiteral("保存成功")));
    // Column 2 of the list is the name, after doc_id and p_id. The list came before the edit, so
    // the new name can be there only by being copied back.
    ASSERT_TRUE(
        PumpUntil([&] { return manager->ListModel()->Text(0, 2) == QStringLiteral("李娜娜"); }, 10000));
    EXPECT_EQ(CountRequests(m_Proxy->Requests(), {2, 11}), 0) << "no live-bed request";
}

// ---- display settings ----

TEST_F(ParamViews, TheDisplaySettingsShowAndSaveTheWindowsPerPage) {
    const QString file = GetParamConfig()->FileName();
    WriteTextFile(file, "[Display]\nMonitorCount=9\n");
    // The configuration object is shared by the whole process and already exists, so the file just
    // written has to be read explicitly.
    GetParamConfig()->Reload();
    m_Main->show();
    m_Main->findChild<QAction*>(QStringLiteral("actDisplayConfig"))->trigger();
    auto* form = TClientBaseForm::FirstOpenForm<TFrmDisplayConfig>();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(m_Main->PageControlMain->currentWidget(), m_Main->TabSheetParamConfig);
    // The form fills its page, all its controls inside.
    EXPECT_EQ(form->geometry(), m_Main->TabSheetParamConfig->rect());
    for (QWidget* control : std::initializer_list<QWidget*>{form->RzToolButton4, form->RzToolButton5,
                                                           form->RzToolButton6, form->ComboBox1})
        EXPECT_TRUE(form->rect().contains(QRect(control->mapTo(form, QPoint(0, 0)), control->size())))
            << control->objectName().toStdString();
    EXPECT_EQ(form->ComboBox1->currentIndex(), -1) << "9 is not in the list";
    form->ComboBox1->setCurrentIndex(form->ComboBox1->findText(QStringLiteral("8")));
    // In an ordinary combo box the Up key would move to the entry before "8".
    QTest::keyClick(form->ComboBox1, Qt::Key_Up);
    EXPECT_EQ(form->ComboBox1->currentText(), QStringLiteral("8")) << "typed keys are ignored";
    QTest::mouseClick(form->RzToolButton5, Qt::LeftButton);
    EXPECT_TRUE(WaitBox(QStringLiteral("设置成功."), 100));
    // The saved number has to be in the file and in the shared object, since open windows take it
    // from the object.
    EXPECT_TRUE(ReadTextFile(file).contains("MonitorCount=8"));
    EXPECT_EQ(GetParamConfig()->MonitorCount, 8);
    // The file is changed while the shared object still holds 8, so a "2" in the list shows that
    // the button read the file again.
    WriteTextFile(file, "[Display]\nMonitorCount=2\n");
    QTest::mouseClick(form->RzToolButton4, Qt::LeftButton);
    EXPECT_EQ(form->ComboBox1->currentText(), QStringLiteral("2"));
    QTest::mouseClick(form->RzToolButton6, Qt::LeftButton);
    EXPECT_FALSE(
        m_Main->PageControlMain->isTabVisible(m_Main->PageControlMain->indexOf(m_Main->TabSheetParamConfig)));
    EXPECT_EQ(m_Main->PageControlMain->currentWidget(), m_Main->TabSheetParamMonitor);
    // The file and the shared values would outlast this test, so both are reset for those that
    // follow.
    QFile::remove(file);
    GetParamConfig()->SetDefaults();
}

// Checks the settings form on its own, without server or main window. The members hold the saved
// settings and the controls what is being edited; saving copies one way, leaving the form the
// other.
TEST(ParamWindowSettings, DefaultsSavingAndExit) {
    TFrmMonitorConfig config;
    EXPECT_EQ(config.m_WaveSpeed, (std::array<int, 5>{2, 2, 2, 2, 1}));
    EXPECT_EQ(config.m_WaveShown, (std::array<bool, 5>{true, true, false, false, false}));
    EXPECT_EQ(config.m_ParamShown, (std::array<bool, 5>{true, true, true, true, true}));
    // The stored speed is the index into its list: 2 is the entry "50mm/s". The last wave has a
    // list of just two entries, with 1 as its default.
    EXPECT_EQ(config.SpeedLists[0]->currentText(), QStringLiteral("50mm/s"));
    EXPECT_EQ(config.SpeedLists[4]->count(), 2);
    // "退出" drops the changes.
    config.SpeedLists[0]->setCurrentIndex(0);
    config.WaveBoxes[2]->setChecked(true);
    // Leaving has to put back the controls as well as keep the members; otherwise the dropped
    // changes would show up at the next opening and could be saved then.
    config.RzToolButtonCloseClick();
    EXPECT_EQ(config.m_WaveSpeed[0], 2);
    EXPECT_EQ(config.SpeedLists[0]->currentIndex(), 2);
    EXPECT_FALSE(config.WaveBoxes[2]->isChecked());
    // No wave, only BP: both counts 0.
    for (QCheckBox* box : config.WaveBoxes) box->setChecked(false);
    // Four of the five boxes are cleared; the one left is kBP.
    for (int p = 0; p < 4; ++p) config.ParamBoxes[p]->setChecked(false);
    config.SpeedLists[3]->setCurrentIndex(1);
    config.RzToolButtonSaveClick();
    EXPECT_EQ(config.m_WaveCount, 0);
    // The blood pressure is shown but not counted, so the count is 0 while its flag is true.
    EXPECT_EQ(config.m_ParamCount, 0);
    EXPECT_TRUE(config.m_ParamShown[TFrmMonitorConfig::kBP]);
    // The speed of wave 3 is saved although the wave itself is switched off.
    EXPECT_EQ(config.m_WaveSpeed[3], 1);
}

TEST(ParamManagerTexts, TimeLabelsAndMonitoringTimes) {
    // The times carry no date, so passing midnight moves on from the day zero of the date format,
    // 1899-12-30. 23:58:00 plus 240 s is 00:02:00 on the next day, and the text then includes the
    // date 1899-12-31.
    const struct {
        const char* From;
        int Seconds;
        const char* To;
    } cases[] = {{"11:31:27", 240, "11:35:27"},
                 {"11:47:27", 240, "11:51:27"},
                 {"23:58:00", 240, "1899-12-31 00:02:00"},
                 {"11:31:27", -60, "11:30:27"}};
    for (const auto& c : cases)
        EXPECT_EQ(TFrmParamManager::MovedTimeText(QString::fromLatin1(c.From), c.Seconds),
                  QString::fromLatin1(c.To))
            << c.From;
    // Minutes are not turned into hours: 3725 = 62 * 60 + 5. A part that is zero is left out, so 5
    // s has no minutes and 0 s gives an empty text.
    EXPECT_EQ(TFrmParamManager::MonitorDotsText(3725, QStringLiteral("分"), QStringLiteral("秒")),
              QStringLiteral("62分5秒"));
    EXPECT_EQ(TFrmParamManager::MonitorDotsText(5, QStringLiteral("分"), QStringLiteral("秒")),
              QStringLiteral("5秒"));
    EXPECT_EQ(TFrmParamManager::MonitorDotsText(0, QStringLiteral("分"), QStringLiteral("秒")), QString());
}

// ---- bed tile, monitoring window and placement ----

namespace {

// Answers the boxes in turn from a list (then No), recording their texts.
class TAnswerList : public IMessageBoxService {
public:
    // Takes the place of the process-wide message box service and remembers the previous one,
    // which has to be read before it is replaced. The destructor puts it back, so nested lists
    // have to end in reverse order, as they do when they are locals.
    explicit TAnswerList(std::vector<QMessageBox::StandardButton> answers)
        : m_Previous(GetMessageBoxService()), m_Answers(std::move(answers)) {
        SetMessageBoxService(this);
    }
    ~TAnswerList() override { SetMessageBoxService(m_Previous); }
    QMessageBox::StandardButton Show(QWidget* owner, const QString&, const QString& text, QMessageBox::Icon,
                                     QMessageBox::StandardButtons, QMessageBox::StandardButton def, int = 0) override {
        // Recorded before the answer is chosen, so a question beyond the end of the answers is
        // still seen.
        Texts.push_back(text);
        Defaults.push_back(def);
        // The standard service keeps a box without an owner on top.
        Topmost.push_back(owner == nullptr);
        if (m_Next < m_Answers.size()) return m_Answers[m_Next++];
        return QMessageBox::No;
    }
    std::vector<QString> Texts;
    std::vector<QMessageBox::StandardButton> Defaults;
    std::vector<bool> Topmost;

private:
    IMessageBoxService* m_Previous;
    std::vector<QMessageBox::StandardButton> m_Answers;
    size_t m_Next = 0;
};

// Compares red, green and blue and masks off alpha, so the result does not depend on how the image
// stores transparency.
int CountColour(const QImage& image, QRgb colour) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += (image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF) ? 1 : 0;
    return n;
}

}  // namespace

// Adds the bed tiles and monitoring windows to the client, along with an alarm dictionary that
// comes from the database. A test streams seconds of data for a bed, opens its window by clicking
// the tile and reads the labels and canvases.
class ParamWindows : public ParamViews {
protected:
    void SetUp() override {
        ParamViews::SetUp();
        // A fatal failure in the base SetUp ends that call only. Without this test the lines below
        // would go on with a client that was perhaps not made.
        if (HasFatalFailure()) return;
        MYSQL* conn = m_Db->Connect();
        ASSERT_NE(conn, nullptr);
        std::string error;
        // The levels are spread over all three: both heart rate rows and spo2_low have 3; both
        // breathing rows and temp_high have 2; spo2_high, temp_low and the disconnection have 1.
        // The alarm tests choose their values by these levels.
        ASSERT_TRUE(kvtest::RunScript(
            conn,
            "INSERT INTO param_dic_warn (sys_id, warn_type, warn_info, warn_level, "
            "warn_value) VALUES "
            "('hr_high','心率报警','心率过高',3,120),('hr_low','心率报警','心率过低',3,50),"
            "('spo2_high','血氧报警','血氧过高',1,100),('spo2_low','血氧报警','血氧过低',3,90),"
            "('rr_high','呼吸报警','呼吸率过高',2,30),('rr_low','呼吸报警','呼吸率过低',2,8),"
            "('temp_high','体温报警','体温过高',2,375),('temp_low','体温报警','体温过低',1,350),"
            "('machine_disconnected','设备报警','监护仪断开',1,0);",
            &error))
            << error;
        mysql_close(conn);
        m_Views = InstallParamViews(*m_Main, m_Intake);
        // These tests post the alarm messages to the views themselves.
        m_Main->Dispatcher()->WarnProcessor()->StopTicking();
        // Table 106 is loaded after the rows were inserted, and the wait makes sure that the
        // limits are there before a bed sends data.
        LoadStartupTables(*m_Main);
        ASSERT_TRUE(PumpUntil([&] { return m_Main->HasTable(106); }, 10000));
        SetScript([this](const TBytes& r) {
            std::vector<TBytes> out;
            // The bed is taken from the request, so one script serves any number of beds. A
            // request too short to have one gives 0, and none of the branches below accepts a
            // request that short.
            const int bed = r.size() > 3 ? r[3] : 0;
            if (IsRequest(r, {2, 11, 1}) && r.size() > 4 && r[4] == 101) {
                // With m_Filed the bed has a record numbered 3000 + bed, so bed 2 gets 3002;
                // without it the table comes back with no rows.
                if (m_Filed)
                    out.push_back(
                        ViewsPacked({2, 11, 1, static_cast<std::uint8_t>(bed), 101},
                                    *ViewsRecordTable(QString::number(3000 + bed), QStringLiteral("500"))));
                else
                    out.push_back(ViewsPacked({2, 11, 1, static_cast<std::uint8_t>(bed), 101},
                                              *ViewsRecordTable({}, {})));
            }
            if (IsRequest(r, {2, 11, 1}) && r.size() > 4 && r[4] == 107)
                out.push_back(
                    ViewsPacked({2, 11, 1, static_cast<std::uint8_t>(bed), 107}, *ParamWarnTable()));
            // Grants a start or stop by sending back the same bed and the same on/off byte; the
            // client changes the monitoring on this reply.
            if (IsRequest(r, {2, 11, 5}) && r.size() >= 5) out.push_back({2, 11, 5, r[3], r[4]});
            return out;
        });
        // The shared configuration may hold another number, and the page and font checks below
        // count on four windows a page.
        GetParamConfig()->MonitorCount = 4;
        m_Main->show();
    }
    // The bed on line and `seconds` seconds of its data.
    void Stream(int bed, int seconds, int hr = 80, int spo2 = 97, int rr = 18, float temp = 36.8f) {
        ASSERT_TRUE(m_Proxy->Inject({1, 129, static_cast<std::uint8_t>(bed), 1}));
        for (int s = 0; s < seconds; ++s) {
            TEcgItem item;
            item.HR = hr;
            item.RR = rr;
            // Alternating high and low samples give the strips a line with visible strokes; equal
            // samples would draw a flat one.
            for (auto& e : item.Ecg) e = static_cast<std::uint8_t>(s % 2 ? 170 : 90);
            item.Resp = static_cast<std::uint8_t>(s % 2 ? 160 : 100);
            ASSERT_TRUE(m_Proxy->Inject(ParamEcgMessage(bed, item)));
            ASSERT_TRUE(m_Proxy->Inject(
                ParamSpO2Message(bed, spo2, 76, static_cast<std::uint8_t>(s % 2 ? 100 : 30))));
            ASSERT_TRUE(m_Proxy->Inject(ParamTempMessage(bed, temp)));
        }
    }
    // Waits for the tile, clicks its heart rate label and finds the window through the slot noted
    // in the document. Null means that no tile came or that no window was opened; a test of the
    // window limit counts on the latter.
    TfrmParamMonitorForm* Open(int bed) {
        EXPECT_TRUE(PumpUntil([&] { return m_Views->Tile(bed) != nullptr; }, 10000));
        if (!m_Views->Tile(bed)) return nullptr;
        QTest::mouseClick(m_Views->Tile(bed)->labelHR, Qt::LeftButton);
        TParamDocument* doc = m_Intake->Document(bed);
        return doc ? m_Views->Window(doc->WindowSlot()) : nullptr;
    }

    // Set by InstallParamViews; a plain pointer that the fixture does not delete.
    TParamPlacement* m_Views = nullptr;
    // Read by the script at each request for table 101, so a test without a record has to clear it
    // before the bed sends its first message.
    bool m_Filed = true;
};

TEST_F(ParamWindows, ABedOnLineGetsATileAndItsWindowSweepsTheWavesAndShowsTheValues) {
    // The online status makes the tile that Open then clicks. The data is sent before any window
    // exists, so more has to follow for the window to show.
    Stream(2, 4);
    TfrmParamMonitorForm* window = Open(2);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(m_Main->PageControlMain->currentWidget(), m_Main->TabSheetParamMonitor);
    EXPECT_EQ(m_Main->PageControlMain->tabText(m_Main->PageControlMain->currentIndex()),
              QStringLiteral("多参监护区"));
    EXPECT_TRUE(window->IsHighlighted());
    TParamPanel* tile = m_Views->Tile(2);
    EXPECT_EQ(tile->objectName(), QStringLiteral("AParamPanel2"));
    EXPECT_EQ(tile->parentWidget()->parentWidget()->objectName(), QStringLiteral("RzGroup2"));
    Stream(2, 3);
    // The temperature is the last of the three messages of a second, so once it shows, the heart
    // rate and SpO2 sent before it have been handled.
    ASSERT_TRUE(PumpUntil([&] { return window->LabelTempValue->text() == QStringLiteral("36.8"); }, 10000));
    EXPECT_EQ(window->LabelHRValue->text(), QStringLiteral("80"));
    EXPECT_EQ(window->LabelSPO2Value->text(), QStringLiteral("97"));
    EXPECT_EQ(window->LabelRRValue->text(), QStringLiteral("18"));
    EXPECT_EQ(tile->labelHR->text(), QStringLiteral("80"));
    // The patient comes with the bed's document table, the server's answer to its first message;
    // the window's header takes it with the next ECG data, which a monitor sends each second.
    QElapsedTimer sentNames;
    sentNames.start();
    EXPECT_TRUE(PumpUntil(
        [&] {
            if (tile->labelPName->text() == QStringLiteral("李娜") &&
                window->DBTextName->text() == QStringLiteral("李娜"))
                return true;
            // Sends at most one more second of data for each second of waiting, so that a slow
            // machine is not flooded with messages it still has to work off.
            if (sentNames.elapsed() >= 1000) {
                Stream(2, 1);
                sentNames.restart();
            }
            return false;
        },
        15000));
    EXPECT_EQ(tile->labelPName->text(), QStringLiteral("李娜"));
    EXPECT_EQ(tile->LabelHospitalBedNo->text(), QStringLiteral("12"));
    EXPECT_EQ(window->DBTextBedNo->text(), QStringLiteral("2"));
    EXPECT_EQ(window->DBTextName->text(), QStringLiteral("李娜"));
    // Every button of the record bar has its picture.
    for (QToolButton* button : {window->Image4, window->Image2, window->Image1})
        EXPECT_FALSE(button->icon().isNull()) << button->objectName().toStdString();
    // Two ECG strips by default; the history asked for once on binding.
    EXPECT_TRUE(window->PaintBoxWave[0]->isVisible());
    EXPECT_TRUE(window->PaintBoxWave[1]->isVisible());
    EXPECT_FALSE(window->PaintBoxWave[3]->isVisible());
    // At least one and not exactly one, since this pins down that the history was requested and
    // not how often.
    EXPECT_GE(CountRequests(m_Proxy->Requests(), {2, 11, 4, 2}), 1);
    // The data comes in bursts here: less than the ten seconds a ring holds.
    ASSERT_TRUE(PumpUntil(
        [&] { return CountColour(window->PaintBoxWave[0]->Canvas(), qRgb(0, 255, 0)) > 50; }, 10000));
    // The wave's green pixels alone would also be found on a strip with another background, so the
    // black ones are counted too.
    EXPECT_EQ(CountColour(window->PaintBoxWave[0]->Canvas(), qRgb(0, 0, 0)) > 1000, true) << "a black strip";

    // A new NIBP reading moves the last one to the second line.
    ASSERT_TRUE(m_Proxy->Inject(ParamNibpMessage(2, 2026, 3, 4, 10, 15, 0, 120, 80, 93)));
    ASSERT_TRUE(PumpUntil(
        [&] { return window->LabelBP1->text() == QStringLiteral("血压一:120 80 93 10:15"); }, 10000));
    ASSERT_TRUE(m_Proxy->Inject(ParamNibpMessage(2, 2026, 3, 4, 10, 45, 0, 131, 85, 99)));
    ASSERT_TRUE(PumpUntil(
        [&] { return window->LabelBP1->text() == QStringLiteral("血压一:131 85 99 10:45"); }, 10000));
    // Each reading keeps its own time: the older one moves down as a whole, and the newer takes
    // the first line.
    EXPECT_EQ(window->LabelBP2->text(), QStringLiteral("血压二:120 80 93 10:15"));
    m_Main->resize(1280, 800);
    QTest::qWait(100);
    SaveMonitoringShot(*window, QStringLiteral("param_window"));
    // Four windows a page give 20 - 4 = 16 points, so values shrink as more windows share the
    // page. The full page below uses 22.
    EXPECT_EQ(window->LabelHRValue->font().pointSize(), 16) << "20 - MonitorCount";

    // A double click fills the page with all five waves.
    QTest::mouseDClick(window->PaintBoxWave[0], Qt::LeftButton);
    EXPECT_TRUE(window->FillsParent());
    EXPECT_EQ(window->LabelHRValue->font().pointSize(), 22);
    // Strips 2 to 4 are switched off in the settings, so the full page shows them regardless of
    // that choice.
    for (TWaveBox* box : window->PaintBoxWave) EXPECT_TRUE(box->isVisible());
    // The monitor goes on sending each second, as a real one does: a burst that
    // came while the full page was still being laid out is swept onto strips
    // the layout then clears.
    QElapsedTimer sent;
    sent.start();
    Stream(2, 4);
    ASSERT_TRUE(PumpUntil(
        [&] {
            if (CountColour(window->PaintBoxWave[3]->Canvas(), qRgb(0, 255, 255)) > 20 &&
                CountColour(window->PaintBoxWave[4]->Canvas(), qRgb(255, 255, 0)) > 20)
                return true;
            if (sent.elapsed() >= 1000) {
                Stream(2, 1);
                sent.restart();
            }
            return false;
        },
        15000));
    SaveMonitoringShot(*window, QStringLiteral("param_window_full"));
    // The same double click leads back to the cell in the page.
    QTest::mouseDClick(window->PaintBoxWave[0], Qt::LeftButton);
    EXPECT_FALSE(window->FillsParent());

    // "窗口设置" without ECG 2: one strip fills the wave area.
    window->m_MonitorConfig->WaveBoxes[1]->setChecked(false);
    // Saves the choice into the settings; the next line then lays out the window by them without
    // anyone opening the settings form.
    window->m_MonitorConfig->RzToolButtonSaveClick();
    window->LayoutWindow();
    EXPECT_FALSE(window->PaintBoxWave[1]->isVisible());
    // The remaining strip takes the whole height, so the area is divided by the number of strips
    // shown and not by a fixed two.
    EXPECT_EQ(window->PaintBoxWave[0]->height(), window->PanelWave->height());

    // Off line: the tile goes, the window shows the disconnection.
    ASSERT_TRUE(m_Proxy->Inject({1, 129, 2, 0}));
    ASSERT_TRUE(PumpUntil([&] { return window->WarnPanelLow->isVisible(); }, 10000));
    EXPECT_EQ(window->WarnLabelLow->text(), QStringLiteral("监护仪断开"));
    // The tile goes with the bed's status, while the window stays open so that the disconnection
    // can be read.
    EXPECT_EQ(m_Views->Tile(2), nullptr);
}

TEST_F(ParamWindows, FourWindowsAPageAFifthOpensAPageAndClosingMovesTheLastIntoTheSlot) {
    // Streaming first and opening in bed order puts bed n into slot n, which the slot numbers
    // below rely on.
    for (int bed = 1; bed <= 5; ++bed) Stream(bed, 1);
    std::vector<TfrmParamMonitorForm*> windows;
    for (int bed = 1; bed <= 5; ++bed) windows.push_back(Open(bed));
    for (auto* w : windows) ASSERT_NE(w, nullptr);
    QTabWidget* pages = m_Main->PageControlMain;
    // The titles are numbered while there is more than one page; with a single page left the
    // number goes again, as checked after the close.
    EXPECT_EQ(pages->tabText(pages->indexOf(m_Main->TabSheetParamMonitor)), QStringLiteral("多参监护区1"));
    EXPECT_EQ(pages->tabText(pages->currentIndex()), QStringLiteral("多参监护区2"));
    EXPECT_EQ(m_Views->PageCount(), 2);
    // 2 x 2 cells on the first page.
    QWidget* panel = m_Main->PanelParamMonitor0;
    // The cell size is taken from the first window, so the grid is checked whatever size the page
    // has.
    const int cw = windows[0]->width(), ch = windows[0]->height();
    EXPECT_EQ(windows[1]->pos(), QPoint(cw, 0));
    EXPECT_EQ(windows[2]->pos(), QPoint(0, ch));
    EXPECT_EQ(windows[3]->pos(), QPoint(cw, ch));
    EXPECT_EQ(windows[4]->parentWidget()->parentWidget(), pages->currentWidget());
    // Closing the second window moves the fifth into its slot; page 2 goes.
    windows[1]->close();
    // Closing is followed by moving a window and removing a page, so the result is waited for. The
    // closed form may be deleted by then and is not used again.
    ASSERT_TRUE(PumpUntil([&] { return m_Views->PageCount() == 1; }, 5000));
    EXPECT_EQ(m_Views->Window(2), windows[4]);
    EXPECT_EQ(windows[4]->m_WindowIndex, 2);
    EXPECT_EQ(windows[4]->parentWidget(), panel);
    // Slots count from 1 and 0 means no window. Bed 5 now has slot 2, in its document as well as
    // in the window's own index; if the two differed, a click on the tile would find the wrong
    // window.
    EXPECT_EQ(m_Intake->Document(5)->WindowSlot(), 2);
    EXPECT_EQ(m_Intake->Document(2)->WindowSlot(), 0);
    EXPECT_EQ(pages->tabText(pages->indexOf(m_Main->TabSheetParamMonitor)), QStringLiteral("多参监护区"));
    EXPECT_EQ(m_Views->WindowCount(), 4);
    // Nine windows are the most; a tenth is refused.
    for (int bed = 6; bed <= 11; ++bed) Stream(bed, 1);
    // Four windows are left and beds 6 to 10 add five, which makes nine. Bed 11 has sent data too,
    // so its tile is there and the null comes from the limit and not from a missing bed.
    for (int bed = 6; bed <= 10; ++bed) ASSERT_NE(Open(bed), nullptr) << bed;
    EXPECT_EQ(m_Views->WindowCount(), 9);
    EXPECT_EQ(Open(11), nullptr);
    EXPECT_EQ(m_Views->WindowCount(), 9);
}

// Eight windows need a grid of three by three with its last cell empty. The danger is in the third
// row, which would lie below the panel if the cells were sized for two rows.
TEST_F(ParamWindows, EightWindowsAPageAllLieInsideThePanel) {
    GetParamConfig()->MonitorCount = 8;
    for (int bed = 1; bed <= 9; ++bed) Stream(bed, 1);
    std::vector<TfrmParamMonitorForm*> windows;
    for (int bed = 1; bed <= 9; ++bed) windows.push_back(Open(bed));
    for (auto* w : windows) ASSERT_NE(w, nullptr);
    QTabWidget* pages = m_Main->PageControlMain;
    EXPECT_EQ(m_Views->PageCount(), 2) << "eight a page, the ninth opens the second";
    EXPECT_EQ(windows[8]->parentWidget()->parentWidget(), pages->currentWidget());
    // Opening the ninth window made the second page current, so the first has to be brought back
    // before it can be measured and drawn.
    pages->setCurrentWidget(m_Main->TabSheetParamMonitor);
    QWidget* panel = m_Main->PanelParamMonitor0;
    // Three columns and three rows: the last row holds windows 7 and 8.
    const int cw = windows[0]->width(), ch = windows[0]->height();
    // Row by row from the top left: window 7 starts the third row at (0, 2 * ch).
    const std::vector<QPoint> cells = {{0, 0},   {cw, 0},      {2 * cw, 0}, {0, ch},
                                       {cw, ch}, {2 * cw, ch}, {0, 2 * ch}, {cw, 2 * ch}};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(windows[i]->parentWidget(), panel) << i;
        EXPECT_EQ(windows[i]->pos(), cells[i]) << "window " << i + 1;
        EXPECT_TRUE(panel->rect().contains(windows[i]->geometry())) << "window " << i + 1 << " lies outside";
    }
    // Each bed gets its own heart rate, 70 + bed, so window i has to show 71 + i. A value that
    // landed in another bed's window would be noticed.
    for (int bed = 1; bed <= 8; ++bed) Stream(bed, 3, 70 + bed);
    ASSERT_TRUE(PumpUntil(
        [&] {
            for (int i = 0; i < 8; ++i)
                if (windows[i]->LabelHRValue->text() != QString::number(71 + i)) return false;
            return true;
        },
        10000));
    // The values of every window in one face, the first window made included.
    for (int i = 0; i < 8; ++i)
        for (QLabel* value : {windows[i]->LabelHRValue, windows[i]->LabelSPO2Value, windows[i]->LabelRRValue,
                              windows[i]->LabelTempValue})
            EXPECT_EQ(value->font().family().toStdString(), "Times New Roman")
                << "window " << i + 1 << " " << value->objectName().toStdString();
    SaveMonitoringShot(*panel, QStringLiteral("param_page_eight"));
}

TEST_F(ParamWindows, AlarmsRotateInThePanelsAndBlinkTheTileTitle) {
    Stream(3, 2, 140, 85);  // hr_high and spo2_low, both level 3
    TfrmParamMonitorForm* window = Open(3);
    ASSERT_NE(window, nullptr);
    TParamDocument* doc = m_Intake->Document(3);
    // More of the same values once the window is open, so that the episodes are there while it can
    // show them.
    Stream(3, 3, 140, 85);
    // 140 is above 120 and 85 is below 90, both of level 3, so two episodes are open together.
    ASSERT_TRUE(PumpUntil([&] { return doc->HighWarns().size() == 2; }, 10000));
    std::vector<QString> shown;
    for (int i = 0; i < 4; ++i) {
        // The alarm processor is stopped in SetUp, so these messages are the only ticks. Each
        // moves the panel on by one episode, and two episodes over four ticks show the order and
        // the return to the first.
        window->PostWindowMessage(WM_BED_ALARM_STATE, 1, 0);
        // Posted messages are handled by the event loop, so the label is read only after one pass
        // of it.
        QCoreApplication::processEvents();
        shown.push_back(window->WarnLabelHigh->text());
    }
    EXPECT_EQ(shown, (std::vector<QString>{QStringLiteral("心率过高"), QStringLiteral("血氧过低"),
                                           QStringLiteral("心率过高"), QStringLiteral("血氧过低")}))
        << "key order: hr_high before spo2_low";
    EXPECT_TRUE(window->WarnPanelHigh->isVisible());
    TParamPanel* tile = m_Views->Tile(3);
    const QColor normal = tile->TitleColor();
    for (int phase = 0; phase < 4; ++phase) {
        tile->PostWindowMessage(WM_BED_BLINK_PHASE, static_cast<std::uintptr_t>(phase), 0);
        QCoreApplication::processEvents();
        // A level 3 episode blinks at every phase: red at 1 and 3, the normal colour at 0 and 2.
        EXPECT_EQ(tile->TitleColor(), phase % 2 ? QColor(Qt::red) : normal) << phase;
    }
    tile->PostWindowMessage(WM_BED_ALARM_STATE, 1, 0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(tile->AlarmOn());
}

TEST_F(ParamWindows, StartAndStopAskBeforeDeletingAnUnfiledRecord) {
    // Cleared before the first message, because that message makes the client ask for the record
    // table.
    m_Filed = false;
    Stream(2, 2);
    TfrmParamMonitorForm* window = Open(2);
    ASSERT_NE(window, nullptr);
    TParamDocument* doc = m_Intake->Document(2);
    ASSERT_NE(doc, nullptr);
    // The tile comes with the bed's first message; the monitoring with its first data, cut a little later.
    ASSERT_TRUE(PumpUntil([&] { return doc->Monitoring(); }, 10000));
    {
        // The braces limit how long the prepared answers apply; after them the recorder of the
        // fixture is in charge again.
        TAnswerList answers({QMessageBox::Yes});
        window->Image4Click();
        // Fatal, because the next lines index the first entry.
        ASSERT_EQ(answers.Texts.size(), 1u);
        EXPECT_EQ(answers.Texts[0], QStringLiteral("您还没有建立档案，系统将删除当前数据，是否建档保存？"));
        EXPECT_EQ(answers.Defaults[0], QMessageBox::No);
        EXPECT_TRUE(answers.Topmost[0]);
    }
    ASSERT_TRUE(PumpUntil([&] { return InfoForm() && InfoForm()->isVisible(); }, 5000))
        << "Yes opens the record";
    InfoForm()->hide();
    // Opening the record form leaves the monitoring alone: no stop was sent.
    EXPECT_EQ(CountRequests(m_Proxy->Requests(), {2, 11, 5}), 0);
    {
        // The first No declines to file the record and leads to the second question; the second No
        // keeps the monitoring. Both questions offer No as the default, so pressing Enter by
        // mistake deletes nothing.
        TAnswerList answers({QMessageBox::No, QMessageBox::No});
        window->Image4Click();
        EXPECT_EQ(answers.Texts.size(), 2u);
        EXPECT_EQ(answers.Texts.back(), QStringLiteral("停止监护并删除当前数据"));
        EXPECT_EQ(answers.Defaults, std::vector<QMessageBox::StandardButton>(2, QMessageBox::No));
        EXPECT_EQ(answers.Topmost, std::vector<bool>(2, true)) << "both questions stay on top";
    }
    EXPECT_EQ(CountRequests(m_Proxy->Requests(), {2, 11, 5}), 0) << "No cancels";
    {
        // Declining to file and then agreeing to delete is the one sequence of answers that stops
        // the monitoring.
        TAnswerList answers({QMessageBox::No, QMessageBox::Yes});
        window->Image4Click();
    }
    ASSERT_TRUE(WaitRequests(
        [](const auto& all) {
            return CountRequests(all, {2, 11, 5, 2, 0, 0}) == 1;
        },
        10000));
    // The window is cleared when the server's reply comes and not at the click, so the monitoring
    // state and the label are both waited for.
    ASSERT_TRUE(PumpUntil(
        [&] { return !doc->Monitoring() && window->LabelHRValue->text() == QStringLiteral("---"); }, 10000))
        << "monitoring " << doc->Monitoring() << ", HR " << window->LabelHRValue->text().toStdString();
    // With the monitoring stopped there is nothing to sweep, so the wave timer rests until the bed
    // is bound again.
    EXPECT_FALSE(window->TimerWave->isActive());
    // A data notice posted before the stop and handled after it shows nothing.
    window->PostWindowMessage(WM_BED_NEW_DATA, TParamDocument::kKindEcg, 0);
    // The tile gets its notice by a separate message, so it needs the same check as the window.
    m_Views->Tile(2)->PostWindowMessage(WM_BED_NEW_DATA, 0, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(window->LabelHRValue->text(), QStringLiteral("---"));
    EXPECT_EQ(m_Views->Tile(2)->labelHR->text(), QStringLiteral("---"));
    // "开始监护" asks the server to start; the reply binds the window again.
    window->Image4Click();
    ASSERT_TRUE(WaitRequests(
        [](const auto& all) {
            return CountRequests(all, {2, 11, 5, 2, 1, 0}) == 1;
        },
        10000));
    // The timer has to run again as well as the state change; otherwise the window would show
    // values with its waves standing still.
    ASSERT_TRUE(PumpUntil([&] { return doc->Monitoring() && window->TimerWave->isActive(); }, 10000));
}

TEST_F(ParamWindows, ThreeTilesMadeInOneSecondStackOnceByBedNumber) {
    // Put on line out of order, so stacking in the order of arrival would give 7, 3, 5 and fail
    // the comparison below.
    for (int bed : {7, 3, 5}) ASSERT_TRUE(m_Proxy->Inject({1, 129, static_cast<std::uint8_t>(bed), 1}));
    ASSERT_TRUE(PumpUntil([&] { return m_Views->Tile(7) && m_Views->Tile(3) && m_Views->Tile(5); }, 10000));
    // Compares positions on the page, which depend on a later layout, so it is waited for after
    // the tiles exist.
    ASSERT_TRUE(PumpUntil(
        [&] {
            return m_Views->Tile(3)->y() < m_Views->Tile(5)->y() &&
                   m_Views->Tile(5)->y() < m_Views->Tile(7)->y();
        },
        5000));
    int running = 0;
    for (int bed : {7, 3, 5}) running += m_Views->Tile(bed)->Timer1->isActive() ? 1 : 0;
    // With no tile's timer still active, the sorting is finished and none of these timers will
    // start another.
    EXPECT_EQ(running, 0);
}

// Breathing 35 is above 30, 38.0 degrees is 380 against 375, and SpO2 101 is above 100. Heart rate
// 80 is within its limits, so no level 3 episode hides the lower ones.
TEST_F(ParamWindows, LevelTwoEpisodesRotateInTheLowPanelAndTheFirstLevelOneTakesOneTurn) {
    // rr_high and temp_high at level 2, spo2_high at level 1.
    Stream(4, 2, 80, 101, 35, 38.0f);
    TfrmParamMonitorForm* window = Open(4);
    ASSERT_NE(window, nullptr);
    TParamDocument* doc = m_Intake->Document(4);
    Stream(4, 3, 80, 101, 35, 38.0f);
    // Each level has its own list in the document; the rotation below needs both lists filled
    // first.
    ASSERT_TRUE(PumpUntil([&] { return doc->MidWarns().size() == 2 && doc->LowWarns().size() == 1; }, 10000));
    std::vector<QString> shown;
    for (int i = 0; i < 4; ++i) {
        window->PostWindowMessage(WM_BED_ALARM_STATE, 1, 0);
        QCoreApplication::processEvents();
        shown.push_back(window->WarnLabelLow->text());
    }
    // The level 2 episodes come in key order, rr_high before temp_high, then the level 1 episode
    // has one turn, and the round begins again.
    EXPECT_EQ(shown, (std::vector<QString>{QStringLiteral("呼吸率过高"), QStringLiteral("体温过高"),
                                           QStringLiteral("血氧过高"), QStringLiteral("呼吸率过高")}));
    EXPECT_TRUE(window->WarnPanelLow->isVisible());
    // Levels 1 and 2 share the low panel; the high one is for level 3 and stays hidden.
    EXPECT_FALSE(window->WarnPanelHigh->isVisible());
    // Level 2 alone: the tile title changes only at phase 7.
    TParamPanel* tile = m_Views->Tile(4);
    const QColor normal = tile->TitleColor();
    std::vector<QColor> colours;
    // Colours are kept by 8 * round + phase. The title turns yellow at index 7, keeps that colour
    // through phase 6 of the second round, index 14, and turns back at index 15.
    for (int round = 0; round < 2; ++round)
        for (int phase = 0; phase < 8; ++phase) {
            tile->PostWindowMessage(WM_BED_BLINK_PHASE, static_cast<std::uintptr_t>(phase), 0);
            QCoreApplication::processEvents();
            colours.push_back(tile->TitleColor());
        }
    for (int i = 0; i < 7; ++i) EXPECT_EQ(colours[static_cast<size_t>(i)], normal) << i;
    EXPECT_EQ(colours[7], QColor(Qt::yellow));
    EXPECT_EQ(colours[14], QColor(Qt::yellow));
    EXPECT_EQ(colours[15], normal);
}
