#include "Audio/Devices/RtAudioBackend.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include <rtaudio/RtAudio.h>

#include "Audio/Devices/RtAudioDevice.h"

namespace {

std::vector<RtAudio::Api> Apis(const std::vector<std::string>& systems)
{
    std::vector<RtAudio::Api> apis;
    if (systems.empty()) {
        RtAudio::getCompiledApi(apis);
        return apis;
    }
    for (const std::string& system : systems) {
        if (system == "jack")
            apis.push_back(RtAudio::UNIX_JACK);
        else if (system == "alsa")
            apis.push_back(RtAudio::LINUX_ALSA);
        else if (system == "pulse")
            apis.push_back(RtAudio::LINUX_PULSE);
    }
    return apis;
}

// A device a JACK server has just listed can fail its probe for a moment: a busy server may not
// answer the probe's connection in time. Such a device is asked again before it is left out. Other
// systems' devices that fail are busy or absent, and asking again would only slow the start.
RtAudio::DeviceInfo Probe(RtAudio& audio, RtAudio::Api api, unsigned device)
{
    const int attempts = api == RtAudio::UNIX_JACK ? 4 : 1;
    RtAudio::DeviceInfo info;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (attempt)
            std::this_thread::sleep_for(std::chrono::milliseconds(100 * attempt));
        info = audio.getDeviceInfo(device);
        if (info.probed)
            break;
    }
    return info;
}

} // namespace

AudioDeviceBackend::OutputDevices RtAudioBackend::FindOutputDevices(
    const std::vector<std::string>& systems, AudioDeviceID firstID)
{
    OutputDevices found;
    for (RtAudio::Api api : Apis(systems)) {
        if (api == RtAudio::RTAUDIO_DUMMY)
            continue;
        try {
            RtAudio audio(api);
            audio.showWarnings(false);
            const unsigned count = audio.getDeviceCount();
            const unsigned preferred = count ? audio.getDefaultOutputDevice() : 0;
            for (unsigned i = 0; i < count; ++i) {
                RtAudio::DeviceInfo info = Probe(audio, api, i);
                if (!info.probed || info.outputChannels == 0)
                    continue;
                std::vector<Float64> rates(info.sampleRates.begin(), info.sampleRates.end());
                const AudioDeviceID id = AudioDeviceID(firstID + found.devices.size());
                found.devices.push_back(std::make_unique<RtAudioDevice>(id, int(api), i, info.name,
                    std::min<UInt32>(info.outputChannels, 2), rates, Float64(info.preferredSampleRate)));
                if (found.defaultDevice == kAudioDeviceUnknown || i == preferred)
                    found.defaultDevice = id;
            }
        } catch (const RtAudioError&) {
        }
        if (found.defaultDevice != kAudioDeviceUnknown)
            break;
    }
    return found;
}

void RtAudioBackend::Poll(AudioDevice& device) { static_cast<RtAudioDevice&>(device).Poll(); }

extern "C" __attribute__((visibility("default"))) AudioDeviceBackend* tessarynAudioDeviceBackend()
{
    static RtAudioBackend backend;
    return &backend;
}
