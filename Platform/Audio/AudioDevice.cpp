/*
 * Runs the procedures of one audio device and decides when its stream is open. Control calls take
 * m_controlMutex, change what is started and leave it to UpdateStream to open, reopen or close the
 * backend's stream. The I/O thread enters through RunCycle, which takes no lock: it reads the
 * started flags and procedures as atomics, while the mix buffer and the cycle count are reset only
 * with the stream closed. A stop therefore clears its flag first, then waits on m_cycleSequence
 * for a cycle that may have seen the old value. Events go another way: losses and changes are
 * noted in atomics, and DeliverLoss and DeliverPending later pass them to the handlers.
 */
#include "Audio/AudioDevice.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

// The device whose cycle the calling thread is running, so that a procedure stopping itself
// does not wait for its own cycle to end.
thread_local const AudioDevice* t_cycleDevice = nullptr;
// The server cycle the calling thread runs, where its device counts the server's frames.
thread_local bool t_onServerCycle = false;
thread_local UInt32 t_serverCycleFrame = 0;

// A cycle that never ends (a sound system that hangs in our callback) must not hang the
// control side with it.
constexpr auto kCycleEndPatience = std::chrono::seconds(2);

} // namespace

// While an output procedure is started, another Start answers noErr and keeps the old one. The
// procedure, context and channel count are stored before the flag is released, so a cycle that
// sees the flag sees them too.
OSStatus AudioDevice::Start(IOProc proc, void* context)
{
    if (!proc)
        return paramErr;
    std::lock_guard lock(m_controlMutex);
    if (m_outputStarted.load())
        return noErr;
    m_outputProc.store(proc);
    m_outputContext.store(context);
    m_outputProcChannels.store(Channels());
    m_outputStarted.store(true, std::memory_order_release);
    const OSStatus status = UpdateStream();
    if (status != noErr)
        m_outputStarted.store(false);
    return status;
}

void AudioDevice::Stop()
{
    std::lock_guard lock(m_controlMutex);
    if (!m_outputStarted.exchange(false))
        return;
    m_cycleOverran = !AwaitCycleEnd();
    UpdateStream();
}

// A free slot holds a null procedure, so FindSlot(nullptr) finds room for a new one; callers that
// mean a real procedure sort out null first.
AudioDevice::Slot* AudioDevice::FindSlot(AudioDeviceIOProc proc)
{
    for (Slot& slot : m_slots)
        if (slot.proc.load() == proc)
            return &slot;
    return nullptr;
}

// Adding a procedure again while it is stopped only replaces its client data; while it is started,
// or with all kMaxIOProcs slots taken, the call is refused.
OSStatus AudioDevice::AddIOProc(AudioDeviceIOProc proc, void* clientData)
{
    if (!proc)
        return paramErr;
    std::lock_guard lock(m_controlMutex);
    if (Slot* slot = FindSlot(proc)) {
        if (slot->started.load())
            return kAudioHardwareIllegalOperationError;
        slot->clientData.store(clientData);
        return noErr;
    }
    Slot* free = FindSlot(nullptr);
    if (!free)
        return kAudioHardwareIllegalOperationError;
    free->clientData.store(clientData);
    free->proc.store(proc, std::memory_order_release);
    return noErr;
}

OSStatus AudioDevice::RemoveIOProc(AudioDeviceIOProc proc)
{
    if (!proc)
        return paramErr;
    std::lock_guard lock(m_controlMutex);
    Slot* slot = FindSlot(proc);
    if (!slot)
        return kAudioHardwareIllegalOperationError;
    const bool wasStarted = slot->started.exchange(false);
    // Waits even for a procedure that was already stopped: one that stopped itself inside its
    // cycle returned without waiting and may still be running. The slot is emptied only
    // afterwards.
    m_cycleOverran = !AwaitCycleEnd();
    slot->proc.store(nullptr);
    slot->clientData.store(nullptr);
    if (wasStarted)
        UpdateStream();
    return noErr;
}

OSStatus AudioDevice::StartIOProc(AudioDeviceIOProc proc)
{
    std::lock_guard lock(m_controlMutex);
    if (!proc) {
        // Null starts are counted, so two of them need two null stops; a start whose stream fails
        // to open is taken back.
        ++m_deviceStarts;
        const OSStatus status = UpdateStream();
        if (status != noErr)
            --m_deviceStarts;
        return status;
    }
    Slot* slot = FindSlot(proc);
    if (!slot)
        return kAudioHardwareIllegalOperationError;
    if (slot->started.load())
        return noErr;
    slot->started.store(true, std::memory_order_release);
    const OSStatus status = UpdateStream();
    if (status != noErr)
        slot->started.store(false);
    return status;
}

