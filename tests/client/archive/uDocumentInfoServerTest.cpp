// The patient-document editor of the real client window against the real
// server on a private database, a scripted bedside monitor recording bed 3
// and the link proxy in between, which records what the client sends: a live
// filed record and its stopped copy loaded through the main window's
// openers, the close reaching the bed's unit, a new patient id, the patient
// searches.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <algorithm>
#include <chrono>
#include <memory>

#include "uArchiveForms.h"
#include "uArchiveTestSupport.h"
#include "uBedDocument.h"
#include "uBedViewState.h"
#include "uClientConfig.h"
#include "uClientDataSet.h"
#include "uClientFolder.h"
#include "uClientLinkProxy.h"
#include "uClientProtocol.h"
#include "uClientTestSupport.h"
#include "uDataSetTableModel.h"
#include "uDbConnection.h"
#include "uDbTestSettings.h"
#include "uDocumentInfo.h"
#include "uFrmClientMain.h"
#include "uMessageBoxRecorder.h"
#include "uMonitorForm.h"
#include "uMonitorPackets.h"
#include "uMonitoringForms.h"
#include "uMonitoringViews.h"
#include "uPacedMonitor.h"
#include "uServerProgram.h"
#include "uStoredRecords.h"
#include "uSysUser.h"
#include "uTestDatabase.h"

using kvtest::TClientLinkProxy;
using TBytes = TClientLinkProxy::TBytes;

using archivetest::Starts;
using archivetest::TextFrom;

namespace {

constexpr int kBed = 3;

std::int32_t Int32At(const TBytes& m, size_t at) {
    return static_cast<std::int32_t>(m[at] | (m[at + 1] << 8) | (m[at + 2] << 16) |
                                     (static_cast<std::uint32_t>(m[at + 3]) << 24));
}

size_t CountOf(const kvmon::Bytes& haystack, const kvmon::Bytes& needle) {
    size_t n = 0;
    for (auto it = haystack.begin();
         (it = std::search(it, haystack.end(), needle.begin(), needle.end())) != haystack.end(); ++it)
        ++n;
    return n;
}

// A unit record as the server relays it to the monitor: 81 kind bed n+2 0 1 payload sum.
kvmon::Bytes UnitRecord(std::uint8_t kind, const kvmon::Bytes& payload) {
    kvmon::Bytes r = {0x81, kind, kBed, static_cast<std::uint8_t>(payload.size() + 2), 0, 1};
    std::uint8_t sum = 1;
    for (std::uint8_t b : payload) {
        r.push_back(b);
        sum = static_cast<std::uint8_t>(sum + b);
    }
    r.push_back(sum);
    return r;
}

// The server's stop of the record at the unit: 81 14 bed 05 00 01, item 5 = 0.
const kvmon::Bytes kStopRecord = {0x81, 0x14, kBed, 0x05, 0x00, 0x01, 0x05, 0x01, 0x00, 0x07};

// The ward: bed 3, the patient the live record is filed under, and three
// patients with one stored record each for the searches (ages from their
// create_time: 30, 0.997 years and 100 years).
bool SeedWard(TDbConnection& conn, std::string* error) {
    if (!conn.Exec("INSERT INTO sys_device (sys_id, bed_no, name, fhr_num, group_sysid) VALUES "
                   "(103, '3', 'B3', '1', 0)",
                   {}) ||
        !conn.Exec("INSERT INTO sys_role_device (role_sysid, device_sysid) VALUES (1, 103)", {}) ||
        // New patients past the stored ones.
        !conn.Exec("UPDATE sys_id_create SET max_id = 5000 WHERE table_name = 'patient'", {})) {
        if (error) *error = "bed 3 not stored";
        return false;
    }
    using kvtest::TStoredPatient;
    const TStoredPatient patients[] = {
        {"1001", "张三", "13800000001", "Z100", "M100", "1995-05-01 00:00:00", "2026-10-01 00:00:00",
         "2026-03-02 09:00:00", "2026-01-02 08:00:00", 1},
        {"1002", "O'Neil", "", "Z200", "", "2025-01-03 08:00:00", "", "2026-03-04 09:00:00",
         "2026-01-02 08:00:00", 1},
        {"1003", "老人", "", "", "", "1926-01-02 08:00:00", "", "2026-03-03 09:00:00", "2026-01-02 08:00:00", 1},
    };
    for (const TStoredPatient& p : patients)
        if (!kvtest::StorePatient(conn, p, error)) return false;
    const char* records[][3] = {{"2026030209", "1001", "2026-03-02 09:00:00"},
                                {"2026030409", "1002", "2026-03-04 09:00:00"},
                                {"2026030309", "1003", "2026-03-03 09:00:00"}};
    for (const auto& r : records) {
        kvtest::TStoredRecord record;
        record.DocId = r[0];
        record.PId = r[1];
        record.HappenTime = r[2];
        record.Points = 20;
        if (!kvtest::StoreRecord(conn, record, error)) return false;
    }
    return true;
}

}  // namespace

