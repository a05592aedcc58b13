#pragma once
// The real server on a scratch database holding the test's rows, and the
// client's main window logged in to it (as the administrator unless told),
// with the live views registered.
#include <gtest/gtest.h>
#include <signal.h>

#include <QByteArray>
#include <QSize>
#include <memory>
#include <string>

#include "uClientFolder.h"
#include "uClientTestSupport.h"
#include "uFrmClientMain.h"
#include "uMessageBoxRecorder.h"
#include "uMonitoringViews.h"
#include "uServerProgram.h"
#include "uSysUser.h"
#include "uTestDatabase.h"

class TClientOnServer : public ::testing::Test {
protected:
    void StartServer(const std::string& tag, const std::string& rows) {
        RegisterMonitoringViews();
        m_Db = std::make_unique<kvtest::ScratchDatabase>(tag);
        if (!rows.empty()) {
            MYSQL* c = m_Db->Connect();
            std::string error;
            const bool ran = kvtest::RunScript(c, rows, &error);
            mysql_close(c);
            ASSERT_TRUE(ran) << error;
        }
        m_Server = std::make_unique<kvsrv::TServerProgram>(tag);
        m_Server->WriteConfig(kvsrv::TServerProgram::ForDatabase(m_Db->Name()));
        ASSERT_GT(m_Server->Start(), 0);
        ASSERT_TRUE(m_Server->WaitListening()) << m_Server->LogText();
    }
    // sections: ClientConfig.ini lines after [Connection] and [Login]; the
    // window takes size, when given, before its first show lays out the groups.
    // The user logs in with the user name as password.
    void StartClient(const QByteArray& sections, QSize size = {},
                     const QString& user = QStringLiteral("admin")) {
        WriteTextFile(
            ClientFilePath(QStringLiteral("ClientConfig.ini")),
            "[Connection]\nhost=127.0.0.1\nport=" + QByteArray::number(m_Server->Settings().ClientPort) +
                "\n[Login]\nShowBed=1\nShowAnalgesia=1\n" + sections + "\n");
        m_Main = std::make_unique<TFrmClientMain>();
        ASSERT_TRUE(PumpUntil([&] { return m_Main->m_SocketClient->IsConnected(); }, 10000));
        ASSERT_TRUE(LogInAndWait(*m_Main->m_SysUser, user, user));
        LoadStartupTables(*m_Main);
        if (size.isValid()) m_Main->resize(size);
        m_Main->show();
    }
    void StopAll() {
        m_Main.reset();
        WriteTextFile(ClientFilePath(QStringLiteral("ClientConfig.ini")), "[Connection]\nport=1\n");
        if (m_Server) {
            m_Server->Signal(SIGTERM);
            m_Server->WaitExit(30000);
        }
    }

    std::unique_ptr<kvtest::ScratchDatabase> m_Db;
    std::unique_ptr<kvsrv::TServerProgram> m_Server;
    TMessageBoxRecorder m_Boxes;
    std::unique_ptr<TFrmClientMain> m_Main;
};
