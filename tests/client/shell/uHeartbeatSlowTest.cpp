// The heartbeat with its real periods: a minute after login, then every second.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <chrono>

#include "uClientConfig.h"
#include "uClientFormPrompts.h"
#include "uClientTestSupport.h"
#include "uDataProcessorUser.h"
#include "uMemPool.h"
#include "uMessageBoxRecorder.h"
#include "uScriptedServerPeer.h"
#include "uSysUser.h"

using kvtest::TPeerBytes;
using kvtest::TScriptedServerPeer;

// Runs in real time for over a minute, because the dispatcher is built from its owner alone and so
// keeps its default heartbeat periods.
TEST(HeartbeatRealPeriods, TheFirstBeatComesAMinuteAfterLoginThenOneASecond) {
    // The owner hands out plain pointers that are filled in step by step: the dispatcher needs the
    // owner, the link needs the dispatcher, and owner.Link can be set only once the link exists.
    struct TOwner : IDataProcessorOwner {
        TSysUser* OwnerUser() override { return User; }
        TSocketClient* OwnerSocketClient() override { return Link; }
        TClientConfig* OwnerConfig() override { return Config; }
        TMemPool* OwnerMemPool() override { return Pool; }
        QObject* OwnerComponent(const QString&) override { return nullptr; }
        TSysUser* User = nullptr;
        TSocketClient* Link = nullptr;
        TClientConfig* Config = nullptr;
        TMemPool* Pool = nullptr;
    } owner;
    QTemporaryDir dir;
    TScriptedServerPeer peer;
    const std::uint8_t tag[3] = {15, 1, 1};
    peer.SetAnswer([&tag](const TPeerBytes& m) {
        if (m.size() >= 3 && m[0] == 2 && m[1] == 1 && m[2] == 1)
            return TScriptedServerPeer::LoginReplies(true, tag);
        // Sends each beat straight back as its answer; the last check of the test rests on this
        // echo.
        return m == TPeerBytes{2, 19} ? std::vector<TPeerBytes>{m} : std::vector<TPeerBytes>{};
    });
    TMessageBoxRecorder boxes;
    TClientConfig config(dir.filePath("ClientConfig.ini"));
    config.host = QStringLiteral("127.0.0.1");
    config.port = peer.Port();
    TMemPool pool;
    TSysUser user;
    owner.User = &user;
    owner.Config = &config;
    owner.Pool = &pool;
    TDataProcessorUser dispatcher(&owner);
    TSocketClient link(&pool, &dispatcher, &config);
    owner.Link = &link;
    user.SetSocketClient(&link);
    user.SetMemPool(&pool);
    TClientFormPrompts prompts;
    user.SetPrompts(&prompts);
    ASSERT_TRUE(PumpUntil([&] { return link.IsConnected(); }, 10000));
    ASSERT_TRUE(LogInAndWait(user, QStringLiteral("nurse"), QStringLiteral("pw")));
    // Started after the login has returned, so it may lag a little behind the dispatcher's own
    // minute; the lower bound of 59000 leaves room for that.
    QElapsedTimer clock;
    clock.start();
    auto beats = [&] {
        int n = 0;
        for (const auto& f : peer.Frames()) n += f.Payload == TPeerBytes{2, 19};
        return n;
    };
    ASSERT_TRUE(PumpUntil([&] { return beats() >= 1; }, 70000));
    EXPECT_GE(clock.elapsed(), 59000);
    EXPECT_LE(clock.elapsed(), 63000);
    const qint64 first = clock.elapsed();
    ASSERT_TRUE(PumpUntil([&] { return beats() >= 4; }, 10000));
    // From the first beat to the fourth there are three intervals, so 3000 ms gives 1000 per beat.
    // The bounds accept 2700 to 4800 ms in total.
    const double perBeat = static_cast<double>(clock.elapsed() - first) / 3.0;
    EXPECT_GE(perBeat, 900);
    EXPECT_LE(perBeat, 1600);
    EXPECT_LE(dispatcher.HeartbeatCount(), 1);  // answered
}
