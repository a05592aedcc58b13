#pragma once
// The settings forms in the main window's settings tab, against the
// scripted server peer: what the forms send is read off the wire, the
// server's replies are handed to the forms as the dispatcher hands them.
#include <gtest/gtest.h>

#include <QTabWidget>
#include <memory>
#include <vector>

#include "uClientConfig.h"
#include "uClientDataSet.h"
#include "uClientFormRegistry.h"
#include "uClientTestSupport.h"
#include "uConfigTableForm.h"
#include "uDataSetStream.h"
#include "uFrmClientMain.h"
#include "uMemPool.h"
#include "uMemoryStream.h"
#include "uMessageBoxRecorder.h"
#include "uScriptedServerPeer.h"
#include "uSettingsForms.h"

namespace kvtest {

class TSettingsFormsTest : public ::testing::Test {
protected:
    void SetUp() override {
        PointMainWindowsAt(m_Peer.Port());
        RegisterSettingsForms();
        m_Main = std::make_unique<TFrmClientMain>();
        ASSERT_TRUE(m_Peer.WaitConnections(1, 10000));
        ASSERT_TRUE(PumpUntil([&] { return m_Main->m_SocketClient->IsConnected(); }, 10000));
        m_Main->resize(1000, 700);
        m_Main->show();
    }
    void TearDown() override {
        m_Main.reset();
        ResetMainWindowLink();
    }

    template <class TForm>
    TForm* Open(const char* className) {
        QWidget* form = m_Main->OpenFormInPage(QString::fromLatin1(className), m_Main->TabSheetConfig, {});
        return qobject_cast<TForm*>(form);
    }
    // The frames the peer got that begin with head.
    std::vector<TPeerBytes> Received(const TPeerBytes& head) const { return m_Peer.Received(head); }
    bool WaitReceived(const TPeerBytes& head, size_t n) const {
        return PumpUntil([&] { return Received(head).size() >= n; }, 10000);
    }
    // Everything the window sent before has reached the peer once this has.
    void Barrier(int tableId) {
        ASSERT_TRUE(m_Main->RequestConfigTable(tableId));
        ASSERT_TRUE(WaitReceived({2, 1, 2, static_cast<std::uint8_t>(tableId)}, ++m_Barriers[tableId]));
    }
    // A reply as the server sends it, to the form.
    static void Reply(TConfigTableForm* form, const TPeerBytes& bytes) {
        MemNode node{};
        TPeerBytes copy = bytes;
        node.buffer = copy.data();
        node.use_size = static_cast<int>(copy.size());
        node.size = node.use_size;
        form->ReceiveServerData(&node);
    }
    static void LoadReply(TConfigTableForm* form, int tableId, const TClientDataSet& table) {
        std::vector<unsigned char> bytes = ConfigTableReply(tableId, table);
        bytes[1] = form->Command();
        bytes[2] = 1;
        Reply(form, bytes);
    }
    static void SaveAnswer(TConfigTableForm* form, int tableId, std::uint8_t result) {
        Reply(form, {2, form->Command(), 2, static_cast<std::uint8_t>(tableId), result});
    }
    static void NewId(TConfigTableForm* form, int tableId, std::int32_t id) {
        const auto v = static_cast<std::uint32_t>(id);
        Reply(form, {2, form->Command(), 3, static_cast<std::uint8_t>(tableId), std::uint8_t(v & 0xFF),
                     std::uint8_t((v >> 8) & 0xFF), std::uint8_t((v >> 16) & 0xFF), std::uint8_t(v >> 24)});
    }
    // The change set of a save frame: [2, command, 2, table, u32 size, zlib].
    static bool ReadChangeSet(const TPeerBytes& frame, TClientDataSet& changes) {
        if (frame.size() < 8) return false;
        TMemoryStream stream;
        stream.Write(frame.data() + 4, static_cast<int>(frame.size() - 4));
        stream.SetPosition(0);
        try {
            LoadFromPackedStream(changes, stream);
        } catch (const std::exception&) {
            return false;
        }
        return true;
    }
    std::vector<QString> BoxTexts() {
        std::vector<QString> texts;
        for (const auto& box : m_Boxes.Boxes()) texts.push_back(box.Text);
        return texts;
    }
    bool SettingsTabVisible() const {
        return m_Main->PageControlMain->isTabVisible(m_Main->PageControlMain->indexOf(m_Main->TabSheetConfig));
    }

    TScriptedServerPeer m_Peer;
    TMessageBoxRecorder m_Boxes;
    std::unique_ptr<TFrmClientMain> m_Main;
    std::map<int, size_t> m_Barriers;
};

}  // namespace kvtest
