// The main window's alarm side: the controls of the annunciator (the alarm
// sound of the level the alarm processor hands over, its repeat, the user's
// pause and mute with their status panels, the alarm test, the start sound
// and the master-volume floor), the notice that the alarms cannot sound, and
// the offline alarm window the processor asks for.
#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenuBar>
#include <QPixmap>
#include <QTimer>
#include <QVBoxLayout>
#include <exception>

#include "uAlarmAnnunciator.h"
#include "uAlarmPlayer.h"
#include "uAudioVolumeControl.h"
#include "uClientConfig.h"
#include "uClientFolder.h"
#include "uFrmClientMain.h"
#include "uFrmOffLineAlarm.h"
#include "uLog.h"
#include "uMasterVolume.h"
#include "uMessageNumbers.h"
#include "uSpeakThread.h"
#include "uWarnProcessor.h"

namespace {

// These are the file numbers that AlarmMenuPicture puts into the picture name. They are also
// stored in the "ImageIndex" property of the actions, from which RefreshAlarmStatus takes the
// picture of the status panels.
constexpr int kPausePictureRunning = 49;
constexpr int kPausePictureCancel = 50;
constexpr int kMutePictureOn = 4;
constexpr int kMutePictureOff = 92;

// A picture of the menu's picture list: Images/ImageListMenu_<index>.png.
QPixmap AlarmMenuPicture(int index) {
    // Index 49 gives Images/ImageListMenu_49.png. A missing file gives a null pixmap, which the
    // callers test for so that the old picture stays instead of going blank.
    const QString path = ClientFilePath(QStringLiteral("Images/ImageListMenu_%1.png").arg(index));
    return QFileInfo::exists(path) ? QPixmap(path) : QPixmap();
}

// A "Tag" that was never set reads as 0, because an invalid QVariant converts to 0; for the mute
// action that means not muted.
int AlarmTag(const QObject* object) {
    return object->property("Tag").toInt();
}

}  // namespace

// Needs the action lists of BindCommands, since Action() returns null for an unknown name and its
// result is used unchecked here. Both side panels must already have a QVBoxLayout, because the
// layout casts are not checked.
void TFrmClientMain::BuildAlarmControls() {
    // Builds one status panel. The image and label pointers are passed by reference, so the call
    // fills the window's members; both sides need the same set, as every status change is written
    // to both.
    auto status = [](QWidget* side, const char* name, QLabel*& image, const char* imageName, QLabel*& label,
                     const char* labelName) {
        auto* panel = new QWidget(side);
        panel->setObjectName(QString::fromLatin1(name));
        auto* row = new QHBoxLayout(panel);
        row->setContentsMargins(4, 2, 4, 2);
        image = new QLabel(panel);
        image->setObjectName(QString::fromLatin1(imageName));
        image->setFixedSize(48, 48);
        image->setScaledContents(true);
        label = new QLabel(panel);
        label->setObjectName(QString::fromLatin1(labelName));
        row->addWidget(image);
        row->addWidget(label, 1);
        static_cast<QVBoxLayout*>(side->layout())->addWidget(panel);
        panel->hide();
        return panel;
    };
    PanelWarnStatus = status(PanelBed, "PanelWarnStatus", Image1, "Image1", Label1, "Label1");
    PanelWarnStatus1 = status(PanelAnalgesia, "PanelWarnStatus1", Image2, "Image2", Label2, "Label2");
    // Above the pages, where nobody misses it; shown only while the alarms cannot sound.
    m_AlarmSoundNotice = new QLabel(this);
    m_AlarmSoundNotice->setObjectName(QStringLiteral("LabelAlarmSound"));
    m_AlarmSoundNotice->setStyleSheet(
        QStringLiteral("QLabel { background: #d00000; color: white; font-weight: bold; padding: 6px; }"));
    m_AlarmSoundNotice->setWordWrap(true);
    m_AlarmSoundNotice->hide();
    static_cast<QVBoxLayout*>(layout())->insertWidget(0, m_AlarmSoundNotice);

    m_Annunciator = new TAlarmAnnunciator(ClientFilePath(QStringLiteral("Wave")), MakeAlarmPlayer(), this);
    // These two members only point to the annunciator's own timers; the ticks are handled there
    // and come back as the signals connected below.
    TimerAlarmPause = m_Annunciator->PauseTimer();
    TimerAlarmSpan = m_Annunciator->RepeatTimer();
    Action("actAlarmMute")->setProperty("Tag", 0);
    connect(m_Annunciator, &TAlarmAnnunciator::LevelStarted, this, &TFrmClientMain::EndUserSilence);
    connect(m_Annunciator, &TAlarmAnnunciator::PauseCounted, this, &TFrmClientMain::ShowPauseLeft);
    connect(m_Annunciator, &TAlarmAnnunciator::PauseEnded, this, &TFrmClientMain::EndPause);
    connect(m_Annunciator, &TAlarmAnnunciator::SoundAvailabilityChanged, this,
            &TFrmClientMain::ShowAlarmSoundState);
    connect(Action("actAlarmPause"), &QAction::triggered, this, &TFrmClientMain::actAlarmPauseExecute);
    connect(Action("actAlarmMute"), &QAction::triggered, this, &TFrmClientMain::actAlarmMuteExecute);
    connect(Action("actAlarmTest"), &QAction::triggered, this, &TFrmClientMain::actAlarmTestExecute);
}

