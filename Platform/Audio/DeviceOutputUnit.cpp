/*
 * Plays the input side of an audio unit on a hardware device by wrapping an inner output unit and
 * driving it from the device's I/O callback. Component calls enter through the two entry routines
 * and reach Dispatch, which serves device, running state and output format here and hands other
 * calls to the inner unit. While playing, IOProc asks the converter for device frames, and the
 * converter calls PullInput, which renders the inner unit. These two callbacks read the converter
 * and buffers without a lock, so Prepare may run only while the device is stopped. Control calls
 * and device events share m_controlMutex.
 */
#include "Audio/DeviceOutputUnit.h"

#include <algorithm>
#include <cstring>

#include "Audio/AudioHardware.h"
#include "Audio/AudioUnitCalls.h"
#include "Audio/NullOutputUnit.h"
#include "Audio/Realtime.h"
#include "Audio/StreamFormats.h"
#include "Audio/UnitInstanceDispatch.h"

namespace {

// Input frames one pull may ask for; larger requests are split by the converter.
constexpr UInt32 kPullCapacity = 16384;

const bool kRegistered = (DeviceOutputUnit::Register(), true);

} // namespace

void DeviceOutputUnit::Register()
{
    // The function-local static runs the lambda once, even when the load-time initialiser and an
    // explicit caller both get here or two threads arrive together.
    static const bool once = [] {
        ComponentDescription followsDefault { kAudioUnitType_Output, kAudioUnitSubType_DefaultOutput,
            kAudioUnitManufacturer_Platform, 0, 0 };
        RegisterComponent(&followsDefault, DefaultEntry, registerComponentGlobal, "Default Output",
            "Plays on the default output device");
        ComponentDescription bound { kAudioUnitType_Output, kAudioUnitSubType_HALOutput,
            kAudioUnitManufacturer_Platform, 0, 0 };
        RegisterComponent(&bound, DeviceEntry, registerComponentGlobal, "Device Output", "Plays on a chosen device");
        return true;
    }();
    (void)once;
    (void)kRegistered;
}

DeviceOutputUnit::DeviceOutputUnit(ComponentInstance instance, bool followsDefault)
    : m_instance(instance)
    , m_followsDefault(followsDefault)
{
}

DeviceOutputUnit::~DeviceOutputUnit()
{
    // The pointer is copied out and the lock released before waiting: DeviceEvent takes the same
    // mutex, so awaiting its delivery with the mutex held would deadlock.
    AudioDevice* device = nullptr;
    {
        std::lock_guard lock(m_controlMutex);
        device = m_playing;
    }
    // A device event being delivered to this unit finishes before the unit goes.
    if (device) {
        device->RemoveHandler(this);
        device->AwaitDeliveries();
    }
    // Does nothing if a device event has already stopped the unit. It must come before the
    // converter is disposed, because the I/O thread pulls through that converter until the device
    // stops.
    Stop();
    if (m_converter)
        AudioConverterDispose(m_converter);
    if (m_inner)
        CloseComponent(m_inner);
}

ComponentResult DeviceOutputUnit::DefaultEntry(ComponentParameters* params, void* storage)
{
    // Open is picked out first because the instance has no unit in its storage yet. The two
    // entries differ only in the flag they pass to Open.
    return params->what == kComponentOpenSelect ? Open(params, true) : Entry(params, storage);
}

ComponentResult DeviceOutputUnit::DeviceEntry(ComponentParameters* params, void* storage)
{
    return params->what == kComponentOpenSelect ? Open(params, false) : Entry(params, storage);
}

ComponentResult DeviceOutputUnit::Open(ComponentParameters* params, bool followsDefault)
{
    auto* args = ComponentArguments<ComponentOpenArgs>(params);
    if (!args)
        return paramErr;
    auto* unit = new (std::nothrow) DeviceOutputUnit(args->instance, followsDefault);
    if (!unit)
        return memFullErr;
    if (OSStatus status = OpenAComponent(NullOutputUnit::Register(), &unit->m_inner); status != noErr) {
        delete unit;
        return status;
    }
    // From here the unit is reachable through the instance's storage. On the failure path above,
    // nothing has been stored yet, so the unit is deleted on the spot.
    SetComponentInstanceStorage(args->instance, unit);
    return noErr;
}

