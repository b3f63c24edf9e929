#pragma once
// The audio hardware layer: the process's output devices, the default one, their
// properties, hardware listeners, and host time. Device 1 is always the device
// without sound; the sound system's output devices follow. TESSARYN_AUDIO_BACKEND
// picks the sound system ("jack", "alsa", "pulse", or "null" for none); unset,
// the first sound system with an output device is used, else the null device.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Audio/AudioDevice.h"

class AudioDeviceBackend;
class NullAudioDevice;

using AudioHardwarePropertyID = UInt32;
using AudioDevicePropertyID = UInt32;

enum : UInt32 {
    kAudioHardwarePropertyDevices = FourCharCode("dev#"),
    kAudioHardwarePropertyDefaultOutputDevice = FourCharCode("dOut"),
    // Listeners only: the hardware fell behind (an I/O cycle ran late or the output underflowed).
    kAudioHardwarePropertyProcessorOverload = FourCharCode("over"),
    kAudioDevicePropertyNominalSampleRate = FourCharCode("nsrt"),
    kAudioDevicePropertyAvailableNominalSampleRates = FourCharCode("nsr#"),
    kAudioDevicePropertyLatency = FourCharCode("ltnc"),
    kAudioDevicePropertyBufferFrameSize = FourCharCode("fsiz"),
    kAudioDevicePropertyDeviceIsAlive = FourCharCode("livn"),
    kAudioDevicePropertyDeviceIsRunning = FourCharCode("goin"),
};

struct AudioValueRange {
    Float64 mMinimum;
    Float64 mMaximum;
};

using AudioHardwarePropertyListenerProc = OSStatus (*)(AudioHardwarePropertyID inPropertyID, void* inClientData);

OSStatus AudioHardwareGetPropertyInfo(AudioHardwarePropertyID inPropertyID, UInt32* outSize, Boolean* outWritable);
OSStatus AudioHardwareGetProperty(
    AudioHardwarePropertyID inPropertyID, UInt32* ioPropertyDataSize, void* outPropertyData);
// Listeners run on the hardware layer's event thread, never on an I/O thread.
OSStatus AudioHardwareAddPropertyListener(
    AudioHardwarePropertyID inPropertyID, AudioHardwarePropertyListenerProc inProc, void* inClientData);
OSStatus AudioHardwareRemovePropertyListener(
    AudioHardwarePropertyID inPropertyID, AudioHardwarePropertyListenerProc inProc);

OSStatus AudioDeviceGetPropertyInfo(AudioDeviceID inDevice, UInt32 inChannel, Boolean isInput,
    AudioDevicePropertyID inPropertyID, UInt32* outSize, Boolean* outWritable);
OSStatus AudioDeviceGetProperty(AudioDeviceID inDevice, UInt32 inChannel, Boolean isInput,
    AudioDevicePropertyID inPropertyID, UInt32* ioPropertyDataSize, void* outPropertyData);
OSStatus AudioDeviceSetProperty(AudioDeviceID inDevice, const void* inWhen, UInt32 inChannel, Boolean isInput,
    AudioDevicePropertyID inPropertyID, UInt32 inPropertyDataSize, const void* inPropertyData);

UInt64 AudioGetCurrentHostTime();
UInt64 AudioConvertHostTimeToNanos(UInt64 hostTime);
UInt64 AudioConvertNanosToHostTime(UInt64 nanos);

class AudioHardware {
public:
    static AudioHardware& Shared();

    AudioDevice* Device(AudioDeviceID id);
    AudioDeviceID DefaultOutputDevice();
    std::vector<AudioDeviceID> Devices();
    NullAudioDevice& NullDevice();

    // Tests: make the null device the default output device (or give the choice back).
    void SetNullDeviceIsDefault(bool isDefault);

    OSStatus AddListener(AudioHardwarePropertyID id, AudioHardwarePropertyListenerProc proc, void* clientData);
    OSStatus RemoveListener(AudioHardwarePropertyID id, AudioHardwarePropertyListenerProc proc);

    ~AudioHardware();

private:
    struct Listener {
        AudioHardwarePropertyID id;
        AudioHardwarePropertyListenerProc proc;
        void* clientData;
    };

    AudioHardware();
    void EventThreadMain();

    std::mutex m_mutex;
    // The sound system's devices (all but the first) come from here; null when there are none.
    AudioDeviceBackend* m_backend = nullptr;
    std::vector<std::unique_ptr<AudioDevice>> m_devices;
    AudioDeviceID m_systemDefault = kAudioDeviceUnknown;
    bool m_nullIsDefault = false;
    std::vector<Listener> m_listeners;
    std::vector<UInt64> m_overloadsSeen;
    bool m_quit = false;
    std::condition_variable m_wake;
    std::thread m_eventThread;
};
