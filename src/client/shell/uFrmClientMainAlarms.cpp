// The main window's alarm side: the alarm sound of the level the alarm
// processor hands over, its repeat, the user's pause and mute with their
// status panels, the alarm test, the start sound and the master-volume floor.
#include <QAction>
#include <QFileInfo>
#include <QLabel>
#include <QMenuBar>
#include <QPixmap>
#include <QTimer>
#include <QVBoxLayout>
#include <exception>

#include "uAlarmPlayer.h"
#include "uAudioVolumeControl.h"
#include "uClientConfig.h"
#include "uClientFolder.h"
#include "uFrmClientMain.h"
#include "uLog.h"
#include "uMasterVolume.h"
#include "uMessageNumbers.h"
#include "uSpeakThread.h"
#include "uWarnProcessor.h"

namespace {

constexpr int kPausePictureRunning = 49;
constexpr int kPausePictureCancel = 50;
constexpr int kMutePictureOn = 4;
constexpr int kMutePictureOff = 92;
constexpr int kPauseSeconds = 120;
constexpr int kPauseCancelled = 999;

QString AlarmSoundFile(int level) {
    switch (level) {
        case 1:
            return ClientFilePath(QStringLiteral("Wave/filel.wav"));
        case 2:
            return ClientFilePath(QStringLiteral("Wave/filem.wav"));
        case 3:
            return ClientFilePath(QStringLiteral("Wave/fileh.wav"));
        default:
            return {};
    }
}

// A picture of the menu's picture list: Images/ImageListMenu_<index>.png.
QPixmap AlarmMenuPicture(int index) {
    const QString path = ClientFilePath(QStringLiteral("Images/ImageListMenu_%1.png").arg(index));
    return QFileInfo::exists(path) ? QPixmap(path) : QPixmap();
}

int AlarmTag(const QObject* object) {
    return object->property("Tag").toInt();
}

}  // namespace

void TFrmClientMain::BuildAlarmControls() {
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
    TimerAlarmPause->setProperty("Tag", 0);
    Action("actAlarmMute")->setProperty("Tag", 0);
    connect(TimerAlarmSpan, &QTimer::timeout, this, &TFrmClientMain::TimerAlarmSpanTimer);
    connect(TimerAlarmPause, &QTimer::timeout, this, &TFrmClientMain::TimerAlarmPauseTimer);
    connect(Action("actAlarmPause"), &QAction::triggered, this, &TFrmClientMain::actAlarmPauseExecute);
    connect(Action("actAlarmMute"), &QAction::triggered, this, &TFrmClientMain::actAlarmMuteExecute);
    connect(Action("actAlarmTest"), &QAction::triggered, this, &TFrmClientMain::actAlarmTestExecute);
    MediaPlayer1 = MakeAlarmPlayer();
    MediaPlayer1->SetOnFinished([this] { MediaPlayer1Notify(); });
}

void TFrmClientMain::AlarmVolumeFloor() {
    m_AudioVolume = new TAudioVolumeControl(this, Handle(), MakeMasterVolume());
    try {
        if (m_AudioVolume->GetVolumePercent() < 20) {
            m_AudioVolume->SetVolumeLevel(0.2f);
            ShowInfo(GetText(QStringLiteral("ChangeVolumeTo20"), QStringLiteral("音量太小，修改音量为20%")));
        }
    } catch (const std::exception& e) {
        // The start goes on to the login; the floor is tried again on the next change.
        KV_LOG_ERROR("TFrmClientMain::FormCreate", "master volume: %s", e.what());
    }
}

void TFrmClientMain::PlayStartSound() {
    // Tag stays 0: the start sound is not repeated.
    if (MediaPlayer1->Load(AlarmSoundFile(1))) MediaPlayer1->Play();
}

void TFrmClientMain::CheckVolume() {
    try {
        if (m_AudioVolume && m_AudioVolume->GetVolumePercent() < 20) m_AudioVolume->SetVolumeLevel(0.2f);
    } catch (const std::exception& e) {
        KV_LOG_DEBUG("TFrmClientMain::CheckVolume", "%s", e.what());
    }
}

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
    try {
        if (MediaPlayer1->Playing()) MediaPlayer1->Stop();
        TimerAlarmSpan->stop();
        MediaPlayer1Tag = level;
        if (level <= 0) return;
        const QString file = AlarmSoundFile(level);
        const QFileInfo info(file);
        if (file.isEmpty() || !info.exists() || info.isDir() || !MediaPlayer1->Load(file)) {
            KV_LOG_WARN("TFrmClientMain::PlayAlarmSound", "level %d: no sound file %s", level,
                        file.toUtf8().constData());
            return;
        }
        MediaPlayer1->Play();
        // A new level ends the user's mute or pause: the ward hears it.
        if (AlarmTag(Action("actAlarmMute")) == 1) actAlarmMuteExecute();
        if (!PanelWarnStatus->isHidden()) actAlarmPauseExecute();
        if (!PanelWarnStatus1->isHidden()) actAlarmPauseExecute();
    } catch (const std::exception& e) {
        KV_LOG_DEBUG("TFrmClientMain::PlayAlarmSound", "%s", e.what());
    }
}

void TFrmClientMain::MediaPlayer1Notify() {
    if (MediaPlayer1Tag <= 0 || MediaPlayer1Tag > 3) return;
    TimerAlarmSpan->setInterval(AlarmRepeatMs[static_cast<size_t>(MediaPlayer1Tag - 1)]);
    TimerAlarmSpan->start();
}

