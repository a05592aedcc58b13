// The patient-document editor's events, alarm, monitoring-settings,
// prescription and energy pages, offscreen, over a record the test's opener
// hands in; what the editor sends goes over a real link to a scripted server.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <array>
#include <map>
#include <memory>
#include <vector>

#include "uArchiveTestSupport.h"
#include "uBedDocument.h"
#include "uBedViewState.h"
#include "uClientConfig.h"
#include "uClientTestSupport.h"
#include "uDataSetTableModel.h"
#include "uDocumentInfo.h"
#include "uFolderChooser.h"
#include "uIniFile.h"
#include "uMemPool.h"
#include "uMessageBoxRecorder.h"
#include "uMessageNumbers.h"
#include "uScriptedServerPeer.h"
#include "uSocketClient.h"
#include "uWindowMessage.h"

using namespace archivetest;
using kvtest::TPeerBytes;
using kvtest::TScriptedServerPeer;

namespace {

// Drives the editor's pages through one rig and checks what is shown, saved and sent. TPagesRig
// joins a record, a socket link to a scripted peer and the form; Load connects, installs the table
// callbacks and pumps until the form has its data, so settings that loading reads must be made
// before it. Table requests come back through Answer, messages from the peer through TEditorSink,
// and what the form sends is read back with Sent and Relays. Much of this is asynchronous, so
// tests pump the event loop before they compare.
const TDateTime kStart = EncodeDateTime(2026, 3, 4, 8, 0, 0);
constexpr int kBed = 3;
// A point lasts 0.8 s, so 9000 points are 7200 s and one minute is 75 points. The positions and
// times expected below follow from this.
constexpr int kPoints = 9000;  // two hours

std::unique_ptr<TClientDataSet> EventTable(const std::vector<std::vector<QVariant>>& rows) {
    return ParamTable({{"doc_id", ftString},
                       {"doc_pos", ftInteger},
                       {"event_type", ftString},
                       {"event_sysid", ftString},
                       {"fhr_no", ftInteger},
                       {"event_name", ftString},
                       {"local_time", ftString},
                       {"happen_time", ftDateTime}},
                      rows);
}

struct TWarnRow {
    int MinutesIn;
    const char* Type;
    const char* Info;
};

std::unique_ptr<TClientDataSet> WarnTable(const std::vector<TWarnRow>& rows) {
    // TDateTime counts days, hence the division of minutes by 1440. Positions use 75 points a
    // minute: a warning 10 minutes in begins at 750 and ends at 758.
    std::vector<std::vector<QVariant>> values;
    for (const TWarnRow& r : rows)
        values.push_back({QStringLiteral("42"), kStart + r.MinutesIn / 1440.0, QString::fromUtf8(r.Type),
                          QString::fromUtf8(r.Info), QStringLiteral("10秒"), r.MinutesIn * 75, r.MinutesIn * 75 + 8,
                          1, 2});
    return ParamTable({{"doc_id", ftString},
                       {"begin_time", ftDateTime},
                       {"warn_type", ftString},
                       {"warn_info", ftString},
                       {"span_time", ftString},
                       {"doc_pos_begin", ftInteger},
                       {"doc_pos_end", ftInteger},
                       {"warn_level", ftInteger},
                       {"warn_sysid", ftInteger}},
                      values);
}

// Window messages posted to the editor's owner.
class TOwnerWindow : public QWidget {
public:
    std::vector<std::uint32_t> Posted;

protected:
    bool event(QEvent* event) override {
        // A window message is recorded by number and consumed here; other events must still reach
        // QWidget or the window would stop working as one.
        if (TMessage* message = WindowMessageOf(event)) {
            Posted.push_back(message->Msg);
            return true;
        }
        return QWidget::event(event);
    }
};

class TEditorSink : public IServerMessageSink {
public:
    // Stays null until the rig's constructor has built the form. The link is created earlier with
    // this sink, so a message that came before then would be dropped.
    TFrmDocumentInfo* Form = nullptr;
    void ProcessServerMessage(MemNode* message) override {
        if (Form) Form->ReceiveServerData(message);
    }
};

// The editor over a record with an opener answering each table from the
// test's rows a turn later, on a link to a scripted server.
struct TPagesRig {
    // Members are destroyed in reverse order, so Form goes before Owner, Doc, Link and Pool, whose
    // addresses it was given. Keep that order when adding members.
    QTemporaryDir Dir;
    TScriptedServerPeer Peer;
    TMemPool Pool;
    std::unique_ptr<TClientConfig> Config;
    TEditorSink Sink;
    std::unique_ptr<TSocketClient> Link;
    TBedDocument Doc{nullptr, nullptr, &Pool};
    TOwnerWindow Owner;
    std::unique_ptr<TFrmDocumentInfo> Form;
    TMessageBoxRecorder Boxes;

    bool WithPatient = true;
    std::vector<std::vector<QVariant>> Events;
    // Five warnings with three different types and three different infos, so the lists must drop
    // duplicates. Type and info overlap without matching one to one, which lets a test tell a
    // filter on one from a filter on both. The quote in one type tests the building of the filter
    // text.
    std::vector<TWarnRow> Warnings = {{10, "胎心过高", "FHR1>160"},
                                      {20, "胎心过低", "FHR1<110"},
                                      {30, "胎心过高", "FHR2>160"},
                                      {45, "O'Brien", "FHR1>160"},
                                      {90, "胎心过低", "FHR1<110"}};
    // Table number and key of each request to the opener, in order; a reload shows up as a new
    // last entry.
    std::vector<std::pair<int, std::int32_t>> Asked;
    std::vector<int> Saved;
    // Event rows taken from saves. Answer adds them to Events, so the next load of table 17
    // returns them as stored rows.
    std::vector<std::vector<QVariant>> SavedEventRows;

