// The archive's actions on its loaded record against the real server: the
// gates and fresh tables before the assessments and printouts (recording
// forms under the later classes), the editor's pages, the save path with its
// results and the delete of a record.
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>

#include "uArchiveServerFixture.h"
#include "uBedViewState.h"
#include "uDataProcessorUser.h"
#include "uDrawDocument.h"
#include "uMainWindowTestViews.h"
#include "uMemPool.h"
#include "uNullMonitorWindow.h"
#include "uScriptedClient.h"

namespace {

// The full time an action waits for its tables before it opens the form anyway: the number of
// turns times the length of one turn. A test that must see the wait run out pumps longer than
// this.
constexpr int kTableWaitMs = TFrmDocManager::kTableWaitTurns * TFrmDocManager::kTableWaitTurnMs;

// What the recording forms saw when they were shown.
struct TFormSeen {
    // The -1 modes mean that the form was never given a mode, so a missing setter call cannot pass
    // for mode 0.
    QString Class;
    int OpenMode = -1;
    int SaveMode = -1;
    // With the reload event set first, this ends true only if both the reload and the save event
    // are callable: the first setter raises the flag and the second can only keep or clear it.
    bool Events = false;
    bool PatientOpen = false;
    bool AnalyseEventsOpen = false;
    bool ButtonEnabled = true;
    TBedDocument* Doc = nullptr;
};
// The archive creates the forms through the registry, so a test never holds one. The records are
// kept outside the forms and can be read after the dialog has returned.
std::vector<TFormSeen> g_Seen;
// The button whose enabled state ShowModal samples. Null means no button is watched, and the
// sample is then true.
QWidget* g_Button = nullptr;

class TRecordingForm : public QWidget, public IBedDocumentForm {
public:
    explicit TRecordingForm(QString name) { m_Seen.Class = std::move(name); }
    void SetOpenMode(int mode) override { m_Seen.OpenMode = mode; }
    void SetBedDocument(TBedDocument* doc) override { m_Seen.Doc = doc; }
    void SetSaveMode(int mode) override { m_Seen.SaveMode = mode; }
    void SetReloadEvent(TEvent event) override { m_Seen.Events = m_Seen.Events || bool(event); }
    void SetSaveEvent(TSaveEvent event) override { m_Seen.Events = m_Seen.Events && bool(event); }
    // Takes its snapshot when the dialog would appear and returns at once, so no modal loop blocks
    // the test. The document is dereferenced here, so SetBedDocument has to come before ShowModal.
    int ShowModal() override {
        m_Seen.PatientOpen = m_Seen.Doc->CdsPatient()->Active();
        m_Seen.AnalyseEventsOpen = m_Seen.Doc->CdsDocumentAnalyseEvent()->Active();
        m_Seen.ButtonEnabled = g_Button ? g_Button->isEnabled() : true;
        g_Seen.push_back(m_Seen);
        return 0;
    }

private:
    TFormSeen m_Seen;
};

// SetUp registers a factory for each of these names and TearDown removes them. The factories
// capture the bare pointer, which stays valid because string literals live as long as the program.
const char* const kFormClasses[] = {"TFrmBaseAnalyse", "TFrmAdvancedAnalyse", "TFrmThreeAnalyse",
                                    "TFrmPrintReportForm", "TFrmPrintAnalgesiaForm"};

// A monitoring window whose record-number field shows a record assigned to its bed.
class TAssignedWindow : public TNullMonitorWindow, public IChangeBedWindow {
public:
    explicit TAssignedWindow(QString docId) : m_DocId(std::move(docId)) {}
    int MonitorNo() const override { return 7; }
    bool CanChangeBed() override { return false; }
    void SendChangeBed(const QString&, int) override {}
    int PreChangeBedNo() const override { return 0; }
    void SetPreChangeBedNo(int) override {}
    // The record number is all that marks the record as assigned to a bed. Once the window is
    // registered with the dispatcher, the delete check is expected to find the record through it.
    QString DocIdText() const override { return m_DocId; }
    QString BedNoText() const override { return QStringLiteral("7"); }
    void SetStopInfoText(const QString&) override {}

private:
    QString m_DocId;
};

// The first column of the first row of a query; a marker when there is none.
QString FirstValue(kvtest::ScratchDatabase& db, const std::string& sql) {
    // Each call opens its own connection, and failures come back as marker text instead of an
    // assertion. A PumpUntil condition can therefore call this again and again until the server
    // has written the expected value.
    TDbConnection conn(DbTestSettings(db));
    if (!conn.Open()) return QStringLiteral("<no connection>");
    TDbRows rows;
    if (!conn.Query(sql, rows) || rows.RowCount() == 0) return QStringLiteral("<no row>");
    return QString::fromStdString(rows.Rows[0][0].AsText());
}

}  // namespace

