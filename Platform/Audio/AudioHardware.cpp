#include "Audio/AudioHardware.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Audio/AudioDeviceBackend.h"
#include "Audio/NullAudioDevice.h"
#include "Foundation/HostTime.h"

namespace {

constexpr auto kEventPeriod = std::chrono::milliseconds(5);
// While no device plays there is no stream to lose and no cycle to run late: the thread then
// looks only now and then, so that an idle program sleeps.
constexpr auto kIdleEventPeriod = std::chrono::milliseconds(500);

// The sound systems to look in, in order; empty for every one there is.
std::vector<std::string> ChosenSystems()
{
    const char* chosen = std::getenv("TESSARYN_AUDIO_BACKEND");
    const std::string name = chosen ? chosen : "";
    if (name == "jack" || name == "alsa" || name == "pulse")
        return { name };
    return {};
}

template <class T> OSStatus WriteValue(const T& value, UInt32* ioSize, void* out)
{
    if (!ioSize || !out)
        return paramErr;
    if (*ioSize < sizeof(T))
        return kAudioHardwareBadPropertySizeError;
    std::memcpy(out, &value, sizeof(T));
    *ioSize = sizeof(T);
    return noErr;
}

// As many of the values as the caller's block holds, each made an Element.
template <class Element, class T, class Convert>
OSStatus WriteArray(const std::vector<T>& values, UInt32* ioSize, void* out, Convert convert)
{
    if (!ioSize || !out)
        return paramErr;
    const std::size_t count = std::min<std::size_t>(values.size(), *ioSize / sizeof(Element));
    auto* elements = static_cast<Element*>(out);
    for (std::size_t i = 0; i < count; ++i)
        elements[i] = convert(values[i]);
    *ioSize = UInt32(count * sizeof(Element));
    return noErr;
}

OSStatus WriteInfo(UInt32 size, Boolean writable, UInt32* outSize, Boolean* outWritable)
{
    if (outSize)
        *outSize = size;
    if (outWritable)
        *outWritable = writable;
    return noErr;
}

} // namespace

AudioHardware& AudioHardware::Shared()
{
    static AudioHardware hardware;
    return hardware;
}

AudioHardware::AudioHardware()
{
    m_devices.push_back(std::make_unique<NullAudioDevice>(1));
    // The sound system's devices, unless the device without sound was chosen: only then is
    // the device module (and the sound system's client libraries) loaded.
    const char* chosen = std::getenv("TESSARYN_AUDIO_BACKEND");
    if (!chosen || std::string(chosen) != "null") {
        const AudioDeviceBackend::Loaded& loaded = AudioDeviceBackend::Shared();
        if (loaded.backend) {
            m_backend = loaded.backend;
            AudioDeviceBackend::OutputDevices found = m_backend->FindOutputDevices(ChosenSystems(), 2);
            for (auto& device : found.devices)
                m_devices.push_back(std::move(device));
            m_systemDefault = found.defaultDevice;
        } else {
            std::fprintf(stderr,
                "The audio devices could not be loaded (%s); only the device without sound is there.\n",
                loaded.failure.c_str());
        }
    }
    m_overloadsSeen.assign(m_devices.size(), 0);
    m_eventThread = std::thread([this] { EventThreadMain(); });
}

AudioHardware::~AudioHardware()
{
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_all();
    m_eventThread.join();
    for (auto& device : m_devices)
        device->Stop();
}

AudioDevice* AudioHardware::Device(AudioDeviceID id)
{
    std::lock_guard lock(m_mutex);
    return id >= 1 && id <= m_devices.size() ? m_devices[id - 1].get() : nullptr;
}

AudioDeviceID AudioHardware::DefaultOutputDevice()
{
    std::lock_guard lock(m_mutex);
    return m_nullIsDefault || m_systemDefault == kAudioDeviceUnknown ? 1 : m_systemDefault;
}

std::vector<AudioDeviceID> AudioHardware::Devices()
{
    std::lock_guard lock(m_mutex);
    std::vector<AudioDeviceID> ids;
    for (const auto& device : m_devices)
        ids.push_back(device->ID());
    return ids;
}

NullAudioDevice& AudioHardware::NullDevice() { return static_cast<NullAudioDevice&>(*m_devices.front()); }

