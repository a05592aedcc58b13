// Document information and events exchanged with a bed's unit: scripted
// monitor and client, the real database, a bed that records.
#include <gtest/gtest.h>

#include <QDate>

#include "uBedServiceRig.h"
#include "uDocumentInfoExchange.h"
#include "uMonitorPackets.h"

using kvbedtest::Bytes;
using kvbedtest::TBedServiceRig;

namespace {

constexpr int kInfoWaitMs = 10000;
constexpr std::uint8_t kBed = 5;
const Bytes kGbkName = {0xD5, 0xC5, 0xC8, 0xFD};  // 张三

// What the monitor link calls on the data module; it outlives the rig's threads.
class TInfoLink : public IMonitorDataModule {
public:
    bool OpenEmptyAlarmDataSet(TClientDataSet*) override { return false; }
    void ReceiveDocumentInfoFromMachine(const MemNode* m) override {
        Info->ReceiveDocumentInfoFromMachine(m);
    }
    void ReceiveDocumentEventFromMachine(const MemNode* m) override {
        Info->ReceiveDocumentEventFromMachine(m);
    }

    TServerDataModule* Module = nullptr;
    std::unique_ptr<TDocumentInfoExchange> Info;
};

// The bed service rig whose monitor link hands the records to the exchange.
class TInfoRig : public TInfoLink, public TBedServiceRig {
public:
    TInfoRig() : TBedServiceRig("docinfo") {
        TDocumentInfoOptions o;
        o.Pool = &Service->Pool;
        o.Beds = [this](int b) -> TBedDocument* { return b >= 1 && b <= 201 ? Doc(b) : nullptr; };
        o.DataModule = Service->DataModule.get();
        o.Requests = Requests.get();
        o.SendToController = [this](MemNode* p, int connection) {
            if (Socket) Socket->SendPacketToController(p, static_cast<unsigned>(connection));
        };
        Module = Service->DataModule.get();
        Info = std::make_unique<TDocumentInfoExchange>(o);
        Info->SetSocketServerClient(Service->Server.get());
        Info->Register();
        DataModule = static_cast<TInfoLink*>(this);
    }
    ~TInfoRig() override { DataModule = nullptr; }

    // Hands a record to the exchange as the monitor link does, on this thread.
    void Direct(Bytes record, bool event = false) {
        MemNode node{record.data(), static_cast<int>(record.size()), static_cast<int>(record.size()), 1,
                     nullptr};
        if (event)
            Info->ReceiveDocumentEventFromMachine(&node);
        else
            Info->ReceiveDocumentInfoFromMachine(&node);
    }
    std::string Patient(const std::string& column) {
        const std::string pid = Doc(kBed)->GetPId().toStdString();
        auto rows = Rows("SELECT " + column + " FROM patient WHERE p_id = '" + pid + "'");
        return rows.empty() ? std::string("<none>") : rows[0][0];
    }
};

Bytes UnitPacket(const Bytes& record) {
    kvmon::PacketHead h;
    h.machineId = kBed;
    return kvmon::BuildPacketsV2(h, record)[0];
}

// Unit records (from byte 10) of the bed that the monitor got, with their packet index.
std::vector<std::pair<int, Bytes>> InfoRecords(const Bytes& stream) {
    std::vector<std::pair<int, Bytes>> out;
    for (const Bytes& p : kvmon::CutPackets(stream))
        if (p.size() > 12 && p[3] == 0x84 && p[4] == kBed && p[10] == 0x81 &&
            (p[11] == 0x73 || p[11] == 0x74 || (p[11] == 0x13 && p.size() > 16 && p[16] == 0x3B)))
            out.emplace_back(p[7], Bytes(p.begin() + 10, p.end()));
    return out;
}

std::string Today(int addDays = 0, int addYears = 0) {
    return QDate::currentDate().addYears(addYears).addDays(addDays).toString("yyyy-MM-dd").toStdString();
}

bool StartRecording(TInfoRig& rig, kvtest::TScriptedClient& c) {
    return c.Send({2, 3, 5, kBed, 1, 0}) &&
           c.WaitFor([](const Bytes& m) { return m == Bytes{2, 3, 5, kBed, 1, 0}; }, kInfoWaitMs) &&
           kvmlt::WaitUntil([&] { return rig.Doc(kBed)->IsRecording(); }, kInfoWaitMs);
}

}  // namespace

