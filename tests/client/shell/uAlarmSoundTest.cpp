// The main window's alarm sound, pause, mute and test with the null player;
// the master-volume floor on a fake mixer; the offline alarm window.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QEnterEvent>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <memory>
#include <mutex>
#include <ostream>
#include <thread>

#include "uAlarmAnnunciator.h"
#include "uAlarmPlayer.h"
#include "uAlarmSoundCheck.h"
#include "uAudioVolumeControl.h"
#include "uClientFolder.h"
#include "uClientTestSupport.h"
#include "uCommandRunner.h"
#include "uDataProcessorUser.h"
#include "uFrmClientMain.h"
#include "uFrmOffLineAlarm.h"
#include "uMasterVolume.h"
#include "uMessageBoxRecorder.h"
#include "uMessageNumbers.h"
#include "uSingleInstance.h"
#include "uWarnProcessor.h"

// A picture in a failure message: its size, or that there is none.
static void PrintTo(const QImage& picture, std::ostream* out) {
    // This overload stands outside the unnamed namespaces because googletest finds PrintTo by
    // argument-dependent lookup, which searches the namespace of QImage, the global one.
    if (picture.isNull())
        *out << "no picture";
    else
        *out << picture.width() << " x " << picture.height() << " picture";
}

namespace {

// A picture in one pixel format: what a control shows compared with a file.
QImage Pixels(const QPixmap& picture) {
    // QImage's comparison also fails on different formats, so both sides are brought to the same
    // one first.
    return picture.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// A picture the program ships in Images/.
QImage ShippedPicture(const QString& file) {
    const QPixmap picture(ClientFilePath(QStringLiteral("Images/") + file));
    // Reported here because two null pictures compare equal, and a missing file could otherwise
    // pass for a match.
    EXPECT_FALSE(picture.isNull()) << file.toStdString();
    return Pixels(picture);
}

// A mixer of the test's own: no test changes the machine's volume.
struct TMixerState {
    // Held by each method of TFakeVolume and by ChangeFromAnotherThread, because the mixer is
    // changed from a second thread while the client uses it.
    std::mutex Lock;
    float Scalar = 0.5f;
    bool Muted = false;
    int Sets = 0;
    // Set through Watch and empty until then, so it is tested before it is called.
    std::function<void()> Changed;
};

// Keeps no values of its own: they live in the shared state, so the test sees what the client set
// and can change it behind the client's back. The setters do not call Changed, so the client's own
// writes come back as no notice; that is left to ChangeFromAnotherThread.
class TFakeVolume : public IMasterVolume {
public:
    explicit TFakeVolume(std::shared_ptr<TMixerState> state) : m_State(std::move(state)) {}
    bool GetMute() override {
        std::lock_guard<std::mutex> g(m_State->Lock);
        return m_State->Muted;
    }
    void SetMute(bool muted) override {
        std::lock_guard<std::mutex> g(m_State->Lock);
        m_State->Muted = muted;
    }
    float GetScalar() override {
        std::lock_guard<std::mutex> g(m_State->Lock);
        return m_State->Scalar;
    }
    void SetScalar(float level) override {
        std::lock_guard<std::mutex> g(m_State->Lock);
        m_State->Scalar = level;
        ++m_State->Sets;
    }
    void Watch(std::function<void()> changed) override {
        std::lock_guard<std::mutex> g(m_State->Lock);
        m_State->Changed = std::move(changed);
    }

private:
    std::shared_ptr<TMixerState> m_State;
};

// The user at the mixer: a change from a thread of its own, told to the watch.
void ChangeFromAnotherThread(const std::shared_ptr<TMixerState>& state, float scalar, bool muted) {
    // The thread is joined, so on return the values are set and the callback has run. What the
    // client does in answer may still wait in its event loop, which is why the callers pump
    // afterwards.
    std::thread([state, scalar, muted] {
        std::function<void()> changed;
        {
            std::lock_guard<std::mutex> g(state->Lock);
            state->Scalar = scalar;
            state->Muted = muted;
            changed = state->Changed;
        }
        // Called after the lock is released: the callback may read the mixer through TFakeVolume,
        // which takes the same mutex, and a std::mutex must not be locked twice by one thread.
        if (changed) changed();
    }).join();
}

const QString kVolumeBox = QStringLiteral("音量太小，修改音量为20%");

int VolumeBoxes(TMessageBoxRecorder& boxes) {
    int n = 0;
    // Counts by the exact text, so other boxes do not disturb the number.
    for (const auto& box : boxes.Boxes()) n += box.Text == kVolumeBox;
    return n;
}

// Prepares the mixer in SetUp but leaves the main window to Make, because several tests must first
// set the volume, spoil a file or replace a factory that the window's start depends on. A test may
// call Make repeatedly, resetting m_Main in between.
class AlarmSound : public ::testing::Test {
protected:
    void SetUp() override {
        m_Mixer = std::make_shared<TMixerState>();
        // The state is captured by value as a shared pointer, so each window made in the test gets
        // a new TFakeVolume on the same mixer.
        SetMasterVolumeFactory([state = m_Mixer] { return std::make_unique<TFakeVolume>(state); });
    }
    void TearDown() override {
        // The window goes first, while its mixer is still in place. The factory left behind
        // returns null, so no later test reaches this test's mixer.
        m_Main.reset();
        SetMasterVolumeFactory([] { return std::unique_ptr<IMasterVolume>(); });
    }
    void Make() {
        m_Main = std::make_unique<TFrmClientMain>();
        // The player is fetched anew for each window, since the pointer is of no use once m_Main
        // is reset. The cast also proves that the silent player is in use, which the event checks
        // rely on.
        m_Player = dynamic_cast<TNullAlarmPlayer*>(m_Main->AlarmPlayer());
        ASSERT_NE(m_Player, nullptr);
        // Drops what was recorded during the start, so Started() counts from zero.
        m_Player->ClearEvents();
    }
    QAction* Action(const char* name) { return m_Main->findChild<QAction*>(QString::fromLatin1(name)); }
    TWarnProcessor* Processor() { return m_Main->Dispatcher()->WarnProcessor(); }
    QString Label1() { return m_Main->Label1->text(); }
    // A picture of the menu's picture list.
    static QImage ListPicture(int index) {
        return ShippedPicture(QStringLiteral("ImageListMenu_%1.png").arg(index));
    }
    // What the fetal side's menu entry of the action shows.
    QImage EntryPicture(const char* action) {
        auto* entry =
            m_Main->findChild<QAction*>(QStringLiteral("ActionMainMenuBar1_") + QString::fromLatin1(action));
        EXPECT_NE(entry, nullptr) << action;
        // EXPECT_NE does not leave the function, so a missing entry yields a null picture instead
        // of a null dereference.
        return entry ? Pixels(entry->icon().pixmap(48, 48)) : QImage();
    }
    // What both status panels show.
    QImage StatusPicture() {
        const QImage picture = Pixels(m_Main->Image1->pixmap());
        // The panels are compared here, so a caller checks one picture and covers both.
        EXPECT_EQ(Pixels(m_Main->Image2->pixmap()), picture);
        return picture;
    }
    // isHidden asks for the panel's own state, while isVisible would also depend on its parent
    // windows being shown.
    bool PanelsShown() { return !m_Main->PanelWarnStatus->isHidden() && !m_Main->PanelWarnStatus1->isHidden(); }
    // The file names of the plays started, in order.
    std::vector<QString> Started() {
        std::vector<QString> files;
        for (const auto& e : m_Player->Events())
            if (e.Kind == TNullAlarmPlayer::TKind::Start) files.push_back(QFileInfo(e.File).fileName());
        return files;
    }
    // True as soon as nothing plays, whether the file ran out or was stopped; false after 10
    // seconds of playing on.
    bool WaitEnd() {
        return PumpUntil([&] { return !m_Player->Playing(); }, 10000);
    }

    TMessageBoxRecorder m_Boxes;
    std::shared_ptr<TMixerState> m_Mixer;
    std::unique_ptr<TFrmClientMain> m_Main;
    TNullAlarmPlayer* m_Player = nullptr;
};

}  // namespace

// Follows one round for each level: the posted message starts the file, its end starts the pause,
// and the end of the pause starts the file again. For level 1 that is filel.wav, 25000 ms,
// filel.wav.
TEST_F(AlarmSound, EachLevelPlaysItsFileAndRepeatsAfterItsPause) {
    Make();
    const struct {
        int Level;
        const char* File;
        int RepeatMs;
    } cases[] = {{1, "filel.wav", 25000}, {2, "filem.wav", 20000}, {3, "fileh.wav", 13500}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Level);
        m_Player->ClearEvents();
        // The way the alarm processor hands the level over.
        EXPECT_TRUE(PostMessage(m_Main->Handle(), WM_ALARM_SOUND, static_cast<WPARAM>(c.Level), 0));
        // PostMessage only queues the message, so the event loop has to run before a play can show
        // up.
        ASSERT_TRUE(PumpUntil([&] { return !Started().empty(); }, 5000));
        EXPECT_EQ(Started(), (std::vector<QString>{QString::fromLatin1(c.File)}));
        EXPECT_EQ(m_Main->Annunciator()->Level(), c.Level);
        EXPECT_FALSE(m_Main->TimerAlarmSpan->isActive()) << "the pause starts at the end of the file";
        ASSERT_TRUE(WaitEnd());
        // Playing() may turn false before the window has handled the end of the file, so the timer
        // gets a wait of its own.
        ASSERT_TRUE(PumpUntil([&] { return m_Main->TimerAlarmSpan->isActive(); }, 2000));
        EXPECT_EQ(m_Main->TimerAlarmSpan->interval(), c.RepeatMs);
        // The timer's handler is called directly, which spares the test a real wait of up to 25
        // seconds.
        m_Main->TimerAlarmSpanTimer();
        EXPECT_EQ(Started().size(), 2u);
        EXPECT_EQ(Started().back(), QString::fromLatin1(c.File));
        // The repeat has just started, so the timer must rest again until this play has ended too.
        EXPECT_FALSE(m_Main->TimerAlarmSpan->isActive());
    }
}

