#pragma once
// One output device as the hardware layer sees it: a rate, a period, a channel
// count, a latency, and an I/O thread that calls one procedure per period with
// interleaved 32-bit float frames to fill. The I/O thread counts its overloads
// and the device notes its own loss; the hardware layer reports both to
// listeners from its event thread, never from the I/O thread.
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Audio/CoreAudioTypes.h"

using AudioDeviceID = UInt32;
inline constexpr AudioDeviceID kAudioDeviceUnknown = 0;

enum : OSStatus {
    kAudioHardwareUnspecifiedError = OSStatus(FourCharCode("what")),
    kAudioHardwareUnknownPropertyError = OSStatus(FourCharCode("who?")),
    kAudioHardwareBadPropertySizeError = OSStatus(FourCharCode("!siz")),
    kAudioHardwareIllegalOperationError = OSStatus(FourCharCode("nope")),
    kAudioHardwareBadDeviceError = OSStatus(FourCharCode("!dev")),
    kAudioDeviceUnsupportedFormatError = OSStatus(FourCharCode("!dat")),
};

class AudioDevice {
public:
    // Real-time: fill frames × Channels() floats; hostTime is the host time of the period's first frame.
    using IOProc = void (*)(void* context, Float32* interleaved, UInt32 frames, UInt64 hostTime);

    explicit AudioDevice(AudioDeviceID id)
        : m_id(id)
    {
    }
    virtual ~AudioDevice() = default;
    AudioDevice(const AudioDevice&) = delete;
    AudioDevice& operator=(const AudioDevice&) = delete;

    AudioDeviceID ID() const { return m_id; }
    virtual std::string Name() const = 0;
    virtual UInt32 Channels() const = 0;
    virtual Float64 NominalSampleRate() const = 0;
    // Answers false when the device cannot play at that rate; it keeps its rate then.
    virtual bool SetNominalSampleRate(Float64 rate) = 0;
    virtual std::vector<Float64> AvailableSampleRates() const = 0;
    virtual UInt32 BufferFrameSize() const = 0;
    virtual bool SetBufferFrameSize(UInt32 frames) = 0;
    // Frames between a frame handed to the I/O procedure and its sound.
    virtual UInt32 Latency() const = 0;

    // One procedure at a time; Start replaces a running one's procedure only after Stop.
    virtual OSStatus Start(IOProc proc, void* context) = 0;
    virtual void Stop() = 0;
    virtual bool IsRunning() const = 0;
    bool IsAlive() const { return !m_lost.load(); }

    // What a handler hears: the device was lost while running (on the hardware layer's
    // event thread), or its rate or period changed (on the thread that changed it).
    enum class Event { Lost, FormatChanged };
    using Handler = std::function<void(Event)>;
    void AddHandler(const void* owner, Handler handler);
    // Returns at once; a delivery under way may still call the handler.
    void RemoveHandler(const void* owner);
    // Waits until no delivery is under way (unless the caller is the one delivering).
    void AwaitDeliveries();

    // Event thread.
    UInt64 OverloadCount() const { return m_overloads.load(std::memory_order_relaxed); }
    void DeliverLoss();
    // Control side, after a successful change of rate or period.
    void DeliverFormatChange() { Deliver(Event::FormatChanged); }

protected:
    // I/O thread: no allocation, no lock.
    void NoteOverload() { m_overloads.fetch_add(1, std::memory_order_relaxed); }
    void NoteLoss() { m_lost.store(true); }
    void NoteAlive() { m_lost.store(false); }

private:
    void Deliver(Event event);

    const AudioDeviceID m_id;
    std::atomic<UInt64> m_overloads { 0 };
    std::atomic<bool> m_lost { false };
    std::atomic<bool> m_lossDelivered { false };
    std::mutex m_handlersMutex;
    std::vector<std::pair<const void*, Handler>> m_handlers;
    std::recursive_mutex m_deliveryMutex;
};