ComponentResult DeviceOutputUnit::Entry(ComponentParameters* params, void* storage)
{
    return DispatchToUnitInstance<DeviceOutputUnit>(params, storage);
}

ComponentResult DeviceOutputUnit::Dispatch(ComponentParameters* params)
{
    // An empty result means that the call was not a property selector handled there, and the
    // switch below looks at it next. Cases that break, and selectors not listed, end at the inner
    // unit.
    if (std::optional<ComponentResult> result = DispatchPropertySelector(*this, params))
        return *result;
    switch (params->what) {
    case kAudioUnitAddPropertyListenerSelect:
        // Only is-running listeners are kept in this object, since the running state lives here. A
        // listener for another property goes on to the inner unit.
        if (auto* args = ComponentArguments<AudioUnitAddPropertyListenerArgs>(params);
            args && args->inID == kAudioOutputUnitProperty_IsRunning) {
            if (!args->inProc)
                return paramErr;
            std::lock_guard lock(m_listenersMutex);
            m_listeners.push_back({ args->inProc, args->inProcRefCon });
            return noErr;
        }
        break;
    case kAudioUnitRemovePropertyListenerSelect:
        if (auto* args = ComponentArguments<AudioUnitRemovePropertyListenerArgs>(params);
            args && args->inID == kAudioOutputUnitProperty_IsRunning) {
            std::lock_guard lock(m_listenersMutex);
            // Matching is by procedure alone: one call removes every registration of that
            // procedure, whatever its refCon.
            std::erase_if(
                m_listeners, [args](const PropertyListener& listener) { return listener.proc == args->inProc; });
            return noErr;
        }
        break;
    case kAudioUnitUninitializeSelect:
        // The device is stopped first, so that the I/O thread no longer renders through the inner
        // unit when that is uninitialized by the forwarded call.
        Stop();
        break;
    case kAudioOutputUnitStartSelect:
        return Start();
    case kAudioOutputUnitStopSelect:
        // Stopping a unit that is not running still succeeds, but listeners are called only when
        // the state really changed.
        if (Stop())
            NotifyRunning();
        return noErr;
    }
    return CallComponentDispatch(m_inner, params);
}

AudioDeviceID DeviceOutputUnit::CurrentDevice() const
{
    // While playing, the answer is the device in use, even if the system default has changed
    // since. Only an idle unit asks the hardware layer. Callers hold m_controlMutex, which guards
    // m_playing and m_device.
    if (m_followsDefault || m_device == kAudioDeviceUnknown)
        return m_playing ? m_playing->ID() : AudioHardware::Shared().DefaultOutputDevice();
    return m_device;
}

OSStatus DeviceOutputUnit::GetPropertyInfo(const AudioUnitGetPropertyInfoArgs& args)
{
    if (args.inID == kAudioOutputUnitProperty_CurrentDevice) {
        if (args.outDataSize)
            *args.outDataSize = sizeof(AudioDeviceID);
        if (args.outWritable)
            *args.outWritable = !m_followsDefault;
        return noErr;
    }
    if (args.inID == kAudioUnitProperty_StreamFormat && args.inScope == kAudioUnitScope_Output) {
        if (args.outDataSize)
            *args.outDataSize = sizeof(AudioStreamBasicDescription);
        if (args.outWritable)
            *args.outWritable = false;
        return noErr;
    }
    // The block is passed on as it came. Its size must match the struct exactly, because
    // ComponentArguments answers null for a block of another size.
    ComponentParameters params { 0, sizeof(args), kAudioUnitGetPropertyInfoSelect,
        const_cast<AudioUnitGetPropertyInfoArgs*>(&args) };
    return CallComponentDispatch(m_inner, &params);
}

