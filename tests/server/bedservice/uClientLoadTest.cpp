// The client service under load: ten clients ask for long documents in a
// loop while 201 beds stream to 22 more. Every reply arrives in the order of
// its requests, and the live data reaches every idle client without loss.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "uBedDocument.h"
#include "uBedServiceRig.h"
#include "uLog.h"
#include "uLogCapture.h"

namespace {

using kvtest::TBytes;

// This program's log goes to a folder of its own: refused sends are counted.
const auto* const kLoadEnv = kvtest::LogIntoTempFolder(LOG_WARN);

constexpr int kTwelveHours = 12 * 60 * 75;

TEST(ClientLoad, LongDocumentsInALoopWhileTwoHundredBedsStreamToTwentyTwoClients) {
    kvbedtest::TBedServiceRig rig("clientload");
    // Eleven network controllers of up to 20 beds each, a record a bed every 100 ms.
    std::atomic<bool> feed{true};
    std::vector<std::unique_ptr<kvmon::TMonitorConnection>> controllers;
    std::vector<std::thread> feeders;
    for (int first = 1; first <= 201; first += 20) {
        controllers.push_back(std::make_unique<kvmon::TMonitorConnection>());
        kvmon::TMonitorConnection* c = controllers.back().get();
        ASSERT_TRUE(c->Connect("127.0.0.1", rig.MonitorPort));
        feeders.emplace_back([&, c, first] {
            while (feed.load()) {
                kvmlt::Bytes all;
                for (int bed = first; bed < first + 20 && bed <= 201; ++bed) {
                    const auto b = static_cast<std::uint8_t>(bed);
                    const kvmlt::Bytes p = kvmlt::RealTimePacket(b, rig.Index(b), {kvmon::FhrItem({140})});
                    all.insert(all.end(), p.begin(), p.end());
                }
                if (!c->Send(all)) return;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
    }
    struct TStopFeeding {
        std::atomic<bool>& Feed;
        std::vector<std::thread>& Feeders;
        ~TStopFeeding() {
            Feed = false;
            for (auto& t : Feeders) t.join();
        }
    } stopFeeding{feed, feeders};
    ASSERT_TRUE(kvmlt::WaitUntil(
        [&] {
            for (int bed = 1; bed <= 201; ++bed)
                if (!rig.Doc(bed) || !rig.Doc(bed)->OnLine()) return false;
            return true;
        },
        30000));
    // Ten recording beds with 12-hour records.
    for (int bed = 1; bed <= 10; ++bed) {
        TBedDocument* doc = rig.Doc(bed);
        ASSERT_TRUE(doc->StartRecord());
        doc->SetDocWritePos(kTwelveHours);
    }

    std::atomic<bool> run{true};
    std::vector<std::thread> idle;
    std::vector<std::atomic<long>> live(22);
    std::atomic<int> idleReady{0};
    for (int i = 0; i < 22; ++i)
        idle.emplace_back([&, i] {
            auto c = rig.LoggedInClient();
            if (!c) return;
            ++idleReady;
            while (run.load())
                for (const kvtest::TReceived& m : c->Collect(20))
                    if (m.Bytes.size() > 2 && m.Bytes[0] == 1 && m.Bytes[1] == 1)
                        ++live[static_cast<size_t>(i)];
        });
    ASSERT_TRUE(kvmlt::WaitUntil([&] { return idleReady.load() == 22; }, 30000));

    std::atomic<int> outOfOrder{0}, missing{0}, rounds{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 10; ++r)
        readers.emplace_back([&, r] {
            auto c = rig.LoggedInClient();
            if (!c) {
                ++missing;
                return;
            }
            const std::uint8_t bed = static_cast<std::uint8_t>(r + 1);
            const TBytes refresh = {2, 3, 4, bed};
            const TBytes table = {2, 1, 2, 20};
            for (int k = 0; k < 6; ++k) {
                if (!c->Send(refresh) || !c->Send(table)) return;
                // The first of the two replies must be the document's.
                auto first = c->WaitFor(
                    [&](const TBytes& m) {
                        return m.size() >= 4 && ((m[1] == 3 && m[2] == 4 && m[3] == bed) ||
                                                 (m[1] == 1 && m[2] == 2 && m[3] == 20));
                    },
                    20000);
                auto second = c->WaitForPrefix(first && first->Bytes[1] == 3 ? table : refresh, 20000);
                if (!first || !second) {
                    ++missing;
                    return;
                }
                if (first->Bytes[1] != 3) ++outOfOrder;
                if (first->Bytes.size() < 1000) ++missing;  // a 12-hour document is long
                ++rounds;
            }
        });
    for (auto& t : readers) t.join();
    // The idle clients keep receiving for a good number of relay cycles.
    EXPECT_TRUE(kvmlt::WaitUntil(
        [&] {
            for (const auto& n : live)
                if (n.load() < 1000) return false;
            return true;
        },
        60000));
    run = false;
    for (auto& t : idle) t.join();

    EXPECT_EQ(missing.load(), 0);
    EXPECT_EQ(outOfOrder.load(), 0);
    EXPECT_EQ(rounds.load(), 60);
    // The idle clients were never refused a live message, and all of them had plenty.
    EXPECT_EQ(kvtest::CapturedLogText().find("full"), std::string::npos)
        << kvtest::CapturedLogText().substr(0, 2000);
    for (const auto& n : live) EXPECT_GE(n.load(), 1000) << "the live data reached every idle client";
}

}  // namespace
