// Bed tiles from the real server: scripted monitors bring beds on line, the
// client's main window places their tiles in their device group and lays
// them out by the configured order; the strip shows recording and stop.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTimer>
#include <memory>
#include <vector>

#include "uBedDocument.h"
#include "uBedPanel.h"
#include "uClientOnServer.h"
#include "uGroupBar.h"
#include "uMonitorPlacement.h"
#include "uRecordingRig.h"

// Adds scripted monitors to the server and client run by TClientOnServer. A test starts the client
// with its tile order, brings beds on line, then pumps events until the tiles have appeared and
// settled, since they arrive through the server at different times.
class TilesFromServer : public TClientOnServer {
protected:
    void SetUp() override {
        // A device's sys_id is 100 plus its bed number; that key links the rows of sys_role_device
        // to beds 3, 5 and 9. All three devices share group 1001, whose name the tiles' group must
        // show.
        StartServer(
            "tiles",
            "INSERT INTO dic_device_group (sys_id, device_group_name, use_status) VALUES (1001, '产一区', 1);"
            "INSERT INTO sys_device (sys_id, bed_no, name, fhr_num, group_sysid) VALUES "
            "(103, '3', 'B3', '1', 1001), (105, '5', 'B5', '1', 1001), (109, '9', 'B9', '1', 1001);"
            "INSERT INTO sys_role_device (role_sysid, device_sysid) VALUES (1, 103), (1, 105), (1, 109);");
    }
    void TearDown() override {
        // The players are connected to the server, so they go before StopAll ends it.
        m_Monitors.clear();
        StopAll();
    }
    // Hides the base method of the same name, so the call has to be qualified or it would call
    // itself. The argument holds only the lines of the section.
    void StartClient(const QByteArray& bedPnl) { TClientOnServer::StartClient("[BedPnl]\n" + bedPnl); }
    void BringOnLine(std::initializer_list<int> beds) {
        for (int bed : beds) {
            m_Beds.push_back(std::make_unique<kvsrv::TScriptedBeds>(bed, 1, 40 + bed));
            m_Monitors.push_back(std::make_unique<kvsrv::TMonitorPlayer>(
                *m_Beds.back(), m_Server->Settings().MachinePort, 1000));
            ASSERT_TRUE(m_Monitors.back()->Connected());
        }
    }
    // Gives null for a bed without a tile as well as for a view of another class; TilesPresent
    // relies on this while it polls.
    TBedPanel* Tile(int bed) const { return qobject_cast<TBedPanel*>(m_Main->Placement()->TileView(bed)); }
    bool TilesPresent(std::initializer_list<int> beds) const {
        for (int bed : beds)
            if (!Tile(bed)) return false;
        return true;
    }
    // A bed without a document counts as not recording, so this can be polled before the bed is
    // known.
    bool Recording(int bed) const {
        TBedDocument* doc = m_Main->Dispatcher()->BedDocument(bed);
        return doc && doc->IsRecording();
    }

    // Declared before m_Monitors and so destroyed after it, as each player was built on one of
    // these objects. The unique_ptr keeps that object's address when the vector grows.
    std::vector<std::unique_ptr<kvsrv::TScriptedBeds>> m_Beds;
    std::vector<std::unique_ptr<kvsrv::TMonitorPlayer>> m_Monitors;
};