// Bed 3's monitor: one record every 200 ms, monitoring until the server
// stops the record; keeps what the server sends it. Four minutes at most.
class TDocInfoBedMonitor {
public:
    explicit TDocInfoBedMonitor(int port)
        : m_Monitor(port, Head(), std::chrono::milliseconds(200), 1200, [this](int i) { return Cycle(i); }) {}
    bool Connected() const { return m_Monitor.Connected(); }
    void Stop() { m_Monitor.Stop(); }
    kvmon::Bytes Received() const { return m_Monitor.Received(); }

private:
    static kvmon::PacketHead Head() {
        kvmon::PacketHead head;
        head.machineId = kBed;
        return head;
    }
    std::vector<kvmon::Bytes> Cycle(int i) {
        if (m_Status == 1 && CountOf(m_Monitor.Received(), kStopRecord) > 0) m_Status = 0;
        kvmon::RealTimeRecord record;
        record.bed = kBed;
        record.subItems = {kvmon::FhrItem({static_cast<std::uint8_t>(135 + i % 7)}), kvmon::TocoItem(30),
                           kvmon::StatusItem(m_Status)};
        return {kvmon::BuildRealTimeMessage({kvmon::BuildRealTimeItem(record)})};
    }
    std::uint8_t m_Status = 1;       // the monitor's thread only
    kvmon::TPacedMonitor m_Monitor;  // last: its thread starts at once
};