    TPagesRig() {
        Config = std::make_unique<TClientConfig>(Dir.filePath(QStringLiteral("ClientConfig.ini")));
        Config->host = QStringLiteral("127.0.0.1");
        Config->port = Peer.Port();
        Link = std::make_unique<TSocketClient>(&Pool, &Sink, Config.get());
        Doc.SetDocId(QStringLiteral("42"));
        Doc.SetBedNo(kBed);
        ViewState(Doc).SetBedName(QStringLiteral("3床"));
        Doc.SetStartTime(kStart);
        Doc.SetPointCount(kPoints);
        Form = std::make_unique<TFrmDocumentInfo>(&Owner);
        Form->m_SocketClient = Link.get();
        Form->m_ClientConfig = Config.get();
        Form->m_MemPool = &Pool;
        // Only the path is set. The folder does not exist until a test creates it or the editor
        // writes there.
        Form->m_DiagnosisConfigFile = Dir.filePath(QStringLiteral("program/Diagnosis/DiagnosisConfig.ini"));
        Form->SetWaitPassMs(1);
        Sink.Form = Form.get();
    }

    bool Load() {
        // The connection is awaited first, so that a failed link ends Load here and is not
        // mistaken for a loading problem.
        if (!PumpUntil([&] { return Link->IsConnected(); }, 10000)) return false;
        Form->SetTableCallbacks({[this](int table, std::int32_t key) {
                                     Asked.emplace_back(table, key);
                                     // The callback returns before the data is there, as with a
                                     // real server. The form is the timer's context object, so a
                                     // pending answer is dropped if the form is destroyed first.
                                     QTimer::singleShot(0, Form.get(), [this, table] { Answer(table); });
                                     return true;
                                 },
                                 [this](int table, TClientDataSet* dataSet) {
                                     Saved.push_back(table);
                                     if (table == 17) KeepSavedEvent(*dataSet);
                                     return true;
                                 }});
        if (!Form->ShowDocument(&Doc)) return false;
        // This list does not come through the table opener, so it is handed to the form as a
        // packed reply. The timer delays it until the pumping below, after ShowDocument has
        // returned.
        QTimer::singleShot(0, Form.get(), [this] {
            auto users = ParamTable({{"emp_name", ftString}}, {{QStringLiteral("李护士")}});
            const TBytes reply = Packed({2, 2, 3, 1}, *users);
            Form->ProcessServerReply(reply.data(), int(reply.size()));
        });
        // The end of loading alone is not success; Loaded must also hold, so a load that gave up
        // makes Load return false.
        return PumpUntil([&] { return !Form->Loading(); }, 20000) && Form->Loaded();
    }

    // What the server would store: the appended row of the change set.
    void KeepSavedEvent(TClientDataSet& events) {
        events.Last();
        std::vector<QVariant> row;
        // Values are copied by column position, and Answer later feeds them to EventTable. The
        // column order there must therefore match the data set's.
        for (int i = 0; i < events.FieldCount(); ++i) row.push_back(events.Fields(i)->AsVariant());
        SavedEventRows.push_back(row);
    }

    void Answer(int table) {
        // The table number picks the data set of the record to fill. Table 15 and the numbers not
        // listed get an empty table with only doc_id, which still counts as an answer.
        switch (table) {
            case 11:
                FillTable(Doc.CdsDocument(),
                     *ParamTable({{"doc_id", ftString}, {"p_id", ftString}, {"times", ftInteger},
                                  {"happen_time", ftDateTime}},
                                 {{QStringLiteral("42"), QStringLiteral("7"), 1, kStart}}));
                break;
            case 10: {
                std::vector<std::vector<QVariant>> rows;
                // Without a patient the table is still answered, with no rows, so loading can
                // finish.
                if (WithPatient) rows.push_back({QStringLiteral("7"), QStringLiteral("张三")});
                FillTable(Doc.CdsPatient(), *ParamTable({{"p_id", ftString}, {"name", ftString}}, rows));
                break;
            }
            case 14: FillTable(Doc.CdsDocumentWarn(), *WarnTable(Warnings)); break;
            case 17: {
                std::vector<std::vector<QVariant>> rows = Events;
                rows.insert(rows.end(), SavedEventRows.begin(), SavedEventRows.end());
                FillTable(Doc.CdsDocumentEvent(), *EventTable(rows));
                break;
            }
            default:
                FillTable(table == 15 ? Doc.CdsDocumentBPList() : Doc.CdsDispatch(),
                     *ParamTable({{"doc_id", ftString}}, {}));
        }
    }

    // Messages the editor sent that begin with head, waiting for at least n.
    std::vector<TPeerBytes> Sent(const TPeerBytes& head, size_t n = 0) {
        // With n = 0 the condition holds from the start and the call returns what has arrived so
        // far. After a timeout it also returns what there is, so the caller has to check the size.
        PumpUntil([&] { return Peer.Received(head).size() >= n; }, 10000);
        return Peer.Received(head);
    }
    // Relays of the record's bed: kind and payload, in order.
    std::vector<std::pair<int, TPeerBytes>> Relays(size_t n = 0) {
        std::vector<std::pair<int, TPeerBytes>> out;
        // The head fixes the first six bytes, byte 6 is the kind and byte 8 is the payload length
        // plus 2. A nine-byte payload thus has 11 in byte 8 and fills bytes 11 to 19.
        for (const TPeerBytes& m : Sent({2, 3, 5, kBed, 2, 0x81}, n)) {
            const int length = m[8] - 2;
            out.emplace_back(m[6], TPeerBytes(m.begin() + 11, m.begin() + 11 + length));
        }
        return out;
    }
    std::vector<QString> BoxTexts() {
        std::vector<QString> out;
        for (const auto& box : Boxes.Boxes()) out.push_back(box.Text);
        return out;
    }
    std::vector<QString> Items(QComboBox* list) {
        std::vector<QString> out;
        for (int i = 0; i < list->count(); ++i) out.push_back(list->itemText(i));
        return out;
    }
    std::vector<QString> Column(const char* field) {
        std::vector<QString> out;
        // Read from the grid's model and not from the record's data set, so the result has the
        // filter and the sort order applied.
        for (int row = 0; row < Form->DsWarn->rowCount(); ++row)
            out.push_back(Form->DsWarn->Text(row, QString::fromLatin1(field)));
        return out;
    }
};

}  // namespace

