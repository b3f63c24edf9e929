#pragma once
// One device as the hardware layer sees it: an input side (capture) and an output side
// (playback), each with its channel count, sharing one rate, one period and one I/O thread.
// Each period the I/O thread hands the captured frames and frames to fill, interleaved 32-bit
// floats, to every started I/O procedure; the outputs of several procedures are summed. The
// device runs while any procedure (or the device itself) is started.
//
// The I/O thread counts its overloads and the device notes its own loss and the changes the
// sound system makes (rate, period, channels); the hardware layer hands all of them to
// listeners from its event thread, never from the I/O thread. A change made through the
// hardware layer is heard at once on the thread that made it.
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Audio/CoreAudioTypes.h"

using AudioDeviceID = UInt32;
inline constexpr AudioDeviceID kAudioDeviceUnknown = 0;

enum : OSStatus {
    kAudioHardwareNotRunningError = OSStatus(FourCharCode("stop")),
    kAudioHardwareUnspecifiedError = OSStatus(FourCharCode("what")),
    kAudioHardwareUnknownPropertyError = OSStatus(FourCharCode("who?")),
    kAudioHardwareBadPropertySizeError = OSStatus(FourCharCode("!siz")),
    kAudioHardwareIllegalOperationError = OSStatus(FourCharCode("nope")),
    kAudioHardwareBadDeviceError = OSStatus(FourCharCode("!dev")),
    kAudioHardwareBadStreamError = OSStatus(FourCharCode("!str")),
    kAudioDeviceUnsupportedFormatError = OSStatus(FourCharCode("!dat")),
};

// A device's I/O procedure: called once per period on the device's I/O thread with the captured
// frames (one interleaved buffer, or none on a device without input) and the frames to fill
// (one interleaved buffer, zeroed, or none on a device without output).
using AudioDeviceIOProc = OSStatus (*)(AudioDeviceID inDevice, const AudioTimeStamp* inNow,
    const AudioBufferList* inInputData, const AudioTimeStamp* inInputTime, AudioBufferList* outOutputData,
    const AudioTimeStamp* inOutputTime, void* inClientData);

class AudioDevice {
public:
    // Real-time: fill frames × Channels() floats; hostTime is the host time of the period's first frame.
    using IOProc = void (*)(void* context, Float32* interleaved, UInt32 frames, UInt64 hostTime);

    // Procedures that may be added to one device at once.
    static constexpr std::size_t kMaxIOProcs = 8;
    // The longest period a device hands to its procedures.
    static constexpr UInt32 kMaxPeriodFrames = 16384;

    explicit AudioDevice(AudioDeviceID id)
        : m_id(id)
    {
    }
    virtual ~AudioDevice() = default;
    AudioDevice(const AudioDevice&) = delete;
    AudioDevice& operator=(const AudioDevice&) = delete;

    AudioDeviceID ID() const { return m_id; }
    virtual std::string Name() const = 0;
    // Output channels.
    virtual UInt32 Channels() const = 0;
    virtual UInt32 InputChannels() const { return 0; }
    UInt32 ChannelsOnSide(bool input) const { return input ? InputChannels() : Channels(); }
    virtual Float64 NominalSampleRate() const = 0;
    // Answers false when the device cannot play at that rate; it keeps its rate then.
    virtual bool SetNominalSampleRate(Float64 rate) = 0;
    virtual std::vector<Float64> AvailableSampleRates() const = 0;
    virtual UInt32 BufferFrameSize() const = 0;
    virtual bool SetBufferFrameSize(UInt32 frames) = 0;
    // Frames between a frame handed to the I/O procedure and its sound.
    virtual UInt32 Latency() const = 0;
    // Frames between a sound and its frame reaching the I/O procedure.
    virtual UInt32 InputLatency() const { return 0; }
    // Frames near the I/O position that the device may be working on.
    virtual UInt32 SafetyOffset(bool input) const { return 0; }

