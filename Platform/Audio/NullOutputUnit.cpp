/*
 * Implements an output unit as a component whose render cycles are driven from outside. Entry
 * creates the instance on open and sends other selectors to Dispatch, which handles properties,
 * listeners, render notifications, initialization and start/stop. GetPropertyInfo holds the rules
 * on scope, element, size and writability that both property accessors apply first. RenderCycle
 * leads to Cycle, which needs a unit both initialized and started, takes the gate without waiting
 * and fills the buffers slice by slice through Notify and PullSlice. Initialization sizes the
 * scratch buffer, so the values it depends on are frozen until the unit is uninitialized.
 */
#include "Audio/NullOutputUnit.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Audio/AudioRenderGate.h"
#include "Audio/AudioUnitCalls.h"
#include "Audio/Realtime.h"
#include "Audio/RealtimeThread.h"
#include "Audio/StreamFormats.h"
#include "Audio/UnitInstanceDispatch.h"

namespace {

// Stored in each instance's m_tag and compared in RenderCycle, which turns away a unit whose
// storage does not carry it.
constexpr UInt32 kNullOutputTag = FourCharCode("nOut");

// Silences each buffer over the length it states itself; buffers without data are skipped, so a
// list with null pointers is accepted.
void ZeroBuffers(AudioBufferList& data)
{
    for (UInt32 i = 0; i < data.mNumberBuffers; ++i)
        if (data.mBuffers[i].mData)
            std::memset(data.mBuffers[i].mData, 0, data.mBuffers[i].mDataByteSize);
}

} // namespace

NullOutputUnit::NullOutputUnit(ComponentInstance instance)
    : m_tag(kNullOutputTag)
    , m_instance(instance)
    , m_format(kDefaultStreamFormat)
{
}

Component NullOutputUnit::Register()
{
    // A function-local static is initialized once even when several threads get here together;
    // later calls return the stored component.
    static Component component = [] {
        ComponentDescription description { kAudioUnitType_Output, kAudioUnitSubType_NullOutput,
            kAudioUnitManufacturer_Platform, 0, 0 };
        return RegisterComponent(&description, Entry, registerComponentGlobal, "Null Output",
            "An output without a device, driven cycle by cycle");
    }();
    return component;
}

UInt64 NullOutputUnit::FramesToHostTime(Float64 frames, Float64 sampleRate)
{
    // A zero, negative or NaN rate gives 0 instead of a division. 480 frames at 48000 Hz give
    // 10,000,000 ns.
    return sampleRate > 0.0 ? UInt64(std::llround(frames * 1e9 / sampleRate)) : 0;
}

ComponentResult NullOutputUnit::Entry(ComponentParameters* params, void* storage)
{
    // Open is handled before the dispatch because there is no instance yet: this call creates it
    // and stores it as the component's storage. A failed allocation becomes a result code.
    if (params->what == kComponentOpenSelect) {
        auto* args = ComponentArguments<ComponentOpenArgs>(params);
        if (!args)
            return paramErr;
        try {
            SetComponentInstanceStorage(args->instance, new NullOutputUnit(args->instance));
        } catch (const std::bad_alloc&) {
            return memFullErr;
        }
        return noErr;
    }
    return DispatchToUnitInstance<NullOutputUnit>(params, storage);
}

NullOutputUnit::~NullOutputUnit()
{
    // Stopping through Stop tells the gate and the listeners about the end of a run that was still
    // going.
    if (m_running.load())
        Stop();
}

