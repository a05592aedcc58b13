/*
 * Gives archive tests a whole running system: a scratch database with a small ward in it, the
 * server program on that database, a proxy on the link and the real client window connected
 * through the proxy. Start builds these in that order, since each part needs the one before it,
 * and TearDown takes the client, proxy and server down the other way round. Tests then open the
 * archive form, wait with the PumpUntil helpers until replies have filled its tables, and read
 * from the proxy's record which requests the client sent.
 */
#pragma once
// The archive of the real client window against the real server on a
// private database of stored records, the link proxy in between: the seeded
// ward, the fixture and its helpers.
#include <gtest/gtest.h>
#include <signal.h>

#include <QComboBox>
#include <QDateEdit>
#include <QSpinBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <memory>

#include "uArchiveForms.h"
#include "uArchiveTestSupport.h"
#include "uBedDocument.h"
#include "uBedDocumentForm.h"
#include "uChartWidgets.h"
#include "uClientConfig.h"
#include "uClientFolder.h"
#include "uClientFormRegistry.h"
#include "uClientLinkProxy.h"
#include "uClientTestSupport.h"
#include "uDataSetTableModel.h"
#include "uDbConnection.h"
#include "uDbTestSettings.h"
#include "uDocManager.h"
#include "uDocumentInfo.h"
#include "uDocSearch.h"
#include "uFrmClientMain.h"
#include "uMainBaseForm.h"
#include "uMessageBoxRecorder.h"
#include "uSampleChannels.h"
#include "uServerProgram.h"
#include "uShownTexts.h"
#include "uStoredRecords.h"
#include "uSysUser.h"
#include "uTestDatabase.h"

using kvtest::TClientLinkProxy;
using TBytes = TClientLinkProxy::TBytes;

using archivetest::Starts;
using archivetest::TextFrom;

namespace {

// Saves a picture of the widget and also fails the test when a control still shows its own object
// name in place of a text. The folder is made first because saving a picture does not create it.
void SaveArchiveShot(QWidget& widget, const QString& name) {
    const QString folder = QStringLiteral(KV_BUILD_DIR "/screenshots/archive");
    QDir().mkpath(folder);
    EXPECT_TRUE(widget.grab().save(QDir(folder).filePath(name + QStringLiteral(".png"))));
    EXPECT_TRUE(kvtest::ControlsShowingTheirNames(widget).isEmpty())
        << name.toStdString() << ": " << kvtest::ControlsShowingTheirNames(widget).join(' ').toStdString();
}

// Reads the record key in bytes 4 to 7, low byte first: 1, 2, 0, 0 is 513. The message must have
// at least eight bytes. The top byte is made unsigned before its shift, so a value from 0x80 up
// does not run into the sign of an int.
std::int32_t KeyOf(const TBytes& m) {
    return static_cast<std::int32_t>(m[4] | (m[5] << 8) | (m[6] << 16) | (static_cast<std::uint32_t>(m[7]) << 24));
}

// The seeded ward: the placeholder's record, 张三 with three records (and a
// deleted one), four more patients, each with one record.
bool SeedWard(TDbConnection& conn, std::string* error) {
    using kvtest::TStoredPatient;
    using kvtest::TStoredRecord;
    // The last number is the patient's count of records and has to agree with the records added
    // below; the deleted one of 1001 is left out, so it is 3. The quote in O'Neil would break SQL
    // text joined without escaping. 1004 and 1005 lie one second apart at midnight, which tells
    // apart searches that end exactly there.
    const TStoredPatient patients[] = {
        {"1001", "张三", "13800000001", "Z100", "M100", "1995-05-01 00:00:00", "2025-06-10 00:00:00",
         "2026-03-04 10:00:00", "2026-01-02 08:00:00", 3},
        {"1002", "李四", "13900000002", "Z200", "M200", "1990-01-01 00:00:00", "", "2026-03-02 08:00:00",
         "2026-01-02 08:00:00", 1},
        {"1003", "O'Neil", "", "", "", "", "", "2026-02-20 08:00:00", "2026-01-02 08:00:00", 1},
        {"1004", "王五", "", "", "", "", "", "2026-03-04 00:00:00", "2026-01-02 08:00:00", 1},
        {"1005", "赵六", "", "", "", "", "", "2026-03-04 00:00:01", "2026-01-02 08:00:00", 1},
    };
    // The first failure ends the seeding, and whatever was stored before it stays in the database.
    for (const TStoredPatient& p : patients)
        if (!kvtest::StorePatient(conn, p, error)) return false;
    TStoredRecord twins;
    twins.DocId = "2026030410";
    twins.PId = "1001";
    twins.Times = 3;
    twins.HappenTime = "2026-03-04 10:00:00";
    twins.Points = 1000;
    twins.FhrCount = 2;
    twins.Events = 3;
    twins.Alarms = 2;
    // The value depends only on channel and point, so a test can work out what it should see. At
    // point 100 TOCO is 10 + 40 = 50 and channel 1 is 135 + 12 % 12 = 135. Channel 1 stays within
    // 135 to 146 and the second FHR within 150 to 161, so the two curves never cross.
    twins.Value = [](int channel, int point) -> std::uint8_t {
        if (channel == kChannelToco) return static_cast<std::uint8_t>(10 + point % 60);
        if (channel == kChannelMarks) return 0;
        return static_cast<std::uint8_t>((channel == 1 ? 135 : 150) + (point / 8) % 12);
    };
    std::vector<TStoredRecord> records = {twins};
    auto add = [&](const char* doc, const char* pid, int times, const char* start, int points, int deleted = 0) {
        TStoredRecord r;
        r.DocId = doc;
        r.PId = pid;
        r.Times = times;
        r.HappenTime = start;
        r.Points = points;
        r.Deleted = deleted;
        records.push_back(r);
    };
    add("2026030209", "1001", 1, "2026-03-02 09:00:00", 100);
    add("2026030309", "1001", 2, "2026-03-03 09:00:00", 100);
    // The deleted record: it lies between two live ones of the same patient in time, so a list
    // that forgets the deleted mark shows four rows instead of three.
    add("2026030312", "1001", 4, "2026-03-03 12:00:00", 100, 1);
    add("2026030208", "1002", 1, "2026-03-02 08:00:00", 200);
    add("2026022008", "1003", 1, "2026-02-20 08:00:00", 100);
    add("2026030400", "1004", 1, "2026-03-04 00:00:00", 100);
    // This record is from January although the patient's own entry above has a time in March, so a
    // search by one does not give the result of a search by the other.
    add("2026010500", "1005", 1, "2026-01-05 00:00:00", 100);
    // 1000 is the placeholder patient, who is not among the patients stored above.
    add("2026030108", "1000", 1, "2026-03-01 08:00:00", 100);
    for (const TStoredRecord& r : records)
        if (!kvtest::StoreRecord(conn, r, error)) return false;
    return true;
}

}  // namespace