    // The sound system's own sample format on one side (the procedures always see 32-bit floats).
    struct PhysicalFormat {
        UInt32 bitsPerChannel = 32;
        bool isFloat = true;
    };
    virtual PhysicalFormat Physical(bool input) const { return {}; }
    // Whether the side is hardware that keeps its own time (a sound card): a period its I/O thread
    // misses loses that period's samples. The other kind is another program's ports, which wait
    // for the period with it: a period missed by both loses nothing.
    virtual bool SideIsPhysical(bool input) const { return true; }
    // Whether a channel of the side (from 1) reaches the procedures: the device has it, and a
    // running stream still carries it. A stream goes on through changes of another program's
    // ports (JACK), and a channel whose port went meanwhile stays absent until it is opened again.
    virtual bool ChannelIsPresent(bool input, UInt32 channel) const
    {
        return channel >= 1 && channel <= ChannelsOnSide(input);
    }
    // Whether the device runs in a sound server's cycles and counts its frames as the server does: a
    // cycle's first frame (the sample time of its time stamps) is then the same number for every client
    // of that server in that cycle, and another client of the server in this process (the MIDI services)
    // tells by it exactly whether our sound for its own cycle has been rendered yet.
    virtual bool CountsServerFrames() const { return false; }

    // The cycle the device ran last, as its I/O thread began it, on a device that counts the server's
    // frames: readable on any thread without locking, and held by a reader for as long as it reads.
    class LatestCycle {
    public:
        struct Cycle {
            bool known = false; // false: no cycle since the stream opened
            UInt32 firstFrame = 0; // on the server's count
            UInt32 frames = 0;
            bool ranOutput = false; // whether the output procedure ran in it
        };
        Cycle Read() const noexcept;
        void Note(UInt32 firstFrame, UInt32 frames, bool ranOutput) noexcept;
        void Forget() noexcept { m_packed.store(0, std::memory_order_release); }

    private:
        std::atomic<UInt64> m_packed { 0 };
    };
    std::shared_ptr<const LatestCycle> LatestCycleRecord() const { return m_latestCycle; }
    // On the I/O thread inside a cycle of a device that counts the server's frames: that cycle's first
    // frame on the server's count. False elsewhere.
    static bool ServerCycleOnThisThread(UInt32& firstFrame) noexcept;

    // The single output procedure of an output unit: starts the device with it, beside any other
    // procedure. One at a time; Start replaces a running one's procedure only after Stop.
    OSStatus Start(IOProc proc, void* context);
    void Stop();
    // Whether the device runs (for any procedure).
    bool IsRunning() const { return m_running.load(); }
    bool IsAlive() const { return !m_lost.load(); }

    // Procedures: added, then started and stopped; a null procedure starts and stops the device
    // itself. Once StopIOProc or RemoveIOProc has returned (on any thread but the I/O thread) the
    // procedure is no longer running and will not be called again.
    OSStatus AddIOProc(AudioDeviceIOProc proc, void* clientData);
    OSStatus RemoveIOProc(AudioDeviceIOProc proc);
    OSStatus StartIOProc(AudioDeviceIOProc proc);
    OSStatus StopIOProc(AudioDeviceIOProc proc);

    // What a handler hears: the device was lost or came back, its rate, period or channels changed.
    enum class Event { Lost, Returned, FormatChanged, PeriodChanged, ConfigurationChanged };
    using Handler = std::function<void(Event)>;
    void AddHandler(const void* owner, Handler handler);
    // Returns at once; a delivery under way may still call the handler.
    void RemoveHandler(const void* owner);
    // Waits until no delivery is under way (unless the caller is the one delivering).
    void AwaitDeliveries();

    // Event thread.
    UInt64 OverloadCount() const { return m_overloads.load(std::memory_order_relaxed); }
    // Delivers a loss or return, and the changes the sound system noted, once each.
    void DeliverLoss();
    void DeliverPending();
    // Control side, after a successful change of rate or period made through the hardware layer.
    void DeliverChange(Event event) { Deliver(event); }
    // The hardware layer: the device went away, and counts as lost.
    void NoteGone() { NoteLoss(); }

