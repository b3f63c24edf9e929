/*
 * Lists one sound system's devices through a short-lived RtAudio object and wraps each usable one
 * in an RtAudioDevice. Open() gathers them privately and gives them to the host only once a device
 * with output is known, so a failed call publishes none. Plain pointers to the devices stay behind
 * for Poll(), which passes the event thread's call on to each.
 */
#include "Audio/Devices/RtAudioSystem.h"

#include <algorithm>
#include <map>

#include <rtaudio/RtAudio.h>

#include "Audio/Devices/RtAudioDevice.h"

namespace {

// The widest sample format the device takes as its own.
AudioDevice::PhysicalFormat NativeFormat(RtAudioFormat formats)
{
    // Tested from widest to narrowest, so the first match wins: a device offering both 16-bit and
    // 32-bit integers is reported as { 32, false }.
    if (formats & RTAUDIO_FLOAT64)
        return { 64, true };
    if (formats & RTAUDIO_SINT32)
        return { 32, false };
    if (formats & RTAUDIO_FLOAT32)
        return { 32, true };
    if (formats & RTAUDIO_SINT24)
        return { 24, false };
    if (formats & RTAUDIO_SINT16)
        return { 16, false };
    if (formats & RTAUDIO_SINT8)
        return { 8, false };
    return {};
}

} // namespace

bool RtAudioSystem::Open(const std::string& system, AudioDeviceBackend::Host& host)
{
    const RtAudio::Api api = system == "alsa" ? RtAudio::LINUX_ALSA : RtAudio::LINUX_PULSE;
    std::vector<RtAudio::Api> compiled;
    RtAudio::getCompiledApi(compiled);
    // RtAudio asked for an API it was not built with falls back to another, whose devices would
    // then be listed under the wrong system.
    if (std::find(compiled.begin(), compiled.end(), api) == compiled.end())
        return false;
    std::vector<std::unique_ptr<AudioDevice>> found;
    try {
        RtAudio audio(api);
        audio.showWarnings(false);
        const unsigned count = audio.getDeviceCount();
        const unsigned preferredOutput = count ? audio.getDefaultOutputDevice() : 0;
        const unsigned preferredInput = count ? audio.getDefaultInputDevice() : 0;
        std::map<std::string, int> seen;
        for (unsigned i = 0; i < count; ++i) {
            RtAudio::DeviceInfo info = audio.getDeviceInfo(i);
            if (!info.probed || (info.outputChannels == 0 && info.inputChannels == 0))
                continue;
            // Two devices of one name keep apart (and keep their IDs) by their order.
            const int repeat = seen[info.name]++;
            // Two devices named "USB" under alsa get the keys "alsa USB" and "alsa USB #2".
            const std::string key = system + " " + info.name + (repeat ? " #" + std::to_string(repeat + 1) : "");
            std::vector<Float64> rates(info.sampleRates.begin(), info.sampleRates.end());
            const AudioDeviceID id = host.IDForKey(key);
            auto device = std::make_unique<RtAudioDevice>(id, int(api), i, info.name,
                std::min<UInt32>(info.outputChannels, 2), std::min<UInt32>(info.inputChannels, 64), rates,
                Float64(info.preferredSampleRate), NativeFormat(info.nativeFormats));
            m_devices.push_back(device.get());
            // The first device with output holds the place until the preferred one turns up; later
            // ones no longer replace it.
            if (info.outputChannels > 0 && (m_defaultOutput == kAudioDeviceUnknown || i == preferredOutput))
                m_defaultOutput = id;
            if (info.inputChannels > 0 && (m_defaultInput == kAudioDeviceUnknown || i == preferredInput))
                m_defaultInput = id;
            found.push_back(std::move(device));
        }
    } catch (const RtAudioError&) {
    }
    // Input alone is not enough. The pointers are dropped here because the devices they name are
    // destroyed with the local list on return.
    if (m_defaultOutput == kAudioDeviceUnknown) {
        m_devices.clear();
        m_defaultInput = kAudioDeviceUnknown;
        return false;
    }
    for (auto& device : found)
        host.DeviceCame(std::move(device));
    return true;
}

void RtAudioSystem::Poll()
{
    for (RtAudioDevice* device : m_devices)
        device->Poll();
}
