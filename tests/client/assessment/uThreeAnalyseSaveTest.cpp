// The three-category form's requests and saves on the client's own link
// against the scripted server peer: the bytes of the archive's requests,
// the wait with its resends and time-out, the save modes that send nothing.
#include <gtest/gtest.h>

#include <QRadioButton>
#include <QTemporaryDir>
#include <memory>

#include "uClientConfig.h"
#include "uClientDataSet.h"
#include "uClientTestSupport.h"
#include "uMemPool.h"
#include "uScriptedServerPeer.h"
#include "uSocketClient.h"
#include "uThreeAnalyseRig.h"

using kvtest::TPeerBytes;
using kvtest::TScriptedServerPeer;

namespace {

// Every message from the peer opens the record's empty row set, as the
// reply handling of the window that opened the form would.
class TRowsSink : public IServerMessageSink {
public:
    explicit TRowsSink(TBedDocument& doc) : m_Doc(doc) {}
    void ProcessServerMessage(MemNode*) override {
        OpenEmptyRows(m_Doc);
        if (AfterRows) AfterRows();
    }
    // Runs after the rows opened (a test takes the link away here).
    std::function<void()> AfterRows;
    static void OpenEmptyRows(TBedDocument& doc) {
        TClientDataSet& ds = *doc.CdsThreeAnalyseRecord();
        ds.Close();
        ds.FieldDefs().Clear();
        for (const char* name : {"doc_id", "operator_sysid", "operator_name", "diagnose", "ShortVariation",
                                 "uterineNum", "uterineStreng", "time_interval", "duration", "slow_ulter"})
            ds.FieldDefs().Add(QString::fromLatin1(name), ftString, 200);
        ds.FieldDefs().Add(QStringLiteral("saveTime"), ftDateTime, 0);
        for (const char* name : {"startPos", "endPos", "type", "BL_index", "BLVariation_index", "speed_index",
                                 "reduce_index", "EARLY_DEC", "LATE_DEC", "VAR_DEC", "EXTE_DEC", "sine", "fhr_no",
                                 "speed", "analyse_len"})
            ds.FieldDefs().Add(QString::fromLatin1(name), ftInteger, 0);
        ds.CreateDataSet();
    }

private:
    TBedDocument& m_Doc;
};

bool Starts(const TPeerBytes& bytes, std::initializer_list<int> head) {
    if (bytes.size() < head.size()) return false;
    size_t i = 0;
    for (int b : head)
        if (bytes[i++] != b) return false;
    return true;
}

}  // namespace

struct ThreeSave : ::testing::Test {
    void SetUp() override {
        config = std::make_unique<TClientConfig>(dir.filePath(QStringLiteral("ClientConfig.ini")));
        config->host = QStringLiteral("127.0.0.1");
        config->port = peer.Port();
        sink = std::make_unique<TRowsSink>(rig.doc);
        link = std::make_unique<TSocketClient>(&pool, sink.get(), config.get());
        ASSERT_TRUE(PumpUntil([&] { return link->IsConnected(); }, 10000));
    }
    TFrmThreeAnalyse& Open(int openMode) {
        TFrmThreeAnalyse& form = rig.Open();
        form.m_SocketClient = link.get();
        form.SetOpenMode(openMode);
        return form;
    }
    std::vector<TPeerBytes> Sent(std::initializer_list<int> head) {
        std::vector<TPeerBytes> out;
        for (const auto& f : peer.Frames())
            if (Starts(f.Payload, head)) out.push_back(f.Payload);
        return out;
    }

    TThreeAnalyseRig rig{3000};
    QTemporaryDir dir;
    TScriptedServerPeer peer;
    TMemPool pool;
    std::unique_ptr<TClientConfig> config;
    std::unique_ptr<TRowsSink> sink;
    std::unique_ptr<TSocketClient> link;
};

// From the archive: the request [2,4,3,39, id, 1, bed, n, sys id], then the
// row as [2,4,2,39] and its change set.
TEST_F(ThreeSave, ArchiveRequestAndSaveBytes) {
    peer.SetAnswer([](const TPeerBytes&) { return std::vector<TPeerBytes>{{2, 4, 3, 39, 0}}; });
    TFrmThreeAnalyse& form = Open(1);
    form.Button1Click();
    form.imgSaveClick();
    ASSERT_TRUE(PumpUntil([&] { return !Sent({2, 4, 2, 39}).empty(); }, 10000)) << rig.LastBoxText().toStdString();
    const auto requests = Sent({2, 4, 3, 39});
    ASSERT_EQ(requests.size(), 1u);
    const TPeerBytes& r = requests[0];
    ASSERT_GE(r.size(), 11u);
    EXPECT_EQ(r[4] | r[5] << 8 | r[6] << 16 | r[7] << 24, 4711);
    EXPECT_EQ(r[8], 1);
    EXPECT_EQ(r.size(), 11u + r[10]);
    EXPECT_GT(Sent({2, 4, 2, 39})[0].size(), 8u);
    EXPECT_TRUE(Sent({2, 3, 2}).empty());
    // The saved row: type 0 and the shown texts.
    TClientDataSet& ds = *rig.doc.CdsThreeAnalyseRecord();
    ASSERT_EQ(ds.RecordCount(), 1);
    ds.First();
    EXPECT_EQ(ds.FieldByName(QStringLiteral("type"))->AsInteger(), 0);
    EXPECT_EQ(ds.FieldByName(QStringLiteral("BL_index"))->AsInteger(), 100);
    EXPECT_TRUE(ds.FieldByName(QStringLiteral("sine"))->IsNull());
    EXPECT_EQ(ds.FieldByName(QStringLiteral("endPos"))->AsInteger(), form.EndPos());
}