// Opens the archive on the real server with the recording forms in place of the dialogs. Tests
// load a record with LoadRecord, click, then compare three traces: the forms in g_Seen, the boxes
// in m_Boxes and the messages the proxy saw from the client. ShowLive and EndLive bracket the
// stretch in which the record counts as monitored.
class ArchiveActions : public ArchiveOnServer {
protected:
    void SetUp() override {
        ArchiveOnServer::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function, so without this check
        // the code below would go on with a database that may not be there.
        if (HasFatalFailure()) return;
        // Short and just long enough records, and one whose patient row is missing.
        TDbConnection conn(DbTestSettings(*m_Db));
        ASSERT_TRUE(conn.Open());
        std::string error;
        ASSERT_TRUE(kvtest::StorePatient(conn, {"1006", "孙七", "", "", "", "1992-02-02 00:00:00", "", "2026-03-05 08:00:00"},
                                         &error))
            << error;
        // Returns the result instead of asserting, because ASSERT macros can only be used in
        // functions that return void. The caller asserts and prints the shared error text.
        auto add = [&](const char* doc, const char* pid, int points) {
            kvtest::TStoredRecord r;
            r.DocId = doc;
            r.PId = pid;
            r.HappenTime = "2026-03-05 08:00:00";
            r.Points = points;
            return kvtest::StoreRecord(conn, r, &error);
        };
        // The pair sits on both sides of the ten-minute gate: 749 points are refused as too short
        // and 750 pass. 750 points for 600 seconds make 0.8 seconds per point.
        ASSERT_TRUE(add("2026030501", "1006", 749)) << error;
        ASSERT_TRUE(add("2026030502", "1006", 750)) << error;
        ASSERT_TRUE(add("2026030503", "1099", 100)) << error;
        // These are globals and outlive the fixture, so what an earlier test left in them has to
        // go.
        g_Seen.clear();
        g_Button = nullptr;
        for (const char* name : kFormClasses)
            TClientFormRegistry::Register(QString::fromLatin1(name), [name](QWidget*, QWidget*) {
                return new TRecordingForm(QString::fromLatin1(name));
            });
        m_Form = OpenArchive();
        ASSERT_NE(m_Form, nullptr);
        ASSERT_TRUE(WaitPatients(m_Form, 7));
    }
    void TearDown() override {
        // Also runs after the test that has already unregistered one of these names, so removing
        // an absent name has to be harmless.
        for (const char* name : kFormClasses) TClientFormRegistry::Unregister(QString::fromLatin1(name));
        ArchiveOnServer::TearDown();
    }
    // Lists the one record by its number and waits until it is loaded with its patient.
    void LoadRecord(const QString& docId) {
        // Three stages: ask for the list, wait until it holds just this record, then wait for the
        // record's own tables, which arrive later than the list.
        ASSERT_TRUE(m_Form->SendDocumentRequest(TDocSearchMode::RecordNumber, RecordNumberCondition(docId)));
        ASSERT_TRUE(WaitRecords(m_Form, 1, docId));
        ASSERT_TRUE(PumpUntil(
            [&] {
                // The record number is compared as well because the tables of the record loaded
                // before could still be open. Without it, a loop over several records could go on
                // with the old one.
                return !m_Form->WaitingForData() && m_Form->Document()->GetDocId() == docId &&
                       m_Form->Document()->CdsDocument()->Active() && m_Form->Document()->CdsPatient()->Active() &&
                       m_Form->Document()->CdsDocumentData()->Active();
            },
            20000))
            << docId.toStdString();
    }
    // Gives the table numbers the client asked for, in sending order. The start is the message
    // count taken before the click. A message that begins 2, 4, 3, 11 adds 11; messages of other
    // kinds are skipped.
    std::vector<int> TablesSince(size_t from) const {
        std::vector<int> ids;
        const std::vector<TBytes> sent = m_Proxy->FromClient();
        for (size_t i = from; i < sent.size(); ++i)
            if (Starts(sent[i], {2, 4, 3})) ids.push_back(sent[i][3]);
        return ids;
    }
    QStringList BoxTexts() {
        QStringList texts;
        for (const auto& box : m_Boxes.Boxes()) texts << box.Text;
        return texts;
    }
    QString DbText(const std::string& sql) { return FirstValue(*m_Db, sql); }
    // A live monitoring window of the main window showing the record.
    void ShowLive(const QString& docId) {
        // The document gets its record number but no tables; the number is enough for the
        // monitoring check. The window is a child of PM4 and is held only through a QPointer,
        // while the fixture owns the document.
        m_Live = std::make_unique<TBedDocument>(nullptr, nullptr, &m_Pool);
        m_Live->SetDocId(docId);
        auto* window = new TTestMonitorWindow(m_Main->PM4);
        window->Doc = m_Live.get();
        m_Main->Placement()->SetBaseWindowZero(window);
        m_LiveWindow = window;
    }
    void EndLive() {
        // Takes the document away from the window, so the record no longer counts as monitored and
        // the window keeps no pointer to a document the fixture will destroy.
        if (m_LiveWindow) m_LiveWindow->Doc = nullptr;
    }
    TFrmDocManager* m_Form = nullptr;
    // Declared before m_Live, which was given its address. Members are destroyed in reverse order,
    // so the document goes first and the pool is still there for it.
    TMemPool m_Pool;
    std::unique_ptr<TBedDocument> m_Live;
    QPointer<TTestMonitorWindow> m_LiveWindow;
};

