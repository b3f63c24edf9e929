#pragma once
// The audio hardware layer: the process's devices with their input and output sides, the
// default ones, their properties and streams, I/O procedures, device and hardware listeners,
// and host time. Device 1 is always the device without sound; the sound system's devices
// follow, each under an ID that stays the same for the process (and, being made from the sound
// system's name for it, from run to run) while devices come and go. TESSARYN_AUDIO_BACKEND picks
// the sound system ("jack", "alsa", "pulse", or "null" for none); unset, the first sound system
// with an output device is used, else only the null device. Tests add scripted devices of their
// own (ScriptedAudioDevice).
//
// Listeners run on the hardware layer's event thread (losses, the sound system's changes, a
// device list that changed) or, for a change made through this layer, on the thread that made
// it; never on an I/O thread.
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Audio/AudioDevice.h"

class AudioDeviceBackend;
class NullAudioDevice;

using AudioHardwarePropertyID = UInt32;
using AudioDevicePropertyID = UInt32;
using AudioStreamID = UInt32;

enum : UInt32 {
    kAudioHardwarePropertyDevices = FourCharCode("dev#"),
    kAudioHardwarePropertyDefaultInputDevice = FourCharCode("dIn "),
    kAudioHardwarePropertyDefaultOutputDevice = FourCharCode("dOut"),
    // Listeners only: the hardware fell behind (an I/O cycle ran late or the output underflowed).
    kAudioHardwarePropertyProcessorOverload = FourCharCode("over"),
    // The device's name as UTF-8 bytes, without a terminating zero.
    kAudioDevicePropertyDeviceNameCFString = FourCharCode("lnam"),
    kAudioDevicePropertyNominalSampleRate = FourCharCode("nsrt"),
    kAudioDevicePropertyActualSampleRate = FourCharCode("asrt"),
    kAudioDevicePropertyAvailableNominalSampleRates = FourCharCode("nsr#"),
    kAudioDevicePropertyLatency = FourCharCode("ltnc"),
    kAudioDevicePropertySafetyOffset = FourCharCode("saft"),
    kAudioDevicePropertyBufferFrameSize = FourCharCode("fsiz"),
    // The side's I/O buffer in bytes: frames × channels × 4.
    kAudioDevicePropertyBufferSize = FourCharCode("bsiz"),
    kAudioDevicePropertyDeviceIsAlive = FourCharCode("livn"),
    kAudioDevicePropertyDeviceIsRunning = FourCharCode("goin"),
    kAudioDevicePropertyStreams = FourCharCode("stm#"),
    // A buffer list with one buffer per stream of the side (channels and byte size, no data).
    kAudioDevicePropertyStreamConfiguration = FourCharCode("slay"),
    // The format the I/O procedures see on the side: interleaved native 32-bit floats.
    kAudioDevicePropertyStreamFormat = FourCharCode("sfmt"),
    // Accepted and ignored: buffers are the layer's own.
    kAudioDevicePropertyRegisterBufferList = FourCharCode("rbuf"),
    // The sound system's own format of the side's samples (of a stream, or of a device's first stream).
    kAudioStreamPropertyPhysicalFormat = FourCharCode("pft "),
    // UInt32, 1 or 0: whether the side is hardware that keeps its own time (AudioDevice::SideIsPhysical).
    kAudioDevicePropertyIsPhysical = FourCharCode("phys"),
    // UInt32, 1 or 0: whether the side's channel (the property's channel, from 1) reaches the I/O
    // procedures (AudioDevice::ChannelIsPresent).
    kAudioDevicePropertyChannelIsPresent = FourCharCode("chn?"),
};

struct AudioValueRange {
    Float64 mMinimum;
    Float64 mMaximum;
};

using AudioHardwarePropertyListenerProc = OSStatus (*)(AudioHardwarePropertyID inPropertyID, void* inClientData);
using AudioDevicePropertyListenerProc = OSStatus (*)(
    AudioDeviceID inDevice, UInt32 inChannel, Boolean isInput, AudioDevicePropertyID inPropertyID, void* inClientData);

OSStatus AudioHardwareGetPropertyInfo(AudioHardwarePropertyID inPropertyID, UInt32* outSize, Boolean* outWritable);
OSStatus AudioHardwareGetProperty(
    AudioHardwarePropertyID inPropertyID, UInt32* ioPropertyDataSize, void* outPropertyData);