TEST_F(AlarmSound, ZeroDuringAPendingRepeatStopsForGood) {
    Make();
    // Shortened so that a repeat which wrongly survived would fall due well within the 800 ms
    // waited below.
    m_Main->Annunciator()->RepeatMs = {300, 300, 300};
    m_Main->PlayAlarmSound(1);
    ASSERT_TRUE(WaitEnd());
    ASSERT_TRUE(PumpUntil([&] { return m_Main->TimerAlarmSpan->isActive(); }, 2000));
    m_Main->PlayAlarmSound(0);
    EXPECT_FALSE(m_Main->TimerAlarmSpan->isActive());
    // The condition is never true, so this runs the event loop for the full 800 ms, more than
    // twice the pause, and gives a leftover timer time to fire.
    PumpUntil([] { return false; }, 800);
    EXPECT_EQ(Started().size(), 1u);
    EXPECT_EQ(m_Main->Annunciator()->Level(), 0);
    // A level stops the sound that plays.
    m_Main->PlayAlarmSound(2);
    m_Main->PlayAlarmSound(0);
    EXPECT_FALSE(m_Player->Playing());
}

TEST_F(AlarmSound, PauseCountsDownFrom120AndEndsAtThe121stTick) {
    Make();
    m_Main->PlayAlarmSound(3);
    Action("actAlarmPause")->trigger();
    EXPECT_FALSE(m_Player->Playing());
    EXPECT_EQ(Label1(), QStringLiteral("120秒"));
    EXPECT_EQ(m_Main->Label2->text(), QStringLiteral("120秒"));
    EXPECT_TRUE(PanelsShown());
    EXPECT_TRUE(m_Main->TimerAlarmPause->isActive());
    EXPECT_TRUE(Processor()->Mute());
    EXPECT_FALSE(Action("actAlarmMute")->isEnabled());
    EXPECT_EQ(Action("actAlarmPause")->text(), QStringLiteral("取消暂停"));
    // The ticks are direct calls and no event loop runs between them, so the real timer cannot add
    // one. Tick 1 shows 119 and tick 120 shows 0 with the pause still on.
    for (int tick = 1; tick <= 120; ++tick) {
        m_Main->TimerAlarmPauseTimer();
        ASSERT_EQ(Label1(), QString::number(120 - tick) + QStringLiteral("秒"));
    }
    EXPECT_TRUE(m_Main->TimerAlarmPause->isActive());
    // The count already stands at 0, so this tick ends the pause: the timer stops, the processor's
    // mute is lifted and the panels go.
    m_Main->TimerAlarmPauseTimer();
    EXPECT_FALSE(m_Main->TimerAlarmPause->isActive());
    EXPECT_TRUE(Action("actAlarmMute")->isEnabled());
    EXPECT_FALSE(Processor()->Mute());
    EXPECT_FALSE(PanelsShown());
    EXPECT_EQ(Action("actAlarmPause")->text(), QStringLiteral("暂停报警音"));
}