TEST_F(ArchiveActions, GatesAndFreshTablesBeforeEachForm) {
    using Click = void (TFrmDocManager::*)();
    struct TCase {
        const char* DocId;
        Click Action;
        const char* Button;
        const char* Class;    // null: refused
        const char* Refusal;  // the box when refused
        // The tables requested after the click, in exact order. Table 11 is the document and 10
        // the patient. TFrmBaseAnalyse also needs 18, and it is the one form checked for open
        // analysis events.
        std::vector<int> Tables;
    };
    const std::vector<TCase> cases = {
        {"2026030501", &TFrmDocManager::BitBtn3Click, "BitBtn3", nullptr, "档案时间不足10分钟，不能分析.", {}},
        {"2026030501", &TFrmDocManager::Image6Click, "Image6", nullptr, "档案时间不足10分钟，不能分析.", {}},
        {"2026030502", &TFrmDocManager::BitBtn3Click, "BitBtn3", "TFrmBaseAnalyse", nullptr, {11, 10, 18}},
        {"2026030502", &TFrmDocManager::Image1Click, "Image1", "TFrmAdvancedAnalyse", nullptr, {11, 10}},
        {"2026030502", &TFrmDocManager::Image6Click, "Image6", "TFrmThreeAnalyse", nullptr, {11, 10}},
        {"2026030501", &TFrmDocManager::Image2Click, "Image2", "TFrmPrintReportForm", nullptr, {11, 10}},
        {"2026030108", &TFrmDocManager::BitBtn3Click, "BitBtn3", nullptr, "请先建立档案.", {}},
        {"2026030108", &TFrmDocManager::Image1Click, "Image1", nullptr, "请先建立档案.", {}},
        {"2026030108", &TFrmDocManager::Image6Click, "Image6", nullptr, "请先建立档案.", {}},
        {"2026030108", &TFrmDocManager::Image2Click, "Image2", nullptr, "请先建立档案.", {}},
        {"2026030108", &TFrmDocManager::ImageAnalgesiaDblClick, nullptr, "TFrmPrintAnalgesiaForm", nullptr, {11, 10}},
    };
    for (const TCase& c : cases) {
        // Each case must have a class or a refusal text: with both null, a null pointer would be
        // appended to the string.
        SCOPED_TRACE(std::string(c.DocId) + " " + (c.Class ? c.Class : c.Refusal));
        LoadRecord(QString::fromLatin1(c.DocId));
        m_Boxes.Clear();
        g_Seen.clear();
        // The analgesia printout names no button, so the enabled checks are skipped for it.
        g_Button = c.Button ? m_Form->findChild<QWidget*>(QString::fromLatin1(c.Button)) : nullptr;
        // Reset for each case, so that the 1 expected after the report printout must come from
        // this very click.
        m_Main->m_ClientConfig->ReportModel = 0;
        const size_t before = m_Proxy->FromClient().size();
        (m_Form->*c.Action)();
        if (!c.Class) {
            EXPECT_EQ(BoxTexts(), QStringList{QString::fromUtf8(c.Refusal)});
            // A condition that is never true makes this a fixed pause. It gives a form or request
            // that came late in spite of the refusal time to show up before the emptiness checks.
            PumpUntil([] { return false; }, 100);
            EXPECT_TRUE(g_Seen.empty());
            EXPECT_TRUE(TablesSince(before).empty());
            continue;
        }
        // The click returns before the tables arrive, so the button has to be off already at this
        // point, which blocks a second click during the wait.
        if (g_Button) EXPECT_FALSE(g_Button->isEnabled()) << "off while the tables come";
        ASSERT_TRUE(PumpUntil([] { return !g_Seen.empty(); }, 10000));
        EXPECT_EQ(g_Seen.front().Class, c.Class);
        EXPECT_EQ(g_Seen.front().Doc, m_Form->Document());
        if (g_Button) EXPECT_FALSE(g_Seen.front().ButtonEnabled) << "off while the form is open";
        // Checked with no further pumping. The recording dialog returns immediately, so the action
        // has to end and release the button right after it.
        if (g_Button) EXPECT_TRUE(g_Button->isEnabled()) << "on again";
        EXPECT_TRUE(g_Seen.front().PatientOpen);
        EXPECT_EQ(TablesSince(before), c.Tables);
        const QString cls = QString::fromLatin1(c.Class);
        if (cls == "TFrmBaseAnalyse") {
            EXPECT_TRUE(g_Seen.front().AnalyseEventsOpen);
            EXPECT_TRUE(g_Seen.front().Events);
        }
        if (cls == "TFrmThreeAnalyse") EXPECT_EQ(g_Seen.front().OpenMode, 1);
        // Mode 0 belongs to a record that is not monitored; the same two forms get 2 when a live
        // window shows the record.
        if (cls == "TFrmBaseAnalyse" || cls == "TFrmThreeAnalyse") EXPECT_EQ(g_Seen.front().SaveMode, 0);
        if (cls == "TFrmPrintReportForm") EXPECT_EQ(m_Main->m_ClientConfig->ReportModel, 1);
        EXPECT_FALSE(m_Form->RecordActionRunning());
    }
}

