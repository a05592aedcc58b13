// The alarm processor on an injected clock: recording tiles and windows, a
// recording receiver of the sound level, ticks driven one slot at a time.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <map>
#include <memory>
#include <set>

#include "uAlarmSound.h"
#include "uAlarmViewFakes.h"
#include "uMessageNumbers.h"
#include "uWarnProcessor.h"

namespace {

// The alarm state is derived from the three lists, so a test raises or ends an alarm just by
// filling or clearing one. Writing to Beds[n] creates the bed, recording by default.
struct TFakeBed {
    bool Recording = true;
    std::vector<IWarnSource::TAlarmItem> High, Mid, Low;
    bool Active() const { return !High.empty() || !Mid.empty() || !Low.empty(); }
};

// The text is built from the key, \"1a\" giving \"text 1a\", so a test can tell whether key and
// text stayed together.
IWarnSource::TAlarmItem Item(const char* key, int level) {
    return {QString::fromLatin1(key), level, QStringLiteral("text ") + QString::fromLatin1(key)};
}

// Records posts without acting on them: a posted alarm state does not change On, so AlarmOn keeps
// answering false until a test sets the field.
struct TFakeParamView : IParamAlarmSlots::IView {
    std::vector<TPost> Posts;
    bool On = false;
    bool AlarmOn() const override { return On; }
    void PostWindowMessage(std::uint32_t msg, std::uintptr_t w, std::intptr_t) override { Posts.push_back({msg, w}); }
};

struct TFakeParams : IParamAlarmSlots {
    std::map<int, TSlotAlarm> Slots;
    std::map<int, IView*> Tiles;
    std::map<int, std::vector<IView*>> Windows;
    // An unknown slot returns false and leaves state untouched; the caller may read it only after
    // true.
    bool SlotAlarm(int slot, TSlotAlarm& state) const override {
        auto it = Slots.find(slot);
        if (it == Slots.end()) return false;
        state = it->second;
        return true;
    }
    // Looks up with count and at, since operator[] is not available on a const map. A slot without
    // a tile gives null, one without windows an empty list.
    IView* SlotTile(int slot) const override { return Tiles.count(slot) ? Tiles.at(slot) : nullptr; }
    std::vector<IView*> SlotWindows(int slot) const override {
        return Windows.count(slot) ? Windows.at(slot) : std::vector<IView*>{};
    }
};

// The annunciator's side: every level asked for and those that started, each
// with its tick; a level in Refused does not start.
struct TSoundRecorder : IAlarmSound {
    // Holds a reference to the caller's counter, not a copy, so each entry gets the tick current
    // at the call. The counter must outlive the recorder.
    explicit TSoundRecorder(const int& tick) : Tick(tick) {}
    bool SoundLevel(int level) override {
        // Noted before the refusal is decided, so Asked also holds the attempts that failed while
        // Started holds those that succeeded.
        Asked.push_back({Tick, level});
        if (Refused.count(level)) return false;
        Started.push_back({Tick, level});
        return true;
    }
    const int& Tick;
    std::set<int> Refused;
    std::vector<std::pair<int, int>> Asked, Started;
};

// The whole world of the processor in plain public fields: a test changes them between ticks and
// the next poll reads the new values. Tiles, windows, params and sound are borrowed pointers to
// objects of the test.
class TFakeSource : public IWarnSource {
public:
    std::map<int, TFakeBed> Beds;
    std::map<int, IBedTile*> Tiles;
    std::vector<std::pair<int, IAlarmWindow*>> Windows;
    IParamAlarmSlots* Params = nullptr;
    int Heartbeat = 0;
    bool Logged = true;
    int Voice = 1;
    IAlarmSound* Sound = nullptr;