TEST_F(AlarmSound, ACancelledPauseEndsAtTheNextTick) {
    Make();
    Action("actAlarmPause")->trigger();
    EXPECT_EQ(EntryPicture("actAlarmPause"), ListPicture(49));
    EXPECT_EQ(StatusPicture(), ListPicture(49));
    // 120 less 30 ticks leaves the 90 seconds expected below.
    for (int tick = 1; tick <= 30; ++tick) m_Main->TimerAlarmPauseTimer();
    EXPECT_EQ(Label1(), QStringLiteral("90秒"));
    // The second trigger cancels in two steps. The mute action and the menu picture change at
    // once, while the timer runs on and its next tick lifts the processor's mute and hides the
    // panels.
    Action("actAlarmPause")->trigger();
    EXPECT_TRUE(Action("actAlarmMute")->isEnabled()) << "the mute action at once";
    EXPECT_EQ(EntryPicture("actAlarmPause"), ListPicture(50));
    EXPECT_TRUE(m_Main->TimerAlarmPause->isActive());
    m_Main->TimerAlarmPauseTimer();
    EXPECT_FALSE(m_Main->TimerAlarmPause->isActive());
    EXPECT_FALSE(Processor()->Mute());
    EXPECT_FALSE(PanelsShown());
}

TEST_F(AlarmSound, MuteDisablesThePauseAndALevelWhileMutedPlaysAndEndsTheMute) {
    Make();
    m_Main->PlayAlarmSound(2);
    Action("actAlarmMute")->trigger();
    EXPECT_FALSE(m_Player->Playing());
    EXPECT_FALSE(Action("actAlarmPause")->isEnabled());
    EXPECT_TRUE(Processor()->Mute());
    EXPECT_EQ(Label1(), QStringLiteral("报警音(关)"));
    EXPECT_TRUE(PanelsShown());
    EXPECT_EQ(Action("actAlarmMute")->text(), QStringLiteral("报警开启"));
    EXPECT_EQ(EntryPicture("actAlarmMute"), ListPicture(4));
    EXPECT_EQ(StatusPicture(), ListPicture(4));
    SaveClientScreenshot(*m_Main->PanelWarnStatus, QStringLiteral("alarm-muted-status"));
    Action("actAlarmMute")->trigger();
    EXPECT_TRUE(Action("actAlarmPause")->isEnabled());
    EXPECT_FALSE(Processor()->Mute());
    EXPECT_FALSE(PanelsShown());
    EXPECT_EQ(Action("actAlarmMute")->text(), QStringLiteral("报警静音"));
    EXPECT_EQ(EntryPicture("actAlarmMute"), ListPicture(92));

    // The processor's mute was cleared by the end of an offline period; a level arrives.
    Action("actAlarmMute")->trigger();
    // Only the processor's side is cleared; the action still stands at muted. The two now
    // disagree, and the level that arrives next has to bring the action back as well.
    Processor()->SetMute(false);
    m_Player->ClearEvents();
    m_Main->PlayAlarmSound(3);
    EXPECT_EQ(Started(), (std::vector<QString>{QStringLiteral("fileh.wav")}));
    // The action keeps its state in the Tag property: 1 while muted, 0 otherwise.
    EXPECT_EQ(Action("actAlarmMute")->property("Tag").toInt(), 0);
    EXPECT_TRUE(Action("actAlarmPause")->isEnabled());
    EXPECT_FALSE(PanelsShown());
    // A level during a pause cancels it.
    Action("actAlarmPause")->trigger();
    // Works like a cancel by hand: the mute action is free at once, and the pause timer stops at
    // the tick that follows.
    m_Main->PlayAlarmSound(1);
    EXPECT_TRUE(Action("actAlarmMute")->isEnabled());
    m_Main->TimerAlarmPauseTimer();
    EXPECT_FALSE(m_Main->TimerAlarmPause->isActive());
}