ComponentResult NullOutputUnit::Dispatch(ComponentParameters* params)
{
    // Property selectors are tried first; an empty optional means the selector was not taken and
    // the switch below decides.
    if (std::optional<ComponentResult> result = DispatchPropertySelector(*this, params))
        return *result;
    switch (params->what) {
    case kComponentCanDoSelect: {
        auto* args = ComponentArguments<ComponentCanDoArgs>(params);
        if (!args)
            return 0;
        switch (args->selector) {
        case kComponentOpenSelect:
        case kComponentCloseSelect:
        case kComponentCanDoSelect:
        case kComponentVersionSelect:
        case kAudioUnitInitializeSelect:
        case kAudioUnitUninitializeSelect:
        case kAudioUnitGetPropertyInfoSelect:
        case kAudioUnitGetPropertySelect:
        case kAudioUnitSetPropertySelect:
        case kAudioUnitResetSelect:
        case kAudioUnitAddPropertyListenerSelect:
        case kAudioUnitRemovePropertyListenerSelect:
        case kAudioUnitAddRenderNotifySelect:
        case kAudioUnitRemoveRenderNotifySelect:
        case kAudioOutputUnitStartSelect:
        case kAudioOutputUnitStopSelect:
            return 1;
        // The parameter selectors end up here as well: Dispatch has cases for them, but only to
        // answer that no parameter is valid.
        default:
            return 0;
        }
    }
    case kComponentVersionSelect:
        return 0x00010000;
    case kAudioUnitInitializeSelect:
        // Room for one full slice: 1024 frames of 2 channels need 2048 floats, whether interleaved
        // or not. It is allocated here, before m_initialized is set, so that a cycle never has to
        // allocate.
        m_scratch.assign(std::size_t(m_maxFramesPerSlice) * m_format.mChannelsPerFrame, 0.0f);
        m_initialized = true;
        return noErr;
    case kAudioUnitUninitializeSelect:
        // m_running is left alone. Cycle checks both flags, so a started unit gives silence until
        // it is initialized again.
        m_initialized = false;
        return noErr;
    case kAudioUnitResetSelect:
        return noErr;
    case kAudioUnitGetParameterSelect:
    case kAudioUnitSetParameterSelect:
        return kAudioUnitErr_InvalidParameter;
    case kAudioUnitAddPropertyListenerSelect:
        if (auto* args = ComponentArguments<AudioUnitAddPropertyListenerArgs>(params); args && args->inProc) {
            // Duplicates are kept: a listener added twice is called twice for each change.
            m_listeners.push_back({ args->inID, args->inProc, args->inProcRefCon });
            return noErr;
        }
        return paramErr;
    case kAudioUnitRemovePropertyListenerSelect:
        if (auto* args = ComponentArguments<AudioUnitRemovePropertyListenerArgs>(params)) {
            // The refCon is not compared, so one call removes every registration of this procedure
            // for this property. Finding none still succeeds.
            std::erase_if(m_listeners, [args](const PropertyListener& listener) {
                return listener.id == args->inID && listener.proc == args->inProc;
            });
            return noErr;
        }
        return paramErr;
    case kAudioUnitAddRenderNotifySelect:
        if (auto* args = ComponentArguments<AudioUnitRenderNotifyArgs>(params); args && args->inProc) {
            m_notifies.update([args](auto& list) { list.push_back({ args->inProc, args->inProcRefCon }); });
            return noErr;
        }
        return paramErr;
    case kAudioUnitRemoveRenderNotifySelect:
        if (auto* args = ComponentArguments<AudioUnitRenderNotifyArgs>(params)) {
            RenderNotify notify { args->inProc, args->inProcRefCon };
            m_notifies.update([&notify](auto& list) {
                // Unlike property listeners, a notification matches on procedure and refCon
                // together, and just the first match goes. One added twice must be removed twice.
                if (auto it = std::find(list.begin(), list.end(), notify); it != list.end())
                    list.erase(it);
            });
            // A cycle still inside the removed callback finishes before its owner may go away.
            m_notifies.waitForReaders();
            return noErr;
        }
        return paramErr;
    case kAudioOutputUnitStartSelect:
        return Start();
    case kAudioOutputUnitStopSelect:
        return Stop();
    default:
        return badComponentSelector;
    }
}

