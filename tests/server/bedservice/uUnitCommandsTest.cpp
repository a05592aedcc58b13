// Commands to the bedside units as the scripted monitor receives them, and
// the refusal of what a client may not relay.
#include <gtest/gtest.h>

#include <QDateTime>
#include <algorithm>

#include "uBedServiceRig.h"
#include "uUnitRecordCheck.h"

using kvbedtest::Bytes;
using kvbedtest::TBedServiceRig;

namespace {

constexpr int kUnitWaitMs = 5000;

// The unit records the monitor received, with the packet index of each.
std::vector<std::pair<int, Bytes>> UnitRecords(const Bytes& stream, std::uint8_t bed) {
    std::vector<std::pair<int, Bytes>> out;
    for (const Bytes& p : kvmon::CutPackets(stream)) {
        if (p.size() < 11 || p[3] != 0x84 || p[4] != bed || p[10] != 0x81) continue;
        EXPECT_EQ(p[0], p.size() - 1);
        EXPECT_EQ(p[6], 1);
        out.emplace_back(p[7], Bytes(p.begin() + 10, p.end()));
    }
    return out;
}

// Waits until the monitor has received count unit records for the bed.
std::vector<Bytes> WaitRecords(kvmon::TMonitorConnection& mon, std::uint8_t bed, size_t count) {
    std::vector<Bytes> records;
    kvmlt::WaitUntil(
        [&] {
            records.clear();
            for (auto& [index, r] : UnitRecords(mon.Received(), bed)) records.push_back(r);
            return records.size() >= count;
        },
        kUnitWaitMs);
    return records;
}

Bytes Relay(std::uint8_t bed, const Bytes& record) {
    Bytes m = {2, 3, 5, bed, 2};
    m.insert(m.end(), record.begin(), record.end());
    return m;
}

// A kind-0x15 record around an analgesia frame of the client's making.
Bytes AnalgesiaRelayRecord(std::uint8_t bed, std::uint8_t command, std::uint8_t value) {
    const std::uint8_t n = 4;
    Bytes frame = {0xAA, n, command, value, static_cast<std::uint8_t>(n + command + value), 0x55};
    Bytes r = {0x81, 0x15, bed,  static_cast<std::uint8_t>(frame.size() + 4),
               0,    1,    0x10, static_cast<std::uint8_t>(frame.size())};
    r.reserve(r.size() + frame.size() + 1);
    for (std::uint8_t b : frame) r.push_back(b);
    std::uint8_t sum = 0;
    for (size_t i = 5; i < r.size(); ++i) sum = static_cast<std::uint8_t>(sum + r[i]);
    r.push_back(sum);
    return r;
}

}  // namespace