void AudioHardware::SetNullDeviceIsDefault(bool isDefault)
{
    std::lock_guard lock(m_mutex);
    m_nullIsDefault = isDefault;
}

OSStatus AudioHardware::AddListener(
    AudioHardwarePropertyID id, AudioHardwarePropertyListenerProc proc, void* clientData)
{
    if (!proc)
        return paramErr;
    std::lock_guard lock(m_mutex);
    m_listeners.push_back({ id, proc, clientData });
    return noErr;
}

OSStatus AudioHardware::RemoveListener(AudioHardwarePropertyID id, AudioHardwarePropertyListenerProc proc)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_listeners, [&](const Listener& listener) { return listener.id == id && listener.proc == proc; });
    return noErr;
}

void AudioHardware::EventThreadMain()
{
    std::unique_lock lock(m_mutex);
    while (!m_quit) {
        std::vector<Listener> overloadListeners;
        std::vector<AudioDevice*> devices;
        bool overloaded = false;
        bool running = false;
        for (std::size_t i = 0; i < m_devices.size(); ++i) {
            running = running || m_devices[i]->IsRunning();
            const UInt64 count = m_devices[i]->OverloadCount();
            overloaded = overloaded || count != m_overloadsSeen[i];
            m_overloadsSeen[i] = count;
            devices.push_back(m_devices[i].get());
        }
        if (overloaded)
            for (const Listener& listener : m_listeners)
                if (listener.id == kAudioHardwarePropertyProcessorOverload)
                    overloadListeners.push_back(listener);
        lock.unlock();
        for (AudioDevice* device : devices) {
            if (m_backend && device != devices.front())
                m_backend->Poll(*device);
            device->DeliverLoss();
        }
        for (const Listener& listener : overloadListeners)
            listener.proc(listener.id, listener.clientData);
        lock.lock();
        // Woken early only to quit, so that a process ends without waiting out a period.
        m_wake.wait_for(lock, running ? kEventPeriod : kIdleEventPeriod, [this] { return m_quit; });
    }
}

OSStatus AudioHardwareGetPropertyInfo(AudioHardwarePropertyID inPropertyID, UInt32* outSize, Boolean* outWritable)
{
    UInt32 size = 0;
    switch (inPropertyID) {
    case kAudioHardwarePropertyDefaultOutputDevice:
        size = sizeof(AudioDeviceID);
        break;
    case kAudioHardwarePropertyDevices:
        size = UInt32(AudioHardware::Shared().Devices().size() * sizeof(AudioDeviceID));
        break;
    default:
        return kAudioHardwareUnknownPropertyError;
    }
    return WriteInfo(size, false, outSize, outWritable);
}

OSStatus AudioHardwareGetProperty(
    AudioHardwarePropertyID inPropertyID, UInt32* ioPropertyDataSize, void* outPropertyData)
{
    switch (inPropertyID) {
    case kAudioHardwarePropertyDefaultOutputDevice:
        return WriteValue(AudioHardware::Shared().DefaultOutputDevice(), ioPropertyDataSize, outPropertyData);
    case kAudioHardwarePropertyDevices:
        return WriteArray<AudioDeviceID>(AudioHardware::Shared().Devices(), ioPropertyDataSize, outPropertyData,
            [](AudioDeviceID id) { return id; });
    default:
        return kAudioHardwareUnknownPropertyError;
    }
}

OSStatus AudioHardwareAddPropertyListener(
    AudioHardwarePropertyID inPropertyID, AudioHardwarePropertyListenerProc inProc, void* inClientData)
{
    return AudioHardware::Shared().AddListener(inPropertyID, inProc, inClientData);
}

OSStatus AudioHardwareRemovePropertyListener(
    AudioHardwarePropertyID inPropertyID, AudioHardwarePropertyListenerProc inProc)
{
    return AudioHardware::Shared().RemoveListener(inPropertyID, inProc);
}

