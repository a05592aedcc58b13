// The alarm sound on a real sound server: a private PulseAudio with a null
// sink (runtime folder in the build folder); what the client plays is
// recorded back from the sink's monitor with parec and measured with sox.
#include <gtest/gtest.h>

#include "uAlarmPlayer.h"
#include "uClientTestSupport.h"
#include "uFrmClientMain.h"
#include "uFrmOffLineAlarm.h"
#include "uMasterVolume.h"
#include "uPrivateSoundServer.h"

namespace {

double SoxRms(const QString& file, const std::vector<QString>& effects = {}) {
    return SoxStat(file, effects).Rms;
}

}  // namespace

class RealSound : public ::testing::Test {
protected:
    void SetUp() override {
        const QString missing = kvsound::TPrivateSoundServer::MissingTools();
        if (!missing.isEmpty())
            GTEST_SKIP() << missing.toStdString() << " not installed (scripts/setup-deps)";
        m_Sound = std::make_unique<kvsound::TPrivateSoundServer>(QStringLiteral(KV_BUILD_DIR));
        QString why;
        ASSERT_TRUE(m_Sound->WaitStarted(15000, &why)) << why.toStdString();
        // Qt Multimedia finds the server through PULSE_SERVER.
        qputenv("PULSE_SERVER", m_Sound->Address().toUtf8());
        SetAlarmPlayerFactory({});
    }
    void TearDown() override {
        m_Main.reset();
        SetAlarmPlayerFactory([] { return std::make_unique<TNullAlarmPlayer>(); });
        m_Sound.reset();
    }
    // Records the sink while play() runs, until the player is quiet and ms more.
    QString Record(const QString& name, int ms, const std::function<void()>& play) {
        kvsound::TSinkRecording recording(*m_Sound, m_Sound->FilePath(name));
        // The play starts once parec records: none of the tone is lost.
        EXPECT_TRUE(recording.WaitAttached(30000)) << "parec did not attach to kvnull.monitor";
        play();
        PumpUntil([&] { return !m_Main->AlarmPlayer()->Playing(); }, 10000);
        PumpUntil([] { return false; }, ms);
        return recording.Stop();
    }

    std::unique_ptr<kvsound::TPrivateSoundServer> m_Sound;
    std::unique_ptr<TFrmClientMain> m_Main;
};

TEST_F(RealSound, LevelThreeIsHeardAsTheHighToneAndLevelZeroIsSilence) {
    m_Main = std::make_unique<TFrmClientMain>();
    ASSERT_EQ(dynamic_cast<TNullAlarmPlayer*>(m_Main->AlarmPlayer()), nullptr) << "the real player with a device";
    const QString high = Record(QStringLiteral("high.wav"), 700, [&] { m_Main->PlayAlarmSound(3); });
    // fileh.wav is a 988 Hz tone, filel.wav one of 440 Hz.
    const double all = SoxRms(high);
    const double band = SoxRms(high, {QStringLiteral("sinc"), QStringLiteral("900-1080")});
    const double lowBand = SoxRms(high, {QStringLiteral("sinc"), QStringLiteral("400-480")});
    EXPECT_GT(all, 0.02) << high.toStdString();
    EXPECT_GT(band, 0.3 * all);
    EXPECT_GT(band, 10 * lowBand);
    const QString quiet = Record(QStringLiteral("quiet.wav"), 1000, [&] { m_Main->PlayAlarmSound(0); });
    EXPECT_LT(SoxRms(quiet), 0.001);
}

TEST_F(RealSound, TheOfflineWindowLoopsTheHighToneWithoutAPauseUntilItGoes) {
    kvsound::TSinkRecording recording(*m_Sound, m_Sound->FilePath(QStringLiteral("offline.wav")));
    ASSERT_TRUE(recording.WaitAttached(30000)) << "parec did not attach to kvnull.monitor";
    auto window = std::make_unique<TFrmOffLineAlarm>();
    ASSERT_EQ(dynamic_cast<TNullAlarmPlayer*>(window->Player()), nullptr) << "the real player with a device";
    window->show();
    PumpUntil([] { return false; }, 5000);
    window.reset();
    PumpUntil([] { return false; }, 1500);
    // fileh.wav is five beeps in one second: looped, the window's seconds hold some twenty
    // (less the time the player takes to load and start).
    const kvsound::TToneTrack track = kvsound::ToneTrack(recording.Stop(), 900, 1080);
    EXPECT_GE(track.Beeps(0.02), 15);
    EXPECT_LE(track.LongestQuietMs(0.02), 300) << "a pause between the plays";
    EXPECT_LT(track.Rms(track.Seconds() - 1.0), 0.002) << "still sounding after the window went";
}