TEST(DocumentInfoEvents, PositionTextAndEventTime) {
    TPagesRig rig;
    ASSERT_TRUE(rig.Load());
    TFrmDocumentInfo& f = *rig.Form;
    // The text drops fractions of a second: 76 x 0.8 = 60.8 s still reads one minute, 77 x 0.8 =
    // 61.6 s reads 1 minute 1 second, and 4499 x 0.8 = 3599.2 s reads 59 minutes 59 seconds.
    const struct {
        int Position;
        const char* Text;
    } cases[] = {{4500, "1时0分0秒"}, {75, "0时1分0秒"}, {76, "0时1分0秒"}, {77, "0时1分1秒"}, {4499, "0时59分59秒"}};
    for (const auto& c : cases) {
        // A spin box signals only a changed value. Going through 0 makes sure the next line is a
        // change, whatever the box held before.
        f.EditPosition->setValue(0);
        f.EditPosition->setValue(c.Position);
        EXPECT_EQ(f.m_EventLocalTime, QString::fromUtf8(c.Text)) << c.Position;
        EXPECT_EQ(f.LabelLocalTime->text(), QStringLiteral("相对开始时间") + QString::fromUtf8(c.Text)) << c.Position;
    }
    // The event time keeps the 0.2 s that the text drops.
    EXPECT_EQ(f.m_EventTime, DateTimeToQDateTime(kStart).addSecs(3599).addMSecs(200)) << "4499 x 0.8 s";

    const QDateTime start = DateTimeToQDateTime(kStart);
    // A time before the start is pulled back to it, in the position and in the picker itself.
    f.DateTimePicker1->setDateTime(start.addSecs(-60));
    EXPECT_EQ(f.EditPosition->value(), 0) << "before the start";
    EXPECT_EQ(f.DateTimePicker1->dateTime(), start);
    f.DateTimePicker1->setDateTime(start.addSecs(10));
    EXPECT_EQ(f.EditPosition->value(), 12) << "10 / 0.8 = 12.5, truncated";
    // Four hours would be position 18000; the limit of 9000 points turns it into the two hours of
    // the record.
    f.DateTimePicker1->setDateTime(start.addSecs(4 * 3600));
    EXPECT_EQ(f.EditPosition->value(), kPoints) << "after the end: the record's length";
    EXPECT_EQ(f.m_EventLocalTime, QStringLiteral("2时0分0秒"));
}

TEST(DocumentInfoEvents, AddingAnEventSavesReloadsAndMarksTheCharts) {
    TPagesRig rig;
    // Position 150 is 150 x 0.8 = 120 s, which gives both the local time and the 120 / 86400 of a
    // day.
    rig.Events = {{QStringLiteral("42"), 150, QStringLiteral("1"), QStringLiteral("1"), 0, QStringLiteral("宫缩"),
                   QStringLiteral("0时2分0秒"), kStart + 120 / 86400.0}};
    ASSERT_TRUE(rig.Load());
    TFrmDocumentInfo& f = *rig.Form;
    // Cleared after loading, so that the mark seen at the end can only come from the successful
    // add. The two refused attempts must leave it false.
    rig.Config->ChartSettingsChanged = false;

    // The name is valid here, so the refusal is due to the occupied position alone. The next
    // attempt turns this round: a free position and a blank name.
    f.EditPosition->setValue(150);
    f.EditEventName->setText(QStringLiteral("翻身"));
    f.btnAddClick();
    EXPECT_EQ(rig.BoxTexts().back(), QStringLiteral("此处已有事件记录，请选择其他时间点！"));
    f.EditPosition->setValue(4500);
    f.EditEventName->setText(QStringLiteral("   "));
    f.btnAddClick();
    EXPECT_EQ(rig.BoxTexts().back(), QStringLiteral("请输入事件名称！"));
    EXPECT_TRUE(rig.Saved.empty());
    EXPECT_FALSE(rig.Config->ChartSettingsChanged);

    const size_t asked = rig.Asked.size();
    // The blanks around the name are kept in the saved row. Trimming serves only to detect a blank
    // name, unlike in the dictionary, where the name is stored trimmed.
    f.EditEventName->setText(QStringLiteral(" 翻身 "));
    f.btnAdd->click();
    EXPECT_TRUE(f.btnAdd->isEnabled());
    EXPECT_EQ(rig.Saved, std::vector<int>{17});
    ASSERT_EQ(rig.SavedEventRows.size(), 1u);
    TClientDataSet* events = rig.Doc.CdsDocumentEvent();
    // Two records alone could still be the old row plus the unsaved one. No pending changes as
    // well means that the reloaded table has replaced them.
    ASSERT_TRUE(PumpUntil([&] { return events->RecordCount() == 2 && events->ChangeCount() == 0; }, 10000));
    ASSERT_GT(rig.Asked.size(), asked);
    // The reload asks for table 17 with the document number 42 as key.
    EXPECT_EQ(rig.Asked.back(), (std::pair<int, std::int32_t>{17, 42}));
    ASSERT_TRUE(events->Locate(QStringLiteral("doc_pos"), 4500));
    EXPECT_EQ(events->FieldByName(QStringLiteral("event_name"))->AsString(), QStringLiteral(" 翻身 "));
    EXPECT_EQ(events->FieldByName(QStringLiteral("local_time"))->AsString(), QStringLiteral("1时0分0秒"));
    // 4500 x 0.8 = 3600 s, one hour after the start.
    EXPECT_EQ(events->FieldByName(QStringLiteral("happen_time"))->AsDateTime(), kStart + 3600 / 86400.0);
    EXPECT_EQ(events->FieldByName(QStringLiteral("event_type"))->AsString(), QStringLiteral("1"));
    EXPECT_EQ(events->FieldByName(QStringLiteral("fhr_no"))->AsInteger(), 0);
    EXPECT_TRUE(rig.Config->ChartSettingsChanged);
    ASSERT_TRUE(PumpUntil([&] { return f.DsDocumentEvent->rowCount() == 2; }, 10000)) << "the grid shows the reload";

    f.PageControlMain->setCurrentWidget(f.TabSheet2);
    f.resize(900, 520);
    f.show();
    SaveClientScreenshot(f, QStringLiteral("editor/events"));
}

TEST(DocumentInfoEvents, NoPatientRowAddsNothing) {
    TPagesRig rig;
    // Must be set before Load, because the patient table is answered while loading.
    rig.WithPatient = false;
    ASSERT_TRUE(rig.Load());
    rig.Form->EditEventName->setText(QStringLiteral("翻身"));
    rig.Form->btnAddClick();
    EXPECT_EQ(rig.BoxTexts().back(), QStringLiteral("请先建立档案."));
    EXPECT_TRUE(rig.Saved.empty());
    EXPECT_EQ(rig.Doc.CdsDocumentEvent()->RecordCount(), 0);
}