OSStatus AudioDevice::StopIOProc(AudioDeviceIOProc proc)
{
    std::lock_guard lock(m_controlMutex);
    if (!proc) {
        if (m_deviceStarts > 0)
            --m_deviceStarts;
        UpdateStream();
        return noErr;
    }
    Slot* slot = FindSlot(proc);
    if (!slot)
        return kAudioHardwareIllegalOperationError;
    if (!slot->started.exchange(false))
        return noErr;
    m_cycleOverran = !AwaitCycleEnd();
    UpdateStream();
    return noErr;
}

bool AudioDevice::AnythingStarted() const
{
    if (m_outputStarted.load() || m_deviceStarts > 0)
        return true;
    return std::any_of(m_slots.begin(), m_slots.end(), [](const Slot& slot) { return slot.started.load(); });
}

bool AudioDevice::InputWanted() const
{
    return InputChannels() > 0
        && (m_deviceStarts > 0
            || std::any_of(m_slots.begin(), m_slots.end(), [](const Slot& slot) { return slot.started.load(); }));
}

// Compares what is started with the open stream, so calling it with nothing changed normally does
// nothing. A playback stream is closed and reopened when input becomes wanted, but a recording
// stream stays as it is when only the wish for input ends. With nothing started, a stream stays
// open only if it plays only, the backend keeps idle streams and no cycle overran.
OSStatus AudioDevice::UpdateStream()
{
    const bool wanted = AnythingStarted();
    const bool input = InputWanted();
    // Cleared before the stream is touched; below, a false m_running with an open stream marks an
    // idle one, and only such a stream is asked whether it still serves.
    if (!wanted)
        m_running.store(false);
    if (wanted && m_streamOpen.load()
        && ((input && !m_streamWithInput) || (!m_running.load() && !IdleStreamServes()))) {
        CloseStream();
        m_streamOpen.store(false);
    }
    if (wanted && !m_streamOpen.load()) {
        // No cycle runs while the stream is closed.
        m_cyclesSinceOpen = 0;
        m_latestCycle->Forget();
        // Sized here for the longest period so that RunCycle need not allocate: with 2 channels,
        // 16384 × 2 = 32768 floats.
        m_mixBuffer.assign(std::size_t(kMaxPeriodFrames) * std::max<UInt32>(Channels(), 1), 0.0f);
        if (const OSStatus status = OpenStream(input); status != noErr)
            return status;
        m_streamWithInput = input && StreamHasInput();
        m_streamOpen.store(true);
    } else if (!wanted && m_streamOpen.load() && (m_streamWithInput || !KeepsIdleStream() || m_cycleOverran)) {
        // A cycle still busy past its patience is waited for by closing the stream.
        CloseStream();
        m_streamOpen.store(false);
    }
    m_running.store(wanted && m_streamOpen.load());
    m_cycleOverran = false;
    return noErr;
}

// Answers true when no stream is open, since the next start opens one with the new settings
// anyway.
bool AudioDevice::ReopenStream()
{
    std::lock_guard lock(m_controlMutex);
    if (!m_streamOpen.load())
        return true;
    CloseStream();
    m_streamOpen.store(false);
    // A stream kept while nothing was started opens with the next start.
    if (!AnythingStarted()) {
        m_running.store(false);
        return true;
    }
    return UpdateStream() == noErr && m_streamOpen.load();
}

// Needs no AwaitCycleEnd, because CloseStream returns only once no cycle runs. CloseStream is
// virtual, so this must run while the backend's part of the object still exists; the base
// destructor would be too late.
void AudioDevice::StopEverything()
{
    std::lock_guard lock(m_controlMutex);
    m_outputStarted.store(false);
    for (Slot& slot : m_slots)
        slot.started.store(false);
    m_deviceStarts = 0;
    m_running.store(false);
    if (m_streamOpen.exchange(false))
        CloseStream();
}

