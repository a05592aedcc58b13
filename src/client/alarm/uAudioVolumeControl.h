#pragma once
// The master volume the client keeps at 20 % or more: the level in percent,
// its raise, and the watch that tells the main window of every change
// (message 1025) until the alarm mute switches it off.
#include <QObject>
#include <memory>

#include "uWindowMessage.h"

class IMasterVolume;

class TAudioVolumeControl : public QObject {
    Q_OBJECT
public:
    // Without a mixer: the level reads 100, raising and stopping do nothing.
    TAudioVolumeControl(QObject* owner, TWindowHandle window, std::unique_ptr<IMasterVolume> volume);
    ~TAudioVolumeControl() override;

    bool HasEndpoint() const { return m_Volume != nullptr; }
    // 0 when muted, else trunc(scalar x 100 + 0.5).
    int GetVolumePercent();
    // Unmutes, then sets the level.
    void SetVolumeLevel(float level);
    void StopWatching();
    bool Watching() const { return m_Watching; }

private:
    TWindowHandle m_Window;
    std::unique_ptr<IMasterVolume> m_Volume;
    bool m_Watching = false;
};