TEST_F(TilesFromServer, FixedOrderLeavesTheCellsOfMissingBedsEmpty) {
    StartClient("BedPnlInfoChoose=0\nBedPnlPosType=1\nBedPnlStartNum=5\n");
    BringOnLine({3, 5, 9});
    ASSERT_TRUE(PumpUntil([&] { return TilesPresent({3, 5, 9}); }, 60000)) << m_Server->LogText();
    // In their device group, one body for the three.
    for (int bed : {3, 5, 9}) {
        ASSERT_NE(m_Main->Placement()->TileGroup(bed), nullptr);
        EXPECT_EQ(m_Main->Placement()->TileGroup(bed)->Caption(), QStringLiteral("产一区")) << bed;
        EXPECT_EQ(Tile(bed)->parentWidget(), m_Main->Placement()->TileGroup(3)->Body());
    }
    // Laid out once the newest tile's second has passed.
    ASSERT_TRUE(PumpUntil(
        [&] {
            return !Tile(3)->Timer1->isActive() && !Tile(5)->Timer1->isActive() &&
                   !Tile(9)->Timer1->isActive();
        },
        10000));
    const int w = Tile(5)->width();
    const int h = Tile(5)->height();
    EXPECT_EQ(h, TBedPanel::kDesignHeight);
    // Position p takes column p % 2 and row p / 2, below an offset of 20. Counting starts at bed
    // 5, so bed 9 has position 9 - 5 = 4: row 2, left. Bed 3 lies before the start and wraps round
    // to 3 - 5 + 201 = 199.
    EXPECT_EQ(Tile(5)->pos(), QPoint(0, 20));           // position 0
    EXPECT_EQ(Tile(9)->pos(), QPoint(0, 2 * h + 20));   // position 4
    EXPECT_EQ(Tile(3)->pos(), QPoint(w, 99 * h + 20));  // position 199: row 99, right
}

TEST_F(TilesFromServer, AutomaticOrderPacksAndTheStripFollowsTheRecord) {
    StartClient("BedPnlInfoChoose=0\nBedPnlPosType=0\n");
    BringOnLine({3, 5, 9});
    ASSERT_TRUE(PumpUntil([&] { return TilesPresent({3, 5, 9}); }, 60000)) << m_Server->LogText();
    const QColor lime(0x00, 0xFF, 0x00);
    const QColor silver(0xC0, 0xC0, 0xC0);
    ASSERT_TRUE(PumpUntil(
        [&] {
            // The document and the strip are both awaited, because the tile's colour follows the
            // record and can lag behind it.
            return Recording(3) && TBedPanel::PanelColor(Tile(3)->PanelLine) == lime &&
                   !Tile(3)->Timer1->isActive() && !Tile(5)->Timer1->isActive() &&
                   !Tile(9)->Timer1->isActive();
        },
        60000));
    const int w = Tile(3)->width();
    const int h = Tile(3)->height();
    // Without fixed cells the beds fill positions 0, 1 and 2 in rising order, so bed 9 opens the
    // second row.
    EXPECT_EQ(Tile(3)->pos(), QPoint(0, 20));
    EXPECT_EQ(Tile(5)->pos(), QPoint(w, 20));
    EXPECT_EQ(Tile(9)->pos(), QPoint(0, h + 20));
    EXPECT_EQ(Tile(3)->labelBedNo->text(), QStringLiteral("3"));

    // The stop echo makes the strip silver (flag 1: the server stops the record itself).
    kvtest::TScriptedClient scripted;
    // The stop comes from a second client, so the main window can learn of it only through the
    // server.
    ASSERT_TRUE(scripted.Connect(m_Server->Settings().ClientPort));
    ASSERT_TRUE(scripted.Login("admin", "admin"));
    ASSERT_TRUE(scripted.Send({2, 3, 5, 3, 0, 1}));
    ASSERT_TRUE(PumpUntil([&] { return TBedPanel::PanelColor(Tile(3)->PanelLine) == silver; }, 20000))
        << ClientLogText().right(2000).toStdString();
    // The stop changes the strip but leaves the bed number showing.
    EXPECT_FALSE(Tile(3)->labelBedNo->isHidden());
    // The stop of bed 3 must not touch bed 5. This is pumped for because only bed 3 was awaited as
    // recording above.
    EXPECT_TRUE(PumpUntil([&] { return TBedPanel::PanelColor(Tile(5)->PanelLine) == lime; }, 20000));
}