class ArchiveOnServer : public ::testing::Test {
protected:
    // Start reads m_Tag, m_ClientSections and m_ServerSystemLines, so a derived fixture has to set
    // them before it calls Start with its own arguments.
    void SetUp() override { Start(""); }
    // extraSql (statements ending in ';') runs after the ward is seeded;
    // serverLogLevel is the server's LogLevel.
    void Start(const std::string& extraSql, int serverLogLevel = 2) {
        RegisterArchiveForms();
        m_Db = std::make_unique<kvtest::ScratchDatabase>(m_Tag);
        {
            // The connection lives only in this block and is gone before the server starts on the
            // same database.
            TDbConnection conn(DbTestSettings(*m_Db));
            ASSERT_TRUE(conn.Open());
            std::string error;
            ASSERT_TRUE(SeedWard(conn, &error)) << error;
            // One statement after another (none of them holds a ';' of its own).
            for (size_t from = 0; from < extraSql.size();) {
                size_t end = extraSql.find(';', from);
                // The last statement may lack its ';'. For "A;B" the second round takes "B" up to
                // the end of the text, and from then lies past the size and ends the loop.
                if (end == std::string::npos) end = extraSql.size();
                const std::string statement = extraSql.substr(from, end - from);
                // Skips blank pieces, such as a line break after the last ';', which are no
                // statements to run.
                if (statement.find_first_not_of(" \n") != std::string::npos) {
                    ASSERT_TRUE(conn.Exec(statement, {})) << statement;
                }
                from = end + 1;
            }
        }
        m_Server = std::make_unique<kvsrv::TServerProgram>(m_Tag);
        kvsrv::TServerSettings settings = kvsrv::TServerProgram::ForDatabase(m_Db->Name());
        settings.LogLevel = serverLogLevel;
        // The extra lines go behind the standard ones, and they must be in the settings before
        // WriteConfig puts these into the file.
        settings.SystemLines.insert(settings.SystemLines.end(), m_ServerSystemLines.begin(),
                                    m_ServerSystemLines.end());
        m_Server->WriteConfig(settings);
        ASSERT_GT(m_Server->Start(), 0);
        // Starting the process does not mean that it accepts connections yet, so the client is
        // held back until the server listens.
        ASSERT_TRUE(m_Server->WaitListening()) << m_Server->LogText();
        m_Proxy = std::make_unique<TClientLinkProxy>("127.0.0.1", m_Server->Settings().ClientPort);
        // The client is given the proxy's port, not the server's, so its messages pass through the
        // proxy and Sent can find them. The file is written before the main window is created.
        WriteTextFile(ClientFilePath(QStringLiteral("ClientConfig.ini")),
                      "[Connection]\nhost=127.0.0.1\nport=" + QByteArray::number(m_Proxy->Port()) + "\n" +
                          m_ClientSections);
        m_Main = std::make_unique<TFrmClientMain>();
        m_Main->resize(1400, 1000);
        ASSERT_TRUE(
            PumpUntil([&] { return m_Main->m_SocketClient->IsConnected() && m_Proxy->Connected(); }, 10000));
        ASSERT_TRUE(LogInAndWait(*m_Main->m_SysUser, QStringLiteral("admin"), QStringLiteral("admin")));
        LoadStartupTables(*m_Main);
        // Waits for rows, not only for an open table, so that a test does not begin with the
        // client's actions still missing.
        ASSERT_TRUE(PumpUntil(
            [&] {
                TClientDataSet* actions = m_Main->m_ClientConfig->ActionsTable();
                return actions && actions->Active() && !actions->IsEmpty();
            },
            10000));
        m_Main->show();
    }
    // Runs even when Start gave up half way, so the parts may be null. The client goes first,
    // while the proxy and server it talks to still exist.
    void TearDown() override {
        m_Main.reset();
        m_Proxy.reset();
        // The file outlasts the fixture, so the port of the proxy that is gone is replaced.
        WriteTextFile(ClientFilePath(QStringLiteral("ClientConfig.ini")), "[Connection]\nport=1\n");
        if (m_Server) {
            m_Server->Signal(SIGTERM);
            // Gives the server up to 30 seconds to end, so that it has let go of the database
            // before the members are destroyed.
            m_Server->WaitExit(30000);
        }
    }
    // Runs the client's own menu action and takes the first open archive form of this main window.
    // The result is null when no form opened, so a test checks it before use.
    TFrmDocManager* OpenArchive() {
        m_Main->actDocManagerExecute();
        const auto open = TClientFormRegistry::OpenForms(QStringLiteral("TFrmDocManager"), m_Main.get());
        return open.empty() ? nullptr : qobject_cast<TFrmDocManager*>(open.front());
    }
    // Returns copies of the client's messages that begin with the given bytes, in the order the
    // proxy recorded them.
    std::vector<TBytes> Sent(std::initializer_list<int> head) const {
        std::vector<TBytes> found;
        for (const TBytes& m : m_Proxy->FromClient())
            if (Starts(m, head)) found.push_back(m);
        return found;
    }
    // The count is a total that includes earlier requests. To wait for one more, take the size of
    // Sent before the action and pass that plus one.
    bool WaitSent(std::initializer_list<int> head, size_t count, int timeoutMs = 10000) {
        return PumpUntil([&] { return Sent(head).size() >= count; }, timeoutMs);
    }
    // The table requests of one record key.
    size_t SentTable(int table, std::int32_t key) const {
        size_t n = 0;
        // The four bytes of the head are followed directly by the key, which is why KeyOf can be
        // used on these messages.
        for (const TBytes& m : Sent({2, 4, 3, table})) n += KeyOf(m) == key ? 1 : 0;
        return n;
    }
    // A closed dataset gives -1, so waiting for 0 rows means an open and empty list, not one that
    // has yet to be filled.
    static int Rows(TClientDataSet* ds) { return ds->Active() ? ds->RecordCount() : -1; }
    // The patient list after a reply: rows, and the record list's first request sent.
    bool WaitPatients(TFrmDocManager* form, int rows) {
        // The row count is the whole condition, so a list that already has this many rows does not
        // show that a new reply has come.
        return PumpUntil([&] { return Rows(form->CdsSearchPatient()) == rows; }, 10000);
    }
    bool WaitRecords(TFrmDocManager* form, int rows, const QString& firstDocId = QString()) {
        return PumpUntil(
            [&] {
                TClientDataSet* records = form->CdsSearchDocument();
                if (Rows(records) != rows) return false;
                // The first id tells lists of equal length apart: 1002 and 1004 have one record
                // each, but only the first begins with 2026030208. It is read through the model,
                // so it is the top row as shown.
                return firstDocId.isEmpty() || form->DocumentModel()->Text(0, QStringLiteral("doc_id")) == firstDocId;
            },
            10000);
    }

    // The database's and the server folder's name: one a test program.
    std::string m_Tag = "archive";
    // More ClientConfig.ini sections for the client.
    QByteArray m_ClientSections;
    // More [System] lines of the server's configuration ("Key=value").
    std::vector<std::string> m_ServerSystemLines;
    // Members are destroyed from the bottom up, so the database goes after the server, proxy and
    // window that depend on it. Keep this order when adding a part.
    std::unique_ptr<kvtest::ScratchDatabase> m_Db;
    std::unique_ptr<kvsrv::TServerProgram> m_Server;
    std::unique_ptr<TClientLinkProxy> m_Proxy;
    TMessageBoxRecorder m_Boxes;
    std::unique_ptr<TFrmClientMain> m_Main;
};