// Serves as the common check for GetProperty and SetProperty, so a new property needs its size and
// writability here as well as a case in each accessor that supports it. Both output pointers may
// be null.
OSStatus NullOutputUnit::GetPropertyInfo(const AudioUnitGetPropertyInfoArgs& args)
{
    UInt32 size = 0;
    Boolean writable = true;
    switch (args.inID) {
    case kAudioUnitProperty_StreamFormat:
        if (args.inScope != kAudioUnitScope_Input && args.inScope != kAudioUnitScope_Output)
            return kAudioUnitErr_InvalidScope;
        size = sizeof(AudioStreamBasicDescription);
        break;
    case kAudioUnitProperty_SampleRate:
        size = sizeof(Float64);
        break;
    case kAudioUnitProperty_MakeConnection:
        size = sizeof(AudioUnitConnection);
        break;
    case kAudioUnitProperty_SetRenderCallback:
        size = sizeof(AURenderCallbackStruct);
        break;
    case kAudioUnitProperty_MaximumFramesPerSlice:
    case kAudioUnitProperty_SRCAlgorithm:
        size = sizeof(UInt32);
        break;
    case kAudioOutputUnitProperty_IsRunning:
        size = sizeof(UInt32);
        writable = false;
        break;
    case kAudioUnitProperty_ParameterList:
        size = 0; // an output without parameters
        writable = false;
        break;
    case kAudioOutputUnitProperty_RenderGate:
        size = sizeof(std::shared_ptr<AudioRenderGate>);
        break;
    default:
        return kAudioUnitErr_InvalidProperty;
    }
    // The four properties named here may be addressed in a scope other than global; the rest need
    // the global scope and element 0. Element 1 of the maximum frames is thus an invalid scope,
    // while element 1 of the stream format in the input scope passes on to the next check and is
    // an invalid element.
    if ((args.inScope != kAudioUnitScope_Global || args.inElement != 0) && args.inID != kAudioUnitProperty_StreamFormat
        && args.inID != kAudioUnitProperty_MakeConnection && args.inID != kAudioUnitProperty_SetRenderCallback
        && args.inID != kAudioUnitProperty_SampleRate)
        return kAudioUnitErr_InvalidScope;
    if (args.inElement != 0)
        return kAudioUnitErr_InvalidElement;
    if (args.outDataSize)
        *args.outDataSize = size;
    if (args.outWritable)
        *args.outWritable = writable;
    return noErr;
}

OSStatus NullOutputUnit::GetProperty(const AudioUnitGetPropertyArgs& args)
{
    UInt32 size = 0;
    AudioUnitGetPropertyInfoArgs info { args.inID, args.inScope, args.inElement, &size, nullptr };
    if (OSStatus status = GetPropertyInfo(info); status != noErr)
        return status;
    // Applies to the empty parameter list too: its size is 0, but both pointers must still be
    // given.
    if (!args.outData || !args.ioDataSize)
        return paramErr;
    // A larger buffer is fine; the size written back tells how much of it was filled.
    if (*args.ioDataSize < size)
        return kAudioUnitErr_InvalidPropertyValue;
    *args.ioDataSize = size;
    switch (args.inID) {
    case kAudioUnitProperty_StreamFormat:
        // The unit keeps a single format, so the input and output scopes read the same value.
        std::memcpy(args.outData, &m_format, size);
        break;
    case kAudioUnitProperty_SampleRate:
        std::memcpy(args.outData, &m_format.mSampleRate, size);
        break;
    case kAudioUnitProperty_MakeConnection:
        std::memcpy(args.outData, &m_connection, size);
        break;
    case kAudioUnitProperty_SetRenderCallback:
        std::memcpy(args.outData, &m_callback, size);
        break;
    case kAudioUnitProperty_MaximumFramesPerSlice:
        std::memcpy(args.outData, &m_maxFramesPerSlice, size);
        break;
    case kAudioUnitProperty_SRCAlgorithm:
        std::memcpy(args.outData, &m_srcAlgorithm, size);
        break;
    case kAudioOutputUnitProperty_IsRunning: {
        UInt32 running = m_running.load() ? 1 : 0;
        std::memcpy(args.outData, &running, size);
        break;
    }
    case kAudioUnitProperty_ParameterList:
        break;
    case kAudioOutputUnitProperty_RenderGate:
        // Constructs a new shared_ptr in the caller's memory. The memory must be suitably aligned
        // and hold no live object, and the caller must destroy the result to release its share of
        // the gate.
        new (args.outData) std::shared_ptr<AudioRenderGate>(m_gate);
        break;
    }
    return noErr;
}