OSStatus AudioDeviceGetPropertyInfo(AudioDeviceID inDevice, UInt32 inChannel, Boolean isInput,
    AudioDevicePropertyID inPropertyID, UInt32* outSize, Boolean* outWritable)
{
    AudioDevice* device = AudioHardware::Shared().Device(inDevice);
    if (!device)
        return kAudioHardwareBadDeviceError;
    if (isInput)
        return kAudioHardwareUnknownPropertyError; // output devices only
    UInt32 size = 0;
    Boolean writable = false;
    switch (inPropertyID) {
    case kAudioDevicePropertyNominalSampleRate:
        size = sizeof(Float64);
        writable = true;
        break;
    case kAudioDevicePropertyAvailableNominalSampleRates:
        size = UInt32(device->AvailableSampleRates().size() * sizeof(AudioValueRange));
        break;
    case kAudioDevicePropertyBufferFrameSize:
        size = sizeof(UInt32);
        writable = true;
        break;
    case kAudioDevicePropertyLatency:
    case kAudioDevicePropertyDeviceIsAlive:
    case kAudioDevicePropertyDeviceIsRunning:
        size = sizeof(UInt32);
        break;
    default:
        return kAudioHardwareUnknownPropertyError;
    }
    return WriteInfo(size, writable, outSize, outWritable);
}

OSStatus AudioDeviceGetProperty(AudioDeviceID inDevice, UInt32 inChannel, Boolean isInput,
    AudioDevicePropertyID inPropertyID, UInt32* ioPropertyDataSize, void* outPropertyData)
{
    if (OSStatus status = AudioDeviceGetPropertyInfo(inDevice, inChannel, isInput, inPropertyID, nullptr, nullptr);
        status != noErr)
        return status;
    AudioDevice* device = AudioHardware::Shared().Device(inDevice);
    switch (inPropertyID) {
    case kAudioDevicePropertyNominalSampleRate:
        return WriteValue(device->NominalSampleRate(), ioPropertyDataSize, outPropertyData);
    case kAudioDevicePropertyAvailableNominalSampleRates:
        return WriteArray<AudioValueRange>(
            device->AvailableSampleRates(), ioPropertyDataSize, outPropertyData, [](Float64 rate) {
                return AudioValueRange { rate, rate };
            });
    case kAudioDevicePropertyBufferFrameSize:
        return WriteValue(device->BufferFrameSize(), ioPropertyDataSize, outPropertyData);
    case kAudioDevicePropertyLatency:
        return WriteValue(device->Latency(), ioPropertyDataSize, outPropertyData);
    case kAudioDevicePropertyDeviceIsAlive:
        return WriteValue(UInt32(device->IsAlive() ? 1 : 0), ioPropertyDataSize, outPropertyData);
    case kAudioDevicePropertyDeviceIsRunning:
        return WriteValue(UInt32(device->IsRunning() ? 1 : 0), ioPropertyDataSize, outPropertyData);
    }
    return kAudioHardwareUnknownPropertyError;
}

OSStatus AudioDeviceSetProperty(AudioDeviceID inDevice, const void*, UInt32 inChannel, Boolean isInput,
    AudioDevicePropertyID inPropertyID, UInt32 inPropertyDataSize, const void* inPropertyData)
{
    UInt32 size = 0;
    Boolean writable = false;
    if (OSStatus status = AudioDeviceGetPropertyInfo(inDevice, inChannel, isInput, inPropertyID, &size, &writable);
        status != noErr)
        return status;
    if (!writable)
        return kAudioHardwareIllegalOperationError;
    if (!inPropertyData)
        return paramErr;
    if (inPropertyDataSize != size)
        return kAudioHardwareBadPropertySizeError;
    AudioDevice* device = AudioHardware::Shared().Device(inDevice);
    if (inPropertyID == kAudioDevicePropertyNominalSampleRate) {
        Float64 rate;
        std::memcpy(&rate, inPropertyData, sizeof(rate));
        if (rate == device->NominalSampleRate())
            return noErr;
        if (!device->SetNominalSampleRate(rate))
            return kAudioDeviceUnsupportedFormatError;
    } else {
        UInt32 frames;
        std::memcpy(&frames, inPropertyData, sizeof(frames));
        if (frames == device->BufferFrameSize())
            return noErr;
        if (!device->SetBufferFrameSize(frames))
            return kAudioDeviceUnsupportedFormatError;
    }
    device->DeliverFormatChange();
    return noErr;
}

UInt64 AudioGetCurrentHostTime() { return foundation::hostTimeNow(); }

// Host time is counted in nanoseconds already.
UInt64 AudioConvertHostTimeToNanos(UInt64 hostTime) { return hostTime; }

UInt64 AudioConvertNanosToHostTime(UInt64 nanos) { return nanos; }