OSStatus DeviceOutputUnit::GetProperty(const AudioUnitGetPropertyArgs& args)
{
    if (args.inID == kAudioOutputUnitProperty_CurrentDevice || args.inID == kAudioOutputUnitProperty_IsRunning
        || (args.inID == kAudioUnitProperty_StreamFormat && args.inScope == kAudioUnitScope_Output)) {
        if (!args.outData || !args.ioDataSize)
            return paramErr;
        std::lock_guard lock(m_controlMutex);
        if (args.inID == kAudioUnitProperty_StreamFormat) {
            if (*args.ioDataSize < sizeof(AudioStreamBasicDescription))
                return kAudioUnitErr_InvalidPropertyValue;
            AudioDevice* device = AudioHardware::Shared().Device(CurrentDevice());
            if (!device)
                return kAudioHardwareBadDeviceError;
            // Callers are told non-interleaved float, the layout used on the unit's side, although
            // IOProc itself fills an interleaved device buffer.
            const AudioStreamBasicDescription format
                = NonInterleavedFloatFormat(device->NominalSampleRate(), device->Channels());
            std::memcpy(args.outData, &format, sizeof(format));
            *args.ioDataSize = sizeof(format);
            return noErr;
        }
        if (*args.ioDataSize < sizeof(UInt32))
            return kAudioUnitErr_InvalidPropertyValue;
        const UInt32 value
            = args.inID == kAudioOutputUnitProperty_IsRunning ? UInt32(m_running.load() ? 1 : 0) : CurrentDevice();
        std::memcpy(args.outData, &value, sizeof(value));
        *args.ioDataSize = sizeof(value);
        return noErr;
    }
    ComponentParameters params { 0, sizeof(args), kAudioUnitGetPropertySelect,
        const_cast<AudioUnitGetPropertyArgs*>(&args) };
    return CallComponentDispatch(m_inner, &params);
}

OSStatus DeviceOutputUnit::SetProperty(const AudioUnitSetPropertyArgs& args)
{
    // Held for the whole call. Stop and Start lock it again on the same thread, which is why the
    // mutex is recursive.
    std::lock_guard lock(m_controlMutex);
    if (args.inID == kAudioOutputUnitProperty_CurrentDevice) {
        if (m_followsDefault)
            return kAudioUnitErr_PropertyNotWritable;
        if (!args.inData || args.inDataSize != sizeof(AudioDeviceID))
            return kAudioUnitErr_InvalidPropertyValue;
        AudioDeviceID device;
        std::memcpy(&device, args.inData, sizeof(device));
        // Checked before anything stops, so an unknown ID leaves the current playback untouched.
        if (!AudioHardware::Shared().Device(device))
            return kAudioHardwareBadDeviceError;
        const bool wasRunning = Stop();
        m_device = device;
        return wasRunning ? Start() : noErr;
    }
    if (args.inID == kAudioUnitProperty_StreamFormat && args.inScope == kAudioUnitScope_Output)
        return kAudioUnitErr_PropertyNotWritable;
    // The input side's rate, channels or converter quality changed: a running unit restarts
    // its device with a converter to match, without telling the is-running listeners.
    const bool reformats = args.inID == kAudioUnitProperty_StreamFormat || args.inID == kAudioUnitProperty_SampleRate
        || args.inID == kAudioUnitProperty_MakeConnection || args.inID == kAudioUnitProperty_SRCAlgorithm;
    // m_running stays true across this restart, so only the device pauses. It must be stopped
    // before the inner unit changes, as the I/O thread renders through that unit and uses the
    // buffers Prepare replaces.
    const bool wasRunning = reformats && m_running.load() && m_playing;
    if (wasRunning)
        m_playing->Stop();
    ComponentParameters params { 0, sizeof(args), kAudioUnitSetPropertySelect,
        const_cast<AudioUnitSetPropertyArgs*>(&args) };
    const OSStatus status = CallComponentDispatch(m_inner, &params);
    // The restart is tried whether or not the property was accepted, since the device was stopped
    // either way. If it fails, the unit stops for good and listeners hear of it; the caller still
    // gets the inner unit's status.
    if (wasRunning && (Prepare(*m_playing) != noErr || m_playing->Start(IOProc, this) != noErr)) {
        Stop();
        NotifyRunning();
    }
    return status;
}

