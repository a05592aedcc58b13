#pragma once
// The master volume of the default output device: its level as a scalar
// 0.0-1.0 and its mute, and a watch that is told of every change. Errors
// are thrown as std::runtime_error with the operation's name.
#include <functional>
#include <memory>
#include <string>

class IMasterVolume {
public:
    virtual ~IMasterVolume() = default;
    virtual bool GetMute() = 0;
    virtual void SetMute(bool muted) = 0;
    virtual float GetScalar() = 0;
    virtual void SetScalar(float level) = 0;
    // changed runs on a thread of the volume's own for every change of level
    // or mute, those made here too; an empty function ends the watch.
    virtual void Watch(std::function<void()> changed) = 0;
};

// ALSA's mixer of the device "default", element "Master" (volume and switch).
// Null when there is no such mixer; why goes to the log.
std::unique_ptr<IMasterVolume> OpenAlsaMasterVolume(const std::string& device = "default",
                                                    const std::string& element = "Master");

// The volume the client uses: the factory set by SetMasterVolumeFactory, else
// ALSA's. Null: no mixer.
using TMasterVolumeFactory = std::function<std::unique_ptr<IMasterVolume>()>;
std::unique_ptr<IMasterVolume> MakeMasterVolume();
// Tests put a fake in, so that no test changes the machine's volume.
void SetMasterVolumeFactory(TMasterVolumeFactory factory);