TEST(UnitCommands, QueriesTimeAnalgesiaFramesAndIndexWrapReachTheMonitorByteForByte) {
    TBedServiceRig rig("unitcmd");
    auto mon = rig.Monitor(3, 0x41);  // a labour-analgesia unit
    ASSERT_TRUE(mon);
    rig.KeepFeeding(mon, 3, 0x41);
    auto c = rig.LoggedInClient();
    ASSERT_TRUE(c);
    TBedDocument* doc = rig.Doc(3);
    // The monitor link asks a new analgesia bed for its states first.
    WaitRecords(*mon, 3, 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    mon->TakeReceived();

    rig.Units->QueryAnalgesiaStatus(3);
    rig.Units->QueryCTSStatus(3);
    rig.Units->SendTimeToMachine(3);
    auto records = WaitRecords(*mon, 3, 3);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0], (Bytes{0x81, 0x15, 3, 0x0A, 0, 1, 0x10, 6, 0xAA, 4, 0x41, 0, 0x45, 0x55, 0xA0}));
    EXPECT_EQ(records[1], (Bytes{0x81, 0x13, 3, 4, 0, 1, 2, 0, 3}));
    const Bytes& t = records[2];
    ASSERT_EQ(t.size(), 11u);
    EXPECT_EQ(Bytes(t.begin(), t.begin() + 3), (Bytes{0x81, 0x43, 3}));
    std::uint8_t sum = 0;
    for (int i = 3; i < 10; ++i) sum = static_cast<std::uint8_t>(sum + t[i]);
    EXPECT_EQ(t[10], sum);
    const QDateTime sent(QDate((t[3] << 8) | t[4], t[5], t[6]), QTime(t[7], t[8], t[9]));
    EXPECT_LE(std::abs(sent.secsTo(QDateTime::currentDateTime())), 3);
    mon->TakeReceived();

    // A client's start of an analgesia bed goes to the unit only: start record, status query.
    ASSERT_TRUE(c->Send({2, 3, 5, 3, 1, 0}));
    records = WaitRecords(*mon, 3, 2);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0], (Bytes{0x81, 0x13, 3, 5, 0, 1, 0x31, 1, 0, 0x33}));
    EXPECT_EQ(records[1][10], 0x41);
    EXPECT_FALSE(doc->IsRecording());
    EXPECT_FALSE(c->WaitForPrefix({2, 3, 5, 3}, 300));
    mon->TakeReceived();

    // Start of the output while the unit's parameters are unknown: command 8 twice, then the query.
    doc->SetAnalgesiaLoopValid(false);
    ASSERT_TRUE(c->Send({2, 18, 1, 3, 6}));
    records = WaitRecords(*mon, 3, 3);
    ASSERT_EQ(records.size(), 3u);
    const Bytes start8 = {0x81, 0x15, 3, 0x0A, 0, 1, 0x10, 6, 0xAA, 4, 8, 4, 0x10, 0x55, 0x36};
    EXPECT_EQ(records[0], start8);
    EXPECT_EQ(records[1], start8);
    EXPECT_EQ(records[2][10], 0x41);
    mon->TakeReceived();
    // Pause with the unit's reported bytes; commands outside 5..7 send nothing.
    doc->SetAnalgesiaStateParam(0, 0x05);
    doc->SetAnalgesiaStateParam(1, 0x0A);
    ASSERT_TRUE(c->Send({2, 18, 1, 3, 9}));
    ASSERT_TRUE(c->Send({2, 18, 1, 3, 7}));
    records = WaitRecords(*mon, 3, 2);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0],
              (Bytes{0x81, 0x15, 3, 0x0C, 0, 1, 0x10, 8, 0xAA, 6, 0x40, 2, 5, 0x0A, 0x57, 0x55, 0xC6}));
    mon->TakeReceived();

    // The unit reported a pause: every client hears it, the three output settings go out as 0, then the echo.
    EXPECT_TRUE(rig.ServerCommand(3, 7, 1));
    EXPECT_TRUE(c->WaitFor([](const Bytes& m) { return m == Bytes{1, 146, 3}; }, kUnitWaitMs));
    EXPECT_TRUE(c->WaitFor([](const Bytes& m) { return m == Bytes{2, 3, 5, 3, 7, 1}; }, kUnitWaitMs));
    records = WaitRecords(*mon, 3, 3);
    ASSERT_EQ(records.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(records[i][10], (std::array<int, 3>{14, 15, 16}[i]));
        EXPECT_EQ(records[i][11], 0);
    }
    EXPECT_TRUE(doc->AnalgesiaLoopValid());
    mon->TakeReceived();

    // Every packet to the machine id takes the next index, 0 again after 255.
    for (int i = 0; i < 300; ++i) rig.Units->QueryCTSStatus(3);
    std::vector<std::pair<int, Bytes>> indexed;
    kvmlt::WaitUntil(
        [&] {
            indexed = UnitRecords(mon->Received(), 3);
            return indexed.size() >= 300;
        },
        kUnitWaitMs);
    ASSERT_EQ(indexed.size(), 300u);
    for (size_t i = 1; i < indexed.size(); ++i)
        ASSERT_EQ(indexed[i].first, (indexed[i - 1].first + 1) % 256) << i;
}