// An odd sequence number means a cycle is under way. The wait is for any change of that number,
// not for an even one: having seen 7, both 8 and 9 prove that cycle over, even if the next has
// begun. On the I/O thread inside this device's own cycle it answers at once, as waiting there
// could not succeed.
bool AudioDevice::AwaitCycleEnd() const
{
    if (t_cycleDevice == this)
        return true;
    const UInt64 sequence = m_cycleSequence.load(std::memory_order_acquire);
    if ((sequence & 1) == 0)
        return true;
    const auto deadline = std::chrono::steady_clock::now() + kCycleEndPatience;
    while (m_cycleSequence.load(std::memory_order_acquire) == sequence && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    return m_cycleSequence.load(std::memory_order_acquire) != sequence;
}

AudioTimeStamp AudioDevice::MakeTimeStamp(Float64 sampleTime, UInt64 hostTime)
{
    AudioTimeStamp stamp {};
    stamp.mSampleTime = sampleTime;
    stamp.mHostTime = hostTime;
    stamp.mRateScalar = 1.0;
    stamp.mFlags = kAudioTimeStampSampleTimeValid | kAudioTimeStampHostTimeValid | kAudioTimeStampRateScalarValid;
    return stamp;
}

// The output procedure writes first, then the started slots in table order. The first to get the
// output buffer writes it directly; the others are added from the mix buffer without clipping, so
// 0.5 and 0.25 give 0.75.
void AudioDevice::RunCycle(const Float32* input, UInt32 inputChannels, Float32* output, UInt32 outputChannels,
    UInt32 frames, const AudioTimeStamp& now, const AudioTimeStamp& inputTime, const AudioTimeStamp& outputTime)
{
    // Makes the number odd before any started flag is read, so that a stop can tell that this
    // cycle may still use the old flag.
    m_cycleSequence.fetch_add(1, std::memory_order_acq_rel);
    // The thread's former values are put back at the end, so a cycle run inside another device's
    // cycle leaves the outer one's marks intact.
    const AudioDevice* outer = t_cycleDevice;
    t_cycleDevice = this;
    const bool outerOnServerCycle = t_onServerCycle;
    const UInt32 outerServerCycleFrame = t_serverCycleFrame;
    // The mix buffer and the 16 bits that LatestCycle has for the frames both rely on this bound.
    frames = std::min(frames, kMaxPeriodFrames);
    // The server's count of frames wraps at 32 bits, as the sample time it is given as does not.
    const UInt32 firstFrame = UInt32(std::uint64_t(std::int64_t(now.mSampleTime)));
    const bool serverFrames = CountsServerFrames();
    t_onServerCycle = serverFrames;
    // A sample time of 4294967301, which is 2^32 + 5, gives frame 5 here.
    t_serverCycleFrame = firstFrame;
    // In the first cycle of a stream a device on a server's cycles holds its output back: another client
    // of the server, running before or after us in any cycle, cannot tell whether we have run in its
    // cycle yet; once it has seen a cycle of ours without output it knows the sound begins in the next.
    const bool firstOfStream = m_cyclesSinceOpen == 0;
    // Stopping at 2 keeps the count from wrapping back to 0, which would silence a cycle in
    // mid-stream.
    if (m_cyclesSinceOpen < 2)
        ++m_cyclesSinceOpen;
    if (!output)
        outputChannels = 0;
    if (!input)
        inputChannels = 0;
    const std::size_t outputSamples = std::size_t(frames) * outputChannels;
    if (output)
        std::fill(output, output + outputSamples, 0.0f);

    AudioBufferListN<1> inputList;
    inputList->mNumberBuffers = inputChannels ? 1 : 0;
    inputList->mBuffers[0]
        = { inputChannels, UInt32(std::size_t(frames) * inputChannels * sizeof(Float32)), const_cast<Float32*>(input) };
    AudioBufferListN<1> outputList;
    // The channel counts must agree because the procedure fills as many channels as it was started
    // with, whatever the stream now carries. Only this procedure is held back in the first cycle;
    // the slots' procedures run in it.
    const bool runOutput = output && m_outputStarted.load(std::memory_order_acquire)
        && m_outputProcChannels.load() == outputChannels && !(serverFrames && firstOfStream);
    // Noted before any procedure runs, so a reader can learn of this cycle while it is still under
    // way.
    if (serverFrames)
        m_latestCycle->Note(firstFrame, frames, runOutput);
    bool outputTaken = false;
    if (runOutput) {
        m_outputProc.load()(m_outputContext.load(), output, frames, now.mHostTime);
        outputTaken = true;
    }
    // Without room in the mix buffer, procedures after the first are still called, but with no
    // output buffer.
    const bool mixing = outputChannels && m_mixBuffer.size() >= outputSamples;
    for (Slot& slot : m_slots) {
        if (!slot.started.load(std::memory_order_acquire))
            continue;
        const AudioDeviceIOProc proc = slot.proc.load(std::memory_order_acquire);
        if (!proc)
            continue;
        // The first procedure writes the device's buffer; each later one its own, summed in after.
        Float32* target = !outputTaken ? output : (mixing ? m_mixBuffer.data() : nullptr);
        // The mix buffer still holds the previous procedure's samples, and each procedure is
        // promised zeroed frames.
        if (target && target != output)
            std::fill(target, target + outputSamples, 0.0f);
        // Set anew for each procedure, since the one before could write to the list. The sum reads
        // target itself, so samples count only if written into the buffer given.
        outputList->mNumberBuffers = target ? 1 : 0;
        outputList->mBuffers[0] = { outputChannels, UInt32(outputSamples * sizeof(Float32)), target };
        proc(m_id, &now, inputList.list(), &inputTime, outputList.list(), &outputTime, slot.clientData.load());
        if (target && target != output)
            for (std::size_t i = 0; i < outputSamples; ++i)
                output[i] += target[i];
        outputTaken = outputTaken || target != nullptr;
    }
    t_onServerCycle = outerOnServerCycle;
    t_serverCycleFrame = outerServerCycleFrame;
    t_cycleDevice = outer;
    // Even again; the release lets a thread that sees the new number also see what the procedures
    // wrote.
    m_cycleSequence.fetch_add(1, std::memory_order_release);
}

// firstFrame is written even when the answer is false, and then has no meaning.
bool AudioDevice::ServerCycleOnThisThread(UInt32& firstFrame) noexcept
{
    firstFrame = t_serverCycleFrame;
    return t_onServerCycle;
}

namespace {

constexpr UInt64 kCycleKnown = UInt64(1) << 63;
constexpr UInt64 kCycleRanOutput = UInt64(1) << 62;

} // namespace

// Packs the cycle into one word so that a reader cannot mix two cycles: bit 63 known, bit 62
// output ran, bits 32 to 47 the frames, the low 32 bits the first frame. First frame 1000 with 256
// frames and output gives 0xC0000100000003E8; the zero that Forget stores reads as not known.
void AudioDevice::LatestCycle::Note(UInt32 firstFrame, UInt32 frames, bool ranOutput) noexcept
{
    static_assert(kMaxPeriodFrames < (1u << 16));
    m_packed.store(kCycleKnown | (ranOutput ? kCycleRanOutput : 0) | UInt64(frames & 0xFFFF) << 32 | firstFrame,
        std::memory_order_release);
}

AudioDevice::LatestCycle::Cycle AudioDevice::LatestCycle::Read() const noexcept
{
    const UInt64 packed = m_packed.load(std::memory_order_acquire);
    return { (packed & kCycleKnown) != 0, UInt32(packed), UInt32(packed >> 32) & 0xFFFF,
        (packed & kCycleRanOutput) != 0 };
}

void AudioDevice::AddHandler(const void* owner, Handler handler)
{
    std::lock_guard lock(m_handlersMutex);
    m_handlers.emplace_back(owner, std::move(handler));
}

// Removes every handler the owner added. An owner about to go away calls AwaitDeliveries
// afterwards, as a delivery may already have passed its check for the handler.
void AudioDevice::RemoveHandler(const void* owner)
{
    std::lock_guard lock(m_handlersMutex);
    std::erase_if(m_handlers, [owner](const auto& entry) { return entry.first == owner; });
}

// Deliver holds this mutex throughout; it is recursive, so a handler may call this without
// blocking itself.
void AudioDevice::AwaitDeliveries() { std::lock_guard wait(m_deliveryMutex); }

// Compares the present state with the one last told, so a device lost and back again between two
// calls causes no event.
void AudioDevice::DeliverLoss()
{
    if (IsAlive()) {
        if (m_lossDelivered.exchange(false))
            Deliver(Event::Returned);
        return;
    }
    if (!m_lossDelivered.exchange(true))
        Deliver(Event::Lost);
}

void AudioDevice::DeliverPending()
{
    // Takes all noted changes at once: repeated ones merge into one event, and one noted after
    // this waits for the next call. FormatChanged is bit 2 and PeriodChanged bit 3, so 12 delivers
    // those two in that order.
    const unsigned pending = m_pending.exchange(0);
    for (Event event : { Event::FormatChanged, Event::PeriodChanged, Event::ConfigurationChanged })
        if (pending & (1u << unsigned(event)))
            Deliver(event);
}

void AudioDevice::Deliver(Event event)
{
    // Held while handlers run, so an owner going away can wait for them to finish.
    std::lock_guard delivering(m_deliveryMutex);
    std::vector<std::pair<const void*, Handler>> handlers;
    {
        std::lock_guard lock(m_handlersMutex);
        // Handlers run from a copy, so they may add or remove handlers meanwhile; one added during
        // a delivery is not called by it.
        handlers = m_handlers;
    }
    for (const auto& [owner, handler] : handlers) {
        std::unique_lock lock(m_handlersMutex);
        // Skip handlers removed by an earlier one.
        const bool present = std::any_of(
            m_handlers.begin(), m_handlers.end(), [owner = owner](const auto& entry) { return entry.first == owner; });
        // Released before the call, because this mutex is not recursive and a handler may call
        // AddHandler or RemoveHandler.
        lock.unlock();
        if (present)
            handler(event);
    }
}