TEST(DocumentInfo, AUnitsRecordNamesANewPatientAndComesBackInBothLayouts) {
    TInfoRig rig;
    auto c = rig.LoggedInClient();
    ASSERT_TRUE(c);
    auto mon = rig.Monitor(kBed);
    ASSERT_TRUE(mon);
    Bytes record = {0x81, 0x73, kBed, 1, 1, 1, 4};
    record.insert(record.end(), kGbkName.begin(), kGbkName.end());

    // Before the record starts the unit's information is dropped.
    rig.Direct(record);
    EXPECT_EQ(rig.Rows("SELECT COUNT(*) FROM patient WHERE `name` = '张三'")[0][0], "0");

    ASSERT_TRUE(StartRecording(rig, *c));
    ASSERT_EQ(rig.Doc(kBed)->GetPId(), QStringLiteral("1000"));
    c->Collect(100);
    mon->TakeReceived();
    ASSERT_TRUE(mon->Send(UnitPacket(record)));
    ASSERT_TRUE(c->WaitFor([](const Bytes& m) { return m == Bytes{2, 3, 2, kBed, 10, 1}; }, kInfoWaitMs));
    EXPECT_TRUE(c->WaitForPrefix({2, 3, 1, kBed, 11}, kInfoWaitMs));
    EXPECT_TRUE(c->WaitForPrefix({2, 3, 1, kBed, 10}, kInfoWaitMs));

    // A patient of its own replaces the placeholder.
    EXPECT_NE(rig.Doc(kBed)->GetPId(), QStringLiteral("1000"));
    EXPECT_EQ(rig.Patient("`name`"), "张三");
    EXPECT_EQ(rig.Patient("DATE_FORMAT(birthday, '%Y-%m-%d')"), "1900-01-01");
    EXPECT_EQ(rig.Patient("max_times"), "1");

    std::vector<std::pair<int, Bytes>> got;
    ASSERT_TRUE(
        kvmlt::WaitUntil([&] { return (got = InfoRecords(mon->Received())).size() >= 2; }, kInfoWaitMs));
    const Bytes& info = got[0].second;
    const Bytes& status = got[1].second;
    ASSERT_GE(info.size(), 11u);
    EXPECT_EQ(Bytes(info.begin(), info.begin() + 11),
              (Bytes{0x81, 0x73, kBed, 1, 3, 1, 4, 0xD5, 0xC5, 0xC8, 0xFD}));
    // Aged 126 by the placeholder birthday: sent as 0; empty texts stay out.
    EXPECT_EQ(Bytes(info.begin() + 11, info.end()), (Bytes{4, 1, 0, 5, 2, 0, 0}));
    EXPECT_EQ(status[1], 0x13);
    EXPECT_EQ(status[3] | (status[4] << 8), static_cast<int>(status.size()) - 5);
    EXPECT_EQ(status[5], 3);
    std::uint8_t sum = 0;
    for (size_t i = 5; i + 1 < status.size(); ++i) sum = static_cast<std::uint8_t>(sum + status[i]);
    EXPECT_EQ(status.back(), sum);
    // The two share one packet counter.
    EXPECT_EQ(got[1].first, (got[0].first + 1) % 256);
}