TEST(UnitCommands, RelayOfAClientsRecordIsCheckedBeforeItLeaves) {
    // The checks alone, one case a row.
    const Bytes good = AnalgesiaRelayRecord(3, 14, 50);
    ASSERT_EQ(CheckClientUnitRecord(good.data(), static_cast<int>(good.size())), nullptr);
    struct TCase {
        const char* Name;
        Bytes Record;
    };
    // The record without its sum, then the sum of what is left.
    auto resum = [](const Bytes& r) {
        Bytes out(r.begin(), r.begin() + static_cast<long>(r.size() - 1));
        std::uint8_t sum = 0;
        for (size_t i = 5; i < out.size(); ++i) sum = static_cast<std::uint8_t>(sum + out[i]);
        out.push_back(sum);
        return out;
    };
    Bytes badSum(good.begin(), good.begin() + static_cast<long>(good.size() - 1));
    badSum.push_back(static_cast<std::uint8_t>(good[good.size() - 1] ^ 1));
    Bytes badLength = good;
    badLength[3] += 1;
    Bytes badFrameSum = good;
    badFrameSum[12] ^= 1;
    badFrameSum = resum(badFrameSum);
    Bytes badCount = good;
    badCount[5] = 2;
    badCount = resum(badCount);
    const std::vector<TCase> cases = {
        {"sum", badSum},
        {"length", badLength},
        {"frame sum", badFrameSum},
        {"item count", badCount},
        {"kind", {0x81, 0x43, 3, 2, 0, 0, 0}},
        {"intensity", AnalgesiaRelayRecord(3, 15, 101)},
        {"short", {0x81, 0x13, 3}},
    };
    for (const TCase& k : cases)
        EXPECT_NE(CheckClientUnitRecord(k.Record.data(), static_cast<int>(k.Record.size())), nullptr)
            << k.Name;
    // What the monitoring window sends passes: the TOCO zero item in its
    // three-byte buffer, the unit's one-byte pause commands and its sound.
    const std::vector<TCase> clientRecords = {
        {"TOCO zero item", resum({0x81, 0x13, 3, 5, 0, 1, 35, 0, 0, 0})},
        {"bed number item", resum({0x81, 0x13, 3, 5, 0, 1, 3, 1, 3, 0})},
        {"pause", resum({0x81, 0x14, 3, 3, 0, 1, 0x02, 0})},
        {"pause off", resum({0x81, 0x14, 3, 3, 0, 1, 0x04, 0})},
        {"sound", resum({0x81, 0x14, 3, 4, 0, 1, 0x04, 0x00, 0})},
    };
    for (const TCase& k : clientRecords)
        EXPECT_EQ(CheckClientUnitRecord(k.Record.data(), static_cast<int>(k.Record.size())), nullptr)
            << k.Name;
    // Padding is zeros only: another byte after the items is refused.
    const Bytes stray = resum({0x81, 0x13, 3, 5, 0, 1, 35, 0, 7, 0});
    EXPECT_NE(CheckClientUnitRecord(stray.data(), static_cast<int>(stray.size())), nullptr);

    TBedServiceRig rig("unitrelay");
    auto mon = rig.Monitor(3);
    ASSERT_TRUE(mon);
    auto c = rig.LoggedInClient();
    ASSERT_TRUE(c);
    mon->TakeReceived();
    // Not logged in: even a good record goes nowhere.
    kvtest::TScriptedClient stranger;
    ASSERT_TRUE(stranger.Connect(rig.Service->Port()));
    ASSERT_TRUE(stranger.Send(Relay(3, good)));
    for (const TCase& k : cases) ASSERT_TRUE(c->Send(Relay(3, k.Record)));
    // A mode record of kind 0x13 goes out unchanged and is told to the clients.
    const Bytes mode = {0x81, 0x13, 3, 5, 0, 1, 0x37, 1, 1, 0x3A};
    ASSERT_TRUE(c->Send(Relay(3, good)));
    ASSERT_TRUE(c->Send(Relay(3, mode)));
    const auto records = WaitRecords(*mon, 3, 2);
    ASSERT_EQ(records.size(), 2u) << "refused records never reach the unit";
    EXPECT_EQ(records[0], good);
    EXPECT_EQ(records[1], mode);
    Bytes told = {1, 0x04};
    told.insert(told.end(), mode.begin(), mode.end());
    EXPECT_TRUE(c->WaitFor([&](const Bytes& m) { return m == told; }, kUnitWaitMs));
    EXPECT_EQ(rig.Units->RefusedRequests(), static_cast<long long>(cases.size()));

    // Energy settings outside the stations' ranges are refused.
    ASSERT_TRUE(c->Send({2, 18, 2, 3, 31, 3}));
    ASSERT_TRUE(c->Send({2, 18, 2, 1, 0, 3}));
    ASSERT_TRUE(c->Send({2, 18, 2, 3, 25, 3}));
    ASSERT_TRUE(c->WaitFor([](const Bytes& m) { return m == Bytes{2, 18, 2, 3, 25, 3}; }, kUnitWaitMs));
    EXPECT_EQ(rig.SavedEnergy, (std::array<int, 3>{1, 1, 25}));
    EXPECT_EQ(rig.Units->RefusedRequests(), static_cast<long long>(cases.size()) + 2);
}