TEST(DocumentInfoEvents, DictionaryGrowsByTheLargestIdAndTellsTheMainWindow) {
    TPagesRig rig;
    ASSERT_TRUE(rig.Load());
    TFrmDocumentInfo& f = *rig.Form;
    // The largest id, 41, stands in the middle row. A new id of 42 therefore proves a search for
    // the maximum: the last row would give 13 and the row count 4.
    auto dictionary = ParamTable({{"sys_id", ftInteger}, {"out_id", ftInteger}, {"event_type", ftInteger},
                                  {"event_name", ftString}},
                                 {{5, 5, 1, QStringLiteral("宫缩")}, {41, 41, 1, QStringLiteral("翻身")},
                                  {12, 12, 1, QStringLiteral("吸氧")}});
    const TBytes reply = Packed({2, 2, 1, 16}, *dictionary);
    f.ProcessServerReply(reply.data(), int(reply.size()));
    ASSERT_EQ(f.DsDicEvent->rowCount(), 3);

    // The dictionary row clicked goes into the name.
    f.DBGrid1->selectRow(1);
    f.DBGrid1CellClick();
    EXPECT_EQ(f.EditEventName->text(), QStringLiteral("翻身"));

    // Requests sent so far. Later counts are taken relative to this, since loading may have sent
    // some already.
    const size_t asked = rig.Sent({2, 2, 1, 16}).size();
    for (const QString& answer : {QString(), QStringLiteral("   ")}) {
        // A null string stands for the cancelled box; the three blanks are not null and stand for
        // a confirmed but blank name.
        if (answer.isNull())
            rig.Boxes.CancelInput();
        else
            rig.Boxes.SetInputAnswer(answer);
        f.N1Click();
    }
    EXPECT_TRUE(rig.Saved.empty()) << "cancelled or blank: nothing saved";
    EXPECT_TRUE(rig.Owner.Posted.empty());

    // The reply to the request before the box comes while the box is open.
    rig.Boxes.SetInputHook([&] { f.ProcessServerReply(reply.data(), int(reply.size())); });
    rig.Boxes.SetInputAnswer(QStringLiteral(" 人工破膜 "));
    f.N1->trigger();
    EXPECT_EQ(rig.Saved, std::vector<int>{16});
    TClientDataSet* dic = f.CdsDicEvent();
    // Found without the blanks that were typed around it, so the dictionary stores the trimmed
    // name.
    ASSERT_TRUE(dic->Locate(QStringLiteral("event_name"), QStringLiteral("人工破膜")));
    EXPECT_EQ(dic->FieldByName(QStringLiteral("sys_id"))->AsInteger(), 42);
    EXPECT_EQ(dic->FieldByName(QStringLiteral("out_id"))->AsInteger(), 42);
    EXPECT_EQ(dic->FieldByName(QStringLiteral("event_type"))->AsInteger(), 1);
    // The four extra requests are one each for the cancelled and the blank box, one before the
    // confirmed box and one after its save.
    EXPECT_EQ(rig.Sent({2, 2, 1, 16}, asked + 4).size(), asked + 4) << "asked before each box and after the save";
    // The message is posted and not sent, so it arrives only when the event loop runs.
    ASSERT_TRUE(PumpUntil([&] { return !rig.Owner.Posted.empty(); }, 10000));
    EXPECT_EQ(rig.Owner.Posted, std::vector<std::uint32_t>{WM_RELOAD_EVENT_DICTIONARY});
    // A name confirmed before the dictionary has come waits for it.
    dic->Close();
    // The hook is removed because it would deliver the dictionary while the box is open, and the
    // name would then have nothing to wait for.
    rig.Boxes.SetInputHook({});
    rig.Boxes.SetInputAnswer(QStringLiteral("吸痰"));
    f.N1Click();
    EXPECT_EQ(rig.Saved.size(), 1u);
    // The reply holds the first three rows again, without the name added before. The largest id is
    // 41 once more and the waiting name also gets 42.
    f.ProcessServerReply(reply.data(), int(reply.size()));
    ASSERT_TRUE(PumpUntil([&] { return rig.Saved.size() == 2; }, 10000));
    ASSERT_TRUE(dic->Locate(QStringLiteral("event_name"), QStringLiteral("吸痰")));
    EXPECT_EQ(dic->FieldByName(QStringLiteral("sys_id"))->AsInteger(), 42);
    EXPECT_EQ(rig.Boxes.Boxes().back().Caption, QStringLiteral("增加事件字典"));
    // The prompt shares its key with the blank-name box, whose text the table holds first.
    EXPECT_EQ(rig.Boxes.Boxes().back().Text, QStringLiteral("请输入事件名称！"));
}