TEST_F(AlarmSound, TheTestPlaysTheLowSoundAndTheRepeatTheLevelsOwn) {
    Make();
    m_Main->PlayAlarmSound(3);
    // The test sound interrupts the playing level without replacing it. Level 3 remains set, so
    // the pause after filel.wav is level 3's 13500 ms and the next play is fileh.wav again.
    Action("actAlarmTest")->trigger();
    EXPECT_EQ(Started(), (std::vector<QString>{QStringLiteral("fileh.wav"), QStringLiteral("filel.wav")}));
    EXPECT_EQ(m_Main->Annunciator()->Level(), 3);
    ASSERT_TRUE(WaitEnd());
    ASSERT_TRUE(PumpUntil([&] { return m_Main->TimerAlarmSpan->isActive(); }, 2000));
    EXPECT_EQ(m_Main->TimerAlarmSpan->interval(), 13500);
    m_Main->TimerAlarmSpanTimer();
    EXPECT_EQ(Started().back(), QStringLiteral("fileh.wav"));
}

TEST_F(AlarmSound, AMissingFilePlaysNothingAndKeepsTheLevel) {
    Make();
    const QString file = ClientFilePath(QStringLiteral("Wave/filem.wav"));
    const QString aside = file + QStringLiteral(".aside");
    ASSERT_TRUE(QFile::rename(file, aside));
    // Muted first to show that the mute ends with a sound that really starts, not with the mere
    // arrival of a level.
    Action("actAlarmMute")->trigger();
    m_Main->PlayAlarmSound(2);
    // Brought back before the checks, so the file is in place for later tests whatever the checks
    // find.
    QFile::rename(aside, file);
    EXPECT_TRUE(Started().empty());
    EXPECT_EQ(m_Main->Annunciator()->Level(), 2);
    EXPECT_EQ(Action("actAlarmMute")->property("Tag").toInt(), 1) << "the mute is not touched";
    EXPECT_FALSE(m_Main->TimerAlarmSpan->isActive());
}