    bool BedState(int bed, TBedState& state) const override {
        auto it = Beds.find(bed);
        if (it == Beds.end()) return false;
        state.Recording = it->second.Recording;
        state.AlarmOn = it->second.Active();
        state.HasHigh = !it->second.High.empty();
        state.HasMid = !it->second.Mid.empty();
        state.HasLow = !it->second.Low.empty();
        return true;
    }
    void BedAlarms(int bed, TBedAlarms& alarms) const override {
        // at() throws for a bed that is not in the map, so this may be called only for beds that
        // BedState knows.
        const TFakeBed& b = Beds.at(bed);
        alarms.High = b.High;
        alarms.Mid = b.Mid;
        alarms.Low = b.Low;
    }
    IBedTile* BedTile(int bed) const override { return Tiles.count(bed) ? Tiles.at(bed) : nullptr; }
    void LiveWindows(std::vector<std::pair<int, IAlarmWindow*>>& out) const override {
        // Appends to the list and leaves what the caller already has in it.
        out.insert(out.end(), Windows.begin(), Windows.end());
    }
    IParamAlarmSlots* ParamSlots() const override { return Params; }
    int HeartbeatCount() const override { return Heartbeat; }
    bool LoggedIn() const override { return Logged; }
    int AlarmVoiceStatus() const override { return Voice; }
    IAlarmSound* AlarmSound() const override { return Sound; }
};

}  // namespace

class WarnProcessor : public ::testing::Test {
protected:
    void SetUp() override {
        m_Source.Sound = &m_Sound;
        // The clock is a callback reading m_Now, so time stands still until a test moves it.
        m_Processor = std::make_unique<TWarnProcessor>(&m_Source, nullptr, [this] { return m_Now; });
    }
    // A new processor on beds without alarms, its ticks counted from 0 again.
    void Restart() {
        // The old processor goes first, before its source is emptied. m_Now is not set back: the
        // text and sound ticks are counted from the new processor's start, not from the clock's
        // absolute value. Tiles, windows and refused levels stay as they are.
        m_Processor.reset();
        m_Source.Beds.clear();
        m_Ticks = 0;
        m_Sound.Asked.clear();
        m_Sound.Started.clear();
        m_Processor = std::make_unique<TWarnProcessor>(&m_Source, nullptr, [this] { return m_Now; });
    }
    // n ticks, one 250 ms slot each; the sound levels started are kept with their tick.
    void Tick(int n = 1) {
        for (int i = 0; i < n; ++i) {
            // The clock moves before the poll, so the processor finds exactly one new slot. The
            // counter moves before it too, because the sound recorder reads it during Poll.
            m_Now += 250;
            ++m_Ticks;
            m_Processor->Poll();
        }
    }
    std::vector<std::pair<int, int>> Levels() const { return m_Sound.Started; }

    // The order matters: m_Ticks comes before m_Sound, which refers to it, and the processor comes
    // last so that it is destroyed before the source and the sound it uses.
    std::int64_t m_Now = 250LL * 1000000;
    int m_Ticks = 0;
    TSoundRecorder m_Sound{m_Ticks};
    TFakeSource m_Source;
    std::unique_ptr<TWarnProcessor> m_Processor;
};