TEST(DocumentInfo, ItemsFromAClientAndTheUnitChangeOnlyWhatDiffers) {
    TInfoRig rig;
    auto c = rig.LoggedInClient();
    ASSERT_TRUE(c);
    ASSERT_TRUE(rig.Monitor(kBed));
    ASSERT_TRUE(StartRecording(rig, *c));
    auto saved = [&] {
        return c->WaitFor([](const Bytes& m) { return m == Bytes{2, 3, 2, kBed, 10, 1}; }, kInfoWaitMs)
            .has_value();
    };

    // [2,115] works as the unit's record: age 30 and 39 + 2 weeks.
    ASSERT_TRUE(c->Send({2, 115, kBed, 1, 3, 4, 1, 30, 5, 2, 39, 2, 8, 3, 'O', 'P', '1'}));
    ASSERT_TRUE(saved());
    EXPECT_EQ(rig.Patient("DATE_FORMAT(birthday, '%Y-%m-%d')"), Today(0, -30));
    EXPECT_EQ(rig.Patient("DATE_FORMAT(last_menses, '%Y-%m-%d')"), Today(-275));
    const std::string pid = rig.Doc(kBed)->GetPId().toStdString();
    const std::string noName = rig.Patient("`name`");

    // The same age again leaves the birthday alone: nothing to store.
    rig.Exec("UPDATE patient SET birthday = '2000-01-01' WHERE p_id = '" + pid + "'");
    rig.Direct({0x81, 0x73, kBed, 1, 1, 4, 1, 30});
    EXPECT_EQ(rig.Patient("DATE_FORMAT(birthday, '%Y-%m-%d')"), "2000-01-01");

    // Mode 3 naming an outpatient number nobody has: the whole record is dropped.
    rig.Direct({0x81, 0x73, kBed, 3, 2, 8, 2, 'N', 'O', 1, 1, 'X'});
    EXPECT_EQ(rig.Doc(kBed)->GetPId().toStdString(), pid);
    EXPECT_EQ(rig.Patient("`name`"), noName);

    // Mode 3 naming the known one continues that patient's record.
    rig.Direct({0x81, 0x73, kBed, 3, 2, 8, 3, 'O', 'P', '1', 1, 1, 'Y'});
    EXPECT_EQ(rig.Doc(kBed)->GetPId().toStdString(), pid);
    EXPECT_EQ(rig.Patient("max_times"), "2");
    EXPECT_EQ(rig.Patient("`name`"), "Y");

    // Short and hostile records change nothing.
    for (const Bytes& bad : {Bytes{0x81, 0x73, kBed, 1}, Bytes{0x81, 0x73, kBed, 3, 1, 18, 200, '1'},
                             Bytes{0x81, 0x73, 0, 1, 1, 1, 1, 'Z'}, Bytes{0x81, 0x73, 202, 1, 1, 1, 1, 'Z'}})
        rig.Direct(bad);
    EXPECT_EQ(rig.Patient("`name`"), "Y");
}