TEST(DocumentInfoAlarms, ListsFilterAndSorting) {
    TPagesRig rig;
    ASSERT_TRUE(rig.Load());
    TFrmDocumentInfo& f = *rig.Form;
    const QString all = QStringLiteral("--全部--");
    // Each list starts with the entry for all and then holds the distinct values in sorted order,
    // so index 0 switches that condition off.
    EXPECT_EQ(rig.Items(f.ComboBox1),
              (std::vector<QString>{all, QStringLiteral("O'Brien"), QStringLiteral("胎心过低"), QStringLiteral("胎心过高")}));
    EXPECT_EQ(rig.Items(f.ComboBox2), (std::vector<QString>{all, QStringLiteral("FHR1<110"), QStringLiteral("FHR1>160"),
                                                            QStringLiteral("FHR2>160")}));
    EXPECT_EQ(f.DsWarn->rowCount(), 5);
    EXPECT_EQ(f.DsWarn->Text(0, QStringLiteral("begin_time")), QStringLiteral("03-04 08:10:00"));
    EXPECT_TRUE(f.DBGrid3->isColumnHidden(f.DsWarn->ColumnOf(QStringLiteral("warn_sysid"))));
    EXPECT_EQ(f.DsWarn->data(f.DsWarn->index(0, 0), Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));

    // The last warning begins at 09:30. An end at the last second of the day keeps the span from
    // cutting it off when the end date is that day.
    f.EditEndTime->setText(QStringLiteral("23:59:59"));
    f.ComboBox1->setCurrentIndex(1);
    f.ComboBox1Change();
    EXPECT_EQ(rig.Column("warn_type"), std::vector<QString>{QStringLiteral("O'Brien")}) << "a quote in the type";
    f.ComboBox1->setCurrentIndex(3);
    // Both conditions must hold. The type alone leaves 08:10 and 08:30, the info alone 08:10 and
    // 08:45, so only 08:10 passes both.
    f.ComboBox2->setCurrentIndex(2);
    f.ComboBox2Change();
    EXPECT_EQ(rig.Column("begin_time"), std::vector<QString>{QStringLiteral("03-04 08:10:00")});

    // Both on "--全部--": the span alone.
    f.ComboBox1->setCurrentIndex(0);
    f.ComboBox2->setCurrentIndex(0);
    // Both ends of the span are included: 08:20 and 08:45 stay, while 08:10 and 09:30 fall out.
    f.DateTimePickerEnd->setDate(QDate(2026, 3, 4));
    f.EditBeginTime->setText(QStringLiteral("08:20:00"));
    f.EditEndTime->setText(QStringLiteral("08:45:00"));
    f.EditBeginTimeExit(f.EditBeginTime);
    EXPECT_EQ(rig.Column("begin_time"),
              (std::vector<QString>{QStringLiteral("03-04 08:20:00"), QStringLiteral("03-04 08:30:00"),
                                    QStringLiteral("03-04 08:45:00")}));
    f.EditBeginTime->setText(QStringLiteral("08:45:00"));
    f.EditBeginTimeExit(f.EditBeginTime);
    EXPECT_EQ(rig.Column("begin_time"), std::vector<QString>{QStringLiteral("03-04 08:45:00")}) << "begin = end";

    // Sorting by a title, twice the same.
    f.Button4Click();
    f.EditEndTime->setText(QStringLiteral("23:59:59"));
    f.ApplyAlarmFilter();
    const int typeColumn = f.DsWarn->ColumnOf(QStringLiteral("warn_info"));
    // The signal is emitted by hand to check that the header is connected to the sort. The direct
    // call after it sorts by the same column again and must not reverse the order.
    f.DBGrid3->horizontalHeader()->sectionClicked(typeColumn);
    const std::vector<QString> sorted = {QStringLiteral("FHR1<110"), QStringLiteral("FHR1<110"),
                                         QStringLiteral("FHR1>160"), QStringLiteral("FHR1>160"),
                                         QStringLiteral("FHR2>160")};
    EXPECT_EQ(rig.Column("warn_info"), sorted);
    f.DBGrid3TitleClick(typeColumn);
    EXPECT_EQ(rig.Column("warn_info"), sorted);
    EXPECT_EQ(f.CdsWarn()->IndexFieldNames(), QStringLiteral("warn_info"));

    f.PageControlMain->setCurrentWidget(f.TabSheet3);
    f.resize(900, 520);
    f.show();
    SaveClientScreenshot(f, QStringLiteral("editor/alarms"));
}

TEST(DocumentInfoAlarms, SpanChecksAndRefresh) {
    TPagesRig rig;
    ASSERT_TRUE(rig.Load());
    TFrmDocumentInfo& f = *rig.Form;
    f.show();
    f.activateWindow();
    // QApplication::focusWidget gives a widget only while a window of the program is active, so
    // the focus checks below depend on this.
    ASSERT_TRUE(PumpUntil([&] { return f.isActiveWindow(); }, 10000));
    const QString formatError = QStringLiteral("时间格式不正确！正确格式为：01:51:19");
    f.EditEndTime->setText(QStringLiteral("23:59:59"));
    f.ApplyAlarmFilter();
    // Each part needs two digits and must be in range, so 7:00:00 and 24:00:00 are both refused.
    // The last entry is an accepted one, because the row count after the loop rests on the filter
    // it leaves.
    const struct {
        const char* Text;
        bool Accepted;
    } times[] = {{"24:00:00", false}, {"7:00:00", false}, {"07:0:00", false}, {"23:59:59", true},
                 {"00:00:00", true},  {"19:59:59", true}};
    for (const auto& c : times) {
        // Counted anew for each text, so that a box from an earlier case is not taken for this
        // one's.
        const size_t boxes = rig.Boxes.Boxes().size();
        f.EditEndTime->setText(QString::fromLatin1(c.Text));
        // A begin at midnight is valid and not later than the accepted ends, so a refusal can only
        // come from the end text.
        f.EditBeginTime->setText(QStringLiteral("00:00:00"));
        f.EditBeginTimeExit(f.EditEndTime);
        if (c.Accepted) {
            EXPECT_EQ(rig.Boxes.Boxes().size(), boxes) << c.Text;
        } else {
            ASSERT_EQ(rig.Boxes.Boxes().size(), boxes + 1) << c.Text;
            EXPECT_EQ(rig.BoxTexts().back(), formatError) << c.Text;
            EXPECT_TRUE(PumpUntil([&] { return QApplication::focusWidget() == f.EditEndTime; }, 5000)) << c.Text;
        }
    }
    // A refused text leaves the filter as it was: the last accepted span (to 19:59:59).
    EXPECT_EQ(f.DsWarn->rowCount(), 5);

    // Begin after end, from a time edit and from a date picker.
    f.EditBeginTime->setText(QStringLiteral("09:00:00"));
    f.EditEndTime->setText(QStringLiteral("08:00:00"));
    // Both dates must be the same day. With a later end date, 09:00 to 08:00 would be a valid span
    // and no box would come.
    f.DateTimePickerEnd->setDate(f.DateTimePickerBegin->date());
    f.EditBeginTimeExit(f.EditBeginTime);
    EXPECT_EQ(rig.BoxTexts().back(), QStringLiteral("开始时间不能迟于结束时间，请重新输入！"));
    EXPECT_TRUE(PumpUntil([&] { return QApplication::focusWidget() == f.EditBeginTime; }, 5000));
    EXPECT_EQ(f.DsWarn->rowCount(), 5) << "the filter unchanged";
    const size_t boxes = rig.Boxes.Boxes().size();
    // The control passed in gets the focus back, and not the one the handler is named after: here
    // the begin handler is given the end picker.
    f.DateTimePickerBeginExit(f.DateTimePickerEnd);
    ASSERT_EQ(rig.Boxes.Boxes().size(), boxes + 1);
    EXPECT_EQ(rig.BoxTexts().back(), QStringLiteral("开始时间不能迟于结束时间，请重新输入！"));
    EXPECT_TRUE(PumpUntil([&] { return QApplication::focusWidget() == f.DateTimePickerEnd; }, 5000));
    // A text that does not read, met by a picker's exit.
    f.EditBeginTime->setText(QStringLiteral("8:xx"));
    f.DateTimePickerBeginExit(f.DateTimePickerBegin);
    EXPECT_EQ(rig.BoxTexts().back(), formatError);

    // "刷新全部" resets the span, the lists and the filter.
    f.ComboBox1->setCurrentIndex(2);
    f.EditEndTime->setText(QStringLiteral("23:59:59"));
    f.EditBeginTime->setText(QStringLiteral("08:00:00"));
    f.ComboBox1Change();
    // Index 2 selects the type of the warnings at 08:20 and 09:30, so the refresh that follows has
    // a filter to remove.
    ASSERT_EQ(f.DsWarn->rowCount(), 2);
    f.Button4->click();
    EXPECT_EQ(f.DsWarn->rowCount(), 5);
    // The filter is switched off and not merely widened to the full span.
    EXPECT_FALSE(f.CdsWarn()->Filtered());
    EXPECT_EQ(f.ComboBox1->currentIndex(), 0);
    EXPECT_EQ(f.ComboBox1->count(), 4);
    EXPECT_EQ(f.EditBeginTime->text(), QStringLiteral("08:00:00"));
    EXPECT_EQ(f.DateTimePickerBegin->date(), QDate(2026, 3, 4));
    // The end goes to the current day. The end time depends on the clock, so only its length of
    // eight characters can be checked.
    EXPECT_EQ(f.DateTimePickerEnd->date(), QDate::currentDate());
    EXPECT_EQ(f.EditEndTime->text().size(), 8);
}