IAlarmPlayer* TFrmClientMain::AlarmPlayer() const {
    return m_Annunciator->Player();
}

TAudioVolumeControl* TFrmClientMain::AudioVolume() const {
    return m_Annunciator->Volume();
}

IAlarmSound* TFrmClientMain::OwnerAlarmSound() {
    return m_Annunciator;
}

// Joins the causes into one line, or returns an empty string when there are none. A cause without
// a file stands for a missing output device. One such cause plus one file gives the prefix, the
// device text, "；" and the file's path.
QString TFrmClientMain::AlarmSoundProblem() {
    QStringList causes;
    for (const TAlarmSoundCause& cause : m_Annunciator->Causes())
        causes << (cause.File.isEmpty()
                       ? GetText(QStringLiteral("AlarmSoundNoOutput"), QStringLiteral("无音频输出设备"))
                       : QDir::toNativeSeparators(cause.File));
    if (causes.isEmpty()) return {};
    return GetText(QStringLiteral("AlarmSoundUnavailable"), QStringLiteral("报警声音不可用：")) +
           causes.join(QStringLiteral("；"));
}

// The text doubles as the state: an empty problem hides the notice, so no separate flag can
// disagree with it.
void TFrmClientMain::ShowAlarmSoundState() {
    const QString problem = AlarmSoundProblem();
    m_AlarmSoundNotice->setText(problem);
    m_AlarmSoundNotice->setVisible(!problem.isEmpty());
}

void TFrmClientMain::CheckAlarmSoundsAtStart() {
    // After the language pass, which sets every named label's text.
    m_Annunciator->CheckSounds();
}

void TFrmClientMain::AlarmVolumeFloor() {
    m_Annunciator->AttachVolume(Handle(), MakeMasterVolume());
    try {
        // The user is told only when the floor really changed the volume, which the return value
        // reports.
        if (m_Annunciator->ApplyVolumeFloor())
            ShowInfo(GetText(QStringLiteral("ChangeVolumeTo20"), QStringLiteral("音量太小，修改音量为20%")));
    } catch (const std::exception& e) {
        // The start goes on to the login; the floor is tried again on the next change.
        KV_LOG_ERROR("TFrmClientMain::FormCreate", "master volume: %s", e.what());
    }
}

// Without a dispatcher or its processor nothing is connected and nothing tries again, so this has
// to run once the processor exists.
void TFrmClientMain::WatchOfflineAlarm() {
    if (TWarnProcessor* processor = Dispatcher() ? Dispatcher()->WarnProcessor() : nullptr)
        connect(processor, &TWarnProcessor::OfflineChanged, this, &TFrmClientMain::ShowOfflineAlarm);
}

void TFrmClientMain::ShowOfflineAlarm(bool offline) {
    if (!offline) {
        // Closed by the user or not: it goes with the silence.
        if (m_OfflineWindow) m_OfflineWindow->close();
        m_OfflineWindow.reset();
        return;
    }
    // A window the user has closed still counts here, because the pointer is reset only when the
    // offline state ends. Repeated offline reports therefore neither stack windows nor bring a
    // closed one back.
    if (m_OfflineWindow) return;
    // Created without a parent, so the unique_ptr is its only owner.
    m_OfflineWindow = std::make_unique<TFrmOffLineAlarm>(nullptr);
    m_OfflineWindow->show();
}

void TFrmClientMain::PlayStartSound() {
    m_Annunciator->PlayStartSound();
}

void TFrmClientMain::CheckVolume() {
    m_Annunciator->CheckVolume();
}