class DocumentInfoOnServer : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterMonitoringViews();
        RegisterMonitoringForms();
        RegisterArchiveForms();
        m_Db = std::make_unique<kvtest::ScratchDatabase>("docinfo");
        {
            TDbConnection conn(DbTestSettings(*m_Db));
            ASSERT_TRUE(conn.Open());
            std::string error;
            ASSERT_TRUE(SeedWard(conn, &error)) << error;
        }
        m_Server = std::make_unique<kvsrv::TServerProgram>("docinfo");
        m_Server->WriteConfig(kvsrv::TServerProgram::ForDatabase(m_Db->Name()));
        ASSERT_GT(m_Server->Start(), 0);
        ASSERT_TRUE(m_Server->WaitListening()) << m_Server->LogText();
        m_Proxy = std::make_unique<TClientLinkProxy>("127.0.0.1", m_Server->Settings().ClientPort);
        WriteTextFile(ClientFilePath(QStringLiteral("ClientConfig.ini")),
                      "[Connection]\nhost=127.0.0.1\nport=" + QByteArray::number(m_Proxy->Port()) +
                          "\n[Login]\nShowBed=1\nShowAnalgesia=1\n[System]\nMonitorCount=4\n");
        m_Main = std::make_unique<TFrmClientMain>();
        ASSERT_TRUE(
            PumpUntil([&] { return m_Main->m_SocketClient->IsConnected() && m_Proxy->Connected(); }, 10000));
        ASSERT_TRUE(LogInAndWait(*m_Main->m_SysUser, QStringLiteral("admin"), QStringLiteral("admin")));
        LoadStartupTables(*m_Main);
        m_Main->resize(1400, 900);
        m_Main->show();
        m_Monitor = std::make_unique<TDocInfoBedMonitor>(m_Server->Settings().MachinePort);
        ASSERT_TRUE(m_Monitor->Connected());
        ASSERT_TRUE(PumpUntil(
            [&] {
                m_Window = LiveWindow();
                return m_Window && m_Window->Document()->IsRecording() && m_Window->Document()->DocWritePos() > 5 &&
                       m_Window->Document()->GetDocId() != QLatin1String("0");
            },
            90000))
            << ClientLogText().right(3000).toStdString() << "\nSERVER\n"
            << m_Server->LogText().substr(0, 6000);
        m_DocId = m_Window->Document()->GetDocId().toInt();
    }
    void TearDown() override {
        if (m_Monitor) m_Monitor->Stop();
        m_Main.reset();
        m_Proxy.reset();
        WriteTextFile(ClientFilePath(QStringLiteral("ClientConfig.ini")), "[Connection]\nport=1\n");
        if (m_Server) {
            m_Server->Signal(SIGTERM);
            m_Server->WaitExit(30000);
        }
    }
    TfrmMonitorForm* LiveWindow() const {
        for (TfrmMonitorForm* w : m_Main->findChildren<TfrmMonitorForm*>())
            if (w->Document() && w->Document()->BedNo() == kBed) return w;
        return nullptr;
    }
    // The live record is filed under patient 1001, as a save of the editor leaves it.
    void FileLiveRecord() {
        TDbConnection conn(DbTestSettings(*m_Db));
        ASSERT_TRUE(conn.Open());
        ASSERT_TRUE(conn.Exec("UPDATE document SET p_id = '1001', hospital_bed_no = '12床', gp = '2/1' "
                              "WHERE doc_id = ?",
                              {std::to_string(m_DocId)}));
    }
    // The editor the main window made for a record, shown once loaded.
    TFrmDocumentInfo* OpenEditor(TBedDocument* document) {
        m_Main->OpenDocInfo(document);
        auto* editor = m_Main->findChild<TFrmDocumentInfo*>(QStringLiteral("FrmDocInfo"));
        if (!editor) return nullptr;
        if (!PumpUntil([&] { return editor->isVisible(); }, 20000)) {
            ADD_FAILURE() << "the editor did not show\n" << ClientLogText().right(3000).toStdString();
            return nullptr;
        }
        return editor;
    }
    // The table requests of the client from message from on, with their table and key
    // (head: the request's first three bytes and target); the users' request as (-1, 0).
    std::vector<std::pair<int, std::int32_t>> TablesAsked(size_t from, std::initializer_list<int> head) const {
        std::vector<std::pair<int, std::int32_t>> asked;
        const std::vector<TBytes> sent = m_Proxy->FromClient();
        for (size_t i = from; i < sent.size(); ++i) {
            if (Starts(sent[i], head) && sent[i].size() >= 9) asked.emplace_back(sent[i][4], Int32At(sent[i], 5));
            if (Starts(sent[i], {2, 2, 3, 1})) asked.emplace_back(-1, 0);
        }
        return asked;
    }
    std::vector<TBytes> FromServer(std::initializer_list<int> head) const {
        std::vector<TBytes> found;
        for (const TBytes& m : m_Proxy->FromServer())
            if (Starts(m, head)) found.push_back(m);
        return found;
    }
    static QStringList Column(TFrmDocumentInfo* editor, const char* field) {
        QStringList values;
        for (int r = 0; r < editor->dsSearch->rowCount(); ++r)
            values << editor->dsSearch->Text(r, QString::fromLatin1(field));
        return values;
    }

    std::unique_ptr<kvtest::ScratchDatabase> m_Db;
    std::unique_ptr<kvsrv::TServerProgram> m_Server;
    std::unique_ptr<TClientLinkProxy> m_Proxy;
    TMessageBoxRecorder m_Boxes;
    std::unique_ptr<TFrmClientMain> m_Main;
    std::unique_ptr<TDocInfoBedMonitor> m_Monitor;
    TfrmMonitorForm* m_Window = nullptr;
    std::int32_t m_DocId = 0;
};