// Every format change goes through here, whether it comes from the stream format, the sample rate
// or a new connection. A refused format leaves m_format as it was.
OSStatus NullOutputUnit::SetFormat(const AudioStreamBasicDescription& format)
{
    // The channel limit matches the number of buffers m_slice can hold. The negated comparison
    // refuses a NaN rate, and isfinite refuses infinity.
    if (format.mFormatID != kAudioFormatLinearPCM || format.mChannelsPerFrame == 0
        || format.mChannelsPerFrame > kMaxChannels || format.mBytesPerFrame == 0 || !(format.mSampleRate > 0.0)
        || !std::isfinite(format.mSampleRate))
        return kAudioUnitErr_FormatNotSupported;
    // m_scratch was sized for the current channel count. Rate and layout may still change, since
    // the number of samples per slice stays the same.
    if (m_initialized && format.mChannelsPerFrame != m_format.mChannelsPerFrame)
        return kAudioUnitErr_PropertyNotWritable;
    m_format = format;
    return noErr;
}

OSStatus NullOutputUnit::SetProperty(const AudioUnitSetPropertyArgs& args)
{
    UInt32 size = 0;
    Boolean writable = false;
    AudioUnitGetPropertyInfoArgs info { args.inID, args.inScope, args.inElement, &size, &writable };
    if (OSStatus status = GetPropertyInfo(info); status != noErr)
        return status;
    if (!writable)
        return kAudioUnitErr_PropertyNotWritable;
    // Data longer than the property is accepted, and the excess is ignored.
    if (!args.inData || args.inDataSize < size)
        return kAudioUnitErr_InvalidPropertyValue;
    switch (args.inID) {
    case kAudioUnitProperty_StreamFormat: {
        AudioStreamBasicDescription format;
        std::memcpy(&format, args.inData, sizeof(format));
        return SetFormat(format);
    }
    case kAudioUnitProperty_SampleRate: {
        // Works on a copy, so a rate that SetFormat refuses does not reach m_format.
        AudioStreamBasicDescription format = m_format;
        std::memcpy(&format.mSampleRate, args.inData, sizeof(Float64));
        return SetFormat(format);
    }
    case kAudioUnitProperty_MakeConnection: {
        if (args.inScope != kAudioUnitScope_Input)
            return kAudioUnitErr_InvalidScope;
        AudioUnitConnection connection;
        std::memcpy(&connection, args.inData, sizeof(connection));
        // A null source only disconnects: format and callback stay as they are. With a real
        // source, the unit first takes over that source's output format, and the old input is kept
        // if reading or accepting the format fails.
        if (connection.sourceAudioUnit) {
            AudioStreamBasicDescription source;
            UInt32 formatSize = sizeof(source);
            if (OSStatus status = AudioUnitGetProperty(connection.sourceAudioUnit, kAudioUnitProperty_StreamFormat,
                    kAudioUnitScope_Output, connection.sourceOutputNumber, &source, &formatSize);
                status != noErr)
                return status;
            if (OSStatus status = SetFormat(source); status != noErr)
                return status;
            // A connection and a callback replace each other, so at most one of them is set at a
            // time.
            m_callback = {};
        }
        m_connection = connection;
        return noErr;
    }
    case kAudioUnitProperty_SetRenderCallback:
        if (args.inScope != kAudioUnitScope_Input)
            return kAudioUnitErr_InvalidScope;
        std::memcpy(&m_callback, args.inData, sizeof(m_callback));
        // Setting a null callback clears only the callback; an existing connection remains.
        if (m_callback.inputProc)
            m_connection = {};
        return noErr;
    case kAudioUnitProperty_MaximumFramesPerSlice: {
        UInt32 frames;
        std::memcpy(&frames, args.inData, sizeof(frames));
        // Zero would keep the slice loop in Cycle from ever advancing.
        if (frames == 0)
            return kAudioUnitErr_InvalidPropertyValue;
        // m_scratch was sized from this value at initialization.
        if (m_initialized)
            return kAudioUnitErr_PropertyNotWritable;
        m_maxFramesPerSlice = frames;
        return noErr;
    }
    case kAudioUnitProperty_SRCAlgorithm:
        std::memcpy(&m_srcAlgorithm, args.inData, sizeof(UInt32));
        return noErr;
    case kAudioOutputUnitProperty_RenderGate: {
        // The running cycle reads the gate without a lock, so it only changes while stopped.
        if (m_running.load())
            return kAudioUnitErr_PropertyNotWritable;
        // inData must point to a live shared_ptr, which is copied, so the unit shares ownership.
        // An empty one removes the gate.
        m_gate = *static_cast<const std::shared_ptr<AudioRenderGate>*>(args.inData);
        return noErr;
    }
    }
    return kAudioUnitErr_InvalidProperty;
}

