/*
 * Picks the sound system that serves the process and forwards the hardware layer's later calls to
 * it. Open() tries the systems in order and keeps the first that qualifies; until then the default
 * device is unknown and the other calls do nothing.
 */
#include "Audio/Devices/SoundSystems.h"

bool SoundSystems::Open(const std::vector<std::string>& systems, Host& host)
{
    const std::vector<std::string> order
        = systems.empty() ? std::vector<std::string> { "jack", "alsa", "pulse" } : systems;
    for (const std::string& system : order) {
        if (system == "jack") {
            // A server chosen by name serves even without a device to play on, and is looked
            // for again while it is not running.
            auto jack = std::make_unique<JackSystem>();
            const bool connected = jack->Connect();
            // With "jack" named and no server running, the search still ends here with success,
            // even if other systems follow in the list. With an empty list the same case goes on
            // to alsa.
            if (!systems.empty() || (connected && jack->OffersOutput())) {
                if (connected)
                    jack->Publish(host);
                m_jack = std::move(jack);
                return true;
            }
            continue;
        }
        if (system == "alsa" || system == "pulse") {
            auto rtAudio = std::make_unique<RtAudioSystem>();
            if (rtAudio->Open(system, host)) {
                m_rtAudio = std::move(rtAudio);
                return true;
            }
        }
    }
    return false;
}

AudioDeviceID SoundSystems::DefaultDevice(bool input)
{
    if (m_jack)
        return m_jack->DefaultDevice(input);
    return m_rtAudio ? m_rtAudio->DefaultDevice(input) : kAudioDeviceUnknown;
}

void SoundSystems::Poll(Host& host)
{
    if (m_jack)
        m_jack->Poll(host);
    if (m_rtAudio)
        m_rtAudio->Poll();
}

void SoundSystems::Refresh(Host& host)
{
    if (m_jack)
        m_jack->Refresh(host);
}

// The backend is built on the first call and stays owned here, so the caller must not delete it.
extern "C" __attribute__((visibility("default"))) AudioDeviceBackend* tessarynAudioDeviceBackend()
{
    static SoundSystems systems;
    return &systems;
}