namespace {

// The ERROR lines of the log after the first `from` characters.
int ErrorLinesSince(qsizetype from) {
    // The caller passes the log's length from before its action, so older lines are left out. A
    // line counts once, and only if it holds both texts.
    int n = 0;
    for (const QString& line : ClientLogText().mid(from).split(QLatin1Char('\n')))
        n += line.contains(QStringLiteral("ERROR")) &&
             line.contains(QStringLiteral("alarm sounds unavailable"));
    return n;
}

// A file put aside or spoiled for the span of a case, then brought back.
class TSoundFileFault {
public:
    enum class TKind { Missing, Unreadable };
    // The content is read before the file is touched, because Restore writes it back from memory.
    // If the file cannot be read, m_Bytes stays empty and Restore leaves the disk alone.
    TSoundFileFault(const char* name, TKind kind)
        : m_File(ClientFilePath(QStringLiteral("Wave/") + QString::fromLatin1(name))) {
        QFile file(m_File);
        if (file.open(QIODevice::ReadOnly)) m_Bytes = file.readAll();
        file.close();
        if (kind == TKind::Missing) {
            QFile::remove(m_File);
        } else if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            // Not a wave file: the tests may run as root, whom no file mode stops.
            file.write("no RIFF header here");
        }
    }
    // Brings the file back also when a failed ASSERT leaves the test early.
    ~TSoundFileFault() { Restore(); }
    void Restore() {
        // Empty after the first restore, so the destructor does nothing once a test has called
        // Restore itself.
        if (m_Bytes.isEmpty()) return;
        QFile file(m_File);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(m_Bytes);
        m_Bytes.clear();
    }

private:
    QString m_File;
    QByteArray m_Bytes;
};

}  // namespace