// The speech thread is created on first use and stays owned by this window; callers get a plain
// pointer. Rate, voice and volume are read from the configuration at that moment only, and without
// a configuration the thread keeps its own defaults.
ISpeechQueue* TFrmClientMain::OwnerSpeech() {
    if (!m_SpeakThread) {
        m_SpeakThread = std::make_unique<TSpeakThread>();
        if (m_ClientConfig) {
            m_SpeakThread->SetRate(m_ClientConfig->SpeakRate);
            m_SpeakThread->SetVoiceByName(m_ClientConfig->TokenID);
            m_SpeakThread->SetVolume(m_ClientConfig->SpeakVolume);
        }
    }
    return m_SpeakThread.get();
}

void TFrmClientMain::PlayAlarmSound(int level) {
    m_Annunciator->SoundLevel(level);
}

// Runs when the annunciator reports LevelStarted and undoes a mute or pause by calling the same
// toggles the user does. Each toggle ends in RefreshAlarmStatus, which hides both panels once the
// silence is over, so the later checks find them hidden and do not toggle back.
void TFrmClientMain::EndUserSilence() {
    if (AlarmTag(Action("actAlarmMute")) == 1) actAlarmMuteExecute();
    if (!PanelWarnStatus->isHidden()) actAlarmPauseExecute();
    if (!PanelWarnStatus1->isHidden()) actAlarmPauseExecute();
}

void TFrmClientMain::MediaPlayer1Notify() {
    m_Annunciator->PlayFinished();
}

void TFrmClientMain::TimerAlarmSpanTimer() {
    m_Annunciator->RepeatTick();
}

void TFrmClientMain::SetEntryPicture(const char* action, int index) {
    for (auto [bar, side] : {std::pair{ActionMainMenuBar1, PanelBed}, std::pair{ActionMainMenuBar3, PanelAnalgesia}}) {
        // isHidden() tells whether the side itself was hidden, whatever its parents do. Entries of
        // a hidden side keep their picture.
        if (side->isHidden()) continue;
        const QString entry = MenuEntryName(bar->objectName(), QString::fromLatin1(action));
        // The name must be built by the same MenuEntryName that AddEntry used. The search is
        // recursive, so entries in submenus are found too.
        for (QAction* item : bar->findChildren<QAction*>(entry)) {
            item->setProperty("ImageIndex", index);
            const QPixmap picture = AlarmMenuPicture(index);
            if (!picture.isNull()) item->setIcon(QIcon(picture));
        }
    }
}

// One command both starts and cancels the pause; the annunciator's state decides which. Pause and
// mute exclude each other by disabling each other's action, and RefreshAlarmStatus reads the state
// from exactly that.
void TFrmClientMain::actAlarmPauseExecute() {
    QAction* mute = Action("actAlarmMute");
    TWarnProcessor* processor = Dispatcher() ? Dispatcher()->WarnProcessor() : nullptr;
    if (m_Annunciator->Pausing()) {
        // Its next tick ends the pause.
        m_Annunciator->CancelPause();
        // Only the controls go back at once. The processor is released in EndPause, when the
        // annunciator signals the end.
        mute->setEnabled(true);
        SetEntryPicture("actAlarmPause", kPausePictureCancel);
    } else {
        m_Annunciator->StartPause();
        const QString text = QString::number(TAlarmAnnunciator::kPauseSeconds) +
                             GetText(QStringLiteral("Second"), QStringLiteral("秒"));
        Label1->setText(text);
        Label2->setText(text);
        if (processor) processor->SetMute(true);
        mute->setEnabled(false);
        SetEntryPicture("actAlarmPause", kPausePictureRunning);
    }
    RefreshAlarmStatus();
}

void TFrmClientMain::TimerAlarmPauseTimer() {
    m_Annunciator->PauseTick();
}

// The countdown goes to both sides' labels, whichever side is showing; with 45 left both read
// "45秒" in the default language.
void TFrmClientMain::ShowPauseLeft(int seconds) {
    const QString text = QString::number(seconds) + GetText(QStringLiteral("Second"), QStringLiteral("秒"));
    Label1->setText(text);
    Label2->setText(text);
    RefreshAlarmStatus();
}