TEST(DocumentInfoSettings, AutoStopTimeIsSentAndShown) {
    TPagesRig rig;
    ASSERT_TRUE(rig.Load());
    TFrmDocumentInfo& f = *rig.Form;
    // Stopped and hidden first, so that the running timer and the visible label after the click
    // are its doing and not left over from loading.
    f.TimerStopMonitor->stop();
    f.LabelStopMonitor->hide();
    f.AutoStopMinutes->setValue(90);
    f.BtnAlterAutoStopMinutes->click();
    // After the head and a 1 come the minutes, 90, followed by three zero bytes.
    ASSERT_EQ(rig.Sent({2, 3, 5, kBed, 4}, 1), (std::vector<TPeerBytes>{{2, 3, 5, kBed, 4, 1, 90, 0, 0, 0}}));
    EXPECT_EQ(f.Label24->text(), QStringLiteral("监护90分钟停止"));
    EXPECT_TRUE(f.TimerStopMonitor->isActive());
    EXPECT_FALSE(f.LabelStopMonitor->isHidden());

    // Zero is sent like any other value, but the label then tells of unlimited monitoring. The
    // timer started by the first click goes on.
    f.AutoStopMinutes->setValue(0);
    f.BtnAlterAutoStopMinutesClick();
    ASSERT_EQ(rig.Sent({2, 3, 5, kBed, 4}, 2).size(), 2u);
    EXPECT_EQ(rig.Sent({2, 3, 5, kBed, 4}).back(), (TPeerBytes{2, 3, 5, kBed, 4, 1, 0, 0, 0, 0}));
    EXPECT_EQ(f.Label24->text(), QStringLiteral("设为0则监护时间无限长"));
    EXPECT_TRUE(f.TimerStopMonitor->isActive()) << "a running countdown is left alone";
    EXPECT_FALSE(f.LabelStopMonitor->isHidden());
}