OSStatus DeviceOutputUnit::Prepare(AudioDevice& device)
{
    AudioStreamBasicDescription input;
    UInt32 size = sizeof(input);
    if (OSStatus status
        = AudioUnitGetProperty(m_inner, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, &input, &size);
        status != noErr)
        return status;
    // PullInput gives each channel its own buffer of Float32 samples, so another layout could not
    // be rendered into m_render.
    if (!(input.mFormatFlags & kAudioFormatFlagIsFloat) || input.mBitsPerChannel != 32
        || !(input.mFormatFlags & kAudioFormatFlagIsNonInterleaved))
        return kAudioUnitErr_FormatNotSupported;
    // Stays 0 if the inner unit does not answer, which leaves the converter on its own default
    // algorithm.
    UInt32 algorithm = 0;
    size = sizeof(algorithm);
    AudioUnitGetProperty(m_inner, kAudioUnitProperty_SRCAlgorithm, kAudioUnitScope_Global, 0, &algorithm, &size);

    m_inputChannels = input.mChannelsPerFrame;
    m_deviceChannels = device.Channels();
    // Both formats carry the device's channel count, so the converter changes only rate and
    // interleaving; PullInput matches the channels. With stereo input at 44100 and a six-channel
    // device at 48000, it goes from six separate channels at 44100 to interleaved frames of 24
    // bytes at 48000.
    const AudioStreamBasicDescription from = NonInterleavedFloatFormat(input.mSampleRate, m_deviceChannels);
    const AudioStreamBasicDescription to { device.NominalSampleRate(), kAudioFormatLinearPCM,
        kAudioFormatFlagsNativeFloatPacked, 4 * m_deviceChannels, 1, 4 * m_deviceChannels, m_deviceChannels, 32, 0 };
    if (m_converter)
        AudioConverterDispose(m_converter);
    // Cleared so that a failure below cannot leave a disposed converter for the destructor or the
    // next Prepare to dispose again.
    m_converter = nullptr;
    if (OSStatus status = AudioConverterNew(&from, &to, &m_converter); status != noErr)
        return status;
    if (algorithm == kAudioUnitSRCAlgorithm_MediumQuality || algorithm == kAudioUnitSRCAlgorithm_Polyphase)
        AudioConverterSetProperty(
            m_converter, kAudioConverterSampleRateConverterAlgorithm, sizeof(algorithm), &algorithm);
    m_capacity = kPullCapacity;
    // Sized for the largest pull now, so the I/O thread need not allocate. Stereo input takes
    // 16384 * 2 = 32768 samples.
    m_render.assign(std::size_t(m_capacity) * m_inputChannels, 0.0f);
    return noErr;
}

OSStatus DeviceOutputUnit::Start()
{
    {
        std::lock_guard lock(m_controlMutex);
        if (m_running.load())
            return noErr;
        // The device may have gone with its sound server and come back with it under its ID.
        AudioDevice* device = AudioHardware::Shared().DeviceLookingAgain(CurrentDevice());
        if (!device)
            return kAudioHardwareBadDeviceError;
        if (OSStatus status = Prepare(*device); status != noErr)
            return status;
        if (OSStatus status = AudioOutputUnitStart(m_inner); status != noErr)
            return status;
        m_playing = device;
        m_running.store(true);
        // If the device refuses, the steps above are undone, including the inner unit's start, and
        // listeners hear nothing.
        if (OSStatus status = device->Start(IOProc, this); status != noErr) {
            m_running.store(false);
            m_playing = nullptr;
            AudioOutputUnitStop(m_inner);
            return status;
        }
        device->AddHandler(this, [this](AudioDevice::Event event) { DeviceEvent(event); });
    }
    NotifyRunning();
    return noErr;
}

bool DeviceOutputUnit::Stop()
{
    std::lock_guard lock(m_controlMutex);
    // The exchange lets just one of several callers see true, and that caller is the one to
    // notify. Start sets m_playing before m_running under this mutex, so a running unit has a
    // device here.
    if (!m_running.exchange(false))
        return false;
    m_playing->RemoveHandler(this);
    m_playing->Stop();
    m_playing = nullptr;
    AudioOutputUnitStop(m_inner);
    return true;
}