void NullOutputUnit::NotifyListeners(AudioUnitPropertyID id, AudioUnitScope scope)
{
    // Iterates over a copy, because a listener may add or remove listeners while it is being
    // called, which would invalidate iterators into m_listeners.
    auto listeners = m_listeners;
    for (const PropertyListener& listener : listeners)
        if (listener.id == id)
            listener.proc(listener.refCon, m_instance, id, scope, 0);
}

OSStatus NullOutputUnit::Start()
{
    if (!m_initialized)
        return kAudioUnitErr_Uninitialized;
    // The exchange makes a second Start do nothing, so the gate and the listeners hear of each
    // start once.
    if (m_running.exchange(true))
        return noErr;
    if (m_gate)
        m_gate->OutputStarted();
    NotifyListeners(kAudioOutputUnitProperty_IsRunning, kAudioUnitScope_Global);
    return noErr;
}

OSStatus NullOutputUnit::Stop()
{
    if (!m_running.exchange(false))
        return noErr;
    // This is the gate that was told of the start, because SetProperty refuses to replace it while
    // the unit runs.
    if (m_gate)
        m_gate->OutputStopped();
    NotifyListeners(kAudioOutputUnitProperty_IsRunning, kAudioUnitScope_Global);
    return noErr;
}

OSStatus NullOutputUnit::RenderCycle(AudioUnit unit, UInt32 frames, UInt64 hostTime, AudioBufferList* ioData)
{
    auto* self = static_cast<NullOutputUnit*>(GetComponentInstanceStorage(unit));
    if (!self || self->m_tag != kNullOutputTag)
        return badComponentInstance;
    RealtimeThreadMark renderThread;
    return self->Cycle(frames, hostTime, ioData);
}

void NullOutputUnit::Notify(
    AudioUnitRenderActionFlags flags, const AudioTimeStamp& stamp, UInt32 frames, AudioBufferList& data)
{
    // The reader keeps this list in use until the function returns; removing a notification waits
    // for such readers.
    typename RealtimeSnapshot<std::vector<RenderNotify>>::Reader notifies(m_notifies);
    for (const RenderNotify& notify : *notifies) {
        // Each callback gets its own copy of the flags, so a change made by one does not reach the
        // next.
        AudioUnitRenderActionFlags notifyFlags = flags;
        notify.proc(notify.refCon, &notifyFlags, &stamp, 0, frames, &data);
    }
}

// Takes the input from the connection, else from the callback. With neither, the slice is silent
// and the status is still noErr: a missing input is no error.
OSStatus NullOutputUnit::PullSlice(const AudioTimeStamp& stamp, UInt32 frames, AudioBufferList& slice)
{
    AudioUnitRenderActionFlags flags = 0;
    if (m_connection.sourceAudioUnit)
        return AudioUnitRender(
            m_connection.sourceAudioUnit, &flags, &stamp, m_connection.sourceOutputNumber, frames, &slice);
    if (m_callback.inputProc)
        return m_callback.inputProc(m_callback.inputProcRefCon, &flags, &stamp, 0, frames, &slice);
    ZeroBuffers(slice);
    return noErr;
}