TEST(DocumentInfoAnalgesia, PrescriptionAndModeGoToTheUnit) {
    TPagesRig rig;
    // These values are set before Load, since the page takes its first state from the record:
    // program 2 becomes list index 1, one less.
    ViewState(rig.Doc).SetTag(16);
    rig.Doc.SetAnalgesiaProgram(2);
    rig.Doc.SetAnalgesiaMode(0);
    ASSERT_TRUE(rig.Load());
    TFrmDocumentInfo& f = *rig.Form;
    EXPECT_EQ(f.ComboBox4->currentIndex(), 1) << "the unit's last prescription";
    EXPECT_TRUE(f.CheckDiagnosisOne->isChecked());
    EXPECT_FALSE(f.CheckAuto->isChecked());

    // The two boxes clear each other; both may be clear.
    f.CheckAuto->click();
    EXPECT_TRUE(f.CheckAuto->isChecked());
    EXPECT_FALSE(f.CheckDiagnosisOne->isChecked());
    f.CheckDiagnosisOne->click();
    EXPECT_FALSE(f.CheckAuto->isChecked());

    // Prescription 3, the output off: the choice and the mode.
    f.ComboBox4->setCurrentIndex(2);
    f.Button6->click();
    // List index 2 is prescription 3. While the output is off, a click sends two relays in this
    // order: the choice as kind 21, then the mode as kind 19.
    const std::vector<std::pair<int, TPeerBytes>> choice = {
        {21, {0x10, 0x07, 0xAA, 0x05, 0x16, 0x01, 0x03, 0x1F, 0x55}}, {19, {0x37, 0x01, 0x00}}};
    ASSERT_EQ(rig.Relays(2), choice);
    const TPeerBytes first = rig.Sent({2, 3, 5, kBed, 2, 0x81}).front();
    EXPECT_EQ(first[8], 11) << "frame length + 2";
    EXPECT_EQ(first[7], kBed);
    // The last byte is the low byte of the sum of the bytes from position 10 up to the one before
    // it.
    int sum = 0;
    for (size_t i = 10; i + 1 < first.size(); ++i) sum += first[i];
    EXPECT_EQ(first.back(), sum & 0xFF);
    EXPECT_TRUE(rig.Doc.AnalgesiaProgramChanged());
    EXPECT_EQ(f.m_PrescriptionNo, 3);

    // The output running: the restart with the channel values follows.
    rig.Doc.SetAnalgesiaState(1);
    // Three different values show which channel goes with which command: channel 0 goes out with
    // 16, channel 1 with 14 and channel 2 with 15.
    rig.Doc.SetCurAnalgesia(0, 30);
    rig.Doc.SetCurAnalgesia(1, 40);
    rig.Doc.SetCurAnalgesia(2, 50);
    f.Button6Click();
    // Eight in all: two from the first click, the same two again at positions 2 and 3, then the
    // restart and three channel values at 4 to 7.
    const auto relays = rig.Relays(8);
    ASSERT_EQ(relays.size(), 8u);
    // The byte before 0x55 is the sum of 4, the command and the value, cut to eight bits. For
    // command 16 with value 30 it is 50.
    auto frame = [](std::uint8_t command, std::uint8_t value) {
        return std::pair<int, TPeerBytes>{
            21, {0x10, 6, 0xAA, 4, command, value, static_cast<std::uint8_t>(4 + command + value), 0x55}};
    };
    EXPECT_EQ(relays[4], frame(8, 4));
    EXPECT_EQ(relays[5], frame(16, 30));
    EXPECT_EQ(relays[6], frame(14, 40));
    EXPECT_EQ(relays[7], frame(15, 50));

    // Automatic: the mode alone.
    f.CheckAuto->click();
    f.Button6Click();
    const auto automatic = rig.Relays(9);
    ASSERT_EQ(automatic.size(), 9u);
    // The last byte is now 1, where the mode relay with the automatic box clear had 0.
    EXPECT_EQ(automatic.back(), (std::pair<int, TPeerBytes>{19, {0x37, 0x01, 0x01}}));
    EXPECT_EQ(f.m_AutoAdjust, 1);

    // Neither: only the change mark.
    f.CheckAuto->click();
    // Reset so that the check at the end shows that this click sets the mark even when it sends
    // nothing.
    rig.Doc.SetAnalgesiaProgramChanged(false);
    f.Button6Click();
    f.BtnAlterAutoStopMinutesClick();  // a later message shows nothing came between
    // Messages on one link arrive in order. Once this later one is there, a relay sent by the
    // click before it would have arrived too, so the count of nine is final.
    rig.Sent({2, 3, 5, kBed, 4}, 1);
    EXPECT_EQ(rig.Relays().size(), 9u);
    EXPECT_TRUE(rig.Doc.AnalgesiaProgramChanged());

    f.CheckDiagnosisOne->setChecked(true);
    f.PageControlMain->setCurrentWidget(f.TabSheet7);
    f.resize(900, 520);
    f.show();
    SaveClientScreenshot(f, QStringLiteral("editor/prescription"));
}

TEST(DocumentInfoAnalgesia, EnergySettingsAreSentStoredAndTaken) {
    TPagesRig rig;
    ViewState(rig.Doc).SetTag(17);
    // Set before Load, because the page fills its three boxes from the settings of the record's
    // bed while loading.
    rig.Config->BedEnergyTime[kBed] = 2;
    rig.Config->BedEnergyRaise[kBed] = 3;
    rig.Config->BedEnergyLimit[kBed] = 20;
    ASSERT_TRUE(rig.Load());
    TFrmDocumentInfo& f = *rig.Form;
    EXPECT_EQ(f.EnergyTime->value(), 2);
    EXPECT_EQ(f.EnergyRaise->value(), 3);
    EXPECT_EQ(f.EnergyLimit->value(), 20);

    f.show();
    // Selecting the text makes the typed digits replace the 20 instead of being added to it.
    f.EnergyLimit->selectAll();
    QTest::keyClicks(f.EnergyLimit, QStringLiteral("35"));
    ASSERT_EQ(f.EnergyLimit->value(), 35);
    // 35 can be typed but is brought down to 30 on the click. The box, the message, the settings
    // in memory and the file must all have the 30.
    f.Button7->click();
    EXPECT_EQ(f.EnergyLimit->value(), 30);
    EXPECT_EQ(f.EnergyLimit->text(), QStringLiteral("30"));
    // One message for each setting, in the order time, raise and limit: its number, the value,
    // then the bed.
    EXPECT_EQ(rig.Sent({2, 18, 2}, 3), (std::vector<TPeerBytes>{{2, 18, 2, 1, 2, kBed}, {2, 18, 2, 2, 3, kBed},
                                                                 {2, 18, 2, 3, 30, kBed}}));
    EXPECT_EQ(rig.Config->BedEnergyLimit[kBed], 30);
    // The section name ends in the bed number, here 3.
    EXPECT_EQ(TIniFile(rig.Dir.filePath(QStringLiteral("ClientConfig.ini")).toStdString())
                  .ReadInteger("EnergyConfig3", "EnergyLimit", 0),
              30);

    // The server's broadcast of another client's setting, a short one and another bed's.
    ASSERT_TRUE(rig.Peer.SendMessage({2, 18, 2, 1, 5, kBed}));
    ASSERT_TRUE(PumpUntil([&] { return rig.Config->BedEnergyTime[kBed] == 5; }, 10000));
    // A setting for bed 4 is stored although the editor is open on bed 3.
    ASSERT_TRUE(rig.Peer.SendMessage({2, 18, 2, 2, 9, 4}));
    ASSERT_TRUE(PumpUntil([&] { return rig.Config->BedEnergyRaise[4] == 9; }, 10000));
    ASSERT_TRUE(rig.Peer.SendMessage({2, 18, 2, 3, 7, kBed}));
    ASSERT_TRUE(PumpUntil([&] { return rig.Config->BedEnergyLimit[kBed] == 7; }, 10000));
    // A copy taken before the two messages that must be ignored: the first lacks the bed byte, the
    // second names bed 0.
    const std::array<int, TClientConfig::kBedTableSize> limits = rig.Config->BedEnergyLimit;
    ASSERT_TRUE(rig.Peer.SendMessage({2, 18, 2, 3, 1}));
    ASSERT_TRUE(rig.Peer.SendMessage({2, 18, 2, 3, 11, 0}));
    // A valid message sent last serves as a marker. When its value has been taken, the two before
    // it have been handled, so the whole table can be compared.
    ASSERT_TRUE(rig.Peer.SendMessage({2, 18, 2, 3, 12, kBed}));
    ASSERT_TRUE(PumpUntil([&] { return rig.Config->BedEnergyLimit[kBed] == 12; }, 10000));
    auto expected = limits;
    expected[kBed] = 12;
    EXPECT_EQ(rig.Config->BedEnergyLimit, expected) << "the 5-byte and the bed-0 messages changed nothing";

    f.PageControlMain->setCurrentWidget(f.TabSheet8);
    f.resize(900, 520);
    f.show();
    SaveClientScreenshot(f, QStringLiteral("editor/energy"));
}