TEST_F(ArchiveActions, MonitoredRecordGetsSaveModeTwo) {
    LoadRecord(QStringLiteral("2026030502"));
    ShowLive(QStringLiteral("2026030502"));  // the main window's own check
    // Both assessments have to notice the live window. The records are cleared in each round so
    // that the wait cannot be satisfied by the form of the previous click.
    for (auto click : {&TFrmDocManager::BitBtn3Click, &TFrmDocManager::Image6Click}) {
        g_Seen.clear();
        (m_Form->*click)();
        ASSERT_TRUE(PumpUntil([] { return !g_Seen.empty(); }, 10000));
        EXPECT_EQ(g_Seen.front().SaveMode, 2) << g_Seen.front().Class.toStdString();
    }
    EndLive();
}

TEST_F(ArchiveActions, TableWaitRunsOutAndTheFormOpensWithWhatIsThere) {
    LoadRecord(QStringLiteral("2026030502"));
    // Holds back only the messages for table 10, so the document table still comes fresh and the
    // patient table is the single one missing.
    m_Proxy->SetHold([](const TBytes& m) { return Starts(m, {2, 4, 3, 10}); });
    m_Form->Image1Click();
    EXPECT_FALSE(m_Form->Image1->isEnabled());
    ASSERT_TRUE(PumpUntil([] { return !g_Seen.empty(); }, 10000));
    // LoadRecord had left the patient table open. Finding it closed here shows that the action
    // closes the old tables before asking again, so a form never gets stale patient data as if it
    // were fresh.
    EXPECT_FALSE(g_Seen.front().PatientOpen) << "the patient never came";
    EXPECT_TRUE(m_Form->Image1->isEnabled());
}

TEST_F(ArchiveActions, AnArchiveClosedDuringTheWaitOpensNothing) {
    LoadRecord(QStringLiteral("2026030502"));
    m_Proxy->SetHold([](const TBytes& m) { return Starts(m, {2, 4, 3, 10}); });
    m_Form->Image6Click();
    ASSERT_TRUE(m_Form->RecordActionRunning());
    QPointer<TFrmDocManager> gone(m_Form);
    delete m_Form;
    m_Form = nullptr;
    // Pumps past the whole table wait plus half a second, so that a continuation still pending
    // from the deleted archive would run within the test and open its form.
    PumpUntil([] { return false; }, kTableWaitMs + 500);
    EXPECT_TRUE(g_Seen.empty());
    EXPECT_TRUE(gone.isNull());
}