// A live filed record: its tables through the bed's own requests, the fields;
// a new patient id comes from the server's bed document; the close reloads
// patient and document and tells the bed's analgesia unit state 0.
TEST_F(DocumentInfoOnServer, LiveRecordLoadsClosesAndTakesANewPatientId) {
    ASSERT_NO_FATAL_FAILURE(FileLiveRecord());
    TBedDocument* doc = m_Window->Document();
    const size_t before = m_Proxy->FromClient().size();
    TFrmDocumentInfo* editor = OpenEditor(doc);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->Origin(), "Monitor");
    EXPECT_EQ(editor->BedDocument(), doc);
    const std::vector<std::pair<int, std::int32_t>> order = {{11, m_DocId}, {10, 1001},     {14, m_DocId},
                                                             {17, m_DocId}, {15, m_DocId}, {38, m_DocId},
                                                             {-1, 0}};
    EXPECT_EQ(TablesAsked(before, {2, 3, 1, kBed}), order);
    EXPECT_EQ(editor->edName->text(), "张三");
    EXPECT_EQ(editor->edInpatient->text(), "Z100");
    EXPECT_EQ(editor->edOutpatient->text(), "M100");
    EXPECT_EQ(editor->DBEdit1->text(), QString::number(m_DocId));
    EXPECT_EQ(editor->DBEdit5->text(), "12床");
    EXPECT_EQ(editor->EditG->text(), "2");
    EXPECT_EQ(editor->EditP->text(), "1");
    EXPECT_GE(editor->edBirthday->value(), 31);
    EXPECT_TRUE(editor->btnModify->isEnabled());
    EXPECT_FALSE(editor->btnNew->isEnabled());
    EXPECT_EQ(doc->GetPId(), "1001");
    EXPECT_TRUE(editor->Panel11->isVisible()) << "the administrator may edit";
    SaveClientScreenshot(*editor, QStringLiteral("editor/live_document"));

    // A new patient for the record: the row the save appends carries "0" until the server's id comes.
    TClientDataSet* patient = doc->CdsPatient();
    patient->Append();
    patient->FieldByName(QStringLiteral("p_id"))->SetAsString(QStringLiteral("0"));
    patient->FieldByName(QStringLiteral("name"))->SetAsString(QStringLiteral("新病人"));
    patient->Post();
    const size_t beforeId = m_Proxy->FromClient().size();
    ASSERT_TRUE(editor->RequestNewId(10));
    ASSERT_TRUE(PumpUntil([&] { return !FromServer({2, 3, 3, kBed, 10}).empty(); }, 10000));
    const std::vector<TBytes> sent = m_Proxy->FromClient();
    ASSERT_GT(sent.size(), beforeId);
    EXPECT_EQ(sent[beforeId], (TBytes{2, 3, 3, kBed, 10}));
    const TBytes answer = FromServer({2, 3, 3, kBed, 10}).front();
    ASSERT_EQ(answer.size(), 9u);
    const QString id = QString::number(Int32At(answer, 5));
    ASSERT_NE(id, "1001");
    EXPECT_TRUE(PumpUntil([&] { return doc->GetPId() == id; }, 10000)) << doc->GetPId().toStdString();
    patient->Last();
    EXPECT_EQ(patient->FieldByName(QStringLiteral("p_id"))->AsString(), id);
    EXPECT_EQ(patient->FieldByName(QStringLiteral("name"))->AsString(), QStringLiteral("新病人"));

    // The close: patient and document asked again, unit command 56 with 0 relayed to the unit.
    const size_t beforeClose = m_Proxy->FromClient().size();
    const kvmon::Bytes unitState = UnitRecord(0x15, {0x10, 0x06, 0xAA, 0x04, 0x38, 0x00, 0x3C, 0x55});
    editor->SpeedButton1->click();
    EXPECT_TRUE(PumpUntil([&] { return CountOf(m_Monitor->Received(), unitState) > 0; }, 15000))
        << "the unit state did not reach the unit";
    EXPECT_FALSE(editor->isVisible());
    const std::vector<std::pair<int, std::int32_t>> reload = {{10, id.toInt()}, {11, m_DocId}};
    EXPECT_EQ(TablesAsked(beforeClose, {2, 3, 1, kBed}), reload);
    EXPECT_TRUE(m_Window->Document()->IsRecording()) << "no stop mark: the record goes on";
}

