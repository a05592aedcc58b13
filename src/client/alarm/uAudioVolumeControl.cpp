#include "uAudioVolumeControl.h"

#include "uLog.h"
#include "uMasterVolume.h"
#include "uMessageNumbers.h"

TAudioVolumeControl::TAudioVolumeControl(QObject* owner, TWindowHandle window,
                                         std::unique_ptr<IMasterVolume> volume)
    : QObject(owner), m_Window(window), m_Volume(std::move(volume)) {
    setObjectName(QStringLiteral("m_AudioVolume"));
    if (!m_Volume) {
        // The opener has said why at INFO already.
        KV_LOG_DEBUG("TAudioVolumeControl", "no master volume: the volume floor is not applied");
        return;
    }
    const TWindowHandle target = m_Window;
    // Every change of level or mute, ours too; the raise then finds 20 and stops.
    // A window that has gone needs no volume change.
    m_Volume->Watch([target] { (void)PostMessage(target, WM_VOLUME_CHANGED, 0, 0); });
    m_Watching = true;
}

TAudioVolumeControl::~TAudioVolumeControl() {
    if (m_Volume && m_Watching) m_Volume->Watch({});
}

int TAudioVolumeControl::GetVolumePercent() {
    if (!m_Volume) return 100;
    if (m_Volume->GetMute()) return 0;
    return static_cast<int>(m_Volume->GetScalar() * 100.0f + 0.5f);
}

void TAudioVolumeControl::SetVolumeLevel(float level) {
    if (!m_Volume) return;
    if (m_Volume->GetMute()) m_Volume->SetMute(false);
    m_Volume->SetScalar(level);
}

void TAudioVolumeControl::StopWatching() {
    if (!m_Volume || !m_Watching) return;
    m_Volume->Watch({});
    m_Watching = false;
}
