#pragma once
// An output unit without a device: a test (or a machine without sound) drives
// its I/O cycles one by one with the frames and host time of each. Each cycle
// tries the render gate, then pulls its input in slices of at most the maximum
// frames per slice, stamped {device sample time, host time, sample and host time
// valid}, with render notifications around each slice; the device sample time
// advances by the cycle's frames. A busy gate, a stopped unit or a failed pull
// give silence.
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include "Audio/AudioOutputUnit.h"
#include "Audio/RealtimeSnapshot.h"

class NullOutputUnit {
public:
    static constexpr UInt32 kMaxChannels = 64;

    // Registers 'auou' 'null' 'orvn' once per process and answers the component.
    static Component Register();

    // One I/O cycle of the unit, on the caller's thread, which is marked as the render
    // thread. ioData holds the device's buffers in the unit's input format; a null
    // ioData renders into nothing but still runs the cycle. Answers the pull's status.
    static OSStatus RenderCycle(AudioUnit unit, UInt32 frames, UInt64 hostTime, AudioBufferList* ioData);

    // Host time of a frame count at a sample rate, in nanoseconds of the host clock.
    static UInt64 FramesToHostTime(Float64 frames, Float64 sampleRate);

    ~NullOutputUnit();

private:
    template <class Unit> friend ComponentResult DispatchToUnitInstance(ComponentParameters*, void*);
    template <class Unit> friend std::optional<ComponentResult> DispatchPropertySelector(Unit&, ComponentParameters*);

    struct RenderNotify {
        AURenderCallback proc;
        void* refCon;
        bool operator==(const RenderNotify&) const = default;
    };
    struct PropertyListener {
        AudioUnitPropertyID id;
        AudioUnitPropertyListenerProc proc;
        void* refCon;
    };

    explicit NullOutputUnit(ComponentInstance instance);

    static ComponentResult Entry(ComponentParameters* params, void* storage);
    ComponentResult Dispatch(ComponentParameters* params);
    OSStatus GetPropertyInfo(const AudioUnitGetPropertyInfoArgs& args);
    OSStatus GetProperty(const AudioUnitGetPropertyArgs& args);
    OSStatus SetProperty(const AudioUnitSetPropertyArgs& args);
    OSStatus SetFormat(const AudioStreamBasicDescription& format);
    OSStatus Start();
    OSStatus Stop();
    void NotifyListeners(AudioUnitPropertyID id, AudioUnitScope scope);
    OSStatus Cycle(UInt32 frames, UInt64 hostTime, AudioBufferList* ioData);
    OSStatus PullSlice(const AudioTimeStamp& stamp, UInt32 frames, AudioBufferList& slice);
    void Notify(AudioUnitRenderActionFlags flags, const AudioTimeStamp& stamp, UInt32 frames, AudioBufferList& data);

    const UInt32 m_tag;
    ComponentInstance m_instance;
    AudioStreamBasicDescription m_format;
    UInt32 m_maxFramesPerSlice = 1024;
    UInt32 m_srcAlgorithm = 0;
    std::atomic<bool> m_initialized { false };
    std::atomic<bool> m_running { false };
    // Changed only under the render gate, or while the unit is stopped.
    AudioUnitConnection m_connection {};
    AURenderCallbackStruct m_callback {};
    std::shared_ptr<AudioRenderGate> m_gate;
    Float64 m_sampleTime = 0.0;
    RealtimeSnapshot<std::vector<RenderNotify>> m_notifies;
    std::vector<PropertyListener> m_listeners;
    // Slices of the caller's buffers, and room for one cycle when the caller gives none.
    AudioBufferListN<kMaxChannels> m_slice;
    std::vector<Float32> m_scratch;
};