// A silent server: the request goes out three times over the wait, then the
// user learns of the time-out and nothing is saved.
TEST_F(ThreeSave, SilentServerTimesOut) {
    TFrmThreeAnalyse& form = Open(0);
    form.Button1Click();
    form.imgSaveClick();
    ASSERT_TRUE(PumpUntil([&] { return rig.LastBoxText() == QStringLiteral("系统超时，请重新操作！"); }, 30000))
        << rig.LastBoxText().toStdString();
    EXPECT_EQ(Sent({2, 22, 1, 39}).size(), 3u);
    EXPECT_TRUE(Sent({2, 3, 2}).empty());
}

// Save modes 1 and 2 refuse saving and listing and send nothing; a save
// without a change sends nothing either; a second click within a second is ignored.
TEST_F(ThreeSave, RefusalsSendNothing) {
    TFrmThreeAnalyse& form = Open(0);
    for (int mode : {1, 2}) {
        form.SetSaveMode(mode);
        rig.now += 2000;
        form.imgSaveClick();
        form.imgRecordClick();
    }
    ASSERT_EQ(rig.boxes.Boxes().size(), 4u);
    form.SetSaveMode(0);
    rig.now += 2000;
    form.imgSaveClick();
    EXPECT_EQ(rig.LastBoxText(), QStringLiteral("分析结果没有修改，不需要保存！"));
    form.Button1Click();
    form.imgSaveClick();  // within the second
    EXPECT_EQ(rig.boxes.Boxes().size(), 5u);
    PumpUntil([] { return false; }, 300);
    EXPECT_TRUE(peer.Frames().empty());
}

// Both pages changed: each page its own row in its own change set, the
// CST/OCT row without the NST row's deceleration choice.
TEST_F(ThreeSave, BothPagesSaveTwoChangeSets) {
    peer.SetAnswer([](const TPeerBytes& m) {
        return Starts(m, {2, 22}) ? std::vector<TPeerBytes>{{2, 22, 1, 39, 3}} : std::vector<TPeerBytes>{};
    });
    TFrmThreeAnalyse& form = Open(0);
    form.Button1Click();
    form.Button2Click();
    form.findChild<QRadioButton*>(QStringLiteral("RadioButtonR22"))->setChecked(true);
    form.imgSaveClick();
    ASSERT_TRUE(PumpUntil([&] { return Sent({2, 3, 2}).size() == 2; }, 10000)) << rig.LastBoxText().toStdString();
    TClientDataSet& ds = *rig.doc.CdsThreeAnalyseRecord();
    ASSERT_EQ(ds.RecordCount(), 2);
    ds.Last();
    EXPECT_EQ(ds.FieldByName(QStringLiteral("type"))->AsInteger(), 2);
    EXPECT_TRUE(ds.FieldByName(QStringLiteral("reduce_index"))->IsNull());
    EXPECT_EQ(ds.FieldByName(QStringLiteral("sine"))->AsInteger(), 0);
    EXPECT_EQ(ds.ChangeCount(), 0);
    // Each change set is smaller than one holding both rows would be.
    const auto saves = Sent({2, 3, 2});
    EXPECT_EQ(saves[0][3], rig.doc.BedNo());
    EXPECT_EQ(saves[0][4], 39);
}

// The rows came but the save cannot go out: "保存失败", nothing looks saved,
// and a retry a second later sends the row.
TEST_F(ThreeSave, UnsentSaveFailsAndTheRetrySends) {
    peer.SetAnswer([](const TPeerBytes& m) {
        return Starts(m, {2, 22}) ? std::vector<TPeerBytes>{{2, 22, 1, 39, 3}} : std::vector<TPeerBytes>{};
    });
    TFrmThreeAnalyse& form = Open(0);
    sink->AfterRows = [&] { form.m_SocketClient = nullptr; };
    form.Button1Click();
    form.imgSaveClick();
    ASSERT_TRUE(PumpUntil([&] { return rig.LastBoxText() == QStringLiteral("保存失败"); }, 10000))
        << rig.LastBoxText().toStdString();
    EXPECT_TRUE(form.NstChanged());
    EXPECT_TRUE(Sent({2, 3, 2}).empty());
    sink->AfterRows = nullptr;
    form.m_SocketClient = link.get();
    rig.now += 1000;
    form.imgSaveClick();
    EXPECT_TRUE(PumpUntil([&] { return Sent({2, 3, 2}).size() == 1; }, 10000)) << rig.LastBoxText().toStdString();
}