TEST_F(AlarmSound, AnAlarmSystemThatCannotSoundSaysSoUntilTheCauseGoes) {
    Make();
    EXPECT_TRUE(m_Main->AlarmSoundNotice()->isHidden()) << "all well: no notice";
    // This window goes before the first fault is set up, so each case starts a new one that meets
    // its fault from the beginning.
    m_Main.reset();
    const struct {
        const char* Name;
        const char* File;  // null: no output device
        TSoundFileFault::TKind Kind;
        // 0 stands for the case without an output device, where no single level is tried.
        int Level;  // whose play fails
        const char* Shown;
    } cases[] = {
        {"sound file missing", "filem.wav", TSoundFileFault::TKind::Missing, 2, "filem.wav"},
        {"file unreadable", "fileh.wav", TSoundFileFault::TKind::Unreadable, 3, "fileh.wav"},
        {"no output device", nullptr, TSoundFileFault::TKind::Missing, 0, "无音频输出设备"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TMessageBoxRecorder boxes;
        const qsizetype logged = ClientLogText().size();
        // Stays null in the case without a device, and that tells the restoring step below which
        // cause to remove.
        std::unique_ptr<TSoundFileFault> fault;
        if (c.File)
            fault = std::make_unique<TSoundFileFault>(c.File, c.Kind);
        else
            SetAlarmOutputProbe([] { return false; });
        Make();
        QLabel* notice = m_Main->AlarmSoundNotice();
        EXPECT_FALSE(notice->isHidden()) << "told at start";
        EXPECT_TRUE(notice->text().startsWith(QStringLiteral("报警声音不可用：")))
            << notice->text().toStdString();
        EXPECT_TRUE(notice->text().contains(QString::fromUtf8(c.Shown))) << notice->text().toStdString();
        if (c.Level > 0) {
            // The failure comes back as the return value, and the empty list of plays confirms
            // that nothing was started in its place.
            EXPECT_FALSE(m_Main->Annunciator()->SoundLevel(c.Level))
                << "the level does not count as sounding";
            EXPECT_TRUE(Started().empty());
        }
        // The alarm test reports the fault instead of passing as well.
        Action("actAlarmTest")->trigger();
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].Text, notice->text());
        EXPECT_FALSE(notice->isHidden()) << "the notice stays";
        // The start, the tried level and the alarm test all met the same fault, yet it is logged
        // once.
        EXPECT_EQ(ErrorLinesSince(logged), 1) << "one ERROR for the cause";
        // The address difference is the index of the case, so the pictures end in 0, 1 and 2 and
        // do not overwrite each other.
        SaveClientScreenshot(*notice, QStringLiteral("alarm-sound-unavailable-%1").arg(&c - cases));
        // The cause goes: so does the notice.
        if (fault)
            fault->Restore();
        else
            SetAlarmOutputProbe([] { return true; });
        // Nothing tells the window that the cause is gone; it has to notice by itself while the
        // event loop runs, within 15 seconds.
        EXPECT_TRUE(PumpUntil([&] { return notice->isHidden(); }, 15000));
        EXPECT_EQ(ErrorLinesSince(logged), 1);
        if (c.Level > 0) EXPECT_TRUE(m_Main->Annunciator()->SoundLevel(c.Level));
        // Gone before the next round sets its fault, so the old window cannot log or report it.
        m_Main.reset();
    }
}

