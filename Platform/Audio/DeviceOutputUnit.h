#pragma once
// The output units that play on a device: 'def ' follows the default output
// device, 'ahal' plays on the device set with kAudioOutputUnitProperty_CurrentDevice.
// Each holds a null output unit for its input side (connections, formats, render
// gate, render notifications, slicing to the maximum frames per slice) and drives
// it from the device's I/O thread, converting to the device's rate and channel
// count (extra channels dropped, missing ones silent). Is-running listeners hear
// start and stop on the caller's thread and device loss on the hardware layer's
// event thread, never on the I/O thread.
#include <atomic>
#include <mutex>
#include <optional>
#include <vector>

#include "Audio/AudioConverter.h"
#include "Audio/AudioDevice.h"
#include "Audio/AudioOutputUnit.h"
#include "Audio/NullOutputUnit.h"

class DeviceOutputUnit {
public:
    // Registers both units once per process (also done when the library loads).
    static void Register();

    ~DeviceOutputUnit();

private:
    template <class Unit> friend ComponentResult DispatchToUnitInstance(ComponentParameters*, void*);
    template <class Unit> friend std::optional<ComponentResult> DispatchPropertySelector(Unit&, ComponentParameters*);

    struct PropertyListener {
        AudioUnitPropertyListenerProc proc;
        void* refCon;
    };

    DeviceOutputUnit(ComponentInstance instance, bool followsDefault);

    static ComponentResult Entry(ComponentParameters* params, void* storage);
    static ComponentResult DefaultEntry(ComponentParameters* params, void* storage);
    static ComponentResult DeviceEntry(ComponentParameters* params, void* storage);
    static ComponentResult Open(ComponentParameters* params, bool followsDefault);
    ComponentResult Dispatch(ComponentParameters* params);
    OSStatus GetPropertyInfo(const AudioUnitGetPropertyInfoArgs& args);
    OSStatus GetProperty(const AudioUnitGetPropertyArgs& args);
    OSStatus SetProperty(const AudioUnitSetPropertyArgs& args);

    AudioDeviceID CurrentDevice() const;
    OSStatus Start();
    // Answers whether the unit was running.
    bool Stop();
    OSStatus Prepare(AudioDevice& device);
    void NotifyRunning();
    void DeviceEvent(AudioDevice::Event event);

    static void IOProc(void* context, Float32* interleaved, UInt32 frames, UInt64 hostTime);
    static OSStatus PullInput(
        AudioConverterRef, UInt32* packets, AudioBufferList* data, AudioStreamPacketDescription**, void* context);

    ComponentInstance m_instance;
    ComponentInstance m_inner = nullptr;
    const bool m_followsDefault;
    AudioDeviceID m_device = kAudioDeviceUnknown;
    AudioDevice* m_playing = nullptr;
    std::atomic<bool> m_running { false };
    std::recursive_mutex m_controlMutex;
    std::mutex m_listenersMutex;
    std::vector<PropertyListener> m_listeners;

    // Set up by Prepare while stopped; used by the I/O thread only while running.
    AudioConverterRef m_converter = nullptr;
    UInt32 m_inputChannels = 0;
    UInt32 m_deviceChannels = 0;
    UInt32 m_capacity = 0;
    UInt64 m_cycleHostTime = 0;
    std::vector<Float32> m_render;
    AudioBufferListN<NullOutputUnit::kMaxChannels> m_renderList;
};
