/*
 * Gives a dispatcher the user, link, configuration and memory pool it asks its owner for, without
 * a main window. The constructor builds two tables in memory, packs each as a server reply and
 * feeds it to the configuration. Unless a port is given, it also starts a scripted peer that
 * answers only logins. The caller then makes the dispatcher on the owner and passes it to LogIn,
 * which creates the link; until then OwnerSocketClient returns null. The owner must outlive the
 * dispatcher.
 */
#pragma once
// The client's side of a benchmark: the bed configuration of 201 beds granted
// to role "1", and a link that logs in either to a scripted server (port 0)
// or to a real server on the given port.
#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "uClientBaseForm.h"
#include "uClientConfig.h"
#include "uClientDataSet.h"
#include "uClientFormPrompts.h"
#include "uDataProcessorUser.h"
#include "uDataSetStream.h"
#include "uMemPool.h"
#include "uMemoryStream.h"
#include "uPumpUntil.h"
#include "uScriptedServerPeer.h"
#include "uSocketClient.h"
#include "uSysUser.h"

// Bed numbers travel as a single byte in the benchmark messages, so this cannot go above 255.
constexpr int kIntakeBeds = 201;

inline std::vector<unsigned char> BenchTableReply(int tableId, const TClientDataSet& table) {
    TMemoryStream stream;
    SaveToPackedStream(table, stream);
    // Four head bytes, the last of them the table id, then the packed table; an id has to fit in
    // one byte.
    std::vector<unsigned char> reply = {2, 1, 2, static_cast<unsigned char>(tableId)};
    reply.insert(reply.end(), stream.Memory(), stream.Memory() + stream.Size());
    return reply;
}

class TBenchOwner : public IDataProcessorOwner {
public:
    explicit TBenchOwner(int serverPort = 0) : m_Config(m_Dir.filePath("ClientConfig.ini")) {
        TClientDataSet beds, devices;
        beds.FieldDefs().Add("sys_id", ftInteger);
        beds.FieldDefs().Add("bed_no", ftInteger);
        beds.FieldDefs().Add("fhr_num", ftInteger);
        beds.FieldDefs().Add("name", ftString, 20);
        beds.CreateDataSet();
        devices.FieldDefs().Add("role_sysid", ftInteger);
        devices.FieldDefs().Add("device_sysid", ftInteger);
        devices.CreateDataSet();
        for (int b = 1; b <= kIntakeBeds; ++b) {
            beds.Append();
            // The grant's device_sysid repeats the bed's sys_id: bed 1 is 1001 in both tables, bed
            // 201 is 1201.
            beds.FieldByName("sys_id")->SetAsInteger(1000 + b);
            beds.FieldByName("bed_no")->SetAsInteger(b);
            beds.FieldByName("fhr_num")->SetAsInteger(1);
            beds.Post();
            devices.Append();
            devices.FieldByName("role_sysid")->SetAsInteger(1);
            devices.FieldByName("device_sysid")->SetAsInteger(1000 + b);
            devices.Post();
        }
        for (auto [id, table] : {std::pair{7, &beds}, std::pair{4, &devices}}) {
            const auto reply = BenchTableReply(id, *table);
            m_Config.ReceiveTable(reply.data(), static_cast<int>(reply.size()));
        }
        m_Config.ShowBed = true;
        m_Config.host = QStringLiteral("127.0.0.1");
        if (serverPort > 0) {
            m_Config.port = serverPort;
            return;
        }
        m_Peer = std::make_unique<kvtest::TScriptedServerPeer>();
        m_Config.port = m_Peer->Port();
        m_Peer->SetAnswer([](const kvtest::TPeerBytes& m) {
            const std::uint8_t tag[3] = {15, 1, 1};
            // The size is tested before the bytes are read; a message that does not start with 2,
            // 1, 1 gets an empty list of answers.
            if (m.size() >= 3 && m[0] == 2 && m[1] == 1 && m[2] == 1)
                return kvtest::TScriptedServerPeer::LoginReplies(true, tag);
            return std::vector<kvtest::TPeerBytes>{};
        });
    }
    // The link was given pointers to the pool and the configuration, so it is destroyed while both
    // still exist.
    ~TBenchOwner() override { m_Link.reset(); }
    // The link to the scripted server and a logged-in user (role "1").
    bool LogIn(TDataProcessorUser* dispatcher, const QString& user = QStringLiteral("nurse"),
               const QString& password = QStringLiteral("pw")) {
        m_Link = std::make_unique<TSocketClient>(&m_Pool, dispatcher, &m_Config);
        m_User.SetSocketClient(m_Link.get());
        m_User.SetMemPool(&m_Pool);
        m_User.SetPrompts(&m_Prompts);
        if (!kvtest::PumpEventsUntil([&] { return m_Link->IsConnected(); }, 50000)) return false;
        // Shared with the callback, so a reply that comes after the 30 s wait has given up still
        // writes to a live int. A timeout leaves -1, which returns false as a refusal does.
        auto answer = std::make_shared<int>(-1);
        m_User.Login(user, password, [answer](bool loggedIn) { *answer = loggedIn ? 1 : 0; });
        kvtest::PumpEventsUntil([&] { return *answer >= 0; }, 30000);
        return *answer == 1;
    }
    TSysUser* OwnerUser() override { return &m_User; }
    TSocketClient* OwnerSocketClient() override { return m_Link.get(); }
    TClientConfig* OwnerConfig() override { return &m_Config; }
    TMemPool* OwnerMemPool() override { return &m_Pool; }
    QObject* OwnerComponent(const QString&) override { return nullptr; }

private:
    QTemporaryDir m_Dir;
    std::unique_ptr<kvtest::TScriptedServerPeer> m_Peer;
    TMemPool m_Pool;
    TClientFormPrompts m_Prompts;
    TSysUser m_User;
    TClientConfig m_Config;
    std::unique_ptr<TSocketClient> m_Link;
};
