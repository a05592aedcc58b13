#pragma once
// A test on the client service: its own scratch database, the service on a
// loopback port, a direct connection for seeding and checking, and a
// scripted client logged in as the seeded administrator.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "uClientServiceRig.h"
#include "uScriptedClient.h"
#include "uTestDatabase.h"

namespace kvtest {

class TLoggedInServiceTest : public ::testing::Test {
protected:
    explicit TLoggedInServiceTest(std::string tag) : m_Tag(std::move(tag)) {}

    void SetUp() override {
        m_Db = std::make_unique<ScratchDatabase>(m_Tag);
        m_Conn = m_Db->Connect();
        m_Rig = std::make_unique<TClientServiceRig>(ServiceDbSettings(m_Db->Name()));
        ASSERT_TRUE(m_Rig->Ok);
        ASSERT_TRUE(m_Client.Connect(m_Rig->Port()));
        ASSERT_TRUE(m_Client.Login("admin", "admin"));
    }
    void TearDown() override {
        m_Client.Close();
        m_Rig.reset();
        if (m_Conn) mysql_close(m_Conn);
        m_Db.reset();
    }
    std::vector<std::vector<std::string>> Rows(const std::string& sql) { return QueryRows(m_Conn, sql); }
    void Exec(const std::string& sql) {
        std::string error;
        ASSERT_TRUE(RunScript(m_Conn, sql, &error)) << error;
    }

    std::string m_Tag;
    std::unique_ptr<ScratchDatabase> m_Db;
    MYSQL* m_Conn = nullptr;
    std::unique_ptr<TClientServiceRig> m_Rig;
    TScriptedClient m_Client;
};

}  // namespace kvtest