void TFrmClientMain::TimerAlarmSpanTimer() {
    TimerAlarmSpan->stop();
    // The level's own file: after an alarm test the low sound is still loaded.
    const QString file = AlarmSoundFile(MediaPlayer1Tag);
    if (!file.isEmpty() && MediaPlayer1->Load(file)) MediaPlayer1->Play();
}

void TFrmClientMain::SetEntryPicture(const char* action, int index) {
    for (auto [bar, side] : {std::pair{ActionMainMenuBar1, PanelBed}, std::pair{ActionMainMenuBar3, PanelAnalgesia}}) {
        if (side->isHidden()) continue;
        const QString entry = MenuEntryName(bar->objectName(), QString::fromLatin1(action));
        for (QAction* item : bar->findChildren<QAction*>(entry)) {
            item->setProperty("ImageIndex", index);
            const QPixmap picture = AlarmMenuPicture(index);
            if (!picture.isNull()) item->setIcon(QIcon(picture));
        }
    }
}

void TFrmClientMain::actAlarmPauseExecute() {
    QAction* mute = Action("actAlarmMute");
    TWarnProcessor* processor = Dispatcher() ? Dispatcher()->WarnProcessor() : nullptr;
    if (TimerAlarmPause->isActive()) {
        // Its next tick ends the pause.
        TimerAlarmPause->setProperty("Tag", kPauseCancelled);
        mute->setEnabled(true);
        SetEntryPicture("actAlarmPause", kPausePictureCancel);
    } else {
        if (MediaPlayer1->Playing()) MediaPlayer1->Stop();
        TimerAlarmPause->start();
        const QString text = QString::number(kPauseSeconds) + GetText(QStringLiteral("Second"), QStringLiteral("秒"));
        Label1->setText(text);
        Label2->setText(text);
        if (processor) processor->SetMute(true);
        mute->setEnabled(false);
        SetEntryPicture("actAlarmPause", kPausePictureRunning);
    }
    RefreshAlarmStatus();
}

void TFrmClientMain::TimerAlarmPauseTimer() {
    const int tag = AlarmTag(TimerAlarmPause) + 1;
    TimerAlarmPause->setProperty("Tag", tag);
    if (tag <= kPauseSeconds) {
        const QString text = QString::number(kPauseSeconds - tag) + GetText(QStringLiteral("Second"), QStringLiteral("秒"));
        Label1->setText(text);
        Label2->setText(text);
    } else {
        TimerAlarmPause->setProperty("Tag", 0);
        TimerAlarmPause->stop();
        QAction* pause = Action("actAlarmPause");
        pause->setText(GetText(QStringLiteral("WarnPause"), QStringLiteral("暂停报警音")));
        pause->setProperty("ImageIndex", kPausePictureRunning);
        if (TWarnProcessor* processor = Dispatcher() ? Dispatcher()->WarnProcessor() : nullptr)
            processor->SetMute(false);
        Action("actAlarmMute")->setEnabled(true);
    }
    RefreshAlarmStatus();
}

void TFrmClientMain::actAlarmMuteExecute() {
    QAction* mute = Action("actAlarmMute");
    QAction* pause = Action("actAlarmPause");
    try {
        // From the first use of the mute on, volume changes are no longer corrected.
        if (m_AudioVolume) m_AudioVolume->StopWatching();
    } catch (const std::exception& e) {
        KV_LOG_WARN("TFrmClientMain::actAlarmMuteExecute", "master volume: %s", e.what());
    }
    if (AlarmTag(mute) != 0) {
        mute->setProperty("Tag", 0);
        mute->setProperty("ImageIndex", kMutePictureOff);
        SetEntryPicture("actAlarmMute", kMutePictureOff);
        mute->setText(GetText(QStringLiteral("NeedCloseVoice"), QStringLiteral("报警静音")));
    } else {
        if (MediaPlayer1->Playing()) MediaPlayer1->Stop();
        mute->setProperty("Tag", 1);
        mute->setProperty("ImageIndex", kMutePictureOn);
        SetEntryPicture("actAlarmMute", kMutePictureOn);
        mute->setText(GetText(QStringLiteral("NeedOpenVoice"), QStringLiteral("报警开启")));
    }
    pause->setEnabled(AlarmTag(mute) != 1);
    if (TWarnProcessor* processor = Dispatcher() ? Dispatcher()->WarnProcessor() : nullptr)
        processor->SetMute(!pause->isEnabled());
    RefreshAlarmStatus();
}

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
    const int index = shown->property("ImageIndex").toInt();
    const QPixmap picture = AlarmMenuPicture(index);
    for (QLabel* image : {Image1, Image2}) {
        image->setProperty("ImageIndex", index);
        if (!picture.isNull()) image->setPixmap(picture);
    }
    PanelWarnStatus->show();
    PanelWarnStatus1->show();
}

void TFrmClientMain::actAlarmTestExecute() {
    if (MediaPlayer1->Playing()) MediaPlayer1->Stop();
    // The level in Tag stays: the repeat plays the level's own sound again.
    if (MediaPlayer1->Load(AlarmSoundFile(1))) MediaPlayer1->Play();
    if (Dispatcher())
        for (IMonitorWindow* w : Dispatcher()->MonitorWindows()) w->EnableCheckWarnColor();
}
