// The energy defaults of the analgesia units through the settings tab and
// the real server: what leaves the client in which order, what the server
// keeps and passes on to another client, what ClientConfig.ini holds, and
// the values stored with the link down.
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <algorithm>

#include "uClientConfig.h"
#include "uClientOnServer.h"
#include "uEnergyConfig.h"
#include "uIniFile.h"
#include "uReportForms.h"
#include "uScriptedClient.h"
#include "uSocketClient.h"

namespace {

class EnergyOnServer : public TClientOnServer {
protected:
    void SetUp() override {
        RegisterReportForms();
        ASSERT_NO_FATAL_FAILURE(StartServer("energyroad", ""));
        ASSERT_NO_FATAL_FAILURE(StartClient("", QSize(1200, 800)));
    }
    void TearDown() override { StopAll(); }
    TFrmEnergyConfig* Open() {
        return qobject_cast<TFrmEnergyConfig*>(
            m_Main->OpenFormInPage(QStringLiteral("TFrmEnergyConfig"), m_Main->TabSheetConfig, {}));
    }
    static void Type(QSpinBox* box, const QString& text) {
        box->setFocus();
        box->selectAll();
        QTest::keyClicks(box, text);
    }
    // The three values of [EnergyConfig] and of every [EnergyConfig<bed>] in the file.
    static void ExpectClientFile(int time, int raise, int limit) {
        TIniFile ini(ClientFilePath(QStringLiteral("ClientConfig.ini")).toStdString());
        for (int bed = 0; bed <= 201; ++bed) {
            const std::string section = bed == 0 ? "EnergyConfig" : "EnergyConfig" + std::to_string(bed);
            ASSERT_EQ(ini.ReadInteger(section, "EnergyTime", -1), time) << section;
            ASSERT_EQ(ini.ReadInteger(section, "EnergyRaise", -1), raise) << section;
            ASSERT_EQ(ini.ReadInteger(section, "EnergyLimit", -1), limit) << section;
        }
    }
};

}  // namespace

TEST_F(EnergyOnServer, SavedDefaultsReachTheServerTheOtherClientAndEveryBedsSection) {
    kvtest::TScriptedClient other;
    ASSERT_TRUE(other.Connect(m_Server->Settings().ClientPort));
    ASSERT_TRUE(other.Login("admin", "admin"));
    TFrmEnergyConfig* form = Open();
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return form->isVisible(); }, 5000));
    EXPECT_EQ(form->EnergyTime->value(), m_Main->m_ClientConfig->EnergyTime) << "shown from the configuration";
    Type(form->EnergyTime, QStringLiteral("3"));
    Type(form->EnergyRaise, QStringLiteral("7"));
    Type(form->EnergyLimit, QStringLiteral("35"));
    EXPECT_EQ(form->EnergyLimit->text(), QStringLiteral("35")) << "typed as it stands";
    form->RzToolButtonSave->click();
    EXPECT_EQ(form->EnergyLimit->value(), 30);
    EXPECT_EQ(form->EnergyLimit->text(), QStringLiteral("30"));

    // The other client gets the three settings in the order they left.
    std::vector<kvtest::TBytes> energy;
    for (int i = 0; i < 3; ++i)
        if (auto m = other.WaitForPrefix({2, 18, 2}, 15000)) energy.push_back(m->Bytes);
    ASSERT_EQ(energy.size(), 3u);
    EXPECT_EQ(energy[0], (kvtest::TBytes{2, 18, 2, 1, 3}));
    EXPECT_EQ(energy[1], (kvtest::TBytes{2, 18, 2, 2, 7}));
    EXPECT_EQ(energy[2], (kvtest::TBytes{2, 18, 2, 3, 30}));

    // The server keeps them as its defaults.
    const std::string serverIni = m_Server->Folder() + "/ServerConfig.ini";
    ASSERT_TRUE(PumpUntil(
        [&] {
            TIniFile ini(serverIni);
            return ini.ReadInteger("EnergyConfig", "EnergyTime", 0) == 3 &&
                   ini.ReadInteger("EnergyConfig", "EnergyRaise", 0) == 7 &&
                   ini.ReadInteger("EnergyConfig", "EnergyLimit", 0) == 30;
        },
        15000));
    ExpectClientFile(3, 7, 30);
    EXPECT_EQ(m_Main->m_ClientConfig->BedEnergyLimit[201], 30);
    EXPECT_TRUE(m_Boxes.Boxes().empty()) << "nothing is shown";

    // With the link down the values are still stored.
    m_Server->Signal(SIGTERM);
    m_Server->WaitExit(30000);
    ASSERT_TRUE(PumpUntil([&] { return !m_Main->m_SocketClient->IsConnected(); }, 15000));
    Type(form->EnergyTime, QStringLiteral("5"));
    Type(form->EnergyRaise, QStringLiteral("1"));
    Type(form->EnergyLimit, QStringLiteral("12"));
    form->RzToolButtonSave->click();
    ExpectClientFile(5, 1, 12);
}