OSStatus AudioHardwareAddPropertyListener(
    AudioHardwarePropertyID inPropertyID, AudioHardwarePropertyListenerProc inProc, void* inClientData);
// Once it returns, the listener is not running and will not be called (unless the caller is it).
OSStatus AudioHardwareRemovePropertyListener(
    AudioHardwarePropertyID inPropertyID, AudioHardwarePropertyListenerProc inProc);

OSStatus AudioDeviceGetPropertyInfo(AudioDeviceID inDevice, UInt32 inChannel, Boolean isInput,
    AudioDevicePropertyID inPropertyID, UInt32* outSize, Boolean* outWritable);
OSStatus AudioDeviceGetProperty(AudioDeviceID inDevice, UInt32 inChannel, Boolean isInput,
    AudioDevicePropertyID inPropertyID, UInt32* ioPropertyDataSize, void* outPropertyData);
OSStatus AudioDeviceSetProperty(AudioDeviceID inDevice, const void* inWhen, UInt32 inChannel, Boolean isInput,
    AudioDevicePropertyID inPropertyID, UInt32 inPropertyDataSize, const void* inPropertyData);
OSStatus AudioDeviceAddPropertyListener(AudioDeviceID inDevice, UInt32 inChannel, Boolean isInput,
    AudioDevicePropertyID inPropertyID, AudioDevicePropertyListenerProc inProc, void* inClientData);
// Once it returns, the listener is not running and will not be called (unless the caller is it).
OSStatus AudioDeviceRemovePropertyListener(AudioDeviceID inDevice, UInt32 inChannel, Boolean isInput,
    AudioDevicePropertyID inPropertyID, AudioDevicePropertyListenerProc inProc);

OSStatus AudioDeviceAddIOProc(AudioDeviceID inDevice, AudioDeviceIOProc inProc, void* inClientData);
OSStatus AudioDeviceRemoveIOProc(AudioDeviceID inDevice, AudioDeviceIOProc inProc);
// A null procedure starts (stops) the device itself.
OSStatus AudioDeviceStart(AudioDeviceID inDevice, AudioDeviceIOProc inProc);
OSStatus AudioDeviceStop(AudioDeviceID inDevice, AudioDeviceIOProc inProc);

OSStatus AudioStreamGetPropertyInfo(AudioStreamID inStream, UInt32 inChannel, AudioDevicePropertyID inPropertyID,
    UInt32* outSize, Boolean* outWritable);
OSStatus AudioStreamGetProperty(AudioStreamID inStream, UInt32 inChannel, AudioDevicePropertyID inPropertyID,
    UInt32* ioPropertyDataSize, void* outPropertyData);

UInt64 AudioGetCurrentHostTime();
UInt64 AudioConvertHostTimeToNanos(UInt64 hostTime);
UInt64 AudioConvertNanosToHostTime(UInt64 nanos);

class AudioHardware {
public:
    static AudioHardware& Shared();

    // A present device, or null. A device that went away is no longer found, but the object
    // stays valid for whoever holds it (as a lost device).
    AudioDevice* Device(AudioDeviceID id);
    // The same, but a device that is not there is looked for once more among the sound system's
    // devices first (a server started again brings its devices back under their IDs): for a
    // caller about to start one. Not on the event thread.
    AudioDevice* DeviceLookingAgain(AudioDeviceID id);
    // Every device object of that ID, present or gone: what still runs on one that went away
    // (and came back under the same ID) is stopped through these.
    std::vector<AudioDevice*> DevicesWithID(AudioDeviceID id);
    AudioDeviceID DefaultOutputDevice();
    // The same, and whether it is the device without sound standing in for the sound system's own,
    // which has no device to play into now (its server is not running): nothing played there is
    // heard. Without a sound system, or with the device without sound chosen, it stands in for none.
    AudioDeviceID DefaultOutputDevice(bool* standsIn);
    // kAudioDeviceUnknown when there is no device with input.
    AudioDeviceID DefaultInputDevice();
    std::vector<AudioDeviceID> Devices();
    NullAudioDevice& NullDevice();