OSStatus NullOutputUnit::Cycle(UInt32 frames, UInt64 hostTime, AudioBufferList* ioData)
{
    REALTIME;
    SetRealtimeFloatingPointMode();
    // m_slice has room for kMaxChannels buffers, so a longer list must be turned away before the
    // loop below writes to it.
    if (ioData && ioData->mNumberBuffers > kMaxChannels)
        return paramErr;
    if (!m_running.load() || !m_initialized || frames == 0) {
        if (ioData)
            ZeroBuffers(*ioData);
        return noErr;
    }
    AudioRenderGate* gate = m_gate.get();
    // Only tries the lock, so the render thread does not wait for an edit to end. From here on
    // each path has to reach UnlockForRender.
    if (gate && !gate->TryLockForRender()) {
        // Structures are being edited: this cycle is silent and time stands still.
        if (ioData)
            ZeroBuffers(*ioData);
        return noErr;
    }

    const bool interleaved = !(m_format.mFormatFlags & kAudioFormatFlagIsNonInterleaved);
    // Without caller buffers the layout follows the format: one buffer when interleaved, otherwise
    // one per channel.
    const UInt32 bufferCount = ioData ? ioData->mNumberBuffers : (interleaved ? 1 : m_format.mChannelsPerFrame);
    const UInt32 bytesPerFrame = m_format.mBytesPerFrame;
    OSStatus result = noErr;
    // With 2500 frames and a maximum of 1024, the slices hold 1024, 1024 and 452 frames.
    for (UInt32 done = 0; done < frames;) {
        const UInt32 count = std::min(frames - done, m_maxFramesPerSlice);
        // The slice list is rebuilt on each pass, since the input and the notifications get it as
        // writable and may have changed its pointers or sizes.
        m_slice->mNumberBuffers = bufferCount;
        bool fits = true;
        for (UInt32 b = 0; b < bufferCount; ++b) {
            AudioBuffer& slice = m_slice->mBuffers[b];
            if (ioData) {
                const AudioBuffer& device = ioData->mBuffers[b];
                slice.mNumberChannels = device.mNumberChannels;
                // Bytes per frame cover all channels when interleaved but a single channel
                // otherwise, hence the factor. For interleaved stereo floats the stride is 8, and
                // the second slice of 1024 frames starts at byte 8192.
                const UInt32 stride = interleaved ? bytesPerFrame : bytesPerFrame * device.mNumberChannels;
                // The buffer must reach the end of this slice, not just its start. Once one buffer
                // fails, fits stays false for those after it.
                fits = fits && device.mData && std::size_t(done + count) * stride <= device.mDataByteSize;
                slice.mData = fits ? static_cast<UInt8*>(device.mData) + std::size_t(done) * stride : nullptr;
                slice.mDataByteSize = count * stride;
            } else {
                const UInt32 perBuffer = interleaved ? m_format.mChannelsPerFrame : 1;
                fits = fits && std::size_t(bufferCount) * m_maxFramesPerSlice * perBuffer <= m_scratch.size();
                slice.mNumberChannels = perBuffer;
                // Buffers lie a full maximum slice apart, even for a short last slice: with 1024
                // frames and two separate channels they start at floats 0 and 1024.
                slice.mData = fits ? m_scratch.data() + std::size_t(b) * m_maxFramesPerSlice * perBuffer : nullptr;
                slice.mDataByteSize = count * perBuffer * sizeof(Float32);
            }
        }
        if (!fits) {
            result = paramErr;
            // Leaves the loop instead of returning, so that the sample time still advances and the
            // gate is unlocked. Slices already rendered keep their contents.
            break;
        }
        AudioTimeStamp stamp {};
        stamp.mSampleTime = m_sampleTime + done;
        // Each slice is stamped with its own start: at 48000 Hz the slice at frame 1024 lies
        // 21,333,333 ns after the cycle's host time.
        stamp.mHostTime = hostTime + FramesToHostTime(done, m_format.mSampleRate);
        stamp.mRateScalar = 1.0;
        stamp.mFlags = kAudioTimeStampSampleTimeValid | kAudioTimeStampHostTimeValid;
        Notify(kAudioUnitRenderAction_PreRender, stamp, count, *m_slice.list());
        OSStatus status = PullSlice(stamp, count, *m_slice.list());
        // A failed pull silences only its own slice; the following ones are still pulled, and the
        // first error is kept as the answer.
        if (status != noErr) {
            ZeroBuffers(*m_slice.list());
            if (result == noErr)
                result = status;
        }
        Notify(kAudioUnitRenderAction_PostRender, stamp, count, *m_slice.list());
        done += count;
    }
    // Moves on by the whole cycle even after a failure, so the next cycle's stamps continue where
    // this one was due to end.
    m_sampleTime += frames;
    if (gate)
        gate->UnlockForRender();
    return result;
}