TEST_F(ArchiveActions, UnregisteredFormIsNamed) {
    LoadRecord(QStringLiteral("2026030502"));
    TClientFormRegistry::Unregister(QStringLiteral("TFrmAdvancedAnalyse"));
    m_Form->Image1Click();
    // The box comes only after the table wait, since the form is looked up when the tables are
    // there. The button must come back on this path too.
    ASSERT_TRUE(PumpUntil([&] { return !m_Boxes.Boxes().empty(); }, 10000));
    EXPECT_EQ(BoxTexts(), QStringList{QStringLiteral("此功能尚未提供：TFrmAdvancedAnalyse")});
    EXPECT_TRUE(m_Form->Image1->isEnabled());
}

TEST_F(ArchiveActions, EditorPagesAndThePlaceholderMove) {
    std::vector<std::pair<int, bool>> opened;  // tag, Image4 and DBGrid3 off
    m_Form->OnOpenDocument = [&](TBedDocument* doc) {
        // The state is sampled inside the callback, because the image and the grid are off only
        // while the editor is being opened and are on again afterwards.
        opened.emplace_back(ViewState(doc).Tag(), !m_Form->Image4->isEnabled() && !m_Form->DBGrid3->isEnabled());
    };
    // This record points to patient 1099, who has no row, and that is what makes the first editor
    // click move it to the placeholder patient 1000.
    LoadRecord(QStringLiteral("2026030503"));
    const size_t before = Sent({2, 4, 1, 1}).size();
    m_Form->Image4Click();
    ASSERT_TRUE(WaitSent({2, 4, 1, 1}, before + 1));
    // The text starts after the four head bytes. The record number stands in the statement without
    // quotes, so it has to be numeric; a number such as 20A6 must send nothing.
    EXPECT_EQ(TextFrom(Sent({2, 4, 1, 1}).back(), 4), "update document set p_id = '1000' where doc_id = 2026030503");
    EXPECT_EQ(m_Form->LastDocumentMode(), TDocSearchMode::Operation);
    EXPECT_EQ(m_Form->DocumentModel()->Text(0, QStringLiteral("p_id")), "1000");
    // The list row and the loaded document are changed locally and checked without waiting; only
    // the database value has to be polled.
    EXPECT_EQ(m_Form->CdsSearchDocument()->FindField(QStringLiteral("name"))->AsString(), ".");
    EXPECT_EQ(m_Form->Document()->GetPId(), "1000");
    EXPECT_TRUE(PumpUntil([&] { return DbText("SELECT p_id FROM document WHERE doc_id = '2026030503'") == "1000"; },
                          10000));
    m_Form->img1Click();
    m_Form->img2Click();
    PumpUntil([] { return false; }, 200);
    EXPECT_EQ(Sent({2, 4, 1, 1}).size(), before + 1) << "the row has patient data now";
    EXPECT_EQ(opened, (std::vector<std::pair<int, bool>>{{0, true}, {1, true}, {2, true}}));
    EXPECT_TRUE(m_Form->Image4->isEnabled());
    EXPECT_TRUE(m_Form->DBGrid3->isEnabled());
    // Changing the list row must not look like the user selecting another record, which would load
    // the record again under the open editor.
    EXPECT_FALSE(m_Form->Timer1->isActive()) << "no load scheduled by the edits";

    // 增加事件 at x: the sample there, on the events page.
    QAction* addEvent = nullptr;
    for (QAction* a : m_Form->PopupMenu3->actions())
        if (a->text() == QStringLiteral("增加事件")) addEvent = a;
    ASSERT_NE(addEvent, nullptr);
    ASSERT_TRUE(addEvent->isEnabled());
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(400, 100), QPointF(400, 100), Qt::RightButton,
                      Qt::RightButton, Qt::NoModifier);
    // The right click is sent to the chart itself so that the form remembers x = 400. The menu is
    // then hidden and its action triggered directly, which avoids depending on where the popup
    // appears.
    QApplication::sendEvent(m_Form->ImageCTG, &press);
    m_Form->PopupMenu3->hide();
    int eventPos = -1;
    m_Form->OnOpenDocument = [&](TBedDocument* doc) {
        // Read during the callback, as the view state is what the editor gets to see at opening.
        // The expected sample is the drawer's own conversion of x = 400.
        eventPos = ViewState(doc).NewEventPos();
        opened.emplace_back(ViewState(doc).Tag(), true);
    };
    addEvent->trigger();
    EXPECT_EQ(eventPos, m_Form->Drawer()->XToPos(400));
    EXPECT_EQ(opened.back().first, 1);
}