TEST(DocumentInfo, EventsTravelBothWays) {
    TInfoRig rig;
    auto c = rig.LoggedInClient();
    ASSERT_TRUE(c);
    auto mon = rig.Monitor(kBed);
    ASSERT_TRUE(mon);
    ASSERT_TRUE(StartRecording(rig, *c));
    TBedDocument* doc = rig.Doc(kBed);
    const std::string docId = doc->GetDocId().toStdString();
    doc->SetDocWritePos(4576);
    // The monitor is silent, so the relay may add held points meanwhile: a
    // position counted from the end lies between the ends seen around it.
    int endBefore = doc->DocWritePos();

    // From the unit: 150 points before the end of 4576.
    ASSERT_TRUE(mon->Send(UnitPacket({0x81, 0x74, kBed, 150, 0, 0, 0, 2, 'A', 'B'})));
    const std::string select =
        "SELECT doc_pos, local_time, event_name, event_sysid FROM document_event WHERE doc_id = '" + docId +
        "'";
    ASSERT_TRUE(kvmlt::WaitUntil([&] { return !rig.Rows(select).empty(); }, kInfoWaitMs));
    const std::vector<std::string> unitEvent = rig.Rows(select)[0];
    EXPECT_GE(std::stoi(unitEvent[0]), endBefore - 150);
    EXPECT_LE(std::stoi(unitEvent[0]), doc->DocWritePos() - 150);
    if (unitEvent[0] == "4426") EXPECT_EQ(unitEvent[1], "0:59:0");
    EXPECT_EQ(unitEvent[2], "AB");
    EXPECT_EQ(unitEvent[3], "9");

    // A position before the record's start is refused.
    rig.Direct({0x81, 0x74, kBed, 0x88, 0x13, 0, 0, 1, 'C'}, true);
    EXPECT_EQ(rig.Rows(select).size(), 1u);

    // From a client: the inserted event goes to the unit with its name in UTF-16LE.
    TClientDataSet ev;
    {
        KV_AUTOLOCK(doc->DataLock());
        ev.LoadFromBytes(doc->CdsDocumentEvent()->SaveToBytes());
    }
    ev.Append();
    ev.FieldByName("doc_id")->SetAsString(doc->GetDocId());
    ev.FieldByName("doc_pos")->SetAsInteger(4500);
    ev.FieldByName("event_sysid")->SetAsString("8");
    ev.FieldByName("fhr_no")->SetAsInteger(0);
    ev.FieldByName("event_name")->SetAsString(QStringLiteral("胎动"));
    ev.Post();
    Bytes save = {2, 3, 2, kBed, 17};
    const Bytes delta = kvtest::TScriptedClient::PackChangeSet(ev);
    save.insert(save.end(), delta.begin(), delta.end());
    mon->TakeReceived();
    endBefore = doc->DocWritePos();
    ASSERT_TRUE(c->Send(save));
    std::vector<std::pair<int, Bytes>> got;
    ASSERT_TRUE(kvmlt::WaitUntil([&] { return !(got = InfoRecords(mon->Received())).empty(); }, kInfoWaitMs));
    EXPECT_EQ(got[0].first, 0);
    // 4500 is 76 points before the end of 4576, more when held points came.
    ASSERT_EQ(got[0].second.size(), 12u);
    EXPECT_GE(got[0].second[3], endBefore - 4500);
    EXPECT_LE(got[0].second[3], doc->DocWritePos() - 4500);
    got[0].second[3] = 76;
    EXPECT_EQ(got[0].second, (Bytes{0x81, 0x74, kBed, 76, 0, 0, 0, 4, 0xCE, 0x80, 0xA8, 0x52}));

    // Long names are cut at a whole character to what one packet holds (119 UTF-16 units).
    const struct {
        QString Name;
        std::uint8_t Bytes;
    } longNames[] = {{QString(130, QChar(0x4E8B)), 238},
                     {QString(118, QChar(0x4E8B)) + QString::fromUtf8("😀"), 236}};
    for (const auto& k : longNames) {
        TClientDataSet named;
        {
            KV_AUTOLOCK(doc->DataLock());
            named.LoadFromBytes(doc->CdsDocumentEvent()->SaveToBytes());
        }
        named.Append();
        named.FieldByName("doc_id")->SetAsString(doc->GetDocId());
        named.FieldByName("doc_pos")->SetAsInteger(4576);
        named.FieldByName("event_sysid")->SetAsString("7");
        named.FieldByName("fhr_no")->SetAsInteger(0);
        named.FieldByName("event_name")->SetAsString(k.Name);
        named.Post();
        mon->TakeReceived();
        rig.Info->SendDocumentEventToMachine(kBed, *named.Delta());
        ASSERT_TRUE(
            kvmlt::WaitUntil([&] { return !(got = InfoRecords(mon->Received())).empty(); }, kInfoWaitMs));
        EXPECT_EQ(got[0].second[7], k.Bytes);
        EXPECT_EQ(got[0].second.size(), 8u + k.Bytes);
    }
}