// The stopped copy a window keeps: its tables through the stored-record
// requests of the window's slot; new ids from the id table, none for a document.
TEST_F(DocumentInfoOnServer, StoppedCopyLoadsThroughTheStoredRecordRequests) {
    ASSERT_NO_FATAL_FAILURE(FileLiveRecord());
    m_Window->SendDocumentCommand(TBedCommand::Stop);
    ASSERT_TRUE(PumpUntil([&] { return m_Window->StoppedDocument() != nullptr; }, 30000))
        << ClientLogText().right(3000).toStdString();
    TBedDocument* copy = m_Window->StoppedDocument();
    ASSERT_TRUE(ViewState(*copy).StoppedCopy());
    ASSERT_EQ(copy->GetDocId(), QString::number(m_DocId));
    const int slot = ViewState(*copy).WindowSlot();
    const size_t before = m_Proxy->FromClient().size();
    TFrmDocumentInfo* editor = OpenEditor(copy);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->Origin(), "Monitor");
    EXPECT_EQ(editor->BedDocument(), copy);
    const std::vector<std::pair<int, std::int32_t>> order = {{11, m_DocId}, {10, 1001},     {14, m_DocId},
                                                             {17, m_DocId}, {15, m_DocId}, {38, m_DocId},
                                                             {-1, 0}};
    EXPECT_EQ(TablesAsked(before, {2, 9, 1, slot}), order);
    EXPECT_TRUE(TablesAsked(before, {2, 3, 1, kBed}).size() == 1) << "only the users' request beside them";
    EXPECT_EQ(editor->edName->text(), "张三");
    EXPECT_EQ(editor->DBEdit1->text(), QString::number(m_DocId));
    EXPECT_EQ(editor->DBEdit5->text(), "12床");

    const size_t beforeIds = m_Proxy->FromClient().size();
    EXPECT_FALSE(editor->RequestNewId(11)) << "a stored record keeps its document id";
    ASSERT_TRUE(editor->RequestNewId(10));
    ASSERT_TRUE(PumpUntil([&] { return m_Proxy->FromClient().size() > beforeIds; }, 10000));
    const std::vector<TBytes> sent = m_Proxy->FromClient();
    ASSERT_EQ(sent.size(), beforeIds + 1);
    EXPECT_TRUE(Starts(sent[beforeIds], {2, 9, 1, slot, 13, 10, 0, 0, 0}));
    EXPECT_TRUE(PumpUntil([&] { return !FromServer({2, 9, 1, slot, 13}).empty(); }, 10000))
        << "the id table answers";
}

