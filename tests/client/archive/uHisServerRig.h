/*
 * Building a THisServerRig starts a server process on a private database, writes the client's
 * configuration, connects and logs in a main window, and opens the document form on an unfilled
 * record. The constructor runs these steps in order and returns at the first one that fails, so ok
 * is set last and must be checked before main, doc or form is used. Query then drives an import
 * through the form while pumping events, and the form's table requests collect in Asked.
 * EmptyRecord can be called again to put the record back between queries.
 */
#pragma once
// The editor's HIS import on the real server (private MariaDB) over
// loopback, the HTTP fake standing in for the hospital system: a logged-in
// main window, an editor made under it and a record without a patient. Used
// by the test and the benchmark of the HIS import.
#include <signal.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <memory>

#include "uBedDocument.h"
#include "uClientConfig.h"
#include "uClientFolder.h"
#include "uDataSetStream.h"
#include "uDbConnection.h"
#include "uDocumentInfo.h"
#include "uFrmClientMain.h"
#include "uMemoryStream.h"
#include "uParamMessages.h"
#include "uPrivateDbServer.h"
#include "uPumpUntil.h"
#include "uServerProgram.h"
#include "uStoredRecords.h"
#include "uSysUser.h"
#include "uWebFake.h"

namespace hisrig {

// The same bed number that StoreWard gives its device row.
constexpr int kBed = 3;

inline TDbSettings Db(unsigned port) {
    TDbSettings settings;
    settings.Port = port;
    settings.User = "kvserver";
    settings.Password = "kvdbpw";
    settings.Database = "kvdb";
    return settings;
}

// Patient 1001 with phone 13800000001.
inline bool StoreWard(unsigned port) {
    TDbConnection conn(Db(port));
    if (!conn.Open()) return false;
    // Both statements carry device id 103, so a change to one needs the other. The patient and the
    // record below are tied by p_id 1001 in the same way.
    if (!conn.Exec("INSERT INTO sys_device (sys_id, bed_no, name, fhr_num, group_sysid) VALUES "
                   "(103, '3', 'B3', '1', 0)") ||
        !conn.Exec("INSERT INTO sys_role_device (role_sysid, device_sysid) VALUES (1, 103)"))
        return false;
    kvtest::TStoredPatient patient;
    patient.PId = "1001";
    patient.Name = "张三";
    patient.Phone = "13800000001";
    patient.Birthday = "1995-05-01 00:00:00";
    patient.LastTime = "2026-03-04 10:00:00";
    kvtest::TStoredRecord record;
    record.DocId = "2026030410";
    record.PId = "1001";
    record.Points = 20;
    return kvtest::StorePatient(conn, patient) && kvtest::StoreRecord(conn, record);
}

inline void Fill(TClientDataSet* target, const TClientDataSet& source) {
    TMemoryStream stream;
    SaveToPackedStream(source, stream);
    // Saving leaves the position behind the written data; the load has to start at the first byte.
    stream.SetPosition(0);
    LoadFromPackedStream(*target, stream);
}

struct THisServerRig {
    THisServerRig() : db("hisimport"), server("hisimport") {
        Web.SetBody("/info", "");
        if (!db.Ok() || !StoreWard(db.Port())) return;
        // WebPort takes the fake's port, and /info is the path that was given a body above. The
        // configuration has to be written before Start.
        kvsrv::TServerSettings settings = kvsrv::TServerProgram::ForPrivateDatabase(db.Port());
        settings.SystemLines = {"WebPort=" + Web.PortText(), "WebGetInfoHost=http://@:$/info"};
        server.WriteConfig(settings);
        if (server.Start() <= 0 || !server.WaitListening()) return;
        // Truncate drops settings left by an earlier run. The file is closed before the main
        // window is made, so the buffered text is on disk by then.
        QFile ini(ClientFilePath(QStringLiteral("ClientConfig.ini")));
        if (!ini.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
        ini.write("[Connection]\nhost=127.0.0.1\nport=" + QByteArray::number(server.Settings().ClientPort) +
                  "\n[System]\nMonitorCount=4\nCheckIDActive=1\nHISInfoMatch=0\n");
        ini.close();
        main = std::make_unique<TFrmClientMain>();
        if (!kvtest::PumpEventsUntil([&] { return main->m_SocketClient->IsConnected(); }, 10000)) return;
        // -1 while no answer has come, 0 for a refused login, 1 for an accepted one. The wait ends
        // on either answer, so a refusal does not use up the 30 seconds.
        int answer = -1;
        main->m_SysUser->Login(QStringLiteral("admin"), QStringLiteral("admin"),
                               [&answer](bool loggedIn) { answer = loggedIn ? 1 : 0; });
        if (!kvtest::PumpEventsUntil([&] { return answer >= 0; }, 30000) || answer != 1) return;
        doc = std::make_unique<TBedDocument>(nullptr, nullptr, main->m_MemPool);
        doc->SetBedNo(kBed);
        doc->SetDocId(QStringLiteral("42"));
        form = new TFrmDocumentInfo(main.get());
        form->m_BedDocument = doc.get();
        // The first callback notes the table and key and reports success without loading anything;
        // the second accepts a table without storing it. The rows come from EmptyRecord instead.
        form->SetTableCallbacks({[this](int table, std::int32_t key) {
                                     Asked.emplace_back(table, key);
                                     return true;
                                 },
                                 [](int, TClientDataSet*) { return true; }});
        form->CheckBoxHis->setChecked(true);
        form->cbBoxHIS->setCurrentIndex(0);
        EmptyRecord();
        ok = true;
    }
    // Also runs after a constructor that returned early: deleting a null form and resetting an
    // empty main do nothing. The client side goes before the server gets its signal, and the form
    // before the main window it was made under.
    ~THisServerRig() {
        delete form;
        main.reset();
        server.Signal(SIGTERM);
        server.WaitExit(30000);
    }
    // The record without a patient.
    void EmptyRecord() {
        // Values pair with columns by position: p_id is 1000, max_times is 0 and the other eleven
        // are null. A new column needs a value at the same place.
        Fill(doc->CdsPatient(),
             *ParamTable({{"p_id", ftString},       {"name", ftString},          {"birthday", ftDateTime},
                          {"social_id", ftString},  {"outpatient_id", ftString}, {"inpatient_id", ftString},
                          {"phone", ftString},      {"max_times", ftInteger},    {"create_time", ftDateTime},
                          {"last_time", ftDateTime}, {"create_operator", ftString}, {"last_menses", ftDateTime},
                          {"p_HIS_id", ftString}},
                         {{QStringLiteral("1000"), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(),
                           QVariant(), 0, QVariant(), QVariant(), QVariant(), QVariant(), QVariant()}}));
        Fill(doc->CdsDocument(),
             *ParamTable({{"doc_id", ftString}, {"p_id", ftString}, {"times", ftString}, {"comment", ftString},
                          {"happen_time", ftDateTime}, {"gp", ftString}, {"hospital_bed_no", ftString},
                          {"p_HIS_id", ftString}, {"p_HIS_check_id", ftString}, {"IsHis", ftInteger}},
                         {{QStringLiteral("42"), QStringLiteral("1000"), QStringLiteral("1"), QString(),
                           EncodeDateTime(2020, 3, 10, 9, 0, 0), QString(), QString(), QVariant(), QVariant(),
                           QVariant()}}));
        doc->SetPId(QStringLiteral("1000"));
    }
    // One query by the key to its end; false when it did not end.
    bool Query(const QString& key) {
        form->EditCheckID->setText(key);
        form->ButtonHisClick();
        // True means that both waits are over, not that a patient was found.
        return kvtest::PumpEventsUntil([&] { return !form->HisQueryWaiting() && !form->HisPatientWaiting(); },
                                       20000);
    }

    // Members are destroyed in reverse order, so the server object goes before the database and
    // the web fake it was pointed at.
    kvtest::TWebFake Web;
    kvtest::PrivateDbServer db;
    kvsrv::TServerProgram server;
    std::unique_ptr<TFrmClientMain> main;
    std::unique_ptr<TBedDocument> doc;
    TFrmDocumentInfo* form = nullptr;
    std::vector<std::pair<int, int>> Asked;
    bool ok = false;
};

}  // namespace hisrig