TEST_F(ArchiveActions, NonNumericRecordIsNotMoved) {
    // Null patient columns: a row pointing to no patient.
    auto list = ParamTable({{"doc_id", ftString}, {"p_id", ftString}, {"name", ftString}, {"monitor_dots", ftInteger}},
                           {{"20A6", "1099", QVariant(), 100}});
    const TBytes reply = archivetest::Packed({2, 4, 1}, *list);
    // The list is injected as a server reply, so the row reaches the client without a stored
    // record. Its name is null, like that of a record whose patient is missing, so only the
    // non-numeric number can stop the move.
    ASSERT_TRUE(m_Proxy->Inject(reply));
    ASSERT_TRUE(WaitRecords(m_Form, 1, "20A6"));
    const size_t before = Sent({2, 4, 1, 1}).size();
    m_Form->Image4Click();
    PumpUntil([] { return false; }, 300);
    EXPECT_EQ(Sent({2, 4, 1, 1}).size(), before);
}

TEST_F(ArchiveActions, SavePathAndResults) {
    LoadRecord(QStringLiteral("2026030502"));
    std::int64_t now = 10'000'000;
    // The form reads this local through the reference, so raising it moves the form's clock
    // without waiting.
    m_Form->SetClock([&now] { return now; });
    TBedDocument* doc = m_Form->Document();

    // No change: true, nothing sent.
    size_t saves = Sent({2, 4, 2}).size();
    EXPECT_TRUE(m_Form->SaveDataSet(11, doc->CdsDocument()));
    PumpUntil([] { return false; }, 200);
    EXPECT_EQ(Sent({2, 4, 2}).size(), saves);

    // A document change goes out, the row changes, the table comes again and the list row follows.
    TClientDataSet* document = doc->CdsDocument();
    // The edit is left unposted on purpose of the check: SaveDataSet has to include a pending edit
    // in the change set it sends.
    document->Edit();
    document->FindField(QStringLiteral("comment"))->SetAsString(QStringLiteral("复查"));
    // Counted before saving, so that only a table request caused by the save result can satisfy
    // the wait below.
    const size_t tables = Sent({2, 4, 3, 11}).size();
    ASSERT_TRUE(m_Form->SaveDataSet(11, document));
    ASSERT_TRUE(WaitSent({2, 4, 2, 11}, 1));
    ASSERT_TRUE(PumpUntil([&] { return Sent({2, 4, 3, 11}).size() > tables; }, 10000)) << "reloaded";
    EXPECT_TRUE(PumpUntil([&] { return DbText("SELECT comment FROM document WHERE doc_id = '2026030502'") == "复查"; },
                          10000));
    ASSERT_TRUE(PumpUntil([&] { return m_Form->DocumentModel()->Text(0, QStringLiteral("comment")) == "复查"; },
                          10000));
    EXPECT_EQ(doc->CountSaveAnswer(), 0) << "never below 0";

    // A patient change: the list row takes the name at once.
    TClientDataSet* patient = doc->CdsPatient();
    patient->Edit();
    patient->FindField(QStringLiteral("name"))->SetAsString(QStringLiteral("孙七七"));
    ASSERT_TRUE(m_Form->SaveDataSet(10, patient));
    EXPECT_EQ(m_Form->CdsSearchDocument()->FindField(QStringLiteral("name"))->AsString(), "孙七七");
    EXPECT_TRUE(PumpUntil([&] { return DbText("SELECT name FROM patient WHERE p_id = '1006'") == "孙七七"; }, 10000));

    // Monitored: false, and only the document table says so.
    ShowLive(QStringLiteral("2026030502"));
    m_Boxes.Clear();
    saves = Sent({2, 4, 2}).size();
    document->Edit();
    document->FindField(QStringLiteral("comment"))->SetAsString(QStringLiteral("不存"));
    // Both saves are refused, for tables 11 and 17, yet exactly one box may appear. Saving the
    // events of a monitored record fails silently, so the caller has to look at the return value.
    EXPECT_FALSE(m_Form->SaveDataSet(11, document));
    EXPECT_FALSE(m_Form->SaveDataSet(17, doc->CdsDocumentEvent()));
    EXPECT_EQ(BoxTexts(), QStringList{QStringLiteral("档案监护中!")});
    PumpUntil([] { return false; }, 200);
    EXPECT_EQ(Sent({2, 4, 2}).size(), saves);
    EndLive();
    // Drops the refused edit so that it cannot travel along with the next change.
    document->Cancel();

    // Result 0: the error box, the change log kept.
    m_Boxes.Clear();
    document->Edit();
    document->FindField(QStringLiteral("comment"))->SetAsString(QStringLiteral("失败"));
    // Posting puts the edit into the change log. The result is then handed in directly, and a
    // failure must leave the log alone, since merging it would lose the change for a later save.
    document->Post();
    m_Form->ReceiveSaveResult(11, 0);
    ASSERT_EQ(m_Boxes.Boxes().size(), 1u);
    EXPECT_EQ(m_Boxes.Boxes().front().Text, "保存失败");
    EXPECT_EQ(m_Boxes.Boxes().front().Icon, QMessageBox::Critical);
    EXPECT_GT(document->ChangeCount(), 0);

    // Three-category results: one box within a second, two further apart.
    struct TBurst {
        int GapMs;
        int Boxes;
    };
    for (const TBurst& burst : {TBurst{500, 1}, TBurst{1500, 2}}) {
        // Moves the clock far past the last box so that the bursts do not affect each other. The
        // first burst has results at 10,005,000 and 10,005,500 and gives one box; the second has
        // them at 10,010,500 and 10,012,000 and gives two.
        now += 5000;
        m_Boxes.Clear();
        m_Form->ReceiveSaveResult(39, 1);
        now += burst.GapMs;
        m_Form->ReceiveSaveResult(39, 1);
        EXPECT_EQ(BoxTexts().count(QStringLiteral("保存成功")), burst.Boxes) << burst.GapMs;
    }

    // Classic results: table 19 again and the box; events: the chart redrawn.
    m_Boxes.Clear();
    const size_t base = Sent({2, 4, 3, 19}).size();
    m_Form->ReceiveSaveResult(19, 1);
    EXPECT_EQ(BoxTexts(), QStringList{QStringLiteral("保存成功")});
    ASSERT_TRUE(WaitSent({2, 4, 3, 19}, base + 1));
    EXPECT_EQ(KeyOf(Sent({2, 4, 3, 19}).back()), 2026030502);
    // An emptied canvas can only become non-null again if the events result draws the chart.
    m_Form->ImageCTG->Canvas() = QImage();
    m_Form->ReceiveSaveResult(17, 1);
    EXPECT_FALSE(m_Form->ImageCTG->Canvas().isNull()) << "redrawn";
}