// The patient searches: the request's bytes, the kinds' rows in the grid,
// the ages from create_time, a quote in a value found as one literal.
TEST_F(DocumentInfoOnServer, PatientSearchesFillTheGrid) {
    TFrmDocumentInfo* editor = OpenEditor(m_Window->Document());
    ASSERT_NE(editor, nullptr);
    auto search = [&](int kind, const QString& condition, int rows) {
        const size_t before = m_Proxy->FromClient().size();
        editor->CdsSearchPatient()->Close();  // open again with the reply
        EXPECT_TRUE(editor->SearchePatient(kind, condition));
        EXPECT_TRUE(PumpUntil(
            [&] { return editor->CdsSearchPatient()->Active() && editor->dsSearch->rowCount() == rows; },
            10000))
            << kind << " " << condition.toStdString() << ": " << editor->dsSearch->rowCount();
        const std::vector<TBytes> sent = m_Proxy->FromClient();
        for (size_t i = before; i < sent.size(); ++i)
            if (Starts(sent[i], {2, 2, 2})) return sent[i];
        return TBytes{};
    };
    const QString range = QStringLiteral("last_time between '2026-03-01 00:00:00' and '2026-03-05 00:00:00'");
    const TBytes request = search(2, range, 3);
    ASSERT_EQ(request.size(), 5u + 2u * range.size());
    EXPECT_EQ((TBytes(request.begin(), request.begin() + 5)), (TBytes{2, 2, 2, kBed, 2}));
    EXPECT_EQ(TextFrom(request, 5), range);
    EXPECT_EQ(Column(editor, "name").join(','), "O'Neil,老人,张三") << "newest last_time first";
    EXPECT_EQ(Column(editor, "birthday").join(','), "1,,30") << "0.997 years count 1, 100 show nothing";

    // A name with a quote, written twice in the condition.
    (void)search(7, QStringLiteral("name like '%O''Neil%'"), 1);
    EXPECT_EQ(Column(editor, "p_id").join(','), "1002");
    // Kind 11: patient columns only, last_time starting with the day.
    (void)search(11, QStringLiteral("2026-03-03"), 1);
    EXPECT_EQ(Column(editor, "name").join(','), "老人");
    EXPECT_EQ(editor->CdsSearchPatient()->FindField(QStringLiteral("hospital_bed_no")), nullptr);
    EXPECT_EQ(Column(editor, "birthday").join(','), "");
    // A condition the server's grammar refuses finds nobody.
    (void)search(7, QStringLiteral("name = 'x' or 1=1; drop table patient"), 0);
    (void)search(7, QStringLiteral("name like '%'"), 3);
}

// An event added to the live filed record: saved through the bed's change
// set, the events asked for again, and the monitoring windows told to redraw.
TEST_F(DocumentInfoOnServer, LiveRecordTakesAnEventAndTheWindowsRedraw) {
    ASSERT_NO_FATAL_FAILURE(FileLiveRecord());
    TBedDocument* doc = m_Window->Document();
    TFrmDocumentInfo* editor = OpenEditor(doc);
    ASSERT_NE(editor, nullptr);
    TClientDataSet* events = doc->CdsDocumentEvent();
    const int before = events->Active() ? events->RecordCount() : 0;
    editor->EditPosition->setValue(3);
    editor->EditEventName->setText(QStringLiteral("吸氧"));
    const size_t sent = m_Proxy->FromClient().size();
    editor->btnAdd->click();
    EXPECT_TRUE(m_Main->m_ClientConfig->ChartSettingsChanged);
    ASSERT_TRUE(PumpUntil([&] { return !m_Main->m_ClientConfig->ChartSettingsChanged; }, 15000))
        << "the chart refresh consumes the flag";
    bool saved = false;
    for (size_t i = sent; i < m_Proxy->FromClient().size(); ++i)
        saved = saved || Starts(m_Proxy->FromClient()[i], {2, 3, 2, kBed, 17});
    EXPECT_TRUE(saved) << "the change set of the bed's events";
    ASSERT_TRUE(PumpUntil([&] { return events->RecordCount() == before + 1 && events->ChangeCount() == 0; }, 15000))
        << "the events come back from the server";
    ASSERT_TRUE(events->Locate(QStringLiteral("doc_pos"), 3));
    EXPECT_EQ(events->FieldByName(QStringLiteral("event_name"))->AsString(), QStringLiteral("吸氧"));
    EXPECT_EQ(events->FieldByName(QStringLiteral("local_time"))->AsString(), QStringLiteral("0时0分2秒"));
    EXPECT_EQ(editor->DsDocumentEvent->rowCount(), before + 1);
}