TEST(DocumentInfoAnalgesia, PrescriptionFolderExportAndImport) {
    TPagesRig rig;
    ViewState(rig.Doc).SetTag(16);
    ASSERT_TRUE(rig.Load());
    TFrmDocumentInfo& f = *rig.Form;
    QString chosen;
    // The chooser reads the local variable by reference, so a test step picks a folder by
    // assigning it. An empty string stands for a cancelled choice.
    const TFolderChooser before = SetFolderChooser([&](QWidget*, const QString&) { return chosen; });
    // Restores the former chooser also when an ASSERT leaves the test early. The object is
    // declared after chosen and so destroyed before it, which keeps the lambda from outliving the
    // variable it refers to.
    struct TRestore {
        TFolderChooser Chooser;
        ~TRestore() { SetFolderChooser(std::move(Chooser)); }
    } restore{before};
    QTemporaryDir outside;
    const QString program = QFileInfo(f.m_DiagnosisConfigFile).absolutePath();
    QDir().mkpath(program);
    // An extra file beside the settings shows that an export copies the whole folder and that an
    // import leaves other files in place.
    WriteTextFile(program + QStringLiteral("/notes.txt"), "kept");

    // Cancelled: nothing written but the settings file, no message.
    f.DiagnosisEdit->setText(QStringLiteral("20260304080000"));
    // Index 4 is prescription 5, the number the exported file must hold.
    f.ComboBox4->setCurrentIndex(4);
    f.EnergyTime->setValue(3);
    f.EnergyRaise->setValue(6);
    f.ExportButtonClick();
    EXPECT_TRUE(rig.Boxes.Boxes().empty());
    chosen = outside.path();
    f.ExportButton->click();
    EXPECT_EQ(rig.BoxTexts().back(), QStringLiteral("处方导出成功."));
    // The export builds its own path below the chosen folder: the text of DiagnosisEdit, then
    // Diagnosis.
    const QString exported = outside.filePath(QStringLiteral("20260304080000/Diagnosis"));
    EXPECT_TRUE(QFileInfo::exists(exported + QStringLiteral("/notes.txt")));
    const TIniFile written((exported + QStringLiteral("/DiagnosisConfig.ini")).toStdString());
    EXPECT_EQ(written.ReadString("System", "PrescribeID", ""), "20260304080000");
    EXPECT_EQ(written.ReadInteger("Diagnosis", "No1Output", 0), 5);
    EXPECT_EQ(written.ReadInteger("Energy", "EnergyTime", 0), 3);
    EXPECT_EQ(written.ReadInteger("Energy", "EnergyRaise", 0), 6);
    // Exported again over the same folder: replaced.
    f.ExportButton->click();
    EXPECT_EQ(rig.BoxTexts().back(), QStringLiteral("处方导出成功."));

    // Import: the folder name exactly, then the imported settings are sent.
    for (const char* name : {"diagnosis", "Diagnosis2"}) {
        // One name differs only in case and the other only by an added character, so a comparison
        // that ignores case or checks the beginning would let one through.
        const QString other = outside.filePath(QString::fromLatin1(name));
        QDir().mkpath(other);
        chosen = other;
        f.LoadButtonClick();
        EXPECT_EQ(rig.BoxTexts().back(), QStringLiteral("导入文件夹名称应为Diagnosis.")) << name;
    }
    // The refused imports must not have sent a prescription either.
    EXPECT_TRUE(rig.Relays().empty());
    const QString incoming = outside.filePath(QStringLiteral("from/Diagnosis"));
    QDir().mkpath(incoming);
    WriteTextFile(incoming + QStringLiteral("/DiagnosisConfig.ini"),
                  "[System]\nPrescribeID=P7\n[Diagnosis]\nNo1Output=3\n[Energy]\nEnergyTime=4\nEnergyRaise=2\n");
    // With this box on and the automatic one off, the import sends both the choice and the mode,
    // as a click on Button6 would.
    f.CheckDiagnosisOne->setChecked(true);
    f.CheckAuto->setChecked(false);
    // A trailing slash must not hide the folder name from the check.
    chosen = incoming + QLatin1Char('/');
    f.LoadButton->click();
    EXPECT_EQ(rig.BoxTexts().back(), QStringLiteral("处方导入成功."));
    EXPECT_EQ(f.DiagnosisEdit->text(), QStringLiteral("P7"));
    EXPECT_EQ(f.ComboBox4->currentIndex(), 2);
    EXPECT_EQ(f.EnergyTime->value(), 4);
    EXPECT_EQ(f.EnergyRaise->value(), 2);
    EXPECT_TRUE(QFileInfo::exists(program + QStringLiteral("/notes.txt"))) << "the program's other files stay";
    EXPECT_EQ(TIniFile(f.m_DiagnosisConfigFile.toStdString()).ReadString("System", "PrescribeID", ""), "P7");
    // The imported prescription 3 gives the same choice frame as picking it by hand, followed by
    // the mode.
    const auto relays = rig.Relays(2);
    ASSERT_EQ(relays.size(), 2u);
    EXPECT_EQ(relays[0].second, (TPeerBytes{0x10, 0x07, 0xAA, 0x05, 0x16, 0x01, 0x03, 0x1F, 0x55}));
    EXPECT_EQ(rig.Sent({2, 18, 2}, 3).size(), 3u);
    // The first energy message carries the imported time of 4, so the boxes were filled from the
    // file before the settings were sent.
    EXPECT_EQ(rig.Sent({2, 18, 2}).front(), (TPeerBytes{2, 18, 2, 1, 4, kBed}));

    // The program's own folder chosen: copied onto itself, nothing lost.
    chosen = program;
    f.LoadButtonClick();
    EXPECT_EQ(rig.BoxTexts().back(), QStringLiteral("处方导入成功."));
    EXPECT_TRUE(QFileInfo::exists(f.m_DiagnosisConfigFile));
}