// Puts back what the pause changed: the caption that RefreshAlarmStatus had turned into the cancel
// text, the processor's mute and the mute action. With both actions enabled, the last call hides
// the panels.
void TFrmClientMain::EndPause() {
    QAction* pause = Action("actAlarmPause");
    pause->setText(GetText(QStringLiteral("WarnPause"), QStringLiteral("暂停报警音")));
    pause->setProperty("ImageIndex", kPausePictureRunning);
    if (TWarnProcessor* processor = Dispatcher() ? Dispatcher()->WarnProcessor() : nullptr)
        processor->SetMute(false);
    Action("actAlarmMute")->setEnabled(true);
    RefreshAlarmStatus();
}

void TFrmClientMain::actAlarmMuteExecute() {
    QAction* mute = Action("actAlarmMute");
    QAction* pause = Action("actAlarmPause");
    // A failure of the volume control is only logged, so that the mute itself still takes effect.
    try {
        // From the first use of the mute on, volume changes are no longer corrected.
        m_Annunciator->StopVolumeWatch();
    } catch (const std::exception& e) {
        KV_LOG_WARN("TFrmClientMain::actAlarmMuteExecute", "master volume: %s", e.what());
    }
    if (m_Annunciator->Muted()) {
        m_Annunciator->SetMuted(false);
        mute->setProperty("Tag", 0);
        mute->setProperty("ImageIndex", kMutePictureOff);
        SetEntryPicture("actAlarmMute", kMutePictureOff);
        mute->setText(GetText(QStringLiteral("NeedCloseVoice"), QStringLiteral("报警静音")));
    } else {
        m_Annunciator->SetMuted(true);
        mute->setProperty("Tag", 1);
        mute->setProperty("ImageIndex", kMutePictureOn);
        SetEntryPicture("actAlarmMute", kMutePictureOn);
        mute->setText(GetText(QStringLiteral("NeedOpenVoice"), QStringLiteral("报警开启")));
    }
    // The pause action is enabled exactly when not muted, and the processor gets the opposite.
    // After muting, Muted() is true, the pause is disabled and SetMute(true) is sent.
    pause->setEnabled(!m_Annunciator->Muted());
    if (TWarnProcessor* processor = Dispatcher() ? Dispatcher()->WarnProcessor() : nullptr)
        processor->SetMute(!pause->isEnabled());
    RefreshAlarmStatus();
}

// Derives the panels from the enabled state of the two actions. Both enabled means no silence,
// only the pause enabled means a pause is running, and a disabled pause means muted. Callers must
// set the actions first.
void TFrmClientMain::RefreshAlarmStatus() {
    QAction* pause = Action("actAlarmPause");
    QAction* mute = Action("actAlarmMute");
    if (pause->isEnabled() && mute->isEnabled()) {
        PanelWarnStatus->hide();
        PanelWarnStatus1->hide();
        return;
    }
    QAction* shown = nullptr;
    if (pause->isEnabled()) {
        pause->setText(GetText(QStringLiteral("CanelPause"), QStringLiteral("取消暂停")));
        pause->setProperty("ImageIndex", kPausePictureRunning);
        const QString closed = GetText(QStringLiteral("CloseVoice"), QStringLiteral("报警音(关)"));
        const QString full = GetText(QStringLiteral("120s"), QStringLiteral("120秒"));
        // A label may still hold the "closed" text of an earlier mute. Only that text is replaced,
        // so a running countdown is not overwritten.
        for (QLabel* label : {Label1, Label2})
            if (label->text() == closed) label->setText(full);
        shown = pause;
    } else {
        const QString closed = GetText(QStringLiteral("CloseVoice"), QStringLiteral("报警音(关)"));
        Label1->setText(closed);
        Label2->setText(closed);
        mute->setProperty("ImageIndex", kMutePictureOn);
        shown = mute;
    }
    // The picture comes from the action chosen above: 49 during a pause, 4 while muted. If the
    // file is missing, the labels keep their last picture but still record the index.
    const int index = shown->property("ImageIndex").toInt();
    const QPixmap picture = AlarmMenuPicture(index);
    for (QLabel* image : {Image1, Image2}) {
        image->setProperty("ImageIndex", index);
        if (!picture.isNull()) image->setPixmap(picture);
    }
    PanelWarnStatus->show();
    PanelWarnStatus1->show();
}

// The windows' colour check starts only if the test sound could be played; otherwise the user gets
// the causes that AlarmSoundProblem collects.
void TFrmClientMain::actAlarmTestExecute() {
    if (!m_Annunciator->PlayTest()) {
        // No flash that would tell the ward all is well.
        ShowError(AlarmSoundProblem());
        return;
    }
    if (Dispatcher())
        for (IMonitorWindow* w : Dispatcher()->MonitorWindows()) w->EnableCheckWarnColor();
}