TEST_F(WarnProcessor, AnAlarmingTileGetsItsStateOnceAndABlinkEveryTickWindowsBlinkAlarmOrNot) {
    TRecTile tile, quietTile;
    TRecWindow window, quietWindow;
    m_Source.Beds[1].Low = {Item("1a", 1)};
    // An existing bed without alarms, which is not the same as a missing bed: its window still
    // blinks.
    m_Source.Beds[2] = TFakeBed{};
    m_Source.Tiles = {{1, &tile}, {2, &quietTile}};
    m_Source.Windows = {{1, &window}, {2, &quietWindow}};
    Tick(5);
    EXPECT_EQ(CountOf(tile.Posts, WM_BED_ALARM_STATE, 1), 1);
    ASSERT_EQ(CountOf(tile.Posts, WM_BED_BLINK_PHASE), 5);
    std::vector<std::uintptr_t> phases;
    for (const auto& p : tile.Posts)
        if (p.first == WM_BED_BLINK_PHASE) phases.push_back(p.second);
    EXPECT_EQ(phases, (std::vector<std::uintptr_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(CountOf(window.Posts, WM_BED_BLINK_PHASE), 5);
    EXPECT_EQ(CountOf(window.Posts, WM_BED_ALARM_STATE, 1), 1);
    EXPECT_TRUE(quietTile.Posts.empty()) << "a quiet bed's tile gets no blink";
    EXPECT_EQ(CountOf(quietWindow.Posts, WM_BED_BLINK_PHASE), 5);
    EXPECT_EQ(CountOf(quietWindow.Posts, WM_BED_ALARM_STATE), 0);

    // The last alarm closes: off once, then no blink.
    m_Source.Beds[1].Low.clear();
    tile.Posts.clear();
    window.Posts.clear();
    Tick(4);
    // Compares the whole list, so it also proves that no blink was posted to the tile in these
    // four ticks, while the window below still gets four.
    EXPECT_EQ(tile.Posts, (std::vector<TPost>{{WM_BED_ALARM_STATE, 0}}));
    EXPECT_EQ(CountOf(window.Posts, WM_BED_ALARM_STATE, 0), 1);
    EXPECT_EQ(CountOf(window.Posts, WM_BED_BLINK_PHASE), 4);
    // A bed that does not record is skipped.
    m_Source.Beds[2].Recording = false;
    quietWindow.Posts.clear();
    Tick(2);
    EXPECT_TRUE(quietWindow.Posts.empty());
}

TEST_F(WarnProcessor, TextsRotateEveryFourSecondsOnTheTileAndTheWindowsAlikeTileOrNot) {
    // One entry per text tick. Medium alarms come before low ones and the list then wraps: 1a, 1b
    // and 1m give 1m, 1a, 1b, 1m. High alarms rotate in a group of their own. With no high alarm
    // the tile's high slot gets key 3 where the windows get 0; an empty low/medium group gives 0
    // on both.
    struct TCase {
        const char* Name;
        std::vector<IWarnSource::TAlarmItem> Low, Mid, High;
        bool WithTile;
        std::vector<QString> LowMid;       // the low/medium key shown at each text tick (windows)
        std::vector<QString> TileHigh;     // the tile's high slot
        std::vector<QString> WindowHigh;   // the windows' high group
    };
    const std::vector<TCase> cases = {
        {"two low one medium", {Item("1a", 1), Item("1b", 1)}, {Item("1m", 2)}, {}, true,
         {"1m", "1a", "1b", "1m"}, {"3", "3", "3", "3"}, {"0", "0", "0", "0"}},
        {"only high", {}, {}, {Item("1h", 3), Item("2h", 3)}, true,
         {"0", "0", "0", "0"}, {"1h", "2h", "1h", "2h"}, {"1h", "2h", "1h", "2h"}},
        {"medium alone", {}, {Item("1m", 2), Item("2m", 2)}, {}, true,
         {"1m", "2m", "1m", "2m"}, {"3", "3", "3", "3"}, {"0", "0", "0", "0"}},
        // Without a tile the windows rotate all the same, high alarms included.
        {"no tile, low and high", {Item("1a", 1)}, {}, {Item("1h", 3)}, false,
         {"1a", "1a", "1a", "1a"}, {}, {"1h", "1h", "1h", "1h"}},
        {"no tile, low and medium", {Item("1a", 1)}, {Item("1m", 2)}, {}, false,
         {"1m", "1a", "1m", "1a"}, {}, {"0", "0", "0", "0"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TFakeSource source;
        TRecTile tile;
        TRecWindow window;
        source.Beds[7].Low = c.Low;
        source.Beds[7].Mid = c.Mid;
        source.Beds[7].High = c.High;
        if (c.WithTile) source.Tiles[7] = &tile;
        source.Windows = {{7, &window}};
        std::int64_t now = 250LL * 1000;
        TWarnProcessor processor(&source, nullptr, [&now] { return now; });
        // Text ticks are 9, 25, 41 and 57, that is 16 ticks of 250 ms or 4 s apart. Stopping at 57
        // gives exactly four entries to compare.
        for (int t = 1; t <= 57; ++t) {
            now += 250;
            processor.Poll();
            if (t == 8) EXPECT_TRUE(window.Texts.empty()) << "texts first step at the ninth tick";
        }
        std::vector<QString> lowMid, windowHigh, tileHigh, tileLowMid;
        // Level 3 goes to the high list and the other levels to the shared low/medium list,
        // matching the two groups that rotate separately.
        for (const auto& [level, key, text] : window.Texts) (level == 3 ? windowHigh : lowMid).push_back(key);
        for (const auto& [level, key, text] : tile.Texts) (level == 3 ? tileHigh : tileLowMid).push_back(key);
        EXPECT_EQ(lowMid, c.LowMid);
        EXPECT_EQ(windowHigh, c.WindowHigh);
        if (c.WithTile) {
            EXPECT_EQ(tileLowMid, c.LowMid) << "the tile shows what its windows show";
            EXPECT_EQ(tileHigh, c.TileHigh);
        }
        for (const auto& [level, key, text] : window.Texts) {
            // Key 0 stands for an empty group and has no item whose text could be compared.
            if (key != QStringLiteral("0")) EXPECT_EQ(text, QStringLiteral("text ") + key);
        }
    }
}

TEST_F(WarnProcessor, ARisingLevelSoundsAtTheNextTickFallingOnesAtTheSoundTick) {
    // Two beds alarm at once, but one level sounds for the whole ward: the highest, so the low
    // alarm of bed 2 is not heard until the high one is gone.
    m_Source.Beds[1].High = {Item("1h", 3)};
    m_Source.Beds[2].Low = {Item("2a", 1)};
    Tick(1);
    EXPECT_EQ(Levels(), (std::vector<std::pair<int, int>>{{1, 3}})) << "a new high alarm sounds at once";
    Tick(19);
    EXPECT_EQ(Levels().size(), 1u) << "the level is posted only when it changes";
    // The text tick at 25 is the first to find the alarm ended, and the sound tick at 29 then
    // falls to level 1. The low alarm cleared after tick 40 goes the same way: found at 41, silent
    // at 45.
    m_Source.Beds[1].High.clear();  // at tick 20
    Tick(20);                       // the sound ticks are 13, 29, 45 ...
    EXPECT_EQ(Levels(), (std::vector<std::pair<int, int>>{{1, 3}, {29, 1}}));
    m_Source.Beds[2].Low.clear();  // at tick 40
    Tick(10);
    EXPECT_EQ(Levels().back(), (std::pair<int, int>{45, 0}));
    // A medium alarm rises above nothing at once, too.
    m_Source.Beds[3].Mid = {Item("3m", 2)};
    Tick(1);
    EXPECT_EQ(Levels().back(), (std::pair<int, int>{51, 2}));

    // A short high alarm alone: it sounds at once, its end at the first sound
    // tick after a text tick that found it ended (text ticks 9, 25, 41).
    const struct {
        int From, To;  // on from tick From, off from tick To
        std::vector<std::pair<int, int>> Levels;
    } cases[] = {
        {14, 20, {{14, 3}, {29, 0}}},  // after a sound tick, ended before the next text tick
        {10, 12, {{10, 3}, {29, 0}}},  // between a text tick and its sound tick
        {14, 30, {{14, 3}, {45, 0}}},  // still on at the next text tick
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "high from tick " << c.From << " to " << c.To);
        Restart();
        // Stops one tick short, so the alarm is first seen at tick From. The next call runs To -
        // From ticks, which makes To the first tick without it.
        Tick(c.From - 1);
        m_Source.Beds[1].High = {Item("1h", 3)};
        Tick(c.To - c.From);
        m_Source.Beds[1].High.clear();
        // Fills up to tick 60 whatever the case used, well past the last expected change at 45, so
        // an extra level would show.
        Tick(60 - m_Ticks);
        EXPECT_EQ(Levels(), c.Levels);
    }
}

TEST_F(WarnProcessor, VoiceOffOrMuteStopsTheSoundAtTheNextSoundTickAndPostsNoLevel) {
    for (int variant = 0; variant < 2; ++variant) {
        SCOPED_TRACE(variant == 0 ? "AlarmVoiceStatus 0" : "mute");
        TFakeSource source;
        int tick = 0;
        TSoundRecorder sound(tick);
        // A reference to the recorder's list, so later entries appear in it without fetching it
        // again.
        const std::vector<std::pair<int, int>>& levels = sound.Started;
        source.Sound = &sound;
        source.Beds[1].Mid = {Item("1m", 2)};
        std::int64_t now = 250LL * 1000;
        TWarnProcessor processor(&source, nullptr, [&now] { return now; });
        // The same step as the fixture's Tick, but on a local clock and processor, giving each
        // variant a fresh start.
        auto run = [&](int n) {
            for (int i = 0; i < n; ++i) {
                now += 250;
                ++tick;
                processor.Poll();
            }
        };
        run(2);
        ASSERT_EQ(levels, (std::vector<std::pair<int, int>>{{1, 2}}));
        if (variant == 0)
            source.Voice = 0;
        else
            processor.SetMute(true);
        // A rising level would normally sound at the very next tick. With the voice off or muted
        // it must not, and the level 2 already sounding ends at sound tick 13. The remaining ticks
        // up to 42 add nothing, although both alarms still stand.
        source.Beds[1].High = {Item("1h", 3)};
        run(40);
        EXPECT_EQ(levels, (std::vector<std::pair<int, int>>{{1, 2}, {13, 0}}));
    }
}

TEST_F(WarnProcessor, TheOfflineAlarmComesAfterSixtySilentSecondsWithSomeoneLoggedIn) {
    QSignalSpy told(m_Processor.get(), &TWarnProcessor::OfflineChanged);
    // 60 is the last value without an alarm; 61 below is the first that counts as silent.
    m_Source.Heartbeat = 60;
    Tick(50);
    EXPECT_FALSE(m_Processor->Offline());
    EXPECT_FALSE(m_Processor->Mute());
    m_Source.Heartbeat = 61;
    m_Source.Logged = false;
    Tick(50);
    EXPECT_FALSE(m_Processor->Offline()) << "nobody logged in: nothing";
    m_Source.Logged = true;
    int ticks = 0;
    // The processor does not look at the heartbeat on each tick, so the loop waits for the change.
    // The cap of 30 keeps a failure from hanging, and the check after it demands at most 21 ticks,
    // a little over 5 s.
    while (!m_Processor->Offline() && ticks < 30) {
        Tick(1);
        ++ticks;
    }
    EXPECT_LE(ticks, 21);
    ASSERT_TRUE(m_Processor->Offline());
    EXPECT_TRUE(m_Processor->Mute());
    ASSERT_EQ(told.count(), 1);
    EXPECT_TRUE(told.at(0).at(0).toBool());
    // Told once while the server stays silent.
    Tick(42);
    // 42 ticks are twice the longest wait allowed above, enough time for the condition to be
    // looked at again without a second signal.
    EXPECT_EQ(told.count(), 1);
    // The server answers: the alarm ends and the mute with it.
    m_Source.Heartbeat = 0;
    Tick(21);
    EXPECT_FALSE(m_Processor->Offline());
    EXPECT_FALSE(m_Processor->Mute());
    ASSERT_EQ(told.count(), 2);
    EXPECT_FALSE(told.at(1).at(0).toBool());
}

TEST_F(WarnProcessor, ALevelWhoseSoundCouldNotStartIsNotPostedAndIsAskedForAgainAtTheNextTick) {
    m_Sound.Refused = {3};
    m_Source.Beds[1].High = {Item("1h", 3)};
    Tick(1);
    EXPECT_EQ(m_Sound.Asked, (std::vector<std::pair<int, int>>{{1, 3}}));
    // The posted level follows what really started, not what was asked for. That is why the
    // processor keeps asking: 3 still differs from 0 at the next tick.
    EXPECT_EQ(m_Processor->PostedLevel(), 0) << "nothing sounds";
    Tick(2);
    EXPECT_EQ(m_Sound.Asked, (std::vector<std::pair<int, int>>{{1, 3}, {2, 3}, {3, 3}})) << "every tick";
    m_Sound.Refused.clear();
    Tick(1);
    EXPECT_EQ(Levels(), (std::vector<std::pair<int, int>>{{4, 3}}));
    EXPECT_EQ(m_Processor->PostedLevel(), 3);
    Tick(5);
    // Three refusals at ticks 1 to 3 and the success at tick 4 make four requests; the five ticks
    // after that add none.
    EXPECT_EQ(m_Sound.Asked.size(), 4u) << "a level that sounds is not asked for again";

    // A falling level that cannot start is asked for again while its alarm stands,
    // and no more once it ended.
    m_Source.Beds[1].High.clear();
    m_Source.Beds[1].Low = {Item("1a", 1)};
    // By the schedule the fall is noticed at text tick 25 and asked for at sound tick 29, the
    // fifth request. The limit of 40 ticks in the loop leaves room for that.
    m_Sound.Refused = {1};
    while (m_Sound.Asked.size() < 5u && m_Ticks < 40) Tick(1);
    ASSERT_EQ(m_Sound.Asked.back().second, 1);
    const int fell = m_Ticks;
    // The refused level 1 does not leave level 3 standing as posted; the processor counts as
    // silent, and so asks again at the next tick.
    EXPECT_EQ(m_Processor->PostedLevel(), 0);
    Tick(1);
    EXPECT_EQ(m_Sound.Asked.back(), (std::pair<int, int>{fell + 1, 1}));
    m_Source.Beds[1].Low.clear();
    // Taken before the 20 ticks, which include a text and a sound tick: once the alarm is gone,
    // not even one more request may follow.
    const size_t asked = m_Sound.Asked.size();
    Tick(20);
    EXPECT_EQ(m_Sound.Asked.size(), asked);
    EXPECT_EQ(m_Processor->PostedLevel(), 0);
}

TEST_F(WarnProcessor, ABlockedMainThreadDropsTheSlotsItMissed) {
    TRecTile tile;
    m_Source.Beds[1].Low = {Item("1a", 1)};
    m_Source.Tiles[1] = &tile;
    Tick(2);
    // Four slots pass at once. The first poll makes a single tick of them, phase 3 and not 6; the
    // second finds no new slot at the same time and does nothing.
    m_Now += 1000;  // a second without a poll
    m_Processor->Poll();
    m_Processor->Poll();
    std::vector<std::uintptr_t> phases;
    for (const auto& p : tile.Posts)
        if (p.first == WM_BED_BLINK_PHASE) phases.push_back(p.second);
    EXPECT_EQ(phases, (std::vector<std::uintptr_t>{1, 2, 3})) << "one tick for the four slots missed";
    EXPECT_EQ(m_Processor->BlinkPhase(), 3);
}

TEST_F(WarnProcessor, MultiParameterSlotsBlinkWithTheirTileAndGetNothingWithoutOne) {
    TFakeParams params;
    TFakeParamView tile, window, lonelyWindow;
    // Slot 3 has a tile and a window, slot 4 a window but no tile. Unlike the windows of a bed, a
    // slot's window depends on the tile, so slot 4's must stay without posts.
    params.Slots[3] = {true, true, false, false, true};
    params.Tiles[3] = &tile;
    params.Windows[3] = {&window};
    params.Slots[4] = {true, true, true, false, false};
    params.Windows[4] = {&lonelyWindow};
    m_Source.Params = &params;
    // Nine ticks, so that the first text tick is just included.
    Tick(9);
    // Since the fake tile keeps answering that it is off, the state is posted again at each tick;
    // the post is repeated until the tile itself shows the alarm.
    EXPECT_EQ(CountOf(tile.Posts, WM_BED_ALARM_STATE, 1), 9) << "the fake tile never shows on";
    EXPECT_EQ(CountOf(tile.Posts, WM_BED_BLINK_PHASE), 9);
    EXPECT_EQ(CountOf(window.Posts, WM_BED_BLINK_PHASE), 9);
    EXPECT_EQ(CountOf(window.Posts, WM_BED_ALARM_STATE, 0), 1) << "the text step at the text tick";
    EXPECT_TRUE(lonelyWindow.Posts.empty());
    // The source has no beds here, so the level that sounds comes from the parameter slots alone.
    EXPECT_EQ(Levels(), (std::vector<std::pair<int, int>>{{1, 3}}));
}