    // Tests: a device may refuse a property on a side, or report a stream configuration whose byte
    // size differs from its period's (0: the period's).
    virtual bool RefusesProperty(UInt32 property, bool input) const { return false; }
    virtual UInt32 ReportedBufferBytes(bool input) const { return 0; }

protected:
    // The backend opens its stream with the device's present rate, period and channels and from
    // then on calls RunCycle once per period on its I/O thread; input is wanted when a procedure
    // other than the output unit's is started (the output unit's alone never records).
    virtual OSStatus OpenStream(bool wantInput) = 0;
    // Stops the stream; no RunCycle is under way or follows once it returns.
    virtual void CloseStream() = 0;
    // Whether a stream opened earlier records (the device is reopened when input becomes wanted).
    virtual bool StreamHasInput() const { return InputChannels() > 0; }
    // Whether a stream that plays only is kept open while nothing is started, so that the next start
    // begins at once; its cycles then run no procedure. A kept stream that can no longer serve (its
    // server went, its ports changed) is opened anew at the next start.
    virtual bool KeepsIdleStream() const { return false; }
    virtual bool IdleStreamServes() const { return true; }
    // Reopens a running stream so that a new rate or period takes effect; false when it no longer runs.
    bool ReopenStream();
    // Stops every procedure and the stream: each backend's destructor calls it first.
    void StopEverything();

    // I/O thread: one period. input holds frames × inputChannels floats (null: none), output
    // frames × outputChannels floats, which RunCycle zeroes first; the counts are those the
    // stream was opened with.
    void RunCycle(const Float32* input, UInt32 inputChannels, Float32* output, UInt32 outputChannels, UInt32 frames,
        const AudioTimeStamp& now, const AudioTimeStamp& inputTime, const AudioTimeStamp& outputTime);
    // A host time for a period that started now, with the sample time counted from the first period.
    static AudioTimeStamp MakeTimeStamp(Float64 sampleTime, UInt64 hostTime);

    // I/O or event thread: no allocation, no lock.
    void NoteOverload() { m_overloads.fetch_add(1, std::memory_order_relaxed); }
    void NoteLoss() { m_lost.store(true); }
    void NoteAlive() { m_lost.store(false); }
    // A change the sound system made, delivered by the event thread.
    void NotePending(Event event) { m_pending.fetch_or(1u << unsigned(event)); }

private:
    struct Slot {
        std::atomic<AudioDeviceIOProc> proc { nullptr };
        std::atomic<void*> clientData { nullptr };
        std::atomic<bool> started { false };
    };

    void Deliver(Event event);
    // Opens or closes the stream to match what is started; called with m_controlMutex held.
    OSStatus UpdateStream();
    bool AnythingStarted() const;
    bool InputWanted() const;
    // Waits for the I/O thread to leave a cycle that may still see a procedure just stopped.
    // False when it is still inside a cycle after its patience.
    bool AwaitCycleEnd() const;
    Slot* FindSlot(AudioDeviceIOProc proc);

    const AudioDeviceID m_id;
    std::atomic<UInt64> m_overloads { 0 };
    std::atomic<bool> m_lost { false };
    std::atomic<bool> m_lossDelivered { false };
    std::atomic<unsigned> m_pending { 0 };
    std::mutex m_handlersMutex;
    std::vector<std::pair<const void*, Handler>> m_handlers;
    std::recursive_mutex m_deliveryMutex;

    // Control side: starting, stopping and the procedure table.
    mutable std::recursive_mutex m_controlMutex;
    std::array<Slot, kMaxIOProcs> m_slots;
    std::atomic<IOProc> m_outputProc { nullptr };
    std::atomic<void*> m_outputContext { nullptr };
    std::atomic<bool> m_outputStarted { false };
    // The output channels the output procedure was started with: it fills that many.
    std::atomic<UInt32> m_outputProcChannels { 0 };
    int m_deviceStarts = 0;
    std::atomic<bool> m_streamOpen { false };
    // The stream is open and something is started.
    std::atomic<bool> m_running { false };
    bool m_streamWithInput = false;
    // A stop found the I/O thread still busy with a cycle after its patience (control side).
    bool m_cycleOverran = false;
    // Odd while the I/O thread is inside a cycle.
    std::atomic<UInt64> m_cycleSequence { 0 };
    const std::shared_ptr<LatestCycle> m_latestCycle = std::make_shared<LatestCycle>();
    // Cycles the I/O thread ran since the stream opened (it stops counting at 2).
    UInt32 m_cyclesSinceOpen = 0;
    // The output of every procedure after the first, before it is summed in.
    std::vector<Float32> m_mixBuffer;
};