TEST_F(ArchiveActions, DeleteFlagsTheRecordAndTheListDropsIt) {
    // Lists both records of the patient, so that one row remains after the delete and the
    // refreshed list can be told from an empty one.
    ASSERT_TRUE(m_Form->SendDocumentRequest(TDocSearchMode::PatientId, PatientRecordsCondition("1006")));
    ASSERT_TRUE(WaitRecords(m_Form, 2));
    ASSERT_TRUE(PumpUntil([&] { return !m_Form->WaitingForData() && m_Form->Document()->CdsDocument()->Active(); },
                          20000));
    // Whichever record the list loaded first is the one deleted, so the number is read instead of
    // assumed.
    const QString victim = m_Form->Document()->GetDocId();

    // Cancel does nothing.
    m_Boxes.SetAnswer(QMessageBox::Cancel);
    m_Form->Image3Click();
    // The question appears from the event loop and not within the click, so the test has to pump
    // before it looks.
    ASSERT_TRUE(PumpUntil([&] { return !m_Boxes.Boxes().empty(); }, 10000));
    EXPECT_EQ(BoxTexts(), QStringList{QStringLiteral("是否确定删除？")});
    PumpUntil([] { return false; }, 100);
    EXPECT_EQ(Sent({2, 4, 2, 11}).size(), 0u);
    m_Boxes.SetAnswer(QMessageBox::Ok);

    const size_t lists = Sent({2, 4, 1, 4}).size();
    m_Form->Image3Click();
    ASSERT_TRUE(WaitSent({2, 4, 2, 11}, 1));
    // Deleting sets a flag through an ordinary change set for table 11; the row stays in the
    // database and is merely no longer listed.
    ASSERT_TRUE(PumpUntil([&] { return DbText("SELECT deleted FROM document WHERE doc_id = '" + victim.toStdString() +
                                             "'") == "1"; },
                          10000));
    ASSERT_TRUE(WaitSent({2, 4, 1, 4}, lists + 1)) << "the last list asked again";
    ASSERT_TRUE(WaitRecords(m_Form, 1));
    EXPECT_NE(m_Form->DocumentModel()->Text(0, QStringLiteral("doc_id")), victim);
    QStringList lines;
    ASSERT_TRUE(PumpUntil(
        [&] {
            lines = ClientLogText().split('\n').filter(QStringLiteral("【档案删除】")).filter(QStringLiteral("INFO"));
            return !lines.isEmpty();
        },
        10000));
    // The log must identify the record by its number, while the patient's name has to stay out of
    // the INFO lines.
    for (const QString& line : lines) {
        EXPECT_TRUE(line.contains(QStringLiteral("档案号:") + victim)) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("孙七"))) << "no name at INFO: " << line.toStdString();
    }
}

