/*
 * Reads, sets and watches the playback volume and mute of an ALSA mixer element.
 * OpenAlsaMasterVolume opens the mixer step by step and hands it to a TAlsaMasterVolume, which
 * closes it at its end. Callers and the watch thread share the mixer handle, so each ALSA call
 * after construction, apart from the closing one, is made under m_Lock. The watch thread sleeps in
 * poll without the lock and is woken through an eventfd when it has to end.
 */
#include "uMasterVolume.h"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "uLog.h"

namespace {

std::mutex g_VolumeFactoryLock;
TMasterVolumeFactory g_VolumeFactory;

class TAlsaMasterVolume : public IMasterVolume {
public:
    TAlsaMasterVolume(snd_mixer_t* mixer, snd_mixer_elem_t* element) : m_Mixer(mixer), m_Element(element) {
        // Non-blocking, so that the draining read in Watch returns at once when nothing was
        // written. If the eventfd cannot be made, m_Wake stays negative and Watch starts no
        // thread.
        m_Wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    }
    ~TAlsaMasterVolume() override {
        // The thread must have ended before the descriptor and the mixer it uses are closed.
        Watch({});
        if (m_Wake >= 0) close(m_Wake);
        snd_mixer_close(m_Mixer);
    }

    bool GetMute() override {
        std::lock_guard<std::mutex> guard(m_Lock);
        // Takes in pending changes first, so that the value read below includes those made by
        // other programs.
        snd_mixer_handle_events(m_Mixer);
        if (!snd_mixer_selem_has_playback_switch(m_Element)) return false;
        int on = 1;
        if (snd_mixer_selem_get_playback_switch(m_Element, SND_MIXER_SCHN_FRONT_LEFT, &on) < 0)
            throw std::runtime_error("GetMute");
        // The ALSA switch is 1 when sound is on, the reverse of mute. An element without a switch
        // counts as not muted.
        return on == 0;
    }

    void SetMute(bool muted) override {
        std::lock_guard<std::mutex> guard(m_Lock);
        if (!snd_mixer_selem_has_playback_switch(m_Element)) return;
        if (snd_mixer_selem_set_playback_switch_all(m_Element, muted ? 0 : 1) < 0)
            throw std::runtime_error("SetMute");
    }

    float GetScalar() override {
        std::lock_guard<std::mutex> guard(m_Lock);
        snd_mixer_handle_events(m_Mixer);
        long min = 0, max = 0, value = 0;
        // An empty range counts as a failure, as the division below would be by zero.
        if (snd_mixer_selem_get_playback_volume_range(m_Element, &min, &max) < 0 || max <= min ||
            snd_mixer_selem_get_playback_volume(m_Element, SND_MIXER_SCHN_FRONT_LEFT, &value) < 0)
            throw std::runtime_error("GetVolumeStepInfo");
        return static_cast<float>(value - min) / static_cast<float>(max - min);
    }

    void SetScalar(float level) override {
        std::lock_guard<std::mutex> guard(m_Lock);
        long min = 0, max = 0;
        if (snd_mixer_selem_get_playback_volume_range(m_Element, &min, &max) < 0 || max <= min)
            throw std::runtime_error("SetMasterVolumeLevelErr");
        const float clamped = std::min(1.0f, std::max(0.0f, level));
        // With a range of 0 to 87, a level of 0.5 gives 43.5, rounded to step 44; GetScalar then
        // returns about 0.506, so a level read back can differ slightly from the one set.
        const long value = min + std::lround(clamped * static_cast<float>(max - min));
        if (snd_mixer_selem_set_playback_volume_all(m_Element, value) < 0)
            throw std::runtime_error("SetMasterVolumeLevelErr");
    }