TEST(UnitCommands, BedStatusRecordOfTheUnitStartsRecordingAndIsRelayed) {
    TBedServiceRig rig("unitcts");
    auto c = rig.LoggedInClient();
    ASSERT_TRUE(c);
    auto mon = rig.Monitor(5);
    ASSERT_TRUE(mon);
    TBedDocument* doc = rig.Doc(5);
    // Items 0x01 and 0x23 are relayed once each; 0x31 = 0 starts the bed.
    const Bytes record = {0x81, 0x13, 5, 11, 0, 3, 0x01, 1, 7, 0x23, 1, 8, 0x31, 1, 0, 0x6A};
    MemNode node{const_cast<std::uint8_t*>(record.data()), static_cast<int>(record.size()),
                 static_cast<int>(record.size()), 1, nullptr};
    EXPECT_TRUE(rig.Units->ProcessCTSConfigData(&node, 2));
    Bytes told = {1, 0x04};
    told.insert(told.end(), record.begin(), record.end());
    ASSERT_TRUE(c->WaitFor([&](const Bytes& m) { return m == told; }, kUnitWaitMs));
    ASSERT_TRUE(c->WaitFor([&](const Bytes& m) { return m == told; }, kUnitWaitMs));
    EXPECT_EQ(doc->BedStatus(), 2);
    EXPECT_EQ(doc->RecStatus(), 0);

    // The beds on line: one message for bed 5, no analgesia flag.
    ASSERT_TRUE(c->Send({2, 1, 3}));
    EXPECT_TRUE(c->WaitFor([](const Bytes& m) { return m == Bytes{1, 0x71, 5, 1, 0}; }, kUnitWaitMs));
}

namespace {

TEST(UnitCommands, BedsOnLineWithTwentyAnalgesiaBedsHoldNoOtherClientsHeartbeat) {
    TBedServiceRig rig("unitonline");
    rig.Units->SetAnalgesiaWaitMs(100);  // the units' real pause before a status query
    std::vector<kvmon::TMonitorConnection*> units;
    for (std::uint8_t bed = 21; bed <= 40; ++bed) {
        auto* mon = rig.Monitor(bed, 0x41);
        ASSERT_TRUE(mon) << int(bed);
        rig.KeepFeeding(mon, bed, 0x41);
        units.push_back(mon);
    }
    // The monitor link's own first questions to new analgesia beds are not counted.
    for (std::uint8_t bed = 21; bed <= 40; ++bed) WaitRecords(*units[bed - 21u], bed, 2);
    for (auto* mon : units) mon->TakeReceived();

    auto c = rig.LoggedInClient();
    auto h = rig.LoggedInClient();
    ASSERT_TRUE(c && h);
    ASSERT_TRUE(c->Send({2, 1, 3}));
    // While the beds on line are answered, the other client's heartbeat comes straight back.
    std::vector<double> echo;
    for (std::uint8_t i = 0; i < 40; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        ASSERT_TRUE(h->Send({2, 19, i}));
        auto r = h->WaitForPrefix({2, 19, i}, 3000);
        ASSERT_TRUE(r);
        echo.push_back(std::chrono::duration<double, std::milli>(r->Arrived - t0).count());
    }
    std::vector<std::uint8_t> beds;
    while (beds.size() < 20) {
        auto m = c->WaitFor([](const Bytes& b) { return b.size() == 5 && b[0] == 1 && b[1] == 0x71; },
                            kUnitWaitMs);
        ASSERT_TRUE(m);
        EXPECT_EQ(m->Bytes[3], 1);
        EXPECT_EQ(m->Bytes[4], 1) << "an analgesia bed";
        beds.push_back(m->Bytes[2]);
    }
    std::vector<std::uint8_t> expected;
    for (std::uint8_t bed = 21; bed <= 40; ++bed) expected.push_back(bed);
    EXPECT_EQ(beds, expected) << "one message per bed, in bed order";
    // Every unit is asked for its status (record 0x41) once.
    for (std::uint8_t bed = 21; bed <= 40; ++bed) {
        auto records = WaitRecords(*units[bed - 21u], bed, 1);
        ASSERT_FALSE(records.empty()) << int(bed);
        size_t queries = 0;
        for (const Bytes& r : records)
            if (r.size() > 10 && r[1] == 0x15 && r[10] == 0x41) ++queries;
        EXPECT_GE(queries, 1u) << int(bed);
    }
    std::sort(echo.begin(), echo.end());
    EXPECT_LT(echo[echo.size() / 2], 20.0);
    EXPECT_LT(echo[echo.size() * 9 / 10], 20.0);
    EXPECT_LT(echo.back(), 500.0) << "one thread once answered every client after the 20 queries (2 s)";
}

}  // namespace