void DeviceOutputUnit::DeviceEvent(AudioDevice::Event event)
{
    if (event == AudioDevice::Event::Lost) {
        if (Stop())
            NotifyRunning();
        return;
    }
    // A device that came back is started again by whoever starts the unit.
    if (event == AudioDevice::Event::Returned)
        return;
    // The device's rate or period changed: play on with a converter to match.
    std::unique_lock lock(m_controlMutex);
    // Checked under the lock, because another thread may have stopped the unit while the event was
    // on its way.
    if (!m_running.load() || !m_playing)
        return;
    m_playing->Stop();
    if (Prepare(*m_playing) == noErr && m_playing->Start(IOProc, this) == noErr)
        return;
    // Released so that listeners are not called with the control mutex held. If another thread
    // stops the unit in between, Stop answers false and no second notice goes out from here.
    lock.unlock();
    if (Stop())
        NotifyRunning();
}

void DeviceOutputUnit::NotifyRunning()
{
    // Listeners are called from a copy, outside the lock: one that adds or removes a listener
    // would otherwise block on this non-recursive mutex.
    std::vector<PropertyListener> listeners;
    {
        std::lock_guard lock(m_listenersMutex);
        listeners = m_listeners;
    }
    // Listeners receive the outer instance and no value; asking that instance for the property
    // gives this unit's state, not the inner unit's.
    for (const PropertyListener& listener : listeners)
        listener.proc(listener.refCon, m_instance, kAudioOutputUnitProperty_IsRunning, kAudioUnitScope_Global, 0);
}

void DeviceOutputUnit::IOProc(void* context, Float32* interleaved, UInt32 frames, UInt64 hostTime)
{
    REALTIME;
    auto* self = static_cast<DeviceOutputUnit*>(context);
    // Kept for PullInput, whose converter callback carries no time. Several pulls within one cycle
    // share this host time.
    self->m_cycleHostTime = hostTime;
    AudioBufferList list { 1,
        { { self->m_deviceChannels, frames * self->m_deviceChannels * UInt32(sizeof(Float32)), interleaved } } };
    // Goes in as the frames wanted and comes back as the frames made. If 500 of 512 stereo frames
    // arrive, samples 1000 to 1023 are filled with silence.
    UInt32 made = frames;
    if (AudioConverterFillComplexBuffer(self->m_converter, PullInput, self, &made, &list, nullptr) != noErr
        || made < frames)
        std::fill(interleaved + std::size_t(made) * self->m_deviceChannels,
            interleaved + std::size_t(frames) * self->m_deviceChannels, 0.0f);
}

OSStatus DeviceOutputUnit::PullInput(
    AudioConverterRef, UInt32* packets, AudioBufferList* data, AudioStreamPacketDescription**, void* context)
{
    REALTIME;
    auto* self = static_cast<DeviceOutputUnit*>(context);
    // A request for 20000 frames gets 16384, reported back through packets, so that the render
    // buffer is never overrun.
    const UInt32 frames = std::min(*packets, self->m_capacity);
    AudioBufferList* render = self->m_renderList.list();
    render->mNumberBuffers = self->m_inputChannels;
    // Channels lie end to end at a spacing of this pull's frame count, not of the capacity: with
    // 512 frames, channel 1 starts at sample 512. Pointers and sizes therefore have to be set
    // again for each pull.
    for (UInt32 c = 0; c < self->m_inputChannels; ++c)
        render->mBuffers[c] = { 1, frames * UInt32(sizeof(Float32)), self->m_render.data() + std::size_t(c) * frames };
    // A failed pull has already been rendered as silence by the input side.
    NullOutputUnit::RenderCycle(self->m_inner, frames, self->m_cycleHostTime, render);
    // The converter's input has one buffer per device channel. Stereo input on six channels fills
    // 0 and 1 and silences 2 to 5; six-channel input on a stereo device is rendered in full, but
    // only its first two channels are copied.
    for (UInt32 c = 0; c < self->m_deviceChannels; ++c) {
        auto* target = static_cast<Float32*>(data->mBuffers[c].mData);
        if (c < self->m_inputChannels)
            std::memcpy(target, self->m_render.data() + std::size_t(c) * frames, frames * sizeof(Float32));
        else
            std::fill(target, target + frames, 0.0f);
        data->mBuffers[c].mDataByteSize = frames * UInt32(sizeof(Float32));
    }
    *packets = frames;
    return noErr;
}