    // Ends a running watch before starting another, since assigning to a joinable std::thread
    // terminates the program. It waits for the callback in progress, so it must not be called from
    // inside changed, where the thread would join itself.
    void Watch(std::function<void()> changed) override {
        if (m_Thread.joinable()) {
            m_Stop.store(true);
            const std::uint64_t one = 1;
            // Wakes the poll at once. Should the write fail, the loop still sees m_Stop when its
            // one-second timeout runs out.
            if (write(m_Wake, &one, sizeof one) < 0) {
            }
            m_Thread.join();
            // Resets the eventfd counter, or the next watch thread would find the old wake-up
            // still pending.
            std::uint64_t drained = 0;
            if (read(m_Wake, &drained, sizeof drained) < 0) {
            }
        }
        if (!changed || m_Wake < 0) return;
        m_Stop.store(false);
        m_Thread = std::thread([this, changed = std::move(changed)] { WatchLoop(changed); });
    }

private:
    void WatchLoop(const std::function<void()>& changed) {
        while (!m_Stop.load()) {
            std::vector<pollfd> fds;
            {
                std::lock_guard<std::mutex> guard(m_Lock);
                const int n = snd_mixer_poll_descriptors_count(m_Mixer);
                // Slot 0 is kept for the eventfd and the mixer's descriptors follow from slot 1.
                // The list is built anew each round, so a changed descriptor count is picked up.
                fds.resize(static_cast<size_t>(std::max(n, 0)) + 1);
                if (n > 0) snd_mixer_poll_descriptors(m_Mixer, fds.data() + 1, static_cast<unsigned>(n));
            }
            fds[0] = {m_Wake, POLLIN, 0};
            if (poll(fds.data(), fds.size(), 1000) <= 0) continue;
            if (m_Stop.load()) return;
            bool any = false;
            for (size_t i = 1; i < fds.size(); ++i) any = any || fds[i].revents != 0;
            if (!any) continue;
            {
                std::lock_guard<std::mutex> guard(m_Lock);
                // The events have to be consumed here, or the descriptors would stay readable and
                // the loop would spin.
                snd_mixer_handle_events(m_Mixer);
            }
            // Called with the lock released, so the callback may use GetScalar or GetMute, which
            // take the same non-recursive mutex.
            changed();
        }
    }

    std::mutex m_Lock;
    snd_mixer_t* m_Mixer;
    snd_mixer_elem_t* m_Element;
    int m_Wake = -1;
    std::atomic<bool> m_Stop{false};
    std::thread m_Thread;
};

}  // namespace

std::unique_ptr<IMasterVolume> OpenAlsaMasterVolume(const std::string& device, const std::string& element) {
    snd_mixer_t* mixer = nullptr;
    int error = snd_mixer_open(&mixer, 0);
    // Names the step last tried: after a failure the later steps are skipped and the log reports
    // this one.
    const char* step = "snd_mixer_open";
    if (error >= 0) {
        step = "snd_mixer_attach";
        error = snd_mixer_attach(mixer, device.c_str());
    }
    if (error >= 0) {
        step = "snd_mixer_selem_register";
        error = snd_mixer_selem_register(mixer, nullptr, nullptr);
    }
    if (error >= 0) {
        step = "snd_mixer_load";
        error = snd_mixer_load(mixer);
    }
    snd_mixer_elem_t* found = nullptr;
    if (error >= 0) {
        snd_mixer_selem_id_t* id = nullptr;
        snd_mixer_selem_id_alloca(&id);
        snd_mixer_selem_id_set_index(id, 0);
        snd_mixer_selem_id_set_name(id, element.c_str());
        found = snd_mixer_find_selem(mixer, id);
        // A missing element yields no ALSA error code, so it is logged and cleaned up here, apart
        // from the failed steps below.
        if (!found || !snd_mixer_selem_has_playback_volume(found)) {
            KV_LOG_INFO("OpenAlsaMasterVolume",
                        "mixer %s has no playback element %s: the master volume is left alone",
                        device.c_str(), element.c_str());
            snd_mixer_close(mixer);
            return nullptr;
        }
    }
    if (error < 0) {
        KV_LOG_INFO("OpenAlsaMasterVolume", "no mixer %s (%s: %s): the master volume is left alone",
                    device.c_str(), step, snd_strerror(error));
        // The mixer is still null when opening it was the step that failed.
        if (mixer) snd_mixer_close(mixer);
        return nullptr;
    }
    return std::make_unique<TAlsaMasterVolume>(mixer, found);
}

std::unique_ptr<IMasterVolume> MakeMasterVolume() {
    TMasterVolumeFactory factory;
    {
        std::lock_guard<std::mutex> guard(g_VolumeFactoryLock);
        // Copied so that the factory runs without the lock and may itself call
        // SetMasterVolumeFactory.
        factory = g_VolumeFactory;
    }
    return factory ? factory() : OpenAlsaMasterVolume();
}

void SetMasterVolumeFactory(TMasterVolumeFactory factory) {
    std::lock_guard<std::mutex> guard(g_VolumeFactoryLock);
    g_VolumeFactory = std::move(factory);
}