// The mixer is set before Make because the floor is applied while the window starts. A mute is
// lifted and set to 0.2 even if the level was 0.5, and 0.196 is rounded to 20 percent and so left
// alone.
TEST_F(AlarmSound, TheVolumeFloorRaisesALowOrMutedVolumeAtStartWithOneBox) {
    const struct {
        const char* Name;
        float Scalar;
        bool Muted;
        float After;
        int Boxes;
    } cases[] = {{"10 %", 0.10f, false, 0.2f, 1}, {"muted at 50 %", 0.5f, true, 0.2f, 1},
                 {"19.6 % counts 20", 0.196f, false, 0.196f, 0}, {"50 %", 0.5f, false, 0.5f, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TMessageBoxRecorder boxes;
        m_Mixer->Scalar = c.Scalar;
        m_Mixer->Muted = c.Muted;
        Make();
        EXPECT_FLOAT_EQ(m_Mixer->Scalar, c.After);
        EXPECT_FALSE(m_Mixer->Muted);
        EXPECT_EQ(VolumeBoxes(boxes), c.Boxes);
        m_Main.reset();
    }
}

TEST_F(AlarmSound, AChangeWhileRunningIsRaisedWithoutABoxUntilTheFirstMute) {
    TMessageBoxRecorder boxes;
    Make();
    // The fixture's mixer starts at 0.5 and unmuted, so the start has nothing to raise.
    ASSERT_EQ(VolumeBoxes(boxes), 0);
    ChangeFromAnotherThread(m_Mixer, 0.05f, false);
    EXPECT_TRUE(PumpUntil([&] { return m_Mixer->Scalar == 0.2f; }, 10000)) << "1025 from the mixer's thread";
    ChangeFromAnotherThread(m_Mixer, 0.6f, true);
    // Unmuting lowers the level here: the mixer stood at 0.6 and ends at 0.2, the same value a low
    // volume is raised to.
    EXPECT_TRUE(PumpUntil([&] { return !m_Mixer->Muted && m_Mixer->Scalar == 0.2f; }, 10000));
    EXPECT_EQ(VolumeBoxes(boxes), 0);
    // From the first mute on the floor is no longer applied.
    Action("actAlarmMute")->trigger();
    ChangeFromAnotherThread(m_Mixer, 0.05f, false);
    // An absent correction cannot be waited for, so the event loop runs for a fixed 300 ms in
    // which it would have come.
    PumpUntil([] { return false; }, 300);
    EXPECT_FLOAT_EQ(m_Mixer->Scalar, 0.05f);
    EXPECT_FALSE(m_Main->AudioVolume()->Watching());
}

TEST_F(AlarmSound, WithoutAMixerTheStartGoesOn) {
    // ALSA's own opener, on a mixer that is not there.
    SetMasterVolumeFactory([] { return OpenAlsaMasterVolume("kv-no-such-mixer"); });
    TMessageBoxRecorder boxes;
    const qsizetype logged = ClientLogText().size();
    Make();
    int infoLines = 0;
    for (const QString& line : ClientLogText().mid(logged).split(QLatin1Char('\n')))
        infoLines += line.contains(QStringLiteral("INFO:")) &&
                     (line.contains(QStringLiteral("mixer"), Qt::CaseInsensitive) ||
                      line.contains(QStringLiteral("volume"), Qt::CaseInsensitive));
    EXPECT_EQ(infoLines, 1) << "one line tells that there is no mixer";
    ASSERT_NE(m_Main->AudioVolume(), nullptr);
    EXPECT_FALSE(m_Main->AudioVolume()->HasEndpoint());
    // Without an endpoint the volume reads as 100 percent, which lies above the floor, in keeping
    // with the absence of a box below.
    EXPECT_EQ(m_Main->AudioVolume()->GetVolumePercent(), 100);
    // This call and the next have no result to check; they must simply return when there is no
    // endpoint.
    m_Main->AudioVolume()->SetVolumeLevel(0.2f);
    m_Main->AudioVolume()->StopWatching();
    EXPECT_TRUE(boxes.Boxes().empty());
    // The mute still works without one.
    Action("actAlarmMute")->trigger();
    EXPECT_TRUE(Processor()->Mute());
}

// ---- the offline alarm window ----

namespace {

// Starts nothing; notes whether the client's lock was free when asked.
class TRecordingStarter : public ICommandRunner {
public:
    explicit TRecordingStarter(std::string folder) : m_Folder(std::move(folder)) {}
    TCommandResult Run(const TCommand&) override { return {}; }
    TCommandResult StartDetached(const TCommand& command) override {
        Started.push_back(command);
        // Tries to take the same lock file at the moment of the start. It is held only if the
        // client has let go of it by then, which records the order of the two steps. The probe is
        // local and ends with this call.
        TSingleInstance probe(m_Folder, "KorvanClient.lock");
        LockFreeAtStart = probe.Held();
        TCommandResult result;
        // Reports success, so the caller goes on as after a real start.
        result.Started = true;
        return result;
    }
    std::vector<TCommand> Started;
    bool LockFreeAtStart = false;

private:
    std::string m_Folder;
};

}  // namespace

TEST(OffLineAlarm, LoopsTheHighSoundWithoutPauseUntilTheWindowGoes) {
    // This record is shared by all players and outlives them. It is cleared first so that the
    // counts below belong to this window alone.
    TNullAlarmPlayer::ClearAllEvents();
    auto owned = std::make_unique<TFrmOffLineAlarm>();
    TFrmOffLineAlarm& window = *owned;
    window.show();
    auto* player = dynamic_cast<TNullAlarmPlayer*>(window.Player());
    ASSERT_NE(player, nullptr);
    // The player loops the file itself; nothing restarts it from an end notice.
    EXPECT_TRUE(player->Looping());
    auto count = [](TNullAlarmPlayer::TKind kind) {
        int n = 0;
        for (const auto& e : TNullAlarmPlayer::AllEvents()) n += e.Kind == kind;
        return n;
    };
    // Three starts mean that two passes have ended, which is enough to look at the gap between an
    // end and the next start.
    ASSERT_TRUE(PumpUntil([&] { return count(TNullAlarmPlayer::TKind::Start) >= 3; }, 10000));
    const auto events = player->Events();
    EXPECT_EQ(QFileInfo(events[0].File).fileName(), QStringLiteral("fileh.wav"));
    // An assertion, because the gap is measured from this event and means nothing if it is of
    // another kind.
    ASSERT_EQ(events[1].Kind, TNullAlarmPlayer::TKind::End);
    EXPECT_EQ(events[2].Kind, TNullAlarmPlayer::TKind::Start);
    EXPECT_LE(events[2].Ms - events[1].Ms, 50) << "no pause between the plays";
    EXPECT_EQ(window.size(), QSize(381, 234));
    EXPECT_TRUE(window.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(window.Button1->text(), QStringLiteral("重启系统"));
    // The close button's two pictures under the mouse and off it.
    QEnterEvent enter(QPointF(20, 10), QPointF(20, 10), QPointF(20, 10));
    // The events are sent straight to the widget, so the pictures do not depend on where a real
    // mouse pointer is.
    QCoreApplication::sendEvent(window.imgClose, &enter);
    EXPECT_EQ(Pixels(window.imgClose->pixmap()), ShippedPicture(QStringLiteral("closeEnter.png")));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(window.imgClose, &leave);
    EXPECT_EQ(Pixels(window.imgClose->pixmap()), ShippedPicture(QStringLiteral("closeLeave.png")));
    SaveClientScreenshot(window, QStringLiteral("offline-alarm"));
    owned.reset();
    // Counted in the shared record, because the window's player is gone with it.
    EXPECT_EQ(count(TNullAlarmPlayer::TKind::Stop), 1);
    const int starts = count(TNullAlarmPlayer::TKind::Start);
    // Runs the event loop for 1.5 seconds, so that a loop still alive would add a start.
    PumpUntil([] { return false; }, 1500);
    EXPECT_EQ(count(TNullAlarmPlayer::TKind::Start), starts) << "quiet once the window is gone";
}

TEST(NullAlarmPlayer, ALoopedPlayPassesWithoutEndNoticesUntilStopped) {
    TNullAlarmPlayer player;
    ASSERT_TRUE(player.Load(QStringLiteral(KV_SOURCE_DIR "/resources/Wave/fileh.wav")));
    int finished = 0;
    player.SetOnFinished([&] { ++finished; });
    player.PlayLooped();
    auto count = [&](TNullAlarmPlayer::TKind kind) {
        int n = 0;
        for (const auto& e : player.Events()) n += e.Kind == kind;
        return n;
    };
    ASSERT_TRUE(PumpUntil([&] { return count(TNullAlarmPlayer::TKind::Start) >= 3; }, 10000));
    EXPECT_TRUE(player.Playing());
    // Passes of a loop give no end notice although they are recorded as events; otherwise a
    // listener that restarts the sound would do so on top of the loop.
    EXPECT_EQ(finished, 0);
    player.Stop();
    EXPECT_FALSE(player.Playing());
    // Stop also ends the looping, so the plain play below runs through once.
    EXPECT_FALSE(player.Looping());
    // A plain play after the loop ends once, with its notice.
    player.Play();
    ASSERT_TRUE(PumpUntil([&] { return finished == 1; }, 10000));
    EXPECT_FALSE(player.Playing());
}

TEST(OffLineAlarm, RestartFreesTheLockThenStartsTheProgramsOwnFile) {
    QTemporaryDir folder;
    // Plays the part of the running client, which holds the lock until the restart releases it.
    auto lock = std::make_unique<TSingleInstance>(folder.path().toStdString(), "KorvanClient.lock");
    ASSERT_TRUE(lock->Held());
    TRecordingStarter starter(folder.path().toStdString());
    bool quit = false;
    // The three steps handed over are to release the lock, start the program and quit. The release
    // must come before the start, or the new process would find the lock still taken.
    TFrmOffLineAlarm::SetRestart({[&] { lock->Release(); }, &starter, [&] { quit = true; }});
    {
        TFrmOffLineAlarm window;
        QTest::mouseClick(window.Button1, Qt::LeftButton);
    }
    // The steps are kept statically and refer to this test's own variables, so they are cleared
    // before those go out of scope.
    TFrmOffLineAlarm::SetRestart({});
    ASSERT_EQ(starter.Started.size(), 1u);
    EXPECT_EQ(starter.Started[0].Program, QCoreApplication::applicationFilePath().toStdString());
    EXPECT_TRUE(starter.Started[0].Arguments.empty());
    // Noted inside StartDetached, so it proves that the lock was free at that moment and not
    // merely at the end.
    EXPECT_TRUE(starter.LockFreeAtStart);
    EXPECT_TRUE(quit);
}