TEST_F(ArchiveActions, DeleteRefusedWhileMonitoredOrAssigned) {
    LoadRecord(QStringLiteral("2026030502"));
    ShowLive(QStringLiteral("2026030502"));
    m_Form->Image3Click();
    ASSERT_TRUE(PumpUntil([&] { return !m_Boxes.Boxes().empty(); }, 10000));
    EXPECT_EQ(BoxTexts(), QStringList{QStringLiteral("档案正在监护，不能删除！")});
    EndLive();

    TAssignedWindow assigned(QStringLiteral("2026030502"));
    // The live window is gone by now, so the assignment alone has to stop the delete, and with its
    // own message.
    m_Main->Dispatcher()->RegisterMonitorWindow(&assigned);
    m_Boxes.Clear();
    m_Form->Image3Click();
    ASSERT_TRUE(PumpUntil([&] { return !m_Boxes.Boxes().empty(); }, 10000));
    EXPECT_EQ(BoxTexts(), QStringList{QStringLiteral("档案处于预装床状态，不能删除！")});
    // The window is a local object, so the dispatcher has to let go of it before the test ends.
    m_Main->Dispatcher()->UnregisterMonitorWindow(&assigned);
    EXPECT_EQ(Sent({2, 4, 2, 11}).size(), 0u);
    EXPECT_EQ(DbText("SELECT deleted FROM document WHERE doc_id = '2026030502'"), "0");
}

// The delete flag needs the right on the server, whoever sends it.
class ArchiveDeleteGate : public ArchiveOnServer {
protected:
    // Removes action 140 from every role, so even the admin login below lacks the right. Start
    // takes the place of the base SetUp because the statement has to be passed to it.
    void SetUp() override { Start("DELETE FROM sys_role_action WHERE action_sysid = 140"); }
    QString DbText(const std::string& sql) { return FirstValue(*m_Db, sql); }
};

TEST_F(ArchiveDeleteGate, ChangeSetOfARoleWithoutTheRightIsRefused) {
    // Speaks to the server directly without the archive window, so a refusal can only come from
    // the server's own check.
    kvtest::TScriptedClient client;
    ASSERT_TRUE(client.Connect(m_Server->Settings().ClientPort));
    ASSERT_TRUE(client.Login("admin", "admin"));
    auto row = ParamTable({{"doc_id", ftString}, {"deleted", ftString}, {"comment", ftString}},
                          {{"2026030209", "0", ""}});
    // Makes the new row the unchanged baseline. Without this the first change set would carry an
    // inserted row instead of one changed field.
    row->MergeChangeLog();
    row->First();
    auto send = [&](const char* field, const char* value) {
        row->Edit();
        row->FindField(QString::fromLatin1(field))->SetAsString(QString::fromUtf8(value));
        row->Post();
        EXPECT_TRUE(client.Send(kvtest::TScriptedClient::SaveRequest(4, 11, *row)));
        auto reply = client.WaitForPrefix({2, 4, 2, 11}, 10000);
        // Merged even after a refusal, so the following change set holds only its own field.
        // Otherwise the comment would be sent together with the refused delete flag and fail with
        // it.
        row->MergeChangeLog();
        // Byte 4 is the result after the prefix 2, 4, 2, 11: 0 is refused and 1 is saved. No reply
        // or a short one gives -1, which matches neither.
        return reply && reply->Bytes.size() >= 5 ? int(reply->Bytes[4]) : -1;
    };
    EXPECT_EQ(send("deleted", "1"), 0);
    EXPECT_EQ(DbText("SELECT deleted FROM document WHERE doc_id = '2026030209'"), "0");
    EXPECT_EQ(send("comment", "只改备注"), 1) << "other changes pass";
    EXPECT_EQ(DbText("SELECT comment FROM document WHERE doc_id = '2026030209'"), "只改备注");
}