    // Tests: make the null device the default output device (or give the choice back).
    void SetNullDeviceIsDefault(bool isDefault);
    // Tests: the default device of a side (kAudioDeviceUnknown gives the choice back).
    void SetDefaultDevice(bool input, AudioDeviceID id);

    // A device that came: its ID must not be that of a present device (or 0, 1 or 0xFFFFFFFF).
    OSStatus AddDevice(std::unique_ptr<AudioDevice> device);
    // A device that went: it counts as lost from now on. Listeners of the device list hear both.
    void RemoveDevice(AudioDeviceID id);
    // The ID a sound system's device of that key (system and name) has for the whole process.
    AudioDeviceID IDForKey(const std::string& key);

    // The stream of a device's side (0 when the side has no channels), and back.
    AudioStreamID StreamID(AudioDeviceID device, bool input);
    bool StreamOwner(AudioStreamID stream, AudioDeviceID* device, bool* input);

    OSStatus AddListener(AudioHardwarePropertyID id, AudioHardwarePropertyListenerProc proc, void* clientData);
    // Removes the listeners of that procedure (and, when given, client data only).
    OSStatus RemoveListener(
        AudioHardwarePropertyID id, AudioHardwarePropertyListenerProc proc, const void* clientData = nullptr);
    OSStatus AddDeviceListener(AudioDeviceID device, UInt32 channel, bool input, AudioDevicePropertyID property,
        AudioDevicePropertyListenerProc proc, void* clientData);
    OSStatus RemoveDeviceListener(AudioDeviceID device, UInt32 channel, bool input, AudioDevicePropertyID property,
        AudioDevicePropertyListenerProc proc, const void* clientData = nullptr);

    // Work left by real-time threads: run by the event thread every period. Once RemoveServiceTask
    // has returned, the task is not running and will not run again (unless the caller is it).
    void AddServiceTask(const void* owner, std::function<void()> task);
    void RemoveServiceTask(const void* owner);

    // Does now what the event thread does each period: losses, returns and the sound system's
    // changes, a device list that changed, the service tasks. Tests call it to hear them at once.
    void DeliverEvents();
    // A change made through this layer, heard by the device's handlers and listeners at once.
    void DeliverChange(AudioDevice& device, AudioDevice::Event event);

    ~AudioHardware();

private:
    struct Listener {
        AudioHardwarePropertyID id;
        AudioHardwarePropertyListenerProc proc;
        void* clientData;
    };
    struct DeviceListener {
        AudioDeviceID device;
        UInt32 channel;
        bool input;
        AudioDevicePropertyID property;
        AudioDevicePropertyListenerProc proc;
        void* clientData;
    };
    struct Stream {
        AudioStreamID id;
        AudioDeviceID device;
        bool input;
    };
    class BackendHost;

    AudioHardware();
    void EventThreadMain();
    AudioDeviceID UniqueID(AudioDeviceID wanted) const;
    void Attach(AudioDevice& device);
    void DispatchDeviceEvent(AudioDeviceID device, AudioDevice::Event event);
    void CallDeviceListeners(AudioDeviceID device, const std::vector<AudioDevicePropertyID>& properties);

    std::mutex m_mutex;
    // Held while listeners, tasks and events are delivered, so that a removal can wait for them.
    std::recursive_mutex m_deliveryMutex;
    // The sound system's devices come from here; null when there are none.
    AudioDeviceBackend* m_backend = nullptr;
    std::unique_ptr<BackendHost> m_backendHost;
    std::vector<std::unique_ptr<AudioDevice>> m_devices;
    // Devices that went away, kept for whoever still holds them.
    std::vector<std::unique_ptr<AudioDevice>> m_gone;
    std::map<std::string, AudioDeviceID> m_keys;
    std::vector<Stream> m_streams;
    AudioDeviceID m_defaultOverride[2] = { kAudioDeviceUnknown, kAudioDeviceUnknown };
    bool m_nullIsDefault = false;
    bool m_listChanged = false;
    std::vector<Listener> m_listeners;
    std::vector<DeviceListener> m_deviceListeners;
    std::vector<std::pair<const void*, std::function<void()>>> m_tasks;
    std::map<AudioDeviceID, UInt64> m_overloadsSeen;
    bool m_quit = false;
    std::condition_variable m_wake;
    std::thread m_eventThread;
};
